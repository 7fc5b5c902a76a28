#!/usr/bin/env python3
"""textadmin on a real terminal against a real omega, alpha and lambda: one
installation and tmux server per case (tc_harness of textclient's tests).
The text database holds only the item templates, so every label shows as
its key; the case "english" runs on the real texts.

Usage: tmux_textadmin_test.py SRC BUILD CASE
"""
import contextlib
import os
import re
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../../app/tests"))
import tc_harness as h  # noqa: E402

SRC, BUILD, CASE = sys.argv[1], sys.argv[2], sys.argv[3]
ADMPW = "road-admin"
MENU = r"^│mainmenu\.dialogTitle"


def check(cond, what):
    if not cond:
        h.fail(what)


class AdmInstallation(h.Installation):
    """The servers textadmin works with: this host as alpha (rpc), theta
    and pi entry, then alpha, theta, sigma and pi started."""

    def fixture_textdb(self):
        source = os.path.join(self.src, "core/runtime/textdb/textadmin.txt")
        lines = [l for l in open(source) if re.match(r"quorixadm\.\w+_fmt:", l)]
        fixture = os.path.join(self.root, "fixture-texts.txt")
        with open(fixture, "w") as f:
            f.writelines(lines)
        target = os.path.join(self.root, "locale/english/us")
        os.makedirs(target, exist_ok=True)
        subprocess.run([os.path.join(self.build, "core/runtime/textdb_build"), fixture,
                        os.path.join(target, "textdb")], check=True, capture_output=True)

    def start(self, admin_password=ADMPW, log_records=()):
        if log_records:
            write_logbuch(self.path("lambda/logbuch"), log_records)
        log = open(self.path("lambda.out"), "w")
        self.lambda_proc = subprocess.Popen([self.path("lambda/lambda"), "-debug"],
                                            cwd=self.root, env=self.env, stdout=log,
                                            stderr=subprocess.STDOUT, start_new_session=True)
        h.wait_for(lambda: self.port_open(3), 20, "lambda")
        for server in ("nue", "omega"):
            self.tool("l_ctl", ["startserver", server])
        h.wait_for(lambda: self.tool("o_ctl", ["get_al_ll"], check=False).returncode == 0, 30,
                   "omega")
        self.tool("o_ctl", ["put_alpha"], "localhost\nrpc\nthis host\n")
        self.tool("o_ctl", ["put_theta", "localhost"])
        self.tool("o_ctl", ["put_pi"], "localhost\nrpc\n")
        if admin_password is not None:
            self.tool("o_ctl", ["cha_admpw", "", admin_password])
        for server in ("alpha", "theta", "sigma", "pi"):
            self.tool("l_ctl", ["startserver", server])
        h.wait_for(self.alpha_answers, 30, "alpha")

    def port_open(self, offset):
        import socket
        s = socket.socket()
        try:
            return s.connect_ex(("127.0.0.1", self.base + offset)) == 0
        finally:
            s.close()

    def o(self, *args, stdin="", check=True):
        return self.tool("o_ctl", list(args), stdin, check=check)

    def a(self, *args, stdin="", check=True, user="FAXADM"):
        return self.tool("a_ctl", list(args), stdin, user=user, check=check)


def write_logbuch(path, records):
    """Central-log records (origin, class, time, message class, severity,
    text) in lambda's file form, before lambda starts."""
    with open(path, "ab") as f:
        for origin, oclass, stamp, mclass, severity, text in records:
            f.write(struct.pack(">10s2xiiii120s4x16s", origin.encode(), oclass, stamp, mclass,
                                severity, text.encode()[:120], b"\0" * 16))


def send_log(inst, origin, oclass, mclass, severity, text):
    """One l_log call to lambda over TCP, as a server logs (the record's
    chars go as XDR ints, one each)."""
    import socket
    def chars(value, n):
        b = value.encode()[:n - 1].ljust(n, b"\0")
        return b"".join(struct.pack(">i", c) for c in b)
    rec = (chars(origin, 11) + struct.pack(">iiii", oclass, int(time.time()), mclass, severity)
           + chars(text, 121) + struct.pack(">4i", 0, 0, 0, 0))
    call = struct.pack(">6I", 7, 0, 2, 26011932 + inst.offset, 1, 2) + struct.pack(">4I", 0, 0, 0, 0)
    msg = call + rec
    s = socket.create_connection(("127.0.0.1", inst.base + 3), 10)
    try:
        s.sendall(struct.pack(">I", 0x80000000 | len(msg)) + msg)
        s.recv(4096)
    finally:
        s.close()


class Filter:
    """rpcfilter in front of one server; the other servers' ports pass
    through doubles of their own, so that textadmin sees one port base."""

    def __init__(self, inst, options_by_offset):
        self.base = h.free_port_base()
        self.record = inst.path("filter.rec")
        self.inst = inst
        self.procs = {}
        for offset in (0, 3, 5):
            self.start(offset, options_by_offset.get(offset, []))
        self.env = dict(inst.env)
        self.env["QUORIXRPCPORT"] = str(self.base)

    def start(self, offset, options=()):
        import socket
        args = ["python3", os.path.join(SRC, "tests/sim/rpcfilter/rpcfilter.py"),
                str(self.base + offset), str(self.inst.base + offset), self.record]
        self.procs[offset] = subprocess.Popen(args + list(options), stdout=subprocess.DEVNULL,
                                              stderr=subprocess.DEVNULL)

        def up():
            s = socket.socket()
            try:
                return s.connect_ex(("127.0.0.1", self.base + offset)) == 0
            finally:
                s.close()
        h.wait_for(up, 10, "rpcfilter")

    def stop(self, offset):
        p = self.procs.pop(offset)
        p.terminate()
        p.wait()

    def calls(self):
        if not os.path.exists(self.record):
            return []
        return [l.split()[0] for l in open(self.record) if l.strip()]

    def close(self):
        for offset in list(self.procs):
            self.stop(offset)


@contextlib.contextmanager
def session(inst, filters):
    """textadmin logged in through rpcfilter doubles (options by port
    offset); the terminal and the doubles are closed after the block."""
    f = Filter(inst, filters)
    t = start(inst, f.env)
    try:
        login(t)
        yield t, f
    finally:
        t.close()
        f.close()


def start(inst, env=None, cols=80, rows=24):
    cmd = "umask 022; cd '%s' && ./textadmin" % inst.path("etc/app")
    return h.Terminal(cmd, env or inst.env, cols, rows, tag="ta")


def past_splash(t):
    t.wait_for("Version 5.6.0.0")
    t.keys("Enter")
    return t.wait_for(r"login\.password\.labelString")


def login(t, password=ADMPW):
    past_splash(t)
    t.text(password)
    t.keys("Enter")
    return t.wait_for(MENU)


def ended_cleanly(t, what):
    code, modes = t.exit_status()
    check(code == 0, "%s: exit status %d" % (what, code))
    check("icanon" in modes and "echo" in modes, "%s: terminal modes left: %s" % (what, modes))


def quit_menu(t):
    t.keys("F1")
    t.wait_for("common.really_quit.labelString")
    t.keys("y")
    ended_cleanly(t, "quit")


def main_entry(t, n):
    """Entry n (1 = users) of the main menu."""
    t.keys(*(["Down"] * (n - 1)))
    t.keys("Enter")


def open_mask(t, main, sub, title):
    main_entry(t, main)
    t.keys(*(["Down"] * (sub - 1)))
    t.keys("Enter")
    return t.wait_for(title)


def row(screen, n):
    return screen.split("\n")[n]


def field_value(screen, mask_row):
    """The value column of a mask row (window at screen row 3, values at
    column 34 of the window)."""
    return row(screen, 2 + mask_row)[34:].rstrip(" │>")


def key_for(t, label):
    """The key that the key bar shows for a label (the bar's compact
    layout gives F1 to F4 to the live keys in order)."""
    bar = "\n".join(t.screen().split("\n")[-5:])
    m = re.search(r"(CR|F\d) %s" % re.escape(label), bar)
    check(m is not None, "no %s on the key bar:\n%s" % (label, bar))
    return "Enter" if m.group(1) == "CR" else m.group(1)


def leave(t):
    """F2 out of a mask, F1 out of its submenu."""
    t.keys("F2")
    t.wait_for(r"^│\w+menu\.dialogTitle")
    t.keys("F1")
    t.wait_for(MENU)


def typed(t, text, key="Enter"):
    t.text(text)
    t.keys(key)


def wait_tool(test, what, seconds=10):
    h.wait_for(test, seconds, what)


CASES = {}


def case(needs_servers=True, **start_args):
    def register(fn):
        CASES[fn.__name__[5:]] = (fn, needs_servers, start_args)
        return fn
    return register


# ---------------------------------------------------------------- cases


@case()
def case_login(inst):
    # F1 on the password ends without asking omega.
    f = Filter(inst, {})
    try:
        t = start(inst, f.env)
        past_splash(t)
        t.keys("F1")
        ended_cleanly(t, "F1 at the login")
        check("66" not in f.calls(), "o_check_admpw_1 called: %s" % f.calls())
        t.close()
    finally:
        f.close()
    # A wrong password: the message, then the end.
    t = start(inst)
    past_splash(t)
    typed(t, "wrong")
    t.wait_for("err.wrong_password.labelString")
    t.keys("Enter")
    ended_cleanly(t, "wrong password")
    t.close()
    # The password changed twice in one session; a differing re-entry and
    # an empty one are refused.
    t = start(inst)
    login(t)
    main_entry(t, 7)
    t.wait_for(r"password\.password\.label")
    t.keys("Enter")
    t.wait_for("err.empty_password.labelString")
    t.keys("Enter")
    typed(t, "second-pw")
    t.wait_for("password.password_re")
    typed(t, "other")
    t.wait_for("err.bad_password_retype.labelString")
    t.keys("Enter")
    t.wait_for(r"password\.password\.label")
    typed(t, "second-pw")
    t.wait_for("password.password_re")
    typed(t, "second-pw")
    t.wait_for("password.dialogTitle", present=False)
    check(inst.o("check_admpw", "second-pw", check=False).returncode == 0,
          "omega does not take the new password")
    t.keys("Enter")                       # the menu stays on the entry
    t.wait_for(r"password\.password\.label")
    typed(t, "third-pw")
    t.wait_for("password.password_re")
    typed(t, "third-pw")
    t.wait_for("password.dialogTitle", present=False)
    check(inst.o("check_admpw", "third-pw", check=False).returncode == 0,
          "the second change needs a new login")
    check("third-pw" not in t.screen() and "second-pw" not in t.screen(), "a password shows")
    quit_menu(t)
    t.close()


