#!/usr/bin/env bash
# The window on a real X desktop: Xvfb, a window manager (openbox), a
# notification area (trayer) and a notification daemon (dunst) on a bus of
# the check's own, against the simulator. Checks that the window hides into
# the tray, that a balloon reaches dunst, that the icon comes back on a
# replaced tray and restores the window from a double click there, that a
# window restored from the taskbar meanwhile stays on the screen, and that
# a second start brings the minimised window forward and ends with status 3.
#
#   tools/desktop-check.sh        (BUILD_DIR, default build, holds the program)
#
# Needs: xvfb openbox trayer dunst xdotool x11-utils dbus (Debian packages;
# not needed by the build or the test suite). The result goes into
# docs/desktop-check.md by hand.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${BUILD_DIR:-build}
for tool in Xvfb openbox trayer dunst dunstctl xdotool xwininfo xprop dbus-daemon; do
  command -v "$tool" >/dev/null || { echo "desktop-check: $tool is missing" >&2; exit 2; }
done

work=$(mktemp -d /tmp/corvinet-desktop.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
failed=0
check() { # name, then the command that must succeed
  local name=$1; shift
  if "$@"; then echo "PASS $name"; else echo "FAIL $name"; failed=1; fi
}
wait_for() { # tries, then the command
  local tries=$1; shift
  for _ in $(seq 1 "$tries"); do "$@" && return 0; sleep 0.2; done
  return 1
}

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >xvfb.log 2>&1 & pids+=($!)
export DISPLAY=$display
wait_for 50 xwininfo -root >/dev/null 2>&1 || { echo "desktop-check: Xvfb did not start" >&2; exit 2; }
cat >bus.conf <<CONF
<busconfig><type>session</type><listen>unix:dir=$work</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
CONF
dbus-daemon --config-file="$work/bus.conf" --nofork --print-address=1 >bus.address 2>bus.log & pids+=($!)
wait_for 50 test -s bus.address
export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 bus.address)
openbox >openbox.log 2>&1 & pids+=($!)
trayer --edge bottom --align right --widthtype pixel --width 120 --height 24 >trayer.log 2>&1 & trayer_pid=$!
dunst >dunst.log 2>&1 & pids+=($!)
wait_for 50 dunstctl is-paused >/dev/null 2>&1

"$root/$build/corvinet-sim" --port 0 --zones home.example,nas.example >sim.out 2>&1 & pids+=($!)
wait_for 50 grep -q 'listening on' sim.out
host=$(sed -n 's/.*listening on \([0-9.:]*\).*/\1/p' sim.out | head -n 1)
printf '<user>demo</user>\r\n<pwd>demo-password</pwd>\r\n<check_t>1</check_t>\r\n<notyfy_t>5</notyfy_t>\r\n<hide>1</hide>\r\n<log_size>64</log_size>\r\n<zone0>home.example</zone0>\r\n<zone1>nas.example</zone1>\r\n<check_host>%s</check_host>\r\n<service_host>%s</service_host>' \
  "$host" "$host" >config.ini

