"""Families of the structure generator that put pages and files at addresses from unusual places:
tags with term pages of their own (content/tags/go/_index.md) and their files, tags only headless
bundles carry, a static folder mounted below static/ over what static/ holds there, and a theme
whose own settings name an inner theme or mount a folder of the theme below static/. Mixed into
the structure Generator, whose chance(), rng, add_file() and add_resource() they use."""

# Tags pages carry, and the folder of each one's term page below content/tags/.
TAG_FOLDERS = {"go": "go", "Harbour Life": "harbour-life", "rust": "rust"}
THEME = "outer-theme"
INNER_THEME = "base-theme"


class StructureFamilies:
    """What the structure Generator draws for the families above."""

    def draw_static_mounts(self, settings, features):
        """static/ and another folder mounted at static/files, in either order: Hugo publishes
        the other folder's files there and none of static/files/."""
        if not self.chance(0.1):
            return False
        mounts = [{"source": "static", "target": "static"}, {"source": "downloads", "target": "static/files"}]
        settings.setdefault("module", {})["mounts"] = mounts if self.chance(0.5) else mounts[::-1]
        features.append(f"static mounts {settings['module']['mounts']}")
        return True

    def add_mounted_static(self, site):
        site["files"]["static/files/shadowed.txt"] = "a static file files/shadowed.txt\n"
        site["files"]["static/other/kept.txt"] = "a static file other/kept.txt\n"
        site["files"]["downloads/Read Me.txt"] = "a static file files/Read Me.txt\n"

    def draw_theme(self, settings, features):
        """A theme named by `theme` or by a module import, with settings of its own: an inner theme
        it names, a folder it mounts below static/. None when the site has no theme."""
        rng = self.rng
        if not self.chance(0.15):
            return None
        if self.chance(0.6):
            settings["theme"] = THEME
        else:
            settings.setdefault("module", {})["imports"] = [{"path": THEME}]
        own = {}
        if self.chance(0.7):
            if self.chance(0.5):
                own["theme"] = INNER_THEME
            else:
                own["module"] = {"imports": [{"path": INNER_THEME}]}
        if self.chance(0.5):
            mounts = [{"source": "files", "target": "static/x"}]
            if self.chance(0.6):
                mounts.append({"source": "static", "target": "static"})
            own.setdefault("module", {})["mounts"] = mounts
        name = rng.choice(["hugo.toml", "config.toml", "theme.toml", "config/_default/hugo.toml"])
        features.append(f"theme {THEME} by {'theme' if 'theme' in settings else 'module import'}, its {name}: {own}")
        return name, own

    def add_theme(self, site, theme, sections, settings_text):
        """The theme's settings, pages and static files, and the inner theme's."""
        name, own = theme
        site["files"][f"themes/{THEME}/{name}"] = settings_text(name, own)
        for folder in (f"themes/{THEME}/static", f"themes/{THEME}/files", f"themes/{INNER_THEME}/static"):
            site["files"][f"{folder}/{folder.split('/')[1]}-{folder.rsplit('/', 1)[1]}.txt"] = f"a file of {folder}\n"
        for theme_name in (THEME, INNER_THEME):
            self.add_file(site, f"themes/{theme_name}/content/{self.rng.choice(sections)}", f"{theme_name} page", "page")

    def tag_fields(self, fields, kind):
        """Tags of a page, where the site has term pages: a headless bundle's are its alone."""
        if not self.tags:
            return
        if kind == "bundle" and fields.get("headless") and self.chance(0.6):
            fields["tags"] = [f"solo-{self.file_count}"]
        elif kind in ("page", "bundle") and self.chance(0.35):
            fields["tags"] = self.rng.sample(self.tags, self.rng.randrange(1, 3))

    def add_term_pages(self, site, root):
        """content/tags/_index.md and term pages of the site's tags, some with files."""
        if not self.tags or not self.chance(0.6):
            return
        self.add_file(site, f"{root}/tags", "_index", "section")
        for tag in self.rng.sample(self.tags, self.rng.randrange(1, 3)):
            folder = f"{root}/tags/{TAG_FOLDERS[tag]}"
            self.add_file(site, folder, "_index", "section")
            if self.chance(0.5):
                self.add_resource(site, folder)