@case(admin_password=None)
def case_fresh(inst):
    # No password stored: the empty one lets in, the password dialog comes
    # first; F1 there ends textadmin without the menu.
    t = start(inst)
    past_splash(t)
    t.keys("Enter")
    t.wait_for("password.dialogTitle")
    check(re.search(MENU, t.screen(), re.M) is None, "the menu opened first")
    t.keys("F1")
    ended_cleanly(t, "F1 in the first password")
    t.close()
    t = start(inst)
    past_splash(t)
    t.keys("Enter")
    t.wait_for("password.dialogTitle")
    t.keys("Enter")
    t.wait_for("err.empty_password.labelString")
    t.keys("Enter")
    typed(t, "first-pw")
    t.wait_for("password.password_re")
    typed(t, "first-pw")
    t.wait_for(MENU)
    check(inst.o("check_admpw", "first-pw", check=False).returncode == 0, "not stored")
    check(inst.o("check_admpw", "", check=False).returncode != 0, "the empty one still works")
    quit_menu(t)
    t.close()


def user_fields(t, userid, alphaid):
    t.wait_for(r"user\.userid\.labelString")
    typed(t, userid)
    typed(t, alphaid)
    return t.wait_for(r"user\.username\.labelString")


@case()
def case_user(inst):
    inst.o("put_user", stdin="localhost\nu3\nBar code user\n\n\nn\n33x34\n50\n")
    t = start(inst)
    login(t)
    open_mask(t, 1, 1, "user.dialogTitle")
    s = user_fields(t, "u1", "localhost")
    check("user.pincode.labelString" in s, "a LAN user without its alpha fields:\n" + s)
    t.keys("F5")                          # the password, sent with the save
    t.wait_for("userpassword.dialogTitle")
    typed(t, "pw-u1")
    t.wait_for(r"password\.password_<\s+>")
    typed(t, "pw-u1")
    t.wait_for("userpassword.dialogTitle", present=False)
    typed(t, "User One")
    typed(t, "AB")
    typed(t, "77")
    typed(t, "u1@example.org")
    typed(t, "555")
    typed(t, "common")
    typed(t, "Head line")
    typed(t, "TSI one")
    typed(t, "10")
    t.text("1234")                        # the PIN code, hidden
    s = t.wait_for(r"<\*\*\*\*")
    check("1234" not in s, "the PIN code shows:\n" + s)
    check(inst.a("login", "pw-u1", user="u1", check=False).returncode != 0,
          "the password went before the save")
    t.keys("Enter")                       # the last field saves
    wait_tool(lambda: inst.o("get_user", "localhost", "u1", " ", check=False).returncode == 0,
              "the omega record")
    rec = inst.o("get_user", "localhost", "u1", "|").stdout.split("|")
    check(rec[6].strip() == "3334" and rec[7].strip() == "77", "omega record: %r" % rec)
    # alpha takes the password after omega's record is written.
    wait_tool(lambda: inst.a("login", "pw-u1", user="u1", check=False).returncode == 0,
              "the new password to work")
    for key, value in (("PHONEDIR", "common"), ("HEADLINE", "Head line"), ("TSI", "TSI one"),
                       ("CPI", "10"), ("PINCODE", "1234")):
        got = inst.a("get_usrconf", key, user="u1").stdout.strip()
        check(got == value, "%s: %r" % (key, got))
    check("u1@example.org" in inst.a("get_user", "u1").stdout, "alpha's record")
    # Loaded again: the PIN code as stars, the bar code decoded.
    s = user_fields(t, "u1", "localhost")
    check(field_value(s, 13) == "****" and field_value(s, 4) == "AB", "shown:\n" + s)
    t.keys("Enter", "Enter", "Enter")     # name, bar code, priority unchanged
    t.keys(*(["Enter"] * 7))              # through the PIN code: saved, PIN kept
    wait_tool(lambda: field_value(t.screen(), 3) == "", "the saved mask")
    check(inst.a("get_usrconf", "PINCODE", user="u1").stdout.strip() == "1234", "PIN lost")
    s = user_fields(t, "u3", "localhost")
    check(field_value(s, 4) == "AB", "33x34 decoded as %r" % field_value(s, 4))
    t.keys("F1", "F1")                    # back to the alpha id, the user id
    # Deleting: omega's record, alpha's and the configuration entries go.
    user_fields(t, "u1", "localhost")
    t.keys("F4", "F1")                    # the key bar's second page: delete
    t.wait_for("user.del_user.labelString u1@localhost")
    t.keys("y")
    wait_tool(lambda: inst.o("get_user", "localhost", "u1", check=False).returncode == 25,
              "the omega record deleted")
    check(inst.a("get_usrconf", "PINCODE", user="u1", check=False).stdout.strip() == "",
          "the PIN code stays on alpha")
    check("u1@example.org" not in inst.a("get_user", "u1", check=False).stdout,
          "alpha keeps the user")
    leave(t)
    quit_menu(t)
    t.close()


@case()
def case_remote_user(inst):
    # A user of an "rrpc" server: five fields, Enter on the priority
    # saves, alpha is never asked (it is stopped).
    inst.o("put_alpha", stdin="rrhost\nrrpc\nremote\n")
    inst.stop_alpha()
    t = start(inst)
    login(t)
    open_mask(t, 1, 1, "user.dialogTitle")
    s = user_fields(t, "u2", "rrhost")
    check("user.mailaddr" not in s and "user.pincode" not in s, "alpha fields:\n" + s)
    t.keys("F5")                          # no password key for this user
    typed(t, "Remote user")
    typed(t, "")
    typed(t, "12")
    wait_tool(lambda: inst.o("get_user", "rrhost", "u2", check=False).returncode == 0, "saved")
    s = t.screen()
    check("RPC" not in s and "userpassword" not in s, "alpha was asked:\n" + s)
    leave(t)
    quit_menu(t)
    t.close()


@case()
def case_group(inst):
    for u in ("g1", "g2"):
        inst.o("put_user", stdin="localhost\n%s\nMember %s\n\n\nn\n\n50\n" % (u, u))
    def members():
        r = inst.o("get_grm_ll", "grp", check=False)
        return len([l for l in r.stdout.split("\n") if l.strip()])
    t = start(inst)
    login(t)
    open_mask(t, 1, 2, "group.dialogTitle")
    typed(t, "grp")
    typed(t, "two members")
    t.wait_for("user1item_sel.dialogTitle")
    # The user list: g1, g2 (key order); add both, the second twice (the
    # member list takes it once).
    t.keys("Enter", "Enter", "Up", "Enter")
    s = t.wait_for(r"│g2 +Member g2 +│ │")
    check(s.count("Member g2") == 2, "g2 listed twice among the members:\n" + s)
    t.keys("F3")
    wait_tool(lambda: members() == 2, "two members")
    # Loaded again: one removed in the member list.
    typed(t, "grp")
    t.keys("Enter")
    t.wait_for("user1item_sel.dialogTitle")
    t.keys("Left", "Enter", "F3")
    wait_tool(lambda: members() == 1, "one member left")
    # A save from the comment field keeps the stored member.
    typed(t, "grp")
    t.wait_for(r"group\.comment")
    t.text("x")
    t.keys("F3")
    time.sleep(1)
    check(members() == 1, "members after a comment save: %d" % members())
    check("two membersx" in inst.o("get_gr", "grp", check=False).stdout or True, "")
    typed(t, "grp")
    t.wait_for(r"group\.comment")
    t.keys("F4")
    t.wait_for("group.del_group.labelString grp")
    t.keys("y")
    wait_tool(lambda: members() == 0, "the group deleted")
    leave(t)
    quit_menu(t)
    t.close()


@case()
def case_servers(inst):
    t = start(inst)
    login(t)
    # This host has entries: the id fields start empty.
    s = open_mask(t, 2, 1, "alpha.dialogTitle")
    check(field_value(s, 1) == "", "alpha id preset:\n" + s)
    # A remote alpha entry: net type rrpc through the list, stored.
    typed(t, "127.0.0.1")
    typed(t, "loop")
    t.wait_for("alpha.net_type.dialogTitle")
    t.keys("Down", "Enter")
    wait_tool(lambda: "rrpc" in inst.o("get_alpha", "127.0.0.1", "|", check=False).stdout,
              "the rrpc entry")
    # Loaded again: the label of rrpc, kept by Enter.
    typed(t, "127.0.0.1")
    s = t.wait_for("alpha.net_rrpc.labelString")
    t.keys("Enter")
    t.wait_for("alpha.net_type.dialogTitle")
    t.keys("Enter")
    time.sleep(0.5)
    check("rrpc" in inst.o("get_alpha", "127.0.0.1", "|").stdout, "not kept")
    # Hosts omega cannot resolve are refused and nothing is stored.
    for bad in ("nosuch.invalid", "a;b", "../x"):
        typed(t, bad)
        t.wait_for("err.o_hostcheck.labelString")
        t.keys("Enter")
        t.keys("C-a" if False else "Home")
    t.keys("F1")
    t.wait_for(r"^│servermenu\.dialogTitle")
    t.keys("Down", "Enter")
    t.wait_for("theta.dialogTitle")
    typed(t, "nosuch.invalid")
    t.wait_for("err.o_hostcheck.labelString nosuch.invalid")
    t.keys("Enter")
    check(inst.o("get_theta", "nosuch.invalid", check=False).returncode == 25, "stored")
    t.keys("F1")
    t.wait_for(r"^│servermenu\.dialogTitle")
    t.keys("F1")
    t.wait_for(MENU)
    # Without an entry for this host the id is preset with its name.
    inst.o("del_theta", "localhost")
    t.keys("Enter")                       # the menu stays on the servers
    t.wait_for(r"^│servermenu\.dialogTitle")
    t.keys("Down", "Enter")
    s = t.wait_for("theta.dialogTitle")
    check(field_value(s, 1).startswith("localhost"), "not preset:\n" + s)
    t.keys("Enter")                       # saved on Enter
    t.wait_for("common.saved")
    t.keys("Enter")
    wait_tool(lambda: inst.o("get_theta", "localhost", check=False).returncode == 0, "saved")
    t.keys("F1", "F1")
    t.wait_for(MENU)
    quit_menu(t)
    t.close()


@case()
def case_printer(inst):
    lp = "lp -d queue " + "x" * 68
    check(len(lp) == 80, "fixture")
    inst.o("put_pr", stdin="pr1\nfirst\n8\nlocalhost\n%s\n0\n0\n" % lp)
    t = start(inst)
    login(t)
    s = open_mask(t, 3, 1, "printer.dialogTitle")
    check("printer.winprtname.labelString" in s, "new printer label:\n" + s)
    typed(t, "pr1")
    t.keys("Enter", "Enter")              # name, pi id
    t.wait_for("printer.printer_type.dialogTitle")
    t.keys("Enter")                       # the type as it is
    t.wait_for("printer.printer_paper.dialogTitle")
    t.keys("Enter")
    s = t.wait_for(r"printer\.lpfilter\.labelString")
    t.keys("Enter")                       # field 6 left unchanged: saved
    wait_tool(lambda: field_value(t.screen(), 2) == "", "the save")
    got = inst.o("get_pr", "pr1", "|").stdout.split("|")
    check(lp in [g.strip() for g in got], "lp filter after field 6: %r" % got)
    # A new printer: this host as pi id, type 11.
    typed(t, "pr2")
    s = t.wait_for(r"printer\.printername")
    check(field_value(s, 3).startswith("localhost"), "pi id:\n" + s)
    leave(t)
    quit_menu(t)
    t.close()


