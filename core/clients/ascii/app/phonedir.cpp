/*
 * Keeps the name of the current phone book with a cache of the session user's rights on it, and
 * runs the dialog that opens, creates, edits and deletes phone book records. phonedir_proc sets up
 * the window and hands over to Dialog::run, a loop over numbered steps. A step edits its part of
 * the shared record and returns an Outcome, from which run picks the next step. load fills the
 * record from alpha; save checks owner and group before it writes. Changing the current name or
 * the query function empties the cache.
 */
#include "phonedir.h"

#include "access.h"
#include "phonecommon.h"
#include "reclists.h"
#include "tebupick.h"
#include "util.h"

#include "base/rpcsettings.h"
#include "datlib/textdb.h"
#include "datlib/screen/wi_accept.h"
#include "datlib/screen/wi_box.h"
#include "datlib/screen/wi_kopf.h"
#include "datlib/screen/wi_term.h"
#include "datlib/screen/wi_win.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace tc_phonedir {

using namespace tc_access;
using asc_util::apl;
using tc_phone::put;

namespace {

// Ten characters and the terminator. Empty means no book is set, and get_phonedir then fills in
// the default.
char current[11] = "";

// filled tells a stored refusal from a right not asked for yet, so a false answer is cached as
// well.
struct Slot {
    bool filled;
    bool answer;
};
Slot cache[6] = {};

bool alpha_query(const char* directory, int right) {
    o_check_perm_i q{};
    snprintf(q.userh, sizeof q.userh, "%s", alphahost());
    snprintf(q.useru, sizeof q.useru, "%s", SessionUserName);
    snprintf(q.tbuchid, sizeof q.tbuchid, "%s", directory);
    q.permission = static_cast<short>(right);
    return Get_A_a_check_perm(&q);
}

PermQuery query = alpha_query;

} // namespace

const char* get_default_phonedir() {
    return "common";
}

const char* get_phonedir() {
    if (current[0] == '\0') put(current, get_default_phonedir());
    return current;
}

void set_phonedir(const char* name) {
    // Names count by their first 10 characters, all that current can hold. An unchanged name keeps
    // the cached answers.
    if (strncmp(name, current, 10) == 0) return;
    put(current, name);
    memset(cache, 0, sizeof cache);
}

bool get_phonedir_perm(int right) {
    // Numbers outside 0 to 5 are refused before they can index the six slots.
    if (right < 0 || right > 5) return false;
    Slot& s = cache[right];
    if (!s.filled) {
        // Goes through get_phonedir rather than current, so that an unset name becomes the default
        // before alpha is asked.
        s.answer = query(get_phonedir(), right);
        s.filled = true;
    }
    return s.answer;
}

void set_perm_query(PermQuery q) {
    query = q != nullptr ? q : alpha_query;
    // Answers of the former function must not be served for the new one.
    memset(cache, 0, sizeof cache);
}

void GetPersonalPhonedir() {
    a_usrconf_i q{};
    put(q.name, "PHONEDIR");
    char value[81];
    Get_A_a_usrconf(value, &q);
    if (value[0] != '\0') set_phonedir(value);
}

void init_tebu(o_tebu* b) {
    *b = o_tebu{};
    put(b->ownerh, alphahost());
    put(b->owneru, SessionUserName);
    // Bits 0 to 5 are the rights in the order of right_keys: 63 gives the user all six, 31 gives
    // the group all but the last, and 3 leaves the others read and execute.
    b->perms[0] = 63;
    b->perms[1] = 31;
    b->perms[2] = 3;
    b->tbtyp = 0;
}

// Type 1 keeps its par, sdcmd and listhead texts but is cut down to the read bit in all three
// bytes. Whatever else is in tbtyp becomes 0, and those texts are emptied.
void make_consistent(o_tebu* b) {
    if (b->tbtyp == 1) {
        b->perms[0] = b->perms[1] = b->perms[2] = 1;
        return;
    }
    b->tbtyp = 0;
    for (auto& p : b->par)
        p[0] = '\0';
    b->sdcmd[0] = '\0';
    b->listhead[0] = '\0';
}

int phonedir_selection(o_tebu* out) {
    return asc_tebupick::phonedir_selection(out, tc_reclist::Cr_A_Tebu_Br);
}

