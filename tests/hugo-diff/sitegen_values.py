"""Front matter values in every form Hugo 0.111 reads, for the differential test's site generator:
flags, _build blocks, dates, titles and slugs as each format writes them (YAML, TOML, JSON and
Org), and the front matter block itself with what may stand before its fence.

Every choice is drawn from the generator's random.Random, so one seed gives one text."""

import datetime as dt
import json

UTC = dt.timezone.utc
# The instant both programs take as now: the start of CLOCK_DAY in UTC (the test runs with TZ=UTC).
CLOCK_DAY = "2030-01-01"
CLOCK = dt.datetime(2030, 1, 1, tzinfo=UTC)

WEEKDAYS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]

# Values of draft and headless, as written in each format. Hugo turns them into a boolean its own
# way: YAML 1.1 booleans, any integer but 0, and the texts strconv.ParseBool takes; block scalars
# keep their line break ("true\n"), and a list or a table is no boolean at all.
FLAGS = {
    "yaml": ["true", "false", "True", "FALSE", "yes", "no", "Yes", "NO", "on", "off", "On", "OFF", "y", "n", "Y", "N",
             "1", "0", "2", "-1", "0x1", "0x0", "+1", "0b1", "0o1", "017", "1_000", "1.0", "0.0", "yEs", "tRUE",
             '"true"', '"false"', "'True'", '"1"', '"0"', '"t"', '"T"', '"f"', '"TRUE"', '"yes"', '"on"', '"y"', '""',
             "!!bool yes", '!!bool "true"', "!!bool off", "!!str true", '!!int "1"', "!!int 0", "~", "null", "",
             "|\n  true", "|-\n  true", ">\n  true", "|+\n  true\n", ">-\n  yes", "[true]", "[]", "{value: true}", "{}",
             "\n  - true", "\n  value: true", '"true\\n"', '" true"', "0001-01-01", "true # a comment"],
    "toml": ["true", "false", "1", "0", "2", "-1", "0x1", "+1", "0b1", "0o1", "1_000", "1.0", "0.0",
             '"true"', '"false"', '"yes"', '"1"', '"0"', '"t"', '"T"', "'True'", '"TRUE"', '""',
             '"""\ntrue"""', '"""true\n"""', "[true]", "[]", "{ value = true }", "{}", "1979-05-27"],
    "json": ["true", "false", "1", "0", "2", "-1", "1.0", "0.0", '"true"', '"false"', '"yes"', '"1"', '"t"', '"T"',
             '"True"', '"0"', '""', "null", '"true\\n"', "[true]", "[]", '{"value": true}', "{}"],
    "org": ["true", "false", "t", "yes", "1", "0", "TRUE", "nil", ""],
}

# _build as each format writes it: whole lines of the block.
BUILD = {
    "yaml": ["_build:\n  render: never", "_build:\n  render: false", '_build:\n  render: "never"', "_build:\n  render: no",
             "_build:\n  render: always", "_build:\n  render: link", "_build:\n  list: never", "_build:\n  list: false",
             "_build:\n  list: local\n  render: always", "_build:\n  publishResources: false",
             "_build:\n  publishResources: 'false'", "_build:\n  publishResources: 0", "_build:\n  publishResources: no",
             "_build:\n  list: never\n  publishResources: false", "_build:\n  render: link\n  publishResources: false",
             "_build: {render: never}", "_build: {render: false}", "_build: { list: never }", '_build: {render: "link"}',
             "_build: {render: always, list: never}", "_build: {render: never, publishResources: false}",
             "_build: {publishResources: false}", "_build: {publishResources: 'false', list: always}",
             "_build: {}", "_build: ~", "_Build:\n  render: never",
             "_BUILD: {publishResources: false}", "build:\n  render: never", "build: {publishResources: false}",
             "_build:\n  render: Never", "_build:\n  render: NEVER", "_build:\n  Render: never",
             "_build:\n  render: |\n    never", "_build:\n  publishresources: false", "_build:\n  render: true",
             "_build:\n  list: local", "_build:\n  list: true", "_build:\n  publishResources: true",
             "_build: {render: false, list: false}", "_build: {render: link, list: local}", "_build:\n  RENDER: never"],
    "toml": ['_build = { render = "never" }', "_build = { render = false }", '_build = { list = "never" }',
             '_build = { render = "always" }', '_build = { render = "link" }', '_build.render = "never"',
             '[_build]\nrender = "never"', '[_build]\nlist = "never"\nrender = "always"', "[_build]\nrender = false",
             "[_build]\npublishResources = false", "_build = { publishResources = false }",
             '_build = { publishResources = "false" }', "_build = { publishResources = 0 }",
             '_build = { publishResources = false, list = "never" }', '_build = { render = "link", publishResources = false }',
             '_Build = { render = "never" }', '[build]\nrender = "never"',
             '_build = { Render = "never" }', '_build = { render = "Never" }', "_build = { render = true }",
             '_build = { list = "local" }', "_build = { list = false }", '[_build]\nlist = "always"\npublishResources = true'],
    "json": ['{"render": "never"}', '{"render": false}', '{"list": "never"}', '{"render": "always"}', '{"render": "link"}',
             '{"render": "never", "list": "never"}', '{"publishResources": false}', '{"publishResources": "false"}',
             '{"publishResources": 0}', '{"render": "link", "publishResources": false}', "{}", "null", '{"render": true}',
             '{"list": "local"}', '{"list": false}', '{"Render": "never"}'],
    "org": [],
}

