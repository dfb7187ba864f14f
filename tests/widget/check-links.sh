#!/bin/sh
# Fails when the widget program pulls in more than its record, the kit's
# base and the look: libcurl, expat, OpenSSL's TLS library, or code of the
# kit's link layer or TV engine.
program="$1"
status=0
if ldd "$program" | grep -E 'libcurl|libexpat|libssl'; then
    echo "$program links libcurl, expat or OpenSSL's TLS"
    status=1
fi
if nm -C "$program" | grep -E 'pontil::(Device|DeviceLink|LanLink|DlnaControl|HttpClient|Ssdp)::'; then
    echo "$program holds code of the kit's link layer or TV engine"
    status=1
fi
exit $status