namespace {

const char* right_keys[6] = {"tebu.pe_read.labelString",   "tebu.pe_execute.labelString",
                             "tebu.pe_add.labelString",    "tebu.pe_modify.labelString",
                             "tebu.pe_delete.labelString", "tebu.pe_perms.labelString"};
// Start columns of the user, group and others cells, 11 apart: 10 characters and a gap of one.
const int grid_columns[3] = {23, 34, 45};

// What a step asks of run. Refused means no progress, Forward comes from grid_step when the cursor
// runs past the last cell, and Pick makes a step open its list.
enum Outcome { Accepted, Refused, Back, Cancel, Save, Delete, Forward, Pick };

// State of one dialog. b belongs to the caller and is edited in place. The steps are 1 name, 2
// comment, 3 owner, 4 host, 5 group and 7 the rights grid; 6 is passed over, as the type is only
// displayed. isnew marks a book that so far exists on alpha as a placeholder, and changed tells
// save whether there is anything to write.
struct Dialog {
    int win = 0;
    o_tebu* b = nullptr;
    bool readonly = false, isnew = false, changed = false, owner_rights = false;
    bool owner_picked = false;
    bool save_from_grid = false;
    int grow = 0, gcol = 0; // grid cursor: right, byte
    std::string yes, no;
    char yes_char = 'y', no_char = 'n';

    void texts() {
        // Cut to the 10 columns of a cell: with a longer text the unsigned subtraction in cell
        // would wrap around.
        yes = apl("txt.yes.labelString").substr(0, 10);
        no = apl("txt.no.labelString").substr(0, 10);
        get_sys_char(&yes_char, "syschr_yes", 'y');
        get_sys_char(&no_char, "syschr_no", 'n');
        // Lower case here because grid_step lowers the typed character before it compares.
        yes_char = static_cast<char>(tolower(static_cast<unsigned char>(yes_char)));
        no_char = static_cast<char>(tolower(static_cast<unsigned char>(no_char)));
    }

    // Centres yes or no in 10 columns with the odd blank on the left: a text of 3 leaves 7 blanks,
    // (7 + 1) / 2 = 4 before it and 3 after. The full width gives the marked cell a bar of
    // constant size.
    std::string cell(int right, int byte) const {
        const std::string& t = (b->perms[byte] >> right & 1) ? yes : no;
        size_t free = 10 - t.size();
        size_t left = (free + 1) / 2;
        return std::string(left, ' ') + t + std::string(free - left, ' ');
    }

    // Repaints the whole window from the record, so the steps just change fields and leave showing
    // them to the next call. Attribute 0110 marks the cursor cell; 0000 is restored at the end for
    // later text.
    void draw(bool grid_cursor = false) {
        Clear_W(win);
        const char* labels[] = {"tebu.tebuitem_phonedir.labelString",
                                "tebu.tebuitem_comment.labelString",
                                "tebu.tebuitem_ownername.labelString", "tebu.ownerhost.labelString",
                                "tebu.tebuitem_ownergroup.labelString", "tebu.type.labelString"};
        for (int i = 0; i < 6; ++i)
            tc_phone::print(win, i + 2, 2, apl(labels[i]).c_str());
        tc_phone::print(win, 9, 2, apl("tebu.permissions.labelString").c_str());
        tc_phone::print(win, 9, 23, apl("tebu.perm_user.labelString").c_str());
        tc_phone::print(win, 9, 34, apl("tebu.perm_group.labelString").c_str());
        tc_phone::print(win, 9, 45, apl("tebu.perm_others.labelString").c_str());
        for (int r = 0; r < 6; ++r)
            tc_phone::print(win, 10 + r, 4, apl(right_keys[r]).c_str());
        tc_phone::print(win, 2, 23, b->tbuchid);
        if (readonly) tc_phone::print(win, 2, 35, apl("tebu.phonedir_read_only.labelString").c_str());
        tc_phone::print(win, 3, 23, b->comment);
        tc_phone::print(win, 4, 23, b->owneru);
        tc_phone::print(win, 5, 23, b->ownerh);
        tc_phone::print(win, 6, 23, b->ownerg);
        tc_phone::print(win, 7, 23,
                 apl(b->tbtyp == 1 ? "tebu.type_extern.labelString" : "tebu.type_intern.labelString")
                     .c_str());
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 3; ++c) {
                bool at = grid_cursor && r == grow && c == gcol;
                Set_Atr(win, at ? "0110" : "0000");
                tc_phone::print(win, 10 + r, grid_columns[c], cell(r, c).c_str());
            }
        Set_Atr(win, "0000");
        Trick_Refresh(win);
    }

