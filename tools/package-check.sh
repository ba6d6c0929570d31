#!/usr/bin/env bash
# The server install, checked as an administrator would make it: builds both
# Debian packages from a build folder (a Release one for the hardening),
# runs hardening-check and lintian on them (no error, no
# warning), installs corvinet alone with apt (Recommends on, as by default)
# into a fresh minimal Debian 12 made with debootstrap, asserts that no Qt,
# Mesa, X11, libdrm or Wayland library came along, and runs
# `corvinet --once` there against the simulated sites on the loopback. Then
# the system service is set up with `--system` as root and run as its unit
# would run it, before and after its first start; the system unit's reload
# line reloads a running copy there, and the package
# is upgraded to a rebuilt one of a higher version, removed and purged, with
# the maintainer scripts' effects checked at each step: systemd does not run
# in a chroot, and none of them may fail for that.
#   tools/package-check.sh [build] [mirror]
# As root; the only network it uses is the Debian package mirror (default:
# the one apt uses here, else deb.debian.org). It takes a few minutes and
# about 300 MB in a temporary folder, so it is no part of the test suite;
# tests/packaging/debian_package.sh checks the packages themselves there.
# The build is one made as the packages are, without the tests and so
# without their hooks:
#   cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DCORVINET_TESTS=OFF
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

# The hooks come only with the tests (CORVINET_TESTS, on by default).
if ! grep -q '^CORVINET_TESTS:BOOL=OFF' "$build/CMakeCache.txt" 2>/dev/null \
   && ! grep -q '^CORVINET_TEST_HOOKS:BOOL=OFF' "$build/CMakeCache.txt" 2>/dev/null; then
  echo "package-check: $build takes the tests' hooks; make the packages from a build without the tests:" >&2
  echo "  cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DCORVINET_TESTS=OFF" >&2
  exit 1
fi

work=$(mktemp -d /var/tmp/corvinet-package-check.XXXXXX)
sim_pid=
service_pid=
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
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
# The same build packaged again as a later version, to upgrade to.
version=$(dpkg-deb -f "$deb" Version)
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/debs-rebuilt" \
   -D "CPACK_PACKAGE_VERSION=$version+rebuilt" >"$work/cpack-rebuilt.log" 2>&1) \
  || { cat "$work/cpack-rebuilt.log"; exit 1; }
rebuilt_deb=$(ls "$work"/debs-rebuilt/corvinet_*.deb)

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

