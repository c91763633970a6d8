#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""navlet view measured where it matters, in the browser: readings a second
reaching the page, and the delay from the bus read (the reader's time stamp,
carried in each event) to the page's handler and to the frame that shows it.
Runs `navlet view` on the built-in virtual chip (115200 baud, paced) and
headless Chromium (scripts/deps --browser).

    bench/view_page.py build/tools/navlet/navlet [SECONDS]
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "tools"))
from view_support import View, start_browser  # noqa: E402

navlet = sys.argv[1]
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0

driver = start_browser()
try:
    with View(navlet) as view:
        driver.get(view.url)
        time.sleep(2)  # the page settles
        driver.execute_script("const s = window.navletView; s.updates = 0; s.delays = []; s.paintDelays = [];")
        time.sleep(seconds)
        result = driver.execute_script("""
            const s = window.navletView, p = (list, q) => s.delayPercentile(q, list);
            return {updates: s.updates, arrival: [p(s.delays, 50), p(s.delays, 95), p(s.delays, 99),
                                                  Math.max(...s.delays)],
                    paint: [p(s.paintDelays, 50), p(s.paintDelays, 95), p(s.paintDelays, 99),
                            Math.max(...s.paintDelays)]};""")
        view.stop()
finally:
    driver.quit()

print("updates reaching the page: %.1f a second (%d in %.0f s)" % (result["updates"] / seconds, result["updates"],
                                                                   seconds))
for name in ("arrival", "paint"):
    print("bus read to %-7s ms: median %.2f  p95 %.2f  p99 %.2f  max %.2f" % (name, *result[name]))
