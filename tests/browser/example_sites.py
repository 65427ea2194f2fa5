#!/usr/bin/python3
"""The example site and both starters as a visitor gets them: built by qel, checked by tidy and
opened page by page in headless Chromium.

Usage:
  example_sites.py build QEL_BINARY SOURCE_DIR SITES_DIR   builds the three sites into SITES_DIR
  example_sites.py tidy SITES_DIR                          no page has an HTML error
  example_sites.py browser SITES_DIR                       no page logs a console error or
      scrolls sideways on a 390 pixel phone or a 1280 pixel screen; the text of charts and
      diagrams is at least 11 pixels high, inside its picture, clear of the other texts and
      swatches on its line and, for a participant's name, inside its box; every table opens at
      its first column, runs the page's way, can bring each cell into view and stays a table in
      the accessibility tree; the example site has dark mode and coloured code; aliases arrive;
      the picture viewer is a proper dialog; at 390, 600
      and 1280 pixels, with a scroll bar, every photo in every layout loads a file at least as
      wide as it is shown, and a picture across the window does not widen the page; at the same
      widths an Arabic page reads right to left with nothing outside the window, and an English
      page lists it as Arabic; every label of the charts and diagrams on the English, Arabic,
      Hebrew, Persian and Korean pages reads the way its first strong letter runs and stays in
      its place;
      on a phone each chart's scroll box opens at its axis, and each diagram's at its first
      participant; on a phone and a screen a message a participant sends itself ends before the
      next participant, and each step of a diagram's list points from its sender to its receiver.
Each site gets seven pages besides its own: one of wide pictures and tables (sequence diagrams
with long names, messages to oneself and Hebrew names, charts with a legend, wide point labels,
a table of 8 columns and tick labels in % and MWh, and tables of 8 and 9 columns, one with
addresses), one with a photo in each layout, one in Arabic with an English version and an old
address, one each in Hebrew and Persian with charts, a diagram and in Hebrew wide tables, and one
each in Korean and Chinese with charts, a diagram and in Korean wide tables.
The tidy and browser checks exit 77 (skipped) when tidy or Chromium is missing.
"""
import datetime
import functools
import http.server
import os
import re
import shutil
import subprocess
import sys
import threading
import time
import urllib.parse

from chromium import skip, start_browser

SITES = ("harbor", "minimal", "kitchen-sink")
PHONE = {"width": 390, "height": 844, "deviceScaleFactor": 1, "mobile": True}
SCREEN = {"width": 1280, "height": 900, "deviceScaleFactor": 1, "mobile": False}
# Widths where the picture layouts change: a phone, the floats' narrow side and a screen wider
# than the photo's smaller versions; all with a desktop scroll bar that takes up room.
LAYOUT_WIDTHS = (390, 600, 1280)
REDIRECT = re.compile(r'<meta http-equiv="refresh" content="0; url=([^"]+)">')
# The smallest text of a chart or diagram that reads well, in CSS pixels.
SMALLEST_PICTURE_TEXT = 11
def spring_chart(title, header, label):
    """A bar chart of 13 weeks whose labels are too wide to stand centred under the first and last
    points, with a data table of 8 columns, wider than a phone."""
    rows = "".join(f"{label(week)}\t{week}\t{week + 1}\t3\t4\t{week % 5}\t2\t1\n" for week in range(1, 14))
    return f'```bar title="{title}"\n{header}\n{rows}```\n'


# Numbers for a table wider than a phone: a column of labels and seven of numbers.
WEEK_VALUES = (1234.5, 987.25, 13.75, 2500, 44.5, 301.75, 77.25)


def wide_tables(columns, label):
    """The same table of 8 columns, wider than a phone, from tab-separated text and from Markdown."""
    rows = [[label(week)] + [f"{week * value:.2f}" for value in WEEK_VALUES] for week in range(1, 5)]
    tsv = "\n".join("\t".join(row) for row in [columns] + rows)
    markdown = "\n".join(f"| {' | '.join(row)} |" for row in [columns, ["---"] * len(columns)] + rows)
    return f"```tsv\n{tsv}\n```\n\n{markdown}\n\n"


# A table of 9 columns with an address that has few places to break a line, wider than the text
# column of a screen.
BERTHS_TABLE = ("| Berth | Boat | Length | Beam | Draft | Crew | Arrives | Leaves | Page |\n|" + "---|" * 9 + "\n"
                + "".join(f"| {week} | Boat {week} | 12.5 | 4.2 | 1.8 | {week + 2} | 06:30 | 18:45 | "
                          "https://harbor.example/berths.html?season=spring&year=2025"
                          f"&show=arrivals_and_departures_of_every_boat&week={week} |\n" for week in range(1, 5)))


WIDE_PICTURES = """+++
title = "Wide pictures"
+++
```sequence title="Ordering a part"
Workshop manager -> Purchasing department: order a new propeller shaft
Purchasing department -> Propeller supplier: request a quotation
Propeller supplier --> Purchasing department: quotation for two shafts
Purchasing department -> Accounts payable: approve the payment
Accounts payable --> Workshop manager: the shaft is on its way
```

```line title="Water temperature" unit=" °C"
Month	Inner harbour	Outer harbour	Breakwater
May	8	7	6
Jun	14	12	11
Jul	19	17	16
Aug	18	17	15
```

```sequence title="Serving a page"
Browser -> Server: GET /harbor/
Server -> Server: read the page from the disk cache
Server -> Log: note the visit
Server --> Browser: 200 OK
```

```sequence title="Hebrew names"
דפדפן -> שרת: GET /
שרת --> דפדפן: 200 OK
```

```bar title="Berths let" unit=%
Pier	2024	2025
Inner	100	150
Outer	80	200
```

```line title="Power bought and sold" unit=" MWh"
Month	Balance
Jan	-2000000
Feb	-1200000
Mar	-400000
```

""" + spring_chart("Boats in spring", "Week\tSail\tMotor\tRowing\tFerry\tFishing\tTug\tPilot",
                   lambda week: f"Week {week} of spring") + "\n" + wide_tables(
    ["Week", "Sail", "Motor", "Rowing", "Ferry", "Fishing", "Tug", "Pilot"], lambda week: f"Week {week}") + BERTHS_TABLE

