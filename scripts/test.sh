#!/bin/sh
# Builds and runs the whole suite twice: a normal build, then an AddressSanitizer +
# UndefinedBehaviorSanitizer build in which a leak or undefined behaviour fails the run; then
# runs the fuzz targets briefly (scripts/fuzz.sh).
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh
jobs=${ZANDREL_JOBS:-$(nproc 2>/dev/null || echo 2)}

run_suite() {
  dir=$1
  shift
  cmake -S . -B "$dir" "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300
}

# An optimised build (with the benchmarks, run once on their smallest sizes so that they keep
# building and running), and an unoptimised one with debug information for the sanitizers'
# reports (optimising under the sanitizers would triple the build time).
run_suite build -DCMAKE_BUILD_TYPE=Release -DZANDREL_BUILD_BENCHMARKS=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-sanitize -DCMAKE_BUILD_TYPE=Debug -DZANDREL_SANITIZE=ON
# The fuzz targets, each for a few seconds on its seeds.
sh scripts/fuzz.sh
echo "all tests passed in both builds, and the fuzz targets found nothing"
