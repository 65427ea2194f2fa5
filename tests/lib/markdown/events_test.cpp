// The event contract that rewriting passes rely on, and the writer's own duties.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "markdown/html.h"
#include "markdown/parser.h"

namespace {

using md::Event;
using md::EventKind;
using md::Events;
using md::Tag;

// First Start event for `tag` in document order, or nullptr; callers that dereference the result
// without a check rely on the tag being there.
const Event* find_start(const Events& events, Tag tag) {
    for (const Event& e : events)
        if (e.is_start(tag)) return &e;
    return nullptr;
}

// Pointers into `events`, valid only while that vector lives and is not resized.
std::vector<const Event*> of_kind(const Events& events, EventKind kind) {
    std::vector<const Event*> found;
    for (const Event& e : events)
        if (e.kind == kind) found.push_back(&e);
    return found;
}

// Text events joined where their ranges touch, as the merging pass does.
std::vector<std::string> merged_texts(const Events& events) {
    // Any non-text event, such as an emphasis Start, clears `last`, so text on either side of it
    // stays in separate runs even when the ranges touch.
    std::vector<std::string> runs;
    const Event* last = nullptr;
    for (const Event& e : events) {
        if (e.kind != EventKind::Text) {
            last = nullptr;
            continue;
        }
        // Touching means the previous end offset equals this start offset. The joined text is the
        // decoded text, which can differ from the source slice: "a\\*b" gives "a*b".
        if (last && last->end == e.start) runs.back() += e.text; else runs.push_back(e.text);
        last = &e;
    }
    return runs;
}

// The source bytes covered by an event's [start, end) range; substr throws if start is past the
// end of `text`.
std::string source_of(const std::string& text, const Event& e) { return text.substr(e.start, e.end - e.start); }

// Where one element's Start event range must lie in its source.
struct RangeCase {
    std::string markdown;
    Tag tag;
    std::string range;  // the element's source text
};

// A fenced code block's range begins at its fence and runs through the line feed after the closing
// fence. Later lines keep their container prefixes ("  " or "> ") inside it, but the list marker
// and the first line's prefix are outside it. Links cover the whole bracket form in the full,
// shortcut and autolink cases alike.
TEST(MarkdownEvents, ElementRangesStartWhereTheContractSays) {
    const std::vector<RangeCase> cases = {
        {"a [b](c) d", Tag::Link, "[b](c)"},
        {"a <https://x.org/p> d", Tag::Link, "<https://x.org/p>"},
        {"x [b][r] y\n\n[r]: /u", Tag::Link, "[b][r]"},
        {"x [r] y\n\n[r]: /u", Tag::Link, "[r]"},
        {"a ![b](c.png \"t\") d", Tag::Image, "![b](c.png \"t\")"},
        {"- item\n\n  ```rust\n  code\n  ```\n", Tag::CodeBlock, "```rust\n  code\n  ```\n"},
        {"> ~~~\n> a\n> ~~~\n", Tag::CodeBlock, "~~~\n> a\n> ~~~\n"},
    };
    for (const RangeCase& c : cases) {
        Events events = md::parse(c.markdown);
        const Event* start = find_start(events, c.tag);
        ASSERT_NE(start, nullptr) << c.markdown;
        EXPECT_EQ(source_of(c.markdown, *start), c.range) << c.markdown;
    }
}

// The image Start carries the destination, and its description follows as ordinary inline events.
// Indices are 0 paragraph, 1 image, 2 "a ", 3 to 5 emphasis, 6 image End, 7 text. "{.c}" is not
// taken as attributes: it opens the first text after the image, at the byte offset of '{'.
TEST(MarkdownEvents, ImageDescriptionIsInlineAndAttributesFollowAsText) {
    std::string text = "![a *b*](x.jpg){.c} tail";
    Events events = md::parse(text);
    // Makes the fixed indices up to 7 safe to read.
    ASSERT_GE(events.size(), 8u);
    EXPECT_TRUE(events[1].is_start(Tag::Image));
    EXPECT_EQ(events[1].text, "x.jpg");
    EXPECT_EQ(events[2].text, "a ");
    EXPECT_TRUE(events[3].is_start(Tag::Emphasis));
    EXPECT_TRUE(events[6].is_end(Tag::Image));
    ASSERT_EQ(events[7].kind, EventKind::Text);
    EXPECT_EQ(events[7].text, "{.c} tail");
    EXPECT_EQ(events[7].start, text.find('{'));
}

TEST(MarkdownEvents, TextRunsRebuildFromTouchingRanges) {
    // The escape and the two entities split the first line into several text events with touching
    // ranges. Merged they read "a*b & cA", and that run's source is the raw line from offset 0.
    // The line feed becomes the only SoftBreak, which ends that run before "next ".
    std::string text = "a\\*b &amp; c&#65;\nnext *em* line";
    Events events = md::parse(text);
    EXPECT_EQ(merged_texts(events), (std::vector<std::string>{"a*b & cA", "next ", "em", " line"}));
    std::vector<const Event*> texts = of_kind(events, EventKind::Text);
    EXPECT_EQ(texts.front()->start, 0u);
    EXPECT_EQ(source_of(text, *texts.front()), "a\\*b &amp; c&#65;");
    EXPECT_EQ(of_kind(events, EventKind::SoftBreak).size(), 1u);
}

TEST(MarkdownEvents, CodeBlockLinesKeepLineFeedsWithoutContainerPrefixes) {
    // The info string is "py". Content lines lose "> " and the item's two-space indent but keep
    // anything beyond it, so "two" keeps one leading space. Each line is its own text event ending
    // in "\n".
    Events events = md::parse("> - ```py\n>   one\n>    two\n>   ```\n");
    const Event* start = find_start(events, Tag::CodeBlock);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->text, "py");
    std::vector<std::string> lines;
    for (const Event* e : of_kind(events, EventKind::Text)) lines.push_back(e->text);
    EXPECT_EQ(lines, (std::vector<std::string>{"one\n", " two\n"}));

