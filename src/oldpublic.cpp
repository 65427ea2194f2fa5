/*
 * Reads the saved HTML pages of an old site and makes one row per page: its path, address, title,
 * published and modified dates, word count, and the reason it stays out of page lists, if any.
 * scan_oldpublic drives the work. It collects every listed path and loads the cache rows for those
 * paths. It reuses a row whose size and mtime key still matches, and otherwise parses the page
 * with parse_old_page. Then it writes a new cache holding each row it kept. Settings reasons are
 * added after the cache line is made, so the cache holds only what a page says about itself. Copy
 * reasons from copy_pairs come last.
 */
#include "oldpublic.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <map>
#include <set>

#include "glob.h"
#include "htmlscan.h"
#include "links.h"
#include "paths.h"
#include "safewrite.h"
#include "state_folder.h"
#include "text.h"

namespace qel::oldpublic {

namespace {

namespace fs = std::filesystem;
using htmlscan::HtmlTag;

constexpr std::size_t npos = std::string_view::npos;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
// Uppercase ASCII letters count as well; a byte outside ASCII never does.
bool is_ascii_alnum(char c) {
    const char lower = htmlscan::ascii_lower(c);
    return is_ascii_digit(c) || (lower >= 'a' && lower <= 'z');
}

// Only the first class attribute is read, and the word must match a whole whitespace-separated
// word, so "entry-date-x" does not match "entry-date".
bool has_class_word(const HtmlTag& tag, std::string_view word) {
    const auto classes = tag.first_attr("class");
    if (!classes) return false;
    const auto words = text::split_white_space(*classes);
    return std::find(words.begin(), words.end(), word) != words.end();
}

// An exact, case-sensitive match on the first attribute of that name.
bool attr_is(const HtmlTag& tag, std::string_view name, std::string_view value) {
    const auto found = tag.first_attr(name);
    return found && *found == value;
}

// Only the attribute value is lowercased, so `value` must be given in lowercase to ever match.
bool attr_is_ascii_nocase(const HtmlTag& tag, std::string_view name, std::string_view value) {
    const auto found = tag.first_attr(name);
    return found && htmlscan::ascii_lowercase(*found) == value;
}

// The offset of the first "<name" in `lower` at or after `from` that is not followed by a letter
// or digit.
std::size_t find_open_tag(std::string_view lower, std::string_view name, std::size_t from) {
    // `lower` and `name` must both be lowercase, since the needle is not folded.
    const std::string needle = ::fmt::format("<{}", name);
    for (std::size_t at = lower.find(needle, from); at != npos; at = lower.find(needle, at + 1)) {
        const std::size_t after = at + needle.size();
        // The letter-or-digit test keeps "<head" from matching "<header" and "<h1" from matching
        // "<h10"; a "<name" at the very end of the text still counts.
        if (after >= lower.size() || !is_ascii_alnum(lower[after])) return at;
    }
    return npos;
}

// Every element `name` (from "<name" to the end of its "</name>", or to the end of the text)
// replaced by one space. Each removal leaves a space, so it can't make a new "<name" appear and
// one forward pass finds what repeated searches from the start would.
std::string without_elements(const std::string& html, std::string_view name) {
    // Offsets found in `lower` are used to cut `html`, which needs the lowercase copy to keep
    // every byte at the same position.
    const std::string lower = htmlscan::ascii_lowercase(html);
    const std::string closing = ::fmt::format("</{}>", name);
    std::string out;
    std::size_t copied = 0;
    // Each search restarts at `copied`, the end of the last removed element, so any "<name" nested
    // inside a removed element goes with it. For example, "a<script>x</script>b" becomes "a b".
    for (std::size_t at = find_open_tag(lower, name, 0); at != npos; at = find_open_tag(lower, name, copied)) {
        out.append(html, copied, at - copied);
        out += ' ';
        // The first closing tag after the opening one ends the element; with none, everything from
        // the opening tag to the end of the text is dropped.
        const std::size_t close = lower.find(closing, at);
        copied = close == npos ? html.size() : close + closing.size();
    }
    out.append(html, copied);
    return out;
}

std::optional<CivilDate> date_at_start(std::string_view text) {
    // Only the first ten characters are parsed, so a timestamp whose date part parse_date accepts
    // still yields that date even with a time after it.
    auto parsed = date::parse_date(text.substr(0, 10));
    if (const CivilDate* found = std::get_if<CivilDate>(&parsed)) return *found;
    return std::nullopt;
}

std::optional<CivilDate> attr_date(const HtmlTag& tag, std::string_view name) {
    const auto value = tag.first_attr(name);
    return value ? date_at_start(*value) : std::nullopt;
}

// Decimal digits with an optional leading '+', small enough for a calendar field.
std::optional<std::uint32_t> small_number(std::string_view text) {
    // The '+' is dropped before the length check, so "+123" is accepted. Empty text or a lone "+"
    // gives nothing.
    if (text.starts_with('+')) text.remove_prefix(1);
    // At most nine digits keeps value * 10 inside uint32: 999,999,999 is below 4,294,967,295.
    if (text.empty() || text.size() > 9) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (!is_ascii_digit(c)) return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value;
}

std::optional<std::uint32_t> month_number(std::string_view name) {
    // Only full English month names in any ASCII case are recognized, so "Mar" gives nothing. The
    // index plus one is the month, so "march" gives 3.
    static constexpr std::array<std::string_view, 12> MONTHS{"january", "february", "march",     "april",
                                                             "may",     "june",     "july",      "august",
                                                             "september", "october", "november", "december"};
    const std::string lower = htmlscan::ascii_lowercase(name);
    for (std::size_t i = 0; i < MONTHS.size(); ++i) {
        if (lower == MONTHS[i]) return static_cast<std::uint32_t>(i + 1);
    }
    return std::nullopt;
}

// "March 2, 2014": a month name, the day and the year, split at commas and spaces.
std::optional<CivilDate> written_date(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // Runs of commas and spaces act as one separator because empty pieces are dropped. The loop
    // goes up to i == size so that the last piece is pushed without a trailing separator.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != ',' && text[i] != ' ') continue;
        if (i > start) pieces.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    // "March 2, 2014" splits into "March", "2", "2014", giving month 3, day 2 and year 2014.
    // "Sunday, March 2, 2014" has four pieces and gives nothing.
    if (pieces.size() != 3) return std::nullopt;
    const auto month = month_number(pieces[0]);
    const auto day = small_number(pieces[1]);
    const auto year = small_number(pieces[2]);
    if (!month || !day || !year) return std::nullopt;
    return date::valid_civil_date(static_cast<std::int32_t>(*year), *month, *day);
}

std::optional<CivilDate> entry_date_text(std::string_view page) {
    // The raw page is searched for this exact spelling with double quotes. The text between the
    // next '>' and the following '<' is read as a written date, so `<span class="entry-date">March
    // 2, 2014</span>` yields 2014-03-02.
    const std::size_t marker = page.find("class=\"entry-date\"");
    if (marker == npos) return std::nullopt;
    const std::size_t gt = page.find('>', marker);
    if (gt == npos) return std::nullopt;
    const std::size_t lt = page.find('<', gt + 1);
    // With no '<' after the tag, the rest of the page is taken.
    return written_date(page.substr(gt + 1, lt == npos ? npos : lt - gt - 1));
}

bool is_digits(std::string_view text, std::size_t count) {
    return text.size() == count && std::all_of(text.begin(), text.end(), is_ascii_digit);
}

// The first year/month/day run of path segments that is a real date (2014/03/02/post/).
std::optional<CivilDate> path_date(std::string_view path) {
    std::vector<std::string_view> segments;
    // Splits at every '/' and keeps empty segments, so the segment positions follow the path
    // exactly.
    for (std::size_t start = 0;;) {
        const std::size_t slash = path.find('/', start);
        segments.push_back(path.substr(start, slash == npos ? npos : slash - start));
        if (slash == npos) break;
        start = slash + 1;
    }
    // The i + 2 < size test skips paths with fewer than three segments and avoids unsigned
    // underflow. For "2014/03/02/post/index.html", i = 0 gives 2014-03-02. A run that is not a
    // real date, such as 2014/13/40, is passed over and later runs are tried.
    for (std::size_t i = 0; i + 2 < segments.size(); ++i) {
        if (!is_digits(segments[i], 4) || !is_digits(segments[i + 1], 2) || !is_digits(segments[i + 2], 2)) continue;
        // The dereferences hold because each segment was checked to be all digits, with four or
        // two of them.
        auto found = date::valid_civil_date(static_cast<std::int32_t>(*small_number(segments[i])),
                                            *small_number(segments[i + 1]), *small_number(segments[i + 2]));
        if (found) return found;
    }
    return std::nullopt;
}

template <typename Test>
const HtmlTag* first_tag(const std::vector<HtmlTag>& tags, Test test) {
    auto found = std::find_if(tags.begin(), tags.end(), test);
    // The pointer refers into `tags` and is valid only while that vector lives unchanged.
    return found == tags.end() ? nullptr : &*found;
}

template <typename Read>
std::optional<CivilDate> first_date(const std::vector<HtmlTag>& tags, Read read) {
    // A tag that matches but has an unparsable value does not stop the search; the next tag is
    // tried.
    for (const HtmlTag& tag : tags) {
        if (auto found = read(tag)) return found;
    }
    return std::nullopt;
}

// The first source that gives a date wins, in this order: meta article:published_time content, a
// time.entry-date datetime, the written text of a class="entry-date" element, meta name=date (any
// case), then a year/month/day run in the path.
std::optional<CivilDate> published_date(const std::vector<HtmlTag>& tags, std::string_view path, std::string_view page) {
    if (auto found = first_date(tags, [](const HtmlTag& tag) -> std::optional<CivilDate> {
            if (tag.name != "meta" || !attr_is(tag, "property", "article:published_time")) return std::nullopt;
            return attr_date(tag, "content");
        }))
        return found;
    if (auto found = first_date(tags, [](const HtmlTag& tag) -> std::optional<CivilDate> {
            if (tag.name != "time" || !has_class_word(tag, "entry-date")) return std::nullopt;
            return attr_date(tag, "datetime");
        }))
        return found;
    if (auto found = entry_date_text(page)) return found;
    if (auto found = first_date(tags, [](const HtmlTag& tag) -> std::optional<CivilDate> {
            if (tag.name != "meta" || !attr_is_ascii_nocase(tag, "name", "date")) return std::nullopt;
            return attr_date(tag, "content");
        }))
        return found;
    return path_date(path);
}

// Whitespace is collapsed first and entities are decoded after.
std::string decoded_words(std::string_view html) { return htmlscan::decode_entities(htmlscan::collapsed_text(html)); }

// The text of the scope's only non-empty h1 heading.
std::optional<std::string> single_heading(std::string_view scope) {
    const std::string lower = htmlscan::ascii_lowercase(scope);
    std::vector<std::string> headings;
    // Each search starts one past the last heading found. An h1 with no '>' or no closing tag
    // stops the scan, but headings found before it still count.
    for (std::size_t at = find_open_tag(lower, "h1", 0); at != npos; at = find_open_tag(lower, "h1", at + 1)) {
        const std::size_t gt = lower.find('>', at);
        if (gt == npos) break;
        const std::size_t end = lower.find("</h1", gt);
        if (end == npos) break;
        std::string heading = decoded_words(scope.substr(gt + 1, end - gt - 1));
        if (!heading.empty()) headings.push_back(std::move(heading));
    }
    // An empty heading is ignored, but two or more non-empty h1s give nothing, so no heading is
    // picked out of several.
    if (headings.size() != 1) return std::nullopt;
    return std::move(headings.front());
}

// Title sources in order: the first element with an entry-title class word (collapsed, trimmed,
// decoded; if that is empty the search falls through), the only h1 inside `scope`, the page's
// title text, and finally an empty string.
std::string page_title(const std::vector<HtmlTag>& tags, std::string_view page, std::string_view scope) {
    if (const HtmlTag* entry = first_tag(tags, [](const HtmlTag& tag) { return has_class_word(tag, "entry-title"); })) {
        const std::string_view content = htmlscan::element_content(page, entry->pos, entry->name);
        std::string title = htmlscan::decode_entities(text::trim(htmlscan::collapsed_text(content)));
        if (!title.empty()) return title;
    }
    if (auto heading = single_heading(scope)) return std::move(*heading);
    return htmlscan::title_text(page).value_or("");
}

std::size_t word_count(std::string_view text) { return text::split_white_space(text).size(); }

std::optional<CivilDate> last_modified(std::string_view page) {
    // The search runs on the lowercased visible text, so "Last Modified: 2014-03-02" is found.
    // Each occurrence is tried until one is followed by a date.
    const std::string lower = htmlscan::ascii_lowercase(visible_text(page));
    constexpr std::string_view MARKER = "last modified";
    for (std::size_t at = lower.find(MARKER); at != npos; at = lower.find(MARKER, at + 1)) {
        std::size_t pos = at + MARKER.size();
        while (pos < lower.size() && (lower[pos] == ' ' || lower[pos] == '\t' || lower[pos] == '\n' || lower[pos] == ':')) ++pos;
        if (auto found = date_at_start(std::string_view(lower).substr(pos))) return found;
    }
    return std::nullopt;
}

// Only the first 400 bytes after leading white space are searched. The text must start with
// "<?xml" and contain "<rss" or "<feed", so an XML file with neither tag in that part is not taken
// for a feed.
bool looks_like_feed(std::string_view page) {
    std::string_view start = text::trim_start(page);
    constexpr std::size_t LIMIT = 400;
    // A cut inside a character would not be text; the whole page is looked at then.
    if (start.size() > LIMIT && (static_cast<unsigned char>(start[LIMIT]) & 0xC0) != 0x80) start = start.substr(0, LIMIT);
    const std::string lower = htmlscan::ascii_lowercase(start);
    return lower.starts_with("<?xml") && (lower.find("<rss") != npos || lower.find("<feed") != npos);
}

// The signals gathered from one page's tags. wordpress comes from a generator meta containing
// "WordPress" (case-sensitive). body_class comes from the first body tag. entries counts tags with
// an hentry class word. not_singular is set by an id="content" tag with that class word. redirect
// is set by a meta http-equiv refresh in any case.
struct PageFacts {
    bool wordpress = false;
    std::string body_class;
    std::size_t entries = 0;
    bool not_singular = false;
    bool feed = false;
    bool redirect = false;
};

// One pass over the tags. Only the first body tag sets body_class; the feed test reads the raw
// page, not the tags.
PageFacts page_facts(const std::vector<HtmlTag>& tags, std::string_view page) {
    PageFacts facts;
    bool body_seen = false;
    for (const HtmlTag& tag : tags) {
        if (tag.name == "meta" && attr_is(tag, "name", "generator")) {
            const auto content = tag.first_attr("content");
            facts.wordpress = facts.wordpress || (content && content->find("WordPress") != npos);
        }
        if (tag.name == "meta" && attr_is_ascii_nocase(tag, "http-equiv", "refresh")) facts.redirect = true;
        if (tag.name == "body" && !body_seen) {
            body_seen = true;
            facts.body_class = std::string(tag.first_attr("class").value_or(""));
        }
        if (has_class_word(tag, "hentry")) ++facts.entries;
        if (attr_is(tag, "id", "content") && has_class_word(tag, "not_singular")) facts.not_singular = true;
    }
    facts.feed = looks_like_feed(page);
    return facts;
}

bool is_archive_body(std::string_view body_class) {
    static constexpr std::array<std::string_view, 5> WORDS{"paged", "search", "archive", "error404", "attachment"};
    // Whole class words only, so "archived" does not count as "archive".
    for (std::string_view word : text::split_white_space(body_class)) {
        if (std::find(WORDS.begin(), WORDS.end(), word) != WORDS.end()) return true;
    }
    return false;
}

std::optional<std::string> kind_reason(const PageFacts& facts, std::string_view path, std::string_view title,
                                       bool has_post) {
    // The leading '/' lets a path that begins with "wp-content/" match "/wp-content/" as well.
    const std::string site_path = ::fmt::format("/{}", path);
    // The checks run in order and the first match gives the reason.
    if (facts.wordpress && is_archive_body(facts.body_class)) return "WordPress archive page";
    if (facts.not_singular) return "WordPress list page";
    if (site_path.find("/wp-content/") != npos || site_path.find("/wp-includes/") != npos)
        return "WordPress theme or plugin file";
    if (facts.feed) return "a feed, not a page";
    // Two or more hentry tags make a list. A single one counts as a list only when no
    // entry-content element was found; with entries = 1 and has_post true, the page is a post.
    if (facts.entries >= 2 || (facts.entries == 1 && !has_post)) return "list of posts";
    // The folder listing test uses the untrimmed title, while the not-found test below trims it
    // first.
    if (title.starts_with("Index of /")) return "folder listing";
    if (facts.redirect) return "redirect";
    const std::string_view bare = text::trim(title);
    if (bare == "404" || bare == "Not Found" || bare == "404 Not Found") return "not found page";
    return std::nullopt;
}

// ---- The cache file ----

std::string cache_key(const ListedFile& file) {
    // Size and mtime in nanoseconds, joined by a tab; a time before the epoch is clamped to 0. A
    // 1200-byte file gives "1200\t" followed by its nanosecond count. The tab matches the cache
    // line, where the key fills two columns.
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(file.mtime.time_since_epoch()).count();
    return ::fmt::format("{}\t{}", file.size, std::max<std::int64_t>(nanoseconds, 0));
}

// `key` is compared with cache_key of the listed file to decide whether `row` can be reused.
struct CachedRow {
    std::string key;
    OldPageRow row;
};

std::optional<CivilDate> cached_date(std::string_view text) {
    // Unlike date_at_start, the whole column must parse.
    auto parsed = date::parse_date(text);
    if (const CivilDate* found = std::get_if<CivilDate>(&parsed)) return *found;
    return std::nullopt;
}

std::uint64_t cached_count(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    // At most 19 digits fits in uint64, because 10^19 − 1 is below 2^64 ≈ 1.8 × 10^19. A bad
    // column reads as 0 rather than making the line unusable.
    if (text.empty() || text.size() > 19 || !std::all_of(text.begin(), text.end(), is_ascii_digit)) return 0;
    std::uint64_t value = 0;
    for (char c : text) value = value * 10 + static_cast<std::uint64_t>(c - '0');
    return value;
}

// Empty columns are kept, so n separators always give n + 1 columns and "a\t\tb" has three. This
// keeps an empty reason column counted in the eight that keep_row needs.
std::vector<std::string_view> split_at(std::string_view line, char separator) {
    std::vector<std::string_view> columns;
    for (std::size_t start = 0;;) {
        const std::size_t end = line.find(separator, start);
        columns.push_back(line.substr(start, end == npos ? npos : end - start));
        if (end == npos) return columns;
        start = end + 1;
    }
}

fs::path cache_file(const Config& config) { return config.root / ".qel" / "cache" / "oldpublic.tsv"; }

// Some three million old pages' lines; a larger index is not used, and every page is read again.
constexpr std::uint64_t MAX_CACHE_BYTES = 512 * 1024 * 1024;

using CachedRows = std::map<std::string, CachedRow, std::less<>>;

// True for bytes of the form 10xxxxxx.
bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The cache's lines after its header, taken a block at a time: a line is held whole only when its
// first column names a listed file, so memory follows the old site, not the cache. Every byte is
// still checked, since a cache that is not UTF-8 text is not used at all.
class CacheLines {
public:
    // longest_path_ lets a line still without a tab be dropped once it is longer than any listed
    // path, since its first column can no longer be a listed path. `listed` is held by reference
    // and must outlive this object.
    explicit CacheLines(const std::set<std::string, std::less<>>& listed) : listed_(listed) {
        for (const std::string& path : listed) longest_path_ = std::max(longest_path_, path.size());
    }

