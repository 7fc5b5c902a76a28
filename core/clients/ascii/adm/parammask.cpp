/*
 * Runs three full-screen masks that edit stored settings: general entries, a numbered table of
 * left=right pairs, and the settings of one chosen server. Each mask loads its values into a
 * struct, then loops over redraw, input of one field and reaction to the key that ended it, and
 * writes back only when something changed. Two masks share one loop template; the table has its
 * own, because a cursor position there is a row, a side and a page. Values equal to their default
 * are stored as an absent entry, so loading and saving must agree on the defaults. The server mask
 * must have its connection before it reads or writes a setting.
 */
#include "parammask.h"

#include "admmenu.h"
#include "admutil.h"
#include "oaccess.h"
#include "util.h"

#include "base/qxutil.h"
#include "datlib/textdb.h"
#include "proto/alpha.h"
#include "datlib/screen/wi_accept.h"
#include "datlib/screen/wi_box.h"
#include "datlib/screen/wi_win.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace adm_param {

using adm::apl;
using adm::put;
using namespace adm_access;

namespace {

// These continue the numbering of the field keys. The slot in a field's modes string is the key
// number minus one, and the four must stay consecutive because their labels are set in a loop from
// K_PAGEUP.
constexpr int K_PAGEUP = 5, K_PAGEDOWN = 6, K_INSERT = 7, K_REMOVE = 8;

// The result of str2long is ignored; n starts at 0, so text that leaves it untouched counts as 0.
long number_of(const char* text) {
    long n = 0;
    str2long(text, &n);
    return n;
}

// The cast would turn a negative number into a huge one; the number fields here have lower bounds
// of 0 or 1.
std::string decimal(long n) {
    return long2dezu(static_cast<unsigned long>(n));
}

void show(const std::string& text) {
    Honor(text.c_str());
}

void refused(const char* name) {
    show(apl("err.save_config.labelString") + " " + name);
}

// The small framed notice shown while entries are read or written.
struct Notice {
    // The window lives as long as the object, so an early return from a load or save loop also
    // takes the notice away.
    int window = 0;
    Notice(const char* title_key, const char* text_key) {
        Create_W(&window, 7, 12, 9, 56, 0);
        Title_W(window, apl(title_key).c_str(), "0110");
        Center_PrintStr(window, 3, apl(text_key).c_str());
        Center_PrintStr(window, 5, apl("notify.please_wait.labelString").c_str());
        Trick_Refresh(window);
    }
    ~Notice() { Destroy_W(window); }
    // A copy would hold the same window number and destroy that window a second time.
    Notice(const Notice&) = delete;
    Notice& operator=(const Notice&) = delete;
};

// One configuration entry written, or removed when the value is empty.
// An entry that is already absent counts as removed; any other refusal
// is shown with the entry's name.
bool store_config(const char* name, const std::string& value) {
    // Holds success for either branch, so a refused write and a refused removal are reported at
    // one place.
    bool ok;
    if (!value.empty()) {
        o_config c{};
        put(c.name, name);
        put(c.value, value.c_str());
        ok = Put_O_o_config(&c);
    } else {
        char now[81];
        // The entry is read back only when the delete failed; an empty value then means there was
        // nothing to delete, which is no error.
        ok = Del_O_o_config(name) || Get_O_o_config(now, name)[0] == '\0';
    }
    if (!ok) refused(name);
    return ok;
}

// What ended a field, as the mask loops act on it.
struct Ended {
    // Stays 0 when no key of interest ended the input; the mask loops then change nothing and show
    // the same field again.
    int key = 0;
    bool accepted = false;
};

// A number field of the parameter masks (value at column 30): Enter, F1
// and F3 need a number from lo to hi; on those keys the rounded number is
// taken.  Enter and F3 accept.
Ended number_field(int w, int row, int width, long* value, double lo, double hi, const char* help,
                   bool* changed) {
    char initial[32];
    snprintf(initial, sizeof initial, "%ld", *value);
    adm::Field f(w, row, 30, width, initial, "111100000", help);
    // The last argument names the keys that need a valid number. Cancel is left out, so a
    // half-typed number cannot keep the user in the mask.
    f.number_bounds(lo, hi, "124");
    Ended e;
    e.key = f.run();
    if (e.key == adm::K_NEXT || e.key == adm::K_BACK || e.key == adm::K_SAVE) {
        // Rounded to the nearest whole number, halves away from zero: 12.5 becomes 13. The changed
        // flag is only ever set here, so a later field left alone does not hide an earlier edit.
        long n = std::lround(f.r.number);
        if (n != *value) {
            *value = n;
            *changed = true;
        }
        // Back keeps the typed number too but is not reported as accepted; the mask loop steps
        // back without looking at that flag.
        e.accepted = e.key != adm::K_BACK;
    }
    return e;
}

// A yes/no setting stored as an entry that is present ("set", shown as
// the no text) or absent.  Blank toggles, "-" or the no character sets,
// "+" or the yes character clears; the cursor stays on the field after a
// character.  key 0: stay.
Ended yes_no_field(int w, int row, bool* set, bool* changed, const char* help) {
    // The letters come from the system texts with y and n as fallback. They are lowered because
    // the typed character is lowered before it is compared.
    char yes = 'y', no = 'n';
    get_sys_char(&yes, "syschr_yes", 'y');
    get_sys_char(&no, "syschr_no", 'n');
    yes = static_cast<char>(tolower(static_cast<unsigned char>(yes)));
    no = static_cast<char>(tolower(static_cast<unsigned char>(no)));
    InputRecord r;
    asc_util::init_acc(&r);
    r.window = w;
    r.row = row;
    r.column = 30;
    r.length = 0;
    // Ten bytes are the nine mode characters and the terminating zero.
    memcpy(r.modes, "111100999", 10);
    std::string set_hint = std::string(1, yes) + apl("fkey.set.labelString");
    std::string unset_hint = std::string(1, no) + apl("fkey.unset.labelString");
    StrToTast(set_hint.c_str(), r.labels[6]);
    StrToTast(unset_hint.c_str(), r.labels[7]);
    StrToTast(apl("fkey.change.labelString").c_str(), r.labels[8]);
    snprintf(r.help_id, sizeof r.help_id, "%s", help);
    PrintChar(w, row, 29, '<');
    PrintChar(w, row, 40, '>');
    Move_XY(w, 30, row);
    Trick_Refresh(w);
    AcceptKey(&r);
    Ended e;
    // Several codes lead to one action: 1 and 11 go on, 2 and 10 go back. Code 16 is a typed
    // character, found in value[0].
    switch (r.ended) {
    case 1:
    case 11:
        e = {adm::K_NEXT, true};
        break;
    case 2:
    case 10:
        e.key = adm::K_BACK;
        break;
    case 3:
        e.key = adm::K_CANCEL;
        break;
    case 4:
        e = {adm::K_SAVE, true};
        break;
    case 16: {
        char c = static_cast<char>(tolower(static_cast<unsigned char>(r.value[0])));
        // The entry's presence stands for "no", so the no letter makes it true and the yes letter
        // false. An unknown character leaves through the break before the changed flag is touched.
        if (c == ' ')
            *set = !*set;
        else if (c == '-' || c == no)
            *set = true;
        else if (c == '+' || c == yes)
            *set = false;
        else
            break;
        *changed = true;
        // The key stays 0 here, so the loop redraws the mask with the new state and asks the same
        // field again.
        break;
    }
    default:
        break;
    }
    return e;
}

// A value at column 30, the rest of the row blanked first.
void value_at(int w, int row, const std::string& text) {
    // Blanks columns 29 to 77, which also removes the < and > that the yes/no field draws at 29
    // and 40. Anything placed further right in the row, such as a unit, must be printed after this
    // call.
    PrintStr(w, row, 29, std::string(49, ' ').c_str());
    PrintStr(w, row, 30, text.c_str());
}

void print_yes_no(int w, int row, bool set) {
    value_at(w, row, apl(set ? "txt.no.labelString" : "txt.yes.labelString"));
}

bool ask_save(const char* title_key, const char* question_key) {
    return MaKeSure(apl(title_key).c_str(), apl(question_key).c_str()) != 0;
}

// ---------------------------------------------------------------- general

const char* const general_names[8] = {"SEND_CP",  "REC_CP",     "JOURNALBLK", "PHONEBOOKB",
                                      "ERR2BUSY", "ROUTE_TIME", "ROUTINGOFF", "LOGTIMEOUT"};
// Index i belongs to the same setting as general_names[i], to values[i] in the save and to screen
// row i + 2; a new setting has to be added at the same position in all of them.
const char* const general_labels[8] = {
    "general.send_cp.labelString",    "general.rec_cp.labelString",
    "general.journalblk.labelString", "general.phonebookb.labelString",
    "general.err2busy.labelString",   "general.route_time.labelString",
    "general.routingoff.labelString", "general.logtimeout.labelString"};

// The state of the general mask. typed keeps rejected text so that it can be shown again for
// correction, and has_typed is separate because that text may be empty. field runs from 1 to 8 and
// may briefly be 9 when the last field finishes. The shared loop needs changed, has_typed and
// field under these names.
struct General {
    std::string user[2]; // SEND_CP, REC_CP
    long journalblk = 0, phonebookb = 0, err2busy = 0, route_time = 100, logtimeout = 0;
    bool routing_off = false;
    bool changed = false;
    std::string typed;
    bool has_typed = false;
    int window = 0;
    int field = 1;
};

// One buffer serves all the reads, so each value has to be copied or converted before the next
// call overwrites it.
void GeneralMask_load_data(General& g) {
    char v[81];
    g.changed = false;
    g.user[0] = Get_O_o_config(v, "SEND_CP");
    g.user[1] = Get_O_o_config(v, "REC_CP");
    g.journalblk = number_of(Get_O_o_config(v, "JOURNALBLK"));
    g.phonebookb = number_of(Get_O_o_config(v, "PHONEBOOKB"));
    g.err2busy = number_of(Get_O_o_config(v, "ERR2BUSY"));
    g.route_time = number_of(Get_O_o_config(v, "ROUTE_TIME"));
    // An absent entry reads as 0, which here means the default of 100; the save turns 100 back
    // into an absent entry.
    if (g.route_time == 0) g.route_time = 100;
    // Only the first character decides, through char2jn; the save writes "y" or removes the entry.
    g.routing_off = char2jn(Get_O_o_config(v, "ROUTINGOFF")[0]) != 0;
    g.logtimeout = number_of(Get_O_o_config(v, "LOGTIMEOUT"));
}

// Every entry in order; stops at the first refusal, which names it.
bool GeneralMask_save_data(General& g) {
    // A value equal to its default becomes empty text, which store_config treats as removal: a
    // route time of 100 deletes the entry, 80 stores "80".
    auto n = [](long v, long absent) { return v == absent ? std::string() : decimal(v); };
    const std::string values[8] = {g.user[0],
                                   g.user[1],
                                   n(g.journalblk, 0),
                                   n(g.phonebookb, 0),
                                   n(g.err2busy, 0),
                                   n(g.route_time, 100),
                                   g.routing_off ? "y" : "",
                                   n(g.logtimeout, 0)};
    // Entries before a refused one are already written. The changed flag is cleared only after the
    // loop, so another try writes all eight again.
    for (int i = 0; i < 8; ++i)
        if (!store_config(general_names[i], values[i])) return false;
    g.changed = false;
    return true;
}

void GeneralMask_display_data(General& g) {
    int w = g.window;
    Clear_W(w);
    for (int i = 0; i < 8; ++i)
        asc_util::print_apl_col(w, i + 2, 2, 26, general_labels[i]);
    value_at(w, 2, g.user[0]);
    value_at(w, 3, g.user[1]);
    const long numbers[] = {g.journalblk, g.phonebookb, g.err2busy, g.route_time};
    for (int i = 0; i < 4; ++i)
        value_at(w, i + 4, std::to_string(numbers[i]));
    // Printed after value_at, which would otherwise blank it; the same goes for the hours text in
    // row 9.
    PrintChar(w, 7, 35, '%');
    print_yes_no(w, 8, g.routing_off);
    value_at(w, 9, std::to_string(g.logtimeout));
    PrintStr(w, 9, 35, apl("general.logtimeout.hours.labelString").c_str());
    Trick_Refresh(w);
}

// Takes the user@host value for SEND_CP (which 0) or REC_CP (which 1). Text is accepted when it is
// empty, when it names a user that omega knows, or when it was picked from the list; otherwise it
// is kept in typed and offered again.
Ended GeneralMask_acc_user(General& g, int which) {
    int row = which + 2;
    std::string& value = g.user[which];
    adm::Field f(g.window, row, 30, 46, (g.has_typed ? g.typed : value).c_str(), "111101000",
                 which == 0 ? "ADMGE01" : "ADMGE02");
    f.length_bounds(0, 46);
    Ended e;
    e.key = f.run();
    std::string text = f.text();
    if (e.key == adm::K_NEXT || e.key == adm::K_SAVE) {
        char user[11], host[36];
        // An empty value is allowed and makes the save remove the entry.
        if (text.empty()) {
            e.accepted = true;
        } else if (!split_u_h(text.c_str(), user, host)) {
            show(apl("general.invalid_user.labelString") + ": " + text);
        } else {
            o_user u{};
            // The getter answers a record in any case as used here; an empty userid in it means
            // the user was not found.
            e.accepted = Get_O_o_user(&u, user, host, 1)->userid[0] != '\0';
        }
    } else if (e.key == adm::K_SELECT) {
        o_user u{};
        if (adm::pick(Cr_O_User1_Br(2, 30, 11, 45, 1, 0, "", "", 0), &u)) {
            text = std::string(u.userid) + "@" + u.alphaid;
            e.accepted = true;
        }
    }
    if (e.accepted && text != value) {
        value = text;
        g.changed = true;
    }
    g.typed = text;
    // Also set when the key was back or cancel, but the loop clears it on back, so the field
    // before does not show this text.
    g.has_typed = !e.accepted;
    return e;
}

// Fields are numbered from 1 and field n sits in row n + 1, as the display draws them. The widths
// fit the upper bounds: four digits for 9999, two for 99.
Ended GeneralMask_acc_field(General& g) {
    int w = g.window;
    switch (g.field) {
    case 1:
    case 2:
        return GeneralMask_acc_user(g, g.field - 1);
    case 3:
        return number_field(w, 4, 4, &g.journalblk, 0, 9999, "ADMGE03", &g.changed);
    case 4:
        return number_field(w, 5, 4, &g.phonebookb, 0, 9999, "ADMGE04", &g.changed);
    case 5:
        return number_field(w, 6, 2, &g.err2busy, 0, 99, "ADMGE05", &g.changed);
    case 6:
        return number_field(w, 7, 3, &g.route_time, 1, 999, "ADMGE06", &g.changed);
    case 7:
        return yes_no_field(w, 8, &g.routing_off, &g.changed, "ADMGE07");
    default:
        return number_field(w, 9, 3, &g.logtimeout, 0, 999, "ADMGE08", &g.changed);
    }
}

// ---------------------------------------------------------------- substitution

constexpr int SUBST_ROWS = 99;
// The editor's width for one side, not a limit on stored text: a loaded side may be longer, and
// the display shows up to 26 characters on the left and 38 on the right.
constexpr int SUBST_CELL = 20;

// The state of the table mask. current counts from 1 and may be one past the last row, where a new
// pair is typed; right tells which side the cursor is on. A page shows 15 rows but advances by 14,
// so neighbours share one row: page 0 holds 1 to 15, page 1 holds 15 to 29, page 6 ends with 99.
// loaded remembers the stored row count so that a shorter table can remove its surplus entries.
struct Subst {
    std::vector<SubstRow> rows; // the rows 1..count
    int loaded = 0;
    int current = 1;
    bool right = false;
    int page = 0;
    bool changed = false;
    // Set when back left an existing row's cell empty, and consumed by the mask loop, which then
    // does not move the cursor.
    bool stay = false;
    std::string typed;
    bool has_typed = false;
    int window = 0;
    int count() const { return static_cast<int>(rows.size()); }
    // The row being typed after the last one.
    SubstRow fresh;
    // n must be at least 1. The reference into rows is valid only until a row is added, inserted
    // or removed.
    SubstRow& row(int n) { return n <= count() ? rows[static_cast<size_t>(n - 1)] : fresh; }
};

void NumSubstMask_load_data(Subst& s) {
    Notice n("common.load_config.dialogTitle", "common.load_config.labelString");
    s.changed = false;
    s.rows.clear();
    for (int i = 1; i <= SUBST_ROWS; ++i) {
        char v[81];
        Get_O_o_config(v, subst_name(i).c_str());
        // The first missing entry ends the table, so the numbers must have no gap; the save keeps
        // that rule.
        if (v[0] == '\0') break;
        s.rows.push_back(split_subst(v));
    }
    s.loaded = s.count();
}

// The table written: refused when a row does not fit an entry's value;
// stops at the first refusal, which names the entry.
bool NumSubstMask_save_data(Subst& s) {
    for (int i = 0; i < s.count(); ++i) {
        const SubstRow& r = s.rows[static_cast<size_t>(i)];
        // The entry holds left, "=" and right in 80 characters: 40 + 1 + 39 just fits. All rows
        // are checked before the first write, so a row that is too long leaves the stored table
        // untouched.
        if (r.left.size() + 1 + r.right.size() > 80) {
            char text[300];
            snprintf(text, sizeof text, "%s %d", apl("num_subst.too_long.labelString").c_str(),
                     i + 1);
            show(text);
            return false;
        }
    }
    Notice n("common.save_config.dialogTitle", "common.save_config.labelString");
    for (const SubstStep& step : subst_steps(s.rows, s.loaded))
        if (!store_config(step.name.c_str(), step.value)) return false;
    s.changed = false;
    return true;
}

void NumSubstMask_display_data(Subst& s) {
    int w = s.window;
    Clear_W(w);
    for (int r = 1; r <= 15; ++r) {
        int n = 14 * s.page + r;
        // Shows one row past the last, the blank one for a new pair, but never a row beyond 99.
        if (n > s.count() + 1 || n > SUBST_ROWS) break;
        const SubstRow& row = s.row(n);
        char number[16];
        snprintf(number, sizeof number, "%d", n);
        PrintStr(w, r, 2, number);
        PrintChar(w, r, 6, ':');
        // Cut so that the left side ends at column 35, before the "=", and the right side at
        // column 77.
        PrintStr(w, r, 10, row.left.substr(0, 26).c_str());
        PrintStr(w, r, 36, "=  ");
        PrintStr(w, r, 40, row.right.substr(0, 38).c_str());
    }
    Trick_Refresh(w);
}

bool filled(const SubstRow& r) {
    return !r.left.empty() && !r.right.empty();
}

bool row_exists(const Subst& s, int n) {
    return n >= 1 && n <= s.count();
}

// Edits the cell under the cursor and stores the result in the row, or in fresh for the row after
// the last. Moving the cursor and adding the new row to the table are left to NumSubstMask.
Ended NumSubstMask_acc_specdial(Subst& s) {
    SubstRow& row = s.row(s.current);
    std::string& cell = s.right ? row.right : row.left;
    adm::Field f(s.window, s.current - 14 * s.page, s.right ? 40 : 10, SUBST_CELL,
                 (s.has_typed ? s.typed : cell).c_str(), "111100000", "ADMNS01");
    // True for the last row and for the blank one after it; there back and save may leave an empty
    // cell, while in earlier rows they need at least one character.
    bool last = s.current >= s.count();
    f.length_bounds(1, SUBST_CELL);
    for (int p : {2, 4}) {
        f.r.modes[p - 1] = '2';
        f.r.minimum[p - 1] = last ? 0 : 1;
        f.r.maximum[p - 1] = SUBST_CELL;
    }
    const char* labels[] = {"fkey.pageup.labelString", "fkey.pagedown.labelString",
                            "fkey.insentry.labelString", "fkey.delentry.labelString"};
    // The order of the labels must be that of the key constants.
    for (int i = 0; i < 4; ++i)
        f.label(K_PAGEUP + i, apl(labels[i]).c_str());
    if (s.page > 0) f.r.modes[K_PAGEUP - 1] = '1';
    // The test looks at the first row of the next page: from page 0 that is row 15.
    if (row_exists(s, 14 * (s.page + 1) + 1)) f.r.modes[K_PAGEDOWN - 1] = '1';
    // Inserting needs a complete row under the cursor, so a second empty row cannot be put before
    // one that is still empty.
    if (row_exists(s, s.current) && filled(row)) f.r.modes[K_INSERT - 1] = '1';
    if (row_exists(s, s.current)) f.r.modes[K_REMOVE - 1] = '1';
    Ended e;
    e.key = f.run();
    std::string text = f.text();
    switch (e.key) {
    case adm::K_NEXT:
        e.accepted = !text.empty();
        break;
    case adm::K_BACK:
        e.accepted = true;
        // The emptied cell is still stored below, but the cursor is held there, so an existing row
        // is not left half empty by going back.
        if (text.empty() && row_exists(s, s.current)) s.stay = true;
        break;
    case adm::K_SAVE:
        e.accepted = true;
        break;
    // Nothing is stored on cancel; the edit in progress is lost even if the user then chooses to
    // save.
    case adm::K_CANCEL:
        return e;
    default: // the page and row keys drop what was typed
        s.has_typed = false;
        return e;
    }
    // Reached only by Enter on an empty cell. The empty text is remembered so that the next round
    // does not bring the old cell content back.
    if (!e.accepted) {
        s.typed = text;
        s.has_typed = true;
        return e;
    }
    // A cell is stored again only when it was edited: a stored side longer
    // than the editor keeps all its characters.
    std::string packed;
    // Blanks typed for readability are not stored: "0 30 12" becomes "03012".
    for (char c : text)
        if (c != ' ') packed += c;
    // has_typed is needed beside changed(): after a rejected input the field started from the
    // typed text and not from the cell, so an unedited field can still differ from the cell.
    if ((f.changed() || s.has_typed) && packed != cell) {
        cell = packed;
        s.changed = true;
    }
    s.has_typed = false;
    return e;
}

void NumSubstMask_insert_entry(Subst& s) {
    if (!row_exists(s, s.current) || !filled(s.row(s.current))) return;
    // The new empty row takes the current number and the old one moves down, so the cursor stands
    // on the new row without being moved. The caller checks the limit of 99.
    s.rows.insert(s.rows.begin() + (s.current - 1), SubstRow{});
    s.changed = true;
}

void NumSubstMask_delete_entry(Subst& s) {
    if (!row_exists(s, s.current)) return;
    s.rows.erase(s.rows.begin() + (s.current - 1));
    s.changed = true;
}

// ---------------------------------------------------------------- alpha

const char* const alpha_labels[7] = {
    "alpha_par.alphahost.labelString",    "alpha_par.dispatch_limit.labelString",
    "alpha_par.dispatch_off.labelString", "alpha_par.serialize_off.labelString",
    "alpha_par.debug_level.labelString",  "alpha_par.dtablesize.labelString",
    "alpha_par.costunit.labelString"};

// The initial values are those that an absent entry stands for: dispatch 50, debug level 1, table
// size 0. Load and save use the same numbers, so a default changed in one place must be changed in
// all three.
struct AlphaPar {
    std::string alphaid;
    long dispatch = 50;
    bool nodispatch = false, serial_off = false;
    long debuglevel = 1, dtablesize = 0;
    std::string costunit;
    bool changed = false;
    std::string typed;
    bool has_typed = false;
    int window = 0;
    int field = 1;
};

// Reads one setting of the user FAXADM from the server connected at the moment, so MkAlphA must
// have succeeded before. At most 80 characters are copied, even if no zero byte ends them.
std::string usrconf(const char* name) {
    a_usrconf_i q{};
    put(q.userid, "FAXADM");
    put(q.name, name);
    char* r = adm::must_alpha(a_get_usrconf_1(&q, asc_util::alpha_clnt), "a_get_usrconf_1");
    return std::string(r, strnlen(r, 80));
}

// Works like store_config, but on the connected server: empty text removes the entry, and after a
// failed removal a second read tells an absent entry from a refusal.
bool store_usrconf(const char* name, const std::string& value) {
    bool ok;
    if (!value.empty()) {
        a_put_usrconf_i q{};
        put(q.userid, "FAXADM");
        put(q.name, name);
        put(q.content, value.c_str());
        ok = *adm::must_alpha(a_put_usrconf_1(&q, asc_util::alpha_clnt), "a_put_usrconf_1") != 0;
    } else {
        a_usrconf_i q{};
        put(q.userid, "FAXADM");
        put(q.name, name);
        ok = *adm::must_alpha(a_del_usrconf_1(&q, asc_util::alpha_clnt), "a_del_usrconf_1") != 0 ||
             usrconf(name).empty();
    }
    if (!ok) refused(name);
    return ok;
}

// Resets everything except the server's name, the window number included; the window must
// therefore be set after this call.
void AlphaParMask_init_data(AlphaPar& a) {
    std::string id = a.alphaid;
    a = AlphaPar{};
    a.alphaid = id;
}

void AlphaParMask_load_data(AlphaPar& a) {
    a.changed = false;
    std::string v = usrconf("DISPATCH");
    // Unlike in the general mask, a stored 0 is kept as 0; only an absent entry gives the default.
    a.dispatch = v.empty() ? 50 : number_of(v.c_str());
    // For these two settings any content counts as set, whatever the text says.
    a.nodispatch = !usrconf("NODISPATCH").empty();
    a.serial_off = !usrconf("SERIAL_OFF").empty();
    v = usrconf("DEBUGLEVEL");
    a.debuglevel = v.empty() ? 1 : number_of(v.c_str());
    a.dtablesize = number_of(usrconf("DTABLESIZE").c_str());
    a.costunit = usrconf("COSTUNIT").substr(0, 10);
}

// The six entries in order, then the reload; nothing more after a
// refusal, which names the entry.
bool AlphaParMask_save_data(AlphaPar& a) {
    // The chain stops at the first refusal; entries before it stay written. Defaults are passed as
    // empty text and so removed.
    if (!store_usrconf("DISPATCH", a.dispatch == 50 ? "" : decimal(a.dispatch)) ||
        !store_usrconf("NODISPATCH", a.nodispatch ? "y" : "") ||
        !store_usrconf("SERIAL_OFF", a.serial_off ? "y" : "") ||
        !store_usrconf("DEBUGLEVEL", a.debuglevel == 1 ? "" : decimal(a.debuglevel)) ||
        !store_usrconf("DTABLESIZE", a.dtablesize == 0 ? "" : decimal(a.dtablesize)) ||
        !store_usrconf("COSTUNIT", a.costunit.substr(0, 10)))
        return false;
    // Comes last, so the reload is requested only when all six entries were accepted.
    adm::must_alpha(a_reload_srvconf_1(nullptr, asc_util::alpha_clnt), "a_reload_srvconf_1");
    return true;
}

void AlphaParMask_display_data(AlphaPar& a) {
    int w = a.window;
    Clear_W(w);
    for (int i = 0; i < 7; ++i)
        asc_util::print_apl_col(w, i + 2, 2, 26, alpha_labels[i]);
    for (int r = 2; r <= 8; ++r)
        value_at(w, r, "");
    // While the server is being chosen no values are shown, since they are loaded only after a
    // choice.
    if (a.field > 1) {
        value_at(w, 2, a.alphaid);
        value_at(w, 3, std::to_string(a.dispatch));
        print_yes_no(w, 4, a.nodispatch);
        print_yes_no(w, 5, a.serial_off);
        value_at(w, 6, std::to_string(a.debuglevel));
        value_at(w, 7, std::to_string(a.dtablesize));
        value_at(w, 8, a.costunit);
    }
    Trick_Refresh(w);
}

// Takes a server by name or from the list, then looks it up, requires its net to be "rpc",
// connects and loads the settings. A failed step returns unaccepted and leaves the typed name in
// the field.
Ended AlphaParMask_acc_alphaid(AlphaPar& a) {
    adm::Field f(a.window, 2, 30, 35, (a.has_typed ? a.typed : a.alphaid).c_str(), "111001000",
                 "ADMAP01");
    f.length_bounds(1, 35);
    Ended e;
    e.key = f.run();
    std::string text = f.text();
    bool chosen = e.key == adm::K_NEXT;
    if (e.key == adm::K_SELECT) {
        o_alpha picked{};
        if (adm::pick(Cr_O_Alpha_Br(1, 33, 10, 43, 1, 0, "", "", 0), &picked)) {
            text = picked.alphaid;
            chosen = true;
        }
    }
    a.typed = text;
    a.has_typed = true;
    if (!chosen) return e;
    o_alpha entry{};
    Get_O_o_alpha(&entry, text.c_str(), 0);
    if (entry.alphaid[0] == '\0') {
        show(apl("alpha_par.no_such_alpha.labelString") + " " + text);
        return e;
    }
    if (strcmp(entry.net, "rpc") != 0) {
        show(apl("alpha_par.alpha_not_local.labelString"));
        return e;
    }
    // The connection comes before the load, because usrconf asks whatever server is connected. The
    // load replaces all settings in the mask, including unsaved ones.
    if (!MkAlphA(entry.alphaid)) return e;
    a.alphaid = entry.alphaid;
    AlphaParMask_load_data(a);
    e.accepted = true;
    return e;
}

Ended AlphaParMask_acc_costunit(AlphaPar& a) {
    adm::Field f(a.window, 8, 30, 10, (a.has_typed ? a.typed : a.costunit).c_str(), "111100000",
                 "ADMAP07");
    f.length_bounds(0, 10, "4");
    Ended e;
    e.key = f.run();
    std::string text = f.text();
    // Back stores the text as well, as in the number fields, but is not reported as accepted.
    if (e.key == adm::K_NEXT || e.key == adm::K_SAVE || e.key == adm::K_BACK) {
        if (text != a.costunit) {
            a.costunit = text;
            a.changed = true;
        }
        a.has_typed = false;
        e.accepted = e.key != adm::K_BACK;
    } else {
        a.typed = text;
        a.has_typed = e.key != adm::K_CANCEL;
    }
    return e;
}

Ended AlphaParMask_acc_field(AlphaPar& a) {
    int w = a.window;
    switch (a.field) {
    case 1:
        return AlphaParMask_acc_alphaid(a);
    case 2:
        return number_field(w, 3, 6, &a.dispatch, 0, 999999, "ADMAP02", &a.changed);
    case 3:
        return yes_no_field(w, 4, &a.nodispatch, &a.changed, "ADMAP03");
    case 4:
        return yes_no_field(w, 5, &a.serial_off, &a.changed, "ADMAP04");
    case 5:
        return number_field(w, 6, 2, &a.debuglevel, 0, 10, "ADMAP05", &a.changed);
    case 6:
        return number_field(w, 7, 5, &a.dtablesize, 0, 99999, "ADMAP06", &a.changed);
    default:
        return AlphaParMask_acc_costunit(a);
    }
}

// The loop of the general and the alpha masks: next and select go on
// (the last field finishes), back goes to the field before (cancels on the
// first), F3 finishes; cancel with changes asks whether to save.  A save
// that is refused keeps the mask open.
template <typename Mask>
void field_loop(Mask& m, int last, void (*display)(Mask&), Ended (*acc)(Mask&), bool (*save)(Mask&),
                void (*before_back)(Mask&)) {
    // Each round redraws the whole mask, so a message or a list shown by a field is followed by a
    // fresh picture.
    for (;;) {
        display(m);
        Ended e = acc(m);
        bool finish = false, cancel = false;
        switch (e.key) {
        case adm::K_NEXT:
        case adm::K_SELECT:
            if (!e.accepted) break;
            // One typed text serves all fields; without this reset the next text field would open
            // with the text of the one before.
            m.has_typed = false;
            if (++m.field > last) finish = true;
            break;
        case adm::K_BACK:
            if (m.field == 1) {
                cancel = true;
                break;
            }
            // Called before the field number goes down, so the callback still sees the field being
            // left.
            if (before_back != nullptr) before_back(m);
            --m.field;
            m.has_typed = false;
            break;
        case adm::K_CANCEL:
            cancel = true;
            break;
        case adm::K_SAVE:
            finish = e.accepted;
            break;
        default:
            break;
        }
        if (cancel) {
            if (!m.changed ||
                !ask_save("common.cancel.labelString", "common.save_quest.labelString"))
                return;
            // Agreeing to save takes the same path as F3; declining has already returned without
            // writing.
            finish = true;
        }
        if (finish) {
            if (!m.changed || save(m)) return;
            // Finishing by Enter left the number one past the end; after a refused save the last
            // field is shown again.
            if (m.field > last) m.field = last;
        }
    }
}

} // namespace