# A photo wider than the 1280 pixel screen, in every layout class, with text around it so the
# floats have something beside them and the page is taller than the window.
PHOTO = "examples/harbor/content/arrivals/harbor.jpg"
PROSE = ("The harbour wakes early: the pilot boat leaves before six, the fish market opens at seven "
         "and the ferry to the islands sails at eight, whatever the weather.\n\n") * 3
LAYOUTS_PAGE = "+++\ntitle = \"Photos in every layout\"\n+++\n" + "".join(
    f"{PROSE}![The harbour, {name}](harbor.jpg){attributes}\n\n" for name, attributes in (
        ("as wide as the text", ""), ("on the left", "{.left}"), ("on the right", "{.right}"),
        ("wider than the text", "{.wide}"), ("across the window", "{.full}"))) + PROSE

# A page in Arabic with a piece of everything that has a side: a title, a sentence with English
# words in it, numbered and bulleted lists, a quote, a table, code, a chart and a photo in each
# layout. Its English version is listed beside it, and its old address leads to it.
ARABIC_PROSE = ("يغادر قارب المرشد الميناء قبل السادسة، ويفتح سوق السمك في السابعة، وتبحر العبّارة إلى الجزر "
                "في الثامنة مهما كان الطقس.\n\n") * 2
# The sentence whose order a left-to-right layout scrambles.
MIXED_SENTENCE = 'في مصر يسمونه "koshari" أو "kushari".'
ARABIC_PAGE = f"""+++
title = "الكشري"
lang = "ar"
published = "{datetime.date.today().isoformat()}"
aliases = ["/koshari/"]
+++
الكشري طبق مصري شعبي من الأرز والعدس والمعكرونة والبصل المقلي.

{MIXED_SENTENCE}

1. اغسل الأرز والعدس.
2. اطبخ المعكرونة.

- البصل
- الثوم

> قالت جدتي: الكشري أفضل طعام في الشتاء.

| المكوّن | الكمية |
|---|---|
| الأرز | كوبان |
| العدس | كوب |

```sh
qel build --drafts
```

```line title="درجة حرارة الماء" unit=" °C"
الشهر	الميناء الداخلي	الميناء الخارجي
مايو	8	7
يونيو	14	12
يوليو	19	17
```

""" + "".join(f"{ARABIC_PROSE}![الميناء](harbor.jpg){attributes}\n\n"
                for attributes in ("", "{.left}", "{.right}", "{.wide}", "{.full}")) + ARABIC_PROSE
ENGLISH_VERSION = "+++\ntitle = \"Koshari\"\n+++\nKoshari is Egypt's everyday dish of rice, lentils and pasta.\n"

# A Hebrew and a Persian page with a chart and a sequence diagram each, whose labels mix the
# scripts with numbers, marks and English words; each has a label in English too. The Persian
# words keep their half-spaces (U+200C), which are part of the spelling.
HEBREW_PAGE = """+++
title = "איך דף נטען"
lang = "he"
+++
הדפדפן מבקש דף, והשרת בודק אם יש בו תמונה.

```sequence title="טעינת דף"
דפדפן -> שרת: בקשה GET /
שרת -> שרת: האם יש תמונה בדף, ואם כן באיזה גודל היא נשמרה?
שרת --> דפדפן: 200 OK (דף HTML)
שרת -> Image cache server: GET /images/harbor.jpg
```

```bar title="שורות בכל קובץ"
קובץ	שורות	הערות
3 שורות	3	1
main.cpp	12	4
קובץ ארוך מאוד	7	2
```

""" + wide_tables(["שבוע", "מפרשית", "סירת מנוע", "חתירה", "מעבורת", "דיג", "גוררת", "נתב"],
                  lambda week: f"שבוע {week}")
PERSIAN_PAGE = """+++
title = "کتاب‌های کتابخانه"
lang = "fa"
+++
کتاب‌ها و مجله‌هایی که هر ماه امانت داده شد.

```bar title="کتاب‌های امانت‌داده" unit=" کتاب"
ماه	کتاب‌ها	مجله‌ها
فروردین	12.5	4
اردیبهشت	8	6
خرداد	10	3
```

```sequence title="امانت گرفتن"
خواننده -> کتابدار: درخواست کتاب
کتابدار -> کتابدار: جستجو در فهرست و قفسه‌های طبقهٔ دوم
کتابدار --> خواننده: کتاب‌ها آماده‌اند
خواننده -> Catalogue: search "Hafez"
```

""" + spring_chart("قایق‌ها در بهار", "هفته\tبادبانی\tموتوری\tپارویی\tکشتی\tماهیگیری\tیدک‌کش\tراهنما",
                   lambda week: f"هفتهٔ {str(week).translate(str.maketrans('0123456789', '۰۱۲۳۴۵۶۷۸۹'))} از فصل بهار")
# A Korean and a Chinese page whose texts are drawn one em a character, as Han, Hangul and kana
# are: a chart with long point labels, a legend and a counter as its unit, and a diagram whose
# first participant's name is long and whose last one sends itself a message; in Korean also wide
# tables.
KOREAN_PAGE = """+++
title = "항구에 들어온 배"
lang = "ko"
+++
부두마다 들어온 배의 승객과 선원 수입니다.

```bar title="부두별 승객과 선원" unit=명
부두	정기 여객선 승객	화물선 선원	어선 선원
제1부두 북쪽 선착장	1200	300	150
제2부두 남쪽 선착장	900	250	120
제3부두 동쪽 선착장	700	400	90
제4부두 서쪽 선착장	1100	350	60
제5부두 중앙 선착장	800	200	110
제6부두 외항 선착장	600	150	130
```

```sequence title="배가 들어올 때"
항만교통관제센터 -> 입항 선박: 4번 선석으로 오세요
입항 선박 --> 항만교통관제센터: 알겠습니다
항만교통관제센터 -> 예인선: 방파제에서 선박을 맞이하세요
예인선 -> 예인선: 밧줄과 엔진을 점검한다
```

""" + wide_tables(["주", "돛단배", "모터보트", "노 젓는 배", "여객선", "어선", "예인선", "도선선"],
                  lambda week: f"{week}주차")
