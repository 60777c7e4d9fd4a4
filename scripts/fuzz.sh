#!/bin/sh
# Builds the fuzz targets (clang, libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz, then runs them. Without arguments each runs for a
# few seconds on its seeds, as the test command does. With a number of seconds, and
# optionally target names, each runs that long; what they find is kept in
# build-fuzz/fuzz/found/<target>, the input of a crash in build-fuzz/fuzz/crashes/.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh
jobs=${ZANDREL_JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZANDREL_BUILD_FUZZERS=ON -DZANDREL_BUILD_TESTS=OFF \
  -DZANDREL_BUILD_EXAMPLES=OFF -DZANDREL_BUILD_HOST=OFF -DZANDREL_INSTALL=OFF
cmake --build build-fuzz -j "$jobs"
if [ $# -eq 0 ]; then
  ctest --test-dir build-fuzz --output-on-failure -j "$jobs" --timeout 300
  exit 0
fi
seconds=$1
shift
out="$(pwd)/build-fuzz/fuzz"
mkdir -p "$out/crashes"
for target in ${*:-text-conversion paths reading dispatch settings}; do
  mkdir -p "$out/found/$target"
  "build-fuzz/bin/fuzz-$target" -max_total_time="$seconds" -artifact_prefix="$out/crashes/$target-" \
    "$out/found/$target" "fuzz/corpus/$target"
done
