/*
 * Runs the dialog on one phone-book entry as a loop over step numbers: steps 1 and 2 choose the
 * phone book and the entry's key, 3 to 7 edit its fields, and 96 to 99 end the dialog or lead to a
 * deletion. A step function reads one key and returns the number of the next step, and the loop
 * redraws the window in between. The fields are edited directly in the caller's record, while
 * flags beside it tell whether it must be written. Rights come from the current phone directory,
 * so a change of book has to change that directory too.
 */
#include "phoneentry.h"

#include "access.h"
#include "phonebrowser.h"
#include "phonecommon.h"
#include "phonedir.h"
#include "util.h"

#include "datlib/screen/wi_box.h"
#include "datlib/screen/wi_kopf.h"
#include "datlib/screen/wi_term.h"
#include "datlib/screen/wi_win.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace tc_phoneentry {

using namespace tc_access;
using namespace tc_phonedir;
using asc_util::apl;
using tc_phone::put;

namespace {

// Leaves book and key alone, so callers can set them before or after. The defaults are an external
// line and a fax device (nettype 1).
void empty_fields(o_tebul* e) {
    e->comment[0] = e->tsi[0] = e->phone[0] = '\0';
    e->intern = 0;
    e->nettype = 1;
}

// The record belongs to the caller and is changed in place, so edits stay in it even when the
// dialog ends with 0. isnew marks an entry not stored yet, changed one that needs a write, and
// fixed one whose key came from the caller and can't be left with F1.
struct Dialog {
    int win;
    o_tebul* e;
    bool readonly = false, isnew = false, changed = false, fixed = false;

    void draw() {
        Clear_W(win);
        const char* labels[] = {"tebul.tebulitem_phonedir.labelString",
                                "tebul.tebulitem_key.labelString",
                                "tebul.tebulitem_long.labelString", "tebul.tebulitem_id.labelString",
                                "tebul.tebulitem_phone.labelString", "tebul.linetype.labelString",
                                "tebul.devicetype.labelString"};
        // Label i stands in row 2 + 2 * i, so the seven labels take rows 2, 4, ... 14. The values
        // below are printed to the same rows by number and must move with them.
        for (int i = 0; i < 7; ++i)
            tc_phone::print(win, 2 + 2 * i, 2, apl(labels[i]).c_str());
        // An unset device type counts as fax from here on. changed is not set, so this alone
        // causes no write.
        if (e->nettype == 0) e->nettype = 1;
        tc_phone::print(win, 2, 21, e->tbuchid);
        tc_phone::print(win, 4, 21, e->telid);
        if (readonly) tc_phone::print(win, 4, 33, apl("tebul.entry_read_only.labelString").c_str());
        tc_phone::print(win, 6, 21, e->comment);
        tc_phone::print(win, 8, 21, e->tsi);
        tc_phone::print(win, 10, 21, e->phone);
        tc_phone::print(win, 12, 21,
                 apl(e->intern ? "tebul.internal_line.labelString" : "tebul.external_line.labelString")
                     .c_str());
        // A type other than 1 or 2 leaves the device row blank.
        const char* device = e->nettype == 1   ? "tebul.fax_device.labelString"
                             : e->nettype == 2 ? "tebul.telex_device.labelString"
                                               : nullptr;
        if (device != nullptr) tc_phone::print(win, 14, 21, apl(device).c_str());
        Trick_Refresh(win);
    }

    // Return, F1, F2; F3 from step 3 on; F4 from step 3 on for a stored
    // entry the user may delete.
    std::string modes(int step, bool select, bool edit_dir) {
        // Position i switches the key that tc_phone reports as code i + 1: m[3] is code 4 (F3),
        // m[5] is code 6 (F5). A stored entry at step 3 with the delete right gives "111110000".
        std::string m = "111000000";
        if (step >= 3) m[3] = '1';
        if (step >= 3 && !isnew && e->telid[0] != '\0' && get_phonedir_perm(DELETE_ENTRY))
            m[4] = '1';
        if (select) m[5] = '1';
        if (edit_dir) m[6] = '1';
        return m;
    }

