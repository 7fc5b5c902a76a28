#!/usr/bin/env python3
"""textclient's phone books, entries, groups and sends on a real terminal
against real servers (tc_harness), one installation per case.

Usage: tmux_phonebook_test.py SRC BUILD CASE
"""
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tc_harness as h  # noqa: E402
import tmux_textclient_test as tc  # noqa: E402  (its helpers; argv is the same)

check = tc.check


def tebu(inst, name, user=None):
    """The phone book as the world sees it (o_ctl), or as the user does."""
    if user:
        r = inst.tool("a_ctl", ["get_tebu", name, ";"], user=user, check=False)
    else:
        r = inst.tool("o_ctl", ["get_tebu", name, ";"], check=False)
    f = [x.strip() for x in r.stdout.split(";")]
    return f if r.returncode == 0 and f[0] else None


def put_tebu(inst, name, owner="demo", perms=("3f", "1f", "3"), typ=0):
    inst.tool("o_ctl", ["put_tebu"], "%s\nbook %s\nlocalhost\n%s\n\n%s\n%s\n%s\n%d\n" %
              (name, name, owner, perms[0], perms[1], perms[2], typ) + "\n" * 12,
              user="FAXADM")


def put_entry(inst, book, key, phone, nettype=1):
    inst.tool("o_ctl", ["put_tebul"], "%s\n%s\nentry %s\n\n%s\nn\n%d\n" %
              (book, key, key, phone, nettype), user="FAXADM")


# The key bar and its keys.
key_bar, offered, press = tc.key_bar, tc.offered, tc.press


def general_data(t, downs):
    t.keys("Enter")
    t.wait_for(r"generaldata\.password\.lab")
    t.keys(*(["Down"] * downs + ["Enter"]))


def pool_document(inst, comment):
    faxid = inst.tool("a_ctl", ["mk_dok"], user="demo").stdout.split()[-1]
    inst.tool("a_ctl", ["put_comm", "2", faxid, comment], user="demo")
    return faxid


def open_entry_dialog(t, from_main=False):
    """The phone-book entry item of general data (the menu's cursor stays
    on it)."""
    if from_main:
        tc.general_data_item(t, 0)
    else:
        t.keys("Enter")
    t.wait_for(r"fkey\.edit_phonedir")


def type_field(t, text):
    t.keys("Home")
    t.text(text)
    t.keys("Enter")


