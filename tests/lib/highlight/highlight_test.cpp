/*
 * Tests the TextMate-style highlighter at each of its layers: grammars packed into a set and
 * looked up, the tokenizer's scopes line by line, regex searches and their deadlines, the byte
 * analysis of expressions, scope selectors, the HTML writer, the built-in grammars and the themes.
 * Test grammars are JSON, which make_set packs into a set. tokens_of and highlight both split code
 * with lines_of, so each line keeps its line feed and one tokenizer or writer carries open rules
 * from line to line. Results are compared as flat strings, and text_of_html strips the writer's
 * markup so tests can check that no text was lost or reordered.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "highlight/grammar.h"
#include "highlight/html.h"
#include "highlight/regex.h"
#include "highlight/required_bytes.h"
#include "highlight/selector.h"
#include "highlight/theme.h"
#include "highlight/tokenizer.h"

namespace {

using nlohmann::json;
using textmate::Grammar;
using textmate::GrammarSet;

// One grammar to pack. The name and extensions go into the set's index and the rules become its
// body; the rules must hold a scopeName, which make_set copies into the index entry's scope.
struct TestGrammar {
    std::string name;
    std::vector<std::string> extensions;
    json rules;  // the grammar's JSON, with its scopeName
};

// Packs the grammars as a one-line JSON index, a line feed, then each grammar's dumped JSON back
// to back, with each index entry giving the offset and size of its text in that body. Example:
// dumps of 120 and 80 bytes get offsets 0 and 120, with sizes 120 and 80.
std::unique_ptr<GrammarSet> make_set(const std::vector<TestGrammar>& grammars) {
    json index = json::array();
    std::string body;
    for (auto& grammar : grammars) {
        // The dump is taken once, so the recorded size is the size of exactly the bytes appended
        // below.
        auto text = grammar.rules.dump();
        index.push_back({{"name", grammar.name},
                         {"scope", grammar.rules["scopeName"]},
                         {"extensions", grammar.extensions},
                         {"offset", body.size()},
                         {"size", text.size()}});
        // Appended only after the entry is built, so body.size() in the entry is this grammar's
        // starting offset.
        body += text;
    }
    return std::make_unique<GrammarSet>(index.dump() + "\n" + body);
}

// Splits code into lines that keep their line feed. A last line without one is kept as it stands,
// and empty code gives no lines. Example: "1\n2" gives "1\n" and "2", which is why
// LastLineWithoutLineFeed expects a last token with no line feed.
std::vector<std::string_view> lines_of(std::string_view code) {
    std::vector<std::string_view> lines;
    while (!code.empty()) {
        auto cut = code.find('\n');
        // cut + 1 takes the line feed into the line; when no line feed is left, the rest of the
        // text is the last line.
        auto length = cut == std::string_view::npos ? code.size() : cut + 1;
        lines.push_back(code.substr(0, length));
        code.remove_prefix(length);
    }
    return lines;
}

// Each token as "scopes=text" (scopes below the grammar's own, outermost first), joined by '|'.
std::string tokens_of(const Grammar& grammar, std::string_view code,
                      textmate::Searches searches = textmate::Searches::shortcut) {
    // One tokenizer serves every line, so a rule left open at a line's end (a block comment, a
    // heredoc, a while rule) carries into the next line.
    textmate::Tokenizer tokenizer(grammar, searches);
    std::string out;
    for (auto line : lines_of(code)) {
        std::vector<textmate::Token> tokens;
        // EXPECT_TRUE does not stop the test, so after a failure the string is still built from
        // whatever tokens the line gave.
        EXPECT_TRUE(tokenizer.tokenize_line(line, tokens)) << tokenizer.error();
        // Tokens carry only end offsets. Each token's text runs from the previous token's end, and
        // start goes back to 0 on each line.
        std::size_t start = 0;
        for (auto& token : tokens) {
            std::vector<std::string> names;
            // Walks from the innermost scope outward and stops before the scope with no parent,
            // which is the grammar's own; inserting at the front puts the names outermost first.
            // Example: source.t > meta.group.t > meta.inner.t gives "meta.group.t meta.inner.t".
            for (auto* scope = token.scopes.get(); scope && scope->parent; scope = scope->parent.get())
                names.insert(names.begin(), scope->name);
            std::string path;
            for (auto& name : names) path += (path.empty() ? "" : " ") + name;
            if (!out.empty()) out += '|';
            // A token with no scope below the grammar's shows as "=text", as the plain line feed
            // at the end of most lines does.
            out += path + "=" + std::string(line.substr(start, token.end - start));
            start = token.end;
        }
    }
    return out;
}

// Writes every line through one HtmlWriter with the class prefix "hl-" and returns what finish
// gives. A failed line is reported, but the lines after it are still written.
std::string highlight(const Grammar& grammar, std::string_view code) {
    textmate::HtmlWriter writer(grammar, "hl-");
    for (auto line : lines_of(code)) EXPECT_TRUE(writer.write_line(line)) << writer.error();
    return writer.finish();
}

// The text of highlighted HTML: tags dropped, the five escapes undone.
std::string text_of_html(std::string_view html) {
    // Only these five entities are undone; any other '&' sequence is copied as it stands.
    static const std::pair<std::string_view, char> escapes[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}, {"&amp;", '&'}};
    std::string text;
    for (std::size_t i = 0; i < html.size();) {
        if (html[i] == '<') {
            // Tags are dropped whole. The writer escapes '<' in text, so in its output every '<'
            // opens a tag.
            i = html.find('>', i) + 1;
            continue;
        }
        bool escaped = false;
        for (auto [entity, c] : escapes) {
            if (html.substr(i, entity.size()) == entity) {
                text += c;
                i += entity.size();
                escaped = true;
                break;
            }
        }
        if (!escaped) text += html[i++];
    }
    return text;
}

// A small grammar that uses each rule form the tests need: captures with "$2" in a name, begin/end
// with a back-reference, while, contentName with $self, capture patterns, empty matches, $base, an
// injection and repository includes. Pattern order matters, because an earlier pattern wins a tie
// at the same place.
const json test_language = json::parse(R"json({
  "scopeName": "source.t",
  "patterns": [
    {"include": "#comment"},
    {"match": "\\b(def)\\s+(\\w+)", "captures": {"1": {"name": "keyword.t"}, "2": {"name": "entity.name.$2.t"}}},
    {"begin": "<<(\\w+)$", "end": "^\\1$", "name": "string.heredoc.t",
     "beginCaptures": {"0": {"name": "punctuation.begin.t"}}, "endCaptures": {"0": {"name": "punctuation.end.t"}}},
    {"begin": "^>", "while": "^>", "name": "markup.quote.t", "patterns": [{"include": "$self"}]},
    {"begin": "\\(", "end": "\\)", "name": "meta.group.t", "contentName": "meta.inner.t",
     "patterns": [{"include": "$self"}]},
    {"match": "(\\[)([^\\]]*)(\\])", "captures": {"2": {"patterns": [{"include": "#number"}]}}},
    {"match": "(?=x)", "name": "empty.t"},
    {"begin": "(?=y)", "end": "(?=y)", "name": "stuck.t"},
    {"begin": "<", "end": ">", "name": "meta.angle.t", "patterns": [{"include": "$base"}]},
    {"include": "#number"},
    {"match": "!", "name": "keyword.plain.t"}
  ],
  "injections": {
    "L:meta.group.t - comment": {"patterns": [{"match": "!", "name": "keyword.injected.t"}]}
  },
  "repository": {
    "comment": {"begin": "/\\*", "end": "\\*/", "name": "comment.block.t"},
    "number": {"match": "\\d+", "name": "constant.numeric.t"}
  }
})json");

