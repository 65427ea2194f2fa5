// The copy of the Hugo site's built public/ that goes on being published: never anything of a page
// the import kept back. A public/ built with hugo -D, -F or -E, or left from an earlier build,
// holds such pages, their bundles' files, their aliases, and lists, feeds and scripts that name
// them in more ways than text matching finds, so such a folder is not copied at all.
#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include <fmt/format.h>

#include "checks.h"
#include "hugo_addresses.h"
#include "hugo_bundles.h"
#include "hugo_cascade.h"
#include "hugo_site_files.h"
#include "htmlscan.h"
#include "hugo_import.h"
#include "paths.h"
#include "text.h"
#include "textutil/textutil.h"

namespace qel::hugo {

namespace fs = std::filesystem;

namespace {

// The folder of the old site's output that a page's files are below: posts/a/ for /posts/a/ and,
// with uglyURLs, for /posts/a.html.
std::string output_folder(std::string_view old_url) {
    std::string_view path = old_url;
    while (path.starts_with('/')) path.remove_prefix(1);
    if (path.ends_with(".html")) return ::fmt::format("{}/", path.substr(0, path.size() - 5));
    if (!path.empty() && !path.ends_with('/')) return ::fmt::format("{}/", path);
    return std::string(path);
}

// Hugo publishes the files of a page whose slug ends in white space (a block scalar's line break)
// in a folder without it: notes/a/ beside the page's notes/a-/. None for any other page.
std::optional<std::string> trimmed_slug_folder(const HugoPage& page, const HugoSite& site) {
    const std::string* slug = nonempty_text(lookup_ci(page.hugo_front_matter, "slug"));
    if (!slug) return std::nullopt;
    const std::string_view trimmed = text::trim_end(*slug);
    if (trimmed.size() == slug->size() || trimmed.empty()) return std::nullopt;
    const std::string folder = output_folder(page.old_url);
    // Cleaned as a segment of the path, where white space before the '/' is a '-'.
    const std::string written = clean_url_path(::fmt::format("{}/", *slug), site);
    if (!folder.ends_with(written)) return std::nullopt;
    return ::fmt::format("{}{}", std::string_view(folder).substr(0, folder.size() - written.size()),
                         clean_url_path(::fmt::format("{}/", trimmed), site));
}

// The pages of taxonomies Hugo kept back, by language and lower-cased folder.
std::map<std::pair<std::string, std::string>, const HugoPage*> taxonomy_pages_kept_back(std::span<const HugoPage> pages, const HugoSite& site) {
    std::map<std::pair<std::string, std::string>, const HugoPage*> kept_back;
    for (const HugoPage& page : pages) {
        if (hugo_kind(site, page) == "taxonomy" && top_list_kept_back_by_hugo(page)) {
            kept_back.try_emplace({page_language(site, page), htmlscan::ascii_lowercase(page.section_folder)}, &page);
        }
    }
    return kept_back;
}

// The addresses of the terms of Hugo's taxonomies (/tags/secret/) that only pages a clean build
// didn't have carry, each with the first such page: Hugo made their pages when it built those
// pages. A page it built but didn't render (headless, _build render = never) gave its terms pages.
// Where Hugo kept back the taxonomy's own page it made none of its terms' pages: those are the
// taxonomy page's.
std::map<std::string, const HugoPage*> kept_back_terms(std::span<const HugoPage> pages, const HugoSite& site) {
    const auto taxonomies_kept_back = taxonomy_pages_kept_back(pages, site);
    std::set<std::string> published;
    std::map<std::string, const HugoPage*> kept_back;
    for (const HugoPage& page : pages) {
        for (const std::string& taxonomy : site.taxonomies) {
            const auto taxonomy_page = taxonomies_kept_back.find({page_language(site, page), htmlscan::ascii_lowercase(taxonomy)});
            const HugoValue* value = lookup_ci(page.hugo_front_matter, taxonomy);
            const auto terms = value ? value_string_list(*value) : std::nullopt;
            for (const std::string& term : terms.value_or(std::vector<std::string>{})) {
                const std::string segment = hugo_term_segment(term, site.lowercase_paths);
                if (segment.empty()) continue;
                std::string address = ::fmt::format("{}/{}/{}{}", language_prefix(page, site), hugo_term_segment(taxonomy, site.lowercase_paths),
                                                    segment, ugly_in(site, taxonomy) ? ".html" : "/");
                if (taxonomy_page != taxonomies_kept_back.end()) {
                    kept_back.try_emplace(std::move(address), taxonomy_page->second);
                } else if (terms_built_by_hugo(page)) {
                    published.insert(std::move(address));
                } else {
                    kept_back.try_emplace(std::move(address), &page);
                }
            }
        }
    }
    std::erase_if(kept_back, [&](const auto& term) { return published.contains(term.first); });
    return kept_back;
}

// Whether Hugo wrote at a taxonomy's page's address the section of the ordinary pages in its
// folder (`sections`, taxonomies_written_as_sections), as it kept the page back.
bool section_of_pages_at(const HugoPage& page, const HugoSite& site, const std::set<std::pair<std::string, std::string>>& sections) {
    return hugo_kind(site, page) == "taxonomy" && sections.contains({page_language(site, page), htmlscan::ascii_lowercase(page.section_folder)});
}

// The page a folder of the old site's output is the address of, and which of the files below
// it are its own.
struct OldPage {
    const HugoPage* page = nullptr;
    bool kept_back = false;
    bool list = false;
    // A page kept back whose bundle's files Hugo published all the same: only its outputs are its.
    bool files_beside = false;
    // A page kept back as its outputs hold no HTML page: Hugo published those, so only an HTML page
    // at its address is its.
    bool other_outputs = false;
    // A taxonomy's page kept back where Hugo wrote the section of the ordinary pages in its folder:
    // the outputs there are that section's, so only the other files directly in the folder are its.
    bool outputs_of_section = false;
};

// Whether Hugo rendered the page, kept back, in output formats other than HTML.
bool has_other_outputs(const HugoPage& page) { return page.decision.reason && page.decision.reason->ends_with(" holds no HTML"); }

// Whether Hugo had the page, kept back, in its site and lists: in other output formats, or not
// rendered for _build render or as a headless bundle.
bool listed_by_hugo(const HugoPage& page) {
    const PageDecision& decision = page.decision;
    return decision.hugo == HugoFate::files_only || has_other_outputs(page) ||
           (decision.reason && decision.reason->find(" render = ") != std::string::npos);
}

// Whether a file of the old site, at `rest` below a page's folder, is one of the page's: its page, a
// page bundle's files, and for a section its own outputs, files and pages of its list. The front
// page's folder holds the site's own files too (404.html, sitemap.xml): only its outputs are its.
bool is_page_file(const OldPage& page, std::string_view folder, std::string_view rest) {
    const bool output = rest.starts_with("index.") && rest.find('/') == std::string_view::npos;
    if (page.other_outputs) return rest == "index.html";
    if (page.outputs_of_section) return !output && rest.find('/') == std::string_view::npos;
    if (page.files_beside) return output;
    if (!page.list) return true;
    if (rest.starts_with("page/")) return true;
    return folder.empty() ? output : rest.find('/') == std::string_view::npos;
}

// A path of the old site's output as a file system or a link may spell it: Hugo writes a url's
// %-escapes as they are, so /posts/caf%C3%A9/ and /posts/café/ are one address, in either case
// of hex.
std::string same_spelling(std::string_view path) { return checks::percent_decode_bytes(path); }

// What the old site's output held, by the pages the import read: each page's output files and
// the folders its other files are below.
class OldSite {
public:
    OldSite(std::span<const HugoPage> pages, const HugoSite& site) : sections_of_pages_(taxonomies_written_as_sections(pages, site)) {
        for (const HugoPage& page : pages) add_page(page, site);
        for (const auto& [term, page] : kept_back_terms(pages, site)) {
            folders_[same_spelling(output_folder(term))] = OldPage{page, true, true};
            outputs_.try_emplace(same_spelling(url_to_output_path(term)), page);
        }
    }