def case_directory(inst):
    put_tebu(inst, "ext1", typ=1, perms=("3f", "1f", "3"))
    inst.tool("o_ctl", ["put_user"], "localhost\nanna\nAnna\n\n\nn\n\n50\n")
    t = tc.start(inst)
    tc.login(t)
    open_entry_dialog(t, True)
    # A name beginning with a digit is refused in the field.
    type_field(t, "1pb")
    t.wait_for("err.phonedir_name_no_number.labelString")
    t.keys("Enter")
    # A missing book is asked about first; declined, nothing is written.
    type_field(t, "pb0")
    t.wait_for("tebu.create_new_quest.labelString")
    check(tebu(inst, "pb0", "demo") is None, "written before the answer")
    t.keys("n")
    t.wait_for(r"fkey\.edit_phonedir")
    check(tebu(inst, "pb0", "demo") is None, "declined, yet written: %r" % tebu(inst, "pb0", "demo"))
    type_field(t, "pb1")
    t.wait_for("tebu.create_new_quest.labelString")
    t.keys("y")
    t.wait_for(r"tebuitem_commen<")
    # Until saved only the placeholder stands, without rights for others.
    f = tebu(inst, "pb1", "demo")
    check(f is not None and f[1] == "Change in progress ..." and f[6:8] == ["0", "0"],
          "placeholder: %r" % f)
    press(t, "fkey.save")
    t.wait_for(r"generaldata\.password\.lab")
    f = tebu(inst, "pb1")
    check(f[3:8] == ["demo", "", "3f", "1f", "3"], "pb1: %r" % f)
    # The external book: opening it writes nothing; saving writes 1/1/1.
    before = tebu(inst, "ext1")
    open_entry_dialog(t)
    type_field(t, "ext1")                 # it exists: on to the key
    t.wait_for(r"tebulitem_key.labe?l?S?t?r?i?n?g?<|tebulitem_k\S*<")
    t.keys("F1")                          # back to the phone book
    t.wait_for(r"fkey\.edit_phonedir")
    press(t, "fkey.edit_phonedir")
    t.wait_for(r"tebuitem_commen<")
    press(t, "fkey.cancel")
    t.wait_for(r"generaldata\.password\.lab")
    check(tebu(inst, "ext1") == before, "opening changed ext1: %r -> %r" % (before, tebu(inst, "ext1")))
    open_entry_dialog(t)
    type_field(t, "ext1")
    t.keys("F1")
    t.wait_for(r"fkey\.edit_phonedir")
    press(t, "fkey.edit_phonedir")
    t.wait_for(r"tebuitem_commen<")
    type_field(t, "now external")
    press(t, "fkey.save")
    t.wait_for(r"generaldata\.password\.lab")
    f = tebu(inst, "ext1")
    check(f[1] == "now external" and f[5:8] == ["1", "1", "1"], "ext1 saved: %r" % f)
    # pb1 again: an unknown owner and a group without members stop the save.
    inst.tool("o_ctl", ["put_group"], "grp0\nno members\n", check=False)
    open_entry_dialog(t)
    type_field(t, "pb1")
    t.keys("F1")
    t.wait_for(r"fkey\.edit_phonedir")
    press(t, "fkey.edit_phonedir")
    t.wait_for(r"tebuitem_commen<")
    t.keys("Enter")                       # comment
    type_field(t, "ghost")                # owner
    t.keys("Enter")                       # host: empty is alpha's
    t.wait_for("tebu.user_doesnt_exist.labelString ghost@localhost")
    t.keys("Enter")
    t.wait_for(r"tebuitem_ownern<")      # back on the owner
    type_field(t, "demo")
    t.keys("Enter")
    t.wait_for(r"tebuitem_ownerg<")
    type_field(t, "grp0")
    t.wait_for("tebu.group_doesnt_exist.labelString grp0")
    t.keys("Enter")
    t.wait_for(r"tebuitem_ownerg<")
    t.keys("Home", "Enter")               # no group: on to the grid
    t.wait_for(r"tebu\.fkey_mark")
    # Clearing the owner's CHANGE_PERM asks; no keeps it, yes clears it and
    # the question is not asked again.
    t.keys(*["Down"] * 5, "-")
    t.wait_for("tebu.rm_perm_quest2.labelString")
    t.keys("n")
    t.wait_for("tebu.rm_perm_quest2.labelString", present=False)
    t.keys("-")
    t.wait_for("tebu.rm_perm_quest2.labelString")
    t.keys("y")
    t.wait_for("tebu.rm_perm_quest2.labelString", present=False)
    t.keys("Up", "+", "Up", "-")
    # A change moves the cursor on: from the owner's last cell to the
    # group's first, and Down then to the group's second.
    t.keys("Down")
    s = t.wait_for(r"tebu\.rm_perm_quest2|tebu\.pe_execute\.\S* \x1b\[[0-9;]*7mtxt\.", attributes=True)
    check("tebu.rm_perm_quest2.labelString" not in s, "asked twice:\n" + t.screen())
    press(t, "fkey.save")
    t.wait_for(r"generaldata\.password\.lab")
    f = tebu(inst, "pb1")
    check(f[3:8] == ["demo", "", "1f", "1f", "3"], "pb1 without CHANGE_PERM: %r" % f)
    t.close()


def tebul(inst, book, key):
    r = inst.tool("o_ctl", ["get_tebul", book, key, ";"], check=False)
    f = [x.strip() for x in r.stdout.split(";")]
    return f if r.returncode == 0 and f[0] else None


def may_switch_user(what):
    """The second account runs through setpriv, which needs uid 0."""
    if os.geteuid() == 0:
        return True
    print("[  SKIPPED ] %s %s: needs uid 0 (setpriv)" % (tc.CASE, what))
    return False


