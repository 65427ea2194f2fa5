// The preview command: options, listener, the preview build and the watcher loop.

#include "preview.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <thread>

#include "bwrap.h"
#include "config.h"
#include "date.h"
#include "paths.h"
#include "progress.h"
#include "state_folder.h"

namespace qel::preview {

namespace fs = std::filesystem;

namespace {

// The 64-bit FNV-1a prime; mix folds each value into the running state with an xor and then this
// multiply, so both the order and the values of the mixed items change the result.
constexpr std::uint64_t FNV_PRIME = 0x100000001b3;
// listen_first_free tries this many ports, counting up from the one asked for.
constexpr unsigned PORTS_TRIED = 100;
// The watcher walks the whole project once per interval, so a save is noticed within about a
// quarter second plus the walk's own time.
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(250);

void mix(std::uint64_t& state, std::uint64_t value) { state = (state ^ value) * FNV_PRIME; }

// Nanoseconds since the epoch, e.g. 2 s and 5 ns give 2000000005; any time before the epoch counts
// as 0, so a negative second count never wraps when cast to unsigned.
std::uint64_t mtime_nanoseconds(const struct stat& info) {
    if (info.st_mtim.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(info.st_mtim.tv_nsec);
}

// Skipped only directly under the project root: the preview build writes below .qel, so counting
// it would make every rebuild look like a new change.
bool left_out_at_root(std::string_view name) { return name == ".qel" || name == ".git" || name == "public"; }

// Local wall-clock time, zero-padded, e.g. 9:05:03 gives "09:05:03".
std::string clock_text() {
    DateTime now = date::now_local();
    return ::fmt::format("{:02}:{:02}:{:02}", now.hour, now.minute, now.second);
}

std::string system_error_text(int number) { return std::error_code(number, std::generic_category()).message(); }

// The socket or the errno of the step that failed; on an early return Socket's destructor closes
// the descriptor. SO_REUSEADDR lets a restarted preview bind a port still held by old connections.
// The port goes into a copy of the parsed address, and any family but AF_INET is written as IPv6,
// the only other family parse_bind_address makes.
std::variant<Socket, int> listen_on(const BindAddress& bind, std::uint16_t port) {
    Socket socket(::socket(bind.address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.fd() < 0) return errno;
    int on = 1;
    setsockopt(socket.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_storage address = bind.address;
    if (address.ss_family == AF_INET) {
        reinterpret_cast<sockaddr_in*>(&address)->sin_port = htons(port);
    } else {
        reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = htons(port);
    }
    if (::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&address), bind.length) != 0) return errno;
    if (::listen(socket.fd(), SOMAXCONN) != 0) return errno;
    return socket;
}

// The port the kernel actually bound, read back with getsockname; when port 0 was asked for, this
// is the one it chose. None when the call fails or the family is neither IPv4 nor IPv6.
std::optional<std::uint16_t> local_port(const Socket& socket) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return std::nullopt;
}

// stat follows symbolic links, so a page reached through a link reports its target's time; none
// when the file can't be looked up.
std::optional<ModifiedTime> followed_mtime(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return std::nullopt;
    return time_of(info.st_mtim);
}

// Only the first --port and the first --bind count, and one given without a value leaves its
// default. `port` keeps what the caller passed unless --port sets it, while `bind` is always reset
// to DEFAULT_BIND first. Both failures are diagnostic 1006.
std::optional<Diagnostic> option_value_problem(const Args& args, std::uint16_t& port, BindAddress& bind) {
    for (const CliOption& option : args.options) {
        if (option.name != "port") continue;
        if (!option.value) break;
        auto parsed = parse_port(*option.value);
        if (!parsed) return diag::make_diagnostic(1006, ::fmt::format("--port needs a number, not '{}'", *option.value));
        port = *parsed;
        break;
    }
    bind = *parse_bind_address(DEFAULT_BIND);
    for (const CliOption& option : args.options) {
        if (option.name != "bind") continue;
        if (!option.value) break;
        auto parsed = parse_bind_address(*option.value);
        if (!parsed) {
            return diag::make_diagnostic(
                1006, ::fmt::format("--bind needs an IP address, like 0.0.0.0 for all network interfaces, not '{}'", *option.value));
        }
        bind = std::move(*parsed);
        break;
    }
    return std::nullopt;
}

// stdout is flushed before the sandbox error goes to stderr, so the two streams appear in this
// order in one terminal.
void print_addresses(std::uint16_t port, const std::string& first_page, const BindAddress& bind,
                     const SandboxStatus& sandbox) {
    diag::print_report(::fmt::format("Preview: http://localhost:{}{}\n", port, first_page));
    if (first_page != "/") ::fmt::print("  You saved this page in the last hour. Front page: http://localhost:{}/\n", port);
    if (!bind.loopback) {
        ::fmt::print("Listening on {}: anyone who can reach this computer can see the preview, drafts too.\n", bind.text);
    }
    ::fmt::print("Stop with Ctrl-C. Sandbox: {}\n", sandbox.text);
    std::fflush(stdout);
    if (sandbox.error) ::fmt::print(stderr, "{}\n", *sandbox.error);
}

// Never returns; `kept` is this loop's own copy, which watch_once replaces after each rebuild.
[[noreturn]] void watch_forever(const fs::path& project, Watched kept, ReloadState& reload) {
    for (;;) {
        std::this_thread::sleep_for(POLL_INTERVAL);
        watch_once(project, kept, reload);
    }
}

}  // namespace

// The self-check keeps a descriptor from being closed while it is still held; `other` is left at
// -1, so its destructor closes nothing.
Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Socket::~Socket() {
    if (fd_ >= 0) ::close(fd_);
}

fs::path preview_dir(const fs::path& project) { return project / ".qel" / "cache" / "preview"; }

// None on success; create_directories also succeeds when the folder is already there.
std::optional<Diagnostic> make_preview_dir(const fs::path& project) {
    const fs::path folder = preview_dir(project);
    // Made, written and swept only as real folders of the project: a link on the way could lead
    // all of that elsewhere.
    if (std::optional<Diagnostic> refused = state_folder::refuse_linked_folder(project, folder)) return refused;
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return diag::make_diagnostic(9001, ::fmt::format("can't create {}: {}", paths::folder_display(folder), error.message()));
    return std::nullopt;
}

// An optional leading '+', then decimal digits only. The bound is checked after every digit, so
// the 32-bit value can never overflow: "65536" fails at its last digit, "00080" gives 80, and "0"
// is accepted.
std::optional<std::uint16_t> parse_port(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

// The text is copied so inet_pton gets a terminated string. A NUL inside it is refused because
// inet_pton would stop reading there and accept the part before it. bind.text is inet_ntop's
// canonical form of the address, not the text given.
std::optional<BindAddress> parse_bind_address(std::string_view text) {
    BindAddress bind;
    std::string value(text);
    // inet_pton reads dotted decimal without leading zeros and the RFC 4291 forms, nothing else.
    auto* v4 = reinterpret_cast<sockaddr_in*>(&bind.address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&bind.address);
    char shown[INET6_ADDRSTRLEN] = {};
    if (value.find('\0') != std::string::npos) return std::nullopt;
    if (inet_pton(AF_INET, value.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        bind.length = sizeof(sockaddr_in);
        bind.loopback = (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
        inet_ntop(AF_INET, &v4->sin_addr, shown, sizeof shown);
    } else if (inet_pton(AF_INET6, value.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        bind.length = sizeof(sockaddr_in6);
        bind.loopback = IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
        inet_ntop(AF_INET6, &v6->sin6_addr, shown, sizeof shown);
    } else {
        return std::nullopt;
    }
    bind.text = shown;
    return bind;
}

// The range is capped at the last port number: a first port of 65500 tries 65500 to 65535, only 36
// ports. The diagnostic reports only the errno of the last port tried.
std::variant<Listener, Diagnostic> listen_first_free(const BindAddress& bind, std::uint16_t first) {
    const unsigned last = std::min(65535u, first + PORTS_TRIED - 1);
    int failure = 0;
    for (unsigned port = first; port <= last; ++port) {
        auto opened = listen_on(bind, static_cast<std::uint16_t>(port));
        if (auto* socket = std::get_if<Socket>(&opened)) {
            // Falls back to the port asked for when getsockname can't say.
            std::uint16_t shown = local_port(*socket).value_or(first);
            return Listener{std::move(*socket), shown};
        }
        failure = std::get<int>(opened);
    }
    return diag::make_diagnostic(
        9001, ::fmt::format("can't listen on {} ports {}-{}: {}", bind.text, first, last, system_error_text(failure)));
}

// None when the settings don't load or the build lock can't be taken, with the reason pushed to
// `diags`. `locked` stays alive until the function returns, so the build runs while it is held.
// The preview build writes to preview_dir with drafts, keeps going past errors, and returns its
// result even when there were errors.
std::optional<BuildResult> rebuild(const fs::path& project, bool first) {
    Diagnostics diags;
    std::optional<Config> config = config::load_config(project, diags);
    if (!config) return std::nullopt;
    // A build of the project, or a preview of it in another terminal, writes one at a time.
    auto locked = state_folder::lock_build(project);
    if (auto* failure = std::get_if<Diagnostic>(&locked)) {
        diag::push_diagnostic(diags, std::move(*failure));
        return std::nullopt;
    }
    BuildOptions options;
    options.output_dir = preview_dir(project);
    options.drafts = true;
    options.keep_going = true;
    options.preview = true;
    BuildResult result = build::build_site(*config, options, diags);
    const BuildStats& stats = result.stats;
    if (diags.error_count > 0) {
        // stdout is flushed first, so this stderr line comes after any progress already printed.
        std::fflush(stdout);
        ::fmt::print(stderr, "{} Preview updated with {} error{}; fix them to see every page.\n", clock_text(),
                     diags.error_count, diags.error_count == 1 ? "" : "s");
        return result;
    }
    // A rebuild that wrote and removed nothing prints nothing; only the first build always
    // reports.
    if (!first && stats.written + stats.removed == 0) return result;
    std::string warnings = diags.warnings.empty() ? "" : ::fmt::format(", {} warnings", diags.warnings.size());
    ::fmt::print("{} {} in {:.2f}s: {} written, {} removed{}\n", clock_text(), first ? "Built" : "Rebuilt",
                 std::chrono::duration<double>(stats.total_time).count(), stats.written, stats.removed, warnings);
    std::fflush(stdout);
    return result;
}

// Depth first, entries sorted by name, so readdir's order never changes the result. Each entry
// adds its full path's bytes, its size and its modification time; a change is seen only through
// one of these. fstatat does not follow links, so a link adds its own metadata and is never
// descended, and a link loop can't recurse forever. Folders that can't be opened and entries that
// vanish mid-walk are skipped.
void tree_fingerprint(const fs::path& folder, const fs::path& root, std::uint64_t& state) {
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return;
    const bool at_root = folder == root;
    // Metadata first, so no listing stays open while the walk goes deeper.
    std::vector<std::pair<std::string, struct stat>> entries;
    while (const dirent* entry = ::readdir(listing)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == ".." || (at_root && left_out_at_root(name))) continue;
        struct stat info {};
        if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) entries.emplace_back(name, info);
    }
    ::closedir(listing);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, info] : entries) {
        fs::path path = folder / name;
        for (unsigned char byte : path.native()) mix(state, byte);
        mix(state, static_cast<std::uint64_t>(info.st_size));
        mix(state, mtime_nanoseconds(info));
        if (S_ISDIR(info.st_mode)) tree_fingerprint(path, root, state);
    }
}

std::uint64_t project_fingerprint(const fs::path& project) {
    std::uint64_t state = FNV_OFFSET_BASIS;
    tree_fingerprint(project, project, state);
    return state;
}

// The counter changes under the mutex, so a waiter that checks it under the same mutex can't miss
// the change; the notify comes after the lock is released.
void advance_generation(ReloadState& reload) {
    {
        std::lock_guard lock(reload.mutex);
        ++reload.generation;
    }
    reload.changed.notify_all();
}

// The set is built outside the lock and swapped in whole, so a reader under the mutex sees either
// the old set or the new one, never a mix.
void keep_published_dot_paths(ReloadState& reload, const BuildResult& built) {
    std::set<std::string> dot_paths;
    for (const auto& [output_path, source] : built.claims.sources) {
        if (has_hidden_segment(output_path)) dot_paths.insert(output_path);
    }
    std::lock_guard lock(reload.mutex);
    reload.published_dot_paths = std::move(dot_paths);
}

// Both the project's fingerprint and the preview folder's record, so a change to either counts as
// a change.
Watched watched_now(const fs::path& project) {
    return {project_fingerprint(project), dot_record::folder_at(preview_dir(project))};
}

// True when it rebuilt. `now` is taken before the rebuild and stored as `kept` afterwards, so a
// save made during the rebuild differs from `kept` at the next poll. The generation advances even
// when the settings failed to load.
bool watch_once(const fs::path& project, Watched& kept, ReloadState& reload) {
    Watched now = watched_now(project);
    if (now == kept) return false;
    // Made before the rebuild fills it, so a deletion while it is filled is seen at the next poll.
    if (!now.copy && !make_preview_dir(project)) now.copy = dot_record::folder_at(preview_dir(project));
    // A build that could not load its settings wrote nothing, so what was published stays.
    if (std::optional<BuildResult> built = rebuild(project, false)) keep_published_dot_paths(reload, *built);
    advance_generation(reload);
    kept = now;
    return true;
}

}  // namespace qel::preview

