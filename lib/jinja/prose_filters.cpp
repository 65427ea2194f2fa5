// The filters that lay out text and values as Jinja2 does through Python's own modules: wordwrap
// (textwrap), urlize and pprint.
#include <algorithm>

#include <unicode/uchar.h>

#include "jinja/engine.h"
#include "jinja/utf8.h"

namespace jinja {

namespace {

Error filter_error(std::string message) { return Error(ErrorKind::InvalidOperation, std::move(message)); }

// ---- wordwrap ----

// textwrap's white space: ASCII only.
bool is_wrap_space(char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
// A word character that is not a decimal digit. These are the letters that must stand around a
// hyphen for it to break a word.
bool is_letter(char32_t c) { return utf8::is_word_char(c) && u_charType(static_cast<UChar32>(c)) != U_DECIMAL_DIGIT_NUMBER; }
// Word characters plus a few punctuation marks. A run of two or more hyphens after one of these
// becomes a chunk of its own.
bool is_word_punct(char32_t c) {
  return utf8::is_word_char(c) || c == '!' || c == '"' || c == '\'' || c == '&' || c == '.' || c == ',' || c == '?';
}

// The chunks it returns are views into the text it holds by reference, so the text must outlive
// both the splitter and every returned view.
class ChunkSplitter {
 public:
  explicit ChunkSplitter(const std::u32string& text) : t_(text) {}

  // textwrap's chunks: runs of white space, and words, which break after a hyphen between
  // letters and before an em-dash of two or more hyphens.
  std::vector<std::u32string_view> split(bool on_hyphens) const {
    std::vector<std::u32string_view> chunks;
    for (std::size_t p = 0; p < t_.size();) {
      // Each branch returns an end past `p`, so the loop always moves forward. Without hyphen
      // breaking, a word runs all the way to the next white space.
      std::size_t end = is_wrap_space(t_[p]) ? space_end(p) : on_hyphens ? word_end(p) : word_run_end(p);
      chunks.push_back(std::u32string_view(t_).substr(p, end - p));
      p = end;
    }
    return chunks;
  }

 private:
  // An index past the end reads as "no match", so the lookaheads below need no bounds checks of
  // their own.
  bool at(std::size_t i, bool (*test)(char32_t)) const { return i < t_.size() && test(t_[i]); }
  bool hyphen(std::size_t i) const { return i < t_.size() && t_[i] == '-'; }

  std::size_t space_end(std::size_t p) const {
    while (p < t_.size() && is_wrap_space(t_[p])) ++p;
    return p;
  }

  std::size_t word_run_end(std::size_t p) const {
    while (p < t_.size() && !is_wrap_space(t_[p])) ++p;
    return p;
  }

  // Two or more hyphens from `q` followed by a word character.
  bool em_dash_at(std::size_t q) const {
    std::size_t end = q;
    while (hyphen(end)) ++end;
    // For "--x" at q: end = q + 2, the run is 2 long and 'x' is a word character, so this is true.
    // A single "-x" is false.
    return end - q >= 2 && at(end, utf8::is_word_char);
  }

  // A hyphen at `q` with two letters, or a letter, a hyphen and a letter, before it and a letter,
  // maybe a hyphen, and a letter after it.
  bool breaking_hyphen_at(std::size_t q) const {
    if (!hyphen(q)) return false;
    // For "ab-cd" at q = 2, 'a' and 'b' come before and 'c' and 'd' come after, so the hyphen
    // breaks and the chunk becomes "ab-". For "a-b-cd" at q = 3, the letter, hyphen, letter form
    // matches before it.
    bool before = (q >= 2 && at(q - 2, is_letter) && at(q - 1, is_letter)) ||
                  (q >= 3 && at(q - 3, is_letter) && hyphen(q - 2) && at(q - 1, is_letter));
    bool after = at(q + 1, is_letter) && (at(q + 2, is_letter) || (hyphen(q + 2) && at(q + 3, is_letter)));
    return before && after;
  }

  std::size_t word_end(std::size_t p) const {
    // A word that starts with an em-dash right after word punctuation is those hyphens alone. For
    // "well--done", the scan below stops at 4 to give "well". The next call, starting at p = 4,
    // returns 6 to give "--", and "done" follows.
    if (p > 0 && is_word_punct(t_[p - 1]) && em_dash_at(p)) {
      std::size_t end = p;
      while (hyphen(end)) ++end;
      return end;
    }
    // q starts at p + 1, so the first character always belongs to the chunk. The end test comes
    // after the hyphen test because hyphen(q) is false at the end of the text.
    for (std::size_t q = p + 1;; ++q) {
      // A breaking hyphen ends the chunk just after itself, so the hyphen stays with the part
      // before it.
      if (breaking_hyphen_at(q)) return q + 1;
      if (q == t_.size() || is_wrap_space(t_[q])) return q;
      if (is_word_punct(t_[q - 1]) && em_dash_at(q)) return q;
    }
  }

  const std::u32string& t_;
};

// An empty view counts as blank. This lets the wrap loop drop the empty remainder of a fully
// consumed long word.
bool is_blank(std::u32string_view chunk) { return std::all_of(chunk.begin(), chunk.end(), utf8::is_space); }

struct WrapOptions {
  std::size_t width;
  bool break_long_words;
  bool break_on_hyphens;
};

// textwrap's handling of a chunk longer than the room left on the line. The chunks are views of
// the text, so cutting a line's worth off a long word takes no time of the word's length.
void take_long_word(std::vector<std::u32string_view>& reversed, std::vector<std::u32string_view>& line,
                    std::size_t length, const WrapOptions& options) {
  // `length` never exceeds the width, because the fill loop only adds chunks that fit. So `room`
  // cannot wrap around.
  std::size_t room = options.width - length;
  if (options.break_long_words) {
    // This is a reference into `reversed`, so remove_prefix below shortens the pending chunk in
    // place. The rest of the word waits for the next line.
    std::u32string_view& chunk = reversed.back();
    std::size_t end = room;
    if (options.break_on_hyphens && chunk.size() > room) {
      // This looks for the last hyphen among the first `room` characters. For room 10 and
      // "aaaa-bbbbbbbbbb", the dash is at 4. The line takes "aaaa-" and "bbbbbbbbbb" stays. A
      // hyphen at 0, or one with only hyphens before it, is not used.
      std::size_t dash = chunk.rfind(U'-', room == 0 ? 0 : room - 1);
      if (dash != std::u32string_view::npos && dash > 0 && dash < room &&
          std::any_of(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(dash), [](char32_t c) { return c != '-'; })) {
        end = dash + 1;
      }
    }
    line.push_back(chunk.substr(0, end));
    chunk.remove_prefix(std::min(end, chunk.size()));
  } else if (line.empty()) {
    line.push_back(reversed.back());
    reversed.pop_back();
  }
}

// textwrap.wrap() of one line, with white space kept inside lines and dropped at their ends.
std::vector<std::u32string> wrap_line(const std::u32string& text, const WrapOptions& options) {
  // The chunks are reversed so that back() is always the next chunk and taking it is a pop.
  std::vector<std::u32string_view> reversed = ChunkSplitter(text).split(options.break_on_hyphens);
  std::reverse(reversed.begin(), reversed.end());
  std::vector<std::u32string> lines;
  while (!reversed.empty()) {
    std::vector<std::u32string_view> line;
    std::size_t length = 0;
    // White space that opens any line after the first is dropped.
    if (!lines.empty() && is_blank(reversed.back())) reversed.pop_back();
    // Chunks are added greedily while they fit. A chunk that fits the width but not the room left
    // starts the next line.
    while (!reversed.empty() && length + reversed.back().size() <= options.width) {
      length += reversed.back().size();
      line.push_back(reversed.back());
      reversed.pop_back();
    }
    // Only a chunk wider than a whole line is cut. Shorter ones simply move down.
    if (!reversed.empty() && reversed.back().size() > options.width) {
      take_long_word(reversed, line, length, options);
      // A long word cut right to its end leaves an empty view, which is removed here.
      if (!reversed.empty() && reversed.back().empty()) reversed.pop_back();
    }
    if (!line.empty() && is_blank(line.back())) line.pop_back();
    // A line left with nothing after its trailing blank is dropped is not emitted.
    if (line.empty()) continue;
    std::u32string joined;
    for (std::u32string_view chunk : line) joined += chunk;
    lines.push_back(std::move(joined));
  }
  return lines;
}

// ---- urlize ----

bool is_digit(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER; }
bool is_host_char(char32_t c) { return utf8::is_word_char(c) || c == '%' || c == '-'; }
bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Only ASCII A–Z are lowered. Every other character passes through unchanged.
std::u32string lowered(std::u32string_view s) {
  std::u32string out(s);
  for (char32_t& c : out) {
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
  }
  return out;
}

// This always yields at least one label. "" gives one empty label, and "a..b" gives an empty
// middle label. Callers rely on this when they take back().
std::vector<std::u32string_view> split_at_dots(std::u32string_view host) {
  std::vector<std::u32string_view> labels;
  for (std::size_t start = 0;;) {
    std::size_t dot = host.find('.', start);
    labels.push_back(host.substr(start, dot == std::u32string_view::npos ? std::u32string_view::npos : dot - start));
    if (dot == std::u32string_view::npos) return labels;
    start = dot + 1;
  }
}

template <class Test>
bool all_of(std::u32string_view s, Test test) {
  // An empty string passes every test here.
  return std::all_of(s.begin(), s.end(), test);
}

// After a scheme or "www.": labels of word characters, '%' and '-', the last a top-level domain.
bool named_host(std::u32string_view host) {
  // Every label but the last must be non-empty and made of host characters. The last label is
  // judged apart below. For "example.com", "com" is 2 to 63 ASCII letters, so this is true.
  std::vector<std::u32string_view> labels = split_at_dots(host);
  std::u32string_view tld = labels.back();
  for (std::size_t i = 0; i + 1 < labels.size(); ++i) {
    if (labels[i].empty() || !all_of(labels[i], is_host_char)) return false;
  }
  if (tld.size() >= 2 && tld.size() <= 63 && all_of(tld, is_ascii_letter)) return true;
  // The other accepted last label is "xn--" in any case, followed by at least two word characters
  // or '%'. It must be no more than 63 characters in all.
  return tld.size() >= 6 && tld.size() <= 63 && lowered(tld.substr(0, 4)) == U"xn--" &&
         all_of(tld.substr(4), [](char32_t c) { return utf8::is_word_char(c) || c == '%'; });
}

// Without a scheme: labels of 2 to 63 characters ending in one of the old generic domains.
bool bare_host(std::u32string_view host) {
  static const std::u32string_view kDomains[] = {U"com", U"net", U"int", U"edu", U"gov", U"org", U"info", U"mil"};
  std::vector<std::u32string_view> labels = split_at_dots(host);
  // For "a.com", "a" is shorter than two characters, so this is false. "example.org" passes, since
  // its last label, lowered, is in the list.
  if (labels.size() < 2) return false;
  for (std::size_t i = 0; i + 1 < labels.size(); ++i) {
    if (labels[i].size() < 2 || labels[i].size() > 63 || !all_of(labels[i], is_host_char)) return false;
  }
  std::u32string tld = lowered(labels.back());
  return std::find(std::begin(kDomains), std::end(kDomains), tld) != std::end(kDomains);
}

bool ipv4_host(std::u32string_view host) {
  std::vector<std::u32string_view> parts = split_at_dots(host);
  // Four dot-separated parts of one to three decimal digits each. Only the length of each part is
  // checked.
  return parts.size() == 4 && std::all_of(parts.begin(), parts.end(), [](std::u32string_view p) {
           return !p.empty() && p.size() <= 3 && all_of(p, is_digit);
         });
}

bool is_hex(char32_t c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// ([\da-f]{0,4}:){2}([\da-f]{0,4}:?){1,6} between the brackets.
bool ipv6_inside(std::u32string_view s) {
  std::size_t i = 0;
  // For "fe80::1", the first group is "fe80" plus ':', and the second is empty plus ':'. The loop
  // below then counts "1" as a single group.
  for (int group = 0; group < 2; ++group) {
    std::size_t start = i;
    while (i < s.size() && is_hex(s[i]) && i - start < 4) ++i;
    if (i >= s.size() || s[i] != ':') return false;
    ++i;
  }
  // Then one to six groups of up to four digits and an optional colon, which may be empty:
  // taking as much as possible for each group needs the fewest.
  std::size_t groups = 0;
  while (i < s.size()) {
    std::size_t start = i;
    while (i < s.size() && is_hex(s[i]) && i - start < 4) ++i;
    if (i < s.size() && s[i] == ':') ++i;
    // A character that is neither a hex digit nor a colon consumes nothing. That rejects the
    // address.
    if (i == start) return false;
    ++groups;
  }
  return groups <= 6;
}

// What may follow the host: a port of 1 to 5 digits, then a path, query or fragment.
bool host_tail(std::u32string_view rest) {
  std::size_t i = 0;
  // ":8080/x" passes. A bare ":" or ":123456" does not.
  if (i < rest.size() && rest[i] == ':') {
    std::size_t start = ++i;
    while (i < rest.size() && is_digit(rest[i])) ++i;
    if (i == start || i - start > 5) return false;
  }
  return i == rest.size() || rest[i] == '/' || rest[i] == '?' || rest[i] == '#';
}

// Jinja2's address pattern for a word: a scheme or "www." and a named host, a host in an old
// generic domain, or a scheme and an IP address; then a port and a path.
bool looks_like_url(std::u32string_view word) {
  std::u32string low = lowered(word.substr(0, 8));
  std::size_t scheme = low.starts_with(U"https://") ? 8 : low.starts_with(U"http://") ? 7 : 0;
  std::size_t lead = scheme != 0 ? scheme : low.starts_with(U"www.") ? 4 : 0;
  // This splits the word at the first character that fails `is_char`, giving the host and what
  // follows it.
  auto host_and_rest = [&](std::size_t from, auto is_char) {
    std::size_t end = from;
    while (end < word.size() && is_char(word[end])) ++end;
    return std::pair{word.substr(from, end - from), word.substr(end)};
  };
  auto is_name_char = [](char32_t c) { return is_host_char(c) || c == '.'; };
  if (lead != 0) {
    auto [host, rest] = host_and_rest(lead, is_name_char);
    if (!host.empty() && named_host(host) && host_tail(rest)) return true;
  }
  // When there is no lead, or the named host fails, the word is tried from its start as a host in
  // a generic domain.
  auto [bare, bare_rest] = host_and_rest(0, is_name_char);
  if (bare_host(bare) && host_tail(bare_rest)) return true;
  // IP addresses count only after a scheme.
  if (scheme == 0) return false;
  if (scheme < word.size() && word[scheme] == '[') {
    // The search starts at the scheme, so it finds the first ']' after the '['.
    std::size_t close = word.find(']', scheme);
    return close != std::u32string_view::npos && ipv6_inside(word.substr(scheme + 1, close - scheme - 1)) &&
           host_tail(word.substr(close + 1));
  }
  auto [address, rest] = host_and_rest(scheme, [](char32_t c) { return is_digit(c) || c == '.'; });
  return ipv4_host(address) && host_tail(rest);
}

// ^\S+@\w[\w.-]*\.\w+$
bool looks_like_email(std::u32string_view word) {
  std::size_t at = word.rfind('@');
  if (at == std::u32string_view::npos || at == 0) return false;
  std::u32string_view domain = word.substr(at + 1);
  std::size_t dot = domain.rfind('.');
  if (domain.empty() || !utf8::is_word_char(domain[0]) || dot == std::u32string_view::npos || dot == 0 ||
      dot + 1 == domain.size()) {
    return false;
  }
  return all_of(domain.substr(0, dot), [](char32_t c) { return utf8::is_word_char(c) || c == '.' || c == '-'; }) &&
         all_of(domain.substr(dot + 1), utf8::is_word_char);
}

std::size_t count_of(std::u32string_view s, std::u32string_view piece) {
  std::size_t n = 0;
  // Counting resumes after each match, so occurrences do not overlap.
  for (std::size_t at = s.find(piece); at != std::u32string_view::npos; at = s.find(piece, at + piece.size())) ++n;
  return n;
}

struct UrlizeOptions {
  // When empty, the displayed link text is never shortened.
  std::optional<std::size_t> trim_limit;
  std::string attributes;  // rel and target
  std::vector<std::u32string> extra_schemes;
};

// One word: leading '(' and '<', trailing ')', '>', '.' and ',' set apart (closing brackets
// moved back when the address opens more than it closes), the rest made a link when it is one.
std::u32string urlize_word(std::u32string_view word, const UrlizeOptions& options) {
  std::u32string_view middle = word;
  std::size_t head = 0;
  while (true) {
    // The input has already been HTML-escaped, so an opening angle bracket usually arrives as
    // "&lt;". Both forms are stripped, repeatedly and in any mix.
    if (head < middle.size() && (middle[head] == '(' || middle[head] == '<')) {
      ++head;
    } else if (middle.substr(head).starts_with(U"&lt;")) {
      head += 4;
    } else {
      break;
    }
  }
  std::size_t tail = middle.size();
  while (tail > head) {
    char32_t c = middle[tail - 1];
    // Trailing closers and punctuation are peeled one at a time, and "&gt;" is peeled as one unit.
    if (c == ')' || c == '>' || c == '.' || c == ',' || c == '\n') {
      --tail;
    } else if (middle.substr(head, tail - head).ends_with(U"&gt;")) {
      tail -= 4;
    } else {
      break;
    }
  }
  std::u32string body(middle.substr(head, tail - head));
  std::u32string rest(middle.substr(tail));
  static const std::pair<std::u32string_view, std::u32string_view> kPairs[] = {{U"(", U")"}, {U"<", U">"}, {U"&lt;", U"&gt;"}};
  for (const auto& [open, close] : kPairs) {
    std::size_t opened = count_of(body, open);
    if (opened <= count_of(body, close)) continue;
    // Up to as many closing brackets as are open move back, all in one piece.
    std::size_t moved = 0;
    // For body "foo(bar" and rest ")." there is one '(' open and one ')' in rest. `moved` ends at
    // 1, so the body becomes "foo(bar)" and the rest becomes ".". `find` cannot miss, because n
    // never exceeds the count in rest.
    for (std::size_t n = std::min(opened, count_of(rest, close)); n > 0; --n) {
      moved = rest.find(close, moved) + close.size();
    }
    body += rest.substr(0, moved);
    rest.erase(0, moved);
  }
  auto shown = [&](const std::u32string& text) {
    // Only the visible text of a web link is shortened, to trim_limit characters plus "...". The
    // href always gets the full address.
    if (!options.trim_limit || text.size() <= *options.trim_limit) return text;
    return text.substr(0, *options.trim_limit) + U"...";
  };
  std::string link;
  std::string b = utf8::encode(body);
  if (looks_like_url(body)) {
    // Jinja2 keeps the address as it is only after a scheme in lower case.
    bool has_scheme = body.starts_with(U"https://") || body.starts_with(U"http://");
    link = "<a href=\"" + std::string(has_scheme ? "" : "https://") + b + "\"" + options.attributes + ">" +
           utf8::encode(shown(body)) + "</a>";
  } else if (body.starts_with(U"mailto:") && looks_like_email(std::u32string_view(body).substr(7))) {
    // The visible text drops the seven ASCII bytes of "mailto:". Email links get no rel or target
    // attributes.
    link = "<a href=\"" + b + "\">" + b.substr(7) + "</a>";
  } else if (body.find('@') != std::u32string::npos && !body.starts_with(U"www.") && body.find(':') == std::u32string::npos &&
             looks_like_email(body)) {
    link = "<a href=\"mailto:" + b + "\">" + b + "</a>";
  } else {
    for (const std::u32string& scheme : options.extra_schemes) {
      // The body must be longer than the scheme itself, so a lone "tel:" stays plain text.
      if (body != scheme && body.starts_with(scheme)) link = "<a href=\"" + b + "\"" + options.attributes + ">" + b + "</a>";
    }
  }
  // A word that is no link comes back whole, including the brackets and punctuation stripped
  // above.
  if (link.empty()) return std::u32string(word);
  // The stripped head and the moved-back rest go around the link unchanged.
  return std::u32string(middle.substr(0, head)) + utf8::decode(link) + rest;
}

// ^([\w.+-]{2,}:(/){0,2})$
bool valid_scheme(std::u32string_view scheme) {
  std::size_t colon = scheme.find(':');
  if (colon == std::u32string_view::npos || colon < 2) return false;
  auto scheme_char = [](char32_t c) { return utf8::is_word_char(c) || c == '.' || c == '+' || c == '-'; };
  std::u32string_view after = scheme.substr(colon + 1);
  return all_of(scheme.substr(0, colon), scheme_char) && after.size() <= 2 && all_of(after, [](char32_t c) { return c == '/'; });
}

Result<UrlizeOptions> urlize_options(const ValueList& a) {
  UrlizeOptions options;
  // Positions follow the names bound in urlize_filter: 1 is trim_url_limit, 2 is nofollow, 3 is
  // target, 4 is rel and 5 is extra_schemes.
  if (!a[1].is_undefined() && !a[1].is_none()) {
    auto limit = to_unsigned(a[1]);
    if (!limit) return limit.take_error();
    options.trim_limit = *limit;
  }
  std::vector<std::string> rel;
  if (a[4].is_string()) rel = utf8::split_whitespace(a[4].as_string());
  if (is_truthy(a[2])) rel.emplace_back("nofollow");
  rel.emplace_back("noopener");
  // Sorting and removing duplicates merge the given rel words with "nofollow" and "noopener". For
  // rel "noopener external" with nofollow set, the result is "external nofollow noopener".
  std::sort(rel.begin(), rel.end());
  rel.erase(std::unique(rel.begin(), rel.end()), rel.end());
  std::string joined;
  for (const std::string& part : rel) joined += (joined.empty() ? "" : " ") + part;
  options.attributes = " rel=\"" + escape_html(joined) + "\"";
  if (a[3].is_string() && !a[3].as_string().empty()) options.attributes += " target=\"" + escape_html(a[3].as_string()) + "\"";
  if (!a[5].is_undefined() && !a[5].is_none()) {
    auto schemes = iterate(a[5]);
    if (!schemes) return filter_error("extra_schemes must be a list of texts");
    // Each scheme is checked in its displayed form. The first invalid one ends the filter with an
    // error.
    for (const Value& scheme : *schemes) {
      std::u32string text = utf8::decode(to_display(scheme));
      if (!valid_scheme(text)) return filter_error(to_repr(scheme) + " is not a valid URI scheme prefix.");
      options.extra_schemes.push_back(std::move(text));
    }
  }
  return options;
}

// ---- pprint ----

constexpr std::size_t kLineWidth = 80;

// Widths are measured in characters, not UTF-8 bytes.
std::size_t length_of(const std::string& text) { return utf8::count_chars(text); }

// repr() with the keys of every map in order, as pprint writes it.
std::string sorted_repr(const Value& v) {
  if (v.is_map()) {
    std::vector<const ValueMap::Entry*> entries;
    for (const ValueMap::Entry& entry : v.as_map()) entries.push_back(&entry);
    // A stable sort keeps keys that compare equal in their map order.
    std::stable_sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return compare_values(a->first, b->first) < 0; });
    std::string out = "{";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      out += (i ? ", " : "") + sorted_repr(entries[i]->first) + ": " + sorted_repr(entries[i]->second);
    }
    return out + "}";
  }
  if (v.is_list()) {
    std::string out(1, v.is_tuple() ? '(' : '[');
    for (std::size_t i = 0; i < v.as_list().size(); ++i) out += (i ? ", " : "") + sorted_repr(v.as_list()[i]);
    // A one-element tuple keeps its trailing comma, as Python writes it.
    if (v.is_tuple() && v.as_list().size() == 1) out += ',';
    return out + (v.is_tuple() ? ')' : ']');
  }
  return to_repr(v);
}

// Output builds up in `out` as `format` recurses through `print_map`, `print_list` and
// `print_text`. The first failed charge stops all further writing.
class PrettyPrinter {
 public:
  explicit PrettyPrinter(Engine& engine) : engine_(engine) {}