def second_account(inst):
    """The OS account "nobody" as the system user nobody (password
    "nob"); textclient runs under it with setpriv."""
    os.chmod(inst.root, 0o755)
    inst.tool("o_ctl", ["put_user"], "localhost\nnobody\nSecond user\n\n\nn\n\n50\n")
    inst.tool("a_ctl", ["put_user"],
              "nobody\n\n\n0\n" + "0\n" * 10 + "50\n0\n0\n0\n0\n\nnobody@localhost\n\n",
              user="FAXADM")
    inst.tool("a_ctl", ["cha_pw", "nobody", "adm-secret", "nob"], user="FAXADM")
    t = tc.start(inst, user="nobody",
                 prefix="setpriv --reuid=nobody --regid=nogroup --clear-groups ")
    tc.past_splash(t)
    t.text("nob")
    t.keys("Enter")
    t.wait_for(r"^│mainmenu\.dialogTitle")
    return t


# Key paths through the entry dialog from the general-data item: the keys
# (text for a field, or key names), then what the screen must show or the
# stored entry must be.
ENTRY_PATHS = [
    # F1 on the phone-book field ends the dialog without a question.
    ("back at once", [["F1"]], "generaldata", None),
    # A key beginning with a digit, also after blanks, is refused.
    ("digit key", [["Enter"], "  1ab"], "err.phone_entry_no_number", None),
    # A missing key, declined: the key is emptied, the cursor stays.
    ("declined", [["Enter"], "bob", "?tebul.create_new_quest", ["n"]], r"tebulitem_k\S*<\s", None),
    # Created: a blank phone is refused, Return on the device saves.
    ("created", [["Enter"], "bob", "?tebul.create_new_quest", ["y"], "?tebulitem_lo\\S*<",
                 "-fkey.delete", "Bob", "", "   ",
                 "?tebulitem_ph<", "5551003", ["Enter"], ["Enter"]], "generaldata",
     ["pb1", "bob", "Bob", "", "5551003"]),
]


def back_to_general_data(t):
    """From the entry dialog back to the general-data menu: Enter to a
    message, no to the save question, F2 in the dialog; each key once the
    screen shows where the one before led."""
    def where(s):
        head = s.split("\n")[0]
        if "application.save_quest" in s:
            return "question"
        if "WARNING" in s:
            return "message"
        if head.startswith("│generaldata.dialogTitle") and re.search(r"generaldata\.password\.lab", s):
            return "menu"
        return "dialog" if head.startswith("│tebul.dialogTitle") else None
    came = None
    for _ in range(6):
        now = h.wait_for(lambda: (lambda w: w if w is not None and w != came else None)(where(t.screen())),
                         what="the screen after %s" % (came or "the entry dialog"))
        if now == "menu":
            return
        t.keys({"question": "n", "message": "Enter", "dialog": "F2"}[now])
        came = now
    h.fail("not back at the general data:\n" + t.screen())


def case_entries(inst):
    put_tebu(inst, "pb1")
    put_entry(inst, "pb1", "anna", "5551002")
    inst.tool("a_ctl", ["put_usrconf", "PHONEDIR", "pb1"], user="demo")
    t = tc.start(inst)
    tc.login(t)
    tc.general_data_item(t, 0)
    t.wait_for(r"fkey\.edit_phonedir")
    # The configured directory is the current one.
    check("<pb1" in t.screen(), "PHONEDIR not current:\n" + t.screen())
    t.keys("F1")
    t.wait_for(r"generaldata\.password\.lab")
    for name, steps, expect, stored in ENTRY_PATHS:
        open_entry_dialog(t)
        for step in steps:
            if isinstance(step, list):
                t.keys(*step)
            elif step.startswith("?"):
                t.wait_for(step[1:])
            elif step.startswith("-"):
                check(not offered(t, step[1:]), "%s: %s offered:\n%s" % (name, step[1:], key_bar(t)))
            else:
                type_field(t, step)
        s = t.wait_for(expect)
        if stored is not None:
            f = tebul(inst, "pb1", stored[1])
            check(f is not None and f[:5] == stored, "%s: stored %r" % (name, f))
        back_to_general_data(t)
    # An existing entry offers F4; a new one does not.
    open_entry_dialog(t)
    t.keys("Enter")
    type_field(t, "anna")
    t.wait_for(r"tebulitem_lo\S*<")
    check(offered(t, "fkey.delete"), "no F4 for anna:\n" + key_bar(t))
    # Changed and cancelled: the save question; yes stores it.
    type_field(t, "Anna K")
    t.keys("F2")
    t.wait_for("application.save_quest.labelString")
    t.keys("y")
    t.wait_for(r"generaldata\.password\.lab")
    check(tebul(inst, "pb1", "anna")[2] == "Anna K", "cancel-save: %r" % tebul(inst, "pb1", "anna"))
    tc.back_to_main(t)
    tc.quit_menu(t)
    t.close()
    # The second account holds READ_ENTRY and EXECUTE (others 3) only.
    if not may_switch_user("read-only entry"):
        return
    t = second_account(inst)
    tc.general_data_item(t, 0)
    t.wait_for(r"fkey\.edit_phonedir")
    type_field(t, "pb1")
    type_field(t, "anna")
    s = t.wait_for("tebul.entry_read_onl")
    check(not offered(t, "fkey.delete") and not offered(t, "fkey.save"),
          "read-only entry offers F3/F4:\n" + key_bar(t))
    t.wait_for(r"tebulitem_k\S*<anna")   # the cursor stays on the key
    t.keys("Home")
    type_field(t, "zed")
    t.wait_for("tebul.no_write_perm.labelString")
    t.keys("Enter")
    check(tebul(inst, "pb1", "zed") is None, "zed created")
    t.keys("F2")
    t.wait_for(r"generaldata\.password\.lab")
    t.close()


