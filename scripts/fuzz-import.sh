#!/usr/bin/env bash
# The long fuzz run of ravimport's readers (kppp rule sets and logs, pppd's
# syslog and journal lines, isdn.log, the holiday tables): builds the
# sanitizer build's fuzz program and feeds every reader INPUTS mutated
# inputs (default 100,000; a second argument picks another seed). Any
# failed check or sanitizer report fails the command. Not part of the test
# run, which keeps a short run of the same loop.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ravelin_install_packages
cmake -S "$RAVELIN_ROOT" -B "$RAVELIN_ROOT/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DRAVELIN_WERROR=ON -DRAVELIN_SANITIZE=ON
cmake --build "$RAVELIN_ROOT/build-asan" --target ImportFuzz --parallel "$(nproc)"
ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0" \
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
LSAN_OPTIONS="suppressions=$RAVELIN_ROOT/tests/lsan.supp:print_suppressions=0" \
  "$RAVELIN_ROOT/build-asan/tests/import/ImportFuzz" "${1:-100000}" "${2:-1}"
