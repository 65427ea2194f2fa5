#!/usr/bin/env python3
"""The differential test of `qel import hugo`: generated Hugo sites (generate_sites.py) are built
by Debian's hugo with a layout that prints what Hugo read for every page it publishes, then
imported and built by qel with a page template that prints what qel read. It checks that

- no page or file Hugo kept back is published by qel, and no marker of it either, anywhere in
  qel's site (the import's own build, with the old copy under --oldpublic, and a build with the
  test's template): its text, a redirect, its slug or url, a link to it, a tag only it has;
- every page Hugo published has Hugo's title, date and lastmod (to the second, in UTC), tags,
  address (or a redirect from it) and aliases in qel's site, or is kept back by failing closed: a
  draft of the new project (or left out) with a line under Problems or Skipped in the import
  report; every file Hugo published is in qel's site, or a report line names it or its page;
- the report lists only redirects that were written; the import exits 0 only when a plain
  `qel build` of the new project passes, and 1 only on errors Hugo's site had too (links that led
  nowhere there), as does qel's build with the test's template;
- a file Hugo published that qel publishes at another address is reached at Hugo's or named in
  the report;
- every term page Hugo wrote (a tag's page) is served at its address or named by a true line of
  the report, and every line that leaves an alias out because a page is at its address is true.

What Hugo did is read from its build alone. It prints the counts (pages, agree, failed closed by
reason, lost without a word, published although Hugo kept it back) and every disagreement with
the front matter and forms that caused it. Both programs run with TZ=UTC and one clock: hugo
--clock at the start of the day qel gets as --today.

    differential.py --qel build/src/qel [--seed 1] [--pages 300] [--sites 10] [--work DIR] [--keep]

Exit status: 0 when everything agrees, 1 on any disagreement, 77 when hugo is not installed.
"""

import argparse
import html
import os
import re
import shutil
import subprocess
import sys
import tempfile
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import generate_sites  # noqa: E402
from diff_compare import SiteComparison, Tally  # noqa: E402
from diff_read import (MARKER, SITE_ADDRESS, Markers, build_errors, output_file, owner_of, read_text, record_token,  # noqa: E402
                       report_blocks, site_path, unexpected_findings, walk_files, write_duplicate_files, write_known)
from sitegen_values import CLOCK_DAY  # noqa: E402

CLOCK = f"{CLOCK_DAY}T00:00:00Z"
# How a site's own public/ was built before the import: hugo's options and clock.
PREBUILT = {"plain": ([], CLOCK), "all": (["-D", "-F", "-E"], CLOCK), "drafts": (["-D"], CLOCK),
            "earlier": ([], "2020-06-01T00:00:00Z"), "drafts minified": (["-D", "--minify"], CLOCK),
            "theme drafts": ([], CLOCK)}
# Marks a work folder as this test's, so that it may be emptied when the test runs again.
MARK = ".hugo-differential"


class Failure(Exception):
    """A step that failed for a whole site: the test can't compare its pages."""