    // The current directory must follow the book, because get_phonedir_perm answers for that
    // directory and not for the record. The key is emptied since it named an entry of the previous
    // book.
    void switch_to(const char* book) {
        put(e->tbuchid, book);
        set_phonedir(book);
        e->telid[0] = '\0';
        empty_fields(e);
    }

    // Fetches the entry named by the record's book and key. Success shows in the key alone: it is
    // empty afterwards if the entry doesn't exist and wasn't created, and both callers test just
    // that.
    void load() {
        asc_util::Str2LegalId(e->telid);
        // Copies are needed because the record is overwritten by the answer, which holds no key
        // when nothing was found. The typed key is then put back from here for the question and
        // the new entry.
        char key[11], book[11];
        put(key, e->telid);
        put(book, e->tbuchid);
        o_tebul got{};
        Get_A_o_tebul(&got, book, key);
        *e = got;
        isnew = changed = readonly = false;
        if (e->telid[0] == '\0') {
            put(e->tbuchid, get_phonedir());
            put(e->telid, key);
            empty_fields(e);
            // A new entry starts with changed set as well, so it is written on F3 even if no field
            // was touched.
            if (get_phonedir_perm(ADD_ENTRY)) {
                std::string line = std::string("\"") + key + "\" " +
                                   apl("tebul.entry_doesnt_exist.labelString");
                if (tc_phone::ask(line, "tebul.create_new_quest.labelString"))
                    isnew = changed = true;
                else
                    e->telid[0] = '\0';
            } else {
                tc_phone::message("tebul.no_write_perm.labelString");
                e->telid[0] = '\0';
            }
            return;
        }
        // run() keeps a read-only entry out of the field steps, so this flag is what prevents
        // editing.
        if (!get_phonedir_perm(MODIFY_ENTRY)) readonly = true;
    }

    // The result is passed on as the dialog's result, so a failed write ends the dialog with 0
    // after the message.
    int save() {
        if (!Put_A_o_tebul(e)) {
            tc_phone::message("err.a_put_tebul.labelString");
            return 0;
        }
        changed = false;
        isnew = false;
        return 1;
    }

    // 1 deleted; otherwise back to step 3.
    bool remove() {
        // The right is asked again here, although modes() offers F4 only to users who hold it. The
        // record isn't emptied by a deletion, so the caller still finds the key in it.
        if (!get_phonedir_perm(DELETE_ENTRY)) {
            tc_phone::message("tebul.no_delete_perm.labelString");
            return false;
        }
        std::string line =
            apl("tebul.delete_entry.labelString") + " \"" + e->telid + "\"";
        if (!tc_phone::ask(line, "tebul.delete_quest.labelString")) return false;
        if (Del_A_o_tebul(e->tbuchid, e->telid)) return true;
        tc_phone::message("err.a_del_tebul.labelString");
        return false;
    }

    // The keys shared by steps 3 to 7: F1 back, F2 cancel, F3 save, F4
    // delete.
    int common_key(int key, int step) {
        switch (key) {
        case 2:
            // With a key given by the caller, step 3 is the first step and there is no key field
            // to go back to.
            if (step == 3 && fixed) {
                DAT_Beep();
                return step;
            }
            return step - 1;
        case 3:
            return 98;
        case 4:
            return 99;
        case 5:
            return 97;
        default:
            return step;
        }
    }

    // Edits a copy, which reaches the record only with Return, F3 or F4. F1 and F2 drop what was
    // typed in this field.
    int text_step(int step, int row, int width, char* value, size_t size, const char* help) {
        std::string m = modes(step, false, false);
        tc_phone::Field f{win, row, 21, width, m.c_str(), help};
        char text[251];
        put(text, value);
        int key = tc_phone::edit(f, text, sizeof text);
        // The test below also holds for an empty text (0 == 0), so Return doesn't pass the phone
        // field without a number.
        if (key == 1) {
            // A phone number of blanks only is no number.
            if (step == 5 && strspn(text, " ") == strlen(text)) return step;
            if (strcmp(text, value) != 0) {
                snprintf(value, size, "%s", text);
                changed = true;
            }
            return step + 1;
        }
        if (key == 4 || key == 5) {
            // With F3 or F4 a blank phone number isn't taken over and the old one stays, but the
            // key still takes effect. F4 keeps other edits because a refused deletion returns to
            // step 3.
            if (strcmp(text, value) != 0 && !(step == 5 && strspn(text, " ") == strlen(text))) {
                snprintf(value, size, "%s", text);
                changed = true;
            }
        }
        return common_key(key, step);
    }

