#!/usr/bin/env python3
"""Cuts a page coded by pbmtog3 into SFF line records: the fixture maker of
the SFF tests.  The page is coded with -reversebits -align8, so that every
line starts on a byte boundary in the bit order of SFF; each line's bytes up
to its last code bit become one record (1 to 216: the length as the token,
longer: token 0 and a 16-bit length); runs of white rows become the tokens
217 to 253.
  g3records.py PAGE.pbm OUT.rec"""
import subprocess
import sys


def read_pbm(path):
    """(width, height, rows of bytes) of a raw PBM (P4) file."""
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 3:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    at += 1
    if fields[0] != b"P4":
        raise ValueError(f"{path}: not a raw PBM")
    w, h = int(fields[1]), int(fields[2])
    stride = (w + 7) // 8
    rows = [data[at + r * stride:at + (r + 1) * stride] for r in range(h)]
    return w, h, rows


def g3_lines(g3):
    """The lines of a byte-aligned G3 stream in LSB-first order, without EOLs."""
    bits = []
    for b in g3:
        bits.extend((b >> i) & 1 for i in range(8))
    lines, start, zeros, last_one = [], None, 0, None
    for i, bit in enumerate(bits):
        if bit == 0:
            zeros += 1
            continue
        if zeros >= 11:  # an EOL ends here
            if start is not None and last_one is not None and last_one >= start:
                lines.append(g3[start // 8:last_one // 8 + 1])
            start = i + 1
            if start % 8:
                raise ValueError("line not byte aligned: code with -align8")
            last_one = None
        else:
            last_one = i
        zeros = 0
    return lines


def records(pbm_path):
    w, h, rows = read_pbm(pbm_path)
    g3 = subprocess.run(["pbmtog3", "-reversebits", "-align8", pbm_path], check=True,
                        capture_output=True).stdout
    lines = g3_lines(g3)
    if len(lines) != h:
        raise ValueError(f"{len(lines)} coded lines for {h} rows")
    out, white = bytearray(), 0
    for row, line in zip(rows, lines):
        if not any(row):
            white += 1
            if white == 37:
                out.append(253)
                white = 0
            continue
        if white:
            out.append(216 + white)
            white = 0
        if len(line) <= 216:
            out.append(len(line))
        else:
            out += bytes([0, len(line) & 0xFF, len(line) >> 8])
        out += line
    if white:
        out.append(216 + white)
    return bytes(out)


if __name__ == "__main__":
    with open(sys.argv[2], "wb") as f:
        f.write(records(sys.argv[1]))