    // Keys of a step: Return, F1, F2; F3 from step 2 on; F4 from step 2
    // on for a phone book not created here; F5 where the step picks.
    std::string modes(int step, bool select) const {
        // An index is one below the number edit returns for the key: m[3] is F3, which comes back
        // as 4 and becomes Save in by_key.
        std::string m = "111000000";
        if (step >= 2) m[3] = '1';
        if (step >= 2 && !isnew) m[4] = '1';
        if (select) m[5] = '1';
        return m;
    }

    // Asks alpha directly instead of using the cache, which holds answers for the current book;
    // the one being opened may be another.
    bool check_perm_on(const char* name, int right) {
        o_check_perm_i q{};
        put(q.userh, alphahost());
        put(q.useru, SessionUserName);
        put(q.tbuchid, name);
        q.permission = static_cast<short>(right);
        return Get_A_a_check_perm(&q);
    }

    // Normalises and sends a copy, so that after a failed write the dialog still holds the fields
    // as the user left them.
    bool write() {
        o_tebu copy = *b;
        make_consistent(&copy);
        if (!Put_A_o_tebu(&copy)) return false;
        *b = copy;
        return true;
    }

    // Without the question a failure is silent too; run uses this to withdraw the placeholder of a
    // cancelled new book. On success the record returns to its defaults and deleted lets run end.
    void remove(bool with_question) {
        if (with_question) {
            std::string line = apl("tebu.delete_entry.labelString") + " \"" + b->tbuchid + "\"";
            if (!tc_phone::ask(line, "tebu.delete_quest.labelString")) return;
        }
        if (Del_A_o_tebu(b->tbuchid)) {
            init_tebu(b);
            deleted = true;
        } else if (with_question) {
            tc_phone::message("err.a_del_tebu.labelString");
        }
    }
    bool deleted = false;

    // Opens the phone book of the record's name, or offers to create it.
    // Opening never writes: the right to change it is asked of alpha.
    void load() {
        asc_util::Str2LegalId(b->tbuchid);
        char name[11];
        // Kept apart because init_tebu further down wipes the name in the record.
        put(name, b->tbuchid);
        o_tebu got{};
        Get_A_o_tebu(&got, name);
        isnew = changed = owner_rights = false;
        readonly = false;
        // got starts zeroed, so a name in it shows that the lookup delivered a record.
        if (got.tbuchid[0] != '\0') {
            *b = got;
            readonly = !check_perm_on(b->tbuchid, CHANGE_PERM);
            // 32 is bit 5, the right to change permissions, in the user byte. grid_step asks
            // before this right is taken away.
            owner_rights = (b->perms[0] & 32) != 0;
            return;
        }
        std::string line = std::string("\"") + name + "\" " +
                           apl("tebu.entry_doesnt_exist.labelString");
        if (!tc_phone::ask(line, "tebu.create_new_quest.labelString")) {
            // The empty name is the sign of failure that name_step and run test for after load.
            b->tbuchid[0] = '\0';
            return;
        }
        // A real record is written before any field is filled in: it takes the name on alpha and
        // shows at once whether the user may write. Group and others get no rights on it until the
        // proper record is saved.
        o_tebu placeholder{};
        init_tebu(&placeholder);
        put(placeholder.tbuchid, name);
        put(placeholder.comment, "Change in progress ...");
        placeholder.perms[1] = placeholder.perms[2] = 0;
        if (!Put_A_o_tebu(&placeholder)) {
            tc_phone::message("tebu.no_write_perm.labelString");
            b->tbuchid[0] = '\0';
            return;
        }
        // Editing goes on from the default rights, not from the placeholder's zeros. changed is
        // set at once, so that saving without a single edit still replaces the placeholder.
        init_tebu(b);
        put(b->tbuchid, name);
        isnew = changed = owner_rights = true;
    }

