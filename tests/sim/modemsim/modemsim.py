#!/usr/bin/env python3
"""modemsim: simulated fax and GSM modems on pseudo-terminals.

One process serves one or more modems; each is the master side of a pty
whose slave name is linked at the given path.  A modem speaks the Hayes
basics, the service-class 2 (EIA/TIA-592) and 2.0 (ITU-T T.32) fax command
sets and the SMS commands of GSM 07.05 in PDU mode.  Two modems with
numbers share one phone line: ATDT of the other's number rings it.

  modemsim --modem PATH[,number=N][,class=2|2.0|both][,mfr=TEXT][,echo][,pin=NNNN] ...
           [--capture DIR] [--log FILE]
           [--dial OUTCOME[@SECONDS]] [--fclass LIST] [--refuse CMD[=ARG]]...
           [--ring N] [--incoming F1,F2 --tsi ID [--fpts LAST] [--garbage N] [--remote-poll]]
           [--tsi-hex HEX]
           [--polled F1,F2]
           [--sim FILE] [--cmgs-error]
           [--buffer BYTES] [--line-rate BITS] [--stuck-xoff] [--ignore-xoff] [--full-speed]

A caller that asks to poll (+FSPL=1, +FSP=1) and dials a number no
simulated modem has finds the remote station ready to hand out the
--polled pages: the connection reports +FPOLL (+FPO), and +FDR receives
them as it receives an incoming document.  Without --polled the remote
station has nothing to hand out and +FDR ends the call with hangup code
21 (remote cannot receive or send).

Page data follows each modem's bit order (+FBOR/+FBO); captures and
--incoming pages are in line order, the first bit on the line in the least
significant bit of each byte.

--tsi-hex gives the remote station's identity as the bytes of its
frame (hexadecimal), for a far end whose identity holds any byte at all:
the modem reports them between the quotes as they came.

Time: a modem moves page data at the session's bit rate (2400 to 14400
bit/s; --line-rate caps it, as a line that trains down) and the T.30 phases
take their real durations (answer tone and DIS, training, the high-speed
training ahead of each page, the post-page exchange, the release; a page no
shorter than its rows' minimum scan time).  Page data from the DTE passes
the modem's buffer (--buffer, 2048 bytes).  With +FLO=1 the modem writes
DC3 when the buffer passes three quarters and DC1 once it is below a
quarter, and the slave side's IXON holds the DTE; what the DTE wrote
before its IXON saw the DC3 waits in the link.  Without +FLO=1 the modem
takes only what fits, and the DTE's writes block only when the link is
full: the link of a pty holds some 20 KiB (the kernel's buffers between
its sides, where a serial port's driver holds 4 KiB), so such a DTE is
that far ahead of the line when it has written its last byte.  A pty
has no RTS/CTS lines: +FLO=2 (hardware flow control) is answered ERROR.
The DTE's own DC3 holds the page data the modem delivers, until its DC1.
--stuck-xoff: the modem's first DC3 is never followed by DC1, and the modem
goes on taking what the link brings (a DTE that obeys stays held until the
modem gives up on the silent page); --ignore-xoff: the
DTE's DC3 is ignored.  --full-speed: no line time at all (pages at once, no
phases), for benches of the servers.

Delays follow QX_DRV_TIMESCALE (divided by its value), the drivers' scale."""
import argparse
import os
import random
import select
import signal
import sys
import threading
import time
import tty

DLE, ETX, DC1, DC2, DC3, SUB, ESC = 0x10, 0x03, 0x11, 0x12, 0x13, 0x1A, 0x1B
CR, LF, BS = 0x0D, 0x0A, 0x08

try:
    SCALE = max(1, int(os.environ.get("QX_DRV_TIMESCALE", "1")))
except ValueError:
    SCALE = 1


def scaled(seconds):
    return seconds / SCALE


# Command names of the two fax classes, by role, with the ranges "=?" reports.
CLASS2 = {
    "FCR": "(0,1)", "FDCC": "(0,1),(0-5),(0-4),(0-2),(0-3),(0-2),(0),(0-7)",
    "FDIS": "(0,1),(0-5),(0-4),(0-2),(0-3),(0-2),(0),(0-7)", "FAA": "(0,1)", "FCQ": "(0,1)",
    "FSPL": "(0,1)", "FLPL": "(0,1)", "FLID": "(20),(32-127)", "FCIG": "(20),(32-127)",
    "FBOR": "(0-3)", "FREL": "(0,1)", "FBUG": "(0,1)", "FPHCTO": "(0-255)", "FMINSP": "(0-5)",
    "FLO": "(0,1)", "FET": "(0-2)", "FPTS": "(1-5)", "FDCS": None,
}
CLASS20 = {
    "FCR": "(0,1)", "FCC": "(0,1),(0-5),(0-4),(0-2),(0-3),(0-2),(0),(0-7),(0)",
    "FIS": "(0,1),(0-5),(0-4),(0-2),(0-3),(0-2),(0),(0-7),(0)", "FAA": "(0,1)", "FCQ": "(0,1)",
    "FSP": "(0,1)", "FLP": "(0,1)", "FLI": "(20),(32-127)", "FPI": "(20),(32-127)",
    "FBO": "(0-3)", "FEA": "(0,1)", "FBU": "(0,1)", "FCT": "(0-255)", "FMS": "(0-5)",
    "FLO": "(0,1)", "FPS": "(1-5)", "FCS": None,
}
SESSION = "1,5,0,2,0,0,0,7"          # fine, 14400 bit/s, A4, unlimited length, MH
POST = {0: "MPS", 1: "EOM", 2: "EOP"}
BITRATE = (2400, 4800, 7200, 9600, 12000, 14400)

