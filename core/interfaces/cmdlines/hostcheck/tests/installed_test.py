#!/usr/bin/env python3
"""The local host check that o_hostcheck -d points to is installed, and
answers as its page says.

    installed_test.py SOURCE_DIR BUILD_DIR

Lays out an installation with tests/system/install-root.sh; no server is
needed: o_hostcheck -d refuses before it connects, and hostcheck asks only
the resolver of this host.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile


def main():
    source, build = (os.path.abspath(a) for a in sys.argv[1:3])
    for built in ("core/interfaces/cmdlines/o_ctl/o_ctl", "core/interfaces/cmdlines/hostcheck/hostcheck"):
        if not os.access(os.path.join(build, built), os.X_OK):
            print("[  SKIPPED ] %s is not built" % os.path.basename(built))
            return 77
    root = tempfile.mkdtemp(prefix="qx-hostcheck-")
    faults = []
    try:
        subprocess.run([os.path.join(source, "tests/system/install-root.sh"), build, root],
                       check=True, stdout=subprocess.DEVNULL)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "FAXROOT": root,
               "QUORIXRPCPORT": "1", "QUORIXRPCOFFSET": "777777"}

        def run(*argv):
            return subprocess.run(list(argv), env=env, cwd=root, stdin=subprocess.DEVNULL,
                                  capture_output=True, text=True, timeout=60)

        p = run(os.path.join(root, "cmdline/o_hostcheck"), "-d", "localhost")
        named = re.search(r"call '([^']+)' instead", p.stderr)
        if p.returncode != 3 or not named:
            print("o_hostcheck -d: status %d, %r" % (p.returncode, p.stderr))
            return 1
        program = os.path.join(root, "cmdline", named.group(1))
        if not os.access(program, os.X_OK):
            print("o_hostcheck -d points to %s, which the installation lacks" %
                  os.path.relpath(program, root))
            return 1
        for args, status, err in (
                (["localhost"], 0, ""),
                ([""], 25, "hostcheck :   is  illegal !\n"),
                (["-?"], 35, None),
                ([], 35, None)):
            p = run(program, *args)
            if p.returncode != status or (err is not None and p.stderr != err):
                faults.append("hostcheck %s: status %d (want %d), %r" %
                              (args, p.returncode, status, p.stderr))
        if not os.path.exists(os.path.join(root, "man/man1", named.group(1) + ".1")):
            faults.append("no manual page for %s" % named.group(1))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
