// Whole runs of qel build and qel check on one big page, so that the page's peak memory is the
// program's maximum resident set ("peak_MB", with its processor time "cpu_s"):
// pages of link lines and of headings as large as the 64 MB page limit admits, which are too
// large to convert; the largest pages of each that convert; and a page of many links to anchors
// that are not there, whose findings must cost linear time.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "paths.h"
#include "../../tests/src/temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

struct BigPage {
    const char* name;
    std::function<std::string(std::size_t)> line;  // the line of each number
    std::size_t lines;                             // 0: as many as the page limit admits
};

std::string link_line(std::size_t i) { return "[page " + std::to_string(i) + "](/)\n"; }
std::string heading_line(std::size_t i) { return "## Heading " + std::to_string(i) + "\n\n"; }

const BigPage PAGES[] = {
    {"link_lines_at_the_page_limit", link_line, 0},
    {"headings_at_the_page_limit", heading_line, 0},
    // About the most of each that a page may make.
    {"link_lines_converted", link_line, 240'000},
    {"headings_converted", heading_line, 333'000},
    {"missing_anchors", [](std::size_t i) { return "[to " + std::to_string(i) + "](#missing" + std::to_string(i) + ")\n"; },
     240'000},
};

// A project whose template prints the page's content, with the page content/big/index.md.
struct Project {
    test_support::TempFolder folder;

    explicit Project(const BigPage& page) {
        folder.write("qel.toml", "title = \"Bench\"\nlang = \"en\"\n");
        folder.write("templates/page.html", "{{ page.content }}\n");
        folder.write("content/index.md", "+++\ntitle = \"Home\"\n+++\nHome.\n");
        std::string text = "+++\ntitle = \"Big\"\n+++\n";
        for (std::size_t i = 0; page.lines == 0 || i < page.lines; ++i) {
            std::string line = page.line(i);
            if (text.size() + line.size() > paths::MAX_TEXT_FILE_BYTES) break;
            text += line;
        }
        folder.write("content/big/index.md", text);
    }

    const fs::path& root() const { return folder.path(); }
};

// The resource use of a cold qel build, or of qel check, in the project, its output left unread.
rusage run_qel(const fs::path& root, const char* command) {
    fs::remove_all(root / "public");
    fs::remove_all(root / ".qel");
    const pid_t child = fork();
    if (child == 0) {
        const int nowhere = open("/dev/null", O_WRONLY);
        if (nowhere < 0 || dup2(nowhere, 1) < 0 || dup2(nowhere, 2) < 0 || chdir(root.c_str()) != 0) _exit(127);
        execl(QEL_BINARY, "qel", command, static_cast<char*>(nullptr));
        _exit(127);
    }
    rusage usage{};
    int status = 0;
    wait4(child, &status, 0, &usage);
    return usage;
}

double seconds(const timeval& time) { return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6; }

void BM_big_page(benchmark::State& state, const BigPage& page, bool check) {
    const Project project(page);
    long peak_kb = 0;
    double cpu = 0;
    for (auto _ : state) {
        const rusage usage = run_qel(project.root(), check ? "check" : "build");
        peak_kb = std::max(peak_kb, usage.ru_maxrss);
        cpu += seconds(usage.ru_utime) + seconds(usage.ru_stime);
    }
    state.counters["peak_MB"] = static_cast<double>(peak_kb) / 1024.0;
    state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
    state.counters["page_MB"] = static_cast<double>(fs::file_size(project.root() / "content/big/index.md")) / (1 << 20);
}

const bool registered = [] {
    for (const BigPage& page : PAGES) {
        for (bool check : {false, true}) {
            const std::string name = std::string("BM_big_page/") + page.name + (check ? "/check" : "/build");
            benchmark::RegisterBenchmark(name.c_str(), BM_big_page, page, check)
                ->Iterations(1)
                ->UseRealTime()
                ->Unit(benchmark::kSecond);
        }
    }
    return true;
}();

}  // namespace
}  // namespace qel
