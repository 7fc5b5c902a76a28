#!/usr/bin/env python3
"""textclient on a real terminal against a real alpha: one installation and
tmux server per case (tc_harness).  The text database is the fixture of
item templates only, so every label shows as its key.

Usage: tmux_textclient_test.py SRC BUILD CASE
"""
import os
import pwd
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tc_harness as h  # noqa: E402

SRC, BUILD, CASE = sys.argv[1], sys.argv[2], sys.argv[3]
TITLE = "mainmenu.dialogTitle"


def start(inst, user="demo", prefix="", cols=80, rows=24):
    """textclient as the user (SETUSER), or without a user (None) as the
    account the test runs under."""
    setuser = "SETUSER=%s" % user if user else "-u SETUSER"
    cmd = "%senv %s '%s'" % (prefix, setuser, inst.path("bin/textclient_start"))
    return h.Terminal(cmd, inst.env, cols, rows)


def past_splash(t):
    t.wait_for("Version 5.6.0.0")
    t.keys("Enter")
    return t.wait_for(r"login\.password\.lab")


def login(t, password="demo"):
    past_splash(t)
    t.keys("Enter")
    t.text(password)
    t.keys("Enter")
    return t.wait_for(r"^│mainmenu\.dialogTitle")


def ended_cleanly(t, what):
    """Exit status 0 and the terminal's modes put back."""
    code, modes = t.exit_status()
    check(code == 0, "%s: exit status %d" % (what, code))
    check("icanon" in modes and "echo" in modes, "%s: terminal modes left: %s" % (what, modes))


def quit_menu(t):
    t.keys("F1")
    t.wait_for("application.really_quit.labelString")
    t.keys("y")
    ended_cleanly(t, "quit")


def leave_list(t, kind="pdoc"):
    """From a document list back through the documents menu, then quit."""
    t.keys("F1")
    t.wait_for(r"faxdialog\.%s" % kind)
    t.keys("F1")
    t.wait_for(r"^│mainmenu\.dialogTitle")
    quit_menu(t)
    t.close()


def check(cond, what):
    if not cond:
        h.fail(what)


def logged(inst, key, times=None):
    """The key in the central log (lambda writes it a moment later)."""
    end = time.time() + h.TIMEOUT
    while True:
        log = inst.central_log()
        n = log.count(key)
        if (n > 0 if times is None else n == times) or time.time() > end:
            break
        time.sleep(0.2)
    if times is None:
        check(n > 0, "no %s in the central log:\n%s" % (key, log[-3000:]))
    else:
        check(n == times, "%s %d times in the central log, not %d:\n%s" % (key, n, times, log[-1500:]))


def case_login(inst):
    t = start(inst)
    past_splash(t)
    # The change-login right (uid 0): the dialog starts in the user field.
    row = [l for l in t.screen().split("\n") if "login.username" in l][0]
    check("<demo" in row, "user field: " + row)
    t.keys("Enter")                       # to the password field
    t.keys("F9")                          # the help of the login fields
    t.wait_for("Enter your user name and password")
    t.keys("F1")
    t.wait_for("Enter your user name and password", present=False)
    t.keys("F1")                          # back to the user name, still shown
    s = t.wait_for("<demo")
    t.keys("Enter")
    for attempt in range(3):              # three wrong passwords, the fourth right
        t.text("wrong%d" % attempt)
        t.keys("Enter")
        t.wait_for("application.wrong_password.labelString")
        t.keys("Enter")
        t.wait_for("application.wrong_password.labelString", present=False)
        t.wait_for(r"login\.password\.lab")
        if "<demo" in t.screen():
            t.keys("Enter")
    t.text("demo")
    t.keys("Enter")
    s = t.wait_for(r"^│mainmenu\.dialogTitle")
    head = s.split("\n")[0]
    check(head.index("Version 5.6.0.0") in range(28, 36), "header: " + head)
    logged(inst, "login_succeeded")
    logged(inst, "wrong_password_for_user", 3)
    quit_menu(t)
    logged(inst, "logout_succeeded")
    t.close()
    # F1 in the user field cancels: no login, status 0.
    t = start(inst)
    past_splash(t)
    t.keys("F1")
    code, _ = t.exit_status()
    check(code == 0, "cancelled login: exit %d" % code)
    t.close()


def case_retries(inst):
    t = start(inst)
    past_splash(t)
    t.keys("Enter")
    for attempt in range(4):
        t.text("bad")
        t.keys("Enter")
        t.wait_for("application.wrong_password.labelString")
        t.keys("Enter")
        if attempt < 3:
            t.wait_for(r"login\.password\.lab")
            if "<demo" in t.screen():
                t.keys("Enter")
    code, _ = t.exit_status()
    check(code == 0, "exit %d" % code)
    logged(inst, "login_failed_too_many_retries", 1)
    t.close()
    # Run level 4 admits the administrator alone: alpha answers 28 and the
    # client ends without a message.
    inst.tool("a_ctl", ["init", "0", "4", "0"], user="FAXADM")
    t = start(inst)
    past_splash(t)
    t.keys("Enter")
    t.text("demo")
    t.keys("Enter")
    code, _ = t.exit_status()
    check(code == 0, "run level 4: exit %d" % code)
    log = inst.central_log()
    check(log.count("login_succeeded") == 0, "logged in at run level 4")
    inst.tool("a_ctl", ["init", "0", "5", "0"], user="FAXADM")
    t.close()


def case_nochange(inst):
    # Without the change-login right the dialog opens in the password
    # field, F1 there ends the program; "nobody" is unknown to alpha.
    os.chmod(inst.root, 0o755)
    prefix = "setpriv --reuid=nobody --regid=nogroup --clear-groups "
    t = start(inst, prefix=prefix)
    past_splash(t)
    s = t.screen()
    check("<demo" not in s, "the user field is offered:\n" + s)
    t.keys("F1")
    code, _ = t.exit_status()
    check(code == 0, "exit %d" % code)
    t.close()
    t = start(inst, prefix=prefix)
    past_splash(t)
    t.text("x")
    t.keys("Enter")
    t.wait_for("application.user_unknown_err1.labelString")
    t.keys("Enter")
    code, _ = t.exit_status()
    check(code == 0, "unknown user: exit %d" % code)
    logged(inst, "login_failed_user_unknown", 1)
    t.close()


def case_takeover(inst):
    first = start(inst)
    login(first)

    def to_the_question():
        # A second client logging in as demo, up to the question whether
        # to take the other login over.
        t = start(inst)
        past_splash(t)
        t.keys("Enter")
        t.text("demo")
        t.keys("Enter")
        t.wait_for("application.already_logged_quest.labelString")
        return t

    # Declined: the other login stays, and the client ends with a line
    # that says why and status 1.
    second = to_the_question()
    second.keys("n")
    code, modes = second.exit_status()
    s = second.screen()
    check(code == 1 and "not logged in: demo is logged in elsewhere" in s
          and "icanon" in modes and "echo" in modes,
          "declined: exit %d, modes %s:\n%s" % (code, modes, s))
    second.close()
    second = to_the_question()
    second.keys("y")
    second.wait_for(r"^│mainmenu\.dialogTitle")
    logged(inst, "busy_user_interrupted", 1)
    # The first session learns it at its next choice.
    first.keys("Down", "Down", "Enter")
    first.wait_for("boarditem_sel.dialogTitle")
    first.keys("F1")
    first.wait_for("application.user_was_logged_out.labelString")
    first.keys("Enter")
    code, _ = first.exit_status()
    check(code == 0, "first session: exit %d" % code)
    logged(inst, "user_was_interrupted", 1)
    quit_menu(second)
    first.close()
    second.close()


def case_board(inst):
    t = start(inst)
    login(t)
    inst.tool("a_ctl", ["put_board", "0", "admin", "x" * 80], user="demo")
    t.keys("Down", "Down", "Enter")       # the board from the menu: opened anyway
    s = t.wait_for("boarditem_sel.dialogTitle")
    check("admin     : " + "x" * 66 in s, "board rows:\n" + s)
    check("│admin     : " + "x" * 14 + " " in s, "continuation row:\n" + s)
    t.keys("F1")
    # The poll before the next choice opens it once, for the change.
    s = t.wait_for("boarditem_sel.dialogTitle")
    t.keys("F1")
    t.wait_for("boarditem_sel.dialogTitle", present=False)

    def menu_moves(key, item):
        """The key in the main menu once the poll before it has run: the
        menu's cursor on the item, unless a board opened instead."""
        t.keys(key)
        h.wait_for(lambda: "boarditem_sel" in t.screen() or item in menu_cursor(t, "mainmenu."),
                   what="the menu's cursor on " + item)
    menu_moves("Down", "mainmenu.copyright")
    check("boarditem_sel" not in t.screen(), "the board opened twice")
    menu_moves("Up", "mainmenu.redboard")
    # The entry taken away: the counter moves, and the poll after the next
    # choice leaves the board closed.  New documents: the window of one
    # line sits at row 17.
    inst.tool("a_ctl", ["put_board", "0", "admin"], user="demo")
    faxid = inst.tool("a_ctl", ["mk_dok"], user="demo").stdout.split()[-1]
    inst.tool("a_ctl", ["put_bif", "2", faxid, "j"], user="demo")
    t.keys("Enter")                       # a choice: the check runs before the next one
    t.wait_for("boarditem_sel.dialogTitle")
    t.keys("F1")
    menu_moves("Down", "mainmenu.copyright")
    check("boarditem_sel" not in t.screen(), "an empty board opened")
    menu_moves("Up", "mainmenu.redboard")
    s = t.wait_for("biffcheck.new_pdoc.labelString")
    rows = s.split("\n")
    check("biffcheck.dialogTitle" in rows[16] and "biffcheck.new_pdoc" in rows[17],
          "new-document window:\n" + s)
    # A second line (a new document in the in-tray): one row higher.
    inst.tool("a_ctl", ["forward", "2", faxid, "localhost", "demo", "", "1"], user="demo")
    t.keys("Enter")
    t.wait_for("boarditem_sel.dialogTitle")
    t.keys("F1")
    s = t.wait_for("biffcheck.new_edoc.labelString")
    rows = s.split("\n")
    check("biffcheck.dialogTitle" in rows[15] and "biffcheck.new_edoc" in rows[16]
          and "biffcheck.new_pdoc" in rows[17], "two lines:\n" + s)
    inst.tool("a_ctl", ["put_bif", "2", faxid, "n"], user="demo")
    t.keys("Enter")
    t.wait_for("boarditem_sel.dialogTitle")
    t.keys("F1")
    s = t.wait_for("biffcheck.new_pdoc.labelString", present=False)
    rows = s.split("\n")
    check("biffcheck.dialogTitle" in rows[16] and "biffcheck.new_edoc" in rows[17],
          "back to one line:\n" + s)
    quit_menu(t)
    t.close()


def case_signals(inst):
    # Ctrl-C at the main menu: logged out, status 0, terminal modes back.
    t = start(inst)
    login(t)
    t.keys("C-c")
    ended_cleanly(t, "Ctrl-C")
    logged(inst, "session_ended", 1)
    t.close()
    # The tmux session killed at the main menu: the next start logs in
    # without the takeover question.
    t = start(inst)
    login(t)
    t.kill_server()
    def logged_out():
        log = inst.central_log()
        return log.rfind("session_ended") > log.rfind("login_succeeded")
    h.wait_for(logged_out, what="hang-up logout")
    t = start(inst)
    login(t)
    check("already_logged" not in t.screen(), "takeover question after a hang-up")
    quit_menu(t)
    t.close()


