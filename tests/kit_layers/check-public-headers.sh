#!/bin/sh
# Fails when a kit header the application includes pulls in an Asio or
# OpenSSL header: those stay in the kit's sources and its internal *Core.h
# headers, so the application builds without either and rebuilds less.
# Usage: check-public-headers.sh COMPILER SOURCE_DIR
compiler="$1"
root="$2"
cd "$root" || exit 1
# The headers the application reaches through the link layer, and every kit
# header that a file under Pontil/ includes.
headers=$( (
    printf '%s\n' PontilKit/link/Device.h PontilKit/link/LanLink.h PontilKit/link/DeviceLink.h \
        PontilKit/link/PayloadTransfer.h PontilKit/link/PayloadTypes.h PontilKit/link/DeviceCertificate.h \
        PontilKit/link/PayloadStream.h PontilKit/base/EventLoopGroup.h PontilKit/link/Plugin.h
    grep -rhoE '#include "PontilKit/[a-z]+/[A-Za-z0-9_]+\.h"' Pontil | sed -E 's/#include "(.*)"/\1/'
) | sort -u)
status=0
for header in $headers; do
    if ! included=$(echo "#include \"$header\"" |
        "$compiler" -std=c++20 -I. -x c++ -E -H - -o /dev/null 2>&1); then
        echo "$header does not preprocess:"
        echo "$included"
        status=1
        continue
    fi
    found=$(echo "$included" | grep -E '^\.+ .*/(asio|openssl)[/.]')
    if [ -n "$found" ]; then
        echo "$header pulls in Asio or OpenSSL:"
        echo "$found" | head -5
        status=1
    fi
done
[ $status -eq 0 ] && echo "$(echo "$headers" | wc -l) public headers free of Asio and OpenSSL"
exit $status
