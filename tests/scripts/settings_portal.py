"""The desktop's settings portal for tests, as a python3-dbusmock template.

Answers org.freedesktop.portal.Settings.Read for the colour scheme with the
number given as the "scheme" parameter (0 no preference, 1 dark, 2 light),
wrapped in two variants as portals do. "READY" is printed once the name is
owned. Run it as
  /usr/bin/python3 -m dbusmock -t settings_portal.py -p '{"scheme": 1}'
"""
import dbus

BUS_NAME = 'org.freedesktop.portal.Desktop'
MAIN_OBJ = '/org/freedesktop/portal/desktop'
MAIN_IFACE = 'org.freedesktop.portal.Settings'
SYSTEM_BUS = False


def load(mock, parameters):
    scheme = int(parameters.get('scheme', 0))
    mock.AddMethods(MAIN_IFACE, [
        ('Read', 'ss', 'v',
         'ret = dbus.UInt32(%d, variant_level=2) '
         'if (args[0], args[1]) == ("org.freedesktop.appearance", "color-scheme") '
         'else dbus.String("", variant_level=2)' % scheme),
    ])
    print('READY', flush=True)
