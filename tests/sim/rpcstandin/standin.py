#!/usr/bin/env python3
"""Stand-ins for an older alpha and an older omega, over ONC RPC on TCP.

  standin.py alpha  PORT OFFSET RECORD   an alpha without procedures 143-146
  standin.py omega6 PORT OFFSET RECORD   an omega of compatibility (1, 6)

Every call that arrives is appended to RECORD as one line: the procedure
number and the decoded request fields.  Procedures a stand-in does not know
are answered "procedure unavailable", as a server of that age would.
"""
import socket
import struct
import sys
import threading

ALPHA = 16011967
OMEGA = 16011931


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def int(self):
        (v,) = struct.unpack_from(">i", self.data, self.pos)
        self.pos += 4
        return v

    def chars(self, n):
        # Fixed character fields travel as one sign-extended int per char.
        out = bytes((self.int() & 0xFF) for _ in range(n))
        return out.split(b"\0", 1)[0].decode("latin-1")

    def opaque(self):
        n = self.int()
        body = self.data[self.pos:self.pos + n]
        self.pos += (n + 3) & ~3
        return body


def chars(text, n):
    raw = text.encode("latin-1")[: n - 1].ljust(n, b"\0")
    return b"".join(struct.pack(">i", b - 256 if b > 127 else b) for b in raw)


def ints(*values):
    return b"".join(struct.pack(">i", v) for v in values)


def alpha_proc(proc, args, log):
    if proc == 105:  # a_get_usrconf_1: user id and entry name of 10
        user, name = args.chars(11), args.chars(11)
        log(f"105 {user} {name}")
        return chars("older:" + name, 81)
    log(f"{proc}")
    return None


def omega_proc(proc, args, log):
    if proc == 71:  # o_get_compat_1
        log("71")
        return ints(1, 6)
    if proc == 94:  # o_apply_route_new_1
        vers = args.int()
        line = args.chars(11 if vers == 0 else 21)
        tsi = args.chars(21)
        log(f"94 {vers} {line} {tsi}")
        return ints(0) + chars("routehost", 36) + chars("ruser", 11) + chars("", 11) + \
            chars("", 36) + ints(0, 0)
    if proc == 112:  # o_get_gwuser_1
        vers = args.int()
        gw = args.chars(11)
        if vers in (0, 3):
            key = args.chars(81)
        else:
            key = args.chars(11 if vers == 1 else 21)
        log(f"112 {vers} {gw} {key}")
        return ints(0) + chars(gw, 11) + chars("gw@example.org", 81) + chars("", 11) + \
            ints(0, 0)
    log(f"{proc}")
    return None


def serve(mode, port, offset, record):
    program = (ALPHA if mode == "alpha" else OMEGA) + offset
    handler = alpha_proc if mode == "alpha" else omega_proc

    lock = threading.Lock()

    def log(line):
        with lock, open(record, "a") as f:
            f.write(line + "\n")

    def talk(conn):
        with conn:
            buf = b""
            while True:
                message, buf, ok = read_record(conn, buf)
                if not ok:
                    break
                reply = answer(message, program, handler, log)
                conn.sendall(struct.pack(">I", 0x80000000 | len(reply)) + reply)

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(8)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=talk, args=(conn,), daemon=True).start()


def read_record(conn, buf):
    message = b""
    while True:
        while len(buf) < 4:
            chunk = conn.recv(65536)
            if not chunk:
                return b"", b"", False
            buf += chunk
        (mark,) = struct.unpack_from(">I", buf)
        n = mark & 0x7FFFFFFF
        while len(buf) < 4 + n:
            chunk = conn.recv(65536)
            if not chunk:
                return b"", b"", False
            buf += chunk
        message += buf[4:4 + n]
        buf = buf[4 + n:]
        if mark & 0x80000000:
            return message, buf, True


def answer(message, program, handler, log):
    r = Reader(message)
    xid, _kind, _rpcvers, prog, _vers, proc = (r.int() for _ in range(6))
    r.int(), r.opaque()  # credentials
    r.int(), r.opaque()  # verifier
    head = ints(xid, 1, 0, 0, 0)
    if prog != program:
        return head + ints(1)  # PROG_UNAVAIL
    if proc == 0:
        return head + ints(0)
    body = handler(proc, r, log)
    if body is None:
        return head + ints(3)  # PROC_UNAVAIL
    return head + ints(0) + body


if __name__ == "__main__":
    serve(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
