#!/usr/bin/env python3
"""The differential test of `qel import hugo`: generated Hugo sites (generate_sites.py) are built
by Debian's hugo with a layout that prints what Hugo read for every page it publishes, then
imported and built by qel with a page template that prints what qel read. It checks that

- no page Hugo kept back is published by qel, nor its text anywhere in qel's site;
- every page Hugo published has Hugo's title, date and lastmod (to the second, in UTC), tags,
  address (or a redirect from it) and aliases in qel's site, or is a draft of the new project
  with a line under Problems in the import report (kept back by failing closed);

and that qel builds the project, or fails only on links to files of pages rightly kept back; and prints the counts and every disagreement with the front matter that caused it. Both programs
run with TZ=UTC and one clock: hugo --clock at the start of the day qel gets as --today.

    differential.py --qel build/src/qel [--seed 1] [--pages 300] [--sites 5] [--work DIR] [--keep]

Exit status: 0 when everything agrees, 1 on any disagreement, 77 when hugo is not installed.
"""

import argparse
import datetime as dt
import html
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import tomllib
import urllib.parse
import zoneinfo

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import generate_sites  # noqa: E402

UTC = dt.timezone.utc
TOKEN = re.compile(r"hdiff-s\d+-p\d+")
QEL_RECORD = re.compile(r'<script type="application/json" id="qel-read">(.*?)</script>', re.S)
REFRESH = re.compile(r'<meta http-equiv="refresh" content="0; url=([^"]*)"')
SITE_ADDRESS = "https://example.org"
LANGUAGE_ROOT = re.compile(r"/([a-z]{2}/)?")
# Marks a work folder as this test's, so that it may be emptied when the test runs again.
MARK = ".hugo-differential"


class Failure(Exception):
    """A step that failed for a whole site: the test can't compare its pages."""