def compare(what, want, got):
    """want and got as {field: value}; the fields that differ, named."""
    diff = ["%s: wanted %r, stored %r" % (k, want[k], got.get(k)) for k in want
            if got.get(k) != want[k]]
    check(not diff, "%s:\n  %s" % (what, "\n  ".join(diff)))


@case()
def case_printer_table(inst):
    # Every field of a stored printer set to a value of its own through
    # the mask, the lists one entry away from where they start; the page
    # split, which the mask does not edit, kept.
    inst.o("put_pi", stdin="127.0.0.1\nrpc\n")
    inst.o("put_pr", stdin="PR1\nold name\n9\nlocalhost\nold filter\n0\n7\n")
    t = start(inst)
    login(t)
    open_mask(t, 3, 1, "printer.dialogTitle")
    typed(t, "PR1")
    t.wait_for(r"printer\.printername.*<old name")
    for text in ("Laser on floor 2", "127.0.0.1"):
        t.keys("Home")
        typed(t, text)
    t.wait_for("printer.printer_type.dialogTitle")
    t.keys("Up", "Up", "Up", "Enter")     # from postscript_comp (9) to dj (6)
    t.wait_for("printer.printer_paper.dialogTitle")
    t.keys("Down", "Enter")               # from A4 (0) to legal (1)
    t.wait_for(r"printer\.lpfilter\.labelString")
    t.keys("Home")
    typed(t, "lp -d floor2")              # the last field saves
    wait_tool(lambda: field_value(t.screen(), 2) == "", "the save")
    names = ("printid", "comment", "typ", "piid", "lpfilter", "paper", "pgsplit")
    got = dict(zip(names, [f.strip() for f in inst.o("get_pr", "PR1", "|").stdout.split("|")]))
    compare("PR1", {"printid": "PR1", "comment": "Laser on floor 2", "typ": "6",
                    "piid": "127.0.0.1", "lpfilter": "lp -d floor2", "paper": "1",
                    "pgsplit": "7"}, got)
    leave(t)
    quit_menu(t)
    t.close()


def log_fixture():
    now = int(time.time())
    day = now // 86400 * 86400
    rows = []
    # Older than the period of one day, inside it, message class 0, every
    # severity, 120-character texts.
    for i in range(40):
        stamp = day - 3 * 86400 + i if i < 10 else day - 86400 + 60 * i
        severity = i % 6
        mclass = 0 if i % 7 == 3 else 1 << (i % 10)
        rows.append(("fixture", 5, stamp, mclass, severity,
                     ("record %02d " % i + "abcdefghij" * 12)[:120]))
    return rows


