// Hugo values as one tree, the importer's file operations, Hugo dates, the alias check, the page
// type and the image-text lines.
#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>

#include "date.h"
#include "hugo.h"
#include "hugo_veln.h"
#include "paths.h"
#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Parses TOML text into a tree. If parsing fails, it adds a non-fatal failure naming the text and
// returns a default-constructed HugoValue instead of calling std::get on the failure alternative,
// so the test still runs its later checks.
HugoValue toml_tree(std::string_view text) {
    auto parsed = hugo::parse_toml_document(text);
    EXPECT_TRUE(std::holds_alternative<HugoValue>(parsed)) << text;
    return std::holds_alternative<HugoValue>(parsed) ? std::get<HugoValue>(parsed) : HugoValue{};
}

// Wraps a string as a text node, for trees built by hand below.
HugoValue text(std::string value) { return {std::move(value)}; }

// The TOML text of each top-level value, in document order.
std::vector<std::string> toml_texts(std::string_view document) {
    std::vector<std::string> texts;
    const HugoValue tree = toml_tree(document);
    // The root is a HugoTable of key/value pairs in document order, so each line reads "key =
    // value" in the order written. For example, f = 1_000 comes back as "f = 1_000", not 1000.
    for (const auto& [key, value] : std::get<HugoTable>(tree.node)) {
        texts.push_back(key + " = " + hugo::value_to_toml_text(value));
    }
    return texts;
}

TEST(HugoValues, TomlScalarsKeepTheirWrittenTextAndType) {
    // The written forms survive: 3.140 keeps its trailing zero and 1_000 its underscore. The
    // quoted "10" stays text. The literal 'lit' comes back double-quoted, and the comment after h
    // is dropped.
    EXPECT_EQ(toml_texts("a = 10\nb = 3.140\nc = true\nd = 2021-03-04\ne = 2021-03-04T10:00:00Z\nf = 1_000\n"
                         "g = 'lit'\nh = \"esc\\tx\"   # comment\ni = \"10\"\nj = inf\n"),
              (std::vector<std::string>{"a = 10", "b = 3.140", "c = true", "d = 2021-03-04", "e = 2021-03-04T10:00:00Z",
                                        "f = 1_000", "g = \"lit\"", "h = \"esc\\tx\"", "i = \"10\"", "j = inf"}));
}

// Each case gives its name for the test name, the YAML scalar written after "k: ", and the TOML
// text expected for it.
struct YamlScalarCase {
    const char* name;
    const char* yaml;
    const char* toml;
};

class YamlScalarsAsToml : public ::testing::TestWithParam<YamlScalarCase> {};

// Hugo reads YAML front matter as YAML 1.1 does; a value kept as a comment keeps that type.
TEST_P(YamlScalarsAsToml, KeepTheTypeHugoReadThemAs) {
    // The scalar sits under the single key k, so [0].second of the root table is its value.
    auto parsed = yamlx::parse_document(::fmt::format("k: {}\n", GetParam().yaml));
    ASSERT_TRUE(std::holds_alternative<HugoValue>(parsed));
    EXPECT_EQ(hugo::value_to_toml_text(std::get<HugoTable>(std::get<HugoValue>(parsed).node)[0].second), GetParam().toml);
}

const YamlScalarCase kYamlScalarCases[] = {
    {"Integer", "10", "10"},
    {"QuotedInteger", "\"10\"", "\"10\""},
    {"Negative", "-5", "-5"},
    {"Octal", "017", "15"},
    {"Hexadecimal", "0x1F", "0x1F"},
    {"Underscores", "1_000", "1_000"},
    {"LeadingPoint", ".5", "0.5"},
    {"Exponent", "1e3", "1e3"},
    {"YamlInfinity", "-.inf", "-inf"},
    {"InfIsAWord", "inf", "\"inf\""},
    {"False", "false", "false"},
    {"Yes", "yes", "true"},
    {"Off", "Off", "false"},
    {"Date", "2021-03-04", "2021-03-04"},
    {"DateTime", "2021-03-04T10:00:00Z", "2021-03-04T10:00:00Z"},
    {"OffsetAfterASpace", "2021-03-04 10:00:00 +01:00", "\"2021-03-04 10:00:00 +01:00\""},
    {"Version", "1.2.3", "\"1.2.3\""},
    {"Word", "hello", "\"hello\""},
    {"Empty", "", "\"\""},
    {"FlowList", "[1, \"2\", true, x]", "[1, \"2\", true, \"x\"]"},
};

