#!/usr/bin/env python3
"""Builds a labelled corpus of real text for measuring the language detector.

The text comes from the manual pages and message catalogues of the Debian packages listed in
lib/langdetect/text-packages.txt; only this recipe is kept in the repository. Each document (one
file) belongs to one part of the corpus by the hash of its path, as that file explains: "test"
(held out: measured, never tuned on) or "tune"; documents of the learning part, which the
detector's build learns from, are never used here.

From each document come page-sized texts cut at 20, 40, 80, 150 and 300 words, counted as the
detector counts them (two Han or kana characters make one word). A manual page gives the text
of its description, as groff renders it; a catalogue gives its translated messages one after
another (those left untranslated are skipped). Each output line is
"PART<TAB>LANGUAGE<TAB>WORDS<TAB>SOURCE<TAB>TEXT". The choice of texts is fixed by the installed
package versions alone.

With --docs ROOT the texts come instead from documentation of the kinds the detector never learns
from: desktop help, office help and image-editor help, in packages unpacked under ROOT (see
bench/peers/lang-docs). Each help page is one document, all of them held out ("test"), cut into
texts of 20, 40, 80 and 150 words that do not overlap.

Usage: make-corpus.py [--per-length N] [--parts test,tune] [--list-packages] > corpus.tsv
       make-corpus.py --docs ROOT [--per-length N] > corpus.tsv
"""

import argparse
import collections
import concurrent.futures
import gzip
import html.parser
import os
import re
import struct
import subprocess
import sys
import unicodedata
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
PACKAGE_LIST = ROOT / "lib/langdetect/text-packages.txt"

LANGUAGES = set(
    "af ak am ar az be bg bn ca cs cy da de el en eo es et fa fi fr gu he hi hr hu hy id it ja "
    "jv ka km kn ko la lt lv mk ml mr my nb ne nl or pa pl pt ro ru si sk sl sn sr sv ta te th "
    "tk tl tr uk ur uz vi yi zh zu".split())
ALIASES = {"no": "nb"}
LENGTHS = (20, 40, 80, 150, 300)
DOC_LENGTHS = (20, 40, 80, 150)
# Compressed manual pages smaller than this rarely hold a description of 300 words.
MIN_PAGE_BYTES = 2500