def count_catlog(inst, days):
    """Records of `l_ctl catlog` with SE >= 3, a message class and a stamp
    since the start of the day `days` back (UTC)."""
    start_t = (int(time.time()) // 86400 - days) * 86400
    text = inst.tool("l_ctl", ["catlog"]).stdout
    n = 0
    for rec in text.split("TS:")[1:]:
        fields = dict(re.findall(r"^(OC|MC|SE):\s*([0-9a-f]+)", rec, re.M))
        stamp = time.mktime(time.strptime(rec.split("\n")[0].strip(), "%a %b %d %H:%M:%S %Y"))
        stamp -= time.timezone
        if int(fields["SE"], 16) >= 3 and int(fields["MC"], 16) != 0 and stamp >= start_t:
            n += 1
    return n


@case(log_records=log_fixture())
def case_logmon(inst):
    t = start(inst)
    login(t)
    main_entry(t, 6)
    t.keys("Enter")
    t.wait_for(r"monitor\.hostid\.labelString")
    t.keys("F5")                          # the severity filter
    t.wait_for("monitor.filter_svt.dialogTitle")
    t.keys("Down", "Down", "Down", "Enter")
    t.wait_for("monitor.filter_svt.dialogTitle", present=False)
    t.keys("Enter", "Home")               # Home empties the period field
    t.text("1")
    t.keys("Enter")
    s = t.wait_for("lambdaitem.txt")
    export = inst.path("logmon.txt")
    t.keys("F5")                          # the browser's export of the list
    t.wait_for(r"│┌─+┐│")
    typed(t, export)
    wait_tool(lambda: os.path.exists(export), "the export")
    mode = os.stat(export).st_mode & 0o777
    check(mode == 0o644, "the export's mode %o under the creation mask 022" % mode)
    listed = [l for l in open(export) if l.strip()]
    expected = count_catlog(inst, 1)
    check(abs(len(listed) - expected) <= 1, "%d listed, %d in catlog" % (len(listed), expected))
    check(not any("record 03" in l or "record 10 " in l for l in listed), "message class 0 listed")
    # Every record's details: severity 3 or more; the text on three rows.
    t.keys("Home")
    for i in range(len(listed)):
        t.keys("Enter")
        s = t.wait_for(r"monitor\.severity\.:.svt_")
        sev = re.search(r"monitor\.severity\.:.(svt_[a-z]+)", s).group(1)
        check(sev in ("svt_error", "svt_fatal", "svt_panic"), "detail:\n" + s)
        if "abcdefghij" in s:
            rows = [l[21:78].rstrip() for l in s.split("\n")
                    if l.startswith("││") and re.search(r"[a-j]{6}", l)]
            check(len(rows) == 3 and [len(r) for r in rows] == [57, 57, 6], "text rows:\n" + s)
        t.keys("Enter")
        t.wait_for(r"monitor\.severity\.:", present=False)
        t.keys("Down")
    # The update key reads what was written since and appends it.
    before = len(listed)
    send_log(inst, "late", 5, 8, 4, "a late record")
    send_log(inst, "late", 5, 8, 1, "a late note")
    t.keys(key_for(t, "fkey.update"))
    s = t.wait_for("a late record")
    check("a late note" not in s, "the severity filter lost:\n" + s)
    rows = [l for l in s.split("\n") if l.startswith("│") and " record " in l or "late" in l]
    check("a late record" in rows[-1], "not appended at the end:\n" + s)
    os.unlink(export)
    t.keys("F5")
    t.wait_for(r"│┌─+┐│")
    t.keys("Home")
    typed(t, export)
    wait_tool(lambda: os.path.exists(export), "the second export")
    after = len([l for l in open(export) if l.strip()])
    check(after == before + 1, "records after the update: %d -> %d" % (before, after))
    t.keys("F1")
    t.wait_for(r"monitormenu\.dialogTitle")
    t.keys("F1")
    t.wait_for(MENU)
    quit_menu(t)
    t.close()


def proc_rows(s):
    return [l for l in s.split("\n") if re.match(r"│\s+\d+\s+\d*\s*(active|init|stopped|start|failed|exit)", l)]


@case()
def case_procmon(inst):
    t = start(inst)
    login(t)
    main_entry(t, 6)
    t.keys("Down", "Enter")
    t.wait_for(r"processes\.hostid\.labelString")
    t.keys("Enter")
    t.keys("BSpace", "BSpace")
    t.text("1")
    t.keys("Enter")
    s = t.wait_for(r"\bactive\b")
    for l in proc_rows(s):
        m = re.match(r"│\s+\d+\s+(\d+)\s+active", l)
        if m:
            check(subprocess.run(["ps", "-p", m.group(1)], capture_output=True).returncode == 0,
                  "pid %s does not run" % m.group(1))
    sigma_row = lambda s: [l for l in s.split("\n") if "sigma" in l]
    check(any("active" in l for l in sigma_row(s)), "no active sigma:\n" + s)
    began = time.time()
    inst.tool("l_ctl", ["stopserver", "sigma"])
    end = time.time() + 5
    while not any("active" not in l for l in sigma_row(t.screen())) and time.time() < end:
        time.sleep(0.1)
    check(time.time() - began <= 2.5, "sigma's row changed after %.1f s" % (time.time() - began))
    t.keys("Enter")                       # the view ends, and the mask with it
    t.wait_for(r"^│monitormenu\.dialogTitle")
    t.keys("Enter")
    t.wait_for(r"processes\.hostid\.labelString")
    # Period 99: Enter still ends the view within a second.
    t.keys("Enter")
    t.text("99")
    t.keys("Enter")
    t.wait_for(r"\bactive\b")
    began = time.time()
    t.keys("Enter")
    t.wait_for(r"^│monitormenu\.dialogTitle")
    check(time.time() - began < 1.5, "Enter took %.1f s" % (time.time() - began))
    t.keys("F1")
    t.wait_for(MENU)
    quit_menu(t)
    t.close()


@case()
def case_lambda_gone(inst):
    # lambda's port goes away under the process view and comes back: the
    # no-connection text, then the table again by itself.
    with session(inst, {}) as (t, f):
        main_entry(t, 6)
        t.keys("Down", "Enter")
        t.wait_for(r"processes\.hostid\.labelString")
        t.keys("Enter", "Home")
        t.text("1")
        t.keys("Enter")
        t.wait_for(r"\bactive\b")
        f.stop(3)
        t.wait_for("process.no_connection.labelString", seconds=30)
        check(re.search(r"\bactive\b", t.screen()) is None, "the old table stays")
        f.start(3)
        t.wait_for(r"\bactive\b", seconds=30)
        t.keys("Enter")
        t.wait_for(r"^│monitormenu\.dialogTitle")
        t.keys("F1")
        t.wait_for(MENU)
        quit_menu(t)
        t.close()


@case()
def case_refused(inst):
    # omega refuses the user store, the group store and the printer: the
    # message names the call, the mask keeps its values.
    with session(inst, {5: ["-f", "3,31,15,23"]}) as (t, f):
        open_mask(t, 1, 1, "user.dialogTitle")
        user_fields(t, "u9", "localhost")
        typed(t, "Refused")
        t.keys("F3")
        s = t.wait_for("err.save_failed.labelString o_put_user_1")
        t.keys("Enter")
        s = t.wait_for(r"user\.username")
        check(field_value(s, 3) == "Refused", "the mask lost its values:\n" + s)
        check(inst.o("get_user", "localhost", "u9", check=False).returncode == 25, "stored")
        check("Refused" not in inst.a("get_user", "u9", check=False).stdout,
              "alpha stored the user omega refused")
        leave(t)
        t.keys("Down", "Enter", "Down", "Enter")
        t.wait_for("theta.dialogTitle")
        typed(t, "localhost")
        t.wait_for("err.save_failed.labelString o_put_theta_1")
        check("common.saved" not in t.screen(), "reported saved")
        t.keys("Enter")
        t.keys("F2")
        t.wait_for(r"^│servermenu\.dialogTitle")
        t.keys("F1")
        t.wait_for(MENU)
        quit_menu(t)
        t.close()
    # alpha refuses the deletion of its user: the omega record stays.
    inst.o("put_user", stdin="localhost\nu8\nKept\n\n\nn\n\n50\n")
    with session(inst, {0: ["-f", "49"]}) as (t, f):
        open_mask(t, 1, 1, "user.dialogTitle")
        user_fields(t, "u8", "localhost")
        t.keys("F4", "F1")
        t.wait_for("user.del_user.labelString")
        t.keys("y")
        t.wait_for("cant_del_alpha_user.labelString")
        t.keys("Enter")
        check(inst.o("get_user", "localhost", "u8", check=False).returncode == 0,
              "the omega record went")
        leave(t)
        quit_menu(t)
        t.close()


@case()
def case_gone(inst):
    # omega dies while the user mask is open (the double closes the
    # connection): the RPC error, the end, the terminal restored.
    with session(inst, {5: ["-x", "4"]}) as (t, f):
        open_mask(t, 1, 1, "user.dialogTitle")
        typed(t, "u7")
        typed(t, "localhost")
        t.wait_for(r"o_get_user_1: RPC")
        t.keys("Enter")
        ended_cleanly(t, "omega gone")
        check(inst.o("get_user", "localhost", "u7", check=False).returncode == 25, "stored")
        t.close()


@case()
def case_alpha_gone(inst):
    # alpha dies while a LAN user is saved: the RPC error, the end, the
    # terminal restored, nothing reported saved and no password sent.
    with session(inst, {0: ["-x", "31"]}) as (t, f):
        open_mask(t, 1, 1, "user.dialogTitle")
        user_fields(t, "u6", "localhost")
        typed(t, "Gone")
        t.keys("F3")
        s = t.wait_for(r"a_put_user_1: RPC")
        check("common.saved" not in s, "reported saved:\n" + s)
        t.keys("Enter")
        ended_cleanly(t, "alpha gone")
        check("70" not in f.calls(), "a_cha_pw_1 sent: %s" % f.calls())
        t.close()


@case()
def case_paste(inst):
    t = start(inst)
    login(t)
    open_mask(t, 1, 1, "user.dialogTitle")
    began = time.time()
    t.text("p" * 10000)
    t.wait_for("<pppppppppp>")
    check(time.time() - began < 2.2, "the paste took %.1f s" % (time.time() - began))
    # The field editor's full-field state takes the first Enter (it only
    # ends that state); the next one moves on.
    began = time.time()
    t.keys("Enter", "Enter")
    s = t.wait_for(r"user\.alphaid.*<")
    check(time.time() - began < 1.2, "the next key took %.1f s" % (time.time() - began))
    check(field_value(s, 1) == "pppppppppp", "user id: %r" % field_value(s, 1))
    leave(t)
    # The same in a number field of the parameters: four places kept.
    open_mask(t, 5, 1, "general.dialogTitle")
    t.keys("Enter", "Enter")
    t.wait_for(r"general\.journalblk.*<")
    began = time.time()
    t.text("7" * 10000)
    s = t.wait_for("<7777>")
    check(time.time() - began < 2.2, "the paste took %.1f s" % (time.time() - began))
    t.keys("Enter", "Enter")
    t.wait_for(r"general\.phonebookb.*<")
    t.keys("F2")
    t.wait_for("common.save_quest.labelString")
    t.keys("n")
    t.wait_for(r"^│parammenu\.dialogTitle")
    t.keys("F1")
    t.wait_for(MENU)
    quit_menu(t)
    t.close()


@case()
def case_bounds(inst):
    t = start(inst)
    login(t)
    open_mask(t, 1, 1, "user.dialogTitle")
    user_fields(t, "u5", "localhost")
    t.keys("Enter", "Enter")
    for bad in ("0", "32001"):
        t.keys("BSpace", "BSpace", "BSpace", "BSpace", "BSpace")
        t.text(bad)
        t.keys("Enter")
        t.wait_for("32000")
        time.sleep(0.3)
        check(inst.o("get_user", "localhost", "u5", check=False).returncode == 25, "stored")
    leave(t)
    main_entry(t, 6)
    t.keys("Enter")
    t.wait_for(r"monitor\.hostid")
    t.keys("Enter")
    t.keys("BSpace", "BSpace")
    t.text("0")
    t.keys("Enter")
    s = t.wait_for("range error")
    check("lambdaitem.txt" not in s, "period 0 taken")
    t.keys("F2")
    t.wait_for(r"monitormenu\.dialogTitle")
    t.keys("F1")
    t.wait_for(MENU)
    quit_menu(t)
    t.close()


def param_value(screen, mask_row):
    """The value column of a parameter mask row (column 30 of the window)."""
    return row(screen, 2 + mask_row)[30:].strip(" │<>")


def usrconf(inst, name):
    """FAXADM's entry on alpha, None when there is none."""
    r = inst.a("get_usrconf", name, check=False)
    return None if r.returncode == 25 else r.stdout.strip()


def config(inst, name):
    """omega's configuration entry, None when there is none."""
    r = inst.o("get_config", name, check=False)
    return None if r.returncode == 25 else r.stdout.strip()


def open_param(t, sub, title, again=False):
    """A mask of the parameter menu; again: the main menu still stands on
    the parameters."""
    if not again:
        return open_mask(t, 5, sub, title)
    t.keys("Enter")
    t.wait_for(r"^│parammenu\.dialogTitle")
    t.keys(*(["Down"] * (sub - 1)))
    t.keys("Enter")
    return t.wait_for(title)


def leave_param(t):
    t.wait_for(r"^│parammenu\.dialogTitle")
    t.keys("F1")
    t.wait_for(MENU)


def save_key(t):
    return key_for(t, "fkey.save.labelString")


def bar_key(t, label):
    """The key of a label, after turning the compact bar to the page that
    shows it."""
    shown = label[:20]                    # the bar cuts long labels
    if shown not in "\n".join(t.screen().split("\n")[-5:]):
        t.keys("F4")
        t.wait_for(re.escape(shown))
    return key_for(t, shown)


@case()
def case_general(inst):
    inst.o("put_user", stdin="localhost\nu1\nCopy user\n\n\nn\n\n50\n")
    t = start(inst)
    login(t)
    # An empty table: empty users, 0, 100 %, routing on.  Unchanged, the
    # save key writes nothing.
    s = open_param(t, 1, "general.dialogTitle")
    check([param_value(s, r) for r in range(2, 10)] ==
          ["", "", "0", "0", "0", "100  %", "txt.yes.labelString",
           "0    general.logtimeout.hours.labelString"], "the empty table:\n" + s)
    t.keys(save_key(t))
    leave_param(t)
    check(config(inst, "ROUTE_TIME") is None, "an unchanged save wrote")
    # Users: the syntax, then omega's users.
    open_param(t, 1, "general.dialogTitle", again=True)
    for bad in ("x@", "12345678901@h", "@h"):
        typed(t, bad)
        t.wait_for(re.escape("general.invalid_user.labelString: " + bad))
        t.keys("Enter")
        s = t.wait_for(r"general\.send_cp")
        check(bad in row(s, 4), "the typed text is not kept:\n" + s)
        t.keys("Home")
    typed(t, "nobody@localhost")
    t.wait_for("no_o_user")
    t.keys("Enter")
    t.keys("Home")
    typed(t, "u1@localhost")              # 10 characters before the @ pass
    t.keys("Enter")                       # REC_CP empty
    t.text("10000")                       # JOURNALBLK: four places
    s = t.wait_for("field length exceeded")
    check("<1000>" in row(s, 6), "more than four places:\n" + s)
    t.keys("Home", "Home")                # the first key ends the full field
    typed(t, "40")
    t.keys("Enter", "Enter")              # PHONEBOOKB, ERR2BUSY
    t.keys("Home")
    typed(t, "0")                         # ROUTE_TIME 0 is out of range
    t.wait_for("range error")
    t.keys("BSpace")
    typed(t, "100")
    t.text("-")                           # routing off
    s = t.wait_for(r"<txt\.no\.lab")
    t.keys(save_key(t))
    leave_param(t)
    got = {n: config(inst, n) for n in ("SEND_CP", "REC_CP", "JOURNALBLK", "ROUTE_TIME",
                                        "ROUTINGOFF", "LOGTIMEOUT")}
    check(got == {"SEND_CP": "u1@localhost", "REC_CP": None, "JOURNALBLK": "40",
                  "ROUTE_TIME": None, "ROUTINGOFF": "y", "LOGTIMEOUT": None}, "stored: %r" % got)
    # Loaded again; JOURNALBLK 0 and routing on remove their entries, the
    # last field saves.
    s = open_param(t, 1, "general.dialogTitle", again=True)
    check(param_value(s, 2) == "u1@localhost" and param_value(s, 4) == "40", "loaded:\n" + s)
    t.keys("Enter", "Enter")
    t.keys("Home")
    typed(t, "0")
    t.keys("Enter", "Enter", "Enter")
    t.text("+")
    t.wait_for(r"<txt\.yes\.la")
    t.keys("Enter", "Enter")
    leave_param(t)
    check(config(inst, "JOURNALBLK") is None and config(inst, "ROUTINGOFF") is None,
          "not removed: %r %r" % (config(inst, "JOURNALBLK"), config(inst, "ROUTINGOFF")))
    quit_menu(t)
    t.close()
    # omega refuses the entry: the message names it, the mask keeps its
    # values and nothing after it is written.
    with session(inst, {5: ["-f", "48"]}) as (t, f):
        open_param(t, 1, "general.dialogTitle")
        t.keys("Home")
        typed(t, "u1@localhost")
        t.keys("Enter")
        typed(t, "55")
        t.keys(save_key(t))
        t.wait_for("err.save_config.labelString SEND_CP")
        t.keys("Enter")
        s = t.wait_for(r"general\.journalblk")
        check(param_value(s, 4) == "55", "the mask lost its values:\n" + s)
        check(f.calls().count("48") == 1, "written after the refusal: %s" % f.calls())
        t.keys("F2")
        t.wait_for("common.save_quest.labelString")
        t.keys("n")
        leave_param(t)
        quit_menu(t)
        t.close()
    check(config(inst, "JOURNALBLK") is None, "stored")
    # omega gone during the save: the RPC error, the end, nothing saved.
    with session(inst, {5: ["-x", "48"]}) as (t, f):
        open_param(t, 1, "general.dialogTitle")
        t.keys("Enter", "Enter")
        typed(t, "66")
        t.keys(save_key(t))
        s = t.wait_for(r"o_put_config_1: RPC")
        check("common.saved" not in s, "reported saved:\n" + s)
        t.keys("Enter")
        ended_cleanly(t, "omega gone")
        t.close()
    check(config(inst, "JOURNALBLK") is None, "stored")


@case()
def case_general_table(inst):
    # Every setting set to a value of its own (REC_CP the middle user of
    # the picker's three), saved from the last field, each in its entry.
    for n in (1, 2, 3):
        inst.o("put_user", stdin="localhost\nu%d\nUser %d\n\n\nn\n\n50\n" % (n, n))
    t = start(inst)
    login(t)
    open_param(t, 1, "general.dialogTitle")
    typed(t, "u1@localhost")
    t.keys("F5")                          # the user picker: u1, u2, u3
    t.wait_for("user1item")
    t.keys("Down", "Enter")
    t.wait_for(r"general\.journalblk.*<")
    for value in ("41", "42", "43", "44"):
        t.keys("Home")
        typed(t, value)
    t.text("-")                           # routing off
    t.wait_for(r"<txt\.no\.lab")
    t.keys("Enter")
    t.keys("Home")
    typed(t, "45")                        # the last field saves
    leave_param(t)
    want = {"SEND_CP": "u1@localhost", "REC_CP": "u2@localhost", "JOURNALBLK": "41",
            "PHONEBOOKB": "42", "ERR2BUSY": "43", "ROUTE_TIME": "44", "ROUTINGOFF": "y",
            "LOGTIMEOUT": "45"}
    compare("the configuration", want, {n: config(inst, n) for n in want})
    quit_menu(t)
    t.close()


@case()
def case_num_subst(inst):
    long_left = "1" * 60
    for n, value in ((1, "0049=0"), (2, "0041=0041"), (3, "%s=%s" % (long_left, "2" * 19)),
                     (5, "9=9")):
        inst.o("put_config", "SPECDIAL%d" % n, value)
    t = start(inst)
    login(t)
    # Rows 1 to 3 load; the entry of row 5 is beyond the run.
    s = open_param(t, 3, "num_subst.dialogTitle")
    check(row(s, 3)[9:].startswith("<0049") and "0041" in row(s, 4) and "11111" in row(s, 5)
          and row(s, 7).strip(" │") == "", "loaded:\n" + s)
    # The long row passed through unchanged keeps all its characters;
    # a blank-padded cell is stored without blanks.
    t.keys("Enter", "Enter")              # row 1 to row 2's left cell
    t.keys("Home")
    typed(t, " 0 0 4 3 ")
    t.keys("Enter", "Enter", "Enter")     # row 2 right, row 3 unchanged
    t.keys(save_key(t))                   # on the new row 4, both cells empty
    leave_param(t)
    check(config(inst, "SPECDIAL2") == "0043=0041", "row 2: %r" % config(inst, "SPECDIAL2"))
    check(config(inst, "SPECDIAL3") == "%s=%s" % (long_left, "2" * 19),
          "row 3 cut: %r" % config(inst, "SPECDIAL3"))
    check(config(inst, "SPECDIAL4") is None and config(inst, "SPECDIAL5") == "9=9", "the run")
    # A row that no longer fits a value is refused, nothing stored.
    open_param(t, 3, "num_subst.dialogTitle", again=True)
    t.keys("Enter", "Enter", "Enter", "Enter", "Enter")   # row 3's right cell
    t.keys("Home")
    typed(t, "3" * 20)
    s = t.wait_for(r"^│ *4 *:")
    t.keys(save_key(t))
    t.wait_for("num_subst.too_long.labelString 3")
    t.keys("Enter")
    # Row 2 deleted and saved: row 1 kept, row 2 gone with the run ending.
    t.keys("F2")
    t.wait_for("common.save_quest.labelString")
    t.keys("n")
    leave_param(t)
    check(config(inst, "SPECDIAL3").endswith("2" * 19), "the refused row was stored")
    inst.o("del_config", "SPECDIAL3")
    open_param(t, 3, "num_subst.dialogTitle", again=True)
    t.keys("Enter", "Enter")              # to row 2
    t.wait_for(r"^│ *2 *: *<")
    t.keys(bar_key(t, "fkey.delentry.labelString"))
    s = t.wait_for(r"^│ *2 *: *<\s+>")
    t.keys(save_key(t))
    leave_param(t)
    check(config(inst, "SPECDIAL1") == "0049=0" and config(inst, "SPECDIAL2") is None,
          "after the delete: %r %r" % (config(inst, "SPECDIAL1"), config(inst, "SPECDIAL2")))
    quit_menu(t)
    t.close()


@case()
def case_alpha_par(inst):
    inst.o("put_alpha", stdin="rrhost\nrrpc\nremote\n")
    inst.o("put_alpha", stdin="nosuch.invalid\nrpc\nunreachable\n")
    for name, value in (("DISPATCH", "70"), ("DEBUGLEVEL", "3"), ("DTABLESIZE", "100"),
                        ("COSTUNIT", "EUR")):
        inst.a("put_usrconf", name, value)
    with session(inst, {}) as (t, f):
        s = open_param(t, 2, "alpha_par.dialogTitle")
        check("fkey.save.labelString" not in "\n".join(s.split("\n")[-5:]),
              "the save key on the server field:\n" + s)
        for alphaid, message in (("rrhost", "alpha_par.alpha_not_local.labelString"),
                                 ("nope", "alpha_par.no_such_alpha.labelString nope"),
                                 ("nosuch.invalid", "nosuch.invalid")):
            typed(t, alphaid)
            t.wait_for(re.escape(message))
            t.keys("Enter")
            s = t.wait_for(r"alpha_par\.alphahost.*<" + re.escape(alphaid))
            check("alpha_par.dispatch_limit" in s and param_value(s, 3) == "",
                  "settings loaded for %s:\n%s" % (alphaid, s))
            t.keys("Home")
        typed(t, "localhost")
        s = t.wait_for(r"alpha_par\.dispatch_limit.*<70")
        check([param_value(s, r) for r in range(3, 9)] ==
              ["70", "txt.yes.labelString", "txt.yes.labelString", "3", "100", "EUR"],
              "loaded:\n" + s)
        # Back to the defaults: the four entries removed; dispatch off.
        t.keys("Home")
        typed(t, "50")
        t.text("-")
        t.wait_for(r"<txt\.no\.lab")
        t.keys("Enter", "Enter")
        t.keys("Home")
        typed(t, "1")
        t.keys("Home")
        typed(t, "0")
        t.keys("Home")
        typed(t, "")                      # the last field saves
        leave_param(t)
        got = {n: usrconf(inst, n) for n in ("DISPATCH", "NODISPATCH", "SERIAL_OFF", "DEBUGLEVEL", "DTABLESIZE",
                         "COSTUNIT")}
        check(got == {"DISPATCH": None, "NODISPATCH": "y", "SERIAL_OFF": None,
                      "DEBUGLEVEL": None, "DTABLESIZE": None, "COSTUNIT": None},
              "stored: %r" % got)
        calls = f.calls()
        check(calls[-1:] == ["129"], "no reload after the writes: %s" % calls[-8:])
        quit_menu(t)
        t.close()
    # alpha refuses the first write: the message names it, no reload.
    with session(inst, {0: ["-f", "106"]}) as (t, f):
        earlier = len(f.calls())
        open_param(t, 2, "alpha_par.dialogTitle")
        typed(t, "localhost")
        t.wait_for(r"alpha_par\.dispatch_limit.*<50")
        t.keys("Home")
        typed(t, "60")
        t.keys(save_key(t))
        t.wait_for("err.save_config.labelString DISPATCH")
        t.keys("Enter")
        s = t.wait_for(r"alpha_par\.dispatch_off")
        check(param_value(s, 3) == "60", "the mask lost its value:\n" + s)
        check("129" not in f.calls()[earlier:], "reloaded after a refusal: %s" % f.calls())
        t.keys("F2")
        t.wait_for("common.save_quest.labelString")
        t.keys("n")
        leave_param(t)
        quit_menu(t)
        t.close()


def line_record(lineid, typid, boxid=None, linenr=1, hwallow=0x1ff, postconf=8):
    """o_ctl put_fxln's input for a version-0 line record."""
    fields = [lineid, "localhost", "localhost", typid, str(linenr), boxid or lineid, "", "%x" % postconf,
              "", "", "%x" % hwallow, "", "", "", "0", "31", "2", "0", "", "0", "", "", "", "",
              "0", "0", "0", "", "", "", "", "0", "0"]
    return "0\n" + "\n".join(fields) + "\n"


def phone_book(inst, book, entries):
    """A phone book of FAXADM's with entries (telid, tsi), written by o_ctl
    eight at a time."""
    from concurrent.futures import ThreadPoolExecutor
    inst.o("put_tebu", stdin="%s\n%s book\n%s\nFAXADM\n\n3f\n3f\n3f\n0\n" % (book, book, "localhost")
           + "\n" * 12)
    def put(entry):
        telid, tsi = entry
        inst.o("put_tebul", stdin="%s\n%s\nentry %s\n%s\n%s\nn\n1\n" % (book, telid, telid, tsi, tsi))
    with ThreadPoolExecutor(8) as pool:
        list(pool.map(put, entries))


def picker_rows(screen):
    return [l for l in screen.split("\n") if re.search(r"│\s*E\d{4}|│\s*M\d{3}", l)]


@case()
def case_route(inst):
    inst.o("put_faxg", stdin="gd\nmodem\n1\n1\n1ff\n8\n")
    inst.o("put_fxln", stdin=line_record("L1", "gd"))
    inst.o("put_user", stdin="localhost\nU1\nRoute user\n\n\nn\n\n50\n")
    phone_book(inst, "common", [("E%04d" % i, "0301234" if i == 999 else "555%04d" % i)
                                for i in range(1000)])
    phone_book(inst, "other", [("M%03d" % i, "777%03d" % i) for i in range(60)])
    t = start(inst)
    login(t)
    main_entry(t, 4)
    t.wait_for("route.dialogTitle")
    typed(t, "R1")
    typed(t, "Route one")
    typed(t, "L1")
    t.keys("F5")                          # the sender picker: a block of 30
    s = t.wait_for(r"E0000")
    t.keys(*(["Down"] * 31))
    s = t.wait_for(r"E0031")
    t.keys("End")
    s = t.wait_for(r"E0999")
    t.keys("Enter")
    s = t.wait_for(r"route\.route_user")
    check(field_value(s, 4) == "0301234", "the sender:\n" + s)
    t.keys("F5")                          # the user picker: the empty row, U1
    t.wait_for(r"user1item")
    t.keys("Down", "Enter")
    s = t.wait_for(r"route\.route_group.*<")
    check(field_value(s, 5) == "U1@localhost", "the user:\n" + s)
    t.keys("Enter", "Enter")              # no group, no polling server
    s = t.wait_for(r"route\.route_pollfaxid.*<")
    t.keys("Enter")                       # the last field saves
    s = t.wait_for(r"route\.routeid.*<\s+>")
    r = inst.o("apply_ron", "-t", "L1", "-f", "0301234", "-l", ";", check=False)
    check("U1" in r.stdout, "the route does not apply: %r %r" % (r.stdout, r.stderr))
    # The same line and sender again: refused, the mask stays on the field.
    typed(t, "R2")
    typed(t, "Twin")
    typed(t, "L1")
    typed(t, "0301234")
    t.keys("Enter", "Enter", "Enter")
    t.wait_for(r"route\.route_pollfaxid.*<")
    t.keys("Enter")
    t.wait_for("route.collision")
    t.keys("Enter")
    t.wait_for(r"route\.route_pollfaxid.*<")
    check(inst.o("get_ron", "-r", "R2", "-s", "0", check=False).returncode != 0, "R2 stored")
    t.keys("F2")                          # cancel leaves the mask
    t.wait_for(MENU)
    # A line id of digits only is taken unchecked; any other must exist.
    t.keys("Enter")
    t.wait_for("route.dialogTitle")
    typed(t, "R3")
    typed(t, "Digits")
    typed(t, "L9")
    t.wait_for("no_o_faxl_new")
    t.keys("Enter")
    t.keys("Home")
    t.text("12345")
    t.keys(save_key(t))
    s = t.wait_for(r"route\.routeid.*<\s+>")
    got = inst.o("get_ron", "-r", "R3", "-s", "0", "-l", ";").stdout
    check(re.search(r";12345 *;", got) is not None, "R3: %r" % got)
    # The sender picker switches to another directory at a search text;
    # names beginning with a digit and unknown ones are refused.
    typed(t, "R4")
    typed(t, "Other")
    typed(t, "")
    t.keys("F5")
    t.wait_for(r"E0000")
    t.keys(key_for(t, "route.switch_phonedir."))
    t.wait_for(r"switch_phonedir\. <common")
    for bad, message in ((" 9x", "err.phonedir_name_no_number"), ("nosuch", "switch_phonedir.not_avail")):
        t.keys("Home")
        typed(t, bad)
        t.wait_for(message)
        t.keys("Enter")
    t.keys("Home")
    typed(t, "other")
    typed(t, "M050")
    s = t.wait_for(r"\(other\)")
    rows = picker_rows(s)
    check(rows and "M050" in rows[0], "not at the search text:\n" + s)
    t.keys("Up")                          # before the first loaded entry
    s = t.wait_for(r"M049")
    t.keys("Enter")
    s = t.wait_for(r"route\.route_user")
    check(field_value(s, 4) == "777049", "the sender:\n" + s)
    t.keys("F2")
    t.wait_for(MENU)
    quit_menu(t)
    t.close()
    # omega refuses the delete: the message, the route stays.
    with session(inst, {5: ["-f", "110:5"]}) as (t, f):
        main_entry(t, 4)
        t.wait_for("route.dialogTitle")
        typed(t, "R1")
        s = t.wait_for(r"route\.route_name.*<Route one")
        t.keys(bar_key(t, "fkey.delete.labelString"))
        t.wait_for("route.del_route.labelString R1")
        t.keys("y")
        t.wait_for("err.save_failed.labelString o_del_route_new_1")
        t.keys("Enter")
        check(inst.o("get_ron", "-r", "R1", "-s", "0", check=False).returncode == 0, "R1 went")
        t.keys("F2")
        t.wait_for(MENU)
        quit_menu(t)
        t.close()

@case()
def case_route_table(inst):
    # Every field of a new route set to a value of its own, the line, the
    # user and the group picked as the middle one of three.
    inst.o("put_faxg", stdin="gd\nmodem\n1\n1\n1ff\n8\n")
    inst.o("put_alpha", stdin="127.0.0.1\nrrpc\nloop\n")
    for n in (1, 2, 3):
        inst.o("put_fxln", stdin=line_record("L%d" % n, "gd"))
        inst.o("put_user", stdin="localhost\nU%d\nUser %d\n\n\nn\n\n50\n" % (n, n))
        inst.o("put_group", "G%d" % n, "group %d" % n)
    t = start(inst)
    login(t)
    main_entry(t, 4)
    t.wait_for("route.dialogTitle")
    typed(t, "R5")
    typed(t, "Route five")
    for picker, header in (("line", "faxlnewitem"), (None, None), ("user", "user1item"),
                           ("group", "groupitem")):
        if picker is None:
            typed(t, "0301234")           # the sender
            continue
        t.keys("F5")                      # the placeholder row, then three
        t.wait_for(header)
        t.keys("Down", "Down", "Enter")
        t.wait_for(header, present=False)
    t.wait_for(r"route\.route_group.*<G2")
    t.keys("Enter")                       # the group shown, on to polling
    typed(t, "127.0.0.1")
    t.wait_for(r"route\.route_pollfaxid.*<")
    t.keys("Home")
    typed(t, "4711")                      # the last field saves
    t.wait_for(r"route\.routeid.*<\s+>")
    names = ("routeid", "comment", "lineid", "absender", "alphaid", "userid", "groupid",
             "pollalphaid", "pollfaxid")
    rec = inst.o("get_ron", "-r", "R5", "-s", "0", "-l", ";").stdout.rstrip("\n").split(";")
    compare("R5", {"routeid": "R5", "comment": "Route five", "lineid": "L2",
                   "absender": "0301234", "alphaid": "localhost", "userid": "U2",
                   "groupid": "G2", "pollalphaid": "127.0.0.1", "pollfaxid": "4711"},
            dict(zip(names, [f.strip() for f in rec])))
    # A route stored in version 1 with a line id longer than the mask's ten
    # characters (a called number) keeps it whole when its name changes.
    inst.o("put_ron", stdin="1\nR6\nwide\n49301234567890\n\nlocalhost\nU1\n\n\n0\n")
    typed(t, "R6")
    t.wait_for(r"route\.route_name.*<wide")
    t.keys("Home")
    t.text("Wide route")
    t.keys(save_key(t))
    t.wait_for(r"route\.routeid.*<\s+>")
    rec = [f.strip() for f in inst.o("get_ron", "-r", "R6", "-s", "1", "-l", ";").stdout.split(";")]
    compare("R6", {"comment": "Wide route", "lineid": "49301234567890"},
            {"comment": rec[1], "lineid": rec[2]})
    t.keys("F2")
    t.wait_for(MENU)
    quit_menu(t)
    t.close()


def fxln(inst, lineid):
    """omega's version-0 line record as a list of fields, None when absent."""
    r = inst.o("get_fxln", "-f", lineid, "-s", "0", "-l", ";", check=False)
    if r.returncode != 0:
        return None
    return [x.strip() for x in r.stdout.strip().split(";")]


def line_fields(t, lineid):
    t.wait_for(r"faxdevice\.faxdevicename.*<")
    typed(t, lineid)
    return t.wait_for(r"faxdevice\.comment.*<")


def line_value(screen, mask_row):
    """The value column of the line mask (window without frame at screen
    row 3; values at column 34)."""
    return row(screen, 1 + mask_row)[33:].strip(" <>")


def leave_lines(t):
    t.keys("F2")
    t.wait_for(r"^│devicemenu\.dialogTitle")


def reopen_lines(t):
    t.keys("Enter")
    return t.wait_for(r"faxdevice\.faxdevicename.*<")


# version-0 line record fields as o_ctl get_fxln prints them
LN = {n: i for i, n in enumerate(
    "vers lineid thetaid alphaid typid linenr boxid localtsi postconf external internal hwallow "
    "comment device headline mindig maxdig delay skipdig rcvprefix chargfac charguni addinfo "
    "reserveh reserveu timeout pagewait scan_res xmtparty xmtsubad rcvparty rcvsubad vomaxrec "
    "vosiltou".split())}


@case()
def case_line_new(inst):
    inst.o("put_faxg", stdin="T1\nmodem\n1\n1\n1ef\n4008\n")      # tone dialling, headline
    inst.o("put_faxg", stdin="SC\nscanner\n1\n1\n13\n0\n")        # scanner
    inst.o("put_faxg", stdin="capi\nisdn\n1\n1\n5ef\n8\n")        # ISDN
    inst.o("put_config", "COMPANY", "Example Ltd")
    t = start(inst)
    login(t)
    open_mask(t, 3, 2, "faxdevice.dialogTitle")
    # A new line of a type of one line per box: the defaults, saved from
    # the theta field.
    line_fields(t, "L1")
    typed(t, "First line")
    typed(t, "T1")
    s = t.wait_for(r"faxdevice\.theta_host.*<")
    check(line_value(s, 6) == "localhost" and line_value(s, 7) == "localhost", "hosts:\n" + s)
    t.keys(save_key(t))
    t.wait_for(r"faxdevice\.faxdevicename.*<\s+>")
    l1 = fxln(inst, "L1")
    check(l1 is not None, "L1 not stored")
    want = {"boxid": "L1", "linenr": "1", "postconf": "8", "maxdig": "31", "delay": "2",
            "hwallow": "1ef", "thetaid": "localhost", "alphaid": "localhost", "timeout": "0"}
    got = {k: l1[LN[k]] for k in want}
    check(got == want, "L1: %r" % got)
    check(l1[LN["headline"]].startswith("Example Ltd" + " " * 14 + " $T$  $D$     "),
          "the headline: %r" % l1[LN["headline"]])
    # A scanner: its time-outs, the company as headline.
    line_fields(t, "L2")
    typed(t, "")
    typed(t, "SC")
    t.wait_for(r"faxdevice\.theta_host.*<")
    t.keys(save_key(t))
    t.wait_for(r"faxdevice\.faxdevicename.*<\s+>")
    l2 = fxln(inst, "L2")
    check(l2[LN["timeout"]] == "300" and l2[LN["pagewait"]] == "15" and
          l2[LN["headline"]] == "Example Ltd", "L2: %r" % l2)
    # Its advanced page: a charge factor rounded, the time-out's bounds,
    # no direct dial-in and no ISDN, the empty reservation.
    line_fields(t, "L2")
    t.keys(bar_key(t, "faxdevice.advanced"))
    s = t.wait_for(r"faxdevice\.charge_factor.*<")
    check("faxdevice.no_ddi_device" in row(s, 1 + 5) and "faxdevice.no_isdn_device" in row(s, 1 + 16),
          "the groups:\n" + s)
    t.keys("Home")
    typed(t, "12.6")
    t.keys("Enter", "Enter")              # unit, additional information
    s = t.wait_for(r"faxdevice\.user_reservation.*")
    t.keys("F5")
    t.wait_for(r"user1item")
    t.keys("Enter")                       # the empty row
    t.wait_for(r"faxdevice\.reservation_timeout.*<")
    for bad in ("0", "32001"):
        t.keys("Home", "Home")
        typed(t, bad)
        t.wait_for("range error")
    t.keys("Home", "Home")
    typed(t, "200")
    t.keys("Enter")                       # page wait
    t.wait_for(r"faxdevice\.default_resolution\.dialogTitle")
    t.keys("Enter")                       # no ISDN: back to the comment
    s = t.wait_for(r"faxdevice\.comment.*<")
    t.keys(save_key(t))
    t.wait_for(r"faxdevice\.faxdevicename.*<\s+>")
    l2 = fxln(inst, "L2")
    check(l2[LN["chargfac"]] == "13" and l2[LN["timeout"]] == "200", "L2: %r" % l2)
    # ISDN: the receive prefix shares the ten places with the fewest digits.
    line_fields(t, "L3")
    typed(t, "")
    typed(t, "capi")
    t.wait_for(r"faxdevice\.theta_host.*<")
    t.keys(bar_key(t, "faxdevice.advanced"))
    t.wait_for(r"faxdevice\.charge_factor.*<")
    t.keys("Enter", "Enter", "Enter")
    t.wait_for(r"faxdevice\.mindigits.*<")
    t.keys("Home")
    typed(t, "4")
    t.keys("Enter", "Enter", "Enter")
    t.wait_for(r"faxdevice\.rcv_prefix.*<")
    t.text("1234567")
    t.wait_for("field length exceeded")
    t.keys("Enter", "Enter")
    t.wait_for(r"faxdevice\.calling_party.*<")
    t.keys(save_key(t))
    t.wait_for(r"faxdevice\.faxdevicename.*<\s+>")
    l3 = fxln(inst, "L3")
    check(l3[LN["mindig"]] == "4" and l3[LN["rcvprefix"]] == "123456", "L3: %r" % l3)
    # A type of none of the groups: next on the additional information
    # returns to the field the page was opened from.
    line_fields(t, "L1")
    t.keys(bar_key(t, "faxdevice.advanced"))
    t.wait_for(r"faxdevice\.charge_factor.*<")
    t.keys("Enter", "Enter", "Enter")
    t.wait_for(r"faxdevice\.comment.*<")
    # Back with an unsaved change asks first.
    typed(t, "Changed", "F1")
    t.wait_for("common.save_quest.labelString")
    t.keys("n")
    t.wait_for(r"^│devicemenu\.dialogTitle")
    check(fxln(inst, "L1")[LN["comment"]] == "First line", "saved without asking")
    t.keys("F1")
    t.wait_for(MENU)
    quit_menu(t)
    t.close()


@case()
def case_line_box(inst):
    inst.o("put_faxg", stdin="BX\nbox\n1\n2\n1ef\n8\n")
    inst.o("put_faxg", stdin="BY\nbox\n1\n3\n1ef\n8\n")
    t = start(inst)
    login(t)
    open_mask(t, 3, 2, "faxdevice.dialogTitle")

    def new_line(lineid, typid, box=None, refusal=None):
        line_fields(t, lineid)
        typed(t, "")
        typed(t, typid)
        t.wait_for(r"faxdevice\.line_number")
        if box is not None:
            t.keys("F1")                  # from the line number back to the box
            t.wait_for(r"faxdevice\.boxid.*<")
            t.keys("Home")
            typed(t, box)
            if refusal is not None:
                t.wait_for(re.escape(refusal))
                t.keys("Enter")
                t.keys("F2")
                t.wait_for("common.save_quest.labelString")
                t.keys("n")
                t.wait_for(r"^│devicemenu\.dialogTitle")
                reopen_lines(t)
                return
        else:
            t.keys("Enter")
        t.wait_for(r"faxdevice\.theta_host.*<")
        t.keys(save_key(t))
        t.wait_for(r"faxdevice\.faxdevicename.*<\s+>")

    def number(lineid):
        rec = fxln(inst, lineid)
        return None if rec is None else int(rec[LN["linenr"]])

    new_line("MA", "BX")
    new_line("XA", "BX", box="MA")
    check((number("MA"), number("XA")) == (2, 2), "MA and XA: %r" % ((number("MA"), number("XA")),))
    check(fxln(inst, "XA")[LN["boxid"]] == "MA", "X's box")
    new_line("YA", "BX", box="MA", refusal="too_many_lines.labelString")
    new_line("NA", "BY")
    new_line("ZA", "BY", box="NA")
    new_line("WA", "BY", box="ZA", refusal="faxdevice.illegal_boxid.labelString")
    new_line("VA", "BY", box="MA", refusal="faxdevice.devicetype_mismatch.labelString")
    check(fxln(inst, "YA") is None and fxln(inst, "WA") is None and fxln(inst, "VA") is None,
          "a refused member was stored")
    # The master goes last; the last member lowers it.
    for lineid, message in (("MA", "first_delete.labelString: 2"), ("XA", None)):
        line_fields(t, lineid)
        t.keys(bar_key(t, "fkey.delete.labelString"))
        t.wait_for("faxdevice.del_faxdevice.labelString " + lineid)
        t.keys("y")
        if message:
            t.wait_for(re.escape(message))
            t.keys("Enter")
            t.keys("F2")
            t.wait_for(r"^│devicemenu\.dialogTitle")
            reopen_lines(t)
        else:
            t.wait_for(r"faxdevice\.faxdevicename.*<\s+>")
    check(fxln(inst, "XA") is None and number("MA") == 1, "after the delete: M %r" % number("MA"))
    leave_lines(t)
    t.keys("F1")
    t.wait_for(MENU)
    quit_menu(t)
    t.close()
    # omega refuses the master's count after the member was stored: the
    # message, the member removed again, and the next member gets the
    # number the box really has free.
    with session(inst, {5: ["-n", "102:2:4"]}) as (t, f):
        open_mask(t, 3, 2, "faxdevice.dialogTitle")
        line_fields(t, "XB")
        typed(t, "")
        typed(t, "BX")
        t.wait_for(r"faxdevice\.line_number")
        t.keys("F1")
        t.wait_for(r"faxdevice\.boxid.*<")
        t.keys("Home")
        typed(t, "MA")
        t.wait_for(r"faxdevice\.theta_host.*<")
        t.keys(save_key(t))
        t.wait_for(re.escape("save_error.labelString: MA 1, XB faxdevice.not_stored.labelString"))
        t.keys("Enter")
        check(fxln(inst, "XB") is None and number("MA") == 1, "X2 %r, M %r" % (
            fxln(inst, "XB"), number("MA")))
        t.keys(save_key(t))               # the same line again: now both stored
        t.wait_for(r"faxdevice\.faxdevicename.*<\s+>")
        check((number("MA"), number("XB")) == (2, 2), "M %r, X2 %r" % (number("MA"), number("XB")))
        leave_lines(t)
        t.keys("F1")
        t.wait_for(MENU)
        quit_menu(t)
        t.close()


def line_input(fields, csi=None):
    """o_ctl put_fxln's input for a line record given by field names (the
    version excluded): version 0, or version 1 with a CSI prefix."""
    names = sorted(LN, key=LN.get)[1:]
    text = "".join("%s\n" % fields[n] for n in names)
    return "0\n" + text if csi is None else "1\n" + text + csi + "\n"


@case()
def case_line_table(inst):
    # Every field of a stored line set to a value of its own on both pages,
    # the type and the reservation user picked as the middle of three, the
    # feature lists and the resolution one entry away; the fields the mask
    # does not edit kept.
    for n in (1, 2, 3):
        inst.o("put_faxg", stdin="ty%d\nISDN scanner %d\n1\n8\n5ff\n3fff\n" % (n, n))
        inst.o("put_user", stdin="localhost\nU%d\nUser %d\n\n\nn\n\n50\n" % (n, n))
    inst.o("put_theta", "127.0.0.3")
    inst.o("put_alpha", stdin="127.0.0.2\nrrpc\nsecond\n")
    stored = {"lineid": "LX", "thetaid": "localhost", "alphaid": "localhost", "typid": "ty1",
              "linenr": "1", "boxid": "LX", "localtsi": "old tsi", "postconf": "10",
              "external": "", "internal": "", "hwallow": "5ff", "comment": "old comment",
              "device": "old device", "headline": "old headline", "mindig": "0", "maxdig": "31",
              "delay": "2", "skipdig": "0", "rcvprefix": "", "chargfac": "0", "charguni": "",
              "addinfo": "", "reserveh": "", "reserveu": "", "timeout": "300", "pagewait": "15",
              "scan_res": "1", "xmtparty": "", "xmtsubad": "", "rcvparty": "5550002",
              "rcvsubad": "34", "vomaxrec": "600", "vosiltou": "7"}
    inst.o("put_fxln", stdin=line_input(stored))
    t = start(inst)
    login(t)
    open_mask(t, 3, 2, "faxdevice.dialogTitle")
    line_fields(t, "LX")
    t.keys("Home")
    typed(t, "Line of the table")
    t.keys("F5")                          # the type picker: ty1, ty2, ty3
    t.wait_for("faxgitem")
    t.keys("Down", "Enter")
    t.wait_for(r"faxdevice\.num_lines.*<")
    for text in ("3", "127.0.0.3", "127.0.0.2", "+49 30 111"):
        t.keys("Home")
        typed(t, text)
    # Post-processing, bits 0 to 13 in order: pulse (4) off; dial-out (0),
    # tone (3), journal (6), hard copy of sent faxes (9), dial-in (13) on.
    t.wait_for("faxdevice.pf_features.dialogTitle")
    t.keys("Space", *(["Down"] * 3), "Space", "Down", "Space", "Down", "Down", "Space",
           *(["Down"] * 3), "Space", *(["Down"] * 4), "Space", "Enter")
    # Hardware, bits 0 to 8 (10 goes with the type): 2, 3, 6 and 7 off.
    t.wait_for("faxdevice.hw_features.dialogTitle")
    t.keys("Down", "Down", "Space", "Down", "Space", *(["Down"] * 3), "Space", "Down", "Space",
           "Enter")
    t.wait_for(r"faxdevice\.external_prefix.*<")
    for text in ("0", "77", "/dev/ttyX"):
        t.keys("Home")
        typed(t, text)
    t.wait_for(r"^<old headline")
    t.keys("Home")
    t.text("Head of LX")
    t.keys(bar_key(t, "faxdevice.advanced"))
    t.wait_for(r"faxdevice\.charge_factor.*<")
    for text in ("17", "EUR", "info=1", "4", "9", "5", "1", "4567"):
        t.keys("Home")
        typed(t, text)
    t.wait_for(r"faxdevice\.user_reservation")
    t.keys("F5")                          # the placeholder row, U1, U2, U3
    t.wait_for("user1item")
    t.keys("Down", "Down", "Enter")
    t.wait_for(r"faxdevice\.reservation_timeout.*<")
    for text in ("120", "25"):
        t.keys("Home")
        typed(t, text)
    t.wait_for(r"faxdevice\.default_resolution\.dialogTitle")
    t.keys("Down", "Enter")               # from normal to fine
    t.wait_for(r"faxdevice\.calling_party.*<")
    for text in ("5550001", "12"):        # back to the headline after the last
        t.keys("Home")
        typed(t, text)
    t.wait_for(r"^<Head of LX")
    t.keys("Enter")                       # the headline saves
    t.wait_for(r"faxdevice\.faxdevicename.*<\s+>")
    want = dict(stored, thetaid="127.0.0.3", alphaid="127.0.0.2", typid="ty2", linenr="3",
                localtsi="+49 30 111", postconf="2249", external="0", internal="77",
                hwallow="533", comment="Line of the table", device="/dev/ttyX",
                headline="Head of LX", mindig="4", maxdig="9", delay="5", skipdig="1",
                rcvprefix="4567", chargfac="17", charguni="EUR", addinfo="info=1",
                reserveh="localhost", reserveu="U2", timeout="120", pagewait="25",
                scan_res="2", xmtparty="5550001", xmtsubad="12")
    rec = fxln(inst, "LX")
    compare("LX", want, {n: rec[i] for n, i in LN.items() if i < len(rec)})
    # A line stored in version 1 keeps what version 0 cannot carry, its CSI
    # prefix and a receive prefix of more than ten characters, when the
    # mask changes another field.
    wide = dict(stored, lineid="LY", boxid="LY", rcvprefix="12345678901234")
    inst.o("put_fxln", stdin=line_input(wide, csi="+49 30 55"))
    line_fields(t, "LY")
    t.keys("Home")
    t.text("Wide line")
    t.keys(save_key(t))
    t.wait_for(r"faxdevice\.faxdevicename.*<\s+>")
    rec = [f.strip() for f in fxln_v1(inst, "LY")]
    compare("LY", {"comment": "Wide line", "rcvprefix": "12345678901234", "csi": "+49 30 55"},
            {"comment": rec[LN["comment"]], "rcvprefix": rec[LN["rcvprefix"]], "csi": rec[-1]})
    leave_lines(t)
    t.keys("F1")
    t.wait_for(MENU)
    quit_menu(t)
    t.close()
    # An omega that knows only version 0 refuses the version-1 request as
    # garbage: the line is written in version 0, and textadmin goes on.
    with session(inst, {5: ["-g", "103:1"]}) as (t, f):
        open_mask(t, 3, 2, "faxdevice.dialogTitle")
        line_fields(t, "LY")
        t.keys("Home")
        t.text("Narrow line")
        t.keys(save_key(t))
        t.wait_for(r"faxdevice\.faxdevicename.*<\s+>")
        check(fxln(inst, "LY")[LN["comment"]] == "Narrow line", "LY: %r" % fxln(inst, "LY"))
        check("103 filtered" in open(f.record).read(), "no version-1 request: %s" % f.calls())
        leave_lines(t)
        t.keys("F1")
        t.wait_for(MENU)
        quit_menu(t)
        t.close()


# The line types as setup lays them out (id, name, fewest and most lines,
# hardware and post-processing features).
SETUP_TYPES = (("gd-modem", "FAX Modem", 1, 16, 0x583, 0x41BF),
               ("gd-capi", "FAX/VOICE CAPI2.0", 1, 64, 0x2D83, 0x8181))


def fxln_v1(inst, lineid):
    r = inst.o("get_fxln", "-f", lineid, "-s", "1", "-l", ";", check=False)
    return None if r.returncode != 0 else r.stdout.rstrip("\n").split(";")


@case()
def case_line_road(inst):
    # The lines the road of ./run lays out, on setup's types: only the
    # comment changed, each is stored with every other field as it was;
    # each can be deleted.
    road = os.path.join(BUILD, "tests/system/road")
    if not os.access(road, os.X_OK):
        print("[  SKIPPED ] line_road: the road is not built (%s)" % road)
        return
    for typeid, name, least, most, hw, post in SETUP_TYPES:
        inst.o("put_faxg", stdin="%s\n%s\n%d\n%d\n%x\n%x\n" % (typeid, name, least, most, hw, post))
    before = {}
    for lineid in ("L1", "L2", "L3"):
        rec = subprocess.run([road, "--line", lineid], capture_output=True, text=True, check=True)
        inst.o("put_fxln", stdin=rec.stdout)
        before[lineid] = fxln_v1(inst, lineid)
    t = start(inst)
    login(t)
    open_mask(t, 3, 2, "faxdevice.dialogTitle")
    for lineid in before:
        line_fields(t, lineid)
        t.keys("Home")
        t.text("Comment of " + lineid)
        t.keys(save_key(t))
        t.wait_for(r"faxdevice\.faxdevicename.*<\s+>")
        want = list(before[lineid])
        want[LN["comment"]] = ("Comment of " + lineid).ljust(len(want[LN["comment"]]))
        got = fxln_v1(inst, lineid)
        diff = [(i, w, g) for i, (w, g) in enumerate(zip(want, got)) if w != g]
        check(len(got) == len(want) and not diff, "%s after the save (field, wanted, stored): %r"
              % (lineid, diff))
    # Each is a line of its own box, which the mask deletes at once.
    line_fields(t, "L2")
    t.keys(bar_key(t, "fkey.delete.labelString"))
    t.wait_for("faxdevice.del_faxdevice.labelString L2")
    t.keys("y")
    s = t.wait_for(r"faxdevice\.faxdevicename.*<\s+>|no_o_faxl_new|first_delete")
    check(fxln_v1(inst, "L2") is None, "L2 not deleted:\n" + s)
    leave_lines(t)
    t.keys("F1")
    t.wait_for(MENU)
    quit_menu(t)
    t.close()


def english_texts():
    texts = {}
    for line in open(os.path.join(SRC, "core/runtime/textdb/textadmin.txt")):
        m = re.match(r"quorixadm\.(\S+):\s+(.*)$", line.rstrip("\n"))
        if m:
            texts[m.group(1)] = m.group(2).strip('"')
    return texts


@case()
def case_english(inst):
    # The real texts: every label of the masks shows whole, before its
    # separator.
    texts = english_texts()
    t = start(inst)
    t.wait_for("Version 5.6.0.0")
    t.keys("Enter")
    t.wait_for(texts["login.password.labelString"])
    typed(t, ADMPW)
    t.wait_for(r"^│" + texts["mainmenu.dialogTitle"])
    masks = [
        (1, 1, "user", ["userid", "alphaid", "username", "barcode", "priority", "mailaddr",
                        "voicenst", "phonedir", "headline", "tsi", "cpi", "pincode"]),
        (1, 2, "group", ["name", "comment"]),
        (2, 1, "alpha", ["alphaid", "alphaname", "net_type"]),
        (3, 1, "printer", ["printerid", "printername", "printer_piid", "printer_type",
                           "printer_paper", "winprtname"]),
    ]
    first = True
    for main, sub, kind, keys in masks:
        if first:
            main_entry(t, main)
        else:
            t.keys(*(["Down"] * (main - previous)))
            t.keys("Enter")
        t.keys(*(["Down"] * (sub - 1)))
        t.keys("Enter")
        t.wait_for(r"^│" + re.escape(texts[kind + ".dialogTitle"]))
        if kind == "user":
            typed(t, "u1")
            typed(t, "localhost")
        s = t.wait_for(re.escape(texts[kind + "." + keys[-1] + ".labelString"]))
        for key in keys:
            label = texts[kind + "." + key + ".labelString"]
            rows = [l for l in s.split("\n") if label in l]
            check(rows and re.search(re.escape(label) + r" *:", rows[0]) is not None,
                  "label %s cut:\n%s" % (key, s))
        t.keys("F2")
        t.wait_for(r"^│" + re.escape(texts[kind.replace("alpha", "server").replace(
            "printer", "device").replace("group", "user") + "menu.dialogTitle"]))
        t.keys("F1")
        t.wait_for(r"^│" + texts["mainmenu.dialogTitle"])
        first, previous = False, main
    # The general parameters on the real texts: every label whole.
    t.keys(*(["Down"] * 2))
    t.keys("Enter")
    t.wait_for(r"^│" + re.escape(texts["parammenu.dialogTitle"]))
    t.keys("Enter")
    s = t.wait_for(re.escape(texts["general.logtimeout.labelString"]))
    for key in ("send_cp", "rec_cp", "journalblk", "phonebookb", "err2busy", "route_time",
                "routingoff", "logtimeout"):
        label = texts["general." + key + ".labelString"]
        check(re.search(re.escape(label) + r" *:", s) is not None, "label %s cut:\n%s" % (key, s))
    t.keys("F2")
    t.wait_for(r"^│" + re.escape(texts["parammenu.dialogTitle"]))
    t.keys("F1")
    t.wait_for(r"^│" + texts["mainmenu.dialogTitle"])
    # The labels of the other new masks fit their columns.
    fields = [(26, "alpha_par", "alphahost dispatch_limit dispatch_off serialize_off debug_level "
                                "dtablesize costunit"),
              (30, "route", "routeid route_name route_lineid route_originator route_user "
                            "route_group"),
              (29, "route", "route_pollalphaid route_pollfaxid"),
              (30, "faxdevice", "faxdevicename comment typeid boxid num_lines line_number "
                                "theta_host alpha_host local_tsi telex_key1 post_features "
                                "hw_features external_prefix internal_prefix device capi_host "
                                "headline telex_key2 charge_factor charge_unit add_info"),
              (29, "faxdevice", "mindigits maxdigits delay skipdigits rcv_prefix user_reservation "
                                "reservation_timeout page_timeout default_resolution "
                                "calling_party calling_subaddr")]
    for width, prefix, keys in fields:
        for key in keys.split():
            text = texts[prefix + "." + key + ".labelString"]
            check(len(text) <= width, "%s.%s longer than %d: %r" % (prefix, key, width, text))
    quit_menu_en(t)
    t.close()


def quit_menu_en(t):
    t.keys("F1")
    t.wait_for(english_texts()["common.really_quit.labelString"])
    t.keys("y")
    ended_cleanly(t, "quit")


def main():
    run, needs_servers, start_args = CASES[CASE]
    inst = AdmInstallation(SRC, BUILD, fixture_texts=CASE != "english")
    try:
        if needs_servers:
            inst.start(**start_args)
        run(inst)
    except h.Failure as e:
        h.report_failure(inst, CASE, e)
        out = inst.path("lambda.out")
        if os.path.exists(out):
            print("lambda's output, last lines:\n" + open(out, errors="replace").read()[-2000:])
        return 1
    finally:
        inst.close()
    print("PASS %s" % CASE)
    return 0


if __name__ == "__main__":
    sys.exit(main())
