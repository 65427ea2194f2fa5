#!/usr/bin/env python3
"""Writes small Hugo sites that differ in where their pages end up: content layouts (sections,
nested sections, plain folders, leaf and branch bundles, folders with both index.md and _index.md,
headless bundles, file and folder names with marks), address settings (uglyURLs for the site or
per section, removePathAccents, disablePathToLower, canonifyURLs, relativeURLs, a base address
with a path), permalink patterns with every token Hugo 0.111 knows, slug, url and aliases in
front matter, languages with content folders of their own, settings spread over hugo.toml,
config.toml, YAML and JSON files, config/_default/ with split files, config/production/ and
config/development/, files of leaf and branch bundles, and site folders that still hold what hugo
built in public/. Some sites also get (structure_families.py) tags with term pages of their own,
tags only headless bundles carry, a static folder mounted below static/, and a theme whose own
settings name an inner theme or mount a folder below static/.

The same seed gives the same sites. Each content file's body names it with a token such as
hstruct-s2-f017, so the differential test finds every page in what Hugo and qel write.

    generate_structure.py OUT [--seed 1] [--sites 70]

writes OUT/site1 ... and OUT/manifest.json, which lists every site's settings and content files.
"""

import argparse
import datetime as dt
import json
import os
import random

from generate_sites import write
from structure_families import TAG_FOLDERS, StructureFamilies

# Both programs build as of this day; every generated date lies before it.
CLOCK_DAY = "2030-01-01"
TOKEN_PREFIX = "hstruct"
SITE_ADDRESS = "https://example.org"

# Names of files and folders, and texts of slugs, urls and titles: plain ones and ones with the
# marks Hugo cleans out of, keeps in or lower-cases in an address.
PLAIN_NAMES = ["hello", "trip", "harbour-day", "notes", "winter_log", "about"]
MARKED_NAMES = ["Hello World", "50% off", "100%", "über", "Ärger Café", "naïve ørsted", "CamelCase", "README Notes",
                "v1.2", "notes.old", "archive.2020", "C++ tips", "Q&A", "what?", "a+b", "tilde~x", "(draft)",
                "it's here", "comma, list", "semi;colon", "at@home", "price $5", "x=y", "日本語", "party 🎉",
                "  padded ", "under_score", "dash--dash", "Ünïcödé Çase", "hash#tag", "[brackets]", "fi.no",
                "cafe\u0301 nfd", "İstanbul", "x² squared", "ΟΔΟΣ", "back\\slash", "a%41b", "no\u00a0break"]
SECTION_NAMES = ["posts", "docs", "blog", "news", "Über uns", "News & Events", "50% sale", "v1.0", "My Notes",
                 "Guides", "café"]
TITLE_WORDS = ["Harbour", "trip", "50% off", "Über", "C++ & more", "Q&A?", "naïve", "Hello, World!", "v1.2"]

# Permalink tokens of Hugo 0.111, with the section tokens and their slices.
DATE_TOKENS = [":year", ":month", ":monthname", ":day", ":weekday", ":weekdayname", ":yearday"]
SECTION_TOKENS = [":section", ":sections", ":sections[1:]", ":sections[last]", ":sections[0]"]
NAME_TOKENS = [":slug", ":title", ":filename", ":slugorfilename"]

# Settings file names, the common ones more often.
CONFIG_ROOT_NAMES = ["hugo.toml"] * 6 + ["config.toml"] * 6 + ["hugo.yaml", "config.yaml"] * 2 + \
                    ["config.yml", "hugo.json", "config.json"]
CONFIG_DIR_NAMES = ["hugo.toml"] * 4 + ["config.toml"] * 4 + ["hugo.yaml", "config.yaml", "hugo.json"]
LANGUAGES = ["en", "fi", "de", "fr", "sv"]

# Files of page bundles: the usual name and names Hugo may clean in an address.
RESOURCE_NAMES = ["data.txt"] * 3 + ["Photo 1.txt", "über.txt", "notes.v2.txt", "50% off.txt"]