bool split_u_h(const char* text, char* user, char* host) {
    const char* at = strchr(text, '@');
    // The user part needs 1 to 10 characters, since the buffer holds 11, and the host part must
    // not be empty. On this return neither buffer has been written.
    if (at == nullptr || at == text || at - text > 10 || at[1] == '\0') return false;
    size_t n = static_cast<size_t>(at - text);
    memcpy(user, text, n);
    user[n] = '\0';
    snprintf(host, 36, "%s", at + 1);
    // The host buffer holds 35 characters and a zero byte; a longer name is cut in the buffer and
    // the call answers false, so the results count only on true.
    return strlen(at + 1) <= 35;
}

SubstRow split_subst(const char* value) {
    const char* eq = strchr(value, '=');
    // Only the first "=" separates, so "0=00=1" gives "0" and "00=1". Without one the whole text
    // is the left side, and the row counts as incomplete.
    if (eq == nullptr) return {value, ""};
    return {std::string(value, static_cast<size_t>(eq - value)), eq + 1};
}

std::string subst_name(int n) {
    return "SPECDIAL" + std::to_string(n);
}

// Lists the writes and removals that make the stored table equal to rows; an empty value means
// removal. With 5 loaded and 3 left it writes 1 to 3 and removes 4 and 5.
std::vector<SubstStep> subst_steps(const std::vector<SubstRow>& rows, int loaded_count) {
    std::vector<SubstStep> steps;
    int count = static_cast<int>(rows.size());
    for (int n = 1; n <= count; ++n) {
        const SubstRow& r = rows[static_cast<size_t>(n - 1)];
        steps.push_back({subst_name(n), r.left + "=" + r.right});
    }
    if (count < loaded_count) {
        for (int n = count + 1; n <= loaded_count; ++n)
            steps.push_back({subst_name(n), ""});
    } else if (count < SUBST_ROWS) {
        // Removes the entry right after the table, because loading reads up to the first gap. If 1
        // to 3 and a stray 5 were stored, adding a fourth row would otherwise make the 5 part of
        // the table.
        steps.push_back({subst_name(count + 1), ""});
    }
    return steps;
}

