#!/usr/bin/python3
# Prints what assistive technology sees of the running Quillory window, read over AT-SPI (the
# accessibility bus of the session), one line per object in tree order, fields split by tabs:
#   parent's name, role, name, "x y width height" on the screen, "checked" or "-", the description of
#   a slider or a label (else "-"), "value maximum" for a slider (else "-")
# A screen reader reads the same names, so names that come out right here are shown right.
import sys

import dbus

ACCESSIBLE = "org.a11y.atspi.Accessible"
COMPONENT = "org.a11y.atspi.Component"
VALUE = "org.a11y.atspi.Value"
PROPERTIES = "org.freedesktop.DBus.Properties"
STATE_CHECKED = 4
SCREEN_COORDS = 0


def clean(text):
    return str(text).replace("\t", " ").replace("\n", " ")


def walk(bus, name, path, parent, depth, out):
    node = bus.get_object(name, path)
    own = clean(node.Get(ACCESSIBLE, "Name", dbus_interface=PROPERTIES))
    role = str(node.GetRoleName(dbus_interface=ACCESSIBLE))
    # Only where it says something the tests read: a reading must stay quick while the suite runs beside.
    description = "-"
    if role in ("slider", "label"):
        description = clean(node.Get(ACCESSIBLE, "Description", dbus_interface=PROPERTIES))
    states = [int(word) for word in node.GetState(dbus_interface=ACCESSIBLE)]
    checked = "checked" if states and states[0] & (1 << STATE_CHECKED) else "-"
    try:
        x, y, w, h = node.GetExtents(dbus.UInt32(SCREEN_COORDS), dbus_interface=COMPONENT)
        extents = "%d %d %d %d" % (x, y, w, h)
    except dbus.DBusException:
        extents = "- - - -"
    value = "-"
    if role == "slider":
        try:
            value = "%g %g" % (node.Get(VALUE, "CurrentValue", dbus_interface=PROPERTIES),
                               node.Get(VALUE, "MaximumValue", dbus_interface=PROPERTIES))
        except dbus.DBusException:
            pass
    out.append("\t".join([parent, role, own, extents, checked, description, value]))
    if depth > 12:
        return
    for child_name, child_path in node.GetChildren(dbus_interface=ACCESSIBLE):
        # A child can go (a tooltip, a box closing) between the listing and the visit: the rest of
        # the tree is still read.
        try:
            walk(bus, child_name, child_path, own, depth + 1, out)
        except dbus.DBusException:
            continue


def main():
    session = dbus.SessionBus()
    address = session.get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(dbus_interface="org.a11y.Bus")
    bus = dbus.bus.BusConnection(address)
    root = bus.get_object("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root")
    # The window changes while it is read (a title, a list filling): a reading that meets an object
    # gone at the top is made again, so that one reading is one whole tree.
    for attempt in range(5):
        out = []
        try:
            for app_name, app_path in root.GetChildren(dbus_interface=ACCESSIBLE):
                app = bus.get_object(app_name, app_path)
                if str(app.Get(ACCESSIBLE, "Name", dbus_interface=PROPERTIES)) == "Quillory":
                    walk(bus, app_name, app_path, "", 0, out)
        except dbus.DBusException as problem:
            sys.stderr.write("reading again: %s\n" % problem)
            continue
        break
    sys.stdout.write("".join(line + "\n" for line in out))
    return 0 if out else 1


if __name__ == "__main__":
    sys.exit(main())
