// The heading pass of the Hugo import: Hugo's heading ids kept as old ids where ours differ,
// links between imported pages moved to our ids, and relative links and links to the files of
// moved page bundles led where they led on the Hugo site.
#include <algorithm>
#include <array>
#include <unordered_map>

#include <fmt/format.h>

#include "checks.h"
#include "diag.h"
#include "frontmatter.h"
#include "htmlscan.h"
#include "hugo_addresses.h"
#include "hugo_bundles.h"
#include "hugo_import.h"
#include "links.h"
#include "markdown.h"
#include "markdown/parser.h"
#include "paths.h"
#include "text.h"

namespace qel::hugo {
namespace {

namespace fs = std::filesystem;
using markdown::MdEvent;
using markdown::TocEntry;

struct PageFile {
    std::string text;
    std::size_t body_start = 0;
    std::string_view body() const { return std::string_view(text).substr(body_start); }
};

std::optional<PageFile> read_page_file(const fs::path& path) {
    auto read = paths::read_file(path);
    auto* text = std::get_if<std::string>(&read);
    if (!text) return std::nullopt;
    PageFile file{std::move(*text)};
    const auto split = frontmatter::split_front_matter(file.text);
    const auto* found = std::get_if<FrontFound>(&split);
    if (!found) return std::nullopt;
    file.body_start = found->body_start;
    return file;
}

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        lines.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return lines;
        start = end + 1;
    }
}

// Hugo id to our id, for the headings whose ids differ.
using ChangedAnchors = std::map<std::string, std::string>;

struct SiteAnchors {
    std::map<std::string, ChangedAnchors> changed;            // by new address
    std::map<std::string, std::set<std::string>> heading_ids;  // by new address
};

struct HeadingIds {
    std::string ours;
    std::string hugos;
    // Among the lines of the body: the heading's last line of text, where an attribute block goes.
    std::size_t line = 0;
    bool explicit_id = false;

    bool differ() const { return !explicit_id && ours != hugos; }
};

// A setext heading spans its text and the underline below it.
bool is_setext(std::string_view text, const MdEvent& heading) {
    std::string_view range = text.substr(heading.start, heading.end - heading.start);
    while (range.ends_with('\n') || range.ends_with('\r')) range.remove_suffix(1);
    return range.find('\n') != std::string_view::npos;
}

// Where the last line of a heading's text begins: Hugo makes the id from that line alone.
std::size_t last_text_line_start(std::string_view text, std::span<const MdEvent> inside) {
    std::size_t start = inside.front().start;
    std::size_t end = start;
    for (const MdEvent& event : inside) end = std::max(end, event.end);
    const std::size_t feed = text.substr(start, end - start).rfind('\n');
    if (feed == std::string_view::npos) return start;
    // The first event on that line, past any block quote markers in front of it.
    std::size_t line_start = end;
    for (const MdEvent& event : inside) {
        if (event.start > start + feed) line_start = std::min(line_start, event.start);
    }
    return line_start;
}