# Page data on the phone line, in captures and in --incoming files, is held in
# line order: the first bit sent on the line is the least significant bit of
# each byte, the order a serial link transfers it (the modem's direct bit
# order).  A modem set to reversed bit order for phase C data (+FBOR/+FBO
# value 1 or 3) swaps the order of the bits of every page byte between its
# serial link and the line.
REVERSED = bytes(int(f"{b:08b}"[::-1], 2) for b in range(256))


# Durations of the T.30 phases around the page data, in seconds on the
# scaled clock: the low-speed (300 bit/s) frames each come with a preamble
# of one second.
T30_ANSWER = 4.0      # the called station's answer tone (CED, about 3 s) and its DIS
T30_TRAINING = 3.0    # DCS, the training check (TCF, 1.5 s) and CFR before the first page
T30_PAGE_START = 0.5  # the high-speed modem's training ahead of each page's data
T30_POST_PAGE = 2.0   # the post-page message (MPS, EOM, EOP) and its answer (MCF, RTN)
T30_RELEASE = 1.0     # DCN and the line released
# Minimum scan time of a row by the session's ST (ms; normal, fine resolution).
SCAN_MS = ((0, 0), (5, 5), (10, 10), (10, 5), (20, 20), (20, 10), (40, 40), (40, 20))


def phase(seconds):
    """A phase of the call on the scaled clock (none at full speed)."""
    if not Settings.full_speed:
        time.sleep(scaled(seconds))


def session_rate(dcs):
    """The bit rate of a session's parameters (+FDCS/+FCS)."""
    try:
        br = int(dcs.split(",")[1])
    except (IndexError, ValueError):
        br = 5
    return BITRATE[br if 0 <= br < len(BITRATE) else 5]


def scan_ms(dcs):
    try:
        p = [int(v) for v in dcs.split(",")[:8]]
        return SCAN_MS[p[7]][1 if p[0] else 0] if 0 <= p[7] < len(SCAN_MS) else 0
    except (IndexError, ValueError):
        return 0


def capped(dcs, line_rate):
    """The session as a line that carries at most line_rate bit/s trains it."""
    if not line_rate:
        return dcs
    p = dcs.split(",")
    try:
        br = int(p[1])
    except (IndexError, ValueError):
        return dcs
    while br > 0 and BITRATE[min(br, len(BITRATE) - 1)] > line_rate:
        br -= 1
    p[1] = str(br)
    return ",".join(p)


class Pace:
    """Page data moves at the session's bit rate (on the scaled clock)."""

    def __init__(self, dcs):
        self.rate = session_rate(dcs) / 8 * SCALE if not Settings.full_speed else 1e12
        self.t0 = time.monotonic()
        self.count = 0

    def step(self, n):
        self.count += n
        ahead = self.t0 + self.count / self.rate - time.monotonic()
        if ahead > 0.005:
            time.sleep(ahead)


class Buffer:
    """The modem's transmit buffer during a page: bytes from the DTE wait
    in it until the line has taken them at the session's bit rate.  With
    XON/XOFF flow control (+FLO=1) the modem writes DC3 when the buffer
    passes its high mark and DC1 once it has drained below its low mark;
    without it the modem takes only what fits, and the rest waits in the
    serial link (the DTE's writes block once that is full)."""

    def __init__(self, modem, dcs):
        self.modem = modem
        # bytes a second on the line
        self.rate = session_rate(dcs) / 8 * SCALE if not Settings.full_speed else 1e12
        self.size = Settings.buffer
        self.high, self.low = self.size * 3 // 4, self.size // 4
        self.flow = modem.values.get("FLO", "0") == "1"
        self.line_free = time.monotonic()   # when the line has sent what it holds
        self.held = False
        self.stuck = False                  # --stuck-xoff: the DC1 never comes
        self.total = 0
        self.xoffs = 0                      # DC3 written
        self.most = 0                       # the fullest the buffer was
        self.started = None                 # the first byte's arrival

    def level(self):
        return max(0.0, (self.line_free - time.monotonic()) * self.rate)

    def put(self, n):
        now = time.monotonic()
        if self.started is None:
            self.started = now
        self.line_free = max(self.line_free, now) + n / self.rate
        self.total += n
        self.most = max(self.most, self.level())
        if self.flow and not self.held and self.level() >= self.high:
            self.held = True
            self.xoffs += 1
            self.modem.send(bytes([DC3]))
            if Settings.stuck_xoff:
                self.stuck = True
                Settings.stuck_xoff = False   # on the first page only

    def room(self):
        """Bytes the modem takes from the serial link now.  With flow
        control it takes whatever arrives until it holds its DTE (a UART
        keeps no more than a byte or two; a pty would let the DTE run some
        20 KiB ahead), and nothing while it holds it: what the DTE wrote
        before its IXON saw the DC3 waits in the link.  Without flow
        control it takes what fits in its buffer."""
        level = self.level()
        if self.held and not self.stuck and level <= self.low:
            self.held = False
            self.modem.send(bytes([DC1]))
        if self.held and not self.stuck:
            return 0
        if self.flow:
            return 4096
        return max(0, int(self.size - level))

    def wait(self, timeout):
        """Seconds until the modem has to look again (at most timeout)."""
        level = self.level()
        if self.stuck or (self.flow and not self.held):
            return timeout
        target = self.low if self.held else self.size - 64
        return min(timeout, max(0.002, (level - target) / self.rate))

    def drain(self, rows=0, scan=0):
        """Waits until the line has sent the page, and at least the rows'
        minimum scan time has passed since its first byte."""
        end = self.line_free
        if self.started is not None and rows and scan:
            end = max(end, self.started + rows * scan / 1000.0 / SCALE)
        left = end - time.monotonic()
        if left > 0:
            time.sleep(left)


