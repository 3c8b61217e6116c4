#!/usr/bin/env bash
# Runs a command on a private X display with a notification area: Xvfb, openbox and tint2 (the
# road's desktop pieces; tint2 starts its notification area at once only beside a window
# manager), Qt on its xcb platform, no session bus. Everything started ends with it.
#   tests/qt/run_with_tray.sh COMMAND [ARGS...]
set -uo pipefail
source "$(dirname "$0")/../e2e/desktop.sh"
trap desk_cleanup EXIT
desk_init
desk_start_x 800x600 || exit 1
desk_start_wm || exit 1
desk_start_tray || exit 1
FERROWICK_TRAY_DESKTOP=1 QT_QPA_PLATFORM=xcb "$@"
