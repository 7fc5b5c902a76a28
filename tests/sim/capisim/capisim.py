#!/usr/bin/env python3
"""capisim: an ISDN board with CAPI 2.0 behind the remote CAPI framing.

Frames: a 2-byte length (high byte first, counting itself), the CAPI 2.0
message (little-endian, its own length first), then for DATA_B3_REQ and
DATA_B3_IND the data.  Requests on their own connections: register (0xFFF2,
answered 0xFFF3), manufacturer (0xFFFA -> 0xFFFB), profile (0xFFE0 ->
0xFFE1).  One line per message in the log: direction, name, and what
matters of it (CIP, numbers, B protocol, reject, info, reason).

capisim --listen ADDR[:PORT] [--manufacturer TEXT] [--controllers N]
  [--bchannels N] [--no-fax CTRL] [--no-extended] [--capture DIR]
  [--log FILE] [--dial-reason HEX[@SECONDS]] [--b3-reason HEX]
  [--connect-info HEX] [--conf-delay MS] [--remote-id TEXT]
  [--charge UNITS]
  [--call called=..,calling=..[,digits=info][,sff=FILE][,poll][,receive][,tsi=ID]]...
  [--raw FILE] [--polled FILE]
  [--audio-in FILE] [--dtmf DIGITS@MS]... [--hangup-at MS]
  [--pstn-sms] [--smsc NUMBER]... [--deliver FROM:TEXT]... [--deliver-called DIGITS]
  [--bad-checksum] [--extended] [--frame-type HEX] [--no-ack]

Polling: an outgoing fax call whose CONNECT_B3_REQ asks for polling (B3
protocol 5, NCPI option bit 1) reaches a station that hands out the
--polled SFF document as DATA_B3_IND once the B3 connection is up, then
clears the B3 connection with the pages in the NCPI.  Without --polled
the station has nothing to hand out: the B3 connection is cleared with
reason 0x3303 before it comes up, and the call with 0x3490.

An incoming call with "receive" is a caller that takes a fax on the call
(a fax-on-demand caller): in fax mode it sends nothing, and the pages the
line sends go to DIR/<call>.sff (--capture) when the line ends the B3
connection.

Voice calls (B protocols 1/1/0, 64 kbit/s transparent): the remote party
speaks FILE (line samples, A-law or mu-law as the line is) from the moment
the B3 connection is up (after 100 ms), at 8000 bytes a second in blocks of the registered
size; the data of every DATA_B3_REQ goes to DIR/<call>.line (--capture).
Once the application has started DTMF listening (FACILITY_REQ, selector 1),
each --dtmf sends its tone characters in one FACILITY_IND MS milliseconds
after the B3 connection came up; --hangup-at clears the call from the far
end.  These times are audio time: QX_DRV_TIMESCALE does not shorten them.

SMS in the fixed network (--pstn-sms sets the board's ability in the
profile): a call whose called number begins with a --smsc NUMBER reaches
an SMS centre, which speaks the centre's side of the data link of Protocol
1 (ETSI ES 201 912): as the called party it opens the link with EST, takes
DATA frames, answers ACK (--no-ack: releases at once) and waits for REL.
--deliver makes the centre call the line (calling number: the first
--smsc, called: --deliver-called) once the line listens, wait for the
line's EST, deliver each message as an SMS-DELIVER in a DATA frame, wait
for each ACK, and release.  --bad-checksum spoils the checksum of the
centre's first frame, --extended clears its extension bit, --frame-type
gives it another type; after the line's ERROR the centre sends that frame
again as it should be.  Every
frame is logged in hex.

Pace: a B channel carries G3 fax at 14,400 bit/s and voice at 64 kbit/s.
Each DATA_B3_REQ is confirmed once the line has carried it, behind the
blocks before it, so that the window of unconfirmed blocks (at most the
registered count, 7 by default) paces the application; the pages of an
incoming fax come as DATA_B3_IND at the same rate.

Delays are divided by QX_DRV_TIMESCALE, as the drivers' waits are; audio
time (voice) is not."""
import argparse
import heapq
import itertools
import os
import socket
import struct
import sys
import threading
import time

SCALE = max(1, int(os.environ.get("QX_DRV_TIMESCALE", "1") or 1))
# What a B channel carries a second: G3 fax at 14,400 bit/s (on the scaled
# clock), voice at 64 kbit/s (audio time).
FAX_RATE = 14400 / 8
VOICE_RATE = 64000 / 8

REQ, CONF, IND, RESP = 0x80, 0x81, 0x82, 0x83
NAMES = {0x01: "ALERT", 0x02: "CONNECT", 0x03: "CONNECT_ACTIVE", 0x04: "DISCONNECT",
         0x05: "LISTEN", 0x08: "INFO", 0x41: "SELECT_B_PROTOCOL", 0x80: "FACILITY",
         0x82: "CONNECT_B3", 0x83: "CONNECT_B3_ACTIVE", 0x84: "DISCONNECT_B3",
         0x86: "DATA_B3", 0x87: "RESET_B3", 0x88: "CONNECT_B3_T90_ACTIVE",
         0xFF: "MANUFACTURER"}
