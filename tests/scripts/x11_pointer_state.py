#!/usr/bin/python3
"""What another client sees of the pointer on $DISPLAY, one line:
"grab=free|taken cursor=blank|shown". Grabbing it is tried and, when it
succeeds, given back at once; the cursor image is read through XFixes."""
import ctypes
import sys


class CursorImage(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short),
                ("width", ctypes.c_ushort), ("height", ctypes.c_ushort),
                ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("cursor_serial", ctypes.c_ulong),
                ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]


def main():
    x11 = ctypes.CDLL("libX11.so.6")
    xfixes = ctypes.CDLL("libXfixes.so.3")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XGrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint,
                                 ctypes.c_int, ctypes.c_int, ctypes.c_ulong, ctypes.c_ulong,
                                 ctypes.c_ulong]
    x11.XUngrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(CursorImage)
    xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
    d = x11.XOpenDisplay(None)
    if not d:
        print("no display")
        return 1
    status = x11.XGrabPointer(d, x11.XDefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0)
    if status == 0:
        x11.XUngrabPointer(d, 0)
    x11.XSync(d, 0)
    image = xfixes.XFixesGetCursorImage(d).contents
    count = image.width * image.height
    blank = all((image.pixels[i] >> 24) & 0xFF == 0 for i in range(count))
    print("grab=%s cursor=%s" % ("free" if status == 0 else "taken", "blank" if blank else "shown"))
    sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
