#!/bin/sh
# The module's main job: runs the bundled tour through the script host on the bundled sample
# tree, or on the folder given; a first argument ending in .lua is a script to run instead.
#   sh scripts/zandrel.sh [--trace] [FOLDER]
#   sh scripts/zandrel.sh [--trace] SCRIPT.lua [ARGUMENT...]
#   sh scripts/zandrel.sh -i
# Further options are zandrel's own (see build/bin/zandrel --help). A build that is up to date
# starts at once; otherwise what is missing is set up, the build folder configured when it has
# no configuration yet, and zandrel built with ZANDREL_JOBS jobs (default: every core).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
zandrel="$root/build/bin/zandrel"
# Made when a build of zandrel starts, kept when it succeeds.
stamp="$root/build/zandrel-built"

# Up to date: the program is there and no source of it changed since its last build started.
stale() {
  [ ! -x "$zandrel" ] || [ ! -f "$stamp" ] && return 0
  [ -n "$(cd "$root" && find CMakeLists.txt cmake platform registration filesystem application \
    host -newer "$stamp" -print 2>/dev/null | head -n 1)" ]
}

if stale; then
  sh "$root/scripts/setup.sh"
  jobs=${ZANDREL_JOBS:-$(nproc 2>/dev/null || echo 2)}
  log="$root/build/zandrel-build.log"
  mkdir -p "$root/build"
  : >"$stamp.new"
  # The build's chatter goes to a log, so that standard output is the tour's or the script's.
  if ! { if [ ! -f "$root/build/CMakeCache.txt" ]; then
           cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release
         fi &&
         cmake --build "$root/build" -j "$jobs" --target zandrel; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "zandrel.sh: the build failed (log: $log)" >&2
    exit 1
  fi
  mv "$stamp.new" "$stamp"
fi

# A script (the first argument that is not an option ends in .lua) or -i: zandrel as asked.
for argument in "$@"; do
  case "$argument" in
    -i | --interactive | *.lua) exec "$zandrel" "$@" ;;
    -*) ;;
    *) break ;;
  esac
done
exec "$zandrel" --tour "$@"
