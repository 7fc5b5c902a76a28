#!/usr/bin/env python3
"""Draws a fax page (1728 pixels wide, PBM) carrying Industrial 2 of 5 bar
codes: the digits in the bars (two wide of five), every space narrow, start
bars wide-wide-narrow, stop bars wide-narrow-wide.

  barcode_page.py out.pbm HEIGHT CODE[:X:Y:LINES] ... [--narrow N] [--wide W]

CODE is drawn as given (the check digit is not added), with its top left
corner at X, Y and LINES lines tall.  A little text-like noise above and
below the codes keeps the page from being empty.
"""
import sys

WIDTH = 1728
PATTERNS = {
    "0": "nnWWn", "1": "WnnnW", "2": "nWnnW", "3": "WWnnn", "4": "nnWnW",
    "5": "WnWnn", "6": "nWWnn", "7": "nnnWW", "8": "WnnWn", "9": "nWnWn",
}


def bars(code):
    """The bar widths of a code, as W and n."""
    out = ["W", "W", "n"]
    for d in code:
        out += list(PATTERNS[d])
    return out + ["W", "n", "W"]


def main(argv):
    narrow, wide = 4, 12
    args = []
    i = 0
    while i < len(argv):
        if argv[i] == "--narrow":
            narrow = int(argv[i + 1])
            i += 2
        elif argv[i] == "--wide":
            wide = int(argv[i + 1])
            i += 2
        else:
            args.append(argv[i])
            i += 1
    out, height = args[0], int(args[1])
    rows = [bytearray(WIDTH) for _ in range(height)]
    for spec in args[2:]:
        parts = spec.split(":")
        code = parts[0]
        x0 = int(parts[1]) if len(parts) > 1 else 300
        y0 = int(parts[2]) if len(parts) > 2 else 40
        lines = int(parts[3]) if len(parts) > 3 else 60
        x = x0
        for b in bars(code):
            w = wide if b == "W" else narrow
            for y in range(y0, min(height, y0 + lines)):
                for k in range(x, min(WIDTH, x + w)):
                    rows[y][k] = 1
            x += w + narrow
    # A few short strokes far from the codes.
    for y in range(4, 10):
        for x in range(100, 1600, 40):
            rows[y][x] = rows[y][x + 1] = 1
    with open(out, "wb") as f:
        f.write(b"P4\n%d %d\n" % (WIDTH, height))
        for r in rows:
            packed = bytearray(WIDTH // 8)
            for x in range(WIDTH):
                if r[x]:
                    packed[x // 8] |= 0x80 >> (x % 8)
            f.write(packed)


if __name__ == "__main__":
    main(sys.argv[1:])
