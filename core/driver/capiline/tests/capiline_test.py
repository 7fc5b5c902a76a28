#!/usr/bin/env python3
"""capiline through drvhost against capisim, a CAPI 2.0 board behind the
remote framing: sending and receiving faxes (checked with sfftobmp and
g3topbm), call screening, the dial and fax outcomes, the entry points,
broken frames from the server, voice calls with DTMF (the audio checked
with sox), the audio bridge and SMS through a centre of the fixed network.
Arguments: drvhost capiline.so capisim sfftool g3records-folder [class]"""
import os
import array
import fcntl
import random
import re
import socket
import struct
import time
import subprocess
import sys
import tempfile
import unittest

DRVHOST, CAPILINE, CAPISIM, SFFTOOL = (os.path.abspath(a) for a in sys.argv[1:5])
sys.path.insert(0, os.path.abspath(sys.argv[5]))
del sys.argv[1:6]
import g3records  # noqa: E402

def address_block():
    """A loopback block 127.29.N.* of this process's own.  capisim listens on
    the board's fixed ports and the driver tries both of them, so a test
    run beside this one (another class, or the same class from another
    build) must never put a board on an address of this block: each block
    is claimed with a lock file held until this process ends, in the lock
    folder the tests' port bases use."""
    os.makedirs("/tmp/qxports", mode=0o1777, exist_ok=True)
    rng = random.Random(os.getpid() ^ time.monotonic_ns())
    for block in rng.sample(range(16, 256), 240):
        fd = os.open(f"/tmp/qxports/capi-127.29.{block}", os.O_RDWR | os.O_CREAT, 0o666)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            os.close(fd)
            continue
        return block
    raise RuntimeError("no free loopback block 127.29.*")


BLOCK = address_block()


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
        return f"127.29.{BLOCK}.{Base.counter % 250 + 2}"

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

    def times(self, log, pattern):
        """The times of the log's lines that hold pattern."""
        return [float(line.split()[0]) for line in self.read(log).splitlines() if pattern in line]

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
        # AVM: a full window drains completely before it is filled again.
        # Below full, a confirmation may come between two blocks (the
        # board confirms at its own pace, however busy the machine is).
        self.assertIn(4, window)
        for before, after in zip(window, window[1:]):
            if before == 4:
                self.assertEqual(after, 1, window)
            else:
                self.assertLessEqual(after, before + 1, window)
        self.assertIn("register msgbuf=2048 connections=1 blocks=6 size=1024", text)
        # The board confirms each block once the B channel has carried it at
        # G3's 14,400 bit/s, behind the blocks before it.  The line idles
        # while the window is refilled, as long as the driver takes for that
        # on a busy machine, so the line's time is replayed from when each
        # block came.
        sizes = [int(n) for n in re.findall(r"DATA_B3_REQ len=(\d+)", text)]
        came = self.times(log, "DATA_B3_REQ len=")
        free = came[0]
        for t, n in zip(came, sizes):
            free = max(free, t) + n * 8 / 14400
        line = free - came[0]
        last = self.times(log, "DATA_B3_CONF")[-1]
        self.assertGreaterEqual(last - came[0], line * 0.98)
        self.assertAlmostEqual(last - came[0], line, delta=line * 0.1)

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
            # Telex calls are not made; nor polling without B3 protocol 5.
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
        # The called station has a document to be polled.
        addr, log = self.sim("--polled", self.sff(pages=1))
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


# ---------------------------------------------------------------- voice


def sox(*args, data=None):
    return subprocess.run(["sox", *args], input=data, capture_output=True, check=True).stdout


def decode(data, law):
    """16-bit samples of raw G.711 data, as sox decodes them."""
    out = array.array("h")
    out.frombytes(sox("-t", "raw", "-e", law, "-b", "8", "-r", "8000", "-c", "1", "-", "-t", "raw",
                      "-e", "signed", "-b", "16", "-", data=data))
    return out


def step(law, code):
    """The width of the interval a code stands for."""
    if law == "a-law":
        seg = ((code ^ 0x55) & 0x70) >> 4
        return 16 if seg < 2 else 16 << (seg - 1)
    return 8 << (((~code) & 0x70) >> 4)


def tone(seconds, freq=1000, law="a-law", pad=0.0):
    """A sine of sox's making, then silence."""
    args = ["-n", "-r", "8000", "-c", "1", "-e", law, "-b", "8", "-t", "raw", "-", "synth",
            str(seconds), "sine", str(freq), "vol", "0.5"]
    if pad:
        args += ["pad", "0", str(pad)]
    return sox(*args)


