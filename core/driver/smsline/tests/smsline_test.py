#!/usr/bin/env python3
"""smsline under drvhost against the SendSMS stand-in, in fresh test roots.

smsline_test.py DRVHOST SMSLINE SENDSMS
"""
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

DRVHOST, SMSLINE, FAKE = sys.argv[1:4]
del sys.argv[1:4]


class Root:
    """A test root with the stand-in as etc/SendSMS/sendsms and a line's
    working directory holding faxl.sys."""

    def __init__(self, runs=(), line="LINE1   "):
        self.root = tempfile.mkdtemp(prefix="smsline.")
        self.sms = os.path.join(self.root, "etc", "SendSMS")
        os.makedirs(self.sms)
        for name in ("sendsms", "sendxms"):
            shutil.copy(FAKE, os.path.join(self.sms, name))
        self.work = os.path.join(self.root, "work")
        os.makedirs(self.work)
        with open(os.path.join(self.work, "faxl.sys"), "w") as f:
            f.write("1\n%s\n" % line)
        self.script(runs)

    def script(self, runs):
        with open(os.path.join(self.sms, "sendsms.ctl"), "w") as f:
            json.dump(list(runs), f)

    def page(self, data, name="hello.txt"):
        path = os.path.join(self.work, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def host(self, *args, scale="20"):
        env = dict(os.environ, FAXROOT=self.root, QX_DRV_TIMESCALE=scale)
        p = subprocess.run([DRVHOST, "--driver", SMSLINE] + list(args), cwd=self.work, env=env,
                           capture_output=True, text=True, timeout=120)
        return p.returncode, p.stdout, p.stderr

    def send(self, text, to="01711234", devices="gsmCOM2", special="", *more):
        page = self.page(text)
        return self.host("--devices", devices, "--special", special, "--services", "sms",
                         "--receive-disabled", "--send", page, "--kind", "sms", "--to", to, *more)

    def runs(self):
        """The recorded runs, each the list of its arguments after the path."""
        try:
            with open(os.path.join(self.sms, "sendsms.argv")) as f:
                lines = f.read().split("\n")[:-1]
        except OSError:
            return []
        out = []
        for line in lines:
            if line.endswith("/sendsms") or line.endswith("/sendxms"):
                out.append([])
            else:
                out[-1].append(line)
        return out

    def read(self, *parts):
        with open(os.path.join(self.root, *parts)) as f:
            return f.read()

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)


def line_of(out, word):
    for line in out.splitlines():
        if line.startswith(word + " "):
            return line
    return ""


