#!/usr/bin/env bash
# Installs what is missing, builds Ravelin, lays out the demo workspace
# (build/demo) and opens the main window on it. Without a display it prints
# the same report with ravreport instead.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ravelin_install_packages
ravelin_build "$RAVELIN_ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo

workspace="$RAVELIN_ROOT/build/demo"
"$RAVELIN_ROOT/demo/layout.sh" "$RAVELIN_ROOT/build" "$workspace"
cd "$workspace"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "Opening the main window: connections.log is selected and the range is"
  echo "this month; press OK to see the report."
  exec ./ravcount
fi

first="$(date +%Y-%m-01)"
last="$(date -d "$first +1 month -1 day" +%Y-%m-%d)"
echo "No display (DISPLAY and WAYLAND_DISPLAY are empty), so the main window"
echo "cannot open. The same calculation without a window:"
echo "  cd $workspace && ./ravreport connections.log $first $last"
echo
exec ./ravreport connections.log "$first" "$last"