OUTPUTS = {
    "yaml": ["[]", "~", "null", "", "[html]", "[HTML]", "[json]", "[html, json]", "html", "json", "{}"],
    "toml": ["[]", '["html"]', '["HTML"]', '["json"]', '["html", "json"]', '"html"', '"json"'],
    "json": ["[]", "null", '["html"]', '["json"]', '"html"', '["HTML", "json"]'],
    "org": [],
}

# Keys that give each of Hugo's four dates, Hugo's own fallbacks among them.
DATE_KEYS = {
    "date": ["date", "date", "date", "Date"],
    "publishdate": ["publishDate", "publishdate", "pubdate", "published", "PublishDate"],
    "lastmod": ["lastmod", "lastMod", "modified"],
    "expirydate": ["expiryDate", "expirydate", "unpublishdate", "ExpiryDate"],
}

ZONES = [0, 0, 120, -600, 840, 330, -210, -480]

TAG_WORDS = ["boats", "winter", "Harbour", "nets", "tide", "rope", "Ölkännen", "two words", "c++", "2024"]


def zone_text(minutes, colon=True, z=True):
    if minutes == 0 and z:
        return "Z"
    sign = "+" if minutes >= 0 else "-"
    hours, rest = divmod(abs(minutes), 60)
    return f"{sign}{hours:02}{':' if colon else ''}{rest:02}"


def day_month_year(moment):
    """02 Jan 2006"""
    return f"{moment.day:02} {MONTHS[moment.month - 1]} {moment.year}"


def rfc1123_text(moment):
    """Mon, 02 Jan 2006 15:04:05, without its zone."""
    return f"{WEEKDAYS[moment.weekday()]}, {day_month_year(moment)} {moment.strftime('%H:%M:%S')}"


# Go's own layouts, which Hugo also reads a date in: each writes the instant in its zone (zone
# names only where the offset is 0, which is what Go gives a name it doesn't know).
GO_LAYOUTS = {
    "rfc822": "{dd} {Mon} {yy} {HH}:{MM} {name}",
    "rfc822z": "{dd} {Mon} {yy} {HH}:{MM} {zone}",
    "rfc850": "{Weekday}, {dd}-{Mon}-{yy} {HH}:{MM}:{SS} {name}",
    "ansic": "{Wd} {Mon} {_d} {HH}:{MM}:{SS} {yyyy}",
    "unixdate": "{Wd} {Mon} {_d} {HH}:{MM}:{SS} {name} {yyyy}",
    "rubydate": "{Wd} {Mon} {dd} {HH}:{MM}:{SS} {zone} {yyyy}",
    "iso_no_colon": "{yyyy}-{mm}-{dd}T{HH}:{MM}:{SS}{zone}",
    "space_z": "{yyyy}-{mm}-{dd} {HH}:{MM}:{SS}{zone_z}",
    "go_string": "{yyyy}-{mm}-{dd} {HH}:{MM}:{SS}.{nanos} {zone} {name}",
}
WEEKDAY_NAMES = ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"]


