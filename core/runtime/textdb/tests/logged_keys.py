#!/usr/bin/env python3
"""Every text key that a program logs, journals or shows by its whole name
has an English text in the shipped text database.

The keys are taken from the sources of the programs (core/, setup/,
platform/; unit tests and benchmarks left out):
  - every meta string "$key:" inside a C or C++ string literal;
  - every literal key handed to the calls that look a key up whole
    (get_apl_str2, get_meta_str, txt_fetch) or log a key for a caller
    (log_user, which writes "$<key>: <user>");
  - a key formed with a printf directive ("$ES_%d:") stands for each of
    the values listed for it in FILLED below;
  - an error code "EC_<n>" is also looked up as "errorcodes.EC_<n>".
A key without a text in the database fails with the file and line that
use it.

  logged_keys.py <source root> <textdb_dump> <compiled database>
"""
import os
import re
import subprocess
import sys

SOURCE_DIRS = ("core", "setup", "platform")
SOURCE_ENDINGS = (".c", ".cc", ".cpp", ".h", ".hpp", ".inc")
SKIPPED_DIRS = {"tests", "bench"}

# Error states of send jobs and receptions (the errstat codes 0 to 17).
ERRSTATS = [str(n) for n in range(18)]
# The result codes of the servers and client libraries that reach a log or
# a refusal text as "$EC_<code>:" or through the "errorcodes" texts.
ERROR_CODES = [str(n) for n in (0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 15, 16, 19, 20, 21, 22, 23,
                                24, 25, 26, 28, 29, 30, 31, 32, 33, 34, 37, 41, 42, 45, 71, 72,
                                73, 74, 75, 76)]

# What fills the directive of a key formed with printf.  A key that a
# caller passes in whole ("$%s:") is None: its callers are walked instead.
FILLED = {
    "ES_%d": ERRSTATS,
    "ES_%lu": ERRSTATS,
    "EC_%d": ERROR_CODES,
    "EC_%u": ERROR_CODES,
    "EC_%hd": ERROR_CODES,
    "boolean_%d": ["0", "1"],
    "%c_compact_db_start": ["a", "o"],
    "%c_compact_db_done": ["a", "o"],
    "a_dispatch.%s_invalid": ["route1", "route2"],
    "a_server.user_specific_%s": ["headline", "tsi", "cpi", "pincode"],
    "%s.rpc_error": ["quorixasc", "quorixadm"],
    "%s": None,
}

# The tools that open the application texts "errorcodes" (a_ctl_spec) look
# the same codes up behind that prefix.
ALSO_PREFIXED = {"EC_": "errorcodes."}

# Calls whose literal argument (by position) is a key looked up whole.
KEY_CALLS = {"get_apl_str2": 1, "get_meta_str": 0, "txt_fetch": 1, "log_user": 1}

META = re.compile(r"\$([A-Za-z_%][A-Za-z0-9_.%]*):")
DIRECTIVE = re.compile(r"%[-+ #0-9.]*(?:hh|h|ll|l)?[cdisuxX]")


def code_and_literals(text):
    """The text with comments blanked (lines kept) and its string literals
    as (line, offset, value)."""
    out = list(text)
    found = []
    i, n, line = 0, len(text), 1
    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
        elif text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out[i:j] = " " * (j - i)
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            for k in range(i, j):
                if text[k] != "\n":
                    out[k] = " "
            line += text.count("\n", i, j)
            i = j
        elif c == '"' or (c == "R" and text.startswith('R"', i) and
                          (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_"))):
            start = i
            if c == "R":
                open_ = text.find("(", i + 2)
                end = text.find(")" + text[i + 2:open_] + '"', open_)
                value = text[open_ + 1:end]
                i = end + len(text[i + 2:open_]) + 2
            else:
                j = i + 1
                while j < n and text[j] != '"':
                    j += 2 if text[j] == "\\" else 1
                value = text[i + 1:j]
                i = j + 1
            found.append((line, start, value))
            line += text.count("\n", start, i)
        elif c == "'" and not (i > 0 and text[i - 1].isalnum()):
            j = i + 1
            while j < n and text[j] != "'":
                j += 2 if text[j] == "\\" else 1
            i = j + 1
        else:
            i += 1
    return "".join(out), found


def meta_keys(value):
    """The keys of the meta strings in one literal ("$$" is a dollar)."""
    keys, i = [], 0
    while i < len(value):
        if value.startswith("$$", i):
            i += 2
            continue
        m = META.match(value, i) if value[i] == "$" else None
        if m:
            keys.append(m.group(1))
            i = m.end()
        else:
            i += 1
    return keys


def call_keys(code, literals):
    """(line, key) for each literal key argument of KEY_CALLS."""
    by_offset = {off: (line, value) for line, off, value in literals}
    out = []
    for name, position in KEY_CALLS.items():
        for m in re.finditer(r"\b%s\s*\(" % name, code):
            # Walk the arguments at depth 1 up to the wanted one.
            i, depth, arg = m.end(), 1, 0
            while i < len(code) and depth > 0:
                c = code[i]
                if c in "([{":
                    depth += 1
                elif c in ")]}":
                    depth -= 1
                elif c == "," and depth == 1:
                    arg += 1
                elif c == '"' and depth == 1 and arg == position and i in by_offset:
                    line, value = by_offset[i]
                    rest = code[i + len(value) + 2:].lstrip()
                    if rest[:1] in (",", ")"):
                        out.append((line, value))
                    break
                if c == '"' and i in by_offset:
                    i += len(by_offset[i][1]) + 2
                    continue
                i += 1
    return out


def expand(key):
    """The keys that a key with directives stands for, None for one that
    its callers fill in, or a message when nothing says what fills it."""
    if not DIRECTIVE.search(key):
        return [key]
    if key not in FILLED:
        return "formed with a directive: say in FILLED what fills it"
    values = FILLED[key]
    if values is None:
        return None
    return [DIRECTIVE.sub(v, key, count=1) for v in values]


def main():
    root, dump, db = sys.argv[1:4]
    listing = subprocess.run([dump, db], capture_output=True, text=True, errors="replace")
    if listing.returncode != 0:
        print("textdb_dump %s failed: %s" % (db, listing.stderr.strip()))
        return 1
    known = {line.split(":", 1)[0] for line in listing.stdout.splitlines()}

    uses = []  # (file, line, key)
    for top in SOURCE_DIRS:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS)
            for name in sorted(files):
                if not name.endswith(SOURCE_ENDINGS):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="latin-1") as f:
                    code, literals = code_and_literals(f.read())
                where = os.path.relpath(path, root)
                for line, _, value in literals:
                    uses += [(where, line, k) for k in meta_keys(value)]
                uses += [(where, line, k) for line, k in call_keys(code, literals)]

    faults, checked = [], set()
    for where, line, key in uses:
        keys = expand(key)
        if keys is None:
            continue
        if isinstance(keys, str):
            faults.append("%s:%d: key `%s' %s" % (where, line, key, keys))
            continue
        for k in keys:
            k_all = [k] + [p + k for start, p in ALSO_PREFIXED.items() if k.startswith(start)]
            for k in k_all:
                checked.add(k)
                if k not in known:
                    faults.append("%s:%d: key `%s' has no English text" % (where, line, k))
    for fault in faults:
        print(fault)
    print("%d keys used in the sources, %d without a text" % (len(checked), len(faults)))
    return 1 if faults or not checked else 0


if __name__ == "__main__":
    sys.exit(main())
