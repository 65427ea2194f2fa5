#!/usr/bin/env python3
"""Writes small Hugo sites whose pages say in every form Hugo 0.111 reads whether and when they
are published: front matter in YAML, TOML and JSON with draft and headless values, _build blocks,
dates in every written form with the keys Hugo falls back on, instants near the clock, tags,
aliases, anchors, merge keys, tags and duplicate keys; and site settings that keep pages back:
[frontmatter], ignoreFiles, disabled languages, buildFuture and buildExpired.

The same seed gives the same sites. Each page's body names it with a token such as
hdiff-s2-p017, so the differential test finds it in what Hugo and qel publish.

    generate_sites.py OUT [--seed 1] [--pages 300] [--sites 5]

writes OUT/site1 ... and OUT/manifest.json, which lists every page with its front matter.
"""

import argparse
import datetime as dt
import json
import os
import random
from dataclasses import dataclass, field

UTC = dt.timezone.utc
# The instant both programs take as now: the start of CLOCK_DAY in UTC (the test runs with TZ=UTC).
CLOCK_DAY = "2030-01-01"
CLOCK = dt.datetime(2030, 1, 1, tzinfo=UTC)

WEEKDAYS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]

# Values of draft and headless, as written in each format. Hugo turns them into a boolean its own
# way: YAML 1.1 booleans, any integer but 0, and the texts strconv.ParseBool takes.
FLAGS = {
    "yaml": ["true", "false", "True", "FALSE", "yes", "no", "Yes", "NO", "on", "off", "On", "OFF", "y", "n", "Y", "N",
             "1", "0", "2", "-1", "0x1", "0x0", "+1", "0b1", "0o1", "017", "1_000", "1.0", "0.0", "yEs", "tRUE",
             '"true"', '"false"', "'True'", '"1"', '"0"', '"t"', '"T"', '"f"', '"TRUE"', '"yes"', '"on"', '"y"', '""',
             "!!bool yes", '!!bool "true"', "!!bool off", "!!str true", '!!int "1"', "!!int 0", "~", "null", ""],
    "toml": ["true", "false", "1", "0", "2", "-1", "0x1", "+1", "0b1", "0o1", "1_000", "1.0", "0.0",
             '"true"', '"false"', '"yes"', '"1"', '"0"', '"t"', '"T"', "'True'", '"TRUE"', '""'],
    "json": ["true", "false", "1", "0", "2", "-1", "1.0", "0.0", '"true"', '"false"', '"yes"', '"1"', '"t"', '"T"',
             '"True"', '"0"', '""', "null"],
}

# _build as each format writes it: (text, whether it is a block of its own lines).
BUILD = {
    "yaml": ["_build:\n  render: never", "_build:\n  render: false", '_build:\n  render: "never"', "_build:\n  render: no",
             "_build:\n  render: always", "_build:\n  render: link", "_build:\n  list: never", "_build:\n  list: false",
             "_build:\n  list: local\n  render: always", "_build:\n  publishResources: false",
             "_build: {render: never}", "_build: {render: false}", "_build: { list: never }", '_build: {render: "link"}',
             "_build: {render: always, list: never}", "_build: {render: never, publishResources: false}",
             "_build: {}", "_build: ~"],
    "toml": ['_build = { render = "never" }', "_build = { render = false }", '_build = { list = "never" }',
             '_build = { render = "always" }', '_build = { render = "link" }', '_build.render = "never"',
             '[_build]\nrender = "never"', '[_build]\nlist = "never"\nrender = "always"', "[_build]\nrender = false",
             "[_build]\npublishResources = false"],
    "json": ['{"render": "never"}', '{"render": false}', '{"list": "never"}', '{"render": "always"}', '{"render": "link"}',
             '{"render": "never", "list": "never"}', "{}", "null"],
}

# Keys that give each of Hugo's four dates, Hugo's own fallbacks among them.
DATE_KEYS = {
    "date": ["date", "date", "date", "Date"],
    "publishdate": ["publishDate", "publishdate", "pubdate", "published", "PublishDate"],
    "lastmod": ["lastmod", "lastMod", "modified"],
    "expirydate": ["expiryDate", "expirydate", "unpublishdate", "ExpiryDate"],
}

ZONES = [0, 0, 120, -600, 840, 330, -210, -480]

TAG_WORDS = ["boats", "winter", "Harbour", "nets", "tide", "rope", "Ölkännen", "two words", "c++", "2024"]


