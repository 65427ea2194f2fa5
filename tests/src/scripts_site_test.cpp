// A small site kept in Russian and Japanese as a new user keeps one: folders with spaces, pages
// made with qel new, headings and links to them, tags, aliases and pictures with names in those
// scripts. Every address it publishes is one a browser and a crawler take as written, and every
// link and anchor leads somewhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "checks.h"
#include "htmlscan.h"
#include "image_fixtures.h"
#include "links.h"
#include "program_run.h"
#include "project_fixture.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Every kind of address the build writes passes through the page checks below: the home and
// tag-index links, one link per tag made with the slug filter, the links of for-each values and
// pages, and the feed link in the head.
constexpr std::string_view PAGE_TEMPLATE =
    "<!DOCTYPE html>\n<html lang=\"{{ page.lang }}\">\n<head><meta charset=\"utf-8\"><title>{{ page.title }}</title>"
    "<link rel=\"alternate\" type=\"application/atom+xml\" href=\"/feed.xml\"></head>\n<body>\n"
    "<nav><a href=\"/\">/</a> <a href=\"/tags/\">#</a></nav>\n<h1>{{ page.title }}</h1>\n"
    "{% if page.tags %}{% for tag in page.tags %}<a href=\"/tags/{{ tag | slug }}/\">{{ tag }}</a> {% endfor %}{% endif %}\n"
    "{{ page.content }}\n"
    "{% if page.values is defined %}{% for v in page.values %}<a href=\"{{ v.url }}\">{{ v.value }}</a> {% endfor %}{% endif %}\n"
    "{% if page.value is defined %}{% for p in page.pages %}<a href=\"{{ p.url }}\">{{ p.title }}</a> {% endfor %}{% endif %}\n"
    "</body>\n</html>\n";

// The body is Atom XML, and every entry's link and id go through the absolute filter, so the test
// can check them against base-url.
constexpr std::string_view FEED =
    "+++\ntitle = \"Feed\"\n+++\n"
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\">\n"
    "<title>{{ site.title }}</title>\n<link href=\"{{ '/' | absolute }}\"/>\n<id>{{ '/' | absolute }}</id>\n"
    "<updated>2026-01-01T00:00:00Z</updated>\n"
    "{% for entry in pages(\"/**\") %}<entry><title>{{ entry.title }}</title><link href=\"{{ entry.url | absolute }}\"/>"
    "<id>{{ entry.url | absolute }}</id><updated>2026-01-01T00:00:00Z</updated></entry>\n{% endfor %}</feed>\n";

// Whether an address can stand as written in an attribute or a feed: no white space, no control,
// none of the characters that must always be escaped, '%' only to begin an escape.
bool is_written_address(std::string_view address) {
    // Bytes from 0x80 upward pass this loop, so raw UTF-8 such as a Cyrillic folder name counts as
    // written; only is_uri adds the ASCII rule.
    for (std::size_t at = 0; at < address.size(); ++at) {
        const auto c = static_cast<unsigned char>(address[at]);
        // The bound 0x20 catches the space as well as the controls, so an address such as "/Москва
        // 2026/" fails here.
        if (c <= 0x20 || c == 0x7F || std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos)
            return false;
        // A '%' needs two hex digits after it: "/a%41" passes, while in "/a%4" the '%' stands at 2
        // with 2 + 2 >= 4, so it fails.
        if (c == '%' && (at + 2 >= address.size() || !std::isxdigit(static_cast<unsigned char>(address[at + 1])) ||
                         !std::isxdigit(static_cast<unsigned char>(address[at + 2]))))
            return false;
    }
    return true;
}

