#!/usr/bin/env bash
# Installs what is needed, builds the system and runs its main job in a local
# FAXROOT (run-root/).  While the servers are being built, the main job shows
# the base runtime at work: the RPC settings every program would use, and a
# page-sized file compressed into the .Z form that all stored pages take and
# expanded again.
set -euo pipefail
cd "$(dirname "$0")"
cmake/install-deps.sh build
cmake/configure.sh
build=${QX_BUILD_DIR:-$PWD/build}

export FAXROOT=${FAXROOT:-$PWD/run-root}
mkdir -p "$FAXROOT"
echo "FAXROOT=$FAXROOT"
echo
echo "== RPC settings =="
"$build/core/libs/base/rpcsettings"
echo
echo "== .Z round trip =="
sample=$FAXROOT/sample.txt
for i in $(seq 1 2000); do echo "Page line $i: the quick brown fax jumps over the lazy modem"; done >"$sample"
"$build/core/libs/base/qxcompress" <"$sample" >"$sample.Z"
"$build/core/libs/base/qxcompress" -d <"$sample.Z" >"$sample.out"
cmp "$sample" "$sample.out"
printf '%s: %d bytes -> %d bytes (.Z) -> %d bytes, identical\n' "$(basename "$sample")" \
  "$(stat -c %s "$sample")" "$(stat -c %s "$sample.Z")" "$(stat -c %s "$sample.out")"

echo
echo "== lambda, the supervisor =="
# The installation's layout: etc/config, lambda with procwatch in
# FAXROOT/lambda, nue in FAXROOT/nue; fixed ports from QUORIXRPCPORT.
export QUORIXRPCPORT=${QUORIXRPCPORT:-27000}
mkdir -p "$FAXROOT"/{etc,bin,cmdline,logging,lambda,nue,omega,alpha,sigma,theta,pi}
printf 'FAXROOT=%s\nLOCALHOSTNAME=localhost\n' "$FAXROOT" >"$FAXROOT/etc/config"
cp -f "$build/core/servers/lambda/lambda" "$build/core/servers/lambda/procwatch" "$FAXROOT/lambda/"
# The ISAM kit's check tool, which lambda runs on a database left unclean.
[ -x "$build/platform/isam/dcheck" ] && cp -f "$build/platform/isam/dcheck" "$FAXROOT/etc/"
for srv in sigma theta; do
  [ -x "$build/core/servers/$srv/$srv" ] && cp -f "$build/core/servers/$srv/$srv" "$FAXROOT/$srv/"
done
# gamma: the server works in gamma/e, the client in gamma/s; pi with ffcat.
mkdir -p "$FAXROOT"/gamma/{e,s} "$FAXROOT/pi/e"
for prog in gamma_server gamma_client; do
  [ -x "$build/core/servers/gamma/$prog" ] && cp -f "$build/core/servers/gamma/$prog" "$FAXROOT/gamma/"
done
for prog in pi ffcat; do
  [ -x "$build/core/servers/pi/$prog" ] && cp -f "$build/core/servers/pi/$prog" "$FAXROOT/pi/"
done
have_nue=0
if [ -x "$build/core/servers/nue/nue" ]; then
  cp -f "$build/core/servers/nue/nue" "$FAXROOT/nue/"
  [ -f "$FAXROOT/nue/nue.dat" ] || echo 0 >"$FAXROOT/nue/nue.dat"
  have_nue=1
