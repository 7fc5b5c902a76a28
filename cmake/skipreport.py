#!/usr/bin/env python3
"""After a CTest run: the tests that skipped themselves, with their reasons.

Reads the run's LastTest.log.  Prints "skipped: N" and one line per skipped
test.  On a machine where nothing needs to be skipped (root, network
namespaces and tmpfs at hand) a skip hides a test that should have run, so
the report then fails with status 1.  The copies of a test under a set
clock (BeforeMidnight., Afternoon.) skip by design when the test sets a
clock of its own; those are listed and counted apart.
"""
import os
import re
import subprocess
import sys


def skipped_tests(log):
    tests = []
    name, output, inside = None, [], False
    for line in log.splitlines():
        m = re.match(r"\d+/\d+ Test: (.*)$", line)
        if m:
            name, output, inside = m.group(1), [], False
            continue
        if line == "Output:":
            inside = True
            continue
        if line == "<end of output>":
            inside = False
            continue
        if inside:
            output.append(line)
            continue
        if line.startswith("Test ") and name is not None:
            text = "\n".join(output)
            if line.startswith("Test Skipped") or re.search(r"^\[  SKIPPED \] \S", text, re.M):
                tests.append((name, reason(output)))
            name = None
    return tests


def reason(output):
    # GoogleTest: "file:line: Skipped" and the message on the lines after it.
    for i, line in enumerate(output):
        if line.endswith(": Skipped"):
            rest = [l for l in output[i + 1:i + 3] if l and not l.startswith("[")]
            return " ".join(rest) or "no reason given"
        if line.startswith("SKIP:") or line.startswith("skipped:"):
            return line.split(":", 1)[1].strip()
    return "no reason given"


# The reason a test that sets its own clock gives under another clock
# (sim::kOwnClock in tests/sim/simproc.h).
OWN_CLOCK = "sets a clock of its own"
CLOCK_COPIES = ("BeforeMidnight.", "Afternoon.")


def by_design(name, why):
    return name.startswith(CLOCK_COPIES) and OWN_CLOCK in why


def nothing_to_skip():
    if os.geteuid() != 0:
        return False
    probe = "qxskipprobe%d" % os.getpid()
    ok = subprocess.run(["ip", "netns", "add", probe], capture_output=True).returncode == 0
    if ok:
        subprocess.run(["ip", "netns", "delete", probe], capture_output=True)
    if not ok:
        return False
    d = subprocess.run(["mktemp", "-d"], capture_output=True, text=True).stdout.strip()
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", d],
                             capture_output=True).returncode == 0
    if mounted:
        subprocess.run(["umount", d], capture_output=True)
    os.rmdir(d)
    return mounted


def main():
    build = sys.argv[1]
    path = os.path.join(build, "Testing", "Temporary", "LastTest.log")
    try:
        with open(path, errors="replace") as f:
            log = f.read()
    except OSError as e:
        print("skipped: unknown (%s)" % e)
        return 1
    tests = skipped_tests(log)
    for name, why in tests:
        print("  skipped %s: %s" % (name, why))
    own_clock = [t for t in tests if by_design(*t)]
    tests = [t for t in tests if not by_design(*t)]
    if own_clock:
        print("skipped by design: %d clock copies of tests that set their own clock" % len(own_clock))
    if tests and nothing_to_skip():
        print("skipped: %d although root, network namespaces and tmpfs are at hand" % len(tests))
        return 1
    print("skipped: %d" % len(tests) + ("" if not tests else " (reasons above)"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
