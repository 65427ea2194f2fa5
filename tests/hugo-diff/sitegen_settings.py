"""Site settings for the differential test's site generator: what a generated Hugo site sets that
can keep a page or a file back or move it (buildDrafts and its kin, ignoreFiles, [frontmatter],
languages turned off, module mounts with excludeFiles, static folders, a theme, a site cascade),
and the files that say it: one settings file in TOML, YAML or JSON, or a config/ folder with a
file per key and files per environment, some of which Hugo's default build doesn't read."""

import json
from dataclasses import dataclass, field

from sitegen_values import Raw, plain, toml_key, toml_value, yaml_value


@dataclass
class Site:
    number: int
    settings_files: str = "hugo.toml"  # a file name, or "dir" for config/_default/
    languages: list = field(default_factory=list)
    default_language: str = "en"
    disabled_languages: list = field(default_factory=list)
    disable_flags: dict = field(default_factory=dict)  # language -> how it is turned off
    language_dirs: dict = field(default_factory=dict)  # language -> its own contentDir
    in_subdir: bool = False
    frontmatter: dict = field(default_factory=dict)
    ignore_files: list = field(default_factory=list)
    build_flags: dict = field(default_factory=dict)  # buildDrafts and its kin -> value as written
    time_zone: str = ""
    content_dir: str = "content"
    static_dirs: list = field(default_factory=lambda: ["static"])
    mounts: list = field(default_factory=list)
    theme: str = ""
    cascade: list = field(default_factory=list)
    permalinks: dict = field(default_factory=dict)
    # Settings files beside the main one: (path, text, whether Hugo's build reads it).
    extra_files: list = field(default_factory=list)
    disable_kinds: list = field(default_factory=list)  # kinds turned off besides the feeds and sitemap
    taxonomies: dict = None  # Hugo's own unless set
    address_settings: dict = field(default_factory=dict)  # uglyURLs, disablePathToLower
    prebuilt_public: str = ""  # how the site's own public/ was built, "" for none
    oldpublic: bool = False
    custom_date_keys: list = field(default_factory=list)
    language_settings: dict = field(default_factory=dict)  # language -> keys of its own table
    numbered_static: dict = field(default_factory=dict)  # staticDir0 ... staticDir10 -> folder
    theme_as_module: bool = False  # the theme given as a module import rather than `theme`
    # The theme's own settings file ("" for none), which may name an inner theme (by `theme` or
    # a module import) and mount a folder of the theme below static/.
    theme_settings: str = ""
    inner_theme: str = ""
    inner_theme_by: str = ""  # "theme" or "imports"
    theme_mounts: list = field(default_factory=list)
    static_targets: dict = field(default_factory=dict)  # a static folder mounted below static/ -> its place there
    taxonomy_page: str = ""  # content/tags/_index.md: "published", or how it is kept back
    solo_tags: bool = False  # pages kept back carry tags no other page has
    unpublished_folders: bool = False  # files in folders Hugo never publishes from
    home_kept_back: str = ""  # how the front page is kept back, "" when it isn't on purpose
    forms: list = field(default_factory=list)  # what the site sets, for the summary

    def language_of(self, suffix):
        return suffix if suffix in self.languages else ""