// Embeds source.t between braces by scope name, so inside the braces $base still stands for this
// outer grammar. Its '!' rule is what $base brings into meta.angle.t in IncludesAcrossGrammars.
const json embedding_language = json::parse(R"json({
  "scopeName": "source.outer",
  "patterns": [
    {"begin": "\\{", "end": "\\}", "name": "meta.embedded.outer", "patterns": [{"include": "source.t"}]},
    {"match": "!", "name": "keyword.bang.outer"}
  ]
})json");

// Builds a set holding T (extension "t") and Outer, so tests can reach either one by name. grammar
// is T, and ASSERT_TRUE ends the test in SetUp if T is missing.
class Tokenizer : public ::testing::Test {
protected:
    void SetUp() override {
        set = make_set({{"T", {"t"}, test_language}, {"Outer", {}, embedding_language}});
        grammar = set->find_by_name("T");
        ASSERT_TRUE(grammar);
    }
    std::unique_ptr<GrammarSet> set;
    const Grammar* grammar = nullptr;
};

// Captures name their groups, and "$2" in a capture name is filled from group 2's text, which
// gives entity.name.run.t. Text that no rule matches comes out with no scope.
TEST_F(Tokenizer, MatchesWithCapturesAndNamesFromCaptures) {
    EXPECT_EQ(tokens_of(*grammar, "def run 12\n"),
              "keyword.t=def|= |entity.name.run.t=run|= |constant.numeric.t=12|=\n");
}

// The comment opens on one line and closes on the next, giving one token on each line, both under
// comment.block.t, with the line feed inside the first.
TEST_F(Tokenizer, BeginEndRunsAcrossLines) {
    EXPECT_EQ(tokens_of(*grammar, "a /* b\nc */ 1\n"),
              "=a |comment.block.t=/* b\n|comment.block.t=c */|= |constant.numeric.t=1|=\n");
}

