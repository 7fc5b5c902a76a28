#include "routemask.h"

#include "admutil.h"
#include "oaccess.h"
#include "phonedir.h"
#include "util.h"

#include "base/qxutil.h"
#include "clients/omega_versions.h"
#include "datlib/screen/wi_box.h"
#include "datlib/screen/wi_win.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace adm_route {

using adm::apl;
using adm::put;
using namespace adm_access;
using namespace asc_browser;

namespace {

constexpr short ROUTE_OK = 0, ROUTE_NOT_FOUND = 25, ROUTE_COLLISION = 31;

struct State {
    o_route_new rec{};
    int window = 0;
    int field = 1;
    char directory[11] = "common";
    o_route_v0& r() { return rec.o_route_new_u.v0; }
};

void empty_record(State& s) {
    memset(&s.rec, 0, sizeof s.rec);
    s.rec.vers = 0;
}

void draw(State& s) {
    int w = s.window;
    o_route_v0& r = s.r();
    Clear_W(w);
    asc_util::print_apl_col(w, 1, 1, 30, "route.routeid.labelString");
    asc_util::print_apl_col(w, 2, 1, 30, "route.route_name.labelString");
    asc_util::print_apl_col(w, 3, 1, 30, "route.route_lineid.labelString");
    asc_util::print_apl_col(w, 4, 1, 30, "route.route_originator.labelString");
    asc_util::print_apl_col(w, 5, 1, 30, "route.route_user.labelString");
    asc_util::print_apl_col(w, 6, 1, 30, "route.route_group.labelString");
    PrintStr(w, 7, 1, apl("route.route_polling.labelString").c_str());
    asc_util::print_apl_col(w, 8, 2, 29, "route.route_pollalphaid.labelString");
    asc_util::print_apl_col(w, 9, 2, 29, "route.route_pollfaxid.labelString");
    PrintStr(w, 1, 34, r.routeid);
    PrintStr(w, 2, 34, r.comment);
    PrintStr(w, 3, 34, r.lineid);
    PrintStr(w, 4, 34, r.absender);
    char user[256];
    PrintStr(w, 5, 34, asc_util::User_String(user, r.userid, r.alphaid));
    PrintStr(w, 6, 34, r.groupid[0] ? r.groupid : apl("no_group.labelString").c_str());
    PrintStr(w, 8, 34, r.pollalphaid[0] ? r.pollalphaid : apl("no_item.labelString").c_str());
    PrintStr(w, 9, 34,
             r.pollfaxid != 0 ? std::to_string(r.pollfaxid).c_str()
                              : apl("no_item.labelString").c_str());
    Trick_Refresh(w);
}

// A picker with the placeholder row: 0 left, 1 an entry (copied into
// target), 2 the placeholder.
int choose(Browser* b, void* target, size_t size) {
    int result = 0;
    for (;;) {
        int k = BrowserSelect(b);
        if (k == BR_ENTER) {
            void* item = BrowserGetSelected(b);
            if (item == nullptr) continue;
            if (BrowserIsNoItem(b, item)) {
                result = 2;
            } else {
                memcpy(target, item, size);
                result = 1;
            }
            break;
        }
        if (k == BR_F1 || k == BR_F2) break;
    }
    BrowserDelete(b);
    return result;
}

void saved(State& s) {
    empty_record(s);
    s.field = 1;
    draw(s);
}

void confirm_delete(State& s) {
    std::string title = apl("route.del_route.labelString") + " " + s.r().routeid;
    if (MaKeSure(title.c_str(), apl("common.really_delete.quest").c_str()) &&
        RouteMask_delete_it(&s.rec))
        saved(s);
}

// What every field does with cancel, save and delete.
bool common_key(State& s, int k) {
    if (k == adm::K_CANCEL) {
        s.field = 0;
        return true;
    }
    if (k == adm::K_SAVE) {
        if (RouteMask_save_it(&s.rec)) saved(s);
        return true;
    }
    if (k == adm::K_DELETE) {
        confirm_delete(s);
        return true;
    }
    return false;
}

void field_routeid(State& s) {
    adm::Field f(s.window, 1, 34, 10, s.r().routeid, "111001000", "ADMRO01");
    f.length_bounds(2, 10);
    int k = f.run();
    char id[251];
    put(id, f.text());
    asc_util::Str2LegalId(id);
    if (k == adm::K_NEXT) {
        Get_O_o_route_new(&s.rec, id, 0);
        if (s.r().routeid[0] == '\0') empty_record(s);
        put(s.r().routeid, id);
        s.field = 2;
    } else if (k == adm::K_SELECT) {
        o_route_new chosen{};
        if (choose(Cr_O_route_new_Br(1, 30, 12, 47, 1, 0, "", "", 0), &chosen, sizeof chosen) ==
            1) {
            s.rec = chosen;
            s.rec.vers = 0;
            s.field = 2;
        }
    } else {
        s.field = 0;
    }
}

// A line id of digits only is taken as it is; any other must name a line.
bool line_known(const char* id) {
    if (id[0] == '\0' || strspn(id, "0123456789") == strlen(id)) return true;
    o_faxl_new l{};
    return Get_O_o_faxl_new(&l, id, 1)->o_faxl_new_u.v0.lineid[0] != '\0';
}

bool group_known(const char* id) {
    if (id[0] == '\0') return true;
    o_group g{};
    return Get_O_o_group(&g, id, 1)->groupid[0] != '\0';
}

// The sender picker over the current directory, loaded block by block.
bool pick_sender(State& s) {
    using namespace adm_phonedir;
    long size = PhonedirBlockSize();
    auto open = [&](const char* start) {
        Browser* b = Cr_O_Tebul_Br(s.directory, start, size, 1, 33, 10, 42, 1, 0, "", "", 0);
        BrowserSetLabel(b, 7, apl("route.switch_phonedir.labelString").c_str(), '1');
        return b;
    };
    Browser* b = open("");
    bool at_start = true, at_end = false, chosen = false;
    for (bool done = false; !done;) {
        int k = BrowserDynSelect(b);
        switch (k) {
        case BR_UP:
            if (!at_start) at_start = ReloadPhoneBrowserPrev(b, s.directory);
            BrowserGotoPrev(b);
            break;
        case BR_DOWN:
            if (!at_end) at_end = ReloadPhoneBrowserNext(b, s.directory);
            BrowserGotoNext(b);
            break;
        case BR_PGUP:
            if (!at_start) at_start = ReloadPhoneBrowserPrev(b, s.directory);
            BrowserGotoPrevPage(b);
            break;
        case BR_PGDN:
            if (!at_end) at_end = ReloadPhoneBrowserNext(b, s.directory);
            BrowserGotoNextPage(b);
            break;
        case BR_HOME:
            if (!at_start) {
                ReloadPhoneBrowserHome(b, s.directory);
                at_start = true;
            }
            BrowserGotoFirst(b);
            break;
        case BR_END:
            if (!at_end) {
                ReloadPhoneBrowserEnd(b, s.directory);
                at_end = true;
            }
            BrowserGotoLast(b);
            break;
        case BR_ENTER: {
            void* item = BrowserGetSelected(b);
            const char* tsi = item != nullptr && !BrowserIsNoItem(b, item)
                                  ? static_cast<o_tebul*>(item)->tsi
                                  : "";
            put(s.r().absender, tsi);
            if (tsi[0] == '\0') Honor(apl("route.tsi_empty").c_str());
            chosen = true;
            done = true;
            break;
        }
        case BR_F1:
            done = true;
            break;
        case BR_F6: {
            char directory[11], search[11];
            if (switch_phonedir(directory, search)) {
                put(s.directory, directory);
                BrowserDelete(b);
                b = open(search);
                at_start = search[0] == '\0';
                at_end = false;
            }
            break;
        }
        default:
            DAT_Beep();
            break;
        }
        BrowserRedraw(b);
    }
    BrowserDelete(b);
    return chosen;
}

void field_text(State& s) {
    o_route_v0& r = s.r();
    struct Spec {
        int row, width;
        char* value;
        size_t size;
        const char* modes;
        const char* help;
    };
    const Spec specs[] = {{2, 30, r.comment, sizeof r.comment, "111110000", "ADMRO02"},
                          {3, 10, r.lineid, sizeof r.lineid, "111111000", "ADMRO03"},
                          {4, 20, r.absender, sizeof r.absender, "111111000", "ADMRO04"}};
    const Spec& sp = specs[s.field - 2];
    adm::Field f(s.window, sp.row, 34, sp.width, sp.value, sp.modes, sp.help);
    int k = f.run();
    snprintf(sp.value, sp.size, "%s", f.text());
    if (s.field == 3 && (k == adm::K_NEXT || k == adm::K_BACK || k == adm::K_SAVE) &&
        !line_known(r.lineid))
        return;
    if (k == adm::K_SELECT) {
        if (s.field == 3) {
            o_faxl_new l{};
            int got = choose(Cr_O_faxl_new_Br(0, 1, 29, 12, 47, 1, 0, "", "", 1), &l, sizeof l);
            if (got == 2) r.lineid[0] = '\0';
            if (got == 1) put(r.lineid, l.o_faxl_new_u.v0.lineid);
            if (got != 0) s.field = 4;
        } else if (s.field == 4) {
            if (pick_sender(s)) s.field = 5;
        }
        return;
    }
    if (k == adm::K_NEXT) ++s.field;
    if (k == adm::K_BACK) --s.field;
    common_key(s, k);
}

void field_user(State& s) {
    o_route_v0& r = s.r();
    adm::Field f(s.window, 5, 34, 0, "", "111111000", "ADMRO05");
    f.r.left_delimiter = f.r.right_delimiter = '\0';
    int k = f.run();
    if (k == adm::K_SELECT) {
        o_user u{};
        int got = choose(Cr_O_User1_Br(1, 33, 10, 43, 1, 0, "", "", 1), &u, sizeof u);
        if (got == 2) r.userid[0] = r.alphaid[0] = '\0';
        if (got == 1) {
            put(r.userid, u.userid);
            put(r.alphaid, u.alphaid);
        }
        if (got != 0) s.field = 6;
        return;
    }
    if (k == adm::K_NEXT) s.field = 6;
    if (k == adm::K_BACK) s.field = 4;
    common_key(s, k);
}

void field_group(State& s) {
    o_route_v0& r = s.r();
    RangeCl_W(s.window, 6, 34, 1, 44);
    adm::Field f(s.window, 6, 34, 10, r.groupid, "111111000", "ADMRO06");
    int k = f.run();
    put(r.groupid, f.text());
    switch (k) {
    case adm::K_NEXT:
        s.field = 7;
        break;
    case adm::K_BACK:
        if (group_known(r.groupid)) s.field = 5;
        break;
    case adm::K_SAVE:
        if (group_known(r.groupid)) common_key(s, k);
        break;
    case adm::K_SELECT: {
        o_group g{};
        int got = choose(Cr_O_Group_Br(1, 33, 10, 43, 1, 0, "", "", 1), &g, sizeof g);
        if (got == 2) r.groupid[0] = '\0';
        if (got == 1) put(r.groupid, g.groupid);
        break;
    }
    default:
        common_key(s, k);
    }
}

void field_pollalpha(State& s) {
    o_route_v0& r = s.r();
    adm::Field f(s.window, 8, 34, 35, r.pollalphaid, "111011000", "ADMRO07");
    f.length_bounds(0, 35, "2");
    int k = f.run();
    if (k == adm::K_NEXT || k == adm::K_BACK) {
        std::string text = f.text();
        if (text.empty()) {
            r.pollalphaid[0] = '\0';
        } else {
            o_alpha a{};
            put(r.pollalphaid, Get_O_o_alpha(&a, text.c_str(), 1)->alphaid);
        }
        if (r.pollalphaid[0] == '\0') r.pollfaxid = 0;
        s.field = k == adm::K_NEXT ? 8 : 6;
        return;
    }
    if (k == adm::K_SELECT) {
        o_alpha a{};
        int got = choose(Cr_O_Alpha_Br(1, 33, 10, 43, 1, 0, "", "", 1), &a, sizeof a);
        if (got == 2) {
            r.pollalphaid[0] = '\0';
            r.pollfaxid = 0;
        }
        if (got == 1) put(r.pollalphaid, a.alphaid);
        if (got != 0) s.field = 8;
        return;
    }
    common_key(s, k);
}

void field_pollfaxid(State& s) {
    o_route_v0& r = s.r();
    RangeCl_W(s.window, 9, 34, 1, 44);
    char initial[16];
    snprintf(initial, sizeof initial, "%d", r.pollfaxid);
    adm::Field f(s.window, 9, 34, 9, initial, "111110000", "ADMRO08");
    f.number_bounds(0, 999999999, "124");
    int k = f.run();
    int n = static_cast<int>(std::lround(f.r.number));
    if (k == adm::K_BACK) {
        r.pollfaxid = n;
        s.field = 7;
    } else if (k == adm::K_NEXT || k == adm::K_SAVE) {
        r.pollfaxid = r.pollalphaid[0] != '\0' ? n : 0;
        if (RouteMask_save_it(&s.rec)) saved(s);
    } else {
        common_key(s, k);
    }
    if (r.pollalphaid[0] == '\0') r.pollfaxid = 0;
}

} // namespace

