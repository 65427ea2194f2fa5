// `qel preview` end to end: the built program in a project, its printed lines and its rebuilds.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "held_ports.h"
#include "preview.h"
#include "program_run.h"
#include "project_fixture.h"
#include "temp_folder.h"
#include "test_names.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::Outcome;
using test_support::TempFolder;

// The program running in the background, its output captured in files; stopped at the end.
class Running {
public:
    Running(const std::vector<std::string>& words, const fs::path& folder, const fs::path& captures)
        : out_(captures / "out"), err_(captures / "err") {
        // Emptied before the program starts, so no wait reads an earlier run's lines.
        int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // The output files were opened before the fork, so both processes hold them; the parent
        // closes its copies and keeps only the pid.
        pid_ = fork();
        if (pid_ != 0) {
            close(out);
            close(err);
            return;
        }
        // 127 is the exit status on failure, so a bad folder or a failed exec shows up as a
        // program that printed nothing.
        if (chdir(folder.c_str()) != 0) _exit(127);
        // `dup2` clears close-on-exec on descriptors 1 and 2, so they outlive `execv` while the
        // originals opened with `O_CLOEXEC` close.
        dup2(out, 1);
        dup2(err, 2);
        // argv[0] is the binary's path; `execv` needs the list ending in a null pointer.
        std::vector<char*> argv{const_cast<char*>(QEL_BINARY)};
        for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        execv(QEL_BINARY, argv.data());
        _exit(127);
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    ~Running() {
        // Killed without warning and then waited for, so no process or zombie outlives the test.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }

    // Waits until the standard output (or error) holds `text` `count` times; gives all of it.
    std::string wait_for(std::string_view text, bool error = false, std::size_t count = 1,
                         std::chrono::milliseconds limit = 20s) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::string got;
        while (std::chrono::steady_clock::now() < deadline) {
            got = test_support::read_all(error ? err_ : out_);
            std::size_t seen = 0;
            // Searching again from one past each match counts overlapping occurrences too.
            for (std::size_t at = got.find(text); at != std::string::npos; at = got.find(text, at + 1)) ++seen;
            if (seen >= count) return got;
            std::this_thread::sleep_for(20ms);
        }
        // On timeout the last text read is returned anyway, so assertions can print it.
        return got;
    }
    std::string out() const { return test_support::read_all(out_); }
    std::string err() const { return test_support::read_all(err_); }
    std::uint16_t port() const {
        std::string text = wait_for("Stop with Ctrl-C.");
        std::size_t at = text.find("Preview: http://localhost:");
        if (at == std::string::npos) return 0;
        return static_cast<std::uint16_t>(std::stoul(text.substr(at + 26)));
    }

private:
    fs::path out_;
    fs::path err_;
    pid_t pid_ = -1;
};

const std::string PAGE_TEMPLATE =
    "<!DOCTYPE html>\n<html lang=\"en\"><head><title>{{ page.title }}</title></head>\n<body>{{ page.content }}</body></html>\n";

class PreviewCommand : public testing::Test {
protected:
    // Each test starts with a page template and one front page.
    PreviewCommand() {
        site_.write("templates/page.html", PAGE_TEMPLATE);
        site_.write("content/index.md", "+++\ntitle = \"Home\"\n+++\nHello.\n");
        // The front page gets a fixed old time, so it is not taken for a page saved in the last
        // hour.
        make_old(site_.root() / "content/index.md");
    }

    static void make_old(const fs::path& file) {
        // Access and modification times are both set.
        timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
        utimensat(AT_FDCWD, file.c_str(), times, 0);
    }
    // Runs the program to completion, unlike `start`, which leaves it running.
    Outcome qel(const std::vector<std::string>& words) const { return test_support::run_program(words, site_.root(), captures_.path()); }
    // Port 0 by default, as the tests that read the port back use it.
    std::unique_ptr<Running> start(std::vector<std::string> words = {"preview", "--port=0"}) const {
        return std::make_unique<Running>(words, site_.root(), captures_.path());
    }