// Our id and Hugo's of every heading of a body, in order.
std::vector<HeadingIds> heading_ids(std::string_view body, std::string_view style) {
    const std::string text = markdown::preprocess_source(std::string(body));
    std::vector<MdEvent> parsed = md::parse(text);
    std::vector<HeadingIds> headings;
    std::vector<std::string> sources;
    diag::LineIndex lines(text);
    for (std::size_t index = 0; index < parsed.size(); ++index) {
        const MdEvent& event = parsed[index];
        if (!event.is_start(md::Tag::Heading)) continue;
        std::size_t end = index + 1;
        while (end < parsed.size() && !parsed[end].is_end(md::Tag::Heading)) ++end;
        const std::span<const MdEvent> inside(parsed.data() + index + 1, end - index - 1);
        std::size_t line_start = event.start;
        if (!inside.empty()) {
            line_start = last_text_line_start(text, inside);
            const std::size_t line_end = std::min(text.find('\n', line_start), text.size());
            sources.push_back(hugo_heading_source(std::string_view(text).substr(line_start, line_end - line_start), !is_setext(text, event)));
        } else {
            sources.emplace_back();
        }
        headings.push_back({{}, {}, lines.line_column(line_start).first - std::size_t{1}, event.extra().id.has_value()});
    }
    std::vector<MdEvent> events = markdown::merge_text_events(markdown::strip_html_comments(std::move(parsed)));
    std::vector<TocEntry> toc;
    markdown::assign_heading_ids(events, toc);
    UsedIds used;
    std::size_t heading = 0;
    for (const MdEvent& event : events) {
        if (!event.is_start(md::Tag::Heading)) continue;
        HeadingIds& ids = headings[heading];
        ids.ours = *event.extra().id;
        if (ids.explicit_id) {
            used.ids.insert(ids.ours);
            ids.hugos = ids.ours;
        } else {
            ids.hugos = unique_hugo_id(hugo_heading_id(sources[heading], style), used);
        }
        ++heading;
    }
    return headings;
}

std::string joined_lines(std::span<const std::string> lines) { return ::fmt::format("{}", ::fmt::join(lines, "\n")); }

// Headings whose Hugo id is another heading's id, and that heading: as an old id it would be
// doubled, so both take Hugo's ids as their own ({#intro-1}).
std::set<std::size_t> doubling_headings(std::span<const HeadingIds> headings) {
    std::map<std::string, std::size_t> owners;
    for (std::size_t index = 0; index < headings.size(); ++index) owners.emplace(headings[index].ours, index);
    std::set<std::size_t> involved;
    for (std::size_t index = 0; index < headings.size(); ++index) {
        if (!headings[index].differ()) continue;
        const auto owner = owners.find(headings[index].hugos);
        if (owner == owners.end() || headings[owner->second].explicit_id) continue;
        involved.insert(index);
        involved.insert(owner->second);
    }
    return involved;
}

// How many headings answer to the Hugo id they were given, as their id or as an old id.
std::size_t count_kept(std::string_view body, const std::map<std::size_t, std::string>& given) {
    std::size_t heading = 0;
    std::size_t kept = 0;
    for (const MdEvent& event : md::parse(markdown::preprocess_source(std::string(body)))) {
        if (!event.is_start(md::Tag::Heading)) continue;
        const auto wanted = given.find(heading++);
        if (wanted == given.end()) continue;
        const auto& attributes = event.extra().attributes;
        if (event.extra().id == wanted->second || std::ranges::any_of(attributes, [&](const md::Attribute& attribute) {
                return attribute.key == "old-id" && attribute.value == wanted->second;
            })) {
            ++kept;
        }
    }
    return kept;
}

// Keeps Hugo's id on every heading of one page whose id differs: as an old id, or as its id where
// an old id would double another; gives the new body when a heading changed.
std::optional<std::string> mark_headings(std::string_view body, std::string_view style, ChangedAnchors& changed,
                                         std::set<std::string>& our_ids, ImportReport& report) {
    std::vector<std::string> lines = split_lines(body);
    std::vector<HeadingIds> headings = heading_ids(body, style);
    // Heading number to the Hugo id it is given.
    std::map<std::size_t, std::string> given;
    // Each round gives at least one more heading an id of its own, so the rounds end.
    for (std::set<std::size_t> involved; !(involved = doubling_headings(headings)).empty();) {
        for (std::size_t index : involved) {
            const HeadingIds& ids = headings[index];
            if (ids.line >= lines.size()) continue;
            lines[ids.line] = add_heading_attribute(lines[ids.line], "#" + ids.hugos);
            given[index] = ids.hugos;
        }
        const std::vector<HeadingIds> before = std::exchange(headings, heading_ids(joined_lines(lines), style));
        if (std::ranges::count_if(headings, &HeadingIds::explicit_id) == std::ranges::count_if(before, &HeadingIds::explicit_id)) break;
    }
    std::set<std::string> ids;
    for (const HeadingIds& heading : headings) ids.insert(heading.ours);
    for (std::size_t index = 0; index < headings.size(); ++index) {
        const HeadingIds& heading = headings[index];
        our_ids.insert(heading.ours);
        if (!heading.differ() || heading.line >= lines.size() || ids.contains(heading.hugos)) continue;
        lines[heading.line] = add_heading_attribute(lines[heading.line], "old-id=" + heading.hugos);
        changed[heading.hugos] = heading.ours;
        given[index] = heading.hugos;
    }
    if (given.empty()) return std::nullopt;
    std::string marked = joined_lines(lines);
    report.old_id_headings += count_kept(marked, given);
    return marked;
}