// contentName applies only between begin and end. The parentheses carry meta.group.t alone, while
// the number found by $self inside also carries meta.inner.t.
TEST_F(Tokenizer, ContentNameAndNestedSelfInclude) {
    EXPECT_EQ(tokens_of(*grammar, "(1)\n"),
              "meta.group.t=(|meta.group.t meta.inner.t constant.numeric.t=1|meta.group.t=)|=\n");
}

// The end "^\1$" takes its group from the begin's text, so END does not close the heredoc and EOF
// does. After that, 2 is an ordinary number again.
TEST_F(Tokenizer, EndFilledFromBeginBackReference) {
    EXPECT_EQ(tokens_of(*grammar, "<<EOF\nEND\nEOF\n2\n"),
              "string.heredoc.t punctuation.begin.t=<<EOF|string.heredoc.t=\n|string.heredoc.t=END\n|"
              "string.heredoc.t punctuation.end.t=EOF|=\n|constant.numeric.t=2|=\n");
}

// The while rule stays open while each following line begins with '>' and closes before the first
// line that doesn't, so 3 lies outside markup.quote.t.
TEST_F(Tokenizer, WhileRuleEndsAtFirstLineNotMatching) {
    EXPECT_EQ(tokens_of(*grammar, "> 1\n> 2\n3\n"),
              "markup.quote.t=> |markup.quote.t constant.numeric.t=1|markup.quote.t=\n|"
              "markup.quote.t=> |markup.quote.t constant.numeric.t=2|markup.quote.t=\n|"
              "constant.numeric.t=3|=\n");
}

// Group 2's text "a 7" is tokenized with its own patterns, which find 7 as a number. Groups 1 and
// 3 have no name and stay plain.
TEST_F(Tokenizer, CapturedTextTokenizedWithCapturePatterns) {
    EXPECT_EQ(tokens_of(*grammar, "[a 7]\n"), "=[a |constant.numeric.t=7|=]\n");
}

// The empty match before x gives no token of its own, so "xx" stays plain. The begin/end pair that
// both match with no width before y splits the line after each y and keeps all of it under
// stuck.t.
TEST_F(Tokenizer, EmptyMatchesAreSteppedPast) {
    EXPECT_EQ(tokens_of(*grammar, "xx1\n"), "=xx|constant.numeric.t=1|=\n");
    EXPECT_EQ(tokens_of(*grammar, "yy 1\n"), "stuck.t=y|stuck.t=y 1\n");
}

// A last line with no line feed still tokenizes, and no plain line-feed token follows its number.
TEST_F(Tokenizer, LastLineWithoutLineFeed) {
    EXPECT_EQ(tokens_of(*grammar, "1\n2"), "constant.numeric.t=1|=\n|constant.numeric.t=2");
}

// An include by scope name takes in the other grammar's rules; "$base" inside them stands for
// the grammar that highlighting began with.
TEST_F(Tokenizer, IncludesAcrossGrammars) {
    struct Case {
        const char* grammar;
        const char* code;
        const char* tokens;
    };
    // In the second case the '!' inside <...> comes from $base, which is the outer grammar, so it
    // is keyword.bang.outer; the third case tokenizes T alone, and the same '!' is
    // keyword.plain.t.
    for (auto [name, code, tokens] : {
             Case{"Outer", "{def f}!\n",
                  "meta.embedded.outer={|meta.embedded.outer keyword.t=def|meta.embedded.outer= |"
                  "meta.embedded.outer entity.name.f.t=f|meta.embedded.outer=}|keyword.bang.outer=!|=\n"},
             Case{"Outer", "{<!>}\n",
                  "meta.embedded.outer={|meta.embedded.outer meta.angle.t=<|"
                  "meta.embedded.outer meta.angle.t keyword.bang.outer=!|meta.embedded.outer meta.angle.t=>|"
                  "meta.embedded.outer=}|=\n"},
             Case{"T", "<!>\n", "meta.angle.t=<|meta.angle.t keyword.plain.t=!|meta.angle.t=>|=\n"},
         }) {
        // find_by_name is dereferenced without a check; both names used are in the fixture's set.
        EXPECT_EQ(tokens_of(*set->find_by_name(name), code), tokens) << name << ": " << code;
    }
}

TEST_F(Tokenizer, InjectionsApplyWhereTheirSelectorMatches) {
    // Where both match at the same place, the "L:" injection wins.
    EXPECT_EQ(tokens_of(*grammar, "!(!)\n"),
              "keyword.plain.t=!|meta.group.t=(|meta.group.t meta.inner.t keyword.injected.t=!|meta.group.t=)|=\n");
    // The selector's "- comment" keeps the injection out of a comment inside the group, so that
    // '!' stays part of the comment.block.t token.
    EXPECT_EQ(tokens_of(*grammar, "(/*!*/)\n"),
              "meta.group.t=(|meta.group.t meta.inner.t comment.block.t=/*!*/|meta.group.t=)|=\n");
}