    test_support::ProjectFixture site_;
    TempFolder captures_;
};

// A link at any folder on the way to the preview folder: the preview would write its site there
// and remove what else it finds.
class PreviewThroughLink : public PreviewCommand, public testing::WithParamInterface<const char*> {};

TEST_P(PreviewThroughLink, RefusesToStart) {
    TempFolder outside;
    const fs::path linked = site_.root() / GetParam();
    // The file sits where the preview folder lands once `linked` resolves into `outside`, so a
    // preview that follows the link would find it.
    const fs::path kept =
        outside.write(fs::path(".") / preview::preview_dir(site_.root()).lexically_relative(linked) / "keep.txt", "keep");
    fs::create_directories(linked.parent_path());
    fs::create_directory_symlink(outside.path(), linked);
    auto preview = start();
    const std::string refusal =
        "error[qel9001 internal]: can't write into " + std::string(GetParam()) + "/: it is a symbolic link\n";
    // The refusal is read from standard error; the file left in place and the missing `index.html`
    // show nothing was written through the link.
    EXPECT_NE(preview->wait_for(refusal, true).find(refusal), std::string::npos) << preview->err();
    EXPECT_EQ(test_support::read_all(kept), "keep");
    EXPECT_FALSE(fs::exists(kept.parent_path() / "index.html"));
}

// One case for each folder on the way to the preview folder, each named after its path.
INSTANTIATE_TEST_SUITE_P(Cases, PreviewThroughLink, testing::Values(".qel", ".qel/cache", ".qel/cache/preview"),
                         test_support::named_by([](const char* linked) { return std::string(linked); }));

TEST_F(PreviewCommand, BadPortAndBindValuesAreRefusedBeforeAnythingIsPrinted) {
    // A negative number, one above 65535, an empty value and text.
    for (std::string value : {"-1", "70000", "", "x"}) {
        Outcome run = qel({"preview", "--port=" + value});
        EXPECT_EQ(run.err, "error[qel1006 usage]: --port needs a number, not '" + value + "'\n  Help: qel help commands\n") << value;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.status, 1);
    }
    // A host name, a bracketed IPv6 address and an address with a port are all refused; only a
    // bare IP is accepted.
    for (std::string value : {"localhost", "[::1]", "127.0.0.1:80"}) {
        Outcome run = qel({"preview", "--bind", value});
        EXPECT_EQ(run.err,
                  "error[qel1006 usage]: --bind needs an IP address, like 0.0.0.0 for all network interfaces, not '" + value +
                      "'\n  Help: qel help commands\n")
            << value;
        EXPECT_EQ(run.status, 1);
    }
}

TEST_F(PreviewCommand, BrokenSettingsStopAfterTheStatusLine) {
    // A key with no value is a syntax error in the settings file.
    site_.write("qel.toml", "title = \n");
    Outcome run = qel({"preview", "--port=0"});
    EXPECT_TRUE(run.out.starts_with("qel 0.1.43 preview ")) << run.out;
    // Exactly one line, the status line, is printed before the failure.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1);
    EXPECT_NE(run.err.find("[qel1001 config-syntax]"), std::string::npos) << run.err;
    EXPECT_EQ(run.status, 1);
    // The preview folder is not created when the settings fail.
    EXPECT_FALSE(site_.exists(".qel/cache/preview"));
}

TEST_F(PreviewCommand, StartsOnTheFirstFreePortAndPrintsItsLines) {
    site_.write("qel.toml", "title = \"Test\"\nlang = \"en\"\ncolour = 1\n");
    std::vector<preview::Listener> held;
    // Holds two consecutive ports so that the first free one is two above `base`.
    std::optional<std::uint16_t> base = test_support::hold_two_ports(held);
    ASSERT_TRUE(base) << "no three free ports in a row between 9000 and 9900";
    // `--port` is given twice; the expected URL uses `base` plus 2.
    auto preview = start({"preview", "--port", std::to_string(*base), "--port=1"});
    std::string out = preview->wait_for("Stop with Ctrl-C.");
    std::size_t status_end = out.find('\n');
    ASSERT_NE(status_end, std::string::npos) << out;
    EXPECT_TRUE(out.starts_with("qel 0.1.43 preview ")) << out;
    std::string rest = out.substr(status_end + 1);
    // The build line's text is expected to start at column 8 of the second line; the unknown
    // `colour` key counts as the one warning.
    EXPECT_TRUE(rest.find(" Built in ") == 8 && rest.find("s: 1 written, 0 removed, 1 warnings\n") != std::string::npos) << rest;
    EXPECT_NE(rest.find("\nPreview: http://localhost:" + std::to_string(*base + 2) +
                        "/\nStop with Ctrl-C. Sandbox: none (qel preview --bwrap runs in a sandbox)\n"),
              std::string::npos)
        << rest;
    EXPECT_EQ(rest.find("Listening on"), std::string::npos);
    // The unknown key is reported by the settings check and again by the first build.
    std::string err = preview->err();
    // The same unknown-key message must appear at least twice on standard error.
    std::size_t first = err.find("[qel1002 config-unknown-key]");
    ASSERT_NE(first, std::string::npos) << err;
    EXPECT_NE(err.find("[qel1002 config-unknown-key]", first + 1), std::string::npos) << err;
    EXPECT_TRUE(fs::is_regular_file(preview::preview_dir(site_.root()) / "index.html"));
    EXPECT_EQ(test_support::read_all(site_.root() / ".qel/progress/preview-runs").size(), 11u);
}

