#!/usr/bin/env bash
# Builds corvinet with its tests (warnings are errors) and runs every test: first the plain build
# (build/), then the Release build the packages are made of, optimised and
# hardened (build-release/), then the whole suite again under
# AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer
# (build-asan/), then every fuzz target briefly on its seed corpus
# (build-fuzz/, clang).
#
#   RUN_RELEASE=0 skip the Release pass
#   RUN_ASAN=0   skip the sanitizer pass
#   RUN_FUZZ=0   skip the fuzz pass
#   FUZZ_SECONDS seconds per fuzz target (default 5)
#   BUILD_DIR, RELEASE_DIR, ASAN_DIR, FUZZ_DIR  build folders (default build, build-release, build-asan, build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)
build=${BUILD_DIR:-build}
release=${RELEASE_DIR:-build-release}
asan=${ASAN_DIR:-build-asan}

pass_started=$SECONDS
took() { echo "== $1 took $((SECONDS - pass_started)) s"; pass_started=$SECONDS; }

# Every ctest pass adds its counts to the closing line.
passed=0
failed=0
run_ctest() {
  local out
  out=$(mktemp)
  local status=0
  QT_QPA_PLATFORM=offscreen ctest "$@" 2>&1 | tee "$out" || status=$?
  local total fails
  total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$out" | tail -n 1)
  fails=$(sed -n 's/.*, \([0-9]*\) tests failed out of.*/\1/p' "$out" | tail -n 1)
  rm -f "$out"
  passed=$((passed + ${total:-0} - ${fails:-0}))
  failed=$((failed + ${fails:-0}))
  return "$status"
}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVINET_WERROR=ON >/dev/null
cmake --build "$build" -j"$jobs"
run_ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 300
took "the plain pass"

if [ "${RUN_RELEASE:-1}" != 0 ]; then
  echo "== the Release build, as the packages are made, and the suite on it =="
  cmake -S . -B "$release" -DCMAKE_BUILD_TYPE=Release -DCORVINET_WERROR=ON >/dev/null
  cmake --build "$release" -j"$jobs"
  run_ctest --test-dir "$release" --output-on-failure -j"$jobs" --timeout 300
  took "the Release pass"
fi

if [ "${RUN_ASAN:-1}" != 0 ]; then
  echo "== the same suite under AddressSanitizer + UndefinedBehaviorSanitizer =="
  cmake -S . -B "$asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVINET_SANITIZE=ON -DCORVINET_WERROR=ON >/dev/null
  cmake --build "$asan" -j"$jobs"
  # tools/sanitizers.env holds the options every sanitized run uses.
  set -a
  # shellcheck source=tools/sanitizers.env
  . "$root/tools/sanitizers.env"
  set +a
  run_ctest --test-dir "$asan" --output-on-failure -j"$jobs" --timeout 600
  took "the sanitizer pass"
fi

if [ "${RUN_FUZZ:-1}" != 0 ]; then
  echo "== every fuzz target briefly on its seed corpus =="
  FUZZ_DIR=${FUZZ_DIR:-build-fuzz} ./tools/fuzz.sh "${FUZZ_SECONDS:-5}"
  took "the fuzz pass"
fi

echo "tests: $passed passed, $failed failed"