class Send(unittest.TestCase):
    def setUp(self):
        self.r = Root()

    def tearDown(self):
        self.r.close()

    def test_message_goes_out_as_separate_arguments_with_its_charge(self):
        self.r.script([{"mode": "send", "status": 1, "charge": 3}])
        rc, out, err = self.r.send(b"Hello\r\nWorld\r\n", "01711234", "gsmCOM2",
                                   'Provider="D1" PIN="2468"')
        self.assertEqual(rc, 0, out + err)
        self.assertTrue(line_of(out, "send").startswith("send 0x00000000 OK."), out)
        self.assertEqual(line_of(out, "charge"), "charge 1 0 3", out)
        cfg = os.path.join(self.r.sms, "LINE10.cfg")
        self.assertEqual(self.r.runs()[-1],
                         ["-c" + cfg, "-pD1", "01711234", "Hello World"])
        text = self.r.read("etc", "SendSMS", "LINE10.cfg")
        self.assertIn("[SendSMS]\nBINLOCKS=0\nSHOWSENDSMS=0\nSHOWURL=0\nLOGFILE=%s\n"
                      "COUNTRYCODE=+49\n\n[Device]\nDEVICETYPE=GSM 07.05\nDEVICE=COM2\n"
                      % os.path.join(self.r.sms, "LINE10.log"), text)
        self.assertIn('INIT2=AT+CPMS="SM"\nHANGUP=ATH\nXONXOFF=0\nPIN="2468"\nDIALPREFIX=\n'
                      'DIALSUFFIX=\n', text)
        self.assertEqual(stat.S_IMODE(os.stat(cfg).st_mode), 0o600)
        self.assertNotIn("2468", err)
        # The log is gone after the send.
        self.assertFalse(os.path.exists(os.path.join(self.r.sms, "LINE10.log")))

    def test_a_slow_program_is_waited_for(self):
        # The program takes a minute to reach its provider (3 s here): the
        # driver waits for it and books its result.
        self.r.script([{"mode": "send", "status": 1, "charge": 2, "delay": 60}])
        t0 = time.monotonic()
        rc, out, err = self.r.send(b"slow", "01711234")
        self.assertGreater(time.monotonic() - t0, 2.8)
        self.assertTrue(line_of(out, "send").startswith("send 0x00000000 OK."), out + err)
        self.assertEqual(line_of(out, "charge"), "charge 1 0 2", out)

    def test_charge_units_default_to_one(self):
        rc, out, err = self.r.send(b"x")
        self.assertEqual(line_of(out, "charge"), "charge 1 0 1", out + err)

    def test_text_and_number_cannot_reach_a_shell(self):
        pwned = os.path.join(self.r.root, "pwned")
        text = "$(touch %s);x" % pwned
        self.r.send(text.encode(), "1;touch")
        self.assertEqual(self.r.runs()[-1][-2:], ["1;touch", text])
        self.assertFalse(os.path.exists(pwned))

    def test_results_of_failed_runs(self):
        with open(os.path.join(self.r.sms, "sendsms.err"), "w") as f:
            f.write("  -40 no answer from the provider\n")
        cases = [
            ({"status": -1, "err": -9}, "0x20000004", None),
            ({"status": -1, "err": -8}, "0x20001000", None),
            ({"status": -1, "err": -40}, "0x30000028",
             "sendSMS Error: -40: no answer from the provider."),
            ({"status": -1, "err": -11}, "0x00000000", None),
            ({"status": 0, "err": -15}, "0x20001006", None),
            ({"status": -1, "log": ["ERR=-23 line"]}, "0x20000002", None),
            ({"status": -1}, "0x20002003", None),
            ({"status": -41, "log": ["ERR=x"]}, "0x30000029", None),
            ({"status": -1, "lograw": "ERR="}, "0x20002003", None),
            ({"status": -1, "log": ["y" * 600 + "ERR=-9"]}, "0x20000004", None),
            ({"status": 0, "log": ["some line"]}, "0x20002003", None),
            ({"status": -1, "unsent": ["D1", 7]}, "0x20002003", None),
        ]
        for run, code, text in cases:
            with self.subTest(run=run):
                run = dict(run, mode="send")
                self.r.script([run])
                rc, out, err = self.r.send(b"hi")
                line = line_of(out, "send")
                self.assertTrue(line.startswith("send " + code), out + err)
                if text:
                    self.assertIn(text, line)
        self.assertFalse(os.path.exists(os.path.join(self.r.sms, "unsent", "D1", "bad0000007")))
        self.assertTrue(os.path.exists(os.path.join(self.r.sms, "unsent", "D1", "SendSMS.idx")))

    def test_text_limits(self):
        cases = [
            (b"a \r\nb", "0x00000000", "a  b"),
            (b"x" * 160 + b"\r\n\r\n", "0x00000000", "x" * 160),
            (b"x" * 161, "0x30000000", None),
        ]
        for page, code, sent in cases:
            with self.subTest(page=page[:8]):
                before = len(self.r.runs())
                rc, out, err = self.r.send(page)
                self.assertTrue(line_of(out, "send").startswith("send " + code), out + err)
                if sent is None:
                    self.assertEqual(len(self.r.runs()), before + 1)  # the start run only
                    self.assertIn("HW30000000: The message is too long.", out)
                else:
                    self.assertEqual(self.r.runs()[-1][-1], sent)


