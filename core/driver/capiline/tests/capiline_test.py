#!/usr/bin/env python3
"""capiline through drvhost against capisim, a CAPI 2.0 board behind the
remote framing: sending and receiving faxes (checked with sfftobmp and
g3topbm), call screening, the dial and fax outcomes, the entry points and
broken frames from the server.
Arguments: drvhost capiline.so capisim sfftool g3records-folder [class]"""
import os
import random
import re
import socket
import struct
import subprocess
import sys
import tempfile
import unittest

DRVHOST, CAPILINE, CAPISIM, SFFTOOL = (os.path.abspath(a) for a in sys.argv[1:5])
sys.path.insert(0, os.path.abspath(sys.argv[5]))
del sys.argv[1:6]
import g3records  # noqa: E402

# Each test class has its own loopback block: capisim listens on the fixed
# CAPI ports, so parallel tests take different addresses.
BLOCKS = {"Send": 1, "Receive": 2, "Outcomes": 3, "EntryPoints": 4, "Frames": 5}


def raster(seed, height):
    rnd = random.Random(seed)
    return [bytes(216) if r % 9 in (4, 5) else
            bytes(rnd.choice([0, 0, 0xFF, 0x0F, 0x3C, 0x81]) for _ in range(216))
            for r in range(height)]


def frame(cmd, sub, params, data=b"", nr=1, capi_len=None, frame_len=None):
    """A remote frame around a CAPI message."""
    msg = struct.pack("<HHBBH", capi_len if capi_len is not None else 8 + len(params), 1, cmd, sub,
                      nr) + params
    total = frame_len if frame_len is not None else 2 + len(msg) + len(data)
    return (struct.pack(">H", total) + msg + data).hex()


class Base(unittest.TestCase):
    counter = 0

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.d = self.tmp.name
        self.sims = []
        self.env = dict(os.environ)
        for k in ("QX_DRV_TIMESCALE", "QUORIXDRVPORTMIN", "QUORIXDRVPORTMAX"):
            self.env.pop(k, None)
        self.sources, self.recs = [], []
        for i, h in enumerate((60, 120, 90)):
            rows = raster(i, h)
            pbm = os.path.join(self.d, f"src{i + 1}.pbm")
            with open(pbm, "wb") as f:
                f.write(b"P4\n1728 %d\n" % h + b"".join(rows))
            rec = os.path.join(self.d, f"r{i + 1}")
            with open(rec, "wb") as f:
                f.write(g3records.records(pbm))
            self.sources.append(rows)
            self.recs.append(rec)

    def tearDown(self):
        for p in self.sims:
            p.terminate()
            p.wait(10)
        self.tmp.cleanup()

    def address(self):
        Base.counter += 1
        return f"127.29.{BLOCKS[type(self).__name__]}.{Base.counter % 250 + 2}"

    def sim(self, *args, port=None):
        """Starts capisim on a fresh address; its address and log path."""
        for _ in range(20):
            addr = self.address()
            log = os.path.join(self.d, f"capi{Base.counter}.log")
            listen = f"{addr}:{port}" if port else addr
            p = subprocess.Popen([CAPISIM, "--listen", listen, "--log", log, *args],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                 env=self.env)
            if p.stdout.readline().strip() == "ready":
                self.sims.append(p)
                return addr, log
            p.wait(10)
        self.fail("capisim did not start")

    def host(self, addr, *args, timeout=120):
        p = subprocess.run([DRVHOST, "--driver", CAPILINE, "--devices", addr, *args], cwd=self.d,
                           env=self.env, capture_output=True, text=True, timeout=timeout,
                           errors="replace")
        return p.returncode, p.stdout, p.stderr

    def send(self, addr, *args):
        return self.host(addr, "--send", ",".join(self.recs), "--to", "0891234", *args)

    @staticmethod
    def read(path):
        with open(path, errors="replace") as f:
            return f.read()

    def sff(self, name="doc.sff", pages=None):
        recs = self.recs if pages is None else self.recs[:pages]
        out = subprocess.run([SFFTOOL, "wrap", *recs], capture_output=True, check=True).stdout
        path = os.path.join(self.d, name)
        with open(path, "wb") as f:
            f.write(out)
        return path