// Whether a sitemap address is a URI: a written address in ASCII alone.
bool is_uri(std::string_view address) {
    // Any raw byte of 0x80 or more fails here, so a sitemap address passes only when every
    // non-ASCII letter is percent-escaped.
    return is_written_address(address) &&
           std::all_of(address.begin(), address.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Every `<{tag}>` text and every `{attribute}="..."` value of the element `tag` in an XML text.
std::vector<std::string> xml_texts(const std::string& xml, const std::string& tag) {
    std::vector<std::string> texts;
    const std::string open = "<" + tag + ">";
    // Only a bare "<tag>" opening matches, not one with attributes; each search starts one past
    // the last hit, and each text runs up to the next '<'.
    for (std::size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1)) {
        const std::size_t start = at + open.size();
        texts.push_back(xml.substr(start, xml.find('<', start) - start));
    }
    return texts;
}

// Collects the href of each element named link in the feed, as the HTML scanner reads it; a link
// with no href yields an empty string.
std::vector<std::string> link_hrefs(const std::string& xml) {
    std::vector<std::string> hrefs;
    for (const htmlscan::HtmlTag& tag : htmlscan::tokenize(xml)) {
        if (tag.name == "link") hrefs.emplace_back(tag.first_attr("href").value_or(""));
    }
    return hrefs;
}

class ScriptsSite : public ::testing::Test {
protected:
    // run_program writes the program's captured output into this folder.
    ScriptsSite() { fs::create_directories(project_.root() / ".captures"); }

    test_support::Outcome qel(const std::vector<std::string>& words) const {
        return test_support::run_program(words, project_.root(), project_.root() / ".captures");
    }

    // The file an address of the site leads to, or nothing when none does.
    std::optional<fs::path> target_of(std::string_view address, std::string_view page_url) const {
        // An address such as "#еда" leaves nothing before the anchor and so leads to the page it
        // stands on.
        const std::string_view before_anchor = address.substr(0, address.find('#'));
        const std::string resolved = before_anchor.empty() ? std::string(page_url) : links::resolve_link(page_url, before_anchor);
        // Decoding lets an escaped address find the folder stored under its UTF-8 name in public/.
        const std::string path = checks::percent_decode_path(resolved);
        // The leading '/' of the resolved path is dropped so that it joins under public/.
        fs::path file = project_.root() / "public" / path.substr(1);
        // A folder address leads to its index.html.
        if (path.ends_with('/')) file /= "index.html";
        // A folder, or nothing at all at that path, counts as leading nowhere.
        if (!fs::is_regular_file(file)) return std::nullopt;
        return file;
    }

    // Every id of an HTML file.
    static std::set<std::string> ids_of(const fs::path& file) {
        std::set<std::string> ids;
        for (const htmlscan::HtmlTag& tag : htmlscan::tokenize(test_support::read_all(file))) {
            if (auto id = tag.first_attr("id")) ids.emplace(*id);
        }
        return ids;
    }

    // What is wrong with the addresses of one published HTML page, one line each.
    std::vector<std::string> page_faults(const fs::path& file) const {
        std::vector<std::string> faults;
        // Paths relative to public/ with '/' separators name each fault and give the page's own
        // address.
        const std::string output = fs::relative(file, project_.root() / "public").generic_string();
        const std::string page_url = links::output_address(output);
        for (const htmlscan::HtmlUrl& found : htmlscan::collect_urls(test_support::read_all(file))) {
            const std::string& address = found.url;
            // The form is checked for every address, external ones included, before those are
            // skipped below.
            if (!is_written_address(address)) faults.push_back(output + ": not a valid address: " + address);
            // External and data: addresses are checked only for their form, not for a target.
            if (address.find("://") != std::string::npos || address.starts_with("data:")) continue;
            const auto target = target_of(address, page_url);
            if (!target) {
                faults.push_back(output + ": leads nowhere: " + address);
                continue;
            }
            const std::size_t hash = address.find('#');
            // An address with no anchor, or with a bare '#', only needs its target file.
            if (hash == std::string::npos || hash + 1 == address.size()) continue;
            // The anchor is decoded before the comparison, so an escaped anchor must match an id
            // as written in the HTML.
            const std::string anchor = checks::percent_decode_path(address.substr(hash + 1));
            // The target is read again for each anchor that is checked.
            if (!ids_of(*target).contains(anchor)) faults.push_back(output + ": no such anchor: " + address);
        }
        return faults;
    }

    test_support::ProjectFixture project_;
};

TEST_F(ScriptsSite, EveryAddressIsValidAndEveryLinkLeadsSomewhere) {
    // The feed and sitemap checks below strip this base-url to get paths inside the site.
    project_.write("qel.toml", "title = \"Дневник\"\nlang = \"ru\"\nbase-url = \"https://example.org/\"\n");
    project_.write("templates/page.html", std::string(PAGE_TEMPLATE));
    project_.write("content/feed.xml", std::string(FEED));
    // The home page links to a heading of a folder whose name has a space, through the lowercase,
    // hyphen-joined address that the build is expected to give it.
    project_.page("", "title = \"Дневник\"", "[Погода](/москва-2026/#погода)\n");
    project_.page("tags/", "title = \"Метки\"\nfor-each = \"tags\"");
    // The tag "Москва" here and "москва" on the Tokyo page must share one tag page, since only
    // tags/москва is expected below.
    project_.page("Москва 2026/",
                  "title = \"Москва 2026\"\ntags = [\"Москва\", \"Погода\"]\naliases = [\"/старая-москва/\"]",
                  "![Фото на Красной площади](фото-площади.jpg)\n\n## Погода\n\nСм. [еду](#еда) и "
                  "[башню](/東京-旅行/#東京タワー).\n\n## Еда\n\nБорщ.\n");
    project_.write("content/Москва 2026/фото-площади.jpg", test_support::jpeg_bytes(48, 32));
    project_.page("東京 旅行/", "title = \"東京旅行\"\ntags = [\"日本\", \"東京\", \"москва\"]\naliases = [\"/旧い旅/\"]",
                  "![写真](写真.png)\n\n## 東京タワー\n\n[天気](/москва-2026/#погода)、[食べ物](#食べ物)。\n\n## 食べ物\n\nラーメン。\n");
    project_.write("content/東京 旅行/写真.png",
                   test_support::png_bytes(test_support::marked_rgb(40, 30), 40, 30, false));
    // qel new turns a title into a folder: the letters are lowercased, the comma dropped and the
    // spaces joined with hyphens, while Japanese stays as written; with hints off, the output is
    // this one line.
    ASSERT_EQ(qel({"new", "Привет, Moscow 2026", "--hints", "off"}).out, "Created content/привет-moscow-2026/index.md\n");
    ASSERT_EQ(qel({"new", "東京の旅", "--hints", "off"}).out, "Created content/東京の旅/index.md\n");
    // The page that qel new made is written again so that it links to the other new page.
    project_.page("東京の旅/", "title = \"東京の旅\"\ntags = [\"日本\"]", "[Привет](/привет-moscow-2026/)\n");

    test_support::BuiltSite built = project_.build();
    EXPECT_EQ(built.errors, std::vector<std::string>{});
    // Folders with spaces are published with hyphens, and each alias and each of the four distinct
    // tag slugs gets a page.
    for (const char* page : {"москва-2026/index.html", "東京-旅行/index.html", "tags/москва/index.html",
                             "tags/日本/index.html", "tags/東京/index.html", "tags/погода/index.html",
                             "старая-москва/index.html", "旧い旅/index.html"}) {
        EXPECT_TRUE(project_.exists(std::string("public/") + page)) << page;
    }

    std::vector<std::string> faults;
    std::size_t pages = 0;
    for (const auto& entry : fs::recursive_directory_iterator(project_.root() / "public")) {
        if (entry.path().extension() != ".html") continue;
        ++pages;
        for (std::string& fault : page_faults(entry.path())) faults.push_back(std::move(fault));
    }
    EXPECT_EQ(faults, std::vector<std::string>{});
    // The count is 12: the home page, the tag index, four tag pages, two trip pages, two aliases
    // and the two pages made with qel new.
    EXPECT_EQ(pages, 12u);

    const std::string feed = project_.read("public/feed.xml");
    // The feed's link addresses and its id texts are checked alike.
    std::vector<std::string> feed_addresses = link_hrefs(feed);
    for (std::string& id : xml_texts(feed, "id")) feed_addresses.push_back(std::move(id));
    EXPECT_GE(feed_addresses.size(), 12u);
    for (const std::string& address : feed_addresses) {
        EXPECT_TRUE(is_written_address(address)) << address;
        // The base is cut off, so the rest is a path resolved from the site root.
        EXPECT_TRUE(target_of(address.substr(std::string_view("https://example.org").size()), "/")) << address;
    }

    const std::vector<std::string> locs = xml_texts(project_.read("public/sitemap.xml"), "loc");
    EXPECT_GE(locs.size(), 10u);
    for (const std::string& loc : locs) {
        // Sitemap addresses must be pure ASCII, unlike the addresses in the pages.
        EXPECT_TRUE(is_uri(loc)) << loc;
        EXPECT_TRUE(target_of(loc.substr(std::string_view("https://example.org").size()), "/")) << loc;
    }
    // The Japanese trip folder must appear in the sitemap exactly in this percent-escaped form.
    EXPECT_NE(std::find(locs.begin(), locs.end(), "https://example.org/%E6%9D%B1%E4%BA%AC-%E6%97%85%E8%A1%8C/"), locs.end());
}

}  // namespace
}  // namespace qel
