#!/usr/bin/env python3
"""Writes small Hugo sites, drawn at random from what Hugo 0.111 reads that can keep a page or a
file back or move its address: front matter in YAML, TOML, JSON and Org with every form of draft,
headless, _build, outputs, dates, slugs, titles, aliases and tags, a key in two spellings, and
what may stand before the fence; cascades as a mapping or a list with _target globs; file and
folder names Hugo skips or reads a language or a second extension from; page bundles with their
files, also in several languages; section, static, theme and assets files; and site settings
(sitegen_settings.py): languages, buildDrafts and its kin, ignoreFiles, mounts with
excludeFiles, config/ folders with files per environment, and a public/ built beforehand. Some
sites also get (sitegen_families.py) a taxonomy page, kept back or not, with term pages and their
files, a theme with settings of its own that name an inner theme or mount a folder below static/,
a static folder mounted below static/, tags only pages kept back carry, and files in folders
Hugo never publishes from.

The same seed gives the same sites. Each page's body and title name it with a token such as
hdiff-s2-p017, each file holds one such as hdiff-s2-f004 (and its name, unless a language pair
shares it), and the addresses a page asks for carry markers of their own (al-, sl-, rf-, tg-), so
the differential test finds every one in what Hugo and qel publish.

    generate_sites.py OUT [--seed 1] [--pages 300] [--sites 10]

writes OUT/site1 ... and OUT/manifest.json, which lists every page and file with what it was
drawn from.
"""

import argparse
import datetime as dt
import json
import os
import random
from dataclasses import dataclass, field

import sitegen_files as files
from sitegen_families import HOLD_VALUES, FamilyPlans
from sitegen_settings import draw_site, settings_files, toml_lines
from sitegen_values import (BUILD, CLOCK, CLOCK_DAY, DATE_KEYS, FLAGS, OUTPUTS, TAG_WORDS, Dates, FrontMatter, Raw,
                            block_scalar, plain, plain_safe, quoted, toml_value, yaml_value)

SECTIONS = ["posts", "docs", "notes", "docs/guide"]
# Sections some sites have: names a cascade glob aims at, names Hugo skips, upper case and spaces.
MORE_SECTIONS = ["docs/old-api", "docs/beta", "docs/_drafts", "Archive/Old Stuff", "#drafts", ".hidden", "old~",
                 "_private", "private", "posts/2023", "Notes/Upper"]
CASCADE_PATHS = ["/docs/old-api/**", "/Docs/Old*", "/docs/[!_]*", "/docs/{old,beta}*", "/posts/**", "**/secret*",
                 "/notes/**", "/docs/guide", "/docs/guide/**", "{/notes/**,/posts/**}", "/archive/**", "/ARCHIVE/**",
                 "**", "/posts/*-1*", "/docs/*", "/docs/**/*.md", "posts/**", "/posts/hidden-*", "/notes/[a-m]*"]
CASCADE_KINDS = ["page", "Page", "PAGE", "section", "{page,section}", "[!s]*", "*", "home", "term", "{Page,home}",
                 "taxonomy", "{term,taxonomy}"]
NAME_WORDS = ["trip", "notes", "harbour-day", "Boat Log", "winter", "Tide"]
# ignoreFiles patterns that name files inside page bundles.
BUNDLE_IGNORES = {r"/notes/.+\.md$", r"\.draft\.md$"}


@dataclass
class Page:
    path: str  # below its content folder
    token: str
    kind: str  # home, section or page
    format: str  # of its front matter: yaml, toml, json, org
    root: str = "content"  # its content folder, below the site
    language: str = ""
    bundle: bool = False
    front_matter: str = ""
    before_fence: str = ""
    body: str = ""
    mtime: dt.datetime = CLOCK
    crlf: bool = False
    symlink: bool = False  # written elsewhere in the site, a symbolic link at its place
    slug: str = ""  # a slug it must have: another page links it by that address
    keep_back: bool = False  # a draft on purpose
    hold: str = ""  # kept back on purpose the way HOLD_VALUES names
    relative_alias: bool = False  # an alias below the page's own folder
    forms: list = field(default_factory=list)
    files: list = field(default_factory=list)  # the bundle's files: File objects


@dataclass
class File:
    path: str  # below the site folder
    token: str
    origin: str  # bundle, section, static, theme or assets
    kind: str  # png, jpg, pdf, txt, css
    owner: str = ""  # the token of the page whose bundle or section holds it
    forms: list = field(default_factory=list)
    linked_by: list = field(default_factory=list)  # tokens of pages whose body links it


class Generator:
    def __init__(self, seed, page_count, site_count):
        self.rng = random.Random(seed)
        self.dates = Dates(self.rng)
        self.page_count = page_count
        self.site_count = site_count
        self.pages_made = 0
        self.files_made = 0

    def generate(self, out):
        manifest = {"clock_day": CLOCK_DAY, "sites": []}
        for number in range(1, self.site_count + 1):
            site = draw_site(number, self.rng)
            share = self.page_count // self.site_count + (1 if number <= self.page_count % self.site_count else 0)
            writer = SiteWriter(self, site, os.path.join(out, f"site{number}"))
            manifest["sites"].append(writer.write(max(share, 8)))
        write(os.path.join(out, "manifest.json"), json.dumps(manifest, indent=1, ensure_ascii=False) + "\n")
        return manifest

    def page_token(self, site):
        self.pages_made += 1
        return f"hdiff-s{site.number}-p{self.pages_made:03}"

    def file_token(self, site):
        self.files_made += 1
        return f"hdiff-s{site.number}-f{self.files_made:03}"