void GeneralMask() {
    General g;
    GeneralMask_load_data(g);
    adm::MaskWindow mw("general.dialogTitle");
    g.window = mw.window;
    // No callback is needed on back, as this mask edits one set of entries throughout.
    field_loop<General>(g, 8, GeneralMask_display_data, GeneralMask_acc_field,
                        GeneralMask_save_data, nullptr);
}

void NumSubstMask() {
    Subst s;
    NumSubstMask_load_data(s);
    adm::MaskWindow mw("num_subst.dialogTitle");
    s.window = mw.window;
    for (;;) {
        NumSubstMask_display_data(s);
        Ended e = NumSubstMask_acc_specdial(s);
        bool finish = false, cancel = false;
        switch (e.key) {
        case adm::K_NEXT:
            if (!e.accepted) break;
            if (!s.right) {
                s.right = true;
                break;
            }
            // A new pair joins the table only here, with Enter on its right side; fresh is then
            // emptied for the next one.
            if (s.current == s.count() + 1) {
                s.rows.push_back(s.fresh);
                s.fresh = {};
            }
            ++s.current;
            s.right = false;
            // Turns the page when the cursor leaves screen row 15: going from row 15 to 16 on page
            // 0 switches to page 1, where 16 is screen row 2.
            if (s.current - 14 * s.page > 15 && s.page < 6) ++s.page;
            // After row 99 current is 100 and the mask finishes, as no further row can follow.
            if (s.current > s.count() + 1 || s.current == SUBST_ROWS + 1) finish = true;
            break;
        case adm::K_BACK:
            if (s.stay) {
                s.stay = false;
            } else if (s.right) {
                s.right = false;
            } else if (s.current >= 2) {
                --s.current;
                s.right = true;
                // On page 1, going back from row 15 to 14 gives screen row 0, so page 0 is shown
                // with the cursor in its row 14.
                if (s.current - 14 * s.page < 1 && s.page > 0) --s.page;
            } else {
                cancel = true;
            }
            break;
        case adm::K_CANCEL:
            cancel = true;
            break;
        case adm::K_SAVE: {
            if (!e.accepted) break;
            const SubstRow& r = s.row(s.current);
            // F3 finishes from a complete row of the table or from the untouched blank row after
            // it.
            if ((row_exists(s, s.current) && filled(r)) ||
                (s.current == s.count() + 1 && r.left.empty() && r.right.empty()))
                finish = true;
            else
                show(apl("num_subst.incomplete.labelString"));
            break;
        }
        case K_PAGEUP:
            if (s.page > 0) {
                --s.page;
                // Paging puts the cursor on the left side of the page's first row, row 15 for page
                // 1.
                s.current = 14 * s.page + 1;
                s.right = false;
            }
            break;
        case K_PAGEDOWN:
            if (s.page < 6 && row_exists(s, 14 * (s.page + 1) + 1)) {
                ++s.page;
                s.current = 14 * s.page + 1;
                s.right = false;
            }
            break;
        case K_INSERT:
            if (s.count() >= SUBST_ROWS)
                show(apl("num_subst.entry_limit.labelString"));
            else
                NumSubstMask_insert_entry(s);
            s.right = false;
            break;
        case K_REMOVE:
            NumSubstMask_delete_entry(s);
            s.right = false;
            if (s.current > s.count() + 1) s.current = s.count() + 1;
            break;
        default:
            break;
        }
        if (cancel) {
            if (!s.changed ||
                !ask_save("common.cancel.labelString", "common.save_quest.labelString"))
                return;
            const SubstRow& r = s.row(s.current);
            // Saving on cancel is refused while the cursor is on an empty cell of an existing row,
            // for example one just inserted; the mask then goes on.
            if (s.current > s.count() || !(s.right ? r.right : r.left).empty()) {
                finish = true;
            } else {
                show(apl("num_subst.incomplete.labelString"));
                continue;
            }
        }
        if (finish) {
            if (!s.changed || NumSubstMask_save_data(s)) return;
            if (s.current > s.count() + 1) s.current = s.count() + 1;
        }
    }
}