    // An indented code block has an empty info string. "a\n", the blank line and "b\n" give three
    // text events.
    Events indented = md::parse("    a\n\n    b\n");
    EXPECT_EQ(find_start(indented, Tag::CodeBlock)->text, "");
    EXPECT_EQ(of_kind(indented, EventKind::Text).size(), 3u);
}

TEST(MarkdownEvents, HtmlBlockIsOneEventWithAllItsLines) {
    // The whole quoted block comes as one Html event with the "> " prefixes gone and a line feed
    // after each line. "*a*" stays raw, and the blank line ends the block before "after".
    Events events = md::parse("> <div>\n> *a*\n> </div>\n\nafter");
    std::vector<const Event*> html = of_kind(events, EventKind::Html);
    ASSERT_EQ(html.size(), 1u);
    EXPECT_EQ(html[0]->text, "<div>\n*a*\n</div>\n");
}

TEST(MarkdownEvents, TightItemsHaveNoParagraphsAndTaskMarkersComeFirst) {
    // Tight items have no Paragraph, so the marker comes right after the Item Start (index 1) and
    // the item text follows it as "open", without the marker's bracket or space.
    Events tight = md::parse("- [ ] open\n- [x] done\n");
    EXPECT_EQ(find_start(tight, Tag::Paragraph), nullptr);
    ASSERT_EQ(tight[1].kind, EventKind::Start);
    EXPECT_EQ(tight[2].kind, EventKind::TaskMarker);
    EXPECT_FALSE(tight[2].checked);
    EXPECT_EQ(tight[3].text, "open");
    std::vector<const Event*> markers = of_kind(tight, EventKind::TaskMarker);
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_TRUE(markers[1]->checked);

    // In a loose list the Paragraph Start comes before the marker. "[ ]" with no space after it is
    // not a task marker and renders literally.
    Events loose = md::parse("- [X] a\n\n- b\n");
    EXPECT_TRUE(loose[1].is_start(Tag::Item));
    EXPECT_TRUE(loose[2].is_start(Tag::Paragraph));
    EXPECT_EQ(loose[3].kind, EventKind::TaskMarker);
    EXPECT_EQ(md::to_html(md::parse("- [ ]not a task\n")), "<ul>\n<li>[ ]not a task</li>\n</ul>\n");
}

