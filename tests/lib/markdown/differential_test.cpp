// Renders generated Markdown documents with md2html and with commonmark.js (the reference
// implementation), each in one run for all documents, and compares the HTML.
//
// The documents are made from a fixed seed: 2,000 of them by default; QEL_MARKDOWN_DIFF_DOCUMENTS
// asks for another number, QEL_MARKDOWN_DIFF_SEED for another seed and QEL_MARKDOWN_DIFF_SHOWN
// for more than 10 differences shown in full.
//
// The generator keeps to plain CommonMark: it writes no '|', '~' in text, "[^", "[ ]", '{' or a
// line that starts with ':', which our extensions (tables, strikethrough, footnotes, task lists,
// heading attributes, definition lists) read differently. In a document with a link reference
// definition it writes tabs only in front of a line's content: commonmark.js 0.31.2 takes only
// spaces, not tabs, as the white space inside and after a definition, although the spec allows
// both. It writes no Unicode white space but spaces, tabs and line feeds: commonmark.js ends the
// first word of a code block's info string at any of them, we (like cmark) at a space or tab.
// It writes no NUL, which separates the documents md2html reads; the conformance table holds the
// NUL cases. Paragraphs of backtick runs of several lengths test which runs close code spans.
//
// Deliberate differences, normalised away before comparing:
// - an apostrophe is written as &#39; (commonmark.js: ');
// - link reference definitions followed by a setext underline leave no empty paragraph
//   (commonmark.js writes <p></p>; the spec has no paragraph there);
// - a soft break inside image alt text is written as a space (commonmark.js: a line feed);
// - link and image destinations are percent-encoded by our own choice of safe characters, so
//   both sides' href and src values are compared percent-decoded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "../seeded_random.h"