def run(command, cwd=None):
    env = dict(os.environ, TZ="UTC")
    return subprocess.run(command, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


# ---- What each program published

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
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            yield path, "/" + os.path.relpath(path, root).replace(os.sep, "/")


def address_of(relative):
    """The address a published HTML file answers."""
    if relative.endswith("/index.html"):
        return relative[: -len("index.html")]
    return relative


def hugo_pages(root):
    """Hugo's record of every page that names its token, and the aliases that redirect to each
    address."""
    pages, aliases = {}, {}
    for path, relative in walk_files(root):
        if not relative.endswith(".html"):
            continue
        text = read_text(path) or ""
        if text.startswith("{"):
            record = json.loads(text)
            for token in set(TOKEN.findall(record.get("content") or "")):
                pages[token] = record
        elif (refresh := REFRESH.search(text)):
            target, alias = site_path(refresh.group(1)), address_of(relative)
            # Hugo's own redirect between / and a language's /LANG/ is no alias of the page.
            if not (LANGUAGE_ROOT.fullmatch(target) and LANGUAGE_ROOT.fullmatch(alias)):
                aliases.setdefault(target, []).append(alias)
    return pages, aliases


def qel_record(text):
    found = QEL_RECORD.search(text or "")
    return json.loads(found.group(1)) if found else None


def qel_pages(root, preview):
    """qel's record of every page it published by its token, and every token in the text of any
    other file. The preview builds drafts too: their records are left out, and so are the texts,
    as its lists show the drafts."""
    pages, texts = {}, {}
    for path, relative in walk_files(root):
        try:
            with open(path, encoding="utf-8", errors="replace") as file:
                text = file.read()
        except OSError:
            continue
        record = qel_record(text) if relative.endswith(".html") else None
        if record:
            if record.get("draft"):
                continue
            for token in set(TOKEN.findall(record.get("content") or "")):
                pages.setdefault(token, []).append(record)
            continue
        if not preview:
            for token in set(TOKEN.findall(text)):
                texts.setdefault(token, []).append(relative)
    return pages, texts


def follow(root, address, hops=5):
    """The qel record at an address of the site, through redirect pages; None where nothing is."""
    path = site_path(address)
    for _ in range(hops):
        text = read_text(output_file(root, path))
        if text is None:
            return None
        record = qel_record(text)
        if record:
            return None if record.get("draft") else record
        refresh = REFRESH.search(text)
        if not refresh:
            return None
        path = site_path(urllib.parse.urljoin(SITE_ADDRESS + path, html.unescape(refresh.group(1))))
    return None


def record_token(record):
    tokens = TOKEN.findall((record or {}).get("content") or "")
    return tokens[0] if tokens else None


# ---- The new project

def problem_lines(report):
    """The item lines under Problems in the import report."""
    lines, inside = [], False
    for line in report.splitlines():
        if re.match(r"^  Problems\s+\d+:", line):
            inside = True
            continue
        if inside:
            if line.startswith(" " * 16) and line.strip():
                lines.append(line.strip())
            else:
                inside = False
    return lines


def names_path(line, path):
    return re.search(r"(^|[\s/])" + re.escape(path) + r"($|[:\s,;)])", line) is not None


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


def project_zone(project):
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


# ---- Comparison

def parse_utc(text):
    return dt.datetime.strptime(text, "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=UTC)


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


def value_differences(hugo, qel, hugo_aliases, qel_root, token, zone):
    """(field, Hugo's value, qel's value) for each field of a page both published that differs."""
    differences = []
    # qel gives every page a title; where Hugo's is empty there is nothing to compare.
    if hugo["title"] and qel["title"] != hugo["title"]:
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
    if record_token(follow(qel_root, hugo["url"])) != token:
        differences.append(("address", hugo["url"], f"{hugo['url']} leads to {describe(follow(qel_root, hugo['url']))}"))
    for alias in hugo_aliases.get(site_path(hugo["url"]), []):
        if record_token(follow(qel_root, alias)) != token:
            differences.append(("alias", alias, f"{alias} leads to {describe(follow(qel_root, alias))}"))
    return differences


def describe(record):
    return f"the page at {record['url']}" if record else "nothing"


def page_language(path):
    parts = os.path.basename(path).split(".")
    return parts[-2] if len(parts) >= 3 and parts[-2] in ("fr", "de") else ""


def enclosing_list_pages(path):
    """The list pages above a page, nearest first, in its language."""
    language = page_language(path)
    folder = os.path.dirname(path)
    if os.path.basename(path).startswith("_index"):
        if not folder:
            return
        folder = os.path.dirname(folder)
    while True:
        yield f"{folder + '/' if folder else ''}_index{'.' + language if language else ''}.md"
        if not folder:
            return
        folder = os.path.dirname(folder)


def kept_back_reason(site, page, kept_back_by_hugo, with_all):
    """Why Hugo kept a page back: Hugo's own values where its build of drafts, future and expired
    pages has the page; else its path or front matter; and a list page above it Hugo kept back."""
    path = page["path"]
    reasons = []
    record = with_all.get(page["token"])
    if record:
        if record["draft"]:
            reasons.append("draft")
        if record["publishdate"] and generate_sites.CLOCK < parse_utc(record["publishdate"]):
            reasons.append("publishDate in the future")
        if record["expirydate"] and parse_utc(record["expirydate"]) <= generate_sites.CLOCK:
            reasons.append("expiryDate passed")
    elif any(re.search(pattern, path) for pattern in site["ignore_files"]):
        reasons.append("ignoreFiles")
    elif page_language(path) in site["disabled_languages"]:
        reasons.append("disabled language")
    elif (keys := [key for key in ("_build", "headless") if key in page["front_matter"].lower()]):
        reasons.append(" or ".join(keys))
    if not reasons:
        above = next((above for above in enclosing_list_pages(path) if above in kept_back_by_hugo), None)
        reasons.append(f"below {above}, which Hugo kept back" if above else "unknown")
    return ", ".join(reasons)


class Tally:
    def __init__(self):
        self.pages = 0
        self.published_by_hugo = 0
        self.agree_published = 0
        self.agree_kept_back = 0
        self.not_compared = 0
        self.failed_closed = []
        # (site, project file) of the pages the import rightly kept back: Hugo did, or the import
        # failed closed.
        self.kept_back_files = set()
        # Sites whose build failed only on links to files of pages rightly kept back.
        self.builds_failed_by_kept_back = []
        self.disagreements = []  # (site, page, what, details, kind): kind groups them in the summary

    def disagree(self, site, page, what, details, kind=""):
        self.disagreements.append((site, page, what, details, kind))


def compare_site(site, hugo_out, project, qel_root, preview, report, tally):
    hugo, hugo_aliases = hugo_pages(hugo_out)
    with_all, _ = hugo_pages(hugo_out + "-all")
    qel, texts = qel_pages(qel_root, preview)
    problems = problem_lines(report)
    zone = project_zone(project)
    kept_back_by_hugo = {page["path"] for page in site["pages"] if page["token"] not in hugo}
    for page in site["pages"]:
        tally.pages += 1
        token = page["token"]
        reason = kept_back_reason(site, page, kept_back_by_hugo, with_all) if token not in hugo else ""
        if token not in hugo:
            if token in qel:
                read = with_all.get(token)
                tally.disagree(site, page, "published, though Hugo kept it back",
                               [f"qel published it at {', '.join(record['url'] for record in qel[token])}"] +
                               ([f"Hugo read draft {json.dumps(read['draft'])}, publishDate {read['publishdate']!r}, "
                                 f"expiryDate {read['expirydate']!r}; the clock is {generate_sites.CLOCK_DAY}T00:00:00Z"]
                                if read else []),
                               reason)
            elif token in texts:
                tally.disagree(site, page, "its text is published, though Hugo kept it back",
                               [f"in {', '.join(sorted(texts[token]))}"], reason)
            else:
                tally.agree_kept_back += 1
                if found := project_page(project, token):
                    tally.kept_back_files.add((site["name"], found[0]))
            continue
        tally.published_by_hugo += 1
        record = hugo[token]
        if token in qel:
            differences = value_differences(record, qel[token][0], hugo_aliases, qel_root, token, zone)
            if len(qel[token]) > 1:
                differences.append(("pages", 1, len(qel[token])))
            if not differences:
                tally.agree_published += 1
            for field, hugo_value, qel_value in differences:
                tally.disagree(site, page, f"{field} differs",
                               [f"Hugo: {json.dumps(hugo_value, ensure_ascii=False)}",
                                f"qel:  {json.dumps(qel_value, ensure_ascii=False)}"], page["format"])
            continue
        found = project_page(project, token)
        # The page's own line first, before lines of pages below it that name it as their section.
        lines = sorted((line for line in problems if names_path(line, page["path"])),
                       key=lambda line: not line.startswith(page["path"] + ":"))
        if found and found[1].get("draft") is True and lines:
            tally.failed_closed.append((site, page, found[0], lines))
            tally.kept_back_files.add((site["name"], found[0]))
            continue
        where = (f"{found[0]} is {'a draft' if found[1].get('draft') is True else 'not a draft'}" if found
                 else "the new project has no page with its text")
        tally.disagree(site, page, "kept back by qel, without a Problems line" if found else "not imported",
                       [f"Hugo published it at {record['url']}; {where}"] +
                       [f"report: {line.strip()}" for line in report.splitlines() if names_path(line, page["path"])])


# ---- The run

def prepare_work(folder):
    if folder is None:
        return tempfile.mkdtemp(prefix="hugo-differential-")
    if os.path.exists(folder):
        if not os.path.exists(os.path.join(folder, MARK)) and os.listdir(folder):
            raise SystemExit(f"{folder} is not empty and not a folder of this test; give an empty or new one")
        shutil.rmtree(folder)
    os.makedirs(folder)
    with open(os.path.join(folder, MARK), "w", encoding="utf-8") as file:
        file.write("The differential test's work folder; emptied at each run.\n")
    return folder


def build_with_hugo(hugo, site_folder, out):
    """Builds the site into `out`, and with drafts, future and expired pages into `out`-all, where
    the test reads why Hugo kept a page back."""
    shutil.copytree(os.path.join(HERE, "hugo-layouts"), os.path.join(site_folder, "layouts"))
    for folder, options in ((out, []), (out + "-all", ["--buildDrafts", "--buildFuture", "--buildExpired"])):
        done = run([hugo, "--quiet", "-s", site_folder, "-d", folder, "--clock", f"{generate_sites.CLOCK_DAY}T00:00:00Z"]
                   + options)
        if done.returncode != 0:
            raise Failure(f"hugo failed: {done.stdout.strip()}")


def import_site(qel, site_folder, project):
    """The import report."""
    done = run([qel, "import", "hugo", site_folder, project, "--today", generate_sites.CLOCK_DAY, "--hints", "off"])
    # The import's status is 1 when its check build had errors; the project is there all the same.
    if done.returncode not in (0, 1) or not os.path.isdir(os.path.join(project, "content")):
        raise Failure(f"qel import hugo failed ({done.returncode}): {done.stdout.strip()}")
    # Pages and list pages print the same fields.
    for name in ("page.html", "list.html"):
        shutil.copy(os.path.join(HERE, "qel-page.html"), os.path.join(project, "templates", name))
    return done.stdout


def build_site(qel, project):
    """Builds the project into public/ as a user would; the build's errors when it fails."""
    built = run([qel, "build", "--today", generate_sites.CLOCK_DAY, "--hints", "off"], cwd=project)
    if built.returncode != 1:
        return None
    return [line for line in built.stdout.splitlines() if "error[" in line] or built.stdout.splitlines()[-5:]


def preview_site(qel, project, port):
    """Where the preview, which goes on past errors, built the project, drafts included."""
    process = subprocess.Popen([qel, "preview", "--today", generate_sites.CLOCK_DAY, "--hints", "off", "--port", str(port)],
                               cwd=project, env=dict(os.environ, TZ="UTC"), stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True)
    try:
        # The preview prints its address once the first build is done.
        for line in process.stdout:
            if "http://" in line:
                return os.path.join(project, ".qel", "cache", "preview")
        raise Failure("qel preview ended before it served the site")
    finally:
        process.terminate()
        process.wait(timeout=30)


# A build error that only says a template links to a file of a page rightly kept back: the draft's
# folder holds the file (the front page's folder holds the site's top-level files).
DRAFT_FILE_LINK = re.compile(r"error\[qel5001 broken-link\]: link to \S+ goes nowhere: it is a file of a draft, "
                             r"which is not published \((content/\S+)\)$")


def build_failure(name, errors, tally, failures):
    """A failed build fails the test, unless every error is the consequence of a page rightly kept
    back (Hugo did, or the import failed closed), which the import report already explains."""
    drafts = [match.group(1) if (match := DRAFT_FILE_LINK.search(error)) else None for error in errors]
    message = "qel build failed:\n      " + "\n      ".join(errors)
    if all((name, draft) in tally.kept_back_files for draft in drafts):
        tally.builds_failed_by_kept_back.append((name, message))
        return
    failures.append((name, message + "\n    so its pages were compared in the preview's output, drafts left out"))


def indented(text, prefix="      "):
    return "\n".join(prefix + line for line in text.rstrip("\n").split("\n"))


def print_results(tally, failures, args):
    print(f"\nPages {tally.pages} (seed {args.seed}, {args.sites} sites): Hugo published {tally.published_by_hugo} "
          f"and kept back {tally.pages - tally.published_by_hugo}")
    agree = tally.agree_published + tally.agree_kept_back
    print(f"  agree                        {agree} ({tally.agree_published} published with Hugo's values, "
          f"{tally.agree_kept_back} kept back by both)")
    print(f"  kept back by failing closed  {len(tally.failed_closed)}")
    pages_disagreeing = {(site["name"], page["path"]) for site, page, *_ in tally.disagreements}
    print(f"  disagree                     {len(pages_disagreeing)}")
    leaks = sum(1 for _, _, what, _, _ in tally.disagreements if "though Hugo kept it back" in what)
    print(f"  of them published by qel though Hugo kept them back: {leaks}")
    if tally.not_compared:
        print(f"  not compared                 {tally.not_compared}")
    for name, message in failures:
        print(f"  {name}: {message}")
    for name, message in tally.builds_failed_by_kept_back:
        print(f"  {name}: {message}\n    only on files of pages rightly kept back, which the report explains;"
              " its pages were compared in the preview's output, drafts left out")
    if tally.failed_closed:
        print("\nKept back by failing closed:")
        for site, page, project_file, lines in tally.failed_closed:
            print(f"  {site['name']} {page['path']} ({project_file}): {lines[0]}")
    if tally.disagreements:
        print("\nDisagreements:")
        for site, page, what, details, _ in tally.disagreements:
            print(f"  {site['name']} {page['path']}: {what}")
            for line in details:
                print(f"      {line}")
            print(indented(page["front_matter"], "      | "))
        classes = {}
        for site, page, what, _, kind in tally.disagreements:
            classes.setdefault((what, kind), []).append(f"{site['name']} {page['path']}")
        print("\nDisagreements by kind (with why Hugo kept the page back, or its front matter's format):")
        for (what, kind), pages in sorted(classes.items(), key=lambda item: -len(item[1])):
            print(f"  {len(pages):4}  {what}{f' [{kind}]' if kind else ''}: e.g. {pages[0]}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--qel", required=True, help="the qel program")
    parser.add_argument("--hugo", default="hugo", help="the hugo program (Debian's 0.111)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--pages", type=int, default=300, help="pages in all sites together")
    parser.add_argument("--sites", type=int, default=5)
    parser.add_argument("--work", help="folder for the sites and projects (emptied first); a temporary one by default")
    parser.add_argument("--keep", action="store_true", help="keep the temporary work folder")
    args = parser.parse_args()
    hugo = shutil.which(args.hugo)
    if not hugo:
        print(f"{args.hugo} is not installed; scripts/setup.sh installs it. Skipped.")
        return 77
    qel = os.path.abspath(args.qel)
    work = prepare_work(os.path.abspath(args.work) if args.work else None)
    try:
        sites = os.path.join(work, "sites")
        manifest = generate_sites.Generator(args.seed, args.pages, args.sites).generate(sites)
        tally, failures = Tally(), []
        for site in manifest["sites"]:
            name = site["name"]
            project = os.path.join(work, "qel", name)
            try:
                build_with_hugo(hugo, os.path.join(sites, name), os.path.join(work, "hugo", name))
                report = import_site(qel, os.path.join(sites, name), project)
                published, preview = os.path.join(project, "public"), False
                if (errors := build_site(qel, project)):
                    # Its pages are still compared where the preview built them.
                    published = preview_site(qel, project, 20000 + (args.seed * 7 + len(failures) * 131) % 20000)
                    preview = True
            except Failure as failure:
                failures.append((name, str(failure)))
                tally.pages += len(site["pages"])
                tally.not_compared += len(site["pages"])
                continue
            compare_site(site, os.path.join(work, "hugo", name), project, published, preview, report, tally)
            if errors:
                build_failure(name, errors, tally, failures)
        print_results(tally, failures, args)
        if args.work or args.keep:
            print(f"\nSites, Hugo's output and the qel projects: {work}")
        return 1 if tally.disagreements or failures else 0
    finally:
        if not args.work and not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
