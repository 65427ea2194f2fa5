#!/usr/bin/env python3
"""Writes the same site of N Markdown pages twice: as a qel project and as a Hugo site.

Usage: generate.py N FOLDER [LIST_SIZE]   (makes FOLDER/qel and FOLDER/hugo)

Pages sit in folders of 100 (s000/p000 ...). Each has a title, a date and tags, a few
paragraphs, a list, a table, a fenced Python block and a link to another page; one template
prints the title and the converted body. The front page prints its own text, or, given
LIST_SIZE, lists every page, LIST_SIZE to a page. Both tools get the same text from the same
numbers, so they build the same pages.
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


QEL_PAGE = ("<!DOCTYPE html>\n<html><head><title>{{ page.title }}</title></head>\n"
            "<body><h1>{{ page.title }}</h1>\n{{ page.content }}\n</body></html>\n")
HUGO_PAGE = ("<!DOCTYPE html>\n<html><head><title>{{ .Title }}</title></head>\n"
             "<body><h1>{{ .Title }}</h1>\n{{ .Content }}\n</body></html>\n")


def qel_list(size):
    return ("<!DOCTYPE html>\n<html><head><title>{{ page.title }}</title></head>\n<body><h1>{{ page.title }}</h1>\n"
            f"{{% set pg = paginate(pages('/s*/*'), {size}) %}}<ul>{{% for p in pg.items %}}"
            "<li><a href=\"{{ p.url }}\">{{ p.title }}</a></li>{% endfor %}</ul>\n"
            "{% if pg.next_url %}<a href=\"{{ pg.next_url }}\">Next</a>{% endif %}\n</body></html>\n")


def hugo_list(size):
    return ("<!DOCTYPE html>\n<html><head><title>{{ .Title }}</title></head>\n<body><h1>{{ .Title }}</h1>\n"
            f"{{{{ $pg := .Paginate .Site.RegularPages {size} }}}}<ul>{{{{ range $pg.Pages }}}}"
            "<li><a href=\"{{ .RelPermalink }}\">{{ .Title }}</a></li>{{ end }}</ul>\n"
            "{{ with $pg.Next }}<a href=\"{{ .URL }}\">Next</a>{{ end }}\n</body></html>\n")


def generate(count, folder, list_size=None):
    qel, hugo = os.path.join(folder, "qel"), os.path.join(folder, "hugo")
    write(os.path.join(qel, "qel.toml"), 'title = "Bench"\nlang = "en"\n')
    write(os.path.join(qel, "templates", "page.html"), QEL_PAGE)
    # Hugo makes only what qel makes: the pages and the front page.
    write(os.path.join(hugo, "hugo.toml"),
          'baseURL = "https://example.org/"\ntitle = "Bench"\n'
          'disableKinds = ["section", "taxonomy", "term", "RSS", "sitemap", "robotsTXT", "404"]\n')
    write(os.path.join(hugo, "layouts", "_default", "single.html"), HUGO_PAGE)
    write(os.path.join(hugo, "layouts", "index.html"), hugo_list(list_size) if list_size else HUGO_PAGE)
    front = "+++\ntitle = \"Bench\"\n{}+++\n\nThe front page.\n"
    write(os.path.join(qel, "content", "index.md"), front.format('template = "list.html"\n' if list_size else ""))
    write(os.path.join(hugo, "content", "_index.md"), front.format(""))
    if list_size:
        write(os.path.join(qel, "templates", "list.html"), qel_list(list_size))
    for n in range(count):
        section, page = divmod(n, 100)
        where = f"s{section:03}/p{page:03}/index.md"
        tags = f'["{WORDS[n % 5]}", "{WORDS[5 + n % 7]}"]'
        text = body(n, count)
        write(os.path.join(qel, "content", where),
              f'+++\ntitle = "Page {n}"\npublished = "{date(n)}"\ntags = {tags}\n+++\n\n{text}')
        write(os.path.join(hugo, "content", where),
              f'+++\ntitle = "Page {n}"\ndate = {date(n)}\ntags = {tags}\n+++\n\n{text}')


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__.strip())
    generate(int(sys.argv[1]), sys.argv[2], int(sys.argv[3]) if len(sys.argv) == 4 else None)