def case_alpha_gone(inst):
    t = start(inst)
    login(t)
    inst.stop_alpha()
    t.keys("Down", "Enter")              # the documents menu asks alpha first
    s = t.wait_for(r"a_\w+_1: RPC: ")
    check(len(re.findall(r"a_\w+_1: RPC: ", s)) == 1, "message shown more than once:\n" + s)
    t.keys("Enter")
    ended_cleanly(t, "alpha gone")
    logged(inst, "quorixasc.rpc_error", 1)
    t.close()
    t = start(inst)
    t.wait_for(r"application\.alpha_not_available\.labelString \(localhost\)")
    t.keys("Enter")
    code, _ = t.exit_status()
    check(code == 0, "exit %d" % code)
    t.close()


def case_small(inst):
    t = start(inst, cols=60, rows=20)
    code, _ = t.exit_status()
    s = t.screen()
    check(code == 1, "exit %d" % code)
    check("80x24 needed, 60x20 found" in s, "message:\n" + s)
    t.close()


def cpu_seconds(pid):
    """The processor time (user and system) that a process and its living
    descendants have used so far."""
    tick = os.sysconf("SC_CLK_TCK")
    parent, used = {}, {}
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % d) as f:
                stat = f.read()
        except OSError:
            continue
        rest = stat[stat.rindex(")") + 2:].split()
        parent[int(d)] = int(rest[1])
        used[int(d)] = int(rest[11]) + int(rest[12])
    total, todo = 0, [pid]
    while todo:
        p = todo.pop()
        total += used.get(p, 0)
        todo += [c for c, pp in parent.items() if pp == p]
    return total / tick


def case_paste(inst):
    t = start(inst)
    past_splash(t)
    # Control characters, NUL and an unknown escape sequence are swallowed.
    t.keys("C-b", "C-@", "C-x")
    t.text("\033[99~\033[1;9Z")
    t.text("x")                           # the cursor still on the first place
    s = t.wait_for("<xemo")
    row = [l for l in s.split("\n") if "login.username" in l][0]
    check(re.search(r"<xemo +>", row) is not None, "user field after control keys: " + row)
    # The client's own processor time for the whole paste, up to the Enter
    # behind it, not the wall clock, which a loaded machine stretches at
    # will: a field that did more than keep its own place for every key
    # would take many times this bound.
    began = cpu_seconds(t.pane_pid())
    t.text("p" * 10000)
    t.wait_for("<xppppppppp>")
    t.keys("Enter")
    s = t.wait_for(r"login\.password\.lab")
    took = cpu_seconds(t.pane_pid()) - began
    print("the paste: %.2f s of processor time" % took)
    check(took < 0.5, "the paste took %.2f s of processor time" % took)
    check("pppp" not in s.split("\n")[11], "the paste leaked into the password field:\n" + s)
    t.keys("F1", "F1")
    code, _ = t.exit_status()
    check(code == 0, "exit %d" % code)
    t.close()


def case_access(inst):
    # The access layer on the real alpha: a phone book "common" with one entry.
    inst.tool("a_ctl", ["put_tebu"], "common\ncommon book\nlocalhost\ndemo\n\n3f\n3f\n3f\n0\n"
              + "\n" * 10 + "\n\n", user="demo")
    inst.tool("a_ctl", ["put_tebul"], "common\nknown\nan entry\n\n12345\nn\n1\n", user="demo")
    r = subprocess.run([os.path.join(BUILD, "core/clients/ascii/app/access_probe"), "demo", "demo"],
                       env=inst.env, capture_output=True, text=True, timeout=60)
    print(r.stdout, end="")
    check(r.returncode == 0 and "FAIL" not in r.stdout, "access probe:\n" + r.stdout + r.stderr)


def case_resize(inst):
    # The terminal wiped and resized while the board is open: the choice
    # after it draws the whole screen again.
    t = start(inst)
    login(t)
    t.keys("Down", "Down", "Enter")
    t.wait_for("boarditem_sel.dialogTitle")
    t.tmux("send-keys", "-R", "-t", "0")
    t.tmux("resize-window", "-t", "0", "-x", "90", "-y", "30")
    t.wait_for(r"^│mainmenu\.dialogTitle", present=False)
    t.keys("F1")
    s = t.wait_for(r"^│mainmenu\.dialogTitle")
    check("Version 5.6.0.0" in s.split("\n")[0], "header not drawn again:\n" + s)
    quit_menu(t)
    t.close()


def open_password(t, from_main=True):
    """The password item of general data (from the main menu, or again
    from general data, where the cursor stayed on it)."""
    if from_main:
        t.keys("Enter")                   # general data
        t.wait_for(r"generaldata\.password\.lab")
        t.keys(*["Down"] * 7)
    t.keys("Enter")
    return t.wait_for(r"password\.old_passw")


def field_row(s, label):
    return [l for l in s.split("\n") if label in l][0]


def change_password(t, old, new):
    open_password(t, from_main=False)
    t.text(old)
    t.keys("Enter")
    t.wait_for(r"password\.new_passw")
    t.text(new)
    t.keys("Enter")
    t.wait_for(r"password\.password_")
    t.text(new)
    t.keys("Enter")
    t.wait_for(r"password\.dialogTitle", present=False)


def case_password(inst):
    # Logged in as demo under the name of the account the client runs as
    # (the change-login right of uid 0): the dialog names demo, whose
    # password it changes.
    if os.geteuid() == 0:
        t = start(inst, user=None)
        past_splash(t)
        t.keys("Home")
        t.text("demo")
        t.keys("Enter")
        t.text("demo")
        t.keys("Enter")
        t.wait_for(r"^│mainmenu\.dialogTitle")
    else:
        print("[  SKIPPED ] password: the login under another account's name needs uid 0 "
              "(the change-login right)")
        t = start(inst)
        login(t)
    s = open_password(t)
    # The name at the window's column 20 (over the label's long key).
    name = re.search(r"│(password\.username.*)", s).group(1)[19:29]
    check("<demo" not in s and name.startswith("demo")
          and not name.startswith(pwd.getpwuid(os.geteuid()).pw_name), "user name row:\n" + s)
    # The old password is compared exactly, letter case included; the
    # dialog stays open for another try.
    t.text("Demo")
    s = t.wait_for(r"\*\*\*\*")
    check("Demo" not in s, "the password shows:\n" + s)
    t.keys("Enter")
    t.wait_for("application.wrong_password.labelString")
    t.keys("Enter")
    t.wait_for(r"password\.old_passw")
    logged(inst, "wrong_password_for_user", 1)
    t.text("demo")
    t.keys("Enter")
    # A longer text than 20 fills the field and no more.
    s = t.wait_for(r"password\.new_passw")
    t.text("n" * 25)
    s = t.wait_for(r"\*{20}")
    check("*" * 21 not in s and "nnn" not in s, "new password field:\n" + s)
    t.keys("Enter", "Enter")              # the first ends the full field's hint
    t.wait_for(r"password\.password_")
    t.text("other")
    t.keys("Enter")
    t.wait_for("err.bad_password_retype.labelString")
    t.keys("Enter")
    # Back at the new password, the field empty; F1 at the repetition
    # goes back there too.
    s = t.wait_for(r"password\.new_passw")
    check("*" not in field_row(s, "password.new_passw"), "field not emptied:\n" + s)
    t.text("new-one")
    t.keys("Enter")
    t.wait_for(r"password\.password_")
    t.keys("F1")
    t.wait_for(r"password\.new_passw")
    t.text("new-one")
    t.keys("Enter")
    t.text("new-one")
    t.keys("Enter")
    t.wait_for(r"password\.dialogTitle", present=False)
    logged(inst, "password_change_succeeded_for", 1)
    # A second change in the same run starts from the first's new password.
    change_password(t, "new-one", "new-two")
    logged(inst, "password_change_succeeded_for", 2)
    t.keys("F1")
    t.wait_for(r"^│mainmenu\.dialogTitle")
    quit_menu(t)
    t.close()
    log = inst.central_log()
    check(not re.search("new-one|new-two|nnnn|Demo|other", log), "a password in the log:\n" + log)
    # The next login takes the new password only.
    t = start(inst)
    past_splash(t)
    t.keys("Enter")
    t.text("demo")
    t.keys("Enter")
    t.wait_for("application.wrong_password.labelString")
    t.keys("Enter")
    t.wait_for(r"login\.password\.lab")
    t.keys("Enter")
    t.text("new-two")
    t.keys("Enter")
    t.wait_for(r"^│mainmenu\.dialogTitle")
    quit_menu(t)
    t.close()


def a_user(inst):
    """demo's alpha user record: printer, company papers, priority and actions."""
    f = [x.strip() for x in inst.tool("a_ctl", ["get_user", "demo", ";"], user="demo")
         .stdout.split(";")]
    return {"printid": f[1], "papers": [int(x) for x in f[4:14]], "prio": int(f[14]),
            "actions": int(f[15], 16)}


def put_a_user(inst, printid="", prio=50, actions=0, papers=(0,) * 10):
    inst.tool("a_ctl", ["put_user"], "demo\n%s\n\n0\n" % printid
              + "".join("%d\n" % p for p in papers)
              + "%d\n%x\n0\n0\n0\n\ndemo@localhost\n\n" % (prio, actions), user="demo")


def deputy(inst, user="demo"):
    f = [x.strip() for x in inst.tool("o_ctl", ["get_user", "localhost", user, ";"])
         .stdout.split(";")]
    return f[3], f[4], f[5]


def general_data_item(t, downs):
    """From the main menu: general data, then the item `downs` below the
    first; the cursor goes back to the top afterwards (Home)."""
    t.keys("Enter")
    t.wait_for(r"generaldata\.password\.lab")
    t.keys(*(["Down"] * downs + ["Enter"]))


def back_to_main(t):
    t.wait_for(r"^│generaldata\.dialogTitle")
    t.keys("F1")
    t.wait_for(r"^│mainmenu\.dialogTitle")