def crossings(samples):
    return sum(1 for a, b in zip(samples, samples[1:]) if (a < 0) != (b < 0))


class VoiceBase(Base):
    @staticmethod
    def bytes(path):
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def setUp(self):
        super().setUp()
        self.cap = os.path.join(self.d, "cap")
        self.rx = os.path.join(self.d, "rx")
        self.prompt = os.path.join(self.d, "prompt.ulaw")
        with open(self.prompt, "wb") as f:
            f.write(tone(2, 440, "u-law"))

    def line(self, call=1):
        return self.bytes(os.path.join(self.cap, f"{call}.line")) or b""

    def audio_file(self, data):
        path = os.path.join(self.d, f"in{Base.counter}.alaw")
        with open(path, "wb") as f:
            f.write(data)
        return path


class Voice(VoiceBase):
    def play(self, sim_args=(), host_args=()):
        self.cap = tempfile.mkdtemp(dir=self.d)
        addr, log = self.sim("--capture", self.cap, *sim_args)
        rc, out, err = self.host(addr, "--send", self.prompt, "--to", "123", "--kind", "voice",
                                 "--events", *host_args)
        return log, out, err

    def test_prompt_reaches_the_line(self):
        prompt = self.bytes(self.prompt)
        self.assertEqual(len(prompt), 16000)
        def rev(data):
            return bytes(int(f"{b:08b}"[::-1], 2) for b in data)
        cases = [("ulaw=1", lambda a: self.assertEqual(a, prompt)),
                 ("ulaw=1 iraw=1", lambda a: self.assertEqual(a, rev(prompt))),
                 ("", self.within_a_step),
                 # A-law first, then every byte reversed
                 ("iraw=1", lambda a: self.within_a_step(rev(a)))]
        for special, check in cases:
            with self.subTest(special=special):
                log, out, err = self.play(host_args=("--special", special, "--voice", "cpabort=0"))
                self.assertIn("send 0x00000000 OK.", out, err[-3000:])
                self.assertIn("bproto=1/1/0", self.read(log))
                check(self.line())
                # Confirmed at the line's 64 kbit/s, the blocks go out
                # within the prompt's two seconds, ahead of the line by the
                # window; the call is cleared only once the prompt has been
                # played out.
                sent = self.times(log, "DATA_B3_REQ len=")
                cleared = self.times(log, "DISCONNECT_B3_REQ")
                self.assertLess(sent[-1] - sent[0], 1.9)
                self.assertGreaterEqual(cleared[0] - sent[0], 1.95)

    def within_a_step(self, line):
        prompt = self.bytes(self.prompt)
        self.assertEqual(len(line), len(prompt))
        want, got = decode(prompt, "u-law"), decode(line, "a-law")
        worst = max(abs(g - w) - max(step("a-law", c), step("u-law", p))
                    for g, w, c, p in zip(got, want, line, prompt))
        self.assertLessEqual(worst, 0)

    def test_video_call_is_dialled_but_not_sent(self):
        log, out, err = self.play(host_args=("--kind", "video"))
        self.assertIn("dial 0x00000000 OK.\nsend 0x10000002", out, err[-3000:])
        self.assertRegex(self.read(log), r"CONNECT_REQ controller=1 cip=6 .* bproto=1/1/0 .*bc=8890")

    def test_dtmf_during_playback(self):
        # (host voice options, tones, events printed, whole prompt on the line)
        cases = [("cpabort=1", "12#@300", ["event 1 '1'", "event 1 '2'", "event 1 '#'"], False),
                 ("cpabort=0", "12#@300", ["event 1 '1'", "event 1 '2'", "event 1 '#'"], True),
                 ("cpabort=0", "X@300", ["event 3 '?'"], True)]
        for voice, tones, events, whole in cases:
            with self.subTest(voice=voice, tones=tones):
                # Blocks confirmed at about the pace they are played.
                log, out, err = self.play(("--dtmf", tones, "--conf-delay", "500"),
                                          ("--voice", voice))
                self.assertIn("send 0x00000000 OK.", out, err[-3000:])
                self.assertEqual(re.findall(r"^event .*$", out, re.M), events)
                self.assertIn("FACILITY_REQ addr=0x10101 selector=1 function=1 tone=40 gap=40",
                              self.read(log))
                n = len(self.line())
                if whole:
                    self.assertEqual(n, 16000)
                else:
                    self.assertIn("abort by facility.", err)
                    self.assertTrue(0 < n < 16000 and n % 2048 == 0, n)


