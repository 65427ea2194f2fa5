// The preview's HTTP server: one thread per connection, one request per connection, files of the
// preview folder with the reload script in every HTML page, and the live-reload event stream.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <span>
#include <system_error>
#include <thread>

#include "descriptor.h"
#include "markdown.h"
#include "paths.h"
#include "preview.h"
#include "text.h"

namespace qel::preview {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Bodies of the plain-text error answers; they go out with the bare PLAIN type, which names no
// charset.
constexpr std::string_view BAD_REQUEST = "Bad request.\n";
constexpr std::string_view NOT_FOUND = "Not found.\n";
constexpr std::string_view ONLY_GET_AND_HEAD = "Only GET and HEAD.\n";
constexpr std::string_view PLAIN = "text/plain";
constexpr std::string_view HTML = "text/html; charset=utf-8";
constexpr std::string_view BODY_END = "</body>";

// One row of the extension table: the extension without its dot and in lower case, as content_type
// compares it.
struct ContentTypeRow {
    std::string_view extension;
    std::string_view type;
};

// Searched in order by content_type; an extension with no row gets application/octet-stream. Only
// the html and htm rows give a type starting with "text/html", which is what makes send_file add
// the reload script.
constexpr ContentTypeRow CONTENT_TYPES[] = {
    {"html", HTML},
    {"htm", HTML},
    {"css", "text/css; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"json", "application/json"},
    {"xml", "application/xml; charset=utf-8"},
    {"txt", "text/plain; charset=utf-8"},
    {"md", "text/plain; charset=utf-8"},
    {"c", "text/plain; charset=utf-8"},
    {"h", "text/plain; charset=utf-8"},
    {"py", "text/plain; charset=utf-8"},
    {"rs", "text/plain; charset=utf-8"},
    {"sh", "text/plain; charset=utf-8"},
    {"go", "text/plain; charset=utf-8"},
    {"java", "text/plain; charset=utf-8"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"ico", "image/x-icon"},
    {"pdf", "application/pdf"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
    {"mp3", "audio/mpeg"},
};

// True when text::valid_utf8 gives back the bytes unchanged; request lines, header lines, decoded
// paths and extensions are all checked this way.
bool is_utf8(std::string_view bytes) { return text::valid_utf8(bytes) == bytes; }

// Gives -1 for any byte that is not a hex digit, which makes percent_decode refuse the whole path.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only A to Z change, so UTF-8 bytes pass through untouched; used for header names, extensions and
// host names, which compare without regard to case.
std::string ascii_lower(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

// send may take only part of the bytes, so it is called until all are gone. MSG_NOSIGNAL turns a
// closed peer into an error instead of SIGPIPE. A timeout from SO_SNDTIMEO, a zero or any other
// error gives false.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Splits the milliseconds into timeval fields: 1500 becomes 1 s and 500000 µs. Once set, a send
// that stays blocked this long fails, so write_all gives up on a reader that stopped taking bytes.
bool set_send_timeout(int fd, std::chrono::milliseconds limit) {
    timeval time{};
    time.tv_sec = static_cast<time_t>(limit.count() / 1000);
    time.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    return setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &time, sizeof time) == 0;
}

// The request line and the Host headers; everything else of the head is read and dropped.
struct Request {
    // The first line as read, line ending included.
    std::string line;
    // Every Host value in arrival order; empty when the request sent none.
    std::vector<std::string> hosts;
};

// Reads lines from a connection: each wait lasts at most the idle time and never past the
// request's deadline; over-long lines end the request.
class LineReader {
public:
    // The deadline is fixed here, so the idle waits of every later read_line share one request
    // budget.
    LineReader(int fd, const ServerLimits& limits)
        : fd_(fd), limits_(limits), deadline_(Clock::now() + limits.request) {}

    // A line with its line feed; at the end of the stream what came before it, possibly nothing.
    // None when the connection failed, went silent, ran out of time, or sent a line too long.
    std::optional<std::string> read_line() {
        for (;;) {
            std::size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                // The length leaves out the "\n" and a "\r" just before it, so a line of exactly
                // max_line bytes plus "\r\n" passes.
                const std::size_t length = end > 0 && buffer_[end - 1] == '\r' ? end - 1 : end;
                if (length > limits_.max_line) return std::nullopt;
                std::string line = buffer_.substr(0, end + 1);
                buffer_.erase(0, end + 1);
                return line;
            }
            // With no line feed yet, max_line bytes and a "\r" still waiting for its "\n" may be
            // buffered. With 8192 that allows 8193 bytes, and 8194 ends the request.
            if (buffer_.size() > limits_.max_line + 1) return std::nullopt;
            // After the end of the stream the remainder comes back once; every later call gives an
            // empty string, which read_request takes as the end of the head.
            if (ended_) return std::exchange(buffer_, {});
            if (!fill()) return std::nullopt;
        }
    }

private:
    // Each wait is the smaller of the time left and the idle limit. With 30 s left and 10 s idle
    // it waits 10 s; with 4 s left it waits 4 s. An interrupted poll or recv returns true so that
    // read_line retries with a fresh wait.
    bool fill() {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
        auto wait = std::min(left, limits_.idle);
        if (wait.count() <= 0) return false;
        pollfd watched{fd_, POLLIN, 0};
        int ready = ::poll(&watched, 1, static_cast<int>(wait.count()));
        if (ready < 0 && errno == EINTR) return true;
        if (ready <= 0) return false;
        char chunk[8192];
        // Bytes past the head stay in buffer_ and are never used, since a connection carries one
        // request.
        ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
        if (got < 0) return errno == EINTR;
        // A zero read marks the end; appending zero bytes leaves the buffer as it was.
        if (got == 0) ended_ = true;
        buffer_.append(chunk, static_cast<std::size_t>(got));
        return true;
    }

    int fd_;
    const ServerLimits& limits_;
    Clock::time_point deadline_;
    std::string buffer_;
    bool ended_ = false;
};

// The name before the first colon must be exactly "host" in any case. The value is trimmed of
// spaces and tabs in front and of spaces, tabs and line endings behind, so "Host:
// localhost:8888\r\n" gives "localhost:8888".
std::optional<std::string> host_header_value(std::string_view line) {
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || ascii_lower(line.substr(0, colon)) != "host") return std::nullopt;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r' || value.back() == '\n')) {
        value.remove_suffix(1);
    }
    return std::string(value);
}