# Most sites leave out feeds and taxonomy pages, which have no content file.
DISABLED_KINDS = ["RSS", "sitemap", "404", "robotsTXT", "taxonomy", "term"]


# ---- Settings files

def toml_key(key):
    bare = all(char.isascii() and (char.isalnum() or char in "-_") for char in key) and key
    return key if bare else json.dumps(key, ensure_ascii=False)


def scalar(value):
    """A value that is no table, as TOML and YAML both write it."""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (int, float)):
        return str(value)
    if isinstance(value, list):
        return "[" + ", ".join(scalar(item) for item in value) + "]"
    if isinstance(value, dict):
        # An inline table: only TOML writes one in a list (YAML gets the list as JSON).
        return "{" + ", ".join(f"{toml_key(key)} = {scalar(item)}" for key, item in value.items()) + "}"
    return json.dumps(value, ensure_ascii=False)


def toml_text(table, prefix=()):
    """A nested dict as TOML: plain keys first, then a [table] for each dict."""
    lines = [f"{toml_key(key)} = {scalar(value)}" for key, value in table.items() if not isinstance(value, dict)]
    for key, value in table.items():
        if isinstance(value, dict):
            name = prefix + (key,)
            lines.append("")
            lines.append("[" + ".".join(toml_key(part) for part in name) + "]")
            lines.append(toml_text(value, name).strip("\n"))
    return "\n".join(line for line in lines if line is not None).strip("\n") + "\n"


def yaml_text(table, indent=""):
    lines = []
    for key, value in table.items():
        name = json.dumps(key, ensure_ascii=False) if not key.isascii() or " " in key else key
        if isinstance(value, dict):
            lines.append(f"{indent}{name}:")
            lines.append(yaml_text(value, indent + "  ").rstrip("\n"))
        elif isinstance(value, list) and any(isinstance(item, dict) for item in value):
            lines.append(f"{indent}{name}: {json.dumps(value, ensure_ascii=False)}")
        else:
            lines.append(f"{indent}{name}: {scalar(value)}")
    return "\n".join(lines) + "\n"


def settings_text(name, table):
    if name.endswith(".toml"):
        return toml_text(table)
    if name.endswith(".json"):
        return json.dumps(table, indent=2, ensure_ascii=False) + "\n"
    return yaml_text(table)


# ---- Front matter

def front_matter_text(fmt, fields):
    if fmt == "org":
        return "".join(f"#+{key}: {value}\n" for key, value in fields.items() if isinstance(value, str)) + "\n"
    if fmt == "toml":
        return "+++\n" + toml_text(fields) + "+++\n"
    return "---\n" + yaml_text(fields) + "---\n"


