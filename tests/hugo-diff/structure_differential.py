#!/usr/bin/env python3
"""The site-structure differential test of `qel import hugo`: generated Hugo sites
(generate_structure.py) are built by Debian's hugo with a layout that writes, at every address,
which page Hugo put there; then each site is imported and built by qel. Every address Hugo wrote
must be reached in qel's site at the same file: each page and each redirect page of an alias with
the same page, directly or through redirect pages; each other file (a file of a page bundle, a
feed, a sitemap) as a file there, a bundle's file with the same bytes. Or else it must be named
in the import report, by its address or by its source file. An address that is neither is lost
without a word, and fails the test. So does an address the report names where qel has a page
Hugo didn't write there (the text of a page Hugo never published, or another page), and a line of
the report that leaves an alias out because a page is at its address where that page isn't.

    structure_differential.py --qel build/src/qel [--seed 1] [--sites 70] [--work DIR] [--keep] [--jobs N] [--json FILE]

It also fails a site whose import exits 0 though a plain `qel build` of the new project fails,
whose import exits 1 (nothing these sites link led nowhere on Hugo's), or whose qel build fails.

Prints the counts, and each lost address with its source file, where qel put that page, the
settings of its site and the page's front matter. Exit status: 0 when nothing is lost without a
word and every import and build passes, 1 otherwise, 77 when hugo is not installed.
"""

import concurrent.futures
import html
import json
import os
import re
import shutil
import sys
import tempfile
import tomllib
import unicodedata
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
# The test leaves no compiled files in the source tree.
sys.dont_write_bytecode = True
import generate_structure  # noqa: E402
from diff_read import REFRESH, pages_said_at, pages_said_shown, qel_record, read_text, walk_files  # noqa: E402
from differential import Failure, argument_parser, build_site, finish, prepare_work, preview_site, programs, run  # noqa: E402

SITE_ADDRESS = generate_structure.SITE_ADDRESS
TOKEN = re.compile(generate_structure.TOKEN_PREFIX + r"-s\d+-f\d+")
# Redirect pages are followed this many times before an address counts as going nowhere.
HOPS = 6


# ---- Addresses and files

def address_of(relative):
    """The address a file of the output folder answers ('/' + path, an index.html left out)."""
    if relative == "index.html" or relative.endswith("/index.html"):
        return "/" + relative[: -len("index.html")]
    return "/" + relative


def file_of(root, path):
    """The file of the output folder that a web server sends for a path, as a path relative to
    it; None when there is none."""
    relative = path.lstrip("/")
    if relative == "" or relative.endswith("/"):
        relative += "index.html"
    if os.path.isfile(os.path.join(root, relative)):
        return relative
    folder_index = relative.rstrip("/") + "/index.html"
    if os.path.isfile(os.path.join(root, folder_index)):
        return folder_index
    return None


def redirect_target(relative, text, base_path):
    """Where a redirect page sends the browser, as a path below the site's base path; None when it
    is not a redirect page or leads outside the site."""
    refresh = REFRESH.search(text)
    if not refresh:
        return None
    here = SITE_ADDRESS + base_path + urllib.parse.quote(relative, safe="/")
    target = urllib.parse.urljoin(here, html.unescape(refresh.group(1)).strip())
    parts = urllib.parse.urlsplit(target)
    if f"{parts.scheme}://{parts.netloc}" != SITE_ADDRESS:
        return None
    path = urllib.parse.unquote(parts.path)
    return path[len(base_path) - 1:] if path.startswith(base_path) else None


def follow(root, relative, base_path, read_record):
    """(record, redirects followed, its file) for the page a file of the output folder leads to;
    the record is None when it leads nowhere."""
    for hops in range(HOPS):
        text = read_text(os.path.join(root, relative))
        if text is None:
            return None, hops, relative
        record = read_record(text)
        if record is not None:
            return record, hops, relative
        path = redirect_target(relative, text, base_path)
        if path is None or (target := file_of(root, path)) is None:
            return None, hops + 1, relative
        relative = target
    return None, HOPS, relative


def hugo_record(text):
    if not text.startswith("{"):
        return None
    try:
        return json.loads(text)
    except json.JSONDecodeError:
        return None


def page_token(record):
    tokens = TOKEN.findall((record or {}).get("content") or "")
    return tokens[0] if tokens else None


