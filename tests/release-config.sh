#!/usr/bin/env bash
# release-config.sh ROOT BUILD MAIN-INSTALLER SERVICE-INSTALLER: configures the
# project as the release procedure does (another web host, two real installer
# programs) in BUILD, from a clean copy of the tree (the files git knows, in
# BUILD.src), builds what reads those settings (the exe, and the native tests of
# the built files, whose definitions name the host and the installers) and runs
# its checks: the catalogue of the exe (host, payloads) and the reproducible
# build, a clean copy at another path built with Unix Makefiles giving the same
# exe. The rest of the build does not read these settings' values but as strings
# it never runs; tests/reproducible.sh builds it whole with the default ones.
set -euo pipefail
root=$1 build=$2 main=$3 service=$4
log=$build.log
jobs=$(nproc)
[ "$jobs" -ge 2 ] || jobs=2
rm -rf "$build" "$build.src"
mkdir -p "$build.src"
(cd "$root" && git ls-files -z | xargs -0 cp --parents -t "$build.src")
cmake -S "$build.src" -B "$build" -G Ninja -DLOCKMERE_WEB_HOST=www.example.com \
    -DLOCKMERE_MAIN_INSTALLER="$main" -DLOCKMERE_SERVICE_INSTALLER="$service" \
    -DLOCKMERE_WIN32_TARGETS=LocmerSSgi_Setup >"$log" 2>&1 || { cat "$log"; exit 1; }
grep -q "www.example.com" "$build/win32-settings.cmake" || { echo "release-config: the host did not reach the Windows side"; exit 1; }
cmake --build "$build" --target native_built_files_tests --parallel "$jobs" >>"$log" 2>&1 ||
    { tail -40 "$log"; echo "release-config: the build failed"; exit 1; }
grep -q "www.example.com" "$build/win32/CMakeCache.txt" || { echo "release-config: the Windows side has another host"; exit 1; }
(cd "$build" && ctest --output-on-failure -R '^native_built_files$')
"$root/tests/reproducible.sh" "$root" "$build/win32-settings.cmake" "$build/win32/bin/LocmerSSgi_Setup.exe" \
    "Unix Makefiles"