    // The page kept back whose file `file` is, at its address or under the path of one of its
    // output formats (amp/posts/a/index.html); none for a file of a published page or of none.
    const HugoPage* kept_back_owner(std::string_view file) const {
        const std::string spelled = same_spelling(file);
        std::string_view path = spelled;
        if (const auto owner = nearest_owner(path)) return *owner;
        for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/')) {
            path.remove_prefix(slash + 1);
            if (const auto owner = output_owner(path)) return *owner;
        }
        return nullptr;
    }

private:
    void add_page(const HugoPage& page, const HugoSite& site) {
        const bool back = is_unpublished(page);
        const bool section_of_pages = back && section_of_pages_at(page, site, sections_of_pages_);
        OldPage& old = folders_[same_spelling(output_folder(page.old_url))];
        if (back && !old.kept_back) old = OldPage{&page, true, old.list, publishes_files(page), has_other_outputs(page), section_of_pages};
        old.list = old.list || page.page_kind != HugoPageKind::page;
        const std::string output = same_spelling(url_to_output_path(page.old_url));
        // A page published at the file wins it, and so does the section Hugo wrote there.
        if (!back || section_of_pages) outputs_[output] = nullptr;
        if (!back || has_other_outputs(page)) return;
        outputs_.try_emplace(output, &page);
        if (auto files = trimmed_slug_folder(page, site)) folders_[same_spelling(*files)] = OldPage{&page, true};
        for (const std::string& alias : page.page_aliases) outputs_.try_emplace(same_spelling(url_to_output_path(alias)), &page);
    }

