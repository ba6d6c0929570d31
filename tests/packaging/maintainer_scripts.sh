#!/usr/bin/env bash
# The package's maintainer scripts, run as dpkg runs them for each step of
# install, upgrade, remove and purge, with systemd running and without it (a
# chroot): which helpers they call, that they never fail, not even when every
# helper does, and what a purge leaves of the system units' state. systemd,
# deb-systemd-helper and deb-systemd-invoke are stand-ins that write down
# their arguments; /run and /var/lib are empty file systems of a private mount
# namespace, so nothing of this machine is read or removed.
#   maintainer_scripts.sh res/debian
set -euo pipefail
scripts=$(cd "$1" && pwd)

if [ "${CORVINET_IN_NAMESPACE:-}" != 1 ]; then
  command -v unshare >/dev/null || { echo "unshare is not installed"; exit 77; }
  [ -x /usr/bin/deb-systemd-helper ] || { echo "no /usr/bin/deb-systemd-helper (init-system-helpers), which postrm looks for"; exit 77; }
  namespace=(unshare --mount)
  [ "$(id -u)" -eq 0 ] || namespace=(unshare --user --map-root-user --mount)
  if ! "${namespace[@]}" true 2>/dev/null; then
    echo "no private mount namespace here (user namespaces are off): not run"
    exit 77
  fi
  CORVINET_IN_NAMESPACE=1 exec "${namespace[@]}" "$0" "$@"
fi

# From here on /run and /var/lib are this test's own.
mount -t tmpfs corvinet-run /run
mount -t tmpfs corvinet-state /var/lib
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
for tool in systemctl deb-systemd-helper deb-systemd-invoke; do
  cat >"$work/bin/$tool" <<'EOF'
#!/bin/sh
echo "${0##*/} $*" >>"$CALLS"
case " $* " in
  *" debian-installed "*) exit "${DEBIAN_INSTALLED:-1}" ;;
  *" was-enabled "*) exit "${WAS_ENABLED:-1}" ;;
esac
exit "${TOOL_STATUS:-0}"
EOF
  chmod 755 "$work/bin/$tool"
done

# The state the system unit and an instance of the template leave: before
# the service's first start plain folders; after it, systemd's links into
# private/ for the dynamic users. An earlier release kept the instance inside
# the system unit's folder. Beside them what is not the package's.
make_state() {
  rm -rf /var/lib/corvinet /var/lib/corvinet@home /var/lib/private /var/lib/corvinet-other "${DPKG_ROOT_FOLDER:?}"
  mkdir -p /var/lib/private/other /var/lib/corvinet-other "$DPKG_ROOT_FOLDER/var/lib/corvinet"
  local instance=/var/lib/corvinet@home
  case $1 in
    started)
      mkdir -p /var/lib/private/corvinet /var/lib/private/corvinet@home
      ln -s private/corvinet /var/lib/corvinet
      ln -s private/corvinet@home /var/lib/corvinet@home ;;
    fresh) mkdir -p /var/lib/corvinet /var/lib/corvinet@home ;;
    earlier-started)
      mkdir -p /var/lib/private/corvinet/home
      ln -s private/corvinet /var/lib/corvinet
      instance=/var/lib/corvinet/home ;;
    earlier-fresh)
      mkdir -p /var/lib/corvinet/home
      instance=/var/lib/corvinet/home ;;
  esac
  mkdir -p "$instance/corvinet"
  echo '<user>me</user>' >/var/lib/corvinet/config.ini
  echo '<user>home</user>' >"$instance/config.ini"
  echo key >"$instance/corvinet/password.key"
}
DPKG_ROOT_FOLDER=$work/dpkg-root

# What is there, a link with where it leads.
state_left() {
  local path
  for path in /var/lib/corvinet /var/lib/private/corvinet /var/lib/corvinet/home /var/lib/corvinet@home \
              /var/lib/private/corvinet@home /var/lib/private/other /var/lib/corvinet-other \
              "$DPKG_ROOT_FOLDER/var/lib/corvinet"; do
    if [ -L "$path" ]; then
      echo "${path/#$DPKG_ROOT_FOLDER/DPKG_ROOT} -> $(readlink "$path")"
    elif [ -e "$path" ]; then
      echo "${path/#$DPKG_ROOT_FOLDER/DPKG_ROOT}"
    fi
  done
}