def marker(kind, token):
    """The marker of kind (al, sl, rf, tg) that belongs to the page of token."""
    return token.replace("hdiff-", f"{kind}-")


class SiteWriter(FamilyPlans):
    def __init__(self, generator, site, folder):
        self.generator = generator
        self.rng = generator.rng
        self.dates = generator.dates
        self.site = site
        self.folder = folder
        self.pages = []
        self.files = []

    # ---- the plan

    def write(self, count):
        rng, site = self.rng, self.site
        for path, text in settings_files(site):
            write(os.path.join(self.folder, path), text)
        sections = SECTIONS + rng.sample(MORE_SECTIONS, rng.randrange(0, 5))
        if site.theme:
            self.plan_theme_pages()
        self.plan_list_pages(sections)
        if site.taxonomy_page:
            self.plan_taxonomy_pages()
        number = 0
        while len(self.pages) < count:
            number += 1
            self.plan_page(rng.choice(sections + ["posts", "posts", ""]), number)
        del self.pages[count:]
        self.plan_site_files()
        self.zip_lists = rng.random() < 0.15
        if self.zip_lists:
            # The zip-list shortcode as its author wrote it: the page's own zip files.
            write(os.path.join(self.folder, "layouts", "shortcodes", "listzips.html"),
                  '{{ range .Page.Resources.Match "**.zip" }}<a href="{{ .RelPermalink }}">{{ .Name }}</a>\n{{ end }}')
        for page in self.pages:
            page.symlink = rng.random() < 0.03 and page.kind == "page"
            page.body = self.body(page)
            self.write_page(page)
        self.link_sources(rng)
        for item in self.files:
            write_bytes(os.path.join(self.folder, item.path), files.file_bytes(item.kind, item.token))
        # Every file gets a time of its own drawing, so that one seed gives the same sites to the
        # second; a page's is drawn with its front matter.
        fixed = (CLOCK - dt.timedelta(days=400)).timestamp()
        for path in sorted(self.written_paths()):
            os.utime(path, (fixed, fixed), follow_symlinks=False)
        for page in self.pages:
            path = os.path.join(self.folder, page.root, page.path)
            os.utime(path, (page.mtime.timestamp(), page.mtime.timestamp()))  # through a link, its file
        return self.manifest()

    def link_sources(self, rng):
        """A static or assets file that is a symbolic link to a page's source: published through the
        link only where Hugo publishes it."""
        if rng.random() >= 0.1:
            return
        page = rng.choice([page for page in self.pages if page.root == self.site.content_dir])
        place = rng.choice([f"{self.site.static_dirs[0]}/files/linked-{page.token[-4:]}.txt",
                            f"assets/linked-{page.token[-4:]}.txt"])
        link = os.path.join(self.folder, place)
        os.makedirs(os.path.dirname(link), exist_ok=True)
        os.symlink(os.path.relpath(os.path.join(self.folder, page.root, page.path), os.path.dirname(link)), link)
        page.forms.append(f"{place} is a symbolic link to it")

    def written_paths(self):
        for folder, _, names in os.walk(self.folder):
            for name in names:
                yield os.path.join(folder, name)

    def languages(self):
        """The languages a page may have a version in: the site's, and a suffix of no language."""
        site = self.site
        others = [language for language in site.languages if language != site.default_language]
        return others

    def add_page(self, path, kind, fmt, bundle=False, language="", forms=()):
        site = self.site
        root = site.content_dir
        if language and language in site.language_dirs:
            root = site.language_dirs[language]
            path = strip_language(path, language)
        page = self.new_page(path, kind, fmt, root=root, language=language, bundle=bundle, forms=list(forms))
        self.pages.append(page)
        return page

    def new_page(self, path, kind, fmt, **fields):
        return Page(path, self.generator.page_token(self.site), kind, fmt, **fields)

    def add_file(self, path, origin, kind, owner="", forms=()):
        """A file that is not a page; "{token}" in its path is its token."""
        token = self.generator.file_token(self.site)
        item = File(path.replace("{token}", token), token, origin, kind, owner=owner, forms=list(forms))
        self.files.append(item)
        return item

    def plan_list_pages(self, sections):
        rng = self.rng
        # content/index.md makes the whole content folder one leaf bundle for Hugo.
        front = "index.md" if rng.random() < 0.04 else "_index.md"
        home = self.add_page(front, "home", self.front_matter_format(".md"),
                             forms=["content/index.md as the front page"] if front == "index.md" else [])
        self.front_matter(home)
        theme_sections = self.plan_theme_section() if self.site.theme and rng.random() < 0.5 else []
        for language in self.languages():
            if rng.random() < 0.6:
                self.front_matter(self.add_page(f"_index.{language}.md", "home", self.front_matter_format(".md"),
                                                language=language))
        for section in sections:
            if rng.random() < 0.85 and section not in theme_sections:
                extension = rng.choices([".md", ".org", ".pdc", ".markdown"], [88, 6, 3, 3])[0]
                page = self.add_page(f"{section}/_index{extension}", "section", self.front_matter_format(extension),
                                     forms=[f"an _index{extension} section"] if extension != ".md" else [])
                self.front_matter(page)
                if rng.random() < 0.3:
                    self.plan_section_files(page, section)
                for language in self.languages():
                    if rng.random() < 0.3:
                        self.front_matter(self.add_page(f"{section}/_index.{language}.md", "section",
                                                        self.front_matter_format(".md"), language=language))

    def plan_page(self, section, number):
        """One page, perhaps a bundle, perhaps with language versions."""
        rng, site = self.rng, self.site
        base = f"{rng.choice(NAME_WORDS)}-{number}"
        folder = f"{section}/" if section else ""
        forms = []
        way = rng.random()
        if way < 0.05:
            self.plan_name_twice(folder, base)
            return
        if way < 0.08 and section:
            self.plan_link_target(folder, base)
            return
        if way < 0.30:
            stem, bundle = f"{folder}{base}/{rng.choice(['index'] * 30 + ['Index', 'INDEX'])}", True
        else:
            bundle = False
            name, forms = self.file_name(base, section)
            stem = f"{folder}{name}"
        extension = self.index_extension() if bundle else self.extension()
        if extension != ".md":
            forms.append(f"a {extension} file")
        languages = [""]
        if site.languages and rng.random() < 0.35:
            languages += rng.sample(sorted(set(self.languages() + ["de"])), rng.randrange(1, 3))
        elif bundle and rng.random() < 0.1 and not site.languages:
            languages += ["fr"]  # a suffix of no language of the site
        for language in languages:
            suffix = f".{language}" if language else ""
            if not language and rng.random() < (0.1 if site.languages else 0.08 if bundle else 0):
                suffix = f".{site.default_language}"
                version_forms_extra = [f"the default language in the name ({suffix})"]
            else:
                version_forms_extra = []
            path, version_forms = f"{stem}{suffix}{extension}", list(forms) + version_forms_extra
            if bundle and language and rng.random() < 0.25:
                # A translation beside the bundle rather than in it.
                path = f"{folder}{base}{suffix}.md"
                version_forms.append("translation beside its bundle")
            page = self.add_page(path, "page", self.front_matter_format(extension), bundle=bundle,
                                 language=language if language in site.languages else "", forms=version_forms)
            self.front_matter(page)
            if bundle and path.lower().endswith(f"/index{suffix}{extension}".lower()):
                self.plan_bundle_files(page, f"{folder}{base}", language, len(languages) > 1)
        ignored_inside = set(site.ignore_files) & BUNDLE_IGNORES
        if bundle and rng.random() < (0.4 if ignored_inside else 0.12):
            # A Markdown file inside a bundle, or a bundle inside it: a file of the bundle for
            # Hugo, never a page; ignoreFiles may name them too.
            other = rng.choice(["fr", "fi"] + self.languages())
            inner = rng.choice(["more.md", "extra/index.md", "_index.md", f"more.{other}.md", f"extra/index.{other}.md",
                                "sub/page.md", "sub/index.md"] + (["sub/page.draft.md", "sub/index.draft.md"] * 2
                                                                  if ignored_inside else []))
            page = self.add_page(f"{folder}{base}/{inner}", "page", "yaml", forms=[f"{inner} inside a bundle"])
            self.front_matter(page)

    def plan_theme_section(self):
        """A section page of the theme's content folder that stands for the site's own folder, which
        then has none: its draft, dates and cascade reach the site's pages below."""
        page = self.theme_page(self.site.theme, "docs/_index.md", "the theme's section page", "section")
        self.front_matter(page)
        return ["docs"]

    def plan_name_twice(self, folder, base):
        """One page name used twice: a page beside a bundle of its name (the bundle kept back, as
        while a page is turned into one), or in two formats, or in two cases."""
        rng = self.rng
        pair = rng.choice([("{b}.md", "{b}/index.md"), ("{b}.md", "{b}/index.md"), ("{b}.md", "{b}.html"),
                           ("{b}.md", "{b}/_index.md"), ("{b}.md", "{B}.md")])
        form = f"one page name used twice: {pair[0]} and {pair[1]}".replace("{b}", "x").replace("{B}", "X")
        for number, pattern in enumerate(pair):
            path = folder + pattern.format(b=base.lower(), B=base.upper())
            bundle = path.endswith("/index.md")
            page = self.add_page(path, "section" if "_index" in path else "page", self.front_matter_format(".md"),
                                 bundle=bundle, forms=[form])
            page.keep_back = number == 1 and rng.random() < 0.6
            self.front_matter(page)
            if bundle:
                self.plan_bundle_files(page, path.rsplit("/", 1)[0], "", False)

    def plan_link_target(self, folder, base):
        """A page whose file name holds its token and whose slug is another address, which a page
        of its section links relatively by that slug: the link may lead only where Hugo's did."""
        token = f"hdiff-s{self.site.number}-p{self.generator.pages_made + 1:03}"
        page = self.add_page(f"{folder}{base}-{token}.md", "page", self.front_matter_format(".md"),
                             forms=["linked relatively by its slug"])
        page.slug = marker("sl", token)
        page.keep_back = self.rng.random() < 0.6
        self.front_matter(page)

    def index_extension(self):
        return self.rng.choices([".md", ".markdown", ".html", ".org", ".pdc"], [90, 3, 3, 2, 2])[0]

    def file_name(self, base, section):
        """A page's file name without its extension, and the forms it shows."""
        rng, site = self.rng, self.site
        way = rng.random()
        if way < 0.1:
            day = dt.date(2012, 1, 1) + dt.timedelta(days=rng.randrange(0, 8000))
            return f"{day.isoformat()}-{base}", []
        if way < 0.16 and site.ignore_files:
            return (f"{base}.secret" if rng.random() < 0.6 else f"draft-{base.split('-')[-1]}"), ["ignoreFiles name"]
        if way < 0.19 and section == "posts":
            return f"hidden-{base}", []
        if way < 0.30:
            name = rng.choice([f"#{base}", f"{base}~", f".{base}", f"_{base}", f"{base}.go", f"{base}.py",
                               f"{base}.fr", f"{base}.FR", f"{base}.en", f"{base}.old", f"{base}.sv", "Index", "INDEX",
                               f"{base}.secret", f"{base} (copy)"])
            if name.endswith("~"):
                return name, ["name ends in ~"]
            return name, [f"file name {name!r}"]
        return base, []

    def extension(self):
        return self.rng.choices([".md", ".markdown", ".mdown", ".html", ".htm", ".org", ".MD", ".txt", ".pdc",
                                 ".pandoc", ".Markdown", ".HTM", ".mkd"], [85, 2, 2, 3, 1, 3, 1, 1, 1, 1, 1, 1, 1])[0]

    def front_matter_format(self, extension):
        rng = self.rng
        if extension == ".org":
            return "org"
        if extension in (".md", ".MD") and rng.random() < 0.03:
            return "org"
        return rng.choices(["yaml", "toml", "json"], [6, 3, 2])[0]

    def plan_bundle_files(self, page, folder, language, multilingual):
        rng, site = self.rng, self.site
        root = page.root
        if rng.random() < 0.35:
            return
        for stem, extension, kind in rng.sample(files.BUNDLE_FILES, rng.randrange(1, 4)):
            token = self.generator.file_token(site)
            paired = multilingual and kind in ("pdf", "txt") and rng.random() < 0.5
            if paired:
                # A language pair shares a name, so the token is only in the text.
                suffix = f".{language or site.default_language}" if rng.random() < 0.8 else ""
                name = f"{stem}{suffix}{extension}"
            else:
                lang = f".{language}" if language and rng.random() < 0.3 else ""
                name = f"{stem}-{token}{lang}{extension}"
            if any(other.path == f"{root}/{folder}/{name}" for other in self.files):
                continue
            item = File(f"{root}/{folder}/{name}", token, "bundle", kind, owner=page.token,
                        forms=["language pair"] if paired else [])
            if rng.random() < 0.3 and kind in ("png", "jpg") and not paired and "#" not in stem and "." not in stem:
                item.linked_by.append(page.token)
            page.files.append(item)
            self.files.append(item)

    def plan_section_files(self, page, section):
        token = self.generator.file_token(self.site)
        stem, extension = self.rng.choice([("attach", ".pdf"), ("list", ".txt"), ("cover", ".png")])
        self.files.append(File(f"{page.root}/{section}/{stem}-{token}{extension}", token, "section",
                               files.kind_of(extension), owner=page.token))

    def plan_site_files(self):
        rng, site = self.rng, self.site
        for folder in site.static_dirs:
            for stem, extension in rng.sample(files.STATIC_FILES, rng.randrange(1, 5)):
                token = self.generator.file_token(site)
                self.files.append(File(f"{folder}/{stem}-{token}{extension}", token, "static", files.kind_of(extension)))
        if site.numbered_static:
            # One name in two static folders: the later folder's file is the one Hugo publishes.
            for folder in site.static_dirs[-2:]:
                token = self.generator.file_token(site)
                self.files.append(File(f"{folder}/files/shared.txt", token, "static", "txt", forms=["a name in two static folders"]))
        if rng.random() < 0.08:
            # A static file where a section's list page is published.
            token = self.generator.file_token(site)
            self.files.append(File(f"{site.static_dirs[0]}/posts/index.html", token, "static", "txt",
                                   forms=["a static file over a section"]))
        if site.theme:
            self.plan_theme_files()
        if site.unpublished_folders:
            self.plan_unpublished_files()
        if rng.random() < 0.5:
            for stem, extension in rng.sample(files.ASSET_FILES, rng.randrange(1, 3)):
                token = self.generator.file_token(site)
                self.files.append(File(f"assets/{stem}-{token}{extension}", token, "assets", files.kind_of(extension)))

    # ---- front matter

    def front_matter(self, page):
        rng = self.rng
        fm = FrontMatter(page.format, rng)
        self.add_title(fm, page)
        # Hugo keeps back everything below a list page it keeps back, and a whole language with its
        # front page: list pages do so rarely, so that most pages are compared.
        keeps_back = {"page": 1.0, "section": 0.1, "home": 0.02}[page.kind]
        if page.root.startswith("themes/") or (page.kind == "section" and not page.path.endswith(".md")):
            keeps_back = 0.6
        if page.hold:
            fm.value(*HOLD_VALUES[page.hold])
            keeps_back = 0
        if rng.random() < keeps_back:
            self.add_dates(fm, page)
        # Whether a key that may keep the page back is written: its tags may be its alone.
        flagged = page.keep_back
        if page.keep_back:
            fm.value("draft", "true")
        elif rng.random() < 0.4 * keeps_back:
            self.add_flag(fm, "draft", page)
            flagged = True
        if page.kind == "home" and self.site.home_kept_back:
            self.keep_front_page_back(fm, page)
        if rng.random() < 0.05 * keeps_back:
            self.add_published(fm, page)
        if rng.random() < 0.05:
            self.add_near_miss(fm, page)
        if (page.bundle or rng.random() < 0.05 * keeps_back) and rng.random() < 0.4:
            self.add_flag(fm, "headless", page)
            flagged = True
        if rng.random() < {"page": 0.15, "section": 0.06, "home": 0.01}[page.kind] and BUILD[fm.fmt]:
            flagged = True
            text = rng.choice(BUILD[fm.fmt])
            if fm.fmt == "json":
                fm.value("_build", text)
            else:
                fm.raw(text)
            page.forms.append(f"_build {text!r}")
        if page.kind == "page" and rng.random() < 0.06 and OUTPUTS[fm.fmt]:
            text = rng.choice(OUTPUTS[fm.fmt])
            fm.value("outputs", text)
            page.forms.append(f"outputs {text!r}")
        # A front page kept back by its cascade has one already: a second is no TOML, nor a site Hugo builds.
        if (page.kind != "page" and rng.random() < {"section": 0.35, "home": 0.2}[page.kind] and fm.fmt != "org"
                and not fm.has("cascade")):
            self.add_cascade(fm, page)
        solo = flagged and self.site.solo_tags
        if rng.random() < 0.5 or solo:
            self.add_tags(fm, page, solo)
        if page.kind != "home" and rng.random() < 0.3:
            self.add_aliases(fm, page)
        if page.slug:
            fm.value("slug", quoted(fm.fmt, page.slug, rng))
        elif page.kind == "page" and rng.random() < (0.3 if page.bundle and page.files else 0.1):
            self.add_slug(fm, page)
        if page.kind != "home" and rng.random() < {"page": 0.04, "section": 0.03}[page.kind]:
            self.add_url(fm, page)
        if rng.random() < 0.04 and fm.fmt != "org":
            self.add_spellings(fm, page)
        if rng.random() < 0.3:
            fm.value("description", quoted(fm.fmt, "A page to compare.", rng))
        if rng.random() < 0.1:
            key = rng.choice(["translationKey", "linkTitle", "type", "weight", "markup", "layout"])
            value = {"weight": "3", "markup": quoted(fm.fmt, rng.choice(["md", "goldmark", "html", "markdown", "org",
                                                                         "pandoc", "pdc", "HTML"]), rng)}.get(
                key, quoted(fm.fmt, f"{key.lower()}-{page.token[-4:]}", rng))
            fm.value(key, value)
        if page.bundle and fm.fmt == "yaml" and rng.random() < 0.1:
            fm.raw('resources:\n  - src: "*.pdf"\n    name: document\n    title: The document')
            page.forms.append("resources metadata")
        page.front_matter = self.fence_comment(fm.text(), page)
        page.before_fence = self.before_fence(page)
        page.crlf = page.format in ("yaml", "toml") and rng.random() < 0.06
        page.mtime = self.dates.instant(rng.choice(["past", "past", "near", "future"]))

    def fence_comment(self, text, page):
        """The opening fence with more on its line, which Hugo reads past: `--- # front matter`."""
        if page.format not in ("yaml", "toml") or self.rng.random() >= 0.05:
            return text
        mark = text[:3]
        opening = self.rng.choice([f"{mark} # front matter", f"{mark}#x", f"{mark}   # a comment"])
        page.forms.append(f"opening fence {opening!r}")
        return opening + text[3:]

    def keep_front_page_back(self, fm, page):
        """The front page kept back in the way the site drew (the site's settings do the rest)."""
        way = self.site.home_kept_back
        if way in HOLD_VALUES:
            fm.value(*HOLD_VALUES[way])
        elif way.startswith("render") and fm.fmt != "org":
            fm.value("_build", "{" + f'"render": "{way.split()[1]}"' + "}" if fm.fmt == "json"
                     else "{ render = " + f'"{way.split()[1]}"' + " }" if fm.fmt == "toml" else f"{{render: {way.split()[1]}}}")
        elif way == "its cascade" and fm.fmt != "org":
            entry = {"_build": {"render": "never"}, "_target": {"kind": "home"}}
            fm.value("cascade", json.dumps(entry) if fm.fmt != "toml" else toml_value(entry))

    def add_published(self, fm, page):
        """The `published` key, which Hugo reads as the opposite of draft."""
        if fm.has("published") or fm.has("Published"):
            return
        text = self.rng.choice({"yaml": ["false", "true", "no", "'false'"], "toml": ["false", "true", '"false"'],
                                "json": ["false", "true", '"false"'], "org": ["false", "true", "nil"]}[fm.fmt])
        fm.value(self.rng.choice(["published", "published", "Published"]), text)
        page.forms.append(f"published {text}")

    def add_near_miss(self, fm, page):
        """A key that is almost one Hugo reads, which Hugo ignores."""
        key, value = self.rng.choice([("drafts", "true"), ("isDraft", "true"), ("draft_", "true"), ("Draft_", "true"),
                                      ("expiry_date", json.dumps("2020-01-01")), ("expired", "true"),
                                      ("publish_date", json.dumps("2099-01-01")), ("headles", "true"),
                                      ("_buid", '{"render": "never"}'), ("render", json.dumps("never")),
                                      ("hidden", "true"), ("private", "true"), ("unlisted", "true")])
        if fm.fmt == "toml" and value.startswith("{"):
            value = '{ render = "never" }'
        if fm.fmt == "org" and value.startswith("{"):
            return
        fm.value(key, value)
        page.forms.append(f"near-miss key {key}")

    def before_fence(self, page):
        rng = self.rng
        if rng.random() < 0.9:
            return "\ufeff" if rng.random() < 0.03 else ""
        text = rng.choice(["\n", "\n\n", "  \n", "\r\n", "\ufeff\n", " ", "  ", "\t", "\n \n", "\ufeff\r\n"])
        page.forms.append(f"before the fence {text!r}")
        return text

    def add_title(self, fm, page):
        rng = self.rng
        fmt = fm.fmt
        title = f"{rng.choice(['The', 'A', 'Our'])} {rng.choice(['trip', 'harbour', 'nets', 'Ölkännen'])} {page.token}"
        way = rng.random()
        if fmt == "yaml" and way < 0.06:
            fm.raw(f"title: !!str {title}")
        elif fmt == "yaml" and way < 0.10:
            fm.raw(f"title: >-\n  {title}\n  continued")
        elif fmt == "yaml" and way < 0.13:
            fm.raw(f"title: |-\n  {title}")
        elif fmt not in ("toml", "org") and way < 0.18:
            fm.duplicate("title", quoted(fmt, "An earlier title", rng), quoted(fmt, title, rng))
        elif way < 0.21:
            fm.value("title", rng.choice(["2024", "3.50", "true", "yes", "null"]) if fmt == "yaml"
                     else rng.choice(["2024", "3.5", "true"]) if fmt != "org" else "2024")
        elif fmt == "toml" and way < 0.26:
            fm.value("title", f'"""\n{title}"""')
        elif way < 0.30 and fmt != "org":
            fm.value("title", block_scalar(fmt, title, rng))
            page.forms.append("title ends in a line break")
        elif way < 0.33:
            return
        else:
            fm.value("title", quoted(fmt, title, rng))

    def add_dates(self, fm, page):
        rng, site = self.rng, self.site
        if rng.random() < 0.15:
            return
        published = self.dates.instant(rng.choice(["past"] * 8 + ["near", "future"]))
        plans = []
        if rng.random() < 0.75:
            plans.append(("date", published))
        if rng.random() < 0.3:
            plans.append(("publishdate", self.dates.instant(rng.choice(["past", "near", "near", "future"]))))
        if rng.random() < 0.3:
            plans.append(("lastmod", published + dt.timedelta(minutes=rng.choice([0, 5, 600, 1440, 2000, 90000]))))
        if rng.random() < 0.2:
            plans.append(("expirydate", self.dates.instant(rng.choice(["past", "near", "near", "future"]))))
        if rng.random() < 0.05:
            which = rng.choice(["date", "publishdate", "expirydate", "lastmod"])
            plans.append((which, self.dates.instant("zero")))
            page.forms.append(f"{which} of Go's zero time")
        if site.custom_date_keys and rng.random() < 0.5:
            plans.append((rng.choice(site.custom_date_keys), self.dates.instant(rng.choice(["past", "near", "future"]))))
        seen = set()
        for which, instant in plans:
            key = rng.choice(DATE_KEYS[which]) if which in DATE_KEYS else which
            if key.lower() in seen and fm.fmt == "toml":
                continue
            seen.add(key.lower())
            fm.value(key, self.dates.value(fm.fmt, instant))

    def add_flag(self, fm, key, page):
        rng = self.rng
        text = rng.choice(FLAGS[fm.fmt])
        if fm.fmt in ("yaml", "json") and rng.random() < 0.12:
            # Written twice: the last one counts.
            fm.duplicate(key, rng.choice(FLAGS[fm.fmt]) or "false", text or "true")
            return
        if fm.fmt == "yaml" and rng.random() < 0.1:
            key = rng.choice([key.capitalize(), key.upper()])
        if "\n" in text or text.startswith(("[", "{", "|", ">")):
            page.forms.append(f"{key} {text!r}")
        fm.value(key, text)

    def add_spellings(self, fm, page):
        """One key in two spellings that disagree: Hugo takes either."""
        rng = self.rng
        key = rng.choice(["draft", "title", "slug", "date", "expiryDate", "publishDate", "headless"])
        other = rng.choice([key.capitalize(), key.upper()]) if key[1:].islower() else key.upper()
        values = {"draft": ("true", "false"), "title": (quoted(fm.fmt, "0x1F", rng), quoted(fm.fmt, f"Plain title {page.token}", rng)),
                  "slug": (quoted(fm.fmt, marker("sl", page.token), rng), quoted(fm.fmt, f"other-{marker('sl', page.token)}", rng)),
                  "date": (json.dumps("2099-01-01"), json.dumps("2015-01-01")),
                  "expiryDate": (json.dumps("2015-01-01"), json.dumps("2099-01-01")),
                  "publishDate": (json.dumps("2099-01-01"), json.dumps("2015-01-01")),
                  "headless": ("true", "false")}[key]
        first, second = values if rng.random() < 0.5 else values[::-1]
        if fm.fmt == "toml" and (fm.has(key) or fm.has(other)):
            return  # TOML allows a key once
        fm.duplicate(key, first, second, other)
        page.forms.append(f"{key} and {other} disagree")

    def add_cascade(self, fm, page):
        rng = self.rng
        entries = []
        for _ in range(rng.choice([1, 1, 1, 2])):
            entry = dict([rng.choice([("draft", (Raw(rng.choice(["true", "true", "yes", "1", "false"]))
                                                 if fm.fmt == "yaml" else True)),
                                      ("_build", {"render": "never"}), ("_build", {"list": "never"}),
                                      ("_build", {"publishResources": False}), ("_build", {"render": "link"}),
                                      ("publishDate", "2099-01-01"), ("expiryDate", "2020-01-01"),
                                      ("headless", True), ("outputs", []), ("tags", ["cascaded"]),
                                      ("draft", False)])])
            target = {}
            if rng.random() < 0.75:
                target["path"] = rng.choice(CASCADE_PATHS)
            if rng.random() < 0.35:
                target["kind"] = rng.choice(CASCADE_KINDS)
            if rng.random() < 0.15 and self.site.languages:
                target["lang"] = rng.choice(self.site.languages)
            if rng.random() < 0.05:
                target["environment"] = rng.choice(["production", "development"])
            if target:
                entry[rng.choice(["_target"] * 9 + ["_Target"])] = target
            entries.append(entry)
        mapping = len(entries) == 1 and rng.random() < 0.5
        value = entries[0] if mapping else entries
        key = rng.choice(["cascade"] * 9 + ["Cascade"])
        if fm.fmt == "json":
            fm.value(key, json.dumps(plain(value)))
        elif fm.fmt == "toml":
            fm.raw("\n".join(toml_lines({key: value})))
        elif rng.random() < 0.3:
            fm.raw(f"{key}: {yaml_value(value)}")
        else:
            fm.raw("\n".join(yaml_block(key, value, "")))
        page.forms.append(f"cascade as a {'mapping' if mapping else 'list'}: {json.dumps(plain(value))}")

    def add_tags(self, fm, page, solo=False):
        """Tags in one of the forms Hugo reads; a solo page's own tag (tg-) most of the time."""
        rng = self.rng
        fmt = fm.fmt
        way = rng.random()
        words = rng.sample(TAG_WORDS, rng.randrange(1, 4))
        if rng.random() < (0.8 if solo else 0.15):
            words.append(marker("tg", page.token))
        if fmt == "org":
            fm.raw("#+tags[]: " + " ".join(word.replace(" ", "-") for word in words))
            return
        if way < 0.08:
            if fmt == "yaml":
                fm.value("tags", rng.choice(["~", "null", "", "[]", "!!null ''"]))
            elif fmt == "json":
                fm.value("tags", rng.choice(["null", "[]"]))
            else:
                fm.value("tags", "[]")
            return
        if way < 0.18:
            fm.value("tags", quoted(fmt, words[-1], rng))
            return
        if way < 0.26:
            words.insert(rng.randrange(len(words) + 1), "")
        if fmt == "yaml" and way < 0.34:
            items = "\n".join(f"  - {quoted(fmt, word, rng)}" for word in words)
            fm.raw(f"tags:\n{items}")
            return
        if fmt == "yaml" and way < 0.40:
            name = fm.anchor()
            fm.raw(f"shared{fm.anchors}: &{name} [{', '.join(quoted(fmt, word, rng) for word in words)}]\ntags: *{name}")
            return
        if fmt == "yaml" and way < 0.44:
            fm.raw("tags: [" + ", ".join(f"!!str {word}" if plain_safe(word) else quoted(fmt, word, rng)
                                        for word in words) + "]")
            return
        if way < 0.48:
            fm.value("tags", "[" + ", ".join([rng.choice(["1", "2.5", "true"])] +
                                             [quoted(fmt, word, rng) for word in words]) + "]")
            return
        fm.value("tags", "[" + ", ".join(quoted(fmt, word, rng) for word in words) + "]")

    def add_aliases(self, fm, page):
        rng = self.rng
        fmt = fm.fmt
        name = marker("al", page.token)
        aliases = rng.sample([f"/old/{name}/", f"was-{name}", f"/{name}.html", f"/archive/{name}/index.html",
                              f"/Old/{name.upper()}/"] + ([f"../{name}/"] if page.kind == "page" else []),
                             rng.randrange(1, 3))
        page.relative_alias = any(not alias.startswith("/") for alias in aliases)
        if rng.random() < 0.1 and page.kind == "page":
            # '#' on the page's own address: the same page for a browser.
            own = "/" + os.path.splitext(page.path)[0].removesuffix("/index").lower().replace(" ", "-")
            aliases.append(rng.choice([f"{own}#/", f"{own}/#x", f"{own}#top"]))
            page.forms.append(f"alias {aliases[-1]!r}")
        if fmt == "org":
            fm.raw("#+aliases[]: " + " ".join(aliases))
        elif rng.random() < 0.25:
            fm.value("aliases", quoted(fmt, aliases[0], rng))
        elif fmt == "yaml" and rng.random() < 0.2:
            fm.raw("aliases:\n" + "\n".join(f"  - !!str {alias}" for alias in aliases))
        else:
            fm.value("aliases", "[" + ", ".join(quoted(fmt, alias, rng) for alias in aliases) + "]")

    def add_slug(self, fm, page):
        rng = self.rng
        slug = marker("sl", page.token)
        way = rng.random()
        if way < 0.25 and fm.fmt != "org":
            fm.value("slug", block_scalar(fm.fmt, slug, rng))
            page.forms.append("slug ends in a line break")
        elif way < 0.35:
            fm.value("slug", quoted(fm.fmt, slug.upper(), rng))
        elif way < 0.42:
            fm.value("slug", quoted(fm.fmt, f"{slug} with spaces", rng))
        else:
            fm.value("slug", quoted(fm.fmt, slug, rng))

    def add_url(self, fm, page):
        rng = self.rng
        name = marker("sl", page.token)
        url = rng.choice([f"/moved/{name}/", f"moved/{name}", f"/moved/{name}.html", f"/Moved/{name.upper()}/",
                          f"/moved/{name}", f"/{name}.txt", f"/moved/{name}.json", f"/{name}.xml"])
        if page.relative_alias and not url.endswith("/"):
            # Hugo refuses to build a relative alias of a page whose address is a file.
            url = f"/moved/{name}/"
        fm.value("url", quoted(fm.fmt, url, rng))
        page.forms.append(f"url {url!r}")

    # ---- bodies and files

    def body(self, page):
        rng = self.rng
        lines = [f"Text of {page.token}."]
        if not page.path.lower().endswith((".md", ".markdown", ".mdown")):
            return self.html_body(page, lines)
        for item in page.files:
            if page.token in item.linked_by:
                name = item.path.rsplit("/", 1)[-1]
                lines.append(f"![A picture]({name})")
        if rng.random() < 0.12:
            target = rng.choice(self.pages)
            if target.kind != "home" and target is not page:
                shortcode = rng.choice(["ref", "relref"])
                path = target.path if rng.random() < 0.7 else "/" + target.path
                if rng.random() < 0.2:
                    path = path.rsplit("/", 1)[-1]
                lines.append(f'[See]({{{{< {shortcode} "{path}#{marker("rf", target.token)}" >}}}})')
                page.forms.append(f"{shortcode} to {target.path}")
        linkable = [item for item in self.files if item.origin in ("static", "assets", "theme") and item.kind in ("png", "txt")
                    and ("/static/" in item.path if item.origin == "theme"
                         else [part.lower() for part in item.path.split("/")[-2:-1]] in (["files"], ["images"]))]
        if linkable and rng.random() < 0.15:
            item = rng.choice(linkable)
            item.linked_by.append(page.token)
            lines.append(f"[A file]({site_address(item.path, self.site.static_targets)})")
        if self.zip_lists and rng.random() < 0.4:
            lines.append("{{< listzips >}}")
            page.forms.append("zip list")
        if rng.random() < 0.03:
            fence = rng.choice(["sequence\nServer answers", "sequence\nA -> : nothing", "chart\nnot a chart",
                                "chart\nmonth, boats\nJan, many"])
            lines.append(f"```{fence}\n```")
            page.forms.append(f"a {fence.split(chr(10))[0]} fence qel can't read")
        targets = [other for other in self.pages if other.slug and other is not page
                   and os.path.dirname(other.path) == os.path.dirname(page.path) and other.root == page.root]
        if targets and not page.path.endswith("index.md") and rng.random() < 0.5:
            target = rng.choice(targets)
            lines.append(f"[The plan](../{target.slug}/)")
            page.forms.append(f"a relative link to {target.path}")
        return "\n\n".join(lines) + "\n"

    @staticmethod
    def html_body(page, lines):
        if page.path.lower().endswith((".html", ".htm")):
            return "".join(f"<p>{line}</p>\n" for line in lines)
        return "\n\n".join(lines) + "\n"

    def write_page(self, page):
        text = page.before_fence + page.front_matter + page.body
        if page.crlf:
            text = text.replace("\n", "\r\n")
        place = os.path.join(self.folder, page.root, page.path)
        if not page.symlink:
            write(place, text)
            return
        # The page's text lies outside its content folder; a link stands at its place.
        source = os.path.join(self.folder, "elsewhere", page.root, page.path)
        write(source, text)
        os.makedirs(os.path.dirname(place), exist_ok=True)
        os.symlink(os.path.relpath(source, os.path.dirname(place)), place)
        page.forms.append("a symbolic link to a file outside the content folder")

    def manifest(self):
        site = self.site
        return {
            "name": f"site{site.number}",
            "content_dir": site.content_dir,
            "ignore_files": site.ignore_files,
            "disabled_languages": site.disabled_languages,
            "languages": site.languages,
            "frontmatter": site.frontmatter,
            "prebuilt_public": site.prebuilt_public,
            "oldpublic": site.oldpublic,
            "forms": site.forms,
            "pages": [{"path": page.path, "root": page.root, "token": page.token, "kind": page.kind,
                       "format": page.format, "language": page.language,
                       "front_matter": page.before_fence + page.front_matter, "forms": page.forms}
                      for page in self.pages],
            "files": [{"path": item.path, "token": item.token, "origin": item.origin, "owner": item.owner,
                       "forms": item.forms, "linked_by": item.linked_by} for item in self.files],
        }