    // Looks the owner up by host and user id together. u starts empty, so an empty userid
    // afterwards means that the pair is unknown; the message is shown here, not by the caller.
    bool check_user() {
        o_user u{};
        a_get_o_user_i q{};
        put(q.alphaid, b->ownerh);
        put(q.userid, b->owneru);
        Get_A_o_user_rec_i(&u, &q);
        if (u.userid[0] != '\0') return true;
        char text[300];
        snprintf(text, sizeof text, "%s %s@%s", apl("tebu.user_doesnt_exist.labelString").c_str(),
                 b->owneru, b->ownerh);
        Honor(text);
        return false;
    }

    // An empty group passes. Otherwise the group must exist and the owner in the record, not the
    // session user, must be a member. A later change of owner can therefore spoil a group accepted
    // earlier, which is why save checks again.
    bool check_group() {
        if (b->ownerg[0] == '\0') return true;
        GroupList g = Get_A_o_group(b->ownerg);
        bool exists = g.count > 0 && g.first != nullptr;
        // The list is freed before any of the returns below; from here on only exists is needed.
        Free_A_o_group(g.first);
        const char* key = nullptr;
        if (!exists) {
            key = "tebu.group_doesnt_exist.labelString";
        } else {
            o_groupl q{};
            put(q.groupid, b->ownerg);
            put(q.alphaid, b->ownerh);
            put(q.userid, b->owneru);
            if (!Get_A_a_check_groupl(&q)) key = "tebu.not_group_member.labelString";
        }
        if (key == nullptr) return true;
        char text[300];
        snprintf(text, sizeof text, "%s %s", apl(key).c_str(), b->ownerg);
        Honor(text);
        return false;
    }

    // A requested save: true when it is done (the dialog may end), else
    // the step to go on with.
    bool save(int* step) {
        if (readonly) return false;
        // Both checks run even for an unchanged record. A failure sends the user to the field
        // concerned: 3 for the owner, 5 for the group.
        if (!check_user()) {
            tc_phone::message("tebu.cannot_save.labelString");
            *step = 3;
            return false;
        }
        if (!check_group()) {
            tc_phone::message("tebu.cannot_save.labelString");
            *step = 5;
            return false;
        }
        set_phonedir(b->tbuchid);
        // An unchanged record is not sent, so walking through the steps merely selects the book.
        if (changed) {
            if (!write()) {
                tc_phone::message("err.a_put_tebu.labelString");
                // The grid was left by its last cell, so the cursor belongs there again: right 5,
                // column 2, which is cell 2 * 6 + 5 = 17.
                if (save_from_grid) {
                    grow = 5;
                    gcol = 2;
                    *step = 7;
                }
                return false;
            }
            changed = false;
        }
        isnew = false;
        return true;
    }

    Outcome by_key(int key) {
        switch (key) {
        case 1:
            return Accepted;
        case 2:
            return Back;
        case 3:
            return Cancel;
        case 4:
            return Save;
        case 5:
            return Delete;
        default:
            return Refused;
        }
    }

    // Edits a copy and takes it over on Return or F3; back and cancel drop what was typed. Step 1
    // differs: Return stores the name without setting changed, because the name selects a record
    // rather than altering one.
    Outcome text_step(int step, int row, int width, char* value, size_t size, const char* help,
                      bool select, int min_len, int max_len) {
        tc_phone::Field f{win, row, 23, width, "", help, min_len, max_len};
        std::string m = modes(step, select);
        // The field holds just the pointer, so m has to live until edit is done.
        f.modes = m.c_str();
        char text[251];
        put(text, value);
        int key = tc_phone::edit(f, text, sizeof text);
        bool keep = key == 1 || (key == 4 && step != 1);
        if (keep && step != 1 && strcmp(text, value) != 0) {
            snprintf(value, size, "%.*s", static_cast<int>(size - 1), text);
            changed = true;
        }
        if (key == 1 && step == 1) snprintf(value, size, "%.*s", static_cast<int>(size - 1), text);
        if (key == 6) return Pick; // F5: the step's picker
        return by_key(key);
    }

