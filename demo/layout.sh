#!/usr/bin/env bash
# Lays out the demo workspace: the programs, "debug.properties" and the
# default tariff beside them, two account tariffs (the one of "Mobile" with
# the German public holidays of "holidays-de.properties"), and a connection log of
# the current month with a few corrupt entries for the first run to repair.
#
#   demo/layout.sh [--fresh] BUILD_DIR WORKSPACE
#
# An existing workspace is kept as the user left it (the log with the
# events recorded there, edited tariffs and configuration): only the
# programs are updated. With --fresh it is laid out anew, its log and
# configuration replaced.
set -euo pipefail

fresh=""
if [ "${1:-}" = "--fresh" ]; then
  fresh=yes
  shift
fi
usage="usage: layout.sh [--fresh] BUILD_DIR WORKSPACE"
demo="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:?$usage}"
workspace="${2:?$usage}"

mkdir -p "$workspace"
workspace="$(cd "$workspace" && pwd)"
if [ -z "$fresh" ] && [ -e "$workspace/connections.log" ]; then
  for program in ravcount ravreport ravchart ravlog ravdemo; do
    install -m 755 "$build/app/$program" "$workspace/$program"
  done
  echo "Demo workspace (kept as it was; --fresh lays it out anew): $workspace"
  exit 0
fi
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