def open_picker(t):
    """The entry list of the current directory from the key field (F5)."""
    tc.general_data_item(t, 0)
    t.wait_for(r"fkey\.edit_phonedir")
    t.keys("Enter")
    t.wait_for(r"tebulitem_k\S*<")
    press(t, "fkey.select")
    t.wait_for(r"tebulitem_sel")


def export(t, inst, name):
    path = inst.path(name)
    press(t, "fkey.export")
    t.wait_for(r"browser\.exportfile")
    t.text(path)
    t.keys("Enter")
    t.wait_for(r"browser\.exportfile", present=False)
    return [l.split()[0] for l in open(path).read().splitlines() if l.strip()]


def leave_picker(t):
    t.keys("F1")
    t.wait_for(r"tebulitem_k\S*<")
    t.keys("F2")
    t.wait_for(r"generaldata\.password\.lab")
    tc.back_to_main(t)


def case_browser(inst):
    put_tebu(inst, "pb1")
    for i in range(1000):
        put_entry(inst, "pb1", "e%04d" % i, "5%06d" % i)
    for name in ("alfa", "bob", "bravo", "kilo", "lima", "mike"):
        put_entry(inst, "pb1", name, "5550000")
    inst.tool("a_ctl", ["put_usrconf", "PHONEDIR", "pb1"], user="demo")
    t = tc.start(inst)
    tc.login(t)
    # Blocks of 30 unless PHONEBOOKB is larger: the 30th Down loads the
    # second block; what is in it no longer changes, what lies beyond
    # comes when reached (the export loads the rest).
    for block in (30, 100):
        if block != 30:
            inst.tool("o_ctl", ["put_config", "PHONEBOOKB", str(block)], user="FAXADM")
            # alpha keeps what it read for a while: it reads again.
            inst.tool("a_ctl", ["get_config", "PHONEBOOKB", "2"], user="demo")
        open_picker(t)
        t.wait_for(r"alfa ")
        t.keys(*["Down"] * (block + 5))
        # The first block reaches e%04d of block - 4, the second of 2 block - 5.
        inside, outside = "e%04dx" % (2 * block - 10), "e%04dx" % (2 * block)
        put_entry(inst, "pb1", inside, "1")
        put_entry(inst, "pb1", outside, "1")
        names = export(t, inst, "export%d.txt" % block)
        check(outside in names and inside not in names,
              "block %d: %s %s in the export of %d lines" % (block, inside in names, outside in names, len(names)))
        inst.tool("o_ctl", ["del_tebul", "pb1", inside], user="FAXADM")
        inst.tool("o_ctl", ["del_tebul", "pb1", outside], user="FAXADM")
        leave_picker(t)
    # The range search: m..k is searched as k..m, F7 goes on in the range;
    # a new search starts at the first entry not below the start name.
    open_picker(t)

    def search(expr, start, end):
        press(t, "fkey.search")
        t.wait_for(r"tebul\.search_e\S*<")
        for value in (expr, start, end):
            type_field(t, value)

    def cursor(name):
        h.wait_for(lambda: name + " " in tc.cursor_line(t), what="cursor on " + name)

    search("i", "mike", "kilo")
    cursor("kilo")
    press(t, "fkey.search_cont")
    cursor("lima")
    press(t, "fkey.search_cont")
    cursor("mike")
    press(t, "fkey.search_cont")
    t.wait_for("err.regex.not_found.labelString")
    t.keys("Enter")
    search("o", "bravo", "")
    cursor("bravo")
    leave_picker(t)
    # End loads everything after (with progress); at the real end Down
    # asks alpha no more.
    open_picker(t)
    t.keys("End")
    t.wait_for(r"mike ")
    put_entry(inst, "pb1", "zulu", "1")
    t.keys("Down")
    # Up after it shows the Down done: the cursor one above mike, or zulu
    # loaded after all.
    t.keys("Up")
    h.wait_for(lambda: "lima " in tc.cursor_line(t) or "zulu " in t.screen(), what="Up to lima")
    check("zulu " not in t.screen(), "asked alpha after the end:\n" + t.screen())
    t.keys("Home")
    t.wait_for(r"alfa ")
    leave_picker(t)
    tc.quit_menu(t)
    t.close()


