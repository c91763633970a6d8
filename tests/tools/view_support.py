# SPDX-License-Identifier: MIT
"""What the tests and the benchmark of `navlet view` share: the program
started on the built-in virtual chip, and headless Chromium driven by
Selenium (Debian's chromium and chromium-driver; `scripts/deps --browser`)."""

import shutil
import signal
import subprocess

SKIP = 77  # ctest's SKIP_RETURN_CODE for these tests


class View:
    """`navlet view --port 0 ARGS...` until stopped; `url` once it serves."""

    def __init__(self, navlet, *args, preexec_fn=None):
        self.process = subprocess.Popen([navlet, "view", "--port", "0", *args], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, preexec_fn=preexec_fn)
        self.url = self.process.stdout.readline().strip()
        assert self.url.startswith("http://"), "no URL; standard error: " + self.process.stderr.read()

    def stop(self):
        """SIGTERM; returns the exit code and standard error."""
        self.process.send_signal(signal.SIGTERM)
        _, err = self.process.communicate(timeout=30)
        return self.process.returncode, err

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.kill()
            self.process.communicate()


def chromium_or_skip():
    """The paths of chromium and chromedriver; exits with SKIP when absent."""
    browser, driver = shutil.which("chromium"), shutil.which("chromedriver")
    if not browser or not driver:
        print("SKIP: headless Chromium is not installed (Debian's chromium and chromium-driver; "
              "scripts/deps --browser installs them)")
        raise SystemExit(SKIP)
    return browser, driver


def start_browser(width=1280, height=960, *extra_args):
    """Headless Chromium with WebGL through SwiftShader, its console kept;
    `extra_args` are further command-line switches."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    browser, driver = chromium_or_skip()
    options = webdriver.ChromeOptions()
    options.binary_location = browser
    for arg in ("--headless=new", "--no-sandbox", "--use-gl=swiftshader", "--enable-unsafe-swiftshader",
                "--window-size=%d,%d" % (width, height), *extra_args):
        options.add_argument(arg)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(options=options, service=Service(driver))
