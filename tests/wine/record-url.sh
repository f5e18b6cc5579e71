#!/bin/sh
# Stands in for the user's browser under Wine (HKCU\Software\Wine\WineBrowser\Browsers):
# appends each address it is asked to open to $LOCKMERE_URL_LOG.
[ -n "$LOCKMERE_URL_LOG" ] && printf '%s\n' "$*" >> "$LOCKMERE_URL_LOG"
exit 0