def site_path(address, base_path):
    """The path below the site's base path of one of its addresses; None for another site's."""
    start = SITE_ADDRESS + base_path
    return address[len(start) - 1:] if address.startswith(start) else None


def hugo_pages_by_file(root, base_path):
    """Every page Hugo made, by the file its address gives, from the list its front pages write:
    where two pages want one file, Hugo writes either of them, not always the same. And the pages
    by the names of their bundle's files."""
    pages, bundle_files = {}, {}
    for path, relative in walk_files(root):
        record = hugo_record(read_text(path) or "") if relative.endswith(".html") else None
        for page in (record or {}).get("all", []):
            if (path := site_path(page["address"], base_path)) is not None:
                # An address may hold escapes, and a file name a '%' of its own.
                for file in {output_file(path), output_file(urllib.parse.unquote(path))}:
                    if page not in pages.setdefault(file, []):
                        pages[file].append(page)
            for name in page.get("resources") or []:
                if page not in bundle_files.setdefault(name, []):
                    bundle_files[name].append(page)
    return pages, bundle_files


def bundle_page(relative, pages, base_path):
    """Which of the pages whose bundles hold a file of that name Hugo published it for: the one
    whose address is the file's folder (an address ending in .html with or without it), else the
    only one."""
    folder = "/" + os.path.dirname(relative)
    for page in pages:
        path = urllib.parse.unquote(site_path(page["address"], base_path) or "").rstrip("/")
        if folder in (path, path.removesuffix(".html")):
            return page
    return pages[0] if len(pages) == 1 else None


def output_file(path):
    """The output file of a page's address: a folder's index.html, or the named file."""
    relative = path.lstrip("/")
    if relative == "" or relative.endswith("/"):
        return relative + "index.html"
    return relative if "." in relative.rsplit("/", 1)[-1] else relative + "/index.html"


def base_path_of(url):
    path = urllib.parse.urlsplit(url or "").path or "/"
    return path if path.endswith("/") else path + "/"


# ---- What the import report names

# Lines that say what the import read or claim that an address works: a page named there is not
# thereby named as moved or lost.
READ_OR_WORKS = r"^(Imported |  Settings |  Files |Old addresses: |Build: )|→"
FILE_CLAIMS = re.compile(READ_OR_WORKS)
# Nor in a line that says Hugo did not publish a page. (Such a note may still name the page's
# files, which Hugo did publish, as not published here.)
CLAIMS = re.compile(READ_OR_WORKS + r"|Hugo didn't publish|Hugo did not publish")


def naming_lines(report, claims=CLAIMS):
    return [line for line in report.splitlines() if line.strip() and not claims.search(line)]


# Notes that name pages besides the one they are about: "A and B want the same folder; A got
# content/…/" moves A alone, and "P: alias X left out, Q is at that address" drops an alias of P.
SAME_FOLDER = re.compile(r"\bwant the same folder; ")
ALIAS_LEFT_OUT = re.compile(r": alias .+ left out\b")


def page_part(line, redirect):
    """The part of a report line that names pages whose old addresses it is about: for a redirect
    page, the page an alias note is about; for a page's own address, no alias note."""
    if (moved := SAME_FOLDER.search(line)) is not None:
        return line[moved.end():]
    if (alias := ALIAS_LEFT_OUT.search(line)) is not None:
        return line[:alias.start()] if redirect else ""
    return line


def mentions(lines, text, case_sensitive=True):
    """Lines that hold `text` as a whole word: after the start, white space, a quote, a bracket or
    a '/', before the end, white space or punctuation. Returns the matching lines."""
    pattern = re.compile(r"(?:^|(?<=[\s'\"(/]))" + re.escape(text) + r"(?=$|[\s'\",;:)])",
                         0 if case_sensitive else re.IGNORECASE)
    return [line for line in lines if pattern.search(line)]


def address_forms(address):
    forms = {address, urllib.parse.quote(address, safe="/")}
    if address.endswith("/"):
        forms |= {form + "index.html" for form in list(forms)}
    return forms


# A line that says a setting moves or keeps back every page of the site names them all.
EVERY_PAGE = re.compile(r"\b(every|all) pages?\b", re.IGNORECASE)


