"""Closes the message boxes a windowed program shows, as a person closes them with the title bar's close button.

    python3 demo/closeboxes.py PID

On the X display of $DISPLAY: every shown top-level window of the process PID that is a dialog (transient for
another window, or of the dialog type) is asked to close (WM_DELETE_WINDOW); one line is printed for
each. Nothing happens when there is none, and the exit status is 0 unless the display cannot be opened.
"""

import ctypes
import ctypes.util
import sys

X11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
Window = ctypes.c_ulong
Atom = ctypes.c_ulong
IS_VIEWABLE = 2
CLIENT_MESSAGE = 33
NO_EVENT_MASK = 0


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", Window), ("message_type", Atom),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class Event(ctypes.Union):
    _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]


class Attributes(ctypes.Structure):
    # XWindowAttributes up to map_state, then room for the rest.
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", Window), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("rest", ctypes.c_long * 8)]


X11.XOpenDisplay.restype = ctypes.c_void_p
X11.XOpenDisplay.argtypes = [ctypes.c_char_p]
X11.XDefaultRootWindow.restype = Window
X11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
X11.XInternAtom.restype = Atom
X11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
X11.XQueryTree.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                           ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
X11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Attributes)]
X11.XGetTransientForHint.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window)]
X11.XGetWindowProperty.argtypes = [ctypes.c_void_p, Window, Atom, ctypes.c_long, ctypes.c_long, ctypes.c_int,
                                   Atom, ctypes.POINTER(Atom), ctypes.POINTER(ctypes.c_int),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_void_p)]
X11.XSendEvent.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
X11.XFree.argtypes = [ctypes.c_void_p]
X11.XFlush.argtypes = [ctypes.c_void_p]
X11.XCloseDisplay.argtypes = [ctypes.c_void_p]


def children(display, window):
    root, parent = Window(), Window()
    found = ctypes.POINTER(Window)()
    count = ctypes.c_uint()
    if not X11.XQueryTree(display, window, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(found),
                          ctypes.byref(count)):
        return []
    windows = [found[i] for i in range(count.value)]
    if found:
        X11.XFree(found)
    return windows


def first_value(display, window, property_):
    """The first 32-bit item of a window's property, None without one."""
    kind, format_ = Atom(), ctypes.c_int()
    items, after = ctypes.c_ulong(), ctypes.c_ulong()
    data = ctypes.c_void_p()
    if X11.XGetWindowProperty(display, window, property_, 0, 1, 0, 0, ctypes.byref(kind), ctypes.byref(format_),
                              ctypes.byref(items), ctypes.byref(after), ctypes.byref(data)) != 0:
        return None
    value = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0] if data and items.value >= 1 else None
    if data:
        X11.XFree(data)
    return value


def main(pid):
    display = X11.XOpenDisplay(None)
    if not display:
        print("cannot open the X display", file=sys.stderr)
        return 1
    pid_atom = X11.XInternAtom(display, b"_NET_WM_PID", 0)
    window_type = X11.XInternAtom(display, b"_NET_WM_WINDOW_TYPE", 0)
    dialog_type = X11.XInternAtom(display, b"_NET_WM_WINDOW_TYPE_DIALOG", 0)
    protocols = X11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    delete = X11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    for window in children(display, X11.XDefaultRootWindow(display)):
        attributes = Attributes()
        owner = Window()
        if (not X11.XGetWindowAttributes(display, window, ctypes.byref(attributes))
                or attributes.map_state != IS_VIEWABLE or first_value(display, window, pid_atom) != pid):
            continue
        if (not X11.XGetTransientForHint(display, window, ctypes.byref(owner))
                and first_value(display, window, window_type) != dialog_type):
            continue
        event = Event()
        event.client.type = CLIENT_MESSAGE
        event.client.window = window
        event.client.message_type = protocols
        event.client.format = 32
        event.client.data[0] = delete
        X11.XSendEvent(display, window, 0, NO_EVENT_MASK, ctypes.byref(event))
        print(f"closed a message box of process {pid}")
    X11.XFlush(display)
    X11.XCloseDisplay(display)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2 or not sys.argv[1].isdigit():
        sys.exit("usage: closeboxes.py PID")
    sys.exit(main(int(sys.argv[1])))