def case_settings(inst):
    inst.tool("o_ctl", ["put_pr"], "lp1\nfirst printer\n8\nlocalhost\ncat\n0\n0\n")
    inst.tool("o_ctl", ["put_user"], "localhost\nother\nOther user\nlocalhost\ndemo\nn\n\n50\n")
    inst.tool("a_ctl", ["put_user"],
              "other\n\n\n0\n" + "0\n" * 10 + "50\n0\n0\n0\n0\n\nother@localhost\n\n",
              user="FAXADM")
    put_a_user(inst, prio=150, actions=0x1000)
    t = start(inst)
    login(t)
    # Priority 150 opens on "poor": Enter without a move stores 1; 99 on
    # "high" stores 75; F1 stores nothing.
    for stored, expect in ((150, 1), (99, 75), (100, 100)):
        put_a_user(inst, prio=stored, actions=0x1000)
        general_data_item(t, 5)
        t.wait_for(r"priority\.ultimate")
        t.keys("Enter")
        back_to_main(t)
        check(a_user(inst)["prio"] == expect, "priority %d stored as %d, not %d"
              % (stored, a_user(inst)["prio"], expect))
    general_data_item(t, 5)
    t.wait_for(r"priority\.ultimate")
    t.keys("Up", "F1")
    back_to_main(t)
    check(a_user(inst)["prio"] == 100, "F1 stored the priority")
    # Receive actions without a printer: mail on arrival and print on
    # arrival marked; the print bit stays clear, the high bits are kept.
    general_data_item(t, 6)
    t.wait_for(r"actions\.voiceheader")
    t.keys("Space", "Down", "Down", "Down", "Space", "Enter")
    t.wait_for("err.no_printer_for_action.labelString")
    t.keys("Enter")
    back_to_main(t)
    check(a_user(inst)["actions"] == 0x1020, "actions %x" % a_user(inst)["actions"])
    # The printer from the picker, stored with Enter.
    general_data_item(t, 4)
    t.wait_for(r"printer\.dialogTitle")
    # The window's text comes after the header line's title.
    t.wait_for(r"printer\.no_pr")
    t.keys("F5")
    t.wait_for(r"lp1 +first printer")
    t.keys("Enter")
    t.wait_for(r"printer\.printernamlp1")
    t.keys("Enter")
    back_to_main(t)
    check(a_user(inst)["printid"] == "lp1", "printer: %r" % a_user(inst)["printid"])
    # With the printer the print action is kept; the marks show what was
    # stored (mail on arrival unmarked by this Space).
    general_data_item(t, 6)
    t.wait_for(r"actions\.voiceheader")
    t.keys("Down", "Down", "Down", "Space", "Enter")
    back_to_main(t)
    check(a_user(inst)["actions"] == 0x1024, "actions %x" % a_user(inst)["actions"])
    # The deputy: "other" deputises for demo already, so demo choosing
    # other is a cycle and refused; the field opens again, emptied.
    general_data_item(t, 3)
    t.wait_for(r"alias\.dialogTitle")
    t.keys("Enter")                       # keep a copy: no
    t.wait_for(r"fkey\.select")
    t.keys("F5")
    t.wait_for(r"aliasitem_sel\.dialogTitle")
    t.keys("F2")                          # the search, on the compact key bar's F2
    t.text("other")
    t.keys("Enter")
    t.keys("F1", "Enter")
    s = t.wait_for(r"other@localhost")
    t.keys("Enter")
    t.wait_for("err.a_check_cycle.labelString")
    t.keys("Enter")
    t.wait_for(r"alias\.no_alias")
    t.keys("F1")                          # back to the yes/no choice
    t.keys("F1")                          # leaving it ends without saving
    back_to_main(t)
    check(deputy(inst) == ("", "", "N"), "deputy stored: %r" % (deputy(inst),))
    # Without the cycle the deputy is stored, with a copy kept.
    inst.tool("o_ctl", ["put_user"], "localhost\nother\nOther user\n\n\nn\n\n50\n")
    general_data_item(t, 3)
    t.wait_for(r"alias\.dialogTitle")
    t.keys("Right", "Enter")              # keep a copy: yes
    t.wait_for(r"fkey\.select")
    t.keys("F5")
    t.wait_for(r"aliasitem_sel\.dialogTitle")
    t.keys("F2")                          # the search, on the compact key bar's F2
    t.text("other")
    t.keys("Enter", "F1", "Enter")
    t.wait_for(r"other@localhost")
    t.keys("Enter")
    back_to_main(t)
    check(deputy(inst)[:2] == ("localhost", "other") and deputy(inst)[2] != "N",
          "deputy: %r" % (deputy(inst),))
    quit_menu(t)
    t.close()


def pool_doc(inst, comment, user="demo"):
    faxid = inst.tool("a_ctl", ["mk_dok"], user=user).stdout.split()[-1]
    inst.tool("a_ctl", ["put_comm", "2", faxid, comment], user=user)
    return int(faxid)


def paper_rows(s):
    """The ten slot rows of the company-paper menu: (number or None, text)."""
    rows = re.findall(r"│ (paper\.pape)(.{5}) (.{25}) │", s)
    return [(int(n) if n.strip() else None, text.strip()) for _, n, text in rows]


def case_paper(inst):
    p1, p2, gone = pool_doc(inst, "letterhead"), pool_doc(inst, "second"), pool_doc(inst, "gone")
    inst.tool("a_ctl", ["put_public", str(p1), "j"], user="demo")
    inst.tool("a_ctl", ["del_dok", "2", str(gone), "j"], user="demo")
    papers = [p1, gone] + [0] * 8
    put_a_user(inst, papers=papers)
    t = start(inst)
    login(t)
    # The slots: the standard paper with its comment; a slot whose
    # document went shows as empty but keeps its number.
    general_data_item(t, 2)
    s = t.wait_for(r"paper\.dialogTitle")
    rows = paper_rows(s)
    check(len(rows) == 10 and rows[0] == (p1, "letterhead") and rows[1][0] is None
          and rows[1][1].startswith("paper.no_paper") and rows[2][0] is None,
          "slot rows %r:\n%s" % (rows, s))
    # F6 empties the slot at once; F2 throws the change away.
    t.keys("F6")
    t.wait_for(r"paper\.pape {6}paper\.no_paper.*\n.*paper\.pape {6}paper\.no_p")
    t.keys("F2")
    back_to_main(t)
    check(a_user(inst)["papers"] == papers, "F2 stored: %r" % a_user(inst)["papers"])
    # Slot 3: F6 on an empty slot changes nothing; F5 and back from the
    # choice of documents leaves it; F5, all, the newest document fills
    # it; F3 stores.
    general_data_item(t, 2)
    t.wait_for(r"paper\.dialogTitle")
    t.keys("Down", "Down", "F6", "F5")
    t.wait_for(r"doc\.preselect\.dialogTitle")
    t.keys("F1")
    t.wait_for(r"doc\.preselect\.dialogTitle", present=False)
    check(paper_rows(t.screen())[2][0] is None, "slot 3 after F6 and back:\n" + t.screen())
    t.keys("F5")
    t.wait_for(r"doc\.preselect\.dialogTitle")
    t.keys("Down", "Enter")               # public documents: letterhead alone
    s = t.wait_for(r"paper\.paper_sel\.dialogTitle")
    check("letterhead" in s and "second" not in s, "public documents:\n" + s)
    t.keys("F1")
    t.wait_for(r"paper\.paper_sel\.dialogTitle", present=False)
    t.keys("F5")
    t.wait_for(r"doc\.preselect\.dialogTitle")
    t.keys("Enter")                       # all documents, the cursor on the newest
    t.wait_for(r"paper\.paper_sel\.dialogTitle")
    cursor_on(t, "second")
    t.keys("Enter")
    s = t.wait_for(r"paper\.pape%5d second" % p2)
    check(paper_rows(s)[2] == (p2, "second"), "slot 3:\n" + s)
    t.keys("F3")
    back_to_main(t)
    check(a_user(inst)["papers"] == [p1, gone, p2] + [0] * 7, "stored: %r" % a_user(inst)["papers"])
    # F1 on the first slot leaves without storing; Enter on the last slot
    # stores (the standard paper emptied on the way).
    general_data_item(t, 2)
    t.wait_for(r"paper\.dialogTitle")
    t.keys("F6", "F1")
    back_to_main(t)
    check(a_user(inst)["papers"][0] == p1, "F1 stored: %r" % a_user(inst)["papers"])
    general_data_item(t, 2)
    t.wait_for(r"paper\.dialogTitle")
    t.keys("F6", *["Enter"] * 10)
    back_to_main(t)
    check(a_user(inst)["papers"] == [0, gone, p2] + [0] * 7, "stored: %r" % a_user(inst)["papers"])
    quit_menu(t)
    t.close()


def cursor_line(t):
    """The list row shown in the cursor's (reverse) attribute."""
    for line in t.screen(attributes=True).split("\n"):
        if "\x1b[7m" in line:
            return re.sub(r"\x1b\[[0-9;]*m", "", line)
    return ""


def menu_cursor(t, prefix):
    """The item under the cursor (reverse video) of an open menu whose key
    begins with the prefix; "" when none shows."""
    m = re.search(r"\x1b\[(?:[0-9;]*;)?7m(%s[\w.]*\.labelString)" % re.escape(prefix),
                  t.screen(attributes=True))
    return m.group(1) if m else ""


def cursor_moves(t, key, comment, to):
    """The key in a document list with the cursor on comment: the cursor's
    row once it has left that document (it must then be on to)."""
    t.keys(key)
    row = h.wait_for(lambda: (lambda l: l if l and re.search(r" %s +│" % comment, l) is None
                              else None)(cursor_line(t)),
                     what="the cursor to leave " + comment)
    check(re.search(r" %s +│" % to, row) is not None,
          "%s from %s: the cursor on %r, not on %s" % (key, comment, row, to))


# What a number field shows in the bottom line when it refuses the value.
REFUSED_NUMBER = r"CR numerical"


def cursor_on(t, comment):
    end = time.time() + h.TIMEOUT
    while re.search(r" %s +│" % comment, cursor_line(t)) is None:
        if time.time() > end:
            h.fail("cursor not on %s: %r\n%s" % (comment, cursor_line(t), t.screen()))
        time.sleep(0.05)


def open_pool_all(t):
    t.keys("Down", "Enter")               # documents
    t.wait_for(r"faxdialog\.pdoc")
    t.keys("Down", "Enter")               # pool
    t.wait_for(r"doc\.preselect\.all")
    t.keys("Enter")                       # all


def case_doclist(inst):
    for i in range(1, 41):
        faxid = inst.tool("a_ctl", ["mk_dok"], user="demo").stdout.split()[-1]
        inst.tool("a_ctl", ["put_comm", "2", faxid, "c%02d" % i], user="demo")
    t = start(inst)
    login(t)
    open_pool_all(t)
    # The newest block of 30, the cursor on the newest document.
    cursor_on(t, "c40")
    # Home before the oldest document is loaded does nothing: Up after it
    # goes one up from where the cursor was.
    t.keys("Home")
    cursor_moves(t, "Up", "c40", "c39")
    t.keys("Down")
    cursor_on(t, "c40")
    # Up at the first loaded entry (c11) loads c01 to c10 once.
    t.keys(*["Up"] * 30)
    cursor_on(t, "c10")
    t.keys(*["Up"] * 11)                  # past c01: nothing more comes
    cursor_on(t, "c01")
    t.keys("End")
    cursor_on(t, "c40")
    t.keys("Home")
    cursor_on(t, "c01")
    # F5 exports the whole list, one line per document.
    export = inst.path("pool.txt")
    t.keys("F5")
    t.wait_for(r"browser\.exportfile")
    t.text(export)
    t.keys("Enter")
    t.wait_for(r"browser\.exportfile", present=False)
    lines = open(export).read().splitlines()
    # The user's creation mask decides the file's mode, nothing wider.
    mask = os.umask(0)
    os.umask(mask)
    mode = os.stat(export).st_mode & 0o777
    check(mode == 0o666 & ~mask, "export mode %o under umask %o" % (mode, mask))
    check(len(lines) == 40 and "c01" in lines[0] and "c40" in lines[-1],
          "export: %d lines\n%s" % (len(lines), "\n".join(lines[:3])))
    # F6: the newest block alone again; Home is refused once more.
    t.keys("F6")
    cursor_on(t, "c40")
    t.keys("Home")
    cursor_moves(t, "Up", "c40", "c39")
    t.keys("Down")
    cursor_on(t, "c40")
    # Search "c1*" from 0 lands on c10; F7 goes on to c11.
    def search(expr, start_number):
        t.keys("F4", "F1")                # the search: the compact key bar's second page, F1
        t.wait_for(r"doc\.selection\.searc<")
        t.text(expr)
        t.keys("Enter")
        t.keys("Home")                    # the number field emptied
        t.text(start_number)
        t.keys("Enter")
    search("c1*", "0")
    cursor_on(t, "c10")
    t.keys("F7")
    cursor_on(t, "c11")
    # From 35 the search starts at c35; "c?5" matches c35 there.
    search("c?5", "35")
    cursor_on(t, "c35")
    t.keys("F7")
    t.wait_for("err.regex.not_found.labelString")
    t.keys("Enter")
    # "[" is taken literally: no document holds it.
    search("c[1]", "0")
    t.wait_for("err.regex.not_found.labelString")
    t.keys("Enter")
    t.keys("F1")
    t.wait_for(r"faxdialog\.pdoc")
    t.keys("F1")
    t.wait_for(r"^│mainmenu\.dialogTitle")
    # A larger JOURNALBLK (the size itself is checked in settings_test):
    # the list goes on without a seam at the block boundary.
    inst.tool("o_ctl", ["put_config", "JOURNALBLK", "31"])
    quit_menu(t)
    t.close()
    t = start(inst)
    login(t)
    open_pool_all(t)
    cursor_on(t, "c40")
    t.keys(*["Up"] * 30)
    cursor_on(t, "c10")
    t.keys("Up")
    cursor_on(t, "c09")
    leave_list(t)