    Outcome name_step() {
        Outcome o = text_step(1, 2, 10, b->tbuchid, sizeof b->tbuchid, "TEBU001", true, 1, 10);
        if (o == Pick) {
            o_tebu chosen{};
            if (phonedir_selection(&chosen)) {
                *b = chosen;
                // The picker already delivered a record, but load is still needed: it sets
                // readonly, isnew, changed and owner_rights for the chosen book.
                load();
                Active_W(win);
                return b->tbuchid[0] ? Accepted : Refused;
            }
            Active_W(win);
            init_tebu(b);
            return Refused;
        }
        if (o != Accepted) return o;
        asc_util::Str2LegalId(b->tbuchid);
        if (b->tbuchid[0] == '\0') return Refused;
        // Checked before load, so that a typed name of this kind is neither looked up nor offered
        // for creation.
        if (tc_phone::digit_first(b->tbuchid)) {
            tc_phone::message("err.phonedir_name_no_number.labelString");
            return Refused;
        }
        // load empties the name when the user declines to create the book or the placeholder
        // cannot be written. The typed text is then put back for correction.
        char typed[11];
        put(typed, b->tbuchid);
        load();
        if (b->tbuchid[0] != '\0') return Accepted;
        put(b->tbuchid, typed);
        return Refused;
    }

    Outcome user_step() {
        // Reset on each visit, since run skips the host step only when user and host were just
        // taken from the list together.
        owner_picked = false;
        Outcome o = text_step(3, 4, 10, b->owneru, sizeof b->owneru, "TEBU003", true, 2, 10);
        // A typed owner is not looked up yet: the host that completes the pair comes in the next
        // step, and host_step checks both.
        if (o == Accepted) {
            asc_util::Str2LegalId(b->owneru);
            return Accepted;
        }
        if (o != Pick) return o;
        asc_browser::Browser* br =
            tc_reclist::Cr_A_User1_Br(1, 6, 12, 52, 1, 0, nullptr, nullptr, 0);
        asc_browser::BrowserSetLabel(br, 3, apl("fkey.cancel.labelString").c_str(), '1');
        // Stays Refused on F1, which returns to the owner field, whereas F2 passes Cancel on to
        // run.
        Outcome result = Refused;
        for (;;) {
            int k = asc_browser::BrowserSelect(br);
            if (k == asc_browser::BR_F1) break;
            if (k == asc_browser::BR_F2) {
                result = Cancel;
                break;
            }
            if (k != asc_browser::BR_ENTER) continue;
            void* item = asc_browser::BrowserGetSelected(br);
            if (item == nullptr || asc_browser::BrowserIsNoItem(br, item)) continue;
            auto* u = static_cast<o_user*>(item);
            // Allows the old owner and host to be restored when check_user fails, while the list
            // stays open for another choice.
            o_tebu keep = *b;
            put(b->owneru, u->userid);
            put(b->ownerh, u->alphaid);
            if (!check_user()) {
                *b = keep;
                continue;
            }
            if (strcmp(keep.owneru, b->owneru) != 0 || strcmp(keep.ownerh, b->ownerh) != 0)
                changed = true;
            owner_picked = true;
            result = Accepted;
            break;
        }
        asc_browser::BrowserDelete(br);
        Active_W(win);
        return result;
    }

    Outcome host_step() {
        Outcome o = text_step(4, 5, 35, b->ownerh, sizeof b->ownerh, "TEBU004", false, 2, 35);
        if (o == Accepted || o == Save) {
            asc_util::Str2LegalId(b->ownerh);
            if (b->ownerh[0] == '\0') put(b->ownerh, alphahost());
            // An unknown pair leads back to the owner either way, as run turns both Back and
            // Refused at step 4 into step 3. After F3 a message also says that nothing was saved.
            if (!check_user()) {
                if (o == Save) {
                    tc_phone::message("tebu.cannot_save.labelString");
                    return Back; // to the owner
                }
                return Refused;
            }
        }
        return o;
    }

    Outcome group_step() {
        Outcome o = text_step(5, 6, 10, b->ownerg, sizeof b->ownerg, "TEBU005", true, 0, 0);
        if (o == Pick) {
            asc_browser::Browser* br =
                tc_reclist::Cr_A_Groups_Br(2, 13, 11, 43, 1, 0, nullptr, nullptr, 0);
            asc_browser::BrowserSetLabel(br, 3, apl("fkey.cancel.labelString").c_str(), '1');
            o = Refused;
            for (;;) {
                int k = asc_browser::BrowserSelect(br);
                if (k == asc_browser::BR_F1) break;
                if (k == asc_browser::BR_F2) {
                    o = Cancel;
                    break;
                }
                if (k != asc_browser::BR_ENTER) continue;
                void* item = asc_browser::BrowserGetSelected(br);
                if (item == nullptr || asc_browser::BrowserIsNoItem(br, item)) continue;
                auto* g = static_cast<o_group*>(item);
                if (strcmp(g->groupid, b->ownerg) != 0) changed = true;
                put(b->ownerg, g->groupid);
                o = Accepted;
                break;
            }
            asc_browser::BrowserDelete(br);
            Active_W(win);
        }
        // Covers typed and picked groups alike. A refused group stays in the record, so the step
        // comes up again showing it; after F3 the check is left to save.
        if (o == Accepted && !check_group()) return Refused;
        return o;
    }

