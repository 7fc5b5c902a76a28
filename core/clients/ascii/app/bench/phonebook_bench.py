#!/usr/bin/env python3
"""Runs phonebook_bench on an installation of its own (tc_harness, English
texts) with a pool document of one page.

Usage: phonebook_bench.py SRC BUILD [runs]
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../tests"))
import tc_harness as h  # noqa: E402

src, build = sys.argv[1], sys.argv[2]
runs = sys.argv[3] if len(sys.argv) > 3 else "5"
inst = h.Installation(src, build, fixture_texts=False)
try:
    inst.start()
    faxid = inst.tool("a_ctl", ["mk_dok"], user="demo").stdout.split()[-1]
    page = inst.path("page")
    with open(page, "wb") as f:
        f.write(bytes(range(256)) * 8)
    inst.tool("a_ctl", ["put_page", faxid, "1", "0", page], user="demo")
    r = subprocess.run([os.path.join(build, "core/clients/ascii/app/phonebook_bench"), faxid, runs],
                       env=inst.env)
    sys.exit(r.returncode)
finally:
    inst.close()
