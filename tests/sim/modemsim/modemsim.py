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

Delays follow QX_DRV_TIMESCALE (divided by its value)."""
import argparse
import os
import random
import select
import signal
import sys
import threading
import time
import tty

DLE, ETX, DC1, DC2, SUB, ESC = 0x10, 0x03, 0x11, 0x12, 0x1A, 0x1B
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
    "FLO": "(0-2)", "FET": "(0-2)", "FPTS": "(1-5)", "FDCS": None,
}
CLASS20 = {
    "FCR": "(0,1)", "FCC": "(0,1),(0-5),(0-4),(0-2),(0-3),(0-2),(0),(0-7),(0)",
    "FIS": "(0,1),(0-5),(0-4),(0-2),(0-3),(0-2),(0),(0-7),(0)", "FAA": "(0,1)", "FCQ": "(0,1)",
    "FSP": "(0,1)", "FLP": "(0,1)", "FLI": "(20),(32-127)", "FPI": "(20),(32-127)",
    "FBO": "(0-3)", "FEA": "(0,1)", "FBU": "(0,1)", "FCT": "(0-255)", "FMS": "(0-5)",
    "FLO": "(0-2)", "FPS": "(1-5)", "FCS": None,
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


class Pace:
    """Page data moves at the session's bit rate (on the scaled clock)."""

    def __init__(self, dcs):
        try:
            br = int(dcs.split(",")[1])
        except (IndexError, ValueError):
            br = 5
        self.rate = BITRATE[br if 0 <= br < len(BITRATE) else 5] / 8 * SCALE
        self.t0 = time.monotonic()
        self.count = 0

    def step(self, n):
        self.count += n
        ahead = self.t0 + self.count / self.rate - time.monotonic()
        if ahead > 0.005:
            time.sleep(ahead)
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
        self.pages = []          # [data, post code, report or None]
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
            self.pages.append([data, post, None])
            self.cond.notify_all()
            return len(self.pages) - 1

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
                post = call.pages[i][1]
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
                call.pages.append([fh.read(), 2 if i == len(files) - 1 else 0, None])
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
            call.dcs = self.session()
            call.state = "connected"
            if poll and Settings.polled is not None:
                # The remote station's DIS offers a document for polling.
                call.polling = True
                for i, f in enumerate(Settings.polled):
                    with open(f, "rb") as fh:
                        call.pages.append([fh.read(), 2 if i == len(Settings.polled) - 1 else 0,
                                           None])
            else:
                remote.serve(call, Settings.fpts)
            time.sleep(scaled(1))
        else:
            if target.call is not None:
                time.sleep(scaled(1))
                return self.result("BUSY")
            call = Call(self, target)
            call.dcs = self.session()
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

    def page_in(self):
        """Page data from the DTE up to its end code: (data, end) with end
        "ETX", "MPS", "EOM", "EOP" or None when the DTE fell silent."""
        data = bytearray()
        pace = Pace(self.call.dcs)
        while True:
            b = self.getb(scaled(60))
            if b is None:
                return data, None
            if len(data) % 256 == 0:
                pace.step(256)
            if b != DLE:
                data.append(b)
                continue
            b = self.getb(scaled(60))
            if b is None:
                return data, None
            if b == DLE:
                data.append(DLE)
            elif b == ETX:
                return data, "ETX"
            elif self.fclass == "2.0" and b == ord(","):
                return data, "MPS"
            elif self.fclass == "2.0" and b == ord(";"):
                return data, "EOM"
            elif self.fclass == "2.0" and b == ord("."):
                return data, "EOP"
            # any other code after DLE carries nothing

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
            self.result(f'{"+FCS" if c20 else "+FDCS"}:{call.dcs}')
        self.result("CONNECT")
        if not c20:
            self.send(bytes([DC1]))   # ready for data
        data, end = self.page_in()
        data = self.to_line(data)
        call.page_no = getattr(call, "page_no", 0) + 1
        self.log(f"<page {call.page_no} {len(data)} bytes>")
        self.log({"ETX": "<DLE><ETX>", "MPS": "<DLE>,", "EOM": "<DLE>;", "EOP": "<DLE>.",
                  None: "<silence>"}[end])
        if Settings.capture:
            with open(os.path.join(Settings.capture, f"{call.number}.{call.page_no}"), "wb") as f:
                f.write(data)
        if end is None:
            self.hangup(0)
            self.hangup_reply(0x52 if c20 else 40)
            return "ERROR"
        call.pending = bytes(data)
        if end == "ETX":
            return "OK"    # Class 2: the post-page message follows as +FET
        return self.post_page({"MPS": 0, "EOM": 1, "EOP": 2}[end])

    def post_page(self, code):
        call = self.call
        if code not in POST or call is None or getattr(call, "pending", None) is None:
            return "ERROR"
        index = call.push(call.pending, code)
        call.pending = None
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
        if code == 2:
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
        done = call.pages and call.taken == len(call.pages) and call.pages[-1][1] == 2
        index = call.next_page(scaled(60)) if call.state == "connected" and not done else None
        if index is None:
            # the document has ended (or the caller went): the final report
            done = call.pages and call.pages[-1][1] == 2
            self.hangup(0)
            self.hangup_reply(0 if done else (0x70 if c20 else 70))
            return "OK" if done else "ERROR"
        data, post, _ = call.pages[index]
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
        stuffed = self.to_line(data).replace(b"\x10", b"\x10\x10") + bytes([DLE, ETX])
        for k in range(0, len(stuffed), 256):
            self.send(stuffed[k:k + 256])
            pace.step(len(stuffed[k:k + 256]))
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