class Send(Base):
    def test_three_pages_to_an_avm_board(self):
        cap = os.path.join(self.d, "cap")
        addr, log = self.sim("--manufacturer", "AVM GmbH", "--capture", cap, "--conf-delay", "5")
        rc, out, err = self.send(addr)
        self.assertEqual(rc, 0, err[-3000:])
        self.assertIn("dial 0x00000000 OK.\nsend 0x00000000 OK. pages=3\n", out)
        self.assertIn('remote "+49 711 999"', out)
        # The capture decodes to the three sources.
        bmp = os.path.join(self.d, "bmp")
        os.mkdir(bmp)
        subprocess.run(["sfftobmp", "-q", "-p", "-r", os.path.join(cap, "1.sff"), "-o",
                        os.path.join(bmp, "p.pbm")], check=True, capture_output=True)
        got = sorted(os.listdir(bmp))
        self.assertEqual(len(got), 3, got)
        for i, name in enumerate(got):
            w, _, rows = g3records.read_pbm(os.path.join(bmp, name))
            self.assertEqual((w, rows), (1728, self.sources[i]), name)
        tif = os.path.join(self.d, "s.tif")
        subprocess.run(["sfftobmp", "-q", "-t", os.path.join(cap, "1.sff"), "-o", tif], check=True,
                       capture_output=True)
        info = subprocess.run(["tiffinfo", tif], capture_output=True, text=True).stdout
        self.assertEqual(info.count("Image Width: 1728"), 3)
        text = self.read(log)
        self.assertRegex(text, r"CONNECT_REQ controller=1 cip=4 called=0891234 calling= bproto=4/4/5 ")
        self.assertIn('station="drvhost"', text)
        window = [int(u) for u in re.findall(r"DATA_B3_REQ len=\d+ handle=\d+ unconfirmed=(\d+)", text)]
        self.assertGreater(len(window), 10)
        self.assertLessEqual(max(window), 4)
        self.assertNotIn("window overrun", text)
        # AVM: the window drains completely before it is filled again.
        for before, after in zip(window, window[1:]):
            self.assertIn(after, (before + 1, 1), window)
        self.assertIn("register msgbuf=2048 connections=1 blocks=6 size=1024", text)

    def test_other_boards_refill_at_half_the_window(self):
        addr, log = self.sim("--manufacturer", "Binary Ltd", "--conf-delay", "20")
        rc, out, err = self.send(addr)
        self.assertIn("send 0x00000000 OK. pages=3", out, err[-2000:])
        window = [int(u) for u in re.findall(r"unconfirmed=(\d+)", self.read(log))]
        self.assertEqual(max(window), 6)
        self.assertIn(4, window[6:])  # refilled from 3 left, not from empty

    def test_b_protocol_by_options(self):
        cases = [
            ((), ("--kind", "fine"), "bproto=4/4/5 b3word=0x0003 format=0x0000 station=\"drvhost\""),
            ((), ("--special", "ecm=0"), "bproto=4/4/5 b3word=0x8002"),
            (("--no-extended",), (), "bproto=4/4/4 b3word=0x0000"),
            (("--no-extended",), ("--kind", "fine"), "bproto=4/4/4 b3word=0x0001"),
            ((), ("--local-id", ""), 'station="  "'),
            ((), ("--special", "b9600=1 speed=14400"), "rate=9600"),
        ]
        for sim_args, host_args, want in cases:
            with self.subTest(host_args=host_args, sim=sim_args):
                addr, log = self.sim(*sim_args)
                rc, out, err = self.send(addr, *host_args)
                self.assertIn("send 0x00000000 OK. pages=3", out, err[-2000:])
                self.assertIn(want, self.read(log))

    def test_second_port_and_no_free_local_port(self):
        addr, log = self.sim(port=2662)
        rc, out, err = self.send(addr)
        self.assertIn("send 0x00000000 OK. pages=3", out, err[-2000:])
        # Both local ports of the range taken: no connection is opened.
        held = []
        for base in range(41000, 42000, 2):
            try:
                for p in (base, base + 1):
                    s = socket.socket()
                    s.bind(("0.0.0.0", p))
                    held.append(s)
                break
            except OSError:
                for s in held:
                    s.close()
                held = []
        self.env["QUORIXDRVPORTMIN"] = str(base)
        self.env["QUORIXDRVPORTMAX"] = str(base + 1)
        rc, out, err = self.host(addr, "--info")
        for s in held:
            s.close()
        self.assertEqual(rc, 1)
        self.assertIn("failed 0x", out)
        self.assertIn("bind", err)
        self.assertEqual(self.read(log).count("manufacturer"), 1)


