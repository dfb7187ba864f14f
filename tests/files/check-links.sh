#!/bin/sh
# Fails when a program built from the phone-storage file system's core pulls
# in Qt, libcurl or the kit's link layer.
program="$1"
status=0
if ldd "$program" | grep -E 'libQt|libcurl'; then
    echo "$program links Qt or libcurl"
    status=1
fi
if nm -C "$program" | grep -E 'pontil::(LanLink|DeviceLink|Device|PairingStateMachine|PayloadTransfer)::'; then
    echo "$program holds link layer code"
    status=1
fi
exit $status
