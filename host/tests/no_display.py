# SPDX-License-Identifier: LicenseRef-Korvane
# SPDX-FileCopyrightText: Korvane developers
"""Starts Korvane where no window can be opened (no display) and expects exit code 1 with the
reason on standard error, not a crash."""
import os
import subprocess
import sys
import tempfile


def main():
    program = sys.argv[1]
    with tempfile.TemporaryDirectory() as appdata:
        for platform in ("xcb", None):
            env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
            env["APPDATA"] = appdata
            if platform:
                env["QT_QPA_PLATFORM"] = platform
            done = subprocess.run([program], env=env, capture_output=True, timeout=60)
            errors = done.stderr.decode(errors="replace")
            if done.returncode != 1:
                print("FAIL: exit code %d without a display (platform %s)\n%s" % (done.returncode, platform, errors))
                return 1
            if "Failed to create window." not in errors.splitlines():
                print("FAIL: no reason on standard error (platform %s)\n%s" % (platform, errors))
                return 1
    print("PASS: exit code 1 and the reason on standard error")
    return 0


if __name__ == "__main__":
    sys.exit(main())
