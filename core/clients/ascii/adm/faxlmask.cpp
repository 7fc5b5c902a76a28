/*
 * Runs the fax device mask as a state machine over numbered fields. FaxlMask calls run_field,
 * whose handler edits one field of the shared Faxl record and sets the next field; then the flags
 * are worked out again and the page is redrawn, until field 0 closes the mask. Fields 1 to 14 form
 * the common page, 15 to 28 the advanced one. A save checks the line with faxl_check before
 * put_line writes it. Adding or deleting a member of a box also changes the count in the box's
 * master line, so the two records must move together.
 */
#include "faxlmask.h"

#include "admutil.h"
#include "oaccess.h"
#include "util.h"

#include "base/qxutil.h"
#include "base/rpcsettings.h"
#include "clients/omega_versions.h"
#include "datlib/screen/wi_box.h"
#include "datlib/screen/wi_kopf.h"
#include "datlib/screen/wi_menu.h"
#include "datlib/screen/wi_term.h"
#include "datlib/screen/wi_win.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace adm_faxl {

using adm::apl;
using adm::put;
using namespace adm_access;

namespace {

// The seventh key switches between the two pages. A mode string turns it on at index 6; the line
// id field leaves it off.
constexpr int K_EXTRA = 7;

// Indexed by the bit numbers of postconf and postfeat. Bit 15 has no entry, so a loop over 16 bits
// must treat it apart.
const char* const pf_keys[15] = {"pf_dialout",
                                 "pf_ground",
                                 "pf_flash",
                                 "pf_tonedial",
                                 "pf_pulsedial",
                                 "pf_bell",
                                 "pf_printjournal",
                                 "pf_test1",
                                 "pf_test2",
                                 "pf_hardcopy_send",
                                 "pf_hardcopy_receive",
                                 "pf_res1_res",
                                 "pf_res2_res",
                                 "pf_direct_dial_in",
                                 "pf_headline"};
// Indexed by the bit numbers of hwallow and hwfeat, so the order must follow the bits: bit 4 is
// hw_scan, bit 10 hw_isdn.
const char* const hw_keys[14] = {"hw_normal_res", "hw_fine_res",     "hw_res1_res", "hw_res2_res",
                                 "hw_scan",       "hw_halftone_res", "hw_print",    "hw_receive",
                                 "hw_transmit",   "hw_telex",        "hw_isdn",     "hw_voice",
                                 "hw_video",      "hw_pager"};

// Builds the text's key: "hw_scan" with short_text set gives "faxdevice.hw_scan_s.labelString".
std::string text_of(const char* key, bool short_text) {
    return apl(
        ("faxdevice." + std::string(key) + (short_text ? "_s" : "") + ".labelString").c_str());
}

bool bit(long value, int n) {
    return (value >> n) & 1;
}

// Joins the parts with commas and cuts at 44 characters: a list of 50 becomes its first 44 and
// "..", 46 together.
std::string summary(const std::vector<std::string>& parts) {
    std::string s;
    for (const std::string& p : parts)
        s += (s.empty() ? "" : ", ") + p;
    if (s.size() > 44) s = s.substr(0, 44) + "..";
    return s;
}

// What the handlers share while a line is edited. changed decides whether a save writes and
// whether cancel asks. new_line tells a line not yet stored from one read from omega. defaults
// keeps the presets from being applied twice to a new line. return_field is the field the advanced
// page leads back to.
struct Faxl {
    o_faxl_new rec{};
    o_faxg type{};
    int window = 0;
    int field = 1;
    int return_field = 1;
    bool changed = false;
    bool new_line = false;
    bool defaults = false;
    bool receive_offered = true;
    bool isdn = false, scanner = false, ddi = false;
    int advanced_head = 0;
    // The mask works on the version 0 arm of the union, so rec.vers must be 0 while this is used.
    o_faxl_v0& r() { return rec.o_faxl_new_u.v0; }
    bool telex() const { return bit(type.hwfeat, 9); }
    bool bintec_brick() {
        return strcmp(r().typid, "bintec") == 0 || strcmp(r().typid, "brick") == 0;
    }
    // ISDN devices of several lines, whose line number counts them.
    bool isdn_lines() { return isdn && !bintec_brick(); }
    // A master carries its own id as box id. In a box of several lines its linenr is the count of
    // lines, while a member's linenr is its place in the box.
    bool master() { return strcmp(r().lineid, r().boxid) == 0; }
};

// Must run after a change of type or postconf and before a page is drawn, because the labels and
// the advanced page choose by these flags. ISDN counts as direct dial-in; another device needs bit
// 13 of postconf for it.
void flags(Faxl& f) {
    f.isdn = bit(f.type.hwfeat, 10);
    f.scanner = bit(f.type.hwfeat, 4);
    f.ddi = f.isdn || bit(f.r().postconf, 13);
}

void init_faxl(Faxl& f) {
    // Zeroing the whole record makes its strings empty, which the checks read as "not set". A
    // blank line starts as number 1.
    memset(&f.rec, 0, sizeof f.rec);
    f.rec.vers = 0;
    f.r().linenr = 1;
    f.r().maxdigits = 31;
    f.r().delay = 2;
}

void clean(Faxl& f) {
    init_faxl(f);
    memset(&f.type, 0, sizeof f.type);
    f.changed = false;
}

void load_type(Faxl& f, int message) {
    // Emptied first, so that bits of the previous type cannot survive a lookup that finds nothing.
    memset(&f.type, 0, sizeof f.type);
    Get_O_o_faxg(&f.type, f.r().typid, message);
}

// ---------------------------------------------------------------- drawing

void labels(Faxl& f) {
    int w = f.window;
    Clear_W(w);
    // Entry i is drawn in row i + 1, which is also the number of its field. Four labels depend on
    // the device: the line number, the local id, the device and the headline.
    const char* keys[14] = {
        "faxdevice.faxdevicename.labelString",
        "faxdevice.comment.labelString",
        "faxdevice.typeid.labelString",
        "faxdevice.boxid.labelString",
        f.isdn_lines() ? "faxdevice.num_lines.labelString" : "faxdevice.line_number.labelString",
        "faxdevice.theta_host.labelString",
        "faxdevice.alpha_host.labelString",
        f.telex() ? "faxdevice.telex_key1.labelString" : "faxdevice.local_tsi.labelString",
        "faxdevice.post_features.labelString",
        "faxdevice.hw_features.labelString",
        "faxdevice.external_prefix.labelString",
        "faxdevice.internal_prefix.labelString",
        strcmp(f.r().typid, "brick") == 0 || strcmp(f.r().typid, "capi") == 0
            ? "faxdevice.capi_host.labelString"
            : "faxdevice.device.labelString",
        f.telex() ? "faxdevice.telex_key2.labelString" : "faxdevice.headline.labelString"};
    for (int i = 0; i < 14; ++i)
        asc_util::print_apl_col(w, i + 1, 1, 30, keys[i]);
}

void fill_mask(Faxl& f) {
    int w = f.window;
    o_faxl_v0& r = f.r();
    labels(f);
    const char* texts[] = {r.lineid, r.comment, r.typid, r.boxid};
    for (int i = 0; i < 4; ++i)
        PrintStr(w, i + 1, 34, texts[i]);
    if (f.isdn_lines()) {
        PrintStr(w, 5, 34, "       ");
        PrintStr(w, 5, 34, std::to_string(std::abs(r.linenr)).c_str());
    } else if (f.master()) {
        // A master shows its own number and the count of its box: "1/4" for a box of four lines.
        PrintStr(w, 5, 34, "1/");
        PrintStr(w, 5, 36, std::to_string(r.linenr).c_str());
    } else {
        PrintStr(w, 5, 34, "       ");
        PrintStr(w, 5, 34, std::to_string(r.linenr).c_str());
    }
    PrintStr(w, 6, 34, r.thetaid);
    PrintStr(w, 7, 34, r.alphaid);
    PrintStr(w, 8, 34, r.localtsi);
    PrintStr(w, 9, 34, postconf_summary(r.postconf).c_str());
    PrintStr(w, 10, 34, hwallow_summary(r.hwallow).c_str());
    PrintStr(w, 11, 34, r.external_prefix);
    PrintStr(w, 12, 34, r.internal_prefix);
    PrintStr(w, 13, 34, r.device);
    // Cut to 44 so that a text from column 34 stays within the 80 columns of the window;
    // acc_headline edits a longer part of it from column 2.
    PrintStr(w, 14, 34, std::string(r.headline).substr(0, 44).c_str());
    Trick_Refresh(w);
}

void mk_advanced_mask(Faxl& f) {
    int w = f.window;
    Clear_W(w);
    asc_util::print_apl_col(w, 1, 1, 30, "faxdevice.charge_factor.labelString");
    asc_util::print_apl_col(w, 2, 1, 30, "faxdevice.charge_unit.labelString");
    asc_util::print_apl_col(w, 3, 1, 30, "faxdevice.add_info.labelString");
    PrintStr(w, 4, 1, apl("faxdevice.ddi_parameters.labelString").c_str());
    const char* ddi[] = {"mindigits", "maxdigits", "delay", "skipdigits", "rcv_prefix"};
    for (int i = 0; i < 5; ++i)
        asc_util::print_apl_col(w, 5 + i, 2, 29,
                                ("faxdevice." + std::string(ddi[i]) + ".labelString").c_str());
    PrintStr(w, 10, 1, apl("faxdevice.scan_parameters.labelString").c_str());
    asc_util::print_apl_col(w, 11, 2, 29, "faxdevice.user_reservation.labelString");
    asc_util::print_apl_col(w, 12, 2, 29, "faxdevice.reservation_timeout.labelString");
    asc_util::print_apl_col(w, 13, 2, 29, "faxdevice.page_timeout.labelString");
    asc_util::print_apl_col(w, 14, 2, 29, "faxdevice.default_resolution.labelString");
    PrintStr(w, 15, 1, apl("faxdevice.isdn_parameters.labelString").c_str());
    asc_util::print_apl_col(w, 16, 2, 29, "faxdevice.calling_party.labelString");
    asc_util::print_apl_col(w, 17, 2, 29, "faxdevice.calling_subaddr.labelString");
    PrintStr(w, 7, 39, apl("faxdevice.delay_unit.labelString").c_str());
    PrintStr(w, 12, 41, apl("faxdevice.timeout_unit.labelString").c_str());
    PrintStr(w, 13, 41, apl("faxdevice.timeout_unit.labelString").c_str());
}

void fill_advanced_mask(Faxl& f) {
    int w = f.window;
    o_faxl_v0& r = f.r();
    mk_advanced_mask(f);
    PrintStr(w, 1, 34, std::to_string(r.chargefactor).c_str());
    PrintStr(w, 2, 34, r.chargeunit);
    PrintStr(w, 3, 34, std::string(r.addinfo).substr(0, 44).c_str());
    // The rows of a section the device lacks show a notice instead of values. advanced_next and
    // advanced_back skip the same sections by the same flags.
    if (f.ddi) {
        const int numbers[] = {r.mindigits, r.maxdigits, r.delay, r.skipdigits};
        for (int i = 0; i < 4; ++i)
            PrintStr(w, 5 + i, 34, std::to_string(numbers[i]).c_str());
        PrintStr(w, 9, 34, "          ");
        PrintStr(w, 9, 34, r.rcv_prefix);
    } else {
        for (int row = 5; row <= 9; ++row)
            PrintStr(w, row, 34, apl("faxdevice.no_ddi_device").c_str());
    }
    if (f.scanner) {
        char user[256];
        PrintStr(w, 11, 34, asc_util::User_String(user, r.scan_reserveu, r.scan_reserveh));
        PrintStr(w, 12, 34, std::to_string(r.scan_timeout).c_str());
        PrintStr(w, 13, 34, std::to_string(r.scan_pagewait).c_str());
        PrintStr(w, 14, 34, defres2str(r.scan_res).c_str());
    } else {
        for (int row = 11; row <= 14; ++row)
            PrintStr(w, row, 34, apl("faxdevice.no_scan_device").c_str());
    }
    if (f.isdn) {
        PrintStr(w, 16, 34, r.callingparty);
        PrintStr(w, 17, 34, r.callingsubaddr);
    } else {
        PrintStr(w, 16, 34, apl("faxdevice.no_isdn_device").c_str());
        PrintStr(w, 17, 34, apl("faxdevice.no_isdn_device").c_str());
    }
    Trick_Refresh(w);
}

void redraw(Faxl& f) {
    // The advanced page has a second header line. It is created on the first drawing of that page
    // and destroyed when the common page is drawn again; a nonzero advanced_head keeps redraws
    // from stacking more of them.
    if (f.field >= 15) {
        if (f.advanced_head == 0)
            KopfZeile(&f.advanced_head, apl("faxdevice.advanced.dialogTitle").c_str(), 2);
        fill_advanced_mask(f);
    } else {
        if (f.advanced_head != 0) {
            Destroy_Kopfzeile(f.advanced_head);
            f.advanced_head = 0;
        }
        fill_mask(f);
    }
}

// ---------------------------------------------------------------- save, delete, cancel

struct SaveNotice {
    int window = 0;
    SaveNotice() {
        Create_W(&window, 7, 12, 9, 56, 0);
        Title_W(window, apl("common.save_config.dialogTitle").c_str(), "0110");
        Center_PrintStr(window, 3, apl("common.save_config.labelString").c_str());
        Center_PrintStr(window, 5, apl("notify.please_wait.labelString").c_str());
        Trick_Refresh(window);
    }
    ~SaveNotice() { Destroy_W(window); }
};

// The mask edits version 0; a stored line may carry in version 1 what
// version 0 cannot: a CSI prefix, a receive prefix beyond ten characters.
// Such a line is written in version 1 with them kept (the long receive
// prefix while the mask left its first ten characters as they were), so
// that a change of another field loses neither; any other line goes in
// version 0.
short put_line(o_faxl_new* line) {
    line->vers = 0;
    const o_faxl_v0& narrow = line->o_faxl_new_u.v0;
    o_faxl_v1 stored{};
    o_faxl_new wide{};
    o_faxl_new* out = line;
    if (Get_O_o_faxl_v1(&stored, narrow.lineid)) {
        // A stored prefix of 14 characters whose first ten equal the mask's is kept. One of
        // exactly ten fits version 0 and by itself needs no version 1.
        bool keep_prefix = adm::cut_from(stored.rcv_prefix, narrow.rcv_prefix);
        if (stored.csi_prefix[0] != '\0' || keep_prefix) {
            wide.vers = 1;
            o_faxl_v1& v1 = wide.o_faxl_new_u.v1;
            o_faxl_v0_to_v1(&narrow, &v1);
            put(v1.csi_prefix, stored.csi_prefix);
            if (keep_prefix) put(v1.rcv_prefix, stored.rcv_prefix);
            out = &wide;
        }
    }
    return *adm::must(o_put_faxl_new_1(out, adm::omega_clnt), "o_put_faxl_new_1");
}

bool read_line(o_faxl_new* target, const char* lineid) {
    Get_O_o_faxl_new(target, lineid, 0);
    // A line counts as found when the target holds a line id after the lookup.
    return target->o_faxl_new_u.v0.lineid[0] != '\0';
}

void save_error(const std::string& what = "") {
    std::string text = apl("save_error.labelString");
    if (!what.empty()) text += ": " + what;
    Honor(text.c_str());
}

// What a half-done box change left: the master's count, whether the line
// is stored.
std::string box_state(const char* boxid, int count, const char* lineid, bool stored) {
    return std::string(boxid) + " " + std::to_string(count) + ", " + lineid + " " +
           apl(stored ? "faxdevice.stored.labelString" : "faxdevice.not_stored.labelString");
}

bool theta_known(const char* id) {
    o_theta t{};
    // An empty id is answered without asking omega; faxl_check has a result of its own for it.
    return id[0] != '\0' && Get_O_o_theta(&t, id, 0)->thetaid[0] != '\0';
}

bool alpha_known(const char* id) {
    o_alpha a{};
    return id[0] != '\0' && Get_O_o_alpha(&a, id, 0)->alphaid[0] != '\0';
}

// Answers 1 when the line is stored and the mask may be reset, 0 when the line must stay in it:
// after a failed check, which also moves to the field concerned, after a refused write, and when
// nothing was changed.
int save_it(Faxl& f) {
    o_faxl_v0& r = f.r();
    int result =
        faxl_check(&r, f.type, f.receive_offered, theta_known(r.thetaid), alpha_known(r.alphaid));
    if (result != 0) {
        Honor(apl(faxl_check_message(result)).c_str());
        f.field = faxl_check_field(result);
        return 0;
    }
    if (!f.changed) return 0;
    SaveNotice notice;
    // A new member takes the next number of its box as the master counts
    // it now, read right before the change.
    o_faxl_new master{};
    // A new line that is its own master has no second record to update.
    bool joins = f.new_line && !f.master();
    if (joins) {
        if (!read_line(&master, r.boxid)) {
            Honor((apl("no_o_faxl_new") + r.boxid).c_str());
            return 0;
        }
        if (master.o_faxl_new_u.v0.linenr >= f.type.linesmax) {
            Honor(apl("too_many_lines.labelString").c_str());
            return 0;
        }
        // With a count of 2 the new member gets number 3, whatever check_boxid worked out earlier,
        // since another client may have joined the box while the mask was open.
        r.linenr = static_cast<short>(master.o_faxl_new_u.v0.linenr + 1);
    }
    // The member is written before the master's count goes up. In the other order a failure
    // between the two writes would leave the master counting a line that does not exist.
    if (put_line(&f.rec) != 0) {
        save_error();
        return 0;
    }
    if (joins) {
        master.o_faxl_new_u.v0.linenr = r.linenr;
        if (put_line(&master) != 0) {
            // The box keeps its count: the member goes again, so that its
            // number is not given twice.
            bool gone = Del_O_o_faxl_new(r.lineid, 0) != 0;
            // r.linenr - 1 is the count the stored master still has: 2 when the member was to
            // become number 3.
            save_error(box_state(r.boxid, r.linenr - 1, r.lineid, !gone));
            // With the member gone the box is as before and the user can save again. If it could
            // not be removed it is a stored line, so it stops being new and the caller resets the
            // mask.
            if (gone) return 0;
            f.new_line = false;
            f.changed = false;
            return 1;
        }
    }
    f.new_line = false;
    f.changed = false;
    return 1;
}

void first_delete(int linenr) {
    char text[300];
    snprintf(text, sizeof text, "%s: %d", apl("first_delete.labelString").c_str(), linenr);
    Honor(text);
}

// Answers 1 when the mask may be reset. A new line is not stored yet, so dropping it needs no call
// to omega.
int delete_it(Faxl& f) {
    o_faxl_v0& r = f.r();
    if (f.new_line) {
        f.changed = false;
        return 1;
    }
    if (!f.master()) {
        o_faxl_new master{};
        if (!read_line(&master, r.boxid)) {
            Honor((apl("no_o_faxl_new") + r.boxid).c_str());
            return 0;
        }
        short count = master.o_faxl_new_u.v0.linenr;
        if (count != r.linenr) {
            first_delete(count);
            return 0;
        }
        // The member goes first; the master counts one line less only
        // once it is gone.
        if (!Del_O_o_faxl_new(r.lineid, 0)) {
            save_error();
            return 0;
        }
        master.o_faxl_new_u.v0.linenr = static_cast<short>(count - 1);
        if (put_line(&master) != 0) {
            // The master still counts the line: it is stored again.
            bool back = put_line(&f.rec) == 0;
            save_error(box_state(r.boxid, count, r.lineid, back));
            // Stored again, the line stays in the mask as if nothing had happened; if that fails
            // too it is gone, and the mask is reset.
            return back ? 0 : 1;
        }
        return 1;
    }
    // A master goes once it counts no line beside itself. Otherwise its count is read again for
    // the message, because the value in the mask may have been edited.
    if (r.linenr <= 1) {
        if (Del_O_o_faxl_new(r.lineid, 0)) return 1;
        save_error();
        return 0;
    }
    o_faxl_new stored{};
    read_line(&stored, r.lineid);
    first_delete(stored.o_faxl_new_u.v0.linenr);
    return 0;
}

// 1 when the mask may close.
int really_cancel(Faxl& f) {
    // Yes saves, and a failed save keeps the mask open on the field save_it left or chose. No
    // drops the changes. Field 0 then ends the loop in FaxlMask.
    if (f.changed && MaKeSure(apl("common.cancel.labelString").c_str(),
                              apl("common.save_quest.labelString").c_str())) {
        if (!save_it(f)) return 0;
    }
    f.changed = false;
    f.field = 0;
    return 1;
}

void reset(Faxl& f) {
    clean(f);
    f.new_line = false;
    f.field = 1;
    // Drawn here because FaxlMask does not redraw while the field is 1; without it the old values
    // would stay on the screen.
    labels(f);
    Trick_Refresh(f.window);
}

void confirm_delete(Faxl& f) {
    std::string title = apl("faxdevice.del_faxdevice.labelString") + " " + f.r().lineid;
    if (MaKeSure(title.c_str(), apl("common.really_delete.quest").c_str()) && delete_it(f))
        reset(f);
}

// Cancel, save, delete and extra, alike on every field.
bool common_key(Faxl& f, int k) {
    // False is the answer for next, back and select, which differ from field to field and are left
    // to the handlers.
    switch (k) {
    case adm::K_CANCEL:
        really_cancel(f);
        return true;
    case adm::K_SAVE:
        if (save_it(f)) reset(f);
        return true;
    case adm::K_DELETE:
        confirm_delete(f);
        return true;
    case K_EXTRA:
        // Noted before the jump, so that leaving the advanced page comes back to this field.
        f.return_field = f.field;
        f.field = 15;
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------- fields

adm::Field field_at(Faxl& f, int row, int width, const char* value, const char* modes,
                    const char* help, int column = 34) {
    adm::Field field(f.window, row, column, width, value, modes, help);
    // The key is labelled with the page it leads to, not the one shown.
    field.label(K_EXTRA, apl(f.field >= 15 ? "faxdevice.common" : "faxdevice.advanced").c_str());
    return field;
}

template <size_t N> void take(Faxl& f, char (&target)[N], const char* text) {
    // The line is marked as changed when the text really differs, so passing through a field does
    // not bring up the save question. The comparison covers N - 1 characters, as many as put can
    // store.
    if (strncmp(target, text, N - 1) != 0) {
        put(target, text);
        f.changed = true;
    }
}

void set_defaults(Faxl& f) {
    // Applied once for a new line: picking another type later must not overwrite what the user has
    // entered since. acc_faxlid clears the mark for the next new line.
    if (f.defaults) return;
    f.defaults = true;
    o_faxl_v0& r = f.r();
    f.changed = true;
    // Tone dialling, bit 3 and so the value 8, is preset where the type offers it.
    r.postconf = bit(f.type.postfeat, 3) ? 8 : 0;
    o_theta t{};
    // The local host is tried first and omega's host second. If neither is known as a theta the id
    // stays empty, and faxl_check refuses the line until one is entered. The alpha below is found
    // the same way.
    Get_O_o_theta(&t, localhostname(), 0);
    if (t.thetaid[0] == '\0') Get_O_o_theta(&t, omegahost(), 0);
    put(r.thetaid, t.thetaid);
    o_alpha a{};
    Get_O_o_alpha(&a, localhostname(), 0);
    if (a.alphaid[0] == '\0') Get_O_o_alpha(&a, omegahost(), 0);
    put(r.alphaid, a.alphaid);
    r.hwallow = f.type.hwfeat;
    if (bit(f.type.hwfeat, 4)) {
        r.scan_timeout = 300;
        r.scan_pagewait = 15;
    }
    char company[81];
    Get_O_o_config(company, "COMPANY");
    if (bit(f.type.postfeat, 14) && r.headline[0] == '\0') {
        // Padded to 30 and then cut at 25, the name fills 25 columns whatever its length: six
        // letters get 19 blanks, a name of 40 loses 15 characters.
        char padded[128];
        snprintf(padded, sizeof padded, "%-30s", company);
        padded[25] = '\0';
        char text[256];
        snprintf(text, sizeof text, "%s $T$  $D$     %s $p$ %s $P$", padded,
                 apl("faxdevice.headline.page.labelString").c_str(),
                 apl("faxdevice.headline.out_of.labelString").c_str());
        put(r.headline, text);
    } else if (f.telex()) {
        r.headline[0] = '\0';
    } else {
        snprintf(r.headline, sizeof r.headline, "%.40s", company);
    }
}

// Settles the box and picks the field after the type. A type with one line is its own box and goes
// on to the theta host. Another new line becomes its own box too and goes to the line number,
// except an ISDN device of type bintec or brick, which may join a box and goes to field 4.
// acc_typid overrides the field for back, save and the page switch.
void typid_check(Faxl& f) {
    o_faxl_v0& r = f.r();
    flags(f);
    fill_mask(f);
    if (f.type.linesmax == 1) {
        r.linenr = 1;
        put(r.boxid, r.lineid);
        f.field = 6;
    } else if (f.new_line) {
        if (!f.isdn || !f.bintec_brick()) {
            put(r.boxid, r.lineid);
            f.field = 5;
        } else {
            if (r.linenr < 0) r.linenr = 1;
            f.field = 4;
        }
    } else if (!f.isdn) {
        f.field = 6;
    } else if (!f.bintec_brick()) {
        f.field = 5;
    } else {
        f.field = !f.master() || r.linenr != 1 ? 5 : 4;
    }
    if (f.new_line) set_defaults(f);
}

// A box to join: the line itself, or a master of the same type with room.
bool check_boxid(Faxl& f, const char* id) {
    o_faxl_v0& r = f.r();
    if (strcmp(id, r.lineid) == 0) {
        if (f.type.linesmax == 1) r.linenr = 1;
        return true;
    }
    o_faxl_new m{};
    Get_O_o_faxl_new(&m, id, 1);
    const o_faxl_v0& master = m.o_faxl_new_u.v0;
    if (master.lineid[0] == '\0') return false;
    const char* refusal = nullptr;
    // With a limit of 4 lines a master counting 4 is refused, while one counting 3 gives this line
    // number 4. A member cannot serve as the box, since its boxid names its master and not itself.
    if (master.linenr >= f.type.linesmax)
        refusal = "too_many_lines.labelString";
    else if (strcmp(master.boxid, id) != 0)
        refusal = "faxdevice.illegal_boxid.labelString";
    else if (strcmp(master.typid, r.typid) != 0)
        refusal = "faxdevice.devicetype_mismatch.labelString";
    if (refusal != nullptr) {
        Honor(apl(refusal).c_str());
        return false;
    }
    // Done after the refusals, so a refused box leaves the line as it was. The line takes over the
    // master's theta. For a new line the number is provisional, as save_it counts again.
    r.linenr = static_cast<short>(master.linenr + 1);
    put(r.thetaid, master.thetaid);
    return true;
}

void acc_faxlid(Faxl& f) {
    adm::Field fl = field_at(f, 1, 10, f.r().lineid, "111001000", "ADMDE01");
    fl.length_bounds(2, 10);
    int k = fl.run();
    char id[251];
    put(id, fl.text());
    // Done before the lookup, so that the id searched for is also the one stored.
    asc_util::Str2LegalId(id);
    if (k == adm::K_BACK || k == adm::K_CANCEL) {
        // Unsaved changes are asked about, as on every other field.
        really_cancel(f);
    } else if (k == adm::K_SELECT) {
        o_faxl_new chosen{};
        if (adm::pick(Cr_O_faxl_new_Br(0, 1, 32, 13, 47, 1, 0, "", "", 0), &chosen)) {
            // The list delivers a whole line, so it replaces the record without another read; its
            // type is still to be loaded.
            f.rec = chosen;
            f.rec.vers = 0;
            f.new_line = false;
            load_type(f, 1);
            f.changed = false;
            f.field = 2;
        }
    } else if (k == adm::K_NEXT) {
        if (read_line(&f.rec, id)) {
            f.new_line = false;
            load_type(f, 1);
            f.changed = false;
        } else {
            // An unknown id begins a new line. clean wipes the previous record, which is why the
            // id is put in after it, and the cleared mark lets the type fill in the presets.
            f.new_line = true;
            f.defaults = false;
            clean(f);
        }
        put(f.r().lineid, id);
        f.field = 2;
    }
}

void acc_comment(Faxl& f) {
    adm::Field fl = field_at(f, 2, 30, f.r().comment, "111110100", "ADMDE02");
    int k = fl.run();
    take(f, f.r().comment, fl.text());
    if (k == adm::K_NEXT) {
        // A stored line with a number of 2 or more skips type, box and number and goes on to the
        // theta host. acc_host uses the same test to lead back here.
        if (f.new_line || f.r().linenr < 2) {
            f.field = 3;
        } else {
            load_type(f, 1);
            f.field = 6;
        }
    } else if (k == adm::K_BACK) {
        if (f.changed) {
            really_cancel(f);
            return;
        }
        // FaxlMask does not draw field 1, so the values are taken off the screen here; the record
        // itself stays loaded.
        labels(f);
        f.field = 1;
    } else {
        common_key(f, k);
    }
}

void acc_typid(Faxl& f) {
    adm::Field fl = field_at(f, 3, 10, f.r().typid, "111111100", "ADMDE03");
    fl.length_bounds(2, 10, "247");
    int k = fl.run();
    // Handled before the lookup, so that a mistyped type does not hold the user in the field.
    if (k == adm::K_CANCEL) {
        really_cancel(f);
        return;
    }
    if (k == adm::K_SELECT) {
        o_faxg chosen{};
        if (!adm::pick(Cr_O_faxg_Br(1, 23, 12, 53, 1, 0, "", "", 0), &chosen)) return;
        f.type = chosen;
        take(f, f.r().typid, chosen.typeid_);
        typid_check(f);
        return;
    }
    memset(&f.type, 0, sizeof f.type);
    Get_O_o_faxg(&f.type, fl.text(), 1);
    // An unknown type blocks next, back, save and the page switch. Delete still works, because it
    // goes by the line id and not by the type.
    if (f.type.typeid_[0] == '\0') {
        if (k == adm::K_DELETE) confirm_delete(f);
        return; // edited again
    }
    take(f, f.r().typid, f.type.typeid_);
    switch (k) {
    case adm::K_NEXT:
        typid_check(f);
        break;
    case adm::K_BACK:
        typid_check(f);
        f.field = 2;
        break;
    case adm::K_SAVE:
        typid_check(f);
        // typid_check has moved the field on. It is set back so that a save that writes nothing
        // leaves the cursor here; a failed check then sets its own field inside save_it.
        f.field = 3;
        if (save_it(f)) reset(f);
        break;
    case K_EXTRA:
        typid_check(f);
        // common_key would note the field typid_check chose, so the way back to field 3 is set
        // here.
        f.return_field = 3;
        f.field = 15;
        break;
    default:
        common_key(f, k);
    }
}

void acc_boxid(Faxl& f) {
    adm::Field fl = field_at(f, 4, 10, f.r().boxid, "111110100", "ADMDE20");
    int k = fl.run();
    // These keys need no valid box and come before check_boxid, which may change the line's number
    // and theta.
    if (k == adm::K_CANCEL || k == adm::K_DELETE) {
        common_key(f, k);
        return;
    }
    std::string id = fl.text();
    bool valid = check_boxid(f, id.c_str());
    if (valid) take(f, f.r().boxid, id.c_str());
    if (!valid) return; // edited again, a save included: a refused box is never stored
    switch (k) {
    case adm::K_NEXT:
        f.field = f.isdn_lines() ? 5 : 6;
        break;
    case adm::K_BACK:
        f.field = 3;
        break;
    default:
        common_key(f, k);
    }
}

// The number of a device's lines is typed; any other line's number comes
// from its box and is only shown.
void acc_linenr(Faxl& f) {
    int k;
    if (f.isdn_lines()) {
        char initial[16];
        snprintf(initial, sizeof initial, "%d", std::abs(f.r().linenr));
        adm::Field fl = field_at(f, 5, 3, initial, "111110100", "ADMDE21");
        // A type with a limit of 0 would ask for a number from 1 to 0, so the upper bound is at
        // least 1.
        int most = f.type.linesmax > 0 ? f.type.linesmax : 1;
        fl.number_bounds(1, most, "1247");
        k = fl.run();
        // These are the keys number_bounds covers with "1247". On cancel and delete the typed
        // number has not passed the bounds and is not taken over.
        if (k == adm::K_NEXT || k == adm::K_BACK || k == adm::K_SAVE || k == K_EXTRA) {
            short n = static_cast<short>(std::lround(fl.r.number));
            if (n != f.r().linenr) {
                f.r().linenr = n;
                f.changed = true;
            }
        }
    } else {
        adm::Field fl = field_at(f, 5, 0, "", "111110100", "ADMDE21");
        // With no width and no delimiters nothing is shown or typed; the field just waits for a
        // key.
        fl.r.left_delimiter = fl.r.right_delimiter = '\0';
        k = fl.run();
    }
    if (k == adm::K_NEXT)
        f.field = 6;
    else if (k == adm::K_BACK)
        f.field = 4;
    else
        common_key(f, k);
}

void acc_host(Faxl& f, bool theta) {
    o_faxl_v0& r = f.r();
    // A reference into the record lets one body serve both hosts. It binds because both ids are
    // arrays of 36 characters.
    char(&value)[36] = theta ? r.thetaid : r.alphaid;
    adm::Field fl =
        field_at(f, theta ? 6 : 7, 35, value, "111111100", theta ? "ADMDE04" : "ADMDE05");
    fl.length_bounds(2, 35, "247");
    int k = fl.run();
    if (k == adm::K_CANCEL) {
        put(value, fl.text());
        really_cancel(f);
        return;
    }
    if (k == adm::K_SELECT) {
        char id[36] = "";
        if (theta) {
            o_theta t{};
            if (!adm::pick(Cr_O_Theta_Br(1, 33, 10, 43, 1, 0, "", "", 0), &t)) return;
            put(id, t.thetaid);
        } else {
            o_alpha a{};
            if (!adm::pick(Cr_O_Alpha_Br(1, 33, 10, 43, 1, 0, "", "", 0), &a)) return;
            put(id, a.alphaid);
        }
        take(f, value, id);
        f.field = theta ? 7 : 8;
        return;
    }
    if (k == adm::K_DELETE) {
        common_key(f, k);
        return;
    }
    // The id is stored as omega returns it. If omega knows none, found stays empty and the field
    // is edited again.
    char found[36] = "";
    if (theta) {
        o_theta t{};
        put(found, Get_O_o_theta(&t, fl.text(), 1)->thetaid);
    } else {
        o_alpha a{};
        put(found, Get_O_o_alpha(&a, fl.text(), 1)->alphaid);
    }
    if (found[0] == '\0') return;
    take(f, value, found);
    if (k == adm::K_NEXT) {
        f.field = theta ? 7 : 8;
    } else if (k == adm::K_BACK) {
        // Leads back the way the user came. From the alpha that is the theta. From the theta it is
        // the type for a type with one line, the number or box for a new line or number 1, and
        // otherwise the comment, from where acc_comment jumped here.
        if (!theta)
            f.field = 6;
        else if (f.type.linesmax == 1)
            f.field = 3;
        else if (f.new_line || r.linenr < 2)
            f.field = f.isdn_lines() ? 5 : 4;
        else
            f.field = 2;
    } else {
        common_key(f, k);
    }
}

// A text field: stored when it differs, whatever key ended it.
void acc_text(Faxl& f, int row, int width, char* target, size_t size, const char* help,
              int column = 34) {
    adm::Field fl = field_at(f, row, width, target, "111110100", help, column);
    int k = fl.run();
    // A stored text longer than the field keeps its characters unless the
    // field was edited.
    if (fl.changed() && strncmp(target, fl.text(), size - 1) != 0) {
        size_t n = strnlen(fl.text(), size - 1);
        memcpy(target, fl.text(), n);
        target[n] = '\0';
        f.changed = true;
    }
    if (k == adm::K_NEXT) {
        // Works because the fields on both sides have neighbouring numbers; a text field at a
        // branch would need its own handling, as in advanced_next.
        ++f.field;
    } else if (k == adm::K_BACK) {
        --f.field;
    } else {
        common_key(f, k);
    }
}

void acc_headline(Faxl& f) {
    o_faxl_v0& r = f.r();
    adm::Field fl = field_at(f, 14, 78, r.headline, "111110100", "ADMDE12", 2);
    int k = fl.run();
    if (fl.changed() && strncmp(r.headline, fl.text(), sizeof r.headline - 1) != 0) {
        put(r.headline, fl.text());
        f.changed = true;
    }
    // The headline is the last field of the page, so next saves too. When nothing was changed
    // save_it answers 0 and the cursor stays here.
    if (k == adm::K_NEXT || k == adm::K_SAVE) {
        if (save_it(f)) reset(f);
    } else if (k == adm::K_BACK) {
        f.field = 13;
    } else {
        common_key(f, k);
    }
}

// The feature lists: the bits the type offers, checked as the line has
// them.
void acc_features(Faxl& f, bool post) {
    o_faxl_v0& r = f.r();
    if (!post) f.receive_offered = receive_offered_by(r.typid);
    std::vector<int> bits;
    long offered = post ? f.type.postfeat : f.type.hwfeat;
    for (int b = 0; b < (post ? 16 : 14); ++b) {
        if (!bit(offered, b)) continue;
        if (post && b == 14) continue;
        // ISDN is fixed by the type, and reception is hidden for types that do not offer it as a
        // choice. Both bits are put back after the list closes.
        if (!post && (b == 10 || (b == 7 && !f.receive_offered))) continue;
        bits.push_back(b);
    }
    long value = post ? r.postconf : r.hwallow;
    memset(&Tog, 0, sizeof Tog);
    int n = 0;
    // Entry n stands for bits[n], since the list has no gaps. With bits 0, 3 and 4 offered,
    // marking the second and third entry gives 8 + 16 = 24.
    for (int b : bits) {
        const char* key = post ? (b < 15 ? pf_keys[b] : "pf_unknown") : hw_keys[b];
        snprintf(Tog.texts[n], sizeof Tog.texts[n], "%s", text_of(key, false).c_str());
        Tog.states[n] = bit(value, b) ? 1 : 0;
        ++n;
    }
    int k;
    if (n == 0) {
        adm::Field fl = field_at(f, post ? 9 : 10, 0, "", "111110100", post ? "selpc" : "selhwa");
        fl.r.left_delimiter = fl.r.right_delimiter = '\0';
        k = fl.run();
    } else {
        Tog.single_select = 0;
        Tog.marking_key = -1;
        Tog.start_item = 1;
        ToggleRecord* t = nullptr;
        MCreateToggle(
            &t, post ? 8 : 9, 32, n, 1,
            apl(post ? "faxdevice.pf_features.dialogTitle" : "faxdevice.hw_features.dialogTitle")
                .c_str(),
            "0110", &Tog, post ? "selpc" : "selhwa");
        InputRecord ir;
        asc_util::init_acc(&ir);
        memcpy(ir.modes, "111110100", 10);
        StrToTast(apl("faxdevice.advanced").c_str(), ir.labels[K_EXTRA - 1]);
        int32_t states[MENU_ITEMS] = {};
        Toggle3(&t, &ir, -1, states);
        KillToggle(&t);
        k = ir.ended;
        long chosen = 0;
        for (int i = 0; i < n; ++i)
            if (states[i]) chosen |= 1L << bits[static_cast<size_t>(i)];
        if (!post) {
            // Hidden entries cannot be marked. Without these two lines, leaving the list untouched
            // would clear the bits and count as a change.
            if (!f.receive_offered && bit(f.type.hwfeat, 7)) chosen |= 1L << 7;
            if (bit(f.type.hwfeat, 10)) chosen |= 1L << 10;
        }
        if (chosen != value) {
            (post ? r.postconf : r.hwallow) = static_cast<int>(chosen);
            f.changed = true;
        }
    }
    if (k == adm::K_NEXT)
        ++f.field;
    else if (k == adm::K_BACK)
        --f.field;
    else
        common_key(f, k);
    if (f.field == 1) reset(f);
}

// ---------------------------------------------------------------- advanced page

void change_to_common(Faxl& f) {
    f.field = f.return_field;
}

// Where next and back lead on the advanced page.
int advanced_next(Faxl& f, int field) {
    // From the end of a section the way leads to the next one the device has, or back to the
    // common page. A scanner without direct dial-in and ISDN goes from 17 to 23 and from 26 to
    // return_field.
    switch (field) {
    case 17:
        return f.ddi ? 18 : f.scanner ? 23 : f.isdn ? 27 : f.return_field;
    case 22:
        return f.scanner ? 23 : f.isdn ? 27 : f.return_field;
    case 26:
        return f.isdn ? 27 : f.return_field;
    case 28:
        return f.return_field;
    default:
        return field + 1;
    }
}

int advanced_back(Faxl& f, int field) {
    switch (field) {
    case 15:
        return f.return_field;
    // The first field of a section goes back to the last field of the nearest earlier section
    // present: 26 for the scanner, 22 for direct dial-in, else 17.
    case 23:
        return f.ddi ? 22 : 17;
    case 27:
        return f.scanner ? 26 : f.ddi ? 22 : 17;
    default:
        return field - 1;
    }
}

// Delete has no case here: the mode strings of this page leave that key off, and acc_defres, which
// allows it, handles it itself.
void advanced_key(Faxl& f, int k) {
    if (k == adm::K_NEXT)
        f.field = advanced_next(f, f.field);
    else if (k == adm::K_BACK)
        f.field = advanced_back(f, f.field);
    else if (k == K_EXTRA)
        change_to_common(f);
    else if (k == adm::K_CANCEL)
        really_cancel(f);
    else if (k == adm::K_SAVE && save_it(f))
        reset(f);
}

template <typename T>
void acc_number(Faxl& f, int row, int width, T* value, double lo, double hi, const char* help) {
    char initial[24];
    snprintf(initial, sizeof initial, "%ld", static_cast<long>(*value));
    adm::Field fl = field_at(f, row, width, initial, "111100100", help);
    fl.number_bounds(lo, hi, "1247");
    int k = fl.run();
    // Taken over on the keys whose bounds were checked, and not on cancel. lo and hi must fit into
    // T, as the cast makes no check of its own.
    if (k == adm::K_NEXT || k == adm::K_BACK || k == adm::K_SAVE || k == K_EXTRA) {
        T n = static_cast<T>(std::lround(fl.r.number));
        if (n != *value) {
            *value = n;
            f.changed = true;
        }
    }
    advanced_key(f, k);
}

template <size_t N>
void acc_adv_text(Faxl& f, int row, int width, char (&target)[N], const char* help,
                  int column = 34) {
    adm::Field fl = field_at(f, row, width, target, "111100100", help, column);
    int k = fl.run();
    if (fl.changed() && strncmp(target, fl.text(), N - 1) != 0) {
        put(target, fl.text());
        f.changed = true;
    }
    advanced_key(f, k);
}

void acc_mindigits(Faxl& f) {
    o_faxl_v0& r = f.r();
    short before = r.mindigits;
    acc_number(f, 5, 2, &r.mindigits, 0, 99, "ADMDE30");
    if (r.mindigits != before) {
        // Minimum digits and receive prefix share ten places: a minimum of 4 cuts the prefix to 6
        // characters, and one of 10 or more empties it.
        int room = 10 - r.mindigits;
        r.rcv_prefix[room < 1 ? 0 : std::min<int>(room, 10)] = '\0';
    }
}

void acc_rcv_prefix(Faxl& f) {
    o_faxl_v0& r = f.r();
    int room = std::max(0, 10 - r.mindigits);
    // With ten or more minimum digits there is no place for a prefix, so the field takes keys but
    // no text.
    if (room == 0) {
        adm::Field fl = field_at(f, 9, 0, "", "111100100", "ADMDE34");
        fl.r.left_delimiter = fl.r.right_delimiter = '\0';
        advanced_key(f, fl.run());
        return;
    }
    acc_adv_text(f, 9, room, r.rcv_prefix, "ADMDE34");
}

void acc_scan_reserveu(Faxl& f) {
    o_faxl_v0& r = f.r();
    adm::Field fl = field_at(f, 11, 0, "", "111101100", "ADMDE08");
    fl.r.left_delimiter = fl.r.right_delimiter = '\0';
    int k = fl.run();
    if (k != adm::K_SELECT) {
        advanced_key(f, k);
        return;
    }
    // Has its own loop instead of adm::pick, because the "no item" entry is a valid choice here
    // and means no reservation, while pick ignores it.
    asc_browser::Browser* b = Cr_O_User1_Br(1, 33, 10, 43, 1, 0, "", "", 1);
    for (;;) {
        int key = asc_browser::BrowserSelect(b);
        if (key == asc_browser::BR_F1) break;
        if (key != asc_browser::BR_ENTER) continue;
        void* item = asc_browser::BrowserGetSelected(b);
        if (item == nullptr) continue;
        if (asc_browser::BrowserIsNoItem(b, item)) {
            // Tested before the ids are cleared; choosing no one when no one was set is not a
            // change.
            if (r.scan_reserveu[0] || r.scan_reserveh[0]) f.changed = true;
            r.scan_reserveu[0] = r.scan_reserveh[0] = '\0';
        } else {
            auto* u = static_cast<o_user*>(item);
            take(f, r.scan_reserveu, u->userid);
            take(f, r.scan_reserveh, u->alphaid);
        }
        f.field = 24;
        break;
    }
    asc_browser::BrowserDelete(b);
}

void acc_defres(Faxl& f) {
    o_faxl_v0& r = f.r();
    const int values[4] = {0, 1, 2, 32};
    memset(&Tog, 0, sizeof Tog);
    for (int i = 0; i < 4; ++i)
        snprintf(Tog.texts[i], sizeof Tog.texts[i], "%s", defres2str(values[i]).c_str());
    Tog.single_select = 1;
    Tog.marking_key = KeyReturn;
    // Turns the stored value into an entry number from 1 on: 32 has bit 5 and gives entry 4, which
    // is values[3]. A value with none of the three bits starts on entry 1.
    int start = bit(r.scan_res, 0) ? 2 : bit(r.scan_res, 1) ? 3 : bit(r.scan_res, 5) ? 4 : 1;
    Tog.start_item = start;
    Tog.states[start - 1] = 1;
    ToggleRecord* t = nullptr;
    MCreateToggle(&t, 13, 32, 4, 1, apl("faxdevice.default_resolution.dialogTitle").c_str(), "0110",
                  &Tog, "sdres");
    InputRecord ir;
    asc_util::init_acc(&ir);
    memcpy(ir.modes, "111110100", 10);
    StrToTast(apl("faxdevice.advanced").c_str(), ir.labels[K_EXTRA - 1]);
    int32_t states[MENU_ITEMS] = {};
    int item = Toggle3(&t, &ir, KeyReturn, states);
    KillToggle(&t);
    int k = ir.ended;
    for (int i = 0; i < 4; ++i)
        if (states[i]) item = i + 1;
    if (item >= 1 && values[item - 1] != r.scan_res) {
        r.scan_res = values[item - 1];
        f.changed = true;
    }
    if (k == K_EXTRA) {
        f.return_field = 14;
        f.field = 15;
    } else if (k == adm::K_DELETE) {
        confirm_delete(f);
    } else {
        advanced_key(f, k);
    }
    if (f.field == 1) reset(f);
}

void run_field(Faxl& f) {
    o_faxl_v0& r = f.r();
    // These numbers are also used by faxl_check_field, advanced_next, advanced_back and the jumps
    // in the handlers, and redraw takes 15 and above for the advanced page, so renumbering a field
    // means changing those places too.
    switch (f.field) {
    case 1:
        acc_faxlid(f);
        break;
    case 2:
        acc_comment(f);
        break;
    case 3:
        acc_typid(f);
        break;
    case 4:
        acc_boxid(f);
        break;
    case 5:
        acc_linenr(f);
        break;
    case 6:
        acc_host(f, true);
        break;
    case 7:
        acc_host(f, false);
        break;
    case 8:
        acc_text(f, 8, 20, r.localtsi, sizeof r.localtsi, "ADMDE06");
        break;
    case 9:
        acc_features(f, true);
        break;
    case 10:
        acc_features(f, false);
        break;
    case 11:
        acc_text(f, 11, 30, r.external_prefix, sizeof r.external_prefix, "ADMDE07");
        break;
    case 12:
        acc_text(f, 12, 30, r.internal_prefix, sizeof r.internal_prefix, "ADMDE07");
        break;
    case 13:
        acc_text(f, 13, 30, r.device, sizeof r.device, "ADMDE10");
        break;
    case 14:
        acc_headline(f);
        break;
    case 15:
        acc_number(f, 1, 5, &r.chargefactor, 0, 999999999, "ADMDE35");
        break;
    case 16:
        acc_adv_text(f, 2, 10, r.chargeunit, "ADMDE36");
        break;
    case 17:
        acc_adv_text(f, 3, 78, r.addinfo, "ADMDE37", 2);
        break;
    case 18:
        acc_mindigits(f);
        break;
    case 19:
        acc_number(f, 6, 2, &r.maxdigits, 0, 99, "ADMDE31");
        break;
    case 20:
        acc_number(f, 7, 3, &r.delay, 0, 999, "ADMDE32");
        break;
    case 21:
        acc_number(f, 8, 2, &r.skipdigits, 0, 99, "ADMDE33");
        break;
    case 22:
        acc_rcv_prefix(f);
        break;
    case 23:
        acc_scan_reserveu(f);
        break;
    case 24:
        acc_number(f, 12, 5, &r.scan_timeout, 1, 32000, "ADMDE09");
        break;
    case 25:
        acc_number(f, 13, 5, &r.scan_pagewait, 1, 32000, "ADMDE11");
        break;
    case 26:
        acc_defres(f);
        break;
    case 27:
        acc_adv_text(f, 16, 20, r.callingparty, "ADMDE38");
        break;
    default:
        acc_adv_text(f, 17, 20, r.callingsubaddr, "ADMDE39");
        break;
    }
}

} // namespace

// Answers 0 for a line that may be stored, or the number of one problem. A later test overwrites
// an earlier result, and a missing or unknown alpha returns at once: a line with both dialling
// methods and no theta gives 8, and 2 shows up at the next save.
int faxl_check(o_faxl_v0* line, const o_faxg& type, bool receive_offered, bool theta_known,
               bool alpha_known) {
    // The user could not mark reception for such a type, so it is allowed here. The line is
    // changed even if a check below fails.
    if (!receive_offered && bit(type.hwfeat, 7)) line->hwallow |= 1 << 7;
    long hw = line->hwallow, pc = line->postconf;
    int result = 0;
    // A line that may transmit, on a type with normal and fine resolution, must allow both of
    // them.
    if (bit(hw, 8) && bit(type.hwfeat, 0) && bit(type.hwfeat, 1) && !(bit(hw, 0) && bit(hw, 1)))
        result = 1;
    bool tone = bit(pc, 3), pulse = bit(pc, 4);
    // Where the type offers tone or pulse dialling exactly one must be chosen; where it offers
    // neither, both together are still refused. A postconf of 24 has both bits and gives 2, while
    // 8 passes.
    if (((bit(type.postfeat, 3) || bit(type.postfeat, 4)) && tone == pulse) || (tone && pulse))
        result = 2;
    // Dial-out, ground and flash exclude one another. The next two tests tie the external prefix
    // to dial-out: with the bit it must be filled, without it empty.
    if (bit(pc, 0) + bit(pc, 1) + bit(pc, 2) >= 2) result = 3;
    if (!bit(pc, 0) && line->external_prefix[0] != '\0') result = 4;
    if (bit(pc, 0) && line->external_prefix[0] == '\0') result = 5;
    if (line->thetaid[0] == '\0')
        result = 8;
    else if (!theta_known)
        result = 9;
    if (line->alphaid[0] == '\0') return 10;
    if (!alpha_known) return 11;
    return result;
}

const char* faxl_check_message(int result) {
    switch (result) {
    case 1:
        return "faxdevice.illegal_hwfeat.labelString";
    case 2:
        return "faxdevice.illegal_dialing_method.labelString";
    case 3:
        return "faxdevice.illegal_pbx_access.labelString";
    case 4:
        return "faxdevice.no_pbx_access_selected.labelString";
    case 5:
        return "faxdevice.no_pbx_access_number.labelString";
    case 8:
        return "faxdevice.no_theta_selected.labelString";
    case 9:
        return "faxdevice.no_such_theta.labelString";
    case 10:
        return "faxdevice.no_alpha_selected.labelString";
    case 11:
        return "faxdevice.no_such_alpha.labelString";
    default:
        return "";
    }
}

// The field where the user can correct the problem, by its number in run_field. Results 2 and 3
// share the post features list, 4 and 5 the external prefix.
int faxl_check_field(int result) {
    switch (result) {
    case 1:
        return 10;
    case 2:
    case 3:
        return 9;
    case 4:
    case 5:
        return 11;
    case 8:
    case 9:
        return 6;
    case 10:
    case 11:
        return 7;
    default:
        return 1;
    }
}

std::string postconf_summary(int postconf) {
    std::vector<std::string> parts;
    for (int b = 0; b < 16; ++b) {
        if (!bit(postconf, b)) continue;
        // Two neighbouring bits share one short text: 7 and 8 set together, the value 384, give a
        // single part, and the extra ++b skips the second bit. Bits 9 and 10 work the same way.
        if (b == 7 && bit(postconf, 8)) {
            parts.push_back(apl("faxdevice.pf_test12_s.labelString"));
            ++b;
        } else if (b == 9 && bit(postconf, 10)) {
            parts.push_back(apl("faxdevice.pf_hardcopy_sndrcv_s.labelString"));
            ++b;
        } else if (b < 15) {
            parts.push_back(text_of(pf_keys[b], true));
        }
    }
    return summary(parts);
}

std::string hwallow_summary(int hwallow) {
    std::vector<std::string> parts;
    for (int b = 0; b < 14; ++b)
        if (bit(hwallow, b)) parts.push_back(text_of(hw_keys[b], true));
    return summary(parts);
}

std::string defres2str(int value) {
    // The lowest of the three bits wins, in the order acc_defres uses to find its start entry, so
    // text and entry agree.
    if (bit(value, 0)) return apl("faxdevice.normal_res.labelString");
    if (bit(value, 1)) return apl("faxdevice.fine_res.labelString");
    if (bit(value, 5)) return apl("faxdevice.halftone_res.labelString");
    return apl("no_item.labelString");
}

bool receive_offered_by(const char* typid) {
    // True for types other than "faxmodem" and those beginning with "fm-"; the comparison is
    // case-sensitive.
    return strcmp(typid, "faxmodem") != 0 && strncmp(typid, "fm-", 3) != 0;
}

void FaxlMask() {
    int head = 0;
    KopfZeile(&head, apl("faxdevice.dialogTitle").c_str(), 2);
    Faxl f;
    Create_W(&f.window, 3, 1, 17, 80, 1);
    Active_W(f.window);
    clean(f);
    labels(f);
    Trick_Refresh(f.window);
    while (f.field > 0) {
        run_field(f);
        // Worked out after the handler, which may have changed type or postconf, and before
        // redraw, which chooses labels and sections by them.
        flags(f);
        if (f.field >= 2) redraw(f);
        Refresh_W();
    }
    // The mask can be cancelled from the advanced page, whose header line is then still open. It
    // was created last and goes first.
    if (f.advanced_head != 0) Destroy_Kopfzeile(f.advanced_head);
    Destroy_W(f.window);
    Destroy_Kopfzeile(head);
}

} // namespace adm_faxl
