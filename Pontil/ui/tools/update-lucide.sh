#!/usr/bin/env bash
# Regenerates Pontil/ui/LucideOutlines.cpp (and LUCIDE-LICENSE) from the
# lucide-static npm package, installed into a private temporary folder that
# is removed afterwards. Needs npm and the network; an ordinary build needs
# neither, since the generated source is committed.
#   Pontil/ui/tools/update-lucide.sh [VERSION]   (default: the version in use)
set -euo pipefail
version=${1:-1.87.0}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
npm install --prefix "$work" --no-save --no-audit --no-fund --ignore-scripts \
  "lucide-static@$version" >/dev/null
/usr/bin/python3 "$here/lucide_outlines.py" "$work/node_modules/lucide-static"
