// The preview's HTTP server on a real socket on 127.0.0.1: answers, limits and event streams.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <list>
#include <thread>

#include "descriptor.h"
#include "held_ports.h"
#include "preview.h"
#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::TempFolder;

// Every expected HTML body below carries the reload script followed by a newline, the form
// inject_reload_script inserts, as the reload-script table in preview_test.cpp shows.
const std::string SCRIPT = std::string(preview::RELOAD_SCRIPT) + "\n";

// Builds the header block the server sends with a body, byte for byte: status line, type, length,
// no-store and Connection: close, then the blank line. Answers are compared exactly, so header
// order and the CRLFs matter. For example, head("200 OK", "image/jpeg", 10) ends in
// "Content-Length: 10\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n".
std::string head(std::string_view status, std::string_view type, std::size_t length) {
    return "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: " + std::string(type) +
           "\r\nContent-Length: " + std::to_string(length) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
}

// Plain-text answers such as "Not found.\n" have no charset in their type. Files served as
// text/plain do, as the .well-known case shows.
std::string plain(std::string_view status, std::string_view body) {
    return head(status, "text/plain", body.size()) + std::string(body);
}

// The length is taken from the body as given, so callers pass the page with the script already in
// it, and Content-Length counts the script.
std::string html(std::string_view status, const std::string& body) {
    return head(status, "text/html; charset=utf-8", body.size()) + body;
}

// Redirects carry neither Content-Type nor Cache-Control, unlike the answers built by head.
std::string redirect(std::string_view location) {
    return "HTTP/1.1 301 Moved Permanently\r\nLocation: " + std::string(location) +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// The server's own 404 page, used when the site has no 404.html. The path arrives HTML-escaped:
// "/%3Cb%3E" decodes to "/<b>" and is shown as "/&lt;b&gt;". The script goes before its "</body>"
// like any other page.
std::string built_in_not_found(std::string_view escaped_path) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Not found</title></head><body><h1>Not found</h1>"
           "<p>Nothing is published at " +
           std::string(escaped_path) + " in the preview.</p><p><a href=\"/\">Front page</a></p>" + SCRIPT + "</body></html>";
}

