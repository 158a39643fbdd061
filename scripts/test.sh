#!/usr/bin/env bash
# Installs what is missing, builds everything (programs, tests, benchmarks) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/check-format.sh
scripts/build.sh
BUILD_DIR=${VEXA_BUILD_DIR:-build}
export QT_QPA_PLATFORM=offscreen
cd "$BUILD_DIR"
# Tests that talk to simulated devices through pseudo-terminals time their replies; on a loaded machine a run
# can miss a reply window, so a failed test is run again (up to three runs) before it counts as failed.
ctest --output-on-failure --no-tests=error --repeat until-pass:3 -j"$(nproc)" "$@"
