#!/usr/bin/env python3
"""ffcat against a table of argument lists: standard output as od -c shows
it, the error stream and the exit status."""
import os
import subprocess
import sys
import tempfile

FFCAT = sys.argv[1]

CASES = [
    # arguments, od -c of the output, error stream
    ([], "0000000\n", ""),
    (["a", "b"], "0000000   a  \\f  \\n   b\n0000004\n", ""),
    (["a", "no", "b"], "0000000   a  \\f  \\n   b\n0000004\n", "ffcat : file no not found\n"),
    (["a", "b", "no"], "0000000   a  \\f  \\n   b  \\f  \\n\n0000006\n",
     "ffcat : file no not found\n"),
    (["no", "a"], "0000000   a\n0000001\n", "ffcat : file no not found\n"),
]


def main():
    failures = 0
    with tempfile.TemporaryDirectory() as d:
        for name, text in (("a", "a"), ("b", "b")):
            with open(os.path.join(d, name), "w") as f:
                f.write(text)
        # A file longer than one block of 1024 bytes goes through whole.
        big = bytes(range(256)) * 9
        with open(os.path.join(d, "big"), "wb") as f:
            f.write(big)
        for args, want_od, want_err in CASES:
            run = subprocess.run([FFCAT] + args, cwd=d, capture_output=True)
            od = subprocess.run(["od", "-c"], input=run.stdout, capture_output=True).stdout.decode()
            err = run.stderr.decode()
            if od != want_od or err != want_err or run.returncode != 0:
                failures += 1
                print("ffcat %s: od %r (want %r), stderr %r (want %r), status %d"
                      % (args, od, want_od, err, want_err, run.returncode))
        run = subprocess.run([FFCAT, "big", "a"], cwd=d, capture_output=True)
        if run.stdout != big + b"\f\na":
            failures += 1
            print("ffcat big a: %d bytes, not the file, separator and a" % len(run.stdout))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