def members(inst, group):
    r = inst.tool("o_ctl", ["get_tgrl_ll", group, ";"], user="FAXADM", check=False)
    out = []
    for line in r.stdout.splitlines():
        f = [x.strip() for x in line.split(";")]
        if len(f) >= 3 and f[0]:
            out.append((f[1], f[2]))
    return sorted(out)


def put_group(inst, name, owner="demo", perms=("3f", "1f", "3"), members=()):
    inst.tool("o_ctl", ["put_tgroup"], "%s\ngroup %s\nlocalhost\n%s\n\n%s\n%s\n%s\n" %
              ((name, name, owner) + tuple(perms)), user="FAXADM")
    for book, key in members:
        inst.tool("o_ctl", ["put_tgroupl"], "localhost\nFAXADM\n%s\n%s\n%s\n" % (name, book, key),
                  user="FAXADM")


def switch_book(t, book):
    press(t, "tgroup.switch_phonedir")
    t.wait_for(r"switch_phonedir\.p\S*<")
    type_field(t, book)
    t.wait_for(r"switch_phonedir\.s\S*<")
    t.keys("Enter")
    t.wait_for(r"tgrouptebulitem_sel.dialogTitle \(%s\)" % book)


def member_row(book, key):
    """A member's row in the group's list (the left one)."""
    return r"││%s +%s +│" % (book, key)


def add_member(t, book, key):
    press(t, "fkey.add")
    t.wait_for(member_row(book, key))


def save_group(t):
    """F3, then the group dialog empty again with the cursor on the name:
    the client shows that once the save has been answered."""
    press(t, "fkey.save")
    t.wait_for(r"tgroup\.name\S*\s*:\s<\s*>")


def case_groups(inst):
    put_tebu(inst, "pb1")
    put_tebu(inst, "pb2")
    for book, key in (("pb1", "anna"), ("pb1", "bob"), ("pb2", "carl")):
        put_entry(inst, book, key, "5551002")
    inst.tool("a_ctl", ["put_usrconf", "PHONEDIR", "pb1"], user="demo")
    t = tc.start(inst)
    tc.login(t)
    tc.general_data_item(t, 1)            # phone groups
    t.wait_for(r"tgroup\.name")
    type_field(t, "g1")                   # new: the comment first
    type_field(t, "two books")
    t.wait_for(r"tgrouptebulitem_sel.dialogTitle \(pb1\)")
    add_member(t, "pb1", "anna")          # anna, then bob below it
    add_member(t, "pb1", "bob")
    switch_book(t, "pb2")
    add_member(t, "pb2", "carl")
    switch_book(t, "pb1")
    press(t, "fkey.add")                  # anna once more: refused
    t.wait_for(r"\x1b\[7mbob ", attributes=True)  # the cursor moves on all the same
    left = [l[:33] for l in t.screen().split("\n")]
    check(sum("anna" in l for l in left) == 1, "anna twice:\n" + t.screen())
    save_group(t)
    check(members(inst, "g1") == [("pb1", "anna"), ("pb1", "bob"), ("pb2", "carl")],
          "g1: %r" % members(inst, "g1"))
    # A new group's rights are those of a new phone book.
    g = [x.strip() for x in inst.tool("o_ctl", ["get_tgroup", "localhost", "demo", "g1", ";"],
                                      user="demo").stdout.split(";")]
    check(g[3:8] == ["demo", "", "3f", "1f", "3"], "g1: %r" % g)
    # The stored list is replaced by the one shown: anna removed.
    type_field(t, "g1")
    t.wait_for(r"tgrouptebulitem_sel")
    t.keys("Left")                        # to the members
    press(t, "fkey.delete")
    t.wait_for(member_row("pb1", "anna"), present=False)
    save_group(t)
    check(members(inst, "g1") == [("pb1", "bob"), ("pb2", "carl")], "g1: %r" % members(inst, "g1"))
    # A name refused in the switch dialog and F1 keep the old phone book.
    type_field(t, "g4")
    type_field(t, "")
    t.wait_for(r"tgrouptebulitem_sel.dialogTitle \(pb1\)")
    press(t, "tgroup.switch_phonedir")
    t.wait_for(r"switch_phonedir\.p\S*<")
    type_field(t, "nobook")
    t.wait_for("switch_phonedir.not_avail.labelString")
    t.keys("Enter")
    t.keys("F1")
    t.wait_for(r"switch_phonedir\.p\S*<", present=False)
    add_member(t, "pb1", "anna")
    save_group(t)
    check(members(inst, "g4") == [("pb1", "anna")], "g4: %r" % members(inst, "g4"))
    # A group reset on the way back from its comment asks nothing.
    type_field(t, "g9")
    t.wait_for(r"tgroup\.comment\S*\s*:\s<")
    t.keys("F1")
    t.wait_for(r"tgroup\.name\S*\s*:\s<")
    t.keys("F2")
    s = t.wait_for(r"application\.save_quest|^│generaldata\.dialogTitle")
    check("application.save_quest" not in s, "asked for a reset group:\n" + s)
    t.wait_for(r"generaldata\.password\.lab")
    t.keys("Enter")
    t.wait_for(r"tgroup\.name")
    # g3 may be changed, not added to: the refused member is shown and the
    # stored members stay.
    put_group(inst, "g3", perms=("21", "0", "0"), members=[("pb1", "anna")])
    type_field(t, "g3")
    t.wait_for(r"tgrouptebulitem_sel")
    t.keys("Down")                        # bob
    press(t, "fkey.add")
    press(t, "fkey.save")
    t.wait_for("err.a_put_tgroupl.labelString")
    t.keys("Enter")
    check(members(inst, "g3") == [("pb1", "anna")], "g3: %r" % members(inst, "g3"))
    press(t, "fkey.cancel")
    t.wait_for("application.save_quest.labelString")
    t.keys("n")
    t.wait_for(r"generaldata\.password\.lab")
    tc.back_to_main(t)
    tc.quit_menu(t)
    t.close()
    # The second account may not change g1 (others 3): the save is refused
    # and the group stays whole.
    if not may_switch_user("refused group change"):
        return
    t = second_account(inst)
    tc.general_data_item(t, 1)
    t.wait_for(r"tgroup\.name")
    type_field(t, "g1")
    t.wait_for(r"tgrouptebulitem_sel")
    t.keys("Left")
    press(t, "fkey.delete")
    t.wait_for(member_row("pb1", "bob"), present=False)
    press(t, "fkey.save")
    t.wait_for("err.a_put_tgroup.labelString")
    t.keys("Enter")
    check(members(inst, "g1") == [("pb1", "bob"), ("pb2", "carl")], "g1: %r" % members(inst, "g1"))
    t.close()


def jobs(inst, upto=60):
    """demo's send jobs (numbered from 1 in a fresh installation): number,
    recipient, network type, repeats, priority."""
    out = []
    for faxid in range(1, upto):
        r = inst.tool("a_ctl", ["get_s_rec_new", "-l", "|", str(faxid)], user="demo", check=False)
        f = [x.strip() for x in r.stdout.split("|")]
        if r.returncode != 0 or len(f) < 20 or not f[0]:
            continue
        # The record's version first, then its fields.
        out.append({"faxid": f[1], "empfnr": f[18], "nettype": f[19], "sollrepc": f[15],
                    "prio": f[3]})
    return out


# Down in the open menu until the cursor is on the item.
menu_to = tc.menu_to