class Recording(VoiceBase):
    def record(self, audio, voice, sim_args=()):
        self.env["QX_DRV_TIMESCALE"] = "10"  # the detection wait; audio keeps its own time
        self.cap = tempfile.mkdtemp(dir=self.d)
        addr, log = self.sim("--manufacturer", "AVM GmbH", "--call", "called=1,calling=2",
                             "--audio-in", self.audio_file(audio), "--capture", self.cap, *sim_args)
        t0 = time.monotonic()
        rc, out, err = self.host(addr, "--receive", self.rx, "--services", "fax,voice", "--voice",
                                 voice, "--wait", "30")
        page = os.path.join(self.rx, "1.1.voice")
        stored = self.bytes(page)
        return out, err, stored, time.monotonic() - t0, log

    def test_silence_ends_and_compresses(self):
        audio = tone(2, pad=7)
        out, err, stored, took, log = self.record(audio, "silence=5000,compress=1,beep=0")
        self.assertIn("receive 0x00000000 OK. kind=voice pages=1", out, err[-3000:])
        self.assertIn("(silence comp)", err)
        self.assertLess(took, 9)
        # The tone as it was spoken, then at most one block past 400 ms of silence.
        self.assertGreaterEqual(len(stored), 16000)
        self.assertLessEqual(len(stored) - 16000, 3200 + 2 * 1024)
        got, want = decode(stored[:16000], "u-law"), decode(audio[:16000], "a-law")
        worst = max(abs(g - w) - max(step("u-law", c), step("a-law", a))
                    for g, w, c, a in zip(got, want, stored, audio))
        self.assertLessEqual(worst, 0)
        # Without compression the silence is kept up to the time-out.
        out, err, stored, took, log = self.record(audio, "silence=3000,compress=0,beep=0")
        self.assertIn("receive 0x00000000 OK.", out, err[-3000:])
        self.assertGreaterEqual(len(stored), 16000 + 2600 * 8)

    def test_ends_and_beeps(self):
        audio = tone(3)
        out, err, stored, took, log = self.record(audio, "silence=0,beep=0")
        self.assertIn("receive 0x00000000 OK. kind=voice pages=1", out, err[-3000:])
        self.assertEqual(stored, b"")  # the first block ends it and is not kept
        self.assertLess(took, 3)
        out, err, stored, took, log = self.record(audio, "silence=5000,beep=1",
                                                  ("--hangup-at", "2000"))
        self.assertIn("receive 0x00000000 OK.", out, err[-3000:])
        beep = self.line()
        self.assertEqual(len(beep), 4192)
        samples = decode(beep, "a-law")
        self.assertLessEqual(max(abs(v) for v in samples[:192]), 16)  # 24 ms of silence
        self.assertTrue(950 <= crossings(samples[192:]) <= 1050)  # 0.5 s near 1000 Hz
        # A caller who hangs up ends the recording; what came is kept.
        out, err, stored, took, log = self.record(tone(3), "silence=5000,beep=0",
                                                  ("--hangup-at", "1500"))
        self.assertIn("receive 0x00000000 OK.", out, err[-3000:])
        self.assertTrue(8000 <= len(stored) <= 16000, len(stored))