def source_mentions(lines, path, content_dirs, case_sensitive, redirect):
    """Lines that name a file or folder below a content folder: its path below the folder, alone or
    after the name of one of `content_dirs` (the report may show either)."""
    flags = 0 if case_sensitive else re.IGNORECASE
    pattern = re.compile(r"(?:^|(?<=[\s'\"(]))(\S*?)" + re.escape(path) + r"(?=$|[\s'\",;:)])", flags)
    found = []
    for line in lines:
        for match in pattern.finditer(page_part(line, redirect)):
            prefix = match.group(1)
            if prefix == "" or any(prefix == folder + "/" or prefix.endswith("/" + folder + "/") for folder in content_dirs):
                found.append(line)
                break
    return found


def loose(text):
    """A path without case, accents or marks: how a section's folder in the new project, made from
    its Hugo folder by slugs, may still be recognised."""
    decomposed = unicodedata.normalize("NFKD", text.lower())
    return "".join(char for char in decomposed if char.isalnum() or char == "/")


def bundle_file_mentions(lines, relative):
    """Lines that name a file of a page bundle by its name and, in some form, the folder of its
    address (a headless bundle's page is in no list of Hugo's, so its source is not known)."""
    folder, _, name = relative.rpartition("/")
    key = "/" + loose(folder).strip("/") + "/"
    return [line for line in mentions(lines, name) if key in "/" + loose(line)]


def new_folder_mentions(lines, folder):
    """Lines that name the new project's folder of a Hugo section folder (content/ and its slug)."""
    key = loose(folder).strip("/")
    return [line for line in lines
            if any(loose(found).strip("/") == key for found in re.findall(r"(?<!\S)content/(\S+)/", line))]


def folder_not_read(lines, content_dirs, site_dirs):
    """Lines that say a content folder is not read, which names every page in it: in a clause
    with "not read", the last of the site's content folders named before it."""
    found = []
    for line in lines:
        for clause in line.split(";"):
            if "not read" not in clause:
                continue
            words = [os.path.normpath(word.strip("'\"(),:")) for word in clause.split("not read")[0].split()]
            named = next((word for word in reversed(words) if word in site_dirs), None)
            if named in content_dirs:
                found.append(line)
                break
    return found


def naming(lines, address, base_path, source, site_dirs, redirect=False):
    """The report lines that name an address, or the source of its page: (its file or section
    folder below its content folder, or None for a front page; the content folders it may be in;
    whether the path is a folder as Hugo shows it, lower-cased)."""
    path, content_dirs, folder_only = source
    found = [line for line in lines if EVERY_PAGE.search(line)]
    forms = address_forms(address) | address_forms(base_path.rstrip("/") + address)
    for form in sorted(forms):
        found += [line for line in mentions(lines, form) if line not in found]
    found += [line for line in folder_not_read(lines, content_dirs, site_dirs) if line not in found]
    if path:
        found += [line for line in source_mentions(lines, path, content_dirs, not folder_only, redirect)
                  if line not in found]
    if path and folder_only:
        found += [line for line in new_folder_mentions(lines, path) if line not in found]
    return found


# ---- One site

class Result:
    def __init__(self, site):
        self.site = site
        self.hugo_failure = None  # hugo could not build the site: nothing to compare
        self.refusal = None  # the import stopped with an error, which the user sees
        self.build_failure = None  # qel build failed; compared in the preview's output
        self.import_status = None  # the import's exit status, where it made a project
        self.plain_errors = None  # errors of a plain qel build of the project the import made
        self.report = ""
        self.claims_all = False  # the report says every old address works
        self.entries = []  # one per address Hugo wrote
        self.false_lines = []  # report lines that say a page is somewhere it isn't


def source_of(site, site_folder, record):
    """Where the page Hugo wrote comes from: (path below its content folder, the content folders
    it may be in, whether it is a section's folder as Hugo shows it, lower-cased), and the path
    to show; a page Hugo made without a file or folder (a front page) has no path."""
    file = record.get("file") or ""
    if file:
        relative = os.path.relpath(file, site_folder).replace(os.sep, "/")
        return content_source(site, relative), relative
    language_dir = site["language_dirs"].get(record.get("lang"))
    content_dirs = [language_dir] if language_dir else site["content_dirs"]
    if record.get("kind") == "section" and record.get("sections"):
        folder = record["sections"].strip("/") + "/"
        return (folder, content_dirs, True), f"the folder {folder}"
    return (None, content_dirs, False), ""