SUBS = {REQ: "REQ", CONF: "CONF", IND: "IND", RESP: "RESP"}


def name_of(cmd, sub):
    return f"{NAMES.get(cmd, 'UNKNOWN_%02x' % cmd)}_{SUBS.get(sub, '%02x' % sub)}"


def st(data=b""):
    """A CAPI struct."""
    return bytes([len(data)]) + data


class Reader:
    """Steps through the parameters of a message; short messages give empty fields."""

    def __init__(self, body):
        self.b, self.p = body, 0

    def w(self):
        v = struct.unpack_from("<H", self.b, self.p)[0] if self.p + 2 <= len(self.b) else 0
        self.p += 2
        return v

    def d(self):
        v = struct.unpack_from("<I", self.b, self.p)[0] if self.p + 4 <= len(self.b) else 0
        self.p += 4
        return v

    def s(self):
        if self.p >= len(self.b):
            return b""
        n = self.b[self.p]
        v = self.b[self.p + 1:self.p + 1 + n]
        self.p += 1 + n
        return v


def sff_pages(data):
    """Page headers in an SFF document (records 254 with a length above 0)."""
    if len(data) < 20 or data[:4] != b"Sfff":
        return 0
    p = struct.unpack_from("<H", data, 10)[0]
    pages = 0
    while p < len(data):
        b = data[p]
        if b == 254:
            if p + 1 >= len(data) or data[p + 1] == 0:
                break
            pages += 1
            p += 2 + data[p + 1]
        elif b == 0:
            if p + 3 > len(data):
                break
            p += 3 + struct.unpack_from("<H", data, p + 1)[0]
        elif b <= 216:
            p += 1 + b
        elif b <= 253:
            p += 1
        else:  # 255: a line error or user information
            if p + 1 >= len(data):
                break
            p += 2 + (data[p + 1] if data[p + 1] else 0)
    return pages


def hexval(s):
    return int(s, 16)


# The GSM 03.38 default alphabet, code by code.
GSM_ALPHABET = ("@£$¥èéùìòÇ\nØø\rÅåΔ_ΦΓΛΩΠΨΣΘΞ\x1bÆæßÉ !\"#¤%&'()*+,-./0123456789:;<=>?"
                "¡ABCDEFGHIJKLMNOPQRSTUVWXYZÄÖÑÜ§¿abcdefghijklmnopqrstuvwxyzäöñüà")
assert len(GSM_ALPHABET) == 128

DLL_DATA, DLL_ERROR, DLL_EST, DLL_REL, DLL_ACK, DLL_NACK = 0x11, 0x12, 0x13, 0x14, 0x15, 0x16


def gsm_pack(text):
    """Septets of the text, least significant bit first."""
    bits = nbits = 0
    out = bytearray()
    for ch in text:
        code = GSM_ALPHABET.find(ch)
        bits |= (code if code >= 0 else 0x20) << nbits
        nbits += 7
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def gsm_unpack(data, count):
    bits = nbits = 0
    out = []
    it = iter(data)
    for _ in range(count):
        if nbits < 7:
            bits |= next(it, 0) << nbits
            nbits += 8
        out.append(GSM_ALPHABET[bits & 0x7F])
        bits >>= 7
        nbits -= 7
    return "".join(out)


def semi_octets(digits):
    d = digits + ("F" if len(digits) % 2 else "")
    return bytes(int(d[i + 1], 16) << 4 | int(d[i], 16) for i in range(0, len(d), 2))


def dll1_frame(kind, payload=b"", extended=False, bad_checksum=False):
    """A frame: type (bit 7 set: no extension), length, payload, checksum."""
    head = bytes([kind | (0 if extended else 0x80), len(payload)])
    if kind == DLL_ERROR:  # the length byte is the error code, nothing follows
        head = bytes([head[0], payload[0]])
        payload = b""
    body = head + payload
    check = (-sum(body)) & 0xFF
    if bad_checksum:
        check ^= 0x5A
    return body + bytes([check])


def sms_deliver(origin, text):
    """An SMS-DELIVER in the default alphabet."""
    digits = origin.lstrip("+")
    toa = 0x91 if origin.startswith("+") else 0x81
    scts = bytes.fromhex("62211911303080")  # a fixed time stamp
    return (bytes([0x04, len(digits), toa]) + semi_octets(digits) + b"\x00\x00" + scts +
            bytes([len(text)]) + gsm_pack(text))


def bproto_of(bp):
    r = Reader(bp)
    return (r.w(), r.w(), r.w()) if bp else (None, None, None)


VOICE_PROTO = (1, 1, 0)
MODEM_PROTO = (7, 7, 7)