void AlphaParMask() {
    AlphaPar a;
    // Must precede setting a.window, which it would reset. No settings are loaded here, since that
    // needs the connection made in the first field.
    AlphaParMask_init_data(a);
    adm::MaskWindow mw("alpha_par.dialogTitle");
    a.window = mw.window;
    // Back from the first setting to another server offers to save first.
    field_loop<AlphaPar>(
        a, 7, AlphaParMask_display_data, AlphaParMask_acc_field, AlphaParMask_save_data,
        [](AlphaPar& m) {
            // Field 2 is the first setting, so back from it leads to the choice of a server, whose
            // load would discard the changes. The step back happens whatever the answer.
            if (m.field == 2 && m.changed &&
                ask_save("alpha_par.new_alpha.labelString", "alpha_par.save_quest.labelString"))
                AlphaParMask_save_data(m);
        });
}

void param_menue(MenuRecord** parent) {
    static const char* const keys[] = {"parammenu.general.labelString",
                                       "parammenu.alpha_par.labelString",
                                       "parammenu.num_subst.labelString"};
    adm_menu::submenu(parent, "parammenu.dialogTitle", "ADM0005", keys, 3,
                      [](MenuRecord**, int choice) {
                          // Choices count from 2 in the order of keys, so a key added to the list
                          // needs the next number here and a higher count in the call.
                          if (choice == 2) GeneralMask();
                          if (choice == 3) AlphaParMask();
                          if (choice == 4) NumSubstMask();
                      });
}

} // namespace adm_param