// `id` nullopt means no id at all; an attribute whose value is nullopt is a bare flag.
struct HeadingCase {
    std::string markdown;
    std::string text;
    std::optional<std::string> id;
    std::vector<std::string> classes;
    std::vector<md::Attribute> attributes;
};

TEST(MarkdownEvents, HeadingAttributesLeaveTheHeadingText) {
    // A brace group that is not at the end, as in "{braces} here", stays in the text. A closing ##
    // sequence before the group is dropped. A heading of nothing but the group has no text runs,
    // which the loop checks as "".
    const std::vector<HeadingCase> cases = {
        {"# Title {#top .a .b key=value flag}", "Title", "top", {"a", "b"}, {{"key", "value"}, {"flag", std::nullopt}}},
        {"## Closed ## {#c}", "Closed", "c", {}, {}},
        {"Setext {.wide}\n===", "Setext", std::nullopt, {"wide"}, {}},
        {"# Plain {braces} here", "Plain {braces} here", std::nullopt, {}, {}},
        {"# {#only}", "", "only", {}, {}},
    };
    for (const HeadingCase& c : cases) {
        Events events = md::parse(c.markdown);
        const Event* h = find_start(events, Tag::Heading);
        ASSERT_NE(h, nullptr) << c.markdown;
        EXPECT_EQ(h->extra().id, c.id) << c.markdown;
        EXPECT_EQ(h->extra().classes, c.classes) << c.markdown;
        EXPECT_EQ(h->extra().attributes, c.attributes) << c.markdown;
        std::vector<std::string> texts = merged_texts(events);
        EXPECT_EQ(texts.empty() ? "" : texts[0], c.text) << c.markdown;
    }
    // The id comes first, then class, then the other attributes in their source order. The quotes
    // around v stay part of its value and are escaped, and a flag is written bare.
    EXPECT_EQ(md::to_html(md::parse("# A {#x .y k=\"v\" b}")), "<h1 id=\"x\" class=\"y\" k=\"&quot;v&quot;\" b>A</h1>\n");
}

TEST(MarkdownEvents, DefinitionLists) {
    // Each ": " line under a term adds one details entry, and the spaces after the colon are
    // dropped. A blank line between the term and ": " makes the details loose, with paragraphs,
    // and the indented "  more" continues them. A paragraph after a blank line ends the list, and
    // a ": " line with no term above it is plain text.
    EXPECT_EQ(md::to_html(md::parse("Term\n: one\n: two\n\nOther\n:   three\n")),
              "<dl>\n<dt>Term</dt>\n<dd>one</dd>\n<dd>two</dd>\n<dt>Other</dt>\n<dd>three</dd>\n</dl>\n");
    EXPECT_EQ(md::to_html(md::parse("Term\n\n: loose\n\n  more\n")),
              "<dl>\n<dt>Term</dt>\n<dd>\n<p>loose</p>\n<p>more</p>\n</dd>\n</dl>\n");
    EXPECT_EQ(md::to_html(md::parse("Term\n: def\n\nAfter\n")),
              "<dl>\n<dt>Term</dt>\n<dd>def</dd>\n</dl>\n<p>After</p>\n");
    EXPECT_EQ(md::to_html(md::parse(": no term\n")), "<p>: no term</p>\n");
    // Order: 0 list, 1 title Start, 2 "Term", 3 title End, 4 details Start.
    Events events = md::parse("Term\n: def\n");
    EXPECT_TRUE(events[0].is_start(Tag::DefinitionList));
    EXPECT_TRUE(events[1].is_start(Tag::DefinitionTitle));
    EXPECT_TRUE(events[4].is_start(Tag::DefinitionDetails));
}

