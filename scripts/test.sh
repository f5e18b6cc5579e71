#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (native, and
# under Wine in a virtual X server). The build tree is ./build unless
# LOCKMERE_BUILD_DIR names another.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/prepare.sh"
cmake --build "$build"

if [ "$(id -u)" -ne 0 ]; then
    # with-small-disk.sh mounts its test disks only as root.
    echo "test: not root: the cases that need a full or read-only disk are skipped" \
         "(DecodeFile.DiskThatFillsDuringTheDecode, InstallJob.DiskFullWhileWritingSetup," \
         "and the fault matrix's disk-full and read-only rows)"
fi

cd "$build"
# Most Wine entries spend their time waiting for windows and processes, not on a
# core: at least four run at once, however few cores there are.
jobs=$(nproc)
[ "$jobs" -ge 4 ] || jobs=4
# One virtual screen for all GUI tests; each test keeps to its own Wine prefix.
xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" \
    ctest --output-on-failure --timeout 600 -j "$jobs"