// A client connection with a time-out on every read.
class Client {
public:
    // The connection is made at once to 127.0.0.1. A failure is only recorded in connected_, so
    // later sends and reads on that socket just fail rather than throw.
    explicit Client(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    bool connected() const { return connected_; }
    // MSG_NOSIGNAL makes a send to a socket the server already closed return an error instead of
    // raising SIGPIPE, which would end the whole test process.
    void send(std::string_view bytes) const { ::send(fd_.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // As a closing page does: nothing more will be sent.
    void close_sending() const { ::shutdown(fd_.fd(), SHUT_WR); }

    // Everything until the server closes, or what came before `limit` passed.
    std::string read_to_end(std::chrono::milliseconds limit = 5s) {
        // Reads until recv reports the close, which read_some turns into an empty piece. A recv
        // error maps to an empty piece too, so it counts as a close. Only a poll that runs out of
        // time breaks the loop and marks timed_out_.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::string got;
        for (;;) {
            // Once the deadline has passed, left is negative. Clamping it to 0 makes poll return
            // at once, where a negative time-out would make it wait without end.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            std::optional<std::string> piece = read_some(std::max(left, 0ms));
            if (!piece) break;
            if (piece->empty()) return got;
            got += *piece;
        }
        timed_out_ = true;
        return got;
    }
    // Exactly `count` bytes, or what came before `limit` passed.
    std::string read_exactly(std::size_t count, std::chrono::milliseconds limit = 5s) {
        std::string got;
        while (got.size() < count) {
            // Each read asks for no more than the bytes still missing, so nothing past `count` is
            // taken off the socket. Later reads, such as the keep-alive comment after EVENTS_HEAD,
            // still find their bytes. The limit applies to each wait, not to the whole read, and
            // timed_out_ is never set here.
            std::optional<std::string> piece = read_some(limit, count - got.size());
            if (!piece || piece->empty()) break;
            got += *piece;
        }
        return got;
    }
    bool timed_out() const { return timed_out_; }
    // What came within `limit`: "" when the server closed, none when nothing came.
    std::optional<std::string> read_for(std::chrono::milliseconds limit) { return read_some(limit); }

private:
    std::optional<std::string> read_some(std::chrono::milliseconds limit, std::size_t most = 65536) {
        pollfd watched{fd_.fd(), POLLIN, 0};
        // poll gives 0 on time-out and -1 on error; both become "nothing came". The limit is
        // passed as whole milliseconds.
        if (::poll(&watched, 1, static_cast<int>(limit.count())) <= 0) return std::nullopt;
        std::string chunk(most, '\0');
        ssize_t got = ::recv(fd_.fd(), chunk.data(), chunk.size(), 0);
        // recv gives 0 at an orderly close and -1 on error; both shrink the chunk to "".
        chunk.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return chunk;
    }

    preview::Socket fd_;
    bool connected_ = false;
    // Once set by read_to_end, this never goes back to false, so a test checks it right after the
    // read it cares about.
    bool timed_out_ = false;
};

// Each test runs the real accept loop on its own thread against a fresh temporary project, talking
// to it through Client over loopback.
class PreviewServer : public testing::Test {
protected:
    void start(preview::ServerLimits limits = {}, bool loopback = true) {
        // Port 0 is passed as the first port to try. Clients connect to whatever port the listener
        // records in listener_.port.
        auto listening = preview::listen_first_free(*preview::parse_bind_address("127.0.0.1"), 0);
        ASSERT_TRUE(std::holds_alternative<preview::Listener>(listening));
        listener_ = std::move(std::get<preview::Listener>(listening));
        // listener_ and setup_ must be filled in, and the preview folder must exist, before the
        // thread starts. The loop reads all three through `this`. ASSERT_TRUE above returns only
        // from start, so a failed listen leaves the test running with no thread.
        setup_ = {project_.path(), loopback, limits};
        fs::create_directories(preview::preview_dir(project_.path()));
        thread_ = std::thread([this] { preview::accept_loop(listener_.socket, setup_, reload_); });
    }
    // The join relies on the accept loop returning once its listening socket is shut down; without
    // the shutdown, join would wait for ever. If start never made a thread, there is nothing to
    // stop.
    void TearDown() override {
        if (!thread_.joinable()) return;
        ::shutdown(listener_.socket.fd(), SHUT_RDWR);
        thread_.join();
    }

    fs::path file(const std::string& relative, std::string_view text) const {
        // The path is written out here, while start creates the folder through preview_dir, so
        // both must name the same folder for these files to be served.
        return project_.write(".qel/cache/preview/" + relative, text);
    }
    // One request per connection. Every answer says Connection: close, so read_to_end ends when
    // the server closes.
    std::string exchange(std::string_view request) const {
        Client client(listener_.port);
        client.send(request);
        return client.read_to_end();
    }
    std::string get(std::string_view target, std::string_view method = "GET") const {
        // The Host header names this computer so that the loopback host check lets the request
        // through.
        return exchange(std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: localhost:8888\r\n\r\n");
    }

    TempFolder project_;
    preview::Listener listener_;
    preview::ServerSetup setup_;
    // Shared with the accept loop. Tests change the generation and published_dot_paths through it
    // while the server runs.
    std::shared_ptr<preview::ReloadState> reload_ = std::make_shared<preview::ReloadState>();
    std::thread thread_;
};

TEST_F(PreviewServer, FilesFoldersAndRedirects) {
    start();
    file("index.html", "<html><body>front</body></html>");
    file("about/index.html", "<body>a</body>b</body>");
    file("plain.html", "<p>no end");
    file("PHOTO.JPG", "jpeg bytes");
    file("latin.html", "caf\xe9</body>");
    file("evil.example/index.html", "x");
    fs::create_directories(preview::preview_dir(project_.path()) / "empty");
    // The page has two "</body>" tags, and the script goes only before the last.
    const std::string about = "<body>a</body>b" + SCRIPT + "</body>";
    struct Case {
        std::string request;
        std::string response;
    };
    // The cases cover: a folder without its slash, redirected with query and fragment dropped and
    // a leading "//" cut to one slash; a request line with no target, which serves the front page;
    // an empty folder or missing path, which gets the HTML 404; dot segments, encoded or not,
    // which get the plain 404; broken or non-UTF-8 escapes, which get 400; and any method other
    // than the exact uppercase GET or HEAD, including an empty request line, which gets 405.
    for (const Case& c : {
             Case{"GET /about HTTP/1.1\r\n\r\n", redirect("/about/")},
             Case{"GET /about?x=1#top HTTP/1.1\r\n\r\n", redirect("/about/")},
             Case{"GET //evil.example HTTP/1.1\r\n\r\n", redirect("/evil.example/")},
             Case{"GET /about/ HTTP/1.1\r\n\r\n", html("200 OK", about)},
             Case{"GET /about/index.html?x HTTP/1.0\r\n\r\n", html("200 OK", about)},
             Case{"GET /plain.html HTTP/1.1\r\n\r\n", html("200 OK", "<p>no end" + SCRIPT)},
             Case{"GET /latin.html HTTP/1.1\r\n\r\n", html("200 OK", "caf\xe9" + SCRIPT + "</body>")},
             Case{"GET /PHOTO.JPG HTTP/1.1\r\n\r\n", head("200 OK", "image/jpeg", 10) + "jpeg bytes"},
             Case{"GET\r\n\r\n", html("200 OK", "<html><body>front" + SCRIPT + "</body></html>")},
             Case{"GET /empty/ HTTP/1.1\r\n\r\n", html("404 Not Found", built_in_not_found("/empty/"))},
             Case{"GET /%3Cb%3E HTTP/1.1\r\n\r\n", html("404 Not Found", built_in_not_found("/&lt;b&gt;"))},
             Case{"GET /__qel/events/ HTTP/1.1\r\n\r\n", html("404 Not Found", built_in_not_found("/__qel/events/"))},
             Case{"GET /../secret HTTP/1.1\r\n\r\n", plain("404 Not Found", "Not found.\n")},
             Case{"GET /%2e%2e/secret HTTP/1.1\r\n\r\n", plain("404 Not Found", "Not found.\n")},
             Case{"GET /.git/config HTTP/1.1\r\n\r\n", plain("404 Not Found", "Not found.\n")},
             Case{"GET /%ZZ HTTP/1.1\r\n\r\n", plain("400 Bad Request", "Bad request.\n")},
             Case{"GET /a% HTTP/1.1\r\n\r\n", plain("400 Bad Request", "Bad request.\n")},
             Case{"GET /%+5 HTTP/1.1\r\n\r\n", plain("400 Bad Request", "Bad request.\n")},
             Case{"GET /%FF HTTP/1.1\r\n\r\n", plain("400 Bad Request", "Bad request.\n")},
             Case{"POST / HTTP/1.1\r\n\r\n", plain("405 Method Not Allowed", "Only GET and HEAD.\n")},
             Case{"get / HTTP/1.1\r\n\r\n", plain("405 Method Not Allowed", "Only GET and HEAD.\n")},
             Case{"\r\n\r\n", plain("405 Method Not Allowed", "Only GET and HEAD.\n")},
         }) {
        // A fresh connection per case. The request is printed when a case fails.
        EXPECT_EQ(exchange(c.request), c.response) << c.request;
    }
}

TEST_F(PreviewServer, HeadAnswersCarryTheLengthOfGet) {
    start();
    file("about/index.html", "<body>about</body>");
    // The targets give a page, the HTML 404, the plain 404 and a 400. For each, the HEAD answer
    // must equal the GET answer up to and including the blank line, so it keeps GET's
    // Content-Length.
    for (std::string_view target : {"/about/", "/missing/", "/.git/x", "/%ZZ"}) {
        std::string full = get(target);
        std::string head_only = get(target, "HEAD");
        ASSERT_NE(full.find("\r\n\r\n"), std::string::npos) << target;
        EXPECT_EQ(head_only, full.substr(0, full.find("\r\n\r\n") + 4)) << target;
    }
    // The event stream's HEAD answer is its header block alone, with no stream after it.
    EXPECT_EQ(get("/__qel/events", "HEAD"), preview::EVENTS_HEAD);
}

// The largest amount of memory the process has held so far, in KiB.
long peak_memory_kib() {
    // ru_maxrss is the peak resident size, in KiB on Linux. A peak never falls, so the difference
    // between two readings is how far the peak grew between them.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Twelve players ask for the start of a video and read no further, as a browser does; the file
// is never held, and the Range header is not answered as a range: the whole file is announced.
TEST_F(PreviewServer, LargeFilesAreSentInPiecesWithoutBeingHeld) {
    start();
    // 3 << 29 is 1,610,612,736 bytes.
    constexpr std::uint64_t SIZE = std::uint64_t{3} << 29;  // 1.5 GiB
    fs::resize_file(file("video.mp4", ""), SIZE);           // sparse: takes no room on disk
    const std::string expected_head = head("200 OK", "video/mp4", SIZE);
    const long peak_before = peak_memory_kib();
    // A list keeps each Client at a fixed address while more are added, and all twelve stay open,
    // each with its download unfinished.
    std::list<Client> players;
    for (int player = 0; player < 12; ++player) {
        Client& client = players.emplace_back(listener_.port);
        client.send("GET /video.mp4 HTTP/1.1\r\nRange: bytes=0-1000\r\n\r\n");
        // The file reads back as zeros, so the first 1001 bytes after the headers are '\0'. The
        // announced length is the whole file, not the 1001 bytes the range asked for.
        EXPECT_EQ(client.read_exactly(expected_head.size() + 1001), expected_head + std::string(1001, '\0'));
    }
    // A 64 MiB rise is far below even one copy of the 1.5 GiB file.
    EXPECT_LT(peak_memory_kib() - peak_before, 64 * 1024);
    // After the twelve stalled downloads, the server still answers a new request.
    EXPECT_EQ(get("/video.mp4", "HEAD"), expected_head);
}

// Dot paths are served exactly when the last build published them; the preview folder may hold
// others, such as a file being written or one a former build left.
TEST_F(PreviewServer, DotPathsOnlyWhenTheBuildPublishedThem) {
    start();
    file(".well-known/security.txt", "Contact: x");
    file(".well-known/index.html", "<body>w</body>");
    file(".well-known/old.txt", "old");
    file(".git/config", "secret");
    file(".index.html.qel-tmp", "half");
    // Only these two paths count as published. old.txt lies in the same folder but is refused.
    reload_->published_dot_paths = {".well-known/index.html", ".well-known/security.txt"};
    const std::string not_found = plain("404 Not Found", "Not found.\n");
    struct Case {
        std::string target;
        std::string response;
    };
    for (const Case& c : {
             // "%2E" decodes to "." and is judged like a literal dot.
             // "/.well-known/./security.txt" is refused even though it names a published file,
             // because a "." segment is never resolved. security.txt holds 10 bytes.
             Case{"/.well-known/security.txt", head("200 OK", "text/plain; charset=utf-8", 10) + "Contact: x"},
             Case{"/%2Ewell-known/security.txt", head("200 OK", "text/plain; charset=utf-8", 10) + "Contact: x"},
             Case{"/.well-known/", html("200 OK", "<body>w" + SCRIPT + "</body>")},
             Case{"/.well-known", redirect("/.well-known/")},
             Case{"/.well-known/old.txt", not_found},
             Case{"/.well-known/./security.txt", not_found},
             Case{"/.well-known/../.git/config", not_found},
             Case{"/.git/config", not_found},
             Case{"/.index.html.qel-tmp", not_found},
         }) {
        EXPECT_EQ(get(c.target), c.response) << c.target;
    }
}

// What a stretch of bytes sends through a socket, read back from its other end.
std::string sent_file(std::string_view content, std::string_view type, std::size_t piece) {
    // send_file runs on its own thread because it may block once the socket buffer is full and
    // nobody reads. shutting down its end gives the reader the end of file that ends the loop
    // below. A failed socketpair returns a string that no expected answer matches, so the test
    // fails visibly.
    TempFolder folder;
    Descriptor file(::open(folder.write("f", content).c_str(), O_RDONLY | O_CLOEXEC));
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return "no socket pair";
    preview::Socket writer(ends[0]);
    preview::Socket reader(ends[1]);
    std::string got;
    std::thread sending([&] {
        preview::send_file(writer.fd(), "200 OK", type, file.get(), false, piece);
        ::shutdown(writer.fd(), SHUT_WR);
    });
    char buffer[4096];
    for (ssize_t count; (count = ::recv(reader.fd(), buffer, sizeof buffer, 0)) > 0;) got.append(buffer, static_cast<std::size_t>(count));
    sending.join();
    return got;
}

// Whatever the size of the pieces, the file arrives as the whole file would, the reload script
// in HTML before the last "</body>" even when the tag lies across two pieces.
TEST(PreviewSendFile, PiecesGiveTheWholeAnswer) {
    // "</body>" is 7 bytes, so the piece sizes split it at different points. With 13-byte pieces,
    // the first tag of long_page fills bytes 5000 to 5006, and a piece ends after byte 5004. The
    // script must still land before the second tag, at 8007, not the first.
    const std::string long_page = std::string(5000, 'y') + "</body>" + std::string(3000, 'z') + "</body>tail";
    for (std::size_t piece : {1u, 7u, 8u, 13u, 4096u, 65536u}) {
        for (const std::string& content : {std::string("<html><body>x</body></html>"), std::string("no end"), std::string(),
                                            std::string("</body>"), long_page}) {
            const std::string page = preview::inject_reload_script(content);
            // The expected page comes from inject_reload_script applied to the whole content, so
            // its length and bytes must match whatever piece size is used. Non-HTML types are sent
            // unchanged.
            EXPECT_EQ(sent_file(content, "text/html; charset=utf-8", piece), html("200 OK", page))
                << piece << " " << content.substr(0, 30);
            EXPECT_EQ(sent_file(content, "image/jpeg", piece), head("200 OK", "image/jpeg", content.size()) + content)
                << piece << " " << content.substr(0, 30);
        }
    }
}

// The site's own 404.html is served with status 404 and gets the script like any page.
TEST_F(PreviewServer, SiteNotFoundPageServedWithItsStatus) {
    start();
    file("404.html", "<html><body>Lost</body></html>");
    EXPECT_EQ(get("/nowhere/"), html("404 Not Found", "<html><body>Lost" + SCRIPT + "</body></html>"));
}

TEST_F(PreviewServer, LinksOutOfThePreviewFolderAreNotFollowed) {
    start();
    TempFolder outside;
    outside.write("secret.txt", "private");
    outside.write("folder/index.html", "private");
    fs::path folder = preview::preview_dir(project_.path());
    // Links pointing outside the preview folder, to a file or to a folder, are answered like
    // absent paths with the built-in 404. A link whose target lies inside the folder is served.
    fs::create_symlink(outside.path() / "secret.txt", folder / "leak.txt");
    fs::create_directory_symlink(outside.path() / "folder", folder / "out");
    file("page.html", "inside");
    fs::create_symlink(folder / "page.html", folder / "alias.html");
    EXPECT_EQ(get("/leak.txt"), html("404 Not Found", built_in_not_found("/leak.txt")));
    EXPECT_EQ(get("/out/"), html("404 Not Found", built_in_not_found("/out/")));
    EXPECT_EQ(get("/alias.html"), html("200 OK", "inside" + SCRIPT));
}

TEST_F(PreviewServer, LoopbackAnswersOnlyRequestsNamingThisComputer) {
    start();
    file("index.html", "front");
    const std::string front = html("200 OK", "front" + SCRIPT);
    // The host may carry a port, an IPv6 bracket form or any letter case. A request with no Host
    // header at all is answered too.
    for (std::string_view host : {"localhost:8888", "127.0.0.1", "[::1]:9000", "LOCALHOST"}) {
        EXPECT_EQ(exchange("GET / HTTP/1.1\r\nHost: " + std::string(host) + "\r\n\r\n"), front) << host;
    }
    EXPECT_EQ(exchange("GET / HTTP/1.1\r\nAccept: */*\r\n\r\n"), front);
    // The header name is written in lowercase here, and the check still applies. The event stream
    // is refused the same way.
    for (std::string_view host : {"evil.example", "evil.example:8888", "localhost.evil.example"}) {
        EXPECT_EQ(exchange("GET / HTTP/1.1\r\nhost: " + std::string(host) + "\r\n\r\n"), plain("400 Bad Request", "Bad request.\n"))
            << host;
    }
    EXPECT_EQ(exchange("GET /__qel/events HTTP/1.1\r\nHost: evil.example\r\n\r\n"), plain("400 Bad Request", "Bad request.\n"));
}

TEST_F(PreviewServer, SharedBindServesEveryHost) {
    // With loopback off, the Host header is not checked, so a LAN name is served.
    start({}, false);
    file("index.html", "front");
    EXPECT_EQ(exchange("GET / HTTP/1.1\r\nHost: laptop.lan:8888\r\n\r\n"), html("200 OK", "front" + SCRIPT));
}

TEST_F(PreviewServer, OverLongLinesAndTooManyHeadersCloseWithoutAnswer) {
    start();
    file("index.html", "front");
    const std::string front = html("200 OK", "front" + SCRIPT);
    // "GET /" and the path make a line of exactly 8 KiB, then one byte more.
    const std::string longest = "/" + std::string(8192 - 5, 'a');
    // "GET " plus the 8188-byte path makes a line of exactly 8192 bytes, which is still answered.
    // One byte more closes the connection with no answer, whether lines end in CRLF or a bare LF.
    EXPECT_EQ(exchange("GET " + longest + "\r\n\r\n"), html("404 Not Found", built_in_not_found(longest)));
    EXPECT_EQ(exchange("GET " + longest + "a\r\n\r\n"), "");
    EXPECT_EQ(exchange("GET " + longest + "a\n\n"), "");
    // A header line over the limit is refused just as a long request line is.
    EXPECT_EQ(exchange("GET / HTTP/1.1\r\nX: " + std::string(9000, 'b') + "\r\n\r\n"), "");
    std::string hundred;
    for (int i = 0; i < 100; ++i) hundred += "X-" + std::to_string(i) + ": y\r\n";
    // Exactly 100 header lines are answered; a 101st closes the connection. A raw 0xE9 byte in the
    // request line also closes it, unlike "%FF", which gets a 400.
    EXPECT_EQ(exchange("GET / HTTP/1.1\r\n" + hundred + "\r\n"), front);
    EXPECT_EQ(exchange("GET / HTTP/1.1\r\n" + hundred + "X-last: y\r\n\r\n"), "");
    EXPECT_EQ(exchange("GET /caf\xe9 HTTP/1.1\r\n\r\n"), "");
}

TEST_F(PreviewServer, SilentAndSlowClientsAreClosedWithoutAnswer) {
    preview::ServerLimits limits;
    limits.idle = 200ms;
    limits.request = 600ms;
    start(limits);
    Client silent(listener_.port);
    // With no bytes sent, the server closes after the 200 ms idle limit. timed_out being false
    // shows the close came before read_to_end's own 5 s.
    EXPECT_EQ(silent.read_to_end(), "");
    EXPECT_FALSE(silent.timed_out());

    // A header line every 100 ms keeps the connection from going silent, but not past the
    // request's 600 ms.
    Client slow(listener_.port);
    slow.send("GET / HTTP/1.1\r\n");
    std::optional<std::string> got;
    auto started = std::chrono::steady_clock::now();
    // The loop stops at the first read that returns anything. An answer would be non-empty, while
    // "" means the server closed at the 600 ms request limit. The 3 s bound ends the loop if
    // neither happens.
    while (!got && std::chrono::steady_clock::now() - started < 3s) {
        slow.send("X: y\r\n");
        got = slow.read_for(100ms);
    }
    EXPECT_EQ(got, "");
}

TEST_F(PreviewServer, ConnectionsBeyondTheLimitAreClosedAtOnce) {
    preview::ServerLimits limits;
    limits.max_connections = 2;
    limits.keepalive = 100ms;
    start(limits);
    file("index.html", "front");
    Client first(listener_.port);
    Client second(listener_.port);
    // Both event streams are confirmed open before the third client connects, so they hold both of
    // the two allowed connections.
    for (Client* stream : {&first, &second}) {
        stream->send("GET /__qel/events HTTP/1.1\r\n\r\n");
        ASSERT_EQ(stream->read_exactly(preview::EVENTS_HEAD.size()), preview::EVENTS_HEAD);
    }
    Client third(listener_.port);
    third.send("GET / HTTP/1.1\r\n\r\n");
    // The third connection is closed at once with no answer, well before read_to_end's 5 s.
    EXPECT_EQ(third.read_to_end(), "");
    EXPECT_FALSE(third.timed_out());
}

// How many reload messages came; none when anything else but keep-alive comments came too.
std::optional<std::size_t> reloads_in(std::string messages) {
    // messages is taken by value because it is consumed. Every reload message is counted and cut,
    // then every keep-alive comment is cut. Anything left means another kind of message came. For
    // example, two reloads and three comments give 2, and one stray byte gives none.
    std::size_t reloads = 0;
    for (std::string_view message : {preview::RELOAD_MESSAGE, preview::KEEPALIVE_COMMENT}) {
        for (std::size_t at = messages.find(message); at != std::string::npos; at = messages.find(message)) {
            messages.erase(at, message.size());
            if (message == preview::RELOAD_MESSAGE) ++reloads;
        }
    }
    if (!messages.empty()) return std::nullopt;
    return reloads;
}

TEST_F(PreviewServer, StreamsSendKeepaliveAndOneReloadPerWait) {
    preview::ServerLimits limits;
    limits.keepalive = 200ms;
    start(limits);
    Client first(listener_.port);
    Client second(listener_.port);
    for (Client* stream : {&first, &second}) {
        stream->send("GET /__qel/events?x=1 HTTP/1.1\r\n\r\n");
        // With keepalive at 200 ms, each stream's first comment follows its header block.
        ASSERT_EQ(stream->read_exactly(preview::EVENTS_HEAD.size()), preview::EVENTS_HEAD);
        EXPECT_EQ(stream->read_exactly(preview::KEEPALIVE_COMMENT.size()), preview::KEEPALIVE_COMMENT);
    }
    {
        // Two rebuilds within one wait.
        std::lock_guard lock(reload_->mutex);
        // The generation moves by two under the lock before one notify_all, so each stream sees
        // both rebuilds in a single wait and must send one reload, not two.
        reload_->generation += 2;
    }
    reload_->changed.notify_all();
    // The streams stay open, so read_to_end runs to its limit and collects the single reload plus
    // any comments.
    for (Client* stream : {&first, &second}) EXPECT_EQ(reloads_in(stream->read_to_end(700ms)), 1u);
    // advance_generation does the bump and the notify in one call, and gives exactly one more
    // reload.
    preview::advance_generation(*reload_);
    for (Client* stream : {&first, &second}) EXPECT_EQ(reloads_in(stream->read_to_end(300ms)), 1u);
}

TEST_F(PreviewServer, StreamEndsSoonAfterTheBrowserWentAway) {
    start();
    Client stream(listener_.port);
    stream.send("GET /__qel/events HTTP/1.1\r\n\r\n");
    ASSERT_EQ(stream.read_exactly(preview::EVENTS_HEAD.size()), preview::EVENTS_HEAD);
    // Shutting down the client's sending side shows the server an end of file. The stream must
    // close well before the 5 s read limit runs out.
    stream.close_sending();
    // Long before the first keep-alive comment, 15 s away.
    EXPECT_EQ(stream.read_to_end(5s), "");
    EXPECT_FALSE(stream.timed_out());
}

TEST(PreviewListener, FirstFreePortUpward) {
    std::vector<preview::Listener> held;
    // The helper holds base and base + 1, so the first free port upward from base is base + 2.
    std::optional<std::uint16_t> base = test_support::hold_two_ports(held);
    ASSERT_TRUE(base) << "no three free ports in a row between 9000 and 9900";
    auto chosen = preview::listen_first_free(*preview::parse_bind_address("127.0.0.1"), *base);
    ASSERT_TRUE(std::holds_alternative<preview::Listener>(chosen));
    EXPECT_EQ(std::get<preview::Listener>(chosen).port, *base + 2);
}

TEST(PreviewListener, RangeEndsAt65535AndFailureNamesIt) {
    auto bind = *preview::parse_bind_address("127.0.0.1");
    std::vector<preview::Listener> held;
    // Every port from 65500 that can still be taken is held. Ports already used elsewhere just
    // fail, and the failure is ignored.
    for (unsigned port = 65500; port <= 65535; ++port) {
        auto listening = preview::listen_first_free(bind, static_cast<std::uint16_t>(port));
        if (auto* listener = std::get_if<preview::Listener>(&listening)) held.push_back(std::move(*listener));
    }
    // Starting at 65535 tries that one port only. The search never wraps past 65535, and the
    // message names the range tried and the last error.
    auto last = preview::listen_first_free(bind, 65535);
    ASSERT_TRUE(std::holds_alternative<Diagnostic>(last));
    EXPECT_EQ(std::get<Diagnostic>(last).message, "can't listen on 127.0.0.1 ports 65535-65535: Address already in use");
    auto all = preview::listen_first_free(bind, 65500);
    ASSERT_TRUE(std::holds_alternative<Diagnostic>(all));
    EXPECT_EQ(std::get<Diagnostic>(all).message, "can't listen on 127.0.0.1 ports 65500-65535: Address already in use");
    // The diagnostic code is checked along with the message.
    EXPECT_EQ(std::get<Diagnostic>(all).code, 9001);
}

}  // namespace
}  // namespace qel