def go_layout(form, instant, local, zone):
    """The instant in one of Go's layouts: the local time of a numeric zone, or UTC where the layout
    writes a zone's name."""
    named = "{name}" in GO_LAYOUTS[form]
    moment = instant if named else local
    return GO_LAYOUTS[form].format(
        dd=f"{moment.day:02}", _d=f"{moment.day:2}", mm=f"{moment.month:02}", Mon=MONTHS[moment.month - 1],
        yy=f"{moment.year % 100:02}", yyyy=f"{moment.year}", HH=f"{moment.hour:02}", MM=f"{moment.minute:02}",
        SS=f"{moment.second:02}", Wd=WEEKDAYS[moment.weekday()], Weekday=WEEKDAY_NAMES[moment.weekday()],
        name="UTC" if named else "", zone=zone_text(0 if named else zone, colon=False, z=False),
        zone_z=zone_text(zone), nanos="000000000")


def org_timestamp(instant, rng):
    """An Org timestamp, active <...> or inactive [...], with or without its time."""
    text = f"{instant.strftime('%Y-%m-%d')} {WEEKDAYS[instant.weekday()]}"
    if rng.random() < 0.3:
        text += f" {instant.strftime('%H:%M')}"
    return f"<{text}>" if rng.random() < 0.6 else f"[{text}]"


class Dates:
    """Instants and the texts that write them."""

    def __init__(self, rng):
        self.rng = rng

    def instant(self, when):
        rng = self.rng
        if when == "past":
            start = dt.datetime(2012, 1, 1, tzinfo=UTC)
            return start + dt.timedelta(seconds=rng.randrange(0, 14 * 365 * 86400))
        if when == "future":
            start = dt.datetime(2031, 1, 1, tzinfo=UTC)
            return start + dt.timedelta(seconds=rng.randrange(0, 60 * 365 * 86400))
        if when == "zero":
            return dt.datetime(1, 1, 1, tzinfo=UTC)
        # Near the clock: on either side of it, within a day, the edges of local days included.
        minutes = rng.choice([1, 30, 60, 300, 600, 660, 780, 1380, 1439, 1500, 2000])
        return CLOCK + dt.timedelta(minutes=minutes * rng.choice([-1, 1]))

    def text(self, instant, fmt):
        """The instant written in one of the forms Hugo reads, or tries to; (text, native kind)."""
        rng = self.rng
        if instant.year == 1:
            # Go's zero time: no date at all for Hugo.
            return rng.choice([("0001-01-01", "date"), ("0001-01-01T00:00:00Z", "datetime"),
                               ("0001-01-01 00:00:00", "string")])
        zone = rng.choice(ZONES)
        local = instant.astimezone(dt.timezone(dt.timedelta(minutes=zone)))
        ymd = local.strftime("%Y-%m-%d")
        hms = local.strftime("%H:%M:%S")
        utc_ymd = instant.strftime("%Y-%m-%d")
        utc_hms = instant.strftime("%H:%M:%S")
        form = rng.choice(["rfc3339"] * 6 + ["fraction", "lower", "no_zone", "space", "space_zone", "space_zone_colon",
                                               "rfc1123", "rfc1123_name", "day_month_year", "date_only", "date_only",
                                               "unix", "no_seconds", "garbage"] + list(GO_LAYOUTS))
        if form in GO_LAYOUTS:
            return go_layout(form, instant, local, zone), "string"
        if form == "rfc3339":
            return f"{ymd}T{hms}{zone_text(zone)}", "datetime"
        if form == "fraction":
            return f"{ymd}T{hms}.{rng.randrange(1, 1000):03}{zone_text(zone)}", "datetime"
        if form == "lower":
            return f"{ymd}t{hms}{zone_text(zone).lower()}", "datetime"
        if form == "no_zone":
            # Without a zone Hugo reads the site's time zone, UTC unless timeZone says otherwise.
            return f"{utc_ymd}T{utc_hms}", "local_datetime"
        if form == "space":
            return f"{utc_ymd} {utc_hms}", "string"
        if form == "space_zone":
            return f"{ymd} {hms} {zone_text(zone, colon=False, z=False)}", "string"
        if form == "space_zone_colon":
            return f"{ymd} {hms} {zone_text(zone, z=False)}", "string"
        if form == "rfc1123":
            return f"{rfc1123_text(local)} {zone_text(zone, colon=False, z=False)}", "string"
        if form == "rfc1123_name":
            return f"{rfc1123_text(instant)} {rng.choice(['UTC', 'GMT'])}", "string"
        if form == "day_month_year":
            return day_month_year(instant), "string"
        if form == "date_only":
            return ymd, "date"
        if form == "unix":
            return str(int(instant.timestamp())), "integer"
        if form == "no_seconds":
            # Hugo can't read it and leaves the date unset.
            return f"{ymd}T{local.strftime('%H:%M')}", "string"
        return rng.choice(["someday", "2021-13-45", "next Tuesday"]), "string"

    def value(self, fmt, instant):
        """The instant as a value of the format."""
        text, native = self.text(instant, fmt)
        rng = self.rng
        if fmt == "org":
            return org_timestamp(instant, rng) if instant.year > 1 and rng.random() < 0.3 else text
        if native == "integer":
            return text if rng.random() < 0.7 else json.dumps(text)
        if fmt == "json":
            return json.dumps(text)
        if fmt == "toml":
            if native in ("datetime", "local_datetime", "date") and rng.random() < 0.7:
                return text
            return json.dumps(text)
        # YAML: as a plain scalar where it reads as one, else quoted.
        if rng.random() < 0.6 and ": " not in text and " #" not in text:
            return text
        return json.dumps(text) if rng.random() < 0.5 else f"'{text}'"


