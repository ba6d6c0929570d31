#!/usr/bin/env bash
# `cmake --install` puts the units (user, system, and the system template for
# several accounts) where systemd looks for them, naming the installed
# program, and systemd-analyze verify finds nothing to say about them (its
# Documentation= check also finds the installed manual page). Each unit's
# reload line, run as systemd runs it, sends SIGHUP to the main process, with
# nothing but what every Debian system has.
#   systemd_units.sh build
set -euo pipefail
build=$1
command -v systemd-analyze >/dev/null || { echo "systemd-analyze is not installed"; exit 77; }
# shellcheck source-path=SCRIPTDIR source=unit_exec_line.sh
. "$(dirname "$0")/unit_exec_line.sh"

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
    *) want="ExecStart=$prefix/bin/corvinet --headless --dir %S/corvinet@%i" ;;
  esac
  [ "$exec_line" = "$want" ] || { echo "FAIL: $unit_file: $exec_line, expected $want"; status=1; continue; }
  echo "ok: $unit_file"
done

# An instance of the longest name systemd takes (238 characters): its
# folders are named after it, and its socket fits however long their paths.
longest=$root/corvinet@$(printf 'n%.0s' $(seq 238)).service
cp "$prefix/lib/systemd/system/corvinet@.service" "$longest"
if ! out=$(XDG_RUNTIME_DIR=$root/run systemd-analyze verify "$longest" 2>&1) || [ -n "$out" ]; then
  echo "FAIL: an instance of a 238-character name: $out"
  status=1
else
  echo "ok: an instance of a 238-character name"
fi

# The hardening the system units promise; a typo in a key is only a warning
# above, a key dropped would pass unnoticed. The template's instances each
# keep to their own folder beside the plain unit's, and each listens in a
# runtime folder of its own (systemd names it in $RUNTIME_DIRECTORY), where
# root's --system=NAME --set and --status reach it; none points the program
# at a runtime folder of another kind.
check_settings() {
  local unit_file=$1; shift
  for setting in DynamicUser=yes NoNewPrivileges=yes ProtectSystem=strict ProtectHome=yes PrivateTmp=yes \
                 "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX AF_NETLINK" SystemCallFilter=@system-service "$@"; do
    grep -qx -- "$setting" "$prefix/lib/systemd/system/$unit_file" || { echo "FAIL: $unit_file lacks $setting"; status=1; }
  done
}
check_settings corvinet.service StateDirectory=corvinet WorkingDirectory=%S/corvinet Environment=XDG_CONFIG_HOME=%S \
  RuntimeDirectory=corvinet RuntimeDirectoryMode=0700
check_settings corvinet@.service StateDirectory=corvinet@%i WorkingDirectory=%S/corvinet@%i \
  Environment=XDG_CONFIG_HOME=%S/corvinet@%i RuntimeDirectory=corvinet@%i RuntimeDirectoryMode=0700
for unit_file in corvinet.service corvinet@.service; do
  if grep -q '^Environment=XDG_RUNTIME_DIR' "$prefix/lib/systemd/system/$unit_file"; then
    echo "FAIL: $unit_file sets XDG_RUNTIME_DIR, where the program looks for a folder of its user's"
    status=1
  fi
done

# `systemctl reload`: the line runs with the main process's PID in $MAINPID
# (and in place of a word $MAINPID). A stand-in main process says whether
# SIGHUP came; one that never gets it ends after a minute.
for unit_file in user/corvinet.service system/corvinet.service system/corvinet@.service; do
  unit=$prefix/lib/systemd/$unit_file
  rm -f "$root/main.pid" "$root/main.out"
  # shellcheck disable=SC2016 # the stand-in's own script
  timeout 60 bash -c 'trap "echo SIGHUP; exit 0" HUP; echo $$ >"$1.tmp"; mv "$1.tmp" "$1"; while :; do sleep 0.1; done' \
    main "$root/main.pid" >"$root/main.out" 2>&1 &
  main=$!
  until [ -s "$root/main.pid" ] || ! kill -0 "$main" 2>/dev/null; do sleep 0.05; done
  main_pid=$(cat "$root/main.pid" 2>/dev/null || true)
  if [ -z "$main_pid" ] || ! unit_exec_words "$unit" ExecReload "$main_pid"; then
    echo "FAIL: $unit_file: no reload to try"
    status=1
    wait "$main" || true
    continue
  fi
  reload_status=0
  reload_out=$(env -i MAINPID="$main_pid" PATH=/usr/sbin:/usr/bin:/sbin:/bin "${exec_words[@]}" 2>&1) || reload_status=$?
  wait "$main" || true
  if [ "$reload_status" != 0 ] || [ "$(cat "$root/main.out")" != SIGHUP ]; then
    echo "FAIL: $unit_file: its ExecReload line (${exec_words[*]}) ended with $reload_status: $reload_out;" \
         "the main process said: $(cat "$root/main.out")"
    status=1
    continue
  fi
  # Not procps' /bin/kill, which a minimal system lacks: the program the line
  # runs comes from an essential package, or it is corvinet itself.
  program=${exec_words[0]}
  if [ "$program" != "$prefix/bin/corvinet" ] && command -v dpkg-query >/dev/null; then
    package=$(dpkg -S "$program" 2>/dev/null | grep -v '^diversion ' | head -n 1 | cut -d: -f1 || true)
    essential=$(dpkg-query -W -f '${Essential}' "$package" 2>/dev/null || true)
    [ "$essential" = yes ] || { echo "FAIL: $unit_file reloads with $program (${package:-no package}), not essential"; status=1; continue; }
  fi
  echo "ok: $unit_file reloads with ${exec_words[*]}"
done
exit "$status"
