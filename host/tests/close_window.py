# SPDX-License-Identifier: LicenseRef-Korvane
# SPDX-FileCopyrightText: Korvane developers
"""Starts Korvane on an X display, checks its window, closes it as a window manager would
(WM_DELETE_WINDOW) and expects exit code 0. Run under xvfb-run."""
import ctypes
import ctypes.util
import os
import subprocess
import sys
import tempfile
import time

x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
Window = ctypes.c_ulong
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = Window
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XQueryTree.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                           ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
x11.XFetchName.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(ctypes.c_char_p)]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XSendEvent.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x11.XFlush.argtypes = [ctypes.c_void_p]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", Window), ("class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int),
                ("all_event_masks", ctypes.c_long), ("your_event_mask", ctypes.c_long),
                ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int),
                ("screen", ctypes.c_void_p)]


x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(XWindowAttributes)]


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", Window), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


IS_VIEWABLE = 2
CLIENT_MESSAGE = 33


def top_level_windows(display):
    root = x11.XDefaultRootWindow(display)
    root_return, parent, children, count = Window(), Window(), ctypes.POINTER(Window)(), ctypes.c_uint()
    if not x11.XQueryTree(display, root, ctypes.byref(root_return), ctypes.byref(parent),
                          ctypes.byref(children), ctypes.byref(count)):
        return []
    windows = [children[i] for i in range(count.value)]
    if children:
        x11.XFree(children)
    return windows


def find_shown_window(display, title):
    for window in top_level_windows(display):
        name = ctypes.c_char_p()
        if x11.XFetchName(display, window, ctypes.byref(name)) and name.value:
            matches = name.value.decode() == title
            x11.XFree(name)
            attributes = XWindowAttributes()
            x11.XGetWindowAttributes(display, window, ctypes.byref(attributes))
            if matches and attributes.map_state == IS_VIEWABLE:
                return window, attributes
    return None, None


def fail(message, process):
    process.kill()
    print("FAIL: " + message)
    sys.exit(1)


def main():
    program = sys.argv[1]
    # Monitor scaling: logical (10, 10) and 1280 x 720 become physical pixels.
    scale = float(sys.argv[2]) if len(sys.argv) > 2 else 1.0
    origin = (int(10 * scale), int(10 * scale))
    size = (int(1280 * scale), int(720 * scale))
    display = x11.XOpenDisplay(None)
    if not display:
        print("FAIL: no X display (run under xvfb-run)")
        return 1
    with tempfile.TemporaryDirectory() as appdata:
        env = dict(os.environ, APPDATA=appdata, KORVANE_WEB_HOST="http://127.0.0.1:9")
        env.pop("QT_QPA_PLATFORM", None)
        if scale != 1.0:
            env["QT_SCALE_FACTOR"] = str(scale)
        process = subprocess.Popen([program], env=env, stderr=subprocess.PIPE)
        window, attributes = None, None
        deadline = time.time() + 20
        while window is None and time.time() < deadline and process.poll() is None:
            time.sleep(0.1)
            window, attributes = find_shown_window(display, "Korvane")
        if window is None:
            fail("no window titled Korvane was shown", process)
        if (attributes.width, attributes.height) != size:
            fail("window is %dx%d, not %dx%d" % (attributes.width, attributes.height, *size), process)
        if (attributes.x, attributes.y) != origin:
            fail("window is at (%d, %d), not %s" % (attributes.x, attributes.y, origin), process)
        time.sleep(0.5)  # let the first views settle, as a person would

        protocols = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        delete = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event = XEvent()
        event.xclient.type = CLIENT_MESSAGE
        event.xclient.window = window
        event.xclient.message_type = protocols
        event.xclient.format = 32
        event.xclient.data[0] = delete
        event.xclient.data[1] = 0  # CurrentTime
        x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
        x11.XFlush(display)
        try:
            code = process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            fail("Korvane did not end after its window was closed", process)
        errors = process.stderr.read().decode(errors="replace")
        if code != 0:
            print(errors)
            print("FAIL: exit code %d after closing the window" % code)
            return 1
        if "Failed to create view controller." in errors:
            print("FAIL: " + errors)
            return 1
    print("PASS: window shown at %s, %dx%d, closed, exit code 0" % (origin, *size))
    return 0


if __name__ == "__main__":
    sys.exit(main())
