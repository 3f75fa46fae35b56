#!/usr/bin/env bash
# A production station's shift, end to end against simulated units: builds
# the console program, plays a shift of 10 units (labels SN-0001 to
# SN-0010, scanned on standard input) of which three meet a fault, with the
# station (--station --label-prompt), keeps the shift's log, writes the
# report page of that log, and prints the page's path as its last line.
#
#   scripts/station-demo.sh [OUTPUT_FOLDER]     (default: build/station-demo)
#
# The station's lines show on the terminal as an operator would see them.
# The page is one self-contained HTML file: open it in any browser.
# The program is built with firmware/demo.hex in build/demo-station
# (LUMARIS_DEMO_BUILD_DIR chooses another build folder).
set -euo pipefail
caller_dir=$PWD
cd "$(dirname "$0")/.."
# shellcheck source=lib/quietly.sh
source scripts/lib/quietly.sh

out=${1:-$PWD/build/station-demo}
case "$out" in /*) ;; *) out=$caller_dir/$out ;; esac
build=${LUMARIS_DEMO_BUILD_DIR:-build/demo-station}

scripts/install-deps.sh native
quietly station-demo cmake --preset native -B "$build" -DLUMARIS_BUILD_TESTS=OFF \
  "-DLUMARIS_FIRMWARE_HEX:FILEPATH=$PWD/firmware/demo.hex" -DLUMARIS_FIRMWARE_CHECK=ON
build_quietly station-demo "$build" lumaris-update
program=$build/console/lumaris-update

mkdir -p "$out"
log=$out/station-log.jsonl
page=$out/shift-report.html
rm -f "$log" "$page"

# Units 3, 6 and 8 meet a fault: no reply in the middle of the pages, a bit
# flipped in a page as it is stored, and a unit pulled out mid-update.
units=application,application,application/fault=missing-reply:30,application,application
units+=,application/fault=flipped-bit:60,application,application/fault=vanish:40,application,application
labels=$(printf 'SN-%04d\n' $(seq 1 10))

status=0
printf '%s\n' "$labels" | "$program" --station --label-prompt --yes --station-name "demo station" \
  --log "$log" --shift "$units" || status=$?
# 1: some units did not pass, as this shift means them to.
if [ "$status" != 1 ]; then
  echo "station-demo: the station ended with exit code $status (1 expected: three units fail)" >&2
  exit 1
fi
"$program" --show-log "$log" --html "$page" >/dev/null
echo
echo "the shift's log: $log"
echo "its report page (open it in a browser):"
echo "$page"