// A changed URL: its fragment moved to our id, its path to a page file's new place, or a relative
// path to where it led on the Hugo site.
struct NewUrl {
    std::string text;
    bool to_file = false;
    bool relative = false;
    bool anchor = false;
};

struct UrlEdit {
    std::size_t pos = 0;
    std::size_t length = 0;
    NewUrl url;
};

bool is_top(std::string_view fragment) {
    return fragment.size() == 3 && std::tolower(static_cast<unsigned char>(fragment[0])) == 't' &&
           std::tolower(static_cast<unsigned char>(fragment[1])) == 'o' && std::tolower(static_cast<unsigned char>(fragment[2])) == 'p';
}

// Where the Hugo site's addresses lead in the new project.
struct HugoTargets {
    // A page's Hugo address or alias to its new address.
    std::map<std::string, std::string> pages;
    // The Hugo address of a page bundle, a section or the front page to the page's new folder,
    // where the files Hugo published beside it are now.
    std::map<std::string, std::string> file_folders;
    // A loose content file's Hugo address to its new one.
    std::map<std::string, std::string> loose_files;
    // The Hugo site's static files, which keep their addresses.
    std::set<std::string, std::less<>> static_files;
    // Those of `pages` that are a page kept back's, and those of `file_folders` that are the folder
    // of one whose files Hugo didn't publish, to the page's source path: a published page's links
    // there are left as written, since the new folder of such a page is no address of the new
    // site. Apart, as the files of a page kept back may stay published at its address.
    std::map<std::string, std::string> kept_back_pages;
    std::map<std::string, std::string> kept_back_folders;
};

// A published page's link left as written as it leads to a page kept back.
struct KeptBackLink {
    std::string link;
    // Where the new site resolves it to, decoded.
    std::string leads_to;
    // The source path of the page it led to on the Hugo site.
    std::string page;
};

struct LinkContext {
    const SiteAnchors& anchors;
    const std::map<std::string, std::string>& moved;
    const HugoTargets& targets;
    const fs::path& content_folder;
    std::string own_address;
    // The page's address on the Hugo site, where its relative links led from.
    std::string old_address;
    // What the new site resolves the page's relative links against: its folder's address.
    std::string link_base;
    // Whether the page is published: only then are its links to pages kept back left as written,
    // each noted here.
    bool published;
    std::vector<KeptBackLink>& kept_back_links;
};

// The file of a page bundle at `file` below the page's new folder, when the import copied it there.
bool bundle_file_copied(const LinkContext& context, std::string_view new_folder, std::string_view file) {
    const fs::path copied = (context.content_folder / new_folder / file).lexically_normal();
    std::error_code error;
    return !file.empty() && lies_inside(context.content_folder.lexically_normal(), copied) && fs::is_regular_file(copied, error);
}

// A decoded site path as page addresses are written: without a final index.html, and with a '/'
// after a last segment that names no file.
std::string page_key(std::string_view path) {
    std::string key(path);
    if (key.ends_with("/index.html")) key.resize(key.size() - 10);
    const std::size_t slash = key.rfind('/');
    if (!key.ends_with('/') && key.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos) key += '/';
    return key;
}

