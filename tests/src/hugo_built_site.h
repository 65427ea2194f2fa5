#pragma once
// A copy of a fixture Hugo site built by the installed hugo, for tests that hold the importer
// against what Hugo itself published.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "hints.h"
#include "hugo.h"
#include "hugo_addresses.h"
#include "hugo_settings.h"
#include "paths.h"

namespace qel::test_support {

inline constexpr const char* NO_HUGO = "hugo is not installed; scripts/setup.sh installs it";

inline bool hugo_installed() { return hints::program_on_path("hugo"); }

// Builds the Hugo site in `site` into site/public, hugo's output going to `log`; false when hugo fails.
// `options` are further words of the hugo command line, quoted already.
inline bool run_hugo(const std::filesystem::path& site, const std::filesystem::path& log, const std::string& options = "") {
    const std::string command = "hugo --quiet -s " + paths::shell_quote_path(site.string()) + " " + options + " >" +
                                paths::shell_quote_path(log.string()) + " 2>&1";
    return std::system(command.c_str()) == 0;
}

// Copies tests/hugo-sites/NAME to `site` and builds it.
inline bool build_hugo_copy(const std::string& name, const std::filesystem::path& site, const std::filesystem::path& log) {
    std::filesystem::copy(std::filesystem::path(QEL_SOURCE_DIR) / "tests/hugo-sites" / name, site,
                          std::filesystem::copy_options::recursive);
    return run_hugo(site, log);
}

// The pages of the Hugo site in `site` with their old and new addresses and their aliases, as
// the import plans them.
inline std::vector<HugoPage> hugo_site_pages(const std::filesystem::path& site) {
    auto read = hugo::read_hugo_config(site);
    if (!std::holds_alternative<hugo::HugoFolder>(read)) return {};
    ImportReport report;
    hugo::ContentFiles files = hugo::read_content_pages(std::get<hugo::HugoFolder>(read), report);
    hugo::hugo_permalink(files.pages, std::get<hugo::HugoFolder>(read).site, report);
    return files.pages;
}

// Every file below a folder with its bytes, to show that an import changed nothing.
inline std::map<std::string, std::string> tree_contents(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().lexically_relative(folder).string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

// The values of the id attributes of a page, in order.
inline std::vector<std::string> element_ids(const std::string& html) {
    static const std::regex id_attribute(R"(\sid="([^"]*)\")");
    std::vector<std::string> ids;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), id_attribute); it != std::sregex_iterator(); ++it) {
        ids.push_back((*it)[1]);
    }
    return ids;
}

inline void set_writable(const std::filesystem::path& folder, bool writable) {
    namespace fs = std::filesystem;
    const auto perms = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    const auto how = writable ? fs::perm_options::add : fs::perm_options::remove;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_symlink()) fs::permissions(entry.path(), perms, how);
    }
    fs::permissions(folder, perms, how);
}

// Copies a site of the shared test data, which may be read-only, to `site`, writable.
inline void copy_test_site(const std::filesystem::path& from, const std::filesystem::path& site) {
    std::filesystem::copy(from, site, std::filesystem::copy_options::recursive);
    set_writable(site, true);
}

}  // namespace qel::test_support
