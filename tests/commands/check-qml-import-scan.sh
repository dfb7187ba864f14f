#!/bin/sh
# The build's scan of what the QML imports (qmlimportscanner, as
# qt_add_qml_module runs it for each program) finds every module it reads:
# a module whose package is missing shows as a "qmldir file not found" line
# in every build.
scanner="$1"
source="$2"
shift 2
paths=""
for path in "$@"; do paths="$paths -importPath $path"; done
# shellcheck disable=SC2086
said=$("$scanner" -rootPath "$source" $paths 2>&1 >/dev/null) || {
  echo "the scan failed: $said"
  exit 1
}
[ -z "$said" ] || {
  echo "the scan warns (a QML module's package is missing from scripts/packages.txt):"
  echo "$said"
  exit 1
}