CHINESE_PAGE = """+++
title = "港口的船"
lang = "zh"
+++
每个月进港的客船和货船。

```line title="每月进港船只" unit=艘
月份	定期客船	远洋货船
一月上半月	1200	800
二月上半月	1500	900
三月上半月	1100	1300
四月上半月	1700	1000
五月上半月	1300	1600
六月上半月	1000	1200
```

```sequence title="货船进港"
船舶交通管理服务中心 -> 远洋货船: 请在四号泊位靠岸
远洋货船 --> 船舶交通管理服务中心: 收到
远洋货船 -> 远洋货船: 检查缆绳和发动机
```
"""
# The pages whose chart and diagram labels are measured: right to left, full width and English.
LABELLED_PAGES = ("/hebrew/", "/persian/", "/arabic/", "/korean/", "/wide-pictures/")


def write_page(site, folder, text, name="index.md"):
    os.makedirs(os.path.join(site, "content", folder), exist_ok=True)
    with open(os.path.join(site, "content", folder, name), "w", encoding="utf-8") as page:
        page.write(text)


def fresh_site(source_dir, sites_dir, name, qel):
    """The site's folder made anew, keeping its image cache from the last run."""
    site = os.path.join(sites_dir, name)
    cache = os.path.join(sites_dir, f".{name}-cache")
    if os.path.isdir(os.path.join(site, ".qel/cache")):
        shutil.rmtree(cache, ignore_errors=True)
        shutil.move(os.path.join(site, ".qel/cache"), cache)
    shutil.rmtree(site, ignore_errors=True)
    if name == "harbor":
        shutil.copytree(os.path.join(source_dir, "examples/harbor"), site,
                        ignore=shutil.ignore_patterns("public", ".qel"))
    else:
        subprocess.run([qel, "init", name, "--starter", name, "--hints", "off"], cwd=sites_dir, check=True)
    write_page(site, "wide-pictures", WIDE_PICTURES)
    write_page(site, "photo-layouts", LAYOUTS_PAGE)
    write_page(site, "arabic", ARABIC_PAGE)
    write_page(site, "arabic", ENGLISH_VERSION, "index.en.md")
    write_page(site, "hebrew", HEBREW_PAGE)
    write_page(site, "persian", PERSIAN_PAGE)
    write_page(site, "korean", KOREAN_PAGE)
    write_page(site, "chinese", CHINESE_PAGE)
    for folder in ("photo-layouts", "arabic"):
        shutil.copy(os.path.join(source_dir, PHOTO), os.path.join(site, "content", folder, "harbor.jpg"))
    if os.path.isdir(cache):
        os.makedirs(os.path.join(site, ".qel"), exist_ok=True)
        shutil.move(cache, os.path.join(site, ".qel/cache"))
    return site


def build(qel, source_dir, sites_dir):
    os.makedirs(sites_dir, exist_ok=True)
    for name in SITES:
        site = fresh_site(source_dir, sites_dir, name, qel)
        run = subprocess.run([qel, "build", "--hints", "off"], cwd=site, capture_output=True, text=True)
        print(run.stdout + run.stderr)
        assert run.returncode == 0 and "  Checks      OK\n" in run.stdout, f"{name} did not build cleanly"


def html_pages(public):
    """Every HTML file of the site: its path, its address, and the address it sends browsers
    on to when it is a redirect page."""
    pages = []
    for folder, _, files in os.walk(public):
        for file in files:
            if not file.endswith(".html"):
                continue
            path = os.path.join(folder, file)
            address = "/" + os.path.relpath(path, public).replace(os.sep, "/")
            address = address.removesuffix("index.html")
            with open(path, encoding="utf-8") as text:
                redirect = REDIRECT.search(text.read())
            pages.append((address, path, urllib.parse.urljoin(address, redirect.group(1)) if redirect else None))
    return sorted(pages)


def tidy(sites_dir):
    if not shutil.which("tidy"):
        skip("tidy is not installed")
    failures = []
    for name in SITES:
        public = os.path.join(sites_dir, name, "public")
        for address, path, _ in html_pages(public):
            run = subprocess.run(["tidy", "-q", "-e", path], capture_output=True, text=True)
            # Status 2 is an error; 1 is warnings only, which this tidy gives for attributes newer
            # than its list (sizes, loading, aria-current).
            if run.returncode >= 2:
                failures.append(f"{name}{address}:\n{run.stderr}")
    assert not failures, "\n".join(failures)
    print("tidy: no errors")


class Sites:
    """Serves each site's public/ folder on a port of its own, like a plain web server."""

    def __init__(self, sites_dir):
        self.servers = {}
        for name in SITES:
            handler = functools.partial(QuietHandler, directory=os.path.join(sites_dir, name, "public"))
            server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
            threading.Thread(target=server.serve_forever, daemon=True).start()
            self.servers[name] = server

    def base(self, name):
        return f"http://127.0.0.1:{self.servers[name].server_port}"

    def close(self):
        for server in self.servers.values():
            server.shutdown()


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def console_errors(driver):
    return [entry["message"] for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]


def widths(driver):
    return driver.execute_script(
        "return [document.documentElement.clientWidth, document.documentElement.scrollWidth]")


PICTURE_TEXTS = """
const texts = [];
for (const svg of document.querySelectorAll('figure.chart > svg, figure.diagram > svg')) {
  const picture = svg.getBoundingClientRect();
  const kind = svg.parentElement.classList.contains('chart') ? 'chart' : 'diagram';
  for (const text of svg.querySelectorAll('text')) {
    if (!text.textContent.trim()) continue;
    const box = text.getBoundingClientRect();
    const height = parseFloat(getComputedStyle(text).fontSize) * text.getScreenCTM().a;
    const outside = Math.max(picture.left - box.left, box.right - picture.right,
                             picture.top - box.top, box.bottom - picture.bottom);
    texts.push([kind, text.textContent, height, outside]);
  }
}
return texts;
"""