def draw_site(number, rng):
    """The settings of one site."""
    site = Site(number)
    site.settings_files = rng.choices(["hugo.toml", "hugo.yaml", "config.yaml", "config.toml", "hugo.json", "config.json",
                                       "dir"], [6, 3, 2, 2, 1, 1, 2])[0]
    if rng.random() < 0.45:
        site.languages = rng.choice([["en", "fr", "de"], ["en", "fr"], ["fr", "en", "de"], ["en", "de", "sv"]])
        site.default_language = rng.choice([site.languages[0]] * 3 + [site.languages[1]])
        site.in_subdir = rng.random() < 0.4
        for language in site.languages:
            if language != site.default_language and rng.random() < 0.25:
                site.disabled_languages.append(language)
                site.disable_flags[language] = rng.choice(["disableLanguages", "disabled"])
        if "fr" in site.languages and site.default_language != "fr" and rng.random() < 0.25:
            # A folder inside content/ is read by the other languages too; named as the language,
            # its pages' two copies want the same addresses.
            site.language_dirs["fr"] = rng.choice(["content_fr", "content/fr-pages", "content/fr"])
    if site.languages and rng.random() < 0.35:
        draw_language_settings(site, rng)
    draw_dates(site, rng)
    if rng.random() < 0.4:
        site.ignore_files = rng.choice([[r"\.secret\.md$"], [r"\.secret\.md$", "private/"], ["^posts/hidden"],
                                        [r"draft-[0-9]+\.md$", "private/"], [r"(?i)\.SECRET\."], [r"\.pdf$"],
                                        [r"notes/.*\.txt$", r"\.secret\.md$"], [r"/notes/.+\.md$"], [r"\.draft\.md$"]])
    for key in ("buildDrafts", "buildFuture", "buildExpired"):
        if rng.random() < 0.12:
            site.build_flags[key] = rng.choice([True, True, False, Raw('"true"'), Raw("1")])
    if rng.random() < 0.12:
        site.time_zone = rng.choice(["Europe/Helsinki", "America/Los_Angeles", "Asia/Kolkata", "UTC"])
    if rng.random() < 0.12:
        site.content_dir = rng.choice(["pages", "src/content"])
    draw_static(site, rng)
    if rng.random() < 0.15:
        site.cascade = [rng.choice([{"draft": True, "_target": {"path": "/notes/**"}},
                                    {"_build": {"render": "never"}, "_target": {"path": "{/posts/hidden*,/private/**}"}},
                                    {"expiryDate": "2020-01-01", "_target": {"kind": "page", "path": "/docs/beta/**"}},
                                    {"draft": False},
                                    {"_build": {"publishResources": False}, "_target": {"path": "/posts/**"}}])]
        site.forms.append("site cascade")
    if rng.random() < 0.16:
        site.permalinks = rng.choice([{"posts": "/:slug/"}, {"notes": "/:title/"}, {"docs": "/:section/:filename/"},
                                      {"posts": "/:year/:month/:title/"}, {"posts": "/:year/:filename/"},
                                      {"posts": "/:year/:slugorfilename/"}, {"notes": "/:filename/"}])
    if rng.random() < 0.08:
        site.disable_kinds = [rng.choice(["home", "section", "term", "page", "Section"])]
        site.forms.append(f"disableKinds {site.disable_kinds}")
    if rng.random() < 0.06:
        site.taxonomies = rng.choice([{"category": "categories"}, {"tag": "tags", "series": "series"}, {}])
        site.forms.append(f"taxonomies {site.taxonomies}")
    if rng.random() < 0.08:
        site.address_settings = rng.choice([{"uglyURLs": True}, {"disablePathToLower": True},
                                            {"uglyURLs": True, "disablePathToLower": True}])
        site.forms.append(f"{site.address_settings}")
    if rng.random() < 0.1:
        site.home_kept_back = rng.choice(["draft", "expired", "render never", "render link", "its cascade",
                                          "site cascade", "disableKinds home", "future"])
        if site.home_kept_back == "site cascade":
            site.cascade.append({"_build": {"render": "never"}, "_target": {"kind": "home"}})
        elif site.home_kept_back == "disableKinds home" and "home" not in site.disable_kinds:
            site.disable_kinds.append("home")
        site.forms.append(f"front page kept back: {site.home_kept_back}")
    site.prebuilt_public = rng.choice([""] * 12 + ["plain", "plain", "plain", "all", "drafts", "earlier", "drafts minified"])
    site.oldpublic = bool(site.prebuilt_public) and rng.random() < 0.5
    if site.theme and rng.random() < 0.25:
        # A public/ whose only page kept back is the theme's draft, copied by --oldpublic.
        site.prebuilt_public, site.oldpublic = "theme drafts", True
    if site.settings_files == "dir" or rng.random() < 0.12:
        draw_environment_files(site, rng)
    draw_kept_back_families(site, rng)
    for key, value in site.build_flags.items():
        site.forms.append(f"{key} = {value}")
    if site.prebuilt_public:
        site.forms.append(f"public/ built: {site.prebuilt_public}" + (", --oldpublic" if site.oldpublic else ""))
    return site


