#!/usr/bin/env python3
"""Makes the hostile projects that bench/hostile/run.sh builds: each is a starter project (made with
`qel init`) with one damaging thing added.

Usage: make.py QEL KIND FOLDER, where KIND is
  long-base-url   a base-url of 1 MB with absolute links, and one page of 1,500 links
  png-after-rows  a 64x48 PNG whose compressed pixel data goes on for 4 GB (4 MB compressed)
                  after its last row; the starter's own pictures are in the image cache already,
                  so that a build converts only this one
  big-old-index   a 2-page old site beside a 524 MB oldpublic.tsv of pages it doesn't have
  wordwrap-word   a page whose template wraps a word of 3 million characters
  first-of-text   a page whose template takes the first character of a 1 MB text 300 times
  wordcount-loop  a page whose template counts the words of a 1 MB text 2,000 times
  recursive-macro 32 pages whose template calls a doubly recursive macro 40 levels deep
  pages-many-stars a page 11 folders deep and a template asking pages() for 30 "**" in a row
  and each name of ZOO, a page whose template reads, compares or writes big values again and again.

and projects of their own, not a starter: one page, shown by a plain template, whose Markdown is one
line of COUNT faults that the checks of the finished pages report at that line (100,000 unless
KIND:COUNT says otherwise):
  misnested-tags  "<b><i>x</b></i>" again and again: two findings each
  images-no-alt   images without alt text, <img src="/a.svg" width="1" height="1">
  unclosed-links  links never closed, <a href="/x/">, so each one's text runs to the end of the page
  nested-links    links nested COUNT deep, each closed by its own </a>
  blank-links     links never closed, each followed by a no-break space: texts of white space only

and for `qel import hugo`, a Hugo site (not a qel project) with one page of about 2 MB, or of MB
megabytes for KIND:MB, made of one kind of shortcode, which the importer converts:
  hugo-words      plain words, to compare with
  hugo-refs       "Words {{< ref "big.md" >}} number N." lines
  hugo-relrefs    relrefs to missing pages and to anchors of the page itself
  hugo-percent    shortcodes in {{% %}}: youtube and gist
  hugo-paired     highlight blocks and paired shortcodes the importer doesn't know
  hugo-nested     one shortcode nested in itself all the way down
  hugo-unclosed   highlight, comment and unknown openers without closing tags
  hugo-only       a page of shortcodes alone, on one line
  hugo-html       HTML inside and beside shortcodes
  hugo-comments   Veln's comment shortcodes holding "-->"
  hugo-headings   the same heading again and again

and a Hugo site of COUNT pages (50 unless hugo-ignorefiles:COUNT says otherwise), each named with
twenty a's, whose ignoreFiles pattern (a+)+$ backtracks a long time on every page's path:
  hugo-ignorefiles
`make.py --kinds` lists them all.
"""
import os
import shutil
import struct
import subprocess
import sys
import zlib