    // Published or kept back: a page's output file, or for a path under an output format's own
    // folder also another output beside it (index.xml, index.json).
    std::optional<const HugoPage*> output_owner(std::string_view path) const {
        if (const auto found = outputs_.find(path); found != outputs_.end()) return found->second;
        const std::size_t slash = path.rfind('/');
        const std::string_view name = path.substr(slash + 1);
        const auto folder = folders_.find(path.substr(0, slash + 1));
        if (folder == folders_.end() || folder->second.other_outputs || !name.starts_with("index.")) return std::nullopt;
        return folder->second.kept_back && !folder->second.outputs_of_section ? folder->second.page : nullptr;
    }

    // The page whose folder holds the file nearest and that owns it.
    std::optional<const HugoPage*> nearest_owner(std::string_view file) const {
        if (const auto output = outputs_.find(file); output != outputs_.end()) return output->second;
        for (std::string_view folder = file;;) {
            const std::size_t slash = folder.rfind('/', folder.size() - (folder.ends_with('/') ? 2 : 1));
            folder = slash == std::string_view::npos ? std::string_view{} : folder.substr(0, slash + 1);
            if (const auto found = folders_.find(folder); found != folders_.end()) {
                if (!is_page_file(found->second, folder, file.substr(folder.size()))) return std::nullopt;
                return found->second.kept_back ? found->second.page : nullptr;
            }
            if (folder.empty()) return std::nullopt;
        }
    }

