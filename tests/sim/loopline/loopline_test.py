#!/usr/bin/env python3
"""drvhost on the loopback driver: the host's start order and refusals, a
send job, received calls, and the audio bridge against a peer of our own.
Arguments: drvhost loopline.so loopline-short.so"""
import os
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

DRVHOST, LOOPLINE, SHORT = (os.path.abspath(a) for a in sys.argv[1:4])
del sys.argv[1:4]


class Line(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("LOOPLINE_")}

    def tearDown(self):
        self.tmp.cleanup()

    def cfg(self, **settings):
        with open(os.path.join(self.dir, "loopline.cfg"), "w") as f:
            for k, v in settings.items():
                f.write(f"{k}={v}\n")

    def host(self, *args, driver=None, timeout=60):
        p = subprocess.run([DRVHOST, "--driver", driver or LOOPLINE, *args], cwd=self.dir,
                           env=self.env, capture_output=True, text=True, timeout=timeout)
        return p.returncode, p.stdout, p.stderr

    def log(self):
        with open(os.path.join(self.dir, "loopline.log")) as f:
            return f.read()

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_info_and_version_check(self):
        rc, out, err = self.host("--info")
        self.assertEqual(rc, 0, err)
        self.assertEqual(out, "info version=17 channels=1 services=0x1 extra=0x0 options=0x0\n")
        os.remove(os.path.join(self.dir, "loopline.log"))
        self.cfg(version=16)
        rc, out, err = self.host("--info")
        self.assertEqual(rc, 1)
        self.assertIn("loopline.so is ver. 16, expected ver. 17: QX3: DLL version mismatch.", err)
        self.assertIn("failed 0x10000003 QX3: DLL version mismatch.", out)
        self.assertIn("ExitDriver", self.log())
        self.assertNotIn("InitDriver\n", self.log())
        # The environment's setting wins over the file's.
        self.env["LOOPLINE_VERSION"] = "17"
        self.env["LOOPLINE_SERVICES"] = "fax,sms"
        self.env["LOOPLINE_EXTRA"] = "0x20"
        rc, out, _ = self.host("--info", "--services", "fax,sms")
        self.assertEqual(out, "info version=17 channels=1 services=0x11 extra=0x20 options=0x0\n")

    def test_library_that_does_not_load_and_the_configuration_passed(self):
        rc, out, err = self.host("--info", driver=os.path.join(self.dir, "none.so"))
        self.assertEqual(rc, 1)
        self.assertIn("none.so) failed: SY2:", err)
        self.assertTrue(out.startswith("failed 0x40000002 "), out)
        rc, out, err = self.host("--info", "--devices", "COM1 COM2", "--special", "ecm=0 " + "x" * 300)
        self.assertEqual(rc, 0, err)
        self.assertIn('devices="COM1 COM2"', self.log())
        self.assertIn('special="ecm=0 ' + "x" * 249 + '"', self.log())

    def test_missing_entry_point_fails_after_init_driver_info(self):
        rc, out, err = self.host("--info", driver=SHORT)
        self.assertEqual(rc, 1)
        self.assertIn("OSDLLGetFunction(", err)
        self.assertIn(":ConvertVideoRcvToQXStream) failed: SY2:", err)
        self.assertTrue(out.startswith("failed 0x40000002 "), out)
        log = self.log()
        self.assertLess(log.index("InitDriverInfo"), log.index("ExitDriver"))
        self.assertNotIn("AllocChannel", log)

    def test_channel_counts(self):
        for wanted, offered, text, started in ((4, 1, "Channels reduced from 4 to 1.", 1),
                                               (2, 4, "Only 2 of 4 possible channels used.", 2)):
            with self.subTest(wanted=wanted, offered=offered):
                self.cfg(channels=offered)
                os.remove(os.path.join(self.dir, "loopline.log")) if os.path.exists(
                    os.path.join(self.dir, "loopline.log")) else None
                rc, out, err = self.host("--info", "--channels", str(wanted))
                self.assertEqual(rc, 0, err)
                self.assertIn(text, err)
                log = self.log()
                self.assertEqual(log.count(" Start\n"), started)
                self.assertEqual(log.count(" Stop\n"), started)
                self.assertLess(log.index("NotifyExit"), log.index("ch0 Stop"))
                self.assertLess(log.rindex(" Stop"), log.index("ExitDriver"))

    def test_missing_service_panics_with_a_failure(self):
        rc, out, err = self.host("--info", "--services", "fax,sms")
        self.assertNotEqual(rc, 0)
        self.assertIn("SMS requested but not supported.", err)
        self.assertIn("DRIVER PANIC! (QX1: Failed.)", err)

    def test_send_job(self):
        self.cfg(options=1, remote="REMOTE TSI,0711999,12", conntime=42, charge="1,0,7")
        p1 = self.write("p1.mh", b"\x01\x02\x03" * 500)
        p2 = self.write("p2.mh", b"")
        rc, out, err = self.host("--send", f"{p1},{p2}", "--to", "0R711", "--kind", "fine",
                                 "--local-id", "MY ID")
        self.assertEqual(rc, 0, out + err)
        self.assertEqual(out.splitlines(), [
            "dial 0x00000000 OK.", "send 0x00000000 OK. pages=2", 'remote "REMOTE TSI"',
            "conntime 42", "charge 1 0 7"])
        log = self.log()
        self.assertIn("ch0 Dial [0711] kind=1 poll=0", log)
        self.assertIn('SetLocalID "MY ID"', log)
        with open(os.path.join(self.dir, "out/1.1.mh"), "rb") as f:
            self.assertEqual(f.read(), b"\x01\x02\x03" * 500)
        with open(os.path.join(self.dir, "out/1.1.head"), "rb") as f:
            head = f.read()
        self.assertEqual(len(head), 256)
        self.assertEqual(struct.unpack_from("<iii", head), (0, 0, 1))
        self.assertEqual(os.path.getsize(os.path.join(self.dir, "out/1.2.mh")), 0)

    def test_dial_failures_and_hardware_texts(self):
        for code, text in (("0x20001000", "DR1000: The remote end is busy."),
                           ("0x30000011", "HW11: loopline hardware fault 11")):
            with self.subTest(code=code):
                self.cfg(dial=code)
                p = self.write("p.mh", b"x")
                rc, out, _ = self.host("--send", p, "--to", "1")
                self.assertEqual(rc, 1)
                self.assertEqual(out, f"dial 0x{int(code, 16):08x} {text}\n")

    def test_received_calls(self):
        self.write("calls/a.call", b"number 123\nevent 3\npage pg1.bin\npage pg2.bin normal\n")
        self.write("calls/pg1.bin", b"PAGE ONE" * 1000)
        self.write("calls/pg2.bin", b"PAGE TWO")
        self.write("calls/b.call", b"number 9\nevent 3\npoll\npage pg1.bin\n")
        self.write("calls/c.call", b"event 6\npage sms.txt\n")
        self.write("calls/sms.txt", b"Hello")
        os.mkdir(os.path.join(self.dir, "in"))
        self.cfg(remote="CALLER,0711555", services="fax,sms")
        rc, out, err = self.host("--receive", "in", "--calls", "3", "--services", "fax,sms")
        self.assertEqual(rc, 1, err)  # the polling call fails
        lines = out.splitlines()
        self.assertIn("call 1 called=123 calling=0711555 event=3", lines)
        self.assertIn("receive 0x00000000 OK. kind=fax pages=2", lines)
        self.assertIn("call 2 called=9 calling=0711555 event=3", lines)
        self.assertIn("receive 0x20002005 DR2005: Can not receive - Remote end is polling. kind=fax pages=0",
                      lines)
        self.assertIn("receive 0x00000000 OK. kind=sms pages=1", lines)
        with open(os.path.join(self.dir, "in/1.1.fax"), "rb") as f:
            self.assertEqual(f.read(), b"PAGE ONE" * 1000)
        with open(os.path.join(self.dir, "in/1.2.fax"), "rb") as f:
            self.assertEqual(f.read(), b"PAGE TWO")
        with open(os.path.join(self.dir, "in/3.1.sms"), "rb") as f:
            self.assertEqual(f.read(), b"Hello")
        self.assertEqual(sorted(os.listdir(os.path.join(self.dir, "calls")))[:3],
                         ["a.taken", "b.taken", "c.taken"])
        self.assertIn("ConvertFaxRcvToQXStream", self.log())

    def test_panic_after_its_time(self):
        self.cfg(panic="0,0x20000005,0")
        rc, out, err = self.host("--receive", "in", "--wait", "20")
        self.assertEqual(rc, 2)
        self.assertIn("DRIVER PANIC! (DR5: Hardware / Line Problem)", err)


