#include "transmit.h"

#include "access.h"
#include "phonebrowser.h"
#include "phonecommon.h"
#include "phonedir.h"
#include "phoneentry.h"
#include "reclists.h"
#include "util.h"

#include "base/qxutil.h"
#include "base/rpcsettings.h"
#include "clients/rpchandles.h"
#include "datlib/screen/wi_accept.h"
#include "datlib/screen/wi_box.h"
#include "datlib/screen/wi_kopf.h"
#include "datlib/screen/wi_term.h"
#include "datlib/screen/wi_win.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace tc_transmit {

using namespace tc_access;
using namespace asc_browser;
using asc_util::apl;
using tc_phone::put;

int LINE_PHONEDIR, LINE_RECIPIENT, LINE_NETTYPE, LINE_COMMENT, LINE_PRIORITY, LINE_DELAY,
    LINE_RES, LINE_REPEAT, COLUMN;

namespace {

const char* priority_keys[5] = {"priority.poor.labelString", "priority.low.labelString",
                                "priority.medium.labelString", "priority.high.labelString",
                                "priority.ultimate.labelString"};
const short priority_values[5] = {327, 8191, 16383, 24575, 32767};

const char* res_key(int res) {
    return res == 2   ? "transmit.normal_res.labelString"
           : res == 1 ? "transmit.fine_res.labelString"
                      : "transmit.document_res.labelString";
}

void set_rows(int group) {
    if (group) {
        LINE_PHONEDIR = 0;
        LINE_RECIPIENT = 2;
        LINE_NETTYPE = 0;
        LINE_COMMENT = 4;
        LINE_PRIORITY = 6;
        LINE_DELAY = 8;
        LINE_RES = 10;
        LINE_REPEAT = 12;
    } else {
        LINE_PHONEDIR = 2;
        LINE_RECIPIENT = 4;
        LINE_NETTYPE = 5;
        LINE_COMMENT = 7;
        LINE_PRIORITY = 9;
        LINE_DELAY = 11;
        LINE_RES = 13;
        LINE_REPEAT = 15;
    }
    COLUMN = 21;
}

struct Dialog {
    int win = 0;
    int group = 0;
    a_sende_i rq{};
    o_tgroup chosen_group{};
    char dir[11] = "";
    int prio_choice = 2;

    void display_mask() {
        Clear_W(win);
        if (!group) {
            tc_phone::print(win, LINE_PHONEDIR, 2, apl("transmit.phonedir.labelString").c_str());
            tc_phone::print(win, LINE_RECIPIENT, 2, apl("transmit.receiver.labelString").c_str());
            tc_phone::print(win, LINE_NETTYPE, 2, apl("transmit.device_type.labelString").c_str());
        } else {
            tc_phone::print(win, LINE_RECIPIENT, 2, apl("transmit.receivergroup.labelString").c_str());
        }
        tc_phone::print(win, LINE_COMMENT, 2, apl("transmit.comment.labelString").c_str());
        tc_phone::print(win, LINE_PRIORITY, 2, apl("transmit.priority.labelString").c_str());
        tc_phone::print(win, LINE_DELAY, 2, apl("transmit.delay_mode.labelString").c_str());
        tc_phone::print(win, LINE_RES, 2, apl("transmit.resolution.labelString").c_str());
        tc_phone::print(win, LINE_REPEAT, 2, apl("transmit.repeat_count.labelString").c_str());
    }

    void display_data() {
        display_mask();
        if (!group) {
            tc_phone::print(win, LINE_PHONEDIR, COLUMN, dir);
            const char* device = rq.s.nettype == 1 || rq.s.nettype == 0
                                     ? "tebul.fax_device.labelString"
                                 : rq.s.nettype == 2 ? "tebul.telex_device.labelString"
                                                     : "tebul.null_device.labelString";
            tc_phone::print(win, LINE_NETTYPE, COLUMN, apl(device).c_str());
            tc_phone::print(win, LINE_RECIPIENT, COLUMN, rq.s.empfnr);
        } else {
            tc_phone::print(win, LINE_RECIPIENT, COLUMN, chosen_group.groupid);
        }
        tc_phone::print(win, LINE_COMMENT, COLUMN, rq.s.comment);
        tc_phone::print(win, LINE_DELAY, COLUMN,
                 apl(rq.s.nachtkz ? "transmit.time_delayed.labelString"
                                  : "transmit.immediately.labelString")
                     .c_str());
        tc_phone::print(win, LINE_RES, COLUMN, apl(res_key(rq.s.res)).c_str());
        char n[8];
        snprintf(n, sizeof n, "%d", rq.s.sollrepc);
        tc_phone::print(win, LINE_REPEAT, COLUMN, n);
        tc_phone::print(win, LINE_PRIORITY, COLUMN, apl(priority_keys[prio_choice - 1]).c_str());
        Trick_Refresh(win);
    }