class FrontMatter:
    """Front matter of one page in one format, as groups of lines kept together (an anchor before
    its alias, a key written twice in its order). Values are written as they come; YAML also gets
    the forms around them that only it has: anchors and aliases, merge keys, complex keys, a tab
    or a comment after the colon. Org front matter is one "#+key: value" line per key."""

    def __init__(self, fmt, rng):
        self.fmt = fmt
        self.rng = rng
        self.groups = []
        self.tables = []  # TOML tables go after every plain key
        self.anchors = 0

    def anchor(self):
        self.anchors += 1
        return f"a{self.anchors}"

    def value(self, key, text):
        """key with the value text, in YAML possibly through one of its indirections."""
        fmt, rng = self.fmt, self.rng
        if fmt == "org":
            self.groups.append(f"#+{key}: {text}")
            return
        if fmt == "json":
            self.groups.append(f"{json.dumps(key)}: {text}")
            return
        if fmt == "toml":
            self.groups.append(f"{key} = {text}")
            return
        way = rng.random()
        simple = "\n" not in text and not text.startswith(("|", ">"))
        if way < 0.08 and simple:
            name = self.anchor()
            self.groups.append(f"held{self.anchors}: &{name} {text}\n{key}: *{name}")
        elif way < 0.13 and simple and flow_safe(text):
            self.groups.append(f"<<: {{{key}: {text or '~'}}}")
        elif way < 0.16 and simple:
            name = self.anchor()
            self.groups.append(f"base{self.anchors}: &{name}\n  {key}: {text or '~'}\n<<: *{name}")
        elif way < 0.18 and simple:
            self.groups.append(f"? {key}\n: {text}")
        elif way < 0.20 and simple:
            self.groups.append(f"{key}:\t{text}")
        elif way < 0.22 and simple and text and "#" not in text:
            self.groups.append(f"{key}: # a comment right after the colon\n  {text}")
        else:
            self.groups.append(f"{key}: {text}" if text else f"{key}:")

    def duplicate(self, key, first, last, other_key=None):
        """The key written twice, or in two spellings (other_key), which TOML allows only when they
        differ: Hugo keeps the last of one key, and either of two spellings."""
        second = other_key or key
        if self.fmt == "json":
            self.groups.append(f"{json.dumps(key)}: {first},\n  {json.dumps(second)}: {last}")
        elif self.fmt == "toml":
            self.groups.append(f"{key} = {first}\n{second} = {last}")
        elif self.fmt == "org":
            self.groups.append(f"#+{key}: {first}\n#+{second}: {last}")
        else:
            self.groups.append(f"{key}: {first}\n{second}: {last}")

    def has(self, key):
        """Whether a line already gives the key, spelled as written."""
        starts = (f"{key} =", f"{key}:", f"{json.dumps(key)}:", f"#+{key}:", f"[{key}]", f"{key}.")
        return any(line.startswith(starts) for group in self.groups + self.tables for line in group.split("\n"))

    def raw(self, text):
        """Lines of the format as they are; a TOML table goes after the plain keys."""
        if self.fmt == "toml" and text.startswith("["):
            self.tables.append(text)
        else:
            self.groups.append(text)

    def text(self):
        rng = self.rng
        groups = self.groups[:]
        rng.shuffle(groups)
        if self.fmt == "yaml":
            body = "\n".join(groups)
            if rng.random() < 0.08:
                body = "# generated\n" + body + "\n# end"
            if groups and rng.random() < 0.05:
                body += "\n..."
            return f"---\n{body}\n---\n" if body else "---\n---\n"
        if self.fmt == "toml":
            return "+++\n" + "\n".join(groups + self.tables) + "\n+++\n"
        if self.fmt == "org":
            return "\n".join(groups) + "\n\n"
        return "{\n  " + ",\n  ".join(groups) + "\n}\n"