# The program's X client: the id of its main window with the per-client
# bits cleared (the server hands each client ids under one base).
client_base() {
  local id
  id=$(xdotool search --name '^Dynamic Corvinet' 2>/dev/null | head -n 1)
  [ -n "$id" ] && echo $((id & ~0x1fffff))
}
# The ids of every window under the running trayer's own.
trayer_windows() {
  local top
  for top in $(xdotool search --pid "$trayer_pid" 2>/dev/null); do
    xwininfo -tree -id "$top" 2>/dev/null | grep -o '0x[0-9a-f]\+'
  done
}
# The icon window the program docked into trayer: a window of the
# program's own client inside trayer's tree, not a name anywhere.
docked_icon() {
  local base id
  base=$(client_base) || return 1
  for id in $(trayer_windows); do
    if [ $((id & ~0x1fffff)) = "$base" ]; then echo "$id"; return 0; fi
  done
  return 1
}
tray_icon() { docked_icon >/dev/null; }
# The main window's state as the window manager keeps it (ICCCM WM_STATE):
# Normal on the desktop, Iconic minimised on the taskbar, Withdrawn (or
# none) once hidden into the tray.
window_state() {
  local id state
  id=$(xdotool search --name '^Dynamic Corvinet' 2>/dev/null | head -n 1)
  [ -n "$id" ] || return 1
  state=$(xprop -id "$id" WM_STATE 2>/dev/null | sed -n 's/.*window state: *//p')
  echo "${state:-Withdrawn}"
}
window_shown() { [ "$(window_state)" = Normal ]; }
window_minimised() { [ "$(window_state)" = Iconic ]; }
window_on_taskbar() { case $(window_state) in Normal | Iconic) return 0 ;; esac; return 1; }
window_in_tray() { [ "$(window_state)" = Withdrawn ] && tray_icon; }
double_click_icon() {
  local icon
  icon=$(docked_icon) || return 1
  xdotool mousemove --window "$icon" 4 4 click --repeat 2 --delay 60 1
}

XDG_CONFIG_HOME="$work/xdg" XDG_RUNTIME_DIR="$work" "$root/$build/corvinet" --dir "$work" >program.out 2>&1 & program=$!
pids+=($program)
check "the window goes into the tray at the first tick" wait_for 150 window_in_tray
check "its icon is in the notification area" wait_for 150 tray_icon
check "a balloon reached dunst" wait_for 150 bash -c "dunstctl history | grep -q 'Dynamic Corvinet'"

kill "$trayer_pid"; wait "$trayer_pid" 2>/dev/null
check "without a notification area the window waits on the taskbar" wait_for 50 window_on_taskbar
trayer --edge bottom --align right --widthtype pixel --width 120 --height 24 >>trayer.log 2>&1 & trayer_pid=$!
pids+=($trayer_pid)
check "with the new area it goes back into the tray" wait_for 50 window_in_tray
check "its icon is on the new area" wait_for 150 tray_icon
# A user whose double click fell while the icon was being docked afresh
# clicks again: three tries, each on the icon docked then.
restore_from_icon() {
  for try in 1 2 3; do
    double_click_icon && wait_for 15 window_shown && return 0
    echo "  (double click $try did not restore the window)"
  done
  return 1
}
check "a double click on the new icon restores the window" restore_from_icon

# Taken from the taskbar while there is no area, the window is the user's:
# a new area leaves it on the screen.
main_window() { xdotool search --name '^Dynamic Corvinet' 2>/dev/null | head -n 1; }
xdotool windowactivate --sync "$(main_window)" key alt+F4 >/dev/null 2>&1
check "closed, it goes into the tray" wait_for 50 window_in_tray
kill "$trayer_pid"; wait "$trayer_pid" 2>/dev/null
wait_for 50 window_on_taskbar
sleep 1.5 # a user's click on the taskbar comes a moment later
xdotool windowactivate "$(main_window)" >/dev/null 2>&1
check "restored from the taskbar while there is no area" wait_for 50 window_shown
trayer --edge bottom --align right --widthtype pixel --width 120 --height 24 >>trayer.log 2>&1 & trayer_pid=$!
pids+=($trayer_pid)
sleep 3 # the new area found and the icon's docking delay passed
check "a new area leaves it on the screen" window_shown

xdotool search --name '^Dynamic Corvinet' windowminimize >/dev/null 2>&1
wait_for 50 window_minimised
XDG_CONFIG_HOME="$work/xdg" XDG_RUNTIME_DIR="$work" "$root/$build/corvinet" --dir "$work" >second.out 2>&1
status=$?
check "a second start ends with status 3" test "$status" = 3
check "and brings the first window forward" wait_for 15 window_shown
check "and says so" grep -q 'brought forward' second.out
check "the program runs on" kill -0 "$program"
exit "$failed"
