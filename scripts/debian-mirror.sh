# Sourced by install-deps.sh and fresh-root.sh: own_mirror prints the mirror, the
# suite and the keyring (may be empty) of this machine's own Debian entry for its
# release, from one-line or deb822 apt sources.
own_mirror() {
    local codename
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    { cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true; } |
        awk -v want="$codename" '$1 == "deb" {
            i = 2; keyring = ""
            if ($2 ~ /^\[/) { for (; i <= NF; i++) { if ($i ~ /signed-by=/) { keyring = $i; sub(/.*signed-by=/, "", keyring); sub(/\]$/, "", keyring) } if ($i ~ /\]$/) break } i++ }
            if ($(i + 1) == want) { print $i, $(i + 1), keyring; exit } }'
    { cat /etc/apt/sources.list.d/*.sources 2>/dev/null || true; } |
        awk -v want="$codename" 'function flush() { if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " want " ")) { split(uris, u, " "); print u[1], want, keyring; found = 1; exit } types = uris = suites = keyring = "" }
            /^[ \t]*$/ { flush(); next }
            /^Types:/ { sub(/^Types:[ \t]*/, ""); types = $0 }
            /^URIs:/ { sub(/^URIs:[ \t]*/, ""); uris = $0 }
            /^Suites:/ { sub(/^Suites:[ \t]*/, ""); suites = $0 }
            /^Signed-By:/ { sub(/^Signed-By:[ \t]*/, ""); keyring = $0 }
            END { if (!found) flush() }'
}

