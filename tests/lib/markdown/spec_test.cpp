// The reference suites: every example of the CommonMark spec, and the table, strikethrough and
// task-list examples of the GFM spec, rendered through the parser and the writer.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "markdown/html.h"
#include "markdown/parser.h"

namespace {

// One example from a spec file; number counts the examples in file order from 1, so it matches the
// spec's own numbering only if the reader finds every example.
struct Example {
    int number;
    std::string kind;  // the word after "example", such as "table"
    std::string markdown;
    std::string html;
};

// Copies the text between matches into a new string and continues each search from the end of the
// last match, so inserted text is never searched again; for example, replacing "X" with "YY" in
// "aXbX" gives "aYYbYY".
void replace_all(std::string& s, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t done = 0;
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, done)) {
        out.append(s, done, at - done);
        out.append(to);
        done = at + from.size();
    }
    // Appends whatever follows the last match, or the whole string when nothing matched.
    out.append(s, done);
    s = std::move(out);
}

// Examples in the spec format: a fence of backticks with "example", the Markdown, a line with
// ".", the HTML, the closing fence; "→" stands for a tab.
std::vector<Example> read_examples(const std::filesystem::path& path) {
    // If the file cannot be opened, the first getline fails and the result is empty, which the
    // count and number checks in the tests then catch.
    std::ifstream file(path);
    std::vector<Example> examples;
    // The opening line must start with this fence followed by " example", and the same fence alone
    // on a line closes the example.
    const std::string fence(32, '`');
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        if (!line.starts_with(fence + " example")) continue;
        Example example{++number, line.substr(fence.size() + 8), {}, {}};
        if (!example.kind.empty() && example.kind[0] == ' ') example.kind.erase(0, 1);
        // Lines go to the Markdown until the first "." line and to the HTML after it; any later
        // "." line is kept as HTML text, and every kept line gets its newline back.
        std::string* part = &example.markdown;
        // Stops at the closing fence, or at the end of the file when the fence is missing.
        while (std::getline(file, line) && line != fence) {
            if (line == "." && part == &example.markdown) {
                part = &example.html;
                continue;
            }
            *part += line + "\n";
        }
        // The arrow is replaced only after the whole example is read, so a tab shows up in both
        // the Markdown and the expected HTML.
        replace_all(example.markdown, "→", "\t");
        replace_all(example.html, "→", "\t");
        examples.push_back(std::move(example));
    }
    return examples;
}

// The two spellings of the apostrophe that differ between writers mean the same.
std::string normalize_apostrophes(std::string html) {
    replace_all(html, "&#39;", "'");
    replace_all(html, "&#x27;", "'");
    return html;
}

std::string render(const std::string& markdown) { return md::to_html(md::parse(markdown)); }

// Both spec parts already end in a newline, so each section label starts on its own line.
std::string describe_failure(const Example& e, const std::string& actual) {
    std::ostringstream s;
    s << "example " << e.number << "\n--- markdown\n" << e.markdown << "--- expected\n" << e.html
      << "--- actual\n" << actual;
    return s.str();
}

// The md2html tool, its input and output through pipes.
std::string run_md2html(const std::string& markdown) {
    // Written in binary mode so the tool reads the exact bytes, with no newline translation.
    std::filesystem::path input = std::filesystem::temp_directory_path() / "qel_md2html_test.md";
    std::ofstream(input, std::ios::binary) << markdown;
    // The shell feeds the file to the tool's standard input; single quotes keep spaces in the
    // temporary path from splitting the command.
    std::string command = std::string(MD2HTML_BINARY) + " < '" + input.string() + "'";
    std::string output;
    // If popen fails, output stays empty and the comparison in the test fails.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
        pclose(pipe);
    }
    std::filesystem::remove(input);
    return output;
}

TEST(MarkdownSpec, Md2htmlWritesWhatTheWriterWrites) {
    std::filesystem::path path = std::filesystem::path(QEL_NODE_MODULES_DIR) / "commonmark-spec" / "spec.txt";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "commonmark-spec is not installed; run scripts/setup.sh";
    std::string all;
    // All examples are joined with blank lines into one document, so a single run of the tool is
    // compared with the in-process parser and writer.
    for (const Example& e : read_examples(path)) all += e.markdown + "\n\n";
    EXPECT_EQ(run_md2html(all), render(all));
}

TEST(MarkdownSpec, EveryCommonMarkExamplePasses) {
    std::filesystem::path path = std::filesystem::path(QEL_NODE_MODULES_DIR) / "commonmark-spec" / "spec.txt";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "commonmark-spec is not installed; run scripts/setup.sh";
    std::vector<Example> examples = read_examples(path);
    // The example count guards the reader: a change in the spec format that drops or merges
    // examples fails here rather than passing with fewer checks.
    ASSERT_EQ(examples.size(), 652u);
    int failures = 0;
    // Each failing example is reported on its own and the loop goes on, so one run lists every
    // failure.
    for (const Example& e : examples) {
        std::string actual = normalize_apostrophes(render(e.markdown));
        if (actual != normalize_apostrophes(e.html)) {
            ++failures;
            ADD_FAILURE() << describe_failure(e, actual);
        }
    }
    EXPECT_EQ(failures, 0);
}

// Our own markup choices, written the way the GFM spec writes them.
std::string normalize_gfm(std::string html) {
    // For example, ` style="text-align: center"` becomes ` align="center"`, the form used in the
    // GFM spec.
    for (const char* align : {"left", "center", "right"})
        replace_all(html, std::string(" style=\"text-align: ") + align + "\"", std::string(" align=\"") + align + "\"");
    replace_all(html, "type=\"checkbox\" />\n", "type=\"checkbox\"> ");
    return normalize_apostrophes(html);
}

TEST(MarkdownSpec, GfmTablesStrikethroughAndTaskListsPass) {
    std::filesystem::path path = std::filesystem::path(QEL_TESTDATA_DIR) / "commonmark" / "gfm-spec.txt";
    // The GFM spec comes from the test data, so its absence is a failure rather than a skip.
    ASSERT_TRUE(std::filesystem::exists(path)) << "no GFM spec at " << path;
    int checked = 0;
    for (const Example& e : read_examples(path)) {
        // Task-list examples are marked "disabled" in this spec; only those containing "[ ]" are
        // taken.
        bool task_list = e.kind == "disabled" && e.markdown.find("[ ]") != std::string::npos;
        if (e.kind != "table" && e.kind != "strikethrough" && !task_list) continue;
        ++checked;
        std::string actual = normalize_gfm(render(e.markdown));
        // Only the rendered side needs normalize_gfm; the expected HTML already uses the spec's
        // markup.
        EXPECT_EQ(actual, normalize_apostrophes(e.html)) << describe_failure(e, actual);
    }
    // The fixed count catches a reader or filter change that silently checks fewer examples.
    EXPECT_EQ(checked, 12);
}

}  // namespace