// Each instance is named by its case, such as
// Cases/YamlScalarsAsToml.KeepTheTypeHugoReadThemAs/Octal.
INSTANTIATE_TEST_SUITE_P(Cases, YamlScalarsAsToml, ::testing::ValuesIn(kYamlScalarCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HugoValues, TablesArraysAndArraysOfTables) {
    // The two [[menu]] headers merge into one entry holding a list of inline tables. [params.deep]
    // becomes the nested table params, giving four top-level entries in document order.
    const HugoValue tree = toml_tree("x = [1, \"a\", [2]]\ny = {p = 1, q = {r = \"s\"}}\n[[menu]]\nname = \"a\"\n"
                                     "[[menu]]\nname = \"b\"\n[params.deep]\nk = \"v\"\n");
    const HugoTable& table = std::get<HugoTable>(tree.node);
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(hugo::value_to_toml_text(table[0].second), "[1, \"a\", [2]]");
    EXPECT_EQ(hugo::value_to_toml_text(table[1].second), "{ p = 1, q = { r = \"s\" } }");
    EXPECT_EQ(table[2].first, "menu");
    EXPECT_EQ(hugo::value_to_toml_text(table[2].second), "[{ name = \"a\" }, { name = \"b\" }]");
    EXPECT_EQ(hugo::value_to_toml_text(table[3].second), "{ deep = { k = \"v\" } }");
}

TEST(HugoValues, TomlTextOfEmptyValues) {
    EXPECT_EQ(hugo::value_to_toml_text(HugoValue{HugoList{}}), "[]");
    // An empty table prints its braces with two spaces between them. In text, a newline becomes \n
    // and quotes are escaped.
    EXPECT_EQ(hugo::value_to_toml_text(HugoValue{HugoTable{}}), "{  }");
    EXPECT_EQ(hugo::value_to_toml_text(text("line one\nline \"two\"")), "\"line one\\nline \\\"two\\\"\"");
}

// A key written back as it stands could end the table and add settings of its own.
TEST(HugoValues, KeysThatAreNotBareAreQuoted) {
    // Letters, digits, '-' and '_' stay bare. A key with a space or newline is quoted and escaped,
    // so "[evil]" stays inside the string.
    const HugoValue table{HugoTable{{"plain-key_1", text("a")}, {"with space", text("b")}, {"x\n[evil]\ny", text("c")}}};
    EXPECT_EQ(hugo::value_to_toml_text(table), "{ plain-key_1 = \"a\", \"with space\" = \"b\", \"x\\n[evil]\\ny\" = \"c\" }");
}

TEST(HugoValues, StringLists) {
    using Texts = std::optional<std::vector<std::string>>;
    // A single text counts as a one-item list. An empty text gives none, while an empty list gives
    // an empty list, not none.
    EXPECT_EQ(hugo::value_string_list(text("/old/")), Texts({"/old/"}));
    EXPECT_EQ(hugo::value_string_list(text("")), Texts());
    EXPECT_EQ(hugo::value_string_list(HugoValue{HugoList{}}), Texts(std::vector<std::string>{}));
    const HugoValue tree = toml_tree("a = [\"/a/\", 3]\nb = [\"\", \"x\"]\nc = [{d = 1}]\ne = {}\n");
    const HugoTable& table = std::get<HugoTable>(tree.node);
    // A number in a list comes back as its text, and an empty string in a list is kept. A list of
    // tables, a table, and a YAML key with no value each give none.
    EXPECT_EQ(hugo::value_string_list(table[0].second), Texts({"/a/", "3"}));
    EXPECT_EQ(hugo::value_string_list(table[1].second), Texts({"", "x"}));
    EXPECT_EQ(hugo::value_string_list(table[2].second), Texts());
    EXPECT_EQ(hugo::value_string_list(table[3].second), Texts());
    auto yaml = yamlx::parse_document("tags:\n");
    EXPECT_EQ(hugo::value_string_list(std::get<HugoTable>(std::get<HugoValue>(yaml).node)[0].second), Texts());
}

TEST(HugoValues, UnhandledFrontMatterKeys) {
    // The expected results follow document order. Title and TITLE are both absent, so case plays
    // no part there.
    const HugoValue front = toml_tree(
        "Title = \"t\"\nTITLE = \"u\"\ndate = 2020-01-01\nSummary = \"two\\nlines\"\nCover = \"a.jpg\"\ncategories = [\"x\"]\n"
        "SubTitle = \"s\"\npublishDate = 2020-01-02\n");
    // With this pair given, SubTitle is not among the results.
    const std::pair<std::string, std::string> site_keys[] = {{"subtitle", "subtitle"}};
    const auto keys = [&](bool cover_written) {
        std::vector<std::string> kept;
        for (const HugoEntry* entry : hugo::unhandled_front_matter_keys(front, cover_written, site_keys)) {
            kept.push_back(entry->first);
        }
        return kept;
    };
    // The date gives the published date, so publishDate is kept as a comment.
    EXPECT_EQ(keys(true), (std::vector<std::string>{"Summary", "categories", "publishDate"}));
    EXPECT_EQ(keys(false), (std::vector<std::string>{"Summary", "Cover", "categories", "publishDate"}));
}

TEST(HugoRecords, AbsoluteUrlPath) {
    // The function adds a leading slash, collapses repeated slashes, and ends with a slash unless
    // the last segment has a dot. For example, /page.html and feed.xml keep no slash, while the
    // dot in v1.2 is in an earlier segment, so /v1.2/notes gets one. Empty text gives "/".
    const std::pair<const char*, const char*> cases[] = {
        {"old/post", "/old/post/"}, {"/a//b", "/a/b/"}, {"/page.html", "/page.html"}, {"", "/"}, {"//x//", "/x/"},
        {"/v1.2/notes", "/v1.2/notes/"}, {"feed.xml", "/feed.xml"}};
    for (const auto& [address, expected] : cases) EXPECT_EQ(hugo::absolute_url_path(address), expected) << address;
}

TEST(HugoRecords, CopyReplacesAndCreatesFolders) {
    test_support::TempFolder temp;
    std::ofstream(temp.path() / "a.txt") << "new";
    std::ofstream(temp.path() / "b.txt") << "old";
    // A null result means success. The existing b.txt is overwritten. The third argument is the
    // canonical root of the tree.
    EXPECT_FALSE(hugo::copy_file_checked(temp.path() / "a.txt", temp.path() / "b.txt", fs::canonical(temp.path())));
    EXPECT_EQ(std::get<std::string>(paths::read_file(temp.path() / "b.txt")), "new");
    // The missing folders x/ and x/y/ are created for the target.
    EXPECT_FALSE(hugo::copy_file_checked(temp.path() / "a.txt", temp.path() / "x/y/c.txt", fs::canonical(temp.path())));
    EXPECT_EQ(std::get<std::string>(paths::read_file(temp.path() / "x/y/c.txt")), "new");
    // Exactly one entry in x/y means the copy left no other file beside c.txt.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path() / "x/y"), fs::directory_iterator()), 1);
}

// A link at the target is replaced, not written through.
TEST(HugoRecords, CopyNeverWritesThroughALink) {
    test_support::TempFolder temp;
    std::ofstream(temp.path() / "a.txt") << "new";
    std::ofstream(temp.path() / "outside.txt") << "keep";
    fs::create_directories(temp.path() / "project");
    // b.txt inside project/ points at outside.txt. After the copy, outside.txt must still hold
    // "keep" and b.txt must be a regular file.
    fs::create_symlink(temp.path() / "outside.txt", temp.path() / "project/b.txt");
    EXPECT_FALSE(hugo::copy_file_checked(temp.path() / "a.txt", temp.path() / "project/b.txt", fs::canonical(temp.path())));
    EXPECT_EQ(std::get<std::string>(paths::read_file(temp.path() / "outside.txt")), "keep");
    EXPECT_FALSE(fs::is_symlink(temp.path() / "project/b.txt"));
}

TEST(HugoRecords, FailedCopiesAreWriteErrors) {
    test_support::TempFolder temp;
    std::ofstream(temp.path() / "file") << "x";
    // A missing source gives code 9001 and a message beginning "can't write ".
    auto failure = hugo::copy_file_checked(temp.path() / "missing", temp.path() / "out/b.txt", fs::canonical(temp.path()));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, 9001);
    EXPECT_TRUE(failure->message.starts_with("can't write ")) << failure->message;
    // Here the target's folder would lie below a regular file. The message names the path
    // file/below that blocks it, and the failure carries no path.
    failure = hugo::copy_file_checked(temp.path() / "file", temp.path() / "file/below/b.txt", fs::canonical(temp.path()));
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->message.find("file/below: "), std::string::npos) << failure->message;
    EXPECT_FALSE(failure->path);
}