TEST(MarkdownEvents, FootnotesHaveUniqueIdsApartFromHeadings) {
    // The heading claims "fn:1", so footnote a, numbered 1, gets "fn:1:2", while b keeps "fn:2".
    // The repeated [^a] is a third reference event, [^none] has no definition and stays literal,
    // and the four-space line continues a's definition.
    std::string text = "# Notes {#fn:1}\n\nSee[^a] and[^b], again[^a], not[^none].\n\n[^a]: First\n    still first\n[^b]: Second\n";
    Events events = md::parse(text);
    std::vector<const Event*> refs = of_kind(events, EventKind::FootnoteReference);
    ASSERT_EQ(refs.size(), 3u);
    EXPECT_EQ(refs[0]->text, "a");
    // The reference's range covers the brackets, while its text holds only the label.
    EXPECT_EQ(source_of(text, *refs[0]), "[^a]");
    EXPECT_EQ(find_start(events, Tag::FootnoteDefinition)->text, "a");
    std::string html = md::to_html(events);
    EXPECT_NE(html.find("<a href=\"#fn:1:2\">1</a>"), std::string::npos) << html;
    EXPECT_NE(html.find("<a href=\"#fn:2\">2</a>"), std::string::npos) << html;
    EXPECT_NE(html.find("not[^none]."), std::string::npos) << html;
    EXPECT_NE(html.find("<div class=\"footnote-definition\" id=\"fn:1:2\"><sup class=\"footnote-definition-label\">1</sup>\n"
                        "<p>First\nstill first</p>\n</div>"),
              std::string::npos)
        << html;
}

TEST(MarkdownWriter, EscapesAuthorTextAndKeepsRawHtml) {
    // Apostrophes and double quotes in text are escaped, inline HTML passes through, and the two
    // private-use characters come out as hex references. The literal is split after \x80 because a
    // following '1' would otherwise be read into the hex escape.
    EXPECT_EQ(md::to_html(md::parse("a 'b' \"c\" <span>x</span> \xEE\x80\x80" "1\xEE\x80\x81")),
              "<p>a &#39;b&#39; &quot;c&quot; <span>x</span> &#xE000;1&#xE001;</p>\n");
    EXPECT_EQ(md::to_html(md::parse("<me@example.com>")), "<p><a href=\"mailto:me@example.com\">me@example.com</a></p>\n");
    // One or two tildes strike through; a run of three stays literal.
    EXPECT_EQ(md::to_html(md::parse("~~gone~~ ~one~ ~~~three~~~")), "<p><del>gone</del> <del>one</del> ~~~three~~~</p>\n");
    // A colon on the left or right of a delimiter cell sets that column's text-align on both
    // header and body cells.
    EXPECT_EQ(md::to_html(md::parse("| a | b |\n|:-|-:|\n| 1 | 2 |\n")),
              "<table>\n<thead>\n<tr>\n<th style=\"text-align: left\">a</th>\n<th style=\"text-align: right\">b</th>\n"
              "</tr>\n</thead>\n<tbody>\n<tr>\n<td style=\"text-align: left\">1</td>\n<td style=\"text-align: right\">2</td>\n"
              "</tr>\n</tbody>\n</table>\n");
}

TEST(MarkdownWriter, AcceptsSequencesThatPassesProduce) {
    // Hand-built events, as a rewriting pass might leave them: Ends with no matching Start, and an
    // image Start that is never closed.
    Event end_heading;
    end_heading.kind = EventKind::End;
    end_heading.tag = Tag::Heading;
    // A copy keeps kind End and changes only the tag.
    Event end_list = end_heading;
    end_list.tag = Tag::List;
    Event image;
    image.kind = EventKind::Start;
    image.tag = Tag::Image;
    image.text = "a.png";
    Event html;
    html.kind = EventKind::Html;
    html.text = "<div lang=\"fi\">\n";
    Events events = {end_heading, end_list, html, image, html};
    // An End with no open element still writes its closing tag, and the unset heading End comes
    // out as </h1>. The Html event is written as it stands, but inside the unclosed image the
    // second one adds nothing, leaving the alt attribute open.
    EXPECT_EQ(md::to_html(events), "</h1>\n</ul>\n<div lang=\"fi\">\n<img src=\"a.png\" alt=\"");
}

