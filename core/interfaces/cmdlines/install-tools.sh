#!/usr/bin/env bash
# Installs command-line tools into FAXROOT/cmdline: each program under its
# own name and, for every command in its table, a link under the command's
# name (lambda stops alpha by running cmdline/a_exit).  The tool lists its
# table itself when asked with -?.
#   install-tools.sh FAXROOT PROGRAM...
set -euo pipefail
root=$1
shift
mkdir -p "$root/cmdline"
for program in "$@"; do
  name=$(basename "$program")
  install -m 0755 "$program" "$root/cmdline/$name"
  # The listing goes to the error stream and ends with status 1.
  commands=$(FAXROOT="$root" "$root/cmdline/$name" -? 2>&1 >/dev/null | sed -n 's/^     \([a-z0-9_]*\)$/\1/p' || true)
  for command in $commands; do
    ln -sfn "$name" "$root/cmdline/$command"
  done
done
