// Where Hugo published each page of a site and where the new project puts it: Hugo's path
// cleaning, permalink patterns, ugly addresses and language folders, the new folders with their
// collisions settled, and the aliases that keep the old addresses working.
#include "hugo_addresses.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <set>

#include <fmt/format.h>

#include "content.h"
#include "htmlscan.h"
#include "hugo_main_language.h"
#include "hugo_settings.h"
#include "text.h"
#include "textutil/textutil.h"

namespace qel::hugo {

namespace {

bool is_hex_digit(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// What Hugo keeps of a path besides letters, digits, marks and %-escapes.
bool is_kept_mark(char32_t c) { return c < 0x80 && std::string_view("._-#+~@/\\").find(static_cast<char>(c)) != std::string_view::npos; }

// The text decomposed, without its nonspacing marks, composed again: über is uber.
std::string without_accents(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* decomposing = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* composing = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    const icu::UnicodeString decomposed =
        decomposing->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))), status);
    icu::UnicodeString kept;
    for (int32_t at = 0; at < decomposed.length(); at = decomposed.moveIndex32(at, 1)) {
        const UChar32 c = decomposed.char32At(at);
        if (u_charType(c) != U_NON_SPACING_MARK) kept.append(c);
    }
    std::string plain;
    composing->normalize(kept, status).toUTF8String(plain);
    return U_SUCCESS(status) ? plain : std::string(text);
}

}  // namespace

std::string sanitized_path(std::string_view text, bool lower_case, bool remove_accents) {
    const std::vector<char32_t> characters = text::code_points(remove_accents ? without_accents(text) : std::string(text));
    std::string path;
    // White space becomes one '-' before the next character kept, unless that is a '-' or one
    // came just before.
    bool hyphen_waits = false;
    bool after_hyphen = false;
    for (std::size_t at = 0; at < characters.size(); ++at) {
        const char32_t c = characters[at];
        const auto code = static_cast<UChar32>(c);
        const bool escape = c == '%' && at + 2 < characters.size() && is_hex_digit(characters[at + 1]) && is_hex_digit(characters[at + 2]);
        if ((U_MASK(u_charType(code)) & (U_GC_L_MASK | U_GC_ND_MASK | U_GC_M_MASK)) != 0 || is_kept_mark(c) || escape) {
            after_hyphen = c == '-';
            if (hyphen_waits && !after_hyphen) path += '-';
            hyphen_waits = false;
            // Letter by letter, as Go lowers them: İ gives i.
            textutil::append_utf8(path, lower_case ? static_cast<char32_t>(u_tolower(code)) : c);
        } else if (!path.empty() && !after_hyphen && u_isUWhiteSpace(code)) {
            hyphen_waits = true;
        }
    }
    return path;
}

std::string clean_url_path(std::string_view text, const HugoSite& site) {
    return sanitized_path(text, site.lowercase_paths, site.remove_path_accents);
}

std::string page_title(const HugoPage& page) {
    if (const std::string* title = nonempty_text(lookup_ci(page.hugo_front_matter, "title"))) return *title;
    if (page.page_kind == HugoPageKind::home) return {};
    return text::title_from_slug(text::slugify(page.page_name));
}

bool ugly_in(const HugoSite& site, std::string_view section) {
    return site.ugly_urls || std::ranges::find(site.ugly_sections, section) != site.ugly_sections.end();
}

std::string folder_address(std::string_view folder) { return folder.empty() ? "/" : ::fmt::format("/{}/", folder); }

std::string new_address(const HugoPage& page) {
    std::string address = folder_address(page.new_folder);
    if (page.file_lang && page.language_place == LanguagePlace::below_folder) address += *page.file_lang + "/";
    return address;
}

