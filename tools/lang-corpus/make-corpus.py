#!/usr/bin/env python3
"""Builds a labelled corpus of real text for judging the language detector.

The text comes from the translated manual pages that Debian's manpages-* packages install; only
this recipe is kept in the repository. Each output line is "CODE<TAB>TEXT": the language the
page is written in, then about 1,200 characters from the page's description onwards, white
space collapsed. The choice of pages is fixed by the installed package versions alone.

Usage: make-corpus.py [--per-language N] [--list-packages] > corpus.tsv
"""

import argparse
import concurrent.futures
import gzip
import os
import re
import subprocess
import sys

# Language code -> (Debian package, folder of its pages below /usr/share/man; "" for English).
SOURCES = {
    "cs": ("manpages-cs", "cs"),
    "da": ("manpages-da", "da"),
    "de": ("manpages-de", "de"),
    "el": ("manpages-el", "el"),
    "en": ("manpages", ""),
    "es": ("manpages-es", "es"),
    "fi": ("manpages-fi", "fi"),
    "fr": ("manpages-fr", "fr"),
    "hu": ("manpages-hu", "hu"),
    "id": ("manpages-id", "id"),
    "it": ("manpages-it", "it"),
    "ja": ("manpages-ja", "ja"),
    "mk": ("manpages-mk", "mk"),
    "nb": ("manpages-nb", "nb"),
    "nl": ("manpages-nl", "nl"),
    "pl": ("manpages-pl", "pl"),
    "pt": ("manpages-pt-br", "pt_BR"),
    "ro": ("manpages-ro", "ro"),
    "ru": ("manpages-ru", "ru"),
    "sr": ("manpages-sr", "sr"),
    "sv": ("manpages-sv", "sv"),
    "tr": ("manpages-tr", "tr"),
    "uk": ("manpages-uk", "uk"),
    "vi": ("manpages-vi", "vi"),
    "zh": ("manpages-zh", "zh_CN"),
}

TEXT_CHARS = 1200
MIN_TEXT_CHARS = 400


def package_pages(package, folder):
    listing = subprocess.run(["dpkg", "-L", package], capture_output=True, text=True, check=False)
    prefix = "/usr/share/man/" + (folder + "/" if folder else "") + "man"
    return sorted(p for p in listing.stdout.splitlines()
                  if p.startswith(prefix) and p.endswith(".gz"))


def rendered(path):
    try:
        with gzip.open(path, "rb") as page:
            source = page.read()
    except OSError:
        return ""
    if source.startswith(b".so "):  # a link to another page
        return ""
    result = subprocess.run(["groff", "-k", "-mandoc", "-Tutf8", "-P-cbou"], input=source,
                            capture_output=True, check=False)
    return result.stdout.decode("utf-8", "replace")


def description(text):
    """The text from the third section heading on (after name and synopsis), collapsed."""
    lines = text.splitlines()[1:-1]  # the running header and footer
    headings = [i for i, line in enumerate(lines) if line and not line[0].isspace()]
    if len(headings) < 3:
        return ""
    body = " ".join(line.strip() for line in lines[headings[2] + 1:])
    body = re.sub(r"\s+", " ", body).strip()
    if len(body) <= TEXT_CHARS:
        return body
    cut = body.rfind(" ", 0, TEXT_CHARS)
    return body[:cut if cut > 0 else TEXT_CHARS]


def language_lines(code, per_language):
    package, folder = SOURCES[code]
    pages = package_pages(package, folder)
    if not pages:
        print(f"make-corpus: {package} is not installed; {code} is left out", file=sys.stderr)
        return []
    step = max(1, len(pages) // (4 * per_language))
    lines = []
    for path in pages[::step]:
        text = description(rendered(path))
        if len(text) >= MIN_TEXT_CHARS:
            lines.append(f"{code}\t{text}")
            if len(lines) == per_language:
                break
    return lines


def corpus_lines(per_language):
    # groff is the slow part; languages are rendered side by side, and printed in order.
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        results = pool.map(lambda code: language_lines(code, per_language), SOURCES)
        for lines in results:
            yield from lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--per-language", type=int, default=15)
    parser.add_argument("--list-packages", action="store_true")
    args = parser.parse_args()
    if args.list_packages:
        print(" ".join(package for package, _ in SOURCES.values()))
        return
    for line in corpus_lines(args.per_language):
        print(line)


if __name__ == "__main__":
    main()