def content_source(site, relative):
    """A file of the site (`relative` to its folder) as a source: its path below its content folder."""
    for folder in sorted(site["content_dirs"], key=len, reverse=True):
        if relative.startswith(folder + "/"):
            return relative[len(folder) + 1:], [folder], False
    return relative, [""], False


# The generator writes each file of a page bundle as one line naming the bundle's folder.
BUNDLE_FILE_TEXT = re.compile(rb"a file of (.+)\n")


def bundle_file_source(site_folder, data, name):
    """The file of the site a file Hugo wrote was copied from, as its bytes tell (relative to the
    site's folder); None for a file of another kind. Hugo shares a bundle's files out to the other
    languages' versions of its page, whose content folders may be others than the file's."""
    match = BUNDLE_FILE_TEXT.fullmatch(data)
    if not match:
        return None
    relative = f"{match.group(1).decode()}/{name}"
    return relative if os.path.isfile(os.path.join(site_folder, relative)) else None


def reached(hugo, qel):
    """Whether qel's page is the page Hugo wrote: the same content file by its token; for a page
    Hugo made without a file (a front page or a section), a page of qel's own making there."""
    if qel is None or qel.get("draft"):
        return False
    token = page_token(hugo)
    return page_token(qel) == token


def qel_addresses(root):
    """Where qel put each content file's page, by token."""
    where = {}
    for path, relative in walk_files(root):
        if relative.endswith(".html"):
            record = qel_record(read_text(path))
            if record and (token := page_token(record)):
                where.setdefault(token, []).append(address_of(relative.lstrip("/")))
    return where


def check_site(site, sites, work, hugo, qel):
    result = Result(site)
    name = site["name"]
    site_folder = os.path.join(sites, name)
    hugo_out = os.path.join(work, "hugo", name)
    project = os.path.join(work, "qel", name)
    shutil.copytree(os.path.join(HERE, "structure-layouts"), os.path.join(site_folder, "layouts"))
    built = run([hugo, "--quiet", "-s", site_folder, "-d", hugo_out, "--clock", f"{generate_structure.CLOCK_DAY}T00:00:00Z"])
    if built.returncode != 0:
        result.hugo_failure = (built.stdout.strip().splitlines() or ["no output"])[0][:300]
        return result
    if site.get("hugo_public"):
        shutil.copytree(hugo_out, os.path.join(site_folder, "public"))
    imported = run([qel, "import", "hugo", site_folder, project, "--today", generate_structure.CLOCK_DAY, "--hints", "off"])
    published = None
    if imported.returncode not in (0, 1) or not os.path.isdir(os.path.join(project, "templates")):
        result.refusal = f"qel import hugo stopped ({imported.returncode}): {imported.stdout.strip()[-300:]}"
    else:
        result.report = imported.stdout
        result.import_status = imported.returncode
        result.plain_errors = build_site(qel, project)
        published = build_project(qel, project, site["number"], result)
    compare(site, site_folder, hugo_out, project, published, result)
    return result


def build_project(qel, project, number, result):
    """Builds the imported project with the page template that records each page (the front
    matter differential's); the output folder."""
    for template in ("page.html", "list.html"):
        shutil.copy(os.path.join(HERE, "qel-page.html"), os.path.join(project, "templates", template))
    errors = build_site(qel, project)
    if errors is None:
        return os.path.join(project, "public")
    # A user sees the errors, and the test fails; the addresses are still compared where the
    # preview, which goes on past errors, built the project (drafts count as not reached).
    result.build_failure = "; ".join(errors[:2])
    try:
        return preview_site(qel, project, 21000 + number * 7 % 20000)
    except Failure as failure:
        result.refusal = f"qel build failed and so did the preview: {failure}"
        return None


def build_findings(result):
    """What fails a site whatever its addresses: the import exits 0 though a plain `qel build` of
    the new project fails, or exits 1 (no link of these sites led nowhere on Hugo's, so no error
    is Hugo's site's own), or qel's build fails."""
    name, found = result.site["name"], []
    if result.import_status == 0 and result.plain_errors:
        found.append(f"{name}: the import exits 0, but a plain qel build of the new project fails")
    if result.import_status == 1:
        found.append(f"{name}: the import exits 1 on errors Hugo's site didn't have")
    if result.build_failure:
        found.append(f"{name}: qel build fails")
    return found