class Receive(Base):
    def receive(self, addr, *args, calls=1, wait=20):
        rx = os.path.join(self.d, "rx")
        os.makedirs(rx, exist_ok=True)
        return self.host(addr, "--receive", rx, "--calls", str(calls), "--wait", str(wait), *args)

    def test_pages_arrive_as_sent(self):
        addr, log = self.sim("--call", f"called=12345,calling=0711999,sff={self.sff()}",
                             "--remote-id", "+49 30 4711")
        rc, out, err = self.receive(addr, "--min-digits", "3", "--max-digits", "5")
        self.assertEqual(rc, 0, err[-3000:])
        self.assertIn("call 1 called=12345 calling=0711999 event=3", out)
        self.assertIn("receive 0x00000000 OK. kind=fax pages=3", out)
        self.assertIn("TSI = '+49 30 4711'", err)
        for i, rows in enumerate(self.sources):
            with open(os.path.join(self.d, "rx", f"1.{i + 1}.fax"), "rb") as f:
                coded = f.read()
            g3 = os.path.join(self.d, f"p{i}.g3")
            with open(g3, "wb") as f:
                f.write(b"\x00\x80" + coded)
            pbm = os.path.join(self.d, f"p{i}.pbm")
            with open(pbm, "wb") as f:
                f.write(subprocess.run(["g3topbm", "-reversebits", g3], capture_output=True,
                                       check=True).stdout)
            w, _, got = g3records.read_pbm(pbm)
            self.assertEqual((w, got), (1728, rows), f"page {i + 1}")
        self.assertIn("<- ALERT_REQ", self.read(log))

    def test_screening(self):
        sff = self.sff(pages=1)
        # (call, host options, what the host prints or the board's log shows)
        cases = [
            ("called=12345,calling=0711999,digits=info", (), "call 1 called=12345 calling=0711999"),
            ("called=54321,calling=0711999", ("--special", "dblnr=0"), "call 1 called=54321"),
            ("called=1234567890,calling=1", (), "call 1 called=12345 "),
            ("called=12,calling=0711999", (), "rejected reject=1"),
            ("called=12145,calling=0711999", ("--special", 'nk="3012"'), "rejected reject=1"),
            ("called=12945,calling=0711999", ("--special", 'nk="3012"'), "call 1 called=12945"),
            ("called=12045,calling=0711999", ("--special", 'nk="0012"'), "call 1 called=12045"),
            ("called=12345,calling=0711999", ("--receive-disabled",), "rejected reject=1"),
        ]
        for call, args, want in cases:
            with self.subTest(call=call, args=args):
                addr, log = self.sim("--call", f"{call},sff={sff}")
                rc, out, err = self.receive(addr, "--min-digits", "3", "--max-digits", "5",
                                            "--interdigit", "1000", *args, wait=6)
                self.assertIn(want, out + self.read(log), err[-2000:])
                if "reject" in want:
                    self.assertNotIn("call 1", out)
                    self.assertIn("<- DISCONNECT_RESP", self.read(log))

    def test_remote_polling_is_refused(self):
        addr, log = self.sim("--call", f"called=1,calling=2,sff={self.sff()},poll")
        rc, out, err = self.receive(addr)
        self.assertIn("receive 0x20002005", out, err[-2000:])
        self.assertIn("poll request detected.", err)

    def test_empty_document_is_an_error(self):
        empty = os.path.join(self.d, "empty.sff")
        with open(empty, "wb") as f:
            f.write(b"Sfff\x01\x00\x00\x00\x00\x00\x14\x00" + bytes(8) + b"\xfe\x00")
        addr, log = self.sim("--call", f"called=1,calling=2,sff={empty}")
        rc, out, err = self.receive(addr)
        self.assertIn("receive 0x20002003", out, err[-2000:])
        self.assertIn("0 pages transmitted, res = 0 !!", err)

    def test_third_call_on_two_channels_is_refused_busy(self):
        sff = self.sff(pages=1)
        calls = []
        for n in ("11", "22", "33"):
            calls += ["--call", f"called={n},calling=9,sff={sff}"]
        addr, log = self.sim("--bchannels", "2", *calls)
        rc, out, err = self.receive(addr, "--channels", "2", calls=2, wait=20)
        self.assertEqual(out.count("receive 0x00000000 OK. kind=fax pages=1"), 2, err[-3000:])
        self.assertIn("No channels available, PLCI=", err)
        self.assertEqual(self.read(log).count("rejected reject=3"), 1)


