"""The comparison of one site for the differential test: what Hugo published (its build, nothing
predicted) against what the import made of it. Every page and file Hugo kept back must be nowhere
in qel's site, and no marker of it either (its text, redirect, address, a link to it, its own tag);
every page and file Hugo published must be in qel's site, a page with Hugo's values, or be kept
back by failing closed with a report line that names it."""

import datetime as dt
import html
import json
import os
import re

from diff_read import (MARKER, Markers, follow, hugo_duplicate_files, hugo_file_pages, hugo_pages, hugo_pages_read_twice, landing, names_path, output_file, owner_of,
                       project_files, project_page, qel_pages, record_token, site_path)
from diff_report_checks import check_pages_said_at, check_term_pages
from sitegen_values import CLOCK, CLOCK_DAY, UTC

LEAK_WHAT = {
    "hdiff": "its text is published, though Hugo kept the page back",
    "al": "a redirect of a page Hugo kept back is published",
    "sl": "the slug or url of a page Hugo kept back is published",
    "rf": "a link to a page Hugo kept back is published",
    "tg": "the tag only a page Hugo kept back has is published",
}
EXTRA_WHAT = {
    "al": "a redirect Hugo didn't write",
    "sl": "a slug or url Hugo didn't publish",
    "tg": "a tag page Hugo didn't make",
}
# Report blocks whose lines keep a page or file back with a word.
FAIL_CLOSED_BLOCKS = ("Problems", "Skipped")


def folder_suffixes(path):
    """The ends of a path that keep at least one folder: "b/c.pdf" and "a/b/c.pdf" of a/b/c.pdf."""
    parts = path.split("/")
    return ["/".join(parts[index:]) for index in range(len(parts) - 1)]


def names_entry(line, entry):
    """Whether a report line lists the entry as a whole word."""
    return re.search(rf"(^|[\s(]){re.escape(entry)}($|[:\s,;)])", line) is not None


# A report line that says what it keeps back, rather than a value it left out of a page.
KEEPS_BACK = re.compile(r"draft|: left out|left out, Hugo may not|not imported|not published|can't convert", re.I)
# A Problems line of the site's settings: it names a settings file or key (module.mounts), not a
# page.
SETTINGS_LINE = re.compile(r"^(config/\S+|(hugo|config)\.(toml|yaml|yml|json)|themes/\S+|[A-Za-z]+(\.[A-Za-z]+)*)[: ]")
CONTENT_NAME = re.compile(r"^\S+\.(md|markdown|mdown|html?|org|MD)[: ]")
# The line on a term page the import can't tell Hugo built, whose tag the new site leaves out.
DOUBTFUL_TERM = re.compile(r"^\S+: the import can't tell whether Hugo built it; where it didn't, it took the tag '(.*)' off the pages "
                           r"that have it; it is left out of the tags of \d+ pages?$")


class Tally:
    def __init__(self):
        self.pages = 0
        self.published_by_hugo = 0
        self.agree_published = 0
        self.agree_kept_back = 0
        self.not_compared = 0
        self.files = 0
        self.files_published_by_hugo = 0
        self.files_agree = 0
        self.failed_closed = []  # (site, item, line)
        self.lost = []  # (site, item, what, details): Hugo published it, qel lost it
        self.leaks = []  # (site, item, what, details)
        self.disagreements = []  # (site, item, what, details): values, extra markers, the report
        self.moved_files = []  # (site, item, details)
        self.unrecorded_files = []  # (site, item, addresses): at addresses the site's own public/ lacks
        # (site, page, line): an old address of a page both published that leads elsewhere, named
        # in the report
        self.named_addresses = []
        # (site, page): published by Hugo at an address whose file another page's record holds
        self.raced = []
        # (site name, message): builds that failed only on links that led nowhere on Hugo's site too
        self.builds_failed_as_on_hugo = []

    def leak(self, site, item, what, details):
        self.leaks.append((site, item, what, details))

    def disagree(self, site, item, what, details):
        self.disagreements.append((site, item, what, details))