TEST_F(PreviewCommand, NetworkBindSaysSoAndLoopbackDoesNot) {
    auto shared = start({"preview", "--port=0", "--bind=0.0.0.0"});
    EXPECT_NE(shared->wait_for("Stop with Ctrl-C.").find(
                  "Listening on 0.0.0.0: anyone who can reach this computer can see the preview, drafts too.\n"),
              std::string::npos);
    // The first preview is stopped before the second starts.
    shared.reset();
    auto ipv6 = preview::listen_first_free(*preview::parse_bind_address("::1"), 0);
    // Listening on the IPv6 loopback first tells whether this machine has one; without it the rest
    // of the test is skipped.
    if (!std::holds_alternative<preview::Listener>(ipv6)) GTEST_SKIP() << "no IPv6 loopback here";
    auto loopback = start({"preview", "--port=0", "--bind=::1"});
    std::string out = loopback->wait_for("Stop with Ctrl-C.");
    EXPECT_NE(out.find("Stop with Ctrl-C."), std::string::npos) << out;
    // A loopback bind prints no `Listening on` warning.
    EXPECT_EQ(out.find("Listening on"), std::string::npos) << out;
}

TEST_F(PreviewCommand, RecentlySavedPageIsShownFirst) {
    // The notes page is new, while the front page was made old, so notes is expected as the first
    // URL.
    site_.page("notes/", "title = \"Notes\"");
    auto preview = start();
    std::string out = preview->wait_for("Stop with Ctrl-C.");
    std::string port = std::to_string(preview->port());
    EXPECT_NE(out.find("Preview: http://localhost:" + port + "/notes/\n  You saved this page in the last hour. Front page: http://localhost:" +
                       port + "/\n"),
              std::string::npos)
        << out;
}

TEST_F(PreviewCommand, EditsRebuildAndErrorsPrintOneLine) {
    auto preview = start();
    preview->wait_for("Stop with Ctrl-C.");
    // `save` changes the file in a way the running preview notices; the index's written count is
    // checked in the rebuild line.
    site_.save("content/index.md", "+++\ntitle = \"Home\"\n+++\nHello again.\n");
    std::string out = preview->wait_for(" Rebuilt in ");
    EXPECT_NE(out.find("s: 1 written, 0 removed\n"), std::string::npos) << out;
    EXPECT_NE(test_support::read_all(preview::preview_dir(site_.root()) / "index.html").find("Hello again."), std::string::npos);

    // A change that writes nothing prints nothing.
    make_old(site_.root() / "content/index.md");
    // Time for a watcher to have reacted to the touch; the output must be unchanged.
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(preview->out(), out);

    // The unclosed `}` in the template makes the rebuild fail, reported on standard error.
    site_.save("templates/page.html", "<!DOCTYPE html>\n<html><head><title>{{ page.title }</title></head></html>\n");
    std::string err = preview->wait_for(" Preview updated with 1 error; fix them to see every page.\n", true);
    EXPECT_NE(err.find(" Preview updated with 1 error; fix them to see every page.\n"), std::string::npos) << err;
    site_.save("templates/page.html", PAGE_TEMPLATE);
    // Waits for a second rebuild line and checks it lies after the text read earlier, so the first
    // one does not count.
    EXPECT_NE(preview->wait_for(" Rebuilt in ", false, 2).find("Rebuilt", out.size()), std::string::npos);
}

