#pragma once
// The harbour project that the explain tests read: pages in two languages, a draft, a page
// without front matter, aliases, an image, a templated and a copied file, templates that extend
// and include each other, and an old site with one file that a new page replaces.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "build.h"
#include "explain.h"
#include "image_fixtures.h"
#include "paths.h"
#include "temp_folder.h"

namespace qel::test_support {

// Long enough for the language detector to be sure.
inline const std::string english =
    "The tug pulls the big ships into the harbour every morning and every evening, and the captain knows each "
    "pier and each rope of the old harbour by heart. In winter the tug breaks the ice and carries people from "
    "one island to the next when the ferry does not run. In summer it rests at the pier, and the children come "
    "to look at it while the captain tells them stories of storms and of far countries he saw as a young sailor.";
inline const std::string finnish =
    "Hinaaja vetää suuret laivat satamaan joka aamu ja joka ilta. Se on pieni mutta vahva vene, ja sen "
    "kapteeni tuntee jokaisen laiturin ja jokaisen köyden vanhassa satamassa. Talvella hinaaja rikkoo jään ja "
    "kuljettaa ihmisiä saarelta toiselle, kun lautta ei kulje. Kesällä se on hiljaa laiturissa, ja lapset "
    "käyvät katsomassa sitä. Kapteeni kertoo heille tarinoita myrskyistä ja kaukaisista maista, joissa hän on "
    "käynyt nuorena merimiehenä.";

inline void write_harbour_site(const TempFolder& site) {
    site.write("qel.toml",
               "title = \"Harbour\"\nbase-url = \"https://example.org/\"\nautodetect-lang = [\"en\", \"fi\"]\n"
               "[keys]\nmood = \"calm\"\n");
    site.write("templates/base.html",
               "<!DOCTYPE html>\n<html lang=\"{{ page.lang }}\"><head><title>{{ page.title }}</title></head>\n"
               "<body>{% include \"partials/nav.html\" %}{% block main %}{% endblock %}</body></html>\n");
    site.write("templates/partials/nav.html", "<nav><a href=\"/\">{{ site.title }}</a></nav>\n");
    site.write("templates/page.html",
               "{% extends \"base.html\" %}\n{% block main %}\n<h1>{{ page.title }}</h1>\n"
               "{{ page.content | safe }}\n{% endblock %}\n");
    site.write("templates/list.html",
               "{% extends \"base.html\" %}\n{% block main %}\n"
               "{% for p in pages(\"*\") %}<a href=\"{{ p.url }}\">{{ p.title | upper }}</a>{% endfor %}\n"
               "{% endblock %}\n");
    site.write("templates/unused.html", "<p>{{ page.title }}</p>\n");
    site.write("content/index.md",
               "+++\ntitle = \"Harbour\"\ntemplate = \"list.html\"\n+++\nBoats of the harbour. See [the tug](tug/).\n");
    site.write("content/tug/index.md",
               "+++\ntitle = \"Hinaaja\"\npublished = 2024-05-01\nlisted = false\naliases = [\"/old-tug/\", \"/tug.html\"]\n"
               "mood = \"busy\"\ntitel = 1\nlayout = \"wide\"\n"
               "cover = \"rope.jpg\"\n"
               "note = \"a value that is much longer than forty bytes of text\"\n+++\n"
               + english + "\n\n" + english + "\n\n<!--more-->\n\n" + finnish + "\n\n" + finnish + "\n\n"
               "![Köysi](rope.jpg)\n\n```\nköysi = vahva\n```\n");
    write_file(site.path() / "content/tug/rope.jpg", jpeg_bytes(64, 48));
    site.write("content/about/index.md", "+++\ntitle = \"About\"\ndraft = true\n+++\nAbout the harbour.\n");
    site.write("content/plain/index.md", "A page without front matter, linking [home](/).\n");
    site.write("content/feed.xml", "+++\n+++\n<feed>{% for p in pages(\"*\") %}<id>{{ p.url }}</id>{% endfor %}</feed>\n");
    site.write("content/files/notes.txt", "Notes.\n");
    site.write("oldpublic/index.html", "<html><head><title>Old home</title></head><body>Old.</body></html>\n");
    site.write("oldpublic/stories/storm.html",
               "<html><head><title>Storm</title></head><body>The storm came at night.</body></html>\n");
    site.write("oldpublic/logo.txt", "logo\n");
}

// What qel explain reads for the project: its settings and a build made as the command makes it.
// Held in place, because the build's page objects refer to the settings.
inline std::unique_ptr<explain::ExplainContext> explain_context(const std::filesystem::path& root) {
    auto context = std::make_unique<explain::ExplainContext>();
    context->root = std::filesystem::canonical(root);
    Diagnostics diags;
    diags.quiet = true;
    if (std::optional<Config> config = config::load_config(context->root, diags)) context->config = std::move(*config);
    BuildOptions options{context->root / "public", true, true, false, true};
    context->result = build::build_site(context->config, options, diags);
    context->published_dot_entries = dot_record::read_record(context->root);
    return context;
}

// More of every kind of entry: files qel leaves alone, a page with errors, a language version
// alone, a draft that is unlisted with its files, leftovers and a deploy checkout's .git in public/, templates used in every way, editor junk,
// a skipped templated file, a page template of seven pages and a folder link leading upward.
inline void write_harbour_extras(const TempFolder& site) {
    site.write(".gitignore", "public/\n");
    site.write("Makefile", "all:\n");
    site.write(".git/HEAD", "ref\n");
    site.write("skel/default.md", "+++\n+++\n");
    site.write("skel/snippets/sign.md", "Bye.\n");
    site.write(".qel/progress/built", "");
    site.write(".qel/cache/img/x.avif", "x");
    site.write("templates/single.html", "<html><body>{{ page.content }}</body></html>\n");
    site.write("templates/all.html", "{% extends \"single.html\" %}\n");
    site.write("templates/feed-entry.xml", "<id>{{ p.url }}</id>\n");
    site.write("templates/wide.html", "{% if a %}" + std::string(40, 'x') + "\n{% if a %}" + std::string(41, 'x') + "\n");
    site.write("content/one/index.md", "+++\ntitle = \"One\"\ntemplate = \"single.html\"\n+++\nOne.\n");
    for (char name : std::string("abcdefg")) {
        site.write(std::string("content/wide/") + name + "/index.md", "+++\ntemplate = \"wide.html\"\n+++\nText.\n");
    }
    site.write("content/entries.xml",
               "+++\n+++\n<feed>{% for p in pages(\"*\") %}{% include \"feed-entry.xml\" %}{% endfor %}</feed>\n");
    site.write("content/later.txt", "+++\n+++\n{{ skip(\"nothing new\") }}\n");
    site.write("content/.well-known/security.txt", "Contact: x\n");
    site.write("content/.DS_Store", "x");
    site.write("content/tug/index.md~", "old copy");
    site.write("content/tug/qel.toml", "title = \"x\"\n");
    site.write("content/broken/index.md", "+++\ntitle = \n+++\nBroken.\n");
    site.write("content/saari/index.fi.md", "+++\ntitle = \"Saari\"\n+++\nSaari.\n");
    site.write("content/hidden/index.md", "+++\ntitle = \"Hidden\"\ndraft = true\nlisted = false\n+++\nHidden.\n");
    site.write("content/hidden/plan.txt", "Plan.\n");
    site.write("content/hidden/more/list.txt", "List.\n");
    site.write("content/files/a-file-name-of-twenty-eight.txt", "x");
    std::filesystem::create_directory_symlink("../..", site.path() / "content/files/up");
    site.write("public/tug/index.html", "old build");
    site.write("public/old.html", "left over");
    site.write("public/.git/HEAD", "ref\n");
}

// The harbour project with its extras, built once for the whole test program.
inline const explain::ExplainContext& extended_harbour() {
    static TempFolder site;
    static std::unique_ptr<explain::ExplainContext> context = [] {
        write_harbour_site(site);
        write_harbour_extras(site);
        return explain_context(site.path());
    }();
    return *context;
}

// Tests on the extended harbour project, with paths shown as from its root.
class InHarbour : public testing::Test {
protected:
    void SetUp() override {
        saved_ = paths::working_folder();
        paths::set_working_folder(harbour().root);
    }
    void TearDown() override { paths::set_working_folder(saved_); }
    static const explain::ExplainContext& harbour() { return extended_harbour(); }

private:
    std::filesystem::path saved_;
};

}  // namespace qel::test_support
