#!/usr/bin/env bash
# with-small-disk.sh DIR SIZE COMMAND...: runs COMMAND with a tmpfs of SIZE mounted
# at DIR and named by LOCKMERE_SMALL_DISK, and a read-only one at DIR-ro named by
# LOCKMERE_READONLY_DISK, one with room for no new entry at DIR-noroom named by
# LOCKMERE_NO_ROOM_DISK, and an exFAT volume at DIR-fat named by LOCKMERE_FAT_DISK
# (as Windows paths), so that tests can fill a disk, meet one they cannot write,
# one where nothing can be made (a full disk, not a refusal) and one that keeps no
# access list. Without the right to mount, COMMAND runs
# without them and those tests skip.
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
noroom=$dir-noroom
mkdir -p "$noroom"
if mountpoint -q "$noroom" || mount -t tmpfs -o "size=64k,nr_inodes=1" tmpfs "$noroom" 2>/dev/null; then
    mounted+=("$noroom")
    export LOCKMERE_NO_ROOM_DISK="Z:${noroom//\//\\}"
fi
# exFAT through FUSE, from a loop device: the kernels here may have no FAT driver.
fat=$dir-fat
loop=
mkdir -p "$fat"
if mountpoint -q "$fat"; then
    mounted+=("$fat")
elif truncate -s 8M "$fat.img" && PATH=$PATH:/usr/sbin:/sbin mkfs.exfat "$fat.img" >/dev/null 2>&1 &&
    loop=$(losetup -f --show "$fat.img" 2>/dev/null) &&
    PATH=$PATH:/usr/sbin:/sbin mount.exfat-fuse "$loop" "$fat" >/dev/null 2>&1; then
    mounted+=("$fat")
fi
if mountpoint -q "$fat"; then
    export LOCKMERE_FAT_DISK="Z:${fat//\//\\}"
fi
"$@"
rc=$?
for m in "${mounted[@]}"; do
    umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true
done
[ -z "$loop" ] || losetup -d "$loop" 2>/dev/null || true
rm -f "$fat.img"
exit $rc