class Outcomes(Base):
    def test_dial_and_fax_results(self):
        # (board, host options, result, the driver clears the call itself)
        cases = [
            (("--dial-reason", "0x34A2"), (), "dial 0x20001000 DR1000: The remote end is busy.", False),
            (("--dial-reason", "0x3481"), (), "dial 0x20001004", False),
            (("--dial-reason", "0x3301"), (), "dial 0x20000002", False),
            (("--dial-reason", "0x3311@3"), (), "dial 0x20001000", False),
            (("--dial-reason", "0x3311@12"), (), "dial 0x30003311", False),
            (("--connect-info", "0x2003"), (), "dial 0x20000005", False),
            (("--dial-reason", "0x3493@30"), ("--special", "dto=2"), "dial 0x20001005", True),
            (("--dial-reason", "0x3311@30"), ("--special", "dto=2"), "dial 0x20001005", True),
            (("--b3-reason", "0x3311"), (), "send 0x20001002", True),
            (("--b3-reason", "0x3312"), (), "send 0x20002001", True),
            (("--b3-reason", "0x3315"), (), "send 0x30003315", True),
            (("--charge", "7"), (), "charge 1 0 7", True),
            # Voice, SMS and telex calls are not made; nor polling without B3 protocol 5.
            ((), ("--kind", "voice"), "dial 0x10000002", False),
            ((), ("--kind", "sms"), "dial 0x10000002", False),
            ((), ("--kind", "telex"), "dial 0x10000002", False),
            (("--no-extended",), ("--poll",), "dial 0x10000002", False),
        ]
        self.env["QX_DRV_TIMESCALE"] = "4"
        for sim_args, host_args, want, cleared in cases:
            with self.subTest(sim=sim_args, host=host_args):
                addr, log = self.sim(*sim_args)
                rc, out, err = self.send(addr, *host_args)
                self.assertIn(want, out, err[-3000:])
                # A call that is up is cleared, not left charging.
                self.assertEqual("<- DISCONNECT_REQ" in self.read(log), cleared)
                if want.startswith("dial 0x1"):
                    self.assertNotIn("CONNECT_REQ", self.read(log))

    def test_polling_asks_for_the_document(self):
        addr, log = self.sim()
        rc, out, err = self.send(addr, "--poll", "--special", "ecm=0")
        self.assertIn("dial 0x00000000", out, err[-2000:])
        # rate 0, options 0x8003 (polling, high resolution, no ECM), format 0, pages 0
        self.assertIn("CONNECT_B3_REQ plci=0x101 ncpi=000003800000000000", self.read(log))

    def test_a_number_too_long_is_refused_unsent(self):
        addr, log = self.sim()
        rc, out, err = self.host(addr, "--send", self.recs[0], "--to", "1" * 128)
        self.assertIn("dial 0x20001004", out, err[-2000:])
        self.assertNotIn("CONNECT_REQ", self.read(log))


