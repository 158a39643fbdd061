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
# can miss a reply window, so a failed test is run again (up to three runs) before it counts as failed. A rerun can
# also hide a real fault (a race that loses only sometimes), so the run ends with one line naming every test that
# passed only on a rerun; the exit status stays ctest's.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
ctest --output-on-failure --no-tests=error --repeat until-pass:3 -j"$(nproc)" "$@" | tee "$log" || status=${PIPESTATUS[0]}
# ctest's own result lines ("12/245 Test  #36: name ....   Passed   1.23 sec", a rerun's indented without the count);
# a test's output printed on its failure does not end in the time.
reran=$(awk '
    /^ *([0-9]+\/[0-9]+ )?Test +#[0-9]+: [^ ]+ \.+.* sec$/ {
        name = $0
        sub(/^ *([0-9]+\/[0-9]+ )?Test +#[0-9]+: /, "", name)
        sub(/ .*/, "", name)
        if ($0 ~ / Passed +[0-9.]+ sec$/)
            passed[name] = 1
        else
            failed[name] = 1
    }
    END {
        for (name in failed)
            if (name in passed)
                print name
    }' "$log" | sort | paste -sd ' ')
if [ -n "$reran" ]; then
    echo "Passed only on a rerun: $reran"
fi
exit "$status"
