#include "usermask.h"

#include "admutil.h"
#include "oaccess.h"
#include "util.h"

#include "clients/rpchandles.h"
#include "datlib/screen/wi_box.h"
#include "datlib/screen/wi_win.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace adm_user {

using adm::apl;
using adm::put;
using asc_util::alpha_clnt;
using namespace adm_access;
using namespace asc_browser;

o_user orec{};
a_user_rec arec{};
char ucr[5][81] = {};
int pos_ = 0;
int lan_user = 0;
int change_password = 0;
char new_password[21] = "";

namespace {

const char* const ucr_keys[5] = {"PHONEDIR", "HEADLINE", "TSI", "CPI", "PINCODE"};
const int ucr_size[5] = {10, 80, 30, 20, 20};

int mask_window = 0;

void clear_state() {
    lan_user = 0;
    memset(&orec, 0, sizeof orec);
    memset(&arec, 0, sizeof arec);
    memset(ucr, 0, sizeof ucr);
    change_password = 0;
    memset(new_password, 0, sizeof new_password);
}

// The labels, and with values set every value the state holds.
void mk_mask(bool values) {
    int w = mask_window;
    Clear_W(w);
    const char* keys[5] = {"user.userid.labelString", "user.alphaid.labelString",
                           "user.username.labelString", "user.barcode.labelString",
                           "user.priority.labelString"};
    for (int i = 0; i < 5; ++i)
        asc_util::print_apl_col(w, i + 1, 1, 30, keys[i]);
    PrintStr(w, 1, 34, orec.userid);
    PrintStr(w, 2, 34, orec.alphaid);
    if (values) {
        char text[32];
        PrintStr(w, 3, 34, orec.name);
        barcode2realstring(orec.barcode, text, 11);
        PrintStr(w, 4, 34, text);
        snprintf(text, sizeof text, "%d", orec.prio);
        PrintStr(w, 5, 34, text);
    }
    if (values && lan_user) {
        asc_util::print_apl_col(w, 6, 1, 30, "user.mailaddr.labelString");
        asc_util::print_apl_col(w, 7, 1, 30, "user.voicenst.labelString");
        asc_util::print_apl_col(w, 8, 1, 30, "user.phonedir.labelString");
        PrintStr(w, 9, 1, apl("user.send_par.labelString").c_str());
        asc_util::print_apl_col(w, 10, 2, 29, "user.headline.labelString");
        asc_util::print_apl_col(w, 11, 2, 29, "user.tsi.labelString");
        asc_util::print_apl_col(w, 12, 2, 29, "user.cpi.labelString");
        asc_util::print_apl_col(w, 13, 2, 29, "user.pincode.labelString");
        char text[81];
        snprintf(text, sizeof text, "%.44s", arec.mailadr);
        PrintStr(w, 6, 34, text);
        PrintStr(w, 7, 34, arec.voicenst);
        PrintStr(w, 8, 34, ucr[0]);
        snprintf(text, sizeof text, "%.44s", ucr[1]);
        PrintStr(w, 10, 34, text);
        PrintStr(w, 11, 34, ucr[2]);
        PrintStr(w, 12, 34, ucr[3]);
        // The PIN code is a secret: only whether one is set shows.
        PrintStr(w, 13, 34, ucr[4][0] != '\0' ? "****" : "");
    }
    Trick_Refresh(w);
}

bool store_usrconf() {
    for (int i = 0; i < 5; ++i) {
        if (ucr[i][0] != '\0') {
            a_put_usrconf_i q{};
            put(q.userid, orec.userid);
            put(q.name, ucr_keys[i]);
            put(q.content, ucr[i]);
            if (!*adm::must_alpha(a_put_usrconf_1(&q, alpha_clnt), "a_put_usrconf_1")) {
                adm::save_failed("a_put_usrconf_1");
                return false;
            }
        } else {
            a_usrconf_i q{};
            put(q.userid, orec.userid);
            put(q.name, ucr_keys[i]);
            if (*adm::must_alpha(a_del_usrconf_1(&q, alpha_clnt), "a_del_usrconf_1")) continue;
            // alpha answers false as well for an entry it does not have.
            char* left = adm::must_alpha(a_get_usrconf_1(&q, alpha_clnt), "a_get_usrconf_1");
            if (left[0] != '\0') {
                adm::save_failed("a_del_usrconf_1");
                return false;
            }
        }
    }
    return true;
}

bool put_omega_user() {
    return adm::stored(o_put_user_1(&orec, adm::omega_clnt), "o_put_user_1");
}

// F5 in a picker: answers true when a user was loaded.
bool pick(bool users) {
    Browser* b = users ? Cr_O_User1_Br(1, 33, 10, 43, 1, 0, "", "", 0)
                       : Cr_O_Alpha_Br(1, 33, 10, 43, 1, 0, "", "", 0);
    bool loaded = false;
    for (;;) {
        int k = BrowserSelect(b);
        if (k == BR_ENTER) {
            void* item = BrowserGetSelected(b);
            if (item == nullptr || BrowserIsNoItem(b, item)) continue;
            char userid[11], alphaid[36];
            if (users) {
                put(userid, static_cast<o_user*>(item)->userid);
                put(alphaid, static_cast<o_user*>(item)->alphaid);
            } else {
                put(userid, orec.userid);
                put(alphaid, static_cast<o_alpha*>(item)->alphaid);
            }
            if (UserMask_rd_user(userid, alphaid)) {
                loaded = true;
                break;
            }
        } else if (k == BR_F1 || k == BR_F2) {
            break;
        }
    }
    BrowserDelete(b);
    if (loaded) change_password = 0;
    return loaded;
}

int field_id(int pos) {
    adm::Field f(mask_window, pos, 34, pos == 1 ? 10 : 35, pos == 1 ? orec.userid : orec.alphaid,
                 "111001000", pos == 1 ? "ADMUS01" : "ADMUS02");
    f.length_bounds(2, pos == 1 ? 10 : 35);
    int k = f.run();
    char text[251];
    put(text, f.text());
    asc_util::Str2LegalId(text);
    switch (k) {
    case adm::K_NEXT:
        if (pos == 1) {
            put(orec.userid, text);
            return 2;
        }
        change_password = 0;
        {
            o_alpha a{};
            Get_O_o_alpha(&a, text, 1);
            if (a.alphaid[0] != '\0' && UserMask_rd_user(orec.userid, text)) return 3;
        }
        put(orec.alphaid, text);
        return 2;
    case adm::K_BACK:
        if (pos == 1) return 0;
        clear_state();
        mk_mask(false);
        return 1;
    case adm::K_CANCEL:
        return 0;
    case adm::K_SELECT:
        if (pick(pos == 1)) return 3;
        mk_mask(false);
        return pos;
    default:
        return pos;
    }
}

// Fields 3 to 12: their place, width and help id.
struct Place {
    int row, column, width;
    const char* help;
};
const Place places[13] = {{},
                          {},
                          {},
                          {3, 34, 30, "ADMUS03"},
                          {4, 34, 10, "ADMUS05"},
                          {5, 34, 5, "ADMUS06"},
                          {6, 2, 76, "ADMUS07"},
                          {7, 34, 20, "ADMUS08"},
                          {8, 34, 10, "ADMUS09"},
                          {10, 2, 76, "ADMUS10"},
                          {11, 34, 30, "ADMUS10"},
                          {12, 34, 20, "ADMUS10"},
                          {13, 34, 20, "ADMUS10"}};

std::string value_of(int pos) {
    char text[32];
    switch (pos) {
    case 3:
        return orec.name;
    case 4:
        barcode2realstring(orec.barcode, text, 11);
        return text;
    case 5:
        snprintf(text, sizeof text, "%d", orec.prio);
        return text;
    case 6:
        return arec.mailadr;
    case 7:
        return arec.voicenst;
    default:
        return ucr[pos - 8];
    }
}

void take(int pos, const adm::Field& f) {
    switch (pos) {
    case 3:
        put(orec.name, f.text());
        break;
    case 4:
        realstring2barcode(f.text(), orec.barcode, sizeof orec.barcode);
        break;
    case 6:
        put(arec.mailadr, f.text());
        break;
    case 7:
        put(arec.voicenst, f.text());
        break;
    case 12:
        // The hidden field starts empty: the PIN code changes only when
        // something was typed.
        if (f.changed()) snprintf(ucr[4], sizeof ucr[4], "%.20s", f.text());
        break;
    default:
        if (pos >= 8) snprintf(ucr[pos - 8], sizeof ucr[pos - 8], "%.*s", ucr_size[pos - 8], f.text());
    }
}

int field_data(int pos) {
    mk_mask(true);
    const Place& p = places[pos];
    int last = lan_user ? 12 : 5;
    adm::Field f(mask_window, p.row, p.column, p.width, pos == 12 ? "" : value_of(pos).c_str(),
                 lan_user ? "111111000" : "111110000", p.help);
    if (lan_user) f.label(adm::K_SELECT, apl("user.newpassword").c_str());
    if (pos == 5) f.number_bounds(1, 32000, "124").label(adm::K_NEXT, "1 .. 32000");
    int k = f.run(pos == 12);
    if (pos == 5) {
        if (k == adm::K_NEXT || k == adm::K_BACK || k == adm::K_SAVE)
            orec.prio = static_cast<short>(std::floor(f.r.number + 0.5));
    } else {
        take(pos, f);
    }
    switch (k) {
    case adm::K_NEXT:
        if (pos < last) return pos + 1;
        [[fallthrough]];
    case adm::K_SAVE:
        if (UserMask_save_it()) {
            clear_state();
            mk_mask(false);
            return 1;
        }
        return pos;
    case adm::K_BACK:
        if (pos == 3) mk_mask(false);
        return pos - 1;
    case adm::K_CANCEL:
        return 0;
    case adm::K_DELETE: {
        char text[300];
        snprintf(text, sizeof text, "%s %s@%s", apl("user.del_user.labelString").c_str(),
                 orec.userid, orec.alphaid);
        if (MaKeSure(text, apl("common.really_delete.quest").c_str()) &&
            UserMask_delete_it(mask_window)) {
            clear_state();
            mk_mask(false);
            return 1;
        }
        return pos;
    }
    case adm::K_SELECT:
        if (lan_user) password();
        return pos;
    default:
        return pos;
    }
}

} // namespace

