#pragma once
// A small Hugo site written test by test and imported into a new project beside it; the installed
// hugo builds it where a test holds the import against what Hugo published.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "hugo_built_site.h"
#include "hugo_import.h"
#include "program_run.h"
#include "temp_folder.h"

namespace qel::test_support {

class HugoTree : public ::testing::Test {
protected:
    void write(const std::filesystem::path& relative, std::string_view text) const { temp_.write(std::filesystem::path("site") / relative, text); }

    // Imports the tree; gives the report.
    std::string import_site(const ImportOptions& options = {}) {
        auto outcome = hugo::import_hugo(temp_.path() / "site", project().string(), options, HintLevel::Off, CivilDate{2026, 1, 1});
        if (const auto* failure = std::get_if<Diagnostic>(&outcome)) {
            ADD_FAILURE() << failure->message;
            return {};
        }
        return std::get<ImportOutcome>(outcome).report_text;
    }

    // A site whose pages Hugo publishes with their content alone.
    void write_plain_site(std::string_view more_settings = "") const {
        write("hugo.toml", ::fmt::format("title = \"T\"\ndisableKinds = [\"taxonomy\", \"term\", \"RSS\", \"sitemap\"]\n{}", more_settings));
        write("layouts/_default/single.html", "{{ .Content }}");
        write("layouts/index.html", "");
    }

    // Builds the tree into site/public, where the import finds what Hugo published, when hugo is
    // installed; whether it did.
    bool built_by_hugo() const {
        if (!hugo_installed()) return false;
        const bool built = run_hugo(temp_.path() / "site", temp_.path() / "hugo.log");
        EXPECT_TRUE(built) << read_all(temp_.path() / "hugo.log");
        return built;
    }

    // What Hugo itself published of the tree; none when hugo is not installed. `options` are more
    // words of its command line.
    std::optional<std::filesystem::path> hugo_output(const std::string& options = "") const {
        if (!hugo_installed()) return std::nullopt;
        const std::filesystem::path output = temp_.path() / "hugo-public";
        EXPECT_TRUE(run_hugo(temp_.path() / "site", temp_.path() / "hugo.log", "-d " + output.string() + " " + options))
            << read_all(temp_.path() / "hugo.log");
        return output;
    }

    std::filesystem::path project() const { return temp_.path() / "new"; }
    std::string page(const std::filesystem::path& relative) const { return read_all(project() / "content" / relative); }
    std::string published(const std::filesystem::path& relative) const { return read_all(project() / "public" / relative); }

    TempFolder temp_;
};

}  // namespace qel::test_support