def send_from_pool(t, comment, group=False):
    """The send dialog of the pool document; from the main menu the first
    time, from the documents menu after back_from_pool."""
    if "faxdialog.pdoc" in t.screen():
        t.keys("Enter")                   # the pool, the cursor still on it
        t.wait_for(r"doc\.preselect\.all")
        t.keys("Enter")
    else:
        tc.open_pool_all(t)
    # The document is the pool's only one: the cursor is on it.
    h.wait_for(lambda: comment in tc.cursor_line(t), what="the cursor on " + comment)
    t.keys("Enter")
    t.wait_for(r"docwork\.function\.dialogTitle")
    menu_to(t, "docwork.send.labelString")
    t.keys("Enter")
    t.wait_for(r"docwork\.send\.receipient")
    if group:
        t.keys("Down")
    t.keys("Enter")
    t.wait_for(r"transmit\.receipient")


def back_from_pool(t):
    """From the function menu to the main menu."""
    t.keys("F1")
    t.wait_for(r"pdocitem_sel")
    t.keys("F1")
    t.wait_for(r"faxdialog\.pdoc")


# The fields of the send dialog after the recipient, in their order, each
# as the screen shows it while it takes keys: a text field by its opening
# delimiter, a choice by its open list.
SEND_FIELDS = [r"tebul\.fax_device\.labelString +tebul\.telex_device",
               r"transmit\.comment\S*<",
               r"│ priority\.poor\.labelString",
               r"transmit\.time_delayed\.labelString +transmit\.immediately",
               r"│ transmit\.normal_res\.labelString",
               r"transmit\.repeat_co\S*<"]


def finish_send(t, message=None):
    """Return through the remaining fields to the submission: until the
    message shows, or without one until the dialog is gone.  Each Enter
    waits for its field to open; the repeat count's hands the job over, and
    a key after it would close the message the job brings."""
    def done(s):
        return re.search(message, s) if message else "transmit.receipient" not in s

    def next_field(after):
        s = t.screen()
        if done(s):
            return ("done",)
        for i in range(after + 1, len(SEND_FIELDS)):
            if re.search(SEND_FIELDS[i], s):
                return (i,)
        return None

    field = -1
    while field < len(SEND_FIELDS) - 1:
        got = h.wait_for(lambda: next_field(field), what="the send dialog's next field")[0]
        if got == "done":
            return
        t.keys("Enter")
        field = got
    h.wait_for(lambda: done(t.screen()), what=message or "the end of the dialog")


def document_with_page(inst, comment, code, content):
    faxid = pool_document(inst, comment)
    path = inst.path("page-%s" % comment)
    with open(path, "wb") as f:
        f.write(content)
    inst.tool("a_ctl", ["put_page", faxid, "1", str(code), path], user="demo")
    return faxid


