#!/usr/bin/python3
"""Plays a phone's nearby service on python3-dbusmock's bluez5 template.

Usage: nearby_phone.py BUS_ADDRESS ORDER_JSON
ORDER: {"address": Bluetooth address, "service": whether the phone offers
        the nearby GATT service, "request": the exact request bytes expected
        (text), "answer": the sealed answer (hex)}
Adds the device (not yet advertising the service), makes Connect resolve
its services, lays out the GATT service with its request and answer
characteristics, and then advertises the service. A write of the expected
request (as a write with response) sets the answer's value to one byte,
as a phone that is still working on it does; a read gives the whole answer.
Prints the device's object path.
"""
import json
import sys

import dbus

SERVICE = "a9d2e4b0-6f1c-4e8a-b7d3-5c0f2a1e9b40"
REQUEST = "a9d2e4b0-6f1c-4e8a-b7d3-5c0f2a1e9b41"
ANSWER = "a9d2e4b0-6f1c-4e8a-b7d3-5c0f2a1e9b42"
DEVICE = "org.bluez.Device1"
GATT_SERVICE = "org.bluez.GattService1"
CHARACTERISTIC = "org.bluez.GattCharacteristic1"
MOCK = "org.freedesktop.DBus.Mock"


def main() -> None:
    bus = dbus.bus.BusConnection(sys.argv[1])
    order = json.loads(sys.argv[2])
    root = bus.get_object("org.bluez", "/")
    path = root.AddDevice("hci0", order["address"], "Phone", dbus_interface="org.bluez.Mock")
    device = bus.get_object("org.bluez", path)
    device.AddMethod(DEVICE, "Connect", "", "",
                     "self.UpdateProperties('org.bluez.Device1', "
                     "{'Connected': dbus.Boolean(True), 'ServicesResolved': dbus.Boolean(True)})",
                     dbus_interface=MOCK)
    device.AddMethod(DEVICE, "Disconnect", "", "",
                     "self.UpdateProperties('org.bluez.Device1', "
                     "{'Connected': dbus.Boolean(False), 'ServicesResolved': dbus.Boolean(False)})",
                     dbus_interface=MOCK)
    if order["service"]:
        service = path + "/service0010"
        request = service + "/char0011"
        answer = service + "/char0013"
        root.AddObject(service, GATT_SERVICE,
                       {"UUID": SERVICE, "Device": dbus.ObjectPath(path), "Primary": True}, [],
                       dbus_interface=MOCK)
        expected = list(order["request"].encode())
        write = (
            "if args[1].get('type') != 'request' or list(bytes(args[0])) != %r:\n"
            "    raise dbus.exceptions.DBusException('unexpected request', "
            "name='org.bluez.Error.InvalidArguments')\n"
            "objects[%r].UpdateProperties('org.bluez.GattCharacteristic1', "
            "{'Value': dbus.Array([1], signature='y')})\n" % (expected, answer))
        root.AddObject(request, CHARACTERISTIC,
                       {"UUID": REQUEST, "Service": dbus.ObjectPath(service),
                        "Value": dbus.Array([], signature="y"), "Flags": ["write"]},
                       [("WriteValue", "aya{sv}", "", write)], dbus_interface=MOCK)
        root.AddObject(answer, CHARACTERISTIC,
                       {"UUID": ANSWER, "Service": dbus.ObjectPath(service),
                        "Value": dbus.Array([], signature="y"), "Notifying": False,
                        "Flags": ["read", "notify"]},
                       [("ReadValue", "a{sv}", "ay",
                         "ret = dbus.Array(bytes.fromhex(%r), signature='y')" % order["answer"]),
                        ("StartNotify", "", "",
                         "self.UpdateProperties('org.bluez.GattCharacteristic1', "
                         "{'Notifying': dbus.Boolean(True)})"),
                        ("StopNotify", "", "", "")], dbus_interface=MOCK)
    device.UpdateProperties(DEVICE, {"UUIDs": dbus.Array([SERVICE], signature="s")},
                            dbus_interface=MOCK)
    print(path, flush=True)


if __name__ == "__main__":
    main()
