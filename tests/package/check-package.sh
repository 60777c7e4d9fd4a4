#!/bin/sh
# Builds clients of the module the ways a user outside the tree would, and checks what they
# print on the sample tree.
#   check-package.sh install    BUILD SOURCE WORK TOUR  install into WORK/prefix, then build
#                                                      the tour with find_package and with
#                                                      pkg-config
#   check-package.sh subproject BUILD SOURCE WORK       a project that add_subdirectory's the
#                                                      tree, with the README's C++ snippet
#   check-package.sh host       BUILD SOURCE WORK       install the libraries and the script
#                                                      host into WORK/prefix, move the tree,
#                                                      run the tour and a recipe from there
#   check-package.sh deb        BUILD SOURCE WORK [MULTIARCH]
#                                                      cpack -G DEB and the package's content
set -eu
mode=$1 build=$2 source=$3 work=$4
samples=$source/samples
jobs=$(nproc 2>/dev/null || echo 2)
rm -rf "$work"
mkdir -p "$work"
fail() {
  echo "check-package: $*" >&2
  exit 1
}

case $mode in
install)
  tour=$5
  prefix=$work/prefix
  cmake --install "$build" --prefix "$prefix" >/dev/null
  include=$prefix/include/zandrel
  libdir=$(dirname "$(find "$prefix" -name zandrel.pc)")/..
  # The versioned libraries, and only the public face of the headers.
  for library in libZandrel.so libQorPlatform.so; do
    soname=$(readelf -d "$libdir/$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    [ "$soname" = "$library.0" ] || fail "$library has the soname '$soname'"
    [ -e "$libdir/$library.0" ] || fail "$library.0 is not installed"
  done
  for private in QorTestHooks.h QorTie.h QorTieRuntime.h ZandrelTies.h QorIAFolderImpl.h \
      QorPathText.h QorSystem.h; do
    [ ! -e "$include/$private" ] || fail "the private header $private is installed"
  done
  if grep -n 'ForTest\|QorFailNthAllocation\|friend class' "$include"/*.h; then
    fail "an installed header declares a test hook"
  fi
  # Every installed header together, as one client would include them.
  for header in "$include"/*.h; do echo "#include \"$(basename "$header")\""; done \
    > "$work/all-headers.cpp"
  export PKG_CONFIG_PATH="$libdir/pkgconfig"
  # shellcheck disable=SC2046
  c++ -std=c++20 -Wall -Wextra -Werror -fsyntax-only $(pkg-config --cflags zandrel) \
    "$work/all-headers.cpp"

  expected=$work/expected.out
  "$tour" "$samples" > "$expected"
  grep -q 'First lines of grüße.txt' "$expected" || fail "the tour in the tree printed no lines"

  cmake -S "$source/tests/package/consumer" -B "$work/find-package" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCLIENT_SOURCE="$source/examples/zandrel-tour.cpp" >/dev/null
  cmake --build "$work/find-package" >/dev/null
  "$work/find-package/client" "$samples" > "$work/find-package.out"
  diff -u "$expected" "$work/find-package.out" || fail "the find_package client printed another tour"

  # shellcheck disable=SC2046
  c++ -std=c++20 -o "$work/pkg-config-client" "$source/examples/zandrel-tour.cpp" \
    $(pkg-config --cflags --libs zandrel)
  LD_LIBRARY_PATH="$libdir" "$work/pkg-config-client" "$samples" > "$work/pkg-config.out"
  diff -u "$expected" "$work/pkg-config.out" || fail "the pkg-config client printed another tour"

  # The Python module, where the build has it: Debian's layout, finding the libraries from its
  # own place (the prefix moved first).
  if ls "$build"/python/zandrel.*.so >/dev/null 2>&1; then
    mv "$prefix" "$work/moved"
    site=$work/moved/lib/python3/dist-packages
    [ -f "$site/zandrel.pyi" ] || fail "the Python module's stub is not installed"
    PYTHONPATH="$site" /usr/bin/python3 -c '
import sys, zandrel
assert zandrel.__file__.startswith(sys.argv[2]), zandrel.__file__
print(len(zandrel.FileSystem().GetFolder(sys.argv[1]).Files))' "$samples" "$site" \
      > "$work/python.out" || fail "the installed Python module does not run"
    [ "$(cat "$work/python.out")" = "$(find "$samples" -maxdepth 1 -type f | wc -l)" ] ||
      fail "the installed Python module counted $(cat "$work/python.out") sample files"
  fi
  ;;

subproject)
  # The README's snippet: the first C++ block of its "Use from C++" section.
  sed -n '/^## Use from C++/,/^## [^U]/p' "$source/README.md" |
    sed -n '/^```cpp$/,/^```$/{/^```/d;p}' > "$work/ReadmeSnippet.h"
  grep -q 'PrintFileCount' "$work/ReadmeSnippet.h" || fail "no C++ snippet in the README"
  cmake -S "$source/tests/package/subproject" -B "$work/project-build" -DZANDREL_TREE="$source" \
    -DCLIENT_SOURCE="$source/tests/package/ReadmeSnippetClient.cpp" \
    -DSNIPPET_DIR="$work" >/dev/null
  cmake --build "$work/project-build" -j "$jobs" >/dev/null
  status=0
  "$work/project-build/client" "$samples" "$samples/no-such-folder" > "$work/snippet.out" ||
    status=$?
  cat "$work/snippet.out"
  [ $status -eq 1 ] || fail "the snippet's client exited with $status, not 1"
  grep -qx '3 files' "$work/snippet.out" || fail "the snippet did not count the sample files"
  grep -qx "0x80004005 unspecified failure: $samples/no-such-folder: no such file or folder" \
    "$work/snippet.out" || fail "the snippet did not report why the folder is missing"
  ;;

host)
  for component in libraries host; do
    cmake --install "$build" --prefix "$work/prefix" --component $component >/dev/null
  done
  # Nothing of the build or source tree is used once the tree has moved.
  mv "$work/prefix" "$work/moved"
  moved=$work/moved
  zandrel=$moved/bin/zandrel
  for path in share/zandrel/tour.lua share/zandrel/samples/readme.txt \
      share/zandrel/recipes/tree.lua share/man/man1/zandrel.1.gz share/doc/zandrel/copyright; do
    [ -f "$moved/$path" ] || fail "the install lacks $path"
  done
  ldd "$zandrel" > "$work/ldd"
  for library in libZandrel.so.0 libQorPlatform.so.0; do
    grep -q "$library => $moved/" "$work/ldd" || fail "zandrel does not take $library from its tree"
  done
  "$zandrel" --version | grep -qx "zandrel $(sed -n 's/^project(Zandrel VERSION \([^ ]*\).*/\1/p' \
    "$source/CMakeLists.txt") (Lua 5\.4\..*)" || fail "zandrel --version: $("$zandrel" --version)"
  "$zandrel" > "$work/tour.out" || fail "the moved tour failed"
  grep -q "^$moved/share/zandrel/samples: " "$work/tour.out" ||
    fail "the tour did not show the moved sample tree"
  grep -q '^First lines of ' "$work/tour.out" || fail "the moved tour printed no lines"
  "$zandrel" "$moved/share/zandrel/recipes/tree.lua" "$moved/share/zandrel/samples" \
    > "$work/tree.out" || fail "the moved recipe failed"
  grep -q 'readme.txt' "$work/tree.out" || fail "the recipe did not list the sample tree"
  ;;

deb)
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >/dev/null
  package=$(ls "$work"/*.deb)
  dpkg-deb -f "$package" Package Version
  [ "$(dpkg-deb -f "$package" Version)" = "$(sed -n 's/^project(Zandrel VERSION \([^ ]*\).*/\1/p' "$source/CMakeLists.txt")" ] ||
    fail "the package's version is not the project's"
  dpkg-deb -c "$package" > "$work/content"
  # The libraries in the multiarch folder, the host with its data, manual page and copyright.
  lib=usr/lib${5:+/$5}
  for path in $lib/libZandrel.so.0 $lib/libQorPlatform.so.0 $lib/libZandrel.so \
      usr/include/zandrel/QorIAFileSystemImpl.h $lib/cmake/Zandrel/ZandrelConfig.cmake \
      $lib/pkgconfig/zandrel.pc usr/bin/zandrel usr/share/zandrel/tour.lua \
      usr/share/zandrel/samples/readme.txt usr/share/zandrel/recipes/tree.lua \
      usr/share/man/man1/zandrel.1.gz usr/share/doc/zandrel/copyright; do
    grep -q " \./$path" "$work/content" || fail "the package lacks $path"
  done
  if ls "$build"/python/zandrel.*.so >/dev/null 2>&1; then
    grep -q " \./usr/lib/python3/dist-packages/zandrel\.cpython-.*\.so" "$work/content" ||
      fail "the package lacks the Python module"
  fi
  ;;

*)
  fail "unknown mode $mode"
  ;;
esac
echo "check-package $mode: ok"
