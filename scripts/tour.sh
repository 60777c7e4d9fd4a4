#!/bin/sh
# Builds the module and runs the tour of a folder (without one: the sample tree in samples/).
#   sh scripts/tour.sh [folder]
# The build runs ZANDREL_JOBS jobs (default: every core).
set -eu
folder=${1:-}
# A relative folder is taken from where the script was started.
case "$folder" in
  "" | /*) ;;
  *) folder="$PWD/$folder" ;;
esac
cd "$(dirname "$0")/.."
sh scripts/setup.sh
jobs=${ZANDREL_JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs" --target zandrel-tour >/dev/null
if [ -n "$folder" ]; then
  exec ./build/bin/zandrel-tour "$folder"
fi
exec ./build/bin/zandrel-tour