namespace {

const char* const kIndents[] = {"", "", "", "", " ", "  ", "   ", "    ", "     ", "\t", " \t", "      "};
const char* const kContainers[] = {"> ", ">", "- ", "* ", "+ ", "1. ", "2) ", "0. ", "10. ", "-\t", "*   \t", "1.     ", ">\t"};
const char* const kLeaves[] = {
    "---", "***", "_ _ _", "- - -", "===", "--", "#", "# a", "## b ##", "###### c", "####### d", "#5",
    "```", "```js", "``` a b", "~~~", "````", "<div>", "</div>", "<a href=\"x\">", "<b>", "</i>", "<!-- c", "-->",
    "<?p", "?>", "<script>", "</script>", "<pre>", "<script-loader src=\"a.js\">", "<pre-code/>", "</style-guide>",
    "<![CDATA[", "]]>", "<!X", "<del>", "[a]: /u", "[a]:",
    "/u 'title'", "[B]: <x y> \"t\"", "[a]: /v", "\"t\"", "[c]:\t/w (p)", "    code", "\tcode"};
const char* const kInlines[] = {
    "a", "b c", "*x*", "_y_", "**z**", "__w__", "*", "_", "**", "`c`", "``", "`", "[a]", "[B]", "[l](/u)",
    "[l](/u \"t\")", "[l](</a b>)", "![i](/p.png)", "![*e*](/p)", "![a\nb](/q)", "<http://x.y>", "<a@b.c>",
    "&amp;", "&copy;", "&#35;", "&#x41;", "&bogus;", "\\*", "\\", "\\[", "<span>", "</span>", "  ", "\t", "!",
    "#", ")", "(", "'", "\"", "<", ">", "&", "1.", "-", "+", "=", "€", "±", "foo_bar_", "*a **b** c*",
    "a  ", "x\\", "[", "]", "](/z)", "<a href='q'>", "<!-- x -->", "<?y?>", "http://plain.url", "é",
    "***", "a*b*c", "_a_b", "` a `", "``x ` y``", "[l](/u\\))", "[l](/&amp;?q=1 'single')", "[l](<> (par))",
    "[*[n]*](/n)", "[a]]", "[B][a]", "[a][]", "![B]", "<a\nhref=\"x\">", "<x:y>", "<http://a b>", "<ftp://x>",
    "&#0;", "&#X1f600;", "\\`", "*(*a*)*", "**a*", "*a**", "_(_b_)_", "\"*q*\"", "a_b_", "5*6*7",
    "[l](/u\n\"t\")", "[\nl](/u)", "</b\n>", "<!---->", "<![CDATA[x]]>", "<?x\n?>", "<s\ta>", "```x```"};

std::string inline_text(SeededRandom& random) {
    std::string text;
    std::size_t tokens = 1 + random.below(4);
    for (std::size_t i = 0; i < tokens; ++i) {
        if (i > 0 && random.chance(60)) text += ' ';
        text += random.pick(kInlines);
    }
    return text;
}

// Backtick runs of lengths 1 to 3 between words and spaces, so that a paragraph holds runs that
// close one another in and out of order and runs that close nothing.
std::string backtick_text(SeededRandom& random) {
    static const char* const kBetween[] = {"a", " ", "b c", " x ", "", "*", "\\", "\n"};
    std::string text;
    for (std::size_t runs = 3 + random.below(6); runs > 0; --runs) {
        text.append(1 + random.below(3), '`');
        text += random.pick(kBetween);
    }
    return text;
}

std::string generate_line(SeededRandom& random) {
    std::string line = random.pick(kIndents);
    for (std::size_t depth = random.below(4); depth > 0; --depth) {
        line += random.pick(kContainers);
        if (random.chance(20)) line += random.pick(kIndents);
    }
    std::size_t kind = random.below(12);
    if (kind == 0) return line;  // blank, or containers only
    if (kind >= 10) return line + backtick_text(random);
    line += kind < 4 ? random.pick(kLeaves) : inline_text(random);
    if (kind < 4 && random.chance(30)) line += " " + inline_text(random);
    return line;
}

// Tabs after the first non-white character of each line become spaces.
void tabs_inside_lines_to_spaces(std::string& document) {
    bool inside = false;
    for (char& c : document) {
        if (c == '\n') inside = false;
        else if (c == '\t' && inside) c = ' ';
        else if (c != ' ' && c != '\t') inside = true;
    }
}

std::string generate_document(SeededRandom& random) {
    std::string document;
    std::size_t lines = 1 + random.below(8);
    for (std::size_t i = 0; i < lines; ++i) document += generate_line(random) + "\n";
    // "[ ]" would make a task list item.
    for (std::size_t at = document.find("[ ]"); at != std::string::npos; at = document.find("[ ]", at))
        document.erase(at + 1, 1);
    if (document.find("]:") != std::string::npos) tabs_inside_lines_to_spaces(document);
    return document;
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

std::string percent_decoded(const std::string& url) {
    std::string out;
    for (std::size_t i = 0; i < url.size(); ++i) {
        if (url[i] == '%' && i + 2 < url.size() && std::isxdigit(static_cast<unsigned char>(url[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(url[i + 2]))) {
            out += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += url[i];
        }
    }
    return out;
}

// `html` with every match of `pattern` replaced by what `rewrite` makes of it.
template <typename Rewrite>
std::string rewrite_matches(const std::string& html, const std::regex& pattern, Rewrite rewrite) {
    std::string out;
    std::size_t done = 0;
    for (std::sregex_iterator it(html.begin(), html.end(), pattern), end; it != end; ++it) {
        out.append(html, done, static_cast<std::size_t>(it->position()) - done);
        out += rewrite(*it);
        done = static_cast<std::size_t>(it->position() + it->length());
    }
    out.append(html, done);
    return out;
}

// The HTML with the deliberate differences listed at the top taken out.
std::string normalized(std::string html) {
    replace_all(html, "&#39;", "'");
    replace_all(html, "<p></p>\n", "");
    static const std::regex url_attribute(R"re(( (?:href|src)=")([^"]*)")re");
    static const std::regex alt_attribute(R"re( alt="[^"]*")re");
    html = rewrite_matches(html, url_attribute,
                           [](const std::smatch& m) { return m[1].str() + percent_decoded(m[2].str()) + '"'; });
    return rewrite_matches(html, alt_attribute, [](const std::smatch& m) {
        std::string alt = m.str();
        std::replace(alt.begin(), alt.end(), '\n', ' ');
        return alt;
    });
}

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// md2html's HTML for every document, from one run.
std::vector<std::string> run_md2html(const std::vector<std::string>& documents, const std::filesystem::path& dir) {
    {
        std::ofstream input(dir / "documents.md", std::ios::binary);
        for (const std::string& d : documents) input << d << '\0';
    }
    std::string command = std::string(MD2HTML_BINARY) + " -0 < '" + (dir / "documents.md").string() + "'";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[65536];
        while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
        pclose(pipe);
    }
    std::vector<std::string> pages;
    for (std::size_t start = 0, end; (end = output.find('\0', start)) != std::string::npos; start = end + 1)
        pages.push_back(output.substr(start, end - start));
    return pages;
}

const char* kRunner = R"JS(
const fs = require("fs");
const commonmark = require(process.argv[2]);
const documents = JSON.parse(fs.readFileSync(process.argv[3], "utf8"));
const reader = new commonmark.Parser();
const writer = new commonmark.HtmlRenderer();
fs.writeFileSync(process.argv[4], JSON.stringify(documents.map((d) => writer.render(reader.parse(d)))));
)JS";

// commonmark.js's HTML for every document, or nullopt when Node.js or the package is missing.
std::optional<std::vector<std::string>> reference_outputs(const std::vector<std::string>& documents,
                                                          const std::filesystem::path& dir) {
    std::filesystem::path package = std::filesystem::path(QEL_NODE_MODULES_DIR) / "commonmark";
    if (!std::filesystem::exists(package) || std::system("node --version >/dev/null 2>&1") != 0) return std::nullopt;
    std::ofstream(dir / "documents.json") << nlohmann::json(documents).dump();
    std::ofstream(dir / "runner.js") << kRunner;
    std::string command = "node '" + (dir / "runner.js").string() + "' '" + package.string() + "' '" +
                          (dir / "documents.json").string() + "' '" + (dir / "out.json").string() + "'";
    if (std::system(command.c_str()) != 0) return std::nullopt;
    return nlohmann::json::parse(read_all(dir / "out.json")).get<std::vector<std::string>>();
}

std::uint64_t setting(const char* name, std::uint64_t fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::strtoull(value, nullptr, 10) : fallback;
}

// Differences shown in full; the rest are counted.
const std::size_t kShown = setting("QEL_MARKDOWN_DIFF_SHOWN", 10);

TEST(MarkdownDifferential, GeneratedDocumentsMatchCommonmarkJs) {
    SeededRandom random(setting("QEL_MARKDOWN_DIFF_SEED", 20260));
    std::vector<std::string> documents(setting("QEL_MARKDOWN_DIFF_DOCUMENTS", 2000));
    for (std::string& d : documents) d = generate_document(random);
    auto dir = std::filesystem::temp_directory_path() / ("md-diff-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto expected = reference_outputs(documents, dir);
    if (!expected) {
        std::filesystem::remove_all(dir);
        GTEST_SKIP() << "node with commonmark.js is not available; run scripts/setup.sh";
    }
    std::vector<std::string> pages = run_md2html(documents, dir);
    std::filesystem::remove_all(dir);
    ASSERT_EQ(pages.size(), documents.size());
    std::size_t identical = 0, differences = 0;
    for (std::size_t i = 0; i < documents.size(); ++i) {
        if (pages[i] == (*expected)[i]) {
            ++identical;
            continue;
        }
        std::string ours = normalized(pages[i]);
        std::string theirs = normalized((*expected)[i]);
        if (ours == theirs) continue;
        if (++differences <= kShown)
            ADD_FAILURE() << "document " << i << ": " << nlohmann::json(documents[i]).dump() << "\n--- md2html\n"
                          << ours << "--- commonmark.js\n" << theirs;
    }
    std::cout << documents.size() << " documents: " << identical << " identical, "
              << documents.size() - identical - differences << " equal but for the deliberate differences, " << differences
              << " different\n";
    EXPECT_EQ(differences, 0u) << "of " << documents.size() << " documents";
}

}  // namespace
