#!/usr/bin/env bash
# Runs the long fuzz loop of the tariff and holiday parsers in the build
# with AddressSanitizer and UndefinedBehaviorSanitizer: mutated files go to
# the tariff loader, the holiday parser and the pricing of connections.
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
cmake --build "$build" --target TariffFuzz
ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0" \
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
LSAN_OPTIONS="suppressions=$RAVELIN_ROOT/tests/lsan.supp:print_suppressions=0" \
  "$build/tests/calc/TariffFuzz" "$inputs" "$seed"