// Any refusal gives none, and serve_connection then closes without an answer.
std::optional<Request> read_request(int fd, const ServerLimits& limits) {
    LineReader reader(fd, limits);
    Request request;
    std::optional<std::string> line = reader.read_line();
    if (!line || !is_utf8(*line)) return std::nullopt;
    request.line = std::move(*line);
    // `count` is the number of header lines already taken. With a limit of 100, headers 0 through
    // 99 are accepted and a 101st non-empty line fails.
    for (std::size_t count = 0;; ++count) {
        line = reader.read_line();
        if (!line || !is_utf8(*line)) return std::nullopt;
        // An empty string means the stream ended, so a client that closes after its headers still
        // gets an answer.
        if (line->empty() || *line == "\n" || *line == "\r\n") return request;
        if (count == limits.max_header_lines) return std::nullopt;
        if (auto host = host_header_value(*line)) request.hosts.push_back(std::move(*host));
    }
}

// An empty list passes, so a request with no Host header is allowed; every Host header present
// must name this computer.
bool hosts_allowed(const std::vector<std::string>& hosts) {
    return std::all_of(hosts.begin(), hosts.end(), [](const std::string& host) { return is_local_host(host); });
}

// Compares whole path components, so /p/preview holds /p/preview and /p/preview/a but not
// /p/preview2/x. Both paths are canonical, so no ".." is left to slip past.
bool inside(const fs::path& canonical_folder, const fs::path& canonical_path) {
    auto [folder_end, path_end] =
        std::mismatch(canonical_folder.begin(), canonical_folder.end(), canonical_path.begin(), canonical_path.end());
    return folder_end == canonical_folder.end();
}