def report_findings(result):
    """Where the report isn't true: an address it names where qel has a page Hugo didn't write
    there, and a line that says a page is at an address where it isn't."""
    name = result.site["name"]
    return ([f"{name} {entry['address']}: named, but qel has {entry['leak']} there" for entry in result.entries
             if entry.get("leak")] + [f"{name}: untrue: {line}" for line in result.false_lines])


def redirect_kind(relative, record):
    """A redirect page Hugo wrote: an alias of a page, or Hugo's own redirect from the site's root
    to the default language's front page (or from that language's root to the site's)."""
    if record.get("kind") == "home" and re.fullmatch(r"([a-z]{2}/)?index\.html", relative):
        return "language redirect"
    return "alias"


def unique_pages(pages):
    seen, unique = set(), []
    for page in pages:
        key = (page.get("kind"), page.get("lang"), page.get("file"), page.get("sections"), page_token(page))
        if key not in seen:
            seen.add(key)
            unique.append(page)
    return unique


# The kinds of Hugo's pages that have feeds.
LIST_KINDS = ("home", "section", "taxonomy", "term")


class Comparison:
    """What one site's comparison reads: Hugo's output and pages, qel's output and its report."""

    def __init__(self, site, site_folder, hugo_out, project, qel_root, report):
        self.site, self.site_folder, self.hugo_out, self.qel_root = site, site_folder, hugo_out, qel_root
        self.hugo_base = base_path_of(site["base_url"])
        self.qel_base = "/"
        if qel_root:
            with open(os.path.join(project, "qel.toml"), "rb") as file:
                self.qel_base = base_path_of(tomllib.load(file).get("base-url"))
        self.lines = naming_lines(report)
        self.file_lines = naming_lines(report, FILE_CLAIMS)
        # Addresses the report says show another page now (whether they do is checked by
        # false_said_at): qel's page there is no leak.
        self.said_shown = {address for _, address, _ in pages_said_shown(report)}
        self.by_file, self.bundle_files = hugo_pages_by_file(hugo_out, self.hugo_base)
        self.published = {page_token(page) for pages in self.by_file.values() for page in pages} - {None}
        self.where = None

    def named_by(self, address, sources, redirect=False):
        return [line for source in sources
                for line in naming(self.lines, address, self.hugo_base, source, self.site["content_dirs"], redirect)]

    def note_lost(self, entry, pages):
        entry["outcome"] = "lost"
        if self.where is None:
            self.where = qel_addresses(self.qel_root)
        entry["qel_has_it_at"] = sorted({address for page in pages for address in self.where.get(page_token(page), [])})

    def page(self, relative):
        """A page or redirect page Hugo wrote. Where two pages, or a page and an alias, want one
        file, Hugo writes either, not always the same: each of them counts."""
        record, hops, target = follow(self.hugo_out, relative, self.hugo_base, hugo_record)
        own = self.by_file.get(relative, [])
        pages = unique_pages(own + ([record] if record else []) + self.by_file.get(target, []))
        redirect = not own and hops > 0
        entry = {"address": address_of(relative), "group": "redirects" if redirect else "pages"}
        if not pages:
            entry["outcome"] = "hugo's redirect leads nowhere"
            return entry
        first = pages[0]
        sources = [source_of(self.site, self.site_folder, page) for page in pages]
        entry.update(what=redirect_kind(relative, first) if redirect else first.get("kind"), lang=first.get("lang"),
                     source=" or ".join(dict.fromkeys(shown for _, shown in sources if shown)), token=page_token(first))
        if self.qel_root is None:
            entry["outcome"] = "refused"
            return entry
        qel, qel_hops, landed = follow(self.qel_root, relative, self.qel_base, qel_record)
        if any(reached(page, qel) for page in pages) or self.tag_page_reached(pages, landed):
            entry["outcome"] = "reached by a redirect" if qel_hops else "reached"
            return entry
        named = self.named_by(entry["address"], [source for source, _ in sources], redirect)
        if named:
            entry["outcome"], entry["named_by"] = "named", named[0].strip()
            if (leak := self.leak(qel)) is not None and entry["address"] not in self.said_shown:
                entry["leak"] = leak
            return entry
        self.note_lost(entry, pages)
        entry["front_matter"] = next((item["front_matter"] for item in self.site["content"]
                                      if item["path"] == sources[0][1]), None)
        return entry

    def tag_page_reached(self, pages, landed):
        """Whether qel's tags template wrote Hugo's taxonomy or term page where the address leads
        (it has no record of the page): a page there, that holds the text of Hugo's page where
        Hugo's had a content file."""
        text = read_text(os.path.join(self.qel_root, landed)) or ""
        if not text or REFRESH.search(text):
            return False
        return any(page.get("kind") in ("taxonomy", "term") and (page_token(page) or "") in text for page in pages)

    def leak(self, qel):
        """What qel has at an address the report names, where it has a page Hugo didn't write
        there: the text of a page Hugo never published, or another page Hugo published
        elsewhere. None for nothing, a draft, or a page of qel's own making."""
        token = page_token(qel)
        if qel is None or qel.get("draft") or token is None:
            return None
        return "another page" if token in self.published else "text Hugo never published"

    def list_pages(self, folder):
        """The list page a feed or sitemap of `folder` belongs to, which Hugo may have written as a
        .html file beside it (and another page, named index, to index.html in the folder): by its
        address, else by the record in the file Hugo wrote (Hugo gives a folder named a%41b the
        address aAb, but writes its page to a%41b.html)."""
        files = self.list_page_files(folder)
        for file in files:
            if pages := [page for page in self.by_file.get(file, []) if page.get("kind") in LIST_KINDS]:
                return pages
        for file in files:
            record = hugo_record(read_text(os.path.join(self.hugo_out, file)) or "")
            if record and record.get("kind") in LIST_KINDS:
                return [record]
        return []

    def list_page_files(self, folder):
        """The files Hugo may have written the list page of `folder` to."""
        return [os.path.join(folder, "index.html").lstrip("/"), folder + ".html"]

    def file(self, relative):
        """Another file Hugo wrote: a file of a page bundle, reached by the same bytes at the same
        place; or a feed or sitemap of Hugo's making, reached by an XML file there."""
        with open(os.path.join(self.hugo_out, relative), "rb") as file:
            data = file.read()
        xml = data.lstrip().startswith(b"<?xml")
        entry = {"address": address_of(relative), "group": "files"}
        name = os.path.basename(relative)
        page = bundle_page(relative, self.bundle_files.get(name, []), self.hugo_base)
        if page:
            (path, folders, _), shown = source_of(self.site, self.site_folder, page)
            folder = (path or "").rpartition("/")[0]
            sources = [((f"{folder}/" if folder else "") + name, folders, False)]
            entry.update(what="file of a page", lang=page.get("lang"), source=os.path.join(os.path.dirname(shown), name))
        else:
            pages = self.list_pages(os.path.dirname(relative))
            # Without a list page there (a list Hugo wrote as a .html file, a language's redirect)
            # the file is named by its address alone.
            sources = [source_of(self.site, self.site_folder, page)[0] for page in pages] or [(None, [], False)]
            entry.update(what=("sitemap" if "sitemap" in relative else "feed") if xml else "file of a page",
                         lang=pages[0].get("lang") if pages else None, source="")
        if (copied_from := bundle_file_source(self.site_folder, data, name)) is not None:
            sources.append(content_source(self.site, copied_from))
            entry["source"] = copied_from
        if self.qel_root is None:
            entry["outcome"] = "refused"
            return entry
        try:
            with open(os.path.join(self.qel_root, relative), "rb") as file:
                qel = file.read()
        except OSError:
            qel = None
        if qel is not None and (qel == data or (xml and qel.lstrip().startswith(b"<?xml"))):
            entry["outcome"] = "reached"
            return entry
        named = self.named_by(entry["address"], sources)
        if not named and entry["what"] in ("feed", "sitemap"):
            # A line naming the list page the feed belongs to names the feed, as a line naming the
            # list's source does: Hugo wrote a tag's page as /tags/x.html with uglyURLs but its feed
            # as /tags/x/index.xml.
            named = [line for page_file in self.list_page_files(os.path.dirname(relative))
                     for line in self.named_by(address_of(page_file), sources)]
        if entry["what"] == "file of a page":
            named += bundle_file_mentions(self.file_lines, relative)
        if copied_from and (theme_static := THEME_STATIC.match(copied_from)):
            named += [line for line in self.file_lines
                      if line.strip().startswith(theme_static.group(1) + ": not imported, ") and " static file" in line]
        if named:
            entry["outcome"], entry["named_by"] = "named", named[0].strip()
            return entry
        self.note_lost(entry, [])
        return entry