@dataclass
class Site:
    number: int
    config_format: str
    languages: list = field(default_factory=list)
    disabled_languages: list = field(default_factory=list)
    language_flag: str = ""  # disableLanguages or disabled
    in_subdir: bool = False
    frontmatter: dict = field(default_factory=dict)
    ignore_files: list = field(default_factory=list)
    build_future: str = ""
    build_expired: str = ""
    custom_date_keys: list = field(default_factory=list)


@dataclass
class Page:
    path: str  # below content/
    token: str
    kind: str  # home, section or page
    format: str
    front_matter: str = ""
    body: str = ""
    mtime: dt.datetime = CLOCK


def zone_text(minutes, colon=True, z=True):
    if minutes == 0 and z:
        return "Z"
    sign = "+" if minutes >= 0 else "-"
    hours, rest = divmod(abs(minutes), 60)
    return f"{sign}{hours:02}{':' if colon else ''}{rest:02}"


def day_month_year(moment):
    """02 Jan 2006"""
    return f"{moment.day:02} {MONTHS[moment.month - 1]} {moment.year}"


def rfc1123_text(moment):
    """Mon, 02 Jan 2006 15:04:05, without its zone."""
    return f"{WEEKDAYS[moment.weekday()]}, {day_month_year(moment)} {moment.strftime('%H:%M:%S')}"


class Dates:
    """Instants and the texts that write them."""

    def __init__(self, rng):
        self.rng = rng

    def instant(self, when):
        rng = self.rng
        if when == "past":
            start = dt.datetime(2012, 1, 1, tzinfo=UTC)
            return start + dt.timedelta(seconds=rng.randrange(0, 14 * 365 * 86400))
        if when == "future":
            start = dt.datetime(2031, 1, 1, tzinfo=UTC)
            return start + dt.timedelta(seconds=rng.randrange(0, 60 * 365 * 86400))
        # Near the clock: on either side of it, within a day, the edges of local days included.
        minutes = rng.choice([1, 30, 60, 300, 600, 660, 780, 1380, 1439, 1500, 2000])
        return CLOCK + dt.timedelta(minutes=minutes * rng.choice([-1, 1]))

    def text(self, instant, fmt):
        """The instant written in one of the forms Hugo reads, or tries to; (text, native kind)."""
        rng = self.rng
        zone = rng.choice(ZONES)
        local = instant.astimezone(dt.timezone(dt.timedelta(minutes=zone)))
        ymd = local.strftime("%Y-%m-%d")
        hms = local.strftime("%H:%M:%S")
        utc_ymd = instant.strftime("%Y-%m-%d")
        utc_hms = instant.strftime("%H:%M:%S")
        form = rng.choice(["rfc3339"] * 6 + ["fraction", "lower", "no_zone", "space", "space_zone", "space_zone_colon",
                                               "rfc1123", "rfc1123_name", "day_month_year", "date_only", "date_only",
                                               "unix", "no_seconds", "garbage"])
        if form == "rfc3339":
            return f"{ymd}T{hms}{zone_text(zone)}", "datetime"
        if form == "fraction":
            return f"{ymd}T{hms}.{rng.randrange(1, 1000):03}{zone_text(zone)}", "datetime"
        if form == "lower":
            return f"{ymd}t{hms}{zone_text(zone).lower()}", "datetime"
        if form == "no_zone":
            # Without a zone Hugo reads UTC.
            return f"{utc_ymd}T{utc_hms}", "local_datetime"
        if form == "space":
            return f"{utc_ymd} {utc_hms}", "string"
        if form == "space_zone":
            return f"{ymd} {hms} {zone_text(zone, colon=False, z=False)}", "string"
        if form == "space_zone_colon":
            return f"{ymd} {hms} {zone_text(zone, z=False)}", "string"
        if form == "rfc1123":
            return f"{rfc1123_text(local)} {zone_text(zone, colon=False, z=False)}", "string"
        if form == "rfc1123_name":
            return f"{rfc1123_text(instant)} {rng.choice(['UTC', 'GMT'])}", "string"
        if form == "day_month_year":
            return day_month_year(instant), "string"
        if form == "date_only":
            return ymd, "date"
        if form == "unix":
            return str(int(instant.timestamp())), "integer"
        if form == "no_seconds":
            # Hugo can't read it and leaves the date unset.
            return f"{ymd}T{local.strftime('%H:%M')}", "string"
        return rng.choice(["someday", "2021-13-45", "next Tuesday"]), "string"