void barcode2realstring(const char* stored, char* text, size_t size) {
    size_t n = 0;
    for (const char* p = stored; *p != '\0';) {
        if (p[0] >= '0' && p[0] <= '9' && p[1] >= '0' && p[1] <= '9') {
            if (n + 1 < size) text[n++] = static_cast<char>(10 * (p[0] - '0') + (p[1] - '0') + 32);
            p += 2;
        } else {
            ++p;
        }
    }
    if (size > 0) text[n < size ? n : size - 1] = '\0';
}

void realstring2barcode(const char* text, char* stored, size_t size) {
    size_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p < 32 || *p > 127 || n + 2 >= size) continue;
        stored[n++] = static_cast<char>('0' + (*p - 32) / 10);
        stored[n++] = static_cast<char>('0' + (*p - 32) % 10);
    }
    if (size > 0) stored[n] = '\0';
}

int UserMask_rd_user(const char* userid, const char* alphaid) {
    char u[11], a[36];
    put(u, userid);
    put(a, alphaid);
    Get_O_o_user(&orec, u, a, 0);
    put(orec.userid, u);
    put(orec.alphaid, a);
    o_alpha entry{};
    Get_O_o_alpha(&entry, a, 1);
    lan_user = strcmp(entry.net, "rpc") == 0;
    if (!lan_user) {
        memset(&arec, 0, sizeof arec);
        put(arec.userid, u);
        return 1;
    }
    if (!MkAlphA(a)) return 0;
    a_user_rec* r = adm::must_alpha(a_get_user_1(u, alpha_clnt), "a_get_user_1");
    memcpy(&arec, r, sizeof arec);
    put(arec.userid, u);
    for (int i = 0; i < 5; ++i) {
        a_usrconf_i q{};
        put(q.userid, u);
        put(q.name, ucr_keys[i]);
        char* v = adm::must_alpha(a_get_usrconf_1(&q, alpha_clnt), "a_get_usrconf_1");
        snprintf(ucr[i], sizeof ucr[i], "%.*s", ucr_size[i], v);
    }
    return 1;
}