# Where the texts of the page's charts and diagrams run into something, in the picture's units:
# two texts on one line (more than half as high as the first) that overlap, a legend's name over
# a swatch, and a participant's name that reaches out of its box.
PICTURE_CLASHES = """
const extent = element => {
  const box = element.getBBox();
  return {left: box.x, right: box.x + box.width, top: box.y, bottom: box.y + box.height};
};
const across = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left);
const down = (a, b) => Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
const clashes = [];
for (const svg of document.querySelectorAll('figure.chart > svg, figure.diagram > svg')) {
  const kind = svg.parentElement.classList.contains('chart') ? 'chart' : 'diagram';
  const texts = [...svg.querySelectorAll('text')].filter(text => text.textContent.trim())
    .map(text => [text.textContent, extent(text)]);
  texts.forEach(([text, box], i) => {
    for (const [other, place] of texts.slice(i + 1)) {
      if (down(box, place) > (box.bottom - box.top) / 2 && across(box, place) > 0.5) {
        clashes.push(`the ${kind} texts '${text}' and '${other}' overlap by ${across(box, place).toFixed(1)}`);
      }
    }
    for (const swatch of svg.querySelectorAll('g.legend rect')) {
      const place = extent(swatch);
      if (down(box, place) > 0 && across(box, place) > 0.5) {
        clashes.push(`the ${kind} text '${text}' runs ${across(box, place).toFixed(1)} into a legend swatch`);
      }
    }
  });
  const frames = [...svg.querySelectorAll('g.participants rect')].map(extent);
  [...svg.querySelectorAll('g.names text')].forEach((name, i) => {
    const box = extent(name), frame = frames[i];
    const out = Math.max(frame.left - box.left, box.right - frame.right);
    if (out > 0.5) clashes.push(`the name '${name.textContent}' reaches ${out.toFixed(1)} out of its box`);
  });
}
return clashes;
"""


def check_picture_texts(driver, where):
    """The text of the page's charts and diagrams: its rendered height, how far it reaches out of
    its picture, and what it runs into. Gives the failures and the kinds of picture seen."""
    failures, kinds = [], set()
    for kind, text, height, outside in driver.execute_script(PICTURE_TEXTS):
        kinds.add(kind)
        if height < SMALLEST_PICTURE_TEXT - 0.05:
            failures.append(f"{where}: the {kind} text '{text}' is {height:.1f} px high")
        if outside > 0.5:
            failures.append(f"{where}: the {kind} text '{text}' reaches {outside:.1f} px out of its picture")
    failures += [f"{where}: {clash}" for clash in driver.execute_script(PICTURE_CLASHES)]
    return failures, kinds


def check_pages(driver, sites, sites_dir):
    """Every page at both sizes: no console error, as wide as the screen and no wider, readable
    text in its charts and diagrams, which every site has, and every cell of its tables in reach."""
    failures = []
    for metrics in (PHONE, SCREEN):
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", metrics)
        for name in SITES:
            pictures = set()
            for address, _, target in html_pages(os.path.join(sites_dir, name, "public")):
                where = f"{name}{address} at {metrics['width']} px"
                driver.get(sites.base(name) + address)
                if target:
                    # A redirect page is gone before it could log anything of its own.
                    if not wait_for_url(driver, sites.base(name) + target):
                        failures.append(f"{where}: the redirect ended at {driver.current_url}")
                    driver.get_log("browser")
                    continue
                client, scroll = widths(driver)
                # A phone lays out a page without a viewport tag 980 px wide and shrinks it.
                if metrics["mobile"] and client != metrics["width"]:
                    failures.append(f"{where}: the page is laid out {client} px wide (no viewport?)")
                if scroll > client:
                    failures.append(f"{where}: scrolls sideways, {scroll} px of content")
                failures += [f"{where}: console: {message}" for message in console_errors(driver)]
                found, kinds = check_picture_texts(driver, where)
                failures += found
                pictures |= kinds
                direction, tables = driver.execute_script(TABLES)
                failures += [f"{where}: {failure}" for failure in table_failures(direction, tables)]
            if pictures != {"chart", "diagram"}:
                failures.append(f"{name} at {metrics['width']} px: only {sorted(pictures)} measured")
    return failures


def wait_for_url(driver, url, limit=5.0):
    deadline = time.monotonic() + limit
    while driver.current_url != url and time.monotonic() < deadline:
        time.sleep(0.05)
    return driver.current_url == url


def computed(driver, selector, prop):
    return driver.execute_script(
        "const e = document.querySelector(arguments[0]); return e && getComputedStyle(e)[arguments[1]];",
        selector, prop)


def check_colours(driver, sites):
    """The example site follows the system's dark mode and colours its code."""
    failures = []
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", SCREEN)
    for scheme, dark in (("light", False), ("dark", True)):
        driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                               {"features": [{"name": "prefers-color-scheme", "value": scheme}]})
        driver.get(sites.base("harbor") + "/boats/tugboat/")
        background = computed(driver, "html", "backgroundColor")
        channels = [float(part) for part in re.findall(r"[\d.]+", background)]
        # A transparent page shows the browser's white canvas.
        level = 765 if len(channels) == 4 and channels[3] == 0 else sum(channels[:3])
        if (level < 200) != dark:
            failures.append(f"harbor in {scheme} mode has the background {background}")
        keyword, text = computed(driver, "pre .hl-keyword", "color"), computed(driver, "pre", "color")
        if keyword is None or keyword == text:
            failures.append(f"harbor's code in {scheme} mode is not coloured ({keyword} on {text})")
    driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})
    return failures


def focused_is(driver, selector):
    return driver.execute_script("return document.activeElement === document.querySelector(arguments[0])", selector)


def check_table_semantics(driver, sites):
    """A table that scrolls in its own box is still a table to screen readers: each one is in the
    accessibility tree as a table, with its header cells as column headers and its data cells as
    cells."""
    failures = []
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", PHONE)
    for name in SITES:
        driver.get(sites.base(name) + "/wide-pictures/")
        # The charts' data tables are shut in their details.
        expected = driver.execute_script("return ['table', 'th', 'td'].map("
                                         "tag => document.querySelectorAll(`main ${tag}:not(details *)`).length)")
        tree = driver.execute_cdp_cmd("Accessibility.getFullAXTree", {})
        roles = [node.get("role", {}).get("value") for node in tree["nodes"]]
        found = [roles.count(role) for role in ("table", "columnheader", "cell")]
        if found != expected:
            failures.append(f"{name}/wide-pictures/: {found} tables, column headers and cells in the accessibility "
                            f"tree for {expected} tables, header cells and data cells")
    return failures


