#!/usr/bin/env python3
"""The hand recipe of docs/cmdline.md that installs the command-line tools,
checked against the installation that tests/system/install-root.sh lays out.

    check_recipe.py SOURCE_DIR BUILD_DIR

The recipe is the indented "core/interfaces/cmdlines/install-tools.sh
$FAXROOT ..." command of the page (with its continuation lines).  It runs
as printed, from a directory where core/ is the source tree's and build/
the build tree's, on an installation made by install-root.sh.  Then:
  - every program the recipe names is a program in cmdline/ of a fresh
    installation made by install-root.sh alone;
  - cmdline/ is the same after the recipe as before it: the same programs,
    and every command link leads to the same program (a command that two
    tools share belongs to the one installed last).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

START = "core/interfaces/cmdlines/install-tools.sh $FAXROOT"

failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text)


def recipe(source):
    """The recipe's command text, its continuation lines joined."""
    with open(os.path.join(source, "docs/cmdline.md"), encoding="utf-8") as f:
        lines = f.read().splitlines()
    for i, line in enumerate(lines):
        if line.strip().startswith(START):
            parts = [line.strip()]
            while parts[-1].endswith("\\") and i + 1 < len(lines):
                i += 1
                parts[-1] = parts[-1][:-1].rstrip()
                parts.append(lines[i].strip())
            return " ".join(parts)
    return None


def listing(root):
    """cmdline/ as {name: program a link leads to, or None for a program}."""
    d = os.path.join(root, "cmdline")
    out = {}
    for name in sorted(os.listdir(d)):
        path = os.path.join(d, name)
        out[name] = os.readlink(path) if os.path.islink(path) else None
    return out


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 35
    source, build = (os.path.abspath(a) for a in sys.argv[1:3])
    command = recipe(source)
    if command is None:
        print(f"FAIL: docs/cmdline.md has no line starting with {START!r}")
        return 1
    work = tempfile.mkdtemp(prefix="qx-recipe-")
    try:
        os.symlink(os.path.join(source, "core"), os.path.join(work, "core"))
        os.symlink(build, os.path.join(work, "build"))
        fresh, used = os.path.join(work, "fresh"), os.path.join(work, "used")
        for root in (fresh, used):
            subprocess.run([os.path.join(source, "tests/system/install-root.sh"), build, root],
                           check=True, stdout=subprocess.DEVNULL)
        env = dict(os.environ, FAXROOT=used)
        # The programs it names, as the shell expands them.
        words = subprocess.run(["bash", "-c", "printf '%s\\n' " + command[len(START):]],
                               cwd=work, env=env, capture_output=True, text=True, check=True)
        named = [os.path.basename(w) for w in words.stdout.split()]
        print(f"the recipe names {len(named)} programs: {' '.join(named)}")
        before = listing(fresh)
        for name in named:
            if before.get(name, "missing") is not None:
                fail(f"{name}: the recipe installs it, install-root.sh does not")
        run = subprocess.run(["bash", "-c", command], cwd=work, env=env, capture_output=True,
                             text=True)
        if run.returncode != 0:
            fail(f"the recipe ends with status {run.returncode}: {run.stderr.strip()}")
        after = listing(used)
        for name in sorted(set(before) | set(after)):
            was, now = before.get(name, "missing"), after.get(name, "missing")
            if was != now:
                show = {None: "a program", "missing": "missing"}
                fail(f"cmdline/{name}: {show.get(was, '-> ' + str(was))} from install-root.sh, "
                     f"{show.get(now, '-> ' + str(now))} after the recipe")
        print(f"{len(after)} names in cmdline compared")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