step "the system service set up with --system, run as its unit runs it (no service manager in a chroot)"
# shellcheck source=../tests/packaging/unit_exec_line.sh
. "$root_dir/tests/packaging/unit_exec_line.sh"
system_unit=$work/root/usr/lib/systemd/system/corvinet.service
# The unit's lines with systemd's specifiers filled in as for a system unit.
unit_lines() { sed -n "s/^$1=//p" "$system_unit" | sed -e 's#%S#/var/lib#g' -e 's#%t#/run#g'; }
grep -E '^(ExecStart|Environment|RuntimeDirectory)' "$system_unit"
unit_environment=()
while IFS= read -r assignment; do unit_environment+=("$assignment"); done < <(unit_lines Environment)
unit_exec_words "$system_unit" ExecStart ""
for i in "${!exec_words[@]}"; do exec_words[i]=$(sed -e 's#%S#/var/lib#g' -e 's#%t#/run#g' <<<"${exec_words[i]}"); done
start_words=("${exec_words[@]}")
runtime_folder=/run/$(unit_lines RuntimeDirectory)
# The packaged program takes no stand-in for /var/lib from the environment.
mkdir -p "$work/root/srv/state"
in_root env CORVINET_TEST_STATE_ROOT=/srv/state corvinet --system --set check_t=5 >/dev/null 2>&1 || true
[ -e "$work/root/srv/state/corvinet" ] && fail "the packaged program took CORVINET_TEST_STATE_ROOT"
[ -f "$work/root/var/lib/corvinet/config.ini" ] || fail "the packaged --system did not work in /var/lib/corvinet"
# A user of the service's own, as DynamicUser picks one (61184-65519).
service_uid=61899
# What systemd does at the service's first start: the folder goes to
# /var/lib/private (root's, 0700) behind a link, and to the service's user.
first_start() {
  mkdir -p "$work/root/var/lib/private" && chmod 700 "$work/root/var/lib/private"
  mv "$work/root/var/lib/corvinet" "$work/root/var/lib/private/corvinet"
  ln -s private/corvinet "$work/root/var/lib/corvinet"
  chown -R "$service_uid:$service_uid" "$work/root/var/lib/private/corvinet"
  chmod 700 "$work/root/var/lib/private/corvinet"
}
# as_the_unit OUTPUT WORDS...: runs the words in the fresh system as the
# unit's user, with the unit's Environment lines and its runtime folder
# (named in RUNTIME_DIRECTORY, as systemd names it), in a
# mount namespace where /var/lib/private lets the service through to its
# own folder alone, as systemd's namespace for the unit does. It ends in the
# program itself (so that a subshell's $! is the program's PID): call it in
# a subshell.
as_the_unit() {
  local output=$1
  shift
  mkdir -p "$work/root$runtime_folder"
  chown "$service_uid:$service_uid" "$work/root$runtime_folder"
  chmod 700 "$work/root$runtime_folder"
  # shellcheck disable=SC2016 # the namespace's own script
  exec unshare --mount --propagation private sh -c '
    root=$1 hidden=$2 uid=$3; shift 3
    mkdir -p "$hidden" && mount --bind "$root/var/lib/private" "$hidden" &&
    mount -t tmpfs -o mode=0755 tmpfs "$root/var/lib/private" &&
    mkdir "$root/var/lib/private/corvinet" &&
    mount --bind "$hidden/corvinet" "$root/var/lib/private/corvinet" &&
    exec chroot "$root" setpriv --reuid="$uid" --regid="$uid" --clear-groups -- "$@"' \
    namespace "$work/root" "$work/hidden" "$service_uid" \
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 RUNTIME_DIRECTORY="$runtime_folder" \
    "${unit_environment[@]}" "$@" >"$output" 2>&1
}
for order in "before the first start" "after the first start"; do
  echo "-- $order"
  rm -rf "$work/root/var/lib/corvinet" "$work/root/var/lib/private"
  in_root corvinet --system --set user=demo check_t=10 log_size=64 zones=home.example \
    "check_host=$host" "service_host=$host" || fail "--system --set ended with status $? ($order)"
  [ "$order" = "after the first start" ] && first_start
  said=$(echo demo-password | in_root corvinet --system --set-password 2>&1) \
    || fail "--system --set-password ended with status $? ($order): $said"
  echo "$said"
  [ "$said" = "corvinet: the password is stored protected with the key /var/lib/corvinet/password.key" ] \
    || fail "--set-password did not say where the key went ($order)"
  [ "$order" = "before the first start" ] && first_start
  ls -ln "$work/root/var/lib/private/corvinet"
  # Nothing there is anyone's but the service user's, nor readable by others.
  foreign=$(find "$work/root/var/lib/private/corvinet" \( ! -uid "$service_uid" -o ! -gid "$service_uid" \
            -o -perm /077 \) -printf '%M %u:%g %p\n')
  [ -z "$foreign" ] || fail "the service's files are not its user's alone ($order): $foreign"
  # The ExecStart line with --once for --headless: one check and synchronisation.
  once_words=()
  for word in "${start_words[@]}"; do once_words+=("${word/#--headless/--once}"); done
  once_status=0
  (as_the_unit "$work/unit-once.out" "${once_words[@]}") || once_status=$?
  cat "$work/unit-once.out"
  echo "the ExecStart line with --once, as the unit's user: status $once_status"
  [ "$once_status" = 0 ] || fail "the unit's program ended with status $once_status ($order)"
  grep -q 'авторизация прошла успешно' "$work/unit-once.out" \
    || fail "the unit's program did not log on with the password ($order)"