// The source path of the page kept back that a decoded address of the Hugo site led to, or to
// whose folder; none when a published page's address or folder is nearer.
const std::string* kept_back_target(const HugoTargets& targets, const std::string& decoded) {
    const auto kept_back = [](const std::map<std::string, std::string>& kept_back_of_kind, const std::string& key) {
        const auto found = kept_back_of_kind.find(key);
        return found == kept_back_of_kind.end() ? nullptr : &found->second;
    };
    const std::string key = page_key(decoded);
    if (targets.pages.contains(key)) return kept_back(targets.kept_back_pages, key);
    for (std::size_t slash = decoded.rfind('/'); slash != std::string::npos && slash > 0; slash = decoded.rfind('/', slash - 1)) {
        const std::string folder = decoded.substr(0, slash + 1);
        if (targets.file_folders.contains(folder)) return kept_back(targets.kept_back_folders, folder);
    }
    return nullptr;
}

// Whether a published page's link, `path` its path, led to a page kept back or its files (the
// decoded `led_to`), where it is left as written; it is noted.
bool left_to_kept_back(const LinkContext& context, std::string_view url, std::string_view path, const std::string& led_to) {
    const std::string* kept_back = context.published ? kept_back_target(context.targets, led_to) : nullptr;
    if (!kept_back) return false;
    context.kept_back_links.push_back(
        {std::string(url), checks::percent_decode_path(links::resolve_link(context.link_base, path)), *kept_back});
    return true;
}

// The new address of a file Hugo published beside a page, at `path` below the page's old address,
// when the import copied it into the page's new folder. The nearest page first: a page's address
// may lie below another's.
std::optional<std::string> moved_file_target(const LinkContext& context, std::string_view path) {
    for (std::size_t slash = path.rfind('/'); slash != std::string_view::npos && slash > 0; slash = path.rfind('/', slash - 1)) {
        const auto folder = context.targets.file_folders.find(std::string(path.substr(0, slash + 1)));
        if (folder == context.targets.file_folders.end()) continue;
        const std::string_view file = path.substr(slash + 1);
        if (bundle_file_copied(context, folder->second, file)) return ::fmt::format("{}{}", folder_address(folder->second), file);
    }
    return std::nullopt;
}

// A link to a file of a page bundle or a section at the page's old address, such as
// /en/posts/b/photo.png with the language in front: the file is now in the page's new folder.
std::optional<NewUrl> moved_file_url(const LinkContext& context, std::string_view url) {
    const std::string_view path = url.substr(0, url.find('?'));
    if (!path.starts_with('/') || path.ends_with('/')) return std::nullopt;
    if (left_to_kept_back(context, url, path, checks::percent_decode_path(path))) return std::nullopt;
    const std::optional<std::string> target = moved_file_target(context, path);
    if (!target) return std::nullopt;
    std::string moved = ::fmt::format("{}{}", *target, url.substr(path.size()));
    if (moved == url) return std::nullopt;
    return NewUrl{std::move(moved), true};
}

// The new address of what a decoded address of the Hugo site led to: a page, a file of a page
// bundle, a loose content file or a static file; none when it led nowhere there.
std::optional<std::string> new_target(const LinkContext& context, const std::string& decoded) {
    const HugoTargets& targets = context.targets;
    if (auto page = targets.pages.find(page_key(decoded)); page != targets.pages.end()) return page->second;
    if (auto file = moved_file_target(context, decoded)) return file;
    if (auto loose = targets.loose_files.find(decoded); loose != targets.loose_files.end()) return loose->second;
    if (targets.static_files.contains(std::string_view(decoded).substr(1))) return decoded;
    return std::nullopt;
}

// Each segment of a new address escaped as a link writes it.
std::string escaped_address(std::string_view address) {
    std::string escaped;
    for (std::size_t start = 0;;) {
        const std::size_t slash = address.find('/', start);
        escaped += percent_encode(address.substr(start, slash - start));
        if (slash == std::string_view::npos) return escaped;
        escaped += '/';
        start = slash + 1;
    }
}

