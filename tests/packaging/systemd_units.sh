#!/usr/bin/env bash
# `cmake --install` puts the units (user, system, and the system template for
# several accounts) where systemd looks for them, naming the installed
# program, and systemd-analyze verify finds nothing to say about them (its
# Documentation= check also finds the installed manual page).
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
for unit_file in user/corvinet.service system/corvinet.service system/corvinet@.service; do
  kind=${unit_file%%/*}
  unit=$prefix/lib/systemd/$unit_file
  [ -f "$unit" ] || { echo "FAIL: no $unit"; status=1; continue; }
  args=()
  [ "$kind" = user ] && args=(--user)
  checked=$unit
  if [[ $unit_file == *@.service ]]; then
    # An instance, so that its specifiers are filled in as systemd will.
    checked=$root/corvinet@home.service
    cp "$unit" "$checked"
  fi
  if ! out=$(XDG_RUNTIME_DIR=$root/run systemd-analyze "${args[@]}" verify "$checked" 2>&1); then
    echo "FAIL: $unit_file:"
    echo "$out"
    status=1
    continue
  fi
  [ -z "$out" ] || { echo "FAIL: $unit_file has warnings:"; echo "$out"; status=1; continue; }
  grep -qx 'Type=notify' "$unit" || { echo "FAIL: $unit_file is not Type=notify"; status=1; }
  exec_line=$(grep '^ExecStart=' "$unit")
  case $unit_file in
    user/*) want="ExecStart=$prefix/bin/corvinet --headless --dir %E/corvinet" ;;
    system/corvinet.service) want="ExecStart=$prefix/bin/corvinet --headless --dir %S/corvinet" ;;
    *) want="ExecStart=$prefix/bin/corvinet --headless --dir %S/corvinet/%i" ;;
  esac
  [ "$exec_line" = "$want" ] || { echo "FAIL: $unit_file: $exec_line, expected $want"; status=1; continue; }
  echo "ok: $unit_file"
done

# The hardening the system units promise; a typo in a key is only a warning
# above, a key dropped would pass unnoticed. The template's instances each
# keep to their own folder.
check_settings() {
  local unit_file=$1; shift
  for setting in DynamicUser=yes NoNewPrivileges=yes ProtectSystem=strict ProtectHome=yes PrivateTmp=yes \
                 "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX AF_NETLINK" SystemCallFilter=@system-service "$@"; do
    grep -qx -- "$setting" "$prefix/lib/systemd/system/$unit_file" || { echo "FAIL: $unit_file lacks $setting"; status=1; }
  done
}
check_settings corvinet.service StateDirectory=corvinet WorkingDirectory=%S/corvinet Environment=XDG_CONFIG_HOME=%S
check_settings corvinet@.service StateDirectory=corvinet/%i WorkingDirectory=%S/corvinet/%i \
  Environment=XDG_CONFIG_HOME=%S/corvinet/%i
exit "$status"