  std::string out;
  // Out of work once a level's text cost more than was left; nothing more is printed then.
  Result<void> status;

  // Every level writes the text of what it holds, so a value nested deep is written as often as
  // it has levels: each time costs work.
  void format(const Value& v, std::size_t indent, std::size_t allowance, int level) {
    if (!status) return;
    std::string rep = sorted_repr(v);
    status = engine_.charge(rep.size());
    if (!status) return;
    // `allowance` counts the characters that must still follow on the same line, such as a comma
    // or closing brackets. When indent and allowance exceed 80, the room is 0.
    std::size_t room = kLineWidth > indent + allowance ? kLineWidth - indent - allowance : 0;
    if (length_of(rep) <= room) {
      out += rep;
    } else if (v.is_map()) {
      print_map(v, indent, allowance, level + 1);
    } else if (v.is_list()) {
      print_list(v, indent, allowance, level + 1);
    } else if (v.is_string() && !v.as_string().empty()) {
      print_text(v.as_string(), indent, allowance, level + 1);
    } else {
      // Values of other types, and empty texts, are written whole even when too long.
      out += rep;
    }
  }

 private:
  void print_map(const Value& v, std::size_t indent, std::size_t allowance, int level) {
    std::vector<const ValueMap::Entry*> entries;
    for (const ValueMap::Entry& entry : v.as_map()) entries.push_back(&entry);
    std::stable_sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return compare_values(a->first, b->first) < 0; });
    out += '{';
    indent += 1;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      bool last = i + 1 == entries.size();
      std::string key = sorted_repr(entries[i]->first);
      out += key + ": ";
      // A value's indent starts after "key: ". Every entry but the last reserves 1 for its comma.
      // The last one inherits the enclosing allowance plus the '}'. For top-level {'a': …}, the
      // value gets indent 1 + 3 + 2 = 6 and allowance 1.
      format(entries[i]->second, indent + length_of(key) + 2, last ? allowance + 1 : 1, level);
      if (!last) out += ",\n" + std::string(indent, ' ');
    }
    out += '}';
  }

  void print_list(const Value& v, std::size_t indent, std::size_t allowance, int level) {
    const ValueList& items = v.as_list();
    std::string end = !v.is_tuple() ? "]" : items.size() == 1 ? ",)" : ")";
    out += v.is_tuple() ? '(' : '[';
    indent += 1;
    for (std::size_t i = 0; i < items.size(); ++i) {
      bool last = i + 1 == items.size();
      // Items after the first start on a new line, one column past the opening bracket.
      if (i > 0) out += ",\n" + std::string(indent, ' ');
      // The last item reserves room for the closing text, which is 2 for ",)".
      format(items[i], indent, last ? allowance + end.size() : 1, level);
    }
    out += end;
  }

  // A long text as adjacent literals, broken after white space to fit the width.
  void print_text(const std::string& text, std::size_t indent, std::size_t allowance, int level) {
    // Level 1 means the text is the top-level value. Its literals are then wrapped in parentheses,
    // which take one column on each side.
    if (level == 1) {
      indent += 1;
      allowance += 1;
    }
    std::size_t width = kLineWidth > indent ? kLineWidth - indent : 0;
    std::vector<std::string> chunks;
    std::vector<std::u32string> lines = lines_with_ends(utf8::decode(text));
    for (std::size_t i = 0; i < lines.size(); ++i) {
      bool last_line = i + 1 == lines.size();
      std::string rep = to_repr(Value(utf8::encode(lines[i])));
      // Lines other than the last get the full width. The last line gives up the allowance, and a
      // room of zero when the allowance is wider than the line.
      if (length_of(rep) <= (last_line && width >= allowance ? width - allowance : last_line ? 0 : width)) {
        chunks.push_back(rep);
        continue;
      }
      std::vector<std::u32string> parts = word_parts(lines[i]);
      std::u32string current;
      for (std::size_t j = 0; j < parts.size(); ++j) {
        std::u32string candidate = current + parts[j];
        std::size_t room = width;
        if (last_line && j + 1 == parts.size()) room = room >= allowance ? room - allowance : 0;
        // Parts are packed greedily while the repr of the joined text fits. A single part too long
        // for the room still becomes a chunk of its own.
        if (length_of(to_repr(Value(utf8::encode(candidate)))) > room) {
          if (!current.empty()) chunks.push_back(to_repr(Value(utf8::encode(current))));
          current = parts[j];
        } else {
          current = std::move(candidate);
        }
      }
      if (!current.empty()) chunks.push_back(to_repr(Value(utf8::encode(current))));
    }
    // A single literal needs neither parentheses nor line breaks.
    if (chunks.size() == 1) {
      out += chunks.front();
      return;
    }
    // Only a top-level text gets parentheses. Inside a container, the literals sit within the
    // container's own brackets.
    if (level == 1) out += '(';
    for (std::size_t i = 0; i < chunks.size(); ++i) out += (i ? "\n" + std::string(indent, ' ') : "") + chunks[i];
    if (level == 1) out += ')';
  }

  // str.splitlines(True): lines with their line breaks.
  static std::vector<std::u32string> lines_with_ends(const std::u32string& s) {
    std::vector<std::u32string> lines;
    std::size_t start = 0;
    for (const std::u32string& line : utf8::split_lines(s)) {
      std::size_t end = start + line.size();
      // Each line's break is found again by position: two characters for "\r\n", one otherwise.
      // For "a\r\nb" the result is "a\r\n" and "b".
      if (end < s.size()) end += s[end] == '\r' && end + 1 < s.size() && s[end + 1] == '\n' ? 2 : 1;
      lines.push_back(s.substr(start, end - start));
      start = end;
    }
    return lines;
  }

  // re.findall(r'\S*\s*'): a run of other characters and the white space after it.
  static std::vector<std::u32string> word_parts(const std::u32string& line) {
    std::vector<std::u32string> parts;
    // Every part is non-empty. White space that opens a line forms a part with no word before it.
    for (std::size_t i = 0; i < line.size();) {
      std::size_t start = i;
      while (i < line.size() && !utf8::is_space(line[i])) ++i;
      while (i < line.size() && utf8::is_space(line[i])) ++i;
      parts.push_back(line.substr(start, i - start));
    }
    return parts;
  }

  Engine& engine_;
};

}  // namespace

