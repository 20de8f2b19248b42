#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice:
# a normal build, and one with AddressSanitizer and UndefinedBehaviorSanitizer.
# Any failing test or sanitizer report fails the command.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ravelin_install_packages

export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"

echo "== normal build"
ravelin_build "$RAVELIN_ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAVELIN_WERROR=ON
ctest --test-dir "$RAVELIN_ROOT/build" --output-on-failure -j "$jobs" --timeout 300

echo "== sanitizer build"
ravelin_build "$RAVELIN_ROOT/build-asan" -DCMAKE_BUILD_TYPE=Debug -DRAVELIN_WERROR=ON \
  -DRAVELIN_SANITIZE=ON
ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0" \
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
LSAN_OPTIONS="suppressions=$RAVELIN_ROOT/tests/lsan.supp:print_suppressions=0" \
  ctest --test-dir "$RAVELIN_ROOT/build-asan" --output-on-failure -j "$jobs" --timeout 600

echo "== all tests passed in both builds"
