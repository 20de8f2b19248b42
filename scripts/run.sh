#!/usr/bin/env bash
# Installs what the programs need (no test tools, no test servers), builds
# Ravelin, lays out the demo workspace (build/demo) and opens the main
# window on it. Without a display, or when the window cannot open on the
# one named, it prints the same report with ravreport instead.
#
#   ./scripts/run.sh [--fresh]
#
# A workspace laid out before is kept with the user's edits and recorded
# events; --fresh lays it out anew.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

fresh=()
case "${1:-}" in
  "") ;;
  --fresh) fresh=(--fresh) ;;
  --help)
    echo "usage: ./scripts/run.sh [--fresh]   (--fresh: lay out the demo workspace anew)"
    exit 0 ;;
  *)
    echo "run.sh: unknown argument '$1'" >&2
    echo "usage: ./scripts/run.sh [--fresh]" >&2
    exit 2 ;;
esac

ravelin_install_packages
# The test suite and the benchmarks are built only where their packages
# are (test.sh installs them); the programs need neither.
with_tests=ON
[ -n "$(ravelin_missing_packages "${RAVELIN_TEST_PACKAGES[@]}")" ] && with_tests=OFF
ravelin_build "$RAVELIN_ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRAVELIN_TESTS="$with_tests" -DRAVELIN_BENCH="$with_tests"

workspace="$RAVELIN_ROOT/build/demo"
"$RAVELIN_ROOT/demo/layout.sh" "${fresh[@]}" "$RAVELIN_ROOT/build" "$workspace"
cd "$workspace"

first="$(date +%Y-%m-01)"
last="$(date -d "$first +1 month -1 day" +%Y-%m-%d)"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "Opening the main window: connections.log is selected and the range is"
  echo "this month; press OK to see the report."
  # A display named but out of reach (a stale DISPLAY over ssh, say) makes
  # the window fail at once: fall back to the report below.
  status=0
  ./ravcount || status=$?
  [ "$status" -eq 0 ] && exit 0
  echo
  echo "The main window could not open or ended with status $status"
  echo "(DISPLAY=${DISPLAY:-} WAYLAND_DISPLAY=${WAYLAND_DISPLAY:-}). The same calculation without a window:"
else
  echo "No display (DISPLAY and WAYLAND_DISPLAY are empty), so the main window"
  echo "cannot open. The same calculation without a window:"
fi
echo "  cd $workspace && ./ravreport connections.log $first $last"
echo
exec ./ravreport connections.log "$first" "$last"
