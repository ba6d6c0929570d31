#!/usr/bin/env bash
# Cold start to a confirmed 20-zone synchronisation, whole processes from exec
# to exit: CPU (user + system) and peak RSS as the kernel counts them for the
# child (bench/cold_start/run_measured.c), median of RUNS runs each.
#
#   bench/cold_start.sh [RUNS]        (default 15)
#
#   floor     bench/cold_start/curl_floor.c: a bare C program on libcurl making
#             the same 62 requests on one reused handle, then exiting
#   qtfloor   bench/cold_start/qt_floor.cpp: a minimal Qt Widgets program,
#             offscreen, showing one dialog and ending; with floor, the
#             window's floor
#   once      corvinet --once on a 20-zone config.ini
#   window    the window program offscreen, ended (SIGTERM) once its log shows
#             the 20th confirmed zone
#   ddclient, inadyn   Debian's packages, each updating 20 names its own way
#             against bench/cold_start/dyndns_standin.cpp (installed with
#             apt-get on first use; PEERS=0 leaves them out)
#
# Every run gets a fresh simulator (20 zones with a stale record) and a fresh
# working folder. Everything runs in a network namespace of its own that has
# only loopback (unshare -n), so nothing can leave the machine: inadyn looks
# up each of its names in the DNS before updating, and those lookups fail at
# once there. BUILD_DIR names the build folder (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$root/${BUILD_DIR:-build}
runs=${1:-15}
peers=${PEERS:-1}

if [ -z "${COLD_START_NETNS:-}" ]; then
  if [ "$peers" != 0 ]; then
    for peer in ddclient inadyn; do
      command -v "$peer" >/dev/null && continue
      echo "cold_start: installing $peer for the comparison"
      [ "$(id -u)" -eq 0 ] || { echo "cold_start: need root to install $peer (or PEERS=0)" >&2; exit 1; }
      # The packages would start their daemons, with their default providers.
      made_policy=0
      if [ ! -e /usr/sbin/policy-rc.d ]; then
        printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d
        chmod 755 /usr/sbin/policy-rc.d
        made_policy=1
      fi
      install_peer() { DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$1" >/dev/null; }
      install_peer "$peer" || { apt-get update -q >/dev/null && install_peer "$peer"; }
      [ "$made_policy" = 0 ] || rm -f /usr/sbin/policy-rc.d
    done
  fi
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j2 --target cold-start-bench >/dev/null
  if ! unshare -n true 2>/dev/null; then
    echo "cold_start: cannot make a network namespace (unshare -n); run as root" >&2
    exit 1
  fi
  exec env COLD_START_NETNS=1 unshare -n "$0" "$@"
fi
ip link set lo up

work=$(mktemp -d /tmp/corvinet-cold-start-XXXXXX)
server_pid=
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
  fi
}
trap 'stop_server; rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/xdg XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_CONFIG_HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"

address=203.0.113.7
zones=()
for i in $(seq 0 19); do zones+=("zone$i.example"); done
zone_list=$(IFS=,; echo "${zones[*]}")

# Starts a server in the background and sets host to the host:port it chose.
start_server() {
  local out=$work/server.out
  # Emptied here, not by the redirection below: that one runs in the
  # background, and until it does the file still names the last server.
  : >"$out"
  "$@" >"$out" 2>&1 &
  server_pid=$!
  for _ in $(seq 1 100); do
    host=$(sed -n 's/.*listening on \([0-9.:]*\).*/\1/p' "$out" | head -n 1)
    [ -n "$host" ] && return 0
    sleep 0.05
  done
  echo "cold_start: $1 did not start:" >&2
  cat "$out" >&2
  exit 1
}

fresh_folder() {
  rm -rf "$work/run"
  mkdir -p "$work/run"
  {
    printf '<user>demo</user>\r\n<pwd>demo-password</pwd>\r\n<check_t>5</check_t>\r\n<notyfy_t>5</notyfy_t>\r\n'
    printf '<hide>0</hide>\r\n<log_size>64</log_size>\r\n'
    for i in "${!zones[@]}"; do printf '<zone%d>%s</zone%d>\r\n' "$i" "${zones[$i]}" "$i"; done
    printf '<check_host>%s</check_host>\r\n<service_host>%s</service_host>' "$host" "$host"
  } >"$work/run/config.ini"
}

# The synchronisation was confirmed: the last of its entries is in log.inf.
confirmed() {
  [ "$(iconv -f CP1251 -t UTF-8 "$work/run/log.inf" | grep -c 'изменен')" = 20 ]
}

measure() {
  local kind=$1
  case $kind in
    floor)
      "$build/run_measured" --log "$work/program.out" -- \
        "$build/cold_start_floor" "$host" "$host" demo demo-password "$address" "${zones[@]}"
      ;;
    qtfloor)
      QT_QPA_PLATFORM=offscreen "$build/run_measured" --log "$work/program.out" -- "$build/cold_start_qt_floor"
      ;;
    once)
      "$build/run_measured" --log "$work/program.out" -- "$build/corvinet" --once --dir "$work/run"
      confirmed || { echo "cold_start: --once did not confirm 20 zones" >&2; exit 1; }
      ;;
    window)
      (cd "$work/run" && QT_QPA_PLATFORM=offscreen "$build/run_measured" --until 'изменен' --count 20 \
        --log "$work/program.out" -- "$build/corvinet")
      ;;
    ddclient)
      "$build/run_measured" --log "$work/program.out" -- \
        ddclient -file "$work/ddclient.conf" -cache "$work/run/ddclient.cache" -foreground -daemon=0 -quiet
      ;;
    inadyn)
      "$build/run_measured" --log "$work/program.out" -- inadyn --once --foreground --no-pidfile --loglevel=err \
        --config="$work/inadyn.conf" --cache-dir="$work/run"
      ;;
  esac
}