def parse_utc(text):
    return dt.datetime.strptime(text, "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=UTC)


# ---- Values of a page both published

def project_zone(project):
    import tomllib
    import zoneinfo
    try:
        with open(os.path.join(project, "qel.toml"), "rb") as file:
            zone = tomllib.load(file).get("timezone")
        return zoneinfo.ZoneInfo(zone) if zone else UTC
    except (OSError, tomllib.TOMLDecodeError, zoneinfo.ZoneInfoNotFoundError):
        return UTC


def qel_instant(text, zone):
    """A date of qel's page as the UTC text Hugo's layout prints; "" for none."""
    if not text:
        return ""
    try:
        value = dt.datetime.fromisoformat(text)
    except ValueError:
        return f"unreadable {text!r}"
    if value.tzinfo is None:
        value = value.replace(tzinfo=zone)
    return value.astimezone(UTC).strftime("%Y-%m-%dT%H:%M:%SZ")


def qel_date(text, zone, hugo_utc, hugo_local):
    """A date of qel's page as Hugo's layout prints it. The import writes a date alone for a time
    of midnight in the date's own zone: that is Hugo's date when Hugo's falls at midnight that day,
    in its own zone."""
    if text and len(text) == len("YYYY-MM-DD") and hugo_local == f"{text}T00:00:00":
        return hugo_utc
    return qel_instant(text, zone)


def lastmod_differs(hugo, qel_updated):
    """qel writes an update only when its calendar day, each date in its own zone, is later than
    the publication's; a lastmod that is may not be lost, and an update qel writes must be Hugo's
    lastmod."""
    lastmod, date = hugo["lastmod"], hugo["date"]
    if qel_updated:
        return qel_updated != lastmod
    if not lastmod or not date:
        return False
    return hugo["lastmod_local"][:10] > hugo["date_local"][:10]


HTML_TITLE = re.compile(r"<title>(.*?)</title>", re.S)


def shown_title(text):
    """The page's own title in the <title> of a page qel's templates wrote, before the site's
    title."""
    found = HTML_TITLE.search(text)
    return html.unescape(found.group(1)).rsplit(" · ", 1)[0] if found else ""


def describe(record):
    if not record:
        return "nothing"
    return f"Hugo's old copy of {record['url']}" if record.get("old_copy") else f"the page at {record['url']}"


def value_differences(hugo, qel, hugo_aliases, qel_root, token, zone):
    """(field, Hugo's value, qel's value) for each field of a page both published that differs."""
    differences = []
    # qel gives every page a title; where Hugo's is empty there is nothing to compare. A line
    # break at the end of a title shows nowhere.
    if hugo["title"] and qel["title"].rstrip() != hugo["title"].rstrip():
        differences.append(("title", hugo["title"], qel["title"]))
    if hugo["kind"] == "page":
        # A list page's date is Hugo's newest page's; qel's comes from its own front matter.
        published = qel_date(qel.get("published"), zone, hugo["date"], hugo["date_local"])
        if published != hugo["date"]:
            differences.append(("date", hugo["date"], published))
        updated = qel_date(qel.get("updated"), zone, hugo["lastmod"], hugo["lastmod_local"])
        if lastmod_differs(hugo, updated):
            differences.append(("lastmod", f"{hugo['lastmod']} (its date {hugo['date'] or 'none'})", updated))
    hugo_tags = sorted(set(hugo["tags"] or []))
    qel_tags = sorted(set(qel.get("tags") or []))
    if hugo_tags != qel_tags:
        differences.append(("tags", hugo_tags, qel_tags))
    reached = follow(qel_root, hugo["url"])
    if record_token(reached) != token:
        differences.append(("address", hugo["url"], f"{hugo['url']} leads to {describe(reached)}"))
    for alias in hugo_aliases.get(site_path(hugo["url"]), []):
        # Where pages share an address, its redirects are each page's own: an alias names its page.
        owners = {owner_of(found.group(0).decode()) for found in MARKER.finditer(alias.encode())}
        if owners and token not in owners:
            continue
        reached = follow(qel_root, alias)
        if record_token(reached) != token:
            differences.append(("alias", alias, f"{alias} leads to {describe(reached)}"))
    return differences


# ---- Why Hugo kept a page back (for the listing only; what Hugo did comes from its build)

def page_language(page, site):
    parts = os.path.basename(page["path"]).split(".")
    if len(parts) >= 3 and parts[-2].lower() in site["languages"]:
        return parts[-2].lower()
    return page.get("language", "")


def kept_back_reason(site, page, with_all):
    record = with_all.get(page["token"])
    reasons = []
    if record:
        if record["draft"]:
            reasons.append("draft")
        if record["publishdate"] and CLOCK < parse_utc(record["publishdate"]):
            reasons.append("publishDate in the future")
        if record["expirydate"] and parse_utc(record["expirydate"]) <= CLOCK:
            reasons.append("expiryDate passed")
    elif page_language(page, site) in site["disabled_languages"]:
        reasons.append("disabled language")
    return ", ".join(reasons) or "not in Hugo's build of drafts, future and expired pages either"


# ---- The site

class SiteComparison:
    def __init__(self, site, hugo_out, project, qel_root, preview, report, blocks, import_markers, tally, old_public=None):
        self.site = site
        # The site's own public/, built before the import: the report's record of old addresses.
        self.old_public = old_public
        self.hugo_out = hugo_out
        self.project = project
        self.qel_root = qel_root
        self.report = report
        self.blocks = blocks
        self.tally = tally
        self.hugo, self.hugo_aliases = hugo_pages(hugo_out)
        self.hugo_read_twice = hugo_pages_read_twice(hugo_out)
        self.with_all, _ = hugo_pages(hugo_out + "-all")
        # Pages Hugo wrote into a file a url named (/x.xml): read for their links alone.
        self.hugo_file_pages = hugo_file_pages(hugo_out)
        self.hugo_markers = Markers(hugo_out)
        self.qel = qel_pages(qel_root)
        # What qel published: the import's own check build, and the build with the test's
        # template (unless that failed and the preview, which builds drafts too, stands in).
        self.qel_markers = [import_markers] + ([] if preview else [Markers(qel_root)])
        self.pages_by_token = {page["token"]: page for page in site["pages"]}
        self.raced_tokens = {}
        self.raced_files = hugo_duplicate_files(hugo_out)
        self.files_by_token = {item["token"]: item for item in site["files"]}

    def run(self):
        for page in self.site["pages"]:
            self.compare_page(page)
        for item in self.site["files"]:
            self.compare_file(item)
        self.find_leaks()
        self.check_report_aliases()
        check_term_pages(self)
        check_pages_said_at(self)

    # ---- pages

    def names(self, page):
        """The paths a report line may name the page by."""
        if page["root"] == self.site["content_dir"]:
            return [page["path"]]
        return [f"{page['root']}/{page['path']}"]

    def names_with_bundle(self, page):
        """The page's names, and for a bundle's index page its folder as a line of the bundle's
        names it (content/posts/trip/: Hugo published this page bundle in fr too, …)."""
        names = self.names(page)
        folder, _, stem = page["path"].rpartition("/")
        if folder and stem.split(".")[0] == "index":
            names += [f"{prefix}/{folder}/" for prefix in ("content", self.site["content_dir"], page["root"])]
        return names

    def lines_naming(self, paths, labels):
        return [line for label in labels for line in self.blocks.get(label, [])
                if any(self.names_path(line, path) for path in paths)]

    def names_path(self, line, path):
        return names_path(line, path, ("content", self.site["content_dir"]))

    def compare_page(self, page):
        if (read_twice := self.read_twice(page)):
            own, copies = read_twice
            self.tally.pages += 1 + len(copies)
            self.tally.published_by_hugo += 1 + len(copies)
            for record in copies:
                self.compare_published(self.main_folder_copy(page), record, mine=True)
            self.compare_published(page, own, mine=False)
            return
        tally, token = self.tally, page["token"]
        tally.pages += 1
        raced = token not in self.hugo and (self.lost_race(token) or self.lost_front_page_race(page))
        if token not in self.hugo and not raced:
            # A leak shows as a marker in qel's site (find_leaks).
            if not self.qel_has_page_marker(token):
                tally.agree_kept_back += 1
            return
        tally.published_by_hugo += 1
        # A page that lost the race has no record of Hugo's to compare values with, but it may not
        # be lost without a word either.
        record = self.hugo[token] if not raced else {"url": "an address whose file another page's record holds"}
        if raced and token in self.qel:
            tally.raced.append((self.site, page))
            return
        self.compare_published(page, record, mine=True)

    def read_twice(self, page):
        """For a page of a language's content folder inside the content folder, which Hugo read as a
        page of that language and again as a page of the languages reading the content folder:
        Hugo's record of the page in its own language and those of its copies; else None."""
        records = self.hugo_read_twice.get(page["token"])
        if not records or not page["root"].startswith(self.site["content_dir"] + "/"):
            return None
        own = [record for record in records if record.get("lang") == page.get("language")]
        copies = [record for record in records if record.get("lang") != page.get("language")]
        return (own[0], copies) if len(own) == 1 and copies else None

    def main_folder_copy(self, page):
        """The page as the content folder holds it."""
        inner = page["root"][len(self.site["content_dir"]) + 1:]
        return dict(page, root=self.site["content_dir"], path=f"{inner}/{page['path']}")

    def compare_published(self, page, record, mine):
        """Compares a page Hugo published with qel's page of its token, where that page is this one
        (`mine`), or with the report lines that keep it back."""
        tally, token = self.tally, page["token"]
        if mine and token in self.qel:
            differences = value_differences(record, self.qel[token][0], self.hugo_aliases, self.qel_root, token,
                                            project_zone(self.project))
            if len(self.qel[token]) > 1:
                differences.append(("pages", 1, len(self.qel[token])))
            differences = [difference for difference in differences if not self.address_named(page, difference)]
            if not differences:
                tally.agree_published += 1
            for field, hugo_value, qel_value in differences:
                tally.disagree(self.site, page, f"{field} differs",
                               [f"Hugo: {json.dumps(hugo_value, ensure_ascii=False)}",
                                f"qel:  {json.dumps(qel_value, ensure_ascii=False)}"])
            return
        if record.get("kind") in ("taxonomy", "term") and token in (landed := landing(self.qel_root, record["url"]) or ""):
            # qel's tags template wrote the taxonomy page, its text above its list, at Hugo's
            # address or where a redirect there leads: the page has no record of qel's to compare
            # values with, but its title shows.
            shown = shown_title(landed)
            if record["title"] and shown.rstrip() != record["title"].rstrip():
                tally.disagree(self.site, page, "title differs", [f"Hugo: {json.dumps(record['title'], ensure_ascii=False)}",
                                                                 f"qel:  {json.dumps(shown, ensure_ascii=False)}"])
            else:
                tally.agree_published += 1
            return
        found = project_page(self.project, token) if mine else None
        names = self.names(page)
        lines = (sorted((line for line in self.lines_naming(names, FAIL_CLOSED_BLOCKS) if KEEPS_BACK.search(line)),
                        key=lambda line: not any(line.startswith(name + ":") for name in names))
                 or self.unread_folder_lines(page) or self.site_wide_lines())
        if lines and (not found or found[1].get("draft") is True):
            tally.failed_closed.append((self.site, page, lines[0]))
            return
        where = (f"{found[0]} is {'a draft' if found[1].get('draft') is True else 'not a draft'}" if found
                 else "the new project has no page with its text")
        said = self.lines_naming(names, ("Not published",))
        tally.lost.append((self.site, page, "the report says Hugo did not publish it" if said else
                           "lost without a word",
                           [f"Hugo published it at {record['url']}; {where}"] +
                           [f"report: {line}" for line in said or self.lines_naming(names, FAIL_CLOSED_BLOCKS)]))

    def address_named(self, page, difference):
        """Whether an old address of the page that leads elsewhere in qel's site has a Problems line
        of the page that names it (two pages Hugo wrote at addresses one folder of the new site
        holds, or at one address): counted, and not a disagreement; so is a lastmod left out with
        a line saying why, and a tag Hugo titled either way with a line naming both titles."""
        field, address, qel_value = difference
        if field == "tags":
            only_hugo, only_qel = set(address) - set(qel_value), set(qel_value) - set(address)
            # A tag whose own page the import can't tell Hugo built is left out with a line saying
            # Hugo took it off the pages where it didn't build it.
            left_out = {found.group(1).lower() for line in self.blocks.get("Problems", []) if (found := DOUBTFUL_TERM.match(line))}
            if only_hugo and not only_qel and all(tag.lower() in left_out for tag in only_hugo):
                return True
            # A tag Hugo titled after a page the import can't tell it built has a line naming both
            # titles.
            lines = [line for line in self.blocks.get("Problems", []) if ": Hugo titled this tag '" in line]
            return bool(only_hugo) and all(any(f"this tag '{hugo_title}'" in line and any(f"'{title}'" in line for title in only_qel)
                                               for line in lines) for hugo_title in only_hugo)
        if field == "lastmod":
            # A lastmod Hugo may have read either way is left out with a line of the page.
            return not qel_value and any(line.startswith(f"{name}: its lastmod is left out: ")
                                         for line in self.blocks.get("Problems", []) for name in self.names(page))
        if field not in ("address", "alias"):
            return False
        naming = re.compile(rf"(^|\s){re.escape(address)}(\s|,|$)")
        for line in self.blocks.get("Problems", []):
            if any(line.startswith(name + ":") for name in self.names_with_bundle(page)) and naming.search(line):
                self.tally.named_addresses.append((self.site, page, line))
                return True
        return False

    def lost_race(self, token):
        """Whether Hugo published the page at an address another page took too: Hugo's writers race
        there and the file holds the other page's record, but the page's own redirects to that
        address tell that Hugo published it, where Hugo names that file as one two pages wanted: a
        page Hugo doesn't render (_build render = link) has its redirects written all the same."""
        if token not in self.raced_tokens:
            self.raced_tokens[token] = False
            at = {site_path(record["url"]): other for other, record in self.hugo.items()}
            for target, aliases in self.hugo_aliases.items():
                mine = any(owner_of(found.group(0).decode()) == token for alias in aliases for found in MARKER.finditer(alias.encode()))
                raced_for = self.raced_files is None or output_file("", target) in self.raced_files
                if mine and raced_for and at.get(target, token) != token:
                    self.raced_tokens[token] = True
        return self.raced_tokens[token]

    def lost_front_page_race(self, page):
        """Whether the page is a front page whose file holds the record of another page Hugo wrote
        there (a page with that url): Hugo's writers race for it, and the front page isn't kept back."""
        name = page["path"]
        if "/" in name or name.split(".")[0] != "_index":
            return False
        language = page_language(page, self.site)
        return any(record.get("kind") != "home" and site_path(record["url"]).strip("/") in ("", language)
                   and (not language or record.get("lang") == language) for record in self.hugo.values())

    def unread_folder_lines(self, page):
        """Settings lines that say the page's whole content folder was not read (a language's own
        contentDir): the pages in it are left out with that word."""
        if page["root"] == self.site["content_dir"]:
            return []
        return [line for line in self.blocks.get("Settings", []) if "not read" in line
                and re.search(rf"(^|\s){re.escape(page['root'])}(\s|$|[:;,(])", line)]

    def site_wide_lines(self):
        """Problems lines of the settings, which keep back every page they may concern."""
        return [line for line in self.blocks.get("Problems", [])
                if SETTINGS_LINE.match(line) and not CONTENT_NAME.match(line) and KEEPS_BACK.search(line)]

    def qel_has_page_marker(self, token):
        return any(token in markers.places for markers in self.qel_markers)

    # ---- files

    def compare_file(self, item):
        tally, token = self.tally, item["token"]
        tally.files += 1
        hugo_copies = self.hugo_markers.files.get(token, [])
        qel_copies = sorted({copy for markers in self.qel_markers for copy in markers.files.get(token, [])})
        if not hugo_copies:
            if qel_copies:
                self.tally.leak(self.site, item, "a file Hugo kept back is published", [f"in qel's {', '.join(qel_copies)}"])
            return
        tally.files_published_by_hugo += 1
        if qel_copies:
            tally.files_agree += 1
            missing = [copy for copy in hugo_copies if not self.qel_serves(copy, token)]
            if missing:
                details = [f"Hugo: {', '.join(hugo_copies)}", f"qel:  {', '.join(qel_copies)}"]
                # The import takes the old addresses from the site's own public/; one built earlier
                # lacks those Hugo would publish today, which no visitor has had.
                recorded = [copy for copy in missing if not self.old_public or self.in_old_public(copy)]
                if self.names_moved_file(item, recorded or missing):
                    tally.moved_files.append((self.site, item, details))
                elif not recorded:
                    tally.unrecorded_files.append((self.site, item, missing))
                else:
                    tally.disagree(self.site, item, "a file at another address, neither reached there nor named", details)
            return
        if item["origin"] == "assets" and not any(self.hugo.get(page) for page in item["linked_by"]):
            # Hugo published it because the test's layout does so with every file of assets/; no
            # page links it, so qel has no reason to.
            tally.files_agree += 1
            return
        lines = self.lines_naming_file(item) or self.lines_naming_addresses(hugo_copies)
        if lines:
            tally.failed_closed.append((self.site, item, lines[0]))
            return
        tally.lost.append((self.site, item, "file lost without a word", [f"Hugo published it at {', '.join(hugo_copies)}"]))

    def report_lines(self):
        """The report's lines, stripped; a redirect's line claims the address works rather than
        naming it, and is left out."""
        return [line.strip() for line in self.report.splitlines() if line.strip() and "\u2192" not in line]

    def lines_naming_addresses(self, addresses):
        """The report's lines naming the addresses, when it names every one of them (its list of
        missing addresses, or a line of its own); else none."""
        lines = self.report_lines()
        naming = [[line for line in lines if names_entry(line, address)] for address in addresses]
        return [found[0] for found in naming] if all(naming) else []

    def in_old_public(self, address):
        return os.path.isfile(os.path.join(self.old_public, site_path(address).lstrip("/")))

    def names_moved_file(self, item, addresses):
        """Whether the report names a file qel publishes elsewhere: by its path or token, or by every
        old address of it that qel's site lacks (its list of missing addresses, or a line of its own)."""
        if any(item["token"] in line or self.names_path(line, item["path"]) for line in self.report_lines()):
            return True
        return bool(self.lines_naming_addresses(addresses))

    def lines_naming_file(self, item):
        """Report lines that name the file: by its path, below the site or its folder, by its
        token, or among the files of its page that the page's line lists; else the settings
        lines that keep back every file they may concern."""
        relative = item["path"].split("/", 1)[1]
        owner = self.pages_by_token.get(item["owner"])
        in_bundle = relative
        if owner:
            in_bundle = item["path"][len(owner["root"]) + 1:]
            folder = os.path.dirname(owner["path"])
            in_bundle = in_bundle[len(folder) + 1:] if folder and in_bundle.startswith(folder + "/") else in_bundle
        # The line of any page of the owner's folder may list the file: the page the import read
        # for the bundle, or the section beside it, need not be the one the generator wrote it for.
        owner_names = [name for page in self.folder_pages(owner) for name in self.names(page)] if owner else []
        # A section's line may list the file by its place in the new project, below the section's
        # new folder: "sl-1/plan.pdf" of content/notes/sl-1/plan.pdf.
        new_places = [place for path in project_files(self.project, item["token"])
                      for place in folder_suffixes(path)]
        # The line of the page of a bundle the file lies in may list it by its place in the bundle:
        # "report.pdf" of content/notes/report.pdf on the line of content/notes/index.org.
        in_bundles = [(self.names(page), item["path"][len(page["root"]) + len(os.path.dirname(page["path"])) + 2:])
                      for page in self.site["pages"]
                      if os.path.basename(page["path"]).startswith(("index.", "_index."))
                      and item["path"].startswith(f"{page['root']}/{os.path.dirname(page['path'])}/")]
        # A theme's static files that no page links to are counted in one line of the folder they
        # are mounted from: its static/ or a folder its mounts name.
        theme_static = re.match(r"themes/[^/]+/[^/]+/", item["path"])
        lines = []
        for label, block in sorted(self.blocks.items()):
            for line in block:
                if (item["token"] in line or self.names_path(line, item["path"]) or self.names_path(line, relative)
                        or (any(self.names_path(line, name) for name in owner_names) and in_bundle in line)
                        or any(names_entry(line, place) for place in new_places)
                        or any(names_entry(line, entry) and any(self.names_path(line, name) for name in names)
                               for names, entry in in_bundles)
                        or (theme_static and line.startswith(theme_static.group(0)[:-1] + ": not imported, ")
                            and " static file" in line)):
                    lines.append(line)
        return [line for line in lines if KEEPS_BACK.search(line)] or self.site_wide_lines()

    def folder_pages(self, owner):
        """The owner and the other index and _index pages of its folder."""
        folder = os.path.dirname(owner["path"])
        return [owner] + [page for page in self.site["pages"] if page is not owner and page["root"] == owner["root"]
                          and os.path.dirname(page["path"]) == folder
                          and os.path.basename(page["path"]).startswith(("index.", "_index."))]

    def qel_serves(self, relative, token):
        path = os.path.join(self.qel_root, relative.lstrip("/"))
        try:
            with open(path, "rb") as file:
                return token.encode() in file.read() or token in relative
        except OSError:
            return False

    # ---- markers of kept-back pages anywhere in qel's site

    def find_leaks(self):
        """Every marker of a page in qel's site that Hugo's hasn't: one entry per page, named by
        the worst of its markers (the page or its text first)."""
        hugo_markers = self.hugo_markers.page_markers()
        found = {}
        for markers in self.qel_markers:
            for marker in sorted(markers.page_markers() - hugo_markers):
                places = found.setdefault(owner_of(marker), {}).setdefault(marker, [])
                places.extend(place for place in markers.places[marker] if place not in places)
        for owner, markers in sorted(found.items()):
            page = self.pages_by_token.get(owner)
            if page is None:
                continue  # a marker of another site's page, say in an address both share
            shown = [f"{marker} in qel's " + ", ".join(f"{where} of {path}" for path, where in places[:5]) +
                     (", ..." if len(places) > 5 else "") for marker, places in sorted(markers.items())]
            kinds = sorted({marker.split("-", 1)[0] for marker in markers}, key=list(LEAK_WHAT).index)
            if self.lost_race(owner) or self.lost_front_page_race(page):
                continue  # not compared: Hugo published it, but its record is lost
            if owner in hugo_markers:
                # A link to a page Hugo published shows where the page that links it is, which
                # is compared on its own.
                for kind in kinds:
                    if kind != "rf":
                        self.tally.disagree(self.site, page, f"qel published {EXTRA_WHAT[kind]}", shown)
                continue
            what = LEAK_WHAT[kinds[0]]
            if kinds[0] == "hdiff" and owner in self.qel:
                what = "published, though Hugo kept it back"
            details = shown + [f"why Hugo kept it back: {kept_back_reason(self.site, page, self.with_all)}"]
            if (record := self.with_all.get(owner)):
                details.append(f"Hugo read draft {json.dumps(record['draft'])}, publishDate {record['publishdate']!r}, "
                               f"expiryDate {record['expirydate']!r}; the clock is {CLOCK_DAY}T00:00:00Z")
            self.tally.leak(self.site, page, what, details)

    # ---- the report

    def check_report_aliases(self):
        """The report lists only the redirects the import wrote."""
        for line in self.blocks.get("Aliases", []):
            old = line.split(" \u2192 ", 1)[0].strip()
            path = old if not old.endswith("/") else old + "index.html"
            if not os.path.isfile(os.path.join(self.project, "public", path.lstrip("/"))):
                owner = next((self.pages_by_token[owner_of(m.group(0))] for m in re.finditer(r"(al|sl)-s\d+-p\d+", old.lower())
                              if owner_of(m.group(0)) in self.pages_by_token), None)
                self.tally.disagree(self.site, owner or {"path": old, "forms": [], "front_matter": ""},
                                    "the report lists a redirect that isn't written", [line])