def count_eols(data, state):
    """Counts EOL codes (eleven 0 bits and a 1) in page data in line order;
    state carries the run of zero bits over from the previous chunk."""
    zeros, eols = state[0], 0
    for b in data:
        if b == 0:
            zeros += 8
            continue
        for k in range(8):
            if b >> k & 1:
                if zeros >= 11:
                    eols += 1
                zeros = 0
            else:
                zeros += 1
    state[0] = zeros
    return eols


SESSIONS = ("FDCC", "FDIS", "FCC", "FIS")


class Log:
    def __init__(self, path):
        self.lock = threading.Lock()
        self.f = open(path, "a", buffering=1) if path else None

    def put(self, name, text):
        if self.f:
            with self.lock:
                self.f.write(f"{name}: {text}\n")


class Settings:
    capture = None
    log = None
    dial = None
    fclass = None
    refuse = []
    ring = None
    incoming = None
    tsi = "modemsim"
    fpts = 1
    garbage = 0
    remote_poll = False
    polled = None
    sim = []
    cmgs_error = False
    buffer = 2048
    line_rate = 0
    stuck_xoff = False
    ignore_xoff = False
    full_speed = False
    calls = 0
    calls_lock = threading.Lock()
    modems = []

    @classmethod
    def next_call(cls):
        with cls.calls_lock:
            cls.calls += 1
            return cls.calls


class Call:
    """One connection on the phone line: the caller's pages travel to the
    answerer, each post-page message waits for the answerer's report."""

    def __init__(self, caller, answerer):
        self.cond = threading.Condition()
        self.caller, self.answerer = caller, answerer
        self.state = "ringing"   # connected, ended
        # [data, post code or None, report or None, data complete]: a page
        # is there from its first byte on the line.
        self.pages = []
        self.taken = 0
        self.number = 0
        self.rings = 0
        self.dcs = SESSION
        self.polling = False     # the caller receives the remote's pages

    def peer(self, side):
        return self.answerer if side is self.caller else self.caller

    def end(self):
        with self.cond:
            self.state = "ended"
            self.cond.notify_all()

    def push(self, data, post):
        with self.cond:
            self.pages.append([bytearray(data), post, None, True])
            self.cond.notify_all()
            return len(self.pages) - 1

    def open_page(self):
        with self.cond:
            self.pages.append([bytearray(), None, None, False])
            self.cond.notify_all()
            return len(self.pages) - 1

    def feed(self, index, chunk, complete=False, post=None):
        with self.cond:
            page = self.pages[index]
            page[0] += chunk
            page[3] = page[3] or complete
            if post is not None:
                page[1] = post
            self.cond.notify_all()

    def wait_page(self, index, have, timeout):
        """Waits for page data beyond `have` bytes, or its end."""
        with self.cond:
            page = self.pages[index]
            self.cond.wait_for(lambda: len(page[0]) > have or page[3] or self.state == "ended",
                               timeout)
            return bytes(page[0][have:]), page[3]

    def wait_post(self, index, timeout):
        with self.cond:
            page = self.pages[index]
            self.cond.wait_for(lambda: page[1] is not None or self.state == "ended", timeout)
            return page[1]

    def wait_report(self, index, timeout):
        with self.cond:
            self.cond.wait_for(lambda: self.pages[index][2] is not None or self.state == "ended",
                               timeout)
            return self.pages[index][2]

    def next_page(self, timeout):
        with self.cond:
            self.cond.wait_for(lambda: self.taken < len(self.pages) or self.state == "ended",
                               timeout)
            if self.taken < len(self.pages):
                self.taken += 1
                return self.taken - 1
            return None

    def report(self, index, ppr):
        with self.cond:
            self.pages[index][2] = ppr
            self.cond.notify_all()


class Remote:
    """The station at the far end of a number that no simulated modem has:
    it takes every page it is sent and, with --incoming, calls in itself."""

    def __init__(self, local_id):
        self.local_id = local_id
        self.fclass = "2"
        self.name = "remote"

    def serve(self, call, last_ppr):
        # Reports every page the caller pushes; the last one (EOP) as told.
        def run():
            while True:
                i = call.next_page(scaled(120))
                if i is None:
                    return
                # however long the page takes on the line
                post = call.wait_post(i, None)
                if post is None:
                    return
                call.report(i, last_ppr if post == 2 else 1)
                if post == 2:
                    return
        threading.Thread(target=run, daemon=True).start()