TEST(MarkdownParser, DeepNestingNeitherOverflowsNorDrops) {
    // 100,000 levels each of quotes, list items, brackets, emphasis openers and image openers;
    // every document must still parse and render to something.
    const std::size_t depth = 100000;
    for (const std::string& unit : {std::string("> "), std::string("- "), std::string("["), std::string("*a "),
                                     std::string("![")}) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i) text += unit;
        text += "x\n";
        Events events = md::parse(text);
        EXPECT_FALSE(events.empty()) << unit;
        EXPECT_FALSE(md::to_html(events).empty()) << unit;
    }
}

TEST(MarkdownParser, ShortRowsOfAWideTableGetBoundedPadding) {
    // "|x" has one cell against a header of three and is padded with two empty cells.
    std::string text = "|a|b|c\n|-|-|-\n|x\n";
    EXPECT_EQ(md::to_html(md::parse(text)),
              "<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b</th>\n<th>c</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n"
              "<td>x</td>\n<td></td>\n<td></td>\n</tr>\n</tbody>\n</table>\n");
    // 1,000 columns and 1,000 lines of a lone "|", 6,002 bytes in all. Padding every row to full
    // width would make about a million cells; the check allows at most 12,004.
    std::string wide;
    for (int i = 0; i < 1000; ++i) wide += "|a";
    wide += "\n";
    for (int i = 0; i < 1000; ++i) wide += "|-";
    wide += "\n";
    for (int i = 0; i < 1000; ++i) wide += "|\n";
    std::size_t cells = 0;
    for (const Event& e : md::parse(wide)) cells += e.is_start(Tag::TableCell);
    EXPECT_LE(cells, 2 * wide.size());  // a million without the bound
}

// A header of `columns` "|a" cells, a "|-" delimiter row, then `rows` copies of `row`;
// table_text(2, 1, "|x") is "|a|a\n|-|-\n|x\n".
std::string table_text(std::size_t columns, std::size_t rows, std::string_view row) {
    std::string text;
    for (std::size_t i = 0; i < columns; ++i) text += "|a";
    text += "\n";
    for (std::size_t i = 0; i < columns; ++i) text += "|-";
    text += "\n";
    for (std::size_t i = 0; i < rows; ++i) (text += row) += "\n";
    return text;
}

// How many Start events for `tag` there are.
std::size_t count_starts(const Events& events, Tag tag) {
    return std::count_if(events.begin(), events.end(), [tag](const Event& e) { return e.is_start(tag); });
}

TEST(MarkdownParser, PaddingOfShortRowsKeepsTheOutputWithinAMultipleOfTheInput) {
    // 16 columns and 40 body rows: every row is padded to 16, and with the header that makes 16 ×
    // 41 cells.
    EXPECT_EQ(count_starts(md::parse(table_text(16, 40, "| 1 |")), Tag::TableCell), 16u * 41);
    // 20,000 columns and 60,000 one-cell rows make 220,002 bytes; full padding would be 1.2
    // billion cells.
    std::string text = table_text(20000, 60000, "|x");
    Events events = md::parse(text);
    std::size_t first_row_cells = 0;
    // The first TableRow Start is the header row; the loop counts cells until its End, assuming a
    // row exists.
    for (auto e = std::find_if(events.begin(), events.end(), [](const Event& e) { return e.is_start(Tag::TableRow); });
         !e->is_end(Tag::TableRow); ++e)
        first_row_cells += e->is_start(Tag::TableCell);
    EXPECT_EQ(first_row_cells, 20000u);
    // The bound is 12 × 220,002 bytes, about 2.6 million.
    EXPECT_LT(md::to_html(events).size(), 12 * text.size());  // some twelve gigabytes without the bound
}

TEST(MarkdownParser, LonePipeEndsATableAndOverWideHeadersMakeNone) {
    // A line that is only a pipe, here " | ", ends the body; it and "|y" become a paragraph. A
    // header of a single "|" makes no table.
    EXPECT_EQ(md::to_html(md::parse("|a|b\n|-|-\n|x\n | \n|y\n")),
              "<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n"
              "<td>x</td>\n<td></td>\n</tr>\n</tbody>\n</table>\n<p>|\n|y</p>\n");
    EXPECT_EQ(md::to_html(md::parse("|\n|-\n")), "<p>|\n|-</p>\n");
    // 65,535 columns still make a table; 65,536 make none.
    EXPECT_NE(find_start(md::parse(table_text(65535, 1, "|x")), Tag::Table), nullptr);
    EXPECT_EQ(find_start(md::parse(table_text(65536, 1, "|x")), Tag::Table), nullptr);
}