class Sim:
    def __init__(self, a):
        self.a = a
        self.log_lock = threading.Lock()
        self.logf = open(a.log, "a", buffering=1) if a.log else sys.stderr
        self.plci_seq = itertools.count(1)
        self.call_seq = itertools.count(1)
        self.conn = None
        self.send_lock = threading.Lock()
        self.timers = []
        self.timer_cv = threading.Condition()
        self.timer_seq = itertools.count()
        self.plcis = {}   # plci -> call state
        self.listened = False
        self.infomask = 0
        self.max_blocks = 0
        self.block_size = 2048
        threading.Thread(target=self.timer_loop, daemon=True).start()

    # -------------------------------------------------------------- plumbing

    def log(self, text):
        with self.log_lock:
            self.logf.write(f"{time.time():.3f} {text}\n")
            self.logf.flush()

    def later(self, seconds, fn):
        with self.timer_cv:
            heapq.heappush(self.timers, (time.monotonic() + seconds / SCALE, next(self.timer_seq), fn))
            self.timer_cv.notify()

    def later_audio(self, seconds, fn):
        """A delay in audio time, which the time scale does not shorten."""
        self.later(seconds * SCALE, fn)

    def line_delay(self, c, n, key="line_free"):
        """Real seconds from now until n more bytes have passed the call's B
        channel behind what it already carries (None: not paced)."""
        if c["kind"] == "voice":
            rate = VOICE_RATE
        elif c["kind"] == "fax":
            rate = FAX_RATE * SCALE
        else:
            return None
        now = time.monotonic()
        c[key] = max(now, c.get(key, now)) + n / rate
        return c[key] - now

    def timer_loop(self):
        while True:
            with self.timer_cv:
                while not self.timers or self.timers[0][0] > time.monotonic():
                    wait = self.timers[0][0] - time.monotonic() if self.timers else None
                    self.timer_cv.wait(wait)
                _, _, fn = heapq.heappop(self.timers)
            try:
                fn()
            except OSError:
                pass
            except Exception as e:  # one bad event must not stop the board's clock
                self.log(f"timer event failed: {e!r}")

    def frame(self, sock, cmd, sub, nr, params, data=b"", appid=1, log=None):
        msg = struct.pack("<HHBBH", 8 + len(params), appid, cmd, sub, nr) + params
        whole = struct.pack(">H", 2 + len(msg) + len(data)) + msg + data
        # Logged before it goes out: once the application has the message,
        # whoever reads the log finds it there.
        if log is not None:
            self.log(f"-> {name_of(cmd, sub)} {log}".rstrip())
        with self.send_lock:
            sock.sendall(whole)

    def out(self, cmd, sub, nr, params, data=b"", log=""):
        if self.conn is not None:
            self.frame(self.conn, cmd, sub, nr, params, data, log=log)

    def nr(self):
        self.msgnr = (getattr(self, "msgnr", 0) + 1) & 0x7FFF
        return self.msgnr

    # -------------------------------------------------------------- connections

    def serve(self, sock):
        try:
            while True:
                head = self.readn(sock, 2)
                if head is None:
                    break
                total = struct.unpack(">H", head)[0]
                rest = self.readn(sock, total - 2) if total > 2 else b""
                if rest is None or len(rest) < 8:
                    self.log(f"bad frame of {total} bytes")
                    break
                length, appid, cmd, sub, nr = struct.unpack_from("<HHBBH", rest)
                body, data = rest[8:length], rest[length:]
                word = cmd | sub << 8
                if word == 0xFFF2:
                    self.register(sock, appid, nr, body)
                elif word == 0xFFFA:
                    self.log(f"manufacturer \"{self.a.manufacturer}\"")
                    self.frame(sock, 0xFB, 0xFF, nr, st(self.a.manufacturer.encode()), appid=appid)
                elif word == 0xFFE0:
                    ctrl = Reader(body).w()
                    self.profile(sock, appid, nr, ctrl)
                else:
                    self.message(cmd, sub, nr, body, data)
        except OSError:
            pass
        finally:
            if sock is self.conn:
                self.log("application released")
                self.conn = None
            sock.close()

    @staticmethod
    def readn(sock, n):
        buf = b""
        while len(buf) < n:
            part = sock.recv(n - len(buf))
            if not part:
                return None
            buf += part
        return buf

    def register(self, sock, appid, nr, body):
        r = Reader(body)
        r.d()
        msgbuf, conns, blocks, size = r.w(), r.w(), r.w(), r.w()
        self.max_blocks, self.block_size = blocks, size
        self.conn = sock
        self.log(f"register msgbuf={msgbuf} connections={conns} blocks={blocks} size={size}")
        self.frame(sock, 0xF3, 0xFF, nr, struct.pack("<H", 0), appid=appid)

    def profile(self, sock, appid, nr, ctrl):
        a = self.a
        if ctrl > a.controllers:
            self.log(f"profile {ctrl} refused")
            self.frame(sock, 0xE1, 0xFF, nr, struct.pack("<H", 0x2002), appid=appid)
            return
        fax = ctrl == 0 or ctrl not in a.no_fax
        b1 = 0x3 | (0x10 if fax else 0)
        b2 = 0x3 | (0x10 if fax else 0)
        b3 = 0x1 | (0x10 if fax else 0) | (0x20 if fax and not a.no_extended else 0)
        prof = struct.pack("<HHIIII", a.controllers, a.bchannels, 0x11, b1, b2, b3)
        manu = bytes([0x80 if a.pstn_sms else 0]) + bytes(19)
        prof += bytes(24) + manu
        self.log(f"profile {ctrl} fax={int(fax)}")
        self.frame(sock, 0xE1, 0xFF, nr, struct.pack("<H", 0) + prof, appid=appid)

    # -------------------------------------------------------------- CAPI messages

    def message(self, cmd, sub, nr, body, data):
        r = Reader(body)
        key = (cmd, sub)
        if key == (0x05, REQ):
            ctrl, infomask, cip, cip2 = r.d(), r.d(), r.d(), r.d()
            self.log(f"<- LISTEN_REQ controller={ctrl} infomask=0x{infomask:x} cipmask=0x{cip:x}")
            info = 0 if 1 <= (ctrl & 0x7F) <= self.a.controllers else 0x2002
            self.infomask = infomask
            self.out(0x05, CONF, nr, struct.pack("<IH", ctrl, info), log=f"info=0x{info:x}")
            if cip and not self.listened:
                self.listened = True
                self.later(0.5, self.after_listen)
        elif key == (0x02, REQ):
            self.connect_req(nr, r)
        elif key == (0x02, RESP):
            self.connect_resp(r)
        elif key == (0x03, RESP):
            self.log(f"<- CONNECT_ACTIVE_RESP plci=0x{r.d():x}")
        elif key == (0x01, REQ):
            plci = r.d()
            self.log(f"<- ALERT_REQ plci=0x{plci:x}")
            self.out(0x01, CONF, nr, struct.pack("<IH", plci, 0), log="info=0x0")
        elif key == (0x82, REQ):
            plci, ncpi = r.d(), r.s()
            self.log(f"<- CONNECT_B3_REQ plci=0x{plci:x} ncpi={ncpi.hex()}")
            c = self.plcis.get(plci & 0xFFFF)
            ncci = 0x10000 | (plci & 0xFFFF)
            self.out(0x82, CONF, nr, struct.pack("<IH", ncci, 0), log=f"ncci=0x{ncci:x}")
            # A dial with a set outcome never gets its B3 connection up.
            if c is not None and self.a.dial_reason[0] is None:
                c["ncci"] = ncci
                options = struct.unpack_from("<H", ncpi, 2)[0] if len(ncpi) >= 4 else 0
                if c["kind"] == "fax" and c["proto"][2] == 5 and options & 0x0002:
                    self.log(f"call {c['call']} polls")
                    if self.a.polled_bytes is None:
                        # Nothing to hand out: the station clears the call.
                        self.later(0.01, lambda: self.b3_end(c, 0x3303))
                        self.later(0.05, lambda: self.d_end(c, 0x3490))
                        return
                    c.update(polling=True, sff=self.a.polled_bytes, sent=0)
                self.later(0.01, lambda: self.b3_active(c))
        elif key == (0x82, RESP):
            ncci, reject = r.d(), r.w()
            self.log(f"<- CONNECT_B3_RESP ncci=0x{ncci:x} reject={reject}")
            c = self.plcis.get(ncci & 0xFFFF)
            if c is not None and reject == 0:
                c["ncci"] = ncci
                self.later(0.01, lambda: self.b3_active(c))
        elif key == (0x83, RESP):
            ncci = r.d()
            self.log(f"<- CONNECT_B3_ACTIVE_RESP ncci=0x{ncci:x}")
            c = self.plcis.get(ncci & 0xFFFF)
            if c is not None and (c.get("incoming") or c.get("polling")):
                if c["kind"] == "fax":
                    self.later(0.01, lambda: self.pump(c))
                else:
                    self.b3_up(c)
        elif key == (0x86, REQ):
            self.data_req(nr, r, data)
        elif key == (0x80, REQ):
            self.facility_req(nr, r)
        elif key == (0x41, REQ):
            self.select_b(nr, r)
        elif key == (0x86, RESP):
            ncci, handle = r.d(), r.w()
            c = self.plcis.get(ncci & 0xFFFF)
            if c is not None:
                c["inflight"] -= 1
                self.later(0, lambda: self.pump(c))
        elif key == (0x84, REQ):
            ncci = r.d()
            self.log(f"<- DISCONNECT_B3_REQ ncci=0x{ncci:x}")
            self.out(0x84, CONF, nr, struct.pack("<IH", ncci, 0), log="info=0x0")
            c = self.plcis.get(ncci & 0xFFFF)
            if c is not None:
                self.later(0.01, lambda: self.b3_end(c, self.a.b3_reason if not c.get("incoming") else 0))
        elif key == (0x84, RESP):
            self.log(f"<- DISCONNECT_B3_RESP ncci=0x{r.d():x}")
        elif key == (0x04, REQ):
            plci = r.d()
            self.log(f"<- DISCONNECT_REQ plci=0x{plci:x}")
            self.out(0x04, CONF, nr, struct.pack("<IH", plci, 0), log="info=0x0")
            c = self.plcis.get(plci & 0xFFFF)
            if c is not None:
                self.charge(c)
                self.later(0.01, lambda: self.d_end(c, 0))
        elif key == (0x04, RESP):
            plci = r.d()
            self.log(f"<- DISCONNECT_RESP plci=0x{plci:x}")
            self.plcis.pop(plci & 0xFFFF, None)
        elif key == (0x08, RESP):
            self.log(f"<- INFO_RESP plci=0x{r.d():x} nr={nr}")
        elif key in ((0x80, RESP), (0x87, RESP), (0x88, RESP)):
            self.log(f"<- {name_of(cmd, sub)} addr=0x{r.d():x}")
        else:
            self.log(f"<- unknown {name_of(cmd, sub)}")

    @staticmethod
    def number(s, skip):
        return s[skip:].decode("latin-1")

    @staticmethod
    def bproto_text(bp):
        r = Reader(bp)
        b1, b2, b3 = r.w(), r.w(), r.w()
        b1c, b2c, b3c = r.s(), r.s(), r.s()
        text = f"bproto={b1}/{b2}/{b3}"
        if b1c:
            text += f" rate={struct.unpack_from('<H', b1c)[0]}"
        if b3c:
            rr = Reader(b3c)
            opt, fmt, sid = rr.w(), rr.w(), rr.s()
            text += f" b3word=0x{opt:04x} format=0x{fmt:04x} station=\"{sid.decode('latin-1')}\""
        return text

    def connect_req(self, nr, r):
        ctrl, cip = r.d(), r.w()
        called, calling, calledsub, callingsub, bp = r.s(), r.s(), r.s(), r.s(), r.s()
        bc = r.s()
        plci = ((next(self.plci_seq) & 0xFF) << 8) | (ctrl & 0x7F)
        self.log(f"<- CONNECT_REQ controller={ctrl} cip={cip} called={self.number(called, 1)} "
                 f"calling={self.number(calling, 2)} {self.bproto_text(bp)} bc={bc.hex()}")
        c = {"plci": plci, "incoming": False, "call": next(self.call_seq), "rx": bytearray(),
             "inflight": 0, "maxinflight": 0}
        self.set_proto(c, bp)
        dialled = self.number(called, 1)
        if any(n and dialled.startswith(n) for n in self.a.smsc):
            c["centre"] = "called"
            self.log(f"call {c['call']} reaches the SMS centre")
        info = self.a.connect_info
        if info == 0:
            self.plcis[plci] = c

        def conf():
            self.out(0x02, CONF, nr, struct.pack("<IH", plci, info), log=f"plci=0x{plci:x} info=0x{info:x}")
            if info:
                return
            reason, at = self.a.dial_reason
            # A network cause clears the call before it is answered (after
            # SECONDS of ringing); a reason of the B channel or fax layers
            # comes after the call was answered.
            answered = reason is None or (reason & 0xFF00) == 0x3300
            if reason is not None and (at is None or not answered):
                self.later(at or 0.01, lambda: self.d_end(c, reason))
                return
            self.later(0.01, lambda: self.out(0x03, IND, self.nr(), struct.pack("<I", plci) + st() + st() + st(),
                                               log=f"plci=0x{plci:x}"))
            if reason is not None:
                self.later(at, lambda: self.d_end(c, reason))
        self.later(self.a.conf_delay / 1000.0, conf)

    def connect_resp(self, r):
        plci, reject, bp = r.d(), r.w(), r.s()
        c = self.plcis.get(plci & 0xFFFF)
        self.log(f"<- CONNECT_RESP plci=0x{plci:x} reject={reject} " +
                 (self.bproto_text(bp) if bp else ""))
        if c is None:
            return
        self.set_proto(c, bp)
        if reject:
            self.log(f"call {c['call']} rejected reject={reject}")
            self.later(0.01, lambda: self.d_end(c, 0x3490))
            return
        self.later(0.01, lambda: self.out(0x03, IND, self.nr(), struct.pack("<I", plci) + st() + st() + st(),
                                           log=f"plci=0x{plci:x}"))
        c["ncci"] = 0x10000 | plci
        self.later(0.02, lambda: self.out(0x82, IND, self.nr(), struct.pack("<I", c["ncci"]) + st(),
                                           log=f"ncci=0x{c['ncci']:x}"))

    def ncpi(self, c, pages, options=0):
        rid = (c.get("tsi") or self.a.remote_id).encode("latin-1")[:20]
        return st(struct.pack("<HHHH", 14400, options, 0, pages) + st(rid))

    def b3_active(self, c):
        opts = 0x0002 if c.get("poll") else 0
        self.out(0x83, IND, self.nr(), struct.pack("<I", c["ncci"]) + self.ncpi(c, 0, opts),
                 log=f"ncci=0x{c['ncci']:x} options=0x{opts:x}")
        if not c.get("incoming"):
            if c["kind"] != "fax":
                self.b3_up(c)
            elif self.a.b3_reason:
                self.later(0.01, lambda: self.b3_end(c, self.a.b3_reason))

    def data_req(self, nr, r, data):
        ncci, _, length, handle, flags = r.d(), r.d(), r.w(), r.w(), r.w()
        c = self.plcis.get(ncci & 0xFFFF)
        if c is None:
            self.log(f"<- DATA_B3_REQ ncci=0x{ncci:x} unknown")
            return
        c["inflight"] += 1
        self.log(f"<- DATA_B3_REQ len={len(data)} handle={handle} unconfirmed={c['inflight']}")
        if self.max_blocks and c["inflight"] > self.max_blocks:
            self.log("window overrun")
        c["rx"] += data
        if c["kind"] == "voice" and self.a.capture:
            os.makedirs(self.a.capture, exist_ok=True)
            with open(os.path.join(self.a.capture, f"{c['call']}.line"), "ab") as f:
                f.write(data)
        if c.get("centre"):
            self.centre_frame(c, data)

        def conf():
            c["inflight"] -= 1
            self.out(0x86, CONF, nr, struct.pack("<IHH", ncci, handle, 0))
        # A block is confirmed once the line has carried it: the window of
        # unconfirmed blocks paces the application at the line's rate.
        delay = self.line_delay(c, len(data))
        if delay is None:
            self.later(self.a.conf_delay / 1000.0, conf)
        else:
            self.later_audio(delay + self.a.conf_delay / 1000.0 / SCALE, conf)

    def charge(self, c):
        if self.a.charge is not None and self.infomask & 0x40 and not c.get("charged"):
            c["charged"] = True
            self.out(0x08, IND, self.nr(), struct.pack("<IH", c["plci"], 0x4000) + st(struct.pack("<I", self.a.charge)),
                     log=f"plci=0x{c['plci']:x} info=0x4000 units={self.a.charge}")

    def b3_end(self, c, reason):
        if c.get("b3done"):
            return
        c["b3done"] = True
        if (c.get("incoming") and not c.get("receive")) or c.get("polling"):
            pages = sff_pages(c.get("sff", b"")) if c.get("sent", 0) >= len(c.get("sff", b"")) else 0
        else:
            pages = sff_pages(bytes(c["rx"]))
            if self.a.capture and c["kind"] == "fax":
                os.makedirs(self.a.capture, exist_ok=True)
                with open(os.path.join(self.a.capture, f"{c['call']}.sff"), "wb") as f:
                    f.write(bytes(c["rx"]))
        self.charge(c)
        # Only the fax protocols report their outcome in the NCPI.
        ncpi = self.ncpi(c, pages) if c["kind"] == "fax" else st()
        self.out(0x84, IND, self.nr(), struct.pack("<IH", c["ncci"], reason) + ncpi,
                 log=f"ncci=0x{c['ncci']:x} reason=0x{reason:x} pages={pages}")

    def d_end(self, c, reason):
        if c.get("ddone"):
            return
        c["ddone"] = True
        self.out(0x04, IND, self.nr(), struct.pack("<IH", c["plci"], reason),
                 log=f"plci=0x{c['plci']:x} reason=0x{reason:x}")

    # -------------------------------------------------------------- voice

    def set_proto(self, c, bp):
        proto = bproto_of(bp)
        c["proto"] = proto
        c["kind"] = "voice" if proto == VOICE_PROTO else "sms" if proto == MODEM_PROTO else "fax"

    def b3_up(self, c):
        """A voice or modem B3 connection has come up."""
        c["b3up"] = time.monotonic()
        self.log(f"call {c['call']} {c['kind']} connection up")
        if c["kind"] == "voice":
            # The far end starts speaking a moment after the connection is up.
            self.later_audio(0.1, lambda: self.audio_block(c, 0))
            for spec in self.a.dtmf:
                digits, _, ms = spec.rpartition("@")
                self.later_audio(int(ms) / 1000.0, lambda d=digits: self.dtmf(c, d))
            if self.a.hangup_at is not None:
                self.later_audio(self.a.hangup_at / 1000.0, lambda: self.far_hangup(c))
        elif c.get("centre") == "called":
            self.later(0.1, lambda: self.centre_send(c, DLL_EST))

    def audio_block(self, c, index):
        """The remote party's audio, one block each block-time after the B3 connection came up."""
        audio = self.a.audio_in_bytes
        size = self.block_size or 2048
        block = audio[index * size:(index + 1) * size]
        if c.get("b3done") or not block:
            return
        c["inflight"] += 1
        self.out(0x86, IND, self.nr(), struct.pack("<IIHHH", c["ncci"], 0, len(block), index & 0xFFFF, 0),
                 block)
        due = c["b3up"] + 0.1 + (index + 1) * size / 8000.0
        self.later_audio(max(0.0, due - time.monotonic()), lambda: self.audio_block(c, index + 1))

    def dtmf(self, c, digits):
        if c.get("b3done"):
            return
        if not c.get("dtmf"):
            self.log(f"tones {digits} not reported: DTMF listening is off")
            return
        self.out(0x80, IND, self.nr(), struct.pack("<IH", c["ncci"], 1) + st(digits.encode("latin-1")),
                 log=f"ncci=0x{c['ncci']:x} selector=1 digits={digits}")

    def far_hangup(self, c):
        if c.get("b3done"):
            return
        self.log(f"call {c['call']} hung up by the far end")
        self.b3_end(c, 0)
        self.later(0.01, lambda: self.d_end(c, 0x3490))

    def facility_req(self, nr, r):
        addr, selector, param = r.d(), r.w(), r.s()
        c = self.plcis.get(addr & 0xFFFF)
        text = f"addr=0x{addr:x} selector={selector}"
        info = 0
        if selector == 1:
            pr = Reader(param)
            function, tone, gap = pr.w(), pr.w(), pr.w()
            text += f" function={function} tone={tone} gap={gap}"
            if c is None:
                info = 0x2002
            elif function in (1, 2):
                c["dtmf"] = function == 1
            else:
                info = 0x300B
        else:
            info = 0x300B  # facility not supported
        self.log(f"<- FACILITY_REQ {text}")
        conf_param = st(struct.pack("<H", 0)) if selector == 1 else st()
        self.out(0x80, CONF, nr, struct.pack("<IHH", addr, info, selector) + conf_param,
                 log=f"info=0x{info:x}")

    def select_b(self, nr, r):
        plci, bp = r.d(), r.s()
        c = self.plcis.get(plci & 0xFFFF)
        self.log(f"<- SELECT_B_PROTOCOL_REQ plci=0x{plci:x} {self.bproto_text(bp)}")
        info = 0 if c is not None and c.get("b3done", True) else 0x2001
        if c is not None and info == 0:
            self.set_proto(c, bp)
            c["b3done"] = False
        self.out(0x41, CONF, nr, struct.pack("<IH", plci, info), log=f"info=0x{info:x}")
        # The far end of a call it made opens the new B3 connection.
        if c is not None and info == 0 and c.get("incoming"):
            c["ncci"] = 0x10000 | plci
            self.later(0.02, lambda: self.out(0x82, IND, self.nr(), struct.pack("<I", c["ncci"]) + st(),
                                               log=f"ncci=0x{c['ncci']:x}"))

    # -------------------------------------------------------------- SMS centre

    def centre_send(self, c, kind, payload=b""):
        if c.get("b3done"):
            return
        first = not c.get("sent_frames")
        c["sent_frames"] = c.get("sent_frames", 0) + 1
        c["last"] = (kind, payload)
        if first and self.a.frame_type is not None:
            kind = self.a.frame_type
        frame = dll1_frame(kind, payload, extended=first and self.a.extended,
                           bad_checksum=first and self.a.bad_checksum)
        self.log("smsc -> " + " ".join(f"{b:02x}" for b in frame))
        self.out(0x86, IND, self.nr(), struct.pack("<IIHHH", c["ncci"], 0, len(frame), 0, 0), frame)

    def centre_frame(self, c, data):
        self.log("smsc <- " + " ".join(f"{b:02x}" for b in data))
        if len(data) < 3:
            self.log("smsc: frame too short")
            return
        kind = data[0] & 0x7F
        if kind == DLL_ERROR:
            self.log(f"smsc: error {data[1]}, frame sent again")
            self.later(0.05, lambda: self.centre_send(c, *c["last"]))
            return
        length = data[1]
        payload = data[2:2 + length]
        if len(data) != length + 3 or (sum(data) & 0xFF) != 0:
            self.log("smsc: bad frame")
            self.later(0.05, lambda: self.centre_send(c, DLL_ERROR, b"\x01"))
            return
        if c["centre"] == "called":
            if kind == DLL_DATA:
                self.log(f"smsc: submit {self.submit_text(payload)}")
                if self.a.no_ack:
                    self.later(0.05, lambda: self.centre_send(c, DLL_REL))
                else:
                    report = b"\x01\x00" + bytes.fromhex("62211911303080")
                    self.later(0.05, lambda: self.centre_send(c, DLL_ACK, report))
            elif kind == DLL_REL:
                self.log("smsc: released by the terminal")
                self.later(0.05, lambda: self.far_hangup(c))
            return
        if kind in (DLL_EST, DLL_ACK, DLL_NACK):
            if kind == DLL_EST:
                self.log(f"smsc: EST after {time.monotonic() - c['b3up']:.2f} s")
            if kind == DLL_NACK:
                self.log("smsc: delivery refused")
            if c["deliveries"]:
                origin, _, text = c["deliveries"].pop(0).partition(":")
                self.later(0.05, lambda: self.centre_send(c, DLL_DATA, sms_deliver(origin, text)))
            else:
                self.later(0.05, lambda: self.centre_send(c, DLL_REL))

    @staticmethod
    def submit_text(p):
        """The destination and the text of an SMS-SUBMIT, as far as it goes."""
        try:
            n = p[2]
            addr = p[4:4 + (n + 1) // 2]
            digits = "".join(f"{b & 0xF:x}{b >> 4:x}" for b in addr)[:n]
            ud = p[4 + (n + 1) // 2 + 2:]
            return f"to={digits} text={gsm_unpack(ud[1:], ud[0])!r}"
        except IndexError:
            return "(short)"

    # -------------------------------------------------------------- incoming calls

    def after_listen(self):
        if self.a.raw:
            with open(self.a.raw) as f:
                for line in f:
                    line = line.split("#")[0].strip()
                    if not line:
                        continue
                    if line.startswith("wait "):
                        time.sleep(float(line.split()[1]) / SCALE)
                        continue
                    with self.send_lock:
                        self.conn.sendall(bytes.fromhex(line))
                    self.log(f"-> raw {line}")
        for spec in self.a.call:
            self.ring(spec)
        if self.a.deliver:
            self.ring(f"called={self.a.deliver_called},calling={self.a.smsc[0]},centre")

    def ring(self, spec):
        f = dict(kv.split("=", 1) if "=" in kv else (kv, "1") for kv in spec.split(","))
        plci = ((next(self.plci_seq) & 0xFF) << 8) | 1
        c = {"plci": plci, "incoming": True, "call": next(self.call_seq), "inflight": 0,
             "sent": 0, "poll": "poll" in f, "tsi": f.get("tsi"), "rx": bytearray(), "kind": "fax",
             "receive": "receive" in f}
        if "centre" in f:
            c["centre"] = "caller"
            c["deliveries"] = list(self.a.deliver)
        if "sff" in f:
            with open(f["sff"], "rb") as sf:
                c["sff"] = sf.read()
        self.plcis[plci] = c
        called = f.get("called", "")
        calling = f.get("calling", "")
        overlap = f.get("digits") == "info"
        cnum = b"" if overlap else called.encode()
        params = (struct.pack("<IH", plci, 4) + st(b"\x80" + cnum if cnum else b"") +
                  st(b"\x00\x80" + calling.encode() if calling else b"") + st() + st() +
                  st(b"\x80\x90\xa3") + st() + st() + st())
        self.out(0x02, IND, self.nr(), params,
                 log=f"plci=0x{plci:x} cip=4 called={'' if overlap else called} calling={calling}")
        if self.infomask & 0x80 and called:
            parts = list(called) if overlap else [called]
            for p in parts:
                self.out(0x08, IND, self.nr(), struct.pack("<IH", plci, 0x0070) + st(b"\x80" + p.encode()),
                         log=f"plci=0x{plci:x} info=0x70 digits={p}")

    def pump(self, c):
        """Sends the call's SFF as DATA_B3_IND within the registered window."""
        sff = c.get("sff", b"")
        if c.get("b3done") or c.get("poll") or c.get("receive") or c["kind"] != "fax":
            return
        size = self.block_size or 2048
        window = self.max_blocks or 1
        while c["inflight"] < window and c["sent"] < len(sff):
            # Each block is handed over once the line has brought it.
            due = c.get("ind_free", 0) - time.monotonic()
            if due > 0.001:
                if not c.get("pump_due"):
                    c["pump_due"] = True

                    def again():
                        c["pump_due"] = False
                        self.pump(c)
                    self.later_audio(due, again)
                return
            block = sff[c["sent"]:c["sent"] + size]
            self.line_delay(c, len(block), "ind_free")
            c["sent"] += len(block)
            c["inflight"] += 1
            self.out(0x86, IND, self.nr(), struct.pack("<IIHHH", c["ncci"], 0, len(block), c["inflight"], 0),
                     block)
        if c["sent"] >= len(sff) and c["inflight"] == 0:
            self.b3_end(c, self.a.b3_reason)


def main():
    p = argparse.ArgumentParser(prog="capisim")
    p.add_argument("--listen", required=True)
    p.add_argument("--manufacturer", default="capisim")
    p.add_argument("--controllers", type=int, default=1)
    p.add_argument("--bchannels", type=int, default=2)
    p.add_argument("--no-fax", type=int, action="append", default=[])
    p.add_argument("--no-extended", action="store_true")
    p.add_argument("--capture")
    p.add_argument("--log")
    p.add_argument("--dial-reason", default=None)
    p.add_argument("--b3-reason", type=hexval, default=0)
    p.add_argument("--connect-info", type=hexval, default=0)
    p.add_argument("--conf-delay", type=int, default=0)
    p.add_argument("--remote-id", default="+49 711 999")
    p.add_argument("--charge", type=int, default=None)
    p.add_argument("--call", action="append", default=[])
    p.add_argument("--raw")
    p.add_argument("--polled")
    p.add_argument("--audio-in")
    p.add_argument("--dtmf", action="append", default=[])
    p.add_argument("--hangup-at", type=int, default=None)
    p.add_argument("--pstn-sms", action="store_true")
    p.add_argument("--smsc", action="append", default=[])
    p.add_argument("--deliver", action="append", default=[])
    p.add_argument("--deliver-called", default="10")
    p.add_argument("--bad-checksum", action="store_true")
    p.add_argument("--extended", action="store_true")
    p.add_argument("--no-ack", action="store_true")
    p.add_argument("--frame-type", type=hexval, default=None)
    a = p.parse_args()
    a.audio_in_bytes = b""
    a.polled_bytes = None
    if a.polled:
        with open(a.polled, "rb") as f:
            a.polled_bytes = f.read()
    if a.audio_in:
        with open(a.audio_in, "rb") as f:
            a.audio_in_bytes = f.read()
    if a.deliver and not a.smsc:
        p.error("--deliver needs --smsc")
    if a.dial_reason:
        reason, _, at = a.dial_reason.partition("@")
        a.dial_reason = (int(reason, 16), float(at) if at else None)
    else:
        a.dial_reason = (None, None)
    host, _, port = a.listen.partition(":")
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind((host, int(port or 6000)))
    srv.listen(16)
    sim = Sim(a)
    sim.log(f"listening on {host}:{port or 6000}")
    print("ready", flush=True)
    while True:
        s, _ = srv.accept()
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=sim.serve, args=(s,), daemon=True).start()


if __name__ == "__main__":
    main()
