#!/usr/bin/env bash
# Builds corvinet, starts the simulated check site and hosting service on
# loopback, and runs corvinet against them in demo/ — no account or internet
# needed. With a display the window opens; without one the program runs
# headless and prints its log on the terminal for DEMO_SECONDS (default 150).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"

mkdir -p demo
cd demo
rm -f log.inf

# The simulator picks a free port and says which.
"$root/build/corvinet-sim" --port 0 --zones home.example,nas.example,vpn.example --change-every 45 \
    > sim.out 2>&1 &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
    grep -q 'listening on' sim.out 2>/dev/null && break
    sleep 0.1
done
host=$(sed -n 's/.*listening on \([0-9.:]*\).*/\1/p' sim.out | head -n 1)
if [ -z "$host" ]; then
    echo "demo: the simulator did not start:" >&2
    cat sim.out >&2
    exit 1
fi

# A fresh configuration each run, pointing at the simulator. The password is
# written plain here; the program stores it protected on its first save.
printf '<user>demo</user>\r\n<pwd>demo-password</pwd>\r\n<check_t>1</check_t>\r\n<notyfy_t>5</notyfy_t>\r\n<hide>0</hide>\r\n<log_size>64</log_size>\r\n<zone0>home.example</zone0>\r\n<zone1>nas.example</zone1>\r\n<zone2>vpn.example</zone2>\r\n<check_host>%s</check_host>\r\n<service_host>%s</service_host>' \
    "$host" "$host" > config.ini
chmod 600 config.ini

echo "demo: simulator on $host (pid $sim_pid); working folder $(pwd)"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    "$root/build/corvinet"
else
    echo "demo: no display, running headless for ${DEMO_SECONDS:-150} s; the log follows"
    timeout --signal=TERM "${DEMO_SECONDS:-150}" "$root/build/corvinet" --headless || true
fi
