"""A desktop's file manager for tests, as a python3-dbusmock template.

Stands in for org.freedesktop.FileManager1, so a program can ask it to show
files. Every call is logged by dbusmock (method name and arguments, one line
each); "READY" is printed once the name is owned and the object is set up.
Run it as
  /usr/bin/python3 -m dbusmock -t file_manager.py
with PYTHONUNBUFFERED=1 so lines arrive as they are written.
"""

BUS_NAME = 'org.freedesktop.FileManager1'
MAIN_OBJ = '/org/freedesktop/FileManager1'
MAIN_IFACE = 'org.freedesktop.FileManager1'
SYSTEM_BUS = False


def load(mock, parameters):
    mock.AddMethods(MAIN_IFACE, [
        ('ShowFolders', 'ass', '', ''),
        ('ShowItems', 'ass', '', ''),
        ('ShowItemProperties', 'ass', '', ''),
    ])
    print('READY', flush=True)