    // Serves step 6 (line type) and step 7 (device). Items count from 1: an internal line
    // preselects 1, an external one 2.
    int choice_step(int step) {
        bool line = step == 6;
        std::vector<std::string> items =
            line ? std::vector<std::string>{"tebul.internal_line.labelString",
                                            "tebul.external_line.labelString"}
                 : std::vector<std::string>{"tebul.fax_device.labelString",
                                            "tebul.telex_device.labelString"};
        int pre = line ? (e->intern ? 1 : 2) : (e->nettype == 2 ? 2 : 1);
        std::string m = modes(step, false, false);
        int ended = 0;
        int item = tc_phone::choose(items, 1, pre, line ? 11 : 13, 17, line ? "TEL0005" : "TEL0006",
                                    &ended, m.c_str());
        // Only Return takes over the highlighted item; the other keys leave the stored value as it
        // is.
        if (ended != 1) return common_key(ended, step);
        if (line) {
            bool v = item == 1;
            // Compared as yes or no, so an intern value of 5 with "internal" chosen again is no
            // change.
            if (v != (e->intern != 0)) changed = true;
            e->intern = v ? 1 : 0;
            return 7;
        }
        // An unknown type such as 3 preselects fax; confirming it stores 1 and counts as a change.
        short v = static_cast<short>(item == 2 ? 2 : 1);
        if (v != e->nettype) changed = true;
        e->nettype = v;
        // The device is the last field, so Return here finishes like F3.
        return 99;
    }

    int book_step() {
        std::string m = modes(1, true, true);
        tc_phone::Field f{win, 2, 21, 10, m.c_str(), "TEL0001"};
        f.labels[6] = "fkey.edit_phonedir.labelString";
        char text[251];
        put(text, e->tbuchid);
        int key = tc_phone::edit(f, text, sizeof text);
        // Done before the key is examined, so F6 also hands the cleaned name to the directory
        // dialog.
        asc_util::Str2LegalId(text);
        if (key == 1) {
            if (text[0] == '\0') {
                put(e->tbuchid, get_default_phonedir());
                return 2;
            }
            if (tc_phone::digit_first(text)) {
                tc_phone::message("err.phonedir_name_no_number.labelString");
                return 1;
            }
            o_tebu book{};
            Get_A_o_tebu(&book, text);
            // A known book is switched to even if it is the same one, which empties key and
            // fields.
            if (book.tbuchid[0] != '\0') {
                switch_to(book.tbuchid);
                return 2;
            }
            // An unknown name opens the directory dialog. If that returns 0 this dialog ends
            // through step 96, otherwise the user is back on the book field.
            o_tebu edit{};
            put(edit.tbuchid, text);
            int r = phonedir_proc(&edit);
            Active_W(win);
            return r == 0 ? 96 : 1;
        }
        if (key == 6) {
            o_tebu chosen{};
            if (!phonedir_selection(&chosen)) return 1;
            // Picking the book already shown keeps the key, so key_step offers it again.
            if (strcmp(chosen.tbuchid, e->tbuchid) != 0) switch_to(chosen.tbuchid);
            return 2;
        }
        if (key == 7) {
            o_tebu edit{};
            put(edit.tbuchid, text);
            phonedir_proc(&edit);
            return 98;
        }
        return 98;
    }