def draw_language_settings(site, rng):
    """Keys of one language's own table that keep pages back or let them through: its cascade,
    disableKinds, and buildDrafts and its kin."""
    language = rng.choice([language for language in site.languages if language not in site.disabled_languages])
    entries = rng.choice([{"cascade": {"draft": True}}, {"cascade": {"expiryDate": "2020-01-01"}},
                          {"cascade": {"_build": {"render": "never"}, "_target": {"kind": "page"}}},
                          {"cascade": [{"publishDate": "2099-01-01", "_target": {"path": "/posts/**"}}]},
                          {"disableKinds": ["page"]}, {"disableKinds": ["section"]},
                          {"buildDrafts": True}, {"buildFuture": True}, {"buildExpired": True},
                          {"buildDrafts": True, "buildExpired": True}])
    site.language_settings[language] = entries
    site.forms.append(f"[languages.{language}] {json.dumps(entries)}")


def draw_dates(site, rng):
    choice = rng.randrange(10)
    if choice == 1:
        site.frontmatter = {"date": ["publishDate", ":default"]}
    elif choice == 2:
        site.frontmatter = {"date": [":filename", ":default"]}
    elif choice == 3:
        site.frontmatter = {"date": ["releaseDate", ":default"], "publishDate": ["releaseDate", ":default"]}
        site.custom_date_keys = ["releaseDate"]
    elif choice == 4:
        site.frontmatter = {"lastmod": [":fileModTime", ":default"]}
    elif choice == 5:
        site.frontmatter = {"date": [":fileModTime"], "expiryDate": ["expires", ":default"]}
        site.custom_date_keys = ["expires"]
    elif choice == 6:
        site.frontmatter = {"lastmod": ["lastmod", ":git", "date"]}
    elif choice == 7:
        site.frontmatter = {"date": ["date", ":filename"], "publishDate": [":filename", "publishDate"]}
    elif choice == 8:
        site.frontmatter = {"expiryDate": ["unpublish", ":default"], "publishDate": ["golive", ":default"]}
        site.custom_date_keys = ["unpublish", "golive"]


def draw_static(site, rng):
    """Static folders, mounts with the files they leave out, and a theme with its own."""
    way = rng.random()
    if way < 0.07:
        site.static_dirs = ["static", "static2"]
    elif way < 0.12:
        # staticDir0 ... staticDir10 beside staticDir; a later one wins for a name in both.
        numbers = sorted(rng.sample(range(11), rng.randrange(1, 3)))
        site.numbered_static = {f"staticDir{number}": f"static_{number}" for number in numbers}
        site.static_dirs = ["static"] + list(site.numbered_static.values())
        site.forms.append(f"numbered static folders {site.numbered_static}")
    elif way < 0.35:
        exclude = rng.choice([["**/*.secret.*"], "**/*.secret.*", ["private/**", "**.bak"], ["**/drafts/**"],
                              ["*.pdf"], ["**/#*"]])
        mount = {"source": "static", "target": "static", "excludeFiles": exclude}
        if rng.random() < 0.3:
            mount = {"source": "static", "target": "static", "includeFiles": ["files/**", "*.txt"]}
        site.mounts.append(mount)
        if rng.random() < 0.4:
            site.mounts.append({"source": "static2", "target": "static"})
            site.static_dirs = ["static", "static2"]
        site.forms.append(f"static mount {json.dumps(mount)}")
    elif way < 0.45:
        # A folder mounted below static/, over what static/ itself holds there.
        mounts = [{"source": "static", "target": "static"}, {"source": "downloads", "target": "static/files"}]
        site.mounts.extend(mounts if rng.random() < 0.5 else mounts[::-1])
        site.static_dirs = ["static", "downloads"]
        site.static_targets = {"downloads": "files"}
        site.forms.append(f"static mounts {json.dumps(site.mounts)}")
    if rng.random() < 0.2:
        exclude = rng.choice(["**/*.secret.md", ["**/hidden-*", "private/**"], ["**.pdf"], ["docs/beta/**"]])
        mount = {"source": site.content_dir, "target": "content", "excludeFiles": exclude}
        if rng.random() < 0.3:
            # Hugo skips symbolic links below a mount that lists the files it takes.
            mount = {"source": site.content_dir, "target": "content", "includeFiles": ["**.md", "**.png", "**.pdf"]}
        site.mounts.append(mount)
        site.forms.append(f"content mount {json.dumps(mount)}")
    if rng.random() < 0.25:
        site.mounts.append({"source": "assets", "target": "assets"} if rng.random() < 0.5 else
                           {"source": "assets", "target": "assets", "excludeFiles": "**/*.secret.*"})
    if rng.random() < 0.25:
        site.theme = "harbour-theme"
        site.theme_as_module = rng.random() < 0.35
        site.forms.append("theme with static files" + (", given as a module import" if site.theme_as_module else ""))
        if rng.random() < 0.5:
            draw_theme_settings(site, rng)


