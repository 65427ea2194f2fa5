#include "hugo_bundle_languages.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "hugo_addresses.h"
#include "hugo_bundles.h"
#include "hugo_cascade.h"
#include "hugo_import.h"
#include "hugo_settings.h"
#include "hugo_site_files.h"
#include "text.h"

namespace qel::hugo {

namespace {

// Whether the page is the index page of the bundle in `folder`; the empty folder is the front
// page's bundle, the whole content folder.
bool is_index_of(const HugoPage& page, std::string_view folder) {
    if (!folder.empty()) return page.bundle_folder == folder;
    return page.page_kind == HugoPageKind::home && content_stem(page.source_path).starts_with("index");
}

// The bundle's index page in the site's default language, which its added languages are versions
// of; without one, its first index page, of which Hugo made the version of the default language too.
template <typename Pages>
auto own_index_page(Pages& pages, std::string_view folder) {
    auto page = std::ranges::find_if(pages, [&](const HugoPage& one) { return is_index_of(one, folder) && !one.file_lang; });
    if (page == std::ranges::end(pages)) page = std::ranges::find_if(pages, [&](const HugoPage& one) { return is_index_of(one, folder); });
    return page == std::ranges::end(pages) ? nullptr : &*page;
}

// The folder of the bundle the version belongs to: empty for the front page's.
std::string_view bundle_of(const HugoPage& version) { return version.bundle_folder ? std::string_view(*version.bundle_folder) : ""; }

bool surely_kept_back(const PageDecision& decision) {
    return !decision.published() && !decision.doubt && decision.certainty == Certainty::sure;
}

// Where Hugo's walk of a page bundle reaches a file below its folder: each folder's page files and
// subfolders by name, and then its other files.
std::vector<std::string_view> walk_position(std::string_view below, bool page_file) {
    std::vector<std::string_view> position = split_segments(below);
    // No name is above this: UTF-8 never holds the byte 0xFF.
    if (!page_file) position.back() = "\xff";
    return position;
}

// The page file below `folder` that made its language's version, or none when it lies in another
// language's content folder, which Hugo walks after this one.
std::optional<std::string_view> below_bundle(std::string_view folder, std::string_view source) {
    const std::string own_prefix = ::fmt::format("{}/", folder);
    if (!source.starts_with(own_prefix)) return std::nullopt;
    return source.substr(own_prefix.size());
}

// Whether Hugo put a file of the bundle (below its folder) into the version of the language whose
// first page file is `source`: Hugo makes that version when its walk of the bundle reaches the page
// file, and gives it the files walked after it; the files beside the index file go into every
// version.
bool in_added_version(std::string_view file, std::string_view folder, std::string_view source) {
    if (file.find('/') == std::string_view::npos) return true;
    const std::optional<std::string_view> page = below_bundle(folder, source);
    return page && walk_position(*page, true) < walk_position(file, false);
}

// The version's address and those of its files, or where Hugo put its files when it can't tell.
std::pair<std::vector<std::string>, std::string> version_addresses(const HugoPage& version, const ContentFiles& files, const HugoSite& site) {
    const std::string folder(bundle_of(version));
    const std::string language = page_language(site, version);
    const auto bundle_files = files.bundle_files.find(folder);
    const std::vector<std::string> none;
    const HugoPage* versions[] = {&version};
    std::vector<std::vector<std::string>> published =
        files_of_versions(versions, bundle_files == files.bundle_files.end() ? none : bundle_files->second, site);
    std::erase_if(published.front(), [&](const std::string& file) {
        return !in_added_version(file, folder, files.added_bundle_languages.at(folder).at(language));
    });
    std::vector<std::string> addresses{version.old_url};
    const auto inner = files.added_bundle_inner_pages.find({folder, language});
    if (inner == files.added_bundle_inner_pages.end()) {
        for (const std::string& file : published.front()) addresses.push_back(files_folder_address(version) + file);
        return {addresses, {}};
    }
    std::vector<std::string> named;
    for (const std::string& file : published.front()) named.push_back(::fmt::format("{}/{}/{}", site.content_dir, folder, file));
    if (named.empty()) return {addresses, {}};
    return {addresses, ::fmt::format("; its files {} Hugo published below the address of one of the {} index pages inside it ({}), which "
                                     "qel can't tell",
                                     line_of_entries(named), language, line_of_entries(inner->second))};
}

}  // namespace

void note_added_language(std::map<std::string, std::string>& added, std::string_view folder, const std::string& language, const std::string& path) {
    const auto [first, inserted] = added.emplace(language, path);
    if (inserted) return;
    const std::optional<std::string_view> page = below_bundle(folder, path);
    const std::optional<std::string_view> noted = below_bundle(folder, first->second);
    if (page && (!noted || walk_position(*page, true) < walk_position(*noted, true))) first->second = path;
}

std::vector<HugoPage> added_language_versions(const ContentFiles& files, std::span<const HugoPage> pages, std::string_view default_language) {
    std::vector<HugoPage> versions;
    for (const auto& [folder, added] : files.added_bundle_languages) {
        const HugoPage* page = own_index_page(pages, folder);
        if (!page) continue;
        for (const auto& entry : added) {
            HugoPage& version = versions.emplace_back(*page);
            version.file_lang = entry.first;
            if (entry.first == default_language) version.file_lang.reset();
            // The front page's copy is a page of its bundle; Hugo made the language's front page apart.
            if (folder.empty()) version.page_kind = HugoPageKind::page;
        }
    }
    return versions;
}

void place_added_language_versions(std::vector<HugoPage>& versions, std::span<const HugoPage> pages, const HugoSite& site,
                                   std::span<const HugoPage> unconverted, std::span<const HugoPage> unread_list_pages) {
    // Hugo worked out each version's address as its language's own: a section a language has no
    // list page of may be one in another.
    place_language_versions(versions, pages, site, unconverted, unread_list_pages);
    for (HugoPage& version : versions) {
        const HugoPage* page = own_index_page(pages, bundle_of(version));
        if (!page) continue;
        // A copy of its index page, the version carried that page's terms.
        version.tags = page->tags;
        if (version.bundle_folder) continue;
        // Named by its empty folder: /fr/, or /fr/.html with ugly addresses.
        const std::string language = page_language(site, version);
        version.old_url = language_prefix(version, site) + written_address("", language_site(site, language).ugly_urls, site);
    }
}

void name_added_bundle_languages(ImportRun& run, const ContentFiles& files, std::span<const HugoPage> versions) {
    const HugoSite& site = run.hugo.site;
    std::set<const HugoPage*> reasons_told;
    for (const HugoPage& version : versions) {
        // Hugo decided the version as a page of its language: its sections, cascade and settings.
        const PageDecision& decided = version.decision;
        const bool files_only = decided.hugo == HugoFate::files_only && surely_kept_back(decided);
        if (surely_kept_back(decided) && !files_only) continue;
        const std::string folder(bundle_of(version));
        HugoPage* page = own_index_page(run.pages, folder);
        if (!page) continue;
        const std::string language = page_language(site, version);
        const std::string& source = files.added_bundle_languages.at(folder).at(language);
        // A version Hugo rendered wrote the redirects of the aliases it copied from its index page.
        std::vector<std::string> aliases = files_only ? std::vector<std::string>() : hugo_alias_addresses(version, language_site(site, language));
        // Where the bundle has no index page of the default language, the new site publishes one of
        // another at the folder's address, where Hugo had the default language's version.
        if (!version.file_lang && page->decision.published()) {
            const std::string head = ::fmt::format(
                "{}: Hugo {} the redirects of the aliases of the {} version it made of this page bundle, as {} lies in it, which the new "
                "site doesn't serve",
                folder.empty() ? ::fmt::format("{}/{}", site.content_dir, page->source_path) : ::fmt::format("{}/{}/", site.content_dir, folder),
                decided.published() ? "wrote" : "may have written", language, source);
            if (!aliases.empty()) run.version_aliases.push_back({std::nullopt, head, std::move(aliases)});
            continue;
        }
        auto [addresses, files_elsewhere] = version_addresses(version, files, site);
        if (files_only) addresses.erase(addresses.begin());
        if (addresses.empty() && files_elsewhere.empty()) continue;
        const bool too = files_only ? page->decision.publishes_files() : page->decision.published();
        const std::string published = ::fmt::format(
            "{} {} in {}{}{}", decided.published() || files_only ? "published" : "may have published",
            files_only ? "the files of this page bundle" : "this page bundle", language, too ? " too" : "",
            decided.published() || files_only ? std::string()
                                              : ::fmt::format(" ({})", decided.doubt.value_or("qel can't tell whether its settings kept it back")));
        std::string line;
        if (surely_kept_back(page->decision) && page->decision.reason && !files_only) {
            // Only something of the page's own language kept it back: its reason says which.
            const std::string own = page_language(site, *page);
            if (reasons_told.insert(page).second) page->decision.reason = ::fmt::format("in {}, as {}", own, *page->decision.reason);
            line = ::fmt::format("{}/{}: a draft, as Hugo did not publish it in {}; it {}", site.content_dir, page->source_path, own,
                                 published);
        } else if (folder.empty()) {
            line = ::fmt::format("{}/{}: Hugo {}", site.content_dir, page->source_path, published);
        } else {
            line = ::fmt::format("{}/{}/: Hugo {}", site.content_dir, folder, published);
        }
        const std::string in = folder.empty() ? ::fmt::format("in its bundle, the whole of {}/", site.content_dir) : std::string("in it");
        // Without ugly addresses Hugo wrote the front page's copy where it wrote the language's front page.
        const std::string racing = folder.empty() && version.old_url.ends_with('/')
                                       ? ::fmt::format(" (where it wrote the {} front page it made itself too, and qel can't tell which "
                                                       "of them the file holds)",
                                                       language)
                                       : std::string();
        run.report.problems.push_back(text::escape_controls(::fmt::format("{}, as {} lies {}, which the new site doesn't: {}{}{}", line, source,
                                                                          in, line_of_entries(addresses), racing, files_elsewhere)));
        if (!aliases.empty()) run.version_aliases.push_back({run.report.problems.size() - 1, {}, std::move(aliases)});
    }
}

void add_unread_bundle_versions(const std::map<std::string, UnreadVersions, std::less<>>& first_below,
                                const std::map<std::string, UnreadVersions, std::less<>>& index_files, const LanguageContext& languages,
                                const HugoSite& site, ContentFiles& files) {
    for (const auto& [folder, firsts] : first_below) {
        const UnreadVersions& own = index_files.at(folder);
        for (const auto& [language, page] : firsts) {
            const std::string_view base = split_language_suffix(languages, content_stem(page)).base;
            // An index page first is the language's own page of the bundle.
            if (base == "index" || base == "_index" || own.contains(language)) continue;
            // Hugo copies the default language's index page, else whichever its map of the
            // languages' index pages gives first, those of disabled languages among them.
            std::vector<std::string> copied;
            if (const auto main = own.find(site.default_language); main != own.end()) {
                copied.push_back(main->second);
            } else {
                for (const auto& index_file : own) copied.push_back(index_file.second);
            }
            std::vector<HugoPage> copies;
            for (const std::string& index_file : copied) {
                const auto read = std::ranges::find(files.unread_pages, index_file, [&](const HugoPage& unread) { return shown_source(site, unread); });
                if (read == files.unread_pages.end()) break;
                HugoPage& copy = copies.emplace_back(*read);
                copy.file_lang = language == site.default_language ? std::nullopt : std::optional<std::string>(language);
            }
            if (copies.size() < copied.size()) continue;
            files.unread_bundle_versions.push_back({page, copies.size()});
            std::ranges::move(copies, std::back_inserter(files.unread_bundle_copies));
        }
    }
}

void place_unread_bundle_copies(std::vector<HugoPage>& copies, std::span<const HugoPage> pages, const HugoSite& site,
                                std::span<const HugoPage> unconverted, std::span<const HugoPage> unread_list_pages,
                                std::span<const HugoPage> unread_pages) {
    place_language_versions(copies, pages, site, unconverted, unread_list_pages);
    for (HugoPage& copy : copies) {
        const auto copied = std::ranges::find_if(unread_pages, [&](const HugoPage& unread) {
            return unread.theme_content == copy.theme_content && unread.source_path == copy.source_path;
        });
        // A copy of its index page, the version carried that page's terms.
        if (copied != unread_pages.end()) copy.tags = copied->tags;
    }
}

namespace {

void add_once(std::vector<std::string>& list, std::string entry) {
    if (std::ranges::find(list, entry) == list.end()) list.push_back(std::move(entry));
}

// What Hugo did with a version of an unread bundle, by the copies it may be: where it published
// them, and the redirects of their aliases; whether it surely published it at its one address, and
// else why it may not have.
struct VersionOutcome {
    std::vector<std::string> addresses;
    std::vector<std::string> aliases;
    bool surely = true;
    std::optional<std::string> doubt;
};

VersionOutcome outcome_of(std::span<const HugoPage> copies, const HugoSite& site) {
    const HugoSite language_settings = language_site(site, page_language(site, copies.front()));
    VersionOutcome outcome;
    for (const HugoPage& copy : copies) {
        const PageDecision& decided = copy.decision;
        outcome.surely = outcome.surely && decided.surely_rendered();
        if (!decided.may_be_rendered() && !decided.doubt && decided.certainty == Certainty::sure) continue;
        if (!outcome.doubt && !decided.surely_rendered()) {
            outcome.doubt = decided.doubt.value_or("qel can't tell whether its settings kept it back");
        }
        add_once(outcome.addresses, copy.old_url);
        for (std::string& alias : hugo_alias_addresses(copy, language_settings)) add_once(outcome.aliases, std::move(alias));
    }
    outcome.surely = outcome.surely && outcome.addresses.size() == 1;
    return outcome;
}

}  // namespace

void name_unread_bundle_versions(ImportRun& run, std::span<const UnreadBundleVersion> versions, std::span<HugoPage> copies) {
    const HugoSite& site = run.hugo.site;
    for (const UnreadBundleVersion& version : versions) {
        const std::span<HugoPage> own = copies.first(version.copies);
        copies = copies.subspan(version.copies);
        std::vector<std::string> index_files;
        for (const HugoPage& copy : own) index_files.push_back(shown_source(site, copy));
        VersionOutcome outcome = outcome_of(own, site);
        // The terms of each are those of a page Hugo may have had.
        if (own.size() > 1) {
            for (HugoPage& copy : own) copy.decision.doubt = "qel can't tell which index page Hugo copied";
        }
        if (outcome.addresses.empty()) continue;
        const std::string how = own.size() == 1 ? ::fmt::format("a copy of {}", index_files.front())
                                                : ::fmt::format("a copy of whichever of {} it took first, at random", line_of_entries(index_files));
        const std::string why = outcome.surely || own.size() > 1 ? std::string() : ::fmt::format(" ({})", *outcome.doubt);
        run.report.problems.push_back(text::escape_controls(::fmt::format(
            "{}/: Hugo {} this page bundle in {} too{}, {}, as {}/{} lies in it, which the new site doesn't: {}", folder_of(index_files.front()),
            outcome.surely ? "published" : "may have published", page_language(site, own.front()), why, how, site.content_dir,
            version.made_by, line_of_entries(outcome.addresses))));
        if (!outcome.aliases.empty()) run.version_aliases.push_back({run.report.problems.size() - 1, {}, std::move(outcome.aliases)});
    }
}

}  // namespace qel::hugo
