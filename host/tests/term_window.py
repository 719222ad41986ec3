# SPDX-License-Identifier: LicenseRef-Korvane
# SPDX-FileCopyrightText: Korvane developers
"""Starts Korvane on an X display, waits for its window, sends SIGTERM (what a logout or `kill`
sends) and expects the program to close as its window's close does: exit code 0. Run under xvfb-run."""
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from close_window import find_shown_window, fail, x11  # noqa: E402


def main():
    program = sys.argv[1]
    display = x11.XOpenDisplay(None)
    if not display:
        print("FAIL: no X display (run under xvfb-run)")
        return 1
    with tempfile.TemporaryDirectory() as appdata:
        env = dict(os.environ, APPDATA=appdata, KORVANE_WEB_HOST="http://127.0.0.1:9")
        env.pop("QT_QPA_PLATFORM", None)
        process = subprocess.Popen([program], env=env, stderr=subprocess.PIPE)
        window = None
        # Until the window is shown or the program ends; the test's own time limit bounds it.
        while window is None and process.poll() is None:
            time.sleep(0.1)
            window, _ = find_shown_window(display, "Korvane")
        if window is None:
            fail("no window titled Korvane was shown", process)
        process.send_signal(signal.SIGTERM)
        try:
            code = process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            fail("Korvane did not end after SIGTERM", process)
        errors = process.stderr.read().decode(errors="replace")
        if code != 0:
            print(errors)
            print("FAIL: exit code %d after SIGTERM" % code)
            return 1
    print("PASS: SIGTERM closed the window, exit code 0")
    return 0


if __name__ == "__main__":
    sys.exit(main())
