#include "markdown/html.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "markdown/detail.h"
#include "markdown/memory.h"

namespace md {
namespace {

constexpr std::array<bool, 256> make_needs_escape() {
    std::array<bool, 256> t{};
    for (unsigned char c : std::string_view("&<>\"'\xEE")) t[c] = true;
    return t;
}
constexpr std::array<bool, 256> kNeedsEscape = make_needs_escape();

// Characters that stay as they are in a URL attribute; the rest are percent-encoded, except
// '&' and '\'', which are escaped as HTML.
constexpr std::array<bool, 256> make_url_safe() {
    std::array<bool, 256> t{};
    for (int c = '0'; c <= '9'; ++c) t[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) t[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = true;
    for (unsigned char c : std::string_view("-_.+!*(),%#@?=;:/$~")) t[c] = true;
    return t;
}
constexpr std::array<bool, 256> kUrlSafe = make_url_safe();

void append_url(std::string& out, std::string_view url) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char ch : url) {
        auto c = static_cast<unsigned char>(ch);
        if (kUrlSafe[c]) {
            out += ch;
        } else if (ch == '&') {
            out += "&amp;";
        } else if (ch == '\'') {
            out += "&#39;";
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
}

std::string_view first_word(std::string_view info) {
    std::size_t end = 0;
    while (end < info.size() && info[end] != ' ' && info[end] != '\t' && info[end] != '\n') ++end;
    return info.substr(0, end);
}

class Writer {
public:
    Writer(const Events& events, std::string& out) : events_(events), out_(out) {}

    void run() {
        collect_heading_ids();
        for (const Event& e : events_) write(e);
    }

private:
    const Events& events_;
    std::string& out_;
    int image_depth_ = 0;
    std::vector<const Event*> images_;
    std::vector<Align> alignments_;
    std::size_t cell_ = 0;
    bool in_head_ = false;
    bool body_open_ = false;
    std::vector<char> heading_levels_;  // what the End events close, whatever they carry
    std::vector<bool> lists_ordered_;
    std::unordered_set<std::string> heading_ids_;
    std::unordered_map<std::string, std::size_t> footnote_numbers_;
    std::unordered_map<std::size_t, std::string> footnote_ids_;

    void collect_heading_ids() {
        for (const Event& e : events_)
            if (e.is_start(Tag::Heading) && e.extra().id) heading_ids_.insert(*e.extra().id);
    }

    void cr() {
        if (!out_.empty() && out_.back() != '\n') out_ += '\n';
    }

    void text(std::string_view s) { append_escaped(out_, s); }

    void write(const Event& e) {
        if (image_depth_ > 0) return write_alt(e);
        switch (e.kind) {
            case EventKind::Start: return start(e);
            case EventKind::End: return end(e);
            case EventKind::Text: return text(e.text);
            case EventKind::Code:
                out_ += "<code>";
                text(e.text);
                out_ += "</code>";
                return;
            case EventKind::Html:
                cr();
                out_ += e.text;
                cr();
                return;
            case EventKind::InlineHtml: out_ += e.text; return;
            case EventKind::SoftBreak: out_ += '\n'; return;
            case EventKind::HardBreak: out_ += "<br />\n"; return;
            case EventKind::Rule:
                cr();
                out_ += "<hr />\n";
                return;
            case EventKind::TaskMarker:
                out_ += e.checked ? "<input checked=\"\" disabled=\"\" type=\"checkbox\" />\n"
                                  : "<input disabled=\"\" type=\"checkbox\" />\n";
                return;
            case EventKind::FootnoteReference: {
                std::size_t n = footnote_number(e.text);
                out_ += "<sup class=\"footnote-reference\"><a href=\"#";
                text(footnote_id(n));
                out_ += "\">";
                out_ += std::to_string(n);
                out_ += "</a></sup>";
                return;
            }
        }
    }

    // Inside an image only the plain text of the description is written, into its alt attribute.
    void write_alt(const Event& e) {
        switch (e.kind) {
            case EventKind::Text:
            case EventKind::Code:
            case EventKind::InlineHtml: text(e.text); break;
            case EventKind::SoftBreak:
            case EventKind::HardBreak: out_ += ' '; break;
            case EventKind::Start:
                if (e.tag == Tag::Image) ++image_depth_;
                break;
            case EventKind::End:
                if (e.tag == Tag::Image && --image_depth_ == 0) close_image();
                break;
            default: break;
        }
    }

    void close_image() {
        const Event* image = images_.back();
        images_.pop_back();
        out_ += '"';
        if (!image->extra().title.empty()) {
            out_ += " title=\"";
            text(image->extra().title);
            out_ += '"';
        }
        out_ += " />";
    }

    std::size_t footnote_number(const std::string& label) {
        std::string key = detail::normalize_label(label);
        auto [it, added] = footnote_numbers_.try_emplace(key, footnote_numbers_.size() + 1);
        return it->second;
    }

    const std::string& footnote_id(std::size_t n) {
        auto it = footnote_ids_.find(n);
        if (it != footnote_ids_.end()) return it->second;
        std::string id = "fn:" + std::to_string(n);
        for (int k = 2; heading_ids_.contains(id); ++k) id = "fn:" + std::to_string(n) + ":" + std::to_string(k);
        return footnote_ids_.emplace(n, std::move(id)).first->second;
    }

    void heading_start(const Event& e) {
        cr();
        heading_levels_.push_back(static_cast<char>('0' + std::clamp<int>(e.level, 1, 6)));
        out_ += "<h";
        out_ += heading_levels_.back();
        const EventExtra& extra = e.extra();
        if (extra.id) {
            out_ += " id=\"";
            text(*extra.id);
            out_ += '"';
        }
        if (!extra.classes.empty()) {
            out_ += " class=\"";
            for (std::size_t i = 0; i < extra.classes.size(); ++i) {
                if (i > 0) out_ += ' ';
                text(extra.classes[i]);
            }
            out_ += '"';
        }
        for (const Attribute& a : extra.attributes) {
            out_ += ' ';
            text(a.key);
            if (a.value) {
                out_ += "=\"";
                text(*a.value);
                out_ += '"';
            }
        }
        out_ += '>';
    }

    void link_start(const Event& e) {
        if (e.tag == Tag::Image) {
            out_ += "<img src=\"";
            append_url(out_, e.text);
            out_ += "\" alt=\"";
            images_.push_back(&e);
            image_depth_ = 1;
            return;
        }
        out_ += "<a href=\"";
        if (e.link_kind == LinkKind::Email) out_ += "mailto:";
        append_url(out_, e.text);
        out_ += '"';
        if (!e.extra().title.empty()) {
            out_ += " title=\"";
            text(e.extra().title);
            out_ += '"';
        }
        out_ += '>';
    }

    void cell(bool is_start) {
        const char* name = in_head_ ? "th" : "td";
        if (!is_start) {
            out_ += "</";
            out_ += name;
            out_ += ">\n";
            ++cell_;
            return;
        }
        out_ += '<';
        out_ += name;
        Align a = cell_ < alignments_.size() ? alignments_[cell_] : Align::None;
        if (a != Align::None)
            out_ += a == Align::Left ? " style=\"text-align: left\"" : a == Align::Center ? " style=\"text-align: center\"" : " style=\"text-align: right\"";
        out_ += '>';
    }

    void start(const Event& e) {
        switch (e.tag) {
            case Tag::Paragraph: cr(); out_ += "<p>"; break;
            case Tag::Heading: heading_start(e); break;
            case Tag::BlockQuote: cr(); out_ += "<blockquote>\n"; break;
            case Tag::CodeBlock: {
                cr();
                out_ += "<pre><code";
                std::string_view lang = first_word(e.text);
                if (!lang.empty()) {
                    out_ += " class=\"language-";
                    text(lang);
                    out_ += '"';
                }
                out_ += '>';
                break;
            }
            case Tag::List:
                cr();
                lists_ordered_.push_back(e.ordered);
                if (!e.ordered) {
                    out_ += "<ul>\n";
                } else if (e.number != 1) {
                    out_ += "<ol start=\"" + std::to_string(e.number) + "\">\n";
                } else {
                    out_ += "<ol>\n";
                }
                break;
            case Tag::Item: cr(); out_ += "<li>"; break;
            case Tag::FootnoteDefinition: {
                std::size_t n = footnote_number(e.text);
                cr();
                out_ += "<div class=\"footnote-definition\" id=\"";
                text(footnote_id(n));
                out_ += "\"><sup class=\"footnote-definition-label\">" + std::to_string(n) + "</sup>\n";
                break;
            }
            case Tag::Table:
                cr();
                out_ += "<table>\n";
                alignments_ = e.extra().alignments;
                body_open_ = false;
                break;
            case Tag::TableHead:
                out_ += "<thead>\n<tr>\n";
                in_head_ = true;
                cell_ = 0;
                break;
            case Tag::TableRow:
                if (!body_open_) out_ += "<tbody>\n";
                body_open_ = true;
                out_ += "<tr>\n";
                cell_ = 0;
                break;
            case Tag::TableCell: cell(true); break;
            case Tag::DefinitionList: cr(); out_ += "<dl>\n"; break;
            case Tag::DefinitionTitle: cr(); out_ += "<dt>"; break;
            case Tag::DefinitionDetails: cr(); out_ += "<dd>"; break;
            case Tag::Emphasis: out_ += "<em>"; break;
            case Tag::Strong: out_ += "<strong>"; break;
            case Tag::Strikethrough: out_ += "<del>"; break;
            case Tag::Link:
            case Tag::Image: link_start(e); break;
        }
    }

    void end(const Event& e) {
        switch (e.tag) {
            case Tag::Paragraph: out_ += "</p>\n"; break;
            case Tag::Heading:
                out_ += "</h";
                out_ += heading_levels_.empty() ? '0' + std::clamp<int>(e.level, 1, 6) : heading_levels_.back();
                out_ += ">\n";
                if (!heading_levels_.empty()) heading_levels_.pop_back();
                break;
            case Tag::BlockQuote: cr(); out_ += "</blockquote>\n"; break;
            case Tag::CodeBlock: out_ += "</code></pre>\n"; break;
            case Tag::List: {
                bool ordered = lists_ordered_.empty() ? e.ordered : lists_ordered_.back();
                if (!lists_ordered_.empty()) lists_ordered_.pop_back();
                cr();
                out_ += ordered ? "</ol>\n" : "</ul>\n";
                break;
            }
            case Tag::Item: out_ += "</li>\n"; break;
            case Tag::FootnoteDefinition: cr(); out_ += "</div>\n"; break;
            case Tag::Table:
                if (body_open_) out_ += "</tbody>\n";
                body_open_ = false;
                out_ += "</table>\n";
                break;
            case Tag::TableHead:
                out_ += "</tr>\n</thead>\n";
                in_head_ = false;
                break;
            case Tag::TableRow: out_ += "</tr>\n"; break;
            case Tag::TableCell: cell(false); break;
            case Tag::DefinitionList: cr(); out_ += "</dl>\n"; break;
            case Tag::DefinitionTitle: out_ += "</dt>\n"; break;
            case Tag::DefinitionDetails: out_ += "</dd>\n"; break;
            case Tag::Emphasis: out_ += "</em>"; break;
            case Tag::Strong: out_ += "</strong>"; break;
            case Tag::Strikethrough: out_ += "</del>"; break;
            case Tag::Link: out_ += "</a>"; break;
            case Tag::Image: break;  // closed by write_alt
        }
    }
};

}  // namespace

void append_escaped(std::string& out, std::string_view text) {
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (!kNeedsEscape[c]) continue;
        std::string_view replacement;
        switch (c) {
            case '&': replacement = "&amp;"; break;
            case '<': replacement = "&lt;"; break;
            case '>': replacement = "&gt;"; break;
            case '"': replacement = "&quot;"; break;
            case '\'': replacement = "&#39;"; break;
            default:  // 0xEE: the lead byte of U+E000 and U+E001
                if (text.substr(i, 3) == "\xEE\x80\x80") replacement = "&#xE000;";
                else if (text.substr(i, 3) == "\xEE\x80\x81") replacement = "&#xE001;";
                else continue;
        }
        out.append(text.substr(plain, i - plain));
        out.append(replacement);
        i += c == 0xEE ? 2 : 0;
        plain = i + 1;
    }
    out.append(text.substr(plain));
}

void write_html(const Events& events, std::string& out) { Writer(events, out).run(); }

std::string to_html(const Events& events) {
    // The HTML is about the events' text plus a few tags each; reserving it whole saves
    // copying the output as it grows.
    std::size_t expected = 0;
    for (const Event& event : events) expected += event.text.size() + 8;
    std::string out;
    out.reserve(expected + expected / 8);
    prefer_huge_pages(out.data(), out.capacity());
    write_html(events, out);
    return out;
}

}  // namespace md