status=0
# check NAME SYSTEMD(running|absent) STATE(fresh|started) ENV SCRIPT ARGS -- EXPECTED-CALLS... -- EXPECTED-STATE...
check() {
  local name=$1 systemd=$2 layout=$3 environment=$4 script=$5 args=$6
  shift 6
  local want_calls=() want_state=()
  [ "$1" = -- ] && shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do want_calls+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  want_state=("$@")
  rm -rf /run/systemd
  [ "$systemd" = running ] && mkdir -p /run/systemd/system
  make_state "$layout"
  : >"$work/calls"
  local end=0 output
  # shellcheck disable=SC2086 # ENV and ARGS are lists of words
  output=$(cd / && env -i PATH="$work/bin:/usr/sbin:/usr/bin:/sbin:/bin" CALLS="$work/calls" $environment \
           "$scripts/$script" $args 2>&1) || end=$?
  local calls left
  calls=$(cat "$work/calls")
  left=$(state_left)
  local want_calls_text want_state_text
  want_calls_text=$(printf '%s\n' "${want_calls[@]+"${want_calls[@]}"}" | sed '/^$/d')
  want_state_text=$(printf '%s\n' "${want_state[@]+"${want_state[@]}"}" | sed '/^$/d')
  if [ "$end" != 0 ]; then
    echo "FAIL: $name: $script $args ended with status $end: $output"
    status=1
  elif [ "$calls" != "$want_calls_text" ]; then
    echo "FAIL: $name: $script $args: the calls expected (-) and made (+):"
    diff -u <(echo "$want_calls_text") <(echo "$calls") | tail -n +3
    status=1
  elif [ "$left" != "$want_state_text" ]; then
    echo "FAIL: $name: $script $args: the state expected (-) and left (+):"
    diff -u <(echo "$want_state_text") <(echo "$left") | tail -n +3
    status=1
  else
    echo "ok: $name"
  fi
}

others=(/var/lib/private/other /var/lib/corvinet-other DPKG_ROOT/var/lib/corvinet)
all_state=("/var/lib/corvinet -> private/corvinet" /var/lib/private/corvinet "/var/lib/corvinet@home -> private/corvinet@home"
           /var/lib/private/corvinet@home "${others[@]}")
fresh_state=(/var/lib/corvinet /var/lib/corvinet@home "${others[@]}")
not_installed=("deb-systemd-helper debian-installed corvinet.service"
               "deb-systemd-helper update-state corvinet.service"
               "deb-systemd-helper --user debian-installed corvinet.service"
               "deb-systemd-helper --user update-state corvinet.service")
# Installed before, and enabled by the administrator: the enabling is kept.
enabled=("deb-systemd-helper debian-installed corvinet.service"
         "deb-systemd-helper unmask corvinet.service"
         "deb-systemd-helper --quiet was-enabled corvinet.service"
         "deb-systemd-helper enable corvinet.service"
         "deb-systemd-helper update-state corvinet.service"
         "deb-systemd-helper --user debian-installed corvinet.service"
         "deb-systemd-helper --user unmask corvinet.service"
         "deb-systemd-helper --quiet --user was-enabled corvinet.service"
         "deb-systemd-helper --user enable corvinet.service"
         "deb-systemd-helper --user update-state corvinet.service")
was_enabled="DEBIAN_INSTALLED=0 WAS_ENABLED=0"

check "a first install in a chroot records the units' state, enables and starts nothing" \
  absent fresh "" postinst "configure" -- "${not_installed[@]}" -- "${fresh_state[@]}"
check "a first install under systemd makes it read the units, starts nothing" \
  running fresh "" postinst "configure" -- "${not_installed[@]}" "systemctl --system daemon-reload" -- "${fresh_state[@]}"
check "an upgrade under systemd restarts the service, its instances and the users' copies where they run" \
  running started "$was_enabled" postinst "configure 1.0" -- "${enabled[@]}" "systemctl --system daemon-reload" \
  "deb-systemd-invoke try-restart corvinet.service corvinet@*.service" "deb-systemd-invoke --user restart corvinet.service" \
  -- "${all_state[@]}"
check "an upgrade in a chroot keeps the enabling and restarts nothing" \
  absent started "$was_enabled" postinst "configure 1.0" -- "${enabled[@]}" -- "${all_state[@]}"