    // False once the text is found not to be UTF-8.
    bool take(std::string_view block) {
        // Each line feed completes the current line with the part before it. The part after the
        // last line feed starts the next line and is held across blocks, since a block may cut a
        // line or even a character.
        for (std::size_t end; (end = block.find('\n')) != npos; block.remove_prefix(end + 1)) {
            if (!add(block.substr(0, end)) || !end_line()) return false;
        }
        return add(block);
    }

    // The last line, which may lack its line feed.
    bool finish() { return end_line(); }

    // Keyed by path; a later line for the same path replaces an earlier one.
    CachedRows rows;

private:
    // Part of the current line: held while it may be a listed file's row, else only checked.
    bool add(std::string_view part) {
        if (skipping_) return check_passing(part);
        line_ += part;
        const std::size_t tab = line_.find('\t');
        // With a tab in hand, the first column decides. Without one, the line is dropped only once
        // it is longer than the longest listed path; for example, 25 bytes with no tab against a
        // longest path of 20.
        const bool other = tab == npos ? line_.size() > longest_path_ : !listed_.contains(std::string_view(line_).substr(0, tab));
        // While undecided, the held text is not checked yet; end_line checks the whole line.
        if (!other) return true;
        skipping_ = true;
        return check_passing(std::exchange(line_, {}));
    }