def draw_theme_settings(site, rng):
    """The theme's own settings: an inner theme it names, and a folder of its own it mounts below
    static/ (Hugo then mounts its static/ only when the settings say so too). Hugo reads no
    theme.toml for either."""
    site.theme_settings = rng.choice(["hugo.toml", "config.toml", "theme.toml", "config/_default/hugo.toml"])
    if rng.random() < 0.7:
        site.inner_theme = "base-theme"
        site.inner_theme_by = rng.choice(["theme", "imports"])
    if rng.random() < 0.5:
        site.theme_mounts = [{"source": "files", "target": "static/x"}]
        if rng.random() < 0.6:
            site.theme_mounts.append({"source": "static", "target": "static"})
    site.forms.append(f"the theme's {site.theme_settings}" + (f" names {site.inner_theme} by {site.inner_theme_by}"
                                                              if site.inner_theme else "")
                      + (f", mounts {json.dumps(site.theme_mounts)}" if site.theme_mounts else ""))


def theme_settings_text(site):
    """The text of the theme's own settings file."""
    tree = {"name": "Harbour theme"} if site.theme_settings == "theme.toml" else {}
    if site.inner_theme_by == "theme":
        tree["theme"] = site.inner_theme
    module = {}
    if site.inner_theme_by == "imports":
        module["imports"] = [{"path": site.inner_theme}]
    if site.theme_mounts:
        module["mounts"] = site.theme_mounts
    if module:
        tree["module"] = module
    return "\n".join(toml_lines(tree)) + "\n"


def draw_kept_back_families(site, rng):
    """A taxonomy page with term pages, kept back or not; tags that only pages kept back carry;
    files in folders Hugo never publishes from."""
    if rng.random() < 0.15:
        site.taxonomy_page = rng.choice(["draft", "expired", "future", "published"])
        site.forms.append(f"content/tags/_index.md: {site.taxonomy_page}")
    if rng.random() < 0.25:
        site.solo_tags = True
        site.forms.append("tags only pages kept back carry")
    site.unpublished_folders = rng.random() < 0.15


def draw_environment_files(site, rng):
    """Settings files of other environments and of single keys: most keep nothing back."""
    neutral = [("buildFuture", False), ("buildDrafts", False), ("title", "Production title"),
               ("enableRobotsTXT", False), ("buildExpired", False)]
    chosen = rng.sample(neutral, rng.randrange(1, 3))
    if rng.random() < 0.25:
        chosen.append((rng.choice(["buildDrafts", "buildFuture", "buildExpired"]), True))
    name = rng.choice(["hugo.toml", "config.toml", "hugo.yaml", "params.toml"])
    if name == "params.toml":
        chosen = [("subtitle", "From production")]
    site.extra_files.append((f"config/production/{name}", settings_file_text(name, dict(chosen)), True))
    site.forms.append(f"config/production/{name}: {', '.join(f'{key}={value}' for key, value in dict(chosen).items())}")
    if rng.random() < 0.4:
        other = rng.choice(["development", "staging"])
        site.extra_files.append((f"config/{other}/hugo.toml", settings_file_text("hugo.toml", {"buildDrafts": True,
                                                                                             "buildFuture": True}), False))
        site.forms.append(f"config/{other}/hugo.toml: buildDrafts, buildFuture")
    if rng.random() < 0.3:
        site.extra_files.append(("config/_default/params.toml", settings_file_text("params.toml", {"author": "Ann"}), True))
        site.forms.append("config/_default/params.toml")