    // Walks 18 cells numbered column * 6 + row, down one column and on to the top of the next:
    // cell 5, the user's last right, is followed by 6, the group's first. Keeps its own loop and
    // returns only to leave the grid, save, delete or cancel.
    Outcome grid_step() {
        InputRecord r;
        asc_util::init_acc(&r);
        for (;;) {
            draw(true);
            asc_util::init_acc(&r);
            r.window = win;
            r.row = 10 + grow;
            r.column = grid_columns[gcol];
            r.length = 0;
            memcpy(r.modes, modes(7, false).c_str(), 9);
            r.modes[6] = r.modes[7] = r.modes[8] = '9';
            char hint[256];
            snprintf(hint, sizeof hint, "%c %s", yes_char, apl("tebu.fkey_set.labelString").c_str());
            StrToTast(hint, r.labels[6]);
            snprintf(hint, sizeof hint, "%c %s", no_char, apl("tebu.fkey_unset.labelString").c_str());
            StrToTast(hint, r.labels[7]);
            StrToTast(apl("tebu.fkey_mark.labelString").c_str(), r.labels[8]);
            snprintf(r.help_id, sizeof r.help_id, "TEBU007");
            AcceptKey(&r);
            int k = r.ended;
            int cellno = gcol * 6 + grow;
            if (k == 1 || k == 11) { // Return, down
                if (cellno == 17) return Forward;
                ++cellno;
            } else if (k == 2 || k == 10) { // F1, up
                if (cellno == 0) return Back;
                --cellno;
            } else if (k == 12 || k == 13) { // left, right
                // Sideways moves stop with a beep at the outer columns, while down and up run over
                // into the neighbouring column.
                int c = gcol + (k == 12 ? -1 : 1);
                if (c < 0 || c > 2)
                    DAT_Beep();
                else
                    gcol = c;
                continue;
            } else if (k == 14) {
                cellno = 0;
            } else if (k == 15) {
                cellno = 17;
            } else if (k == 3) {
                return Cancel;
            } else if (k == 4) {
                return Save;
            } else if (k == 5 && !isnew) {
                return Delete;
            } else if (k == 16) {
                char ch = static_cast<char>(tolower(static_cast<unsigned char>(r.value[0])));
                // Row gives the bit, column the byte: in row 3 the bit is 8, so a blank turns 31
                // into 23 and another blank turns it back.
                unsigned char bit = static_cast<unsigned char>(1u << grow);
                unsigned char& byte = reinterpret_cast<unsigned char&>(b->perms[gcol]);
                unsigned char before = byte;
                if (ch == ' ')
                    byte ^= bit;
                else if (ch == '+' || ch == yes_char)
                    byte |= bit;
                else if (ch == '-' || ch == no_char)
                    byte &= static_cast<unsigned char>(~bit);
                // Setting a right that is already set, or typing a character without a meaning
                // here, neither marks the record as changed nor moves the cursor.
                if (byte == before) continue;
                // Giving up the user's own right to change permissions needs a confirmation. Yes
                // clears owner_rights, so the question is not repeated; no restores the byte. The
                // account FAXADM is not asked.
                if (grow == 5 && gcol == 0 && !(byte & bit) && owner_rights &&
                    strcmp(SessionUserName, "FAXADM") != 0) {
                    if (tc_phone::ask(apl("tebu.rm_perm_quest1.labelString"),
                                      "tebu.rm_perm_quest2.labelString")) {
                        owner_rights = false;
                    } else {
                        byte = before;
                        continue;
                    }
                }
                changed = true;
                // Moving on after a change lets a column be filled by typing alone. Cell 17 holds
                // the cursor, as leaving the grid takes Return or down.
                if (cellno < 17) ++cellno;
            } else {
                continue;
            }
            // Splits the number again: cell 8 is right 8 % 6 = 2 in column 8 / 6 = 1, the group.
            grow = cellno % 6;
            gcol = cellno / 6;
        }
    }