// A relative link moved to the new address of what it led to on the Hugo site, when the page's
// new place would lead it elsewhere; its query and fragment stay. None for every other link, and
// for one to a page kept back, which is noted.
std::optional<std::string> moved_relative_url(const LinkContext& context, std::string_view url) {
    const auto [path, suffix] = links::split_url_suffix(url);
    if (path.empty() || path.starts_with('/') || !links::resolve_link("/", path).starts_with('/')) return std::nullopt;
    const std::string led_to = checks::percent_decode_path(links::resolve_link(links::url_folder(context.old_address), path));
    if (left_to_kept_back(context, url, path, led_to)) return std::nullopt;
    const std::optional<std::string> target = new_target(context, led_to);
    if (!target) return std::nullopt;
    const std::string leads_to = checks::percent_decode_path(links::resolve_link(context.link_base, path));
    if (page_key(leads_to) == page_key(*target)) return std::nullopt;
    return links::relative_url(context.link_base, escaped_address(*target)) + std::string(suffix);
}

// The URL with its fragment moved to our id; none when it stays.
std::optional<NewUrl> anchored_url(const LinkContext& context, std::string_view url) {
    const std::size_t hash = url.find('#');
    if (hash == std::string_view::npos) return std::nullopt;
    const std::string_view path = url.substr(0, hash);
    const std::string fragment(url.substr(hash + 1));
    std::string target = path.empty() ? context.own_address : links::resolve_link(context.link_base, path);
    if (target == "index.html" || target.ends_with("/index.html")) target.resize(target.size() - 10);
    if (auto moved = context.moved.find(target); moved != context.moved.end()) target = moved->second;
    if (!target.ends_with('/')) target += '/';
    const auto ids = context.anchors.heading_ids.find(target);
    if (is_top(fragment) && (ids == context.anchors.heading_ids.end() || !ids->second.contains(fragment))) {
        return NewUrl{::fmt::format("{}#", path), false, false, true};
    }
    const auto changed = context.anchors.changed.find(target);
    if (changed == context.anchors.changed.end()) return std::nullopt;
    const auto id = changed->second.find(fragment);
    if (id == changed->second.end()) return std::nullopt;
    return NewUrl{::fmt::format("{}#{}", path, id->second), false, false, true};
}

// The URL with a relative path moved to where it led on the Hugo site, then its fragment moved
// to our id, or, written from the site's root, moved to a page file's new place; none when it stays.
std::optional<NewUrl> changed_url(const LinkContext& context, std::string_view url, bool image = false) {
    const std::optional<std::string> relative = moved_relative_url(context, url);
    const std::string_view current = relative ? std::string_view(*relative) : url;
    std::optional<NewUrl> changed = image ? std::nullopt : anchored_url(context, current);
    if (changed) {
        changed->relative = relative.has_value();
        return changed;
    }
    if (relative) return NewUrl{*relative, false, true};
    return moved_file_url(context, url);
}

// Where a URL of an HTML range stands first between double quotes, else between single quotes.
// Each text between two quotes of a kind is placed once, so that the many URLs of a long block
// cost no search of the block each.
class QuotedUrls {
public:
    explicit QuotedUrls(std::string_view range) : range_(range) {
        for (std::size_t kind = 0; kind < QUOTES.size(); ++kind) {
            for (std::size_t open = range.find(QUOTES[kind]), close; open != std::string_view::npos; open = close) {
                close = range.find(QUOTES[kind], open + 1);
                if (close == std::string_view::npos) break;
                first_[kind].try_emplace(range.substr(open + 1, close - open - 1), open + 1);
            }
        }
    }