# The folder a theme's static file is mounted from (its static/ or one its mounts name), whose
# files the report may count on one line of the folder.
THEME_STATIC = re.compile(r"^(themes/[^/]+/[^/]+)/")


# The report's lists of the old addresses its check found missing: each shows its first addresses,
# then "... and N more".
MISSING_GROUP = re.compile(r"^  (Missing pages|Missing other files): \d+\n(?:    (?!\.\.\. and ).*\n)*    \.\.\. and (\d+) more$",
                           re.M)


def missing_group(address):
    """The report's list a missing old address is in."""
    return "Missing pages" if address.endswith(("/", ".html")) else "Missing other files"


def name_hidden_missing(report, qel_root, entries):
    """An address lost otherwise without a word, that qel has no file at, may be one the report
    counts as missing but doesn't show ("... and N more"): it is named there when no more of them
    are in that list than it counts."""
    if qel_root is None:
        return
    for found in MISSING_GROUP.finditer(report):
        group, more = found.group(1), int(found.group(2))
        hidden = [entry for entry in entries if entry["outcome"] == "lost" and missing_group(entry["address"]) == group and
                  file_of(qel_root, entry["address"]) is None]
        if hidden and len(hidden) <= more:
            for entry in hidden:
                entry["outcome"], entry["named_by"] = "named", f"{group}: ... and {more} more"


