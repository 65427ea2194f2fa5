// Runs every `qel ...` line of the help's fenced sh examples on a fresh project, each page in a
// copy of its own, and fails on an exit status or an output the text does not say.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "embedded.h"
#include "program_run.h"
#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

struct Example {
    std::string command;
    int status = 0;
    std::optional<std::string> prints;
};

// The `qel ` lines of the page's ```sh blocks; "# exit status N" after a command gives its status,
// "# prints: TEXT" the one line it prints on standard output.
std::vector<Example> sh_examples(const std::string& page) {
    std::vector<Example> examples;
    bool in_sh = false;
    for (std::size_t at = 0; at < page.size();) {
        std::size_t end = std::min(page.find('\n', at), page.size());
        std::string line = page.substr(at, end - at);
        at = end + 1;
        if (line.starts_with("```")) {
            in_sh = !in_sh && line == "```sh";
            continue;
        }
        if (!in_sh || !line.starts_with("qel ")) continue;
        Example example{line, 0, std::nullopt};
        std::size_t comment = line.find("  # ");
        if (comment != std::string::npos) {
            std::string said = line.substr(comment + 4);
            if (said.starts_with("exit status ")) example.status = std::stoi(said.substr(12));
            if (said.starts_with("prints: ")) example.prints = said.substr(8) + "\n";
            example.command = line.substr(0, line.find_last_not_of(' ', comment) + 1);
        }
        examples.push_back(example);
    }
    return examples;
}

// Commands that need a server, a terminal, another site or that change files outside the project.
bool runs_here(const std::string& command) {
    for (const char* word : {"qel preview", "qel util vitag", "qel util chooseimg", "qel import", "--install", "--bwrap"}) {
        if (command.find(word) != std::string::npos) return false;
    }
    return true;
}

std::string shell_path(const fs::path& path) { return paths::shell_quote_path(path.string()); }

// A site to run the examples in: the minimal starter when `qel init` makes it, else a small one
// with the pages the examples name.
void make_site(const test_support::TempFolder& home, const fs::path& site) {
    std::string init = "cd " + shell_path(home.path()) + " && " + shell_path(QEL_BINARY) + " init site >/dev/null 2>&1";
    if (std::system(init.c_str()) == 0) return;
    home.write("site/qel.toml", "title = \"Site\"\n");
    home.write("site/templates/page.html", "<!DOCTYPE html>\n<html lang=\"en\"><head><title>{{ page.title }}</title></head>\n"
                                           "<body>{{ page.content }}</body></html>\n");
    home.write("site/content/index.md", "+++\ntitle = \"Home\"\n+++\n[Hello](hello/)\n");
    for (const char* page : {"hello", "writing", "features"}) {
        home.write(fs::path("site/content") / page / "index.md",
                   "+++\ntitle = \"" + std::string(page) + "\"\npublished = \"2026-10-09\"\n+++\nText.\n");
    }
    home.write("site/skel/snippets/old-version.md", "This page is old.\n");
    ASSERT_TRUE(fs::exists(site));
}

TEST(HelpExamples, EveryShExampleRuns) {
    test_support::TempFolder home;
    const fs::path site = home.path() / "site";
    make_site(home, site);
    // Images of the starter are converted once; every copy starts with the cache.
    std::system(("cd " + shell_path(site) + " && " + shell_path(QEL_BINARY) + " build >/dev/null 2>&1").c_str());
    const std::string path = fs::path(QEL_BINARY).parent_path().string() + ":" + std::getenv("PATH");
    std::size_t ran = 0;
    std::size_t copies = 0;
    for (const auto& [name, page] : embedded::files("help")) {
        std::vector<Example> examples = sh_examples(page);
        if (examples.empty()) continue;
        fs::path copy = home.path() / ("copy-" + std::to_string(copies++));
        fs::copy(site, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        for (const Example& example : examples) {
            if (!runs_here(example.command)) continue;
            std::string command = "cd " + shell_path(copy) + " && HOME=" + shell_path(home.path()) + " PATH=" + shell_path(path) + " " +
                                  example.command + " >" + shell_path(home.path() / "out") + " 2>" + shell_path(home.path() / "err");
            int raw = std::system(command.c_str());
            int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            std::string err = test_support::read_all(home.path() / "err");
            EXPECT_EQ(status, example.status) << name << ": " << example.command << "\n" << err;
            if (example.prints) EXPECT_EQ(test_support::read_all(home.path() / "out"), *example.prints) << name << ": " << example.command;
            ++ran;
        }
    }
    EXPECT_GT(ran, 30u);
}

}  // namespace
}  // namespace qel
