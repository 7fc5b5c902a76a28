#!/usr/bin/env python3
"""The demonstration program on a real terminal: tmux runs it in a detached
session of 80 by 24 cells, keys go in with send-keys, the screen comes back
with capture-pane.  Every case has its own tmux server (socket name with the
case and the process id), so that the cases run in parallel; the server is
killed at the end.

Usage: tmux_screen_test.py DEMO CASE
"""
import os
import re
import subprocess
import sys
import time

DEMO = sys.argv[1]
CASE = sys.argv[2]
TIMEOUT = 8.0


class Session:
    def __init__(self, env=None):
        self.sock = "qxscr-%s-%d" % (CASE, os.getpid())
        self.env = dict(os.environ)
        self.env.update({"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "TERM": "xterm"})
        self.env.pop("QUORIXUSEVT100", None)
        self.env.pop("TMUX", None)
        prefix = " ".join("%s='%s'" % (k, v) for k, v in (env or {}).items())
        # After the program: its exit status and the terminal modes it left.
        script = (
            "trap : INT; env %s '%s'; echo EXIT=$?; "
            "stty -a | tr ' ;' '\\n\\n' | grep -E '^-?(icanon|echo|icrnl)$' | tr '\\n' ' '; "
            "echo MODES; sleep 600" % (prefix, DEMO)
        )
        self.tmux("new-session", "-d", "-x", "80", "-y", "24", "sh", "-c", script)

    def tmux(self, *args):
        return subprocess.run(
            ["tmux", "-L", self.sock, "-f", "/dev/null"] + list(args),
            env=self.env, check=True, capture_output=True, text=True).stdout

    def keys(self, *names):
        for name in names:
            self.tmux("send-keys", "-t", "0", name)
            time.sleep(0.12)  # a lone Escape must not run into the next key

    def text(self, s):
        self.tmux("send-keys", "-t", "0", "-l", s)
        time.sleep(0.12)

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "0")

    def lines(self):
        return self.screen().split("\n")

    def wait_for(self, what, present=True):
        end = time.time() + TIMEOUT
        while True:
            s = self.screen()
            found = (re.search(what, s, re.M) is not None)
            if found == present:
                return self.settled(s)
            if time.time() > end:
                fail("%s %r on screen:\n%s" % ("no" if present else "still", what, s))
            time.sleep(0.05)

    def settled(self, s):
        """The screen once it has stopped changing: the program draws a
        window in several writes, so a marker can be there before the rest."""
        end = time.time() + TIMEOUT
        while time.time() < end:
            time.sleep(0.1)
            again = self.screen()
            if again == s:
                return s
            s = again
        return s

    def demo_pid(self):
        shell = self.tmux("list-panes", "-t", "0", "-F", "#{pane_pid}").strip()
        with open("/proc/%s/task/%s/children" % (shell, shell)) as f:
            return int(f.read().split()[0])

    def close(self):
        subprocess.run(["tmux", "-L", self.sock, "kill-server"], env=self.env,
                       capture_output=True)


def fail(message):
    print("FAIL:", message)
    raise SystemExit(1)


def check(cond, message, screen=""):
    if not cond:
        fail(message + "\n" + screen)


def start(s):
    return s.wait_for("Result: none")


def cooked(s):
    out = s.wait_for(r"MODES")
    check(all(re.search(r"(^| )%s " % m, out, re.M) for m in ("icanon", "echo", "icrnl")),
          "terminal not back in cooked mode", out)
    return out


def case_menu(s):
    scr = start(s)
    check("┌" + "─" * 24 + "Main menu" + "─" * 24 + "┐" in scr, "framed menu", scr)
    check("│ Menu columns  Yes or no     Key bar       Quit          │" in scr, "four columns",
          scr)
    check("│CR confirm" in scr and "│F1 quit" in scr, "key bar labels", scr)
    check("SCREEN DEMO" in scr and "demo" in scr and "scrdemo│" in scr, "header line", scr)
    s.keys("Enter")
    scr = s.wait_for("Columns")
    check("│ Item 01 Item 05 Item 09 │" in scr, "sub-menu columns", scr)
    s.keys("Left", "Enter")  # item 1 wraps to the last column: item 9
    s.wait_for("Result: menu item 9")
    s.keys("Enter")
    s.wait_for("Columns")
    s.keys("Up", "Enter")  # item 1 wraps to the last item
    s.wait_for("Result: menu item 10")
    s.keys("Enter")
    s.wait_for("Columns")
    s.keys("Down", "Down", "Down", "Down", "Right", "Enter")  # 5, then 9 (6 is skipped by Down)
    s.wait_for("Result: menu item 9")
    s.keys("Enter")
    s.wait_for("Columns")
    s.keys("Escape")
    s.keys("F1")
    s.wait_for("Result: menu back")


def case_keybar(s):
    start(s)
    s.text("k")
    s.keys("Enter")
    scr = s.wait_for("F4 Additional functions")
    check("│CR confirm                 F3 second" in scr, "first page", scr)
    check("│F2 first " in scr and "plain text" in scr, "first page keys", scr)
    s.keys("F4")
    scr = s.wait_for("F1 third")
    check("F2 fourth" in scr and "F3 fifth" in scr, "second page", scr)
    s.keys("F2")
    s.wait_for("key position 6")  # physical F2 on page 2 is position 6
    s.keys("F6")
    s.wait_for("key position 7")
    s.wait_for("F1 back")  # every wait starts on the first page
    s.keys("F1")
    s.wait_for("key position 2")


def case_field(s):
    start(s)
    s.text("f")
    s.keys("Enter")
    s.wait_for("Name   :")
    s.text("ab")
    s.keys("Enter")
    scr = s.wait_for("CR min 3 to max.10 characters")
    check(s.lines()[23][1:].startswith("CR min 3 to max.10 characters"), "hint in row 24", scr)
    s.text("c")
    scr = s.wait_for("CR min 3", present=False)
    s.keys("Enter")
    s.wait_for(r"Number : \[   \]")
    s.text("150")
    s.keys("Enter")
    s.wait_for(r"CR numerical \(range error\)")
    s.keys("BSpace", "Enter")
    s.wait_for(r"Choice : \[  \]")
    s.text("5")
    s.keys("Enter")
    scr = s.wait_for("CR 1...3")
    check(s.lines()[23][1:].startswith("CR 1...3"), "set hint in row 24", scr)
    s.keys("Home")
    s.text("2")
    s.keys("Enter")
    s.wait_for(r"Amount : \[       \]")
    s.text("12345")
    s.keys("Enter")
    s.wait_for(r"CR numerical \*\*\*\*,\*\*")
    s.keys("Home")
    s.text("12,5")
    s.keys("Enter")
    s.wait_for("Result: name=abc number=15 choice=2 amount=12,5")


def case_boxes(s):
    start(s)
    s.text("y")
    s.keys("Enter")
    scr = s.wait_for("Delete the document")
    check("WARNING!" in scr and "It cannot be restored." in scr and "YES  NO" in scr,
          "yes/no box", scr)
    check("CR confirm" in scr and "F1 back" in scr, "box key bar", scr)
    # Escape does nothing; a key that starts with Escape follows it, so that
    # a slow reader cannot take the two for one Alt combination.
    s.keys("Escape", "Right", "Left", "Enter")
    s.wait_for("Result: no")
    s.text("y")
    s.keys("Enter")
    s.wait_for("Delete the document")
    s.text("Y")
    s.wait_for("Result: yes")
    s.text("n")
    s.keys("Enter")
    s.wait_for("Send the fax now")
    s.keys("Enter")
    s.wait_for("Result: yes")
    s.text("w")
    s.keys("Enter")
    scr = s.wait_for("Paper is running low")
    check("WARNING!" in scr and " OK " in scr and "CR continue" in scr, "warning box", scr)
    s.keys("F1")  # only Return ends the warning
    time.sleep(0.3)
    check("Paper is running low" in s.screen(), "F1 ended the warning")
    s.keys("Enter")
    s.wait_for("Result: warned")
    check("Paper is running low" not in s.screen(), "warning box left over")
    s.text("e")
    s.keys("Enter")
    scr = s.wait_for("The line is busy")
    check(s.lines()[23][1:].startswith("The line is busy"), "error line in row 24", scr)
    check("CR continue" in scr and "F1 back" in scr, "error line key bar", scr)
    s.keys("Enter")
    scr = s.wait_for("Result: error shown")
    check("CR confirm" in scr and "F1 quit" in scr, "caller's key bar back", scr)


def case_windows(s):
    scr = start(s)
    s.text("ww")  # Warning box first, then Windows
    s.keys("Enter")
    scr = s.wait_for("Above")
    a_row = s.lines()[6]
    check("│AAAAAAAAAAAAAA│BBBB" in a_row, "window over window", scr)
    s.keys("Right", "Right", "Right", "Down", "Down")
    scr = s.wait_for(r"^.{22}┌─+Above", present=True)
    lines = s.lines()
    check(lines[6] == "    │" + "A" * 38 + "│", "covered text back after the move", scr)
    s.keys("Enter")  # hide the upper window
    scr = s.wait_for("Above", present=False)
    for i in range(4, 10):
        check(s.lines()[i] == "    │" + "A" * 38 + "│", "lower window intact", scr)
    s.keys("Enter")
    s.wait_for("Above")
    s.keys("F1")
    s.wait_for("Result: windows closed")
    check("AAAA" not in s.screen(), "windows left over")


def case_overflow(s):
    start(s)
    s.text("o")
    s.keys("Enter")
    out = s.wait_for("EXIT=")
    check("wi: error" in out and re.search(r"^\s+23$", out, re.M), "error text", out)
    check("EXIT=134" in out, "abnormal end", out)
    cooked(s)


def case_sigterm(s):
    start(s)
    os.kill(s.demo_pid(), 15)
    out = s.wait_for("EXIT=")
    check("EXIT=0" in out, "regular end on SIGTERM", out)
    check("Main menu" not in out, "screen not cleared", out)
    cooked(s)


def case_sigint(s):
    start(s)
    s.keys("C-c")
    out = s.wait_for("EXIT=")
    check("EXIT=130" in out, "interrupted", out)
    cooked(s)


def case_vt100(s):
    scr = start(s)
    check("┌" + "─" * 24 + "Main menu" + "─" * 24 + "┐" in scr, "framed menu", scr)
    check("│CR confirm" in scr, "key bar", scr)
    s.keys("Enter")
    s.wait_for("Columns")
    s.keys("Right", "Enter")
    s.wait_for("Result: menu item 5")
    s.keys("C-r")  # only the cursor goes back
    s.text("y")
    s.keys("Enter")
    s.wait_for("Delete the document")
    s.keys("Right", "Enter")
    s.wait_for("Result: yes")
    s.text("c")
    s.keys("Enter")
    s.wait_for("Grüße . ½ été")  # no code for the section sign: a dot


def case_characters(s):
    start(s)
    s.text("c")
    s.keys("Enter")
    scr = s.wait_for("Characters")
    check("│ Grüße   ½ été" in scr, "8-bit text in UTF-8", scr)
    s.keys("Enter")
    s.wait_for("Result: characters")


def case_fixed(s):
    start(s)
    s.text("k")
    s.keys("Enter")
    scr = s.wait_for("F3 second")
    lines = s.lines()
    check(lines[20][1:].startswith("CR confirm") and lines[20][28:].startswith("F3 second")
          and lines[20][55:].startswith("F6 fifth"), "fixed layout, line 1", scr)
    check(lines[21][28:].startswith("F4 third") and lines[22][55:].startswith("plain text"),
          "fixed layout, lines 2 and 3", scr)
    check("Additional functions" not in scr, "no pages in the fixed layout", scr)
    s.keys("F4")
    s.wait_for("key position 5")
    s.keys("F1")
    s.wait_for("key position 2")


def case_debug(s):
    scr = s.wait_for("ID:DEMOMAI")
    check(s.lines()[0].startswith("│ID:DEMOMAI G"), "debug header with the timer", scr)
    s.keys("Enter")
    s.wait_for("ID:DEMOMEN")  # the sub-menu's help id
    s.keys("F1")
    s.wait_for("ID:DEMOMAI")


CASES = {
    "menu": (case_menu, {}),
    "keybar": (case_keybar, {}),
    "field": (case_field, {}),
    "boxes": (case_boxes, {}),
    "windows": (case_windows, {}),
    "overflow": (case_overflow, {}),
    "sigterm": (case_sigterm, {}),
    "sigint": (case_sigint, {}),
    "vt100": (case_vt100, {"QUORIXUSEVT100": ""}),
    "characters": (case_characters, {}),
    "fixed": (case_fixed, {"FUNCTION_KEYS": "display_all"}),
    "debug": (case_debug, {"DEBUG": "true", "DEBUGTIMER": "TRUE"}),
}


def main():
    fn, env = CASES[CASE]
    s = Session(env)
    try:
        fn(s)
    finally:
        s.close()
    print("ok", CASE)


if __name__ == "__main__":
    main()
