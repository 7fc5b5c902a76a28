#!/usr/bin/env python3
"""sfftool against programs no one here wrote: pages coded by pbmtog3 and cut
into SFF records are wrapped into a document that sfftobmp reads back into
the source rasters; the document unwrapped into line coding decodes with
g3topbm to the same rasters.  And spdump on a string with a secret.
Arguments: sfftool spdump"""
import os
import random
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import g3records  # noqa: E402

SFFTOOL, SPDUMP = (os.path.abspath(a) for a in sys.argv[1:3])
del sys.argv[1:3]


def raster(seed, height):
    """A 1728-pixel page: runs of black and white, and white rows."""
    rnd = random.Random(seed)
    rows = []
    for r in range(height):
        if r % 9 in (4, 5) or r > height - 45:  # white rows, one run longer than 37
            rows.append(bytes(216))
        else:
            rows.append(bytes(rnd.choice([0, 0, 0, 0xFF, 0x0F, 0x3C, 0x81]) for _ in range(216)))
    return rows


def write_pbm(path, rows):
    with open(path, "wb") as f:
        f.write(b"P4\n1728 %d\n" % len(rows) + b"".join(rows))


def walk(doc):
    """Offsets of the page headers and where the document end lies."""
    heads, at = [], 20 + 0
    first = struct.unpack_from("<H", doc, 10)[0]
    at = first
    while True:
        if doc[at] != 254:
            raise AssertionError(f"no page header at {at}")
        if doc[at + 1] == 0:
            return heads, at
        heads.append(at)
        at += 2 + doc[at + 1]
        while doc[at] != 254:  # the page's records
            t = doc[at]
            if 1 <= t <= 216:
                at += 1 + t
            elif t == 0:
                at += 3 + struct.unpack_from("<H", doc, at + 1)[0]
            elif t == 255:
                at += 2 + doc[at + 1]
            else:
                at += 1


class Sff(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.d = self.tmp.name
        self.pages = []
        for i, height in enumerate((60, 120, 90)):
            pbm = os.path.join(self.d, f"src{i + 1}.pbm")
            rows = raster(i, height)
            write_pbm(pbm, rows)
            rec = os.path.join(self.d, f"src{i + 1}.rec")
            with open(rec, "wb") as f:
                f.write(g3records.records(pbm))
            self.pages.append((rows, rec))

    def tearDown(self):
        self.tmp.cleanup()

    def wrap(self, recs, *opts):
        p = subprocess.run([SFFTOOL, "wrap", *opts, *recs], capture_output=True, check=True)
        path = os.path.join(self.d, "doc.sff")
        with open(path, "wb") as f:
            f.write(p.stdout)
        return path, p.stdout

    def test_wrap_has_the_headers_and_sfftobmp_reads_the_rasters(self):
        for n in (1, 3):
            with self.subTest(pages=n):
                recs = [rec for _, rec in self.pages[:n]]
                path, doc = self.wrap(recs)
                self.assertEqual(doc[:20], b"Sfff\x01\x00\x00\x00\x00\x00\x14\x00" + bytes(8))
                heads, end = walk(doc)
                self.assertEqual(len(heads), n)
                self.assertEqual(heads[0], 20)
                self.assertEqual(doc[end:], b"\xfe\x00")
                for i, h in enumerate(heads):
                    vres, hres, coding, _, width, height, prev, nxt = struct.unpack_from("<BBBBHHII", doc, h + 2)
                    self.assertEqual((doc[h + 1], vres, hres, coding, width, height), (16, 1, 0, 0, 1728, 0))
                    self.assertEqual(prev, 1 if i == 0 else 0)
                    self.assertEqual(nxt, 1 if i == n - 1 else 0)
                out = os.path.join(self.d, f"bmp{n}")
                os.mkdir(out)
                subprocess.run(["sfftobmp", "-q", "-p", "-r", path, "-o", os.path.join(out, "p.pbm")],
                               check=True, capture_output=True)
                got = sorted(os.listdir(out))
                self.assertEqual(len(got), n, got)
                for i, name in enumerate(got):
                    w, h, rows = g3records.read_pbm(os.path.join(out, name))
                    self.assertEqual((w, rows), (1728, self.pages[i][0]), name)

    def test_normal_resolution_header(self):
        _, doc = self.wrap([self.pages[0][1]], "--normal")
        self.assertEqual(doc[20 + 2], 0)

    def test_unwrap_gives_line_coding_that_g3topbm_reads(self):
        path, _ = self.wrap([rec for _, rec in self.pages])
        prefix = os.path.join(self.d, "page")
        p = subprocess.run([SFFTOOL, "unwrap", path, prefix], capture_output=True, text=True, check=True)
        self.assertEqual(len(p.stdout.splitlines()), 3)
        for i, (rows, _) in enumerate(self.pages):
            with open(f"{prefix}.{i + 1}", "rb") as f:
                coded = f.read()
            self.assertTrue(coded.endswith(b"\x00\x80" * 6))
            g3 = os.path.join(self.d, f"back{i}.g3")
            with open(g3, "wb") as f:
                f.write(b"\x00\x80" + coded)
            pbm = subprocess.run(["g3topbm", "-reversebits", g3], capture_output=True, check=True).stdout
            back = os.path.join(self.d, f"back{i}.pbm")
            with open(back, "wb") as f:
                f.write(pbm)
            w, h, got = g3records.read_pbm(back)
            self.assertEqual((w, got), (1728, rows), f"page {i + 1}")

    def test_broken_documents_give_no_pages(self):
        for name, data in (("not sff", b"GIF89a" + bytes(40)), ("cut", b"Sfff\x01"), ("empty", b"")):
            with self.subTest(name=name):
                path = os.path.join(self.d, "bad.sff")
                with open(path, "wb") as f:
                    f.write(data)
                p = subprocess.run([SFFTOOL, "unwrap", path, os.path.join(self.d, "bad")],
                                   capture_output=True, text=True)
                self.assertEqual((p.returncode, p.stdout), (0, ""))


class SpDump(unittest.TestCase):
    def test_table_and_secret(self):
        p = subprocess.run([SPDUMP, "ecm:b=1 bs:w me:s PIN:s!",
                            'ecm=0 bs=h400 me="0711 123" PIN="42" foo=1'],
                           capture_output=True, text=True, check=True)
        out = p.stdout
        for line in ("ecm = FALSE", "bs = 0x0400", "me = 0711 123", "PIN = ****",
                     "SPECIALPAR: 'foo' is unknown", "SPECIALPAR: unexpected char: '1'"):
            self.assertIn(line, out)
        self.assertNotIn("42", out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
