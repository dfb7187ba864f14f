#!/bin/sh
# Fails when the widget program pulls in more than its record, the kit's
# base and the look: libcurl anywhere, expat of its own (Qt may bring it;
# the kit's base itself starts OpenSSL's TLS library for its threads), or
# code of the kit's link layer or TV engine.
program="$1"
status=0
if ldd "$program" | grep libcurl; then
    echo "$program links libcurl"
    status=1
fi
if readelf -d "$program" | grep NEEDED | grep libexpat; then
    echo "$program links expat itself"
    status=1
fi
if nm -C "$program" | grep -E 'pontil::(Device|DeviceLink|LanLink|DlnaControl|HttpClient|Ssdp)::'; then
    echo "$program holds code of the kit's link layer or TV engine"
    status=1
fi
exit $status