    // Checks a part of a line that is not kept; a character cut at its end waits for the rest.
    bool check_passing(std::string_view part) {
        unchecked_ += part;
        std::size_t whole = unchecked_.size();
        // Looks back at most four bytes for one that is not a continuation byte. Everything before
        // it is checked now and the rest waits in unchecked_. If the data ends with E2 82, whole
        // is size − 2 and those two bytes wait for the next block. Even a final ASCII byte waits,
        // because end_line checks whatever is left.
        for (std::size_t back = 1; back <= std::min<std::size_t>(4, unchecked_.size()); ++back) {
            if (!is_continuation_byte(unchecked_[unchecked_.size() - back])) {
                whole = unchecked_.size() - back;
                break;
            }
        }
        const bool valid = text::is_valid_utf8(std::string_view(unchecked_).substr(0, whole));
        unchecked_.erase(0, whole);
        return valid;
    }

    bool end_line() {
        // Resets the line state whatever happens, so the next line starts fresh.
        const bool skipped = std::exchange(skipping_, false);
        const std::string line = std::exchange(line_, {});
        // For a skipped line, only the bytes still waiting are checked, then dropped. Any invalid
        // line makes the whole cache unusable.
        if (skipped) return text::is_valid_utf8(std::exchange(unchecked_, {}));
        if (!text::is_valid_utf8(line)) return false;
        keep_row(line);
        return true;
    }