// Tags of the Lookup variant: a directory named without its trailing slash, and nothing to serve.
struct Redirect {};
struct Missing {};
using Lookup = std::variant<fs::path, Redirect, Missing>;

// The file a decoded path names inside the preview folder, every link followed; a path that
// resolves anywhere else is missing.
Lookup find_file(const fs::path& folder, std::string_view decoded) {
    // A NUL byte cannot be part of a file name, so such a path is missing.
    if (decoded.find('\0') != std::string_view::npos) return Missing{};
    std::string_view relative = decoded;
    while (relative.starts_with('/')) relative.remove_prefix(1);
    std::error_code error;
    // Resolved again on every request, because the preview folder may have been deleted and made
    // anew since the last one.
    fs::path real_folder = fs::canonical(folder, error);
    if (error) return Missing{};
    fs::path real = fs::canonical(folder / relative, error);
    if (error || !inside(real_folder, real)) return Missing{};
    if (fs::is_directory(real, error)) {
        // "/blog" naming a directory is redirected to "/blog/", so that relative links in its
        // index.html resolve against that directory.
        if (!decoded.ends_with('/')) return Redirect{};
        // The index may itself be a link, so it is resolved and checked against the folder again.
        real = fs::canonical(real / "index.html", error);
        if (error || !inside(real_folder, real)) return Missing{};
    }
    return real;
}