peer_configs() {
  local quoted
  quoted=$(printf '"%s",' "${zones[@]}")
  cat >"$work/inadyn.conf" <<EOF
period = 300
custom standin {
    ssl = false
    username = user
    password = secret
    checkip-server = "$host"
    checkip-path = "/ip"
    checkip-ssl = false
    ddns-server = "$host"
    ddns-path = "/nic/update?hostname=%h&myip=%i"
    hostname = { ${quoted%,} }
}
EOF
  cat >"$work/ddclient.conf" <<EOF
daemon=0
syslog=no
ssl=no
use=web, web=http://$host/ip
protocol=dyndns2
server=$host
login=user
password=secret
$zone_list
EOF
  chmod 600 "$work/ddclient.conf"
}

failed() {
  {
    echo "cold_start: $1: $2"
    echo "its output:"
    tail -n 40 "$work/program.out"
  } >&2
  exit 1
}

# One run: a fresh server, a fresh folder, one measured process.
run_once() {
  local kind=$1
  case $kind in
    ddclient | inadyn)
      start_server "$build/dyndns_standin" --address "$address"
      peer_configs
      ;;
    *) start_server "$build/corvinet-sim" --port 0 --address "$address" --zones "$zone_list" ;;
  esac
  fresh_folder
  local line status
  : >"$work/program.out"
  line=$(measure "$kind")
  status=$(sed -n 's/.* status=\([0-9]*\).*/\1/p' <<<"$line")
  requests=$(grep -c '^GET ' "$work/server.out" || true)
  stop_server
  case $kind in
    window) [ "$status" = 0 ] || [ "$status" = 143 ] || failed "$kind" "$line" ;;
    *) [ "$status" = 0 ] || failed "$kind" "$line" ;;
  esac
  echo "$line requests=$requests"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

if [ -n "${KINDS:-}" ]; then
  read -r -a kinds <<<"$KINDS"
else
  kinds=(floor qtfloor once window)
  [ "$peers" = 0 ] || kinds+=(ddclient inadyn)
fi
declare -A cpu rss
# The kinds take turns run by run, so that a change in the machine's load
# falls on all of them alike.
results=$work/results
: >"$results"
for run in $(seq 1 "$runs"); do
  for kind in "${kinds[@]}"; do
    line=$(run_once "$kind")
    echo "$kind $run $line" >>"$results"
  done
done
printf '%-9s %10s %10s %10s %10s  %s\n' process cpu_ms min_ms max_ms rss_mib requests
for kind in "${kinds[@]}"; do
  values=$(awk -v k="$kind" '$1 == k {sub("cpu_s=", "", $3); print $3 * 1000}' "$results")
  cpu[$kind]=$(median <<<"$values")
  rss[$kind]=$(awk -v k="$kind" '$1 == k {sub("maxrss_kib=", "", $6); print $6 / 1024}' "$results" | median)
  # The simulator does not count requests; the peers' stand-in does.
  requests=$(awk -v k="$kind" '$1 == k {sub("requests=", "", $9); print $9}' "$results" | median)
  [ "$requests" != 0 ] || requests=-
  printf '%-9s %10.1f %10.1f %10.1f %10.1f  %s\n' "$kind" "${cpu[$kind]}" "$(sort -n <<<"$values" | head -n 1)" \
    "$(sort -n <<<"$values" | tail -n 1)" "${rss[$kind]}" "$requests"
done
echo "runs: $runs each; medians; load average $(cut -d' ' -f1-3 /proc/loadavg)"
ratio() {
  if [ -n "${cpu[$1]:-}" ] && [ -n "${cpu[$2]:-}" ]; then
    local quotient
    quotient=$(awk -v a="${cpu[$1]}" -v b="${cpu[$2]}" 'BEGIN {printf "%.2f", a / b}')
    printf '%-8s / %-8s CPU: %s  %s\n' "$1" "$2" "$quotient" "$3"
  fi
}
ratio once floor "(target <= 1.3; peak RSS target <= 10 MiB)"
ratio window floor ""
if [ -n "${cpu[window]:-}" ] && [ -n "${cpu[qtfloor]:-}" ] && [ -n "${cpu[floor]:-}" ]; then
  printf '%-8s / %-8s CPU: %s  (target <= 1.15)\n' window "qt+curl" \
    "$(awk -v a="${cpu[window]}" -v b="${cpu[qtfloor]}" -v c="${cpu[floor]}" 'BEGIN {printf "%.2f", a / (b + c)}')"
fi
ratio window ddclient "(target <= 0.8)"
ratio once ddclient ""
ratio once inadyn ""
# The same, run by run: each run's two processes met the machine in the same
# state, so the median of their ratios moves less with the load than the
# ratio of the medians does.
paired() {
  awk -v a="$1" -v b="$2" '$1 == a || $1 == b {sub("cpu_s=", "", $3); v[$1, $2] = $3; n[$2]++}
    END {for (r in n) if (n[r] == 2 && v[b, r] > 0) print v[a, r] / v[b, r]}' "$results" | median
}
if [ -n "${cpu[window]:-}" ] && [ -n "${cpu[ddclient]:-}" ]; then
  printf '%-8s / %-8s CPU run by run: %.2f  (median of %s ratios)\n' window ddclient "$(paired window ddclient)" "$runs"
fi
