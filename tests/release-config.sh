#!/usr/bin/env bash
# release-config.sh ROOT BUILD MAIN-INSTALLER SERVICE-INSTALLER: configures the
# project as the release procedure does (another web host, two real installer
# programs) in BUILD, from a clean copy of the tree (the files git knows, in
# BUILD.src), and builds what its settings reach: the whole Windows side (every
# launcher and test program, with the Makefile generator and as many jobs as there
# are cores: the suite's one build of the whole Windows side by that generator and
# from a clean copy) and the native tests, whose checks read the settings. Then
# the catalogue of the exe (host, payloads) and the reproducible build: another
# clean copy at another path, built with Ninja, gives the same exe.
set -euo pipefail
root=$1 build=$2 main=$3 service=$4
log=$build.log
jobs=$(nproc)
[ "$jobs" -ge 2 ] || jobs=2
rm -rf "$build" "$build.src"
mkdir -p "$build.src"
(cd "$root" && git ls-files -z | xargs -0 cp --parents -t "$build.src")
cmake -S "$build.src" -B "$build" -G "Unix Makefiles" -DLOCKMERE_WEB_HOST=www.example.com \
    -DLOCKMERE_MAIN_INSTALLER="$main" -DLOCKMERE_SERVICE_INSTALLER="$service" >"$log" 2>&1 || { cat "$log"; exit 1; }
grep -q "www.example.com" "$build/win32-settings.cmake" || { echo "release-config: the host did not reach the Windows side"; exit 1; }
# native_tests needs the whole Windows side (win32) first.
cmake --build "$build" --target native_tests --parallel "$jobs" >>"$log" 2>&1 ||
    { tail -40 "$log"; echo "release-config: the build failed"; exit 1; }
grep -q "www.example.com" "$build/win32/CMakeCache.txt" || { echo "release-config: the Windows side has another host"; exit 1; }
(cd "$build" && ctest --output-on-failure -R '^native$')
"$root/tests/reproducible.sh" "$root" "$build/win32-settings.cmake" "$build/win32/bin/LocmerSSgi_Setup.exe" Ninja