    void keep_row(std::string_view line) {
        // A trailing carriage return is dropped before the columns are split.
        if (line.ends_with('\r')) line.remove_suffix(1);
        const auto columns = split_at(line, '\t');
        // The columns are path, size, mtime, title, published, modified, words and reason, as
        // cache_line writes them. A line with any other count is skipped without failing the
        // cache.
        if (columns.size() != 8) return;
        // The address is computed from the path and is not stored. Column 3 is the title, and an
        // empty reason column means no reason.
        OldPageRow row{std::string(columns[0]), links::output_address(columns[0]), std::string(columns[3]), std::nullopt,
                       cached_date(columns[4]),  cached_date(columns[5]),  cached_count(columns[6])};
        if (!columns[7].empty()) row.reason = std::string(columns[7]);
        // The stored key is rebuilt from columns 1 and 2 with their tab, so it compares equal to
        // cache_key's output.
        rows.insert_or_assign(std::string(columns[0]), CachedRow{::fmt::format("{}\t{}", columns[1], columns[2]), std::move(row)});
    }

    const std::set<std::string, std::less<>>& listed_;
    std::size_t longest_path_ = 0;
    std::string line_;
    bool skipping_ = false;
    std::string unchecked_;
};

// The cached rows of the listed files; none when the cache can't be used.
CachedRows read_cache(const Config& config, const std::set<std::string, std::less<>>& listed) {
    // Links are refused when opening the cache file.
    auto opened = paths::open_regular_file(cache_file(config), paths::Links::Refuse);
    const Descriptor* file = std::get_if<Descriptor>(&opened);
    struct stat info {};
    // No descriptor, a failed fstat, or a file over MAX_CACHE_BYTES (512 MiB, 536,870,912 bytes)
    // leaves the cache unused.
    if (file == nullptr || ::fstat(file->get(), &info) != 0 || static_cast<std::uint64_t>(info.st_size) > MAX_CACHE_BYTES) {
        return {};
    }
    CacheLines lines(listed);
    std::size_t header_read = 0;
    bool usable = true;
    std::error_code failed = paths::read_blocks(*file, [&](std::string_view block) {
        // header_read counts the header bytes matched so far, so a header split across blocks is
        // matched piece by piece. For a 30-byte header and a 10-byte first block, 10 bytes are
        // compared now and 20 in the next block. The header holds the program version, so a cache
        // written by another version fails here.
        const std::size_t header_part = std::min(CACHE_HEADER.size() - header_read, block.size());
        usable = block.substr(0, header_part) == CACHE_HEADER.substr(header_read, header_part) &&
                 lines.take(block.substr(header_part));
        header_read += header_part;
        return usable;
    });
    // A read error, a mismatch, a file shorter than the header, or an invalid last line discards
    // every row, and every page is then read again.
    if (failed || !usable || header_read < CACHE_HEADER.size() || !lines.finish()) return {};
    return std::move(lines.rows);
}

std::string date_column(const std::optional<CivilDate>& day) {
    // Zero-padded, for example 2014-03-02; no date gives an empty column.
    return day ? ::fmt::format("{:04}-{:02}-{:02}", day->year, day->month, day->day) : std::string();
}

std::string one_line(std::string_view text) {
    std::string out(text);
    // A tab or line feed in a title would shift the columns or split the line.
    std::replace_if(out.begin(), out.end(), [](char c) { return c == '\t' || c == '\n'; }, ' ');
    return out;
}

std::string cache_line(const OldPageRow& row, std::string_view key) {
    // The key already holds size and mtime joined by a tab, so the line has the eight columns that
    // keep_row expects.
    return ::fmt::format("{}\t{}\t{}\t{}\t{}\t{}\t{}\n", row.path, key, one_line(row.title), date_column(row.published),
                         date_column(row.modified), row.words, row.reason.value_or(""));
}

// Written in place, as the index is only a cache; never through a link, and failures are ignored
// (the next build reads every page again).
void write_cache(const Config& config, std::string_view text) {
    const Descriptor cache = state_folder::open_folder(config.root, {"cache"});
    // O_NOFOLLOW refuses a link as the file name, and O_NONBLOCK keeps the open from waiting on a
    // FIFO. A folder that can't be opened gives an invalid descriptor and nothing is written.
    const Descriptor file(cache.valid() ? ::openat(cache.get(), "oldpublic.tsv",
                                                   O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666)
                                        : -1);
    struct stat info {};
    // Text is written only into a regular file.
    if (file.valid() && ::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode)) {
        (void)safewrite::write_all(file.get(), text);
    }
}

// A page that can't be held would be missing from every list without a word, so that is
// reported; any other failure shows when the file is copied.
std::optional<OldPageRow> read_old_page(const ListedFile& file, Diagnostics& diags) {
    auto bytes = paths::read_found_file(file.file, file.found);
    if (auto* failure = std::get_if<paths::ReadFailure>(&bytes)) {
        // A failure that cannot_hold reports gets diagnostic 2005 with the file's path. Every
        // other failure leaves the page out without a message.
        if (failure->cannot_hold()) {
            Diagnostic unread = diag::make_diagnostic(2005, ::fmt::format("can't read: {}", failure->message));
            unread.path = file.file.string();
            diag::push_diagnostic(diags, std::move(unread));
        }
        return std::nullopt;
    }
    return parse_old_page(file.path, text::valid_utf8(std::get<paths::FileBytes>(bytes).bytes));
}

bool is_html_name(std::string_view path) {
    // The test is case-insensitive, so "PAGE.HTM" counts.
    const std::string lower = htmlscan::ascii_lowercase(path);
    return lower.ends_with(".html") || lower.ends_with(".htm");
}

bool any_matches(const std::vector<std::string>& patterns, std::string_view path) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [path](const std::string& pattern) { return glob::glob_match(pattern, path); });
}