fi
have_omega=0
if [ -x "$build/core/servers/omega/omega" ]; then
  # omega with the record descriptions of its tables; the tables themselves
  # are created in omega/db at its first start.
  cp -f "$build/core/servers/omega/omega" core/servers/omega/des/*.DES "$FAXROOT/omega/"
  have_omega=1
fi
# The programs register at the port mapper beside their fixed ports, and
# rpcinfo asks it for them: start one when none runs.
if ! rpcinfo -p 127.0.0.1 >/dev/null 2>&1; then
  rpcbind -w || /usr/sbin/rpcbind -w
fi
have_alpha=0
if [ -x "$build/core/servers/alpha/alpha" ] && [ "$have_omega" = 1 ] && [ "$have_nue" = 1 ]; then
  # alpha with its table descriptions and an empty document store of one
  # bucket per area.
  cp -f "$build/core/servers/alpha/alpha" core/servers/alpha/des/*.DES "$FAXROOT/alpha/"
  mkdir -p "$FAXROOT"/alpha/{s,e,p/scratch,p/signature}
  [ -f "$FAXROOT/alpha/DIRBUCKET.cfg" ] ||
    printf '0 send\n0 receive\n0 pool\n1 (sig+scratch)\n' >"$FAXROOT/alpha/DIRBUCKET.cfg"
  have_alpha=1
fi
# First omega alone (LAMBDANOSTART), to enter this host as the host of
# alpha, theta and pi, and one line of it; then lambda ends.
LAMBDANOSTART=1 "$FAXROOT/lambda/lambda" -debug &
lambda_pid=$!
trap 'kill $lambda_pid 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  rpcinfo -n $((QUORIXRPCPORT + 3)) -t localhost 26011932 1 >/dev/null 2>&1 && break
  sleep 0.1
done
# The RPC calls of this job, made by hand (ONC RPC over TCP).
cat >"$FAXROOT/rpcjob.py" <<'PY'
import socket, struct, subprocess, sys
base = int(sys.argv[1])
def call(proc, args=b"", prog=26011932, at=None):
    s = socket.create_connection(("127.0.0.1", at or base + 3))
    body = struct.pack(">10I", 1, 0, 2, prog, 1, proc, 0, 0, 0, 0) + args
    s.sendall(struct.pack(">I", 0x80000000 | len(body)) + body)
    data = b""
    while True:
        head = s.recv(4, socket.MSG_WAITALL)
        n = struct.unpack(">I", head)[0]
        data += s.recv(n & 0x7FFFFFFF, socket.MSG_WAITALL)
        if n & 0x80000000:
            break
    s.close()
    xid, mtype, stat, vflavor, vlen = struct.unpack(">5I", data[:20])
    accept = struct.unpack(">I", data[20 + vlen:24 + vlen])[0]
    assert stat == 0 and accept == 0, (stat, accept)
    return data[24 + vlen:]
def chars(text, size):  # char[size], one XDR unit per character
    return b"".join(struct.pack(">i", c) for c in text.encode().ljust(size, b"\0"))
def cmd_id(name):
    return chars(name, 11)
def text(units):
    return bytes(u & 0xFF for u in units).split(b"\0")[0].decode()
def ps():
    r = call(6)
    n = struct.unpack(">I", r[:4])[0]
    at = 4
    for _ in range(n):
        slot, pid, status = struct.unpack(">3i", r[at:at + 12])
        cmd = text(struct.unpack(">64i", r[at + 12:at + 268]))
        d = text(struct.unpack(">64i", r[at + 268:at + 524]))
        at += 524
        print(f"  slot {slot:2}: {d + '/' + cmd:<16} pid {pid:7} status {status}")
def line(lineid, theta, typid):
    # o_faxl_new, version 1: the fields of the line record in wire order.
    f = [("s", 10, lineid), ("s", 35, theta), ("s", 35, "localhost"), ("s", 10, typid),
         ("h", 1), ("s", 10, ""), ("s", 20, "+49 30 1234567"), ("i", 0), ("s", 30, ""),
         ("s", 30, ""), ("i", 0), ("s", 30, "a line of the main job"), ("s", 30, ""),
         ("s", 80, ""), ("h", 0), ("h", 0), ("h", 0), ("h", 0), ("s", 20, ""), ("i", 0),
         ("s", 10, ""), ("s", 80, ""), ("s", 35, ""), ("s", 10, ""), ("h", 0), ("h", 0),
         ("i", 0), ("s", 20, ""), ("s", 20, ""), ("s", 20, ""), ("s", 20, ""), ("i", 0),
         ("i", 0), ("s", 20, "")]
    out = struct.pack(">i", 1)
    for kind, *v in f:
        out += chars(v[1], v[0] + 1) if kind == "s" else struct.pack(">i", v[0])
    return out
what = sys.argv[2]
if what == "seed":
    print("l_startserver(omega):", bool(struct.unpack(">i", call(9, cmd_id("omega")))[0]))
    subprocess.run(["rpcinfo", "-n", str(base + 5), "-t", "localhost", "16011931", "1"])
    om = dict(prog=16011931, at=base + 5)
    print("o_put_alpha_1(localhost, rpc):",
          bool(struct.unpack(">i", call(19, chars("localhost", 36) + chars("rpc", 11) +
                                        chars("run-root", 31), **om))[0]))
    print("o_put_theta_1(localhost):",
          bool(struct.unpack(">i", call(23, chars("localhost", 36), **om))[0]))
    print("o_put_pi_1(localhost, rpc):",
          bool(struct.unpack(">i", call(27, chars("localhost", 36) + chars("rpc", 11), **om))[0]))
    print("o_put_faxl_new_1(L1 on localhost):",
          struct.unpack(">i", call(102, line("L1", "localhost", "capi"), **om))[0])
elif what == "user":
    # omega knows the user for this host, then alpha makes its row.
    u = sys.argv[3]
    om = dict(prog=16011931, at=base + 5)
    o_user = (chars("localhost", 36) + chars(u, 11) + chars("Main job", 31) + chars("", 36) +
              chars("", 11) + struct.pack(">i", 0) + chars("", 21) + struct.pack(">i", 50))
    print(f"o_put_user_1({u}):", bool(struct.unpack(">i", call(3, o_user, **om))[0]))
    a_user = (chars(u, 11) + chars("", 11) + chars("", 11) + struct.pack(">i", 0) +
              struct.pack(">10i", *([0] * 10)) + struct.pack(">6i", 50, 0, 0, 0, 0, 0)[:20] +
              chars("", 21) + chars("", 81) + chars("", 21))
    print(f"a_put_user_1({u}):",
          bool(struct.unpack(">i", call(31, a_user, prog=16011967, at=base))[0]))
elif what == "ps":
    ps()
PY
python3 "$FAXROOT/rpcjob.py" "$QUORIXRPCPORT" seed
kill -TERM $lambda_pid
wait $lambda_pid || true

echo
echo "== the whole host: lambda -debug =="
# Now the start of the whole system: every server that is installed, in
# order, then the lines of this host.
start_ns=$(date +%s%N)
"$FAXROOT/lambda/lambda" -debug &
lambda_pid=$!
for _ in $(seq 1 300); do
  rpcinfo -n $((QUORIXRPCPORT + 2)) -t localhost 1102104009 1 >/dev/null 2>&1 && break
  sleep 0.02
done
printf 'theta answers %d ms after lambda started\n' $((($(date +%s%N) - start_ns) / 1000000))
echo "-- the servers answering (rpcinfo) --"
for entry in nue:4:302095104 omega:5:16011931 alpha:0:16011967 sigma:6:9081975 theta:2:1102104009 gamma:1:1481537; do
  IFS=: read -r name offset prog <<<"$entry"
  printf '%-6s ' "$name"
  rpcinfo -n $((QUORIXRPCPORT + offset)) -t localhost "$prog" 1 2>&1 || true
done
echo "-- port mapper (rpcinfo -p) --"
rpcinfo -p 127.0.0.1 | awk 'NR == 1 || $1 ~ /^(302095104|16011931|16011967|9081975|1102104009|26011932)$/'
echo "-- process table (l_ps) --"
python3 "$FAXROOT/rpcjob.py" "$QUORIXRPCPORT" ps
echo "-- LINEIDS (the lines of this host) and L1's faxl.sys --"
cat "$FAXROOT/theta/LINEIDS"
head -n 5 "$FAXROOT/theta/L1/faxl.sys"

echo
echo "== a two-page PostScript send job (gs, pagebuild, alpha) =="
core/interfaces/filter/install-postscript.sh "$build" "$FAXROOT"
if [ "$have_alpha" = 1 ]; then
  python3 "$FAXROOT/rpcjob.py" "$QUORIXRPCPORT" user demo
  printf '%s\n' '(0815) setfaxphone (Two pages) setfaxinfo /Helvetica 48 selectfont' \
    '100 700 moveto (Page 1 of the main job) show showpage' \
    '100 700 moveto (Page 2 of the main job) show 100 600 moveto 500 0 rlineto stroke showpage' \
    >"$FAXROOT/job.ps"
  rm -f "$FAXROOT/conv.log" "$FAXROOT/ps.status"
  pb=0
  (cd "$FAXROOT/etc/postscript/artifex5" &&
    SETUSER=demo LOGFILENAME="$FAXROOT/conv.log" FAXSTATUSFILE="$FAXROOT/ps.status" \
      ./gs -q -sDEVICE=quorixhigh - quit.ps <"$FAXROOT/job.ps") || pb=$?
  echo "gs and pagebuild: exit $pb; status file: $([ -e "$FAXROOT/ps.status" ] && echo made || echo none)"
  echo "-- the conversion log (POOLID, SENDID) --"
  cat "$FAXROOT/conv.log" 2>/dev/null || true
  echo "-- the pool store (alpha/p: pages <doc>.<page>a and the page list <doc>.inf) --"
  ls "$FAXROOT/alpha/p" | grep -v -e scratch -e signature || true
  echo
  echo "== conversions: conv_ps, conv_auto (PDF, SMS), conv_text (UTF-8) =="
  printf '%s\n' '%!PS' '/Helvetica 40 selectfont' '100 700 moveto (PostScript page 1) show showpage' \
    '100 700 moveto (PostScript page 2) show showpage' >"$FAXROOT/conv.ps"
  ps2pdf "$FAXROOT/conv.ps" "$FAXROOT/conv.pdf"
  printf '\xef\xbb\xbfGr\xc3\xbc\xc3\x9fe aus dem Hauptlauf \xe2\x80\x93 20 \xe2\x82\xac\n\fZweite Seite\n' \
    >"$FAXROOT/conv.txt"
  conv() {
    local what=$1 rc=0
    shift
    rm -f "$FAXROOT/conv.log"
    SETUSER=demo "$FAXROOT/bin/$@" -logfile "$FAXROOT/conv.log" || rc=$?
    printf '%-11s exit %d: %s\n' "$what" "$rc" "$(tr '\n' ' ' <"$FAXROOT/conv.log" 2>/dev/null)"
  }
  conv PostScript conv_ps -infile "$FAXROOT/conv.ps" -phone 0815 -title "PostScript"
  conv PDF conv_auto -infile "$FAXROOT/conv.pdf" -phone 0815 -title "PDF"
  conv "UTF-8 text" conv_text -infile "$FAXROOT/conv.txt" -phone 0815 -title "Text"
  printf 'hello world' | conv SMS conv_auto -sms -phone 01701234567
  printf '\033E' | "$FAXROOT/bin/conv_auto" || echo "PCL: exit $? (no PCL interpreter here)"
  echo "-- the send store (alpha/s: pages <job>.<page>a, text parts <job>.<page>g/q/e) --"
  ls "$FAXROOT/alpha/s"
fi

# SIGTERM stops lambda in order, as the service's stop did.
kill -TERM $lambda_pid
wait $lambda_pid || true
trap - EXIT
echo
echo "-- the ordered stop (central log $FAXROOT/lambda/logbuch) --"
python3 - "$FAXROOT/lambda/logbuch" <<'PY'
import struct, sys, time
data = open(sys.argv[1], "rb").read()
recs = [data[i:i + 168] for i in range(0, len(data) - 167, 168)]
texts = [r[28:149].split(b"\0")[0].decode(errors="replace") for r in recs]
start = max(i for i, t in enumerate(texts) if t == "*** starting fax server(s). ***")
for r in recs[start:]:
    origin = r[:11].split(b"\0")[0].decode(errors="replace")
    oclass, stamp, mclass, sev = struct.unpack(">4i", r[12:28])
    msg = r[28:149].split(b"\0")[0].decode(errors="replace")
    if msg.startswith("$log_"):
        continue
    print(f"{time.strftime('%d.%m.%y %H:%M:%S', time.localtime(stamp))} {origin:<10} "
          f"class {oclass:2} msg {mclass} sev {sev}  {msg}")
PY
for srv in theta sigma; do
  if [ -f "$FAXROOT/$srv/logbuch" ]; then
    echo "-- $srv's call log (FAXROOT/$srv/logbuch, last lines) --"
    tail -n 8 "$FAXROOT/$srv/logbuch"
  fi
done
if [ "$have_alpha" = 1 ]; then
  echo "-- alpha's procedure log (FAXROOT/alpha/logbuch, last lines) and status --"
  tail -n 12 "$FAXROOT/alpha/logbuch"
  cat "$FAXROOT/alpha/server.sta"
fi