def check_lightbox(driver, sites, name, address):
    """A click on a picture opens a named modal dialog with a Close button that has the focus;
    Escape and the button close it, and the focus is back on the picture's link."""
    from selenium.webdriver.common.keys import Keys

    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", SCREEN)
    driver.get(sites.base(name) + address)
    where = f"{name}{address}"
    link = driver.find_element("css selector", "a.lightbox")
    alt = link.find_element("css selector", "img").get_attribute("alt")
    failures = []
    for closing in ("Escape", "the Close button"):
        driver.execute_script("arguments[0].scrollIntoView(); arguments[0].focus();", link)
        link.send_keys(Keys.ENTER)
        state = driver.execute_script(
            "const d = document.querySelector('dialog.lightbox-dialog');"
            "return d && [d.open, d.matches(':modal'), d.getAttribute('aria-label'),"
            " document.activeElement.textContent];")
        if state != [True, True, alt, "Close"]:
            failures.append(f"{where}: the open picture viewer is {state}")
            break
        if closing == "Escape":
            driver.switch_to.active_element.send_keys(Keys.ESCAPE)
        else:
            driver.find_element("css selector", "button.lightbox-close").click()
        if driver.execute_script("return document.querySelector('dialog.lightbox-dialog').open"):
            failures.append(f"{where}: {closing} left the picture viewer open")
        if not focused_is(driver, "a.lightbox"):
            failures.append(f"{where}: after {closing} the focus is not back on the picture's link")
    return failures + [f"{where}: console: {message}" for message in console_errors(driver)]


# Every photo of the page, loaded: its layout, the file the browser chose, that file's width in
# pixels and the width the photo is shown at in device pixels.
PHOTO_WIDTHS = """
const done = arguments[arguments.length - 1];
(async () => {
  const photos = [];
  for (const img of document.querySelectorAll('main picture img')) {
    img.loading = 'eager';
    await img.decode().catch(() => {});
    const file = new Image();
    file.src = img.currentSrc;
    await file.decode().catch(() => {});
    photos.push([img.closest('figure').className || 'plain', img.currentSrc.split('/').pop(), file.naturalWidth,
                 img.getBoundingClientRect().width * devicePixelRatio]);
  }
  done(photos);
})();
"""


def check_photo_layouts(driver, sites):
    """The photo page at each layout width with a scroll bar: every photo's file is at least as
    wide as the photo is shown, and nothing makes the page wider than the window."""
    failures = []
    driver.set_script_timeout(30)
    # Files loaded for an earlier page or width must not stand in for the ones chosen here.
    driver.execute_cdp_cmd("Network.enable", {})
    driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": True})
    for width in LAYOUT_WIDTHS:
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                               {"width": width, "height": 800, "deviceScaleFactor": 1, "mobile": False})
        for name in SITES:
            where = f"{name}/photo-layouts/ at {width} px"
            driver.get(sites.base(name) + "/photo-layouts/")
            window, client, scroll = driver.execute_script(
                "return [innerWidth, document.documentElement.clientWidth, document.scrollingElement.scrollWidth]")
            if client >= window:
                failures.append(f"{where}: no vertical scroll bar to measure with ({client} of {window} px)")
            if scroll != client:
                failures.append(f"{where}: scrolls sideways, {scroll} px of content in {client} px")
            photos = driver.execute_async_script(PHOTO_WIDTHS)
            if len(photos) != 5:
                failures.append(f"{where}: {len(photos)} photos instead of 5")
            for layout, file, pixels, shown in photos:
                if pixels < shown - 0.5:
                    failures.append(f"{where}: the {layout} photo is shown {shown:.0f} px wide from {file}, {pixels} px")
    driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": False})
    return failures


# Where the Arabic page puts each thing that has a side, in CSS pixels: the page's direction, the
# width of its content, every picture's edges, the title's text in its heading, the quote's
# borders, each list with its first item and that item's text, the first two cells of the table's
# first row with the first cell's text, the code's direction, the words of the mixed sentence, the
# English version's link, and the day and year of the date.
ARABIC_LAYOUT = """
const box = e => { const b = e.getBoundingClientRect(); return {left: b.left, right: b.right, top: b.top}; };
const text = (node, start, end) => {
  const range = document.createRange();
  if (end === undefined) range.selectNodeContents(node); else { range.setStart(node, start); range.setEnd(node, end); }
  return box(range);
};
const main = document.querySelector('main');
const lists = [...main.querySelectorAll('ol, ul')].filter(l => /اغسل|البصل/.test(l.textContent));
const cells = main.querySelectorAll('table tr:first-child > *');
const quote = getComputedStyle(main.querySelector('blockquote'));
const sentence = [...main.querySelectorAll('p')].find(p => p.textContent === arguments[0]).firstChild;
const words = arguments[1].map(word => {
  const at = sentence.data.indexOf(word);
  return text(sentence, at, at + word.length);
});
const english = document.querySelector('a[hreflang="en"]');
const date = main.querySelector('time').firstChild;
return {
  dir: document.documentElement.getAttribute('dir'),
  client: document.documentElement.clientWidth,
  scroll: document.scrollingElement.scrollWidth,
  images: [...document.images].map(img => [img.closest('figure')?.className || 'plain', box(img)]),
  heading: box(main.querySelector('h1')), title: text(main.querySelector('h1')),
  quote: [quote.borderLeftWidth, quote.borderRightWidth],
  lists: lists.map(l => [l.tagName, box(l), box(l.firstElementChild), text(l.firstElementChild)]),
  cells: [box(cells[0]), box(cells[1]), text(cells[0])],
  code: getComputedStyle(main.querySelector('pre')).direction,
  words: words,
  date: [text(date, 0, date.data.indexOf(' ')), text(date, date.data.lastIndexOf(' ') + 1, date.data.length)],
  english: english && [english.lang, getComputedStyle(english).direction],
};
"""
# The mixed sentence in its order of reading, each piece found by its first occurrence: the Arabic
# word before the first English one, each English word with its quotes and alone, the Arabic word
# between them and the full stop.
MIXED_PIECES = ["يسمونه", '"koshari"', "koshari", "أو", '"kushari"', "kushari", "."]


