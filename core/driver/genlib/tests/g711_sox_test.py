#!/usr/bin/env python3
"""g711conv against sox, an independent G.711 coder: every code decodes to
sox's value, and every 16-bit sample encodes to a code whose sox decoding
lies within one quantisation step of it.  sox's encoder picks other codes
at some interval edges, so its codes are no oracle for ours.
Argument: g711conv"""
import array
import os
import subprocess
import sys
import tempfile
import unittest

G711CONV = os.path.abspath(sys.argv.pop(1))


def run(args, data):
    return subprocess.run(args, input=data, capture_output=True, check=True).stdout


def sox_decode(encoding, codes):
    return run(["sox", "-t", "raw", "-e", encoding, "-b", "8", "-r", "8000", "-c", "1", "-",
                "-t", "raw", "-e", "signed", "-b", "16", "-"], codes)


def step(law, code):
    """The width of the interval a code stands for."""
    if law == "a-law":
        seg = ((code ^ 0x55) & 0x70) >> 4
        return 16 if seg < 2 else 16 << (seg - 1)
    return 8 << (((~code) & 0x70) >> 4)


class G711(unittest.TestCase):
    def test_codes_decode_as_sox_decodes_them(self):
        codes = bytes(range(256))
        for op, law in (("alaw2lin", "a-law"), ("ulaw2lin", "u-law")):
            with self.subTest(op):
                self.assertEqual(run([G711CONV, op], codes), sox_decode(law, codes))

    def test_samples_encode_within_one_step(self):
        samples = array.array("h", range(-32768, 32768))
        for op, law in (("lin2alaw", "a-law"), ("lin2ulaw", "u-law")):
            with self.subTest(op):
                codes = run([G711CONV, op], samples.tobytes())
                self.assertEqual(len(codes), 65536)
                back = array.array("h")
                back.frombytes(sox_decode(law, codes))
                worst = [(abs(b - s) - step(law, c), s) for s, c, b in zip(samples, codes, back)]
                self.assertLessEqual(max(worst)[0], 0, max(worst))

    def test_known_codes_and_silence(self):
        self.assertEqual(run([G711CONV, "lin2alaw"], bytes.fromhex("0000ffffff7f")).hex(), "d555aa")
        self.assertEqual(run([G711CONV, "silence"], b"\xff" * 800), b"100\n")
        self.assertEqual(run([G711CONV, "silence"], b""), b"0\n")
        # Recoding keeps the sign and the level of a loud code.
        self.assertEqual(run([G711CONV, "ulaw2alaw"], b"\x00\x80"), b"\x2a\xaa")

    def test_bad_usage(self):
        p = subprocess.run([G711CONV, "lin2gsm"], capture_output=True)
        self.assertEqual(p.returncode, 35)
        self.assertIn(b"usage", p.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