def search_mask(t, expr, start_number=None):
    """F4 on the list's compact key bar (its second page, F1), the
    expression and Enter; then the start number typed into the emptied
    field and Enter, unless None."""
    t.keys("F4", "F1")
    t.wait_for(r"doc\.selection\.searc<")
    t.text(expr)
    t.keys("Enter")
    if start_number is not None:
        t.keys("Home")
        t.text(start_number)
        t.keys("Enter")


def case_search(inst):
    # Each document with the characters taken literally comes after one
    # that the same text as a pattern would match first.
    for comment in ("axb", "a.b", "aab", "a+b", "x", "[x]"):
        pool_doc(inst, comment)
    t = start(inst)
    login(t)
    open_pool_all(t)
    cursor_on(t, re.escape("[x]"))
    for expr, found in (("a.b", "a.b"), ("a+b", "a+b"), ("[x]", "[x]"), ("a?b", "axb")):
        search_mask(t, expr, "0")
        cursor_on(t, re.escape(found))
    # A paste of 10,000 characters keeps the field's 25.
    search_mask(t, "q" * 10000)
    s = t.wait_for(r"<q{25}>")
    check("q" * 26 not in s, "expression field:\n" + s)
    t.keys("Enter")                       # the first ends the full field's hint
    # A start number that is no number, or above 2147483647, is refused
    # by its field.
    for bad in ("abc", "2147483648"):
        t.keys("Home")
        t.text(bad)
        # Typed, and the hint of the value before gone.
        h.wait_for(lambda: re.search(r"doc\.selection\.searc<%s *>" % bad, t.screen())
                   and not re.search(REFUSED_NUMBER, t.screen()), what="the start number " + bad)
        t.keys("Enter")
        s = t.wait_for(REFUSED_NUMBER + r"|err\.regex")
        check(re.search(r"doc\.selection\.searc<%s" % bad, s) and "err.regex" not in s,
              "start number %s taken:\n%s" % (bad, s))
    t.keys("Home")
    t.text("0")
    t.keys("Enter")
    t.wait_for("err.regex.not_found.labelString")
    t.keys("Enter")
    # An expression that does not compile (a backslash escapes itself).
    search_mask(t, "x\\\\", "0")
    t.wait_for("err.regex.invalid_expression.labelString")
    t.keys("Enter")
    # The list is still there and usable.
    t.keys("End")
    cursor_on(t, re.escape("[x]"))
    t.keys("Up")
    cursor_on(t, "x")
    leave_list(t)


def case_bulk(inst):
    # The English texts, for the count in the message.
    ids = []
    for name in ("b1", "b2", "b3"):
        faxid = inst.tool("a_ctl", ["mk_dok"], user="demo").stdout.split()[-1]
        inst.tool("a_ctl", ["put_comm", "2", faxid, name], user="demo")
        ids.append(faxid)
    t = start(inst)
    login(t)
    open_pool_all(t)
    cursor_on(t, "b3")
    # Without a mark the menu does not open.
    t.keys("F3")                          # marked documents, on the compact bar's F3
    t.wait_for("multiple.nothing_selected.labelString")
    t.keys("Enter")
    t.keys("Up", "Up", "Space", "Space")  # b1 and b2 marked, the cursor on b3
    cursor_on(t, "b3")
    # b2 goes away meanwhile: alpha refuses it, b1 is deleted all the same.
    inst.tool("a_ctl", ["del_dok", "2", ids[1], "j"], user="demo")
    t.keys("F3")
    s = t.wait_for(r"multiple\.function\.dialogTitle")
    check("multiple.print" in s and "multiple.cancel" not in s and "multiple.restart" not in s,
          "pool bulk menu:\n" + s)
    t.keys("Down", "Enter")               # delete
    t.wait_for("multiple.delete_quest.labelString")
    t.keys("y")
    t.wait_for("err.multiple.refused.labelString")
    t.keys("Enter")
    # The list is built anew: b3 alone, the cursor on it (the list's key
    # bar comes once it is drawn).
    t.wait_for("err.multiple.refused.labelString", present=False)
    s = t.wait_for(r"fkey\.select_multiple")
    cursor_on(t, "b3")
    check(" b1 " not in s and " b2 " not in s, "deleted documents listed:\n" + s)
    out = inst.tool("a_ctl", ["get_p_rec", ids[0]], user="demo", check=False)
    check(out.returncode != 0 or "b1" not in out.stdout, "b1 not deleted: " + out.stdout)
    leave_list(t)


def p_rec(inst, faxid):
    r = inst.tool("a_ctl", ["get_p_rec", faxid], user="demo", check=False)
    f = [x.strip() for x in r.stdout.split("\n")]
    return {"public": f[2], "status": int(f[3], 16), "comment": f[5]} if len(f) > 5 and f[0] else None


