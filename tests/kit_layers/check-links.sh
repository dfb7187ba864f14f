#!/bin/sh
# Fails when a program built from the kit's base, link or messages layers
# pulls in what only the TV engine or the application needs: libcurl, expat,
# Qt, or the engine's own code.
program="$1"
status=0
if ldd "$program" | grep -E 'libcurl|libexpat|libQt'; then
    echo "$program links libcurl, expat or Qt"
    status=1
fi
if nm -C "$program" | grep -E 'pontil::(DlnaControl|HttpClient|Ssdp|XmlElement|SoapCall|Url)::'; then
    echo "$program holds TV engine code"
    status=1
fi
exit $status
