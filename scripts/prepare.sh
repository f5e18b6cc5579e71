# Sourced by the scripts, with `root` set to the source tree: the build tree
# (./build unless LOCKMERE_BUILD_DIR names another), the environment that the
# build and the tests need whatever the caller's is (an empty one included, as
# minimal containers start), the missing packages installed and the build configured.
build=${LOCKMERE_BUILD_DIR:-$root/build}

# Wine writes non-ASCII file names only under a UTF-8 locale; Wine needs a home.
case "${LC_ALL:-${LANG:-}}" in
    *.UTF-8 | *.utf8 | *.UTF8 | *.utf-8) ;;
    *) export LANG=C.UTF-8 && unset LC_ALL ;;
esac
if [ -z "${HOME:-}" ]; then
    HOME=$(getent passwd "$(id -u)" | cut -d: -f6)
    export HOME
fi
export PATH="${PATH:-/usr/sbin:/usr/bin:/sbin:/bin}"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja
