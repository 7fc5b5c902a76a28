#!/usr/bin/env python3
"""Hostile calls on a running gamma_server over TCP, as any peer can send
them: names that are paths or belong to no issued set, descriptors the
server never opened, purges and processing of foreign prefixes, and the
same procedures from an address that is not trusted.  Prints one line per
fault and exits 1 when there was any.

Usage: gamma_probe.py <port> <program> <outside address or ->"""
import random
import socket
import struct
import sys

PORT, PROG = int(sys.argv[1]), int(sys.argv[2])
OUTSIDE = sys.argv[3]


def pack_int(v):
    return struct.pack(">i", v)


def fntyp(name):
    raw = name.encode()[:14].ljust(15, b"\0")
    return b"".join(pack_int(c) for c in raw)


def opaque(data):
    pad = (4 - len(data) % 4) % 4
    return pack_int(len(data)) + data + b"\0" * pad


class Peer:
    def __init__(self, source=None):
        self.sock = socket.create_connection(("127.0.0.1" if source is None else source, PORT),
                                             timeout=30,
                                             source_address=None if source is None else (source, 0))

    def call(self, proc, args=b""):
        xid = random.getrandbits(31)
        body = struct.pack(">IIIIII", xid, 0, 2, PROG, 1, proc) + b"\0" * 16 + args
        self.sock.sendall(struct.pack(">I", 0x80000000 | len(body)) + body)
        reply = b""
        last = False
        while not last:
            head = self._read(4)
            (mark,) = struct.unpack(">I", head)
            last = bool(mark & 0x80000000)
            reply += self._read(mark & 0x7FFFFFFF)
        rxid, mtype, stat = struct.unpack(">III", reply[:12])
        assert rxid == xid and mtype == 1 and stat == 0, "call refused"
        _flavor, vlen = struct.unpack(">II", reply[12:20])
        off = 20 + vlen
        (accept,) = struct.unpack(">I", reply[off:off + 4])
        return accept, reply[off + 4:]

    def _read(self, n):
        data = b""
        while len(data) < n:
            part = self.sock.recv(n - len(data))
            if not part:
                raise EOFError("connection closed")
            data += part
        return data

    def int_result(self, proc, args):
        accept, res = self.call(proc, args)
        assert accept == 0, "accept %d" % accept
        return struct.unpack(">i", res[:4])[0]


def main():
    faults = []
    p = Peer()
    for name in ["logging.on", "logbuch", "../../etc/config", "1b.kom", "..", "a/b", "logbuch.old"]:
        fd = p.int_result(4, fntyp(name))
        if fd != -1:
            faults.append("g_open_file_1(%r) = %d" % (name, fd))
    for fd in list(range(0, 12)) + [-1, 1 << 20]:
        if p.int_result(5, pack_int(fd) + opaque(b"HOSTILE\n")) != 0:
            faults.append("g_write_block_1(%d) written" % fd)
    for fd in range(0, 12):
        p.call(6, pack_int(fd))
    for prefix in ["logbuch", "logging", "", "."]:
        p.call(7, fntyp(prefix))
        if p.int_result(8, fntyp(prefix)) != 0:
            faults.append("g_proc_mok_1(%r) not 0" % prefix)
    # The server still answers after the closes of descriptors it never had.
    accept, _ = Peer().call(0)
    if accept != 0:
        faults.append("server no longer answers")
    if OUTSIDE != "-":
        q = Peer(OUTSIDE)
        accept, res = q.call(3)
        first = struct.unpack(">i", res[:4])[0] if accept == 0 else -1
        if accept != 0 or first != 0:
            faults.append("scratch id issued to an untrusted caller")
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