    // Looks a recipient name up in the directory (or creates it there).
    bool load_data() {
        asc_util::Str2LegalId(rq.s.empfnr);
        o_tebul e{};
        Get_A_o_tebul(&e, dir, rq.s.empfnr);
        if (e.telid[0] != '\0') {
            put(rq.s.empfnr, e.telid);
            rq.s.nettype = e.nettype;
            return true;
        }
        o_tebul fresh{};
        put(fresh.telid, rq.s.empfnr);
        tc_phoneentry::phone_proc(&fresh);
        Active_W(win);
        if (fresh.telid[0] != '\0') {
            put(rq.s.empfnr, fresh.telid);
            rq.s.nettype = fresh.nettype;
            put(dir, tc_phonedir::get_phonedir());
            return true;
        }
        rq.s.empfnr[0] = '\0';
        return false;
    }

    bool sel_tebul(const char* start) {
        char title[300];
        snprintf(title, sizeof title, "%s (%s: %s)", apl("tebulitem_sel.dialogTitle").c_str(),
                 apl("transmit.phonedir.labelString").c_str(), dir);
        std::string header = apl("tebulitem.txt");
        Browser* b = tc_phonebr::common_create_phone_browser(dir, start, title, header.c_str(), 0);
        o_tebul chosen{};
        int got = tc_phonebr::common_sel_phone_browser(dir, b, &chosen, title);
        tc_phonebr::common_delete_phone_browser(b);
        Active_W(win);
        if (got) put(rq.s.empfnr, chosen.telid);
        return got != 0;
    }

    // Returns the next field, 0 to leave.
    int acc_phonedir() {
        tc_phone::Field f{win, LINE_PHONEDIR, COLUMN, 10, "111001000", "TRA0001"};
        char text[251];
        put(text, dir);
        int k = tc_phone::edit(f, text, sizeof text);
        if (k == 2 || k == 3) return k == 2 ? -1 : 0;
        if (k == 6) {
            o_tebu t{};
            if (!tc_phonedir::phonedir_selection(&t)) return 1;
            Active_W(win);
            if (strcmp(t.tbuchid, dir) != 0) {
                put(dir, t.tbuchid);
                tc_phonedir::set_phonedir(dir);
                rq.s.empfnr[0] = '\0';
                rq.s.nettype = 1;
            }
            return 2;
        }
        if (text[0] == '\0') {
            put(dir, tc_phonedir::get_default_phonedir());
            return 2;
        }
        if (strcmp(text, dir) == 0) return 2;
        if (tc_phone::digit_first(text)) {
            tc_phone::message("err.phonedir_name_no_number.labelString");
            return 1;
        }
        asc_util::Str2LegalId(text);
        text[10] = '\0';
        o_tebu t{};
        Get_A_o_tebu(&t, text);
        if (t.tbuchid[0] != '\0') {
            put(dir, t.tbuchid);
            tc_phonedir::set_phonedir(dir);
            rq.s.empfnr[0] = '\0';
            rq.s.nettype = 1;
            return 2;
        }
        o_tebu edit{};
        put(edit.tbuchid, text);
        tc_phonedir::phonedir_proc(&edit);
        Active_W(win);
        if (edit.tbuchid[0] == '\0') return 1;
        put(dir, edit.tbuchid);
        tc_phonedir::set_phonedir(dir);
        return 2;
    }

    int acc_recipient() {
        tc_phone::Field f{win, LINE_RECIPIENT, COLUMN, 29, "111001000", "TRA001A"};
        char text[251];
        put(text, rq.s.empfnr);
        int k = tc_phone::edit(f, text, sizeof text);
        if (k == 2) return 1;
        if (k == 3) return 0;
        tc_phone::drop_leading_blanks(text);
        if (k == 6) {
            char start[11];
            put(start, begin_with_a_number(text) ? "" : text);
            if (!sel_tebul(start)) return 2;
            return load_data() ? 4 : 2;
        }
        if (text[0] == '\0') return 2;
        if (!legal_recipient(text)) {
            tc_phone::message("err.illegal_recipient.labelString");
            return 2;
        }
        put(rq.s.empfnr, text);
        if (begin_with_a_number(text)) return 3;
        rq.s.empfnr[10] = '\0';
        return load_data() ? 4 : 2;
    }

