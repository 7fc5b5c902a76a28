#!/usr/bin/env python3
"""telexline under drvhost against telexsim, the adapter on a pty.

telexline_test.py DRVHOST TELEXLINE TELEXSIM
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

DRVHOST, TELEXLINE, TELEXSIM = sys.argv[1:4]
del sys.argv[1:4]


class Adapter:
    def __init__(self, **script):
        self.dir = tempfile.mkdtemp(prefix="telexline.")
        self.link = os.path.join(self.dir, "tty")
        self.log = os.path.join(self.dir, "adapter.log")
        with open(os.path.join(self.dir, "script.json"), "w") as f:
            json.dump(script, f)
        self.proc = subprocess.Popen([TELEXSIM, self.link, os.path.join(self.dir, "script.json"),
                                      self.log])
        for _ in range(200):
            if os.path.exists(self.link):
                break
            time.sleep(0.02)

    def host(self, *args, scale="10"):
        env = dict(os.environ, QX_DRV_TIMESCALE=scale)
        p = subprocess.run([DRVHOST, "--driver", TELEXLINE, "--devices", self.link,
                            "--services", "telex"] + list(args),
                           cwd=self.dir, env=env, capture_output=True, text=True, timeout=120)
        return p.returncode, p.stdout, p.stderr

    def send(self, data, to="12345", *more):
        page = os.path.join(self.dir, "page.txt")
        with open(page, "wb") as f:
            f.write(data)
        return self.host("--send", page, "--kind", "telex", "--to", to, *more)

    def records(self):
        """(ms, byte) for every byte the driver wrote, and the events."""
        out, notes = [], []
        with open(self.log) as f:
            for line in f:
                if line.startswith("#"):
                    notes.append(line[2:].strip())
                else:
                    ms, b = line.split()
                    out.append((int(ms), int(b, 16)))
        return out, notes

    def written(self):
        return bytes(b for _, b in self.records()[0])

    def close(self):
        self.proc.terminate()
        self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def line_of(out, word):
    for line in out.splitlines():
        if line.startswith(word + " "):
            return line
    return ""


INIT = b"\x1bA\x1bD\x1bC"
DIAL = b"\x0112345,\x0f\x17"


class Start(unittest.TestCase):
    def test_illegal_speed_fails_the_start(self):
        p = subprocess.run([DRVHOST, "--driver", TELEXLINE, "--special", "b=1000", "--info"],
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(p.returncode, 1)
        self.assertTrue(p.stdout.startswith("failed 0x10000001"), p.stdout)
        self.assertIn("illegal baudrate 1000", p.stderr)

    def test_one_channel_and_the_adapter_initialised(self):
        a = Adapter()
        try:
            rc, out, err = a.host("--channels", "4", "--info", "--special", "b=9600")
            self.assertEqual(rc, 0, out + err)
            self.assertIn("channels=1 services=0x2", out)
            self.assertEqual(a.written(), INIT)
        finally:
            a.close()

    def test_silent_adapter_fails_the_channel(self):
        a = Adapter(init=False)
        try:
            rc, out, err = a.host("--send", "/dev/null", "--kind", "telex", "--to", "1")
            self.assertNotEqual(rc, 0)
            self.assertIn("GetHasler() failed", err)
            self.assertEqual(a.written(), b"\x1bA")
        finally:
            a.close()


class Dial(unittest.TestCase):
    def test_answers(self):
        cases = [("OCC", "0x20001000"), ("NC", "0x20001000"), ("DER", "0x20001005"),
                 ("other", "0x20001004"), ("none", "0x10000004")]
        for answer, code in cases:
            with self.subTest(answer=answer):
                a = Adapter(dial=answer)
                try:
                    rc, out, err = a.send(b"x")
                    self.assertTrue(line_of(out, "dial").startswith("dial " + code), out + err)
                    self.assertEqual(a.written(), INIT + DIAL)
                finally:
                    a.close()

    def test_answer_longer_than_the_buffer_still_connects(self):
        a = Adapter(answerback="Y" * 100)
        try:
            rc, out, err = a.send(b"x")
            self.assertTrue(line_of(out, "dial").startswith("dial 0x00000000"), out + err)
        finally:
            a.close()

    def test_control_byte_in_the_number_writes_nothing(self):
        a = Adapter()
        try:
            rc, out, err = a.send(b"x", "12\x1b3")
            self.assertTrue(line_of(out, "dial").startswith("dial 0x20001004"), out + err)
            self.assertEqual(a.written(), INIT)
        finally:
            a.close()


class Send(unittest.TestCase):
    def test_text_answerback_and_end(self):
        a = Adapter(answerback="TESTCO D")
        try:
            rc, out, err = a.send(b"abc\r\n123")
            self.assertTrue(line_of(out, "send").startswith("send 0x00000000"), out + err)
            self.assertIn('remote "12345 TESTCO D"', out)
            self.assertEqual(a.written(), INIT + DIAL + b"abc\r\n123\x03\x03")
        finally:
            a.close()

    def test_end_answers(self):
        cases = [("ACK", None, "0x00000000", True), ("ETX", None, "0x00000000", True),
                 ("SO", 3, "0x20000003", False), ("none", None, "0x10000004", True)]
        for end, brk, code, etx in cases:
            with self.subTest(end=end, brk=brk):
                script = {"end": end}
                if brk:
                    script["break_after"] = brk
                a = Adapter(**script)
                try:
                    rc, out, err = a.send(b"A" * 60)
                    self.assertTrue(line_of(out, "send").startswith("send " + code), out + err)
                    text = a.written()[len(INIT + DIAL):]
                    self.assertEqual(b"\x03" in text[:-1] if len(text) > 1 else False, etx, text)
                finally:
                    a.close()

    def test_pacing_follows_the_line_time(self):
        a = Adapter()
        try:
            rc, out, err = a.send(b"A" * 120)
            self.assertTrue(line_of(out, "send").startswith("send 0x00000000"), out + err)
            recs, _ = a.records()
            text = recs[len(INIT + DIAL):]
            self.assertEqual(bytes(b for _, b in text[:120]), b"A" * 120)
            # 51 characters, then the rest of 51 x 150 ms; twice.
            for first, last in ((0, 50), (51, 101)):
                gap = text[last + 1][0] - text[first][0]
                self.assertGreater(gap, 51 * 150 * 0.8, (first, gap))
                self.assertLess(gap, 51 * 150 * 1.2, (first, gap))
            # Within a block no waiting.
            self.assertLess(text[50][0] - text[0][0], 1000)
        finally:
            a.close()


class Receive(unittest.TestCase):
    def receive(self, text, with_etx=True):
        a = Adapter(after_init=[["incoming", text, with_etx]])
        got = os.path.join(a.dir, "got")
        rc, out, err = a.host("--local-id", "abc", "--receive", got, "--wait", "60")
        return a, got, rc, out, err

    def test_incoming_telex_with_answerback(self):
        cases = [
            ("\r\nABC\r\nREMOTE STATION X\r\nhello world\r\n", True, "REMOTE STATION X"),
            ("\r\nABC\r\nFROM:SENDER Y\r\ntext\r\n", True, "SENDER Y"),
            ("\x01\r\nABC\r\nREMOTE STATION X\r\nno end", False, "REMOTE STATION X"),
        ]
        for text, with_etx, remote in cases:
            with self.subTest(text=text):
                a, got, rc, out, err = self.receive(text, with_etx)
                try:
                    self.assertIn("call 1 called= calling= event=4", out, out + err)
                    self.assertTrue(line_of(out, "receive").startswith("receive 0x00000000"),
                                    out + err)
                    # The host asks for the remote identity before the text
                    # comes; the answerback taken from the text is traced.
                    found = [l for l in err.splitlines() if "found:'" in l]
                    self.assertTrue(found and found[-1].endswith("found:'%s'" % remote), found)
                    self.assertIn("OK found own ID:'ABC'", err)
                    with open(os.path.join(got, "1.1.telex"), "rb") as f:
                        self.assertEqual(f.read(), text.replace("\x01", "").encode())
                    self.assertTrue(a.written().endswith(b"\x03"))  # cleared
                finally:
                    a.close()

    def test_adapter_asks_for_a_reset(self):
        a = Adapter(after_init=[["reset"], ["elh"], ["line", "X: WHAT"]])
        try:
            rc, out, err = a.host("--receive", os.path.join(a.dir, "got"), "--wait", "4")
            self.assertEqual(a.written(), INIT + INIT)
            self.assertIn("Unknown: X: WHAT", err)
            self.assertIn("Hardware / Line Problem", err)
        finally:
            a.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