// Expressions that backtrack without end use up a line's work; that line and the rest of the
// text are then finished under the scopes they are in, without another search.
TEST(TokenizerWork, ALineOutOfWorkLeavesTheRestPlain) {
    // Six expressions that backtrack heavily on a run of a's, each with a look-ahead needing a '!'
    // that the input never has. The number pattern comes last, so it is the only one that can
    // match.
    json rules = {{"scopeName", "source.slow"}, {"patterns", json::array()}};
    for (int i = 1; i <= 6; ++i) rules["patterns"].push_back({{"match", "(?:a|aa)+(?=!)" + std::to_string(i)}});
    rules["patterns"].push_back({{"match", "\\d+"}, {"name", "constant.numeric.slow"}});
    auto set = make_set({{"Slow", {}, rules}});
    auto* grammar = set->find_by_name("Slow");
    ASSERT_TRUE(grammar);
    // On a short line the costly expressions fail quickly and the number is found as usual.
    EXPECT_EQ(tokens_of(*grammar, "1\n"), "constant.numeric.slow=1|=\n");
    const std::string hostile = std::string(40, 'a') + "\n";
    // With 40 a's the line runs out of work and comes out as one plain token. The next line's 1 is
    // plain too, not constant.numeric.slow, which shows that no later search was run.
    EXPECT_EQ(tokens_of(*grammar, hostile + "1\n"), "=" + hostile + "|=1\n");
}

// Real code in three languages; the Markdown has fenced blocks, whose begin captures the fence
// and whose end refers back to it, with JavaScript and Python inside.
constexpr std::string_view javascript_code = R"(import { readFile } from 'node:fs/promises'
const { log } = require('proc-log') // logging
/* Reads the settings, then
   merges the defaults. */
export default class Settings extends Base {
  static #count = 0
  get size () { return this.#entries?.length ?? 0 }
  async load (path, { strict = true } = {}) {
    const text = await readFile(path, 'utf8')
    const lines = text.split(/\r?\n/).filter(line => line && !/^\s*#/.test(line))
    for (const [index, line] of lines.entries()) {
      if (index > 0x1F || line.length >= 1e3) throw new TypeError(`line ${index + 1}: ${line}`)
      this.#entries.push({ key: line.split('=')[0].trim(), value: line.slice(1) })
    }
    return lines.length > 0 ? true : false
  }
}
const total = items.reduce((sum, { price }) => sum + price * 1.5, 0), name = "caf\u00e9 \"quoted\""
)";

constexpr std::string_view python_code = R"(import os
from dataclasses import dataclass, field


@dataclass
class Page:
    """A page of the site, with its title and tags."""

    path: str
    tags: list[str] = field(default_factory=list)

    def slug(self) -> str:  # lower case, dashes
        return "-".join(part for part in self.path.lower().split() if part.isalnum())


def read(root: str, limit: int = 100) -> dict[str, Page]:
    found = {name: Page(path=f"{root}/{name}") for name in sorted(os.listdir(root))[:limit]}
    print(f"{len(found):>5} pages", r"\d+\s*", b"\x00", 0x1F, 0o17, 1_000.5j, None, True)
    return found if found else {}
)";

// The Markdown sample has fence characters inside blocks (a ``` after // and a ~~~ after #), plus
// fences nested in a quote and in a list item, so that the begin captures and back-referring ends
// are exercised in several forms.
constexpr std::string_view markdown_code = R"(# Settings *in* `qel.toml`

