#!/bin/sh
# Writes the generated parts of the documents from the interface descriptions, through the
# script host: docs/interfaces.md whole, and the Traps block of docs/scripting.md; and the
# Python module's type stub python/zandrel.pyi, through the module of build/ (built when
# missing), where the build has the module.
#   sh scripts/update-docs.sh [ZANDREL]     (default: build/bin/zandrel, built when missing)
# Run it after an interface, a parameter note or a trap changed; the host's tests fail while
# the documents differ from what the descriptions say.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
zandrel=${1:-$root/build/bin/zandrel}
if [ $# -eq 0 ] && [ ! -x "$zandrel" ]; then
  if [ ! -f "$root/build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  cmake --build "$root/build" -j "${ZANDREL_JOBS:-2}" --target zandrel >/dev/null
fi
reference=$root/docs/interfaces.md
guide=$root/docs/scripting.md

"$zandrel" --list-interfaces >"$reference.new"
mv "$reference.new" "$reference"

# The Traps section of the reference (its items, without the heading) between the guide's
# markers.
sed -n '/^## Traps$/,/^##* [^T]/{/^#/d;p}' "$reference" | sed '1{/^$/d}' | sed '${/^$/d}' \
  >"$guide.traps"
awk -v traps="$guide.traps" '
  /^<!-- traps:end -->$/ { while ((getline line < traps) > 0) print line; skipping = 0 }
  !skipping { print }
  /^<!-- traps:begin -->$/ { skipping = 1 }
' "$guide" >"$guide.new"
rm "$guide.traps"
mv "$guide.new" "$guide"

# The stub, where the build has the Python module (build/python/zandrel.pyi is its copy).
if [ -f "$root/build/python/zandrel.pyi" ]; then
  cmake --build "$root/build" -j "${ZANDREL_JOBS:-2}" --target zandrel_python >/dev/null
  python=$(sed -n 's/^ZANDREL_PYTHON_INTERPRETER:[A-Z]*=//p' "$root/build/CMakeCache.txt")
  PYTHONPATH="$root/build/python" "${python:-/usr/bin/python3}" -c \
    'import sys, zandrel; sys.stdout.write(zandrel._interface_stub())' >"$root/python/zandrel.pyi.new"
  mv "$root/python/zandrel.pyi.new" "$root/python/zandrel.pyi"
fi
