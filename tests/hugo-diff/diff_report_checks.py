"""Checks of the import report's lines for the front matter differential: every term page Hugo
wrote is served in qel's site or named by a true line, and every line that leaves an alias out
because another page is at its address tells the truth."""

import os
import re
import tomllib
import urllib.parse

from diff_read import follow, hugo_term_pages, output_file, pages_said_at, record_token, site_path

# Lines of the report's Tags block that say where a tag went, or why it has no page.
TAG_MOVED = re.compile(r"^(\S+): '(.*)' is at (\S+?)(?: \(.*\))?$")
TAG_WITHOUT_PAGE = re.compile(r"^(\S+): no page, as (?:only pages (?:kept back|of other languages) have '(.*)'|"
                              r"the main language's pages that have '(.*)' are kept back)$")
TAGS_PAGE_KEPT_BACK = re.compile(r"^(\S+): no page, as the tags page (.+) is kept back, so the new site has no tag pages$")
TERM_PAGE_KEPT_BACK = re.compile(r"^(\S+): no page, as the page of '(.*)', (.+), is kept back(?:;|$)")


def file_at(root, address):
    """The file a site folder has at the address (a folder's index.html for a folder); None for
    none."""
    file = output_file(root, site_path(address))
    for candidate in (file, os.path.join(file, "index.html")):
        if os.path.isfile(candidate):
            return candidate
    return None


def served(root, address):
    return file_at(root, address) is not None


def main_language(project):
    try:
        with open(os.path.join(project, "qel.toml"), "rb") as file:
            return tomllib.load(file).get("lang")
    except (OSError, tomllib.TOMLDecodeError):
        return None


def published_tags(comparison):
    """The tags, lower-cased, of every page of the main language qel published: those alone give
    tags pages."""
    language = main_language(comparison.project)
    return {tag.lower() for records in comparison.qel.values() for record in records
            if record.get("lang") == language for tag in record.get("tags") or []}


def tag_line_false(comparison, line):
    """Why a Tags line is not true in qel's site, or None: a tag said to be at an address that has
    no page, or said to have no page (its own page kept back among the reasons) though a page of the
    main language qel published has it, or as the tags page is kept back though qel has it."""
    if (moved := TAG_MOVED.match(line)) is not None:
        return None if served(comparison.qel_root, moved.group(3)) else f"qel has no page at {moved.group(3)}"
    if (without := TAG_WITHOUT_PAGE.match(line)) is not None:
        tag = without.group(2) if without.group(2) is not None else without.group(3)
        if tag.lower() in published_tags(comparison):
            return f"a page qel published has '{tag}'"
    if TAGS_PAGE_KEPT_BACK.match(line) is not None and served(comparison.qel_root, "/tags/"):
        return "qel has a tags page at /tags/"
    if (term_page := TERM_PAGE_KEPT_BACK.match(line)) is not None and term_page.group(2).lower() in published_tags(comparison):
        return f"a page qel published has '{term_page.group(2)}'"
    return None


def check_term_pages(comparison):
    """Every term page Hugo wrote is at its address in qel's site, or a true line of the report
    names its address; unless the site's own public/, built earlier, lacks it."""
    lines = comparison.report_lines()
    for address, record in hugo_term_pages(comparison.hugo_out):
        # The import takes the old addresses from the site's own public/: one built earlier lacks
        # term pages Hugo writes today, which no visitor has had.
        earlier = comparison.old_public and not served(comparison.old_public, address)
        if served(comparison.qel_root, address) or earlier:
            continue
        item = {"path": address, "forms": [], "front_matter": ""}
        forms = {address, urllib.parse.quote(address, safe="/")}
        naming = [line for line in lines if line in forms or any(line.startswith(form + ":") for form in forms)]
        if not naming:
            comparison.tally.disagree(comparison.site, item, "a term page Hugo wrote is neither served nor named",
                                      [f"Hugo's page of '{record['title']}'"])
            continue
        false = [(line, why) for line in naming if (why := tag_line_false(comparison, line))]
        if len(false) == len(naming):
            comparison.tally.disagree(comparison.site, item, "a term page Hugo wrote is named by a line that isn't true",
                                      [f"report: {line}; but {why}" for line, why in false])


def check_pages_said_at(comparison):
    """A line that leaves an alias out as another page is at its address: that page is there in
    qel's site."""
    pages = comparison.site["pages"]
    for line, address, source in pages_said_at(comparison.report):
        owner = next((page for page in pages if source in comparison.names(page)), None)
        reached = follow(comparison.qel_root, address)
        if owner is not None and record_token(reached) == owner["token"]:
            continue
        about = line.split(": alias ", 1)[0]
        item = next((page for page in pages if about in comparison.names(page)),
                    {"path": about, "forms": [], "front_matter": ""})
        found = f"the page at {reached['url']}" if reached else "nothing"
        comparison.tally.disagree(comparison.site, item, "the report says a page is at an alias's address, but it isn't",
                                  [f"report: {line}", f"qel: {address} leads to {found}"])