def run(command, cwd=None):
    env = dict(os.environ, TZ="UTC")
    return subprocess.run(command, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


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


def hugo_build(hugo, site_folder, out, options=(), clock=CLOCK):
    """Hugo's build of the site into `out`; what it printed."""
    done = run([hugo, "--printPathWarnings", "-s", site_folder, "-d", out, "--clock", clock] + list(options))
    if done.returncode != 0:
        raise Failure(f"hugo failed: {done.stdout.strip()}")
    return done.stdout


def build_with_hugo(hugo, site, site_folder, out):
    """The site's own public/ where it has one, then the build the test compares with in `out`, and
    one with drafts, future and expired pages in `out`-all, where the test reads why Hugo kept a
    page back."""
    shutil.copytree(os.path.join(HERE, "hugo-layouts"), os.path.join(site_folder, "layouts"), dirs_exist_ok=True)
    if site["prebuilt_public"]:
        options, clock = PREBUILT[site["prebuilt_public"]]
        hugo_build(hugo, site_folder, os.path.join(site_folder, "public"), options, clock)
        if site["prebuilt_public"] == "theme drafts":
            add_theme_drafts(hugo, site, site_folder, out + "-theme-drafts")
    write_duplicate_files(out, hugo_build(hugo, site_folder, out))
    hugo_build(hugo, site_folder, out + "-all", ["--buildDrafts", "--buildFuture", "--buildExpired"])


def add_theme_drafts(hugo, site, site_folder, scratch):
    """The files of the theme's drafts that a build with drafts writes, added to the site's
    public/: what `hugo -D` writes for them where they are the site's only drafts."""
    hugo_build(hugo, site_folder, scratch, ["-D"])
    tokens = [page["token"].encode() for page in site["pages"] if page["root"].startswith("themes/")]
    public = os.path.join(site_folder, "public")
    for path, relative in walk_files(scratch):
        target = os.path.join(public, relative.lstrip("/"))
        with open(path, "rb") as file:
            data = file.read()
        if not os.path.exists(target) and any(token in data for token in tokens):
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copy2(path, target)


def import_site(qel, site, site_folder, project):
    """The import report and exit status, the markers of what its check build published, and the
    errors of a plain `qel build` of the new project as the import left it (None when it passes)."""
    command = [qel, "import", "hugo", site_folder, project, "--today", CLOCK_DAY, "--hints", "off"]
    done = run(command + (["--oldpublic"] if site["oldpublic"] else []))
    # The import's status is 1 when its check build had errors; the project is there all the same.
    if done.returncode not in (0, 1) or not os.path.isdir(os.path.join(project, "content")):
        raise Failure(f"qel import hugo failed ({done.returncode}): {done.stdout.strip()}")
    markers = Markers(os.path.join(project, "public"))
    plain_errors = build_site(qel, project)
    # Pages and list pages print the same fields.
    for name in ("page.html", "list.html"):
        shutil.copy(os.path.join(HERE, "qel-page.html"), os.path.join(project, "templates", name))
    return done.stdout, done.returncode, markers, plain_errors


def build_site(qel, project):
    """Builds the project into public/ as a user would; the build's errors when it fails."""
    built = run([qel, "build", "--today", CLOCK_DAY, "--hints", "off"], cwd=project)
    if built.returncode == 0:
        return None
    return [line for line in built.stdout.splitlines() if "error[" in line] or built.stdout.splitlines()[-5:]


def preview_site(qel, project, port):
    """Where the preview, which goes on past errors, built the project, drafts included."""
    process = subprocess.Popen([qel, "preview", "--today", CLOCK_DAY, "--hints", "off", "--port", str(port)],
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


# An id a reference names (rf-) that no page of Hugo's had, on another page or on the page itself.
REFERENCE_ANCHOR = re.compile(r"error\[qel5002 broken-anchor\]: .*\bno id '[^']*\brf-s\d+-p\d+' (on this page )?for ")


BROKEN_LINK = re.compile(r"^(.+?):\d+(?::\d+)?: error\[qel5001 broken-link\]: link to (\S+) goes nowhere")
LINK_ATTRIBUTE = re.compile(r"""(?:href|src)=["']?([^"'\s>]+)""")
# A Markdown link in a page's text that Hugo showed as written (markup = "HTML", or Pandoc's
# markup with no pandoc): it leads where it would have led had Hugo read it.
MARKDOWN_LINK = re.compile(r"\]\(\s*<?([^)\s>]+)")


def source_token(error, comparison):
    """The token of the page a build error is in, read from its file in the new project."""
    found = re.match(r"^(.+?):\d+", error)
    if not found:
        return None
    source = found.group(1)
    text = read_text(source if os.path.isfile(source) else os.path.join(comparison.project, source))
    return record_token({"content": text or ""})


def hugo_link_leads_nowhere(error, comparison):
    """For a broken link, whether the same link of the page's led nowhere on Hugo's site too: the
    links of Hugo's page that name what the error's link names by a marker, resolved from the
    page's address in Hugo's output, reach nothing. None where Hugo's page has no such link."""
    found = BROKEN_LINK.match(error)
    if not found:
        return None
    token = source_token(error, comparison)
    record = comparison.hugo.get(token) or comparison.hugo_file_pages.get(token)
    markers = {match.group(0).decode().lower() for match in MARKER.finditer(found.group(2).encode())}
    if not record or not markers:
        return None
    content = record.get("content") or ""
    links = [link for link in LINK_ATTRIBUTE.findall(content) + MARKDOWN_LINK.findall(content)
             if any(marker in link.lower() for marker in markers)]
    if not links:
        return None
    page_address = SITE_ADDRESS + record["url"]
    return not any(reached_on_hugo(comparison.hugo_out, site_path(urllib.parse.urljoin(page_address, html.unescape(link))))
                   for link in links)


def reached_on_hugo(hugo_out, path):
    """Whether a browser asking for the path finds a file in Hugo's output; a folder is served by
    its index.html."""
    file = output_file(hugo_out, path)
    return os.path.isfile(file) or os.path.isfile(os.path.join(file, "index.html"))


def broken_on_hugo(error, comparison):
    """Whether a build error is a link that led nowhere on Hugo's site too: Hugo's own page had
    the link and it reached nothing there; where it had none, every page or file the error names
    by a marker is one Hugo didn't publish, or a file the page names by its name alone though it
    lies in a folder below the page's. An error that names none is no link of Hugo's site. A
    reference's anchor (rf-) is an id no page of Hugo's had either."""
    if REFERENCE_ANCHOR.search(error):
        return True
    on_hugo = hugo_link_leads_nowhere(error, comparison)
    if on_hugo is not None:
        return on_hugo
    # The page's own path names no target of the link.
    link = BROKEN_LINK.match(error)
    named = link.group(2) if link else error
    # The page's own marker names only the folder of a file linked by its name alone.
    own = source_token(error, comparison)
    found = [(match.group(0).decode().lower(), match.group(3).lower()) for match in MARKER.finditer(named.encode())
             if owner_of(match.group(0).decode()) != own]
    if not found:
        return False
    site = comparison.site
    files = {item["token"].lower(): item for item in site["files"]}
    pages = {page["token"]: page for page in site["pages"]}
    for marker, kind in found:
        if kind == b"p":
            if owner_of(marker) in comparison.hugo:
                return False
            continue
        item = files.get(marker)
        owner = item and pages.get(item["owner"])
        below = owner and os.path.dirname(item["path"]) != os.path.dirname(f"{owner['root']}/{owner['path']}")
        if marker in comparison.hugo_markers.files and not below:
            return False
    return True


def check_build_status(site, status, report, plain_errors, comparison):
    """The import exits 0 only when a plain `qel build` of the new project passes, and 1 only on
    errors of links that led nowhere on Hugo's site too; those the report counts."""
    def finding(what, details):
        comparison.tally.disagree(site, {"path": "(the import)", "forms": site["forms"], "front_matter": ""}, what,
                                  details[:5])

    if status == 0 and plain_errors:
        finding("the import exits 0, but a plain qel build of the new project fails", plain_errors)
    if status == 1 and not plain_errors:
        finding("the import exits 1, but a plain qel build of the new project passes", build_errors(report))
    if status == 1:
        foreign = [error for error in build_errors(report) + (plain_errors or [])
                   if not broken_on_hugo(error, comparison)]
        if foreign:
            finding("the import exits 1 on errors Hugo's site didn't have", foreign)


def build_failure(name, errors, comparison, failures):
    """A failed build with the test's template fails the test, unless every error is a link that
    led nowhere on Hugo's site too."""
    message = "qel build failed:\n      " + "\n      ".join(errors)
    tally = comparison.tally
    if all(broken_on_hugo(error, comparison) for error in errors):
        tally.builds_failed_as_on_hugo.append((name, message))
        return
    failures.append((name, message + "\n    so its pages were compared in the preview's output, drafts left out"))


# ---- The summary

def indented(text, prefix="      "):
    return "\n".join(prefix + line for line in text.rstrip("\n").split("\n"))


def reason_of(line):
    """A report line's reason, without the page and the values that are its own."""
    reason = line.split(": ", 1)[-1] if re.match(r"^\S+.*?\.(md|markdown|mdown|html?|org|pdf|png|jpg|txt)\S*: ", line) else line
    reason = re.sub(r"(its files are not published either[^:]*): .*", r"\1", reason)
    reason = re.sub(r"\b(content|static|assets)/\S+", "…", reason)
    reason = re.sub(r"'[^']*'|\"[^\"]*\"", "'…'", reason)
    reason = re.sub(r"\d[\d:T.+-]*Z?", "N", reason)
    reason = re.sub(r"hdiff-s\S+", "…", reason)
    return reason[:150]


def describe_item(site, item):
    return f"{site['name']} {item.get('root', '') + '/' if item.get('root') not in (None, site.get('content_dir')) else ''}{item['path']}"


def print_item(site, item, what, details):
    print(f"  {describe_item(site, item)}: {what}")
    for line in details:
        print(f"      {line}")
    forms = item.get("forms") or []
    if forms:
        print(f"      forms: {'; '.join(forms)}")
    if site["forms"]:
        print(f"      site: {'; '.join(site['forms'])}")
    if item.get("front_matter"):
        print(indented(item["front_matter"].replace("\r", "\\r").replace("\ufeff", "<BOM>"), "      | "))


def print_results(tally, failures, args):
    print(f"\nPages {tally.pages} (seed {args.seed}, {args.sites} sites): Hugo published {tally.published_by_hugo} "
          f"and kept back {tally.pages - tally.published_by_hugo}; files {tally.files}: Hugo published "
          f"{tally.files_published_by_hugo}")
    agree = tally.agree_published + tally.agree_kept_back
    print(f"  agree                        {agree} pages ({tally.agree_published} published with Hugo's values, "
          f"{tally.agree_kept_back} kept back by both); {tally.files_agree} files published by both")
    print(f"  failed closed                {len(tally.failed_closed)}")
    reasons = {}
    for _, _, line in tally.failed_closed:
        reasons[reason_of(line)] = reasons.get(reason_of(line), 0) + 1
    for reason, count in sorted(reasons.items(), key=lambda item: (-item[1], item[0])):
        print(f"      {count:4}  {reason}")
    lost_silently = [entry for entry in tally.lost if "without a word" in entry[2]]
    print(f"  lost without a word          {len(lost_silently)}")
    if len(tally.lost) > len(lost_silently):
        print(f"  lost, the report saying Hugo kept it back: {len(tally.lost) - len(lost_silently)}")
    print(f"  published although Hugo kept it back: {len({(site['name'], item['path']) for site, item, *_ in tally.leaks})}")
    print(f"  other disagreements          {len(tally.disagreements)}")
    print(f"  files at another address, named in the report: {len(tally.moved_files)}")
    if tally.unrecorded_files:
        print(f"  files elsewhere at addresses the site's own earlier public/ lacks, which the report follows: "
              f"{len(tally.unrecorded_files)}")
    print(f"  addresses of pages elsewhere, named in the report: {len(tally.named_addresses)}")
    if tally.raced:
        print(f"  not compared, Hugo wrote another page over them: {len(tally.raced)}: "
              + ", ".join(describe_item(site, page) for site, page in tally.raced))
    if tally.not_compared:
        print(f"  not compared                 {tally.not_compared}")
    for name, message in failures:
        print(f"  {name}: {message}")
    for name, message in tally.builds_failed_as_on_hugo:
        print(f"  {name}: {message}\n    only on links that led nowhere on Hugo's site too, which the report counts;"
              " its pages were compared in the preview's output, drafts left out")
    if tally.failed_closed and args.verbose:
        print("\nFailed closed:")
        for site, item, line in tally.failed_closed:
            print(f"  {describe_item(site, item)}: {line}")
    for title, entries in (("Published although Hugo kept it back", tally.leaks),
                           ("Lost", tally.lost), ("Other disagreements", tally.disagreements)):
        if entries:
            print(f"\n{title}:")
            for site, item, what, details in entries:
                print_item(site, item, what, details)
    if tally.named_addresses:
        print("\nAddresses of pages elsewhere, named in the report:")
        for site, item, line in tally.named_addresses:
            print(f"  {describe_item(site, item)}: {line}")
    if tally.moved_files:
        print("\nFiles at another address, named in the report:")
        for site, item, details in tally.moved_files[: (None if args.verbose else 20)]:
            print(f"  {describe_item(site, item)}: {' / '.join(details)}")
    classes = {}
    for site, item, what, _ in tally.leaks + tally.lost + tally.disagreements:
        classes.setdefault(what, []).append(describe_item(site, item))
    if classes:
        print("\nBy kind:")
        for what, items in sorted(classes.items(), key=lambda entry: -len(entry[1])):
            print(f"  {len(items):4}  {what}: e.g. {items[0]}")


def compare_one(args, hugo, qel, work, sites, site, tally, failures):
    name = site["name"]
    site_folder = os.path.join(sites, name)
    hugo_out = os.path.join(work, "hugo", name)
    project = os.path.join(work, "qel", name)
    build_with_hugo(hugo, site, site_folder, hugo_out)
    report, status, import_markers, plain_errors = import_site(qel, site, site_folder, project)
    published, preview = os.path.join(project, "public"), False
    if (errors := build_site(qel, project)):
        # Its pages are still compared where the preview built them.
        published = preview_site(qel, project, 20000 + (args.seed * 7 + len(failures) * 131) % 20000)
        preview = True
    old_public = os.path.join(site_folder, "public") if site["prebuilt_public"] else None
    comparison = SiteComparison(site, hugo_out, project, published, preview, report, report_blocks(report),
                                import_markers, tally, old_public)
    comparison.run()
    check_build_status(site, status, report, plain_errors, comparison)
    if errors:
        build_failure(name, errors, comparison, failures)


def argument_parser(doc):
    """The command line both differentials take: the programs, the seed and the work folder."""
    parser = argparse.ArgumentParser(description=doc.split("\n\n")[0], formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--qel", required=True, help="the qel program")
    parser.add_argument("--hugo", default="hugo", help="the hugo program (Debian's 0.111)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--work", help="folder for the sites and projects (emptied first); a temporary one by default")
    parser.add_argument("--keep", action="store_true", help="keep the temporary work folder")
    parser.add_argument("--known", help="a file of open findings the run may still find, one per line")
    parser.add_argument("--write-known", action="store_true",
                        help="rewrite the --known file with what this run finds (its comment lines kept), and pass")
    return parser


def finish(found, args):
    """The exit status of a run that found `found`: 1 when it isn't what the --known file lists, or
    0 after writing it there under --write-known."""
    if args.write_known and args.known:
        write_known(found, args.known)
        return 0
    return 1 if unexpected_findings(found, args.known) else 0


def programs(args):
    """The hugo program, or none when it is missing (said so), and the qel program: both found on
    PATH by a bare name, as a shell finds them."""
    hugo = shutil.which(args.hugo)
    if not hugo:
        print(f"{args.hugo} is not installed; scripts/setup.sh installs it. Skipped.")
    qel = shutil.which(args.qel) if os.sep not in args.qel else args.qel
    if not qel or not os.access(qel, os.X_OK):
        raise SystemExit(f"{args.qel}: no such program" + ("" if os.sep in args.qel else " on PATH"))
    return hugo, os.path.abspath(qel)


def main():
    parser = argument_parser(__doc__)
    parser.add_argument("--pages", type=int, default=300, help="pages in all sites together")
    parser.add_argument("--sites", type=int, default=10)
    parser.add_argument("--verbose", action="store_true", help="also list every page failed closed and every moved file")
    args = parser.parse_args()
    hugo, qel = programs(args)
    if not hugo:
        return 77
    work = prepare_work(os.path.abspath(args.work) if args.work else None)
    try:
        sites = os.path.join(work, "sites")
        manifest = generate_sites.Generator(args.seed, args.pages, args.sites).generate(sites)
        tally, failures = Tally(), []
        for site in manifest["sites"]:
            try:
                compare_one(args, hugo, qel, work, sites, site, tally, failures)
            except Failure as failure:
                failures.append((site["name"], str(failure)))
                tally.pages += len(site["pages"])
                tally.not_compared += len(site["pages"])
        print_results(tally, failures, args)
        if args.work or args.keep:
            print(f"\nSites, Hugo's output and the qel projects: {work}")
        found = [f"{describe_item(site, item)}: {what}" for site, item, what, _ in tally.leaks + tally.lost + tally.disagreements]
        # A failed qel build is a finding; a site hugo or the import couldn't handle at all fails the run.
        found += [f"{name}: qel build failed" for name, message in failures if message.startswith("qel build failed")]
        hard = [name for name, message in failures if not message.startswith("qel build failed")]
        return finish(found, args) or (1 if hard else 0)
    finally:
        if not args.work and not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
