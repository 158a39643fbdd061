#!/usr/bin/env bash
# Builds the fuzz harnesses of tests/fuzz with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# (the libraries they read with are instrumented too) and runs each for a given time over a copy of its corpus.
#
# usage: scripts/fuzz.sh [seconds per harness, default 600; 0 only builds] [harness names...]
#   VEXA_FUZZ_BUILD_DIR  build folder (default build-fuzz)
#   VEXA_FUZZ_JOBS       harnesses run at the same time (default 4)
#   VEXA_FUZZ_BUILD_JOBS compile jobs (default: all cores)
#   VEXA_FUZZ_OUT        where the run copies and logs go (default <build folder>/runs)
#   VEXA_FUZZ_FINDINGS   where findings are copied (default tests/fuzz/findings)
#   VEXA_FUZZ_SKIP_BUILD=1  runs the harnesses as they are built (while another build goes on in the folder)
#
# New coverage stays in the run copy (merge it into tests/fuzz/corpus/<harness> with -merge=1 by hand); a crash
# input is copied to tests/fuzz/findings/<harness>/ with the trace of replaying it; CTest does not replay those.
# Idempotent: the packages are installed only when missing and the build is incremental.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${1:-600}
shift || true
build=${VEXA_FUZZ_BUILD_DIR:-build-fuzz}
jobs=${VEXA_FUZZ_JOBS:-4}
out=${VEXA_FUZZ_OUT:-$root/$build/runs}
findings=${VEXA_FUZZ_FINDINGS:-$root/tests/fuzz/findings}

build_harnesses() {
# The project's own packages, then the compiler and the runtimes of libFuzzer and the sanitizers.
scripts/install-deps.sh
PACKAGES=(clang libclang-rt-14-dev llvm)
missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "fuzz: installing ${missing[*]}"
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then
        SUDO="sudo"
    fi
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -q
    $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Every translation unit gets the sanitizers and the fuzzer's coverage; only the harnesses link libFuzzer.
# A report of the undefined-behaviour sanitizer ends the run like a crash, so that it becomes a finding.
flags="-g -fno-omit-frame-pointer -fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined"
# src/compute asks GCC's vectoriser for its -O3 cost model, an option clang refuses; the compilers are called
# through wrappers that leave it out.
wrap="$root/$build/clang-wrappers"
mkdir -p "$wrap"
for cc in clang clang++; do
    real=$(command -v "$cc")
    cat >"$wrap/$cc.new" <<EOF
#!/usr/bin/env bash
args=()
for a in "\$@"; do
    case "\$a" in -fvect-cost-model=*) ;; *) args+=("\$a") ;; esac
done
exec "$real" "\${args[@]}"
EOF
    # Rewritten only when it changes, so that ccache still knows the compiler.
    if cmp -s "$wrap/$cc.new" "$wrap/$cc"; then
        rm "$wrap/$cc.new"
    else
        chmod +x "$wrap/$cc.new"
        mv "$wrap/$cc.new" "$wrap/$cc"
    fi
done
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER="$wrap/clang" -DCMAKE_CXX_COMPILER="$wrap/clang++" \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DVEXA_FUZZ=ON -DVEXA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target vexa_fuzzers -j "${VEXA_FUZZ_BUILD_JOBS:-$(nproc)}"
}
if [ "${VEXA_FUZZ_SKIP_BUILD:-0}" != 1 ]; then
    build_harnesses
fi
if [ "$seconds" -eq 0 ]; then
    exit 0
fi

harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
    for f in tests/fuzz/fuzz_*.cpp; do
        n=$(basename "$f" .cpp)
        harnesses+=("${n#fuzz_}")
    done
fi

# A refused allocation behaves as in the program (malloc gives null, new throws), so that only what the program
# itself would do ends a run. A small quarantine: the default one hands every large allocation fresh pages, and
# first-touched pages are dear on many machines, so the readers that allocate from stated sizes would run a tenth
# as often.
asan="detect_leaks=1:abort_on_error=1:symbolize=1:allocator_may_return_null=1:quarantine_size_mb=16"
export ASAN_OPTIONS=${ASAN_OPTIONS:-$asan}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
mkdir -p "$out"