// A list page of a blog: its folder also holds the feed.
bool has_feed_beside(const std::set<std::string, std::less<>>& paths, std::string_view path) {
    // "blog/index.html" gives the folder "blog/", and then "blog/index.xml" or
    // "blog/feed/index.html" is looked for among all listed paths. The root "index.html" gives
    // "index.xml".
    constexpr std::string_view INDEX = "index.html";
    if (!path.ends_with(INDEX)) return false;
    const std::string_view folder = path.substr(0, path.size() - INDEX.size());
    return paths.contains(::fmt::format("{}index.xml", folder)) || paths.contains(::fmt::format("{}feed/index.html", folder));
}

void add_settings_reasons(const Config& config, const std::set<std::string, std::less<>>& listed, OldPageRow& row) {
    // The first three reasons are set only when there is none yet. Reasons read from the page come
    // first, then min-words, the feed beside the page, and exclude.
    if (!row.reason && row.words < config.oldpublic_min_words)
        row.reason = ::fmt::format("fewer than {} words, [oldpublic] min-words", config.oldpublic_min_words);
    if (!row.reason && has_feed_beside(listed, row.path)) row.reason = "list page, it has a feed";
    if (!row.reason && any_matches(config.oldpublic_exclude, row.path)) row.reason = "[oldpublic] exclude";
    // An include pattern clears any reason, including one read from the page. For example, a
    // 30-word page below min-words 50 whose path matches include gets no reason.
    if (any_matches(config.oldpublic_include, row.path)) row.reason.reset();
}