    // 1 when a given name could neither be opened nor created.
    int run() {
        texts();
        grow = gcol = 0;
        int step = 1;
        if (b->tbuchid[0] != '\0') {
            load();
            if (b->tbuchid[0] == '\0') return 1;
            step = 2;
        } else {
            init_tebu(b);
        }
        bool cancelled = false;
        for (;;) {
            // A book the user may not change holds the dialog at the name, where another one can
            // be entered.
            if (readonly) step = 1;
            draw();
            Outcome o = Refused;
            save_from_grid = false;
            switch (step) {
            case 1:
                o = name_step();
                break;
            case 2:
                o = text_step(2, 3, 30, b->comment, sizeof b->comment, "TEBU002", false, 0, 0);
                break;
            case 3:
                o = user_step();
                break;
            case 4:
                o = host_step();
                if (o == Back && step == 4) {
                    step = 3;
                    continue;
                }
                break;
            case 5:
                o = group_step();
                break;
            default:
                o = grid_step();
                if (o == Forward) {
                    save_from_grid = true;
                    // This break leaves just the switch; o is still Forward and ends the loop
                    // below. If save fails, it may have set another step to go on with.
                    if (save(&step)) break;
                    continue;
                }
                if (o == Back) {
                    step = 5;
                    continue;
                }
                break;
            }
            if (o == Forward) break;
            if (o == Accepted) {
                // A picked owner brought its host along, so step 4 is skipped.
                if (step == 3 && owner_picked)
                    step = 5;
                else if (step == 5)
                    step = 7;
                else if (step == 7)
                    step = 8;
                else
                    ++step;
                if (step > 7) {
                    if (save(&step)) break;
                }
                continue;
            }
            if (o == Refused) {
                if (step == 4) step = 3;
                continue;
            }
            if (o == Back) {
                // There is nothing before the name, so back means cancel. For a new book this
                // holds from step 2 on, because its name is already taken by the placeholder.
                if (step == 1 || (step == 2 && isnew)) {
                    o = Cancel;
                } else {
                    step = step == 7 ? 5 : step - 1;
                    continue;
                }
            }
            if (o == Save) {
                if (readonly) continue;
                set_phonedir(b->tbuchid);
                if (save(&step)) break;
                continue;
            }
            if (o == Delete) {
                if (isnew) continue;
                remove(true);
                if (deleted) {
                    // The deleted book must not stay the current one; with an empty name
                    // get_phonedir falls back to the default.
                    set_phonedir("");
                    break;
                }
                continue;
            }
            if (o == Cancel) {
                // Offers to save only if there is something to lose, which includes each new book,
                // as load marks it changed. No discards the edits; after yes a failed save keeps
                // the dialog open.
                if (b->tbuchid[0] != '\0' && !readonly && changed &&
                    tc_phone::ask(apl("application.cancel.labelString"),
                                  "application.save_quest.labelString")) {
                    if (save(&step)) break;
                    continue;
                }
                cancelled = true;
                break;
            }
        }
        if (cancelled || deleted) {
            // A new book that was not saved is still the placeholder on alpha and is removed
            // without a question. remove needs the name in the record, so the record is reset only
            // afterwards; the empty name tells the caller that no book was chosen.
            if (isnew) remove(false);
            init_tebu(b);
        }
        return 0;
    }
};

} // namespace

// The result only reports a given name that could not be opened or created. Cancel and delete also
// return 0, so a caller must look at the name in book to tell whether one was chosen.
int phonedir_proc(o_tebu* book) {
    std::string title = apl("tebu.dialogTitle");
    int head = 0;
    KopfZeile(&head, title.c_str(), 2);
    Dialog d;
    Create_W(&d.win, 3, 20, 17, 60, 0);
    Title_W(d.win, title.c_str(), "0110");
    Active_W(d.win);
    d.b = book;
    int result = d.run();
    Destroy_W(d.win);
    Destroy_Kopfzeile(head);
    return result;
}

} // namespace tc_phonedir
