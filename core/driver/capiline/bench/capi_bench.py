#!/usr/bin/env python3
"""capi_bench: DATA_B3_IND blocks of 2048 bytes from capisim through the
remote framing, capiline's dispatcher and the channel queues to 30
receiving channels (drvhost), in messages/s and MB/s, beside a plain read
loop on a loopback socket carrying the same frames.
capi_bench DRVHOST CAPILINE CAPISIM [KBYTES_PER_CALL] [ADDRESS]"""
import os
import re
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

CHANNELS = 30


def sff_document(size):
    """One page of 216-byte line records, about size bytes long."""
    head = b"Sfff\x01\x00\x00\x00\x01\x00\x14\x00" + bytes(8)
    page = b"\xfe\x10\x01\x00\x00\x00\xc0\x06\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00"
    line = b"\xd8" + bytes(216)
    return head + page + line * max(1, size // len(line)) + b"\xfe\x00"


def plain_loop(frames, frame):
    """Messages/s of a bare read loop over loopback for the same frames."""
    srv = socket.socket()
    srv.bind(("127.0.0.1", 0))
    srv.listen(1)
    out = socket.create_connection(srv.getsockname())
    inp, _ = srv.accept()
    blob = frame * 64

    def feed():
        for _ in range(frames // 64):
            out.sendall(blob)
        out.close()
    t = threading.Thread(target=feed)
    t0 = time.monotonic()
    t.start()
    got = 0
    while True:
        b = inp.recv(1 << 16)
        if not b:
            break
        got += len(b)
    dt = time.monotonic() - t0
    t.join()
    return got / len(frame) / dt, got / dt / 1e6


def main():
    drvhost, capiline, capisim = sys.argv[1:4]
    kbytes = int(sys.argv[4]) if len(sys.argv) > 4 else 512
    addr = sys.argv[5] if len(sys.argv) > 5 else "127.29.9.2"
    with tempfile.TemporaryDirectory() as d:
        doc = os.path.join(d, "doc.sff")
        with open(doc, "wb") as f:
            f.write(sff_document(kbytes * 1024))
        log = os.path.join(d, "capi.log")
        calls = []
        for n in range(CHANNELS):
            calls += ["--call", f"called={n + 10},calling=1,sff={doc}"]
        sim = subprocess.Popen([capisim, "--listen", addr, "--bchannels", str(CHANNELS), "--log", log,
                                "--manufacturer", "CAPI4Linux bench", *calls],
                               stdout=subprocess.PIPE, text=True)
        assert sim.stdout.readline().strip() == "ready"
        rx = os.path.join(d, "rx")
        os.mkdir(rx)
        host = subprocess.run([drvhost, "--driver", capiline, "--devices", addr, "--channels",
                               str(CHANNELS), "--receive", rx, "--calls", str(CHANNELS), "--wait", "600"],
                              capture_output=True, text=True)
        sim.terminate()
        sim.wait()
        ok = host.stdout.count("receive 0x00000000")
        stamps = []
        with open(log) as f:
            for line in f:
                if "-> DATA_B3_IND" in line:
                    stamps.append(float(line.split()[0]))
        if len(stamps) < 2:
            print("no data went through", host.stdout, host.stderr[-2000:])
            return 1
        span = stamps[-1] - stamps[0]
        size = len(sff_document(kbytes * 1024))
        rate = len(stamps) / span
        print(f"capiline: {len(stamps)} DATA_B3_IND to {CHANNELS} channels ({ok} calls received) "
              f"in {span:.2f} s: {rate:.0f} messages/s, {len(stamps) * 2048 / span / 1e6:.1f} MB/s "
              f"(documents of {size} bytes)")
        frame = struct.pack(">H", 2 + 22 + 2048) + bytes(22) + bytes(2048)
        mps, mbs = plain_loop(len(stamps) // 64 * 64 or 64, frame)
        print(f"plain socket read loop: {mps:.0f} messages/s, {mbs:.1f} MB/s")
        try:
            load = open("/proc/loadavg").read().split()[0]
            print(f"load average {load}")
        except OSError:
            pass
        return 0 if ok == CHANNELS else 1


if __name__ == "__main__":
    sys.exit(main())