class Generator(StructureFamilies):
    def __init__(self, seed, site_count):
        self.seed = seed
        self.rng = random.Random(seed)
        self.site_count = site_count
        self.file_count = 0
        self.tags = []  # the tags of the site being made, where it has term pages

    def chance(self, probability):
        return self.rng.random() < probability

    # ---- What the site's settings say

    def draw_settings(self):
        """The site's settings as one table, and the features the test prints with a lost page."""
        rng = self.rng
        settings = {"baseURL": SITE_ADDRESS + rng.choice(["/", "/", "/", "/blog/"]), "title": "A site"}
        features = []
        if self.chance(0.75):
            settings["disableKinds"] = DISABLED_KINDS
        else:
            features.append("taxonomy pages on")
        if settings["baseURL"].endswith("/blog/"):
            features.append("baseURL with the path /blog/")
        ugly = rng.random()
        if ugly < 0.25:
            settings["uglyURLs"] = True
        elif ugly < 0.4:
            settings["uglyURLs"] = {}  # filled per section once the sections are drawn
        for key, probability in (("removePathAccents", 0.25), ("disablePathToLower", 0.25),
                                 ("canonifyURLs", 0.15), ("relativeURLs", 0.15)):
            if self.chance(probability):
                settings[key] = True
        if self.chance(0.1):
            settings["contentDir"] = rng.choice(["src", "pages"])
        return settings, features

    def draw_languages(self, settings):
        """Languages, each maybe with a content folder of its own."""
        rng = self.rng
        if not self.chance(0.35):
            return []
        languages = rng.sample(LANGUAGES, rng.randrange(2, 4))
        default = rng.choice(languages)
        settings["defaultContentLanguage"] = default
        if self.chance(0.4):
            settings["defaultContentLanguageInSubdir"] = True
        table = {}
        for weight, language in enumerate(languages, 1):
            entry = {"weight": weight, "languageName": language.upper()}
            if self.chance(0.45):
                # A folder inside content/ is read by the other languages too; named as the
                # language, its pages' two copies want the same addresses.
                entry["contentDir"] = rng.choice([f"content_{language}", f"content/../content_{language}",
                                                  f"i18n-content/{language}", f"content/{language}-pages", f"content/{language}"])
            table[language] = entry
        settings["languages"] = table
        return languages

    def draw_permalinks(self, sections):
        rng = self.rng
        patterns = {}
        for section in sections:
            if not self.chance(0.45):
                continue
            tokens = rng.sample(DATE_TOKENS, rng.randrange(0, 3))
            if self.chance(0.35):
                tokens.insert(rng.randrange(len(tokens) + 1), rng.choice(SECTION_TOKENS))
            if self.chance(0.15):
                tokens.insert(0, rng.choice(["blog", "Archive", "x"]))
            pattern = "/" + "/".join(tokens + [rng.choice(NAME_TOKENS)])
            pattern += rng.choice(["/", "/", "/", "", ".html"])
            patterns[section] = pattern
        return patterns

    # ---- Where the settings are written

    def place_settings(self, settings):
        """{file: table}: the files Hugo merges into the site's settings for a production build,
        decoys that only other builds read, and a line for each that the test prints."""
        rng = self.rng
        files, where = {}, []
        layout = rng.choice(["root"] * 5 + ["dir"] * 3 + ["root+dir"] * 2)
        main_name = rng.choice(CONFIG_ROOT_NAMES) if layout != "dir" else "config/_default/" + rng.choice(CONFIG_DIR_NAMES)
        main = dict(settings)
        if layout in ("dir", "root+dir"):
            # Tables in files of their own, as Hugo's split settings: permalinks.toml holds the
            # permalinks table's entries at its top.
            for key in ("permalinks", "languages"):
                if key in main and self.chance(0.7):
                    extension = rng.choice([".toml", ".toml", ".yaml"])
                    files[f"config/_default/{key}{extension}"] = main.pop(key)
                    where.append(f"{key} in config/_default/{key}{extension}")
            if self.chance(0.4):
                files["config/_default/params.toml"] = {"description": "params only"}
        # Setting names are read in any case.
        for key in list(main):
            if key in ("uglyURLs", "removePathAccents", "disablePathToLower") and self.chance(0.2):
                main[key.lower()] = main.pop(key)
        files[main_name] = main
        where.insert(0, f"settings in {main_name}")
        if self.chance(0.3):
            # The production environment, which plain hugo builds, overrides a setting.
            name, table = self.production_override(settings)
            files[name] = table
            where.append(f"{name}: {json.dumps(table, ensure_ascii=False)}")
        if self.chance(0.15):
            name = "config/development/" + rng.choice(["hugo.toml", "config.toml"])
            files[name] = {"uglyURLs": not settings.get("uglyURLs") is True, "disablePathToLower": True}
            where.append(f"{name} (not read by a production build): {json.dumps(files[name])}")
        if self.chance(0.08) and layout == "root" and main_name.startswith("hugo."):
            # A second root file: hugo.* is read first.
            files["config.toml"] = {"uglyURLs": not settings.get("uglyURLs") is True}
            where.append(f"config.toml beside {main_name}: {json.dumps(files['config.toml'])}")
        return files, where

    def production_override(self, settings):
        rng = self.rng
        choice = rng.randrange(4)
        if choice == 0:
            return f"config/production/{rng.choice(['hugo.toml', 'config.toml', 'hugo.yaml'])}", {"uglyURLs": True}
        if choice == 1:
            return "config/production/hugo.toml", {"removePathAccents": True, "disablePathToLower": True}
        if choice == 2:
            return "config/production/permalinks.toml", {"posts": "/:year/:month/:slug/", "docs": "/d/:filename/"}
        return "config/production/hugo.toml", {"uglyURLs": {"posts": True, "blog": True}}

    # ---- Content

    def name(self, used, pool=None):
        rng = self.rng
        pool = pool or (MARKED_NAMES if self.chance(0.4) else PLAIN_NAMES)
        base = rng.choice(pool)
        candidate, number = base, 2
        while candidate.lower() in used:
            candidate = f"{base} {number}" if self.chance(0.5) else f"{base}-{number}"
            number += 1
        used.add(candidate.lower())
        return candidate

    def token(self, site_number):
        self.file_count += 1
        return f"{TOKEN_PREFIX}-s{site_number}-f{self.file_count:04}"

    def front_matter(self, name, kind):
        rng = self.rng
        fields = {}
        if self.chance(0.85):
            fields["title"] = f"{rng.choice(TITLE_WORDS)} {rng.choice(TITLE_WORDS)}" if self.chance(0.5) else name.strip()
        if kind == "page":
            if self.chance(0.85):
                day = dt.date(2010, 1, 1) + dt.timedelta(days=rng.randrange(0, 5000))
                way = rng.random()
                if way < 0.6:
                    fields["date"] = day.isoformat()
                elif way < 0.9:
                    fields["date"] = f"{day.isoformat()}T{rng.randrange(24):02}:{rng.randrange(60):02}:00" \
                                     f"{rng.choice(['Z', '+02:00', '-05:00', '+09:30'])}"
                else:
                    fields["publishDate"] = day.isoformat()
            if self.chance(0.15):
                fields["slug"] = rng.choice(MARKED_NAMES + PLAIN_NAMES + ["Custom Slug"])
            if self.chance(0.08):
                fields["url"] = rng.choice(["/custom/path/", "/x/y.html", "relative/path/", "/über/", "/Q&A page/",
                                            "/Mixed Case/", "/plain", "/deep/er/page/"]) \
                                .replace("path", f"path{self.file_count}").replace("page", f"page{self.file_count}")
        if kind != "home" and self.chance(0.2):
            number = self.file_count
            fields["aliases"] = rng.sample([f"/old/a{number}/", f"was-{number}", f"/a{number}.html",
                                            f"/archive/a{number}/index.html", f"/Mixed Case {number}/",
                                            f"/ümlaut-{number}/", f"../up-{number}/", f"/50% of {number}/"],
                                           rng.randrange(1, 3))
        if kind == "bundle" and self.chance(0.15):
            fields["headless"] = True
        self.tag_fields(fields, kind)
        return fields

    def add_file(self, site, folder, stem, kind, language=None):
        """One content file; `folder` is relative to the site. A section's may be Org."""
        fmt = self.rng.choice(["yaml", "yaml", "toml"] + (["org"] if kind == "section" and self.chance(0.25) else []))
        token = self.token(site["number"])
        # A bundle titled "index" would take the front page's file under a permalink /:title.html,
        # which Hugo refuses to build: its title comes from its folder's name.
        fields = self.front_matter(folder.rsplit("/", 1)[-1] if stem == "index" else stem, kind)
        suffix = f".{language}" if language else ""
        path = f"{folder}/{stem}{suffix}.{'org' if fmt == 'org' else 'md'}"
        site["files"][path] = front_matter_text(fmt, fields) + f"\nText of {token}.\n"
        site["content"].append({"path": path, "token": token, "front_matter": fields})
        return path

    def fill_folder(self, site, root, folder, depth, suffixes):
        """Pages, bundles and nested folders in one folder of a content folder."""
        rng = self.rng
        used = set()
        at = f"{root}/{folder}" if folder else root
        for _ in range(rng.randrange(1, 4)):
            self.add_page(site, at, self.name(used), suffixes)
        if self.chance(0.3):
            bundle = f"{at}/{self.name(used)}"
            # The default language may stand in the index's name: Hugo's address keeps the folder.
            if self.chance(0.15):
                self.add_file(site, bundle, "index", "bundle", site["default_language"])
            else:
                self.add_page(site, bundle, "index", suffixes, kind="bundle")
            self.add_resource(site, bundle)
            if self.chance(0.3):
                self.add_file(site, bundle, "inside", "page")
            if self.chance(0.15):
                # A page of another language inside the bundle, in a bundle of its own.
                self.add_file(site, f"{bundle}/inner", "index", "bundle", rng.choice(suffixes or ["fi"]))
        if self.chance(0.15):
            # A folder with both index.md and _index.md, and more pages beside them.
            both = f"{at}/{self.name(used)}"
            self.add_file(site, both, "index", "bundle")
            self.add_file(site, both, "_index", "section")
            self.add_file(site, both, self.name(set()), "page")
            if self.chance(0.5):
                nested = f"{both}/{self.name(set())}"
                self.add_file(site, nested, "index", "bundle")
        if depth < 2 and self.chance(0.35):
            # A nested section with its own list page, or a plain folder without one.
            sub = (f"{folder}/" if folder else "") + self.name(used, SECTION_NAMES if self.chance(0.3) else None)
            if self.chance(0.6):
                self.add_page(site, f"{root}/{sub}", "_index", suffixes, kind="section")
            self.fill_folder(site, root, sub, depth + 1, suffixes)

    def add_resource(self, site, bundle):
        """A file of a page bundle, which Hugo publishes beside the page."""
        name = self.rng.choice(RESOURCE_NAMES)
        site["files"][f"{bundle}/{name}"] = f"a file of {bundle}\n"

    def add_page(self, site, folder, stem, suffixes, kind="page"):
        """A page, and where the content folder is shared by languages, some of its translations;
        a section's list page may have files of its own (a branch bundle)."""
        self.add_file(site, folder, stem, kind)
        if kind == "section" and self.chance(0.25):
            self.add_resource(site, folder)
        for language in suffixes:
            if self.chance(0.3):
                self.add_file(site, folder, stem, kind, language)

    def fill_content(self, site, root, sections, suffixes):
        rng = self.rng
        if self.chance(0.75):
            self.add_page(site, root, "_index", suffixes, kind="home")
        used = set()
        for _ in range(rng.randrange(0, 3)):
            self.add_page(site, root, self.name(used), suffixes)
        for section in sections:
            if self.chance(0.7):
                self.add_page(site, f"{root}/{section}", "_index", suffixes, kind="section")
            self.fill_folder(site, root, section, 1, suffixes)
        self.add_term_pages(site, root)

    # ---- One site

    def make_site(self, number):
        rng = self.rng
        site = {"name": f"site{number}", "number": number, "files": {}, "content": []}
        settings, features = self.draw_settings()
        self.tags = list(TAG_FOLDERS) if "disableKinds" not in settings and self.chance(0.7) else []
        static_mounts = self.draw_static_mounts(settings, features)
        theme = self.draw_theme(settings, features)
        languages = self.draw_languages(settings)
        sections = rng.sample(SECTION_NAMES, rng.randrange(1, 4))
        if isinstance(settings.get("uglyURLs"), dict):
            settings["uglyURLs"] = {section: self.chance(0.7) for section in sections[:2]}
        permalinks = self.draw_permalinks(sections)
        if permalinks:
            settings["permalinks"] = permalinks
        if languages and permalinks and self.chance(0.15):
            other = rng.choice(languages)
            settings["languages"][other]["permalinks"] = {sections[0]: "/:slug/"}
        files, where = self.place_settings(settings)
        for name, table in files.items():
            site["files"][name] = settings_text(name, table)
        site["settings"] = files
        features.extend(where)
        features.extend(self.setting_features(settings))
        # The content folders: the site's own, and each language's that has one.
        shared = settings.get("contentDir", "content")
        dirs = {shared: [lang for lang in languages if "contentDir" not in settings["languages"][lang]]}
        for language in languages:
            own = settings["languages"][language].get("contentDir")
            if own:
                dirs.setdefault(os.path.normpath(own), [])
        if languages and not dirs[shared] and self.chance(0.5):
            dirs.pop(shared)
        default = settings.get("defaultContentLanguage", "en")
        site["default_language"] = default
        for root, readers in dirs.items():
            # Language suffixes in a shared folder name the other languages that read it.
            suffixes = [lang for lang in readers if lang != default] if languages else []
            if self.chance(0.1) and languages:
                suffixes.append(rng.choice(["no", "xx", default]))
            self.fill_content(site, root, sections if root == shared else rng.sample(sections, len(sections)), suffixes)
        self.add_static(site, sections)
        if static_mounts:
            self.add_mounted_static(site)
        if theme:
            self.add_theme(site, theme, sections, settings_text)
        if self.chance(0.2):
            # A site folder that still holds what hugo built: the import checks every file of it.
            site["hugo_public"] = True
            features.append("Hugo's public/ in the site folder")
        site["features"] = features
        site["base_url"] = settings["baseURL"]
        site["content_dirs"] = sorted(dirs)
        site["language_dirs"] = {language: os.path.normpath(settings["languages"][language].get("contentDir", shared))
                                 for language in languages} or {"en": shared}
        return site

    def add_static(self, site, sections):
        """Static files, whose address is their path: a folder name with capitals, and now and then
        an index.html where a section's list page is."""
        if self.chance(0.3):
            name = self.rng.choice(["Images/Logo.txt", "Files/Read Me.txt", "css/site.css"])
            site["files"][f"static/{name}"] = f"a static file {name}\n"
        if self.chance(0.05):
            site["files"][f"static/{sections[0]}/index.html"] = "a static file over a section\n"

    def setting_features(self, settings):
        features = []
        for key in ("uglyURLs", "removePathAccents", "disablePathToLower", "canonifyURLs", "relativeURLs",
                    "contentDir", "defaultContentLanguage", "defaultContentLanguageInSubdir"):
            if key in settings:
                features.append(f"{key} = {json.dumps(settings[key], ensure_ascii=False)}")
        for section, pattern in settings.get("permalinks", {}).items():
            features.append(f"permalinks {section!r} = {pattern!r}")
        for language, entry in settings.get("languages", {}).items():
            extra = {key: value for key, value in entry.items() if key not in ("weight", "languageName")}
            features.append(f"language {language}" + (f" {json.dumps(extra, ensure_ascii=False)}" if extra else ""))
        return features

    def generate(self, out):
        manifest = {"seed": self.seed, "clock_day": CLOCK_DAY, "sites": []}
        for number in range(1, self.site_count + 1):
            site = self.make_site(number)
            for path, text in site["files"].items():
                write(os.path.join(out, site["name"], path), text)
            manifest["sites"].append({key: value for key, value in site.items() if key != "files"})
        write(os.path.join(out, "manifest.json"), json.dumps(manifest, indent=1, ensure_ascii=False) + "\n")
        return manifest


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("out")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--sites", type=int, default=70)
    args = parser.parse_args()
    Generator(args.seed, args.sites).generate(args.out)


if __name__ == "__main__":
    main()
