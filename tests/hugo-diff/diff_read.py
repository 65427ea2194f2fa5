"""Reading what Hugo and qel published, for the differential test: the record each program's
template writes for a page, every marker the generator put into names and texts (page tokens,
file tokens and the al-, sl-, rf- and tg- markers of a page's addresses) wherever it appears in an
output folder, and the import report's blocks."""

import html
import json
import os
import re
import tomllib
import urllib.parse

TOKEN = re.compile(r"hdiff-s\d+-p\d+")
# Every marker: a page's token (hdiff-...-p...), a file's (hdiff-...-f...), and the markers of the
# alias, slug or url, reference anchor and tag a page asks for.
MARKER = re.compile(rb"(hdiff|al|sl|rf|tg)-s(\d+)-([pf])(\d+)", re.I)
QEL_RECORD = re.compile(r'<script type="application/json" id="qel-read">(.*?)</script>', re.S)
REFRESH = re.compile(r'<meta http-equiv="refresh" content="0; url=([^"]*)"')
SITE_ADDRESS = "https://example.org"
LANGUAGE_ROOT = re.compile(r"/([a-z]{2}/)?")
# Outputs that link files rather than being them: a file's name in their text is no copy of it.
DOCUMENTS = (".html", ".htm", ".xml", ".json", ".js")


def site_path(address):
    """The path part of an address, for a file of the site."""
    path = urllib.parse.urlsplit(address).path
    return urllib.parse.unquote(path)


def output_file(root, path):
    if path.endswith("/"):
        path += "index.html"
    elif not path.endswith(".html") and "." not in path.rsplit("/", 1)[-1]:
        path += "/index.html"
    return os.path.join(root, path.lstrip("/"))


def read_text(path):
    try:
        with open(path, encoding="utf-8") as file:
            return file.read()
    except (OSError, UnicodeDecodeError):
        return None


def walk_files(root):
    for folder, folders, names in os.walk(root):
        folders.sort()
        for name in sorted(names):
            path = os.path.join(folder, name)
            yield path, "/" + os.path.relpath(path, root).replace(os.sep, "/")


def address_of(relative):
    """The address a published HTML file answers."""
    if relative.endswith("/index.html"):
        return relative[: -len("index.html")]
    return relative


def marker_owner(kind, site, item_kind, number):
    return f"hdiff-s{int(site)}-{item_kind}{int(number):03}"


def owner_of(marker):
    """The token of the page or file a marker belongs to."""
    found = MARKER.fullmatch(marker.encode())
    return marker_owner(*[part.decode().lower() for part in found.groups()])


class Markers:
    """Where each marker appears in an output folder: in a file's path, or in its text. A file's
    token counts as the file itself only in a path, or in the text of a file that is not a page,
    feed or script (those name files they link), nor a page's text published as it is (a content
    file Hugo doesn't read as a page, which holds the page's token)."""

    def __init__(self, root):
        self.places = {}  # marker -> [(relative path, "name" or "text")]
        self.files = {}  # file token -> [relative paths of its copies]
        if not root or not os.path.isdir(root):
            return
        for path, relative in walk_files(root):
            document = relative.lower().endswith(DOCUMENTS)
            for found in MARKER.finditer(urllib.parse.unquote(relative).encode()):
                self.add(found, relative, "name", True)
            try:
                with open(path, "rb") as file:
                    data = file.read()
            except OSError:
                continue
            # A page of Hugo's, which only the old copy (oldpublic/) brings into qel's site.
            where = "text of Hugo's old copy" if data.startswith(b'{"aliases":') else "text"
            found_markers = list(MARKER.finditer(data))
            page_text = any(found.group(1).lower() == b"hdiff" and found.group(3).lower() == b"p" for found in found_markers)
            for found in found_markers:
                self.add(found, relative, where, not document and not page_text)

    def add(self, found, relative, where, copy):
        marker = found.group(0).decode().lower()
        places = self.places.setdefault(marker, [])
        if (relative, where) not in places:
            places.append((relative, where))
        if found.group(3).lower() == b"f" and copy:
            copies = self.files.setdefault(marker, [])
            if relative not in copies:
                copies.append(relative)

    def page_markers(self):
        return {marker for marker in self.places if re.search(r"-p\d+$", marker)}


def hugo_pages(root):
    """Hugo's record of every page that names its token, and the aliases that redirect to each
    address."""
    pages, aliases = {}, {}
    for path, relative in walk_files(root):
        if not relative.endswith(".html"):
            continue
        text = read_text(path) or ""
        if text.startswith("{"):
            # A page's text begins with its token; a later one is in a link to another page.
            if (token := record_token(record := first_record(text))):
                pages[token] = record
        elif (refresh := REFRESH.search(text)):
            target, alias = site_path(refresh.group(1)), address_of(relative)
            # Hugo's own redirect between / and a language's /LANG/ is no alias of the page.
            if not (LANGUAGE_ROOT.fullmatch(target) and LANGUAGE_ROOT.fullmatch(alias)):
                aliases.setdefault(target, []).append(alias)
    return pages, aliases


