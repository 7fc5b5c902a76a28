#!/usr/bin/env python3
"""A PCL 5 raster reader: the test peer for the print filters' PCL output.

Debian carries no PCL interpreter, so this reads what a LaserJet or DeskJet
would do with raster graphics, following the PCL 5 Technical Reference:
  ESC E (reset), ESC*t#R (resolution), ESC*r#A / ESC*rB (start/end raster),
  ESC*r#F, ESC*r#S, ESC*r#T (presentation, size: read over),
  ESC*p#X / ESC*p#Y (cursor in PCL units, absolute or signed relative),
  ESC*b#M (compression method 0, 2 or 3), ESC*b#W (transfer row),
  ESC*b#Y (y offset: blank rows, seed row cleared),
  ESC&f#Y / ESC&f#X (macro id; 0 start, 1 stop definition, 2 execute,
  3 call), other parameterised escapes read over; text and fonts are
  skipped; a form feed or ESC&l0H ends a page.

Usage: pclraster.py [--count-rows] [--pages DIR] [--width PIXELS] [FILE]
  --count-rows   print the number of raster rows transferred
  --pages DIR    write each page as DIR/page-N.pbm (raw PBM), the page being
                 the box from the page's top left corner to its lowest and
                 rightmost dot (or --width pixels wide)
  --summary      print one line per page: rows, height, width of its dots
"""
import os
import sys


class Page:
    """Dots of one page: per row a Python integer, pixel x at bit x counted
    from the left end of a row of `span` pixels."""
    span = 1 << 16

    def __init__(self):
        self.rows = {}  # y -> int
        self.max_x = 0

    def put(self, x, y, data):
        data = bytes(data).rstrip(b'\0')
        if not data:
            self.rows.setdefault(y, 0)
            return
        bits = int.from_bytes(data, 'big')
        width = len(data) * 8
        shift = self.span - x - width
        self.rows[y] = self.rows.get(y, 0) | (bits << shift)
        low = (bits & -bits).bit_length() - 1  # lowest set bit: the rightmost dot
        self.max_x = max(self.max_x, x + width - low)

    def empty(self):
        return not any(self.rows.values())

    def pbm(self, width=None):
        ys = [y for y, r in self.rows.items() if r]
        height = max(ys) + 1 if ys else 0
        width = width or self.max_x
        stride = (width + 7) // 8
        out = bytearray(b'P4\n%d %d\n' % (width, height))
        for y in range(height):
            r = self.rows.get(y, 0) >> (self.span - stride * 8)
            if width % 8:
                r &= ~((1 << (stride * 8 - width)) - 1)
            out += r.to_bytes(stride + 1, 'big')[-stride:] if r else bytes(stride)
        return bytes(out)


