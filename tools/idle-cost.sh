#!/usr/bin/env bash
# What the program costs between ticks: runs it offscreen against the
# simulator with a one-minute period, lets the first tick pass, then watches
# it for a while with strace (every thread) and samples its resident size.
#
#   tools/idle-cost.sh [SECONDS]     default 180 seconds of watching
#   WATCH=0 tools/idle-cost.sh ...   the same with <watch>0</watch>: periodic
#                                    checks only, no netlink socket, no port 5350
#
# BUILD_DIR (default build) holds corvinet and corvinet-sim; both are built
# there first. The figures go into docs/reliability.md by hand.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
watch=${1:-180}
build=${BUILD_DIR:-build}
jobs=$(nproc 2>/dev/null || echo 2)
command -v strace >/dev/null || { echo "idle-cost: strace is missing (tools/install-deps.sh)" >&2; exit 1; }

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$jobs" --target corvinet corvinet-sim >/dev/null

work=$(mktemp -d /tmp/corvinet-idle.XXXXXX)
cleanup() {
  [ -n "${program_pid:-}" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "${sim_pid:-}" ] && kill "$sim_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

"$root/$build/corvinet-sim" --port 0 --zones home.example,nas.example,vpn.example >sim.out 2>&1 &
sim_pid=$!
for _ in $(seq 1 100); do grep -q 'listening on' sim.out 2>/dev/null && break; sleep 0.1; done
host=$(sed -n 's/.*listening on \([0-9.:]*\).*/\1/p' sim.out | head -n 1)
watch_tag=
[ "${WATCH:-1}" = 0 ] && watch_tag='\r\n<watch>0</watch>'
printf '<user>demo</user>\r\n<pwd>demo-password</pwd>\r\n<check_t>1</check_t>\r\n<notyfy_t>5</notyfy_t>\r\n<hide>0</hide>\r\n<log_size>64</log_size>\r\n<zone0>home.example</zone0>\r\n<zone1>nas.example</zone1>\r\n<zone2>vpn.example</zone2>\r\n<check_host>%s</check_host>\r\n<service_host>%s</service_host>'"$watch_tag" \
  "$host" "$host" >config.ini
chmod 600 config.ini

QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/xdg" "$root/$build/corvinet" >program.out 2>&1 &
program_pid=$!
# The first tick (50 ms after start) synchronises the zones; then it is idle
# but for one tick a minute.
sleep 10
rss() { sed -n 's/^VmRSS:[[:space:]]*//p' "/proc/$program_pid/status"; }
threads=$(ls "/proc/$program_pid/task" | wc -l)
echo "idle-cost: pid $program_pid, $threads threads, rss at start $(rss), watch ${WATCH:-1}"

# -f with -p takes every thread of the process.
timeout --signal=INT "$watch" strace -f -tt -o trace.txt -p "$program_pid" 2>/dev/null || true
echo "idle-cost: rss at end $(rss)"
cpu=$(awk '{print $14 + $15}' "/proc/$program_pid/stat")
hz=$(getconf CLK_TCK)
echo "idle-cost: cpu time since start $(awk -v c="$cpu" -v t="$hz" 'BEGIN { printf "%.2f", c / t }') s"
# Lines: "pid HH:MM:SS.micro call(...". A wake-up is a second with any call.
calls=$(grep -cE '^[0-9]+ +[0-9:.]+ [a-z_0-9]+\(' trace.txt || true)
echo "idle-cost: $calls system calls in ${watch}s, in these seconds (calls each):"
awk '$3 ~ /^[a-z_0-9]+\(/ { split($2, t, "."); n[t[1]]++ } END { for (s in n) print "  " s, n[s] }' trace.txt | sort
echo "idle-cost: by call:"
awk '$3 ~ /^[a-z_0-9]+\(/ { sub(/\(.*/, "", $3); n[$3]++ } END { for (c in n) print "  " c, n[c] }' trace.txt | sort -k2 -n -r
cp trace.txt "$root/$build/idle-trace${WATCH:+-watch$WATCH}.txt"
echo "idle-cost: the program's log:"
tail -n 5 program.out