class Modem(threading.Thread):
    def __init__(self, option):
        super().__init__(daemon=True)
        parts = option.split(",")
        self.path = parts[0]
        self.name = os.path.basename(self.path)
        self.number, self.cls, self.mfr, self.echo_factory, self.pin = None, "2", "modemsim", \
            False, None
        for p in parts[1:]:
            k, _, v = p.partition("=")
            if k == "number":
                self.number = v
            elif k == "class" and v in ("2", "2.0", "both"):
                self.cls = v
            elif k == "mfr":
                self.mfr = v
            elif k == "echo":
                self.echo_factory = True
            elif k == "pin":
                self.pin = v
            else:
                sys.exit(f"modemsim: unknown modem option {p}")
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        try:
            os.unlink(self.path)
        except FileNotFoundError:
            pass
        os.symlink(os.ttyname(self.slave), self.path)
        self.inbuf = bytearray()
        self.lock = threading.Lock()
        self.call = None
        self.incoming_done = False
        self.last_cmd = time.monotonic()
        self.sim = [list(m) for m in Settings.sim]
        self.factory()
        self.pin_ok = self.pin is None

    def factory(self):
        self.echo = self.echo_factory
        self.quiet = False
        self.fclass = "0"
        self.fcr = 0
        self.local_id = ""
        self.cmee = 0
        self.cmgf = 0
        self.csca = ""
        self.ppr_set = 1
        self.values = {}   # parameters as last set

    # ---------------------------------------------------------------- bytes
    def send(self, data):
        if isinstance(data, str):
            data = data.encode("latin-1")
        view = memoryview(data)
        while view:
            try:
                n = os.write(self.master, view)
            except BlockingIOError:
                select.select([], [self.master], [], 0.05)
                continue
            view = view[n:]

    def result(self, text):
        if not self.quiet:
            self.send(f"\r\n{text}\r\n")

    def getb(self, timeout):
        if not self.inbuf:
            r, _, _ = select.select([self.master], [], [], timeout)
            if not r:
                return None
            try:
                chunk = os.read(self.master, 4096)
            except OSError:
                time.sleep(0.05)
                return None
            self.inbuf += chunk
            if not self.inbuf:
                return None
        b = self.inbuf[0]
        del self.inbuf[0]
        return b

    def peek(self, timeout):
        if not self.inbuf:
            b = self.getb(timeout)
            if b is None:
                return None
            self.inbuf.insert(0, b)
        return self.inbuf[0]

    def log(self, text):
        Settings.log.put(self.name, text)

    # ---------------------------------------------------------------- loop
    def run(self):
        line = bytearray()
        while True:
            b = self.getb(0.05)
            if b is None:
                self.tick()
                continue
            if self.echo:
                self.send(bytes([b]))
            if b == CR:
                # a line feed right behind the CR still belongs to the line
                if self.peek(0.05) == LF:
                    self.getb(0)
                    if self.echo:
                        self.send(bytes([LF]))
                text = line.decode("latin-1")
                line.clear()
                at = text.upper().find("AT")
                if at >= 0:
                    self.last_cmd = time.monotonic()
                    self.command(text[at:])
                    self.last_cmd = time.monotonic()
            elif b == BS:
                del line[-1:]
            elif b != LF and b not in (DC1, 0x13):
                line.append(b)
                if len(line) > 512:
                    line.clear()

    def tick(self):
        # An incoming call of the remote station arrives while the modem
        # stands idle and ready to receive.
        if Settings.incoming is None and Settings.ring is None:
            return
        if self.incoming_done or self.call is not None or self.fclass == "0" or not self.fcr:
            return
        if time.monotonic() - self.last_cmd < scaled(2):
            return
        self.incoming_done = True
        call = Call(Remote(Settings.tsi), self)
        self.call = call
        files = Settings.incoming or []
        for i, f in enumerate(files):
            with open(f, "rb") as fh:
                call.push(fh.read(), 2 if i == len(files) - 1 else 0)
        self.ring_loop(call, Settings.ring or 10)

    def ring_loop(self, call, rings):
        def run():
            while True:
                with call.cond:
                    if call.state != "ringing":
                        return
                    if call.rings >= rings:
                        call.state = "ended"
                        call.cond.notify_all()
                        if self.call is call:
                            self.call = None
                        return
                    call.rings += 1
                self.log("<RING>")
                self.result("RING")
                time.sleep(scaled(5))
        threading.Thread(target=run, daemon=True).start()

    # ---------------------------------------------------------------- commands
    def command(self, text):
        self.log(text)
        s = text[2:]
        i = 0
        while i < len(s):
            c = s[i].upper()
            i += 1
            if c == " ":
                continue
            if c in "EQVMLX":
                n, i = self.digits(s, i)
                if c == "E":
                    self.echo = n == 1
                elif c == "Q":
                    self.quiet = n == 1
                continue
            if c == "&":
                if i >= len(s):
                    return self.result("ERROR")
                letter = s[i].upper()
                i += 1
                _, i = self.digits(s, i)
                if letter == "F":
                    self.factory()
                elif letter not in "CDKS":
                    return self.result("ERROR")
                continue
            if c == "S":
                reg, i = self.digits(s, i)
                if i < len(s) and s[i] == "=":
                    _, i = self.digits(s, i + 1)
                elif i < len(s) and s[i] == "?":
                    i += 1
                    self.result("000")
                continue
            if c == "Z":
                self.factory()
                continue
            if c == "I":
                _, i = self.digits(s, i)
                self.result(self.mfr)
                continue
            if c == "H":
                _, i = self.digits(s, i)
                self.hangup(0)
                continue
            if c == "A":
                return self.answer()
            if c == "D":
                return self.dial(s[i:])
            if c == "+":
                end = s.find(";", i)
                ext = s[i - 1:] if end < 0 else s[i - 1:end]
                i = len(s) if end < 0 else end + 1
                r = self.extended(ext)
                if r is None:
                    return
                if r != "OK":
                    return self.result(r)
                continue
            return self.result("ERROR")
        self.result("OK")

    @staticmethod
    def digits(s, i):
        j = i
        while j < len(s) and s[j].isdigit():
            j += 1
        return (int(s[i:j]) if j > i else 0), j

    def refused(self, ext):
        for r in Settings.refuse:
            r = r if r.startswith("+") else "+" + r
            if "=" in r:
                if ext.upper() == r.upper() or ext == r:
                    return True
            elif ext.upper() == r.upper() or ext.upper().split("=")[0] == r.upper():
                return True
        return False

    def names(self):
        if self.fclass == "2":
            return CLASS2
        if self.fclass == "2.0":
            return CLASS20
        return {}

    def classes(self):
        if Settings.fclass:
            return Settings.fclass
        return {"2": "0,1,2", "2.0": "0,1,2.0", "both": "0,1,2,2.0"}[self.cls]

    def extended(self, ext):
        if self.refused(ext):
            return "ERROR"
        up = ext.upper()
        name, op, arg = up[1:], "", ""
        for k, sep in enumerate(up[1:]):
            if sep in "=?":
                name, op, arg = up[1:k + 1], up[k + 1:k + 3] if up[k + 1:k + 3] == "=?" else \
                    up[k + 1], ext[k + 2:] if up[k + 1] == "=" else ""
                if op == "=?":
                    arg = ""
                break
        # identification
        ident = {"FMFR": self.mfr, "FMDL": "modemsim fax", "FREV": "1.0"}
        ident20 = {"FMI": self.mfr, "FMM": "modemsim fax", "FMR": "1.0"}
        if op == "?" and name in ident and self.cls in ("2", "both"):
            self.result(ident[name])
            return "OK"
        if op == "?" and name in ident20 and self.cls in ("2.0", "both"):
            self.result(ident20[name])
            return "OK"
        if name == "FCLASS":
            if op == "=?":
                self.result(self.classes())
                return "OK"
            if op == "?":
                self.result(self.fclass)
                return "OK"
            if op == "=" and arg in self.classes().split(","):
                self.fclass = arg
                return "OK"
            return "ERROR"
        if name.startswith("C"):
            return self.gsm(name, op, arg)
        table = self.names()
        if name not in table and name not in ("FDT", "FDR", "FKS", "FK"):
            return "ERROR"
        if name == "FDT" and op == "":
            return self.transmit()
        if name == "FDR" and op == "":
            return self.receive()
        if name in ("FKS", "FK") and op == "":
            self.hangup(0)
            return "OK"
        if name == "FET" and op == "=":
            return self.post_page(int(arg) if arg.isdigit() else -1)
        if op == "=?":
            if table.get(name):
                self.result(table[name])
            return "OK"
        if op == "?":
            if name in ("FLID", "FLI", "FCIG", "FPI"):
                self.result(f'"{self.values.get(name, "").strip(chr(34))}"')
            else:
                self.result(self.values.get(name, SESSION if name in SESSIONS else "0"))
            return "OK"
        if op == "=":
            if name in ("FBOR", "FBO") and arg not in ("0", "1", "2", "3"):
                return "ERROR"
            # A pseudo-terminal has no RTS/CTS lines: only XON/XOFF (1) or
            # none (0); hardware flow control (2) is refused.
            if name == "FLO" and arg not in ("0", "1"):
                return "ERROR"
            self.values[name] = arg
            if name in ("FLID", "FLI"):
                if len(arg) < 2 or arg[0] != '"' or arg[-1] != '"' or len(arg) > 22:
                    return "ERROR"
                self.local_id = arg[1:-1]
            elif name == "FCR":
                self.fcr = 1 if arg == "1" else 0
            elif name in ("FPTS", "FPS"):
                self.ppr_set = int(arg) if arg.isdigit() else 1
            return "OK"
        return "ERROR"

    # ---------------------------------------------------------------- fax
    def phase_c_reversed(self):
        value = self.values.get("FBO" if self.fclass == "2.0" else "FBOR", "0")
        return int(value) & 1 == 1

    def to_line(self, data):
        """Page bytes from the serial link as the line carries them (and the
        other way round: the mapping is its own inverse)."""
        return bytes(data).translate(REVERSED) if self.phase_c_reversed() else bytes(data)

    def session(self):
        """What this modem offers as caller: its DTE's session parameters."""
        return self.values.get("FIS" if self.fclass == "2.0" else "FDIS", SESSION)

    def connected(self):
        return self.call is not None and self.call.state == "connected"

    def hangup_reply(self, code):
        if self.fclass == "2.0":
            self.result(f"+FHS:{code:02X}")
        else:
            self.result(f"+FHNG:{code}")

    def dial(self, number):
        number = number.strip()
        if number[:1].upper() in ("T", "P"):
            number = number[1:]
        self.log(f"<dial {number}>")
        if Settings.dial:
            outcome, _, secs = Settings.dial.partition("@")
            time.sleep(scaled(float(secs or "1")))
            if outcome.upper().startswith("+FHNG:"):
                code = int(outcome[6:] or "0")
                self.hangup_reply(code)
                return self.result("OK")
            return self.result(outcome)
        if self.fclass == "0":
            time.sleep(scaled(2))
            return self.result("NO CARRIER")
        target = None
        for m in Settings.modems:
            if m is not self and m.number and m.number == "".join(ch for ch in number
                                                                   if ch.isdigit()):
                target = m
        poll = self.values.get("FSP" if self.fclass == "2.0" else "FSPL", "0") == "1"
        if target is None:
            remote = Remote(Settings.tsi)
            call = Call(self, remote)
            call.dcs = capped(self.session(), Settings.line_rate)
            call.state = "connected"
            if poll and Settings.polled is not None:
                # The remote station's DIS offers a document for polling.
                call.polling = True
                for i, f in enumerate(Settings.polled):
                    with open(f, "rb") as fh:
                        call.push(fh.read(), 2 if i == len(Settings.polled) - 1 else 0)
            else:
                remote.serve(call, Settings.fpts)
            phase(1 + T30_ANSWER)
        else:
            if target.call is not None:
                time.sleep(scaled(1))
                return self.result("BUSY")
            call = Call(self, target)
            call.dcs = capped(self.session(), Settings.line_rate)
            target.call = call
            target.ring_loop(call, 10)
            with call.cond:
                call.cond.wait_for(lambda: call.state != "ringing", scaled(60))
                state = call.state
            if state != "connected":
                call.end()
                if target.call is call:
                    target.call = None
                return self.result("NO ANSWER")
            phase(T30_ANSWER)
        if not call.number:
            call.number = Settings.next_call()
        self.call = call
        other = call.peer(self)
        c20 = self.fclass == "2.0"
        self.result("+FCO" if c20 else "+FCON")
        self.result(f'{"+FCI" if c20 else "+FCSI"}:"{other.local_id}"')
        self.result(f'{"+FIS" if c20 else "+FDIS"}:{SESSION}')
        if call.polling:
            self.result("+FPO" if c20 else "+FPOLL")
        self.result("OK")

    def answer(self):
        call = self.call
        if call is None or call.state != "ringing":
            return self.result("NO CARRIER")
        with call.cond:
            call.state = "connected"
            call.cond.notify_all()
        if isinstance(call.caller, Remote):
            call.dcs = capped(call.dcs, Settings.line_rate)
        # The answer tone and DIS, then the caller's DCS and training check.
        phase(T30_ANSWER + T30_TRAINING)
        if not call.number:
            call.number = Settings.next_call()
        other = call.peer(self)
        c20 = self.fclass == "2.0"
        poll = isinstance(other, Remote) and Settings.remote_poll
        self.result("+FCO" if c20 else "+FCON")
        if poll:
            self.result(f'{"+FPI" if c20 else "+FCIG"}:"{other.local_id}"')
            self.result(f'{"+FTC" if c20 else "+FDTC"}:{SESSION}')
        else:
            self.result(f'{"+FTI" if c20 else "+FTSI"}:"{other.local_id}"')
            self.result(f'{"+FCS" if c20 else "+FDCS"}:{call.dcs}')
        self.result("OK")

    def hangup(self, code):
        call = self.call
        if call is not None:
            call.end()
            peer = call.peer(self)
            # the peer learns it at its next command
            self.call = None

    def hold_while_xoff(self):
        """The DTE's DC3 holds the modem's output until its DC1 (unless
        --ignore-xoff); other bytes stay for the command reader."""
        held = False
        while True:
            r, _, _ = select.select([self.master], [], [], 0.05 if held else 0)
            if r:
                try:
                    chunk = os.read(self.master, 4096)
                except OSError:
                    chunk = b""
                for b in chunk:
                    if b == DC3 and not Settings.ignore_xoff:
                        held = True
                    elif b == DC1:
                        held = False
                    else:
                        self.inbuf.append(b)
            if not held:
                return

    def page_in(self, feed=None):
        """Page data from the DTE up to its end code, through the modem's
        buffer at the line's pace: (data, end) with end "ETX", "MPS",
        "EOM", "EOP" or None when the DTE fell silent."""
        data = bytearray()
        buf = Buffer(self, self.call.dcs)
        scan = scan_ms(self.call.dcs)
        eol_state, rows = [0], 0
        raw = bytearray(self.inbuf)
        self.inbuf.clear()
        pos, dle, silent_since = 0, False, time.monotonic()
        end = None
        fed = 0
        while end is None:
            if pos >= len(raw):
                if feed and len(data) > fed:
                    feed(bytes(data[fed:]))
                    fed = len(data)
                raw.clear()
                pos = 0
                room = buf.room()
                if room <= 0:
                    time.sleep(buf.wait(0.05))
                    continue
                r, _, _ = select.select([self.master], [], [], buf.wait(0.05))
                if not r:
                    if time.monotonic() - silent_since > scaled(60):
                        break
                    continue
                try:
                    chunk = os.read(self.master, min(room, 4096))
                except OSError:
                    time.sleep(0.05)
                    continue
                if not chunk:
                    continue
                silent_since = time.monotonic()
                buf.put(len(chunk))
                raw += chunk
            b = raw[pos]
            pos += 1
            if not dle:
                if b == DLE:
                    dle = True
                else:
                    data.append(b)
                continue
            dle = False
            if b == DLE:
                data.append(DLE)
            elif b == ETX:
                end = "ETX"
            elif self.fclass == "2.0" and b == ord(","):
                end = "MPS"
            elif self.fclass == "2.0" and b == ord(";"):
                end = "EOM"
            elif self.fclass == "2.0" and b == ord("."):
                end = "EOP"
            # any other code after DLE carries nothing
        # What came behind the end code is the DTE's next command.
        self.inbuf += raw[pos:]
        if feed and len(data) > fed:
            feed(bytes(data[fed:]))
        if buf.held and not buf.stuck:
            self.send(bytes([DC1]))
        if end is not None:
            if scan:
                rows = count_eols(data, eol_state)
            buf.drain(rows, scan)
        took = time.monotonic() - (buf.started or time.monotonic())
        self.line_note = (f"{took * SCALE:.2f} s on the line at {session_rate(self.call.dcs)} "
                          f"bit/s, buffer at most {int(buf.most)}, DC3 {buf.xoffs} times"
                          f"{', held by XOFF' if buf.stuck else ''}")
        return data, end

    def transmit(self):
        if not self.connected() or self.call.caller is not self:
            if self.call is not None and self.call.state == "ended":
                self.hangup_reply(0)
                self.call = None
            return "ERROR"
        call = self.call
        c20 = self.fclass == "2.0"
        if not getattr(call, "dcs_sent", False):
            call.dcs_sent = True
            phase(T30_TRAINING)
            self.result(f'{"+FCS" if c20 else "+FDCS"}:{call.dcs}')
        phase(T30_PAGE_START)
        index = call.open_page()
        self.result("CONNECT")
        if not c20:
            self.send(bytes([DC1]))   # ready for data
        data, end = self.page_in(lambda chunk: call.feed(index, self.to_line(chunk)))
        call.feed(index, b"", complete=True)
        data = self.to_line(data)
        call.page_no = getattr(call, "page_no", 0) + 1
        self.log(f"<page {call.page_no} {len(data)} bytes, {self.line_note}>")
        self.log({"ETX": "<DLE><ETX>", "MPS": "<DLE>,", "EOM": "<DLE>;", "EOP": "<DLE>.",
                  None: "<silence>"}[end])
        if Settings.capture:
            with open(os.path.join(Settings.capture, f"{call.number}.{call.page_no}"), "wb") as f:
                f.write(data)
        if end is None:
            self.hangup(0)
            self.hangup_reply(0x52 if c20 else 40)
            return "ERROR"
        call.pending = index
        if end == "ETX":
            return "OK"    # Class 2: the post-page message follows as +FET
        return self.post_page({"MPS": 0, "EOM": 1, "EOP": 2}[end])

    def post_page(self, code):
        call = self.call
        if code not in POST or call is None or getattr(call, "pending", None) is None:
            return "ERROR"
        index = call.pending
        call.pending = None
        phase(T30_POST_PAGE)
        call.feed(index, b"", post=code)
        ppr = call.wait_report(index, scaled(60))
        c20 = self.fclass == "2.0"
        if ppr is None:
            self.hangup(0)
            self.hangup_reply(0x53 if c20 else 52)   # no response to the post-page message
            return "ERROR"
        if c20:
            self.result(f"+FPS:{ppr},0,0,0,0")
        else:
            self.result(f"+FPTS:{ppr}")
        if code == 1:
            call.dcs_sent = False   # EOM: phase B again before the next page
        if code == 2:
            phase(T30_RELEASE)
            self.hangup(0)
            self.hangup_reply(0 if ppr == 1 else 0x54 if c20 else 54)
        return "OK"

    def receive(self):
        call = self.call
        c20 = self.fclass == "2.0"
        if call is not None and call.caller is self and not call.polling and \
                self.values.get("FSP" if c20 else "FSPL", "0") == "1" and self.connected():
            # Polling asked for, and the remote station offered nothing.
            self.hangup(0)
            self.hangup_reply(0x21 if c20 else 21)
            return "ERROR"
        if call is None or (call.answerer is not self and not call.polling):
            return "ERROR"
        if call.polling and not getattr(call, "dcs_sent", False):
            # The polled station's identity and session come after our DTC.
            call.dcs_sent = True
            self.result(f'{"+FTI" if c20 else "+FTSI"}:"{call.peer(self).local_id}"')
            self.result(f'{"+FCS" if c20 else "+FDCS"}:{call.dcs}')
        if call.taken and call.taken == len(call.pages):
            call.wait_post(call.taken - 1, scaled(60))
        done = call.pages and call.taken == len(call.pages) and call.pages[-1][1] == 2
        index = call.next_page(scaled(60)) if call.state == "connected" and not done else None
        if index is None:
            # the document has ended (or the caller went): the final report
            done = call.pages and call.pages[-1][1] == 2
            self.hangup(0)
            self.hangup_reply(0 if done else (0x70 if c20 else 70))
            return "OK" if done else "ERROR"
        self.result("CONNECT")
        # wait for DC2: the DTE is ready for the page
        t0 = time.monotonic()
        while True:
            b = self.getb(0.05)
            if b == DC2:
                break
            if time.monotonic() - t0 > scaled(30):
                self.hangup(0)
                self.hangup_reply(0x70 if c20 else 70)
                return "ERROR"
        if Settings.garbage:
            rnd = random.Random(Settings.garbage)
            self.send(bytes(rnd.choice((0x00, 0xFF)) for _ in range(Settings.garbage)))
        pace = Pace(call.dcs)
        have = 0
        while True:
            chunk, complete = call.wait_page(index, have, scaled(60))
            chunk = chunk[:256]
            if not chunk and (complete or call.state == "ended"):
                break
            have += len(chunk)
            self.hold_while_xoff()
            self.send(self.to_line(chunk).replace(b"\x10", b"\x10\x10"))
            pace.step(len(chunk))
        self.send(bytes([DLE, ETX]))
        post = call.wait_post(index, scaled(60))
        if post is None:
            self.hangup(0)
            self.hangup_reply(0x70 if c20 else 70)
            return "ERROR"
        last = index == len(call.pages) - 1 and post == 2
        ppr = Settings.fpts if (last and isinstance(call.peer(self), Remote)) else self.ppr_set
        self.result(f"+FPS:{ppr},0,0,0,0" if c20 else f"+FPTS:{ppr}")
        self.result(f"+FET:{post}")
        call.report(index, ppr)
        return "OK"

    # ---------------------------------------------------------------- GSM 07.05
    def cms(self, code):
        return f"+CMS ERROR: {code}" if self.cmee else "ERROR"

    def gsm(self, name, op, arg):
        if name == "CPIN":
            if op == "?":
                self.result("+CPIN: READY" if self.pin_ok else "+CPIN: SIM PIN")
                return "OK"
            if op == "=":
                if self.pin is None or self.pin_ok:
                    return "OK" if self.pin is None else "ERROR"
                if arg.strip('"') == self.pin:
                    self.pin_ok = True
                    return "OK"
                return f"+CME ERROR: 16" if self.cmee else "ERROR"
            return "ERROR"
        if name == "CMEE" and op == "=" and arg in ("0", "1", "2"):
            self.cmee = int(arg)
            return "OK"
        if name == "CMGF":
            if op == "=" and arg in ("0", "1"):
                self.cmgf = int(arg)
                return "OK"
            if op == "=?":
                self.result("+CMGF: (0,1)")
                return "OK"
            return "ERROR"
        if name == "CSCA" and op == "=":
            self.csca = arg.strip('"')
            return "OK"
        if not self.pin_ok and name in ("CMGS", "CPMS", "CMGL", "CMGD"):
            return self.cms(311)  # SIM PIN required
        if name == "CPMS":
            if op == "=" and arg.upper().startswith('"SM"'):
                n = len(self.sim)
                self.result(f"+CPMS: {n},60,{n},60,{n},60")
                return "OK"
            return self.cms(302)
        if name == "CMGL":
            if op == "=?":
                self.result("+CMGL: (0-4)")
                return "OK"
            if op == "=" and arg in ("0", "1", "2", "3", "4") and self.cmgf == 0:
                want = int(arg)
                for m in self.sim:
                    if want == 4 or m[1] == want:
                        pdu = m[2]
                        sca = int(pdu[:2], 16) if len(pdu) >= 2 else 0
                        self.result(f"+CMGL: {m[0]},{m[1]},,{max(0, len(pdu) // 2 - 1 - sca)}")
                        self.send(pdu + "\r\n")
                        if m[1] == 0:
                            m[1] = 1
                return "OK"
            return self.cms(302)
        if name == "CMGD" and op == "=":
            idx = int(arg.split(",")[0]) if arg.split(",")[0].isdigit() else -1
            for m in self.sim:
                if m[0] == idx:
                    self.sim.remove(m)
                    return "OK"
            return self.cms(321)  # invalid memory index
        if name == "CMGS" and op == "=" and arg.isdigit() and self.cmgf == 0:
            return self.submit(int(arg))
        return "ERROR"

    def submit(self, length):
        self.send("\r\n> ")
        pdu = bytearray()
        while True:
            b = self.getb(scaled(60))
            if b is None or b == ESC:
                return "OK" if b == ESC else self.cms(500)
            if self.echo:
                self.send(bytes([b]))
            if b == SUB:
                break
            if b not in (CR, LF):
                pdu.append(b)
        text = pdu.decode("latin-1")
        self.log(f"<PDU {text}>")
        try:
            octets = bytes.fromhex(text)
        except ValueError:
            return self.cms(304)
        if not octets or len(octets) - 1 - octets[0] != length:
            return self.cms(304)
        if Settings.capture:
            k = 1
            while os.path.exists(os.path.join(Settings.capture, f"sms.{k}")):
                k += 1
            with open(os.path.join(Settings.capture, f"sms.{k}"), "w") as f:
                f.write(text + "\n")
        if Settings.cmgs_error:
            return self.cms(500)
        self.result(f"+CMGS: {random.randint(1, 255)}")
        return "OK"


