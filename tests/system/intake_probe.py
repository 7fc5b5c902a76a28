#!/usr/bin/env python3
"""Hostile transfer sets for a running alpha over TCP: a_gamma_1 (1000)
with names that are paths, that belong to another set or that are no
control file, from this host (a trusted caller), and a well-formed set
from an address that is not trusted.  Every call must answer false.
Prints one line per fault and exits 1 when there was any.

Usage: intake_probe.py <port> <program> <set id> <outside address or ->"""
import random
import socket
import struct
import sys

PORT, PROG, SET = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
OUTSIDE = sys.argv[4]


def pack_int(v):
    return struct.pack(">i", v)


def str20(name):
    raw = name.encode()[:20].ljust(21, b"\0")
    return b"".join(pack_int(c if c < 128 else c - 256) for c in raw)


def dok_list(names):
    # The links first (one flag per node: another follows), then the
    # names from the last node to the first.
    flags = b"".join(pack_int(1 if i + 1 < len(names) else 0) for i in range(len(names)))
    return flags + b"".join(str20(n) for n in reversed(names))


def call(args, source=None):
    sock = socket.create_connection(("127.0.0.1" if source is None else source, PORT), timeout=60,
                                    source_address=None if source is None else (source, 0))
    xid = random.getrandbits(31)
    body = struct.pack(">IIIIII", xid, 0, 2, PROG, 1, 1000) + b"\0" * 16 + args
    sock.sendall(struct.pack(">I", 0x80000000 | len(body)) + body)
    reply = b""
    last = False
    while not last:
        (mark,) = struct.unpack(">I", read(sock, 4))
        last = bool(mark & 0x80000000)
        reply += read(sock, mark & 0x7FFFFFFF)
    sock.close()
    rxid, mtype, stat = struct.unpack(">III", reply[:12])
    assert rxid == xid and mtype == 1 and stat == 0, "call refused"
    _flavor, vlen = struct.unpack(">II", reply[12:20])
    off = 20 + vlen
    (accept,) = struct.unpack(">I", reply[off:off + 4])
    assert accept == 0, "accept %d" % accept
    return struct.unpack(">i", reply[off + 4:off + 8])[0]


def read(sock, n):
    data = b""
    while len(data) < n:
        part = sock.recv(n - len(data))
        if not part:
            raise EOFError("connection closed")
        data += part
    return data


def main():
    faults = []
    kom = SET + ".kom"
    hostile = [
        [kom, "../../etc/config"],
        [kom, SET + ".1a", "../../etc/config"],
        [kom, SET + "/../x"],
        [kom, "1c.inf"],
        [kom, SET + "x.inf"],
        [kom, SET + "..inf"],
        [kom, SET + ".1a\n.x"],
        [kom, kom],
        ["../../etc/config"],
        ["../gamma/e/" + kom, SET + ".1a"],
        [SET + ".inf", SET + ".1a"],
    ]
    for names in hostile:
        if call(dok_list(names)) != 0:
            faults.append("a_gamma_1(%r) taken" % names)
    if OUTSIDE != "-":
        if call(dok_list([kom, SET + ".1a", SET + ".inf"]), OUTSIDE) != 0:
            faults.append("a_gamma_1 served to an untrusted caller")
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