    std::optional<std::size_t> locate(std::string_view url) const {
        for (std::size_t kind = 0; kind < QUOTES.size(); ++kind) {
            if (url.find(QUOTES[kind]) != std::string_view::npos) {
                const std::size_t found = range_.find(::fmt::format("{0}{1}{0}", QUOTES[kind], url));
                if (found != std::string_view::npos) return found + 1;
            } else if (const auto found = first_[kind].find(url); found != first_[kind].end()) {
                return found->second;
            }
        }
        return std::nullopt;
    }

private:
    static constexpr std::array<char, 2> QUOTES{'"', '\''};
    std::string_view range_;
    std::array<std::unordered_map<std::string_view, std::size_t>, 2> first_;
};

std::vector<UrlEdit> link_edits(const LinkContext& context, std::string_view body) {
    std::vector<UrlEdit> edits;
    for (const MdEvent& event : md::parse(body)) {
        const std::string_view range = body.substr(std::min(event.start, body.size()), event.end - std::min(event.start, event.end));
        const bool image = event.is_start(md::Tag::Image);
        if (image || event.is_start(md::Tag::Link)) {
            if (auto url = changed_url(context, event.text, image)) {
                const std::size_t found = range.rfind(event.text);
                if (found != std::string_view::npos) edits.push_back({event.start + found, event.text.size(), std::move(*url)});
            }
        } else if (event.kind == md::EventKind::Html || event.kind == md::EventKind::InlineHtml) {
            std::optional<QuotedUrls> quoted;
            for (const auto& html_url : htmlscan::collect_urls(event.text)) {
                auto url = changed_url(context, html_url.url);
                if (!url) continue;
                if (!quoted) quoted.emplace(range);
                if (const auto found = quoted->locate(html_url.url)) {
                    edits.push_back({event.start + *found, html_url.url.size(), std::move(*url)});
                }
            }
        }
    }
    return edits;
}

}  // namespace

std::set<std::string> linked_site_paths(std::string_view body) {
    std::set<std::string> paths;
    const auto add = [&](std::string_view url) {
        if (!url.starts_with('/') || url.starts_with("//")) return;
        std::string path = checks::percent_decode_path(url.substr(1, url.find_first_of("?#") - 1));
        if (!path.empty()) paths.insert(std::move(path));
    };
    for (const MdEvent& event : md::parse(body)) {
        if (event.is_start(md::Tag::Image) || event.is_start(md::Tag::Link)) add(event.text);
        if (event.kind == md::EventKind::Html || event.kind == md::EventKind::InlineHtml) {
            for (const auto& html_url : htmlscan::collect_urls(event.text)) add(html_url.url);
        }
    }
    return paths;
}