def settings_tree(site):
    """The settings as one mapping, in the order a person writes them."""
    tree = {"baseURL": "https://example.org/", "title": f"Site {site.number}",
            "disableKinds": ["RSS", "sitemap", "404", "robotsTXT"] + site.disable_kinds,
            # A reference to a page Hugo keeps back is then a warning, not the end of the build.
            "refLinksErrorLevel": "WARNING"}
    tree.update(site.build_flags)
    tree.update(site.address_settings)
    if site.ignore_files:
        tree["ignoreFiles"] = site.ignore_files
    if site.time_zone:
        tree["timeZone"] = site.time_zone
    if site.content_dir != "content":
        tree["contentDir"] = site.content_dir
    if site.numbered_static:
        tree["staticDir"] = "static"
        tree.update(site.numbered_static)
    elif site.static_dirs != ["static"] and not site.mounts:
        tree["staticDir"] = site.static_dirs
    if site.theme and not site.theme_as_module:
        tree["theme"] = site.theme
    if site.languages:
        tree["defaultContentLanguage"] = site.default_language
        tree["defaultContentLanguageInSubdir"] = site.in_subdir
        off = [language for language, way in site.disable_flags.items() if way == "disableLanguages"]
        if off:
            tree["disableLanguages"] = off
    if site.frontmatter:
        tree["frontmatter"] = site.frontmatter
    if site.permalinks:
        tree["permalinks"] = site.permalinks
    if site.languages:
        languages = {}
        for weight, language in enumerate(site.languages, 1):
            entries = {"weight": weight, "languageName": language.upper()}
            if site.disable_flags.get(language) == "disabled":
                entries["disabled"] = True
            if language in site.language_dirs:
                entries["contentDir"] = site.language_dirs[language]
            entries.update(site.language_settings.get(language, {}))
            languages[language] = entries
        tree["languages"] = languages
    if site.mounts:
        tree["module"] = {"mounts": site.mounts}
    if site.theme_as_module:
        tree.setdefault("module", {})["imports"] = [{"path": site.theme}]
    if site.taxonomies is not None:
        tree["taxonomies"] = site.taxonomies
    if site.cascade:
        tree["cascade"] = site.cascade
    return tree


def settings_files(site):
    """(path, text) of every settings file of the site."""
    tree = settings_tree(site)
    files = []
    if site.settings_files != "dir":
        files.append((site.settings_files, settings_file_text(site.settings_files, tree)))
    else:
        # One file per table, as Hugo's config folder allows: languages.toml holds the languages.
        root = {key: value for key, value in tree.items() if key not in ("languages", "module", "frontmatter")}
        files.append(("config/_default/hugo.toml", settings_file_text("hugo.toml", root)))
        for key in ("languages", "module", "frontmatter"):
            if key in tree:
                files.append((f"config/_default/{key}.toml", settings_file_text(f"{key}.toml", tree[key])))
    files.extend((path, text) for path, text, _ in site.extra_files)
    return files


def settings_file_text(name, tree):
    if name.endswith(".json"):
        return json.dumps(plain(tree), indent=2) + "\n"
    if name.endswith(".yaml"):
        return "\n".join(yaml_lines(tree, "")) + "\n"
    return "\n".join(toml_lines(tree)) + "\n"


def yaml_lines(tree, indent):
    lines = []
    for key, value in tree.items():
        if isinstance(value, dict) and value:
            lines.append(f"{indent}{key}:")
            lines.extend(yaml_lines(value, indent + "  "))
        elif isinstance(value, list) and value and all(isinstance(item, dict) for item in value):
            lines.append(f"{indent}{key}:")
            for item in value:
                first, *rest = yaml_lines(item, indent + "    ")
                lines.append(f"{indent}  - {first.strip()}")
                lines.extend(rest)
        else:
            lines.append(f"{indent}{key}: {yaml_value(value)}")
    return lines


def toml_lines(tree, prefix=""):
    """Plain keys first, then tables and arrays of tables, as TOML wants them."""
    lines, tables = [], []
    for key, value in tree.items():
        if isinstance(value, dict) and value and any(isinstance(item, (dict, list)) for item in value.values()):
            tables.append((key, value))
        elif isinstance(value, dict) and value:
            tables.append((key, value))
        elif isinstance(value, list) and value and all(isinstance(item, dict) for item in value):
            tables.append((key, value))
        else:
            lines.append(f"{toml_key(key)} = {toml_value(value)}")
    for key, value in tables:
        name = f"{prefix}{toml_key(key)}"
        if isinstance(value, list):
            for item in value:
                lines.append(f"[[{name}]]")
                lines.extend(toml_lines(item, name + "."))
        else:
            lines.append(f"[{name}]")
            lines.extend(toml_lines(value, name + "."))
    return lines
