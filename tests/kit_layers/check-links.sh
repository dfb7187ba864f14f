#!/bin/sh
# Fails when a program built from the kit's base and link layers pulls in
# what only the TV engine needs: libcurl, expat, or the engine's own code.
program="$1"
status=0
if ldd "$program" | grep -E 'libcurl|libexpat'; then
    echo "$program links libcurl or expat"
    status=1
fi
if nm -C "$program" | grep -E 'pontil::(DlnaControl|HttpClient|Ssdp|XmlElement|SoapCall|Url)::'; then
    echo "$program holds TV engine code"
    status=1
fi
exit $status
