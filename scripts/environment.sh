# Sourced by the scripts: what building and the tests need of the environment,
# whatever the caller's is (an empty one included, as minimal containers start).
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
