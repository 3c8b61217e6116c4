#!/usr/bin/env python3
"""Pings an X11 window as a window manager does (_NET_WM_PING) and times the answers.

Usage: wm_ping.py WINDOW_ID SECONDS [INTERVAL_MS] [TIMEOUT_MS]

For SECONDS it sends one ping at a time to WINDOW_ID (decimal or 0x hex) on $DISPLAY and waits
up to TIMEOUT_MS (default 2000) for the window's answer, a ClientMessage sent back to the root
window that carries the ping's own timestamp; then it waits INTERVAL_MS (default 50) before the
next ping. It prints one line of JSON: pings sent, answered, the round trips in milliseconds
(those answered) and their median and maximum. Exit status 0 when every ping was answered.

Only the standard library: libX11 through ctypes.
"""

import ctypes
import ctypes.util
import json
import select
import sys
import time

CLIENT_MESSAGE = 33
STRUCTURE_NOTIFY_MASK = 1 << 17
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
NO_EVENT_MASK = 0


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", XClientMessageEvent),
                ("pad", ctypes.c_long * 24)]


def load_xlib():
    xlib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.POINTER(XEvent)]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XPending.argtypes = [ctypes.c_void_p]
    xlib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
    xlib.XConnectionNumber.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return xlib


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    window = int(argv[1], 0)
    seconds = float(argv[2])
    interval = float(argv[3]) / 1000 if len(argv) > 3 else 0.05
    timeout = float(argv[4]) / 1000 if len(argv) > 4 else 2.0

    xlib = load_xlib()
    display = xlib.XOpenDisplay(None)
    if not display:
        sys.stderr.write("wm_ping: cannot open the display\n")
        return 2
    root = xlib.XDefaultRootWindow(display)
    protocols = xlib.XInternAtom(display, b"WM_PROTOCOLS", 0)
    ping = xlib.XInternAtom(display, b"_NET_WM_PING", 0)
    # The answer goes to the root window, to the clients that select one of the masks it is sent
    # with: toolkits use (sub)structure-notify with substructure-redirect, which only the window
    # manager may select.
    xlib.XSelectInput(display, root, STRUCTURE_NOTIFY_MASK | SUBSTRUCTURE_NOTIFY_MASK)
    fd = xlib.XConnectionNumber(display)

    sent = 0
    trips = []
    stamp = 1000
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        stamp += 1
        event = XEvent()
        event.xclient.type = CLIENT_MESSAGE
        event.xclient.window = window
        event.xclient.message_type = protocols
        event.xclient.format = 32
        event.xclient.data[0] = ping
        event.xclient.data[1] = stamp
        event.xclient.data[2] = window
        started = time.monotonic()
        xlib.XSendEvent(display, window, 0, NO_EVENT_MASK, ctypes.byref(event))
        xlib.XFlush(display)
        sent += 1
        answered = False
        while not answered:
            left = started + timeout - time.monotonic()
            if xlib.XPending(display) == 0:
                if left <= 0:
                    break
                select.select([fd], [], [], left)
                continue
            reply = XEvent()
            xlib.XNextEvent(display, ctypes.byref(reply))
            c = reply.xclient
            if (reply.type == CLIENT_MESSAGE and c.data[0] == ping and c.data[1] == stamp
                    and c.data[2] == window):
                trips.append((time.monotonic() - started) * 1000)
                answered = True
        time.sleep(interval)
    xlib.XCloseDisplay(display)

    ordered = sorted(trips)
    print(json.dumps({
        "sent": sent,
        "answered": len(trips),
        "median_ms": round(ordered[len(ordered) // 2], 2) if ordered else None,
        "max_ms": round(ordered[-1], 2) if ordered else None,
        "round_trips_ms": [round(t, 2) for t in trips],
    }))
    return 0 if sent > 0 and len(trips) == sent else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