def hugo_pages_read_twice(root):
    """Hugo's records, by token, of each page file it published as two pages or more: a file in a
    language's content folder inside the content folder is also a page of the languages that read
    the content folder."""
    records = {}
    for path, relative in walk_files(root):
        text = read_text(path) if relative.endswith(".html") else None
        if text and text.startswith("{") and (token := record_token(record := first_record(text))):
            records.setdefault(token, []).append(record)
    return {token: found for token, found in records.items() if len(found) > 1}


# The files two pages or more of Hugo's build wanted, as its --printPathWarnings names them, kept
# beside its output folder.
DUPLICATES_SUFFIX = "-duplicates.txt"
DUPLICATE_TARGETS = re.compile(r"Duplicate target paths: (\S+) \(\d+\)")


def write_duplicate_files(hugo_out, build_output):
    with open(hugo_out + DUPLICATES_SUFFIX, "w", encoding="utf-8") as file:
        file.write("".join(f"{path.lstrip('/')}\n" for path in DUPLICATE_TARGETS.findall(build_output)))


def hugo_duplicate_files(hugo_out):
    """The files of Hugo's output that pages raced for, relative to it; None when not recorded."""
    text = read_text(hugo_out + DUPLICATES_SUFFIX)
    return None if text is None else set(text.splitlines())


def hugo_term_pages(root):
    """(address, record) of every term page Hugo wrote (a tag's page), in path order."""
    terms = []
    for path, relative in walk_files(root):
        text = read_text(path) if relative.endswith(".html") else None
        if text and text.startswith("{"):
            record = first_record(text)
            if record.get("kind") == "term":
                terms.append((site_path(record["url"]), record))
    return terms


def first_record(text):
    """The record a page file of Hugo's begins with. Where two pages want one file, Hugo's writers
    race: what follows the first record is left over from the other page."""
    return json.JSONDecoder().raw_decode(text)[0]


def hugo_file_pages(root):
    """Hugo's record of every page it wrote into a file that is not HTML (a url such as /x.xml
    names one), by the page's token."""
    pages = {}
    for path, relative in walk_files(root):
        text = "" if relative.endswith(".html") else read_text(path) or ""
        if text.startswith('{"aliases":') and (token := record_token(record := first_record(text))):
            pages[token] = record
    return pages


def qel_record(text):
    found = QEL_RECORD.search(text or "")
    return json.loads(found.group(1)) if found else None


def qel_pages(root):
    """qel's record of every page it published by its token. The preview builds drafts too:
    their records are left out."""
    pages = {}
    for path, relative in walk_files(root):
        if not relative.endswith(".html"):
            continue
        record = qel_record(read_text(path))
        if record and not record.get("draft") and (token := record_token(record)):
            pages.setdefault(token, []).append(record)
    return pages


def landing(root, address, hops=5):
    """The text of the file an address of qel's site leads to through redirect pages; None where
    nothing is."""
    path = site_path(address)
    for _ in range(hops):
        file = output_file(root, path)
        # A server answers a folder's address without its last '/' with the folder's index.html,
        # whose relative links lead from the folder: also a folder whose name has a dot.
        if os.path.isdir(file):
            file = os.path.join(file, "index.html")
        if file.endswith("/index.html") and not path.endswith(("/", "/index.html")):
            path += "/"
        text = read_text(file)
        refresh = REFRESH.search(text or "")
        if text is None or qel_record(text) or text.startswith("{") or not refresh:
            return text
        path = site_path(urllib.parse.urljoin(SITE_ADDRESS + path, html.unescape(refresh.group(1))))
    return None


def follow(root, address):
    """The record at an address of qel's site, through redirect pages; a page of the old copy
    (oldpublic/) is Hugo's own record. None where nothing is."""
    text = landing(root, address)
    record = qel_record(text)
    if record:
        return None if record.get("draft") else record
    if text and text.startswith("{"):
        try:
            return dict(json.loads(text), old_copy=True)
        except json.JSONDecodeError:
            return None
    return None


def record_token(record):
    tokens = TOKEN.findall((record or {}).get("content") or "")
    return tokens[0] if tokens else None


# ---- The import report

def report_blocks(report):
    """The report's item blocks: label -> item lines (Problems, Skipped, Not published, Aliases...)."""
    blocks, label = {}, None
    for line in report.splitlines():
        if re.match(r"^  [A-Z]", line):
            label = line[2:16].strip()
            blocks.setdefault(label, [])
        elif label and line.startswith(" " * 16) and line.strip():
            blocks[label].append(line.strip())
        elif not line.startswith(" "):
            label = None
    return blocks


