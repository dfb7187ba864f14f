#!/usr/bin/env python3
"""Prints what a screen reader sees of the programs on this session bus.

One line per showing element, tab-separated: role, name, and its box on the
screen (x, y, width, height). In a name, a backslash, tab or line break is
written as a backslash followed by a backslash, "t" or "n", so a label of
several lines stays on its line. The accessibility bus is found through the
session bus in DBUS_SESSION_BUS_ADDRESS, as assistive tools find it.

With --focused, only the element that has the keyboard's focus, as a screen
reader announces it.

With --press NAME, presses the showing push button named NAME as a screen
reader does (its "Press" action, org.a11y.atspi.Action.DoAction), and prints
"pressed" once the program took the call; "no such button" or "no press
action" when it could not (exit code 1).
"""
import sys

import dbus

ROOT = "/org/a11y/atspi/accessible/root"
ACCESSIBLE = "org.a11y.atspi.Accessible"
COMPONENT = "org.a11y.atspi.Component"
ACTION = "org.a11y.atspi.Action"
STATE_FOCUSED = 12
STATE_SHOWING = 25
SCREEN = 0


def escaped(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def walk(bus, name, path, out, seen, focused_only, depth=0):
    # The registry lists each program again as its child.
    if depth > 64 or (name, path) in seen:
        return
    seen.add((name, path))
    node = bus.get_object(name, path, introspect=False)
    accessible = dbus.Interface(node, ACCESSIBLE)
    states = accessible.GetState()
    showing = bool(states[0] & (1 << STATE_SHOWING))
    focused = bool(states[0] & (1 << STATE_FOCUSED))
    if showing or path == ROOT:
        if path != ROOT and (focused or not focused_only):
            label = node.Get(ACCESSIBLE, "Name", dbus_interface=dbus.PROPERTIES_IFACE)
            role = accessible.GetRoleName()
            try:
                x, y, w, h = dbus.Interface(node, COMPONENT).GetExtents(dbus.UInt32(SCREEN))
            except dbus.DBusException:
                x = y = w = h = -1
            out.append(f"{role}\t{escaped(str(label))}\t{x}\t{y}\t{w}\t{h}")
        for child_name, child_path in accessible.GetChildren():
            walk(bus, str(child_name), str(child_path), out, seen, focused_only, depth + 1)


def press(bus, name):
    """Presses a showing push button named `name`."""
    found = []

    def look(bus_name, path, seen, depth=0):
        if depth > 64 or (bus_name, path) in seen:
            return
        seen.add((bus_name, path))
        node = bus.get_object(bus_name, path, introspect=False)
        accessible = dbus.Interface(node, ACCESSIBLE)
        showing = bool(accessible.GetState()[0] & (1 << STATE_SHOWING))
        if not showing and path != ROOT:
            return
        if path != ROOT and accessible.GetRoleName() == "push button" and str(
                node.Get(ACCESSIBLE, "Name", dbus_interface=dbus.PROPERTIES_IFACE)) == name:
            found.append(node)
        for child_name, child_path in accessible.GetChildren():
            look(str(child_name), str(child_path), seen, depth + 1)

    look("org.a11y.atspi.Registry", ROOT, set())
    if not found:
        print("no such button")
        return 1
    # Another program's button of that name (a notification bubble's) may
    # show too; the first one that offers "Press" is pressed.
    offered = []
    for node in found:
        action = dbus.Interface(node, ACTION)
        names = [str(action.GetName(i)) for i in range(int(node.Get(
            ACTION, "NActions", dbus_interface=dbus.PROPERTIES_IFACE)))]
        if "Press" in names:
            action.DoAction(names.index("Press"))
            print("pressed")
            return 0
        offered += names
    print("no press action among " + ", ".join(offered))
    return 1


def main():
    session = dbus.SessionBus()
    address = session.get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(
        dbus_interface="org.a11y.Bus")
    bus = dbus.bus.BusConnection(str(address))
    if "--press" in sys.argv[1:]:
        return press(bus, sys.argv[sys.argv.index("--press") + 1])
    out = []
    seen = set()
    # The registry's desktop lists the programs; asking others could wait
    # for the bus's long timeout on a connection that never answers.
    walk(bus, "org.a11y.atspi.Registry", ROOT, out, seen, "--focused" in sys.argv[1:])
    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