// A connection to the preview on `port` that has sent a GET of `target`; none when nothing answers.
std::optional<preview::Socket> requested(std::uint16_t port, const std::string& target) {
    // Only an IPv4 loopback connection is tried.
    preview::Socket client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A refused connection gives none, so callers can report "no connection" instead of failing on
    // a bad socket.
    if (::connect(client.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return std::nullopt;
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
    ::send(client.fd(), request.data(), request.size(), MSG_NOSIGNAL);
    // The socket is returned open so the caller can keep reading, as the event stream needs.
    return client;
}

// The body of the answer to a GET of `target` from the preview on `port`.
std::string body_of(std::uint16_t port, const std::string& target) {
    std::optional<preview::Socket> client = requested(port, target);
    if (!client) return "no connection";
    std::string answer;
    char buffer[4096];
    // Reads until the server closes the connection or an error occurs.
    for (ssize_t got; (got = ::recv(client->fd(), buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(got));
    // The headers end at the first blank line; the rest is the body.
    return answer.substr(answer.find("\r\n\r\n") + 4);
}

// What an event stream received up to its first reload message, or until `limit` passed.
std::string events_until_reload(const preview::Socket& stream, std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string got;
    // Stops as soon as the reload message has arrived or the limit has passed.
    while (got.find(preview::RELOAD_MESSAGE) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd watched{stream.fd(), POLLIN, 0};
        // Waits at most 100 ms at a time so the deadline is checked regularly.
        if (::poll(&watched, 1, 100) <= 0) continue;
        char buffer[512];
        ssize_t count = ::recv(stream.fd(), buffer, sizeof buffer, 0);
        // A closed or failed stream ends the wait with what arrived so far.
        if (count <= 0) break;
        got.append(buffer, static_cast<std::size_t>(count));
    }
    return got;
}

// `qel clean` deletes the preview's copy of the site under it: the preview builds it again, and an
// open page reloads.
TEST_F(PreviewCommand, BuildsItsCopyAgainAfterCleanAndReloads) {
    auto preview = start();
    const std::uint16_t port = preview->port();
    // The event stream is opened before the clean, so it can receive the reload sent after the
    // rebuild.
    std::optional<preview::Socket> stream = requested(port, std::string(preview::EVENTS_PATH));
    ASSERT_TRUE(stream);
    // The clean is run as a separate program while the preview keeps running.
    ASSERT_EQ(qel({"clean"}).out, "Deleted .qel/cache/\n");
    std::string out = preview->wait_for(" Rebuilt in ");
    EXPECT_NE(out.find("s: 1 written, 0 removed\n"), std::string::npos) << out;
    EXPECT_NE(events_until_reload(*stream).find(preview::RELOAD_MESSAGE), std::string::npos);
    EXPECT_NE(body_of(port, "/").find("Hello."), std::string::npos);
}

// What the build publishes under a dot name is served; a dotfile it does not publish is not,
// though it lies in the preview folder.
TEST_F(PreviewCommand, ServesTheDotfilesTheBuildPublished) {
    // A dot folder under the content, which the build publishes.
    site_.write("content/.well-known/security.txt", "Contact: mailto:a@example.org\n");
    auto preview = start();
    const std::uint16_t port = preview->port();
    // Written straight into the preview folder after start-up, so the build never published it.
    site_.write(".qel/cache/preview/.env", "TOKEN=x\n");
    EXPECT_EQ(body_of(port, "/.well-known/security.txt"), "Contact: mailto:a@example.org\n");
    // The unpublished dotfile is answered with the plain not-found body.
    EXPECT_EQ(body_of(port, "/.env"), "Not found.\n");
}

TEST_F(PreviewCommand, ChangesUnderTopLevelOutputFoldersTriggerNothing) {
    auto preview = start();
    std::string out = preview->wait_for("Stop with Ctrl-C.");
    // Writes under `public/` and `.git/` must produce neither output nor errors.
    site_.write("public/index.html", "x");
    site_.write(".git/HEAD", "x");
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(preview->out(), out);
    EXPECT_EQ(preview->err(), "");
}

}  // namespace
}  // namespace qel
