#pragma once
// The preview: builds the site with its drafts into .qel/cache/preview, serves that folder on a
// local HTTP address, watches the project tree and makes every open page reload after a rebuild.

#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "build.h"
#include "content.h"
#include "diag.h"
#include "dot_record.h"

namespace qel::preview {

// The rebuild counter that event streams wait on. Only the watcher increases `generation`.
struct ReloadState {
    std::mutex mutex;
    std::uint64_t generation = 0;
    std::condition_variable changed;
    // The output paths with a dot segment that the last build published, the only dot paths
    // served: the preview folder may hold others, such as a file being written.
    std::set<std::string> published_dot_paths;
};

// A socket owned by one holder and closed when dropped.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket();
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// What a misbehaving client may take of the server; tests shorten the times.
struct ServerLimits {
    // Silence allowed while a request is read.
    std::chrono::milliseconds idle{10'000};
    // The whole request (line and headers) must arrive within this, and a stalled reader of an
    // answer is given up after it.
    std::chrono::milliseconds request{30'000};
    // An event stream without a rebuild writes a comment this often.
    std::chrono::milliseconds keepalive{15'000};
    // Bytes of one request or header line, its line ending not counted.
    std::size_t max_line = 8192;
    std::size_t max_header_lines = 100;
    // Connections served at once, event streams included; further ones are closed at once.
    std::size_t max_connections = 256;
};

struct ServerSetup {
    std::filesystem::path project;
    // A loopback listener answers only requests addressed to this computer by name, so a web page
    // on another site can't read the preview through DNS rebinding. An author who binds to a
    // network address has chosen to share.
    bool loopback = true;
    ServerLimits limits;
};

struct BindAddress {
    sockaddr_storage address{};
    socklen_t length = 0;
    // The standard text form.
    std::string text;
    bool loopback = false;
};

// What the watcher compares at each poll.
struct Watched {
    // The project tree, .qel, .git and public left out.
    std::uint64_t fingerprint = 0;
    // The preview folder, which `qel clean` deletes under a running preview; none when it is gone.
    std::optional<dot_record::MadeFolder> copy;

    bool operator==(const Watched&) const = default;
};

struct Listener {
    Socket socket;
    // The port the system gave, which for a port of 0 is its own choice.
    std::uint16_t port = 0;
};

inline constexpr std::uint16_t DEFAULT_PORT = 8888;
inline constexpr std::string_view DEFAULT_BIND = "127.0.0.1";
inline constexpr std::string_view EVENTS_PATH = "/__qel/events";
inline constexpr std::string_view RELOAD_SCRIPT =
    "<script>new EventSource(\"/__qel/events\").onmessage=function(){location.reload()}</script>";
inline constexpr std::string_view EVENTS_HEAD =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\nConnection: keep-alive\r\n\r\n";
inline constexpr std::string_view RELOAD_MESSAGE = "data: reload\n\n";
inline constexpr std::string_view KEEPALIVE_COMMENT = ": keepalive\n\n";
inline constexpr std::uint64_t FNV_OFFSET_BASIS = 0xcbf29ce484222325;

// ---- The command and the rebuild loop ----

std::filesystem::path preview_dir(const std::filesystem::path& project);
// Makes the preview folder with its missing parents, never through a symbolic link.
std::optional<Diagnostic> make_preview_dir(const std::filesystem::path& project);
// "+80" is 80; anything but an optional '+' and digits up to 65535 is refused.
std::optional<std::uint16_t> parse_port(std::string_view text);
// A whole IPv4 or IPv6 address in its usual text form; no brackets, zone, port or host name.
std::optional<BindAddress> parse_bind_address(std::string_view text);
// The first port from `first` upward (at most 100, never past 65535) that takes a listener.
std::variant<Listener, Diagnostic> listen_first_free(const BindAddress& bind, std::uint16_t first);
// One preview build and its printed line; none when qel.toml failed to load.
std::optional<BuildResult> rebuild(const std::filesystem::path& project, bool first);
// Mixes path, size and modification time of every entry below `folder` into `state`, leaving
// out .qel, .git and public directly inside `root`.
void tree_fingerprint(const std::filesystem::path& folder, const std::filesystem::path& root, std::uint64_t& state);
std::uint64_t project_fingerprint(const std::filesystem::path& project);
Watched watched_now(const std::filesystem::path& project);
// One poll of the watcher: when the tree differs from `kept`, or the preview folder is gone or
// another, rebuilds (into a folder made first when it is gone), keeps what it saw before the
// rebuild and wakes every event stream. Gives whether it rebuilt.
bool watch_once(const std::filesystem::path& project, Watched& kept, ReloadState& reload);
void advance_generation(ReloadState& reload);
// Keeps what a build published under dot names, for the server to serve.
void keep_published_dot_paths(ReloadState& reload, const BuildResult& built);

// ---- The HTTP server ----

// Starts the detached server thread; fails only when no thread can be started.
std::optional<Diagnostic> spawn_server(Socket listener, ServerSetup setup, std::shared_ptr<ReloadState> reload);
// Accepts connections until the listener is shut down, each served on a thread of its own.
void accept_loop(const Socket& listener, const ServerSetup& setup, const std::shared_ptr<ReloadState>& reload);
void serve_connection(Socket connection, const ServerSetup& setup, const std::shared_ptr<ReloadState>& reload);
// Writes the stream's head, then a reload message after each rebuild and a comment when none
// came for a while; returns when a write fails.
void serve_events(int fd, ReloadState& reload, std::chrono::milliseconds keepalive);

std::optional<std::string> percent_decode(std::string_view path);
bool has_hidden_segment(std::string_view decoded);
// Whether the last build published what a decoded path with a dot segment names.
bool is_published_dot_path(ReloadState& reload, std::string_view decoded);
std::string_view content_type(const std::filesystem::path& file);
// The reload script goes before the last "</body>", else at the end; bytes are kept as they are.
std::string inject_reload_script(std::string_view html);
// Whether a Host header names this computer: localhost, 127.0.0.1 or [::1], with any port.
bool is_local_host(std::string_view host);
// The raw path with one '/' in front and at the end, so it can never name another site.
std::string redirect_location(std::string_view raw_path);
// Writes the head and, unless `head_only`, the body; gives whether everything was written.
bool send_response(int fd, std::string_view status, std::string_view type, std::string_view body, bool head_only);
// The same for the regular file open as `file`, read and sent `piece` bytes at a time, so a
// connection holds one piece whatever the file's size; HTML gets the reload script before its
// last "</body>" as inject_reload_script puts it.
bool send_file(int fd, std::string_view status, std::string_view type, int file, bool head_only,
               std::size_t piece = 64 * 1024);

}  // namespace qel::preview

namespace qel::main {

// The address of the one page (of at most five) saved in the last hour that `qel init` did not
// write, else "/".
std::string recently_saved_page(const std::filesystem::path& project, const std::vector<PageRecord>& pages);

}  // namespace qel::main
