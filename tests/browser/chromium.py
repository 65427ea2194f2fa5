"""Headless Chromium through Selenium for the browser tests, which exit 77 (skipped) when it
can't start. Needs Debian's python3-selenium, chromium and chromium-driver."""
import atexit
import os
import shutil
import sys
import tempfile

SKIP = 77


def skip(reason):
    print(f"SKIPPED: {reason}")
    sys.exit(SKIP)


def start_browser():
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError as error:
        skip(f"python3-selenium is not installed ({error})")
    for program in ("/usr/bin/chromium", "/usr/bin/chromedriver"):
        if not os.path.exists(program):
            skip(f"{program} is missing")
    options = webdriver.ChromeOptions()
    # A new empty profile each time, and no traffic of the browser's own.
    profile = tempfile.mkdtemp(prefix="qel-chromium-")
    atexit.register(shutil.rmtree, profile, ignore_errors=True)
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--disable-quic",
                     "--no-first-run", "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", f"--user-data-dir={profile}"):
        options.add_argument(argument)
    options.binary_location = "/usr/bin/chromium"
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    try:
        return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    except Exception as error:  # any failure to start the browser means this machine can't run the test
        skip(f"Chromium can't start: {str(error).splitlines()[0] if str(error) else type(error).__name__}")