    std::set<std::pair<std::string, std::string>> sections_of_pages_;
    std::map<std::string, OldPage, std::less<>> folders_;
    // A page's output file to the page when it was kept back, else to none.
    std::map<std::string, const HugoPage*, std::less<>> outputs_;
};

bool is_word_character(char c) { return std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80; }

// Whether the text holds the words as a whole, not inside a longer word.
bool holds_words(std::string_view text, std::string_view words) {
    for (std::size_t at = text.find(words); at != std::string_view::npos; at = text.find(words, at + 1)) {
        const std::size_t end = at + words.size();
        if ((at == 0 || !is_word_character(text[at - 1])) && (end == text.size() || !is_word_character(text[end]))) return true;
    }
    return false;
}

// A title as Hugo's templates write it into HTML and feeds, '+' escaped too.
std::string escaped_title(std::string_view title) {
    std::string escaped = textutil::escape_html(title, "&#34;");
    for (std::size_t at = 0; (at = escaped.find('+', at)) != std::string::npos; at += 5) escaped.replace(at, 1, "&#43;");
    return escaped;
}

// Whether a list page's title is its folder's name (Tags for content/tags/), which doesn't name the
// page: Hugo titles the lists it makes itself so, and menus name the folder so, page or not.
bool titled_by_its_folder(std::string_view title, const HugoPage& page) {
    const std::string_view folder = std::string_view(page.section_folder).substr(page.section_folder.rfind('/') + 1);
    return page.page_kind == HugoPageKind::list_page && htmlscan::ascii_lowercase(title) == htmlscan::ascii_lowercase(folder);
}

// The first line of a page's text that Markdown writes out unchanged: two words or more of letters,
// digits and plain punctuation, without markup or what typography turns into other signs.
std::optional<std::string> plain_text_line(std::string_view body) {
    const auto plain = [](char c) { return is_word_character(c) || std::string_view(" .,;:!?").find(c) != std::string_view::npos; };
    for (std::size_t start = 0; start < body.size();) {
        const std::size_t end = std::min(body.find('\n', start), body.size());
        const std::string_view line = text::trim(body.substr(start, end - start));
        start = end + 1;
        if (line.size() >= 8 && line.find(' ') != std::string_view::npos && line.find("..") == std::string_view::npos &&
            is_word_character(line.front()) && std::ranges::all_of(line, plain)) {
            return std::string(line);
        }
    }
    return std::nullopt;
}

// What names a page kept back in the old site: its title, or for a list titled by its folder's
// name, which Hugo's own lists and menus show too, a plain line of its text.
std::optional<std::string> kept_back_marker(const HugoPage& page) {
    const std::string* title = nonempty_text(lookup_ci(page.hugo_front_matter, "title"));
    if (title && !titled_by_its_folder(*title, page)) return *title;
    return plain_text_line(page.page_body);
}

// The titles (or lines of text) of pages kept back that Hugo didn't list and nothing published has
// or shows: no published page's title, text or terms, nor the site's title. Such a marker in the
// old site names the page, which Hugo lists without a file of its own when it doesn't render it
// (_build render = never).
std::vector<std::pair<std::string, const HugoPage*>> kept_back_titles(std::span<const HugoPage> pages, const HugoSite& site) {
    std::vector<std::pair<std::string, const HugoPage*>> titles;
    for (const HugoPage& page : pages) {
        if (!is_unpublished(page) || listed_by_hugo(page)) continue;
        if (std::optional<std::string> marker = kept_back_marker(page)) titles.emplace_back(std::move(*marker), &page);
    }
    const auto shown = [&](const std::string& title) {
        if (title == site.site_title.value_or("")) return true;
        return std::ranges::any_of(pages, [&](const HugoPage& page) {
            if (is_unpublished(page)) return false;
            const std::string* own = nonempty_text(lookup_ci(page.hugo_front_matter, "title"));
            return (own && *own == title) || holds_words(page.page_body, title) ||
                   std::ranges::any_of(page.tags, [&](const std::string& tag) { return htmlscan::ascii_lowercase(tag) == htmlscan::ascii_lowercase(title); });
        });
    };
    std::erase_if(titles, [&](const auto& entry) { return shown(entry.first); });
    return titles;
}

// The largest old file read for the titles of pages kept back; larger ones are images and media.
constexpr std::uintmax_t LARGEST_TEXT_FILE = 8 * 1024 * 1024;

}  // namespace

std::vector<KeptBackOldFile> files_naming_kept_back_pages(const fs::path& old_public, std::span<const std::string> files,
                                                          std::span<const HugoPage> pages, const std::set<std::string>& site_files,
                                                          const HugoSite& site) {
    const auto titles = kept_back_titles(pages, site);
    std::vector<KeptBackOldFile> naming;
    if (titles.empty()) return naming;
    for (const std::string& file : files) {
        std::error_code error;
        if (site_files.contains(file) || fs::file_size(old_public / file, error) > LARGEST_TEXT_FILE || error) continue;
        const auto text = paths::read_file(old_public / file);
        const std::string* read = std::get_if<std::string>(&text);
        if (!read) continue;
        const auto named = std::ranges::find_if(titles, [&](const auto& entry) {
            return holds_words(*read, entry.first) || holds_words(*read, escaped_title(entry.first));
        });
        if (named != titles.end()) naming.push_back({file, named->second});
    }
    return naming;
}

std::vector<KeptBackOldFile> kept_back_old_files(std::span<const std::string> files, std::span<const HugoPage> pages,
                                                 const std::set<std::string>& site_files, const HugoSite& site) {
    const OldSite old(pages, site);
    std::vector<KeptBackOldFile> kept_back;
    for (const std::string& file : files) {
        if (site_files.contains(file)) continue;
        if (const HugoPage* page = old.kept_back_owner(file)) kept_back.push_back({file, page});
    }
    return kept_back;
}

}  // namespace qel::hugo
