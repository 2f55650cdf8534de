#!/bin/sh
# Validates the desktop entry and the AppStream metainfo file with their validators, as far as they
# are installed; exit 77 (skipped) when neither is.
# Usage: validate_desktop_files.sh DESKTOP_ENTRY METAINFO
set -eu
ran=0
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$1"
    ran=1
fi
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$2"
    ran=1
fi
if [ $ran -eq 0 ]; then
    echo "desktop-file-validate and appstreamcli missing: nothing validated"
    exit 77
fi