def site_address(path, static_targets):
    """The address a static, assets or theme file of the site (its path below the site) is at; a
    static folder mounted below static/ puts its files at its place there."""
    if path.startswith("themes/"):
        return "/" + path.split("/", 3)[3]
    folder, rest = path.split("/", 1)
    return f"/{static_targets[folder]}/{rest}" if folder in static_targets else f"/{rest}"


def strip_language(path, language):
    """A page's path in a language's own content folder, which names no language."""
    return path.replace(f".{language}.", ".")


def yaml_block(key, value, indent):
    """key: value in YAML's block style."""
    if isinstance(value, dict) and value:
        lines = [f"{indent}{key}:"]
        for name, item in value.items():
            lines += yaml_block(name, item, indent + "  ")
        return lines
    if isinstance(value, list) and value and all(isinstance(item, dict) for item in value):
        lines = [f"{indent}{key}:"]
        for item in value:
            entry = []
            for name, sub in item.items():
                entry += yaml_block(name, sub, indent + "    ")
            entry[0] = f"{indent}  - {entry[0].lstrip()}"
            lines += entry
        return lines
    return [f"{indent}{key}: {yaml_value(value)}"]


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="") as file:
        file.write(text)


def write_bytes(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as file:
        file.write(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("out")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--pages", type=int, default=300)
    parser.add_argument("--sites", type=int, default=10)
    args = parser.parse_args()
    Generator(args.seed, args.pages, args.sites).generate(args.out)


if __name__ == "__main__":
    main()