TEST(MarkdownParser, ReferenceUsesCopyBoundedBytes) {
    // A 50,001-byte destination used by 100 shortcut references would come to about five million
    // bytes if each were written out in full.
    std::string text = "[a]: /" + std::string(50000, 'x') + "\n\n";
    for (int i = 0; i < 100; ++i) text += "[a] ";
    std::string html = md::to_html(md::parse(text));
    // The destination is written out in full at least once.
    EXPECT_NE(html.find("<a href=\"/xxx"), std::string::npos);
    EXPECT_LT(html.size(), 300000u);  // five megabytes without the bound
}

TEST(MarkdownParser, LinesThatEndWhereABlockCouldStart) {
    // A paragraph emptied by its reference definitions is neither a heading nor a table header.
    EXPECT_EQ(md::to_html(md::parse("[\nf]: /|\n-")), "<p>-</p>\n");
    // An empty ">" line gives an empty quote. "- " is not taken into it as a continuation but
    // starts a list with one empty item.
    EXPECT_EQ(md::to_html(md::parse(">\n- \n")), "<blockquote>\n</blockquote>\n<ul>\n<li></li>\n</ul>\n");
}

TEST(MarkdownParser, LabelsMatchUnderFullCaseFolding) {
    struct Case {
        std::string markdown;
        bool links;
    };
    // Labels match under full case folding: ẞ matches SS, the ﬃ ligature matches FFI, and final
    // and medial sigma match. Accents are not removed, so é does not match e, and an overlong
    // encoding is not decoded into a letter.
    const std::vector<Case> cases = {
        {"[ẞ]\n\n[SS]: /u", true},
        {"[ΣΊΣΥΦΟΣ]\n\n[σίσυφος]: /u", true},
        {"[Straße Ǆ]\n\n[STRASSE ǆ]: /u", true},
        {"[ДОМ]\n\n[дом]: /u", true},
        {"[ﬃ]\n\n[FFI]: /u", true},
        {"[é]\n\n[e]: /u", false},
        {"[\xC1\x81]\n\n[a]: /u", false},  // an overlong 'A' is not a letter
    };
    for (const Case& c : cases) {
        bool linked = md::to_html(md::parse(c.markdown)).find("<a href=\"/u\">") != std::string::npos;
        EXPECT_EQ(linked, c.links) << c.markdown;
    }
}

TEST(MarkdownParser, UnicodePunctuationAndSpacesDecideEmphasis) {
    // After 'a', a '*' followed by punctuation is not left-flanking, so the text stays literal.
    // After '«' it is, so "«*b*»" gets emphasis. U+3000 counts as white space, and so does the
    // no-break space, which keeps the following '*' from opening.
    EXPECT_EQ(md::to_html(md::parse("a*«b»*c")), "<p>a*«b»*c</p>\n");
    EXPECT_EQ(md::to_html(md::parse("«*b*»")), "<p>«<em>b</em>»</p>\n");
    EXPECT_EQ(md::to_html(md::parse("a\u3000*b*\u3000c")), "<p>a\u3000<em>b</em>\u3000c</p>\n");
    EXPECT_EQ(md::to_html(md::parse("a*\u00A0b*")), "<p>a*\u00A0b*</p>\n");
}

// A document long enough to come in several pieces, with a footnote and a late heading that
// claims the id the footnote would otherwise get.
std::string long_document(bool claims_footnote_id) {
    // Each loop pass adds a list item and a quote divided by blank lines, 1,600 blocks in all,
    // before the optional heading.
    std::string text = "a[^n] *b* [c](/d)\n\n[^n]: note\n\n";
    for (int i = 0; i < 800; ++i) text += "- item `" + std::to_string(i) + "`\n\n> quote\n\n";
    return text + (claims_footnote_id ? "# end {#fn:1}\n" : "# end\n");
}

