#!/bin/sh
# The module's main job: sets up, builds the script host and runs the bundled tour on the
# bundled sample tree, or on the folder given.
#   sh scripts/zandrel.sh [--trace] [FOLDER]
# Further options are zandrel's own (see build/bin/zandrel --help).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
sh "$root/scripts/setup.sh"
jobs=$(nproc 2>/dev/null || echo 2)
log="$root/build/zandrel-build.log"
mkdir -p "$root/build"
# The build's chatter goes to a log, so that standard output is the tour alone.
if ! { cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release &&
       cmake --build "$root/build" -j "$jobs" --target zandrel; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "zandrel.sh: the build failed (log: $log)" >&2
  exit 1
fi
exec "$root/build/bin/zandrel" --tour "$@"