def fax_page(inst):
    """A compressed fax page (a black bar on 1728 x 2286) from a PBM of
    ours through netpbm's TIFF writer and pageconv."""
    z = inst.path("bar.Z")
    if not os.path.exists(z):
        w, hgt = 1728, 2286
        pbm, tif = inst.path("bar.pbm"), inst.path("bar.tif")
        with open(pbm, "wb") as f:
            f.write(b"P4\n%d %d\n" % (w, hgt))
            f.write(b"\xff" * (w // 8) * 400 + b"\x00" * (w // 8) * (hgt - 400))
        with open(tif, "wb") as f:
            subprocess.run(["pnmtotiff", "-g4", pbm], stdout=f, check=True, capture_output=False,
                           stderr=subprocess.DEVNULL)
        subprocess.run([os.path.join(BUILD, "core/libs/bitmap/pageconv"), tif, z], check=True,
                       capture_output=True)
    return z


def fax_doc(inst, comment, pages):
    faxid = pool_doc(inst, comment)
    for page in range(1, pages + 1):
        inst.tool("a_ctl", ["put_page", str(faxid), str(page), "0", fax_page(inst)], user="demo")
    inst.tool("a_ctl", ["put_bif", "2", str(faxid), "n"], user="demo")
    return faxid


def start_printing(inst):
    """pi with a printer lp1 of type 8 whose filter appends to a file."""
    printed = inst.path("printed")
    inst.tool("o_ctl", ["put_pi"], "localhost\nrpc\n")
    put_printer(inst, printed)
    for server in ("gamma", "pi"):
        inst.tool("l_ctl", ["startserver", server])
    return printed


def put_printer(inst, printed):
    inst.tool("o_ctl", ["put_pr"], "lp1\nfirst printer\n8\nlocalhost\ncat >> %s\n0\n0\n" % printed)


def print_sets(inst):
    """The print sets on their way: in alpha's send directory for gamma, in
    gamma's transfer directory and in pi's print directory."""
    names = []
    for d in ("gamma/s", "gamma/e", "pi/e"):
        names += ["%s/%s" % (d, n) for n in os.listdir(inst.path(d))
                  if not n.startswith(".") and n not in ("logbuch", "nohup.out")]
    return names


def printed_pages(inst, printed, expect):
    """The pages gs finds in what the filter wrote, once it holds `expect`
    and no print set is left on its way (so that a second print of the
    same request would be counted too)."""
    def count():
        if not os.path.exists(printed):
            return 0
        r = subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=bbox", printed],
                           capture_output=True, text=True)
        return r.stderr.count("%%BoundingBox") if r.returncode == 0 else -1
    # gamma hands sets on every 20 s and pi looks for them every 30 s: a
    # minute or two on a loaded machine; the bound is the latency of a
    # failure only.
    bound = 240
    end = time.time() + bound
    while (count() < expect or print_sets(inst)) and time.time() < end:
        time.sleep(0.5)
    got, left = count(), print_sets(inst)
    check(got >= expect and not left,
          "after %d s %d of %d pages printed, print sets still on their way: %r"
          % (bound, got, expect, left))
    return got


def choose_lp1(t, what="the printer picker"):
    """F5 in the print dialog's printer field: lp1 from the picker."""
    t.keys("F5")
    h.wait_for(lambda: re.search(r"lp1 +first printer", t.screen()), what=what)
    t.keys("Enter")
    t.wait_for(r"work\.printername\.llp1")


def print_fields(t, *steps):
    """The page and copy fields of the print dialog: each step a text
    typed into the emptied field and Enter, or None for Enter alone."""
    for step in steps:
        if step is not None:
            t.keys("Home")
            t.text(step)
        t.keys("Enter")


def case_print(inst):
    printed = start_printing(inst)
    three = fax_doc(inst, "three", 3)
    pool_doc(inst, "empty")
    t = start(inst)
    login(t)
    open_pool_all(t)
    cursor_on(t, "empty")
    # A document without pages is not printed.
    t.keys("Enter")
    t.wait_for(r"docwork\.function\.dialogTitle")
    t.keys("Enter")                       # print
    t.wait_for("err.empty_document.labelString")
    t.keys("Enter", "F1")
    t.keys("Up")
    cursor_on(t, "three")
    t.keys("Enter")
    t.wait_for(r"docwork\.function\.dialogTitle")
    t.keys("Enter")
    # Without a default printer Enter stays on the printer field.
    t.wait_for(r"work\.print\.dialogTitle")
    t.wait_for(r"work\.no_printer")
    t.keys("Enter")
    choose_lp1(t, "F5 after Enter on the empty printer field")
    t.keys("Enter")
    # Pages 1 to 2, two copies; a last page below the first and 0 copies
    # are refused by their fields.
    print_fields(t, None, "0", "2", "0", "2")
    t.wait_for("notify.print_document.labelString")
    t.keys("Enter")
    pages = printed_pages(inst, printed, 4)
    check(pages == 4, "pages printed: %d" % pages)
    # A printer removed while the dialog is open: the print error.
    t.keys("Enter")
    t.wait_for(r"work\.print\.dialogTitle")
    choose_lp1(t)
    inst.tool("o_ctl", ["del_pr", "lp1"])
    t.keys("Enter")
    print_fields(t, None, None, None)
    t.wait_for("err.print_document.labelString")
    t.keys("Enter")
    put_printer(inst, printed)
    # F2 in the list: the journal of the pool on lp1, one page more; the
    # journal document is gone again.
    t.keys("F1")
    t.wait_for(r"pdocitem_sel")
    t.keys("F2")
    t.wait_for(r"lp1 +first printer")
    t.keys("Enter")
    t.wait_for(r"printeritem_sel", present=False)
    pages = printed_pages(inst, printed, 5)
    check(pages == 5, "pages after the journal: %d" % pages)
    t.keys("F6")
    cursor_on(t, "empty")
    s = t.screen()
    check(len(re.findall(r"│ +\d+ demo ", s)) == 2, "the journal document stayed:\n" + s)
    check(p_rec(inst, str(three + 2)) is None, "journal document %d left" % (three + 2))
    leave_list(t)


def other_user(inst):
    """A second alpha user "other" (password "other")."""
    inst.tool("o_ctl", ["put_user"], "localhost\nother\nOther user\n\n\nn\n\n50\n")
    inst.tool("a_ctl", ["put_user"],
              "other\n\n\n0\n" + "0\n" * 10 + "50\n0\n0\n0\n0\n\nother@localhost\n\n",
              user="FAXADM")
    inst.tool("a_ctl", ["cha_pw", "other", "adm-secret", "other"], user="FAXADM")


def listing(inst, user, password, command):
    """An a_ctl block listing of all documents under a login of its own."""
    lid = inst.tool("a_ctl", ["login", password], user=user).stdout.split()[0]
    try:
        return inst.tool("a_ctl", [command, lid, "0", "0", "0"], user=user).stdout
    finally:
        inst.tool("a_ctl", ["logout", lid], user=user, check=False)


def case_route(inst):
    other_user(inst)
    inst.tool("o_ctl", ["put_group", "GR1", "group one"])
    inst.tool("o_ctl", ["put_groupl"], "GR1\nlocalhost\nother\n")
    pool_doc(inst, "routed")
    t = start(inst)
    login(t)
    open_pool_all(t)
    cursor_on(t, "routed")
    t.keys("Enter")
    t.wait_for(r"docwork\.function\.dialogTitle")
    # To a user's in-tray: the user from the picker.
    t.keys("Down", "Down", "Enter")       # print -> comment, route
    t.wait_for(r"work\.route\.which_document_pool")
    t.keys("Enter")                       # as received document
    t.wait_for(r"work\.route\.user_or_group")
    t.keys("Enter")                       # to a user
    t.wait_for(r"useritem_sel\.dialogTitle")
    t.keys("F2")                          # the search, on the compact key bar's F2
    t.text("other")
    t.keys("Enter", "F1", "Enter")
    t.wait_for("notify.forward_user.labelString")
    t.keys("Enter")
    # To a group, into the members' pools.
    t.wait_for(r"docwork\.function\.dialogTitle")
    t.keys("Enter")                       # the cursor stayed on route
    t.wait_for(r"work\.route\.which_document_pool")
    t.keys("Down", "Enter")               # as pool document
    t.wait_for(r"work\.route\.user_or_group")
    t.keys("Down", "Enter")               # to a group
    t.wait_for(r"GR1 +group one")
    t.keys("Enter")
    t.wait_for("notify.forward_group.labelString")
    t.keys("Enter")
    t.keys("F1")
    t.wait_for(r"pdocitem_sel")
    leave_list(t)
    check("routed" in listing(inst, "other", "other", "get_eb"), "not in other's in-tray")
    check("routed" in listing(inst, "other", "other", "get_pb"), "not in other's pool")


def send_job(inst, pool, comment):
    record = ("0\ndemo\n100\n0\n0\n%s\n\n\nn\n\n0\n0\n\n0\n3\n0\n\n0815\n1\n0\n" % comment)
    return int(inst.tool("a_ctl", ["sende"], "%d\n%s" % (pool, record), user="demo").stdout)


def errstat(inst, job):
    r = inst.tool("a_ctl", ["get_s_rec", str(job), ";"], user="demo", check=False)
    f = r.stdout.split(";")
    return int(f[13]) if r.returncode == 0 and len(f) > 13 else None


def case_sendjobs(inst):
    pool = fax_doc(inst, "to send", 1)
    jobs = [send_job(inst, pool, "j%d" % i) for i in (1, 2, 3)]
    inst.tool("a_ctl", ["write_log", "y"])    # alpha's own log, for the order of the calls
    t = start(inst)
    login(t)
    t.keys("Down", "Enter")               # documents
    t.wait_for(r"faxdialog\.sdoc")
    t.keys("Down", "Down", "Enter")       # send list
    t.wait_for(r"doc\.preselect\.all")
    t.keys("Enter")
    cursor_on(t, "j3")
    # Cancel, then restart, the newest job from its menu.
    t.keys("Enter")
    t.wait_for(r"docwork\.function\.dialogTitle")
    t.keys(*["Down"] * 5, "Enter")        # print -> comment, route, log, restart, cancel
    t.wait_for("notify.cancel_transmission.labelString")
    t.keys("Enter")
    check(errstat(inst, jobs[2]) == 4, "cancelled job: errstat %r" % errstat(inst, jobs[2]))
    t.keys("Up", "Enter")
    t.wait_for("notify.restart_transmission.labelString")
    t.keys("Enter")
    check(errstat(inst, jobs[2]) == 0, "restarted job: errstat %r" % errstat(inst, jobs[2]))
    t.keys("F1")
    cursor_on(t, "j3")
    # The bulk menu of the send list has five items; deleting the marked
    # jobs cancels each before it is deleted.
    t.keys("Up", "Up", "Space", "Space")
    cursor_on(t, "j3")
    t.keys("F3")                          # marked documents, on the compact bar's F3
    s = t.wait_for(r"multiple\.function\.dialogTitle")
    check(all(k in s for k in ("multiple.unset_bif", "multiple.delete", "multiple.print",
                               "multiple.cancel", "multiple.restart")), "send bulk menu:\n" + s)
    t.keys("Down", "Enter")               # delete
    t.wait_for("multiple.delete_quest.labelString")
    t.keys("y")
    t.wait_for(r"sdocitem_sel")
    cursor_on(t, "j3")
    check(errstat(inst, jobs[0]) is None and errstat(inst, jobs[1]) is None
          and errstat(inst, jobs[2]) == 0, "jobs left: %r" % [errstat(inst, j) for j in jobs])
    log = open(inst.path("alpha/logbuch"), errors="replace").read()
    for job in jobs[:2]:
        cancel = log.rfind("a_cancel_s (%d)" % job)
        delete = log.find("a_del_dok (S", cancel)
        check(cancel >= 0 and delete > cancel,
              "job %d not cancelled before its delete:\n%s" % (job, log[-3000:]))
    leave_list(t, "sdoc")


def journal_print(t):
    """F2 in a list: the journal on lp1."""
    t.keys("F2")
    t.wait_for(r"lp1 +first printer")
    t.keys("Enter")
    t.wait_for(r"printeritem_sel", present=False)


def case_journal(inst):
    # alpha takes no job above one page here.
    inst.tool("o_ctl", ["put_config", "PR_PAG_LIM", "1"])
    printed = start_printing(inst)
    # 110 entries and the two header lines fill the 112 lines of a page:
    # one page, as the journal leaves itself out of the pool's list.
    for i in range(108):
        pool_doc(inst, "e%03d" % i)
    two = fax_doc(inst, "two pages", 2)
    pool_doc(inst, "last")
    t = start(inst)
    login(t)
    open_pool_all(t)
    cursor_on(t, "last")
    journal_print(t)
    # One entry more starts page 2, printed as a job of its own: three
    # pages in all (four if a journal listed itself, two without page 2).
    pool_doc(inst, "more")
    t.keys("F6")
    cursor_on(t, "more")
    journal_print(t)
    pages = printed_pages(inst, printed, 3)
    check(pages == 3, "pages of the journals of 110 and 111 entries: %d" % pages)
    check("err.a_print_journal" not in t.screen(), "journal refused:\n" + t.screen())
    # alpha's refusal of a job above its limit is the print error.
    t.keys("Up")
    cursor_on(t, "last")
    t.keys("Up")
    cursor_on(t, "two pages")
    t.keys("Enter")
    t.wait_for(r"docwork\.function\.dialogTitle")
    t.keys("Enter")
    t.wait_for(r"work\.print\.dialogTitle")
    choose_lp1(t)
    t.keys("Enter")
    print_fields(t, None, None, None)
    t.wait_for("err.print_document.labelString")
    t.keys("Enter", "F1")
    t.wait_for(r"pdocitem_sel")
    check(p_rec(inst, str(two)) is not None, "the document went")
    leave_list(t)


def case_functions(inst):
    faxid = inst.tool("a_ctl", ["mk_dok"], user="demo").stdout.split()[-1]
    inst.tool("a_ctl", ["put_comm", "2", faxid, "d1"], user="demo")
    inst.tool("a_ctl", ["put_bif", "2", faxid, "j"], user="demo")
    check(p_rec(inst, faxid)["status"] >> 30 & 1, "not new: %r" % p_rec(inst, faxid))
    t = start(inst)
    login(t)
    open_pool_all(t)
    cursor_on(t, "d1")
    t.keys("Enter")
    t.wait_for(r"docwork\.function\.dialogTitle")
    # New: the read item is offered (the cursor on it); in "all" the entry
    # is changed in place.
    t.keys("Enter")
    h.wait_for(lambda: not p_rec(inst, faxid)["status"] >> 30 & 1,
               what="the entry marked read")
    # The cursor moved on to print; comment "seen" below it.
    t.keys("Down", "Enter")
    t.wait_for(r"work\.comment\.dialogTitle")
    t.keys("Home")
    t.text("seen")
    t.keys("Enter")
    t.wait_for(r"work\.comment\.dialogTitle", present=False)
    check(p_rec(inst, faxid)["comment"] == "seen", "comment: %r" % p_rec(inst, faxid))
    # Public and back within one visit: the entry stays in the list (the
    # cursor moves over route, journal, send, insert and delete pages to
    # public).
    t.keys(*["Down"] * 6, "Enter")
    t.wait_for("notify.toggle_public_setpublic.labelString")
    t.keys("Enter")
    check(p_rec(inst, faxid)["public"] == "J", "public: %r" % p_rec(inst, faxid))
    t.keys("Enter")
    t.wait_for("notify.toggle_public_setprivate.labelString")
    t.keys("Enter")
    t.keys("F1")
    cursor_on(t, "seen")
    check(p_rec(inst, faxid)["public"] == "N", "public: %r" % p_rec(inst, faxid))
    # Made public and left: in the list of all documents the entry stays,
    # changed in place.
    t.keys("Enter")
    t.wait_for(r"docwork\.function\.dialogTitle")
    t.keys(*["Down"] * 7, "Enter")        # print -> comment, route, journal, send, insert, delete pages, public
    t.wait_for("notify.toggle_public_setpublic.labelString")
    t.keys("Enter", "F1")
    cursor_on(t, "seen")
    check(p_rec(inst, faxid)["public"] == "J", "public: %r" % p_rec(inst, faxid))
    # The read item is not offered for a document that is not new: the
    # menu opens on print.
    t.keys("Enter")
    t.wait_for(r"docwork\.function\.dialogTitle")
    t.keys("Down", "Enter")               # comment, below print
    t.wait_for(r"work\.comment\.dialogTitle")
    t.keys("F1")
    # Delete: declined sends nothing, confirmed removes the entry.
    t.keys(*["Down"] * 8, "Enter")        # comment -> route, journal, send, insert, delete pages, public, duplicate, delete
    t.wait_for("work.delete_document_quest.labelString")
    t.keys("n")
    t.wait_for("work.delete_document_quest.labelString", present=False)
    t.keys("Enter")
    # Asked again, or back in the list if the document went after all.
    t.wait_for(r"work\.delete_document_quest|fkey\.select_multiple")
    check(p_rec(inst, faxid) is not None, "deleted though declined")
    t.keys("y")
    t.wait_for("work.delete_document_quest.labelString", present=False)
    s = t.wait_for(r"fkey\.select_multiple")   # the list's key bar: the list is drawn
    check(" seen " not in s, "deleted entry listed:\n" + s)
    check(p_rec(inst, faxid) is None, "not deleted: %r" % p_rec(inst, faxid))
    leave_list(t)


def case_stale(inst):
    # Another client deletes the document while its menu is open: the
    # action's message, and the entry leaves the list; the other stays.
    ids = [inst.tool("a_ctl", ["mk_dok"], user="demo").stdout.split()[-1] for _ in range(2)]
    for faxid, comment in zip(ids, ("gone1", "kept2")):
        inst.tool("a_ctl", ["put_comm", "2", faxid, comment], user="demo")
    t = start(inst)
    login(t)
    open_pool_all(t)
    cursor_on(t, "kept2")                 # the newest last
    t.keys("Up")
    cursor_on(t, "gone1")
    t.keys("Enter")
    t.wait_for(r"docwork\.function\.dialogTitle")
    inst.tool("a_ctl", ["del_dok", "2", ids[0], "j"], user="demo")
    t.keys("Down", "Enter")               # print -> comment
    t.wait_for(r"work\.comment\.dialogTitle")
    t.keys("Home")
    t.text("late")
    t.keys("Enter")
    t.wait_for("err.a_change_comment.labelString")
    t.keys("Enter", "F1")
    t.wait_for(r"pdocitem_sel")
    s = t.wait_for(r" kept2 +│")
    check(" gone1 " not in s, "the deleted document is still listed:\n" + s)
    check(p_rec(inst, ids[1])["comment"] == "kept2", "the other document was touched")
    leave_list(t)


def key_bar(t):
    return "\n".join(t.screen().split("\n")[-5:])


def offered(t, label):
    return re.search(r"(CR|F\d) %s" % re.escape(label[:18]), key_bar(t)) is not None


def press(t, label):
    """The key the key bar shows for the label; its compact layout numbers
    the offered keys anew and pages through the rest."""
    end = time.time() + h.TIMEOUT
    pages = 0
    while True:
        bar = key_bar(t)
        m = re.search(r"(CR|F\d) %s" % re.escape(label[:18]), bar)
        if m:
            t.keys("Enter" if m.group(1) == "CR" else m.group(1))
            return
        more = re.search(r"(F\d) Additional functions", bar)
        if more and pages < 4:
            pages += 1
            t.keys(more.group(1))
            h.wait_for(lambda: key_bar(t) != bar, what="the key bar's next page")
            continue
        if time.time() > end:
            h.fail("no key %s on the bar:\n%s" % (label, bar))
        time.sleep(0.05)


def menu_to(t, key):
    """Down in the open menu whose items begin like the key until the
    cursor is on the key (menus wrap), each Down once the cursor has moved
    for the one before."""
    prefix = key.split(".")[0] + "."
    for _ in range(16):
        now = h.wait_for(lambda: menu_cursor(t, prefix), what="the cursor of the %s menu" % prefix)
        if now == key:
            return
        t.keys("Down")
        h.wait_for(lambda: menu_cursor(t, prefix) not in ("", now),
                   what="the menu cursor to move on from " + now)
    h.fail("no item %s:\n%s" % (key, t.screen()))


def cursor_to(t, text, key="Up"):
    """Up or Down in the list until the cursor is on the row that ends with
    the text (towards the row when it shows, else the key), each key once
    the cursor has moved for the one before."""
    row_of = r" %s +│" % re.escape(text)
    for _ in range(40):
        row = h.wait_for(lambda: cursor_line(t), what="the list's cursor")
        if re.search(row_of, row):
            return
        lines = [re.sub(r"\x1b\[[0-9;]*m", "", l) for l in t.screen(attributes=True).split("\n")]
        if row in lines and any(re.search(row_of, l) for l in lines):
            wanted = next(i for i, l in enumerate(lines) if re.search(row_of, l))
            key = "Up" if wanted < lines.index(row) else "Down"
        t.keys(key)
        h.wait_for(lambda: cursor_line(t) not in ("", row), what="the cursor to leave " + row)
    h.fail("cursor not on %s:\n%s" % (text, t.screen()))


def doc_rows(s):
    """The rows of the document list on the screen."""
    return re.findall(r"^│( +\d+ \S+ .*?) *│$", s, re.M)


# The document lists of the refusals: the item of the documents menu and
# the preselection.
DOC_LISTS = {"pool": ("faxdialog.pdoc", "doc.preselect.all"),
             "public": ("faxdialog.pdoc", "doc.preselect.public"),
             "send": ("faxdialog.sdoc", "doc.preselect.all")}

# What follows the menu item up to alpha's answer.
def print_on_lp1(t):
    t.wait_for(r"work\.print\.dialogTitle")
    choose_lp1(t)
    t.keys("Enter")
    print_fields(t, None, None, None)


def comment_late(t):
    t.wait_for(r"work\.comment\.dialogTitle")
    t.keys("Home")
    t.text("late")
    t.keys("Enter")


def route_to_gr0(t):
    t.wait_for(r"work\.route\.which_document_pool")
    t.keys("Enter")                       # as received document
    t.wait_for(r"work\.route\.user_or_group")
    t.keys("Down", "Enter")               # to a group
    t.wait_for(r"GR0 +no members")
    t.keys("Enter")


def confirm_delete(t):
    t.wait_for("work.delete_document_quest.labelString")
    t.keys("y")


def case_refusals(inst):
    # Each document action that alpha refuses: its message, and the list
    # shows what alpha holds: the same rows, or without the document when
    # alpha no longer has it.
    other_user(inst)
    theirs = pool_doc(inst, "theirs", user="other")
    inst.tool("a_ctl", ["put_public", str(theirs), "j"], user="other")
    page = page_file(inst, "page.z", 64, 32, [(0, 0, 7, 7)])
    two = int(pool_document(inst, "two pages", [(0, page), (0, page)]))
    gone = pool_doc(inst, "gone")
    inst.tool("a_ctl", ["put_bif", "2", str(gone), "j"], user="demo")
    idle, dropped = send_job(inst, two, "idle"), send_job(inst, two, "dropped")
    inst.tool("o_ctl", ["put_config", "PR_PAG_LIM", "1"])   # alpha prints one page a job
    put_printer(inst, inst.path("printed"))
    inst.tool("o_ctl", ["put_group", "GR0", "no members"])

    def deleted_meanwhile():
        inst.tool("a_ctl", ["del_dok", "2", str(gone), "j"], user="demo")

    def job_gone_meanwhile():
        inst.tool("a_ctl", ["cancel_s", str(dropped)], user="demo")
        inst.tool("a_ctl", ["del_dok", "0", str(dropped), "j"], user="demo")

    def stored(which, faxid):
        return errstat(inst, faxid) if which == "send" else p_rec(inst, str(faxid))

    # list, document, its number, item, what alpha is told meanwhile (None:
    # nothing), the keys up to the request, the message
    cases = [
        ("pool", "gone", gone, "docwork.read", deleted_meanwhile, None, "err.a_unset_bif"),
        # a job of two pages above alpha's limit of one
        ("pool", "two pages", two, "docwork.print", None, print_on_lp1, "err.print_document"),
        # a group without members: nobody to route to
        ("pool", "two pages", two, "docwork.route", None, route_to_gr0, "err.forward_group"),
        # another user's document, public: demo may read it, not change it
        ("public", "theirs", theirs, "docwork.comment", None, comment_late,
         "err.a_change_comment"),
        ("public", "theirs", theirs, "docwork.make_private", None, None, "err.toggle_public"),
        ("public", "theirs", theirs, "docwork.delete", None, confirm_delete,
         "err.delete_complete_document"),
        # a job that waits has nothing to restart; one cancelled and deleted
        # by another client meanwhile cannot be cancelled
        ("send", "idle", idle, "docwork.restart_transmission", None, None,
         "err.restart_transmission"),
        ("send", "dropped", dropped, "docwork.cancel_transmission", job_gone_meanwhile, None,
         "err.cancel_transmission"),
    ]
    t = start(inst)
    login(t)
    t.keys("Down", "Enter")
    t.wait_for(r"faxdialog\.pdoc")
    for which, comment, faxid, item, meanwhile, keys, message in cases:
        what = "%s of %s" % (item, comment)
        entry, preselection = DOC_LISTS[which]
        menu_to(t, entry + ".labelString")
        t.keys("Enter")
        menu_to(t, preselection + ".labelString")
        t.keys("Enter")
        t.wait_for(r"fkey\.select_multiple")
        cursor_to(t, comment)
        before = doc_rows(t.screen())      # the rows drawn with the cursor's
        record = stored(which, faxid)
        if item == "docwork.restart_transmission":
            check(record == 0, "the job idle does not wait: errstat %r" % record)
        open_functions(t, comment)
        if meanwhile:
            meanwhile()
        menu_to(t, item + ".labelString")
        t.keys("Enter")
        if keys:
            keys(t)
        t.wait_for(message + ".labelString")
        t.keys("Enter", "F1")
        # The list's key bar comes once the list has taken alpha's answer.
        after = doc_rows(t.wait_for(r"fkey\.select_multiple"))
        left = [r for r in before if not re.search(r" %s$" % comment, r)] if meanwhile else before
        check(after == left, "%s: the list\n%s\nnot\n%s" % (what, "\n".join(after), "\n".join(left)))
        check(meanwhile or stored(which, faxid) == record,
              "%s: %r became %r" % (what, record, stored(which, faxid)))
        t.keys("F1")
        t.wait_for(r"faxdialog\.pdoc")
    t.keys("F1")
    t.wait_for(r"^│mainmenu\.dialogTitle")
    quit_menu(t)
    t.close()


def leave_pool(t):
    """From the pool list out of the client."""
    t.keys("F1")
    t.wait_for(r"faxdialog\.pdoc")
    t.keys("F1")
    t.wait_for(r"^│mainmenu\.dialogTitle")
    quit_menu(t)
    t.close()


def page_file(inst, name, width, height, black):
    """A stored fax page (compressed page bitmap) with the black
    rectangles (x0, y0, x1, y1) given."""
    stride = (width + 7) // 8
    rows = bytearray(stride * height)
    for x0, y0, x1, y1 in black:
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                rows[y * stride + x // 8] |= 1 << (x % 8)
    raw = width.to_bytes(4, "big") + height.to_bytes(4, "big") + bytes(rows) + bytes(4)
    z = subprocess.run([os.path.join(BUILD, "core/libs/base/qxcompress")], input=raw,
                       capture_output=True, check=True).stdout
    path = inst.path(name)
    with open(path, "wb") as f:
        f.write(z)
    return path


def pool_document(inst, comment, pages):
    """A pool document with the pages (page code, file) in order."""
    faxid = inst.tool("a_ctl", ["mk_dok"], user="demo").stdout.split()[-1]
    for n, (code, path) in enumerate(pages, 1):
        inst.tool("a_ctl", ["put_page", faxid, str(n), str(code), path], user="demo")
    inst.tool("a_ctl", ["put_comm", "2", faxid, comment], user="demo")
    return faxid


def cells(line):
    """The characters of a captured line and whether each is reversed."""
    out, reverse, i = [], False, 0
    while i < len(line):
        m = re.match(r"\x1b\[([0-9;]*)m", line[i:])
        if m:
            codes = m.group(1).split(";") if m.group(1) else ["0"]
            for c in codes:
                if c in ("0", ""):
                    reverse = False
                elif c == "7":
                    reverse = True
                elif c == "27":
                    reverse = False
            i += m.end()
            continue
        out.append((line[i], reverse))
        i += 1
    return out


def view_rows(t):
    """The reversed cells of the viewer's rows (screen rows 3 to 19) as
    strings of "#" (black) and "." (white)."""
    # -N keeps the trailing blanks, whose attribute tells black from white.
    lines = t.tmux("capture-pane", "-p", "-e", "-N", "-t", "0").split("\n")
    reverse = False
    rows = []
    for l in lines[2:19]:
        c = cells(("\x1b[7m" if reverse else "") + l)
        rows.append("".join("#" if r else "." for _, r in c)[:80])
        # The attribute carries over the line end.
        for m in re.finditer(r"\x1b\[([0-9;]*)m", l):
            codes = m.group(1).split(";") if m.group(1) else ["0"]
            for code in codes:
                reverse = True if code == "7" else False if code in ("0", "27") else reverse
    return rows
    return ["".join("#" if r else "." for _, r in cells(l))[:80] for l in lines[2:19]]


def wait_view(t, test, what):
    end = time.time() + h.TIMEOUT
    while True:
        rows = view_rows(t)
        if test(rows):
            return rows
        if time.time() > end:
            h.fail("%s:\n%s\n%r" % (what, "\n".join(rows), t.screen(attributes=True)[:1500]))
        time.sleep(0.1)


def open_functions(t, comment):
    cursor_on(t, comment)
    t.keys("Enter")
    t.wait_for(r"docwork\.function\.dialogTitle")


# From print (the first item of a pool document that is not new).
EXPORT_DOWNS, DISPLAY_DOWNS = 10, 12


def case_pages(inst):
    rect = page_file(inst, "rect.z", 1728, 2286, [(0, 0, 799, 399)])
    text = inst.path("text.txt")
    with open(text, "wb") as f:
        f.write(b"first line\x1b[2J\x07\x00end\n" + b"L" * 10000 + b"\nlast line\n")
    pool_document(inst, "p2", [(0, rect)])
    pool_document(inst, "p1", [(0, rect), (4, text)])
    t = start(inst)
    login(t)
    open_pool_all(t)
    # The text pages: control bytes as blanks, the long line wrapped.
    open_functions(t, "p1")
    t.keys(*["Down"] * DISPLAY_DOWNS, "Enter")
    s = t.wait_for(r"docwork\.graphic_display\.")
    t.keys("Up", "Enter")
    s = t.wait_for("first line")
    row = [l for l in s.split("\n") if "first line" in l][0]
    check("first line [2J" in row and "end" in row, "text row: " + row)
    check(s.count("L" * 70) >= 3, "long line not wrapped:\n" + s)
    t.keys("F1")
    t.wait_for(r"docwork\.function\.dialogTitle")
    # The fax page in cells at 1:2 (the menu still on its display item):
    # the rectangle fills the view.
    t.keys("Enter")
    t.wait_for(r"docwork\.graphic_display\.")
    t.keys("Enter")
    t.wait_for(r"\(1:2\)   0 ")
    wait_view(t, lambda r: all(x == "#" * 80 for x in r), "1:2 not all black")
    # 1:8, shifted by a view: 100 pixels of black, 20 of them in view.
    t.keys("-", "-", "Space")
    wait_view(t, lambda r: all(x == "#" * 20 + "." * 60 for x in r), "1:8 shifted")
    t.keys("Home")
    wait_view(t, lambda r: all(x == "#" * 80 for x in r), "home")
    t.keys("+")
    t.wait_for(r"\(1:4\)")
    # F5 turns the page: at 1:4 the rectangle (now 100 x 200) sits at the
    # right edge, the view at the left is white.
    t.keys("F5")
    t.wait_for(r"\(1:4\)  90 ")
    wait_view(t, lambda r: all(x == "." * 80 for x in r), "turned page not white on the left")
    t.keys("F1")
    t.wait_for(r"docwork\.function\.dialogTitle")
    t.keys("F1")
    # The next document comes up turned as well.
    cursor_on(t, "p1")
    t.keys("Up")
    open_functions(t, "p2")
    t.keys(*["Down"] * DISPLAY_DOWNS, "Enter")
    t.wait_for(r"docwork\.graphic_display\.")
    t.keys("Enter")
    s = t.wait_for(r"\(1:2\)  90 ")
    # On the compact bar (one page: no paging keys) F2 turns back.
    check("F2 fkey.rot-90" in s, "key bar:\n" + s)
    t.keys("F2")
    t.wait_for(r"\(1:2\)   0 ")
    t.keys("F1")
    t.wait_for(r"docwork\.function\.dialogTitle")
    t.keys("F1")
    # Export: Group 4 TIFF and EPS of page 1; page 2 holds no image; a
    # directory is refused and the name asked again.
    t.keys("Down")
    open_functions(t, "p1")

    def export(type_downs, page, name, downs=0):
        t.keys(*["Down"] * downs, "Enter")
        t.wait_for(r"work\.export_file\.type\.dialogTitle")
        t.keys(*["Down"] * type_downs, "Enter")
        t.keys("Home")                    # the page field emptied
        t.text(page)
        t.keys("Enter")
        t.keys("Home")                    # the name field emptied
        t.text(name)
        t.keys("Enter")

    # Every type once: TIFF in five codings, EPS in three forms, XBM.
    codings = {1: "None", 2: "CCITT RLE", 3: "PackBits",
               4: "CCITT Group 3", 5: "CCITT Group 4"}
    for kind in range(1, 10):
        name = inst.path("p%d.%s" % (kind, "tif" if kind <= 5 else "eps" if kind <= 8 else "xbm"))
        export(kind - 1, "1", name, EXPORT_DOWNS if kind == 1 else 0)
        t.wait_for("notify.export_done.labelString")
        t.keys("Enter")
        t.wait_for("notify.export_done.labelString", present=False)
        if kind <= 5:
            info = subprocess.run(["tiffinfo", name], capture_output=True, text=True).stdout
            check("Compression Scheme: %s\n" % codings[kind] in info and "Image Width: 1728" in info,
                  "tiffinfo of type %d:\n%s" % (kind, info))
        elif kind <= 8:
            gs = subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=nullpage",
                                 name], capture_output=True, text=True)
            check(gs.returncode == 0, "gs of type %d: %d %s" % (kind, gs.returncode, gs.stderr))
        else:
            first = open(name).readline()
            check(re.match(r"#define \w+_width 1728$", first), "xbm: " + first)
    # A page above the count is refused by its field.
    t.keys("Enter")
    t.wait_for(r"work\.export_file\.type\.dialogTitle")
    t.keys("Enter")
    t.keys("Home")
    t.text("3")
    t.keys("Enter")
    s = t.wait_for(REFUSED_NUMBER)
    check(re.search(r"<3 *>", s) is not None, "page 3 of 2 taken:\n" + s)
    t.keys("F2")
    t.wait_for(r"docwork\.function\.dialogTitle")
    export(0, "2", inst.path("t.tif"))
    t.wait_for("err.export_file.no_graphic_data.labelString")
    t.keys("Enter")
    t.keys("F1", "F1", "F1")
    t.wait_for(r"docwork\.function\.dialogTitle")
    check(not os.path.exists(inst.path("t.tif")), "text page exported")
    export(4, "1", inst.root)
    t.wait_for("err.export_file.bad_export.labelString")
    t.keys("Enter")
    t.wait_for(r"work\.export_file\.name")
    t.keys("F2")
    t.wait_for(r"docwork\.function\.dialogTitle")
    t.keys("F1")
    leave_pool(t)


