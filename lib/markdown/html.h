// The HTML writer for Markdown events.
//
// It accepts any event sequence, including lists that passes have rewritten (events added,
// removed or replaced, Start events without an End or the reverse): it keeps only the state it
// needs for tables, images and footnotes, and never reads ranges.
//
// What it writes:
//  - Html and InlineHtml events byte for byte.
//  - Text, code and attribute values escaped: & < > " ' become &amp; &lt; &gt; &quot; &#39;;
//    the private-use characters U+E000 and U+E001, which the site build uses to mark image
//    placeholders, become &#xE000; and &#xE001; so that author text can never form one.
//  - Link and image destinations percent-encoded where a URL may not hold a character as it is.
//    An angle-bracket e-mail link (LinkKind::Email) gets "mailto:" in front.
//  - Headings with their id, classes and attributes: <h2 id="a" class="b c" key="v" flag>.
//  - Soft breaks as a line feed, hard breaks as "<br />", rules as "<hr />", task markers as
//    <input disabled="" type="checkbox" /> (with checked="" when ticked), code blocks as
//    <pre><code class="language-WORD">, WORD the info string's first word.
//  - Tables with <thead> and <tbody> (no <tbody> without body rows), aligned cells with
//    style="text-align: ...".
//  - Footnotes numbered in order of first appearance (reference or definition): a reference is
//    <sup class="footnote-reference"><a href="#fn:N">N</a></sup>, a definition is
//    <div class="footnote-definition" id="fn:N"><sup class="footnote-definition-label">N</sup>...
//    </div>, written where it stands. The ids hold a ':', which generated heading ids never do,
//    and an id that a heading of the page claims explicitly is skipped.
//  - Definition lists as <dl>, <dt> and <dd>.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "markdown/event.h"

namespace md {

// Writes a document that comes in pieces (see parse_in_pieces), keeping what spans them: open
// headings, lists, tables and images, and the footnote numbers.
class HtmlWriter {
public:
    HtmlWriter();
    ~HtmlWriter();
    HtmlWriter(const HtmlWriter&) = delete;
    HtmlWriter& operator=(const HtmlWriter&) = delete;

    // Appends the HTML of `piece`, the document's next events, to `out`. Line breaks between
    // blocks depend on the last byte of `out`, so a caller that empties `out` between pieces
    // keeps that byte. With `starts`, the offset in `out` at which each event's HTML begins is
    // appended to it (an event that writes nothing begins where the next one does).
    void write(const Events& piece, std::string& out, std::vector<std::size_t>* starts = nullptr);

private:
    class State;
    std::unique_ptr<State> state_;
};

// Appends `events` as HTML to `out`, with `starts` as HtmlWriter::write gives them.
void write_html(const Events& events, std::string& out, std::vector<std::size_t>* starts = nullptr);
std::string to_html(const Events& events);

}  // namespace md
