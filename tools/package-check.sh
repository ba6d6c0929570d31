#!/usr/bin/env bash
# The server install, checked as an administrator would make it: builds both
# Debian packages from a build folder (a Release one for the hardening),
# runs hardening-check and lintian on them (no error, no
# warning), installs corvinet alone with apt (Recommends on, as by default)
# into a fresh minimal Debian 12 made with debootstrap, asserts that no Qt,
# Mesa, X11, libdrm or Wayland library came along, and runs
# `corvinet --once` there against the simulated sites on the loopback.
#   tools/package-check.sh [build] [mirror]
# As root; the only network it uses is the Debian package mirror (default:
# the one apt uses here, else deb.debian.org). It takes a few minutes and
# about 300 MB in a temporary folder, so it is no part of the test suite;
# tests/packaging/debian_package.sh checks the packages themselves there.
set -euo pipefail
root_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root_dir/build}" && pwd)
mirror=${2:-}
if [ -z "$mirror" ]; then
  mirror=$(grep -rhoE '^(deb|URIs:) +(\[[^]]*\] +)?https?://[^ ]+/debian/?( |$)' /etc/apt/sources.list \
           /etc/apt/sources.list.d/ 2>/dev/null | head -n 1 | awk '{print $NF}' || true)
  mirror=${mirror:-http://deb.debian.org/debian}
fi
[ "$(id -u)" -eq 0 ] || { echo "package-check: run it as root (debootstrap and chroot need it)" >&2; exit 1; }
for tool in cpack lintian debootstrap dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "package-check: $tool is missing (apt-get install $tool)" >&2; exit 1; }
done

work=$(mktemp -d /var/tmp/corvinet-package-check.XXXXXX)
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  for mount in "$work/root/proc" "$work/root/dev"; do
    mountpoint -q "$mount" && umount -l "$mount"
  done
  rm -rf "$work"
}
trap cleanup EXIT
step() { echo; echo "== $*"; }
failed=0
fail() { echo "FAIL: $*"; failed=1; }

step "building the packages from $build"
cmake --build "$build" --target corvinet corvinet-window corvinet-sim -j2 >"$work/build.log" 2>&1 \
  || { cat "$work/build.log"; exit 1; }
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/debs" >"$work/cpack.log" 2>&1) \
  || { cat "$work/cpack.log"; exit 1; }
ls -l "$work"/debs/*.deb
deb=$(ls "$work"/debs/corvinet_*.deb)
window_deb=$(ls "$work"/debs/corvinet-window_*.deb)

step "lintian"
lintian --version
report=$(lintian --no-cfg --fail-on none --display-info "$deb" "$window_deb" 2>&1 || true)
echo "${report:-(nothing to say)}"
grep -qE '^[EW]: ' <<<"$report" && fail "lintian reports errors or warnings"

step "hardening-check (the control-flow line is not asked for)"
if command -v hardening-check >/dev/null; then
  dpkg-deb -x "$deb" "$work/extracted"
  dpkg-deb -x "$window_deb" "$work/extracted"
  for binary in "$work/extracted/usr/bin/corvinet" "$work"/extracted/usr/lib/corvinet/modules/*.so; do
    hardening-check --nocfprotection "$binary" || fail "$binary lacks some of the hardening"
  done
else
  echo "hardening-check is missing (apt-get install devscripts): not checked"
fi

step "a fresh minimal Debian 12 from $mirror"
debootstrap --variant=minbase bookworm "$work/root" "$mirror" >"$work/debootstrap.log" 2>&1 \
  || { tail -n 30 "$work/debootstrap.log"; exit 1; }
cp /etc/resolv.conf "$work/root/etc/resolv.conf"
mount -t proc proc "$work/root/proc"
mount --bind /dev "$work/root/dev"
in_root() { chroot "$work/root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }
before=$(in_root dpkg-query -W -f '${Package}\n' | sort)

step "apt-get install ./$(basename "$deb") (Recommends on)"
cp "$deb" "$work/root/tmp/"
in_root apt-get update -q >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; exit 1; }
in_root apt-get install -y -q "/tmp/$(basename "$deb")" >>"$work/apt.log" 2>&1 || { cat "$work/apt.log"; exit 1; }
grep -E '^(The following NEW packages|[0-9]+ upgraded|Need to get|After this operation)' -A0 "$work/apt.log" || true
after=$(in_root dpkg-query -W -f '${Package}\n' | sort)
added=$(comm -13 <(echo "$before") <(echo "$after"))
echo "packages added ($(wc -l <<<"$added")): $(tr '\n' ' ' <<<"$added")"
desktop=$(grep -Ei 'qt|mesa|libgl|libx11|libxcb|wayland|libdrm|llvm' <<<"$added" || true)
[ -z "$desktop" ] || fail "a desktop library came with corvinet: $desktop"

step "corvinet --once in the fresh system against the simulator"
"$build/corvinet-sim" --port 0 --zones home.example,nas.example >"$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 50); do
  grep -q 'listening on' "$work/sim.out" && break
  sleep 0.1
done
host=$(sed -n 's/.*listening on \([0-9.:]*\).*/\1/p' "$work/sim.out" | head -n 1)
[ -n "$host" ] || { cat "$work/sim.out"; exit 1; }
mkdir -p "$work/root/srv/corvinet"
in_root corvinet --dir /srv/corvinet --set user=demo check_t=10 log_size=64 zones=home.example,nas.example \
  "check_host=$host" "service_host=$host"
echo demo-password | in_root env XDG_CONFIG_HOME=/srv corvinet --dir /srv/corvinet --set-password
in_root corvinet --dir /srv/corvinet --show
once_status=0
in_root env XDG_CONFIG_HOME=/srv corvinet --dir /srv/corvinet --once || once_status=$?
echo "corvinet --once: status $once_status"
[ "$once_status" = 0 ] || fail "corvinet --once ended with status $once_status"
window_status=0
window_out=$(in_root corvinet --dir /srv/corvinet 2>&1) || window_status=$?
echo "corvinet (window mode) without corvinet-window: status $window_status: $window_out"
[ "$window_status" = 2 ] || fail "window mode without its package: status $window_status"

echo
if [ "$failed" = 0 ]; then echo "package-check: passed"; else echo "package-check: FAILED"; fi
exit "$failed"
