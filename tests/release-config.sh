#!/usr/bin/env bash
# release-config.sh ROOT BUILD MAIN-INSTALLER SERVICE-INSTALLER: configures the
# project as the release procedure does (another web host, two real installer
# programs) in BUILD, builds it and runs its checks that depend on the settings:
# the catalogue of the exe (host, payloads) and the reproducible build.
set -euo pipefail
root=$1 build=$2 main=$3 service=$4
log=$build.log
rm -rf "$build"
cmake -S "$root" -B "$build" -G Ninja -DLOCKMERE_WEB_HOST=www.example.com \
    -DLOCKMERE_MAIN_INSTALLER="$main" -DLOCKMERE_SERVICE_INSTALLER="$service" >"$log" 2>&1 || { cat "$log"; exit 1; }
cmake --build "$build" >>"$log" 2>&1 || { tail -40 "$log"; echo "release-config: the build failed"; exit 1; }
grep -q "www.example.com" "$build/win32-settings.cmake" || { echo "release-config: the host did not reach the Windows side"; exit 1; }
cd "$build"
ctest --output-on-failure -R '^(native|reproducible_build)$'
