#pragma once
// A project on disk that a test writes file by file and builds with the real driver.

#include <filesystem>
#include <fstream>
#include <string>

#include "build.h"
#include "temp_folder.h"

namespace qel::test_support {

struct BuiltSite {
    BuildResult result;
    Diagnostics diags;
    // The diagnostic texts with the project folder left out of paths, and without the findings of
    // the checks on finished pages (2105-2111) and the slow-page warnings (3004, which follow the
    // clock), which these tests do not look at.
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

// The text with every "{root}/" removed.
inline std::string without_root(std::string text, const std::string& root) {
    std::string prefix = root + "/";
    for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at)) text.erase(at, prefix.size());
    return text;
}

inline bool is_unrelated_finding(const std::string& text) {
    if (text.find("[qel3004 ") != std::string::npos) return true;
    for (int code = 2105; code <= 2111; ++code) {
        if (text.find("[qel" + std::to_string(code) + " ") != std::string::npos) return true;
    }
    return false;
}

class ProjectFixture {
public:
    ProjectFixture() { write("qel.toml", "title = \"Test site\"\nlang = \"en\"\n"); }

    const std::filesystem::path& root() const { return folder_.path(); }

    void write(const std::string& relative, const std::string& text) const {
        std::filesystem::path path = root() / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    // Replaces a file whole, as most editors save: a finished copy renamed over it, so a process
    // watching the project never reads it half-written. The copy is made beside the project, where
    // the watcher doesn't look.
    void save(const std::string& relative, const std::string& text) const {
        std::filesystem::path copy = root().string() + ".saving";
        std::ofstream(copy, std::ios::binary) << text;
        std::filesystem::rename(copy, root() / relative);
    }

    // The page content/{folder}index.md with the front matter lines and the body.
    void page(const std::string& folder, const std::string& front, const std::string& body = "Text.\n") const {
        write("content/" + folder + "index.md", "+++\n" + front + "\n+++\n" + body);
    }

    bool exists(const std::string& relative) const { return std::filesystem::exists(root() / relative); }

    std::string read(const std::string& relative) const {
        std::ifstream file(root() / relative, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), {}};
    }

    BuiltSite build(BuildOptions options = {}) const {
        BuiltSite built;
        built.diags.quiet = true;
        std::optional<Config> config = config::load_config(root(), built.diags);
        if (options.output_dir.empty()) options.output_dir = root() / "public";
        if (config) built.result = build::build_site(*config, options, built.diags);
        for (const std::string& text : built.diags.errors) built.errors.push_back(without_root(text, root().string()));
        for (const std::string& text : built.diags.warnings) {
            if (!is_unrelated_finding(text)) built.warnings.push_back(without_root(text, root().string()));
        }
        return built;
    }

private:
    TempFolder folder_;
};

}  // namespace qel::test_support