int UserMask_save_it() {
    if (lan_user) {
        if (!MkAlphA(orec.alphaid)) return 0;
        a_user_rec* known = adm::must_alpha(a_get_user_1(orec.userid, alpha_clnt), "a_get_user_1");
        if (known->userid[0] == '\0' && !put_omega_user()) return 0;
        put(arec.userid, orec.userid);
        if (!*adm::must_alpha(a_put_user_1(&arec, alpha_clnt), "a_put_user_1")) {
            adm::save_failed("a_put_user_1");
            return 0;
        }
        if (!store_usrconf()) return 0;
    }
    if (!put_omega_user()) return 0;
    if (lan_user && change_password) {
        a_cha_pw_i q{};
        put(q.userid, orec.userid);
        q.adminpw = 1;
        put(q.oldpw, adm::AdmPassword);
        put(q.newpw, new_password);
        int result = *adm::must_alpha(a_cha_pw_1(&q, alpha_clnt), "a_cha_pw_1");
        memset(&q, 0, sizeof q);
        if (result != 0) {
            adm::save_failed("a_cha_pw_1");
            return 0;
        }
        change_password = 0;
        memset(new_password, 0, sizeof new_password);
    }
    return 1;
}

int UserMask_delete_it(int) {
    if (lan_user) {
        if (!MkAlphA(orec.alphaid)) return 0;
        if (!*adm::must_alpha(a_del_user_1(orec.userid, alpha_clnt), "a_del_user_1")) {
            // The omega record stays while alpha keeps its user.
            Honor(apl("cant_del_alpha_user.labelString").c_str());
            return 0;
        }
        for (const char* key : ucr_keys) {
            a_usrconf_i q{};
            put(q.userid, orec.userid);
            put(q.name, key);
            adm::must_alpha(a_del_usrconf_1(&q, alpha_clnt), "a_del_usrconf_1");
        }
    }
    o_del_user_i q{};
    put(q.alphaid, orec.alphaid);
    put(q.userid, orec.userid);
    if (!*adm::must(o_del_user_1(&q, adm::omega_clnt), "o_del_user_1")) {
        // alpha deletes omega's record with its own user: false is a
        // refusal only while the record is still there.
        o_user left{};
        Get_O_o_user(&left, orec.userid, orec.alphaid, 0);
        if (left.userid[0] != '\0') {
            adm::save_failed("o_del_user_1");
            return 0;
        }
    }
    orec.userid[0] = '\0';
    mk_mask(false);
    return 1;
}

