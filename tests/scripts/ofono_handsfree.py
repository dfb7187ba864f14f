"""oFono's hands-free side for tests, as a python3-dbusmock template.

Extends python3-dbusmock's own ofono template (loaded with no phone modem)
with what a computer acting as a hands-free unit meets:
  AddHandsfree(name, address)   a modem of type "hfp" for the phone with
                                that Bluetooth address, switched off and
                                offline, with Handsfree and CallVolume
  AddIncomingCall(modem, number)  a ringing VoiceCall that Answer makes active
  AddCard(address)              a HandsfreeAudioCard for the phone; its Connect
                                hands one end of a socket pair to the
                                registered audio agent (NewConnection, CVSD)
and org.ofono.HandsfreeAudioManager on "/": Register takes one agent, a
second gets org.ofono.Error.InUse. Every call lands in dbusmock's call log.
Run it on the test's own bus, with the system's Python:
  DBUS_SYSTEM_BUS_ADDRESS=... /usr/bin/python3 -m dbusmock -s --template ofono_handsfree.py
"""

import socket

import dbus
import dbus.service
import dbusmock
from dbusmock import mockobject
from dbusmock.templates.ofono import *  # noqa: F401,F403 (AddModem, Dial, HangupAll)
from dbusmock.templates import ofono

BUS_NAME = ofono.BUS_NAME
MAIN_OBJ = ofono.MAIN_OBJ
MAIN_IFACE = ofono.MAIN_IFACE
SYSTEM_BUS = True

AUDIO_MANAGER = 'org.ofono.HandsfreeAudioManager'
AUDIO_CARD = 'org.ofono.HandsfreeAudioCard'
AUDIO_AGENT = 'org.ofono.HandsfreeAudioAgent'
CVSD = 1


class InUse(dbus.exceptions.DBusException):
    _dbus_error_name = 'org.ofono.Error.InUse'


def load(mock, parameters):
    parameters = dict(parameters)
    parameters['no_modem'] = True
    ofono.load(mock, parameters)
    mock.agent = None
    mock.cards = []
    mock.kept = []
    mock.AddMethods(AUDIO_MANAGER, [
        ('GetCards', '', 'a(oa{sv})',
         'ret = [(c, objects[c].GetAll("%s")) for c in self.cards]' % AUDIO_CARD),
    ])


@dbus.service.method(AUDIO_MANAGER, in_signature='oay', out_signature='',
                     sender_keyword='sender')
def Register(self, path, codecs, sender=None):
    if self.agent is not None:
        raise InUse('Operation already in progress')
    self.agent = (sender, str(path))


@dbus.service.method(AUDIO_MANAGER, in_signature='o', out_signature='')
def Unregister(self, _path):
    self.agent = None


@dbus.service.method(dbusmock.MOCK_IFACE, in_signature='ss', out_signature='s')
def AddHandsfree(self, name, address):
    path = self.AddModem(name, {})
    modem = mockobject.objects[path]
    for key, value in [('Powered', False), ('Online', False),
                       ('Serial', address), ('Type', 'hfp')]:
        modem.SetProperty(key, dbus.Boolean(value) if isinstance(value, bool) else value)
    modem.AddProperties('org.ofono.Handsfree', {
        'Features': dbus.Array(['voice-recognition'], signature='s'),
        'InbandRinging': False,
        'VoiceRecognition': False,
        'EchoCancelingNoiseReduction': False,
        'BatteryChargeLevel': dbus.Byte(5),
    })
    modem.AddMethods('org.ofono.Handsfree', [
        ('GetProperties', '', 'a{sv}', 'ret = self.GetAll("org.ofono.Handsfree")'),
    ])
    modem.AddProperties('org.ofono.CallVolume', {
        'Muted': False,
        'SpeakerVolume': dbus.Byte(50),
        'MicrophoneVolume': dbus.Byte(50),
    })
    modem.AddMethods('org.ofono.CallVolume', [
        ('GetProperties', '', 'a{sv}', 'ret = self.GetAll("org.ofono.CallVolume")'),
        ('SetProperty', 'sv', '',
         'self.Set("org.ofono.CallVolume", args[0], args[1]); '
         'self.EmitSignal("org.ofono.CallVolume", "PropertyChanged", "sv", [args[0], args[1]])'),
    ])
    return path


@dbus.service.method(dbusmock.MOCK_IFACE, in_signature='ss', out_signature='s')
def AddIncomingCall(self, modem_path, number):
    modem = mockobject.objects[modem_path]
    path = f'{modem_path}/voicecall{len(modem.calls) + 1:02}'
    self.AddObject(path, 'org.ofono.VoiceCall', {
        'State': 'incoming',
        'LineIdentification': number,
        'Name': '',
        'Multiparty': False,
        'RemoteHeld': False,
        'RemoteMultiparty': False,
        'Emergency': False,
    }, [
        ('GetProperties', '', 'a{sv}', 'ret = self.GetAll("org.ofono.VoiceCall")'),
        ('Answer', '', '',
         'self.Set("org.ofono.VoiceCall", "State", "active"); '
         'self.EmitSignal("org.ofono.VoiceCall", "PropertyChanged", "sv", ["State", "active"])'),
        ('Hangup', '', '', ''),
    ])
    modem.calls.append(path)
    call = mockobject.objects[path]
    modem.EmitSignal('org.ofono.VoiceCallManager', 'CallAdded', 'oa{sv}',
                     [dbus.ObjectPath(path), call.GetAll('org.ofono.VoiceCall')])
    return path


@dbus.service.method(dbusmock.MOCK_IFACE, in_signature='s', out_signature='s')
def AddCard(self, address):
    path = f'/card_{len(self.cards) + 1}'
    props = {
        'RemoteAddress': address,
        'LocalAddress': '00:00:00:00:00:00',
        'Type': 'gateway',
    }
    self.AddObject(path, AUDIO_CARD, props, [
        ('Disconnect', '', '', ''),
        ('Connect', '', '', 'objects["/"].HandOver(self._object_path)'),
    ])
    self.cards.append(path)
    self.EmitSignal(AUDIO_MANAGER, 'CardAdded', 'oa{sv}',
                    [dbus.ObjectPath(path), mockobject.objects[path].GetAll(AUDIO_CARD)])
    return path


@dbus.service.method(dbusmock.MOCK_IFACE, in_signature='o', out_signature='')
def HandOver(self, card):
    """The sound link of `card` opens: one end goes to the agent."""
    if self.agent is None:
        return
    ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    self.kept.append(ours)
    sender, path = self.agent
    agent = self.connection.get_object(sender, path, introspect=False)
    agent.NewConnection(dbus.ObjectPath(card), dbus.types.UnixFd(theirs), dbus.Byte(CVSD),
                        dbus_interface=AUDIO_AGENT,
                        reply_handler=lambda: None, error_handler=lambda e: None)
    theirs.close()
