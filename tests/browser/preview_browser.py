#!/usr/bin/python3
"""`qel preview` in headless Chromium: injected script, live reload of two tabs, template errors,
folder redirects, the site's 404 page, draft banner and CSS edits, and threads ending with the tabs.

Usage: preview_browser.py QEL_BINARY. Exits 77 (skipped) when Selenium or Chromium can't start.
Needs Debian's python3-selenium, chromium and chromium-driver.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

from chromium import start_browser

# Counts the loads of each tab, and notes when the page's event stream is open: an edit made
# before that reloads nothing.
WATCH = """<script>sessionStorage.loads = String(Number(sessionStorage.loads || 0) + 1);
const NativeEventSource = window.EventSource;
window.EventSource = function (url) {
  const stream = new NativeEventSource(url);
  stream.addEventListener("open", () => { window.streamOpen = true; });
  return stream;
};</script>"""
TEMPLATE = f"""<!DOCTYPE html>
<html lang="en"><head><title>{{{{ page.title }}}}</title><link rel="icon" href="data:,">
<link rel="stylesheet" href="/style.css">{WATCH}</head>
<body>{{{{ page.content }}}}</body></html>
"""
NOT_FOUND = f"""<!DOCTYPE html>
<html lang="en"><head><title>Lost</title>{WATCH}</head><body><p id="lost">Lost at sea</p></body></html>
"""


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)


def page(title, body, front=""):
    return f'+++\ntitle = "{title}"\n{front}+++\n{body}\n'


def wait_until(check, what, limit=15.0):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        try:
            result = check()
        except Exception:  # a page in the middle of reloading
            result = None
        if result:
            return result
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


class Preview:
    def __init__(self, binary, project):
        self.out_path = os.path.join(project, "..", "out.txt")
        self.err_path = os.path.join(project, "..", "err.txt")
        with open(self.out_path, "w") as out, open(self.err_path, "w") as err:
            self.process = subprocess.Popen([binary, "preview", "--port=0"], cwd=project, stdout=out, stderr=err)
        match = wait_until(lambda: re.search(r"Preview: http://localhost:(\d+)/", self.out()), "the Preview: line")
        self.base = f"http://localhost:{match.group(1)}"

    def out(self):
        with open(self.out_path, encoding="utf-8") as text:
            return text.read()

    def err(self):
        with open(self.err_path, encoding="utf-8") as text:
            return text.read()

    def threads(self):
        with open(f"/proc/{self.process.pid}/status") as status:
            return int(re.search(r"^Threads:\s+(\d+)", status.read(), re.M).group(1))

    def stop(self):
        self.process.kill()
        self.process.wait()


def status_of(url):
    try:
        with urllib.request.urlopen(url) as response:
            return response.status
    except urllib.error.HTTPError as error:
        return error.code


def body_text(driver):
    return driver.find_element("tag name", "body").text


def wait_for_stream(driver):
    wait_until(lambda: driver.execute_script("return window.streamOpen === true"), "the event stream to open")


def main():
    binary = os.path.abspath(sys.argv[1])
    driver = start_browser()
    work = tempfile.mkdtemp(prefix="qel-browser-")
    project = os.path.join(work, "site")
    preview = None
    try:
        write(os.path.join(project, "qel.toml"), 'title = "Harbour"\nlang = "en"\n')
        write(os.path.join(project, "templates/page.html"), TEMPLATE)
        write(os.path.join(project, "content/index.md"), page("Home", "Welcome aboard."))
        write(os.path.join(project, "content/hello/index.md"), page("Hello", "First words."))
        write(os.path.join(project, "content/plans/index.md"), page("Plans", "Secret plans.", "draft = true\n"))
        write(os.path.join(project, "content/style.css"), "p { color: rgb(1, 2, 3); }\n")
        write(os.path.join(project, "content/404.html"), NOT_FOUND)
        preview = Preview(binary, project)
        idle_threads = preview.threads()

        # (1) The page renders with one injected script and no console errors.
        driver.get(preview.base + "/")
        wait_until(lambda: "Welcome aboard." in body_text(driver), "the front page")
        scripts = driver.execute_script(
            "return [...document.scripts].filter(s => s.text.includes('/__qel/events')).length")
        assert scripts == 1, f"{scripts} reload scripts"
        time.sleep(0.3)
        severe = [entry for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]
        assert not severe, severe

        # (2) An edit reloads two open tabs exactly once each with the new text.
        driver.get(preview.base + "/hello/")
        driver.switch_to.new_window("tab")
        driver.get(preview.base + "/hello/")
        tabs = driver.window_handles
        for tab in tabs:
            driver.switch_to.window(tab)
            wait_until(lambda: "First words." in body_text(driver), "the hello page")
            wait_for_stream(driver)
            driver.execute_script("sessionStorage.loads = '0'")
        write(os.path.join(project, "content/hello/index.md"), page("Hello", "Second words."))
        for tab in tabs:
            driver.switch_to.window(tab)
            wait_until(lambda: "Second words." in body_text(driver), "the edited hello page")
        time.sleep(0.6)
        for tab in tabs:
            driver.switch_to.window(tab)
            loads = driver.execute_script("return sessionStorage.loads")
            assert loads == "1", f"a tab loaded {loads} times after one edit"
        driver.close()
        driver.switch_to.window(tabs[0])

        # (3) A template error prints the one-error line; fixing it prints "Rebuilt".
        rebuilt_before = preview.out().count(" Rebuilt in ")
        write(os.path.join(project, "templates/page.html"), TEMPLATE.replace("{{ page.title }}", "{{ page.title }"))
        wait_until(lambda: "Preview updated with 1 error; fix them to see every page." in preview.err(),
                   "the error line")
        write(os.path.join(project, "templates/page.html"), TEMPLATE)
        wait_until(lambda: preview.out().count(" Rebuilt in ") > rebuilt_before, "the Rebuilt line")

        # (4) A folder without its slash ends at the folder's address.
        driver.get(preview.base + "/hello")
        wait_until(lambda: driver.current_url == preview.base + "/hello/", "the redirect to /hello/")

        # (5) A missing page shows 404.html with status 404, then the page once it exists.
        assert status_of(preview.base + "/later/") == 404
        driver.get(preview.base + "/later/")
        wait_until(lambda: "Lost at sea" in body_text(driver), "the site's 404 page")
        wait_for_stream(driver)
        write(os.path.join(project, "content/later/index.md"), page("Later", "Here now."))
        wait_until(lambda: "Here now." in body_text(driver), "the new page in place of the 404 page")

        # (6) A draft shows its banner, and a CSS edit applies.
        driver.get(preview.base + "/plans/")
        wait_until(lambda: "Draft: shown in preview only, not published" in body_text(driver), "the draft banner")
        colour = "return getComputedStyle(document.querySelector('p')).color"
        wait_until(lambda: driver.execute_script(colour) == "rgb(1, 2, 3)", "the first colour")
        wait_for_stream(driver)
        write(os.path.join(project, "content/style.css"), "p { color: rgb(4, 5, 6); }\n")
        wait_until(lambda: driver.execute_script(colour) == "rgb(4, 5, 6)", "the edited colour")

        # (7) Once the tabs close, the event streams end and the thread count falls back.
        driver.quit()
        driver = None
        wait_until(lambda: preview.threads() <= idle_threads, f"the thread count to fall to {idle_threads}", 20.0)
        print("preview in Chromium: all checks passed")
    finally:
        if driver is not None:
            driver.quit()
        if preview is not None:
            preview.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
