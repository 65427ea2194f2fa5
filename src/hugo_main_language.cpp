/*
 * Works out whether Hugo wrote a redirect at the default language's folder, which language it
 * built first, and which pages wrote the same file. settle_main_language_folder gathers every
 * writer of that file from the imported pages and the other lists through writers_of. It keeps
 * back imported pages of the first language through keep_back_pages_replaced. Where later writers
 * exist, it drops the front page's alias there and the missing-front-page line, and it adds a
 * problem line unless one writer surely replaced the redirect.
 */
#include "hugo_main_language.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "hugo_addresses.h"
#include "hugo_bundles.h"
#include "hugo_cascade.h"
#include "hugo_import.h"
#include "text.h"

namespace qel::hugo {

bool redirects_main_language(const HugoSite& site) {
    // The redirect exists only with several languages, the default one not in a subfolder, and no
    // host per language.
    return site.several_languages && !site.default_language_in_subdir && !site.language_hosts;
}

std::string main_language_redirect_file(const HugoSite& site) { return ::fmt::format("{}/index.html", site.default_language); }

std::string redirect_without_front_page_line(const HugoSite& site) {
    return ::fmt::format("/{0}/: Hugo redirected it to the front page, which the Hugo site has no page file of; to keep it, add "
                         "aliases = [\"/{0}/\"] to content/index.md",
                         site.default_language);
}

namespace {

// A language's weight as Hugo reads it, a number cut to a whole one: 0 without one; none for a
// value of another kind.
std::optional<std::int64_t> language_weight(const HugoSite& site, const std::string& language) {
    const auto table = site.language_settings.find(language);
    // A language with no settings table and one with no weight both get weight 0.
    const HugoValue* weight = table == site.language_settings.end() ? nullptr : lookup_ci(table->second, "weight");
    if (!weight) return 0;
    if (weight->kind != yamlx::ScalarKind::integer && weight->kind != yamlx::ScalarKind::floating) return std::nullopt;
    const std::optional<double> number = yamlx::float_value(*weight);
    // Non-finite values and values past 1e15 give none, which keeps the cast inside int64; 2.7
    // becomes 2 and -2.7 becomes -2.
    if (!number || !std::isfinite(*number) || std::abs(*number) > 1e15) return std::nullopt;
    return static_cast<std::int64_t>(std::trunc(*number));
}

}  // namespace

std::optional<std::string> first_built_language(const HugoSite& site) {
    std::vector<std::pair<std::int64_t, std::string>> order;
    for (const std::string& language : site.site_languages) {
        // Hugo builds a disabled main language all the same.
        if (is_disabled(site, language) && language != site.default_language) continue;
        const std::optional<std::int64_t> weight = language_weight(site, language);
        if (!weight) return std::nullopt;
        order.emplace_back(*weight, language);
    }
    // Weights of all 0 or all nonzero are fine, but a mix is undecided: en 1 and fr 2 give en,
    // while en 0 and fr 2 give none.
    const bool unweighted = std::ranges::any_of(order, [](const auto& entry) { return entry.first == 0; });
    const bool weighted = std::ranges::any_of(order, [](const auto& entry) { return entry.first != 0; });
    if (order.empty() || (unweighted && weighted)) return std::nullopt;
    // Pairs compare by weight, then by code, so en 0 and de 0 give de.
    return std::ranges::min(order).second;
}

namespace {

// A page Hugo wrote to the file of the redirect too.
struct FolderWriter {
    std::string language;
    // As a line names it.
    std::string shown;
    // Hugo surely rendered it.
    bool sure = true;
};

std::vector<FolderWriter> writers_of(const std::string& file, std::span<const std::span<const HugoPage>> lists, const HugoSite& site) {
    std::vector<FolderWriter> writers;
    bool section_page = false;
    for (std::span<const HugoPage> list : lists) {
        for (const HugoPage& page : list) {
            // Only pages that may be rendered and whose old address maps to the redirect's own
            // file count.
            if (!page.decision.may_be_rendered() || url_to_output_path(page.old_url) != file) continue;
            const bool sure = !page.decision.doubt && page.decision.certainty == Certainty::sure;
            writers.push_back({page_language(site, page), shown_source(site, page), sure});
            // A default-language list page at that file already stands for the section's list, so
            // the made-section writer below is not added on top of it.
            section_page = section_page || (page.page_kind == HugoPageKind::list_page && page_language(site, page) == site.default_language);
        }
    }
    // Hugo listed a top section of the default language's pages there, with or without a page file.
    const std::string folder = ::fmt::format("/{}/", site.default_language);
    const bool listed = std::ranges::any_of(lists, [&](std::span<const HugoPage> list) {
        // binary_search needs list_addresses to return its addresses sorted.
        return std::ranges::binary_search(list_addresses(list, site), folder);
    });
    if (listed && !section_page) writers.push_back({site.default_language, "the list of a section it made without a page file", true});
    return writers;
}

// Hugo wrote the redirect over each imported page of the first language there: it published its
// files, not the page.
void keep_back_pages_replaced(std::vector<HugoPage>& pages, const std::string& file, const std::string& first, const HugoSite& site) {
    for (HugoPage& page : pages) {
        if (is_unpublished(page) || page_language(site, page) != first || url_to_output_path(page.old_url) != file) continue;
        // A published page keeps its files there; a page with any other fate is kept back.
        page.decision.hugo = page.decision.hugo == HugoFate::published ? HugoFate::files_only : HugoFate::kept_back;
        page.decision.reason = ::fmt::format("the redirect of /{}/ to the front page took its place", site.default_language);
    }
}

}  // namespace

void settle_main_language_folder(std::vector<HugoPage>& pages, std::initializer_list<std::span<const HugoPage>> others,
                                 const HugoSite& site, ImportReport& report) {
    if (!redirects_main_language(site)) return;
    const std::string file = main_language_redirect_file(site);
    // The imported pages come first, then the other lists in the order given.
    std::vector<std::span<const HugoPage>> lists{pages};
    lists.insert(lists.end(), others.begin(), others.end());
    const std::optional<std::string> first = first_built_language(site);
    // Pages of the first language came before the redirect; any other may have come after it.
    std::vector<std::string> later;
    bool surely_replaced = false;
    for (const FolderWriter& writer : writers_of(file, lists, site)) {
        // Pages of the first language were written before the redirect and don't replace it.
        // Without a first language, every writer counts as later, but none as surely replacing it.
        if (first && writer.language == *first) continue;
        later.push_back(writer.shown);
        surely_replaced = surely_replaced || (first && writer.sure);
    }
    // This runs even when no later writer exists, since the redirect still replaced those pages.
    if (first) keep_back_pages_replaced(pages, file, *first, site);
    if (later.empty()) return;
    const std::string folder = ::fmt::format("/{}/", site.default_language);
    for (HugoPage& page : pages) {
        // The front page loses its alias at the folder, because another page holds that file now.
        if (page.page_kind == HugoPageKind::home && !page.file_lang) std::erase(page.page_aliases, folder);
    }
    // The line on a front page without a page file no longer applies once other pages wrote there.
    std::erase(report.problems, redirect_without_front_page_line(site));
    // A sure later writer settles which page the file holds, so no problem line is needed.
    if (surely_replaced) return;
    report.problems.push_back(text::escape_controls(::fmt::format(
        "{}: Hugo wrote its redirect to the front page and {} to one file, {}, and qel can't tell which of them it published: "
        "no redirect is written there",
        folder, line_of_entries(later), file)));
}

}  // namespace qel::hugo