std::string canonical_identity(const fs::path& file) {
    std::error_code error;
    // Resolving links and dot segments lets two listed names of one file share an identity. If
    // resolving fails, the path as given is used.
    fs::path canonical = fs::canonical(file, error);
    return error ? file.string() : canonical.string();
}

// The keys under which two pages count as the same page, in the order they are tried.
std::vector<std::pair<std::string, std::string>> copy_keys(const OldPageRow& row, const std::string& identity) {
    // Keys in order: the file identity, then the title with the published date when there is one,
    // then the title with the word count. An empty title gives only the file key.
    std::vector<std::pair<std::string, std::string>> keys{{"file", identity}};
    if (row.title.empty()) return keys;
    if (row.published) keys.emplace_back(row.title, date_column(row.published));
    keys.emplace_back(row.title, ::fmt::format("{} words", row.words));
    return keys;
}

bool better_winner(const OldPageRow& candidate, const OldPageRow& winner) {
    // The shorter address wins and a tie goes to the lower byte order, so "/2014/post/" (11 bytes)
    // beats "/old/2014/post/" (15 bytes).
    if (candidate.url.size() != winner.url.size()) return candidate.url.size() < winner.url.size();
    return candidate.url < winner.url;
}

}  // namespace

std::string visible_text(std::string_view html) {
    std::string text(html);
    // Each pass runs on the result of the previous one, and the result is then collapsed and
    // decoded.
    for (std::string_view name : {"head", "script", "style"}) text = without_elements(text, name);
    return decoded_words(text);
}

