#!/usr/bin/env python3
"""modemline through drvhost against simulated modems on pseudo-terminals
(modemsim), on the drivers' scaled time base.
Arguments: drvhost modemline.so modemsim"""
import os
import random
import select
import subprocess
import sys
import tempfile
import threading
import time
import unittest

DRVHOST, DRIVER, MODEMSIM = (os.path.abspath(a) for a in sys.argv[1:4])
del sys.argv[1:4]


def raster(seed, rows=30):
    r = random.Random(seed)
    w = 1728
    bits = bytes(r.choice((0, 0, 0, 0xFF, r.randrange(256))) for _ in range(w // 8 * rows))
    return b"P4\n%d %d\n" % (w, rows) + bits


def mh_page(pbm):
    """A page coded by pbmtog3 in line order (the first bit on the line in the
    lowest bit of each byte), as the driver sends it and modemsim's captures
    and incoming pages hold it."""
    return subprocess.run(["pbmtog3", "-reversebits"], input=pbm, capture_output=True,
                          check=True).stdout


def g3_rows(code, top_bit_first):
    """The rows g3topbm decodes from a page, as a PBM."""
    args = ["g3topbm"] if top_bit_first else ["g3topbm", "-reversebits"]
    return subprocess.run(args, input=code, capture_output=True, check=True).stdout


REVERSED = bytes(int(f"{b:08b}"[::-1], 2) for b in range(256))


def stored(page):
    """A page in line order as modemline stores it when received: the first
    bit of each byte in its top bit."""
    return page.translate(REVERSED)


RASTERS = [raster(s) for s in (1, 2, 3)]
PAGES = [mh_page(r) for r in RASTERS]


def deliver_pdu(sender, text, first="04", toa="91"):
    """An SMS-DELIVER as a SIM stores it (GSM 03.40), 7-bit default alphabet."""
    digits = sender + ("F" if len(sender) % 2 else "")
    addr = "".join(digits[k + 1] + digits[k] for k in range(0, len(digits), 2))
    bits, count, out = 0, 0, []
    for ch in text.encode("ascii"):
        bits |= ch << count
        count += 7
        while count >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            count -= 8
    if count:
        out.append(bits & 0xFF)
    scts = "62211291000040"
    return ("00" + first + "%02X" % len(sender) + toa + addr + "0000" + scts +
            "%02X" % len(text) + "".join("%02X" % o for o in out))


class BrokenModem(threading.Thread):
    """A test peer, not a simulator: a modem that initialises like any
    other, rings once, and then answers with the lines it is given."""

    def __init__(self, path, answer, page=b"", close_after_answer=False):
        super().__init__(daemon=True)
        self.master, slave = os.openpty()
        import tty
        tty.setraw(slave)
        self.slave = slave
        os.symlink(os.ttyname(slave), path)
        self.answer, self.page, self.close = answer, page, close_after_answer
        self.fdr = 0
        self.start()

    def put(self, data):
        os.write(self.master, data if isinstance(data, bytes) else b"\r\n" + data.encode() +
                 b"\r\n")

    def run(self):
        buf, last, rang = b"", time.monotonic(), False
        while True:
            r, _, _ = select.select([self.master], [], [], 0.1)
            if not r:
                if not rang and time.monotonic() - last > 1 and b"AT+FCQ=1" in getattr(
                        self, "seen", b""):
                    rang = True
                    self.put("RING")
                continue
            try:
                buf += os.read(self.master, 4096)
            except OSError:
                return
            last = time.monotonic()
            while b"\r" in buf:
                line, buf = buf.split(b"\r", 1)
                buf = buf.lstrip(b"\n")
                self.seen = getattr(self, "seen", b"") + line + b"\n"
                if not self.reply(line.decode("latin-1")):
                    os.close(self.master)
                    return

    def reply(self, cmd):
        if cmd == "AT+FCLASS=?":
            self.put("0,1,2")
        elif cmd == "AT+FDCC=?":
            self.put("(0,1),(0-5),(0-4),(0-2),(0-3),(0-2),(0),(0-7)")
        elif cmd == "ATA":
            for ln in self.answer:
                self.put(ln)
            if self.close:
                return False
        elif cmd == "AT+FDR":
            self.fdr += 1
            if self.fdr == 1:
                self.put("CONNECT")
                while os.read(self.master, 1) != b"\x12":
                    pass
                self.put(self.page + b"\x10\x03")
                self.put("+FPTS:1")
                self.put("+FET:2")
            else:
                self.put("+FHNG:0")
        self.put("OK")
        return True


class Line(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        os.makedirs(os.path.join(self.dir, "receive"))
        os.makedirs(os.path.join(self.dir, "rx"))
        self.sims = []
        self.scale = 10
        self.files = []
        for k, page in enumerate(PAGES):
            path = os.path.join(self.dir, f"p{k + 1}.mh")
            with open(path, "wb") as f:
                f.write(page)
            self.files.append(path)

    def tearDown(self):
        for p in self.sims:
            p.terminate()
            p.wait(10)
        self.tmp.cleanup()

    def fresh(self):
        self.tearDown()
        self.setUp()

    def env(self):
        e = dict(os.environ)
        e.update(getattr(self, "extra_env", {}))
        e["QX_DRV_TIMESCALE"] = str(self.scale)
        return e

    def path(self, name):
        return os.path.join(self.dir, name)

    def sim(self, *args, modems=("a",)):
        cmd = [MODEMSIM, "--log", self.path("sim.log"), "--capture", self.path("cap")]
        for m in modems:
            cmd += ["--modem", self.path(m)]
        p = subprocess.Popen(cmd + list(args), stdout=subprocess.PIPE, env=self.env(),
                             cwd=self.dir, text=True)
        self.sims.append(p)
        self.assertEqual(p.stdout.readline(), "ready\n")
        return p

    def host(self, *args, device="a", timeout=120):
        p = subprocess.run([DRVHOST, "--driver", DRIVER, "--devices", self.path(device), *args],
                           cwd=self.dir, env=self.env(), capture_output=True, text=True,
                           timeout=timeout)
        return p.returncode, p.stdout, p.stderr

    def log(self, modem="a"):
        try:
            with open(self.path("sim.log")) as f:
                return [ln.split(": ", 1)[1].rstrip("\n") for ln in f
                        if ln.startswith(modem + ": ")]
        except FileNotFoundError:
            return []

    def read(self, name, mode="rb"):
        with open(self.path(name), mode) as f:
            return f.read()

    # ------------------------------------------------------------ fax out
    def test_send_both_classes(self):
        for cls, ends in (("2", ["<DLE><ETX>", "AT+FET=0", "AT+FDT", "<page 2", "<DLE><ETX>",
                                 "AT+FET=2"]),
                          ("2.0", ["<DLE>,", "AT+FDT", "<page 2", "<DLE>."])):
            with self.subTest(cls=cls):
                self.fresh()
                self.sim(modems=(f"a,class={cls}",))
                rc, out, err = self.host("--send", ",".join(self.files[:2]), "--to", "5550100",
                                         "--local-id", "+49 30 777")
                self.assertIn("send 0x00000000 OK. pages=2", out, err)
                self.assertIn('remote "modemsim"', out)
                self.assertEqual(self.read("cap/1.1"), PAGES[0])
                self.assertEqual(self.read("cap/1.2"), PAGES[1])
                self.assertTrue(0x10 in PAGES[0] and 0x03 in PAGES[0])
                log = self.log()
                first = log.index("AT+FDT")
                tail = [ln if not ln.startswith("<page") else ln[:7] for ln in log[first + 2:]]
                self.assertEqual(tail[:len(ends)], ends)

    def test_send_hanging_up_early(self):
        self.extra_env = {"QX_0x3314": "20"}
        self.sim()
        rc, out, err = self.host("--send", ",".join(self.files[:2]), "--to", "5550100")
        self.assertIn("send 0x00000000 OK. pages=2", out, err)
        self.assertIn("*** QX_0x3314 set to 20, disconnect now", err)
        log = self.log()
        self.assertEqual(log[log.index("AT+FET=2") + 1], "ATH")

    def test_send_with_unconfirmed_last_page(self):
        # The remote answers the last page negatively and hangs up.
        self.sim("--fpts", "2")
        rc, out, err = self.host("--send", self.files[0], "--to", "5550100")
        self.assertIn("send 0x20002001", out)
        self.assertIn("Hangup code: 54", err)

    # ------------------------------------------------------------ fax in
    def receive(self, *sim_args, modem="a", special="ri=2", calls=1, wait=30):
        self.sim("--tsi", "+49 89 123", *sim_args, modems=(modem,))
        return self.host("--special", special, "--receive", self.path("rx"), "--calls",
                         str(calls), "--wait", str(wait))

    def test_receive_two_pages(self):
        # Both classes store pages with the first bit in the top bit; r=0
        # asks the modem for direct order and stores the line's bytes.
        for modem, special, top_bit_first in (("a,class=2", "ri=2", True),
                                              ("a,class=2.0", "ri=2", True),
                                              ("a,class=2.0", "ri=2 r=0", False)):
            with self.subTest(modem=modem, special=special):
                self.fresh()
                rc, out, err = self.receive("--incoming", ",".join(self.files[:2]), modem=modem,
                                            special=special)
                self.assertIn("call 1 called= calling= event=3", out, err)
                self.assertIn("receive 0x00000000 OK. kind=fax pages=2", out, err)
                self.assertIn('remote "+49 89 123"', out)
                for k in range(2):
                    got = self.read(f"rx/1.{k + 1}.fax")
                    self.assertEqual(got, stored(PAGES[k]) if top_bit_first else PAGES[k])
                    self.assertEqual(g3_rows(got, top_bit_first), RASTERS[k])
                self.assertIn("2. ring occured, wait for 2 rings", err)
                self.assertEqual(self.log().count("ATA"), 1)

    def test_receive_outcomes(self):
        cases = [
            (["--incoming", "P1", "--fpts", "2"], "a", "0x20002004", "Page 1 received"),
            (["--remote-poll"], "a", "0x20002005", "ReceiveFax polling"),
            (["--incoming", "P1", "--garbage", "908"], "a,mfr=Rockwell", "0x00000000",
             "DirtyCount set to 908"),
            (["--incoming", "P1", "--garbage", "300"], "a,class=2.0,mfr=Rockwell", "0x00000000",
             "Garbage: 2 Bytes restored"),
        ]
        for args, modem, code, trace in cases:
            with self.subTest(args=args, modem=modem):
                self.fresh()
                args = [self.files[0] if a == "P1" else a for a in args]
                rc, out, err = self.receive(*args, modem=modem, special="ri=1")
                self.assertIn(f"receive {code}", out, err)
                self.assertIn(trace, err)
                if code == "0x00000000":
                    self.assertEqual(self.read("rx/1.1.fax"), stored(PAGES[0]))

    def test_receive_rings_short_of_ri(self):
        # The caller gives up after two rings; ri=3 waits for a third.
        rc, out, err = self.receive("--incoming", self.files[0], "--ring", "2", special="ri=3",
                                    wait=5)
        self.assertIn("2. ring occured, wait for 3 rings", err)
        self.assertIn("*** aborted 3 rings occured", err)
        self.assertNotIn("ATA", self.log())
        self.assertNotIn("call 1", out)

    def test_receive_disabled_answers_nothing(self):
        sim = deliver_pdu("491711234567", "123 hello")
        with open(self.path("sim.txt"), "w") as f:
            f.write(f"1 0 {sim}\n")
        self.sim("--incoming", self.files[0], "--sim", self.path("sim.txt"))
        rc, out, err = self.host("--receive-disabled", "--services", "fax,sms", "--receive",
                                 self.path("rx"), "--calls", "1", "--wait", "5")
        self.assertNotIn("call 1", out)
        log = self.log()
        self.assertIn("<RING>", log)
        self.assertNotIn("ATA", log)
        self.assertFalse([ln for ln in log if ln.startswith("AT+CPMS")])

    # ------------------------------------------------------------ start-up
    def test_startup(self):
        cases = [
            (["--fclass", "0,1,2,2.0"], "a,class=both", [], "AT+FDCC=?", 0),
            (["--fclass", "0,1,2.0"], "a,class=both", [], "AT+FCC=?", 0),
            (["--fclass", "0,1"], "a", [], "failed 0x10000001", 1),
            ([], "a,echo", [], "AT+FDCC=?", 0),
            (["--refuse", '+FLID="+49 (89) 123"'], "a", ["--local-id", "+49 (89) 123"],
             'AT+FLID="+49 89 123"', 0),
            (["--refuse", "+FMFR?"], "a", [], "AT+FMI?", 0),
        ]
        for sim_args, modem, host_args, want, status in cases:
            with self.subTest(sim=sim_args, modem=modem):
                self.fresh()
                self.sim(*sim_args, modems=(modem,))
                rc, out, err = self.host(*host_args, "--receive", self.path("r"), "--wait", "3")
                self.assertEqual(rc, status, out + err)
                self.assertTrue(want in out or want in self.log(), (want, out, self.log()))
                if status:
                    self.assertIn("not a fax class 2 or 2.0 modem", err)
                    self.assertNotIn("-->Start()", err)

    def test_startup_identification(self):
        self.sim(modems=("a,class=2.0,mfr=ELSA",))
        rc, out, err = self.host("--info")
        self.assertIn("ELSA Modem recognized", err)
        self.assertIn("AT+FMI?", self.log())

    def test_startup_pin(self):
        self.scale = 20
        for special, want, gone in (('PIN="2468"', "Success for PIN='****'", None),
                                    ("", "*** PIN for SMS not definied", None)):
            with self.subTest(special=special):
                self.fresh()
                self.scale = 20
                self.sim(modems=("a,pin=2468",))
                rc, out, err = self.host("--services", "fax,sms", "--special", special,
                                         "--receive", self.path("r"), "--wait", "3")
                self.assertEqual(rc, 0, err)
                self.assertIn(want, err)
                self.assertNotIn("2468", err)
                log = self.log()
                self.assertEqual('AT+CPIN="2468"' in log, bool(special))
                self.assertIn("AT+FCLASS=2", log)   # fax goes on either way
                if not special:
                    self.assertFalse([ln for ln in log if ln.startswith("AT+CPMS")])

    # ------------------------------------------------------------ dialling
    def test_dial_outcomes(self):
        cases = [("BUSY", 10, "0x20001000"), ("NO DIALTONE", 10, "0x20000002"),
                 ("NO ANSWER", 10, "0x20001005"), ("NO CARRIER@3", 2, "0x20000005"),
                 ("NO CARRIER@30", 10, "0x20001002"), ("+FHNG:50", 10, "0x20001005"),
                 ("NO CARRIER@200", 45, "0x20001005"), ("BLACKLISTED", 10, "0x20000005")]
        for outcome, scale, code in cases:
            with self.subTest(outcome=outcome):
                self.fresh()
                self.scale = scale
                self.sim("--dial", outcome)
                rc, out, err = self.host("--send", self.files[0], "--to", "5550100")
                self.assertIn(f"dial {code}", out, err)
                self.assertIn("ATDT5550100", self.log())

    def test_dial_refuses_commands_in_the_number(self):
        self.sim()
        rc, out, err = self.host("--send", self.files[0], "--to", "123;H")
        self.assertIn("dial 0x20001004", out)
        self.assertFalse([ln for ln in self.log() if "ATD" in ln])

    # ------------------------------------------------------------ entry points
    def test_entry_points(self):
        self.sim(modems=("a", "b"))
        devices = " ".join(self.path(m) for m in "abc")
        rc, out, err = self.host("--info", "--channels", "2", device="x")
        self.assertEqual(rc, 1)   # no such device
        p = subprocess.run([DRVHOST, "--driver", DRIVER, "--devices", devices, "--channels", "2",
                            "--info"], cwd=self.dir, env=self.env(), capture_output=True,
                           text=True, timeout=60)
        self.assertIn("info version=17 channels=2 services=0x1 extra=0x4 options=0x0", p.stdout,
                      p.stderr)
        self.assertEqual(p.returncode, 0, p.stderr)
        rc, out, err = self.host("--info", "--special", "b=14400")
        self.assertTrue(out.startswith("failed 0x10000001 "), out)
        self.assertIn("illegal baudrate 14400", err)

    def test_entry_sms_only_line(self):
        self.sim()
        rc, out, err = self.host("--info", "--services", "sms", "--special", "SMS=10")
        self.assertIn("services=0x10", out, err)
        self.assertIn("AT+FCLASS=0", self.log())
        self.assertIn("Modem initialized for SMS", err)

    # ------------------------------------------------------------ SMS out
    def sms_out(self, text, to="00491711234567", *sim_args):
        self.sim(*sim_args)
        msg = self.path("msg.txt")
        with open(msg, "wb") as f:
            f.write(text)
        return self.host("--services", "sms", "--special", "SMS=10", "--send", msg, "--to", to,
                         "--kind", "sms")

    def test_sms_out_pdu(self):
        before = time.time()
        rc, out, err = self.sms_out(b"abc")
        self.assertIn("send 0x00000000 OK. pages=1", out, err)
        self.assertIn("AT+CMGS=23", self.log())
        pdu = self.read("cap/sms.1", "r").strip()
        self.assertEqual(pdu[:26], "0019000C9194711132547600" + "00")
        self.assertEqual(pdu[38:], "000361F118")
        vp = pdu[26:38]
        swapped = [int(vp[k + 1] + vp[k]) for k in range(0, 12, 2)]
        stamp = time.mktime((2000 + swapped[0], swapped[1], swapped[2], swapped[3], swapped[4],
                             swapped[5], 0, 0, -1))
        self.assertLess(abs(stamp - (before + 3 * 86400)), 120)

    def test_sms_out_cases(self):
        cases = [(b"x" * 160, "00491711234567", [], "send 0x00000000", True),
                 (b"x" * 161, "00491711234567", [], "send 0x30000000", False),
                 (b"abc", "00491711234567", ["--cmgs-error"], "send 0x30000001", True),
                 (b"Hello\r\nWorld\t\tend", "00491711234567I", [], "send 0x00000000", True)]
        for text, to, args, want, submitted in cases:
            with self.subTest(text=text[:12], to=to, args=args):
                self.fresh()
                rc, out, err = self.sms_out(text, to, *args)
                self.assertIn(want, out, err)
                self.assertEqual(any(ln.startswith("AT+CMGS=") for ln in self.log()), submitted)
                if to.endswith("I"):
                    pdu = self.read("cap/sms.1", "r").strip()
                    self.assertEqual(pdu[24:26], "F0")
                    self.assertIn("len=15, 'Hello\nWorld end'", err)

    # ------------------------------------------------------------ SMS in
    def sim_file(self, rows):
        with open(self.path("sim.txt"), "w") as f:
            for idx, status, pdu in rows:
                f.write(f"{idx} {status} {pdu}\n")
        return self.path("sim.txt")

    def test_sms_in(self):
        self.scale = 30
        stored = "0011000C919471113254760000AA03" + "61F118"
        sim = self.sim_file([(1, 0, deliver_pdu("491711234567", "123 first")),
                             (2, 0, deliver_pdu("491719876543", "456 second")),
                             (3, 2, stored),
                             (4, 0, deliver_pdu("1234567890123456789012345", "789 long"))])
        self.sim("--sim", sim)
        rc, out, err = self.host("--services", "sms", "--special", "SMS=10", "--min-digits", "3",
                                 "--receive", self.path("rx"), "--calls", "3", "--wait", "20")
        self.assertEqual(rc, 0, err)
        calls = [ln for ln in out.splitlines() if ln.startswith("call ")]
        self.assertEqual(sorted(c.split(" ")[2] for c in calls),
                         ["called=123", "called=456", "called=789"], out)
        self.assertTrue(all(c.endswith("event=6") for c in calls), out)
        texts = sorted(self.read(f"rx/{n}.1.sms") for n in (1, 2, 3))
        self.assertEqual(texts, [b"123 first", b"456 second", b"789 long"])
        self.assertIn('remote "12345678901234567890"', out)
        self.assertIn("cut to 22", err)
        log = self.log()
        deleted = sorted(ln for ln in log if ln.startswith("AT+CMGD="))
        self.assertEqual(deleted, ["AT+CMGD=1", "AT+CMGD=2", "AT+CMGD=4"])
        smslog = self.read("receive/smslog.txt", "r")
        self.assertIn("=========== started: ", smslog)
        self.assertIn("at index 1 received unread message", smslog)
        self.assertIn("at index 3 stored unsent message", smslog)
        self.assertIn("Length=12, Number='491711234567', Length of message=9\n123 first\n", smslog)
        # each deletion follows the job that took the message
        order = [ln for ln in err.splitlines() if "AT+CMGD=" in ln or "-->ReceiveSMS" in ln]
        self.assertEqual(len(order), 6, order)
        for k in range(0, 6, 2):
            self.assertIn("-->ReceiveSMS", order[k])
            self.assertIn("AT+CMGD=", order[k + 1])

    def test_sms_in_more_than_the_store_holds(self):
        self.scale = 30
        sim = self.sim_file([(k, 0, deliver_pdu("49171%07d" % k, "%03d" % k)) for k in
                             range(1, 53)])
        self.sim("--sim", sim)
        rc, out, err = self.host("--services", "sms", "--special", "SMS=10", "--min-digits", "3",
                                 "--receive", self.path("rx"), "--calls", "52", "--wait", "60")
        self.assertEqual(rc, 0, err)
        self.assertIn("SMS store full, messages stay on the SIM", err)
        called = sorted(ln.split(" ")[2] for ln in out.splitlines() if ln.startswith("call "))
        self.assertEqual(called, ["called=%03d" % k for k in range(1, 53)])
        deleted = [ln for ln in self.log() if ln.startswith("AT+CMGD=")]
        self.assertEqual(sorted(deleted), sorted("AT+CMGD=%d" % k for k in range(1, 53)))

    def test_sms_in_without_receive_job_stays_on_the_sim(self):
        self.scale = 30
        sim = self.sim_file([(1, 0, deliver_pdu("491711234567", "123 first"))])
        self.sim("--sim", sim)
        # A host with no receive jobs to give: the message is offered and stays.
        p = subprocess.Popen([DRVHOST, "--driver", DRIVER, "--devices", self.path("a"),
                              "--services", "sms", "--special", "SMS=10", "--audio", "--wait",
                              "4"], cwd=self.dir, env=self.env(), stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
        out, err = p.communicate(timeout=60)
        self.assertGreaterEqual(err.count("GetRcvObj() failed"), 2, err)
        self.assertFalse([ln for ln in self.log() if ln.startswith("AT+CMGD")])
        rc, out, err = self.host("--services", "sms", "--special", "SMS=10", "--receive",
                                 self.path("rx"), "--calls", "1", "--wait", "20")
        self.assertIn("receive 0x00000000 OK. kind=sms pages=1", out, err)
        self.assertIn("AT+CMGD=1", self.log())

    # ------------------------------------------------------------ a slow line
    def test_dense_page_trained_down_to_2400(self):
        # A page of noise, some 27 KB of code: 90 s on a line that trained
        # down to 2400 bit/s (9 s here).  The driver's waits outlast it.
        r = random.Random(7)
        w, rows = 1728, 64
        pbm = b"P4\n%d %d\n" % (w, rows) + bytes(r.randrange(256) for _ in range(w // 8 * rows))
        dense = mh_page(pbm)
        self.assertGreater(len(dense), 24000)
        with open(self.path("dense.mh"), "wb") as f:
            f.write(dense)
        self.sim("--line-rate", "2400")
        t0 = time.monotonic()
        rc, out, err = self.host("--send", self.path("dense.mh"), "--to", "5550100")
        took = (time.monotonic() - t0) * self.scale
        self.assertIn("send 0x00000000 OK. pages=1", out, err)
        self.assertEqual(self.read("cap/1.1"), dense)
        note = [ln for ln in self.log() if ln.startswith("<page 1")][0]
        self.assertIn("at 2400 bit/s", note)
        line = float(note.split(", ")[1].split(" s ")[0])
        self.assertAlmostEqual(line, len(dense) * 8 / 2400, delta=len(dense) * 8 / 2400 * 0.05)
        self.assertGreater(took, line)
        # The same page coming in: the driver's waits while it takes the
        # page outlast it too.
        self.fresh()
        with open(self.path("dense.mh"), "wb") as f:
            f.write(dense)
        t0 = time.monotonic()
        rc, out, err = self.receive("--incoming", self.path("dense.mh"), "--line-rate", "2400",
                                    wait=60)
        took = (time.monotonic() - t0) * self.scale
        self.assertIn("receive 0x00000000 OK. kind=fax pages=1", out, err[-3000:])
        self.assertEqual(self.read("rx/1.1.fax"), stored(dense))
        self.assertGreater(took, line)

    def test_dense_flow_control_faults(self):
        # A modem that refuses +FLO sends without flow control: the host is
        # as far ahead as the link lets it, and the wait after the page
        # covers that.  A modem whose XOFF is never taken back ends the job
        # with the write's time-out; the line recovers and the next job on
        # the same modem goes through.
        self.sim("--refuse", "FLO")
        rc, out, err = self.host("--send", self.files[0], "--to", "5550100")
        self.assertIn("can not ensure flow", err)
        self.assertIn("send 0x00000000 OK. pages=1", out, err)
        self.fresh()
        self.sim("--stuck-xoff", "--buffer", "256")
        data = b"".join(PAGES) * 8
        with open(self.path("long.mh"), "wb") as f:
            f.write(data)
        t0 = time.monotonic()
        rc, out, err = self.host("--send", self.path("long.mh"), "--to", "5550100")
        self.assertIn("send 0x10000004 QX4: Timeout.", out, err[-2000:])
        self.assertLess((time.monotonic() - t0) * self.scale, 300)
        # Once the modem has given the silent page up, the line takes the
        # next job.
        while "<silence>" not in self.log() and time.monotonic() - t0 < 60:
            time.sleep(0.2)
        rc, out, err = self.host("--send", self.files[0], "--to", "5550100")
        self.assertIn("send 0x00000000 OK. pages=1", out, err[-3000:])

    # ------------------------------------------------------------ one line, two modems
    def test_two_modems_on_one_line(self):
        self.scale = 4
        self.sim(modems=("a,number=5551001", "b,number=5551002,class=2.0"))
        result = {}

        def answer():
            result["b"] = self.host("--receive", self.path("rx"), "--calls", "1", "--wait", "60",
                                    "--local-id", "+49 40 222", device="b")
        t = threading.Thread(target=answer)
        t.start()
        time.sleep(1.5)
        rc, out, err = self.host("--send", ",".join(self.files), "--to", "5551002",
                                 "--local-id", "+49 30 111")
        t.join(120)
        self.assertIn("send 0x00000000 OK. pages=3", out, err)
        self.assertIn('remote "+49 40 222"', out)
        brc, bout, berr = result["b"]
        self.assertIn("receive 0x00000000 OK. kind=fax pages=3", bout, berr)
        self.assertIn('remote "+49 30 111"', bout)
        for k in range(3):
            self.assertEqual(self.read(f"cap/1.{k + 1}"), PAGES[k])
            self.assertEqual(self.read(f"rx/1.{k + 1}.fax"), stored(PAGES[k]))
            self.assertEqual(g3_rows(self.read(f"rx/1.{k + 1}.fax"), True), RASTERS[k])
        self.assertEqual((rc, brc), (0, 0))

    # ------------------------------------------------------------ an outside fax program
    def assert_paced(self, modem):
        # The sender asked for XON/XOFF, and the modem's DC3 held it while
        # its pages went out at the line's rate.
        log = self.log(modem)
        self.assertIn("AT+FLO=1", log)
        notes = [ln for ln in log if ln.startswith("<page ")]
        self.assertTrue(notes, log[-20:])
        for note in notes:
            self.assertRegex(note, r"at 14400 bit/s, buffer at most \d+, DC3 [1-9]", note)

    def test_efax_sends_to_the_driver(self):
        # efax drives modem a in Class 2; modemline answers on modem b
        # (Class 2.0) on the same line.  Real time: efax knows no time scale,
        # and the modem paces it with XON/XOFF at the line's rate.
        self.scale = 1
        w, rows = 1728, 48
        raster = b"".join((bytes([0xFF] * (k % 27) + [0x0F, 0xF0] * 5) +
                           bytes(w // 8))[:w // 8] for k in range(rows))
        with open(self.path("page.pbm"), "wb") as f:
            f.write(b"P4\n%d %d\n" % (w, rows) + raster)
        self.sim(modems=("a,number=5551001", "b,number=5551002,class=2.0"))
        result = {}

        def answer():
            result["b"] = self.host("--receive", self.path("rx"), "--calls", "1", "--wait", "90",
                                    device="b")
        t = threading.Thread(target=answer)
        t.start()
        time.sleep(2)
        # efax counts on the modem's XON/XOFF in fax mode ("-j+FLO=1" asks
        # for it once the modem is in fax mode); it uses none while receiving.
        efax = subprocess.run(["efax", "-d", self.path("a"), "-o2", "-j+FLO=1", "-l",
                               "+1 555 1001", "-t", "5551002", self.path("page.pbm")],
                              capture_output=True, text=True, timeout=120)
        t.join(120)
        self.assertEqual(efax.returncode, 0, efax.stdout + efax.stderr)
        rc, out, err = result["b"]
        self.assertIn("receive 0x00000000 OK. kind=fax pages=1", out, err)
        self.assertIn('remote "         +1 555 1001"', out)
        got = g3_rows(self.read("rx/1.1.fax"), top_bit_first=True)
        width, height = (int(v) for v in got.split(b"\n")[1].split())
        body = got.split(b"\n", 2)[2]
        self.assertEqual(width, w)
        # efax puts its header line above the page (its lowest rows reach
        # into the page's first three)
        keep = (rows - 3) * (w // 8)
        self.assertEqual(body[-keep:], raster[-keep:])
        self.assertGreater(height, rows)
        self.assert_paced("a")

    def test_efax_receives_from_the_driver(self):
        # modemline sends two pages from modem a (Class 2.0); efax answers on
        # modem b in Class 2 once it rings.  efax leaves +FBOR at 0 and by
        # default reverses what the modem delivers, as for modems that hand
        # pages over reversed in direct order; "-or" is its setting for a
        # modem true to the direct order, as the simulated one is.
        self.scale = 1
        self.sim(modems=("a,number=5551001,class=2.0", "b,number=5551002"))
        result = {}

        def send():
            result["a"] = self.host("--send", ",".join(self.files[:2]), "--to", "5551002",
                                    "--local-id", "+49 30 111")
        t = threading.Thread(target=send)
        t.start()
        t0 = time.monotonic()
        while "<RING>" not in self.log("b") and time.monotonic() - t0 < 30:
            time.sleep(0.2)
        efax = subprocess.run(["efax", "-d", self.path("b"), "-o2r", "-l", "+1 555 1002",
                               "-r", self.path("efax")], capture_output=True, text=True,
                              timeout=120)
        t.join(120)
        self.assertEqual(efax.returncode, 0, efax.stdout + efax.stderr)
        rc, out, err = result["a"]
        self.assertIn("send 0x00000000 OK. pages=2", out, err)
        self.assertIn('remote "         +1 555 1002"', out)
        for k in range(2):
            got = subprocess.run(["tifftopnm", self.path(f"efax.{k + 1:03d}")],
                                 capture_output=True, check=True).stdout
            self.assertEqual(got, RASTERS[k])
        self.assert_paced("a")

    # ------------------------------------------------------------ bad replies
    def test_bad_replies(self):
        self.scale = 30
        page = b"\x00\x80abc\x10\x10def\x10xghi"
        cases = [
            (["+FCON", "X" * 600, '+FTSI:"1234567890123456789012345"', b"\x10x",
              "+FDCS:1,5,0,2,0,0,0,7"], False,
             ["line too long!!", "truncated TSI", "<DLE>x"], "receive 0x00000000"),
            (["+FCON", "+FTSI:123"], False, ["malformed reply: +FTSI:123"], None),
            # 130 digits while the call is answered: the queue keeps 128, the
            # host reads them and then meets the time-out event
            (["+FCON", b"\x105" * 130, '+FTSI:"1"'], False,
             ["event queue full", "call 1 called=" + "5" * 128 + " calling= event=7"], None),
            (["+FCON"], True, ["DoLine() failed"], None),
        ]
        for answer, close, traces, result in cases:
            with self.subTest(case=traces[0]):
                self.fresh()
                BrokenModem(self.path("a"), answer, page, close)
                rc, out, err = self.host("--receive", self.path("rx"), "--calls", "1", "--wait",
                                         "6", timeout=60)
                for t in traces:
                    self.assertIn(t, err + out)
                if result:
                    self.assertIn(result, out, err)
                    self.assertIn('remote "12345678901234567890"', out)
                    self.assertEqual(self.read("rx/1.1.fax"), b"\x00\x80abc\x10defghi")
                else:
                    self.assertNotIn("receive 0x00000000", out)
                self.assertEqual(rc, 0, err)

    # ------------------------------------------------------------ hostile far ends
    def test_hostile_ids(self):
        # Station ids of 40 bytes: what the far end sends between the
        # quotes stays the id (no result line of it is read, no call
        # ends), and its control characters reach neither trace nor result.
        ids = {
            "plain": b"0123456789" * 4,
            "crlf result": (b"\r\n+FHNG:0\r\nOK\r\nERROR\r\n" * 3)[:40],
            "esc bel nul": (b"\x1b[2J\x07\x00\x1b]0;x\x07\x10b" * 4)[:40],
        }
        for name, tsi in ids.items():
            with self.subTest(id=name):
                self.fresh()
                self.sim("--incoming", self.files[0], "--tsi-hex", tsi.hex())
                rc, out, err = self.host("--special", "ri=1", "--receive", self.path("rx"),
                                         "--calls", "1", "--wait", "30")
                self.assertIn("receive 0x00000000 OK. kind=fax pages=1", out, err)
                shown = bytes(b if b >= 0x20 and not 0x7F <= b < 0xA0 else 0x20 for b in tsi[:20])
                self.assertIn('remote "%s"' % shown.decode("latin-1"), out)
                self.assertEqual(self.read("rx/1.1.fax"), stored(PAGES[0]))
                self.assertNotIn("incoming fax discarded", err)
                for text in (out, err):
                    self.assertFalse(any(ord(c) < 0x20 and c not in "\n" for c in text),
                                     repr(text[-400:]))

    def test_hostile_reinit(self):
        # A modem that answers garbage to the fax settings, twice: the
        # channel stays busy (the send job waits), is set up again after the
        # pause after an error, and takes the job once its modem answers.
        self.scale = 10
        GarbageModem(self.path("a"), bad=4)
        rc, out, err = self.host("--special", "w=10", "--send", self.files[0], "--to", "5550100",
                                 "--wait", "20", timeout=60)
        self.assertIn("modem not ready, channel busy", err)
        self.assertIn("modem ready again, channel free", err)
        self.assertIn("dial 0x", out, err)
        seen = self.read("a.seen").decode("latin-1").split("\n")
        resets = [k for k, ln in enumerate(seen) if ln.startswith("AT&F")]
        dial = [k for k, ln in enumerate(seen) if ln.startswith("ATDT")]
        self.assertGreaterEqual(len(resets), 3, seen)
        self.assertTrue(dial and dial[0] > resets[2], seen)


class GarbageModem(threading.Thread):
    """A test peer, not a simulator: a modem that takes its start-up (the
    first fax class command), then answers the fax class command `bad`
    times with noise and ERROR, and everything else with OK.  It notes the
    commands it was given."""

    def __init__(self, path, bad):
        super().__init__(daemon=True)
        self.master, slave = os.openpty()
        import tty
        tty.setraw(slave)
        self.slave = slave
        os.symlink(os.ttyname(slave), path)
        self.seen = open(path + ".seen", "wb", buffering=0)
        self.bad, self.classes = bad, 0
        self.start()

    def put(self, text):
        os.write(self.master, b"\r\n" + text + b"\r\n")

    def run(self):
        buf = b""
        while True:
            try:
                buf += os.read(self.master, 4096)
            except OSError:
                return
            while b"\r" in buf:
                line, buf = buf.split(b"\r", 1)
                buf = buf.lstrip(b"\n")
                self.seen.write(line + b"\n")
                if line.startswith(b"AT+FCLASS=2"):
                    self.classes += 1
                if line == b"AT+FCLASS=?":
                    self.put(b"0,1,2")
                elif line == b"AT+FDCC=?":
                    self.put(b"(0,1),(0-5),(0-4),(0-2),(0-3),(0-2),(0),(0-7)")
                elif line.startswith(b"AT+FCLASS=2") and self.classes > 1 and self.bad > 0:
                    self.bad -= 1
                    self.put(b"\x7f\x01#%@ garbage")
                    self.put(b"ERROR")
                    continue
                self.put(b"OK")


if __name__ == "__main__":
    unittest.main(verbosity=2)
