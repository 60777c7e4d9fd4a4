#!/bin/sh
# The module's main job: runs the bundled tour through the script host on the bundled sample
# tree, or on the folder given; a first argument that is a file is a script to run instead,
# whatever its name, and one ending in .py a Python script, run by the interpreter the Python
# module is built for with the build's module on its path.
#   sh scripts/zandrel.sh [--trace] [FOLDER]
#   sh scripts/zandrel.sh [--trace] SCRIPT [ARGUMENT...]
#   sh scripts/zandrel.sh SCRIPT.py [ARGUMENT...]
#   sh scripts/zandrel.sh -i
# Further options are zandrel's own (see build/bin/zandrel --help). A build that is up to date
# starts at once; otherwise what is missing is set up, the build folder configured when it has
# no configuration yet, and zandrel built with ZANDREL_JOBS jobs (default: every core).
# ZANDREL_PROGRAM names a zandrel to run instead of the tree's own, which is then not built
# (nor the Python module: a Python script then finds the one on PYTHONPATH).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
zandrel=${ZANDREL_PROGRAM:-$root/build/bin/zandrel}
# Made when a build of zandrel starts, kept when it succeeds.
stamp="$root/build/zandrel-built"

# Up to date: the program is there and no source of it changed since its last build started.
stale() {
  [ ! -x "$zandrel" ] || [ ! -f "$stamp" ] && return 0
  [ -n "$(cd "$root" && find CMakeLists.txt cmake platform registration filesystem application \
    host python -newer "$stamp" -print 2>/dev/null | head -n 1)" ]
}

if [ -z "${ZANDREL_PROGRAM:-}" ] && stale; then
  sh "$root/scripts/setup.sh"
  jobs=${ZANDREL_JOBS:-$(nproc 2>/dev/null || echo 2)}
  log="$root/build/zandrel-build.log"
  mkdir -p "$root/build"
  : >"$stamp.new"
  # The build's chatter goes to a log, so that standard output is the tour's or the script's.
  if ! { if [ ! -f "$root/build/CMakeCache.txt" ]; then
           cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release
         fi &&
         cmake --build "$root/build" -j "$jobs" --target zandrel &&
         if grep -q '^ZANDREL_PYTHON_INTERPRETER:' "$root/build/CMakeCache.txt" &&
             [ -f "$root/build/python/zandrel.pyi" ]; then
           cmake --build "$root/build" -j "$jobs" --target zandrel_python
         fi; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "zandrel.sh: the build failed (log: $log)" >&2
    exit 1
  fi
  mv "$stamp.new" "$stamp"
fi

# The first argument that is not an option: a file is a script, whatever its name; a folder is
# the tour's. A name that is neither is taken as a script when it ends like one, so that
# zandrel says why it cannot be read, and as the tour's folder otherwise.
for argument in "$@"; do
  case "$argument" in
    -i | --interactive) exec "$zandrel" "$@" ;;
    -*) ;;
    *)
      if [ -d "$argument" ]; then break; fi
      case "$argument" in
        *.lua) exec "$zandrel" "$@" ;;
        *.py)
          if [ "$argument" != "$1" ]; then
            echo "zandrel.sh: a Python script takes no options of zandrel's" >&2
            exit 2
          fi
          # With ZANDREL_PROGRAM, the module is the one on PYTHONPATH, the interpreter
          # ZANDREL_PYTHON's (default: the one the build's module is for).
          if [ -z "${ZANDREL_PROGRAM:-}" ]; then
            PYTHONPATH="$root/build/python${PYTHONPATH:+:$PYTHONPATH}"
            export PYTHONPATH
          fi
          python=${ZANDREL_PYTHON:-$(sed -n 's/^ZANDREL_PYTHON_INTERPRETER:[A-Z]*=//p' \
            "$root/build/CMakeCache.txt" 2>/dev/null)}
          exec "${python:-/usr/bin/python3}" "$@"
          ;;
      esac
      if [ -e "$argument" ]; then exec "$zandrel" "$@"; fi
      break
      ;;
  esac
done
exec "$zandrel" --tour "$@"
