#!/usr/bin/env bash
# with-small-disk.sh DIR SIZE COMMAND...: runs COMMAND with a tmpfs of SIZE mounted
# at DIR and named by LOCKMERE_SMALL_DISK, and a read-only one at DIR-ro named by
# LOCKMERE_READONLY_DISK (as Windows paths), so that tests can fill a disk and
# meet one they cannot write. Without the right to mount, COMMAND runs without
# them and those tests skip.
set -u
dir=$1 size=$2
shift 2
ro=$dir-ro
mkdir -p "$dir" "$ro"
mounted=()
if mountpoint -q "$dir" || mount -t tmpfs -o "size=$size" tmpfs "$dir" 2>/dev/null; then
    mounted+=("$dir")
    export LOCKMERE_SMALL_DISK="Z:${dir//\//\\}"
fi
if mountpoint -q "$ro" || mount -t tmpfs -o "size=64k,ro" tmpfs "$ro" 2>/dev/null; then
    mounted+=("$ro")
    export LOCKMERE_READONLY_DISK="Z:${ro//\//\\}"
fi
"$@"
rc=$?
for m in "${mounted[@]}"; do
    umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true
done
exit $rc
