"""Families of the differential test's site generator that keep pages and files back or publish
them from unusual places: a taxonomy page (content/tags/_index.md) with term pages and their
files, kept back or not; a theme with settings of its own that name an inner theme or mount a
folder below static/; a theme's draft in a public/ built with drafts; files in folders Hugo never
publishes from. Mixed into the generator's SiteWriter, whose pages and files they add."""

import json
import os

import sitegen_files as files
from sitegen_settings import theme_settings_text

# How a page is kept back on purpose: the key and its value, as JSON (which YAML and TOML read).
HOLD_VALUES = {"draft": ("draft", "true"), "expired": ("expiryDate", json.dumps("2020-01-01")),
               "future": ("publishDate", json.dumps("2099-01-01"))}
# Term folders below content/tags/: tags pages carry, and one no page carries.
TERM_WORDS = ["boats", "winter", "nets", "tide", "rope", "unused-term"]
# Folders Hugo never publishes a file from, with a file of each that names its token.
UNPUBLISHED_PLACES = [("archetypes/notes-{token}.md", "txt"), ("data/notes-{token}.txt", "txt"),
                      ("resources/_gen/images/pic-{token}.png", "png"), ("node_modules/pkg/readme-{token}.txt", "txt"),
                      ("layouts/partials/notes-{token}.txt", "txt"), ("archetypes/files/plan-{token}.pdf", "pdf")]


class FamilyPlans:
    """What SiteWriter draws for the families above."""

    def plan_taxonomy_pages(self):
        """content/tags/_index.md, kept back as the site drew, and term pages below it, some with
        files: Hugo publishes none of them when it keeps the taxonomy page back."""
        rng, site = self.rng, self.site
        page = self.add_page("tags/_index.md", "section", self.front_matter_format(".md"),
                             forms=[f"the taxonomy page, {site.taxonomy_page}"])
        page.hold = "" if site.taxonomy_page == "published" else site.taxonomy_page
        self.front_matter(page)
        for word in rng.sample(TERM_WORDS, rng.randrange(1, 3)):
            term = self.add_page(f"tags/{word}/_index.md", "section", self.front_matter_format(".md"),
                                 forms=["a term page"])
            self.front_matter(term)
            if rng.random() < 0.6:
                self.plan_section_files(term, f"tags/{word}")

    def plan_theme_pages(self):
        """The theme's own page; under a public/ built with drafts and copied by --oldpublic, a
        draft most of the time."""
        site = self.site
        drafts_copied = site.oldpublic and site.prebuilt_public in ("all", "drafts", "drafts minified", "theme drafts")
        if drafts_copied or self.rng.random() < 0.4:
            page = self.theme_page(site.theme, "posts/theme-news.md", "a page of the theme's content")
            page.keep_back = site.prebuilt_public == "theme drafts" or (drafts_copied and self.rng.random() < 0.7)
            self.front_matter(page)
        if site.inner_theme:
            self.front_matter(self.theme_page(site.inner_theme, "posts/base-news.md", "a page of the inner theme"))

    def theme_page(self, theme, path, form, kind="page"):
        page = self.new_page(path, kind, "yaml", root=f"themes/{theme}/content", forms=[form])
        self.pages.append(page)
        return page

    def plan_theme_files(self):
        """The theme's static files, its settings file, and those of the inner theme and of the
        folder the theme mounts below static/ (paths with "{token}" where the file's token goes)."""
        rng, site = self.rng, self.site
        for stem, extension in rng.sample(files.THEME_FILES, rng.randrange(1, 4)):
            self.add_file(f"themes/{site.theme}/static/{stem}-{{token}}{extension}", "theme", files.kind_of(extension))
        settings = site.theme_settings or "theme.toml"
        text = theme_settings_text(site) if site.theme_settings else 'name = "Harbour theme"\n'
        self.write_text(f"themes/{site.theme}/{settings}", text)
        if site.theme_settings and settings != "theme.toml":
            self.write_text(f"themes/{site.theme}/theme.toml", 'name = "Harbour theme"\n')
        if site.theme_mounts:
            self.add_file(f"themes/{site.theme}/files/theme-doc-{{token}}.txt", "theme", "txt",
                          forms=["mounted by the theme at static/x"])
        if site.inner_theme:
            self.add_file(f"themes/{site.inner_theme}/static/base-{{token}}.txt", "theme", "txt",
                          forms=["a static file of the inner theme"])
            self.write_text(f"themes/{site.inner_theme}/theme.toml", 'name = "Base theme"\n')

    def plan_unpublished_files(self):
        for place, kind in self.rng.sample(UNPUBLISHED_PLACES, self.rng.randrange(1, 4)):
            self.add_file(place, "unpublished", kind, forms=["in a folder Hugo never publishes from"])

    def write_text(self, path, text):
        os.makedirs(os.path.dirname(os.path.join(self.folder, path)), exist_ok=True)
        with open(os.path.join(self.folder, path), "w", encoding="utf-8") as file:
            file.write(text)