def starter(qel, folder):
    subprocess.run([qel, "init", folder, "--hints", "off"], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def write(path, text, mode="w"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, mode) as out:
        out.write(text)


def long_base_url(qel, folder):
    toml = os.path.join(folder, "qel.toml")
    settings = open(toml).read()
    write(toml, settings + '\nbase-url = "https://example.org/' + "a" * (1 << 20) + '/"\nlinks = "absolute"\n')
    links = "".join(f"- [page {n}](/hello/)\n" for n in range(1500))
    write(os.path.join(folder, "content", "links", "index.md"), '+++\ntitle = "Links"\n+++\n' + links)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def cache_starter_pictures(qel, folder):
    """Builds the starter once, so that the image cache holds its pictures and a build converts none."""
    subprocess.run([qel, "build", "--hints", "off"], cwd=folder, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shutil.rmtree(os.path.join(folder, "public"))


def png_after_rows(qel, folder):
    cache_starter_pictures(qel, folder)
    width, height = 64, 48
    rows = b"".join(b"\0" + bytes(v for x in range(width) for v in (x * 4, y * 5, 128)) for y in range(height))
    stream = zlib.compressobj(9)
    data = stream.compress(rows)
    zeros = bytes(1 << 20)
    for _ in range(4096):
        data += stream.compress(zeros)
    data += stream.flush()
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
    for start in range(0, len(data), 1 << 20):
        png += chunk(b"IDAT", data[start:start + (1 << 20)])
    png += chunk(b"IEND", b"")
    write(os.path.join(folder, "content", "picture", "pic.png"), png, "wb")
    write(os.path.join(folder, "content", "picture", "index.md"), '+++\ntitle = "Picture"\n+++\n![A picture](pic.png)\n')


def big_old_index(qel, folder):
    old = os.path.join(folder, "oldpublic")
    page = "<html><head><title>{}</title></head><body>" + " word" * 40 + "</body></html>\n"
    write(os.path.join(old, "about.html"), page.format("About us"))
    write(os.path.join(old, "blog", "index.html"), page.format("Old blog"))
    target = 524 * 1000 * 1000
    path = os.path.join(folder, ".qel", "cache", "oldpublic.tsv")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as out:
        out.write("# qel 0.1.43 old pages\n")
        written, n, lines = 23, 0, []
        while written < target:
            line = (f"archive/{2000 + n % 20:04}/{1 + n % 12:02}/page-{n}.html\t{4000 + n % 9000}\t"
                    f"{1400000000000000000 + n * 1000}\tAn old post about boats and the sea, number {n}\t2014-03-02\t\t{100 + n % 900}\t\n")
            lines.append(line)
            written += len(line.encode())
            n += 1
            if len(lines) == 10000:
                out.write("".join(lines))
                lines = []
        out.write("".join(lines))


def templated_pages(qel, folder, templates):
    """One page per template, each rendered with it; the starter's pictures are in the image cache."""
    cache_starter_pictures(qel, folder)
    for n, text in enumerate(templates):
        write(os.path.join(folder, "templates", f"hostile-{n}.html"), text + "\n")
        write(os.path.join(folder, "content", f"hostile-{n}", "index.md"),
              f'+++\ntitle = "Hostile {n}"\ntemplate = "hostile-{n}.html"\n+++\nText.\n')


def wordwrap_word(qel, folder):
    templated_pages(qel, folder, ['{% set s = "x" * 3000000 %}{{ s|wordwrap(79)|length }}'])


def first_of_text(qel, folder):
    templated_pages(qel, folder, ['{% set s = "x" * 1000000 %}{% for i in range(300) %}{{ s|first }}{% endfor %}'])


def wordcount_loop(qel, folder):
    templated_pages(qel, folder, ['{% set s = "x " * 500000 %}{% for i in range(2000) %}{{ s|wordcount }}{% endfor %}'])


def recursive_macro(qel, folder):
    macro = "{% macro f(n) %}{% if n > 0 %}{{ f(n - 1) }}{{ f(n - 1) }}{% endif %}{% endmacro %}{{ f(40) }}"
    templated_pages(qel, folder, [macro] * 32)


# One-page projects, each with a template that reads, compares or writes big values again and
# again: each one ran for seconds to minutes, or took gigabytes, before every read was charged to
# the template's work.
ZOO = {
    "strip-long-set": '{% set s = "a" * 1000000 %}{{ s.strip("b" * 100000 ~ "a")|length }}',
    "striptags-unclosed": '{% set s = "<" * 1000000 %}{{ s|striptags|length }}',
    "urlize-brackets": '{% set s = "x(" * 500000 ~ ")" * 500000 %}{{ s|urlize|length }}',
    "wordwrap-9mb-word": '{% set s = "x" * 9000000 %}{{ s|wordwrap(79)|length }}',
    "last-of-text": '{% set s = "x" * 1000000 %}{% for i in range(1000) %}{{ s|last }}{% endfor %}',
    "iterable-random": '{% set s = "x" * 1000000 %}{% for i in range(300) %}{{ s is iterable }}{{ s|random }}{% endfor %}',
    "length-of-text": '{% set s = "x" * 1000000 %}{% for i in range(100000) %}{{ s|length }}{% endfor %}',
    "index-from-end": '{% set s = "x" * 1000000 %}{% for i in range(20000) %}{{ s[-1] }}{% endfor %}',
    "format-repeats": '{% set s = "x" * 10000000 %}{{ ("{0}" * 1000).format(s)|length }}',
    "join-repeats": '{% set s = "x" * 10000000 %}{{ ([s] * 1000)|join|length }}',
    "tojson-repeats": '{% set s = "x" * 10000000 %}{{ ([s] * 1000)|tojson|length }}',
    "pprint-loop": '{% set s = "x" * 1000000 %}{% for i in range(10000) %}{{ s|pprint|length }}{% endfor %}',
    "equal-lists": '{% set l = ["x" * 10000000] * 1000 %}{% set m = ["x" * 10000000] * 1000 %}'
                   '{% for i in range(100) %}{{ l == m }}{% endfor %}',
    "unique-big-texts": '{% set l = ["x" * 10000000] * 1000 %}{{ l|unique|length }}',
    "sort-big-texts": '{% set l = ["x" * 1000000] * 10000 %}{{ l|sort|length }}',
    "in-long-list": '{% set l = range(1000000)|list %}{% for i in range(10000) %}{{ 5 in l }}{% endfor %}',
    "slice-long-list": '{% set l = range(1000000)|list %}{% for i in range(10000) %}{{ l[:1] }}{% endfor %}',
    "namespace-long-list": '{% set l = range(1000000)|list %}{% set ns = namespace() %}'
                           '{% for i in range(10000) %}{% set ns.x = l %}{% endfor %}',
    "sum-of-lists": '{% set l = range(100000)|list %}{{ ([l] * 1000)|sum(start=[])|length }}',
    "expression-loop": '{% for i in range(1000000) %}{% for j in range(1000000) %}{{ i+j+i+j+i+j+i+j+i+j+i+j+i+j+i+j+i+j+i+j }}'
                       '{% endfor %}{% endfor %}',
    "filter-loop": '{% for i in range(1000000) %}{% for j in range(1000000) %}'
                   '{{ j|string|length|abs|int|float|round|int|string|length|abs|int|float|round|int|string }}'
                   '{% endfor %}{% endfor %}',
}


KINDS = {"long-base-url": long_base_url, "png-after-rows": png_after_rows, "big-old-index": big_old_index,
         "wordwrap-word": wordwrap_word, "first-of-text": first_of_text, "wordcount-loop": wordcount_loop,
         "recursive-macro": recursive_macro}
KINDS.update({name: (lambda qel, folder, text=text: templated_pages(qel, folder, [text])) for name, text in ZOO.items()})


def pages_many_stars(qel, folder):
    """A page 11 folders deep, and a template asking pages() for a pattern of 30 "**"."""
    write(os.path.join(folder, "content", *["a"] * 11, "index.md"), '+++\ntitle = "Deep"\n+++\nDeep.\n')
    templated_pages(qel, folder, ['{{ pages("/" ~ "**/" * 30 ~ "x")|length }}'])


KINDS["pages-many-stars"] = pages_many_stars

# Each gives the line of `count` faults.
FINDING_LINES = {
    "misnested-tags": lambda count: "<b><i>x</b></i>" * count,
    "images-no-alt": lambda count: '<img src="/a.svg" width="1" height="1">' * count,
    "unclosed-links": lambda count: '<a href="/x/">' * count,
    "nested-links": lambda count: '<a href="/x/">' * count + "</a>" * count,
    "blank-links": lambda count: '<a href="/x/">&nbsp;' * count,
}


def finding_page(kind, count, folder):
    write(os.path.join(folder, "qel.toml"), 'title = "Findings"\nhints = "off"\n')
    write(os.path.join(folder, "templates", "page.html"),
          "<!DOCTYPE html>\n<html lang=\"en\"><head><title>{{ page.title }}</title></head>\n<body>{{ page.content }}</body></html>\n")
    write(os.path.join(folder, "content", "a.svg"), '<svg xmlns="http://www.w3.org/2000/svg" width="1" height="1"/>\n')
    write(os.path.join(folder, "content", "x", "index.md"), '+++\ntitle = "X"\n+++\nThe page the links go to.\n')
    write(os.path.join(folder, "content", "index.md"), '+++\ntitle = "Findings"\n+++\n' + FINDING_LINES[kind](count) + "\n")


# Each gives the page body of about `size` bytes.
HUGO_BODIES = {
    "hugo-words": lambda size: repeated(size, "Words and more plain words number {n}.\n"),
    "hugo-refs": lambda size: repeated(size, 'Words {{{{< ref "big.md" >}}}} number {n}.\n'),
    "hugo-relrefs": lambda size: repeated(size, 'See {{{{< relref "gone-{n}.md" >}}}} and {{{{< relref "big.md#part-{n}" >}}}}.\n'),
    "hugo-percent": lambda size: repeated(size, "A {{{{% youtube id{n} %}}}} and {{{{% gist ann {n} %}}}}.\n"),
    "hugo-paired": lambda size: repeated(size, "{{{{< highlight go >}}}}\nfmt.Println({n})\n{{{{< /highlight >}}}}\n\n"
                                               "{{{{< note >}}}}Note {n}.{{{{< /note >}}}}\n\n"),
    "hugo-nested": lambda size: nested(size),
    "hugo-unclosed": lambda size: repeated(size, "{{{{< highlight go >}}}} {{{{< comment >}}}} {{{{< note >}}}} line {n}\n"),
    "hugo-only": lambda size: repeated(size, '{{{{< note >}}}}{{{{< youtube a{n} >}}}}{{{{< ref "big.md" >}}}}{{{{% /note %}}}}'),
    "hugo-html": lambda size: repeated(size, "{{{{< note >}}}}<b>{n}</b>{{{{< /note >}}}} {{{{<note>}}}} {{{{< youtube a >}}}}<i>{n}</i>\n\n"),
    "hugo-comments": lambda size: repeated(size // 2, "{{{{< comment >}}}}a --> b --> {n}{{{{< /comment >}}}}\n")
                                  + "{{< comment >}}" + repeated(size // 2, "-->") + "{{< /comment >}}\n",
    "hugo-headings": lambda size: repeated(size, "## Notes\n\nWords {n}.\n\n"),
}


def repeated(size, line):
    lines, written, n = [], 0, 0
    while written < size:
        lines.append(line.format(n=n))
        written += len(lines[-1])
        n += 1
    return "".join(lines)


def nested(size):
    depth = size // 30
    return "{{< box >}}\n" * depth + 'Deep {{< ref "big.md" >}}.\n' + "{{< /box >}}\n" * depth


def pages_same_image(count, folder):
    """`count` pages, each showing the same image without alt text amid text of its own length, so
    that each page's finding is told apart from every other page's text that has one."""
    finding_page("images-no-alt", 0, folder)
    for n in range(count):
        write(os.path.join(folder, "content", f"p{n}", "index.md"),
              f'+++\ntitle = "P{n}"\n+++\nPage {"w" * (n % 64)} here {FINDING_LINES["images-no-alt"](1)} '
              f'end{"e" * (n // 64 % 64)}.\n')


def hugo_site(kind, megabytes, folder):
    write(os.path.join(folder, "hugo.toml"), 'baseURL = "https://example.org/"\ntitle = "Big"\n')
    for name in ("comment", "img"):
        write(os.path.join(folder, "layouts", "shortcodes", f"{name}.html"), "{{/* Veln Quorvane's shortcode */}}\n")
    body = HUGO_BODIES[kind](int(megabytes * (1 << 20)))
    write(os.path.join(folder, "content", "big.md"), '+++\ntitle = "Big"\n+++\n' + body)


def hugo_ignorefiles(count, folder):
    write(os.path.join(folder, "hugo.toml"), 'baseURL = "https://example.org/"\ntitle = "Ignored"\nignoreFiles = [\'(a+)+$\']\n')
    for n in range(count):
        write(os.path.join(folder, "content", f"p{n:05}", "a" * 20 + ".md"), f'+++\ntitle = "Page {n}"\n+++\nWords.\n')


if __name__ == "__main__":
    if sys.argv[1:] == ["--kinds"]:
        print(" ".join([*KINDS, *FINDING_LINES, "pages-same-image", *HUGO_BODIES, "hugo-ignorefiles"]))
        sys.exit()
    qel, kind, folder = sys.argv[1:4]
    base, _, size = kind.partition(":")
    if base in FINDING_LINES:
        finding_page(base, int(size or 100000), folder)
    elif base == "pages-same-image":
        pages_same_image(int(size or 4000), folder)
    elif base == "hugo-ignorefiles":
        hugo_ignorefiles(int(size or 50), folder)
    elif base in HUGO_BODIES:
        hugo_site(base, float(size or 2), folder)
    else:
        starter(qel, folder)
        KINDS[kind](qel, folder)