    int key_step() {
        std::string m = modes(2, true, false);
        tc_phone::Field f{win, 4, 21, 10, m.c_str(), "TEL001A", 1, 10};
        char text[251];
        put(text, e->telid);
        int key = tc_phone::edit(f, text, sizeof text);
        if (key == 1) {
            if (tc_phone::digit_first(text)) {
                tc_phone::message("err.phone_entry_no_number.labelString");
                return 2;
            }
            put(e->telid, text);
            load();
            return e->telid[0] != '\0' ? 3 : 2;
        }
        if (key == 6) {
            char start[11];
            put(start, text);
            // A key can't begin with a digit, so such a text is no use as the picker's starting
            // point.
            if (tc_phone::digit_first(start)) start[0] = '\0';
            char title[300];
            snprintf(title, sizeof title, "%s (%s: %s)", apl("tebulitem_sel.dialogTitle").c_str(),
                     apl("tebul.tebulitem_phonedir.labelString").c_str(), e->tbuchid);
            std::string header = apl("tebulitem.txt");
            asc_browser::Browser* b = tc_phonebr::common_create_phone_browser(
                e->tbuchid, start, title, header.c_str(), 0);
            o_tebul chosen{};
            int got = tc_phonebr::common_sel_phone_browser(e->tbuchid, b, &chosen, title);
            tc_phonebr::common_delete_phone_browser(b);
            Active_W(win);
            if (!got) return 2;
            *e = chosen;
            // The chosen entry is read again by its key, which sets isnew, changed and readonly
            // just as for a typed one.
            load();
            return e->telid[0] != '\0' ? 3 : 2;
        }
        return key == 2 ? 1 : key == 3 ? 98 : 2;
    }

    // A given key skips the book and key fields; if it can't be loaded, the dialog ends before
    // anything is drawn.
    int run() {
        put(e->tbuchid, get_phonedir());
        int step = 1;
        if (e->telid[0] != '\0') {
            load();
            if (e->telid[0] == '\0') return 0;
            fixed = true;
            step = 3;
        } else {
            empty_fields(e);
        }
        for (;;) {
            draw();
            // Comes after draw(), so a read-only entry is shown in full before the cursor goes to
            // the key field. Steps above 89 pass, or the dialog could not be closed.
            if (readonly && step >= 3 && step <= 89) step = 2;
            switch (step) {
            case 1:
                step = book_step();
                break;
            case 2:
                step = key_step();
                break;
            case 3:
                step = text_step(3, 6, 30, e->comment, sizeof e->comment, "TEL0002");
                break;
            case 4:
                step = text_step(4, 8, 20, e->tsi, sizeof e->tsi, "TEL0003");
                break;
            case 5:
                step = text_step(5, 10, 30, e->phone, sizeof e->phone, "TEL0004");
                break;
            case 6:
            case 7:
                step = choice_step(step);
                break;
            case 96:
                return 0;
            case 97:
                if (remove()) return 1;
                step = 3;
                break;
            case 98: {
                // Saved on the question: the entry stands as saved.
                if (e->telid[0] != '\0' && !readonly && changed &&
                    tc_phone::ask(apl("application.cancel.labelString"),
                                  "application.save_quest.labelString"))
                    return save();
                return 0;
            }
            default: // 99
                if (readonly) return 1;
                if (changed) return save();
                return 1;
            }
        }
    }
};

} // namespace

// The window stays the caller's. On 0 the key isn't emptied here; phone_proc does that.
int common_phone_proc(int window, o_tebul* entry) {
    Dialog d{window, entry};
    return d.run();
}

int phone_proc(o_tebul* entry) {
    std::string title = apl("tebul.dialogTitle");
    int head = 0;
    KopfZeile(&head, title.c_str(), 2);
    int win = 0;
    // Column 26 and width 54 add up to 80, and the 17 rows hold the last field in row 14.
    Create_W(&win, 3, 26, 17, 54, 0);
    Title_W(win, title.c_str(), "0110");
    Active_W(win);
    int r = common_phone_proc(win, entry);
    if (r == 0) entry->telid[0] = '\0';
    Destroy_W(win);
    Destroy_Kopfzeile(head);
    return r;
}

void phonebook_action(MenuRecord**, int) {
    // The empty key makes the dialog start on the phone-book field. The result can be ignored, as
    // saving and deleting happen inside the dialog.
    o_tebul entry{};
    phone_proc(&entry);
}

} // namespace tc_phoneentry
