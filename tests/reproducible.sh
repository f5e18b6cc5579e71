#!/usr/bin/env bash
# reproducible.sh ROOT WIN32-SETTINGS REFERENCE-EXE GENERATOR[:all]...: builds the
# Windows side's exe (with ":all", the whole Windows side) once for each CMake
# generator given, each from a clean copy of the source tree (the files git knows)
# at a path of its own, every one longer than the last, with the settings file
# that the build's sub-build loads, and checks that every exe is byte for byte the
# exe of that build (REFERENCE-EXE): no timestamps and no build paths in the
# binary. Each build has as many jobs as there are cores, two at least.
set -euo pipefail
root=$1 settings=$2 reference=$3
shift 3
[ $# -gt 0 ] || { echo "reproducible: no generator given" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs=$(nproc)
[ "$jobs" -ge 2 ] || jobs=2

built=()
path=$work/a
for generator in "$@"; do
    target=LocmerSSgi_Setup
    case $generator in *:all) generator=${generator%:all} target=all ;; esac
    src=$path/src out=$path/build
    mkdir -p "$src"
    (cd "$root" && git ls-files -z | xargs -0 cp --parents -t "$src")
    cmake -S "$src" -B "$out" -G "$generator" -C "$settings" \
        -DCMAKE_TOOLCHAIN_FILE="$src/cmake/toolchain-i686-w64-mingw32.cmake" >"$out.log" 2>&1 ||
        { cat "$out.log"; exit 1; }
    cmake --build "$out" --target "$target" --parallel "$jobs" >>"$out.log" 2>&1 ||
        { tail -40 "$out.log"; echo "reproducible: $generator build failed"; exit 1; }
    built+=("$out/bin/LocmerSSgi_Setup.exe")
    path=$path/a/much/longer/path
done
sha256sum "${built[@]}" "$reference" | sed "s|$work/||"
for exe in "${built[@]}"; do
    cmp "$exe" "$reference"
done
echo "reproducible: $(( ${#built[@]} + 1 )) builds ($*, and the reference), 1 exe"