run_one() {
    local name=$1
    local bin="$root/$build/tests/fuzz/fuzz_$name"
    local work="$out/$name"
    rm -rf "$work"
    mkdir -p "$work/corpus" "$work/crashes"
    cp -r "tests/fuzz/corpus/$name/." "$work/corpus/" 2>/dev/null || true
    # The scratch folders of the harnesses go below the run, and vanish with it.
    mkdir -p "$work/tmp"
    # A dictionary of the harness (tests/fuzz/<harness>.dict) or of its family (envi.dict for envi_*), if any.
    local dict=()
    for d in "tests/fuzz/$name.dict" "tests/fuzz/${name%%_*}.dict"; do
        if [ -f "$d" ]; then
            dict=(-dict="$root/$d")
            break
        fi
    done
    # Fork mode goes on after a crash, so that one early finding does not end the harness's time; each distinct
    # crash is kept as an artifact.
    (cd "$work" && TMPDIR="$work/tmp" "$bin" -fork=1 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
        -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -max_len=65536 "${dict[@]}" \
        -artifact_prefix="$work/crashes/" corpus >"$work/log" 2>&1) || true
    # Crashes, leaks, out-of-memory inputs, time-outs and slow inputs are all findings. The first few crash and
    # out-of-memory inputs are minimised for a short while (one fault tends to give many); each finding is kept
    # with the trace of replaying it.
    local crashes=0 minimised=0 f min
    for f in "$work/crashes/"*; do
        [ -f "$f" ] || continue
        crashes=$((crashes + 1))
        case "$(basename "$f")" in
        crash-* | oom-* | leak-*)
            if [ "$minimised" -lt 6 ]; then
                minimised=$((minimised + 1))
                min="$f.min"
                # The fuzzer's time limit holds per minimising step, not for the whole minimising: bounded here.
                (cd "$work" && TMPDIR="$work/tmp" timeout 60 "$bin" -minimize_crash=1 -max_total_time=20 -timeout=25 \
                    -exact_artifact_path="$min" "$f" >"$f.minimize.log" 2>&1) || true
                if [ -s "$min" ] && [ "$(stat -c %s "$min")" -lt "$(stat -c %s "$f")" ]; then
                    mv "$min" "$f"
                fi
                rm -f "$min" "$f.minimize.log"
            fi
            ;;
        esac
        # Slow inputs take ten seconds or more; the short time-out makes the fuzzer print where they spend it.
        # The slow unwinder follows allocations through the toolkit's libraries, which keep no frame pointers.
        # Traced are the first dozen findings only: a loaded machine takes minutes for each.
        if [ "$crashes" -le 12 ]; then
            (cd "$work" && TMPDIR="$work/tmp" ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0" timeout 60 \
                "$bin" -runs=1 -timeout=5 "$f" >"$f.trace" 2>&1) 2>/dev/null || true
        fi
    done
    if [ "$crashes" -gt 0 ]; then
        mkdir -p "$findings/$name"
        cp "$work/crashes/"* "$findings/$name/"
    fi
    # The last status line of the fuzzer: "#<executions>: cov: <edges> ft: <features> corp: <inputs>/...".
    local status execs cov ft
    status=$(grep -E '^#[0-9]+' "$work/log" | grep 'cov:' | tail -1 || true)
    execs=$(sed -nE 's/^#([0-9]+).*/\1/p' <<<"$status")
    cov=$(sed -nE 's/.*cov: ([0-9]+).*/\1/p' <<<"$status")
    ft=$(sed -nE 's/.*ft: ([0-9]+).*/\1/p' <<<"$status")
    printf '%-16s executions %-10s coverage %-6s features %-6s corpus %-5s findings %s\n' "$name" "${execs:-?}" \
        "${cov:-?}" "${ft:-?}" "$(find "$work/corpus" -type f | wc -l)" "$crashes" | tee "$work/summary"
}

echo "fuzz: ${#harnesses[@]} harnesses, $seconds s each, $jobs at a time; logs in $out/<harness>/log"
running=0
for name in "${harnesses[@]}"; do
    if [ ! -x "$build/tests/fuzz/fuzz_$name" ]; then
        echo "fuzz: no harness '$name'" >&2
        exit 2
    fi
    run_one "$name" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n
        running=$((running - 1))
    fi
done
wait
echo
echo "fuzz: summary ($seconds s each)"
for name in "${harnesses[@]}"; do
    cat "$out/$name/summary" 2>/dev/null || echo "$name: no result"
done
