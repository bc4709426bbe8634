#!/usr/bin/python3
"""Waits until an X window shows something besides its background: polls the window's image
(XGetImage over libX11 through ctypes, every 5 ms) and stops once a grid of 48 x 48 sample
points holds at least 3 colours (a window that only cleared its background holds one or two).
Prints the milliseconds from START_MS (wall clock, as `date +%s%3N` gives it) to that image,
or -1 after 15 s. Usage: first_paint.py WINDOW_ID START_MS   (DISPLAY from the environment)"""
import ctypes
import ctypes.util
import sys
import time

x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                          ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XGetPixel.restype = ctypes.c_ulong
x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("class_", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                     ctypes.POINTER(XWindowAttributes)]
# XDestroyImage is a macro: it calls the image's own destroy_image, the second pointer of the
# function table that follows the 88 bytes of the XImage fields (x86-64).
DESTROY_OFFSET = 96
DestroyImage = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)


def main():
    window, start_ms = int(sys.argv[1]), int(sys.argv[2])
    display = x11.XOpenDisplay(None)
    attributes = XWindowAttributes()
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        if x11.XGetWindowAttributes(display, window, ctypes.byref(attributes)) and \
                attributes.width > 0 and attributes.height > 0:
            image = x11.XGetImage(display, window, 0, 0, attributes.width, attributes.height,
                                  0xFFFFFFFF, 2)  # ZPixmap
            if image:
                colours = set()
                for i in range(48):
                    for j in range(48):
                        colours.add(x11.XGetPixel(image, attributes.width * i // 48,
                                                  attributes.height * j // 48))
                DestroyImage(ctypes.c_void_p.from_address(image + DESTROY_OFFSET).value)(image)
                if len(colours) >= 3:
                    print(int(time.time() * 1000) - start_ms)
                    return
        time.sleep(0.005)
    print(-1)


if __name__ == "__main__":
    main()