def compare(site, site_folder, hugo_out, project, qel_root, result):
    result.claims_all = bool(re.search(r"^Old addresses: (\d+) of \1 work", result.report, re.M))
    comparison = Comparison(site, site_folder, hugo_out, project, qel_root, result.report)
    for _, relative in sorted(walk_files(hugo_out)):
        relative = relative.lstrip("/")
        check = comparison.page if relative.endswith(".html") else comparison.file
        result.entries.append(check(relative))
    name_hidden_missing(result.report, qel_root, result.entries)
    if qel_root is not None:
        result.false_lines = false_said_at(site, qel_root, comparison.qel_base, result.report)


def false_said_at(site, qel_root, qel_base, report):
    """Lines of the report that leave an alias out as another page is at its address, or say that
    an old address shows another page, where that page isn't there in qel's site."""
    tokens = {item["path"]: item["token"] for item in site["content"]}
    # The lines name a page by its path below the content folder qel reads (the main language's)
    # first: another content folder may hold a file at the same path.
    read = site["language_dirs"].get(site["default_language"])
    folders = sorted(site["content_dirs"], key=lambda folder: folder != read)
    false = []
    for line, address, source in list(pages_said_at(report)) + list(pages_said_shown(report)):
        token = next((tokens[path] for path in [f"{folder}/{source}" for folder in folders] + [source]
                      if path in tokens), None)
        paths = [address] + ([address[len(qel_base) - 1:]] if qel_base != "/" and address.startswith(qel_base) else [])
        relative = next((found for path in paths if (found := file_of(qel_root, path)) is not None), None)
        record = follow(qel_root, relative, qel_base, qel_record)[0] if relative else None
        if token is None or page_token(record) != token:
            false.append(line)
    return false


# ---- The run

OUTCOMES = ["reached", "reached by a redirect", "named", "lost", "refused", "hugo's redirect leads nowhere"]
GROUPS = ["pages", "redirects", "files"]


def tally(results):
    counts = {"sites": len(results), "not built by hugo": 0, "refused": 0, "build failed": 0}
    for group in GROUPS:
        counts[group] = 0
        for outcome in OUTCOMES:
            counts[f"{group} {outcome}"] = 0
    for result in results:
        counts["not built by hugo"] += result.hugo_failure is not None
        counts["refused"] += result.refusal is not None
        counts["build failed"] += result.build_failure is not None
        for entry in result.entries:
            group = entry["group"]
            counts[group] += 1
            counts[f"{group} {entry['outcome']}"] += 1
    return counts