namespace {

constexpr std::string_view MONTH_NAMES[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};
constexpr std::string_view WEEKDAY_NAMES[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Most file systems hold a name of at most 255 bytes and a path of at most 4095; an address may
// take half of that, which leaves room for the project's own folders.
constexpr std::size_t LONGEST_NAME = 255;
constexpr std::size_t LONGEST_ADDRESS = 2048;

// Whether the file system can hold the files of an address.
bool fits_file_system(std::string_view address) {
    return address.size() <= LONGEST_ADDRESS &&
           std::ranges::all_of(split_segments(address), [](std::string_view segment) { return segment.size() <= LONGEST_NAME; });
}

// A '..' segment could carry an alias or url out of the new project or the old public folder.
bool climbs_up(std::string_view address) {
    for (std::size_t start = 0;;) {
        const std::size_t end = address.find_first_of("/?#", start);
        if (address.substr(start, end - start) == "..") return true;
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

// The slug Hugo gave the page: its own without '-' at either end, else the one of a dated file name.
std::optional<std::string> page_slug(const HugoPage& page) {
    if (const std::string* own = nonempty_text(lookup_ci(page.hugo_front_matter, "slug"))) {
        const std::size_t start = own->find_first_not_of('-');
        if (start != std::string::npos) return own->substr(start, own->find_last_not_of('-') + 1 - start);
    }
    if (page.filename_slug && !page.filename_slug->empty()) return page.filename_slug;
    return std::nullopt;
}

struct PagePlan {
    const HugoPage& page;
    const HugoSite& site;
    // The section folder up to its first '/'.
    std::string_view first_section;
    // The folder of the page's section: the top folder, or the deepest one below it with a list page.
    std::string_view section;
    // Whether that section has a list page.
    bool section_listed;
    // The address is the one Hugo published the page's files below: its slug is taken without the
    // white space at its end, which the page's own address turned into a '-', and a page named
    // index is taken for its folder.
    bool files_address = false;
};

// Hugo's own name of a page: its slug, else its file's name, a bundle's folder's.
std::string hugo_base_name(const HugoPage& page) { return page_slug(page).value_or(page.page_name); }

// The slug the address is made of.
std::optional<std::string> plan_slug(const PagePlan& plan) {
    std::optional<std::string> slug = page_slug(plan.page);
    if (slug && plan.files_address) slug->erase(slug->find_last_not_of(" \t\n\v\f\r") + 1);
    return slug;
}

// The day of the page's date as its clock shows it; Hugo's zero time, 0001-01-01, for none.
CivilDate page_date(const HugoPage& page) {
    const auto shown = page.dates.date ? shown_date(page.dates.date->time) : std::nullopt;
    return shown ? shown->date : CivilDate{1, 1, 1};
}

std::optional<std::string> date_token(const CivilDate& date, std::string_view token) {
    const std::int64_t day = date::days_from_civil(date);
    // 1970-01-01 was a Thursday.
    const auto weekday = static_cast<std::size_t>(((day + 4) % 7 + 7) % 7);
    if (token == "year") return std::to_string(date.year);
    if (token == "month") return ::fmt::format("{:02}", date.month);
    if (token == "day") return ::fmt::format("{:02}", date.day);
    if (token == "monthname") return std::string(MONTH_NAMES[date.month - 1]);
    if (token == "weekday") return std::to_string(weekday);
    if (token == "weekdayname") return std::string(WEEKDAY_NAMES[weekday]);
    if (token == "yearday") return std::to_string(day - date::days_from_civil(CivilDate{date.year, 1, 1}) + 1);
    return std::nullopt;
}

// Hugo's value of a token: a date's part as it is, a title, slug or file name cleaned as a path.
std::optional<std::string> token_value(const PagePlan& plan, std::string_view token) {
    if (auto date = date_token(page_date(plan.page), token)) return date;
    const std::string* given_title = nonempty_text(lookup_ci(plan.page.hugo_front_matter, "title"));
    const std::string title = given_title ? *given_title : std::string();
    const std::optional<std::string> slug = plan_slug(plan);
    const auto cleaned = [&](std::string_view text) { return clean_url_path(text, plan.site); };
    if (token == "title") return cleaned(title);
    if (token == "slug") return cleaned(slug.value_or(title));
    // Hugo's name of the file, less its ending and language (index.go of index.go.md where go is no
    // language); the index page of a section goes by its folder's name, as a bundle's does.
    const std::string_view section_name = std::string_view(plan.page.section_folder).substr(plan.page.section_folder.rfind('/') + 1);
    std::string file_name = plan.page.page_name;
    if (plan.page.bundle_folder) {
        const std::string_view file = std::string_view(plan.page.source_path).substr(plan.page.source_path.rfind('/') + 1);
        std::string_view base = file.substr(0, file.rfind('.'));
        // index.en.md is the bundle's page in English, also where English is the default language.
        const std::size_t dot = base.rfind('.');
        if (dot != std::string_view::npos && is_site_language({plan.site.site_languages, plan.site.default_language}, base.substr(dot + 1))) {
            base = base.substr(0, dot);
        }
        if (base != "index") file_name = base;
    } else if (file_name == "index") {
        file_name = section_name;
    }
    if (token == "slugorfilename" || token == "slugorcontentbasename") return cleaned(slug.value_or(file_name));
    if (token == "filename" || token == "contentbasename") return cleaned(file_name);
    if (token == "section") return std::string(plan.first_section);
    if (token == "sections") return std::string(plan.section);
    return std::nullopt;
}

// The folders of the page's section as Hugo 0.111 lists them for :sections[…]: a top folder
// without a list page has an empty entry after it.
std::vector<std::string_view> section_entries(const PagePlan& plan) {
    std::vector<std::string_view> entries = split_segments(plan.section);
    if (!plan.section_listed && entries.size() == 1) entries.emplace_back();
    return entries;
}

// One bound of a :sections[…] cut, as Hugo 0.111 reads it: empty is the start or the end, "last"
// the last entry, and a number past the end none for a start; any other text is 0.
std::optional<std::size_t> cut_bound(std::string_view bound, bool start, std::size_t count) {
    if (bound.empty()) return start ? 0 : count;
    if (bound == "last") return count - 1;
    std::size_t number = 0;
    std::string_view digits = bound.starts_with('+') || bound.starts_with('-') ? bound.substr(1) : bound;
    const bool numeric = !digits.empty() && std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
    if (numeric && !bound.starts_with('-')) {
        for (char c : digits) number = std::min<std::size_t>(number * 10 + static_cast<std::size_t>(c - '0'), 1U << 20);
    }
    if (number > count) return start ? std::nullopt : std::optional<std::size_t>(count);
    return number;
}

// The value of :sections[cut]: the cut's entries of the page's section joined with '/'. Where
// Hugo 0.111 stops with an index out of range, the value is empty.
std::string sections_cut(const PagePlan& plan, std::string_view cut) {
    const std::vector<std::string_view> entries = section_entries(plan);
    const std::string spec = htmlscan::ascii_lowercase(text::trim(cut));
    if (spec.size() < 3 || spec.front() != '[' || spec.back() != ']' || entries.empty()) return {};
    const std::string_view inside = std::string_view(spec).substr(1, spec.size() - 2);
    const std::size_t colon = inside.find(':');
    const auto first = cut_bound(inside.substr(0, colon), true, entries.size());
    std::optional<std::size_t> end = first ? std::optional<std::size_t>(*first + 1) : std::nullopt;
    if (colon != std::string_view::npos) {
        const std::string_view rest = inside.substr(colon + 1);
        end = cut_bound(rest.substr(0, rest.find(':')), false, entries.size());
    }
    if (!first || !end || *first > *end || *end > entries.size()) return {};
    std::string joined;
    for (std::size_t at = *first; at < *end; ++at) {
        if (entries[at].empty()) continue;
        if (!joined.empty()) joined += '/';
        joined += entries[at];
    }
    return joined;
}

std::string expand_permalink(const PagePlan& plan, std::string_view pattern) {
    std::string path;
    for (std::size_t at = 0; at < pattern.size();) {
        const std::size_t colon = pattern.find(':', at);
        path.append(pattern.substr(at, colon - at));
        if (colon == std::string_view::npos) break;
        std::size_t end = colon + 1;
        while (end < pattern.size() && (std::isalnum(static_cast<unsigned char>(pattern[end])) || pattern[end] == '_')) ++end;
        const std::string_view token = pattern.substr(colon + 1, end - colon - 1);
        // A cut of the sections runs to the first ']' that leaves something between the brackets.
        const std::size_t close = end < pattern.size() && pattern[end] == '[' ? pattern.find(']', end + 2) : std::string_view::npos;
        if (token == "sections" && close != std::string_view::npos) {
            path += sections_cut(plan, pattern.substr(end, close + 1 - end));
            at = close + 1;
            continue;
        }
        const std::optional<std::string> value = token.empty() ? std::nullopt : token_value(plan, token);
        path.append(value ? std::string_view(*value) : pattern.substr(colon, end - colon));
        at = end;
    }
    return path;
}

// The text as Go's query unescaping reads it: '+' is a space and %XX the byte it stands for; none
// when a '%' lacks its two hex digits.
std::optional<std::string> query_unescaped(std::string_view text) {
    std::string plain;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '+') {
            plain += ' ';
        } else if (text[at] != '%') {
            plain += text[at];
        } else if (at + 2 < text.size() && is_hex_digit(static_cast<unsigned char>(text[at + 1])) &&
                   is_hex_digit(static_cast<unsigned char>(text[at + 2]))) {
            plain += static_cast<char>(std::stoi(std::string(text.substr(at + 1, 2)), nullptr, 16));
            at += 2;
        } else {
            return std::nullopt;
        }
    }
    return plain;
}

// The page's `url` when it holds non-empty text without a '..' segment.
const std::string* page_url(const HugoPage& page, ImportReport& report) {
    const std::string* url = nonempty_text(lookup_ci(page.hugo_front_matter, "url"));
    if (url && climbs_up(*url)) {
        report.problems.push_back(::fmt::format("{}: url {} left out, it holds a '..' segment", page.source_path, *url));
        return nullptr;
    }
    return url;
}

}  // namespace

// The address of a page Hugo wrote at `path` below the site (before cleaning): its folder's, or
// with ugly addresses its .html file, cleaned as Hugo cleans the whole path.
std::string written_address(std::string_view path, bool ugly, const HugoSite& site) {
    const std::string joined = clean_path(path);
    // An empty path is the front page's folder, but an ugly one is a file named .html there.
    if (joined.empty()) return ugly ? "/.html" : "/";
    return clean_url_path(ugly ? ::fmt::format("/{}.html", joined) : ::fmt::format("/{}/", joined), site);
}

std::string language_prefix(const HugoPage& page, const HugoSite& site) {
    if (page.file_lang) return "/" + *page.file_lang;
    if (site.default_language_in_subdir) return "/" + site.default_language;
    return {};
}

namespace {

// The address Hugo gave a page of no url: by its section's permalink pattern, which Hugo unescapes
// (a pattern it can't unescape counts for nothing), else by its folder and slug or file name; a
// page named index is at its folder's address.
std::string page_address(const PagePlan& plan) {
    const HugoPage& page = plan.page;
    const HugoSite& site = plan.site;
    const bool ugly = ugly_in(site, plan.first_section);
    const auto pattern = std::ranges::find(site.permalink_patterns, plan.first_section, &std::pair<std::string, std::string>::first);
    if (pattern != site.permalink_patterns.end()) {
        auto path = query_unescaped(expand_permalink(plan, pattern->second));
        // Hugo cuts the name index off the end of the address of a page whose own name it is, for
        // the folder it publishes the page's files in and takes relative aliases from: the page
        // /p/index.html has its files in /p/, and rel on it is /rel.
        if (path && plan.files_address && hugo_base_name(page) == "index" && path->ends_with("index")) {
            return written_address(std::string_view(*path).substr(0, path->size() - 5), false, site);
        }
        if (path) return written_address(*path, ugly, site);
    }
    const std::string name = plan_slug(plan).value_or(page.page_name);
    if (name == "index") return written_address(page.section_folder, false, site);
    return written_address(::fmt::format("{}/{}", page.section_folder, name), ugly, site);
}

// The folders of the list pages with their languages ("FOLDER|LANGUAGE"), the sections below the
// top that Hugo knew of: Hugo 0.111 keeps the sections of each language apart.
using ListFolders = std::set<std::string, std::less<>>;

std::string list_folder_key(std::string_view folder, const HugoPage& page) { return ::fmt::format("{}|{}", folder, page.file_lang.value_or("")); }

// The folder of the section a page lies in: its top folder, or the deepest folder below that holds
// a list page in the page's language.
std::string_view section_of(const HugoPage& page, const ListFolders& list_folders) {
    std::string_view section = page.section_folder;
    while (section.find('/') != std::string_view::npos && !list_folders.contains(list_folder_key(section, page))) {
        section = section.substr(0, section.rfind('/'));
    }
    return section;
}

std::string old_address(const HugoPage& page, const HugoSite& site, const std::string* url,
                        const ListFolders& list_folders, bool files_address = false) {
    // Hugo serves an absolute url as it is and a relative one below the language's folder; a
    // section's it cleans as its paths.
    if (url) {
        const std::string path = absolute_url_path(*url);
        return (url->starts_with('/') ? std::string{} : language_prefix(page, site)) +
               (page.page_kind == HugoPageKind::list_page ? clean_url_path(path, site) : path);
    }
    const std::string_view first = std::string_view(page.section_folder).substr(0, page.section_folder.find('/'));
    std::string path;
    if (page.page_kind == HugoPageKind::home) {
        path = "/";
    } else if (page.page_kind == HugoPageKind::list_page) {
        // Hugo publishes a section's list at /section.html when addresses are ugly.
        path = written_address(page.section_folder, ugly_in(site, first), site);
    } else {
        const std::string_view section = section_of(page, list_folders);
        path = page_address(PagePlan{page, site, first, section, list_folders.contains(list_folder_key(section, page)), files_address});
    }
    return language_prefix(page, site) + path;
}

// Whether Hugo's address of the page was made with its own slug: by a permalink pattern with a
// slug token, or by its folder and slug where its section has no pattern.
bool address_takes_slug(const HugoPage& page, const HugoSite& site) {
    const std::string_view first = std::string_view(page.section_folder).substr(0, page.section_folder.find('/'));
    const auto pattern = std::ranges::find(site.permalink_patterns, first, &std::pair<std::string, std::string>::first);
    if (pattern == site.permalink_patterns.end() || !query_unescaped(pattern->second)) return true;
    for (std::string_view token : {":slug", ":slugorfilename", ":slugorcontentbasename"}) {
        for (std::size_t at = pattern->second.find(token); at != std::string::npos; at = pattern->second.find(token, at + 1)) {
            const std::size_t end = at + token.size();
            if (end == pattern->second.size() || !std::isalnum(static_cast<unsigned char>(pattern->second[end]))) return true;
        }
    }
    return false;
}

// The name of a page's new folder: the slug Hugo gave its address, else its file's name; a slug
// Hugo's address didn't show is no name the site ever published.
std::string folder_name(const HugoPage& page, const HugoSite& site) {
    if (address_takes_slug(page, site)) return text::slugify(page_slug(page).value_or(page.page_name));
    const bool dated_name = page.filename_slug && !page.filename_slug->empty();
    return text::slugify(dated_name ? *page.filename_slug : page.page_name);
}

std::string folder_for(const HugoPage& page, const HugoSite& site, const std::string* url) {
    if (page.page_kind == HugoPageKind::home) return {};
    if (page.page_kind == HugoPageKind::list_page) {
        // A list page keeps the folder of the pages it lists; its url becomes an alias. A tag's
        // page in another language gets a folder of its own: the tag's address belongs to the
        // tag page of the default language.
        const auto place = taxonomy_place(page, site);
        const bool tag_term = place && place->taxonomy == TAGS_FOLDER && place->term;
        if (tag_term && page.file_lang) return ::fmt::format("{}/{}", slug_path(page.section_folder), *page.file_lang);
        return slug_path(page.section_folder);
    }
    std::string name = folder_name(page, site);
    if (name.empty()) name = "page";
    const std::string section = slug_path(page.section_folder);
    std::string folder = section.empty() ? name : ::fmt::format("{}/{}", section, name);
    if (!url) return folder;
    std::string_view rest = page.old_url;
    const std::string prefix = language_prefix(page, site);
    if (!prefix.empty() && rest.starts_with(prefix)) rest.remove_prefix(prefix.size());
    if (!rest.ends_with('/')) {
        // Of a page Hugo didn't render it published the files alone, in the folder of its url's
        // file: that is the new folder, so no address shows the slug or name of the page.
        if (page.decision.hugo != HugoFate::files_only) return folder;
        rest = rest.substr(0, rest.rfind('/') + 1);
        if (rest == "/") return folder;
    }
    std::vector<std::string> slugs;
    for (std::string_view segment : split_segments(rest)) {
        slugs.push_back(text::slugify(segment));
        if (slugs.back().empty() || slugs.back().size() > LONGEST_NAME) return folder;
    }
    return ::fmt::format("{}", ::fmt::join(slugs, "/"));
}

}  // namespace

// Aliases resolve as Hugo resolves them. A relative one is taken against the folder that holds
// the page's address, so old-name on /posts/hello/ or on /posts/hello.html is /posts/old-name/.
// Hugo then cleans the path: '.' and '..' segments go, and '..' stops at the top of the site, so
// ../old on /posts/hello/ is /old/. With ugly addresses Hugo writes every alias as a .html file:
// /old/ is served at /old.html.
std::string alias_address(std::string_view alias, std::string_view old_url, bool ugly_urls) {
    std::string address(alias);
    if (alias.empty() || !alias.starts_with('/')) {
        std::string_view base = old_url;
        if (base.ends_with('/')) base.remove_suffix(1);
        const std::size_t slash = base.rfind('/');
        address = (slash == std::string_view::npos ? std::string("/") : std::string(base.substr(0, slash + 1))) + address;
    }
    const bool folder = address.ends_with('/');
    address = "/" + clean_path(address);
    if (folder && address != "/") address += '/';
    if (ugly_urls) {
        while (address.size() > 1 && address.ends_with('/')) address.pop_back();
        if (address != "/" && !address.ends_with(".html")) address += ".html";
    } else if (!address.ends_with('/') && !address.ends_with(".html") && !address.ends_with(".htm")) {
        address += '/';
    }
    return address;
}

namespace {

void add_alias(HugoPage& page, std::string address, std::string_view new_address) {
    if (address == new_address) return;
    if (std::find(page.page_aliases.begin(), page.page_aliases.end(), address) != page.page_aliases.end()) return;
    page.page_aliases.push_back(std::move(address));
}

void note_climbing_alias(const HugoPage& page, std::string_view alias, ImportReport& report) {
    report.problems.push_back(::fmt::format("{}: alias {} left out, it holds a '..' segment", page.source_path, alias));
}

// A text too long to show whole: its start and its length.
std::string shortened(std::string_view text) {
    constexpr std::size_t shown = 60;
    if (text.size() <= shown + 20) return std::string(text);
    std::size_t cut = shown;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return ::fmt::format("{}... ({} bytes)", text.substr(0, cut), text.size());
}

void note_long_address(const HugoPage& page, std::string_view what, std::string_view address, ImportReport& report) {
    report.problems.push_back(
        ::fmt::format("{}: {} {} left out, too long for the file system", page.source_path, what, shortened(address)));
}

// A url or slug that would give the page a folder or an address the file system can't hold is
// left out, so the page is placed by its section and file name.
void leave_out_long_addresses(HugoPage& page, ImportReport& report) {
    for (std::string_view key : {"url", "slug"}) {
        // The page is not const, so its own front matter may be changed through the lookup.
        auto* value = const_cast<HugoValue*>(lookup_ci(page.hugo_front_matter, key));
        const std::string* text = nonempty_text(value);
        if (!text) continue;
        const bool fits = key == "url" ? fits_file_system(absolute_url_path(*text))
                                       : std::max(text::slugify(*text).size(), sanitized_path(*text, false, false).size()) <= LONGEST_NAME;
        if (fits) continue;
        note_long_address(page, key, *text, report);
        report.problems.back() += key == "url" ? "; the page is imported at its section's address" : "; the page is named after its file";
        *value = HugoValue{std::string{}};
    }
}

// Gives the page the address Hugo wrote it at, and the folder Hugo published its files in where
// that is elsewhere.
void place_old_address(HugoPage& page, const HugoSite& site, const ListFolders& list_folders, const std::string* url) {
    page.old_url = old_address(page, site, url, list_folders);
    const std::optional<std::string> slug = page_slug(page);
    const bool spaced_slug = page.bundle_folder && slug && std::isspace(static_cast<unsigned char>(slug->back()));
    if (!url && page.page_kind == HugoPageKind::page && (spaced_slug || hugo_base_name(page) == "index")) {
        std::string files_url = old_address(page, site, url, list_folders, true);
        if (files_url != page.old_url) page.files_url = std::move(files_url);
    }
}

void place_page(HugoPage& page, const HugoSite& site, const ListFolders& list_folders,
                std::map<std::string, std::string>& folder_claims, ImportReport& report) {
    const std::string* url = page.page_kind != HugoPageKind::home ? page_url(page, report) : nullptr;
    place_old_address(page, site, list_folders, url);
    page.new_folder = folder_for(page, site, url);
    const std::string lang = page.file_lang.value_or("");
    if (auto held = folder_claims.find(::fmt::format("{}|{}", page.new_folder, lang)); held != folder_claims.end()) {
        int n = 2;
        while (folder_claims.contains(::fmt::format("{}-{}|{}", page.new_folder, n, lang))) ++n;
        report.problems.push_back(::fmt::format("{} and {} want the same folder; {} got content/{}-{}/", page.source_path,
                                                held->second, page.source_path, page.new_folder, n));
        page.new_folder = ::fmt::format("{}-{}", page.new_folder, n);
    }
    folder_claims[::fmt::format("{}|{}", page.new_folder, lang)] = page.source_path;
}

// The build publishes one page file of each folder at the folder's address; a language version
// it chooses (a folder without a page of the default language) must not get an alias there, and
// a folder of language versions that it can't choose from would fail the build.
void mark_folder_addresses(std::vector<HugoPage>& pages) {
    std::map<std::string_view, std::vector<std::size_t>> folders;
    for (std::size_t index = 0; index < pages.size(); ++index) folders[pages[index].new_folder].push_back(index);
    const auto file_name = [&](std::size_t index) {
        const auto& lang = pages[index].file_lang;
        return lang ? ::fmt::format("index.{}.md", *lang) : std::string("index.md");
    };
    // The tags page that the import writes when pages have tags is the main version of its folder.
    const bool tags_page = std::ranges::any_of(pages, has_tags);
    for (const auto& [folder, indexes] : folders) {
        std::vector<std::string> names;
        for (std::size_t index : indexes) names.push_back(file_name(index));
        if (tags_page && folder == TAGS_FOLDER) names.emplace_back("index.md");
        const auto chosen = content::main_version_name(names, Config{}.lang);
        if (!chosen) {
            pages[indexes.front()].language_place = LanguagePlace::main_file;
            continue;
        }
        for (std::size_t index : indexes) {
            if (pages[index].file_lang && chosen == file_name(index)) pages[index].language_place = LanguagePlace::folder_address;
        }
    }
}

// The address relative aliases are taken against: the folder Hugo published the page's files in
// where that isn't the page's own address (rel on /p/index.html, whose files are in /p/, is /rel).
// Hugo takes a `url` with a '.' anywhere for a file's address: the page's folder is then the one
// that holds the file, so ../ or a plain name start one level higher (rel on /moved/x.html is /rel/).
std::string_view relative_alias_base(const HugoPage& page) {
    std::string_view address = page.old_url;
    const std::string* url = page.page_kind != HugoPageKind::home ? nonempty_text(lookup_ci(page.hugo_front_matter, "url")) : nullptr;
    if (!url && page.files_url) return *page.files_url;
    if (!url || url->ends_with('/') || url->find('.') == std::string::npos || climbs_up(*url)) return address;
    if (address.ends_with('/')) address.remove_suffix(1);
    return address.substr(0, address.rfind('/') + 1);
}

// An HTML redirect works in place of a folder's page or an .html file; written into humans.txt or
// feed.xml, nothing would follow it.
bool redirect_can_stand_in(std::string_view address) {
    return address.ends_with('/') || address.ends_with(".html") || address.ends_with(".htm");
}

void add_page_aliases(HugoPage& page, const HugoSite& site, ImportReport& report) {
    // Hugo served no address of a disabled language, so none needs a redirect.
    if (language_disabled(page, site)) return;
    const std::string address = new_address(page);
    if (address != page.old_url) {
        if (climbs_up(page.old_url)) {
            note_climbing_alias(page, page.old_url, report);
        } else if (!fits_file_system(page.old_url)) {
            note_long_address(page, "old address", page.old_url, report);
        } else if (!redirect_can_stand_in(page.old_url)) {
            if (!is_unpublished(page)) {
                report.problems.push_back(::fmt::format(
                    "{}: Hugo published the page as the file {}, which no redirect can stand in for; it is at {} now", page.source_path,
                    page.old_url, address));
            }
        } else {
            page.page_aliases.push_back(page.old_url);
            report.alias_pairs.emplace_back(page.old_url, address);
        }
    }
    if (page.page_kind == HugoPageKind::home && !page.file_lang && redirects_main_language(site)) {
        add_alias(page, ::fmt::format("/{}/", site.default_language), address);
    }
    const HugoValue* aliases = lookup_ci(page.hugo_front_matter, "aliases");
    const auto list = aliases ? value_string_list(*aliases) : std::nullopt;
    for (const std::string& alias : list.value_or(std::vector<std::string>{})) {
        std::string alias_path = alias_address(alias, relative_alias_base(page), site.ugly_urls);
        if (climbs_up(alias_path)) {
            note_climbing_alias(page, alias, report);
        } else if (alias_path == "/") {
            // Hugo refuses to build a site with such an alias; a redirect there would hide the front page.
            report.problems.push_back(::fmt::format("{}: alias {} left out, it leads to the front page", page.source_path, alias));
        } else if (!fits_file_system(alias_path)) {
            note_long_address(page, "alias", alias, report);
        } else {
            add_alias(page, std::move(alias_path), address);
        }
    }
}

// The settings for the pages of each language, made once: a language may set its own address
// settings.
class LanguageSites {
public:
    explicit LanguageSites(const HugoSite& site) : site_(site) {}
    const HugoSite& of(const HugoPage& page) {
        const std::string language = page.file_lang.value_or(site_.default_language);
        auto found = sites_.find(language);
        if (found == sites_.end()) found = sites_.emplace(language, language_site(site_, language)).first;
        return found->second;
    }

private:
    const HugoSite& site_;
    std::map<std::string, HugoSite, std::less<>> sites_;
};

}  // namespace

std::vector<std::string> list_addresses(std::span<const HugoPage> pages, const HugoSite& site) {
    const auto disabled = [&](std::string_view kind) { return std::ranges::find(site.disabled_kinds, kind) != site.disabled_kinds.end(); };
    // The sections with a list page of their own in a language: "FOLDER|LANGUAGE".
    const auto list_key = [](std::string_view folder, const HugoPage& page) { return ::fmt::format("{}|{}", folder, page.file_lang.value_or("")); };
    std::set<std::string, std::less<>> listed;
    for (const HugoPage& page : pages) {
        if (page.page_kind == HugoPageKind::list_page) listed.insert(list_key(page.section_folder, page));
    }
    std::set<std::string> addresses;
    // Hugo wrote a front page for every language it published.
    if (!disabled("home")) {
        addresses.insert(site.default_language_in_subdir ? ::fmt::format("/{}/", site.default_language) : "/");
        for (const std::string& language : site.site_languages) {
            const bool off = std::ranges::find(site.disabled_languages, language, &std::pair<std::string, std::string>::first) !=
                             site.disabled_languages.end();
            if (language != site.default_language && !off) addresses.insert(::fmt::format("/{}/", language));
        }
    }
    LanguageSites sites{site};
    for (const HugoPage& page : pages) {
        const bool known_language = !page.file_lang || std::ranges::find(site.site_languages, *page.file_lang) != site.site_languages.end();
        // A page Hugo only didn't render (headless, _build render = never) was in its tree all the same.
        const bool in_tree = !is_unpublished(page) || page.decision.certainty == Certainty::raced || page.decision.hugo == HugoFate::files_only;
        if (!in_tree || language_disabled(page, site) || !known_language) continue;
        const std::string prefix = language_prefix(page, site);
        const std::string_view top = std::string_view(page.section_folder).substr(0, page.section_folder.find('/'));
        if (top.empty() || disabled("section")) continue;
        if (listed.contains(list_key(top, page))) {
            addresses.insert(prefix + written_address(top, ugly_in(sites.of(page), top), sites.of(page)));
        } else {
            // Hugo named a section without a page file of its own in lower case.
            HugoSite lower_case = sites.of(page);
            lower_case.lowercase_paths = true;
            addresses.insert(prefix + written_address(top, ugly_in(lower_case, textutil::to_lower(top)), lower_case));
        }
    }
    return {addresses.begin(), addresses.end()};
}

namespace {

// The sections of the list pages of all the lists: a section whose list page qel can't convert
// (_index.org) or doesn't read was a section for Hugo all the same.
ListFolders list_folders_of(std::initializer_list<std::span<const HugoPage>> lists) {
    ListFolders list_folders;
    for (std::span<const HugoPage> pages : lists) {
        for (const HugoPage& page : pages) {
            if (page.page_kind == HugoPageKind::list_page) list_folders.insert(list_folder_key(page.section_folder, page));
        }
    }
    return list_folders;
}

}  // namespace

void hugo_permalink(std::vector<HugoPage>& pages, const HugoSite& site, ImportReport& report, std::span<const HugoPage> unconverted,
                    std::span<const HugoPage> unread_list_pages) {
    const ListFolders list_folders = list_folders_of({pages, unconverted, unread_list_pages});
    LanguageSites sites{site};
    std::map<std::string, std::string> folder_claims;
    for (HugoPage& page : pages) {
        leave_out_long_addresses(page, report);
        place_page(page, sites.of(page), list_folders, folder_claims, report);
    }
    mark_folder_addresses(pages);
    for (HugoPage& page : pages) add_page_aliases(page, sites.of(page), report);
    const bool front_page = std::ranges::any_of(pages, [](const HugoPage& page) { return page.page_kind == HugoPageKind::home && !page.file_lang; });
    if (redirects_main_language(site) && !front_page) {
        report.problems.push_back(redirect_without_front_page_line(site));
    }
}

void place_language_versions(std::vector<HugoPage>& versions, std::span<const HugoPage> pages, const HugoSite& site,
                             std::span<const HugoPage> unconverted, std::span<const HugoPage> unread_list_pages) {
    const ListFolders list_folders = list_folders_of({pages, unconverted, unread_list_pages});
    LanguageSites sites{site};
    // The lines on a url it can't take name the page the versions copy already.
    ImportReport unused;
    for (HugoPage& version : versions) {
        const std::string* url = version.page_kind != HugoPageKind::home ? page_url(version, unused) : nullptr;
        place_old_address(version, sites.of(version), list_folders, url);
    }
}

std::vector<std::string> hugo_alias_addresses(const HugoPage& page, const HugoSite& site) {
    std::vector<std::string> addresses;
    if (language_disabled(page, site)) return addresses;
    const HugoValue* aliases = lookup_ci(page.hugo_front_matter, "aliases");
    for (const std::string& alias : (aliases ? value_string_list(*aliases) : std::nullopt).value_or(std::vector<std::string>{})) {
        std::string address = alias_address(alias, relative_alias_base(page), site.ugly_urls);
        // Hugo builds no site with an alias of the front page, and the page itself stands at its own address.
        if (address == "/" || address == page.old_url || std::ranges::find(addresses, address) != addresses.end()) continue;
        addresses.push_back(std::move(address));
    }
    return addresses;
}

void place_unconverted_pages(std::vector<HugoPage>& unconverted, std::span<const HugoPage> pages, const HugoSite& site,
                             std::span<const HugoPage> unread_list_pages) {
    const ListFolders list_folders = list_folders_of({pages, unconverted, unread_list_pages});
    LanguageSites sites{site};
    // Their folders and notes belong to no new page: the new site doesn't have them.
    std::map<std::string, std::string> folder_claims;
    ImportReport unused;
    for (HugoPage& page : unconverted) {
        place_page(page, sites.of(page), list_folders, folder_claims, unused);
        add_page_aliases(page, sites.of(page), unused);
    }
}

}  // namespace qel::hugo
