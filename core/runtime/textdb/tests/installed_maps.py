#!/usr/bin/env python3
"""On a fresh installation the text client starts without the warnings of
a character map that the search path of etc/config does not lead to.

    installed_maps.py SOURCE_DIR BUILD_DIR

Lays out an installation with tests/system/install-root.sh and starts
bin/textclient_start there with no server to reach: the data library looks
up the input and the output map "char_table" of the language before the
first screen is drawn, the same lookup that the text conversion makes for
8-bit text.
"""
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    source, build = (os.path.abspath(a) for a in sys.argv[1:3])
    if not os.access(os.path.join(build, "core/clients/ascii/app/textclient_start"), os.X_OK):
        print("[  SKIPPED ] textclient_start is not built")
        return 77
    root = tempfile.mkdtemp(prefix="qx-maps-")
    try:
        subprocess.run([os.path.join(source, "tests/system/install-root.sh"), build, root],
                       check=True, stdout=subprocess.DEVNULL)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "FAXROOT": root, "TERM": "vt100",
               # Nobody answers there: the client draws its first screen,
               # says that alpha is missing and ends.
               "QUORIXRPCPORT": "1", "QUORIXRPCOFFSET": "777777", "LOCALHOSTNAME": "localhost"}
        p = subprocess.run([os.path.join(root, "bin/textclient_start")], cwd=root, env=env,
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        err = p.stderr.decode("latin-1")
        if not p.stdout:
            print("textclient_start drew no screen (status %d):\n%s" % (p.returncode, err))
            return 1
        warnings = [line for line in err.splitlines() if "Unable to locate" in line]
        for line in warnings:
            print("textclient_start: " + line)
        return 1 if warnings else 0
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