// The regular file found, open for reading; none for anything else.
std::optional<Descriptor> open_served(const Lookup& found) {
    // A Redirect or a Missing gives none.
    const fs::path* file = std::get_if<fs::path>(&found);
    if (file == nullptr) return std::nullopt;
    // The path is canonical, so a link at its end, or a FIFO that would hold the connection, took
    // the file's place after the lookup.
    Descriptor opened(::open(file->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
    struct stat info {};
    // fstat looks at the descriptor itself, so the type checked is that of what was actually
    // opened; directories and devices give none.
    if (!opened.valid() || ::fstat(opened.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return opened;
}

// Fills `buffer` from `offset` on; false when the file can't be read or ends first.
bool read_at(int file, std::span<char> buffer, std::uint64_t offset) {
    while (!buffer.empty()) {
        // pread takes an explicit offset, so reads never depend on a file position. A zero,
        // meaning the file shrank, is a failure.
        ssize_t got = ::pread(file, buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        buffer = buffer.subspan(static_cast<std::size_t>(got));
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

// Sends bytes `from` up to `to` of the file, a buffer at a time.
bool send_file_bytes(int fd, int file, std::uint64_t from, std::uint64_t to, std::span<char> buffer) {
    while (from < to) {
        // Each piece is the smaller of the buffer and what is left: from 0 to 100000 with a
        // 65536-byte buffer gives 65536 bytes, then 34464.
        std::span<char> piece = buffer.first(static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), to - from)));
        if (!read_at(file, piece, from) || !write_all(fd, {piece.data(), piece.size()})) return false;
        from += piece.size();
    }
    return true;
}

// The offset of the file's last "</body>", looked for from the end a buffer at a time; the size
// when there is none or the file can't be read.
std::uint64_t last_body_end(int file, std::uint64_t size, std::span<char> buffer) {
    // Example with size 100, a 64-byte buffer and a 7-byte tag: bytes 36 to 100 are read, then end
    // becomes 42 and bytes 0 to 42 are read. With no match and start at 0, the result is 100. The
    // buffer must hold at least the tag, or end would stop moving down. The match is exact, so
    // "</BODY>" is not found.
    std::uint64_t end = size;
    while (end >= BODY_END.size()) {
        const std::uint64_t start = end - std::min<std::uint64_t>(end, buffer.size());
        std::span<char> piece = buffer.first(static_cast<std::size_t>(end - start));
        if (!read_at(file, piece, start)) return size;
        const std::size_t found = std::string_view(piece.data(), piece.size()).rfind(BODY_END);
        if (found != std::string_view::npos) return start + found;
        if (start == 0) break;
        // Pieces overlap by one byte less than the tag, so a tag across their border is found.
        end = start + BODY_END.size() - 1;
    }
    return size;
}

// Connection: close matches one request per connection. no-store makes the browser fetch pages
// again after a reload.
std::string response_head(std::string_view status, std::string_view type, std::uint64_t length) {
    return ::fmt::format("HTTP/1.1 {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n",
                         status, type, length);
}

// The decoded path is HTML-escaped before it goes into the page; used only when the preview has no
// 404.html.
std::string built_in_not_found_page(std::string_view decoded) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Not found</title></head><body><h1>Not found</h1>"
           "<p>Nothing is published at " +
           markdown::escape_html(decoded) + " in the preview.</p><p><a href=\"/\">Front page</a></p></body></html>";
}

// Whether the write succeeds is not checked, since the connection closes after it either way.
void send_redirect(int fd, std::string_view raw_path) {
    write_all(fd, ::fmt::format("HTTP/1.1 301 Moved Permanently\r\nLocation: {}\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                                redirect_location(raw_path)));
}

// The steps run in order: decoding (400), dot segments not published by the last build (404),
// directory redirect, the file itself, the site's 404.html, and last the built-in page.
void serve_path(int fd, const fs::path& folder, std::string_view raw_path, bool head_only, ReloadState& reload) {
    std::optional<std::string> decoded = percent_decode(raw_path);
    if (!decoded) {
        send_response(fd, "400 Bad Request", PLAIN, BAD_REQUEST, head_only);
        return;
    }
    if (has_hidden_segment(*decoded) && !is_published_dot_path(reload, *decoded)) {
        send_response(fd, "404 Not Found", PLAIN, NOT_FOUND, head_only);
        return;
    }
    Lookup found = find_file(folder, *decoded);
    if (std::holds_alternative<Redirect>(found)) {
        send_redirect(fd, raw_path);
        return;
    }
    if (std::optional<Descriptor> file = open_served(found)) {
        // The type comes from the canonical path, so for a link the name of its target decides.
        send_file(fd, "200 OK", content_type(std::get<fs::path>(found)), file->get(), head_only);
        return;
    }
    // The site's own error page goes through the same lookup, so it too must resolve inside the
    // folder, and as HTML it also gets the reload script.
    if (std::optional<Descriptor> page = open_served(find_file(folder, "/404.html"))) {
        send_file(fd, "404 Not Found", HTML, page->get(), head_only);
        return;
    }
    send_response(fd, "404 Not Found", HTML, inject_reload_script(built_in_not_found_page(*decoded)), head_only);
}

// Counts a connection for as long as its thread serves it.
class ConnectionSlot {
public:
    // Takes a count that accept_loop has already raised.
    explicit ConnectionSlot(std::shared_ptr<std::atomic<std::size_t>> open) : open_(std::move(open)) {}
    // A moved-from slot holds no pointer, so the count is lowered once per connection.
    ConnectionSlot(ConnectionSlot&& other) noexcept = default;
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;
    ~ConnectionSlot() {
        if (open_) open_->fetch_sub(1);
    }

private:
    std::shared_ptr<std::atomic<std::size_t>> open_;
};

// Whether the browser closed its side. A stream reads nothing after the request, so the end of
// its input means the page went away; the first write after that would still succeed.
bool peer_closed(int fd) {
    // A zero timeout only samples the state. POLLRDHUP reports that the browser shut its sending
    // side.
    pollfd watched{fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&watched, 1, 0) <= 0) return false;
    if ((watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) return true;
    char byte = 0;
    // Readable with no hang-up flag: a peeked zero means the stream ended. Stray data is left in
    // place and counts as still open.
    return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// The generation once it differs from `seen`, or `seen` after `keepalive` without a rebuild; none
// when the browser went away meanwhile, which is looked at every second.
std::optional<std::uint64_t> wait_for_rebuild(int fd, ReloadState& reload, std::uint64_t seen,
                                              std::chrono::milliseconds keepalive) {
    // Waits in slices of at most a second. With a 15 s keepalive that is up to 15 slices, with a
    // peer check after each slice that ends without a rebuild.
    constexpr auto PEER_CHECK = std::chrono::seconds(1);
    const auto deadline = Clock::now() + keepalive;
    for (;;) {
        const auto slice_end = std::min(deadline, Clock::now() + PEER_CHECK);
        {
            std::unique_lock lock(reload.mutex);
            // The predicate is checked under the lock, so a rebuild that came before the wait, or
            // a spurious wakeup, is handled correctly.
            reload.changed.wait_until(lock, slice_end, [&] { return reload.generation != seen; });
            // Reaching the deadline returns the unchanged generation, which serve_events turns
            // into a keepalive comment.
            if (reload.generation != seen || slice_end == deadline) return reload.generation;
        }
        // Runs after the lock is released, so a socket check never holds up advance_generation.
        if (peer_closed(fd)) return std::nullopt;
    }
}

// These accept4 errors are taken to mean the listener is gone, which ends accept_loop.
bool listener_closed(int error) { return error == EBADF || error == EINVAL || error == ENOTSOCK; }

}  // namespace

// The thread owns the socket, setup and reload state through its captures, and accept_loop refers
// to them there. A thread that cannot start throws std::system_error, which becomes a diagnostic.
std::optional<Diagnostic> spawn_server(Socket listener, ServerSetup setup, std::shared_ptr<ReloadState> reload) {
    try {
        std::thread([listener = std::move(listener), setup = std::move(setup), reload = std::move(reload)] {
            accept_loop(listener, setup, reload);
        }).detach();
    } catch (const std::system_error& failure) {
        return diag::make_diagnostic(9001, ::fmt::format("can't start the preview server: {}", failure.what()));
    }
    return std::nullopt;
}

void accept_loop(const Socket& listener, const ServerSetup& setup, const std::shared_ptr<ReloadState>& reload) {
    // Shared with every ConnectionSlot, so it stays alive as long as any connection thread runs.
    auto open = std::make_shared<std::atomic<std::size_t>>(0);
    for (;;) {
        // SOCK_CLOEXEC keeps the connection from passing to programs started later through exec.
        Socket connection(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
        if (connection.fd() < 0) {
            if (listener_closed(errno)) return;
            // Out of descriptors or memory: a short pause instead of a busy loop.
            if (errno != EINTR && errno != ECONNABORTED) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // fetch_add gives the earlier count. With a limit of 256 and 256 open, it gives 256, the
        // raise is undone, and `connection` is closed by `continue`.
        if (open->fetch_add(1) >= setup.limits.max_connections) {
            open->fetch_sub(1);
            continue;
        }
        ConnectionSlot slot(open);
        try {
            // setup and reload are copied into each thread; the shared_ptr copy keeps the reload
            // state alive for the whole connection.
            std::thread([connection = std::move(connection), slot = std::move(slot), setup, reload]() mutable {
                serve_connection(std::move(connection), setup, reload);
            }).detach();
        } catch (const std::system_error&) {
            // The connection and its slot were dropped with the lambda; the next one may fare better.
        }
    }
}

void serve_connection(Socket connection, const ServerSetup& setup, const std::shared_ptr<ReloadState>& reload) {
    const int fd = connection.fd();
    // Set before anything is written, so every answer, event streams included, gives up on a
    // stalled reader after limits.request.
    if (!set_send_timeout(fd, setup.limits.request)) return;
    std::optional<Request> request = read_request(fd, setup.limits);
    if (!request) return;
    // Only the method and the target are used; the protocol version is ignored.
    std::vector<std::string_view> words = text::split_white_space(request->line);
    std::string_view method = words.empty() ? std::string_view() : words[0];
    // Decided before the host check, so a refused HEAD still gets no body.
    const bool head_only = method == "HEAD";
    if (setup.loopback && !hosts_allowed(request->hosts)) {
        send_response(fd, "400 Bad Request", PLAIN, BAD_REQUEST, head_only);
        return;
    }
    if (method != "GET" && !head_only) {
        // Always sent with its body, since a HEAD never reaches here.
        send_response(fd, "405 Method Not Allowed", PLAIN, ONLY_GET_AND_HEAD, false);
        return;
    }
    // A request line with no target is served as "/".
    std::string_view target = words.size() > 1 ? words[1] : "/";
    // Query and fragment are cut off, so "/blog/?x=1" serves "/blog/".
    std::string_view raw_path = target.substr(0, target.find_first_of("?#"));
    // Compared before percent-decoding, so only the literal path opens the stream.
    if (raw_path == EVENTS_PATH) {
        // A HEAD gets the stream head and the connection closes.
        if (head_only) {
            write_all(fd, EVENTS_HEAD);
        } else {
            serve_events(fd, *reload, setup.limits.keepalive);
        }
        return;
    }
    serve_path(fd, preview_dir(setup.project), raw_path, head_only, *reload);
}

// The generation is read after the head is written, so only rebuilds after this point cause a
// reload.
void serve_events(int fd, ReloadState& reload, std::chrono::milliseconds keepalive) {
    if (!write_all(fd, EVENTS_HEAD)) return;
    std::uint64_t seen = 0;
    {
        std::lock_guard lock(reload.mutex);
        seen = reload.generation;
    }
    for (;;) {
        std::optional<std::uint64_t> current = wait_for_rebuild(fd, reload, seen, keepalive);
        if (!current) return;
        // Several rebuilds between two waits give one reload message, because `seen` jumps
        // straight to the latest generation.
        const bool rebuilt = *current != seen;
        seen = *current;
        if (!write_all(fd, rebuilt ? RELOAD_MESSAGE : KEEPALIVE_COMMENT)) return;
    }
}

// Each "%" needs two hex digits. "/a%2" is refused because at + 2 reaches its size, while
// "/caf%C3%A9" gives "/café". %2F gives a real slash and %00 a NUL, which find_file then refuses.
// The result must be valid UTF-8.
std::optional<std::string> percent_decode(std::string_view path) {
    std::string decoded;
    decoded.reserve(path.size());
    for (std::size_t at = 0; at < path.size(); ++at) {
        if (path[at] != '%') {
            decoded.push_back(path[at]);
            continue;
        }
        if (at + 2 >= path.size()) return std::nullopt;
        int high = hex_value(path[at + 1]);
        int low = hex_value(path[at + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        decoded.push_back(static_cast<char>(high * 16 + low));
        at += 2;
    }
    if (!is_utf8(decoded)) return std::nullopt;
    return decoded;
}

// Walks the segments between slashes; one starting with '.' counts, "." and ".." included. For
// "/a/.git/x" the empty first segment and "a" pass and ".git" is hidden. `start` passes the size
// only after the last segment.
bool has_hidden_segment(std::string_view decoded) {
    for (std::size_t start = 0; start <= decoded.size();) {
        std::size_t end = std::min(decoded.find('/', start), decoded.size());
        if (end > start && decoded[start] == '.') return true;
        start = end + 1;
    }
    return false;
}

bool is_published_dot_path(ReloadState& reload, std::string_view decoded) {
    // Candidates are computed before locking, so the mutex is held only for the set lookups; any
    // one candidate found is enough.
    const std::vector<std::string> candidates = build::served_output_paths(decoded);
    std::lock_guard lock(reload.mutex);
    return std::ranges::any_of(candidates, [&](const std::string& path) { return reload.published_dot_paths.contains(path); });
}

// The last dot decides: "a.tar.gz" gives "gz" and so octet-stream, and "Page.HTML" gives the HTML
// type. A leading dot, as in ".htaccess", or no dot at all means no extension; a trailing dot
// leaves an empty one, which matches no row.
std::string_view content_type(const fs::path& file) {
    const std::string name = file.filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return "application/octet-stream";
    const std::string_view extension = std::string_view(name).substr(dot + 1);
    if (!is_utf8(extension)) return "application/octet-stream";
    const std::string lowered = ascii_lower(extension);
    for (const ContentTypeRow& row : CONTENT_TYPES) {
        if (row.extension == lowered) return row.type;
    }
    return "application/octet-stream";
}

// "<body>x</body>" becomes "<body>x" plus the script and "\n" plus "</body>". The added length,
// script plus one, is what send_file adds to Content-Length.
std::string inject_reload_script(std::string_view html) {
    constexpr std::string_view BODY_END = "</body>";
    const std::size_t at = html.rfind(BODY_END);
    std::string result;
    result.reserve(html.size() + RELOAD_SCRIPT.size() + 1);
    result.append(html.substr(0, at == std::string_view::npos ? html.size() : at));
    result.append(RELOAD_SCRIPT).append("\n");
    if (at != std::string_view::npos) result.append(html.substr(at));
    return result;
}

// A bracketed name keeps its brackets, so "[::1]:8888" gives "[::1]" and ":8888". Otherwise the
// first colon splits, so an unbracketed "::1" gives an empty name and is refused.
bool is_local_host(std::string_view host) {
    std::string_view name = host;
    std::string_view port;
    if (host.starts_with('[')) {
        std::size_t close = host.find(']');
        if (close == std::string_view::npos) return false;
        name = host.substr(0, close + 1);
        port = host.substr(close + 1);
    } else if (std::size_t colon = host.find(':'); colon != std::string_view::npos) {
        name = host.substr(0, colon);
        port = host.substr(colon);
    }
    if (!port.empty()) {
        // Drops the leading colon. A bare trailing colon, as in "localhost:", is accepted.
        port.remove_prefix(1);
        if (!port.empty() && !parse_port(port)) return false;
        // parse_port accepts a leading '+', which a Host port may not have.
        if (port.starts_with('+')) return false;
    }
    const std::string lowered = ascii_lower(name);
    return lowered == "localhost" || lowered == "127.0.0.1" || lowered == "[::1]";
}

std::string redirect_location(std::string_view raw_path) {
    while (raw_path.starts_with('/')) raw_path.remove_prefix(1);
    std::string location = "/";
    for (char c : raw_path) {
        // Browsers read a backslash as a slash, which could make "/\host" another site's address.
        if (c == '\\') {
            location += "%5C";
        } else {
            location.push_back(c);
        }
    }
    // "/blog" gives "/blog/". The query never reaches here because serve_connection cut it off.
    return location + "/";
}

bool send_response(int fd, std::string_view status, std::string_view type, std::string_view body, bool head_only) {
    // Content-Length is the body's size even for HEAD, which sends the head alone.
    std::string response = response_head(status, type, body.size());
    if (!head_only) response.append(body);
    return write_all(fd, response);
}

bool send_file(int fd, std::string_view status, std::string_view type, int file, bool head_only, std::size_t piece) {
    struct stat info {};
    if (::fstat(file, &info) != 0) return false;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const bool html = type.starts_with("text/html");
    // Must equal what is sent: a 1000-byte page gets 1000 plus the script's length plus 1 for the
    // newline.
    const std::uint64_t length = html ? size + RELOAD_SCRIPT.size() + 1 : size;
    if (!write_all(fd, response_head(status, type, length))) return false;
    if (head_only) return true;
    // Never smaller than the tag, which last_body_end needs in order to make progress.
    std::vector<char> buffer(std::max(piece, BODY_END.size()));
    if (!html) return send_file_bytes(fd, file, 0, size, buffer);
    // Bytes before the last "</body>", then the script and a newline, then the rest. With no tag,
    // script_at is the size and the script ends the body.
    const std::uint64_t script_at = last_body_end(file, size, buffer);
    return send_file_bytes(fd, file, 0, script_at, buffer) && write_all(fd, ::fmt::format("{}\n", RELOAD_SCRIPT)) &&
           send_file_bytes(fd, file, script_at, size, buffer);
}

}  // namespace qel::preview
