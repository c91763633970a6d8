#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""`navlet view` in a real browser: headless Chromium loads the page from the
built-in virtual chip, which tumbles, climbs to full calibration and, a few
seconds in, falls silent for a while. The page must show the orientation
turning, the levels reaching 3, the plots moving, the chip not answering and
answering again, without a script error; its screenshot must not be blank.

    view_browser_test.py NAVLET SCREENSHOT.png

Skipped (exit 77) only when chromium or chromium-driver is missing.
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from view_support import View, chromium_or_skip, start_browser  # noqa: E402

navlet, screenshot = sys.argv[1], sys.argv[2]
chromium_or_skip()

# The chip goes silent this long after it is up (the page is loaded well
# before), for this long.
SILENCE_AT_MS, SILENCE_FOR_MS = 5000, 2500


def wait_for(what, condition, timeout=20.0):
    """Polls `condition` until it returns something true; fails naming `what`."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        assert time.monotonic() < deadline, "timed out waiting for " + what
        time.sleep(0.05)


def quaternion(driver):
    text = driver.find_element("id", "quat").text
    return [float(part.split()[1]) for part in text.split("  ")] if text != "-" else None


def levels(driver):
    texts = [driver.find_element("id", "cal-" + name).text for name in ("sys", "gyro", "accel", "mag")]
    return tuple(int(t) for t in texts) if "-" not in texts else None


def canvas(driver, name):
    return driver.execute_script("return document.getElementById(arguments[0]).toDataURL()", name)


# Every set of levels the page shows, recorded by the page itself from its
# first moment on, so that a slow browser misses none of them.
RECORD_LEVELS = """
document.addEventListener("DOMContentLoaded", () => {
  const ids = ["cal-sys", "cal-gyro", "cal-accel", "cal-mag"];
  window.shownLevels = [];
  new MutationObserver(() => {
    const now = ids.map((id) => document.getElementById(id).textContent).join(" ");
    if (window.shownLevels[window.shownLevels.length - 1] !== now) window.shownLevels.push(now);
  }).observe(document.body, { subtree: true, childList: true, characterData: true });
});
"""


def shown_levels(driver):
    shown = driver.execute_script("return window.shownLevels") or []
    return [tuple(int(t) for t in text.split()) for text in shown if "-" not in text]


def turned(before, after):
    return max(abs(a - b) for a, b in zip(before, after)) > 0.05


# A name of the attacker's that resolves to this machine (DNS rebinding).
REBOUND = "rebound.example"
driver = start_browser(1280, 960, "--host-resolver-rules=MAP %s 127.0.0.1" % REBOUND)
driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": RECORD_LEVELS})
try:
    # The levels of the built-in chip climb one step every 700 ms from the
    # moment the page connects.
    with View(navlet, "--sim-calibration", "ramp", "--sim-calibration-step", "700",
              "--sim-fault", "silence:at=%d,for=%d" % (SILENCE_AT_MS, SILENCE_FOR_MS)) as view:
        driver.get(view.url)
        seen_levels = []

        # The orientation shown turns with the chip, as numbers and as the board.
        first = wait_for("a first reading", lambda: quaternion(driver))
        seen_levels.append(levels(driver))
        board = canvas(driver, "board")
        wait_for("the quaternion to change", lambda: turned(first, quaternion(driver)))
        wait_for("the board to turn", lambda: canvas(driver, "board") != board)

        # Each plot moves.
        for name in ("plot-acc", "plot-gyro", "plot-mag"):
            before = canvas(driver, name)
            wait_for(name + " to move", lambda: canvas(driver, name) != before)

        # The levels climb to 3; the page shows the hint until they do.
        def full():
            seen_levels.append(levels(driver))
            return seen_levels[-1] == (3, 3, 3, 3)

        wait_for("full calibration", full)
        seen_levels += shown_levels(driver)
        assert any(s and min(s) < 3 for s in seen_levels), "levels never seen below 3: %s" % seen_levels
        assert driver.find_element("id", "hint").text == "fully calibrated"
        assert driver.find_element("id", "mode").text == "ndof"
        driver.save_screenshot(screenshot)

        # Silence: said plainly, and its end. The page records each change of
        # the link's state with the text it showed.
        def states():
            return driver.execute_script("return window.navletView.states")

        wait_for("'not answering'", lambda: any(s == "silent" for s, _ in states()))
        wait_for("'answering' again", lambda: states()[-1][0] == "ok")
        shown = [text for _, text in states()]
        assert shown[0] == "answering" and shown[-2].startswith("not answering for "), shown
        assert shown[-1] == driver.find_element("id", "link").text == "answering", shown
        frozen = quaternion(driver)
        wait_for("readings after the silence", lambda: turned(frozen, quaternion(driver)))
        reads = int(driver.find_element("id", "diag-read").text)
        assert reads > 0, "the silence shows no failed reads"
        # The link's health in numbers: the transactions go on, the silence's
        # failed attempts are retries, nothing was refused, the reader's pace.
        link = {key: driver.find_element("id", "link-" + key).text
                for key in ("transactions", "retries", "refused", "freezes", "rate", "jitter")}
        assert int(link["transactions"]) > 0 and int(link["retries"]) >= reads, link
        assert link["refused"] == "0" and link["freezes"] == "0", link
        assert float(link["rate"]) > 0 and " / " in link["jitter"], link

        errors = [e for e in driver.get_log("browser") if e["level"] == "SEVERE"]
        assert not errors, errors

        # The same server under the rebound name: a page of that origin gets
        # neither the page nor the stream.
        port = view.url.rstrip("/").rsplit(":", 1)[1]
        driver.get("http://%s:%s/" % (REBOUND, port))
        assert "421 Misdirected Request" in driver.page_source, driver.page_source[:300]
        assert not driver.find_elements("id", "quat")
        stream = driver.execute_script(
            "return fetch('/events').then(r => r.status, e => 'failed: ' + e)")
        assert stream == 421, stream
        code, err = view.stop()
        assert code == 0, err
        assert "the chip stopped answering" in err and "the chip answers again" in err, err
finally:
    driver.quit()

# The screenshot shows a page, not an empty or one-colour window: many
# colours, and the board's area differs from the page around it.
from PIL import Image  # noqa: E402

image = Image.open(screenshot).convert("RGB")
colours = image.getcolors(maxcolors=1 << 20)
assert colours is not None and len(colours) > 200, "a nearly blank screenshot: %d colours" % len(colours or [])
board_box = image.crop((40, 80, 480, 400)).getcolors(maxcolors=1 << 20)
assert board_box is not None and len(board_box) > 20, "the board's area is blank"
print("page checked; screenshot in", screenshot)