def case_paging(inst):
    # Every page of a document in both viewers, forward to the last and
    # back to the first: the fax viewer on the fax pages, the text viewer on
    # the text pages, each skipping the other kind.  A fax page n is black
    # in its first 20 n pixels (10 n cells at 1:2), a text page says its
    # number.
    def page(kind, n):
        if kind == "f":
            return (0, page_file(inst, "f%d.z" % n, 200, 100, [(0, 0, 20 * n - 1, 99)]))
        path = inst.path("t%d.txt" % n)
        with open(path, "w") as f:
            f.write("text page %d\n" % n)
        return (4, path)

    def fax_shown(n):
        wait_view(t, lambda r: all(x == "#" * 10 * n + "." * (80 - 10 * n) for x in r),
                  "fax page %d not shown" % n)

    def text_shown(n):
        t.wait_for(r"text page %d\b" % n)

    # the pages (f fax, t text); per viewer its submenu keys, the pages it
    # shows in order, and how a page is seen
    viewers = [("fax", ["Enter"], "f", fax_shown), ("text", ["Up", "Enter"], "t", text_shown)]
    docs = ["ftftf", "tftft"]
    for kinds in docs:
        pool_document(inst, kinds, [page(k, n) for n, k in enumerate(kinds, 1)])
    t = start(inst)
    login(t)
    open_pool_all(t)
    for kinds in docs:
        for name, keys, kind, shown in viewers:
            pages = [n for n, k in enumerate(kinds, 1) if k == kind]
            cursor_to(t, kinds)
            open_functions(t, kinds)
            menu_to(t, "docwork.display_file.labelString")
            t.keys("Enter")
            t.wait_for(r"docwork\.graphic_display\.")
            t.keys(*keys)
            shown(pages[0])
            for n in pages[1:]:
                press(t, "fkey.next_page")
                shown(n)
            s = t.wait_for(r"fkey\.prev_page")
            check(not offered(t, "fkey.next_page"), "%s viewer of %s: a page after %d:\n%s"
                  % (name, kinds, pages[-1], s))
            for n in pages[-2::-1]:
                press(t, "fkey.prev_page")
                shown(n)
            s = t.wait_for(r"fkey\.next_page")
            check(not offered(t, "fkey.prev_page"), "%s viewer of %s: a page before %d:\n%s"
                  % (name, kinds, pages[0], s))
            t.keys("F1")
            t.wait_for(r"docwork\.function\.dialogTitle")
            t.keys("F1")
            t.wait_for(r"fkey\.select_multiple")
    leave_pool(t)


