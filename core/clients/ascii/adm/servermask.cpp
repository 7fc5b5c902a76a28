/*
 * Runs three terminal forms for entries that omega keeps under a host id: one with three fields,
 * and two that need only the id and share a template. Each form edits one local record, which
 * lookups and the pick list fill and which the save and delete calls send from. The key that ends
 * an input decides what comes next: another field, a save, a delete, the pick list or the end of
 * the form. The RPC client adm::omega_clnt must be set before a form opens.
 */
#include "servermask.h"

#include "admutil.h"
#include "oaccess.h"
#include "util.h"

#include "base/qxutil.h"
#include "datlib/screen/wi_box.h"
#include "datlib/screen/wi_menu.h"
#include "datlib/screen/wi_win.h"

#include <cstring>
#include <string>

namespace adm_server {

using adm::apl;
using adm::pick;
using adm::put;
using namespace adm_access;
using namespace asc_browser;

namespace {

// Arg follows from the stub: the record type for a put, char for a delete, which sends only the
// id.
template <typename Rec, typename Arg>
int call_bool(bool_t* (*stub)(Arg*, CLIENT*), Arg* argument, const char* procedure) {
    return adm::stored(stub(argument, adm::omega_clnt), procedure) ? 1 : 0;
}

// Shows the id behind the text of key, so the user sees which entry would go; beyond 299
// characters the line is cut.
bool confirm_delete(const char* key, const char* id) {
    char text[300];
    snprintf(text, sizeof text, "%s %s", apl(key).c_str(), id);
    return MaKeSure(text, apl("common.really_delete.quest").c_str()) != 0;
}

// ---- alpha -------------------------------------------------------------

struct AlphaState {
    o_alpha rec{};
    int window = 0;
    // 1 is the id, 2 the comment, 3 the net type; 0 ends the loop in AlphaMask.
    int field = 1;
};

// Entries count from 1, like the items of the toggle menu. Whatever is not exactly "rrpc", an
// empty net included, is entry 1, rpc.
int net_entry(const char* net) {
    return strcmp(net, "rrpc") == 0 ? 2 : 1;
}

// Values go to column 34, where the input fields open; without them only the labels are drawn.
void alpha_labels(AlphaState& s, bool values) {
    Clear_W(s.window);
    asc_util::print_apl_col(s.window, 1, 1, 30, "alpha.alphaid.labelString");
    asc_util::print_apl_col(s.window, 2, 1, 30, "alpha.alphaname.labelString");
    asc_util::print_apl_col(s.window, 3, 1, 30, "alpha.net_type.labelString");
    if (values) {
        PrintStr(s.window, 1, 34, s.rec.alphaid);
        PrintStr(s.window, 2, 34, s.rec.comment);
        PrintStr(s.window, 3, 34,
                 apl(net_entry(s.rec.net) == 2 ? "alpha.net_rrpc.labelString"
                                               : "alpha.net_rpc.labelString")
                     .c_str());
    }
    Trick_Refresh(s.window);
}

void alpha_empty(AlphaState& s) {
    s.rec.alphaid[0] = '\0';
    s.rec.comment[0] = '\0';
}

// A host that fails the check is kept in the record and field stays 1, so the input reopens with
// it.
void alpha_id(AlphaState& s) {
    adm::Field f(s.window, 1, 34, 35, s.rec.alphaid, "111001000", "ADMAL01");
    f.length_bounds(2, 35);
    int k = f.run();
    char text[251];
    put(text, f.text());
    // Works in place, so it comes before the check and the lookup: both must see the final id.
    asc_util::Str2LegalId(text);
    if (k == adm::K_NEXT) {
        if (!CHeck_Host(text, 1)) {
            put(s.rec.alphaid, text);
            return;
        }
        Get_O_o_alpha(&s.rec, text, 0);
        // Written again after the lookup, so the record carries the typed host whatever the lookup
        // left there.
        put(s.rec.alphaid, text);
        s.field = 2;
    } else if (k == adm::K_BACK || k == adm::K_CANCEL) {
        s.field = 0;
    } else if (k == adm::K_SELECT) {
        if (pick(Cr_O_Alpha_Br(1, 33, 10, 43, 1, 0, "", "", 0), &s.rec)) s.field = 2;
    }
}

// The typed text enters the record before the key is judged, so no key loses it. A failed save or
// refused delete leaves field at 2 and the same input opens again.
void alpha_comment(AlphaState& s) {
    alpha_labels(s, true);
    adm::Field f(s.window, 2, 34, 30, s.rec.comment, "111110000", "ADMAL02");
    int k = f.run();
    put(s.rec.comment, f.text());
    switch (k) {
    case adm::K_NEXT:
        s.field = 3;
        break;
    case adm::K_BACK:
        alpha_labels(s, false);
        s.field = 1;
        break;
    case adm::K_CANCEL:
        s.field = 0;
        break;
    case adm::K_SAVE:
        if (AlphaMask_save_it(&s.rec)) {
            alpha_empty(s);
            alpha_labels(s, false);
            s.field = 1;
        }
        break;
    case adm::K_DELETE:
        if (confirm_delete("alpha.del_alpha.labelString", s.rec.alphaid) &&
            AlphaMask_delete_it(&s.rec)) {
            alpha_empty(s);
            alpha_labels(s, false);
            s.field = 1;
        }
        break;
    default:
        break;
    }
}

void alpha_net(AlphaState& s) {
    // Tog is a global: anything an earlier menu left in it has to go first.
    memset(&Tog, 0, sizeof Tog);
    snprintf(Tog.texts[0], sizeof Tog.texts[0], "%s", apl("alpha.net_rpc.labelString").c_str());
    snprintf(Tog.texts[1], sizeof Tog.texts[1], "%s", apl("alpha.net_rrpc.labelString").c_str());
    Tog.single_select = 1;
    Tog.marking_key = KeyReturn;
    Tog.start_item = net_entry(s.rec.net);
    ToggleRecord* t = nullptr;
    MCreateToggle(&t, 2, 34, 2, 1, apl("alpha.net_type.dialogTitle").c_str(), "0110", &Tog,
                  "ADMAL03");
    InputRecord r;
    asc_util::init_acc(&r);
    // Ten bytes: nine mode characters and the closing zero.
    memcpy(r.modes, "111100000", 10);
    int32_t states[MENU_ITEMS] = {};
    int item = Toggle3(&t, &r, KeyReturn, states);
    KillToggle(&t);
    // Taken over before the key is judged, so a save sends the new choice. An item below 1 leaves
    // the net type as it was.
    if (item >= 1) put(s.rec.net, item == 2 ? "rrpc" : "rpc");
    switch (r.ended) {
    case adm::K_NEXT:
    case adm::K_SAVE:
        if (AlphaMask_save_it(&s.rec)) {
            alpha_empty(s);
            alpha_labels(s, false);
            s.field = 1;
        }
        break;
    case adm::K_BACK:
        s.field = 2;
        break;
    // Here cancel drops the entry and returns to the id; in the other two fields it ends the form.
    case adm::K_CANCEL:
        alpha_empty(s);
        alpha_labels(s, false);
        s.field = 1;
        break;
    default:
        break;
    }
}

// ---- theta and pi ------------------------------------------------------

struct OneField {
    const char* title;
    const char* label;
    const char* del_key;
    const char* help;
};

// id must point into rec: the pick list fills rec and save sends it, while the host is read and
// written here only through id. shown is the input's own buffer, copied to id before a save and
// back after a pick.
template <typename Rec>
void one_field_mask(const OneField& d, char* id, size_t id_size, Rec* rec,
                    Rec* (*get)(Rec*, const char*, int), Browser* (*picker)(int, int, int, int,
                                                                            int, int, const char*,
                                                                            const char*, int),
                    int (*save)(Rec*), int (*del)(Rec*)) {
    adm::MaskWindow mw(d.title);
    int w = mw.window;
    Rec probe{};
    get(&probe, localhostname(), 0);
    // Reads the record's first byte as the start of its id, so Rec must begin with the id array.
    // The local host is offered only while the lookup finds no entry for it.
    if (id[0] == '\0' && reinterpret_cast<char*>(&probe)[0] == '\0')
        snprintf(id, id_size, "%s", localhostname());
    char shown[36];
    snprintf(shown, sizeof shown, "%s", id);
    for (;;) {
        Clear_W(w);
        asc_util::print_apl_col(w, 1, 1, 30, d.label);
        Trick_Refresh(w);
        adm::Field f(w, 1, 34, 35, shown, "111111000", d.help);
        f.length_bounds(2, 35, "4");
        int k = f.run();
        put(shown, f.text());
        if (k == adm::K_NEXT || k == adm::K_SAVE) {
            if (!CHeck_Host(shown, 1)) {
                snprintf(id, id_size, "%s", shown);
                continue;
            }
            snprintf(id, id_size, "%s", shown);
            if (save(rec)) Honor(apl("common.saved").c_str());
        } else if (k == adm::K_BACK || k == adm::K_CANCEL) {
            break;
        } else if (k == adm::K_DELETE) {
            char held[36];
            snprintf(held, sizeof held, "%s", id);
            if (confirm_delete(d.del_key, held) && del(rec)) shown[0] = '\0';
        } else if (k == adm::K_SELECT) {
            if (pick(picker(1, 33, 10, 43, 1, 0, "", "", 0), rec))
                snprintf(shown, sizeof shown, "%s", id);
        }
    }
}

} // namespace

int AlphaMask_save_it(o_alpha* record) {
    return call_bool<o_alpha>(o_put_alpha_1, record, "o_put_alpha_1");
}

int AlphaMask_delete_it(o_alpha* record) {
    // The id is cleared only after omega confirmed the delete; on failure the record stays whole.
    if (!call_bool<o_alpha>(o_del_alpha_1, record->alphaid, "o_del_alpha_1")) return 0;
    record->alphaid[0] = '\0';
    return 1;
}

int ThetaMask_proc_save_it(o_theta* record) {
    return call_bool<o_theta>(o_put_theta_1, record, "o_put_theta_1");
}

int ThetaMask_proc_delete_it(o_theta* record) {
    if (!call_bool<o_theta>(o_del_theta_1, record->thetaid, "o_del_theta_1")) return 0;
    record->thetaid[0] = '\0';
    return 1;
}

int PiMask_save_it(o_pi* record) {
    return call_bool<o_pi>(o_put_pi_1, record, "o_put_pi_1");
}

int PiMask_delete_it(o_pi* record) {
    if (!call_bool<o_pi>(o_del_pi_1, record->piid, "o_del_pi_1")) return 0;
    record->piid[0] = '\0';
    return 1;
}

void AlphaMask() {
    adm::MaskWindow mw("alpha.dialogTitle");
    AlphaState s;
    s.window = mw.window;
    o_alpha probe{};
    Get_O_o_alpha(&probe, localhostname(), 0);
    if (probe.alphaid[0] == '\0') put(s.rec.alphaid, localhostname());
    alpha_labels(s, false);
    // Each handler runs one input and sets field; if it leaves field alone, it runs again.
    while (s.field != 0) {
        if (s.field == 1)
            alpha_id(s);
        else if (s.field == 2)
            alpha_comment(s);
        else
            alpha_net(s);
    }
}

void ThetaMask() {
    o_theta rec{};
    one_field_mask<o_theta>({"theta.dialogTitle", "theta.thetaid.labelString",
                             "theta.del_theta.labelString", "ADMTH01"},
                            rec.thetaid, sizeof rec.thetaid, &rec, Get_O_o_theta, Cr_O_Theta_Br,
                            ThetaMask_proc_save_it, ThetaMask_proc_delete_it);
}

void PiMask() {
    o_pi rec{};
    one_field_mask<o_pi>({"pi.dialogTitle", "pi.piid.labelString", "pi.del_pi.labelString",
                          "ADMPI01"},
                         rec.piid, sizeof rec.piid, &rec, Get_O_o_pi, Cr_O_Pi_Br, PiMask_save_it,
                         PiMask_delete_it);
}

} // namespace adm_server