TEST(HugoRecords, FirstFolderImage) {
    test_support::TempFolder temp;
    std::ofstream(temp.path() / "b.PNG") << "x";
    std::ofstream(temp.path() / "a.jpg") << "x";
    std::ofstream(temp.path() / "0.txt") << "x";
    // Of b.PNG and a.jpg, a.jpg comes back. 0.txt is passed over as not an image, and the
    // upper-case extension of b.PNG still counts once a.jpg is gone.
    EXPECT_EQ(hugo::first_folder_image(temp.path()), "a.jpg");
    fs::remove(temp.path() / "a.jpg");
    EXPECT_EQ(hugo::first_folder_image(temp.path()), "b.PNG");
    test_support::TempFolder only_folder;
    // A folder named x.jpg is not an image. A folder that does not exist gives none rather than an
    // error.
    fs::create_directories(only_folder.path() / "x.jpg");
    EXPECT_FALSE(hugo::first_folder_image(only_folder.path()));
    EXPECT_FALSE(hugo::first_folder_image(only_folder.path() / "missing"));
}

struct DateCase {
    const char* text;
    std::optional<DateValue> expected;
};

// Builds a date on 2024-05-01 with the given time. The offset is in minutes, so +03:00 is 180 and
// -01:00 is -60.
DateValue at(std::uint32_t hour, std::uint32_t minute, std::optional<std::uint32_t> second,
             std::optional<std::int32_t> offset = std::nullopt) {
    return {{2024, 5, 1}, TimeOfDay{hour, minute, second}, offset};
}