def pages_of(inst, faxid):
    """The page count alpha holds for a pool document and its pages' data
    (page code 0), None for an empty page."""
    r = inst.tool("a_ctl", ["get_inf", "2", faxid], user="demo")
    count = len(r.stdout.encode("latin-1")) // 4 if r.stdout else 0
    raw = subprocess.run([inst.path("cmdline/a_ctl"), "get_inf", "2", faxid],
                         env=dict(inst.env, SETUSER="demo"), capture_output=True).stdout
    count = len(raw) // 4
    pages = []
    for n in range(1, count + 1):
        g = subprocess.run([inst.path("cmdline/a_ctl"), "get_page", "2", faxid, str(n), "0"],
                           env=dict(inst.env, SETUSER="demo"), capture_output=True)
        pages.append(g.stdout if g.returncode == 0 else None)
    return pages


def alpha_calls(inst, name):
    """The requests of that name in alpha's log, in order (their text)."""
    with open(inst.path("logging/a_logfile"), errors="replace") as f:
        return [l for l in f if (name + " (") in l]


def merge_list(t, downs):
    """From the function menu (downs to its insert item) to the pool list of
    the merge."""
    t.keys(*["Down"] * downs, "Enter")
    t.wait_for(r"mergedoc\.sdoc\.labelString")
    t.keys("Down", "Enter")               # from the pool
    t.wait_for(r"mergedoc\.preselect\.public")
    t.keys("Enter")                       # all
    t.wait_for(r"^│pdocitem\.txt")


