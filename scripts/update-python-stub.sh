#!/bin/sh
# Writes python/zandrel.pyi, the Python module's type stub, from the interface descriptions
# (run it when an interface changes; a test says when it is due). Uses the module of the
# build folder given (default: build), built first.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target zandrel_python >/dev/null
PYTHONPATH="$build/python" /usr/bin/python3 -c \
  'import zandrel, sys; sys.stdout.write(zandrel._interface_stub())' > "$root/python/zandrel.pyi"