done

step "a --system --set reaches the running service, and --system --status asks it"
# The ExecStart line itself, left running as the unit's user.
as_the_unit "$work/unit-service.out" "${start_words[@]}" &
service_pid=$!
for _ in $(seq 300); do
  grep -qs 'авторизация прошла успешно' "$work/unit-service.out" && break
  sleep 0.1
done
status_out=$(in_root corvinet --system --status 2>&1) || fail "--system --status ended with status $?: $status_out"
echo "$status_out"
[ -S "$work/root$runtime_folder/control" ] || fail "the service does not listen on $runtime_folder/control"
grep -q '^Ваш IP: ' <<<"$status_out" || fail "--system --status gave no address"
set_out=$(in_root corvinet --system --set zones=home.example,nas.example 2>&1) || fail "--system --set ended with $?"
[ -z "$set_out" ] || fail "--system --set with the service running said: $set_out"
for _ in $(seq 100); do
  grep -q 'nas.example' "$work/unit-service.out" && break
  sleep 0.1
done
grep -q 'nas.example' "$work/unit-service.out" || fail "the running service did not take the new zone"
kill "$service_pid" 2>/dev/null; wait "$service_pid" || true
service_pid=
cat "$work/unit-service.out"
none_status=0
none_out=$(in_root corvinet --system --status 2>&1) || none_status=$?
echo "with the service stopped: status $none_status: $none_out"
[ "$none_status" = 3 ] || fail "--system --status without the service ended with $none_status"

step "systemctl reload: the system unit's ExecReload line, run as systemd runs it, with corvinet installed alone"
unit=$work/root/usr/lib/systemd/system/corvinet.service
reload_line=$(grep '^ExecReload=' "$unit")
echo "$reload_line"
echo "procps (/bin/kill) in the fresh system: $(in_root dpkg-query -W -f '${db:Status-Abbrev}' procps 2>/dev/null \
  | grep -q '^ii' && echo installed || echo "not installed")"
for other in user/corvinet.service system/corvinet@.service; do
  [ "$(grep '^ExecReload=' "$work/root/usr/lib/systemd/$other")" = "$reload_line" ] \
    || fail "$other reloads otherwise: $(grep '^ExecReload=' "$work/root/usr/lib/systemd/$other")"
done
# A copy with no automatic check: after the reload it checks at once.
mkdir -p "$work/root/srv/reload"
in_root corvinet --dir /srv/reload --set user=demo check_t=0 log_size=64 zones=home.example \
  "check_host=$host" "service_host=$host" >/dev/null
chroot "$work/root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
  corvinet --headless --dir /srv/reload >"$work/reload.out" 2>&1 &
service_pid=$!
for _ in $(seq 300); do
  grep -q 'check_t> is 0' "$work/reload.out" && break
  sleep 0.1
done
grep -q 'check_t> is 0' "$work/reload.out" || fail "the copy did not start: $(cat "$work/reload.out")"
sed -i 's#<check_t>0</check_t>#<check_t>10</check_t>#' "$work/root/srv/reload/config.ini"
unit_exec_words "$unit" ExecReload "$service_pid"
reload_status=0
in_root env MAINPID="$service_pid" "${exec_words[@]}" || reload_status=$?
echo "the ExecReload line: status $reload_status"
[ "$reload_status" = 0 ] || fail "the ExecReload line ended with status $reload_status"
for _ in $(seq 600); do
  grep -q 'Ваш IP' "$work/reload.out" && break
  sleep 0.1
done
kill "$service_pid" && wait "$service_pid" || true
service_pid=
cat "$work/reload.out"
grep -q 'Ваш IP' "$work/reload.out" || fail "the running copy did not take the settings at the reload"

