#!/usr/bin/env python3
"""Makes the hostile projects that bench/hostile/run.sh builds: each is a starter project (made with
`qel init`) with one damaging thing added.

Usage: make.py QEL KIND FOLDER, where KIND is
  long-base-url   a base-url of 1 MB with absolute links, and one page of 1,500 links
  png-after-rows  a 64x48 PNG whose compressed pixel data goes on for 4 GB (4 MB compressed)
                  after its last row; the starter's own pictures are in the image cache already,
                  so that a build converts only this one
  big-old-index   a 2-page old site beside a 524 MB oldpublic.tsv of pages it doesn't have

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


def png_after_rows(qel, folder):
    subprocess.run([qel, "build", "--hints", "off"], cwd=folder, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shutil.rmtree(os.path.join(folder, "public"))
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
        out.write("# qel 0.1.37 old pages\n")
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


KINDS = {"long-base-url": long_base_url, "png-after-rows": png_after_rows, "big-old-index": big_old_index}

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


def hugo_site(kind, megabytes, folder):
    write(os.path.join(folder, "hugo.toml"), 'baseURL = "https://example.org/"\ntitle = "Big"\n')
    for name in ("comment", "img"):
        write(os.path.join(folder, "layouts", "shortcodes", f"{name}.html"), "{{/* Veln Quorvane's shortcode */}}\n")
    body = HUGO_BODIES[kind](int(megabytes * (1 << 20)))
    write(os.path.join(folder, "content", "big.md"), '+++\ntitle = "Big"\n+++\n' + body)


if __name__ == "__main__":
    qel, kind, folder = sys.argv[1:4]
    base, _, megabytes = kind.partition(":")
    if base in HUGO_BODIES:
        hugo_site(base, float(megabytes or 2), folder)
    else:
        starter(qel, folder)
        KINDS[kind](qel, folder)