int RouteMask_save_it(o_route_new* record) {
    record->vers = 0;
    // A stored route's line id may be longer in version 1 than the mask's
    // version 0 holds (a called number): left as the mask showed it, the
    // route is written in version 1 with the whole line id.
    const o_route_v0& narrow = record->o_route_new_u.v0;
    o_route_v1 stored{};
    o_route_new wide{};
    o_route_new* out = record;
    if (Get_O_o_route_v1(&stored, narrow.routeid) && adm::cut_from(stored.lineid, narrow.lineid)) {
        wide.vers = 1;
        o_route_v0_to_v1(&narrow, &wide.o_route_new_u.v1);
        put(wide.o_route_new_u.v1.lineid, stored.lineid);
        out = &wide;
    }
    short* answer = adm::must(o_put_route_new_1(out, adm::omega_clnt), "o_put_route_new_1");
    if (*answer == ROUTE_OK) return 1;
    if (*answer == ROUTE_COLLISION)
        Honor(apl("route.collision").c_str());
    else
        adm::save_failed("o_put_route_new_1");
    return 0;
}

int RouteMask_delete_it(o_route_new* record) {
    o_del_route_new_i q{};
    q.vers = 0;
    put(q.o_del_route_new_i_u.v0.routeid, record->o_route_new_u.v0.routeid);
    short* answer = adm::must(o_del_route_new_1(&q, adm::omega_clnt), "o_del_route_new_1");
    // A route omega never stored is gone as well.
    if (*answer == ROUTE_OK || *answer == ROUTE_NOT_FOUND) return 1;
    adm::save_failed("o_del_route_new_1");
    return 0;
}

void RouteMask() {
    char value[81];
    long size = 0;
    str2long(Get_O_o_config(value, "PHONEBOOKB"), &size);
    adm_phonedir::SetPhonedirBlockSize(size > 30 ? size : 30);
    adm::MaskWindow mw("route.dialogTitle");
    State s;
    s.window = mw.window;
    empty_record(s);
    draw(s);
    while (s.field != 0) {
        switch (s.field) {
        case 1:
            field_routeid(s);
            break;
        case 2:
        case 3:
        case 4:
            field_text(s);
            break;
        case 5:
            field_user(s);
            break;
        case 6:
            field_group(s);
            break;
        case 7:
            field_pollalpha(s);
            break;
        default:
            field_pollfaxid(s);
            break;
        }
        if (s.field >= 2) draw(s);
    }
}

} // namespace adm_route