check "a failed upgrade put back restarts what runs again" \
  running started "$was_enabled" postinst "abort-upgrade 1.1" -- "${enabled[@]}" "systemctl --system daemon-reload" \
  "deb-systemd-invoke try-restart corvinet.service corvinet@*.service" "deb-systemd-invoke --user restart corvinet.service" \
  -- "${all_state[@]}"
check "another package's root (DPKG_ROOT) is left to its own systemd" \
  running started "$was_enabled DPKG_ROOT=$DPKG_ROOT_FOLDER" postinst "configure 1.0" \
  -- "${enabled[@]:0:5}" -- "${all_state[@]}"
check "an upgrade leaves the services running until the new program is in place" \
  running started "" prerm "upgrade 1.1" -- -- "${all_state[@]}"
check "a removal stops the service, its instances and the users' copies" \
  running started "" prerm "remove" -- "deb-systemd-invoke stop corvinet.service corvinet@*.service" \
  "deb-systemd-invoke --user stop corvinet.service" -- "${all_state[@]}"
check "a removal in a chroot stops nothing" absent started "" prerm "remove" -- -- "${all_state[@]}"
check "a removal makes systemd forget the units and keeps the state" \
  running started "" postrm "remove" -- "systemctl --system daemon-reload" "systemctl --global daemon-reload" \
  -- "${all_state[@]}"
check "a purge after the service ran removes its state, the dynamic user's folder too" \
  absent started "" postrm "purge" -- "deb-systemd-helper purge corvinet.service" \
  "deb-systemd-helper --user purge corvinet.service" -- "${others[@]}"
check "a purge before the service ever ran removes the settings written for it" \
  running fresh "" postrm "purge" -- "deb-systemd-helper purge corvinet.service" \
  "deb-systemd-helper --user purge corvinet.service" -- /var/lib/private/other /var/lib/corvinet-other \
  DPKG_ROOT/var/lib/corvinet
check "a purge in another package's root (DPKG_ROOT) removes the state there" \
  absent started "DPKG_ROOT=$DPKG_ROOT_FOLDER" postrm "purge" -- "deb-systemd-helper purge corvinet.service" \
  -- "${all_state[@]:0:6}"

# The instances of an earlier release move out of the system unit's folder
# at the upgrade, before they are restarted, and their settings go with them.
check "an upgrade moves an instance that has run out of the system unit's folder" \
  absent earlier-started "" postinst "configure 1.0" -- "${not_installed[@]}" -- "${all_state[@]}"
[ "$(cat /var/lib/corvinet@home/config.ini 2>/dev/null)" = '<user>home</user>' ] \
  || { echo "FAIL: the moved instance lost its settings"; status=1; }
check "an upgrade moves an instance that never ran out of the system unit's folder" \
  absent earlier-fresh "" postinst "configure 1.0" -- "${not_installed[@]}" -- "${fresh_state[@]}"
[ -f /var/lib/corvinet@home/corvinet/password.key ] || { echo "FAIL: the moved instance lost its key"; status=1; }
check "a purge after an earlier release's instances ran removes them too" \
  absent earlier-started "" postrm "purge" -- "deb-systemd-helper purge corvinet.service" \
  "deb-systemd-helper --user purge corvinet.service" -- "${others[@]}"

# Whatever the helpers answer, dpkg never sees a script fail.
for step in "postinst configure" "postinst configure 1.0" "postinst abort-remove" "prerm remove" "prerm upgrade 1.1" \
            "postrm remove" "postrm purge" "postrm upgrade 1.1"; do
  for systemd in running absent; do
    rm -rf /run/systemd
    [ "$systemd" = running ] && mkdir -p /run/systemd/system
    make_state earlier-started
    end=0
    # shellcheck disable=SC2086 # the script's arguments
    output=$(cd / && env -i PATH="$work/bin:/usr/sbin:/usr/bin:/sbin:/bin" CALLS="$work/calls" TOOL_STATUS=1 \
             DEBIAN_INSTALLED=0 WAS_ENABLED=0 "$scripts/${step%% *}" ${step#* } 2>&1) || end=$?
    if [ "$end" != 0 ]; then
      echo "FAIL: $step with every helper failing, systemd $systemd: status $end: $output"
      status=1
    fi
  done
done
[ "$status" = 0 ] && echo "ok: no script fails when every helper does"
exit "$status"