class Bridge(VoiceBase):
    @staticmethod
    def prim(kind, payload=b""):
        return struct.pack("<HH", kind, 4 + len(payload)) + payload

    @staticmethod
    def recv(sock, want):
        """Primitives up to the first of type want: (type, payload) pairs."""
        got = []
        buf = b""
        while True:
            while len(buf) < 4 or len(buf) < struct.unpack_from("<HH", buf)[1]:
                part = sock.recv(65536)
                if not part:
                    return got
                buf += part
            kind, length = struct.unpack_from("<HH", buf)
            got.append((kind, buf[4:length]))
            buf = buf[length:]
            if kind == want:
                return got

    def bridge(self, manufacturer, audio, *sim_args):
        self.env["QX_DRV_TIMESCALE"] = "10"
        self.cap = tempfile.mkdtemp(dir=self.d)
        addr, log = self.sim("--manufacturer", manufacturer, "--call", "called=1,calling=2",
                             "--audio-in", self.audio_file(audio), "--capture", self.cap, *sim_args)
        p = subprocess.Popen([DRVHOST, "--driver", CAPILINE, "--devices", addr, "--receive",
                              self.rx, "--services", "fax,voice", "--audio", "--wait", "20"],
                             cwd=self.d, env=self.env, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
        self.addCleanup(p.kill)
        for line in p.stdout:
            m = re.match(r"audio port=(\d+)", line)
            if m:
                sock = socket.create_connection(("127.0.0.1", int(m.group(1))), timeout=20)
                self.addCleanup(sock.close)
                return p, sock, log
        self.fail("no bridge: " + p.stderr.read()[-3000:])

    def test_configuration_by_board(self):
        for manufacturer, want in (("AVM GmbH", (1024, 4)), ("Eicon Networks", (2048, 4))):
            with self.subTest(manufacturer):
                p, sock, log = self.bridge(manufacturer, b"", "--hangup-at", "1000")
                sock.sendall(self.prim(0x1000))
                kind, payload = self.recv(sock, 0x2000)[-1]
                self.assertEqual(struct.unpack("<HH", payload), want)
                self.assertEqual(self.recv(sock, 0x3001)[-1][0], 0x3001)
                self.assertEqual(p.wait(20), 0)

    def test_audio_both_ways(self):
        heard = tone(1.5)
        p, sock, log = self.bridge("AVM GmbH", heard, "--hangup-at", "2500", "--conf-delay", "20")
        spoken = self.bytes(self.prompt)[:4096]
        for i in range(4):
            sock.sendall(self.prim(0x1001, bytes([0x40 + i]) + spoken[i * 1024:(i + 1) * 1024]))
        # More than the registered block size is refused, not sent.
        sock.sendall(self.prim(0x1001, b"\x50" + bytes(1500)))
        got = self.recv(sock, 0x3001)
        confs = [payload for kind, payload in got if kind == 0x2001]
        self.assertEqual(confs, [bytes([0x40 + i]) for i in range(4)])
        line = self.line()
        self.assertEqual(len(line), 4096)
        want, back = decode(spoken, "u-law"), decode(line, "a-law")
        self.assertLessEqual(max(abs(a - b) - max(step("a-law", c), step("u-law", u))
                                 for a, b, c, u in zip(back, want, line, spoken)), 0)
        # What the caller says reaches the peer as mu-law, from the first
        # block after the peer came.
        audio = b"".join(payload[1:] for kind, payload in got if kind == 0x3000)
        skipped = len(heard) - len(audio)
        self.assertTrue(len(audio) > 0 and skipped % 1024 == 0 and skipped <= 4096, skipped)
        heard = heard[skipped:]
        ours, theirs = decode(audio, "u-law"), decode(heard, "a-law")
        self.assertLessEqual(max(abs(a - b) - max(step("u-law", c), step("a-law", h))
                                 for a, b, c, h in zip(ours, theirs, audio, heard)), 0)
        self.assertEqual(p.wait(20), 0)
        err = p.stderr.read()
        self.assertIn("audio block of 1500 bytes refused", err)
        self.assertNotIn("DATA_B3_REQ len=1500", self.read(log))
        self.assertIn("audio hangup", p.stdout.read())


# ---------------------------------------------------------------- SMS


class Sms(Base):
    CENTRES = 'smsc1="0555100" smsc2="0555200"'

    def submit(self, text, *sim_args, to="12345", special=""):
        path = os.path.join(self.d, f"sms{Base.counter}.txt")
        with open(path, "wb") as f:
            f.write(text)
        addr, log = self.sim("--pstn-sms", "--smsc", "0555100", "--smsc", "0555200", *sim_args)
        rc, out, err = self.host(addr, "--services", "sms", "--special",
                                 f"{self.CENTRES} {special}", "--send", path, "--kind", "sms",
                                 "--to", to)
        return out, err, self.read(log)

    def test_submit_to_the_centre(self):
        out, err, log = self.submit(b"abc")
        self.assertIn("dial 0x00000000 OK.\nsend 0x00000000 OK.", out, err[-3000:])
        self.assertIn("called=05551000 ", log)
        self.assertIn("bproto=7/7/7", log)
        self.assertIn("smsc -> 93 00 6d", log)
        self.assertIn("smsc <- 91 0d 01 00 05 81 21 43 f5 00 f1 03 61 f1 18", log)
        self.assertIn("smsc <- 94 00 6c", log)  # REL after the centre's ACK
        self.assertIn("saved number='12345'", err)

    def test_submit_cases(self):
        # (text, centre options, destination, result, what the centre saw)
        cases = [
            (b"hi", (), "88882", "send 0x00000000", ["called=05552000 ", "submit to=8888 text='hi'"]),
            (b"a\r\nb{", (), "12345", "send 0x00000000", ["text='a\\nb('"]),
            (b"a\t\nb\t\x01c", (), "12345", "send 0x00000000", ["text='a\\nb c'"]),
            (b"x" * 160, (), "1234", "send 0x00000000", ["text='" + "x" * 160 + "'"]),
            (b"ok", ("--bad-checksum",), "12345", "send 0x00000000", ["smsc <- 92 01 6e"]),
            (b"ok", ("--frame-type", "17"), "12345", "send 0x00000000", ["smsc <- 92 03 6e"]),
            (b"ok", ("--no-ack",), "12345", "send 0x20003002", ["submit to=12345"]),
            (b"x" * 161, (), "12345", "send 0x20003001", []),
        ]
        for text, sim_args, to, result, seen in cases:
            with self.subTest(text=text[:20], sim=sim_args):
                out, err, log = self.submit(text, *sim_args, to=to)
                self.assertIn(result, out, err[-3000:])
                for want in seen:
                    self.assertIn(want, log)
                if result.endswith("3001"):
                    self.assertNotIn("smsc <- 91", log)
                    self.assertIn("Message too long.", err)

    def deliver(self, *sim_args, services="fax,sms", special=CENTRES, calls=2, host=(), wait=20):
        addr, log = self.sim("--pstn-sms", *sim_args)
        rx = os.path.join(self.d, f"rx{Base.counter}")
        rc, out, err = self.host(addr, "--receive", rx, "--calls", str(calls), "--wait", str(wait),
                                 "--services", services, "--min-digits", "2", "--max-digits", "2",
                                 "--special", special + " smst10=5", *host)
        return out, err, self.read(log), rx

    def test_deliveries_are_handed_out_as_calls(self):
        out, err, log, rx = self.deliver("--smsc", "0555100", "--deliver", "0711222:Grüße ä",
                                         "--deliver", "+49301234:zwei", "--deliver-called", "42")
        self.assertIn("call 1 called=42 calling=0711222 event=6", out, err[-3000:])
        self.assertIn("call 2 called=42 calling=49301234 event=6", out)
        self.assertEqual(out.count("receive 0x00000000 OK. kind=sms pages=1"), 2)
        self.assertEqual(open(os.path.join(rx, "1.1.sms"), "rb").read(), "Grüße ä".encode("latin-1"))
        self.assertEqual(open(os.path.join(rx, "2.1.sms"), "rb").read(), b"zwei")
        self.assertEqual(log.count("smsc <- 95 02 00 00 69"), 2)
        self.assertIn("smsc -> 94 00 6c", log)
        est = float(re.search(r"smsc: EST after ([\d.]+) s", log).group(1))
        self.assertGreaterEqual(est, 0.45)  # smst10=5: half a second
        self.assertIn("SMS central detected", err)

    def test_deliveries_edge_cases(self):
        # (centre options, line options, printed, what the centre saw)
        one = ("--deliver", "0711:eins", "--deliver", "0712:zwei", "--deliver-called", "42")
        cases = [
            (("--smsc", "0555100", *one), ("--reject", "1"),
             ["reject 0x00000000", "call 2 called=42 calling=0712 event=6"], []),
            (("--smsc", "0555100", "--extended", *one), (),
             ["call 2 called=42 calling=0712"], ["smsc <- 92 04 6e"]),
            (("--smsc", "0555100", "--bad-checksum", *one), (),
             ["call 2 called=42 calling=0712"], ["smsc <- 92 01 6e"]),
            (("--smsc", "0555100", "--frame-type", "7f", *one), (),
             ["call 2 called=42 calling=0712"], ["smsc <- 92 03 6e"]),
            # The default centre, calling under the network's number for it.
            (("--smsc", "019301000", *one), (), ["call 1 called=42 calling=0711"], []),
        ]
        for sim_args, host_args, printed, seen in cases:
            with self.subTest(sim=sim_args, host=host_args):
                special = "" if "019301000" in sim_args else self.CENTRES
                out, err, log, rx = self.deliver(*sim_args, special=special, host=host_args)
                for want in printed:
                    self.assertIn(want, out, err[-3000:])
                for want in seen:
                    self.assertIn(want, log)
        self.assertIn("network number 019301000 assumed as 0193010", err)

    def test_line_without_sms_ignores_the_centre(self):
        out, err, log, rx = self.deliver("--smsc", "0555100", "--deliver", "0711:x",
                                         services="fax", calls=1, wait=4)
        self.assertIn("ignoring sms call.", err)
        self.assertIn("rejected reject=1", log)
        self.assertNotIn("call 1", out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
