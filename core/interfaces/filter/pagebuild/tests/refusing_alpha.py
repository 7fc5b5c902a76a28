#!/usr/bin/env python3
"""An alpha that refuses the send jobs to one number, or one block of a page.

Stands between a client and a real installation on fixed ports: every TCP
port of the block LISTEN_BASE .. LISTEN_BASE+COUNT-1 is passed through to the
same offset of TARGET_BASE, record by record (ONC RPC record marking).  A
call to alpha (offset 0) of procedure 25 (a_sende_1) whose send record
carries NUMBER is not passed on: it gets alpha's refusal, an accepted reply with the
job number 0, so the client sees exactly what alpha answers for a job it
does not take.  With "block:PAGE:POS" instead of a number, the call of
procedure 60 (a_put_pageb_1) for that page and offset gets alpha's false, as
for a block alpha cannot store.  Everything else reaches the real servers
unchanged.

usage: refusing_alpha.py LISTEN_BASE TARGET_BASE COUNT NUMBER|block:PAGE:POS
Prints "ready" once every port listens; runs until killed.
"""
import socket
import struct
import sys
import threading

A_SENDE = 25
A_PUT_PAGEB = 60


def read_exact(sock, n):
    data = b""
    while len(data) < n:
        try:
            chunk = sock.recv(n - len(data))
        except OSError:
            return None
        if not chunk:
            return None
        data += chunk
    return data


def read_record(sock):
    """One RPC record (all its fragments), or None at the end."""
    body = b""
    while True:
        head = read_exact(sock, 4)
        if head is None:
            return None
        (mark,) = struct.unpack(">I", head)
        part = read_exact(sock, mark & 0x7FFFFFFF)
        if part is None:
            return None
        body += part
        if mark & 0x80000000:
            return body


def send_record(sock, lock, body):
    with lock:
        try:
            sock.sendall(struct.pack(">I", 0x80000000 | len(body)) + body)
        except OSError:
            pass


def call_of(body):
    """(xid, procedure, arguments) of a call message, or None."""
    if len(body) < 40:
        return None
    xid, mtype, _rpcvers, _prog, _vers, proc = struct.unpack(">6I", body[:24])
    if mtype != 0:
        return None
    at = 24
    for _ in range(2):  # credentials, verifier
        if len(body) < at + 8:
            return None
        (length,) = struct.unpack(">I", body[at + 4:at + 8])
        at += 8 + ((length + 3) & ~3)
    return xid, proc, body[at:]


def refused(proc, args, number):
    if isinstance(number, tuple):
        # a_put_pageb_i: user id (11 characters, 4 bytes each), faxid, page,
        # pagecode, pos, ...
        if proc != A_PUT_PAGEB or len(args) < 60:
            return False
        page, _code, pos = struct.unpack(">iii", args[48:60])
        return (page, pos) == number
    return proc == A_SENDE and number in args


def refusal(xid):
    # reply, accepted, null verifier, success, job number 0
    return struct.pack(">7I", xid, 1, 0, 0, 0, 0, 0)


def serve(client, target_port, is_alpha, number):
    try:
        server = socket.create_connection(("127.0.0.1", target_port))
    except OSError:
        client.close()
        return
    lock = threading.Lock()

    def answers():
        while True:
            body = read_record(server)
            if body is None:
                break
            send_record(client, lock, body)
        client.close()

    threading.Thread(target=answers, daemon=True).start()
    calls = threading.Lock()
    while True:
        body = read_record(client)
        if body is None:
            break
        call = call_of(body) if is_alpha else None
        if call and refused(call[1], call[2], number):
            send_record(client, lock, refusal(call[0]))
            continue
        send_record(server, calls, body)
    server.close()


def listen(port, target_port, is_alpha, number):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", port))
    s.listen(16)

    def loop():
        while True:
            c, _ = s.accept()
            threading.Thread(target=serve, args=(c, target_port, is_alpha, number),
                             daemon=True).start()

    threading.Thread(target=loop, daemon=True).start()


def main():
    listen_base, target_base, count = (int(a) for a in sys.argv[1:4])
    # The record's fixed character arrays go one character to a 4-byte unit.
    if sys.argv[4].startswith("block:"):
        number = tuple(int(v) for v in sys.argv[4].split(":")[1:3])
    else:
        number = b"".join(struct.pack(">i", c) for c in sys.argv[4].encode())
    for i in range(count):
        listen(listen_base + i, target_base + i, i == 0, number)
    print("ready", flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    main()
