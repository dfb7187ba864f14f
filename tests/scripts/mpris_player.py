"""A desktop media player named "Spotify" for tests, as a python3-dbusmock
template.

Owns org.mpris.MediaPlayer2.spotify on the session bus with the MPRIS root
and player interfaces: one track playing ("Radio" by "Host", no length, half
volume). Every call is logged by dbusmock (method name and arguments, one
line each); "READY" is printed once the name is owned and the object is set
up. Run it as
  /usr/bin/python3 -m dbusmock -t mpris_player.py
with PYTHONUNBUFFERED=1 so lines arrive as they are written.
"""

import dbus

BUS_NAME = 'org.mpris.MediaPlayer2.spotify'
MAIN_OBJ = '/org/mpris/MediaPlayer2'
MAIN_IFACE = 'org.mpris.MediaPlayer2'
SYSTEM_BUS = False

PLAYER_IFACE = 'org.mpris.MediaPlayer2.Player'


def load(mock, parameters):
    mock.AddProperties(MAIN_IFACE, {
        'Identity': 'Spotify',
        'DesktopEntry': 'spotify',
        'CanQuit': False,
        'CanRaise': False,
        'HasTrackList': False,
        'SupportedUriSchemes': dbus.Array([], signature='s'),
        'SupportedMimeTypes': dbus.Array([], signature='s'),
    })
    mock.AddProperties(PLAYER_IFACE, {
        'PlaybackStatus': 'Playing',
        'Metadata': dbus.Dictionary({
            'mpris:trackid': dbus.ObjectPath('/track/1'),
            'xesam:title': 'Radio',
            'xesam:artist': dbus.Array(['Host'], signature='s'),
            'xesam:album': 'Live',
        }, signature='sv'),
        'Position': dbus.Int64(7000000),
        'Volume': dbus.Double(0.5),
        'Rate': dbus.Double(1.0),
        'CanPlay': True,
        'CanPause': True,
        'CanGoNext': True,
        'CanGoPrevious': True,
        'CanSeek': True,
        'CanControl': True,
    })
    mock.AddMethods(PLAYER_IFACE, [
        ('PlayPause', '', '', ''),
        ('Play', '', '', ''),
        ('Pause', '', '', ''),
        ('Stop', '', '', ''),
        ('Next', '', '', ''),
        ('Previous', '', '', ''),
        ('Seek', 'x', '', ''),
        ('SetPosition', 'ox', '', ''),
    ])
    print('READY', flush=True)
