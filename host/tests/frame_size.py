# SPDX-License-Identifier: LicenseRef-Korvane
# SPDX-FileCopyrightText: Korvane developers
"""Starts Korvane under a window manager that frames windows (twm) and expects the outer frame,
title bar included, at (10, 10) and 1280 x 720. Run under xvfb-run."""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import close_window as x  # noqa: E402  (the X11 bindings of the close test)

# The program's own position is used; fonts every X server has built in.
TWMRC = """UsePPosition "on"
BorderWidth 0
NoGrabServer
TitleFont "fixed"
ResizeFont "fixed"
MenuFont "fixed"
IconFont "fixed"
IconManagerFont "fixed"
"""


def children(display, window):
    root, parent = x.Window(), x.Window()
    kids, count = x.ctypes.POINTER(x.Window)(), x.ctypes.c_uint()
    if not x.x11.XQueryTree(display, window, x.ctypes.byref(root), x.ctypes.byref(parent),
                            x.ctypes.byref(kids), x.ctypes.byref(count)):
        return []
    found = [kids[i] for i in range(count.value)]
    if kids:
        x.x11.XFree(kids)
    return found


def named(display, window, title):
    name = x.ctypes.c_char_p()
    if x.x11.XFetchName(display, window, x.ctypes.byref(name)) and name.value:
        matches = name.value.decode() == title
        x.x11.XFree(name)
        return matches
    return False


def framed_window(display, title):
    """The child of the root window (the manager's frame) that holds the client titled `title`."""
    for frame in children(display, x.x11.XDefaultRootWindow(display)):
        pending = [frame]
        while pending:
            window = pending.pop()
            if named(display, window, title):
                attributes = x.XWindowAttributes()
                x.x11.XGetWindowAttributes(display, window, x.ctypes.byref(attributes))
                if attributes.map_state == x.IS_VIEWABLE and window != frame:
                    return frame
            pending.extend(children(display, window))
    return None


def main():
    program = sys.argv[1]
    display = x.x11.XOpenDisplay(None)
    if not display:
        print("FAIL: no X display (run under xvfb-run)")
        return 1
    with tempfile.TemporaryDirectory() as work:
        rc = os.path.join(work, "twmrc")
        with open(rc, "w") as f:
            f.write(TWMRC)
        manager = subprocess.Popen(["twm", "-f", rc], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        env = dict(os.environ, APPDATA=work, KORVANE_WEB_HOST="http://127.0.0.1:9")
        env.pop("QT_QPA_PLATFORM", None)
        process = subprocess.Popen([program], env=env, stderr=subprocess.PIPE)
        try:
            deadline = time.time() + 20
            frame, last = None, None
            while time.time() < deadline and process.poll() is None:
                time.sleep(0.2)
                frame = framed_window(display, "Korvane")
                if frame is None:
                    continue
                attributes = x.XWindowAttributes()
                x.x11.XGetWindowAttributes(display, frame, x.ctypes.byref(attributes))
                last = (attributes.x, attributes.y, attributes.width, attributes.height)
                if last == (10, 10, 1280, 720):
                    break
            if frame is None:
                print("FAIL: no framed window titled Korvane")
                return 1
            if last != (10, 10, 1280, 720):
                print("FAIL: the outer frame is at (%d, %d), %d x %d, not at (10, 10), 1280 x 720" % last)
                return 1
        finally:
            process.kill()
            process.wait()
            manager.kill()
            manager.wait()
    print("PASS: the outer frame is at (10, 10), 1280 x 720")
    return 0


if __name__ == "__main__":
    sys.exit(main())