class Config(unittest.TestCase):
    def test_device_kinds(self):
        bintec = "DEVICETYPE=CAPI 2.0 (BINTEC)\nLINETYPE=ISDN\n"
        cases = [
            ("192.168.1.1:6001", bintec + "PORT=6001\nADDRESS=192.168.1.1\nDIALPREFIX="),
            ("192.168.1.1:", bintec + "PORT=6000\nADDRESS=192.168.1.1\nDIALPREFIX="),
            ("192.168.1.1", bintec + "ADDRESS=192.168.1.1\nPORT=6000\nDIALPREFIX="),
            ("capi1", "DEVICETYPE=CAPI 2.0\nDEVICE=capi1\nLINETYPE=ISDN\nMSN=24\n"
                      "CONNECTTIMEOUT=20\nDIALPREFIX="),
            ("gsmCOM2", "DEVICE=COM2\n"),
        ]
        for devices, want in cases:
            with self.subTest(devices=devices):
                r = Root()
                try:
                    rc, out, err = r.send(b"x", "0171", devices)
                    self.assertTrue(line_of(out, "dial").startswith("dial 0x00000000"), out + err)
                    text = r.read("etc", "SendSMS", "LINE10.cfg")
                    self.assertIn("[Device]\n", text)
                    self.assertIn(want, text)
                    self.assertNotIn("PIN=", text)
                    self.assertTrue(text.endswith("DIALPREFIX=\nDIALSUFFIX=\n"), text)
                    self.assertEqual(r.runs()[-1][-2:], ["0171", "x"])
                finally:
                    r.close()

    def test_user_unknown_xms_and_program_path(self):
        r = Root()
        try:
            rc, out, err = r.send(b"x", "1", "user")
            self.assertFalse(os.path.exists(os.path.join(r.sms, "LINE10.cfg")))
            self.assertIn("has to be manualy created", err)

            rc, out, err = r.send(b"x", "1", "9.1.1.1")
            self.assertTrue(line_of(out, "dial").startswith("dial 0x20000005"), out + err)
            self.assertNotIn("DEVICETYPE", r.read("etc", "SendSMS", "LINE10.cfg"))

            rc, out, err = r.send(b"x", "1", "gsmCOM3", "xms=1")
            text = r.read("etc", "SendSMS", "LINE10.cfg")
            self.assertTrue(text.startswith("[SendXMS]\n"), text)
            self.assertIn("CountryCode=+49\n", text)

            tools = os.path.join(r.root, "tools")
            os.makedirs(tools)
            shutil.copy(FAKE, os.path.join(tools, "sendsms"))
            rc, out, err = r.send(b"x", "1", "gsmCOM2",
                                  'sendsms="%s/sendsms"' % tools)
            self.assertTrue(os.path.exists(os.path.join(tools, "LINE10.cfg")), err)
            self.assertIn("LOGFILE=%s/LINE10.log\n" % tools,
                          r.read("tools", "LINE10.cfg"))
        finally:
            r.close()

    def test_line_names_that_leave_the_directory_are_refused(self):
        for line in ("../x", "a/b"):
            with self.subTest(line=line):
                r = Root(line=line)
                try:
                    rc, out, err = r.send(b"x")
                    self.assertTrue(line_of(out, "dial").startswith("dial 0x10000001"), out + err)
                    self.assertEqual(os.listdir(r.root), ["etc", "work"])
                finally:
                    r.close()


class Receive(unittest.TestCase):
    def test_collected_messages_become_calls(self):
        r = Root([{"mode": "receive", "status": 0, "received": [
            ["m1", "+49171111", "12Hello"], ["m2", "+49172222", "3Line1\\nLine2"],
            ["../x", "+1", "refused"]]}])
        try:
            got = os.path.join(r.root, "got")
            rc, out, err = r.host("--devices", "gsmCOM2", "--services", "sms", "--min-digits", "2",
                                  "--receive", got, "--calls", "2", "--wait", "60")
            self.assertEqual(rc, 0, out + err)
            calls = [l for l in out.splitlines() if l.startswith(("call ", "remote "))]
            # The newest message first; its sender is the remote station.
            self.assertEqual(calls, ["call 1 called=3L calling= event=6", 'remote "+49172222"',
                                     "call 2 called=12 calling= event=6", 'remote "+49171111"'],
                             out + err)
            with open(os.path.join(got, "1.1.sms"), "rb") as f:
                self.assertEqual(f.read(), b"3Line1\nLine2")
            with open(os.path.join(got, "2.1.sms"), "rb") as f:
                self.assertEqual(f.read(), b"12Hello")
            self.assertFalse(os.path.exists(os.path.join(r.sms, "m1")))
            self.assertFalse(os.path.exists(os.path.join(r.sms, "m2")))
            self.assertTrue(os.path.exists(os.path.join(r.root, "etc", "x")))
            self.assertIn("message file '../x' refused", err)
            self.assertIn("*** Version='2.10'", err)
        finally:
            r.close()

    def test_one_run_fills_the_table_and_leaves_the_rest(self):
        msgs = [["n%02d" % i, "+4917%d" % i, "text %d" % i] for i in range(52)]
        r = Root([{"mode": "receive", "status": 0, "received": msgs}])
        try:
            got = os.path.join(r.root, "got")
            rc, out, err = r.host("--devices", "gsmCOM2", "--services", "sms", "--receive", got,
                                  "--calls", "50", "--wait", "60", scale="1")
            self.assertEqual(rc, 0, out[-500:] + err[-2000:])
            self.assertEqual(len([l for l in out.splitlines() if l.startswith("call ")]), 50)
            left = sorted(f for f in os.listdir(r.sms) if f.startswith("n"))
            self.assertEqual(left, ["n50", "n51"])
        finally:
            r.close()

    def test_failing_start_run_fails_the_start(self):
        r = Root([{"mode": "init", "status": 1}])
        try:
            rc, out, err = r.host("--devices", "gsmCOM2", "--services", "sms", "--info")
            self.assertEqual(rc, 1)
            self.assertTrue(out.startswith("failed 0x10000001"), out + err)
            self.assertIn("init failed", err)
        finally:
            r.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
