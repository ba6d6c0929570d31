#!/usr/bin/env bash
# `cmake --install` puts both units where systemd looks for them, naming the
# installed program, and systemd-analyze verify finds nothing to say about
# them (its Documentation= check also finds the installed manual page).
#   systemd_units.sh build
set -euo pipefail
build=$1
command -v systemd-analyze >/dev/null || { echo "systemd-analyze is not installed"; exit 77; }

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
prefix=$root/usr
cmake --install "$build" --prefix "$prefix" >"$root/install.log" || { cat "$root/install.log"; exit 1; }
export MANPATH=$prefix/share/man
mkdir -m 700 "$root/run"

status=0
for kind in user system; do
  unit=$prefix/lib/systemd/$kind/corvinet.service
  [ -f "$unit" ] || { echo "FAIL: no $unit"; status=1; continue; }
  args=()
  [ "$kind" = user ] && args=(--user)
  if ! out=$(XDG_RUNTIME_DIR=$root/run systemd-analyze "${args[@]}" verify "$unit" 2>&1); then
    echo "FAIL: $kind unit:"
    echo "$out"
    status=1
    continue
  fi
  [ -z "$out" ] || { echo "FAIL: $kind unit has warnings:"; echo "$out"; status=1; continue; }
  exec_line=$(grep '^ExecStart=' "$unit")
  case $kind in
    user) want="ExecStart=$prefix/bin/corvinet --headless --dir %E/corvinet" ;;
    system) want="ExecStart=$prefix/bin/corvinet --headless --dir %S/corvinet" ;;
  esac
  [ "$exec_line" = "$want" ] || { echo "FAIL: $kind unit: $exec_line, expected $want"; status=1; continue; }
  echo "ok: $kind unit"
done

# The hardening the system unit promises; a typo in a key is only a warning
# above, a key dropped would pass unnoticed.
system_unit=$prefix/lib/systemd/system/corvinet.service
for setting in DynamicUser=yes StateDirectory=corvinet NoNewPrivileges=yes ProtectSystem=strict ProtectHome=yes \
               PrivateTmp=yes "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX" Environment=XDG_CONFIG_HOME=%S; do
  grep -qx -- "$setting" "$system_unit" || { echo "FAIL: the system unit lacks $setting"; status=1; }
done
exit "$status"
