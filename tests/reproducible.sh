#!/usr/bin/env bash
# reproducible.sh ROOT WIN32-SETTINGS REFERENCE-EXE: builds the Windows side twice
# from copies of the source tree at two different paths, with the settings file
# that the normal build's sub-build loads, and checks that both exes are byte for
# byte the exe of the normal build (REFERENCE-EXE): no timestamps and no build
# paths in the binary. The second copy is built whole with CMake's default
# generator (Unix Makefiles) and two jobs, the first with Ninja.
set -euo pipefail
root=$1 settings=$2 reference=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build_copy() {
    local src=$1 out=$2 generator=$3
    shift 3
    mkdir -p "$src"
    (cd "$root" && git ls-files -z | xargs -0 cp --parents -t "$src")
    cmake -S "$src" -B "$out" -G "$generator" -C "$settings" \
        -DCMAKE_TOOLCHAIN_FILE="$src/cmake/toolchain-i686-w64-mingw32.cmake" >"$out.log" 2>&1 ||
        { cat "$out.log"; exit 1; }
    cmake --build "$out" "$@" >>"$out.log" 2>&1 || { tail -40 "$out.log"; echo "reproducible: $generator build failed"; exit 1; }
}

build_copy "$work/a/src" "$work/a/build" Ninja --target LocmerSSgi_Setup
build_copy "$work/b/a/much/longer/path/src" "$work/b/out" "Unix Makefiles" --parallel 2
a=$work/a/build/bin/LocmerSSgi_Setup.exe
b=$work/b/out/bin/LocmerSSgi_Setup.exe
sha256sum "$a" "$b" "$reference" | sed "s|$work/||"
cmp "$a" "$b"
cmp "$a" "$reference"
echo "reproducible: 3 builds, 1 result; the whole Windows side built with Unix Makefiles"
