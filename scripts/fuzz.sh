#!/usr/bin/env bash
# Runs the long fuzz loops in the build with AddressSanitizer and
# UndefinedBehaviorSanitizer: mutated files go to the tariff loader, the
# holiday parser and the pricing of connections (TariffFuzz), then to every
# reader of ravimport: kppp rule sets and logs, pppd's syslog and journal
# lines, isdn.log and the holiday tables (ImportFuzz, INPUTS per reader).
# Any sanitizer report, crash or unexpected exception fails the command.
#
#   scripts/fuzz.sh [INPUTS [SEED]]     (default 100000 inputs, seed 1)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

inputs="${1:-100000}"
seed="${2:-1}"
build="$RAVELIN_ROOT/build-asan"

ravelin_install_packages
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$RAVELIN_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRAVELIN_WERROR=ON \
    -DRAVELIN_SANITIZE=ON
fi
cmake --build "$build" --target TariffFuzz ImportFuzz
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$RAVELIN_ROOT/tests/lsan.supp:print_suppressions=0"
"$build/tests/calc/TariffFuzz" "$inputs" "$seed"
"$build/tests/import/ImportFuzz" "$inputs" "$seed"
