#!/usr/bin/env bash
# The long run: corvinet-soak first in the plain build (resident size, heap
# and open files without a sanitizer's overhead), then in the sanitized build,
# where LeakSanitizer judges the memory at exit.
#
#   tools/soak.sh [TICKS [SEED]]     default 5000 ticks, a random seed
#
# BUILD_DIR and ASAN_DIR name the build folders (default build, build-asan).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
ticks=${1:-5000}
seed=${2:-$RANDOM}
build=${BUILD_DIR:-build}
asan=${ASAN_DIR:-build-asan}
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$jobs" --target corvinet-soak
echo "== plain build"
"$build/corvinet-soak" --ticks "$ticks" --seed "$seed"

cmake -S . -B "$asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVINET_SANITIZE=ON >/dev/null
cmake --build "$asan" -j"$jobs" --target corvinet-soak
set -a
# shellcheck source=tools/sanitizers.env
. "$root/tools/sanitizers.env"
set +a
echo "== sanitized build (LeakSanitizer at exit)"
"$asan/corvinet-soak" --ticks "$ticks" --seed "$seed"
echo "soak: both runs passed"
