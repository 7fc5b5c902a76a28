#!/usr/bin/env python3
"""A double in front of a real alpha or omega over ONC RPC on TCP.

  rpcfilter.py LISTEN_PORT SERVER_PORT RECORD [-u PROC,...] [-g PROC:WORD,...]
               [-c PROC:LOW:HIGH] [-f PROC[:VALUE],...] [-n PROC:N[:VALUE],...]
               [-x PROC,...]

Every call arriving on LISTEN_PORT (127.0.0.1) is forwarded to the server on
SERVER_PORT and its reply handed back, except the calls of the procedures
named with -u, which are answered "procedure unavailable" (PROC_UNAVAIL), and
the calls of the procedures named with -g whose arguments begin with the
32-bit word WORD (a union's version), answered "garbage arguments"
(GARBAGE_ARGS), as a server of an older build would; with -c the
compatibility procedure PROC answers the range LOW..HIGH of such a build; the
procedures named with -f are answered with a boolean false, as a server that
refuses the request (or with the 32-bit VALUE given, such as an error code),
and with -n only the N-th call of PROC (from 1) is answered so;
the connection of a call of a procedure named with -x is closed without an
answer, as a server that dies while it works.  Each call is counted:
its procedure number is appended to RECORD as one line, with " filtered"
when the double answered it itself.
"""
import argparse
import socket
import struct
import threading

PROC_UNAVAIL = 3
GARBAGE_ARGS = 4


def read_record(conn, buf):
    message = b""
    while True:
        while len(buf) < 4:
            chunk = conn.recv(65536)
            if not chunk:
                return None, b""
            buf += chunk
        (mark,) = struct.unpack_from(">I", buf)
        n = mark & 0x7FFFFFFF
        while len(buf) < 4 + n:
            chunk = conn.recv(65536)
            if not chunk:
                return None, b""
            buf += chunk
        message += buf[4:4 + n]
        buf = buf[4 + n:]
        if mark & 0x80000000:
            return message, buf


def send_record(conn, message):
    conn.sendall(struct.pack(">I", 0x80000000 | len(message)) + message)


def call_parts(message):
    """The xid, the procedure and the argument bytes of a call."""
    xid, _kind, _rpcvers, _prog, _vers, proc = struct.unpack_from(">6I", message)
    pos = 24
    for _ in range(2):  # credentials, verifier
        _flavor, n = struct.unpack_from(">2I", message, pos)
        pos += 8 + ((n + 3) & ~3)
    return xid, proc, message[pos:]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("listen", type=int)
    ap.add_argument("server", type=int)
    ap.add_argument("record")
    ap.add_argument("-u", default="")
    ap.add_argument("-g", default="")
    ap.add_argument("-c", default="")
    ap.add_argument("-f", default="")
    ap.add_argument("-n", default="")
    ap.add_argument("-x", default="")
    a = ap.parse_args()
    unavailable = {int(p) for p in a.u.split(",") if p}
    refused = {}
    for item in (x for x in a.f.split(",") if x):
        proc, _, value = item.partition(":")
        refused[int(proc)] = int(value or 0)
    nth = {}
    for item in (x for x in a.n.split(",") if x):
        proc, n, *value = item.split(":")
        nth[int(proc)] = (int(n), int(value[0]) if value else 0)
    seen = {}
    dropped = {int(p) for p in a.x.split(",") if p}
    garbage = {}
    for item in (x for x in a.g.split(",") if x):
        proc, word = item.split(":")
        garbage.setdefault(int(proc), set()).add(int(word))
    compat = tuple(int(x) for x in a.c.split(":")) if a.c else None
    lock = threading.Lock()

    def log(line):
        with lock, open(a.record, "a") as f:
            f.write(line + "\n")

    def answer(message):
        xid, proc, args = call_parts(message)
        if compat and proc == compat[0]:
            log(f"{proc} filtered")
            return struct.pack(">6I2i", xid, 1, 0, 0, 0, 0, compat[1], compat[2])
        with lock:
            seen[proc] = seen.get(proc, 0) + 1
            count = seen[proc]
        if proc in nth and nth[proc][0] == count:
            log(f"{proc} filtered")
            return struct.pack(">6Ii", xid, 1, 0, 0, 0, 0, nth[proc][1])
        if proc in refused:
            log(f"{proc} filtered")
            return struct.pack(">6Ii", xid, 1, 0, 0, 0, 0, refused[proc])
        if proc in dropped:
            log(f"{proc} filtered")
            return b""
        refuse = None
        if proc in unavailable:
            refuse = PROC_UNAVAIL
        elif proc in garbage and len(args) >= 4 and \
                struct.unpack_from(">i", args)[0] in garbage[proc]:
            refuse = GARBAGE_ARGS
        log(f"{proc} filtered" if refuse is not None else f"{proc}")
        if refuse is None:
            return None
        return struct.pack(">6I", xid, 1, 0, 0, 0, refuse)

    def talk(conn):
        server = socket.create_connection(("127.0.0.1", a.server))
        with conn, server:
            buf, back = b"", b""
            while True:
                message, buf = read_record(conn, buf)
                if message is None:
                    return
                reply = answer(message)
                if reply is None:
                    send_record(server, message)
                    reply, back = read_record(server, back)
                    if reply is None:
                        return
                if not reply:
                    return
                send_record(conn, reply)

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", a.listen))
    listener.listen(8)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=talk, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
