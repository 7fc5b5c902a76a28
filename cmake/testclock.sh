#!/bin/sh
# Runs a test program as it is or, when QX_TEST_CLOCK names a time of day
# (HH:MM:SS), with its clock and the clock of every process it starts set to
# that time today, running on at the real rate from there: one offset from
# the real clock for all of them, so that a server started a minute later
# reads the same time as the test.  The monotonic clock stays real, as no
# machine has one that reads like a date (and timed waits on it, which
# libfaketime does not move, would never end otherwise).
#   testclock.sh [--preload LIBRARY] PROGRAM ARGS...
# LIBRARY is preloaded before libfaketime (tests/sim/clockfix).
fix=
if [ "${1:-}" = --preload ]; then
  fix=$2
  shift 2
fi
[ -n "${QX_TEST_CLOCK:-}" ] || exec "$@"
if [ -n "${FAKETIME:-}" ]; then
  # A clock set from outside (faketime around ctest) is a set start already;
  # a second one would stack on it.
  echo "testclock: the clock is set from outside (FAKETIME=$FAKETIME); $QX_TEST_CLOCK not applied" >&2
  exec "$@"
fi
lib=
for f in /usr/lib/*-linux-gnu/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1; do
  [ -e "$f" ] && lib=$f && break
done
if [ -z "$lib" ]; then
  echo "testclock: libfaketime is not installed (cmake/install-deps.sh test installs it)" >&2
  exit 1
fi
if [ -n "$fix" ] && [ ! -e "$fix" ]; then
  echo "testclock: $fix is not built" >&2
  exit 1
fi
start="$(date +%F) $QX_TEST_CLOCK"
offset=$(($(date -d "$start" +%s) - $(date +%s)))
# libfaketime keeps a semaphore and a counter in shared memory for all the
# processes of one clock, made by the first with room for its own account
# only; tests run programs as other accounts too.  Both are made here, for
# everyone, and go when the test ends.
shared=qxclock$$
python3 - "$shared" <<'PY' || exit 1
import _multiprocessing, os, sys
name = sys.argv[1]
_multiprocessing.SemLock(1, 1, 1, "/%s_sem" % name, False)  # a semaphore, value 1
os.chmod("/dev/shm/sem.%s_sem" % name, 0o666)
fd = os.open("/dev/shm/%s_shm" % name, os.O_RDWR | os.O_CREAT | os.O_EXCL, 0o666)
os.fchmod(fd, 0o666)
os.ftruncate(fd, 8)
os.close(fd)
PY
cleanup() { rm -f "/dev/shm/sem.${shared}_sem" "/dev/shm/${shared}_shm"; }
child=
trap '[ -n "$child" ] && kill -TERM "$child"; cleanup; exit 143' TERM INT HUP
echo "testclock: the clock starts at $start"
env LD_PRELOAD="${fix:+$fix }$lib${LD_PRELOAD:+ $LD_PRELOAD}" FAKETIME="$(printf '%+d' "$offset")" \
  FAKETIME_SHARED="/${shared}_sem /${shared}_shm" FAKETIME_DONT_FAKE_MONOTONIC=1 "$@" &
child=$!
wait "$child"
rc=$?
cleanup
exit "$rc"