# What the system units keep, as after the service's first start (the
# dynamic user's folder in private/ and the link to it), unless the steps
# above made it.
if [ ! -e "$work/root/var/lib/corvinet" ]; then
  mkdir -p -m 700 "$work/root/var/lib/private/corvinet"
  ln -s private/corvinet "$work/root/var/lib/corvinet"
  echo '<user>demo</user>' >"$work/root/var/lib/private/corvinet/config.ini"
fi
# An instance as an earlier release kept it, inside the plain unit's folder
# after its first start: the upgrade moves it beside it.
mkdir -p -m 700 "$work/root/var/lib/private/corvinet/home"
echo '<user>home</user>' >"$work/root/var/lib/private/corvinet/home/config.ini"
state_kept() {
  [ -f "$work/root/var/lib/corvinet/config.ini" ] && [ -d "$work/root/var/lib/private/corvinet" ] \
    || fail "the service's state is gone after $1"
}
package_state() { in_root dpkg-query -W -f '${Version} ${db:Status-Abbrev}' corvinet 2>/dev/null || echo "not known"; }
# apt_step WHAT APT-GET-ARGUMENTS...: runs apt-get in the fresh system; the
# maintainer scripts run in it, and none may fail.
apt_step() {
  local what=$1 end=0
  shift
  in_root apt-get -y -q "$@" >"$work/$what.log" 2>&1 || end=$?
  tail -n 2 "$work/$what.log"
  echo "$what: status $end; corvinet: $(package_state)"
  [ "$end" = 0 ] || fail "the $what failed: $(cat "$work/$what.log")"
}
wants=$work/root/etc/systemd/system/multi-user.target.wants

step "the maintainer scripts: nothing enabled at install; upgrade to $(basename "$rebuilt_deb")"
[ -e "$wants/corvinet.service" ] && fail "the install enabled the system unit"
[ -e "$work/root/etc/systemd/user/default.target.wants/corvinet.service" ] && fail "the install enabled the user unit"
[ -n "$(ls "$work/root/var/lib/systemd/deb-systemd-helper-enabled" 2>/dev/null | grep corvinet)" ] \
  || fail "postinst recorded no unit state for deb-systemd-helper"
cp "$rebuilt_deb" "$work/root/tmp/"
apt_step upgrade install "/tmp/$(basename "$rebuilt_deb")"
[ "$(package_state)" = "$version+rebuilt ii " ] || fail "after the upgrade corvinet is $(package_state)"
state_kept "the upgrade"
[ -L "$work/root/var/lib/corvinet@home" ] && [ "$(cat "$work/root/var/lib/corvinet@home/config.ini")" = '<user>home</user>' ] \
  && [ ! -e "$work/root/var/lib/private/corvinet/home" ] || fail "the upgrade did not move the earlier instance's folder"

step "apt-get remove corvinet"
apt_step removal remove corvinet
[ -e "$work/root/usr/bin/corvinet" ] && fail "the removal left /usr/bin/corvinet"
state_kept "the removal"

step "apt-get purge corvinet"
apt_step purge purge corvinet
for path in /var/lib/corvinet /var/lib/private/corvinet /var/lib/corvinet@home /var/lib/private/corvinet@home; do
  if [ -e "$work/root$path" ] || [ -L "$work/root$path" ]; then fail "the purge left $path"; fi
done
[ -z "$(ls "$work/root/var/lib/systemd/deb-systemd-helper-enabled" 2>/dev/null | grep corvinet)" ] \
  || fail "the purge left deb-systemd-helper's state of the units"
echo "left in /var/lib: $(ls "$work/root/var/lib" | tr '\n' ' ')"

echo
if [ "$failed" = 0 ]; then echo "package-check: passed"; else echo "package-check: FAILED"; fi
exit "$failed"
