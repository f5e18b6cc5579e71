#!/usr/bin/env bash
# fresh-root.sh SUITE [DIR]: for maintainers, not part of the test command. Makes a
# fresh Debian root of SUITE (bookworm, trixie, ...) in DIR (default
# /var/tmp/lockmere-fresh-SUITE) with debootstrap from this machine's own mirror,
# clones this tree's committed HEAD into it, and runs the README's test command
# there with an empty environment, as a new machine of that release would. Prints
# how long each part took. Needs root; DIR is removed first and kept afterwards
# (its build tree tells what failed).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tree=$(cd "$here/.." && pwd)
. "$here/debian-mirror.sh"

suite=${1:?usage: fresh-root.sh SUITE [DIR]}
dir=${2:-/var/tmp/lockmere-fresh-$suite}
[ "$(id -u)" -eq 0 ] || { echo "fresh-root: debootstrap and chroot need root" >&2; exit 1; }

read -r mirror _ keyring < <(own_mirror | head -n 1) || true
[ -n "${mirror:-}" ] || { echo "fresh-root: no Debian entry in this machine's apt sources" >&2; exit 1; }
if ! command -v debootstrap >/dev/null; then
    echo "fresh-root: installing debootstrap"
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends debootstrap >/dev/null
fi

# The host's /dev and /sys, bound in as slaves: nothing mounted or unmounted in
# the root reaches the host. Whatever is mounted below the root goes before it is
# removed, the test disks that a test left mounted included.
unmount_all() {
    local m
    for m in $(awk -v root="$dir/" 'index($2, root) == 1 { print $2 }' /proc/mounts | sort -r); do
        umount -l "$m" 2>/dev/null || true
    done
}
trap unmount_all EXIT

start=$(date +%s)
unmount_all
rm -rf "$dir"
echo "fresh-root: debootstrap $suite from $mirror into $dir"
debootstrap --variant=minbase --include=ca-certificates,git ${keyring:+--keyring="$keyring"} \
    "$suite" "$dir" "$mirror" >"$dir.debootstrap.log" 2>&1 ||
    { tail -n 20 "$dir.debootstrap.log"; echo "fresh-root: debootstrap failed" >&2; exit 1; }
made=$(date +%s)

cp /etc/resolv.conf "$dir/etc/resolv.conf"
mount -t proc proc "$dir/proc"
for m in sys dev; do
    mount --rbind "/$m" "$dir/$m"
    mount --make-rslave "$dir/$m"
done
git clone --quiet --no-local "$tree" "$dir/src"
echo "fresh-root: $(git -C "$dir/src" log -1 --format='%h %s') in $dir/src"

set +e
chroot "$dir" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin bash /src/scripts/test.sh 2>&1 |
    tee "$dir.test.log" | grep -E '^install-deps:|tests passed|tests failed|\*\*\*|Failed|Error'
status=${PIPESTATUS[0]}
set -e
done_at=$(date +%s)
echo "fresh-root: $suite: debootstrap $((made - start)) s, install, build and test $((done_at - made)) s," \
     "$((done_at - start)) s in all; the test command exited $status (log: $dir.test.log)"
exit "$status"