def case_send(inst):
    put_tebu(inst, "pb1")
    put_entry(inst, "pb1", "anna", "5551002")
    put_entry(inst, "pb1", "bob", "5551003")
    put_entry(inst, "pb1", "tx1", "12345", nettype=2)
    put_group(inst, "two", members=[("pb1", "anna"), ("pb1", "bob")])
    put_group(inst, "gone", members=[("pb1", "anna"), ("pb1", "nobody")])
    # carl of pb2 in a group, and another carl with another number in the
    # current phone book pb1.
    put_tebu(inst, "pb2")
    put_entry(inst, "pb2", "carl", "5552001")
    put_entry(inst, "pb1", "carl", "5551777")
    put_group(inst, "mixed", members=[("pb1", "anna"), ("pb2", "carl")])
    inst.tool("a_ctl", ["put_usrconf", "PHONEDIR", "pb1"], user="demo")
    document_with_page(inst, "fax1", 0, bytes(range(256)) * 8)
    os.makedirs(inst.path("cwd"), exist_ok=True)
    t = tc.start(inst, prefix="cd '%s' && " % inst.path("cwd"))
    tc.login(t)
    # Recipients of one send each and the job they make (or the message).
    cases = [("0301234", "0301234", "1"), (" 0301235", "0301235", "1"),
             ("anna", "pb1:anna", "1")]
    for typed, empfnr, nettype in cases:
        before = len(jobs(inst))
        send_from_pool(t, "fax1")
        t.wait_for(r"transmit\.phonedir\S*\s*<pb1")
        t.keys("Enter")                   # the directory stays
        type_field(t, typed)
        finish_send(t, "notify.send_ok.labelString")
        t.keys("Enter")
        j = jobs(inst)
        check(len(j) == before + 1, "%r: %d jobs, not %d" % (typed, len(j), before + 1))
        # Priority "medium" from demo's 50 (16383 on alpha's scale, which
        # alpha puts on demo's scale of 50), nine tries.
        check(j[-1]["empfnr"] == empfnr and j[-1]["nettype"] == nettype and
              j[-1]["sollrepc"] == "9" and j[-1]["prio"] == str(16383 * 50 // 32767),
              "%r: job %r" % (typed, j[-1]))
        back_from_pool(t)
    # A new name creates its entry; cancelled with the save question
    # answered yes, the entry is saved and stays the recipient.
    before = len(jobs(inst))
    send_from_pool(t, "fax1")
    t.keys("Enter")
    type_field(t, "newguy")
    t.wait_for("tebul.create_new_quest.labelString")
    t.keys("y")
    t.wait_for(r"tebulitem_lo\S*<")
    type_field(t, "New guy")
    type_field(t, "")
    type_field(t, "5551009")
    t.keys("F2")
    t.wait_for("application.save_quest.labelString")
    t.keys("y")
    t.wait_for(r"transmit\.comm\S*<")
    finish_send(t, "notify.send_ok.labelString")
    t.keys("Enter")
    j = jobs(inst)
    check(len(j) == before + 1 and j[-1]["empfnr"] == "pb1:newguy", "newguy: %r" % j[before:])
    check(tebul(inst, "pb1", "newguy")[4] == "5551009", "newguy: %r" % tebul(inst, "pb1", "newguy"))
    back_from_pool(t)
    # A text send of a fax-only document: nothing handed over.
    before = len(jobs(inst))
    send_from_pool(t, "fax1")
    t.keys("Enter")
    type_field(t, "tx1")
    finish_send(t, "err.send_no_ascii.labelString")
    t.keys("Enter")
    check(len(jobs(inst)) == before, "a job for the telex entry")
    back_from_pool(t)
    # A recipient that is neither a number nor a name is refused in the
    # field: nothing sent, no command run.
    send_from_pool(t, "fax1")
    t.keys("Enter")
    type_field(t, "1;touch x")
    t.wait_for("err.illegal_recipient.labelString")
    t.keys("Enter")
    t.keys("F2")
    t.wait_for(r"docwork\.function\.dialogTitle")
    check(len(jobs(inst)) == before and not os.path.exists(inst.path("cwd/x")),
          "'1;touch x' went through")
    back_from_pool(t)
    # A group: one job per member, each to the entry of its own phone book,
    # whatever the current one holds under the same name; a member whose
    # entry is gone is named and skipped.
    for group, expect, numbers in (("two", ["pb1:anna", "pb1:bob"], ["5551002", "5551003"]),
                                   ("mixed", ["pb1:anna", "pb2:carl"], ["5551002", "5552001"]),
                                   ("gone", ["pb1:anna"], ["5551002"])):
        before = len(jobs(inst))
        send_from_pool(t, "fax1", group=True)
        t.wait_for(r"tgroupitem_sel")
        tc.cursor_to(t, group, "Down")
        t.keys("Enter")
        if group == "gone":
            finish_send(t, "err.group_member_missing.labelString pb1:nobody")
            t.keys("Enter")
        else:
            finish_send(t)
        t.wait_for(r"docwork\.function\.dialogTitle")
        got = [j["empfnr"] for j in jobs(inst)[before:]]
        reached = [tebul(inst, *job.split(":"))[4] for job in got]
        check(got == expect and reached == numbers, "group %s: %r to %r" % (group, got, reached))
        back_from_pool(t)
    t.close()


CASES = {"send": case_send, "directory": case_directory, "entries": case_entries,
         "browser": case_browser, "groups": case_groups}


def main():
    inst = h.Installation(tc.SRC, tc.BUILD)
    try:
        inst.start()
        CASES[tc.CASE](inst)
    except h.Failure as e:
        h.report_failure(inst, tc.CASE, e)
        return 1
    finally:
        inst.close()
    print("PASS %s" % tc.CASE)
    return 0


if __name__ == "__main__":
    sys.exit(main())