// What Hugo 0.111 reads: a time needs its seconds, a fraction of a second is read (and dropped
// here), and a zone may leave out its colon.
TEST(HugoDates, TheDateTable) {
    // A plain date with no time and no offset. Midnight with an offset also shows as this day
    // alone, so the +03:00 is not kept.
    const DateValue day{{2024, 5, 1}, std::nullopt, std::nullopt};
    // Seconds are required, and a fraction after '.' or ',' is read and then dropped. +0300 counts
    // the same as +03:00, and a one-digit hour is read. After a T there may be no space before the
    // offset, and a lower-case z, a 60th second, a bare +03 and a trailing space are all rejected.
    const DateCase cases[] = {
        {"2024-05-01", day},
        {"2024-05-01garbage", std::nullopt},
        {"2024-05-01T14:30", std::nullopt},
        {"2024-05-01 14:30", std::nullopt},
        {"2024-05-01 14:30:15", at(14, 30, 15)},
        {"2024-05-01  14:30:15", at(14, 30, 15)},
        {"2024-05-01T14:30:15Z", at(14, 30, 15, 0)},
        {"2024-05-01T14:30:15+03:00", at(14, 30, 15, 180)},
        {"2024-05-01T00:00:00+03:00", day},
        {"2024-05-01T00:00", std::nullopt},
        {"2024-05-01T14:30:15.250Z", at(14, 30, 15, 0)},
        {"2024-05-01T14:30:15.5+02:00", at(14, 30, 15, 120)},
        {"2024-05-01T14:30:15,5-01:00", at(14, 30, 15, -60)},
        {"2024-05-01 14:30:15.25", at(14, 30, 15)},
        {"2024-05-01T14:30:15.", std::nullopt},
        {"2024-05-01T14:30:15+0300", at(14, 30, 15, 180)},
        {"2024-05-01T8:30:00Z", at(8, 30, 0, 0)},
        {"2024-05-01 14:30:15Z", at(14, 30, 15, 0)},
        {"2024-05-01 14:30:15 +03:00", at(14, 30, 15, 180)},
        {"2024-05-01 14:30:15.5 +0300 EEST", at(14, 30, 15, 180)},
        {"2024-05-01T14:30:15 +03:00", std::nullopt},
        {"2024-05-01T14:30:15z", std::nullopt},
        {"2024-05-01T14:30:60Z", std::nullopt},
        {"2024-05-01T14:30:15+03", std::nullopt},
        {"2024-05-01T14:30:15Z ", std::nullopt},
        {"May 1, 2024", std::nullopt},
        {"2024-13-01", std::nullopt},
        {"2024-05-01T1:3", std::nullopt},
        {"", std::nullopt},
    };
    for (const DateCase& c : cases) {
        // A text that won't parse gives none, which is compared against a case that expects none.
        const std::optional<HugoTime> time = hugo::hugo_text_time(c.text);
        EXPECT_EQ(time ? hugo::shown_date(*time) : std::nullopt, c.expected) << c.text;
    }
}