void password() {
    int w;
    Center_Create_W(&w, -1, -1, 5, 60, 0);
    Title_W(w, apl("userpassword.dialogTitle").c_str(), "0110");
    Active_W(w);
    char kept[21] = "";
    int state = 1;
    while (state == 1 || state == 2) {
        Clear_W(w);
        PrintStr(w, 2, 1,
                 apl(state == 1 ? "password.password.labelString"
                                : "password.password_reenter.labelString")
                     .c_str());
        Trick_Refresh(w);
        adm::Field f(w, 2, 20, 20, "", "110000000", "PAS0002");
        int k = f.run(true);
        if (k == adm::K_NEXT && state == 1) {
            if (f.text()[0] == '\0') {
                Honor(apl("err.empty_password.labelString").c_str());
                continue;
            }
            put(kept, f.text());
            state = 2;
        } else if (k == adm::K_NEXT) {
            if (strcmp(kept, f.text()) != 0) {
                Honor(apl("err.bad_password_retype.labelString").c_str());
                state = 1;
            } else {
                put(new_password, kept);
                change_password = 1;
                state = 0;
            }
        } else if (k == adm::K_BACK) {
            state = state == 2 ? 1 : 0;
        }
        memset(f.r.value, 0, sizeof f.r.value);
    }
    memset(kept, 0, sizeof kept);
    Destroy_W(w);
    Active_W(mask_window);
}

void UserMask() {
    adm::MaskWindow mw("user.dialogTitle");
    mask_window = mw.window;
    pos_ = 1;
    clear_state();
    mk_mask(false);
    while (pos_ != 0)
        pos_ = pos_ <= 2 ? field_id(pos_) : field_data(pos_);
    mask_window = 0;
}

} // namespace adm_user