class FrontMatter:
    """Front matter of one page in one format, as groups of lines kept together (an anchor before
    its alias, a key written twice in its order). Values are written as they come; YAML also gets
    the forms around them that only it has: anchors and aliases, merge keys, complex keys, a tab
    or a comment after the colon."""

    def __init__(self, fmt, rng):
        self.fmt = fmt
        self.rng = rng
        self.groups = []
        self.tables = []  # TOML tables go after every plain key
        self.anchors = 0

    def anchor(self):
        self.anchors += 1
        return f"a{self.anchors}"

    def value(self, key, text):
        """key with the value text, in YAML possibly through one of its indirections."""
        fmt, rng = self.fmt, self.rng
        if fmt == "json":
            self.groups.append(f"{json.dumps(key)}: {text}")
            return
        if fmt == "toml":
            self.groups.append(f"{key} = {text}")
            return
        way = rng.random()
        if way < 0.08:
            name = self.anchor()
            self.groups.append(f"held{self.anchors}: &{name} {text}\n{key}: *{name}")
        elif way < 0.13 and flow_safe(text):
            self.groups.append(f"<<: {{{key}: {text or '~'}}}")
        elif way < 0.16:
            name = self.anchor()
            self.groups.append(f"base{self.anchors}: &{name}\n  {key}: {text or '~'}\n<<: *{name}")
        elif way < 0.18:
            self.groups.append(f"? {key}\n: {text}")
        elif way < 0.20:
            self.groups.append(f"{key}:\t{text}")
        elif way < 0.22:
            self.groups.append(f"{key}: # a comment right after the colon\n  {text}")
        else:
            self.groups.append(f"{key}: {text}" if text else f"{key}:")

    def duplicate(self, key, first, last):
        """The key written twice: Hugo keeps the last value. TOML forbids it."""
        if self.fmt == "json":
            self.groups.append(f"{json.dumps(key)}: {first},\n  {json.dumps(key)}: {last}")
        else:
            self.groups.append(f"{key}: {first}\n{key}: {last}")

    def raw(self, text):
        """Lines of the format as they are; a TOML table goes after the plain keys."""
        if self.fmt == "toml" and text.startswith("["):
            self.tables.append(text)
        else:
            self.groups.append(text)

    def text(self):
        rng = self.rng
        groups = self.groups[:]
        rng.shuffle(groups)
        if self.fmt == "yaml":
            body = "\n".join(groups)
            if rng.random() < 0.08:
                body = "# generated\n" + body + "\n# end"
            if rng.random() < 0.05:
                body += "\n..."
            return f"---\n{body}\n---\n" if body else "---\n---\n"
        if self.fmt == "toml":
            return "+++\n" + "\n".join(groups + self.tables) + "\n+++\n"
        return "{\n  " + ",\n  ".join(groups) + "\n}\n"


def flow_safe(text):
    """Whether a YAML value can stand in a flow mapping as it is written."""
    if text.startswith('"') or text.startswith("'"):
        return True
    return not any(mark in text for mark in ",[]{}#") and ": " not in text


def quoted(fmt, text, rng):
    """A text as a string of the format, in one of its styles."""
    if fmt == "json":
        return json.dumps(text, ensure_ascii=rng.random() < 0.5)
    if fmt == "toml":
        if "'" not in text and rng.random() < 0.3:
            return f"'{text}'"
        return json.dumps(text, ensure_ascii=False)
    style = rng.random()
    if style < 0.4 and plain_safe(text):
        return text
    if style < 0.7 and "'" not in text:
        return f"'{text}'"
    return json.dumps(text, ensure_ascii=rng.random() < 0.5)


def plain_safe(text):
    if not text or text[0] in "!&*-?[]{}|>'\"%@`#,:~ " or text[-1] in ": ":
        return False
    if ": " in text or " #" in text:
        return False
    lowered = text.lower()
    return lowered not in ("true", "false", "yes", "no", "on", "off", "y", "n", "null", "~") and not lowered[0].isdigit()