TEST(HugoAliasCheck, RepeatsAndOtherPagesAddresses) {
    const std::map<std::string, std::string> owners{{"/about/", "about.md"}, {"/posts/hello/", "posts/hello.md"}};
    std::vector<std::string> seen;
    std::vector<std::string> problems;
    // The fields are, in order: the aliases seen so far, the address owners, this page's two
    // addresses, the list that collects problems, and the page's source path named in them.
    hugo::AliasCheck check{seen, owners, "/posts/hello/", "/posts/hello/", problems, "posts/hello.md"};
    std::vector<std::string> kept;
    // The results: the second /a/ is dropped as a repeat, and /a/index.html is dropped after /a/.
    // Only /about/, which another page owns, adds a problem line. The page's own index.html
    // address and the names merely ending in index.html are kept.
    for (std::string alias : {"/a/", "/a/index.html", "/a/", "/about/", "/posts/hello/index.html", "index.html", "/xindex.html"}) {
        if (hugo::filter_alias(check, alias)) kept.push_back(alias);
    }
    EXPECT_EQ(kept, (std::vector<std::string>{"/a/", "/posts/hello/index.html", "index.html", "/xindex.html"}));
    EXPECT_EQ(problems, std::vector<std::string>{"posts/hello.md: alias /about/ left out, about.md is at that address"});
}

TEST(HugoAliasCheck, TheLaterPageOwnsASharedAddress) {
    // posts/fi.md, in folder posts/fi, and posts.fi.md, in folder posts with language fi, both
    // land at /posts/fi/. The later page in the vector owns that address.
    std::vector<HugoPage> pages(2);
    pages[0].source_path = "posts/fi.md";
    pages[0].new_folder = "posts/fi";
    pages[1].source_path = "posts.fi.md";
    pages[1].new_folder = "posts";
    pages[1].file_lang = "fi";
    EXPECT_EQ(hugo::address_owners(pages), (std::map<std::string, std::string>{{"/posts/fi/", "posts.fi.md"}}));
}

TEST(HugoPageType, TypeEntryHugoTakesWithText) {
    // The type is matched in any case and keeps its text as written. No type is found when "type"
    // and an empty "TYPE" are both present, when the value is a list, or when the root is not a
    // table.
    EXPECT_EQ(hugo::find_key_ci(toml_tree("Type = \"Post\"")), "Post");
    EXPECT_EQ(hugo::find_key_ci(toml_tree("type = \"post\"\nTYPE = \"\"")), std::nullopt);
    EXPECT_EQ(hugo::find_key_ci(toml_tree("type = [\"post\"]")), std::nullopt);
    EXPECT_EQ(hugo::find_key_ci(toml_tree("kind = \"post\"")), std::nullopt);
    EXPECT_EQ(hugo::find_key_ci(HugoValue{HugoList{}}), std::nullopt);
}

TEST(HugoCaptions, OneLinePerTextSharedByDifferentFiles) {
    // A line is made only where one text serves files with different base names. Empty has no
    // files, and Lake's two files share the base name sunset.jpg, so neither gets a line. Base
    // names are deduplicated and sorted, and quotes in the text are doubled.
    const std::map<std::string, std::vector<std::string>> images{
        {"Empty", {}},
        {"Lake", {"a/sunset.jpg", "b/sunset.jpg"}},
        {"Sunset", {"sunset.jpg", "x/sunrise.jpg", "sunset.jpg"}},
        {"\"quoted\"", {"b.jpg", "a.jpg"}},
    };
    EXPECT_EQ(hugo::caption_lines(images),
              (std::vector<std::string>{"\"\"quoted\"\": a.jpg, b.jpg", "\"Sunset\": sunrise.jpg, sunset.jpg"}));
}

TEST(HugoVeln, DefaultTag) { EXPECT_EQ(hugo_veln::default_tag(), "post"); }

// Like toml_tree, but it also resolves the plain YAML scalars, so that 1 and 0x1 are integers
// before the flag is read.
HugoValue yaml_tree(std::string_view text) {
    auto parsed = yamlx::parse_document(text);
    EXPECT_TRUE(std::holds_alternative<HugoValue>(parsed)) << text;
    HugoValue tree = std::holds_alternative<HugoValue>(parsed) ? std::get<HugoValue>(parsed) : HugoValue{};
    hugo::resolve_yaml_scalars(tree);
    return tree;
}

