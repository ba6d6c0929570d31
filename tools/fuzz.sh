#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang-14 (build-fuzz/) and runs
# each for a given time, starting from its seed corpus in fuzz/corpus/<target>/.
#
#   tools/fuzz.sh [SECONDS [TARGET...]]     default: 60 seconds, every target
#
# New inputs the fuzzer finds go to build-fuzz/work/<target>/ (not into the
# repository); a crash leaves its input in build-fuzz/artifacts/<target>/ and
# makes the script fail. To keep a crash as a test, copy its input into
# fuzz/regressions/<target>/ (the suite replays that folder in every build).
# FUZZ_MERGE=1 merges what the run found into the seed corpus.
# A line per target is appended to build-fuzz/fuzz-report.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-60}
shift || true
dir=${FUZZ_DIR:-build-fuzz}
# Absolute paths: a target may change its working folder while it runs.
case $dir in /*) ;; *) dir="$root/$dir" ;; esac
jobs=$(nproc 2>/dev/null || echo 2)

CC=clang-14 CXX=clang++-14 cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCORVINET_FUZZ=ON -DCORVINET_TESTS=OFF >/dev/null
if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for source in fuzz/*_fuzz.cpp; do
    name=$(basename "$source" _fuzz.cpp)
    targets+=("$name")
  done
fi
cmake --build "$dir" -j"$jobs" --target "${targets[@]/#/fuzz_}"

set -a
# shellcheck source=tools/sanitizers.env
. "$root/tools/sanitizers.env"
set +a
export QT_QPA_PLATFORM=offscreen

failed=()
for name in "${targets[@]}"; do
  program="$dir/fuzz/fuzz_$name"
  work="$dir/work/$name"
  artifacts="$dir/artifacts/$name"
  mkdir -p "$work" "$artifacts" "fuzz/corpus/$name"
  log="$dir/work/$name.log"
  echo "== fuzz_$name for ${seconds}s"
  status=ok
  extra=()
  # Leak checks after each input scan the whole heap, Qt's too (about 40 ms
  # each there); the dialog's target is checked for leaks once, at its end.
  [ "$name" = log_entry ] && extra+=(-detect_leaks=0)
  # -timeout: one input running longer than this counts as a hang.
  if ! "$program" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 "${extra[@]}" \
        -artifact_prefix="$artifacts/" "$work" "$root/fuzz/corpus/$name" >"$log" 2>&1; then
    status=FAILED
    failed+=("$name")
    tail -n 40 "$log"
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  line="$(date -u +%Y-%m-%dT%H:%M:%SZ) fuzz_$name ${seconds}s runs=${runs:-0} cov=${cov:-0} corpus=$(find "$work" -type f | wc -l) $status"
  echo "$line"
  echo "$line" >>"$dir/fuzz-report.txt"
  if [ "${FUZZ_MERGE:-0}" = 1 ] && [ "$status" = ok ]; then
    "$program" -merge=1 "fuzz/corpus/$name" "$work" >/dev/null 2>&1
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: broken: ${failed[*]} (inputs in $dir/artifacts/)" >&2
  exit 1
fi
