#!/usr/bin/env bash
# ./run, ./test and the road bench, first on the machine as it is, then
# again while stress-ng keeps every processor, the disk and the I/O queue
# busy beside them; prints the times side by side and fails when any run
# fails.
#   tests/load/under-stress.sh [rounds]     (default 1 round of each)
# QX_STRESS_BENCH_JOBS sets the bench's jobs (default 200; 0 leaves it out).
set -uo pipefail
cd "$(dirname "$0")/../.."
rounds=${1:-1}
bench_jobs=${QX_STRESS_BENCH_JOBS:-200}
build=${QX_BUILD_DIR:-$PWD/build}
cmake/install-deps.sh test >/dev/null
if ! command -v stress-ng >/dev/null; then
  echo "stress-ng is not installed (cmake/install-deps.sh test installs it)" >&2
  exit 1
fi
work=$(mktemp -d /tmp/qxstress.XXXXXX)
trap 'kill $stress 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
stress=
failed=0
# ./run's installation here stands beside run-root/ (whose record lies in
# the same build): its own ports and program numbers.
own="FAXROOT=$work/run-root QUORIXRPCPORT=27100 QUORIXRPCOFFSET=7"

# One timed run of a command; its output goes to a log of its own.
timed() {
  local name=$1; shift
  local start end rc
  start=$(date +%s.%N)
  "$@" >"$work/$name.log" 2>&1
  rc=$?
  end=$(date +%s.%N)
  printf '%s %.1f %d\n' "$name" "$(echo "$end - $start" | bc)" "$rc" >>"$work/times"
  if [ "$rc" -ne 0 ]; then
    failed=1
    echo "$name failed ($rc); the end of its output:" >&2
    tail -20 "$work/$name.log" >&2
  fi
}

# The road bench: jobs through the whole installation at full speed, every
# one sent once (./run and ./test have built it).
bench() {
  "$build/tests/system/road_bench" "$PWD" "$build" --jobs "$bench_jobs" --convert 10
}
whats="run test"
[ "$bench_jobs" -gt 0 ] && whats="run test bench"

for ((r = 1; r <= rounds; r++)); do
  timed "idle-run-$r" env $own ./run
  timed "idle-test-$r" ./test
  [ "$bench_jobs" -gt 0 ] && timed "idle-bench-$r" bench
  stress-ng --cpu "$(nproc)" --io 2 --hdd 1 --hdd-bytes 256M --temp-path "$work" \
    --timeout 3600s --quiet &
  stress=$!
  sleep 2
  timed "stress-run-$r" env $own ./run
  timed "stress-test-$r" ./test
  [ "$bench_jobs" -gt 0 ] && timed "stress-bench-$r" bench
  kill "$stress"; wait "$stress" 2>/dev/null; stress=
done

echo "what           idle (s)   under stress (s)"
for ((r = 1; r <= rounds; r++)); do
  for what in $whats; do
    idle=$(awk -v n="idle-$what-$r" '$1 == n {print $2 ($3 ? " FAILED" : "")}' "$work/times")
    busy=$(awk -v n="stress-$what-$r" '$1 == n {print $2 ($3 ? " FAILED" : "")}' "$work/times")
    label=./$what
    [ "$what" = bench ] && label=road_bench
    printf '%-10s #%d  %-10s %s\n' "$label" "$r" "$idle" "$busy"
  done
done
exit "$failed"
