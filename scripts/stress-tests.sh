#!/usr/bin/env bash
# Runs the test suite on a deliberately busy machine: one busy process per
# core (stress-ng --cpu N, or a shell loop per core without stress-ng), and
# ctest three times at -j twice the core count beside it. Prints each run's
# pass/fail count, stops the load it started and exits non-zero if any run
# had a failure.
#
#   bash scripts/stress-tests.sh [BUILD_DIR] [ctest arguments ...]
#
# BUILD_DIR defaults to build/; it is configured and built the way
# scripts/setup.sh does only when it holds no build yet. Further arguments go
# to ctest, e.g. -R 'lan|watch' for some areas only. STRESS_RUNS (3),
# STRESS_JOBS (2 x cores) and STRESS_LOAD (cores) change the defaults.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  build_dir="$1"
  shift
fi
cores="$(nproc)"
runs="${STRESS_RUNS:-3}"
jobs="${STRESS_JOBS:-$((2 * cores))}"
load="${STRESS_LOAD:-$cores}"

if [ ! -f "$build_dir/CTestTestfile.cmake" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build_dir" -j "$cores"
fi
build_dir="$(cd "$build_dir" && pwd)"

load_pids=()
stop_load() {
  local pid
  for pid in ${load_pids[@]+"${load_pids[@]}"}; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in ${load_pids[@]+"${load_pids[@]}"}; do
    wait "$pid" 2>/dev/null || true
  done
  load_pids=()
}
trap stop_load EXIT
trap 'stop_load; exit 130' INT TERM

if command -v stress-ng >/dev/null; then
  stress-ng --cpu "$load" --quiet &
  load_pids+=("$!")
  echo "load: stress-ng --cpu $load (pid ${load_pids[*]})"
else
  for _ in $(seq "$load"); do
    sh -c 'while :; do :; done' &
    load_pids+=("$!")
  done
  echo "load: $load busy shell loops (pids ${load_pids[*]})"
fi

log_dir="$(mktemp -d /tmp/pelmora-stress.XXXXXX)"
failed_runs=0
for run in $(seq "$runs"); do
  log="$log_dir/run$run.log"
  start=$(date +%s)
  status=0
  (cd "$build_dir" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs" --timeout 900 "$@") \
    >"$log" 2>&1 || status=$?
  summary="$(grep -E 'tests passed, [0-9]+ tests? failed out of' "$log" | tail -1 || true)"
  total="$(sed -nE 's/.* out of ([0-9]+).*/\1/p' <<<"$summary")"
  failed="$(sed -nE 's/.*passed, ([0-9]+) tests? failed.*/\1/p' <<<"$summary")"
  echo "run $run: $(( ${total:-0} - ${failed:-0} )) passed, ${failed:-?} failed of ${total:-?}" \
       "in $(( $(date +%s) - start )) s, load $(cut -d' ' -f1-3 /proc/loadavg)"
  if [ "$status" -ne 0 ] || [ -z "$summary" ] || [ "${failed:-1}" -ne 0 ]; then
    failed_runs=$((failed_runs + 1))
    sed -n '/The following tests FAILED/,$p' "$log"
    echo "  log: $log"
  fi
done
stop_load
if [ "$failed_runs" -ne 0 ]; then
  echo "$failed_runs of $runs runs had failures"
  exit 1
fi
rm -rf "$log_dir"
echo "all $runs runs passed"
