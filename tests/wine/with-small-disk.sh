#!/usr/bin/env bash
# with-small-disk.sh DIR SIZE COMMAND...: runs COMMAND with a tmpfs of SIZE mounted
# at DIR and named by LOCKMERE_SMALL_DISK (as a Windows path), so that tests can
# fill a disk. Without the right to mount, COMMAND runs without it and those
# tests skip.
set -u
dir=$1 size=$2
shift 2
mkdir -p "$dir"
mounted=0
if mountpoint -q "$dir" || mount -t tmpfs -o "size=$size" tmpfs "$dir" 2>/dev/null; then
    mounted=1
    export LOCKMERE_SMALL_DISK="Z:${dir//\//\\}"
fi
"$@"
rc=$?
if [ "$mounted" = 1 ]; then
    umount "$dir" 2>/dev/null || umount -l "$dir" 2>/dev/null || true
fi
exit $rc