    int acc_recipient_group() {
        Active_W(win);
        Browser* b = tc_reclist::Cr_A_TGroup_Br(2, 8, 11, 43, 1, 0, nullptr, nullptr, 0);
        BrowserSetLabel(b, 3, apl("fkey.cancel.labelString").c_str(), '1');
        int next = 2;
        for (;;) {
            int k = BrowserSelect(b);
            if (k == BR_F1) {
                next = 1;
                break;
            }
            if (k == BR_F2) {
                next = 0;
                break;
            }
            if (k != BR_ENTER) continue;
            void* item = BrowserGetSelected(b);
            if (item == nullptr || BrowserIsNoItem(b, item)) continue;
            chosen_group = *static_cast<o_tgroup*>(item);
            next = 4;
            break;
        }
        BrowserDelete(b);
        Active_W(win);
        return next;
    }

    int choice(int field, const std::vector<std::string>& keys, int rows, int pre, int row,
               const char* help, int* item) {
        int ended = 0;
        *item = tc_phone::choose(keys, rows, pre, row - 1, COLUMN - 1, help, &ended);
        if (ended == 2) return field - 1;
        if (ended == 3) return 0;
        return field + 1;
    }

    int acc_repeat_count() {
        InputRecord r;
        asc_util::init_acc(&r);
        r.window = win;
        r.row = LINE_REPEAT;
        r.column = COLUMN;
        r.length = 1;
        memcpy(r.modes, "411000000", 10);
        r.minimum[0] = 1;
        r.maximum[0] = 9;
        r.integer_digits[0] = 1;
        snprintf(r.help_id, sizeof r.help_id, "TRA0004");
        snprintf(r.value, sizeof r.value, "%d", rq.s.sollrepc);
        Accept(&r);
        if (r.ended == 2) return 7;
        if (r.ended == 3) return 0;
        rq.s.sollrepc = static_cast<short>(r.number);
        return 9;
    }

    // 1 when every field was accepted, 0 when the user left.
    int common_transmission_proc() {
        int field = group ? 2 : 1;
        for (;;) {
            if (field < 1 || (group && (field == 1 || field == 3))) {
                if (field == 3) {
                    field = 4;
                } else {
                    return 0;
                }
            }
            display_data();
            int item = 0;
            switch (field) {
            case 1: {
                int n = acc_phonedir();
                field = n < 0 ? 0 : n;
                if (n <= 0) return 0;
                break;
            }
            case 2:
                field = group ? acc_recipient_group() : acc_recipient();
                if (field == 1 && group) return 0;
                break;
            case 3:
                field = choice(3, {"tebul.fax_device.labelString", "tebul.telex_device.labelString"},
                               1, rq.s.nettype == 2 ? 2 : 1, LINE_NETTYPE, "TRA0007", &item);
                if (field == 4) rq.s.nettype = static_cast<short>(item == 2 ? 2 : 1);
                break;
            case 4: {
                tc_phone::Field f{win, LINE_COMMENT, COLUMN, 30, "111000000", "TRA0002"};
                int k = tc_phone::edit(f, rq.s.comment, sizeof rq.s.comment);
                field = k == 1 ? 5 : k == 2 ? 2 : 0;
                break;
            }
            case 5:
                field = choice(5, {priority_keys[0], priority_keys[1], priority_keys[2],
                                   priority_keys[3], priority_keys[4]},
                               5, prio_choice, LINE_PRIORITY, "TRA0005", &item);
                if (field == 6 && item >= 1 && item <= 5) {
                    prio_choice = item;
                    rq.s.prio = priority_values[item - 1];
                }
                break;
            case 6:
                field = choice(6,
                               {"transmit.time_delayed.labelString",
                                "transmit.immediately.labelString"},
                               1, rq.s.nachtkz ? 1 : 2, LINE_DELAY, "TRA0003", &item);
                if (field == 7) rq.s.nachtkz = item == 1;
                break;
            case 7:
                field = choice(7,
                               {"transmit.document_res.labelString",
                                "transmit.normal_res.labelString", "transmit.fine_res.labelString"},
                               3, rq.s.res == 2 ? 2 : rq.s.res == 1 ? 3 : 1, LINE_RES, "TRA0006",
                               &item);
                if (field == 8) rq.s.res = item == 2 ? 2 : item == 3 ? 1 : 0;
                break;
            default:
                field = acc_repeat_count();
                if (field == 9) return 1;
            }
            if (field == 0) return 0;
        }
    }

    int transmit_to_one(int progress) {
        Active_W(progress);
        Clear_W(progress);
        tc_phone::print_centred(progress, 2, apl("notify.send_in_progress_1.labelString").c_str());
        std::string line = apl("notify.send_in_progress_2.labelString") + "  " + rq.s.empfnr;
        tc_phone::print_centred(progress, 4, line.c_str());
        tc_phone::print_centred(progress, 6, apl("notify.send_in_progress_3.labelString").c_str());
        Trick_Refresh(progress);
        return Put_A_a_sende_i(&rq);
    }