std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// Each way of making many elements is stopped where it passes the limit, before its events,
// inline pieces or lines are all made.
TEST(MarkdownParser, ParsingWithinALimitStopsWhereTheDocumentPassesIt) {
    // too_large_at is the byte offset where parsing stopped: the start of the line or block that
    // passes the limit, or 0 when that is the first block. A heading line here is 4 bytes, or 13
    // with its attributes.
    constexpr std::size_t limit = 1000;
    struct Case {
        const char* name;
        std::string text;
        std::size_t stops_at;
    };
    const Case cases[] = {
        // The document and the paragraph are two blocks; line 1,000 would make 1,001 records.
        {"lines of a paragraph", repeated("a\n", 2000), 999 * 2},
        {"inline pieces of one line", repeated("*a* ", 1000), 0},
        // Three events a heading: the 334th passes 1,000.
        {"events of headings", repeated("# a\n", 400), 333 * 4},
        {"cells of a wide table", table_text(600, 1, "|x"), 0},
        {"attributes of a heading", "# a {" + repeated("x=1 ", 2000) + "}\n", 0},
        // Three events and two attributes a heading: the 201st passes 1,000.
        {"headings with attributes", repeated("# a {x=1 .y}\n", 300), 200 * 13},
    };
    for (const Case& c : cases) {
        const md::BoundedEvents parsed = md::parse_within(c.text, limit);
        EXPECT_EQ(parsed.too_large_at, c.stops_at) << c.name;
        // Once the limit is passed, no events come back at all.
        EXPECT_TRUE(parsed.events.empty()) << c.name;
    }
    // Each cell keeps within the limit; the second one takes the table past it.
    const std::string cells = "x\n\n" + table_text(2, 1, repeated("*a* ", 200) + "|" + repeated("*a* ", 200));
    // The leading "x\n\n" keeps the offset from being 0; it is one past the last '|', where the
    // second cell begins.
    EXPECT_EQ(md::parse_within(cells, limit).too_large_at, cells.rfind('|') + 1);
}

TEST(MarkdownParser, ParsingWithinALimitIsTheWholeParseUpToIt) {
    const std::string text = long_document(true);
    const Events whole = md::parse(text);
    // A limit equal to the unbounded event count is not passed, and the result renders the same;
    // one fewer is passed.
    const md::BoundedEvents parsed = md::parse_within(text, whole.size());
    EXPECT_EQ(parsed.too_large_at, std::nullopt);
    EXPECT_EQ(md::to_html(parsed.events), md::to_html(whole));
    EXPECT_NE(md::parse_within(text, whole.size() - 1).too_large_at, std::nullopt);
}

TEST(MarkdownParser, PiecesJoinedAreTheWholeParse) {
    // The footnote and the late heading that claims "fn:1" are both in each document.
    for (bool claims : {false, true}) {
        const std::string text = long_document(claims);
        Events joined;
        int pieces = 0;
        // One writer is fed every piece in turn, and its HTML must equal to_html of the whole
        // document.
        md::HtmlWriter writer;
        std::string html;
        md::parse_in_pieces(text, [&](Events& piece) {
            ++pieces;
            writer.write(piece, html);
            joined.insert(joined.end(), piece.begin(), piece.end());
            piece.clear();
        });
        const Events whole = md::parse(text);
        // The pieces joined must match the whole parse event for event, in kind, range and text.
        ASSERT_EQ(joined.size(), whole.size());
        for (std::size_t i = 0; i < whole.size(); ++i) {
            EXPECT_EQ(joined[i].kind, whole[i].kind) << i;
            EXPECT_EQ(joined[i].start, whole[i].start) << i;
            EXPECT_EQ(joined[i].end, whole[i].end) << i;
            EXPECT_EQ(joined[i].text, whole[i].text) << i;
        }
        EXPECT_EQ(html, md::to_html(whole));
        // With the claiming heading the document comes as one piece, and the footnote's id turns
        // into "fn:1:2"; without it, as several.
        EXPECT_EQ(pieces > 1, !claims) << pieces;
        EXPECT_EQ(html.find("id=\"fn:1:2\"") != std::string::npos, claims);
    }
}

}  // namespace