class Generator:
    def __init__(self, seed, page_count, site_count):
        self.rng = random.Random(seed)
        self.dates = Dates(self.rng)
        self.page_count = page_count
        self.site_count = site_count

    # ---- settings

    def make_site(self, number):
        rng = self.rng
        site = Site(number, rng.choice(["toml", "toml", "yaml", "yaml_config"]))
        if rng.random() < 0.5:
            site.languages = ["en", "fr", "de"]
            site.in_subdir = rng.random() < 0.5
            site.language_flag = rng.choice(["disableLanguages", "disabled", "both", ""])
        choice = rng.randrange(9)
        if choice == 1:
            site.frontmatter = {"date": ["publishDate", ":default"]}
        elif choice == 2:
            site.frontmatter = {"date": [":filename", ":default"]}
        elif choice == 3:
            site.frontmatter = {"date": ["releaseDate", ":default"], "publishDate": ["releaseDate", ":default"]}
            site.custom_date_keys = ["releaseDate"]
        elif choice == 4:
            site.frontmatter = {"lastmod": [":fileModTime", ":default"]}
        elif choice == 5:
            site.frontmatter = {"date": [":fileModTime"], "expiryDate": ["expires", ":default"]}
            site.custom_date_keys = ["expires"]
        elif choice == 6:
            site.frontmatter = {"lastmod": ["lastmod", ":git", "date"]}
        elif choice == 7:
            site.frontmatter = {"date": ["date", ":filename"], "publishDate": [":filename", "publishDate"]}
        if rng.random() < 0.5:
            site.ignore_files = rng.choice([[r"\.secret\.md$"], [r"\.secret\.md$", "private/"], ["^posts/hidden"],
                                            [r"draft-[0-9]+\.md$", "private/"]])
        if rng.random() < 0.2:
            site.build_future = "true"
        if rng.random() < 0.2:
            site.build_expired = "true"
        return site

    def settings_text(self, site):
        toml = site.config_format == "toml"
        out = []

        def setting(key, value):
            if toml:
                out.append(f"{key} = {toml_value(value)}")
            elif isinstance(value, bool):
                # YAML 1.1 booleans as Hugo reads them in settings too.
                out.append(f"{key}: {self.rng.choice(['true', 'yes', 'on', 'True'] if value else ['false', 'no', 'off'])}")
            else:
                out.append(f"{key}: {yaml_value(value)}")

        setting("baseURL", "https://example.org/")
        setting("title", f"Site {site.number}")
        setting("disableKinds", ["RSS", "sitemap", "404", "robotsTXT"])
        if site.build_future:
            setting("buildFuture", True)
        if site.build_expired:
            setting("buildExpired", True)
        if site.ignore_files:
            setting("ignoreFiles", site.ignore_files)
        if site.languages:
            setting("defaultContentLanguage", "en")
            setting("defaultContentLanguageInSubdir", site.in_subdir)
            if site.language_flag in ("disableLanguages", "both"):
                setting("disableLanguages", ["de"])
        tables = []
        if site.frontmatter:
            tables.append(("frontmatter", site.frontmatter))
        for weight, language in enumerate(site.languages, 1):
            entries = {"weight": weight, "languageName": language.upper()}
            if language == "fr" and site.language_flag in ("disabled", "both"):
                entries["disabled"] = True
            tables.append((f"languages.{language}", entries))
        for name, entries in tables:
            if toml:
                out.append(f"[{name}]")
                out.extend(f"{key} = {toml_value(value)}" for key, value in entries.items())
            else:
                parts = name.split(".")
                indent = ""
                for depth, part in enumerate(parts):
                    line = f"{indent}{part}:"
                    if depth > 0 or line not in out:
                        out.append(line)
                    indent += "  "
                out.extend(f"{indent}{key}: {yaml_value(value)}" for key, value in entries.items())
        return "\n".join(out) + "\n"

    # ---- pages

    def flag_text(self, fmt):
        return self.rng.choice(FLAGS[fmt])

    def add_flag(self, fm, key):
        rng = self.rng
        if fm.fmt != "toml" and rng.random() < 0.12:
            # Written twice: the last one counts.
            fm.duplicate(key, self.flag_text(fm.fmt) or "false", self.flag_text(fm.fmt) or "true")
            return
        if fm.fmt == "yaml" and rng.random() < 0.1:
            key = rng.choice([key.capitalize(), key.upper()])
        fm.value(key, self.flag_text(fm.fmt))

    def add_title(self, fm, title):
        rng = self.rng
        fmt = fm.fmt
        way = rng.random()
        if fmt == "yaml" and way < 0.06:
            fm.raw(f"title: !!str {title}")
        elif fmt == "yaml" and way < 0.10:
            fm.raw(f"title: >-\n  {title}\n  continued")
        elif fmt == "yaml" and way < 0.13:
            fm.raw(f"title: |-\n  {title}")
        elif fmt != "toml" and way < 0.18:
            fm.duplicate("title", quoted(fmt, "An earlier title", rng), quoted(fmt, title, rng))
        elif way < 0.21:
            fm.value("title", rng.choice(["2024", "3.50", "true", "yes", "null"]) if fmt == "yaml"
                     else rng.choice(["2024", "3.5", "true"]))
        elif fmt == "toml" and way < 0.26:
            fm.value("title", f'"""\n{title}"""')
        else:
            fm.value("title", quoted(fmt, title, rng))

    def add_dates(self, fm, site, page):
        rng = self.rng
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
        if site.custom_date_keys and rng.random() < 0.5:
            plans.append((rng.choice(site.custom_date_keys), self.dates.instant(rng.choice(["past", "near"]))))
        for which, instant in plans:
            key = rng.choice(DATE_KEYS[which]) if which in DATE_KEYS else which
            text, native = self.dates.text(instant, fm.fmt)
            fm.value(key, self.date_value(fm.fmt, text, native))

    def date_value(self, fmt, text, native):
        rng = self.rng
        if native == "integer":
            return text if rng.random() < 0.7 else json.dumps(text)
        if fmt == "json":
            return json.dumps(text)
        if fmt == "toml":
            if native in ("datetime", "local_datetime", "date") and rng.random() < 0.7:
                return text
            return json.dumps(text)
        # YAML: as a plain scalar where it reads as one, else quoted.
        if rng.random() < 0.6 and ": " not in text and " #" not in text:
            return text
        return json.dumps(text) if rng.random() < 0.5 else f"'{text}'"

    def add_tags(self, fm):
        rng = self.rng
        fmt = fm.fmt
        way = rng.random()
        words = rng.sample(TAG_WORDS, rng.randrange(1, 4))
        if way < 0.08:
            if fmt == "yaml":
                fm.value("tags", rng.choice(["~", "null", "", "[]", "!!null ''"]))
            elif fmt == "json":
                fm.value("tags", rng.choice(["null", "[]"]))
            else:
                fm.value("tags", "[]")
            return
        if way < 0.18:
            fm.value("tags", quoted(fmt, words[0], rng))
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

    def add_aliases(self, fm, token):
        rng = self.rng
        fmt = fm.fmt
        name = token.replace("hdiff-", "")
        aliases = rng.sample([f"/old/{name}/", f"was-{name}", f"/{name}.html", f"/archive/{name}/index.html"],
                             rng.randrange(1, 3))
        if rng.random() < 0.25:
            fm.value("aliases", quoted(fmt, aliases[0], rng))
        elif fmt == "yaml" and rng.random() < 0.2:
            fm.raw("aliases:\n" + "\n".join(f"  - !!str {alias}" for alias in aliases))
        else:
            fm.value("aliases", "[" + ", ".join(quoted(fmt, alias, rng) for alias in aliases) + "]")

    def page_front_matter(self, site, page, title, bundle):
        rng = self.rng
        fm = FrontMatter(page.format, rng)
        self.add_title(fm, title)
        # Hugo keeps back everything below a list page it keeps back, and a whole language with its
        # front page: list pages do so rarely, so that most pages are compared.
        keeps_back = {"page": 1.0, "section": 0.1, "home": 0.02}[page.kind]
        if rng.random() < keeps_back:
            self.add_dates(fm, site, page)
        if rng.random() < 0.4 * keeps_back:
            self.add_flag(fm, "draft")
        if bundle and rng.random() < 0.5:
            self.add_flag(fm, "headless")
        if page.kind == "page" and rng.random() < 0.15:
            if fm.fmt == "json":
                fm.value("_build", rng.choice(BUILD["json"]))
            else:
                fm.raw(rng.choice(BUILD[fm.fmt]))
        if rng.random() < 0.5:
            self.add_tags(fm)
        if page.kind != "home" and rng.random() < 0.3:
            self.add_aliases(fm, page.token)
        if page.kind == "page" and rng.random() < 0.08:
            fm.value("slug", quoted(fm.fmt, f"custom-{page.token.replace('hdiff-', '')}", rng))
        if rng.random() < 0.3:
            fm.value("description", quoted(fm.fmt, "A page to compare.", rng))
        return fm.text()

    def page_paths(self, site, count):
        """(path, kind, bundle) of every page of a site, list pages first."""
        rng = self.rng
        sections = ["posts", "docs", "notes", "docs/guide"]
        paths = [("_index", "home", False)] + [(f"{section}/_index", "section", False) for section in sections]
        languages = [lang for lang in site.languages if lang != "en"]
        if languages:
            paths.append((f"_index.{rng.choice(languages)}", "home", False))
        number = 0
        while len(paths) < count:
            number += 1
            section = rng.choice(sections + ["posts", "posts", "private"] if site.ignore_files else sections + ["posts"])
            if section == "private" and "private/" not in site.ignore_files:
                section = "posts"
            base = rng.choice(["trip", "notes", "harbour-day", "Boat Log", "winter"]) + f"-{number}"
            way = rng.random()
            bundle = False
            if way < 0.2:
                name = f"{section}/{base}/index"
                bundle = True
            elif way < 0.3:
                day = dt.date(2012, 1, 1) + dt.timedelta(days=rng.randrange(0, 8000))
                name = f"{section}/{day.isoformat()}-{base}"
            elif way < 0.35 and site.ignore_files:
                name = f"{section}/{base}.secret" if rng.random() < 0.6 else f"{section}/draft-{number}"
            elif way < 0.38 and section == "posts":
                name = f"posts/hidden-{base}"
            else:
                name = f"{section}/{base}"
            paths.append((name, "page", bundle))
            if languages and rng.random() < 0.35:
                for language in rng.sample(sorted(set(languages + ["de"])), rng.randrange(1, 3)):
                    paths.append((f"{name}.{language}", "page", bundle))
        return paths[:count]

    def write_site(self, out, site, count, tokens):
        rng = self.rng
        folder = os.path.join(out, f"site{site.number}")
        name = {"toml": "hugo.toml", "yaml": "hugo.yaml", "yaml_config": "config.yaml"}[site.config_format]
        write(os.path.join(folder, name), self.settings_text(site))
        pages = []
        for path, kind, bundle in self.page_paths(site, count):
            number = len(tokens) + 1
            token = f"hdiff-s{site.number}-p{number:03}"
            tokens.append(token)
            fmt = rng.choices(["yaml", "toml", "json"], [6, 3, 2])[0]
            page = Page(f"{path}.md", token, kind, fmt)
            title = f"{rng.choice(['The', 'A', 'Our'])} {rng.choice(['trip', 'harbour', 'nets', 'Ölkännen'])} {number}"
            page.front_matter = self.page_front_matter(site, page, title, bundle)
            page.body = f"Text of {token}.\n"
            page.mtime = self.dates.instant(rng.choice(["past", "past", "near", "future"]))
            text = page.front_matter + page.body
            if page.format == "yaml" and rng.random() < 0.08:
                text = text.replace("\n", "\r\n")
            if rng.random() < 0.05:
                text = "\ufeff" + text
            file = os.path.join(folder, "content", page.path)
            write(file, text)
            os.utime(file, (page.mtime.timestamp(), page.mtime.timestamp()))
            pages.append(page)
        return pages

    def generate(self, out):
        manifest = {"clock_day": CLOCK_DAY, "sites": []}
        tokens = []
        for number in range(1, self.site_count + 1):
            site = self.make_site(number)
            share = self.page_count // self.site_count + (1 if number <= self.page_count % self.site_count else 0)
            pages = self.write_site(out, site, max(share, 6), tokens)
            manifest["sites"].append({
                "name": f"site{number}",
                "ignore_files": site.ignore_files,
                "disabled_languages": disabled_languages(site),
                "frontmatter": site.frontmatter,
                "pages": [{"path": page.path, "token": page.token, "kind": page.kind, "format": page.format,
                           "front_matter": page.front_matter} for page in pages],
            })
        write(os.path.join(out, "manifest.json"), json.dumps(manifest, indent=1, ensure_ascii=False) + "\n")
        return manifest


def disabled_languages(site):
    disabled = []
    if site.language_flag in ("disabled", "both"):
        disabled.append("fr")
    if site.language_flag in ("disableLanguages", "both"):
        disabled.append("de")
    return disabled


def toml_value(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (int, float)):
        return str(value)
    if isinstance(value, list):
        return "[" + ", ".join(toml_value(item) for item in value) + "]"
    return json.dumps(value)


def yaml_value(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (int, float)):
        return str(value)
    if isinstance(value, list):
        return "[" + ", ".join(yaml_value(item) for item in value) + "]"
    return "'" + value.replace("'", "''") + "'"


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="") as file:
        file.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("out")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--pages", type=int, default=300)
    parser.add_argument("--sites", type=int, default=5)
    args = parser.parse_args()
    Generator(args.seed, args.pages, args.sites).generate(args.out)


if __name__ == "__main__":
    main()