def fnv1a64(data):
    value = 0xCBF29CE484222325
    for byte in data:
        value = ((value ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return value


def part_of(path):
    # By the document's family (see the package list), so that translations of one document and
    # its other versions stay in one part.
    family = re.split(r"[-.]", re.sub(r"\d", "", os.path.basename(path)), maxsplit=1)[0]
    bucket = fnv1a64(family.encode()) % 10
    return "test" if bucket < 2 else "tune" if bucket < 4 else "learn"


def packages():
    """The packages to measure on, those of the list before "learning-only:", each with the only
    languages to take from it ("pidgin-data[mr,hi]"), or None for all."""
    words = []
    for line in PACKAGE_LIST.read_text().splitlines():
        words += line.split("#", 1)[0].split()
    words = words[:words.index("learning-only:")] if "learning-only:" in words else words
    return [(word.split("[")[0], set(word[word.find("[") + 1:-1].split(",")) if "[" in word else None)
            for word in words]


# English function words that are rare in other languages' text: paragraphs and messages full
# of them were left untranslated, and are not the language their document is labelled with.
ENGLISH_WORDS = set(
    "the and that this with if not from which when will you your have any each must should these "
    "than then into only other such but there their been would does".split())


def is_plain_word(word):
    word = word.strip("()\"'«»„“”¿¡.,;:!?")
    return bool(word) and all(unicodedata.category(c)[0] in "LM" or c in "-'’" for c in word)


def is_prose(text):
    """Whether most of the text's words are plain words (a list of commands, options or file
    names is not prose)."""
    words = text.split()
    return len(words) > 0 and sum(1 for word in words if is_plain_word(word)) >= 0.5 * len(words)


def is_english(text):
    words = re.findall(r"[^\W\d_]+", text.lower())
    hits = sum(1 for word in words if word in ENGLISH_WORDS)
    return hits >= 2 and hits >= 0.1 * len(words)


def package_files(package):
    info = Path("/var/lib/dpkg/info")
    for listing in [info / f"{package}.list", *sorted(info.glob(f"{package}:*.list"))]:
        if listing.exists():
            return listing.read_text(errors="replace").splitlines()
    print(f"make-corpus: {package} is not installed", file=sys.stderr)
    return []


def language_of_locale(locale):
    if locale.endswith("@shaw"):  # English in the Shavian alphabet, which no page is written in
        return None
    code = re.split(r"[_@]", locale, maxsplit=1)[0]
    code = ALIASES.get(code, code)
    return code if code in LANGUAGES else None


def document_language(path):
    """(kind, language) of a file of a package, or None for files that are not documents."""
    parts = path.split("/")
    if path.startswith("/usr/share/man/") and path.endswith(".gz"):
        if re.fullmatch(r"man\w+", parts[4]):
            return "man", "en"
        return ("man", language_of_locale(parts[4])) if len(parts) > 6 else None
    if path.startswith("/usr/share/locale/") and path.endswith(".mo") and "LC_MESSAGES" in parts:
        return "mo", language_of_locale(parts[4])
    return None


# ---- Manual pages -----------------------------------------------------------------------------

def rendered_page(path, keep_english):
    if os.path.getsize(path) < MIN_PAGE_BYTES:  # too short for the longest text: not rendered
        return ""
    try:
        with gzip.open(path, "rb") as page:
            source = page.read()
    except OSError:
        return ""
    if source.startswith(b".so "):  # a link to another page
        return ""
    result = subprocess.run(["groff", "-k", "-mandoc", "-Tutf8", "-P-cbou"], input=source,
                            capture_output=True, check=False)
    text = result.stdout.decode("utf-8", "replace")
    # The text from the third section heading on (after name and synopsis).
    lines = text.splitlines()[1:-1]  # the running header and footer
    headings = [i for i, line in enumerate(lines) if line and not line[0].isspace()]
    if len(headings) < 3:
        return ""
    paragraphs = " ".join(line.strip() or "\n" for line in lines[headings[2] + 1:]).split("\n")
    return " ".join(p for p in paragraphs if is_prose(p) and (keep_english or not is_english(p)))


# ---- Message catalogues -----------------------------------------------------------------------

FORMAT = re.compile(r"%(\d+\$)?[-#+ 0'I]*(\*|\d+)?(\.(\*|\d+))?(hh|h|ll|l|L|q|j|z|t)?[diouxXeEfFgGaAcspnm%]"
                    r"|%\([A-Za-z_]+\)[sd]|\{[^{}]*\}|\$\{?[A-Za-z_]+\}?|<[^<>]*>|&[a-z]+;")
ACCELERATOR = re.compile(r"[_&](?=\w)")


def catalogue_messages(path, keep_untranslated):
    """The translated messages of a .mo file, in its order, cleaned of formats and markup."""
    try:
        data = Path(path).read_bytes()
    except OSError:
        return []
    if len(data) < 28:
        return []
    order = "<" if data[:4] == b"\xde\x12\x04\x95" else ">"
    _, _, count, originals, translations = struct.unpack(order + "5I", data[:20])
    entries = []
    for i in range(count):
        olen, ooff = struct.unpack(order + "2I", data[originals + 8 * i:originals + 8 * i + 8])
        tlen, toff = struct.unpack(order + "2I", data[translations + 8 * i:translations + 8 * i + 8])
        # The message without its context, and the first plural form of its translation.
        entries.append((data[ooff:ooff + olen].split(b"\0")[0].split(b"\x04")[-1],
                        data[toff:toff + tlen].split(b"\0")[0]))
    header = next((translated for original, translated in entries if not original), b"")
    if not re.search(rb"charset=utf-?8", header, re.IGNORECASE):
        return []
    messages = []
    for original, translated in entries:
        if not original or (translated == original and not keep_untranslated):
            continue
        text = translated.decode("utf-8", "replace")
        text = ACCELERATOR.sub("", FORMAT.sub(" ", text))
        text = " ".join(text.split())
        if is_prose(text) and (keep_untranslated or not is_english(text)):
            messages.append(text)
    return messages


# ---- Help pages -------------------------------------------------------------------------------

# Folders of help pages, one sub-folder per locale: desktop help (Mallard and DocBook), office
# help and image-editor help (HTML).
HELP_FOLDERS = ("usr/share/help", "usr/share/libreoffice/help", "usr/share/gimp/2.0/help")
HELP_SUFFIXES = (".page", ".xml", ".docbook", ".html")


class HelpParagraphs(html.parser.HTMLParser):
    """The text of a help page's paragraphs (Mallard, DocBook or HTML), without code blocks,
    tables, media, captions and paragraphs marked as left in English."""
    PARAGRAPHS = {"p", "para", "simpara"}
    SKIPPED = {"screen", "pre", "programlisting", "synopsis", "script", "style", "media", "code", "table"}

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.paragraphs = []
        self.current = None
        self.left_out = False
        self.skipping = 0

    def handle_starttag(self, tag, attrs):
        if tag in self.SKIPPED:
            self.skipping += 1
        elif tag in self.PARAGRAPHS:
            self.end_paragraph()
            self.current = []
            attributes = dict(attrs)
            lang = attributes.get("xml:lang") or attributes.get("lang") or ""
            # Paragraphs left in English, and the captions of figures and tables.
            self.left_out = lang.startswith("en") or attributes.get("class") == "title"

    def handle_endtag(self, tag):
        if tag in self.SKIPPED:
            self.skipping = max(0, self.skipping - 1)
        elif tag in self.PARAGRAPHS:
            self.end_paragraph()

    def handle_data(self, data):
        if self.current is not None and not self.skipping:
            self.current.append(data)

    def end_paragraph(self):
        text = " ".join("".join(self.current or []).split())
        # Office help pages end with their title again, as "Title is: ...".
        if self.current is not None and not self.left_out and not text.startswith("Title is:"):
            self.paragraphs.append(text)
        self.current = None


def help_paragraphs(path):
    parser = HelpParagraphs()
    try:
        parser.feed(Path(path).read_text(encoding="utf-8", errors="replace"))
        parser.close()
    except (OSError, AssertionError):
        return []
    parser.end_paragraph()
    return [p for p in parser.paragraphs if is_prose(p)]


# Words of the English help pages: translated help keeps many paragraphs, captions and labels in
# English, often too short for the function words that is_english looks for.
english_help_words = set()


def words_of(text):
    return re.findall(r"[^\W\d_]+", text.lower())


def is_english_help(paragraph):
    words = words_of(paragraph)
    return is_english(paragraph) or sum(word in english_help_words for word in words) >= 0.5 * len(words)


def main_script(text):
    """The script most of the text's letters are written in ("LATIN", "DEVANAGARI", ...)."""
    scripts = collections.Counter(unicodedata.name(c, " ").split()[0] for c in text if c.isalpha())
    return scripts.most_common(1)[0][0] if scripts else None


def help_text(path, keep_english, script=None):
    """The page's prose: its paragraphs without those left in English, and for a language written
    in another script (`script`, or else the page's own), without those mostly in Latin letters
    (names of functions and commands, headings left untranslated)."""
    paragraphs = [p for p in help_paragraphs(path) if keep_english or not is_english_help(p)]
    script = script or main_script(" ".join(paragraphs))
    return " ".join(p for p in paragraphs if script == "LATIN" or main_script(p) != "LATIN")


def help_script(language, paths):
    """The script most of a language's help pages are written in: a page of office help can be
    left almost all in English, and its Latin letters must not make it count as prose."""
    pages = collections.Counter(main_script(help_text(path, keep_english=language == "en")) for path in paths)
    pages.pop(None, None)
    return pages.most_common(1)[0][0] if pages else None


def help_documents(root):
    """{(language, script variant): [(kind, path), ...]} of the help pages under root (the
    original pages, in the folder C, are English), the variant being "@latin" for sr@latin and ""
    for most; "legal" files, the same licence text in every manual, are left out."""
    documents = {}
    for folder in HELP_FOLDERS:
        base = Path(root) / folder
        for locale in sorted(os.listdir(base)) if base.is_dir() else []:
            language = "en" if locale == "C" else language_of_locale(locale.replace("-", "_"))
            variant = "@" + locale.split("@")[1] if "@" in locale else ""
            for path in sorted((base / locale).rglob("*")) if language else []:
                if path.suffix in HELP_SUFFIXES and path.stem != "legal" and path.is_file():
                    documents.setdefault((language, variant), []).append(("doc", str(path)))
    return documents


def pieces(text, words, limit):
    """Up to `limit` texts of `words` words cut one after another from the text."""
    result = []
    rest = text.split()
    while len(result) < limit:
        piece = cut(" ".join(rest), words)
        if piece is None:
            break
        result.append(piece)
        rest = rest[len(piece.split()):]
    return result


# ---- Texts ------------------------------------------------------------------------------------

def is_han_or_kana(c):
    """A letter used in Han, Hiragana or Katakana, as the detector counts them."""
    name = unicodedata.name(c, "")
    return unicodedata.category(c)[0] == "L" and name.startswith((
        "CJK UNIFIED IDEOGRAPH", "CJK COMPATIBILITY IDEOGRAPH", "HIRAGANA", "KATAKANA",
        "HALFWIDTH KATAKANA", "IDEOGRAPHIC ITERATION MARK", "IDEOGRAPHIC CLOSING MARK",
        "VERTICAL KANA REPEAT"))


def word_weights(text):
    """The text's words with the weight each has for the word count: prose words (those with a
    letter and without "://"), two Han or kana characters counting as one word."""
    for piece in text.split():
        if "://" in piece or not any(c.isalpha() for c in piece):
            continue
        han = sum(1 for c in piece if is_han_or_kana(c))
        yield piece, max(1, han // 2)


def cut(text, words):
    """The text's beginning of `words` words, or None when it is shorter."""
    taken = []
    count = 0
    for piece, weight in word_weights(text):
        if count + weight > words:
            if weight > 1:  # a long run of Han or kana: take part of it
                wanted = 2 * (words - count)
                end = 0
                while wanted > 0:
                    wanted -= is_han_or_kana(piece[end])
                    end += 1
                taken.append(piece[:end])
                count = words
            break
        taken.append(piece)
        count += weight
        if count == words:
            break
    return " ".join(taken) if count == words else None


def document_texts(kind, language, path, pieces_wanted, script=None):
    """Texts of every length from one document, {words: [text, ...]}: one from a manual page,
    up to `pieces_wanted` from far apart in a catalogue or one after another in a help page, so
    that they do not overlap."""
    if kind == "doc":
        text = help_text(path, keep_english=language == "en", script=script)
        return {words: pieces(text, words, pieces_wanted) for words in DOC_LENGTHS}
    if kind == "man":
        texts = [rendered_page(path, keep_english=language == "en")]
    else:
        messages = catalogue_messages(path, keep_untranslated=language == "en")
        step = max(1, len(messages) // pieces_wanted)
        texts = [" ".join(messages[start:start + step]) for start in range(0, len(messages), step)]
    return {words: [t for t in (cut(text, words) for text in texts) if t] for words in LENGTHS}


def language_texts(language, documents, per_length):
    """Lines for one language and part: up to per_length texts of each length, half from manual
    pages and half from catalogues where both are there. Documents take turns, so that the texts
    come from as many documents as there are."""
    by_kind = {"man": [], "mo": [], "doc": []}
    for kind, path in sorted(documents, key=lambda d: fnv1a64(d[1].encode())):
        by_kind[kind].append(path)
    kinds = [kind for kind in by_kind if by_kind[kind]]
    script = help_script(language, by_kind["doc"]) if by_kind["doc"] else None
    lines = []
    for kind in kinds:
        quota = per_length // len(kinds)
        for words in DOC_LENGTHS if kind == "doc" else LENGTHS:
            taken = 0
            for turn in range(quota):
                for path in by_kind[kind]:
                    texts = document_texts_cached(kind, language, path, quota, script)[words]
                    if turn < len(texts):
                        lines.append((words, f"{kind}:{path}", texts[turn]))
                        taken += 1
                        if taken == quota:
                            break
                if taken == quota:
                    break
    return lines


_cache = {}


def document_texts_cached(kind, language, path, pieces, script):
    if path not in _cache:
        _cache[path] = document_texts(kind, language, path, pieces, script)
    return _cache[path]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--per-length", type=int, default=20)
    parser.add_argument("--parts", default="test,tune")
    parser.add_argument("--list-packages", action="store_true")
    parser.add_argument("--docs", metavar="ROOT")
    args = parser.parse_args()
    if args.list_packages:
        print(" ".join(name for name, _ in packages()))
        return
    wanted = args.parts.split(",")
    documents = {}
    if args.docs:  # each script variant takes its own share
        documents = {("test", language, variant): docs
                     for (language, variant), docs in help_documents(args.docs).items()}
        for _, path in documents.get(("test", "en", ""), []):
            english_help_words.update(word for p in help_paragraphs(path) for word in words_of(p))
    for package, languages in [] if args.docs else packages():
        for path in package_files(package):
            found = document_language(path)
            part = part_of(path)
            if (found and found[1] and (languages is None or found[1] in languages) and part in wanted
                    and os.path.isfile(path)):
                documents.setdefault((part, found[1], ""), []).append((found[0], path))
    # groff is the slow part; languages are made side by side and printed in order.
    keys = sorted(documents)
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 2)) as pool:
        results = pool.map(lambda key: language_texts(key[1], documents[key], args.per_length), keys)
        for (part, language, _), lines in zip(keys, results):
            for words, source, text in sorted(lines, key=lambda line: line[0]):
                print(f"{part}\t{language}\t{words}\t{source}\t{text}")


if __name__ == "__main__":
    main()