def merge_fields(t, source_ups, values):
    """The source source_ups entries above the newest, then the three
    fields (None keeps the preset)."""
    t.keys(*["Up"] * source_ups, "Enter")
    t.wait_for(r"mergeinfo\.dialogTitle")
    for v in values:
        if v is not None:
            t.keys("Home")
            t.text(str(v))
        t.keys("Enter")


def merge_via_menu(t, source_ups, values, downs=5):
    merge_list(t, downs)
    merge_fields(t, source_ups, values)


def case_merge(inst):
    a = page_file(inst, "a.z", 64, 32, [(0, 0, 7, 7)])
    b = page_file(inst, "b.z", 64, 32, [(8, 8, 15, 15)])
    s1 = page_file(inst, "s1.z", 64, 32, [(16, 16, 23, 23)])
    s2 = page_file(inst, "s2.z", 64, 32, [(24, 24, 31, 31)])
    s3 = page_file(inst, "s3.z", 64, 32, [(32, 0, 39, 7)])
    full = inst.tool("a_ctl", ["mk_dok"], user="demo").stdout.split()[-1]
    inst.tool("a_ctl", ["ins_page", full, "999"], user="demo")
    inst.tool("a_ctl", ["put_comm", "2", full, "full"], user="demo")
    src = pool_document(inst, "src", [(0, s1), (0, s2), (0, s3)])
    tgt = pool_document(inst, "tgt", [(0, a), (0, b)])
    A, B, S1, S2, S3 = [open(p, "rb").read() for p in (a, b, s1, s2, s3)]
    inst.tool("a_ctl", ["write_log", "j"], user="FAXADM")   # alpha's log, to count requests
    check(pages_of(inst, tgt) == [A, B], "target at the start")
    t = start(inst)
    login(t)
    open_pool_all(t)
    open_functions(t, "tgt")
    # Appending two pages: one insertion call.
    before = len(alpha_calls(inst, "a_ins_page"))
    merge_via_menu(t, 1, [None, 2, None])
    t.wait_for("notify.merge_pages.labelString")
    t.keys("Enter")
    check(len(alpha_calls(inst, "a_ins_page")) == before + 1, "append: %r" %
          alpha_calls(inst, "a_ins_page")[before:])
    check(pages_of(inst, tgt) == [A, B, S1, S2], "after the append")
    # Page 3 of the source before page 2: one call per page.
    before = len(alpha_calls(inst, "a_ins_page"))
    merge_via_menu(t, 1, (2, 2, 2), 0)    # source pages 2 and 3 at page 2
    t.wait_for("notify.merge_pages.labelString")
    t.keys("Enter")
    check(len(alpha_calls(inst, "a_ins_page")) == before + 2, "middle: %r" %
          alpha_calls(inst, "a_ins_page")[before:])
    check(pages_of(inst, tgt) == [A, S2, S3, B, S1, S2], "after the middle insertion")
    # The target into itself before its own pages: pages 1 and 2 at page 1
    # come from where they moved to.
    merge_via_menu(t, 0, (1, 2, 1), 0)    # the newest: the target itself
    t.wait_for("notify.merge_pages.labelString")
    t.keys("Enter")
    check(pages_of(inst, tgt) == [A, S2, A, S2, S3, B, S1, S2], "after merging into itself")
    # Delete pages 2 to 4: from the end page down.
    before = len(alpha_calls(inst, "a_del_page"))
    t.keys("Down", "Enter")               # delete pages, below insert
    t.wait_for(r"work\.delete\.page_selection")
    t.text("2")
    t.keys("Enter")
    t.keys("BSpace", "BSpace")
    t.text("1")
    t.keys("Enter")                       # below the start page: refused
    s = t.wait_for(REFUSED_NUMBER + r"|work\.delete_pages_quest")
    check("work.delete_pages_quest" not in s, "end page below the start accepted:\n" + s)
    t.keys("BSpace", "BSpace")
    t.text("4")
    t.keys("Enter")
    t.wait_for("work.delete_pages_quest.labelString")
    t.keys("y")
    t.wait_for(r"work\.delete\.page_selection", present=False)
    dels = alpha_calls(inst, "a_del_page")[before:]
    check(len(dels) == 3 and ",4)" in dels[0] and ",2)" in dels[2], "deletions: %r" % dels)
    check(pages_of(inst, tgt) == [A, S3, B, S1, S2], "after the deletion")
    t.keys("F1")
    # A refused insertion: the document of 999 pages takes one more page
    # only; the page this merge inserted goes again.
    cursor_on(t, "tgt")
    t.keys("Up", "Up")
    open_functions(t, "full")
    merge_via_menu(t, 1, [1, 2, 1])
    t.wait_for("err.insert_pages.labelString")
    t.keys("Enter")
    raw = subprocess.run([inst.path("cmdline/a_ctl"), "get_inf", "2", full],
                         env=dict(inst.env, SETUSER="demo"), capture_output=True).stdout
    check(len(raw) // 4 == 999, "full document has %d pages" % (len(raw) // 4))
    # Back in the source list: out through it, the preselection, the
    # merge menu and the function menu.
    t.wait_for(r"^│pdocitem\.txt")
    t.keys("F1")
    t.wait_for(r"mergedoc\.preselect\.public")
    t.keys("F1", "F1")
    t.wait_for(r"docwork\.function\.dialogTitle")
    t.keys("F1")
    t.wait_for(r"pdocitem_sel")
    leave_pool(t)


def case_graphics(inst):
    rect = page_file(inst, "rect.z", 1728, 2286, [(0, 0, 799, 399)])
    pool_document(inst, "g1", [(0, rect)])
    bad = inst.path("bad.z")
    with open(bad, "wb") as f:
        f.write(b"this is no compressed page")
    # A page that claims 65535 pixels a side.
    head = (65535).to_bytes(4, "big") * 2 + bytes(16)
    huge = inst.path("huge.z")
    with open(huge, "wb") as f:
        f.write(subprocess.run([os.path.join(BUILD, "core/libs/base/qxcompress")], input=head,
                               capture_output=True, check=True).stdout)
    pool_document(inst, "g2", [(0, bad)])
    pool_document(inst, "g3", [(0, huge)])
    t = start(inst, prefix="QUORIX_TERMINALTYPE=97801_512 ")
    login(t)
    open_pool_all(t)
    # A page that is no page, and one too large: one message each, the
    # viewer ends, the client goes on.
    for comment, key in (("g3", "err.display_bitmap.too_large.labelString"),
                         ("g2", "err.display_bitmap.load.labelString")):
        open_functions(t, comment)
        t.keys(*["Down"] * DISPLAY_DOWNS, "Enter")
        t.wait_for(r"docwork\.graphic_display\.")
        t.keys("Enter")
        t.wait_for(key)
        t.keys("Enter")
        t.wait_for(r"docwork\.function\.dialogTitle")
        t.keys("F1")
        cursor_on(t, comment)
        t.keys("Up")
    # The 97801 view: its byte stream as the terminal gets it.
    stream = inst.path("stream")
    open_functions(t, "g1")
    t.keys(*["Down"] * DISPLAY_DOWNS, "Enter")
    t.wait_for(r"docwork\.graphic_display_97801")
    t.tmux("pipe-pane", "-t", "0", "-o", "cat >> %s" % stream)
    t.keys("Down", "Enter")
    end = time.time() + h.TIMEOUT
    # Two glyphs: the black cell and the cell half black at the
    # rectangle's lower edge (200 rows at 1:2).
    want = (b"\x1bRB120" + b"FF" * 16 + b";121" + b"FF" * 8 + b"00" * 8 + b"\x1b\\")
    # The rows follow the pause after the definitions.
    row = b"\x1b[5;10H\x1bQ" + b"".join(bytes([33 + i]) + b"120" for i in range(50)) + b"\x1b\\"
    while time.time() < end and row not in open(stream, "rb").read():
        time.sleep(0.1)
    data = open(stream, "rb").read()
    check(b"\x0e\x1bRB020" + b"00" * 16 + b"\x1b\\\x1bQ 020\x1b\\" in data, "no initialisation: %r" % data[:300])
    check(want in data, "glyphs: %r" % data[-3000:])
    check(b"work.display_bitmap.97801_512" in data, "title of the variant")
    check(row in data, "first row: %r" % data[-3000:])
    t.keys("F1")
    t.wait_for(r"docwork\.function\.dialogTitle")
    # The exit sequence, once the terminal has it.
    end = time.time() + h.TIMEOUT
    while True:
        data = open(stream, "rb").read()
        if b"\x1b)w\x0f" in data[data.rfind(want):] or time.time() > end:
            break
        time.sleep(0.05)
    check(b"\x1b)w\x0f" in data[data.rfind(want):], "no exit sequence")
    t.keys("F1")
    t.wait_for(r"pdocitem_sel")
    leave_pool(t)


CASES = {"resize": (case_resize, True), "access": (case_access, True), "login": (case_login, True), "retries": (case_retries, True),
         "nochange": (case_nochange, True), "takeover": (case_takeover, True),
         "board": (case_board, True), "signals": (case_signals, True),
         "alpha_gone": (case_alpha_gone, True), "small": (case_small, False),
         "paste": (case_paste, True),
         "password": (case_password, True), "settings": (case_settings, True),
         "doclist": (case_doclist, True), "bulk": (case_bulk, True),
         "functions": (case_functions, True), "stale": (case_stale, True), "paper": (case_paper, True),
         "print": (case_print, True), "route": (case_route, True),
         "sendjobs": (case_sendjobs, True), "search": (case_search, True),
         "journal": (case_journal, True), "pages": (case_pages, True),
         "merge": (case_merge, True), "graphics": (case_graphics, True),
         "refusals": (case_refusals, True), "paging": (case_paging, True)}


def main():
    run, needs_servers = CASES[CASE]
    if os.geteuid() != 0 and CASE in ("login", "nochange"):
        print("[  SKIPPED ] %s: needs uid 0 (the change-login right, setpriv)" % CASE)
        return 0
    inst = h.Installation(SRC, BUILD)
    try:
        if needs_servers:
            inst.start()
        run(inst)
    except h.Failure as e:
        h.report_failure(inst, CASE, e)
        return 1
    finally:
        inst.close()
    print("PASS %s" % CASE)
    return 0


if __name__ == "__main__":
    sys.exit(main())