// Checked against Hugo 0.111: its boolean conversion takes YAML's integers but not TOML's, no
// float, of texts those Go reads as true, and a list or a table as false.
TEST(HugoValues, FlagsAsHugosBooleanConversionReadsThem) {
    const auto flag = [](const HugoValue& tree) { return hugo::hugo_key_flag(tree, "draft"); };
    // A TOML integer or float gives false, while YAML's 1 and 0x1 give true. The text "1" gives
    // true, but yEs, a block scalar holding true, a list and a table give false.
    EXPECT_EQ(flag(toml_tree("draft = 1\n")), false);
    EXPECT_EQ(flag(toml_tree("draft = 1.0\n")), false);
    EXPECT_EQ(flag(toml_tree("draft = \"1\"\n")), true);
    EXPECT_EQ(flag(toml_tree("draft = true\n")), true);
    EXPECT_EQ(flag(toml_tree("draft = [true]\n")), false);
    EXPECT_EQ(flag(yaml_tree("draft: 1\n")), true);
    EXPECT_EQ(flag(yaml_tree("draft: 0x1\n")), true);
    EXPECT_EQ(flag(yaml_tree("draft: 0\n")), false);
    EXPECT_EQ(flag(yaml_tree("draft: yEs\n")), false);
    EXPECT_EQ(flag(yaml_tree("draft: '1'\n")), true);
    EXPECT_EQ(flag(yaml_tree("other: 1\n")), false);
    EXPECT_EQ(flag(yaml_tree("draft: {a: 1}\n")), false);
    EXPECT_EQ(flag(yaml_tree("draft: |\n  true\n")), false);
    // Where the key appears in several cases, these three outcomes pin which entries win and when
    // the result is none.
    EXPECT_EQ(flag(yaml_tree("Draft: true\ndraft: false\n")), true);
    EXPECT_EQ(flag(yaml_tree("Draft: true\nDRAFT: false\n")), std::nullopt);
    EXPECT_EQ(flag(yaml_tree("Draft: true\nDRAFT: 1\ndraft: false\n")), true);
}

// Besides the expected scalar kind, each case gives the integer and boolean readings expected of
// it, none where the value has no such reading.
struct TomlKindCase {
    const char* name;
    const char* toml;
    yamlx::ScalarKind kind;
    std::optional<std::int64_t> integer;
    std::optional<bool> boolean;
};

class TomlScalarKinds : public ::testing::TestWithParam<TomlKindCase> {};

// Hugo reads draft = 1 and date = 4102444800 by their TOML type, so the tree keeps it.
TEST_P(TomlScalarKinds, KeepTheTypeTomlGaveThem) {
    // The value sits under the single key k, read back as the first entry of the root table.
    auto parsed = hugo::parse_toml_document(::fmt::format("k = {}\n", GetParam().toml));
    ASSERT_TRUE(std::holds_alternative<HugoValue>(parsed));
    const HugoValue& value = std::get<HugoTable>(std::get<HugoValue>(parsed).node)[0].second;
    EXPECT_EQ(value.kind, GetParam().kind);
    EXPECT_EQ(yamlx::integer_value(value), GetParam().integer);
    EXPECT_EQ(yamlx::boolean_value(value), GetParam().boolean);
}

// Hex 0x1F reads as 31 and 0o17 as 15. 4102444800 needs more than 32 bits, and INT64_MIN is still
// read as an integer. A float and the quoted "1" have no integer reading.
const TomlKindCase kTomlKindCases[] = {
    {"Decimal", "4102444800", yamlx::ScalarKind::integer, 4102444800, std::nullopt},
    {"Hex", "0x1F", yamlx::ScalarKind::integer, 31, std::nullopt},
    {"Octal", "0o17", yamlx::ScalarKind::integer, 15, std::nullopt},
    {"Underscores", "-1_000", yamlx::ScalarKind::integer, -1000, std::nullopt},
    {"Smallest", "-9223372036854775808", yamlx::ScalarKind::integer, INT64_MIN, std::nullopt},
    {"Float", "1.5", yamlx::ScalarKind::floating, std::nullopt, std::nullopt},
    {"True", "true", yamlx::ScalarKind::boolean, std::nullopt, true},
    {"False", "false", yamlx::ScalarKind::boolean, std::nullopt, false},
    {"Date", "2021-03-04", yamlx::ScalarKind::timestamp, std::nullopt, std::nullopt},
    {"QuotedNumber", "\"1\"", yamlx::ScalarKind::text, std::nullopt, std::nullopt},
};

// Each instance is named by its case's name.
INSTANTIATE_TEST_SUITE_P(Kinds, TomlScalarKinds, ::testing::ValuesIn(kTomlKindCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qel