def mixed_sentence_failures(words):
    """The sentence reads right to left on one line: each piece to the left of the one before it,
    the quotes around each English word right beside it, and the full stop at the end, leftmost."""
    called, quoted_first, first, or_word, quoted_second, second, stop = words
    failures = []
    # Arabic and Latin letters come from fonts of their own, whose boxes start a little apart.
    tops = [word["top"] for word in words]
    if max(tops) - min(tops) > 8:
        failures.append(f"is not on one line: its pieces' tops are {[round(top) for top in tops]}")
    for before, after, names in ((called, quoted_first, "يسمونه and \"koshari\""),
                                 (quoted_first, or_word, "\"koshari\" and أو"),
                                 (or_word, quoted_second, "أو and \"kushari\""),
                                 (quoted_second, stop, "\"kushari\" and the full stop")):
        if after["right"] > before["left"] + 0.5:
            failures.append(f"has {names} the wrong way round")
    for quoted, word, name in ((quoted_first, first, "koshari"), (quoted_second, second, "kushari")):
        # A straight quote is about a third of an em wide.
        if not (0 < word["left"] - quoted["left"] < 8 and 0 < quoted["right"] - word["right"] < 8):
            failures.append(f"has the quotes of {name} away from it")
    return failures


def arabic_page_failures(layout, name):
    """What is on the wrong side of the Arabic page, or outside the window."""
    failures = []
    if layout["dir"] != "rtl":
        failures.append(f"the page's dir is {layout['dir']!r}, not 'rtl'")
    if layout["scroll"] > layout["client"]:
        failures.append(f"scrolls sideways, {layout['scroll']} px of content in {layout['client']} px")
    for figure, image in layout["images"]:
        if image["left"] < -0.5 or image["right"] > layout["client"] + 0.5:
            failures.append(f"the {figure} photo reaches from {image['left']:.0f} to {image['right']:.0f} px")
    heading, title = layout["heading"], layout["title"]
    if abs(title["right"] - heading["right"]) > 1 or title["left"] - heading["left"] < 1:
        failures.append(f"the title runs from {title['left']:.0f} to {title['right']:.0f} px in a heading "
                        f"from {heading['left']:.0f} to {heading['right']:.0f} px")
    if layout["quote"] != ["0px", "4px"]:
        failures.append(f"the quote's left and right borders are {layout['quote']}")
    if len(layout["lists"]) != 2:
        failures.append(f"{len(layout['lists'])} lists instead of 2")
    for tag, listed, item, words in layout["lists"]:
        # The markers stand in the list's room before its items: on the right.
        if not (listed["right"] - item["right"] > 16 and abs(item["left"] - listed["left"]) < 1
                and abs(words["right"] - item["right"]) < 1):
            failures.append(f"the {tag} items run from {item['left']:.0f} to {item['right']:.0f} px in a "
                            f"list from {listed['left']:.0f} to {listed['right']:.0f} px, text from "
                            f"{words['left']:.0f} to {words['right']:.0f} px")
    first, second, words = layout["cells"]
    if first["left"] < second["right"] - 0.5 or abs(words["right"] - first["right"]) > 1:
        failures.append(f"the table's first cell is at {first['left']:.0f} to {first['right']:.0f} px (its text "
                        f"ends at {words['right']:.0f}), the second at {second['left']:.0f} to "
                        f"{second['right']:.0f} px")
    if layout["code"] != "ltr":
        failures.append(f"the code runs {layout['code']}")
    # The date is in English, day first and year last.
    day, year = layout["date"]
    if day["right"] > year["left"]:
        failures.append(f"the date has its day at {day['left']:.0f} px, right of its year at {year['left']:.0f} px")
    failures += [f"the sentence {MIXED_SENTENCE} {failure}" for failure in mixed_sentence_failures(layout["words"])]
    # Only the kitchen sink lists a page's language versions.
    if name == "kitchen-sink" and layout["english"] != ["en", "ltr"]:
        failures.append(f"the English version's link has the language and direction {layout['english']}")
    return failures


# The language and direction of the front page's item for the Arabic page.
LISTED_ARABIC_PAGE = """
const item = [...document.querySelectorAll('main a')].find(a => a.pathname === '/arabic/')?.closest('li');
return item && [item.lang, getComputedStyle(item).direction];
"""


def check_arabic_page(driver, sites, sites_dir):
    """The Arabic page at each layout width with a scroll bar reads right to left: nothing out of
    the window, and its title, list markers, quote bar and table's first column on the right.
    The English front page lists it as Arabic, and its old address is an Arabic page too."""
    failures = []
    for width in LAYOUT_WIDTHS:
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                               {"width": width, "height": 800, "deviceScaleFactor": 1, "mobile": False})
        for name in SITES:
            driver.get(sites.base(name) + "/arabic/")
            layout = driver.execute_script(ARABIC_LAYOUT, MIXED_SENTENCE, MIXED_PIECES)
            failures += [f"{name}/arabic/ at {width} px: {failure}" for failure in arabic_page_failures(layout, name)]
    for name in SITES:
        driver.get(sites.base(name) + "/")
        item = driver.execute_script(LISTED_ARABIC_PAGE)
        if item != ["ar", "rtl"]:
            failures.append(f"{name}'s front page lists the Arabic page with the language and direction {item}")
        with open(os.path.join(sites_dir, name, "public/koshari/index.html"), encoding="utf-8") as alias:
            if '<html lang="ar" dir="rtl">' not in alias.read():
                failures.append(f"{name}/koshari/, the Arabic page's old address, is not marked right to left")
    return failures


# Every label of the page's charts and diagrams as drawn: its text, the order of its glyphs from
# left to right, that order in an HTML element with dir="auto" (the order a reader expects), and
# the left edge, middle and right edge of the drawn label beside its x, in the picture's units.
# Glyphs without width (a half-space) have no place in the order.
DRAWN_LABELS = """
const order = xs => xs.map((x, i) => [x, i]).filter(([x]) => x !== null).sort((a, b) => a[0] - b[0]).map(([, i]) => i);
const probe = document.createElement('div');
probe.dir = 'auto';
probe.style.cssText = 'position: absolute; top: 0; white-space: pre; font-size: 13px';
document.body.append(probe);
const labels = [];
for (const [picture, svg] of document.querySelectorAll('figure.chart > svg, figure.diagram > svg').entries()) {
  for (const text of svg.querySelectorAll('text')) {
    const label = text.textContent;
    if (!label.trim()) continue;
    const drawn = [], left = [], right = [];
    for (let i = 0; i < text.getNumberOfChars(); i++) {
      const extent = text.getExtentOfChar(i);
      drawn.push(extent.width > 0.01 ? extent.x + extent.width / 2 : null);
      left.push(extent.x);
      right.push(extent.x + extent.width);
    }
    probe.textContent = label;
    const expected = Array.from({length: label.length}, (_, i) => {
      const range = document.createRange();
      range.setStart(probe.firstChild, i);
      range.setEnd(probe.firstChild, i + 1);
      const box = range.getBoundingClientRect();
      return box.width > 0.01 ? box.left + box.width / 2 : null;
    });
    labels.push({label: label, picture: picture, group: text.parentElement.getAttribute('class'),
                 after: text.previousElementSibling?.previousElementSibling?.tagName,
                 kind: svg.parentElement.classList.contains('chart') ? 'chart' : 'diagram',
                 x: text.x.baseVal[0].value, left: Math.min(...left), right: Math.max(...right),
                 drawn: order(drawn), expected: order(expected)});
  }
}
probe.remove();
return labels;
"""