class Bridge(unittest.TestCase):
    """The audio bridge of channel 0, through drvhost --audio."""

    def start(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.proc = subprocess.Popen([DRVHOST, "--driver", LOOPLINE, "--audio", "--wait", "30"],
                                     cwd=self.tmp.name, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True)
        line = self.proc.stdout.readline()
        self.assertTrue(line.startswith("audio port="), line)
        port = int(line.split("=")[1])
        s = socket.create_connection(("127.0.0.1", port), timeout=10)
        return s

    def finish(self):
        out, err = self.proc.communicate(timeout=30)
        with open(os.path.join(self.tmp.name, "loopline.log")) as f:
            log = f.read()
        self.tmp.cleanup()
        return self.proc.returncode, out, log

    def recv(self, s, n):
        data = b""
        while len(data) < n:
            chunk = s.recv(n - len(data))
            if not chunk:
                break
            data += chunk
        return data

    def test_primitives(self):
        s = self.start()
        s.sendall(bytes.fromhex("00100400"))
        self.assertEqual(self.recv(s, 8), bytes.fromhex("0020080000000000"))
        s.sendall(bytes.fromhex("0110050007"))
        self.assertEqual(self.recv(s, 5), bytes.fromhex("0120050007"))
        s.sendall(struct.pack("<HHB", 0x1001, 405, 9) + b"a" * 400)
        self.assertEqual(self.recv(s, 5), bytes.fromhex("0120050009"))
        s.sendall(struct.pack("<HHB", 0x1001, 105, 8) + b"b" * 100)
        self.assertEqual(self.recv(s, 5), bytes.fromhex("0120050008"))
        s.sendall(bytes.fromhex("0210050001"))
        self.assertEqual(self.recv(s, 4), bytes.fromhex("02200400"))
        s.sendall(bytes.fromhex("777706000102") + bytes.fromhex("0040050003") + bytes.fromhex("01400400"))
        time.sleep(0.3)
        s.close()  # a bare close ends the bridge
        rc, out, log = self.finish()
        self.assertEqual(rc, 0)
        self.assertIn("audio ended", out)
        self.assertIn("ch0 OnAudioDataReq kind=7 length=0", log)
        self.assertIn("ch0 OnAudioDataReq kind=9 length=400", log)
        self.assertIn("ch0 OnAudioDataReq kind=8 length=100", log)
        self.assertIn("ch0 OnAsrReq 1", log)
        self.assertIn("ch0 OnAudioDataResp kind=3", log)
        self.assertIn("ch0 OnDisconnectResp", log)

    def test_malformed_primitives_end_the_bridge(self):
        cases = {
            "short header": bytes.fromhex("001003"),          # then close
            "length under 4": bytes.fromhex("00100200"),
            "audio under 5": bytes.fromhex("01100400"),
            "payload over 4": bytes.fromhex("0010090001020304") + b"\x05",
            "close mid-primitive": struct.pack("<HHB", 0x1001, 200, 1) + b"x" * 20,
        }
        for name, data in cases.items():
            with self.subTest(case=name):
                s = self.start()
                s.sendall(data)
                if name in ("short header", "close mid-primitive"):
                    s.close()
                else:
                    # The bridge drops the peer without answering.
                    s.settimeout(10)
                    self.assertEqual(s.recv(16), b"")
                    s.close()
                rc, out, log = self.finish()
                self.assertEqual(rc, 0, name)
                self.assertIn("audio ended", out)
                self.assertNotIn("OnAudioDataReq", log)
                self.assertNotIn("OnQueryConfigReq", log)

    def test_one_peer_only(self):
        s = self.start()
        port = s.getpeername()[1]
        with self.assertRaises(OSError):
            socket.create_connection(("127.0.0.1", port), timeout=2).recv(1)
        s.close()
        self.finish()


if __name__ == "__main__":
    unittest.main(verbosity=2)
