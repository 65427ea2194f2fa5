#!/usr/bin/env python3
"""Writes the same site of N Markdown pages twice: as a qel project and as a Hugo site.

Usage: generate.py N FOLDER   (makes FOLDER/qel and FOLDER/hugo)

Pages sit in folders of 100 (s000/p000 ...). Each has a title, a date and tags, a few
paragraphs, a list, a table, a fenced Python block and a link to another page; one template
prints the title and the converted body.
"""
import os
import sys

WORDS = ("harbor boat tide rope engine deck crew wind gull pier anchor chart lantern sail keel "
         "dock mooring buoy compass weather morning evening light fog swell").split()


def sentence(seed, length):
    words = [WORDS[(seed * 7 + i * 13) % len(WORDS)] for i in range(length)]
    return " ".join(words).capitalize() + "."


def body(n, pages):
    section, page = divmod((n * 37 + 11) % pages, 100)
    paragraphs = "\n\n".join(" ".join(sentence(n + p * 5 + s, 8 + (s % 5)) for s in range(5)) for p in range(3))
    return f"""{paragraphs}

- the {WORDS[n % len(WORDS)]} on the left
- the {WORDS[(n + 3) % len(WORDS)]} on the right
- see [another page](/s{section:03}/p{page:03}/) for more

| Day | Boats | Wind |
|-----|------:|-----:|
| Mon | {n % 17} | {n % 9} |
| Tue | {n % 13} | {n % 7} |

```python
def trips_{n}(log):
    \"\"\"Hours at sea in the log.\"\"\"
    return sum(end - start for start, end in log if end > start)
```

{sentence(n + 99, 12)}
"""


def date(n):
    return f"2025-{1 + n % 12:02}-{1 + n % 28:02}"


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)


def generate(count, folder):
    qel, hugo = os.path.join(folder, "qel"), os.path.join(folder, "hugo")
    write(os.path.join(qel, "qel.toml"), 'title = "Bench"\nlang = "en"\n')
    write(os.path.join(qel, "templates", "page.html"),
          "<!DOCTYPE html>\n<html><head><title>{{ page.title }}</title></head>\n"
          "<body><h1>{{ page.title }}</h1>\n{{ page.content }}\n</body></html>\n")
    write(os.path.join(hugo, "hugo.toml"),
          'baseURL = "https://example.org/"\ntitle = "Bench"\n'
          'disableKinds = ["home", "section", "taxonomy", "term", "RSS", "sitemap", "robotsTXT", "404"]\n')
    write(os.path.join(hugo, "layouts", "_default", "single.html"),
          "<!DOCTYPE html>\n<html><head><title>{{ .Title }}</title></head>\n"
          "<body><h1>{{ .Title }}</h1>\n{{ .Content }}\n</body></html>\n")
    for n in range(count):
        section, page = divmod(n, 100)
        where = f"s{section:03}/p{page:03}/index.md"
        tags = f'["{WORDS[n % 5]}", "{WORDS[5 + n % 7]}"]'
        text = body(n, count)
        write(os.path.join(qel, "content", where),
              f'+++\ntitle = "Page {n}"\npublished = "{date(n)}"\ntags = {tags}\n+++\n\n{text}')
        write(os.path.join(hugo, "content", where),
              f'+++\ntitle = "Page {n}"\ndate = {date(n)}\ntags = {tags}\n+++\n\n{text}')
    write(os.path.join(qel, "content", "index.md"), '+++\ntitle = "Bench"\n+++\n\nThe front page.\n')


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip())
    generate(int(sys.argv[1]), sys.argv[2])