def print_counts(counts, args):
    compared = counts["sites"] - counts["not built by hugo"]
    print(f"\nSites {counts['sites']} (seed {args.seed}): hugo built {compared}; the import stopped with an error on "
          f"{counts['refused']}; qel build failed on {counts['build failed']} (compared in the preview's output)")
    for group in GROUPS:
        reached_all = counts[f"{group} reached"] + counts[f"{group} reached by a redirect"]
        extra = "".join(f", {name} {counts[f'{group} {name}']}" for name in OUTCOMES[4:] if counts[f"{group} {name}"])
        print(f"  {group:9} {counts[group]:5}: reached {reached_all} ({counts[f'{group} reached by a redirect']} by a "
              f"redirect), named {counts[f'{group} named']}, lost without a word {counts[f'{group} lost']}{extra}")


def print_results(results, args):
    counts = tally(results)
    print_counts(counts, args)
    lost_sites = [result for result in results if any(entry["outcome"] == "lost" for entry in result.entries)]
    if lost_sites:
        claiming = sum(1 for result in lost_sites if result.claims_all)
        print(f"  sites with an address lost without a word: {len(lost_sites)}; "
              f"of them, whose report says every old address works: {claiming}")
    leaks = sum(1 for result in results for entry in result.entries if entry.get("leak"))
    false_lines = sum(len(result.false_lines) for result in results)
    if leaks or false_lines:
        print(f"  addresses the report names where qel has a page Hugo didn't write there: {leaks}; "
              f"lines saying a page is at an address where it isn't: {false_lines}")
    for result in results:
        for problem in (result.refusal, result.build_failure, result.hugo_failure if args.verbose else None):
            if problem:
                print(f"  {result.site['name']}: {problem}")
        for finding in build_findings(result):
            print(f"  {finding}: " + "; ".join((result.plain_errors or [])[:2]))
        for finding in report_findings(result):
            print(f"  {finding}")
    if lost_sites:
        print("\nLost without a word (address, what Hugo wrote there, language, source; where qel has that page):")
    for result in lost_sites:
        site = result.site
        print(f"  {site['name']}: " + "; ".join(site["features"]))
        for entry in result.entries:
            if entry["outcome"] != "lost":
                continue
            at = ", ".join(entry["qel_has_it_at"]) or "nowhere"
            print(f"    {entry['address']}  ({entry['what']}, {entry['lang']}, {entry['source'] or 'no file'}; qel: {at})")
            if entry.get("front_matter"):
                print(f"        front matter {json.dumps(entry['front_matter'], ensure_ascii=False)}")
    return counts


def main():
    parser = argument_parser(__doc__)
    parser.add_argument("--sites", type=int, default=70)
    parser.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 1), help="sites handled at once")
    parser.add_argument("--verbose", action="store_true", help="also say why hugo could not build a site")
    parser.add_argument("--json", help="also write every address with its outcome to this file")
    args = parser.parse_args()
    hugo, qel = programs(args)
    if not hugo:
        return 77
    work = prepare_work(os.path.abspath(args.work) if args.work else None) if args.work else \
        tempfile.mkdtemp(prefix="hugo-structure-")
    try:
        sites = os.path.join(work, "sites")
        manifest = generate_structure.Generator(args.seed, args.sites).generate(sites)
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            results = list(pool.map(lambda site: check_site(site, sites, work, hugo, qel), manifest["sites"]))
        print((run([hugo, "version"]).stdout.strip().splitlines() or ["hugo: no version"])[0])
        counts = print_results(results, args)
        if args.json:
            with open(args.json, "w", encoding="utf-8") as file:
                json.dump([{"site": result.site, "report": result.report, "refusal": result.refusal,
                            "hugo_failure": result.hugo_failure, "build_failure": result.build_failure,
                            "entries": result.entries} for result in results], file, ensure_ascii=False, indent=1)
        if args.work or args.keep:
            print(f"\nSites, Hugo's output and the qel projects: {work}")
        found = [f"{result.site['name']} {entry['address']}" for result in results for entry in result.entries
                 if entry["outcome"] == "lost"]
        found += [finding for result in results for finding in build_findings(result) + report_findings(result)]
        return finish(found, args)
    finally:
        if not args.work and not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
