#!/usr/bin/env bash
# The long reliability run, outside CI: 10,000 simulated power cuts (saves with HOLD and
# RELEASE before them among the changes), the kill -9 test and the stations test over and
# over, eight stations at random work matched against their reports for 5 minutes
# (VEND_STATIONS_SECONDS), five stations at work while a sixth is killed again and again for
# as long, and the fuzz target for 10 minutes. Each part stops the run at its first failure,
# and prints its figures (cuts; kills, restarts refused, stations stopped, lost, torn). Usage: scripts/soak.sh [ROUNDS]   (default 10000
# cuts; the kill and station tests run ROUNDS / 60 times)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-10000}
build=$root/build
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target records_faults_test records_crash_test records_station_test \
  records_stations_model_test
cd "$build"
echo "== $rounds power cuts"
VEND_POWER_CUTS=$rounds VEND_POWER_SEED=$RANDOM ./records_faults_test --gtest_filter='*PowerCut*'
echo "== I/O errors at every file step"
./records_faults_test --gtest_filter='*FailsInTurn*'
repeats=$(( rounds / 60 > 0 ? rounds / 60 : 1 ))
echo "== kill -9 of a writer: $repeats runs of 60 kills"
./records_crash_test --gtest_repeat="$repeats" --gtest_break_on_failure >/dev/null
echo "== stations changing the file together: $repeats runs"
./records_station_test --gtest_repeat="$repeats" --gtest_break_on_failure >/dev/null
stations_seconds=${VEND_STATIONS_SECONDS:-300}
echo "== eight stations at random work for $stations_seconds s, matched against their reports"
VEND_STATIONS_SECONDS=$stations_seconds ./records_stations_model_test --gtest_filter='StationsModel.*'
echo "== five stations at work while a sixth is killed again and again, for $stations_seconds s"
VEND_KILL_SECONDS=$stations_seconds ./records_stations_model_test --gtest_filter='KilledStation.*' | grep -E 'kills|OK|FAILED'
echo "== fuzzing for 10 minutes"
"$root/scripts/fuzz.sh" 600
echo "soak: all passed"