namespace {

// The body with the edits applied in order of position; overlapping ones are dropped. Each
// applied edit is counted in the report.
std::string apply_edits(std::string_view body, std::vector<UrlEdit> edits, ImportReport& report) {
    std::stable_sort(edits.begin(), edits.end(), [](const UrlEdit& a, const UrlEdit& b) { return a.pos < b.pos; });
    std::string out;
    std::size_t pos = 0;
    for (const UrlEdit& edit : edits) {
        if (edit.pos < pos) continue;
        out.append(body.substr(pos, edit.pos - pos));
        out += edit.url.text;
        pos = edit.pos + edit.length;
        if (edit.url.to_file) ++report.moved_file_links;
        if (edit.url.relative) ++report.moved_relative_links;
        if (edit.url.anchor) ++report.changed_links;
    }
    out.append(body.substr(pos));
    return out;
}

HugoTargets hugo_targets(std::span<const HugoPage> pages, std::span<const std::string> loose_files,
                         std::span<const std::string> static_files) {
    HugoTargets targets;
    // Published pages first: an address a page kept back shares with one leads to that one.
    for (const bool kept_back : {false, true}) {
        for (const HugoPage& page : pages) {
            if (is_unpublished(page) != kept_back) continue;
            const auto add = [&](auto& targets_of_kind, auto& kept_back_of_kind, const std::string& address, std::string target,
                                 bool published) {
                if (targets_of_kind.emplace(address, std::move(target)).second && !published) {
                    kept_back_of_kind.emplace(address, page.source_path);
                }
            };
            const std::string new_page_address = new_address(page);
            add(targets.pages, targets.kept_back_pages, page.old_url, new_page_address, !kept_back);
            for (const std::string& alias : page.page_aliases) {
                add(targets.pages, targets.kept_back_pages, alias, new_page_address, !kept_back);
            }
            // Hugo publishes the other files of a section's folder beside its list page, as those
            // of a page bundle; the import copies both into the page's new folder.
            if (page.bundle_folder || page.page_kind != HugoPageKind::page) {
                add(targets.file_folders, targets.kept_back_folders, page.old_url,
                    page.decision.files_folder.value_or(page.new_folder), publishes_files(page));
            }
        }
    }
    for (const std::string& path : loose_files) {
        const std::size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : slug_path(path.substr(0, slash));
        targets.loose_files.emplace("/" + path, folder_address(folder) + path.substr(slash + 1));
    }
    targets.static_files.insert(static_files.begin(), static_files.end());
    return targets;
}

// One line per page that links to pages kept back, naming the links left as written; the output
// paths they lead to in the new site go into `kept_back_outputs`.
void note_kept_back_links(const HugoPage& page, std::span<const KeptBackLink> links, ImportReport& report,
                          std::set<std::string>* kept_back_outputs) {
    if (links.empty()) return;
    std::vector<std::string> entries;
    for (const KeptBackLink& link : links) {
        entries.push_back(::fmt::format("{} ({})", link.link, link.page));
        if (kept_back_outputs) kept_back_outputs->insert(url_to_output_path(link.leads_to));
    }
    report.problems.push_back(text::escape_controls(
        ::fmt::format("{}: links to pages kept back, left as written, as the new site has no address for them: {}", page.source_path,
                      line_of_entries(entries))));
}

std::optional<Diagnostic> rewrite_body(const fs::path& path, const PageFile& file, std::string_view body) {
    return write_project_file(path, ::fmt::format("{}{}", std::string_view(file.text).substr(0, file.body_start), body));
}

}  // namespace

std::optional<Diagnostic> convert_hugo_headings(std::span<const HugoPage> pages, const fs::path& content_folder,
                                                std::string_view style, ImportReport& report,
                                                std::span<const std::string> loose_files, std::span<const std::string> static_files,
                                                std::set<std::string>* kept_back_outputs) {
    SiteAnchors anchors;
    for (const HugoPage& page : pages) {
        const fs::path path = language_index_name(content_folder, page);
        const auto file = read_page_file(path);
        if (!file) continue;
        ChangedAnchors changed;
        std::set<std::string> our_ids;
        if (auto body = mark_headings(file->body(), style, changed, our_ids, report)) {
            if (auto failure = rewrite_body(path, *file, *body)) return failure;
            if (!changed.empty()) anchors.changed[new_address(page)] = std::move(changed);
        }
        anchors.heading_ids[new_address(page)] = std::move(our_ids);
    }
    std::map<std::string, std::string> moved;
    for (const auto& [old_address, new_address] : report.alias_pairs) moved[old_address] = new_address;
    const HugoTargets targets = hugo_targets(pages, loose_files, static_files);
    for (const HugoPage& page : pages) {
        const fs::path path = language_index_name(content_folder, page);
        const auto file = read_page_file(path);
        if (!file) continue;
        std::vector<KeptBackLink> kept_back_links;
        const LinkContext context{anchors,          moved, targets, content_folder, new_address(page), page.old_url,
                                  folder_address(page.new_folder), !is_unpublished(page), kept_back_links};
        std::vector<UrlEdit> edits = link_edits(context, file->body());
        note_kept_back_links(page, kept_back_links, report, kept_back_outputs);
        if (edits.empty()) continue;
        const std::string body = apply_edits(file->body(), std::move(edits), report);
        if (auto failure = rewrite_body(path, *file, body)) return failure;
    }
    return std::nullopt;
}

}  // namespace qel::hugo