class Reader:
    def __init__(self):
        self.pages = []
        self.page = Page()
        self.rows_sent = 0
        self.reset()
        self.macros = {}
        self.macro_id = 0
        self.recording = None

    def reset(self):
        self.x = 0
        self.y = 0
        self.dpi = 75
        self.method = 0
        self.seed = bytearray()
        self.raster = False
        self.left = 0

    def end_page(self):
        if not self.page.empty() or self.page.rows:
            self.pages.append(self.page)
        self.page = Page()
        self.x = self.y = 0
        self.raster = False

    def units(self):
        # PCL units of 300 per inch; raster rows are dots of the resolution
        return 300 // self.dpi if self.dpi else 1

    def start_raster(self, mode):
        self.raster = True
        self.left = self.x if mode == 1 else 0
        self.seed = bytearray()

    def transfer(self, data):
        if not self.raster:
            self.start_raster(0)
        if self.method == 0:
            row = bytearray(data)
        elif self.method == 2:
            row = bytearray()
            i = 0
            while i < len(data):
                c = data[i]
                i += 1
                if c < 128:
                    row += data[i:i + c + 1]
                    i += c + 1
                elif c > 128:
                    if i < len(data):
                        row += bytes([data[i]]) * (257 - c)
                    i += 1
        elif self.method == 3:
            row = bytearray(self.seed)
            pos = 0
            i = 0
            while i < len(data):
                cmd = data[i]
                i += 1
                count = (cmd >> 5) + 1
                offset = cmd & 31
                if offset == 31:
                    while i < len(data):
                        b = data[i]
                        i += 1
                        offset += b
                        if b != 255:
                            break
                pos += offset
                chunk = data[i:i + count]
                i += count
                if len(row) < pos + len(chunk):
                    row.extend(b'\0' * (pos + len(chunk) - len(row)))
                row[pos:pos + len(chunk)] = chunk
                pos += len(chunk)
        else:
            raise SystemExit('unknown compression method %d' % self.method)
        self.seed = bytearray(row)
        self.page.put(self.left, self.y, row)
        self.y += 1
        self.rows_sent += 1

    def run(self, data):
        i = 0
        n = len(data)
        while i < n:
            if self.recording is not None:
                # inside a macro definition everything is stored up to its end
                end = data.find(b'\033&f', i)
                stop = self._macro_stop(data, end) if end >= 0 else -1
                while end >= 0 and stop < 0:
                    end = data.find(b'\033&f', end + 1)
                    stop = self._macro_stop(data, end) if end >= 0 else -1
                if end < 0:
                    raise SystemExit('macro definition not ended')
                self.recording += data[i:end]
                i = end
                self.recording_done = True
            c = data[i]
            if c == 0x1b:
                i = self.escape(data, i + 1)
            elif c == 0x0c:
                self.end_page()
                i += 1
            else:
                i += 1  # text is not rendered

    def _macro_stop(self, data, at):
        # does the escape at `at` (ESC & f) carry the parameter 1X/1x?
        j = at + 3
        k = j
        while k < len(data) and (data[k:k + 1].isdigit() or data[k] in b'+-.'):
            k += 1
        if k < len(data) and data[j:k] == b'1' and data[k] in b'xX':
            return k
        return -1

    def escape(self, data, i):
        if i >= len(data):
            return i
        c = data[i]
        if c == ord('E'):
            self.end_page() if not self.page.empty() else None
            self.reset()
            return i + 1
        if not (33 <= c <= 47):
            return i + 1  # two-character escape
        group_char = chr(c)
        i += 1
        if i >= len(data):
            return i
        group = chr(data[i])
        i += 1
        while i < len(data):
            j = i
            while j < len(data) and (data[j:j + 1].isdigit() or data[j] in b'+-.'):
                j += 1
            value = data[i:j].decode()
            if j >= len(data):
                return j
            term = chr(data[j])
            i = j + 1
            i = self.command(group_char + group, value, term.upper(), data, i)
            if not term.islower():
                break
        return i

    def command(self, cmd, value, term, data, i):
        num = float(value) if value not in ('', '+', '-') else 0.0
        relative = value[:1] in ('+', '-')
        if cmd == '*t' and term == 'R':
            self.dpi = int(num) or 75
        elif cmd == '*r' and term == 'A':
            self.start_raster(int(num))
        elif cmd == '*r' and term in ('B', 'C'):
            self.raster = False
        elif cmd == '*p' and term in ('X', 'Y'):
            v = int(num)
            if term == 'X':
                self.x = self.x + v if relative else v
            else:
                self.y = self.y + v if relative else v
        elif cmd == '*b' and term == 'M':
            self.method = int(num)
        elif cmd == '*b' and term in ('W', 'V'):
            count = int(num)
            payload = data[i:i + count]
            i += count
            self.transfer(payload)
        elif cmd == '*b' and term == 'Y':
            self.y += int(num)
            self.seed = bytearray()
        elif cmd == '&f' and term == 'Y':
            self.macro_id = int(num)
        elif cmd == '&f' and term == 'X':
            control = int(num)
            if control == 0:
                self.recording = bytearray()
            elif control == 1:
                if self.recording is not None:
                    self.macros[self.macro_id] = bytes(self.recording)
                self.recording = None
            elif control in (2, 3):
                self.run(self.macros.get(self.macro_id, b''))
        elif cmd == '&l' and term == 'H' and int(num) == 0:
            self.end_page()
        elif cmd in ('(s', ')s') and term == 'W':
            i += int(num)  # font data is read over
        return i


def main(argv):
    count = False
    summary = False
    pages_dir = None
    width = None
    path = None
    args = list(argv)
    while args:
        a = args.pop(0)
        if a == '--count-rows':
            count = True
        elif a == '--summary':
            summary = True
        elif a == '--pages':
            pages_dir = args.pop(0)
        elif a == '--width':
            width = int(args.pop(0))
        else:
            path = a
    data = open(path, 'rb').read() if path else sys.stdin.buffer.read()
    r = Reader()
    r.run(data)
    if r.page.rows:
        r.end_page()
    if count:
        print(r.rows_sent)
    if summary:
        for p in r.pages:
            ys = [y for y, row in p.rows.items() if row]
            print('page rows=%d top=%d bottom=%d width=%d' %
                  (len(p.rows), min(ys) if ys else -1, max(ys) if ys else -1, p.max_x))
    if pages_dir:
        for k, p in enumerate(r.pages, 1):
            with open(os.path.join(pages_dir, 'page-%d.pbm' % k), 'wb') as f:
                f.write(p.pbm(width))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
