#!/usr/bin/env python3
"""modemsim in time and flow control, seen from the host's side of its pty
as a fax program sees it: the slave side in raw mode with IXON, page data
written without blocking, the time every byte got through.
Argument: the modemsim program."""
import os
import select
import subprocess
import sys
import tempfile
import termios
import time
import tty
import unittest

MODEMSIM = os.path.abspath(sys.argv[1])
del sys.argv[1]
SCALE = 10
DLE, ETX = 0x10, 0x03


class Host:
    """The DTE: the slave side of a simulated modem's pty."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(self.fd)
        attrs = termios.tcgetattr(self.fd)
        attrs[0] |= termios.IXON   # the modem's DC3/DC1 hold and release our output
        termios.tcsetattr(self.fd, termios.TCSANOW, attrs)
        self.input = b""

    def close(self):
        os.close(self.fd)

    def read_until(self, text, timeout=30):
        end = time.monotonic() + timeout
        while text.encode() not in self.input:
            left = end - time.monotonic()
            if left <= 0:
                raise AssertionError(f"no {text!r} in {self.input!r}")
            r, _, _ = select.select([self.fd], [], [], left)
            if r:
                try:
                    self.input += os.read(self.fd, 4096)
                except BlockingIOError:
                    pass
        at = self.input.index(text.encode()) + len(text)
        got, self.input = self.input[:at], self.input[at:]
        return got.decode("latin-1")

    def command(self, text, final=("OK", "ERROR"), timeout=60):
        os.write(self.fd, text.encode() + b"\r")
        end = time.monotonic() + timeout
        out = ""
        while not any(f"\r\n{f}\r\n" in out for f in final) and "+FHNG" not in out:
            out += self.read_until("\r\n", max(0.1, end - time.monotonic()))
        return out

    def write_page(self, data, give_up=30):
        """Writes the page as fast as the tty lets it through: a list of
        (time, bytes written so far), and the longest stretch a write
        was held."""
        sent, log, held, t_held = 0, [], 0.0, None
        while sent < len(data):
            try:
                n = os.write(self.fd, data[sent:sent + 1024])
            except BlockingIOError:
                n = 0
            now = time.monotonic()
            if n:
                sent += n
                log.append((now, sent))
                if t_held is not None:
                    held = max(held, now - t_held)
                    t_held = None
            else:
                t_held = t_held or now
                held = max(held, now - t_held)
                if now - t_held > give_up:
                    break
                select.select([], [self.fd], [], 0.5)
        return log, held


def page(n):
    # Page bytes without DLE, so that what is written is what the line carries.
    return bytes((k * 7 + 1) % 256 if (k * 7 + 1) % 256 != DLE else 0 for k in range(n))


class FlowAndPace(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.procs = []

    def tearDown(self):
        for p in self.procs:
            p.terminate()
            p.wait(10)
            p.stdout.close()
        self.tmp.cleanup()

    def modem(self, *args):
        path = os.path.join(self.tmp.name, "m")
        p = subprocess.Popen([MODEMSIM, "--modem", path, "--log",
                              os.path.join(self.tmp.name, "log"), *args],
                             stdout=subprocess.PIPE, text=True,
                             env=dict(os.environ, QX_DRV_TIMESCALE=str(SCALE)))
        self.procs.append(p)
        self.assertEqual(p.stdout.readline(), "ready\n")
        return Host(path)

    def call(self, host, flo):
        self.assertIn("OK", host.command("AT+FCLASS=2"))
        self.assertIn("OK", host.command(f"AT+FLO={flo}"))
        out = host.command("ATD5559999")
        self.assertIn("+FCON", out)
        # (The DC1 behind CONNECT, ready for data, is IXON's to take.)
        return host.command("AT+FDT", final=("CONNECT",))

    def test_xoff_holds_the_host_and_the_page_goes_at_the_bit_rate(self):
        # 14400 bit/s: 1800 bytes a second, times the scale.
        for rate, code, line_rate in ((14400, 5, []), (2400, 0, ["--line-rate", "2400"])):
            with self.subTest(rate=rate):
                host = self.modem("--buffer", "2048", *line_rate)
                out = self.call(host, 1)
                self.assertIn(f"+FDCS:1,{code},0,2,0,0,0,7", out)
                size = 40000   # twice what the pty holds between its sides
                data = page(size)
                t0 = time.monotonic()
                log, held = host.write_page(data)
                self.assertEqual(log[-1][1], size, "the host was never released")
                host.write_page(bytes([DLE, ETX]))
                host.read_until("OK", 30)
                t1 = time.monotonic()
                bps = size / ((t1 - t0) * SCALE)
                self.assertAlmostEqual(bps * 8, rate, delta=rate * 0.05)
                # Never further ahead of the line than the modem's buffer,
                # a first burst into the pty (20 KiB between its sides)
                # before the modem could answer it, and one read.
                ahead = max(n - (t - t0) * rate / 8 * SCALE for t, n in log)
                self.assertLess(ahead, 2048 + 20480 + 4096 + 1024)
                self.assertGreater(held, 0.02, "no write was ever held")
                with open(os.path.join(self.tmp.name, "log")) as f:
                    note = [ln for ln in f if "<page 1" in ln][0]
                self.assertRegex(note, r"DC3 [1-9]\d* times", "the host was never held by XOFF")
                host.close()
                self.tearDown()
                self.setUp()

    def test_without_flow_control_the_host_runs_ahead(self):
        host = self.modem("--buffer", "2048")
        self.call(host, 0)
        data = page(14400 // 8 * 4)
        t0 = time.monotonic()
        log, _ = host.write_page(data)
        # The serial link takes what the modem's buffer cannot: the host is
        # far ahead of the line, and its wait for the answer must cover that.
        t_written = log[-1][0] - t0
        self.assertLess(t_written, 4 / SCALE / 2)
        host.write_page(bytes([DLE, ETX]))
        host.read_until("OK", 30)
        self.assertGreater(time.monotonic() - t0, 4 / SCALE * 0.95)
        host.close()

    def test_hardware_flow_control_is_refused(self):
        host = self.modem()
        self.assertIn("OK", host.command("AT+FCLASS=2"))
        self.assertIn("ERROR", host.command("AT+FLO=2"))
        self.assertIn("(0,1)", host.command("AT+FLO=?"))
        host.close()

    def test_a_stuck_xoff_keeps_the_host_held(self):
        # The modem's DC3 never followed by DC1, while the modem goes on
        # emptying the link: only the XOFF holds the host.
        host = self.modem("--stuck-xoff")
        self.call(host, 1)
        log, held = host.write_page(page(200000), give_up=6)
        self.assertLess(log[-1][1], 2048 + 20480 + 4096 + 1024)
        self.assertGreater(held, 5)
        host.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