namespace qel::main {

namespace fs = std::filesystem;

// The URL of the newest main-version page saved within the last hour, starter pages left out. Ties
// in time go to the larger URL, since pairs compare by time first. No candidates, or more than
// five, give the front page "/".
std::string recently_saved_page(const fs::path& project, const std::vector<PageRecord>& pages) {
    constexpr std::size_t MOST_CANDIDATES = 5;
    std::vector<std::string> starter_lines = progress::read_lines(project, "starter-pages");
    std::set<std::string> starter_pages(starter_lines.begin(), starter_lines.end());
    const ModifiedTime cutoff = std::chrono::system_clock::now() - std::chrono::seconds(3600);
    std::vector<std::pair<ModifiedTime, std::string>> candidates;
    for (const PageRecord& page : pages) {
        if (!page.main_version || starter_pages.contains(page.source)) continue;
        std::optional<ModifiedTime> modified = preview::followed_mtime(page.file);
        if (modified && *modified > cutoff) candidates.emplace_back(*modified, page.url);
    }
    if (candidates.empty() || candidates.size() > MOST_CANDIDATES) return "/";
    return std::max_element(candidates.begin(), candidates.end())->second;
}

// Settings are checked before a port is opened, and the listener is bound and the preview folder
// made before restrict_self applies the sandbox. Normal flow never returns once the watcher
// starts; only earlier failures return a result.
CommandResult cmd_preview(const Args& args, const fs::path& working_folder, const CivilDate& today) {
    if (auto problem = check_options(args, {"port", "bind"})) return *problem;
    auto found = require_project(working_folder);
    if (auto* missing = std::get_if<Diagnostic>(&found)) return std::move(*missing);
    const fs::path& project = std::get<fs::path>(found);
    std::uint16_t port = preview::DEFAULT_PORT;
    preview::BindAddress bind;
    if (auto problem = preview::option_value_problem(args, port, bind)) return *problem;
    print_status_line("preview", today);
    std::fflush(stdout);
    Diagnostics settings;
    if (!config::load_config(project, settings)) return 1;
    auto listening = preview::listen_first_free(bind, port);
    if (auto* failure = std::get_if<Diagnostic>(&listening)) return std::move(*failure);
    preview::Listener& listener = std::get<preview::Listener>(listening);
    if (std::optional<Diagnostic> failed = preview::make_preview_dir(project)) return std::move(*failed);
    project_sandbox_rules(project);
    SandboxStatus sandbox = bwrap::restrict_self("preview");
    // The run's date as zero-padded year-month-day, one line per run.
    progress::append_line(project, "preview-runs", ::fmt::format("{:04}-{:02}-{:02}", today.year, today.month, today.day));
    // Taken before the first build, so a page saved while it runs is rebuilt, not taken as seen.
    const preview::Watched before_first_build = preview::watched_now(project);
    std::optional<BuildResult> first = preview::rebuild(project, true);
    if (!first) return 1;
    auto reload = std::make_shared<preview::ReloadState>();
    preview::keep_published_dot_paths(*reload, *first);
    preview::ServerSetup setup{project, bind.loopback, {}};
    if (auto failure = preview::spawn_server(std::move(listener.socket), std::move(setup), reload)) return std::move(*failure);
    // Said once the server runs, so the address answers when the line appears.
    preview::print_addresses(listener.port, recently_saved_page(project, first->scan.pages), bind, sandbox);
    // Never returns; the process runs until it is stopped.
    preview::watch_forever(project, before_first_build, *reload);
}

}  // namespace qel::main
