#!/usr/bin/env bash
# rpcbind-fixture.sh start|stop <state file>
#
# Makes sure a port mapper answers on the loopback address for the tests
# that need one.  "start" leaves a running rpcbind alone and otherwise
# starts one (as root, "rpcbind -w" in the foreground of its own session)
# and notes its process id in the state file; "stop" ends only a port
# mapper that "start" started.
set -u
cmd=${1:?start or stop}
state=${2:?state file}

answers() { rpcinfo -p 127.0.0.1 >/dev/null 2>&1; }

case $cmd in
start)
  rm -f "$state"
  if answers; then
    echo "rpcbind already running; left alone"
    exit 0
  fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "rpcbind is not running and only root can start it" >&2
    exit 1
  fi
  rpcbind=$(command -v rpcbind || echo /usr/sbin/rpcbind)
  setsid "$rpcbind" -f -w </dev/null >/dev/null 2>&1 &
  echo $! >"$state"
  for _ in $(seq 1 100); do
    if answers; then
      echo "rpcbind started (pid $(cat "$state"))"
      exit 0
    fi
    sleep 0.1
  done
  echo "rpcbind did not come up" >&2
  kill "$(cat "$state")" 2>/dev/null
  rm -f "$state"
  exit 1
  ;;
stop)
  [ -f "$state" ] || exit 0
  pid=$(cat "$state")
  rm -f "$state"
  kill "$pid" 2>/dev/null || exit 0
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || exit 0
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null
  exit 0
  ;;
*)
  echo "usage: $0 start|stop <state file>" >&2
  exit 2
  ;;
esac
