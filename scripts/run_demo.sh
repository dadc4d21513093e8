#!/usr/bin/env bash
# Runs the demo application as `make run` shows it: starts the fake services
# (build/tools/fakeservices/fakeservices), runs the demo bundle through its
# scenario in hbhost beside them on a fresh device, streams both outputs as
# they come, writes a PNG of each screen the scenario snapshots, and stops
# the services. Exits with hbhost's status (a Ctrl-C stops hbhost as its
# time running out would). Nothing it started is left running or listening,
# also when a step fails or on Ctrl-C.
#
#   scripts/run_demo.sh BUILD_DIR [SCENARIO]
#
# SCENARIO defaults to app/demo/tour.scenario. SNAPSHOT_DIR (default
# BUILD_DIR/snapshots) and DEVICE_DIR (default BUILD_DIR/demo-device, emptied
# first) may be set in the environment. Run from anywhere: paths are taken
# from the repository's folder.
set -u

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: scripts/run_demo.sh BUILD_DIR [SCENARIO]}" && pwd) || exit 2
scenario=${2:-app/demo/tour.scenario}
snapshots=${SNAPSHOT_DIR:-$build/snapshots}
device=${DEVICE_DIR:-$build/demo-device}
cd "$root" || exit 2

# The services stop by themselves after this long, even if this script is
# killed before it can stop them.
services_limit=300

services=""
streamer=""
fifo=""

stop_services() {
  if [ -n "$services" ]; then
    kill -TERM "$services" 2>/dev/null
    wait "$services" 2>/dev/null
    services=""
  fi
  # The output is read to its end once the services have closed it.
  if [ -n "$streamer" ]; then
    wait "$streamer" 2>/dev/null
    streamer=""
  fi
  [ -n "$fifo" ] && rm -f "$fifo"
}
trap 'stop_services' EXIT
# Ctrl-C reaches every process of the group: hbhost and the services stop by
# themselves, and the script goes on to clean up after them (and starts
# nothing more).
interrupted=0
trap 'interrupted=1' INT TERM

rm -rf "$device"
mkdir -p "$device" "$snapshots"

# The services' output goes through a pipe that this script reads until all
# five say where they listen, so that the application starts only then.
fifo=$(mktemp -u "${TMPDIR:-/tmp}/fakeservices.XXXXXX")
mkfifo "$fifo" || exit 1
"$build/tools/fakeservices/fakeservices" --bundle app/demo --hosts app/demo/services.hosts \
  --seconds "$services_limit" >"$fifo" 2>&1 &
services=$!
exec 3<"$fifo"
rm -f "$fifo"
fifo=""

listening=0
while [ "$listening" -lt 5 ] && IFS= read -r line <&3; do
  printf '%s\n' "$line"
  case $line in
    *": listening on "*) listening=$((listening + 1)) ;;
  esac
done
[ "$interrupted" -eq 0 ] || exit 130
if [ "$listening" -lt 5 ]; then
  # It refused to start (a port already held): its status says why.
  wait "$services"
  status=$?
  services=""
  exec 3<&-
  exit "$status"
fi
cat <&3 &
streamer=$!
exec 3<&-
[ "$interrupted" -eq 0 ] || exit 130

HB_DEVICE_DIR="$device" "$build/app/hbhost" run app/demo --hosts app/demo/services.hosts \
  --scenario "$scenario" --snapshot "$snapshots" 2>&1
status=$?

stop_services
exit "$status"
