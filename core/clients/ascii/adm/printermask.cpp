#include "printermask.h"

#include "admutil.h"
#include "oaccess.h"
#include "util.h"

#include "base/qxutil.h"
#include "datlib/screen/wi_box.h"
#include "datlib/screen/wi_menu.h"
#include "datlib/screen/wi_win.h"

#include <cstring>
#include <string>

namespace adm_printer {

using adm::apl;
using adm::put;
using namespace adm_access;
using namespace asc_browser;

namespace {

const char* const type_keys[12] = {
    "printer.type.ascii.labelString",      "printer.type.faxengine.labelString",
    "printer.type.hplj_dumb.labelString",  "printer.type.hplj_comp.labelString",
    "printer.type.hplj_IIp.labelString",   "printer.type.hplj_III.labelString",
    "printer.type.dj.labelString",         "printer.type.dj500.labelString",
    "printer.type.postscript.labelString", "printer.type.postscript_comp.labelString",
    "printer.type.hplj_fast.labelString",  "printer.type.ms_windows.labelString"};
const char* const paper_keys[3] = {"printer.paper.a4.labelString",
                                   "printer.paper.legal.labelString",
                                   "printer.paper.letter.labelString"};

struct State {
    o_printer rec{};
    int window = 0;
    int field = 1;
};

void new_record(o_printer* r) {
    memset(r, 0, sizeof *r);
    r->typ = 11;
}

std::string label_of(const char* const* keys, int count, int value) {
    return value >= 0 && value < count ? apl(keys[value]) : "";
}

void mk_mask(State& s, bool values) {
    int w = s.window;
    Clear_W(w);
    asc_util::print_apl_col(w, 1, 1, 30, "printer.printerid.labelString");
    asc_util::print_apl_col(w, 2, 1, 30, "printer.printername.labelString");
    asc_util::print_apl_col(w, 3, 1, 30, "printer.printer_piid.labelString");
    asc_util::print_apl_col(w, 4, 1, 30, "printer.printer_type.labelString");
    asc_util::print_apl_col(w, 5, 1, 30, "printer.printer_paper.labelString");
    asc_util::print_apl_col(w, 6, 1, 30,
                            s.rec.typ == 11 ? "printer.winprtname.labelString"
                                            : "printer.lpfilter.labelString");
    PrintStr(w, 1, 34, s.rec.printid);
    if (values) {
        PrintStr(w, 2, 34, s.rec.comment);
        PrintStr(w, 3, 34, s.rec.piid);
        PrintStr(w, 4, 34, label_of(type_keys, 12, s.rec.typ).c_str());
        PrintStr(w, 5, 34, label_of(paper_keys, 3, s.rec.paper).c_str());
        char text[80];
        snprintf(text, sizeof text, "%.76s", s.rec.lpfilter);
        PrintStr(w, 7, 2, text);
    }
    Trick_Refresh(w);
}

void saved(State& s) {
    s.rec.printid[0] = '\0';
    mk_mask(s, false);
    s.field = 1;
}

// A single-choice list; answers the ending key, the chosen entry in item.
int choose(const char* const* keys, int count, int current, int row, const char* title,
           const char* help, bool faxengine_off, int* item) {
    memset(&Tog, 0, sizeof Tog);
    for (int i = 0; i < count; ++i)
        snprintf(Tog.texts[i], sizeof Tog.texts[i], "%s", apl(keys[i]).c_str());
    Tog.single_select = 1;
    Tog.marking_key = KeyReturn;
    Tog.start_item = current >= 0 && current < count ? current + 1 : 1;
    ToggleRecord* t = nullptr;
    MCreateToggle(&t, row, 34, count, 1, apl(title).c_str(), "0110", &Tog, help);
    if (faxengine_off) ToggleDontMark(&t, 2);
    InputRecord r;
    asc_util::init_acc(&r);
    memcpy(r.modes, "111100000", 10);
    int32_t states[MENU_ITEMS] = {};
    *item = Toggle3(&t, &r, KeyReturn, states);
    KillToggle(&t);
    return r.ended;
}

bool pi_known(const char* id) {
    o_pi p{};
    Get_O_o_pi(&p, id, 1);
    return p.piid[0] != '\0';
}

void field_id(State& s) {
    adm::Field f(s.window, 1, 34, 10, s.rec.printid, "111001000", "ADMPR01");
    f.length_bounds(2, 10);
    int k = f.run();
    char text[251];
    put(text, f.text());
    asc_util::Str2LegalId(text);
    if (k == adm::K_NEXT) {
        Get_O_o_printer(&s.rec, text, 0);
        if (s.rec.printid[0] == '\0') {
            new_record(&s.rec);
            put(s.rec.piid, localhostname());
        }
        put(s.rec.printid, text);
        s.field = 2;
    } else if (k == adm::K_BACK || k == adm::K_CANCEL) {
        s.field = 0;
    } else if (k == adm::K_SELECT) {
        if (adm::pick(Cr_O_Printer_Br(1, 33, 10, 43, 1, 0, "", "", 0), &s.rec)) s.field = 2;
    }
}

void field_data(State& s) {
    mk_mask(s, true);
    int k = 0;
    switch (s.field) {
    case 2: {
        adm::Field f(s.window, 2, 34, 30, s.rec.comment, "111010000", "ADMPR02");
        k = f.run();
        put(s.rec.comment, f.text());
        if (k == adm::K_NEXT) s.field = 3;
        if (k == adm::K_BACK) s.field = 1;
        if (k == adm::K_DELETE) {
            char text[300];
            snprintf(text, sizeof text, "%s %s", apl("printer.del_printer.labelString").c_str(),
                     s.rec.printid);
            if (MaKeSure(text, apl("common.really_delete.quest").c_str()) &&
                PrinterMask_delete_it(s.rec.printid))
                saved(s);
        }
        break;
    }
    case 3: {
        adm::Field f(s.window, 3, 34, 35, s.rec.piid, "111101000", "ADMPR03");
        f.length_bounds(2, 35, "4");
        k = f.run();
        if (k == adm::K_NEXT || k == adm::K_SAVE) {
            if (!pi_known(f.text())) break;
            put(s.rec.piid, f.text());
            if (k == adm::K_NEXT)
                s.field = 4;
            else if (PrinterMask_save_it(&s.rec))
                saved(s);
        } else if (k == adm::K_BACK) {
            s.field = 2;
        } else if (k == adm::K_SELECT) {
            o_pi chosen{};
            if (adm::pick(Cr_O_Pi_Br(1, 33, 10, 43, 1, 0, "", "", 0), &chosen)) {
                put(s.rec.piid, chosen.piid);
                s.field = 4;
            }
        }
        break;
    }
    case 4:
    case 5: {
        int item = 0;
        bool type = s.field == 4;
        k = type ? choose(type_keys, 12, s.rec.typ, 4, "printer.printer_type.dialogTitle",
                          "ADMPR05", true, &item)
                 : choose(paper_keys, 3, s.rec.paper, 5, "printer.printer_paper.dialogTitle",
                          "ADMPR06", false, &item);
        if (item >= 1) (type ? s.rec.typ : s.rec.paper) = static_cast<short>(item - 1);
        if (k == adm::K_NEXT) s.field += 1;
        if (k == adm::K_BACK) s.field -= 1;
        if (k == adm::K_SAVE && PrinterMask_save_it(&s.rec)) saved(s);
        break;
    }
    case 6: {
        // The whole value is edited; a field left without a change keeps
        // all 80 characters.
        adm::Field f(s.window, 7, 2, 76, s.rec.lpfilter, "111100000", "ADMPR04");
        k = f.run();
        if (f.changed()) put(s.rec.lpfilter, f.text());
        if ((k == adm::K_NEXT || k == adm::K_SAVE) && PrinterMask_save_it(&s.rec)) saved(s);
        if (k == adm::K_BACK) s.field = 5;
        break;
    }
    default:
        break;
    }
    if (k == adm::K_CANCEL) s.field = 0;
}

} // namespace

int PrinterMask_save_it(o_printer* record) {
    if (record->typ == 1) {
        o_theta t{};
        Get_O_o_theta(&t, record->piid, 1);
        if (t.thetaid[0] == '\0') return 0;
    }
    return adm::stored(o_put_printer_1(record, adm::omega_clnt), "o_put_printer_1") ? 1 : 0;
}

int PrinterMask_delete_it(const char* printid) {
    char q[11];
    put(q, printid);
    return adm::stored(o_del_printer_1(q, adm::omega_clnt), "o_del_printer_1") ? 1 : 0;
}

void PrinterMask() {
    adm::MaskWindow mw("printer.dialogTitle");
    State s;
    s.window = mw.window;
    new_record(&s.rec);
    mk_mask(s, false);
    while (s.field != 0) {
        if (s.field == 1)
            field_id(s);
        else
            field_data(s);
    }
}

} // namespace adm_printer
