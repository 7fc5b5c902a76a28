#!/usr/bin/env python3
"""Hand-made RPC calls to the servers of an installation, over loopback TCP
and UDP, whatever account runs it.  Each call prints one line:

    <name> <tcp|udp> <outcome>

where the outcome is "denied" (the call was refused by the RPC layer), the
result as a number ("result 0", "result 30"), "void" for an empty answer,
or "none" when nothing came back.

usage: callers_probe.py PORT_BASE PROGRAM_OFFSET DEMO_JOB
"""
import socket
import struct
import sys

ALPHA, THETA, LAMBDA, NUE, OMEGA = 16011967, 1102104009, 26011932, 302095104, 16011931
PORT_OF = {ALPHA: 0, THETA: 2, LAMBDA: 3, NUE: 4, OMEGA: 5}


def chars(text, width):
    """A fixed char array of the .x files: one 4-byte unit a character."""
    data = text.encode()[:width].ljust(width, b"\0")
    return b"".join(struct.pack(">i", b) for b in data)


def integer(v):
    return struct.pack(">i", v)


def call(proto, port, prog, proc, args, xid):
    msg = struct.pack(">IIIIII", xid, 0, 2, prog, 1, proc) + struct.pack(">IIII", 0, 0, 0, 0) + args
    if proto == "tcp":
        s = socket.create_connection(("127.0.0.1", port), timeout=10)
        s.sendall(struct.pack(">I", 0x80000000 | len(msg)) + msg)
        reply = b""
        while True:
            head = recv_all(s, 4)
            if head is None:
                return None
            (mark,) = struct.unpack(">I", head)
            reply += recv_all(s, mark & 0x7FFFFFFF) or b""
            if mark & 0x80000000:
                break
        s.close()
    else:
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.settimeout(10)
        s.sendto(msg, ("127.0.0.1", port))
        try:
            reply = s.recv(65536)
        except socket.timeout:
            return None
        finally:
            s.close()
    return reply


def recv_all(s, n):
    data = b""
    while len(data) < n:
        try:
            chunk = s.recv(n - len(data))
        except socket.timeout:
            return None
        if not chunk:
            return None
        data += chunk
    return data


def outcome(reply):
    if reply is None or len(reply) < 12:
        return "none"
    _, mtype, stat = struct.unpack(">III", reply[:12])
    if stat != 0:
        return "denied"
    (verf_len,) = struct.unpack(">I", reply[16:20])
    at = 20 + verf_len
    (accept,) = struct.unpack(">I", reply[at : at + 4])
    if accept != 0:
        return "error %d" % accept
    rest = reply[at + 4 :]
    if len(rest) < 4:
        return "void"
    return "result %d" % struct.unpack(">i", rest[:4])[0]


def main():
    base, offset, job = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    calls = [
        ("a_get_compat", ALPHA, 75, b""),
        ("a_del_dok", ALPHA, 6, chars("demo", 11) + integer(0) + integer(job) + integer(1)),
        ("a_cha_pw", ALPHA, 70, chars("demo", 11) + integer(0) + chars("demo", 21) + chars("taken", 21)),
        ("a_cha_pw_faxadm", ALPHA, 70, chars("FAXADM", 11) + integer(1) + chars("", 21) + chars("taken", 21)),
        ("l_stopserver", LAMBDA, 10, chars("alpha", 11)),
        ("n_get_nr", NUE, 2, b""),
        ("o_exit", OMEGA, 1, b""),
        ("t_exit", THETA, 1, b""),
    ]
    xid = 1
    for proto in ("tcp", "udp"):
        for name, prog, proc, args in calls:
            xid += 1
            r = call(proto, base + PORT_OF[prog], prog + offset, proc, args, xid)
            print(name, proto, outcome(r), flush=True)


if __name__ == "__main__":
    main()