Result<Value> wordwrap_filter(Engine& engine, const Arguments& args) {
  auto a = bind_arguments(args, {"s", "width", "break_long_words", "wrapstring", "break_on_hyphens"}, 1);
  if (!a) return a.take_error();
  const ValueList& v = *a;
  if (!v[0].is_string()) return filter_error("wordwrap needs a text, not " + type_name(v[0]));
  // 79 is the default width when none is given.
  std::int64_t width = 79;
  if (!v[1].is_undefined()) {
    if (!v[1].is_int() && !v[1].is_bool()) return filter_error("width must be an integer, not " + type_name(v[1]));
    // A bool counts as the width 0 or 1.
    width = v[1].is_bool() ? v[1].as_bool() : v[1].as_int();
  }
  Value separator("\n");
  if (!v[3].is_undefined() && !v[3].is_none()) {
    if (!v[3].is_string()) return filter_error("wrapstring must be a text, not " + type_name(v[3]));
    separator = v[3];
  }
  // A negative width is clamped to 0 for the options. The check inside the loop is what rejects
  // it, and only when the text has a line to wrap.
  WrapOptions options{static_cast<std::size_t>(std::max<std::int64_t>(width, 0)), v[2].is_undefined() || is_truthy(v[2]),
                      v[4].is_undefined() || is_truthy(v[4])};
  // The wrapped lines are plain text, even from safe text; a safe wrapstring joins them escaped.
  ValueList paragraphs;
  // Each line of the input is wrapped on its own. The wrapped lines and then the paragraphs are
  // both joined with the same separator.
  for (const std::u32string& line : utf8::split_lines(utf8::decode(v[0].as_string()))) {
    if (width <= 0) return filter_error("invalid width " + std::to_string(width) + " (must be > 0)");
    ValueList wrapped;
    for (const std::u32string& piece : wrap_line(line, options)) wrapped.push_back(Value(utf8::encode(piece)));
    auto paragraph = join_texts(engine, separator, Value(std::move(wrapped)));
    if (!paragraph) return paragraph.take_error();
    paragraphs.push_back(std::move(*paragraph));
  }
  return join_texts(engine, separator, Value(std::move(paragraphs)));
}

