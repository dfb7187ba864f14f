"""A desktop's tray watcher for tests, as a python3-dbusmock template.

Stands in for org.kde.StatusNotifierWatcher with a tray host registered, so
a program shows its tray icon through it. Every call is logged by dbusmock
(method name and arguments, one line each); "READY" is printed once the name
is owned and the object is set up. Run it as
  /usr/bin/python3 -m dbusmock -t status_notifier_watcher.py
with PYTHONUNBUFFERED=1 so lines arrive as they are written.
"""
import dbus

BUS_NAME = 'org.kde.StatusNotifierWatcher'
MAIN_OBJ = '/StatusNotifierWatcher'
MAIN_IFACE = 'org.kde.StatusNotifierWatcher'
SYSTEM_BUS = False


def load(mock, parameters):
    mock.AddMethods(MAIN_IFACE, [
        ('RegisterStatusNotifierItem', 's', '', ''),
        ('RegisterStatusNotifierHost', 's', '', ''),
    ])
    mock.AddProperties(MAIN_IFACE, {
        'IsStatusNotifierHostRegistered': dbus.Boolean(True),
        'ProtocolVersion': dbus.Int32(0),
        'RegisteredStatusNotifierItems': dbus.Array([], signature='s'),
    })
    print('READY', flush=True)