def label_anchor(label, tick_xs):
    """Where a label's x stands in its picture: at the right edge of a tick label on the value
    axis (the leftmost labels of a chart's axis), the left edge of a legend entry's name and of
    the text beside a message a participant sends itself, and the middle of every other label."""
    if label["kind"] == "chart" and label["group"] == "axis" and label["x"] == tick_xs[label["picture"]]:
        return "right"
    if label["group"] == "legend" or (label["group"] == "messages" and label["after"] == "path"):
        return "left"
    return "middle"


def drawn_label_failures(labels):
    """Each label reads in the direction of its first strong letter, as HTML's dir="auto" has it,
    and stays where it belongs."""
    failures = []
    tick_xs = {}
    for label in labels:
        if label["group"] == "axis":
            tick_xs[label["picture"]] = min(label["x"], tick_xs.get(label["picture"], label["x"]))
    for label in labels:
        if label["drawn"] != label["expected"]:
            failures.append(f"the {label['kind']} label '{label['label']}' is drawn in the glyph order "
                            f"{label['drawn']}, not {label['expected']}")
        anchor = label_anchor(label, tick_xs)
        at = {"left": label["left"], "right": label["right"], "middle": (label["left"] + label["right"]) / 2}[anchor]
        if abs(at - label["x"]) > 0.5:
            failures.append(f"the {label['kind']} label '{label['label']}' has its {anchor} at {at:.1f}, "
                            f"not at its x {label['x']:.1f}")
    return failures


def each_labelled_page(driver, sites):
    """Opens each site's right-to-left and English pages of charts and diagrams on a phone and a
    screen, and says which one is open."""
    for metrics in (PHONE, SCREEN):
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", metrics)
        for name in SITES:
            for address in LABELLED_PAGES:
                driver.get(sites.base(name) + address)
                yield f"{name}{address} at {metrics['width']} px"


def check_labels(driver, sites):
    """The labels of the charts and diagrams on right-to-left and English pages, on a phone and a
    screen."""
    failures = []
    for where in each_labelled_page(driver, sites):
        failures += [f"{where}: {failure}" for failure in drawn_label_failures(driver.execute_script(DRAWN_LABELS))]
    return failures


# Each chart's and diagram's scroll box as the page opens: how wide it is and how wide its
# picture, and the start of the picture that should be in view: the value axis, the first legend
# entry and the first label of a chart, the first participant of a diagram. Places are in CSS
# pixels from the box's visible left edge.
PICTURE_STARTS = """
const pictures = [];
for (const figure of document.querySelectorAll('figure.chart, figure.diagram')) {
  const view = figure.getBoundingClientRect().left + figure.clientLeft;
  const place = element => {
    const box = element.getBoundingClientRect();
    return [box.left - view, box.right - view];
  };
  const chart = figure.classList.contains('chart');
  const axis = [...figure.querySelectorAll('g.axis text')];
  const tickX = Math.min(...axis.map(text => text.x.baseVal[0].value));
  const legend = [...figure.querySelectorAll('g.legend > :is(g, text)')].slice(0, 2);
  const parts = chart ? {
    'value axis': axis.filter(text => text.x.baseVal[0].value === tickX),
    ...(legend.length ? {'first legend entry': legend} : {}),
    'first label': axis.filter(text => text.x.baseVal[0].value !== tickX).slice(0, 1),
  } : {
    'first participant': [figure.querySelector('g.participants rect'), figure.querySelector('g.names text')],
  };
  const places = {};
  for (const [part, elements] of Object.entries(parts)) places[part] = elements.map(place);
  pictures.push({kind: chart ? 'chart' : 'diagram', client: figure.clientWidth, scroll: figure.scrollWidth,
                 places: places});
}
return pictures;
"""


def check_picture_starts(driver, sites):
    """On a phone a chart wider than the screen scrolls in its own box, which opens with the
    chart's value axis, legend and first label in view, on English and right-to-left pages
    alike; a diagram's box opens with its first participant in view."""
    failures = []
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", PHONE)
    for name in SITES:
        for address in LABELLED_PAGES:
            driver.get(sites.base(name) + address)
            for picture in driver.execute_script(PICTURE_STARTS):
                where = f"{name}{address} at {PHONE['width']} px: the {picture['kind']}"
                if picture["kind"] == "chart" and picture["scroll"] <= picture["client"]:
                    failures.append(f"{where} is not wider than its box ({picture['scroll']} px in {picture['client']} px)")
                for part, places in picture["places"].items():
                    if not places or any(left < -0.5 or right > picture["client"] + 0.5 for left, right in places):
                        failures.append(f"{where}'s {part} is not in view: at {places} in a box "
                                        f"{picture['client']} px wide")
    return failures


# Every table of the page (a chart's data table opened), and each of its cells brought into view
# as a reader scrolls to it: whether the first cell is in view as the table opens, whether each
# cell is then inside the window and every box that clips it, and which way the header runs.
TABLES = """
const inView = element => {
  const box = element.getBoundingClientRect();
  let left = 0, right = document.documentElement.clientWidth;
  for (let at = element.parentElement; at; at = at.parentElement) {
    if (getComputedStyle(at).overflowX === 'visible') continue;
    const clip = at.getBoundingClientRect();
    left = Math.max(left, clip.left + at.clientLeft);
    right = Math.min(right, clip.left + at.clientLeft + at.clientWidth);
  }
  // As much of the cell as the view can hold; a scroll box stops at a whole pixel, which may
  // leave a fraction of its last cell outside.
  return Math.min(box.right, right) - Math.max(box.left, left) >= Math.min(box.width, right - left) - 1;
};
const tables = [];
for (const table of document.querySelectorAll('table')) {
  const details = table.closest('details');
  if (details) details.open = true;
  const cells = [...table.querySelectorAll('th, td')];
  const [first, second] = cells.map(cell => cell.getBoundingClientRect());
  const opening = inView(cells[0]);
  const hidden = cells.filter(cell => {
    cell.scrollIntoView({block: 'nearest', inline: 'nearest'});
    return !inView(cell);
  });
  tables.push({name: cells[0].textContent, opening: opening,
               runs: second && second.top === first.top ? (second.left < first.left ? 'rtl' : 'ltr') : null,
               cells: cells.length, hidden: hidden.map(cell => cell.textContent)});
}
return [getComputedStyle(document.body).direction, tables];
"""