    int transmit_it(tc_doclists::docitem* doc) {
        rq.poolfaxid = static_cast<int>(doc->faxid);
        int progress = 0;
        Center_Create_W(&progress, -1, -1, 10, 60, 0);
        int result = 0;
        static const char* keys[4] = {"notify.send_ok.labelString",
                                      "notify.send_some_ascii.labelString",
                                      "err.send_no_ascii.labelString",
                                      "err.send_failed.labelString"};
        if (!group) {
            int r = transmit_to_one(progress);
            if (r >= 0 && r <= 3) tc_phone::message(keys[r]);
            result = r == 0 || r == 1 ? 1 : 0;
        } else {
            a_sende_i tmpl = rq;
            for (const o_tgroupl& m : Get_A_o_tgroupl_ll(chosen_group.groupid)) {
                rq = tmpl;
                o_tebul e{};
                Get_A_o_tebul(&e, m.tbuchid, m.telid);
                if (e.telid[0] == '\0') {
                    // The entry is gone: nothing to send to for it.
                    std::string text = apl("err.group_member_missing.labelString") + " " +
                                       m.tbuchid + ":" + m.telid;
                    Honor(text.c_str());
                    continue;
                }
                snprintf(rq.s.empfnr, sizeof rq.s.empfnr, "%s:%s",
                         e.tbuchid[0] ? e.tbuchid : "common", e.telid);
                rq.s.nettype = e.nettype;
                int r = transmit_to_one(progress);
                if (r >= 1 && r <= 3) tc_phone::message(keys[r]);
            }
        }
        Destroy_W(progress);
        return result;
    }
};

} // namespace

bool begin_with_a_number(const char* text) {
    if (text[0] == '\0') return false;
    return tc_phone::digit_first(text);
}

bool legal_recipient(const char* text) {
    while (*text == ' ')
        ++text;
    if (begin_with_a_number(text)) {
        for (const char* p = text; *p; ++p)
            if (!isdigit(static_cast<unsigned char>(*p)) && strchr(" +-()/*#", *p) == nullptr)
                return false;
        return true;
    }
    for (const char* p = text; *p; ++p)
        if (!legal_id_char(*p)) return false;
    return true;
}

int priority_choice(int prio) {
    // As the priority dialog's classes, but values outside 1 to 100 open
    // on "low" here.
    if (prio == 100) return 5;
    if (prio >= 1 && prio <= 24) return 1;
    if (prio >= 25 && prio <= 49) return 2;
    if (prio >= 50 && prio <= 74) return 3;
    if (prio >= 75 && prio <= 99) return 4;
    return 2;
}

int transmit_a_document(MenuRecord** menu, tc_doclists::docitem* doc, int group) {
    Dialog d;
    d.group = group;
    set_rows(group);
    put(d.dir, tc_phonedir::get_phonedir());
    std::string title =
        apl(group ? "transmit.receipient_group.dialogTitle" : "transmit.receipient.dialogTitle");
    int head = 0;
    KopfZeile(&head, title.c_str(), 2);
    int row, column, height, width;
    Get_Menu_Paras(menu, &row, &column, &height, &width);
    column = column + width + 1;
    // Beside the menu, but never narrower than its widest field (the
    // comment, 30 wide with its delimiters).
    int needed = COLUMN + 30 + 3;
    if (81 - column < needed) column = 81 - needed;
    Create_W(&d.win, row, column, 17, 81 - column, 0);
    Title_W(d.win, title.c_str(), "0110");
    Active_W(d.win);
    a_user_rec user{};
    Get_A_a_user_rec(&user);
    d.prio_choice = priority_choice(user.prio);
    d.rq = a_sende_i{};
    put(d.rq.s.comment, doc->record.p.comment);
    d.rq.s.sollrepc = 9;
    int result = 0;
    if (d.common_transmission_proc()) {
        char* to = d.rq.s.empfnr;
        tc_phone::drop_leading_blanks(to);
        if (!group && !isdigit(static_cast<unsigned char>(to[0]))) {
            char ref[31];
            snprintf(ref, sizeof ref, "%s:%s", d.dir, to);
            put(d.rq.s.empfnr, ref);
        }
        if (!group && d.rq.s.nettype == 0) d.rq.s.nettype = 1;
        result = d.transmit_it(doc);
    }
    Destroy_W(d.win);
    Destroy_Kopfzeile(head);
    return result;
}

} // namespace tc_transmit
