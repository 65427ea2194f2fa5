#pragma once
// A site build made by hand for testing one phase: settings, options, a quiet collector and the
// pages, outputs and claims the phase reads.

#include <sys/stat.h>

#include <string>
#include <vector>

#include "build.h"

namespace qel::test_support {

// What the content scan records of a file it finds; nothing matches it when there is no file.
inline paths::FileIdentity found_file(const std::filesystem::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? paths::identity_of(info) : paths::FileIdentity{};
}

struct SiteFixture {
    SiteFixture() {
        config.root = "project";
        options.output_dir = "public";
        diags.quiet = true;
    }
    // The build refers to the fixture's own settings and collector.
    SiteFixture(const SiteFixture&) = delete;
    SiteFixture& operator=(const SiteFixture&) = delete;

    SiteBuild& site() {
        if (!made) {
            made.emplace(config, options, diags);
            made->settings_file = config.root / "qel.toml";
            made->result.scan.pages = pages;
            made->result.scan.copied = copied;
            made->result.scan.templated = templated;
        }
        return *made;
    }

    // A page at `url` whose Markdown file is content{url}index.md.
    PageRecord& add_page(const std::string& url, std::optional<std::string> title = std::nullopt) {
        PageRecord& page = pages.emplace_back();
        page.url = url;
        page.link_base = url;
        page.folder = url.substr(1);
        page.file = "content" + url + "index.md";
        page.lang = "en";
        page.front.title = std::move(title);
        return page;
    }

    // A rendered page with its output claimed, as the render loop leaves it.
    RenderedPage& add_rendered(const std::string& output_path, const std::string& url, const std::string& html,
                               const std::filesystem::path& source, std::optional<std::string> template_name = std::nullopt) {
        site().result.claims.sources.emplace(output_path, source);
        return site().rendered.emplace_back(RenderedPage{output_path, url, html, source, {}, std::move(template_name)});
    }

    Config config;
    BuildOptions options;
    Diagnostics diags;
    std::vector<PageRecord> pages;
    std::vector<CopiedFile> copied;
    std::vector<TemplatedFile> templated;
    std::optional<SiteBuild> made;
};

}  // namespace qel::test_support
