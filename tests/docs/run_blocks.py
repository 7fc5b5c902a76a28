#!/usr/bin/env python3
"""Runs the runnable command blocks of README.md and docs/*.md.

    run_blocks.py SOURCE_DIR BUILD_DIR [FILE...]

A runnable block is a fenced block tagged "sh run". The blocks run, in file
order, on the installation that ./run leaves: the road (build/tests/system/
road, what ./run runs) on a fresh FAXROOT with ports of its own, then the
simulated lines and the system started again as the README's "Send your
own document" says. Each block runs in a fresh bash (-e -o pipefail) in one
working directory that shows the source tree (build/ is the build,
run-root/ the installation), with the README's environment: FAXROOT,
QUORIXRPCPORT, QUORIXRPCOFFSET, LOCALHOSTNAME, QX_DRV_TIMESCALE and PATH
with the installation's cmdline/ and bin/ first.
"""
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

BLOCK = re.compile(r"^```sh run\s*\n(.*?)^```\s*$", re.S | re.M)


def blocks(files):
    for path in files:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for m in BLOCK.finditer(text):
            yield path, text.count("\n", 0, m.start()) + 1, m.group(1)


def wait_for(pred, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if pred():
            return True
        time.sleep(0.2)
    return False


def start(argv, env, cwd, log):
    out = open(log, "w")
    return subprocess.Popen(argv, env=env, cwd=cwd, stdout=out, stderr=subprocess.STDOUT,
                            stdin=subprocess.DEVNULL, start_new_session=True), log


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 35
    source, build = (os.path.abspath(a) for a in sys.argv[1:3])
    files = sys.argv[3:] or [os.path.join(source, "README.md")] + sorted(
        glob.glob(os.path.join(source, "docs", "*.md")))
    found = list(blocks(files))
    if not found:
        print("no runnable blocks")
        return 1
    if os.geteuid() != 0:
        # The blocks send as the user demo (SETUSER), which only root may.
        print("[  SKIPPED ] the runnable blocks send as SETUSER=demo, which needs root")
        return 77
    root = tempfile.mkdtemp(prefix="qx-docs-root-")
    work = tempfile.mkdtemp(prefix="qx-docs-work-")
    procs = []
    ok = False
    try:
        # ./run's road: the installation and its omega entries.
        road = subprocess.run([os.path.join(build, "tests/system/road"), source, build, root,
                               "--port", "0", "--offset", "-1"], capture_output=True, text=True)
        m = re.search(r"ports (\d+)-\d+\s+program-number offset (\d+)", road.stdout)
        if road.returncode != 0 or m is None:
            print(road.stdout + road.stderr)
            print(f"the road did not hold (status {road.returncode})")
            return 1
        port, offset = int(m.group(1)), int(m.group(2))
        env = dict(os.environ)
        for h in ("ALPHAHOST", "OMEGAHOST", "LAMBDAHOST", "THETAHOST", "GAMMAHOST", "PIHOST",
                  "LAMBDANOSTART", "RPCTRANSPORT", "SETUSER", "LANGUAGE_IDENTIFIER"):
            env.pop(h, None)
        env.update({"FAXROOT": root, "QUORIXRPCPORT": str(port), "QUORIXRPCOFFSET": str(offset),
                    "LOCALHOSTNAME": "localhost", "QX_DRV_TIMESCALE": "10",
                    "PATH": f"{root}/cmdline:{root}/bin:" + env.get("PATH", "/usr/bin:/bin")})
        logs = os.path.join(root, "sim")
        os.makedirs(logs, exist_ok=True)
        # The README's start: two modems on one phone line, the ISDN board,
        # the whole system through lambda; the simulators on the lines' clock.
        capi = f"127.31.{(port >> 8) & 255}.{port & 255}"
        modemsim = start([os.path.join(build, "tests/sim/modemsim/modemsim"), "--modem",
                          f"{root}/dev/ttyM1,number=5551001", "--modem",
                          f"{root}/dev/ttyM2,number=5551002,class=2.0"], env, logs,
                         os.path.join(logs, "docs-modemsim.out"))
        capisim = start([os.path.join(build, "tests/sim/capisim/capisim"), "--listen", capi,
                         "--charge", "2"], env, logs, os.path.join(logs, "docs-capisim.out"))
        procs += [modemsim, capisim]
        for p, log in (modemsim, capisim):
            if not wait_for(lambda: "ready" in open(log).read(), 20):
                print(f"{p.args[0]} did not come up: {open(log).read()}")
                return 1
        lambda_ = start([os.path.join(root, "lambda/lambda"), "-debug"], env, root,
                        os.path.join(logs, "docs-lambda.out"))
        procs.insert(0, lambda_)
        alpha_up = lambda: subprocess.run(["a_ctl", "get_compat"], env=dict(env, SETUSER="demo"),
                                          capture_output=True).returncode == 0
        if not wait_for(alpha_up, 120):
            print("alpha did not answer after lambda's start")
            return 1
        # The working directory: the source tree's entries, build/ and run-root/.
        for entry in os.listdir(source):
            if entry not in ("build", "run-root") and not entry.startswith("."):
                os.symlink(os.path.join(source, entry), os.path.join(work, entry))
        os.symlink(build, os.path.join(work, "build"))
        os.symlink(root, os.path.join(work, "run-root"))
        passed = failed = 0
        for path, line, text in found:
            where = f"{os.path.relpath(path, source)}:{line}"
            print(f"[ RUN      ] {where}", flush=True)
            try:
                r = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", text], env=env, cwd=work,
                                   capture_output=True, text=True, timeout=180, errors="replace")
                rc, out = r.returncode, r.stdout + r.stderr
            except subprocess.TimeoutExpired as e:
                rc, out = "timeout", str(e.stdout or "") + str(e.stderr or "")
            print(out, end="" if out.endswith("\n") or not out else "\n")
            # A program that cannot find its installation's character maps
            # says so on every start; a block that shows it is not as printed.
            if rc == 0 and "Unable to locate input mapping file" in out:
                rc = "a program did not find its character map"
            if rc == 0:
                passed += 1
                print(f"[       OK ] {where}")
            else:
                failed += 1
                print(f"[  FAILED  ] {where} (status {rc})")
        print(f"{passed} blocks passed, {failed} failed")
        ok = failed == 0
        return 0 if ok else 1
    finally:
        for p, _ in procs:
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGTERM)
                try:
                    p.wait(120 if p is procs[0][0] else 10)
                except subprocess.TimeoutExpired:
                    os.killpg(p.pid, signal.SIGKILL)
                    p.wait()
        shutil.rmtree(work, ignore_errors=True)
        if ok:
            shutil.rmtree(root, ignore_errors=True)
        else:
            print(f"the installation stays for a look: {root}")


if __name__ == "__main__":
    sys.exit(main())