def table_failures(direction, tables):
    """Every table opens at its first column, runs the page's way and can bring each cell into
    view."""
    failures = []
    for number, table in enumerate(tables, 1):
        where = f"table {number} ({table['name']!r} first)"
        if not table["opening"]:
            failures.append(f"{where} opens without its first column in view")
        if table["runs"] and table["runs"] != direction:
            failures.append(f"{where} runs {table['runs']} on a {direction} page")
        if table["hidden"]:
            failures.append(f"{where} can't bring {len(table['hidden'])} of its {table['cells']} cells into view, "
                            f"such as {table['hidden'][:3]}")
    return failures

# The text of every message a participant sends itself, with the right end of its drawn text and
# the lifeline of the next participant (or the picture's right edge), in the picture's units.
SELF_MESSAGES = """
const found = [];
for (const svg of document.querySelectorAll('figure.diagram > svg')) {
  const lifelines = [...svg.querySelectorAll('g.participants line')].map(line => line.x1.baseVal.value);
  for (const text of svg.querySelectorAll('g.messages text')) {
    // A loop and its arrow head come before the text; a message to another has a line instead.
    if (text.previousElementSibling.previousElementSibling.tagName !== 'path') continue;
    const sender = text.x.baseVal[0].value - 36;
    const next = Math.min(...lifelines.filter(x => x > sender + 0.5), svg.viewBox.baseVal.width);
    const box = text.getBBox();
    found.push([text.textContent, box.x + box.width, next]);
  }
}
return found;
"""

# Every step of the diagrams' lists as drawn: its text, its arrow, and the left and right edges of
# the arrow and of the parts of the sender and the receiver on the arrow's line, found by their
# places in the step's text.
STEPS = """
const boxes = (item, start, end) => {
  const range = document.createRange();
  const walker = document.createTreeWalker(item, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(), at = 0; node; at += node.data.length, node = walker.nextNode()) {
    if (start >= at && start <= at + node.data.length) range.setStart(node, start - at);
    if (end >= at && end <= at + node.data.length) { range.setEnd(node, end - at); break; }
  }
  return [...range.getClientRects()].filter(box => box.width > 0);
};
const steps = [];
for (const item of document.querySelectorAll('figure.diagram li')) {
  item.closest('details').open = true;
  const text = item.textContent;
  const names = text.slice(0, text.indexOf(':'));
  const arrow = names.search(/ [→←] /) + 1;
  const [head] = boxes(item, arrow, arrow + 1);
  // A name wrapped wholly onto another line has no edges.
  const edges = list => {
    const line = list.filter(box => box.top < head.bottom && box.bottom > head.top);
    return line.length ? [Math.min(...line.map(box => box.left)), Math.max(...line.map(box => box.right))] : null;
  };
  steps.push({step: text, arrow: text[arrow], sender: edges(boxes(item, 0, arrow - 1)), head: [head.left, head.right],
              receiver: edges(boxes(item, arrow + 2, names.length))});
}
return steps;
"""


def picture_reach_failures(self_messages, steps):
    """What a reader can't reach or reads the wrong way in a page's diagrams."""
    failures = []
    for text, right, next_line in self_messages:
        if right > next_line + 0.5:
            failures.append(f"the message to itself '{text}' ends at {right:.1f}, past {next_line:.1f}")
    for step in steps:
        # The arrow stands between the names and points at the receiver.
        order = ("sender", "head", "receiver") if step["arrow"] == "→" else ("receiver", "head", "sender")
        if any(step[left] and step[right] and step[left][1] > step[right][0] + 0.5
               for left, right in zip(order, order[1:])):
            failures.append(f"the step '{step['step']}' has its sender at {step['sender']}, its arrow "
                            f"{step['arrow']} at {step['head']} and its receiver at {step['receiver']}")
    return failures


def check_picture_reach(driver, sites):
    """On a phone and a screen, on right-to-left, full-width and English pages: the text of a
    message a participant sends itself ends before the next participant's lifeline; each step of a
    diagram's list has its arrow pointing from the sender to the receiver."""
    failures = []
    for where in each_labelled_page(driver, sites):
        self_messages = driver.execute_script(SELF_MESSAGES)
        steps = driver.execute_script(STEPS)
        failures += [f"{where}: {failure}" for failure in picture_reach_failures(self_messages, steps)]
    return failures


def browser(sites_dir):
    driver = start_browser()
    sites = Sites(sites_dir)
    try:
        failures = check_pages(driver, sites, sites_dir)
        failures += check_colours(driver, sites)
        failures += check_photo_layouts(driver, sites)
        failures += check_arabic_page(driver, sites, sites_dir)
        failures += check_labels(driver, sites)
        failures += check_picture_starts(driver, sites)
        failures += check_picture_reach(driver, sites)
        failures += check_table_semantics(driver, sites)
        for name, address in (("harbor", "/boats/tugboat/"), ("minimal", "/features/"),
                              ("kitchen-sink", "/images/")):
            failures += check_lightbox(driver, sites, name, address)
    finally:
        driver.quit()
        sites.close()
    assert not failures, "\n".join(failures)
    print("example sites in Chromium: all checks passed")


def main():
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    if command == "build" and len(sys.argv) == 5:
        build(os.path.abspath(sys.argv[2]), sys.argv[3], os.path.abspath(sys.argv[4]))
    elif command in ("tidy", "browser") and len(sys.argv) == 3:
        (tidy if command == "tidy" else browser)(os.path.abspath(sys.argv[2]))
    else:
        sys.exit(__doc__.strip())


if __name__ == "__main__":
    main()