def flow_safe(text):
    """Whether a YAML value can stand in a flow mapping as it is written."""
    if text.startswith('"') or text.startswith("'"):
        return True
    return not any(mark in text for mark in ",[]{}#") and ": " not in text


def quoted(fmt, text, rng):
    """A text as a string of the format, in one of its styles."""
    if fmt == "org":
        return text
    if fmt == "json":
        return json.dumps(text, ensure_ascii=rng.random() < 0.5)
    if fmt == "toml":
        if "'" not in text and "\n" not in text and rng.random() < 0.3:
            return f"'{text}'"
        return json.dumps(text, ensure_ascii=False)
    style = rng.random()
    if style < 0.4 and plain_safe(text):
        return text
    if style < 0.7 and "'" not in text and "\n" not in text:
        return f"'{text}'"
    return json.dumps(text, ensure_ascii=rng.random() < 0.5)


def plain_safe(text):
    if not text or text[0] in "!&*-?[]{}|>'\"%@`#,:~ " or text[-1] in ": " or "\n" in text:
        return False
    if ": " in text or " #" in text:
        return False
    lowered = text.lower()
    return lowered not in ("true", "false", "yes", "no", "on", "off", "y", "n", "null", "~") and not lowered[0].isdigit()


def block_scalar(fmt, text, rng):
    """A text that ends in a line break, as each format writes it; None where Org can't."""
    if fmt == "yaml":
        indicator = rng.choice(["|", "|+", "|+", ">"])
        extra = "\n" if indicator == "|+" and rng.random() < 0.5 else ""
        return f"{indicator}\n  {text}\n{extra}"
    if fmt == "toml":
        return rng.choice([f'"""\n{text}\n"""', json.dumps(text + "\n"), f"'''\n{text}\n'''"])
    if fmt == "json":
        return json.dumps(text + "\n")
    return None


def toml_value(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (int, float)):
        return str(value)
    if isinstance(value, list):
        return "[" + ", ".join(toml_value(item) for item in value) + "]"
    if isinstance(value, dict):
        return "{ " + ", ".join(f"{toml_key(key)} = {toml_value(item)}" for key, item in value.items()) + " }"
    if isinstance(value, Raw):
        return value.text
    return json.dumps(value, ensure_ascii=False)


def toml_key(key):
    return key if key.replace("_", "").replace("-", "").isalnum() and key.isascii() else json.dumps(key)


def yaml_value(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (int, float)):
        return str(value)
    if isinstance(value, list):
        return "[" + ", ".join(yaml_value(item) for item in value) + "]"
    if isinstance(value, dict):
        return "{" + ", ".join(f"{key}: {yaml_value(item)}" for key, item in value.items()) + "}"
    if isinstance(value, Raw):
        return value.text
    return "'" + value.replace("'", "''") + "'"


class Raw:
    """A value already written in the format at hand (a flag form, a date), not to be quoted."""

    def __init__(self, text):
        self.text = text

    def __repr__(self):
        return self.text


def plain(value):
    """A value with every Raw turned into the JSON value it writes (its text where it is none)."""
    if isinstance(value, Raw):
        try:
            return json.loads(value.text)
        except json.JSONDecodeError:
            return value.text
    if isinstance(value, dict):
        return {key: plain(item) for key, item in value.items()}
    if isinstance(value, list):
        return [plain(item) for item in value]
    return value
