#!/usr/bin/env bash
# Installs what is missing, builds Ravelin and runs it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ravelin_install_packages
ravelin_build "$RAVELIN_ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo

# Until the main window exists there is nothing to open: run what there is,
# the test suite of the normal build.
ctest --test-dir "$RAVELIN_ROOT/build" --output-on-failure -j "$(nproc)"
