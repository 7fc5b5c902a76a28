#!/bin/sh
# Runs a test program as it is or, when QX_TEST_CLOCK names a time of day
# (HH:MM:SS), with its clock and the clock of every process it starts set to
# that time today, running on at the real rate from there.  One clock for
# all of them (FAKETIME_DONT_RESET): a server started a minute later does
# not start at that time again.  The monotonic clock stays real, as no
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
echo "testclock: the clock starts at $start"
exec env LD_PRELOAD="${fix:+$fix }$lib${LD_PRELOAD:+ $LD_PRELOAD}" FAKETIME="@$start" \
  FAKETIME_DONT_RESET=1 FAKETIME_DONT_FAKE_MONOTONIC=1 "$@"