Result<Value> urlize_filter(Engine& engine, const Arguments& args) {
  auto a = bind_arguments(args, {"value", "trim_url_limit", "nofollow", "target", "rel", "extra_schemes"}, 1);
  if (!a) return a.take_error();
  auto options = urlize_options(*a);
  if (!options) return options.take_error();
  const Value& value = (*a)[0];
  // Text that is not safe is displayed and HTML-escaped first. That is why urlize_word looks for
  // "&lt;" and "&gt;".
  std::u32string text = utf8::decode(value.is_safe() ? value.as_string() : escape_html(to_display(value)));
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t start = i;
    bool space = utf8::is_space(text[i]);
    while (i < text.size() && utf8::is_space(text[i]) == space) ++i;
    std::u32string_view piece = std::u32string_view(text).substr(start, i - start);
    if (space) {
      out += piece;
      continue;
    }
    // Every link gets the attributes, which may be long; every word is tried with each scheme.
    std::u32string word = urlize_word(piece, *options);
    if (auto r = engine.charge(word.size() + options->extra_schemes.size()); !r) return r.take_error();
    out += word;
  }
  std::string html = utf8::encode(out);
  // The result is marked safe only under HTML autoescaping, so the links are not escaped a second
  // time.
  return engine.escape_mode() == AutoEscape::Html ? Value::safe(std::move(html)) : Value(std::move(html));
}

Result<Value> pprint_filter(Engine& engine, const Arguments& args) {
  auto a = bind_arguments(args, {"value"}, 1);
  if (!a) return a.take_error();
  PrettyPrinter printer(engine);
  // The top-level call uses level 0. Its children's level 1 is what print_text tests for.
  printer.format((*a)[0], 0, 0, 0);
  // On a failed charge, the partial output is discarded.
  if (!printer.status) return printer.status.take_error();
  return Value(std::move(printer.out));
}

}  // namespace jinja