Some **bold** text with a [link](https://example.com "title") and <span>html</span>.

```js
const x = { a: [1, 2], b: `t${x}` } // ```
```

~~~~python
def f(x):
    return x ** 2  # ~~~
~~~~

> quoted
> - list item
>   ```
>   code in a quote
>   ```

1. one
   ```sh
   echo "$HOME" <<EOF
   ```
)";

// Long expressions are searched after the short ones; where two match at the same place, the one
// listed first still wins, whichever was searched first.
TEST(TokenizerSearches, LongExpressionsKeepTheirPlaceInTies) {
    // The 60-character branch makes this expression long, so it is searched after the short ones.
    // It still matches the whole word "word".
    const std::string long_word = "(?:" + std::string(60, 'z') + "|word)(?=\\s|$)";
    json rules = {{"scopeName", "source.ties"},
                  {"patterns",
                   {{{"match", long_word}, {"name", "long.first"}},
                    {{"match", "w\\w*"}, {"name", "short.second"}},
                    {{"match", "x\\w*"}, {"name", "short.third"}},
                    {{"match", "(?:" + std::string(60, 'z') + "|x)(?=\\w)"}, {"name", "long.fourth"}},
                    {{"begin", "<"}, {"end", "(?:" + std::string(60, 'z') + "|>)|(?=y)"}, {"name", "block"},
                     {"patterns", {{{"match", "y"}, {"name", "inner.y"}}}}}}}};
    auto set = make_set({{"Ties", {}, rules}});
    auto* grammar = set->find_by_name("Ties");
    ASSERT_TRUE(grammar);
    // At "word", long.first and short.second both match at 0, and long.first wins because it is
    // listed first. At "xy", short.third beats long.fourth. Inside the block, the long end matches
    // with no width before y where inner.y also matches, and the end wins, leaving "y>" outside
    // the block.
    EXPECT_EQ(tokens_of(*grammar, "word words xy <y>\n"),
              "long.first=word|= |short.second=words|= |short.third=xy|= |block=<|=y>\n");
}

// Answering from earlier searches in the line and skipping expressions that can't match give
// the tokens that running every search gives.
TEST(TokenizerSearches, ShortcutsGiveTheTokensOfFullSearches) {
    auto& grammars = textmate::builtin_grammars();
    for (auto [name, code] : {std::pair{"JavaScript", javascript_code}, std::pair{"Python", python_code},
                              std::pair{"Markdown", markdown_code}}) {
        auto* grammar = grammars.find_by_name(name);
        ASSERT_TRUE(grammar) << name;
        auto full = tokens_of(*grammar, code, textmate::Searches::full);
        // More than 100 separators shows that the samples produce many tokens, so the comparison
        // with full searches is not trivially met.
        EXPECT_GT(std::count(full.begin(), full.end(), '|'), 100) << name;
        EXPECT_EQ(tokens_of(*grammar, code), full) << name;
    }
}

// A long text is searched as a short one is: a match may read to the text's end wherever it starts.
TEST(Regex, LongTextsMatchAsShortOnes) {
    // Worked positions: in "ab =...", '=' is at 3. The second match runs from 3 through 20,000 x's
    // and the 'c' to 20,005, which is filler.size() + 5. The third match's 'y' sits after "ab ",
    // the filler and a space, at 20,004.
    const std::string filler(20'000, 'x');
    struct Case {
        const char* name;
        std::string_view source;
        std::string text;
        std::size_t begin, end;
    };
    for (auto& [name, source, text, begin, end] : {
             Case{"look-ahead reads to the end", "=(?=.*c)", "ab = " + filler + "c", 3, 4},
             Case{"match reads to the end", "=x+c", "ab =" + filler + "c", 3, filler.size() + 5},
             Case{"match starts far in", "yx+", "ab " + filler + " yxx", filler.size() + 4, filler.size() + 7},
         }) {
        textmate::SearchSpace space;
        textmate::Groups groups;
        ASSERT_EQ(textmate::Regex(std::string(source)).search(text, 0, true, true, space, groups),
                  textmate::SearchStatus::found) << name;
        EXPECT_EQ(groups[0].begin, begin) << name;
        EXPECT_EQ(groups[0].end, end) << name;
    }
}

// Each start position of this search scans the blanks to the end without backtracking, which
// Oniguruma's retry limits don't count: only the deadline ends it.
TEST(Regex, ALongSearchStopsAtTheDeadline) {
    // The possessive run takes every blank and the look-behind then refuses. Because the run gives
    // nothing back, each start position fails only after reading to the end, and only the 10 ms
    // deadline on the search space stops the search.
    std::string blanks;
    while (blanks.size() < 100'000) blanks += " \t";
    textmate::SearchSpace space;
    space.set_deadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
    textmate::Groups groups;
    EXPECT_EQ(textmate::Regex("[ \\t]*+(?<![ \\t])\\w").search(blanks, 0, true, true, space, groups),
              textmate::SearchStatus::out_of_time);
}

// A search before a limit tries only the starts whose byte may begin a match; it must find
// exactly what a search through the whole text finds there, for every expression of real grammars.
TEST(Regex, ASearchBeforeALimitFindsWhatAWholeSearchFindsThere) {
    auto& grammars = textmate::builtin_grammars();
    textmate::SearchSpace space;
    textmate::Groups whole, before;
    std::size_t compared = 0;
    for (auto [name, code] : {std::pair{"JavaScript", javascript_code}, std::pair{"Python", python_code},
                              std::pair{"Markdown", markdown_code}}) {
        auto* grammar = grammars.find_by_name(name);
        ASSERT_TRUE(grammar) << name;
        for (auto& regex : grammar->rules().expressions()) {
            for (auto line : lines_of(code)) {
                // Every seventh start position of each line is tried.
                for (std::size_t start = 0; start < line.size(); start += 7) {
                    auto status = regex.search(line, start, false, false, space, whole);
                    // When an expression gives an error, its remaining starts on this line are
                    // skipped.
                    if (status == textmate::SearchStatus::error) break;
                    // With a match, the limit is one past the match's start, the tightest limit
                    // that still admits it. With no match, the limit is the line's end, and
                    // search_before must find nothing too.
                    std::size_t limit = status == textmate::SearchStatus::found ? whole[0].begin + 1 : line.size();
                    auto limited = regex.search_before(line, start, limit, false, false, space, before);
                    ASSERT_EQ(limited, status) << regex.source() << " in " << line << " from " << start;
                    if (status == textmate::SearchStatus::found) {
                        EXPECT_EQ(before[0].begin, whole[0].begin);
                    }
                    ++compared;
                }
            }
        }
    }
    // More than 10,000 comparisons shows that the loops really reached the grammars' expressions
    // and lines.
    EXPECT_GT(compared, 10'000u);
}

// The bytes a match may begin with and those a look-behind lets stand before it: ASCII members
// as they are, "+" for the bytes beyond ASCII.
TEST(ExpressionBytes, StartsFromExpressions) {
    struct Case {
        std::string_view source;
        std::string_view first;
        std::string_view before = "all";
    };
    // Shows a byte set as its ASCII members in byte order, plus "+" when any byte from 0x80 up is
    // set, or as "all" for the full set. Example: {'c', 'a', 0xC3} shows as "ac+".
    auto shown = [](const std::bitset<256>& bytes) {
        if (bytes.all()) return std::string("all");
        std::string text;
        for (std::size_t byte = 0; byte < 0x80; ++byte) {
            if (bytes[byte]) text += static_cast<char>(byte);
        }
        return text + ((bytes >> 0x80).any() ? "+" : "");
    };
    for (auto [source, first, before] : {
             Case{"abc", "a"},
             Case{"a?b*c", "abc"},
             Case{"(?:x|y+)z", "xy"},
             Case{"(?<=x)(?<!y)\\b^z", "z", "x"},
             Case{"(?=\\.)\\w", "."},
             Case{"(?!a)b", "b"},
             Case{"(?<!\\+)(?<=[(,]|=>|^return|\\Wreturn)\\s*\\{", "\t\n\v\f\r {+", "(,>n+"},
             Case{"(?<=a|^)b", "b"},
             Case{"(?:(?<=a)|(?<!b))c", "c"},
             Case{"x?(?<=a)c", "cx"},
             Case{"(?<=a)?c", "c"},
             Case{"(?<=ab?)c", "c", "ab"},
             Case{"(?<=a(?=b))c", "c", "a"},
             Case{"[a-c\\d_]", "0123456789_abc+"},
             Case{"[^\\x00-z]", "all"},
             Case{"[^a-z[:upper:]\\s\\W]", "0123456789_+"},
             Case{"[[:^alpha:]&&[^b]]", "all"},
             Case{"[!-\\/]", R"(!"#$%&'()*+,-./+)"},
             Case{"[\\&-)a-]", "&'()-a+"},
             Case{"\\p{Upper}|\\P{^lower}", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+"},
             Case{"\\p{Greek}", "all"},
             Case{"\u00e9", "+"},
             Case{"a|$", "all"},
             Case{"(?:a)*", "all"},
             Case{"\\1a", "all"},
             Case{"(?~a)b", "all"},
             Case{"(?i)a", "all"},
             Case{"(a", "all"},
         }) {
        auto starts = textmate::expression_bytes(source);
        EXPECT_EQ(shown(starts.first), first) << source;
        EXPECT_EQ(shown(starts.before), before) << source;
    }
}

// Each case lists the sets of bytes found, each set's bytes in order, the sets apart by spaces.
TEST(ExpressionBytes, RequiredFromExpressions) {
    struct Case {
        std::string_view source;
        std::string_view sets;
    };
    // Each set is a choice of bytes, one of which must appear in a match. Example: "(ab|c)" needs
    // a or c and needs b or c, giving "ac bc". Sets are listed in byte order, so "\.\{\t" gives
    // "\t . {". Case folding, extended mode, conditionals and unparseable sources give no sets.
    for (auto [source, sets] : {
             Case{"cab", "a b c"},
             Case{"a|b", "ab"},
             Case{"(ab|c)", "ac bc"},
             Case{"(ab|ac)d", "a d bc"},
             Case{"a?b*c+d{0,2}e{2}f{,3}g{1,}", "c e g"},
             Case{"(?<=x)(?<!y)z(?!w)", "z"},
             Case{"(?=\\s*\\.)x", ". x"},
             Case{"(?:(?<n>a)|(?>a))\\k<n>", "a"},
             Case{"\\.\\{\\t", "\t . {"},
             Case{"[ab]c[]d]e[^]f][[:alpha:]g]h", "c e h"},
             Case{"\\x41b\\x{43}c\\u0044d\\p{Alpha}e\\12f", "b c d e f"},
             Case{".^$\\b\\w\\d\\s\\A\\Gq", "q"},
             Case{"{a}]", "a"},
             Case{"(?#a comment)b", "b"},
             Case{"(?m:a.)b", "a b"},
             Case{"(?i)ab", ""},
             Case{"(?i:a)b", ""},
             Case{"(?x) a b", ""},
             Case{"(?(1)a|b)c", ""},
             Case{"a)", ""},
             Case{"(a", ""},
             Case{"[a", ""},
             Case{"\\cA", ""},
             Case{"\u00e9a", "a"},
         }) {
        std::string found;
        // Joins the sets with single spaces, so a source with no required bytes gives the empty
        // string.
        for (auto& set : textmate::expression_bytes(source).required) found += (found.empty() ? "" : " ") + set;
        EXPECT_EQ(found, sets) << source;
    }
}

TEST(ScopeSelector, Matching) {
    struct Case {
        const char* selector;
        std::vector<std::string_view> scopes;
        bool matches;
    };
    // A selector word matches a scope equal to it or beginning with it plus a dot, so meta.tag
    // matches meta.tag.start.html but not meta.tagged. Words separated by spaces must match scopes
    // in that order, and "- comment" excludes any stack that holds a comment scope.
    for (auto& [selector, scopes, matches] : std::vector<Case>{
             {"meta.tag", {"text.html", "meta.tag.start.html"}, true},
             {"meta.tag", {"text.html", "meta.tagged"}, false},
             {"text.html meta.tag", {"text.html.basic", "meta.tag.end"}, true},
             {"text.html meta.tag", {"meta.tag", "text.html"}, false},
             {"text.html - comment", {"text.html"}, true},
             {"text.html - comment", {"text.html", "comment.block"}, false},
             {"(a | b) c", {"b", "c"}, true},
             {"(a | b) c", {"c"}, false},
         }) {
        auto matchers = textmate::parse_scope_selector(selector);
        ASSERT_EQ(matchers.size(), 1u) << selector;
        EXPECT_EQ(matchers[0].matcher(scopes), matches) << selector;
    }
    // A comma splits alternatives. An "L:" prefix gives priority -1, "R:" gives 1 and no prefix
    // gives 0.
    auto alternatives = textmate::parse_scope_selector("L:a, R:b, c");
    ASSERT_EQ(alternatives.size(), 3u);
    EXPECT_EQ(alternatives[0].priority, -1);
    EXPECT_EQ(alternatives[1].priority, 1);
    EXPECT_EQ(alternatives[2].priority, 0);
}

TEST_F(Tokenizer, LookupSearchesFromLastGrammar) {
    auto both = make_set({{"First", {"x"}, test_language}, {"Second", {"X"}, embedding_language}});
    // Both grammars answer to "x", since the extension is matched regardless of case, and Second,
    // the later grammar, wins. find_by_token also takes a grammar name in any case, while
    // find_by_name needs the exact case.
    EXPECT_EQ(both->find_by_token("x")->name(), "Second");
    EXPECT_EQ(both->find_by_token("FIRST")->name(), "First");
    EXPECT_EQ(both->find_by_name("first"), nullptr);
    // An extension wins over a later grammar's name.
    auto named = make_set({{"First", {"second"}, test_language}, {"Second", {}, embedding_language}});
    EXPECT_EQ(named->find_by_token("SECOND")->name(), "First");
    EXPECT_EQ(named->find_by_name("Second")->name(), "Second");
}

TEST(HtmlWriter, SpansPerScopeWithEscapedText) {
    auto set = make_set({{"T", {}, test_language}});
    // The root scope source.t becomes the outer span, and each dot-separated part of a scope
    // becomes its own prefixed class. All five escapes appear in the text.
    EXPECT_EQ(highlight(*set->find_by_name("T"), "(x)<'&\">"),
              "<span class=\"hl-source hl-t\"><span class=\"hl-meta hl-group hl-t\">(<span class=\"hl-meta "
              "hl-inner hl-t\">x</span>)</span><span class=\"hl-meta hl-angle hl-t\">&lt;&#39;&amp;&quot;&gt;"
              "</span></span>");
    // Empty code writes nothing at all, not even the root span.
    EXPECT_EQ(highlight(*set->find_by_name("T"), ""), "");
}

TEST(BuiltinGrammars, LookupByNameAndToken) {
    auto& grammars = textmate::builtin_grammars();
    auto* python = grammars.find_by_name("Python");
    ASSERT_TRUE(python);
    EXPECT_EQ(grammars.find_by_token("py"), python);
    EXPECT_EQ(grammars.find_by_token("PYTHON"), python);
    EXPECT_EQ(grammars.find_by_name("python"), nullptr);
    EXPECT_EQ(grammars.find_by_token("yml")->name(), "YAML");
    EXPECT_EQ(grammars.find_by_token("h")->name(), "C");
    EXPECT_EQ(grammars.find_by_token(""), nullptr);
    EXPECT_EQ(grammars.find_by_token("no-such-language"), nullptr);
}

TEST(BuiltinGrammars, AtLeastSixtyLanguages) { EXPECT_GE(textmate::builtin_grammars().grammars().size(), 60u); }

// Every expression compiles: as it stands, or, for an end that refers to its begin's groups,
// once they are filled in.
TEST(BuiltinGrammars, EveryExpressionCompiles) {
    std::set<std::string> checked;
    for (auto& grammar : textmate::builtin_grammars().grammars()) {
        for (auto& expression : grammar->rules().expressions()) {
            if (!checked.insert(expression.source()).second) continue;
            // The four variants are the four combinations of compile_error's two flags.
            for (int variant = 0; variant < 4; ++variant) {
                auto error = expression.compile_error(variant & 1, variant & 2);
                // An end with back-references may compile only once its groups are given, so it is
                // checked again in the form with_back_references gives it.
                if (!error.empty() && expression.has_back_references())
                    error = textmate::Regex(expression.with_back_references("", {})).compile_error(variant & 1, variant & 2);
                EXPECT_EQ(error, "") << grammar->name() << ": " << expression.source();
            }
        }
    }
}

// A mix of many languages' syntax, so every grammar meets constructs it knows alongside ones it
// doesn't.
constexpr std::string_view sample = R"(#!/usr/bin/env run
// A sample with a bit of everything: comments, strings, numbers, brackets.
/* block */ # hash comment ; semicolon -- dashes
def main(argv) { let x = "text \"quoted\" " + 'single' + 42 * 3.5e-2; }
<tag attr="v">&amp; text</tag> [link](http://example.com) **bold** `code`
if (a && b || !c) { return [1, 2, {"key": true, "other": null}]; } else: pass
SELECT name FROM t WHERE id = 1; --- +++ @@ -1,2 +1,3 @@
  key: value
  - item
$var ${name} @decorator %macro \escape <<EOF
heredoc
EOF
)";

TEST(BuiltinGrammars, EveryGrammarHighlightsASample) {
    for (auto& grammar : textmate::builtin_grammars().grammars()) {
        auto html = highlight(*grammar, sample);
        // Dropping the markup must give the sample back unchanged, which means every byte was
        // written exactly once and in order.
        EXPECT_EQ(text_of_html(html), sample) << grammar->name();
    }
}

// Inputs meant to make a tokenizer work without end finish, highlighted in full.
TEST(BuiltinGrammars, HostileInputsFinish) {
    const std::string long_line = std::string(100'000, '(') + "\n";
    const std::string nested = std::string(5'000, '[') + std::string(5'000, '{') + "\n";
    const std::string quotes = std::string(100'000, '"') + "\n";
    const std::string blanks = [] {  // one shell expression rescans these to the end from every position
        std::string text;
        while (text.size() < 100'000) text += " \t";
        return text + "x\n";
    }();
    const std::string tags = [] {
        std::string text;
        for (int i = 0; i < 10'000; ++i) text += "<a b=\"";
        return text + "\n";
    }();
    auto& grammars = textmate::builtin_grammars();
    for (auto* name : {"Python", "JavaScript", "C", "HTML", "Markdown", "Shell"}) {
        auto* grammar = grammars.find_by_name(name);
        ASSERT_TRUE(grammar) << name;
        // An extra "x\n" follows each input, so the tokenizer must also get through a line that
        // comes after the hostile one.
        for (auto* input : {&long_line, &nested, &quotes, &tags, &blanks})
            EXPECT_EQ(text_of_html(highlight(*grammar, *input + "x\n")), *input + "x\n") << name;
    }
}

TEST(Themes, StyleSheetsBeginWithTheCodeRule) {
    // Exactly seven themes are built in.
    ASSERT_EQ(textmate::builtin_themes().size(), 7u);
    for (auto& theme : textmate::builtin_themes()) {
        auto css = textmate::theme_css(theme, "hl-");
        std::smatch code_rule;
        // The first match is either a stray "}" or the .hl-code rule. A '.' as its first character
        // therefore means the code rule comes before any other rule's closing brace.
        ASSERT_TRUE(std::regex_search(css, code_rule, std::regex(R"(\}|\.hl-code \{\n color: #[0-9a-f]{6};\n background-color: #[0-9a-f]{6};\n\})")));
        EXPECT_EQ(code_rule.str(0).front(), '.') << theme.name;
        EXPECT_NE(css.find(".hl-meta.hl-function-call .hl-entity.hl-name.hl-function"), std::string::npos);
        EXPECT_EQ(textmate::find_theme(theme.name), &theme);
    }
    // find_theme gives null for a name that no built-in theme has.
    EXPECT_EQ(textmate::find_theme("light"), nullptr);
}

}  // namespace