OldPageRow parse_old_page(std::string_view path, std::string_view page) {
    const std::vector<HtmlTag> tags = htmlscan::tokenize(page);
    // The first element with an entry-content class word is the post. Its content is the scope for
    // the word count and the single heading. Dates, page facts and the entry-title search still
    // read the whole page.
    const HtmlTag* post_tag = first_tag(tags, [](const HtmlTag& tag) { return has_class_word(tag, "entry-content"); });
    const std::optional<std::string_view> post =
        post_tag ? std::optional(htmlscan::element_content(page, post_tag->pos, post_tag->name)) : std::nullopt;
    const std::string_view scope = post.value_or(page);

    OldPageRow row;
    row.path = std::string(path);
    row.url = links::output_address(path);
    row.title = page_title(tags, page, scope);
    row.published = published_date(tags, path, page);
    row.words = word_count(visible_text(scope));
    row.modified = last_modified(page);
    // has_post tells kind_reason whether a post element was found.
    row.reason = kind_reason(page_facts(tags, page), path, row.title, post.has_value());
    return row;
}

std::vector<std::pair<std::size_t, std::size_t>> copy_pairs(const std::vector<OldPageRow>& rows,
                                                           const std::vector<std::string>& identities) {
    std::map<std::pair<std::string, std::string>, std::size_t> winners;
    // Rows with a reason are neither copies nor winners. In the first pass, each key of each
    // remaining row keeps the best row seen for it.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].reason) continue;
        for (auto& key : copy_keys(rows[i], identities[i])) {
            auto [slot, added] = winners.try_emplace(std::move(key), i);
            if (!added && better_winner(rows[i], rows[slot->second])) slot->second = i;
        }
    }
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].reason) continue;
        // In the second pass, the first key whose winner is another row makes the pair, and the
        // break gives each row at most one pair. For example, "/old/a.html" and "/a.html" with the
        // same title and date pair the first with the second.
        for (const auto& key : copy_keys(rows[i], identities[i])) {
            // Every key of a row without a reason was inserted in the first pass, so this lookup
            // always finds it.
            const std::size_t winner = winners.at(key);
            if (winner != i) {
                pairs.emplace_back(i, winner);
                break;
            }
        }
    }
    return pairs;
}

