#!/usr/bin/env bash
# Lays out the demo workspace: the programs, "debug.properties" and the
# default tariff beside them, two account tariffs (the one of "Mobile" with
# the German public holidays of "holidays-de.properties"), and a connection log of
# the current month with a few corrupt entries for the first run to repair.
#
#   demo/layout.sh BUILD_DIR WORKSPACE
#
# The workspace is made anew each time (an existing one is replaced).
set -euo pipefail

demo="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:?usage: layout.sh BUILD_DIR WORKSPACE}"
workspace="${2:?usage: layout.sh BUILD_DIR WORKSPACE}"

mkdir -p "$workspace"
workspace="$(cd "$workspace" && pwd)"
rm -f "$workspace"/connections.log "$workspace"/time-check.log

# The programs find "debug.properties" and "ravcount.properties" in their
# own directory, so they are copied into the workspace (not linked).
for program in ravcount ravreport ravchart ravlog ravdemo; do
  install -m 755 "$build/app/$program" "$workspace/$program"
done
install -m 644 "$demo"/debug.properties "$demo"/ravcount.properties \
  "$demo"/dialup.properties "$demo"/mobile.properties "$demo"/holidays-de.properties \
  "$workspace/"

(cd "$workspace" && ./ravdemo connections.log)
echo "Demo workspace: $workspace"
