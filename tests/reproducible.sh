#!/usr/bin/env bash
# reproducible.sh ROOT HOST-TOOLS-DIR REFERENCE-EXE: builds LocmerSSgi_Setup.exe twice
# from copies of the source tree at two different paths and checks that both are
# byte for byte the exe of the normal build (REFERENCE-EXE): no timestamps and no
# build paths in the binary.
set -euo pipefail
root=$1 tools=$2 reference=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build_copy() {
    local src=$1 out=$2
    mkdir -p "$src"
    (cd "$root" && git ls-files -z | xargs -0 cp --parents -t "$src")
    cmake -S "$src" -B "$out" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$src/cmake/toolchain-i686-w64-mingw32.cmake" \
        -DCMAKE_BUILD_TYPE=MinSizeRel \
        -DLOCKMERE_PACKER="$tools/lzma_pack" -DLOCKMERE_ICON_TOOL="$tools/make_icon" >/dev/null
    cmake --build "$out" --target LocmerSSgi_Setup >/dev/null
}

build_copy "$work/a/src" "$work/a/build"
build_copy "$work/b/a/much/longer/path/src" "$work/b/out"
a=$work/a/build/bin/LocmerSSgi_Setup.exe
b=$work/b/out/bin/LocmerSSgi_Setup.exe
sha256sum "$a" "$b" "$reference" | sed "s|$work/||"
cmp "$a" "$b"
cmp "$a" "$reference"
echo "reproducible: 3 builds, 1 result"