std::vector<OldPageRow> scan_oldpublic(const Config& config, const std::vector<ListedFile>& files, Diagnostics& diags) {
    std::set<std::string, std::less<>> listed;
    // All listed files go in, not only HTML ones, so has_feed_beside can see an index.xml.
    for (const ListedFile& file : files) listed.insert(file.path);
    const auto cached = read_cache(config, listed);

    std::string cache_text(CACHE_HEADER);
    std::vector<OldPageRow> rows;
    std::vector<std::string> identities;
    for (const ListedFile& file : files) {
        if (!is_html_name(file.path)) continue;
        const std::string key = cache_key(file);
        const auto hit = cached.find(file.path);
        // A cached row is used only when its size and mtime key still matches; otherwise the page
        // is read and parsed.
        std::optional<OldPageRow> row =
            hit != cached.end() && hit->second.key == key ? std::optional(hit->second.row) : read_old_page(file, diags);
        if (!row) continue;
        row->path = file.path;
        // The cache line is made before settings reasons are added, so a change of settings does
        // not make cached rows stale.
        cache_text += cache_line(*row, key);
        add_settings_reasons(config, listed, *row);
        // identities stays index-aligned with rows, as copy_pairs requires.
        identities.push_back(canonical_identity(file.file));
        rows.push_back(std::move(*row));
    }
    // The cache is rewritten on every scan with this listing's rows only, so lines for files no
    // longer listed drop out.
    write_cache(config, cache_text);

    // Copy reasons come after the cache is written, so they are never cached. Rows already given a
    // reason take no part.
    for (const auto& [copy, winner] : copy_pairs(rows, identities))
        rows[copy].reason = ::fmt::format("copy of {}", rows[winner].url);
    return rows;
}

}  // namespace qel::oldpublic