def main():
    ap = argparse.ArgumentParser(prog="modemsim")
    ap.add_argument("--modem", action="append", required=True)
    ap.add_argument("--capture")
    ap.add_argument("--log")
    ap.add_argument("--dial")
    ap.add_argument("--fclass")
    ap.add_argument("--refuse", action="append", default=[])
    ap.add_argument("--ring", type=int)
    ap.add_argument("--incoming")
    ap.add_argument("--tsi", default="modemsim")
    ap.add_argument("--tsi-hex")
    ap.add_argument("--fpts", type=int, default=1)
    ap.add_argument("--garbage", type=int, default=0)
    ap.add_argument("--remote-poll", action="store_true")
    ap.add_argument("--polled")
    ap.add_argument("--sim")
    ap.add_argument("--cmgs-error", action="store_true")
    ap.add_argument("--buffer", type=int, default=2048)
    ap.add_argument("--line-rate", type=int, default=0)
    ap.add_argument("--stuck-xoff", action="store_true")
    ap.add_argument("--ignore-xoff", action="store_true")
    ap.add_argument("--full-speed", action="store_true")
    a = ap.parse_args()
    Settings.capture = a.capture
    if a.capture:
        os.makedirs(a.capture, exist_ok=True)
    Settings.log = Log(a.log)
    Settings.dial, Settings.fclass, Settings.refuse = a.dial, a.fclass, a.refuse
    Settings.ring = a.ring
    Settings.incoming = a.incoming.split(",") if a.incoming else None
    Settings.tsi, Settings.fpts, Settings.garbage = a.tsi, a.fpts, a.garbage
    if a.tsi_hex is not None:
        Settings.tsi = bytes.fromhex(a.tsi_hex).decode("latin-1")
    Settings.remote_poll, Settings.cmgs_error = a.remote_poll, a.cmgs_error
    Settings.polled = a.polled.split(",") if a.polled else None
    if not 256 <= a.buffer <= 65536:
        sys.exit("modemsim: --buffer takes 256 to 65536 bytes")
    Settings.buffer, Settings.line_rate = a.buffer, a.line_rate
    Settings.stuck_xoff, Settings.ignore_xoff = a.stuck_xoff, a.ignore_xoff
    Settings.full_speed = a.full_speed
    if a.remote_poll and Settings.incoming is None:
        Settings.incoming = []
    if a.sim:
        with open(a.sim) as f:
            for ln in f:
                p = ln.split()
                if len(p) == 3 and p[0].isdigit() and p[1].isdigit():
                    Settings.sim.append((int(p[0]), int(p[1]), p[2]))
    Settings.modems = [Modem(m) for m in a.modem]
    stop = threading.Event()
    for s in (signal.SIGTERM, signal.SIGINT):
        signal.signal(s, lambda *_: stop.set())
    for m in Settings.modems:
        m.start()
    print("ready", flush=True)
    stop.wait()
    for m in Settings.modems:
        try:
            os.unlink(m.path)
        except OSError:
            pass


if __name__ == "__main__":
    main()