class EntryPoints(Base):
    def info(self, *sim_args, host=()):
        addr, log = self.sim(*sim_args)
        return self.host(addr, "--info", *host)

    def test_block_parameters_and_tables(self):
        cases = [
            (("--manufacturer", "Eicon Networks"), ("--special", "bs=64"), "blocksize = 80,"),
            (("--manufacturer", "AVM GmbH"), ("--special", "bs=64"), "blocksize = 128,"),
            (("--manufacturer", "AVM GmbH"), ("--special", "bs=4096"), "blocksize = 2048,"),
            ((), ("--special", "ba=8"), "ahead = 6, max. b-blocks = 6"),
            ((), ("--interdigit", "0"), "InterDigitTimeout fixed to 1000"),
            ((), ("--interdigit", "20000"), "InterDigitTimeout fixed to 14000"),
            (("--controllers", "5", "--bchannels", "30"), (), "150 channels clamped to 120"),
            (("--manufacturer", "nobody"), (), "card type is unknown."),
        ]
        for sim_args, host_args, want in cases:
            with self.subTest(sim=sim_args, host=host_args):
                rc, out, err = self.info(*sim_args, host=host_args)
                self.assertEqual(rc, 0, err[-2000:])
                self.assertIn(want, err)

    def test_info_record(self):
        rc, out, err = self.info("--manufacturer", "AVM GmbH", "--controllers", "2")
        self.assertEqual(out, "info version=17 channels=4 services=0x5 extra=0x20 options=0x1\n")
        self.assertIn("Extented protocol supported", err)
        rc, out, err = self.info("--controllers", "2", "--no-fax", "1")
        self.assertIn("Controller 1 does not support FAX G3", err)
        self.assertIn("info version=17 channels=2 services=0x1", out)

    def test_selected_controller_without_fax_fails(self):
        rc, out, err = self.info("--controllers", "2", "--no-fax", "2", host=("--special", "contr=2"))
        self.assertEqual((rc, out), (1, "failed 0x10000001 QX1: Failed.\n"))
        self.assertIn("Controller 2 does not support FAX G3", err)
        rc, out, err = self.info("--controllers", "2", host=("--special", "contr=3"))
        self.assertIn("no such controller 3", err)

    def test_local_capi_without_a_board(self):
        p = subprocess.run([DRVHOST, "--driver", CAPILINE, "--devices", "", "--info"], cwd=self.d,
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(p.returncode, 1)
        self.assertTrue(p.stdout.startswith("failed 0x"), p.stdout)
        self.assertRegex(p.stderr, r"LoadLibrary\(\) failed|capi2_getmanufacturer\(\) failed|"
                                   r"capi2_register\(\) failed")


class Frames(Base):
    def test_bad_frames_are_dropped_in_step(self):
        # After each bad frame a DISCONNECT_IND of a PLCI no channel owns:
        # its answer shows the connection is still in step.
        unknown = frame(0x04, 0x82, struct.pack("<IH", 0x7701, 0x3490), nr=77)
        cases = [
            ("frame length 9", "0009" + "00" * 7, "msglen length too short 7"),
            ("CAPI length 7", frame(0x08, 0x82, b"\x00\x00", capi_len=7), "capihdr length 7 too short"),
            ("CAPI length beyond frame", frame(0x08, 0x82, bytes(4), capi_len=60), "beyond frame"),
            ("data over the buffer", frame(0x86, 0x82, struct.pack("<IIHHH", 0x10101, 0, 3000, 1, 0),
                                           bytes(3000)), "datalen=2048 < msglen=3000"),
            ("unknown command", frame(0x99, 0x82, struct.pack("<I", 0x101)), "CAPI2_UNKNOWN=9982"),
            ("struct past the end", frame(0x08, 0x82, struct.pack("<IH", 0x7702, 0x70) + b"\x30\x80"),
             "<- INFO_RESP plci=0x7702"),
            ("message for no channel", frame(0x83, 0x82, struct.pack("<I", 0x17703) + b"\x00"),
             "<- CONNECT_B3_ACTIVE_RESP ncci=0x17703"),
        ]
        for name, raw, want in cases:
            with self.subTest(name):
                path = os.path.join(self.d, "raw.txt")
                with open(path, "w") as f:
                    f.write(raw + "\n" + unknown + "\n")
                addr, log = self.sim("--raw", path, "--call", f"called=1,calling=2,sff={self.sff(pages=1)}")
                rx = os.path.join(self.d, "rx")
                os.makedirs(rx, exist_ok=True)
                rc, out, err = self.host(addr, "--receive", rx, "--wait", "10")
                text = self.read(log)
                self.assertIn(want, err + text)
                self.assertIn("<- DISCONNECT_RESP plci=0x7701", text, err[-2000:])
                self.assertIn("receive 0x00000000 OK. kind=fax pages=1", out)
                self.assertNotIn("panic", err)

    def test_server_stalling_mid_frame_meets_the_limit(self):
        path = os.path.join(self.d, "raw.txt")
        with open(path, "w") as f:
            f.write("0020000c\n")  # a frame that never ends
        self.env["QX_DRV_TIMESCALE"] = "45"
        addr, log = self.sim("--raw", path)
        rc, out, err = self.host(addr, "--receive", self.d, "--wait", "30", timeout=60)
        self.assertIn("capi2_get_message: could not read capihdr", err)
        self.assertIn("DRIVER PANIC!", err)
        self.assertEqual(rc, 2)


if __name__ == "__main__":
    unittest.main(verbosity=2)
