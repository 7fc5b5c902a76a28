#!/usr/bin/env python3
"""The manual pages of an installation, checked on a fresh one.

    check_man.py SOURCE_DIR BUILD_DIR

Lays out an installation with tests/system/install-root.sh and checks:
  - every page under FAXROOT/man formats without a warning (man --warnings);
  - every program installed under bin/, cmdline/, etc/, the servers', the
    drivers' and the gateways' directories has a page that `man -w` finds in FAXROOT/man;
  - every option and every command name that a command of bin/ or cmdline/
    lists when asked with -? stands in the page that `man` shows for it.
A new command passes when docs/man/<name>.<section> names every option (and,
for a tool of several commands, every command) its -? text lists.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

# Programs whose installed name is not their page's name.
PAGE_OF = {"gs": "gshost"}
# The directories whose programs need a page.
PROGRAM_DIRS = ["bin", "cmdline", "etc", "lambda", "nue", "omega", "alpha", "sigma", "theta",
                "gamma", "pi", "driver", "gateway"]
OPTION = re.compile(r"(?<![\w\-/.])-[A-Za-z][A-Za-z0-9]*")
COMMAND_ROW = re.compile(r"^     ([A-Za-z0-9_]+)$")

failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text)


def env_for(root):
    e = dict(os.environ)
    # The -? texts need no server; should a command connect anyway, it finds
    # nobody (port 1, a program-number offset of no installation).
    e.update({"FAXROOT": root, "QUORIXRPCPORT": "1", "QUORIXRPCOFFSET": "777777", "LC_ALL": "C",
              "MANPATH": os.path.join(root, "man"), "MANWIDTH": "200"})
    for h in ("ALPHAHOST", "OMEGAHOST", "LAMBDAHOST", "THETAHOST", "GAMMAHOST", "PIHOST"):
        e.pop(h, None)
    return e


def check_warnings(root, env):
    man = os.path.join(root, "man")
    pages = sorted(os.path.join(d, f) for d in os.listdir(man) for f in os.listdir(os.path.join(man, d)))
    for page in pages:
        p = subprocess.run(["man", "--warnings", "-l", page], cwd=man, env=env, capture_output=True,
                           text=True)
        if p.returncode != 0 or p.stderr.strip():
            fail(f"man --warnings -l {page}: {p.stderr.strip() or 'status %d' % p.returncode}")
    return len(pages)


def programs(root):
    found = []
    for top in PROGRAM_DIRS:
        base = os.path.join(root, top)
        for d, _, files in os.walk(base):
            for f in files:
                path = os.path.join(d, f)
                # The command links of cmdline are checked with their program.
                if f.endswith(".so") or os.path.islink(path) or not os.access(path, os.X_OK):
                    continue
                found.append(path)
    return sorted(found)


def page_path(name, env):
    p = subprocess.run(["man", "-w", name], env=env, capture_output=True, text=True)
    return p.stdout.strip() if p.returncode == 0 else None


def page_text(path, man):
    """The page's source with roff escapes undone, .so followed."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    m = re.match(r"^\.so (\S+)", text)
    if m:
        return page_text(os.path.join(man, m.group(1)), man)
    text = re.sub(r"\\f[BIRP]|\\&|\\c", "", text)
    return text.replace("\\-", "-").replace("\\e", "\\")


def usage_tokens(program, root, env, scratch):
    p = subprocess.run([program, "-?"], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                       env=env, cwd=scratch, timeout=20, errors="replace")
    text = (p.stdout + p.stderr).replace(os.path.dirname(program) + "/", "")
    options = set(OPTION.findall(text)) - {"-?"}
    commands = {m.group(1) for line in text.splitlines() for m in [COMMAND_ROW.match(line)] if m}
    return options, commands


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 35
    source, build = (os.path.abspath(a) for a in sys.argv[1:3])
    if shutil.which("man") is None:
        print("[  SKIPPED ] man is not installed (man-db)")
        return 77
    root = tempfile.mkdtemp(prefix="qx-man-")
    scratch = tempfile.mkdtemp(prefix="qx-man-work-")
    try:
        subprocess.run([os.path.join(source, "tests/system/install-root.sh"), build, root],
                       check=True, stdout=subprocess.DEVNULL)
        env = env_for(root)
        man = os.path.join(root, "man")
        n = check_warnings(root, env)
        print(f"{n} pages formatted")
        progs = programs(root)
        checked = 0
        for prog in progs:
            name = os.path.basename(prog)
            page = page_path(PAGE_OF.get(name, name), env)
            if page is None:
                fail(f"{os.path.relpath(prog, root)}: no manual page ({PAGE_OF.get(name, name)})")
                continue
            top = os.path.relpath(prog, root).split("/")[0]
            if top not in ("bin", "cmdline"):
                continue
            # The command links of cmdline too: each under its own name.
            names = [prog]
            if top == "cmdline":
                names += sorted(os.path.join(root, "cmdline", l) for l in os.listdir(os.path.join(root, "cmdline"))
                                if os.path.islink(os.path.join(root, "cmdline", l)) and
                                os.readlink(os.path.join(root, "cmdline", l)) == name)
            text = page_text(page, man)
            for command in names:
                options, commands = usage_tokens(command, root, env, scratch)
                cpage = page_path(os.path.basename(command), env)
                if cpage is None:
                    fail(f"{os.path.basename(command)}: man -w finds no page")
                    continue
                missing = sorted(t for t in options | commands
                                 if not re.search(r"(?<![\w\-])" + re.escape(t) + r"(?![\w])", text))
                if missing:
                    fail(f"{os.path.basename(command)}: not in {os.path.basename(page)}: {' '.join(missing)}")
                checked += 1
        print(f"{len(progs)} programs have pages; the -? texts of {checked} commands checked")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
        shutil.rmtree(root, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
