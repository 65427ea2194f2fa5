#pragma once
// A small Hugo site written into a temporary folder and imported, and built by the installed hugo
// where there is one, for tests that hold the import against what Hugo published.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "hugo_built_site.h"
#include "hugo_import.h"
#include "program_run.h"
#include "temp_folder.h"

namespace qel {

class HugoTree : public ::testing::Test {
protected:
    void write(const std::filesystem::path& relative, std::string_view text) const { temp_.write(std::filesystem::path("site") / relative, text); }

    // Imports the tree; gives the report, and keeps the exit status in `exit_status_`.
    std::string import_site(const ImportOptions& options = {}) {
        auto outcome = hugo::import_hugo(temp_.path() / "site", project().string(), options, HintLevel::Off, CivilDate{2026, 1, 1});
        if (const auto* failure = std::get_if<Diagnostic>(&outcome)) {
            ADD_FAILURE() << failure->message;
            return {};
        }
        exit_status_ = std::get<ImportOutcome>(outcome).exit_status;
        return std::get<ImportOutcome>(outcome).report_text;
    }

    // A site whose pages Hugo publishes with their content alone.
    void write_plain_site(std::string_view more_settings = "") const {
        write("hugo.toml",
              ::fmt::format("title = \"T\"\ndisableKinds = [\"taxonomy\", \"term\", \"RSS\", \"sitemap\"]\n{}", more_settings));
        write("layouts/_default/single.html", "{{ .Content }}");
        write("layouts/index.html", "");
    }

    // Builds the tree into site/public, where the import finds what Hugo published, when hugo is
    // installed; whether it did.
    bool built_by_hugo() const {
        if (!test_support::hugo_installed()) return false;
        const bool built = test_support::run_hugo(temp_.path() / "site", temp_.path() / "hugo.log");
        EXPECT_TRUE(built) << test_support::read_all(temp_.path() / "hugo.log");
        return built;
    }

    // What Hugo itself published of the tree; none when hugo is not installed. `options` are more
    // words of its command line.
    std::optional<std::filesystem::path> hugo_output(const std::string& options = "") const {
        if (!test_support::hugo_installed()) return std::nullopt;
        const std::filesystem::path output = temp_.path() / "hugo-public";
        EXPECT_TRUE(test_support::run_hugo(temp_.path() / "site", temp_.path() / "hugo.log", "-d " + output.string() + " " + options))
            << test_support::read_all(temp_.path() / "hugo.log");
        return output;
    }

    // Whether a page's file is in the new site's output as `published` says, and in Hugo's where
    // hugo is installed; `label` names the page in failures.
    struct Published {
        std::filesystem::path output;
        bool published;
        std::string label;
    };
    void expect_published_as_hugo(const std::vector<Published>& pages) const {
        const std::optional<std::filesystem::path> hugo = hugo_output();
        for (const Published& page : pages) {
            EXPECT_EQ(std::filesystem::exists(project() / "public" / page.output), page.published) << page.label;
            if (hugo) {
                EXPECT_EQ(std::filesystem::exists(*hugo / page.output), page.published) << page.label << " by Hugo";
            }
        }
    }

    std::filesystem::path project() const { return temp_.path() / "new"; }
    std::string page(const std::filesystem::path& relative) const { return test_support::read_all(project() / "content" / relative); }
    std::string published(const std::filesystem::path& relative) const { return test_support::read_all(project() / "public" / relative); }

    test_support::TempFolder temp_;
    int exit_status_ = -1;
};

// Fails the test for every file below `folder` whose bytes hold `text`.
inline void expect_no_file_holds(const std::filesystem::path& folder, std::string_view text) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        EXPECT_EQ(test_support::read_all(entry.path()).find(text), std::string::npos) << entry.path();
    }
}

// A page titled P with the front matter lines `front`: YAML, or TOML when they begin with '+'.
inline std::string page_text(std::string_view front) {
    if (front.starts_with('+')) return ::fmt::format("+++\ntitle = \"P\"\n{}+++\nText.\n", front.substr(1));
    return ::fmt::format("---\ntitle: P\n{}---\nText.\n", front);
}

// A page titled `marker`, whose text names it too, with the YAML front matter lines `more`.
inline std::string marked_page(std::string_view marker, std::string_view more = "") {
    return ::fmt::format("---\ntitle: {0}\n{1}---\nText of {0}.\n", marker, more);
}

}  // namespace qel
