#!/usr/bin/python3
"""Whether a compositing manager draws the screen of $DISPLAY, one line:
"composited" when a client owns the screen's _NET_WM_CM_S<n> selection (as
a compositing manager does), else "plain"."""
import ctypes


def main():
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XDefaultScreen.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XGetSelectionOwner.restype = ctypes.c_ulong
    x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    d = x11.XOpenDisplay(None)
    if not d:
        print("no display")
        return 1
    name = ("_NET_WM_CM_S%d" % x11.XDefaultScreen(d)).encode()
    owner = x11.XGetSelectionOwner(d, x11.XInternAtom(d, name, 0))
    print("composited" if owner else "plain")
    x11.XCloseDisplay(d)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
