#!/usr/bin/env bash
# Installs what is missing (the run list, the test tools and the test
# servers, whose system services stay off), then builds and runs the whole
# test suite twice: a normal build, and one with AddressSanitizer and
# UndefinedBehaviorSanitizer. Any failing test or sanitizer report fails the
# command. Every skipped test is listed with the reason it gave.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

echo "The test command builds Ravelin twice and runs the whole suite in each build."
echo "On a machine with 2 cores that takes about 30 minutes from a fresh checkout,"
echo "nearly all of it compiling; with both builds up to date the tests take about"
echo "5 minutes (1 in the normal build, 3 to 4 in the sanitizer build)."
echo

ravelin_install_test_packages

export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"

# ravelin_run_tests <build dir> <per-test time limit>
ravelin_run_tests() {
  local status=0
  ctest --test-dir "$1" --output-on-failure -j "$jobs" --timeout "$2" || status=$?
  ravelin_skipped_tests "$1"
  return "$status"
}

echo "== normal build"
ravelin_build "$RAVELIN_ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAVELIN_WERROR=ON \
  -DRAVELIN_TESTS=ON -DRAVELIN_BENCH=ON
ravelin_run_tests "$RAVELIN_ROOT/build" 300

echo "== sanitizer build"
ravelin_build "$RAVELIN_ROOT/build-asan" -DCMAKE_BUILD_TYPE=Debug -DRAVELIN_WERROR=ON \
  -DRAVELIN_SANITIZE=ON -DRAVELIN_TESTS=ON
ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0" \
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
LSAN_OPTIONS="suppressions=$RAVELIN_ROOT/tests/lsan.supp:print_suppressions=0" \
  ravelin_run_tests "$RAVELIN_ROOT/build-asan" 600

echo "== all tests passed in both builds"
