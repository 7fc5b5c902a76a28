#!/usr/bin/env bash
# Builds the whole tree under AddressSanitizer and UndefinedBehaviorSanitizer
# into build-san/ (or $QX_SANITIZE_BUILD_DIR) and runs every test there.
#   cmake/sanitize.sh [ctest arguments...]
# QX_SANITIZE_TARGETS (a space-separated list of build targets, "@fuzz"
# for every fuzz target) builds only those, for a run of the tests they
# hold (ctest -R ... to pick them).  QX_SANITIZE_JOBS sets the parallel
# build and test jobs (default: every processor).
# Any finding of either sanitizer ends the program it is in, so the test
# that ran it fails.  Leaks are not reported at exit: the servers end
# through exit() with their tables still allocated.  Leaks of the decoders
# are what the fuzz targets check (with leak detection on) and the serving
# loop's memory test measures.  Tests that ask for impossible sizes on
# purpose get the null pointer the code is written for.  Tests that run a
# server under faketime preload it before the sanitizer's run-time
# library; the library is told not to refuse that order (faketime only
# stands in for the clock functions).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QX_SANITIZE_BUILD_DIR:-$top/build-san}
jobs=${QX_SANITIZE_JOBS:-$(nproc)}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQX_SANITIZE=address,undefined >/dev/null
fi
if [ -n "${QX_SANITIZE_TARGETS:-}" ]; then
  targets=()
  for t in $QX_SANITIZE_TARGETS; do
    if [ "$t" = @fuzz ]; then
      mapfile -t -O "${#targets[@]}" targets < "$build/fuzz_targets.txt"
    else
      targets+=("$t")
    fi
  done
  cmake --build "$build" -j "$jobs" --target "${targets[@]}"
else
  cmake --build "$build" -j "$jobs"
fi
export ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1:abort_on_error=1:verify_asan_link_order=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 600 "$@"
