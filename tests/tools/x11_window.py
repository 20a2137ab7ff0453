#!/usr/bin/env python3
"""The top-level windows of a process on an X server ($DISPLAY), through libX11 (no window manager).

  x11_window.py wait PID TITLE [SECONDS]  waits until the process shows a window whose title holds TITLE;
                                          prints its id, title and icon sizes
  x11_window.py close PID [SECONDS]       asks the process's windows to close (WM_DELETE_WINDOW, as a
                                          window manager's close button does) until the process ends
PID 0 stands for any process (for programs under Wine, whose process ids are not the host's): "wait"
takes a window of any process, "close 0 SECONDS TITLE" closes the windows whose title holds TITLE
until there are none.
Exit status 0 when done, 1 on time-out or when the process ended first.
"""
import ctypes
import ctypes.util
import os
import sys
import time

xlib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
c_ulong_p = ctypes.POINTER(ctypes.c_ulong)
xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XDefaultRootWindow.restype = ctypes.c_ulong
xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
xlib.XInternAtom.restype = ctypes.c_ulong
xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
xlib.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, c_ulong_p, c_ulong_p,
                            ctypes.POINTER(c_ulong_p), ctypes.POINTER(ctypes.c_uint)]
xlib.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                    ctypes.c_long, ctypes.c_int, ctypes.c_ulong, c_ulong_p,
                                    ctypes.POINTER(ctypes.c_int), c_ulong_p, c_ulong_p,
                                    ctypes.POINTER(ctypes.c_void_p)]
xlib.XFree.argtypes = [ctypes.c_void_p]
xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
xlib.XFlush.argtypes = [ctypes.c_void_p]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


xlib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
CLIENT_MESSAGE, IS_VIEWABLE, ANY_PROPERTY_TYPE = 33, 2, 0


def open_display():
    display = xlib.XOpenDisplay(None)
    if not display:
        sys.exit("x11_window: cannot open display %r" % os.environ.get("DISPLAY"))
    return display


def atom(display, name):
    return xlib.XInternAtom(display, name.encode(), 0)


def prop(display, window, name):
    """The property's bytes (8-bit formats) or list of numbers (32-bit formats), or None."""
    actual_type, actual_format = ctypes.c_ulong(), ctypes.c_int()
    count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
    if xlib.XGetWindowProperty(display, window, atom(display, name), 0, 4096, 0, ANY_PROPERTY_TYPE,
                               ctypes.byref(actual_type), ctypes.byref(actual_format), ctypes.byref(count),
                               ctypes.byref(after), ctypes.byref(data)) != 0 or not data.value:
        return None
    try:
        if actual_format.value == 8:
            return ctypes.string_at(data.value, count.value)
        if actual_format.value == 32:  # stored as longs on the client side
            return list(ctypes.cast(data.value, ctypes.POINTER(ctypes.c_ulong))[:count.value])
        return None
    finally:
        xlib.XFree(data)


def windows_of(display, pid):
    """Viewable top-level windows of the process: (window, title)."""
    root, parent = ctypes.c_ulong(), ctypes.c_ulong()
    children, n = c_ulong_p(), ctypes.c_uint()
    if not xlib.XQueryTree(display, xlib.XDefaultRootWindow(display), ctypes.byref(root), ctypes.byref(parent),
                           ctypes.byref(children), ctypes.byref(n)):
        return []
    found = []
    for i in range(n.value):
        window = children[i]
        attributes = XWindowAttributes()
        if not xlib.XGetWindowAttributes(display, window, ctypes.byref(attributes)):
            continue
        if attributes.map_state != IS_VIEWABLE or (pid and prop(display, window, "_NET_WM_PID") != [pid]):
            continue
        title = prop(display, window, "_NET_WM_NAME") or prop(display, window, "WM_NAME") or b""
        found.append((window, title.decode("utf-8", "replace")))
    if children:
        xlib.XFree(children)
    return found


def icon_sizes(display, window):
    """The sizes of the window's icon (_NET_WM_ICON: width, height, then the pixels, for each size)."""
    data, sizes = prop(display, window, "_NET_WM_ICON") or [], []
    while len(data) >= 2:
        width, height = data[0], data[1]
        sizes.append("%dx%d" % (width, height))
        data = data[2 + width * height:]
    return sizes


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass
    try:  # a zombie has ended too
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("wait", "close"):
        sys.exit(__doc__)
    command, pid = sys.argv[1], int(sys.argv[2])
    display = open_display()
    if command == "wait":
        title = sys.argv[3]
        deadline = time.monotonic() + float(sys.argv[4] if len(sys.argv) > 4 else 60)
        while time.monotonic() < deadline:
            if pid and not alive(pid):
                print("x11_window: process %d ended before showing %r" % (pid, title), file=sys.stderr)
                return 1
            for window, shown in windows_of(display, pid):
                if title in shown:
                    print("window 0x%x: %s" % (window, shown))
                    print("icon sizes: %s" % " ".join(icon_sizes(display, window)))
                    return 0
            time.sleep(0.2)
        print("x11_window: no window %r of process %d; it shows %r" % (title, pid, windows_of(display, pid)),
              file=sys.stderr)
        return 1
    deadline = time.monotonic() + float(sys.argv[3] if len(sys.argv) > 3 else 30)
    title = sys.argv[4] if len(sys.argv) > 4 else None
    if not pid and not title:
        sys.exit("x11_window: close 0 needs a title")
    protocols, delete = atom(display, "WM_PROTOCOLS"), atom(display, "WM_DELETE_WINDOW")
    while time.monotonic() < deadline:
        windows = [(window, shown) for window, shown in windows_of(display, pid) if pid or title in shown]
        if (pid and not alive(pid)) or (not pid and not windows):
            return 0
        # A window blocked by a modal one ignores the request; ask again until the process ends.
        for window, _ in windows:
            event = XEvent()
            event.xclient.type = CLIENT_MESSAGE
            event.xclient.window = window
            event.xclient.message_type = protocols
            event.xclient.format = 32
            event.xclient.l[0] = delete
            xlib.XSendEvent(display, window, 0, 0, ctypes.byref(event))
        xlib.XFlush(display)
        time.sleep(0.5)
    print("x11_window: process %d still runs; it shows %r" % (pid, windows_of(display, pid)), file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