# A report line that leaves out a page's alias as another page is at its address.
AT_THAT_ADDRESS = re.compile(r"^(.+?): alias (.+?) left out, (.+) is at that address$")


def pages_said_at(report):
    """(line, address, source of the page said to be there) for each line of the report that
    leaves out an alias as another page is at its address: the address a browser asks for."""
    for line in report.splitlines():
        if (found := AT_THAT_ADDRESS.match(line.strip())) is not None:
            yield line.strip(), found.group(2).split("#", 1)[0], found.group(3)


# A line of the report's old addresses that says the new site shows at one of them a page Hugo
# had elsewhere: "/posts/notes/ shows content/posts/notes/_index.md, where Hugo had ...".
SHOWS_ANOTHER_PAGE = re.compile(r"^    (/.*?) shows (.+?), where Hugo had (.+)$")


def pages_said_shown(report):
    """(line, address, source of the page said to be shown there) for each such line."""
    for line in report.splitlines():
        if (found := SHOWS_ANOTHER_PAGE.match(line)) is not None:
            yield line.strip(), found.group(1), found.group(2)


def build_errors(report):
    """The errors the report lists under its Build line."""
    lines = report.split("\nBuild: ", 1)[-1].splitlines()[1:] if "\nBuild: " in report else []
    return [line.strip() for line in lines if "error[" in line]


def names_path(line, path, folders=("content",)):
    """Whether a report line names the path, as it is or below one of the folders."""
    below = "|".join(re.escape(folder.rstrip("/") + "/") for folder in folders if folder)
    return re.search(rf"(^|[\s(])(?:\S*?(?:{below}))?{re.escape(path)}($|[:\s,;)])", line) is not None


def project_files(project, token):
    """The new project's content files, other than pages, whose bytes hold the token: their paths
    below content/."""
    found = []
    for path, relative in walk_files(os.path.join(project, "content")):
        if relative.endswith(".md"):
            continue
        with open(path, "rb") as file:
            if token.encode() in file.read():
                found.append(relative.lstrip("/"))
    return found


def project_page(project, token):
    """The new project's page file that holds the token, with its front matter; None when none."""
    for path, relative in walk_files(os.path.join(project, "content")):
        if not relative.endswith(".md"):
            continue
        text = read_text(path) or ""
        if token in text:
            front = {}
            if text.startswith("+++\n") and "\n+++" in text[4:]:
                try:
                    front = tomllib.loads(text[4: text.index("\n+++", 3)])
                except tomllib.TOMLDecodeError:
                    front = {"unreadable": True}
            return "content" + relative, front
    return None


def unexpected_findings(found, known_file):
    """Whether the run found anything beyond the open findings listed in `known_file`, or no longer
    finds a listed one, so that the list only shrinks. One finding a line ('#' starts a comment);
    " | " between findings where Hugo's output differs from run to run and either may be found, and
    "(none)" among them where a run may find none of them. Prints what it found either way."""
    lines = []
    if known_file:
        with open(known_file, encoding="utf-8") as file:
            lines = [line.split("#", 1)[0].strip() for line in file]
    choices = [{choice.strip() for choice in line.split(" | ")} for line in lines if line]
    known = set().union(*choices) if choices else set()
    new = sorted(set(found) - known)
    gone = sorted(" | ".join(sorted(line)) for line in choices if not line & (set(found) | {"(none)"}))
    for title, entries in (("Known open findings", sorted(set(found) & known)), ("New findings", new),
                           ("Listed as open but no longer found: take them off the list", gone)):
        if entries:
            print(f"\n{title}: {len(entries)}")
            for entry in entries:
                print(f"  {entry}")
    return bool(new or gone)


def write_known(found, known_file):
    """Writes the run's findings as the list of open ones, one a line, under the comment lines the
    file begins with; a finding listed before keeps the comment that followed it."""
    header, notes = [], {}
    try:
        with open(known_file, encoding="utf-8") as file:
            for line in file.read().splitlines():
                finding, _, note = line.partition("#")
                if line.startswith("#"):
                    header.append(line)
                elif finding.strip() and note.strip():
                    notes[finding.strip()] = note.strip()
    except FileNotFoundError:
        pass
    findings = sorted(set(found))
    width = min(70, max((len(finding) for finding in findings), default=0))
    lines = [f"{finding:<{width}}  # {notes[finding]}" if finding in notes else finding for finding in findings]
    with open(known_file, "w", encoding="utf-8") as file:
        file.write("\n".join(header + lines) + "\n")
    print(f"\nWrote {len(findings)} open findings to {known_file}")
