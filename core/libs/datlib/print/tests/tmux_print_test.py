#!/usr/bin/env python3
"""Help viewer and search window on a real terminal: tmux runs the
demonstration program in a detached session of 80 by 24 cells in a fresh
directory, keys go in with send-keys, the screen comes back with
capture-pane.  Every case has its own tmux server (socket name with the
case and the process id); the server and the directory go at the end.

Usage: tmux_print_test.py PRTDEMO CASE [HELPBUILD]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

DEMO = sys.argv[1]
CASE = sys.argv[2]
HELPBUILD = sys.argv[3] if len(sys.argv) > 3 else ""
TIMEOUT = 15.0


class Session:
    def __init__(self, *args, prepare="true"):
        self.sock = "qxprt-%s-%d" % (CASE, os.getpid())
        self.dir = tempfile.mkdtemp(prefix="qxprt.")
        self.env = dict(os.environ)
        self.env.update({"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "TERM": "xterm"})
        for k in ("QUORIXUSEVT100", "TMUX", "HELP", "LANGUAGE_SEARCHPATH", "IS_MULTIUSER"):
            self.env.pop(k, None)
        cmd = " ".join("'%s'" % a for a in (DEMO,) + args)
        script = "cd '%s' && %s && %s; echo EXIT=$?; sleep 600" % (self.dir, prepare, cmd)
        self.tmux("new-session", "-d", "-x", "80", "-y", "24", "sh", "-c", script)

    def tmux(self, *args):
        return subprocess.run(
            ["tmux", "-L", self.sock, "-f", "/dev/null"] + list(args),
            env=self.env, check=True, capture_output=True, text=True).stdout

    def keys(self, *names):
        for name in names:
            self.tmux("send-keys", "-t", "0", name)
            time.sleep(0.15)

    def text(self, s):
        self.tmux("send-keys", "-t", "0", "-l", s)
        time.sleep(0.15)

    def screen(self, escapes=False):
        return self.tmux("capture-pane", "-p", "-t", "0", *(["-e"] if escapes else []))

    def wait_for(self, what, present=True, escapes=False):
        end = time.time() + TIMEOUT
        while True:
            s = self.screen(escapes)
            if (re.search(what, s, re.M) is not None) == present:
                return self.settled(s, escapes)
            if time.time() > end:
                fail("%s %r on screen:\n%s" % ("no" if present else "still", what, s))
            time.sleep(0.05)

    def settled(self, s, escapes=False):
        """The screen once it has stopped changing: the program draws a
        window in several writes, so a marker can be there before the rest."""
        end = time.time() + TIMEOUT
        while time.time() < end:
            time.sleep(0.1)
            again = self.screen(escapes)
            if again == s:
                return s
            s = again
        return s

    def close(self):
        subprocess.run(["tmux", "-L", self.sock, "kill-server"], env=self.env,
                       capture_output=True)
        shutil.rmtree(self.dir, ignore_errors=True)


def fail(message):
    print("FAIL:", message)
    raise SystemExit(1)


def check(cond, message, screen=""):
    if not cond:
        fail(message + "\n" + screen)


REVERSE = r"\x1b\[7m"


def title(name):
    # The title bar of the help window: the name centred between frame bars.
    return r"│ +%s +│" % re.escape(name)


def case_help_follow():
    s = Session("help")
    try:
        scr = s.wait_for(title("Main Topic"))
        check("see Address book for details" in scr, "reference shown in its line", scr)
        s.wait_for(r"see " + REVERSE + "Address book", escapes=True)
        s.keys("Enter")
        scr = s.wait_for(title("Address book"))
        check("The address book holds the names." in scr, "referenced topic", scr)
        s.wait_for(r"Go on to " + REVERSE + "Printing", escapes=True)
        s.keys("F1")
        s.wait_for(title("Main Topic"))
        s.wait_for(r"see " + REVERSE + "Address book", escapes=True)
        # The second reference names a topic that does not exist: the
        # message, then the same page with the same reference selected.
        s.keys("Right")
        s.wait_for(r"and " + REVERSE + "Missing Topic", escapes=True)
        s.keys("Enter")
        s.wait_for("No relation found!")
        s.keys("Enter")
        s.wait_for("No relation found!", present=False)
        s.wait_for(r"and " + REVERSE + "Missing Topic", escapes=True)
        s.wait_for(title("Main Topic"))
        # Back on the first topic closes the help window.
        s.keys("F1")
        s.wait_for("Result: help closed")
        s.wait_for(title("Main Topic"), present=False)
    finally:
        s.close()


def case_help_compiled():
    """A topic compiled by helpbuild, shown by the viewer."""
    source = "#HLP1, Compiled topic\\nThe compiled text, see @Other part@.\\n" \
             "#HLP2, Other part\\nSecond text.\\n#END, End\\n"
    s = Session("helpid", "HLP1",
                prepare="printf '%s' > src.hlp && '%s' asc src.hlp ./%%N" % (source, HELPBUILD))
    try:
        scr = s.wait_for(title("Compiled topic"))
        check("The compiled text, see Other part." in scr, "compiled text shown", scr)
        s.wait_for(r"see " + REVERSE + "Other part", escapes=True)
        s.keys("Enter")
        scr = s.wait_for(title("Other part"))
        check("Second text." in scr, "referenced compiled topic", scr)
        s.keys("F1")
        s.wait_for(title("Compiled topic"))
        s.keys("F1")
        s.wait_for("Result: help closed")
    finally:
        s.close()


def case_help_index():
    s = Session("help")
    try:
        s.wait_for(title("Main Topic"))
        s.keys("F2")
        s.wait_for("Searchkey: ")
        s.text("print")
        s.keys("Enter")
        scr = s.wait_for(r" no +Topic")
        check("Help-Index" in scr, "title in the header line", scr)
        # From the first key at or after PRINT to the end of the key.
        rows = [r for r in scr.split("\n") if re.search(r"│ +\d+ ", r)]
        names = [re.search(r"│ +\d+ +(\S.*?) *│", r).group(1) for r in rows]
        check(names == ["Printing", "Search window", "Zebra"], "index entries %r" % names, scr)
        s.text("2")
        s.keys("Enter")
        scr = s.wait_for(title("Search window"))
        check("The search window lists records." in scr, "picked topic", scr)
        s.wait_for(r" no +Topic", present=False)
        s.wait_for("Searchkey", present=False)
        # Back leads to the topic the index was left from.
        s.keys("F1")
        s.wait_for(title("Main Topic"))
    finally:
        s.close()


def entries(scr):
    rows = [r for r in scr.split("\n") if re.search(r"│ +\d+ ", r)]
    return [re.search(r"│ +\d+ +(\S+)", r).group(1) for r in rows]


def case_search_wild():
    s = Session("search", "MAI*")
    try:
        scr = s.wait_for("select")
        check(entries(scr) == ["MAI", "MAIBAUM", "MAIER", "MAIK", "MAISCH"],
              "first page %r" % entries(scr), scr)
        check("(more)" in scr, "more entries follow", scr)
        check("Addresses" in scr, "title in the header line", scr)
        s.keys("F2")  # the key bar puts "next page" there
        scr = s.wait_for("MAYER")
        check(entries(scr) == ["MAIWALD", "MAYER", "MUELLER", "ZANDER"],
              "second page runs to the end of the key %r" % entries(scr), scr)
        check("(more)" not in scr, "nothing after the last", scr)
        check("F2 previous page" in scr, "previous page offered", scr)
        s.keys("F2")  # previous page: back from the end of the file
        scr = s.wait_for("MAIBAUM")
        check(entries(scr) == ["MAI", "MAIBAUM", "MAIER", "MAIK", "MAISCH"],
              "first page again %r" % entries(scr), scr)
        s.keys("F2")
        s.wait_for("ZANDER")
        s.text("4")
        s.keys("Enter")
        s.wait_for("Result: picked ZANDER")
    finally:
        s.close()


def case_search_exact():
    s = Session("search", "MAI")
    try:
        scr = s.wait_for("select")
        check(entries(scr) == ["MAI", "MAIBAUM", "MAIER", "MAIK", "MAISCH"],
              "first page %r" % entries(scr), scr)
        s.keys("F2")
        scr = s.wait_for("MAIWALD")
        check(entries(scr) == ["MAIWALD"], "only keys beginning with MAI %r" % entries(scr), scr)
        # 2 is not an entry of this page: refused, the input stays.
        s.text("2")
        s.keys("Enter")
        time.sleep(0.5)
        scr = s.screen()
        check("Result:" not in scr or "Result: none" in scr, "out-of-range entry refused", scr)
        s.keys("F2")  # previous page from a page that ended on a key without MAI
        scr = s.wait_for("MAIBAUM")
        check(entries(scr) == ["MAI", "MAIBAUM", "MAIER", "MAIK", "MAISCH"],
              "first page again %r" % entries(scr), scr)
        s.keys("F2")
        s.wait_for("MAIWALD")
        s.text("1")
        s.keys("Enter")
        s.wait_for("Result: picked MAIWALD")
    finally:
        s.close()


def case_search_full():
    # Exactly six keys begin with MAI: a page of six shows them all and
    # offers no next page, as the record after them does not match.
    s = Session("search", "MAI", "6")
    try:
        scr = s.wait_for("select")
        check(entries(scr) == ["MAI", "MAIBAUM", "MAIER", "MAIK", "MAISCH", "MAIWALD"],
              "one full page %r" % entries(scr), scr)
        check("(more)" not in scr and "next" not in scr, "no next page", scr)
        s.keys("F1")  # back
        s.wait_for("Result: picked none")
    finally:
        s.close()


def case_search_number():
    s = Session("number", "3", "5")
    try:
        scr = s.wait_for("select")
        rows = [r for r in scr.split("\n") if re.search(r"│ +\d+ ", r)]
        got = [re.search(r"│ +\d+ +(\d+) +(\S+)", r).groups() for r in rows]
        check(got == [("3", "MAIBAUM"), ("4", "MAYER"), ("5", "MUELLER")],
              "numbers 3 to 5 in key order %r" % got, scr)
        s.text("2")
        s.keys("Enter")
        s.wait_for("Result: picked MAYER")
    finally:
        s.close()


def case_search_none():
    s = Session("search", "XYZ")
    try:
        s.wait_for("key not found!")
        s.keys("Enter")
        s.wait_for("Result: picked none")
    finally:
        s.close()


def case_preview():
    lpdir = tempfile.mkdtemp(prefix="qxlp.")
    # The spool command "lp -ddemo" is a double on the PATH that records.
    with open(os.path.join(lpdir, "lp"), "w") as f:
        f.write('#!/bin/sh\nprintf "%%s\\n" "$@" > "%s/args"\ncat > "%s/input"\n' % (lpdir, lpdir))
    os.chmod(os.path.join(lpdir, "lp"), 0o755)
    os.environ["PATH"] = lpdir + ":" + os.environ["PATH"]
    s = Session("preview")
    try:
        s.wait_for("Output: Demo list")
        scr = s.wait_for("Line 020")  # the page's last row
        check("Cursor keys  +-=Scroll  */=Page  F1=End  F4=Print" in scr, "key line", scr)
        check(re.search(r"1-1:1-1 *$", scr.split("\n")[0]), "position at the start", scr)
        esc = s.screen(escapes=True)
        check(re.search(r"Line 002 \x1b\[1mBOLD(\x1b\[[0-9;]*m)+ plain", esc),
              "bold part shown in its own attribute", esc)
        check("Line 001" in scr and "Line 020" in scr and "Line 021" not in scr, "20 lines", scr)
        check(">" in scr.split("\n")[11][-2:], "wide line beyond the window", scr)
        s.text("*")
        s.wait_for(r"2-1:67-1 *$")
        s.wait_for("Line 067")
        for _ in range(33):
            s.tmux("send-keys", "-t", "0", "Down")
        s.wait_for(r"2-34:100-1 *$")
        s.text("/")
        s.wait_for(r"1-1:1-1 *$")
        for _ in range(5):
            s.text("+")
        s.wait_for(r"2-30:96-1 *$")
        for _ in range(4):
            s.tmux("send-keys", "-t", "0", "Down")
        s.wait_for(r"2-34:100-1 *$")
        s.text("*")
        s.wait_for(r"3-1:133-1 *$")
        s.text("/")
        s.wait_for(r"2-1:67-1 *$")
        s.keys("Tab")
        s.wait_for(r"2-1:67-25 *$")  # at most the widest line (102) minus 77
        # The last 20 lines: the end line below the 200 printed ones.
        s.keys("IC")
        scr = s.wait_for(r"3-50:182-1 *$")
        check("│*** END OF PREVIEW *** END OF PREVIEW" in scr, "end line", scr)
        s.keys("F4")
        s.wait_for("F4=Print")
        s.keys("F1")
        s.wait_for("Result: preview closed")
        s.text("q")
        s.wait_for("EXIT=0")
        with open(os.path.join(lpdir, "args")) as f:
            check(f.read() == "-ddemo\n", "spool command lp -ddemo")
        with open(os.path.join(lpdir, "input"), "rb") as f:
            data = f.read()
        lines = data.split(b"\r\n")
        check(len(lines) == 201 and lines[-1] == b"", "200 printed lines, CR LF ends")
        check(lines[1] == b"Line 002 \x1bE" + b"\0" * 8 + b"BOLD\x1bF" + b"\0" * 8 + b" plain",
              "printer bytes as collected: %r" % lines[1])
        check(not os.path.exists(os.path.join(s.dir, "VIDEO.TMP")) and
              not os.path.exists(os.path.join(s.dir, "DRUCK.TMP")), "preview files deleted")
    finally:
        s.close()
        shutil.rmtree(lpdir, ignore_errors=True)


def lp_double():
    # The spool command "lp -ddemo": a double on the PATH that records.
    lpdir = tempfile.mkdtemp(prefix="qxlp.")
    with open(os.path.join(lpdir, "lp"), "w") as f:
        f.write('#!/bin/sh\nprintf "%%s\\n" "$@" > "%s/args"\ncat >> "%s/input"\n' % (lpdir, lpdir))
    os.chmod(os.path.join(lpdir, "lp"), 0o755)
    os.environ["PATH"] = lpdir + ":" + os.environ["PATH"]
    return lpdir


def check_list_bytes(data):
    lines = data.split(b"\r\n")
    check(len(lines) == 41 and lines[-1] == b"", "two pages of 20 lines: %d" % len(lines))
    check(lines[0].startswith(b"\x1bF" + b"\0" * 8), "bold off sent first: %r" % lines[0])
    # After bold print the head goes back over the text before it moves on.
    check(b"\x1bE" + b"\0" * 8 + b"ADDRESS LIST" + b"\b" * 12 + b"\x1bF" in lines[0],
          "bold title: %r" % lines[0])
    check(lines[19].endswith(b"-- end of page --") and lines[39].endswith(b"-- end of page --"),
          "footer in line 20 of each page")
    check(b"Page  2" in lines[20], "page number on page 2: %r" % lines[20])


def case_list():
    lpdir = lp_double()
    try:
        s = Session("list")
        try:
            scr = s.wait_for("Select output")
            check("Output to:" in scr and "Printer" in scr and "Screen" in scr,
                  "printer or screen", scr)
            s.keys("Down", "Enter")
            s.wait_for("Output: Address list")
            # The page is drawn row by row after the title: its last row.
            scr = s.wait_for("│  -- end of page --")
            check("│  MAIK          Jena             10" in scr, "fields in their columns", scr)
            check("│  -- end of page --" in scr, "footer at line 20", scr)
            s.wait_for(r"\x1b\[1mADDRESS LIST", escapes=True)
            s.text("*")
            scr = s.wait_for(r"2-1:21-1 *$")
            check("Page  2" in scr, "second page", scr)
            s.keys("F4")
            s.wait_for("F4=Print")
            s.keys("F1")
            s.wait_for("Result: list closed")
            s.text("q")
            s.wait_for("EXIT=0")
        finally:
            s.close()
        with open(os.path.join(lpdir, "input"), "rb") as f:
            check_list_bytes(f.read())
        os.unlink(os.path.join(lpdir, "input"))
        # The same list straight to the printer.
        s = Session("list")
        try:
            s.wait_for("Select output")
            s.keys("Enter")
            s.wait_for("Result: list closed")
            s.text("q")
            s.wait_for("EXIT=0")
        finally:
            s.close()
        with open(os.path.join(lpdir, "input"), "rb") as f:
            check_list_bytes(f.read())
    finally:
        shutil.rmtree(lpdir, ignore_errors=True)


globals()["case_" + CASE]()
print("ok")
