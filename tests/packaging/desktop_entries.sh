#!/usr/bin/env bash
# desktop-file-validate on the menu entry and on the autostart entry that
# `corvinet --autostart on --dir DIR` writes for a folder whose name the Exec
# line must quote (the program's own tests validate the plain entry). Any
# hint counts as a failure: the validator exits 0 on hints, which is how two
# main categories slipped in.
#   desktop_entries.sh build/packaging/example.corvinet.corvinet.desktop build/corvinet
set -euo pipefail
entry=$1
program=$2
command -v desktop-file-validate >/dev/null || { echo "desktop-file-validate is not installed"; exit 77; }

status=0
validate() {
  local out
  out=$(desktop-file-validate "$1" 2>&1) || true
  if [ -n "$out" ]; then
    echo "FAIL: $1:"
    echo "$out"
    status=1
  else
    echo "ok: $1"
  fi
}

validate "$entry"

home=$(mktemp -d)
run_fails() {
  echo "FAIL: $1:"
  cat "$home/out"
  exit 1
}
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config QT_QPA_PLATFORM=offscreen
autostart=$XDG_CONFIG_HOME/autostart/corvinet.desktop
mkdir -p "$home/my \$zones"
timeout 10 "$program" --autostart on --dir "$home/my \$zones" </dev/null >"$home/out" 2>&1 || run_fails "--autostart on"
[ -f "$autostart" ] || { echo "FAIL: --autostart on wrote no $autostart"; exit 1; }
cp "$autostart" "$home/out"
grep -q '^Exec=.*my \\\\\$zones' "$autostart" || run_fails "the folder is not in the Exec line"
validate "$autostart"
timeout 10 "$program" --autostart off </dev/null >"$home/out" 2>&1 || run_fails "--autostart off"
[ ! -e "$autostart" ] || { echo "FAIL: --autostart off left $autostart"; exit 1; }
exit "$status"
