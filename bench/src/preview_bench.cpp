// From saving one page of a 1,000-page site to the reload message on an open event stream: the
// watcher's poll that sees the change (fingerprint walk, rebuild into the preview folder, wake-up)
// and the server thread writing the message to a real socket. The 250 ms between two polls is
// left out: each iteration polls right after the save.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "preview.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

constexpr int PAGES = 1000;

std::string page_text(int index, std::string_view edit) {
    const int other = (index * 37 + 11) % PAGES;
    return "+++\ntitle = \"Page " + std::to_string(index) + "\"\npublished = 2025-0" + std::to_string(1 + index % 9) +
           "-1" + std::to_string(index % 9) + "\ntags = [\"boats\", \"tide\"]\n+++\n" +
           "The harbour wakes before the gulls. Ropes creak on the pier and the tide turns slowly.\n\n"
           "- the engine on the left\n- the deck on the right\n- see [another page](/s" +
           std::to_string(other / 100) + "/p" + std::to_string(other % 100) + "/) for more\n\n"
           "| Day | Boats |\n|-----|------:|\n| Mon | " + std::to_string(index % 17) + " |\n\n"
           "```python\ndef trips(log):\n    return sum(end - start for start, end in log)\n```\n\n" +
           std::string(edit) + "\n";
}

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Standard output goes nowhere while it lives: the rebuild prints its line on every save.
class Silenced {
public:
    Silenced() : saved_(dup(1)) {
        std::fflush(stdout);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~Silenced() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }
    Silenced(const Silenced&) = delete;
    Silenced& operator=(const Silenced&) = delete;

private:
    int saved_;
};

struct PreviewSite {
    fs::path root;
    std::shared_ptr<preview::ReloadState> reload = std::make_shared<preview::ReloadState>();
    preview::Socket stream;

    PreviewSite() {
        std::string pattern = (fs::temp_directory_path() / "qel-bench-XXXXXX").string();
        root = mkdtemp(pattern.data());
        write(root / "qel.toml", "title = \"Bench\"\nlang = \"en\"\n");
        write(root / "templates/page.html",
              "<!DOCTYPE html>\n<html lang=\"en\"><head><title>{{ page.title }}</title></head>\n"
              "<body><h1>{{ page.title }}</h1>{{ page.content }}</body></html>\n");
        for (int index = 0; index < PAGES; ++index) {
            write(root / "content" / ("s" + std::to_string(index / 100)) / ("p" + std::to_string(index % 100)) / "index.md",
                  page_text(index, "First."));
        }
        fs::create_directories(preview::preview_dir(root));
        Silenced quiet;
        preview::rebuild(root, true);
    }
    ~PreviewSite() { fs::remove_all(root); }

    // Starts the server and opens an event stream, as a loaded page does.
    bool open_stream() {
        auto listening = preview::listen_first_free(*preview::parse_bind_address("127.0.0.1"), 0);
        auto* listener = std::get_if<preview::Listener>(&listening);
        if (listener == nullptr) return false;
        const std::uint16_t port = listener->port;
        if (preview::spawn_server(std::move(listener->socket), {root, true, {}}, reload)) return false;
        stream = preview::Socket(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(stream.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
        const std::string request = "GET /__qel/events HTTP/1.1\r\nHost: localhost\r\n\r\n";
        send(stream.fd(), request.data(), request.size(), MSG_NOSIGNAL);
        return read_until(preview::EVENTS_HEAD);
    }

    bool read_until(std::string_view ending) const {
        std::string got;
        char chunk[512];
        while (!got.ends_with(ending)) {
            ssize_t count = recv(stream.fd(), chunk, sizeof chunk, 0);
            if (count <= 0) return false;
            got.append(chunk, static_cast<std::size_t>(count));
        }
        return true;
    }
};

void save_to_reload_message(benchmark::State& state) {
    PreviewSite site;
    if (!site.open_stream()) {
        state.SkipWithError("the event stream did not open");
        return;
    }
    preview::Watched kept = preview::watched_now(site.root);
    const fs::path page = site.root / "content/s4/p2/index.md";
    int saves = 0;
    for (auto _ : state) {
        {
            Silenced quiet;
            write(page, page_text(402, "Edit " + std::to_string(++saves) + "."));
            preview::watch_once(site.root, kept, *site.reload);
        }
        if (!site.read_until(preview::RELOAD_MESSAGE)) {
            state.SkipWithError("no reload message");
            return;
        }
    }
}
BENCHMARK(save_to_reload_message)->Unit(benchmark::kMillisecond)->MinTime(5.0);

// The poll itself when nothing changed: what the watcher costs four times a second.
void unchanged_poll(benchmark::State& state) {
    PreviewSite site;
    for (auto _ : state) benchmark::DoNotOptimize(preview::project_fingerprint(site.root));
}
BENCHMARK(unchanged_poll)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qel
