/*
 * Wraps the calls to omega for the admin masks. Getters fill a request, pass the reply through
 * must, copy the record into the caller's target and free the reply; an empty key field in the
 * target means not found. Pickers go through fetch, which turns a reply into a list, and open,
 * which makes a browser of it and deletes the list. These calls share the client omega_clnt, while
 * MkAlphA looks after a separate connection to one alpha at a time.
 */
#include "oaccess.h"

#include "admutil.h"
#include "items.h"
#include "util.h"

#include "base/rpcsettings.h"
#include "clients/rpchandles.h"
#include "datlib/screen/wi_box.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace adm_access {

using namespace asc_browser;
using namespace asc_items;
using adm::must;
using adm::omega_clnt;
using adm::put;
using asc_list::List;

// Names the alpha that asc_util::alpha_clnt is connected to by MkAlphA; empty means there is no
// connection to reuse.
char LastAlpha[36] = "";

namespace {

#define XDR(routine) reinterpret_cast<xdrproc_t>(routine)

// A record answer copied out, the stub's copy freed; the not-found text
// when the key came back empty and the caller asked for it.
template <typename Rec, typename Arg>
Rec* get_record(Rec* target, Rec* (*stub)(Arg*, CLIENT*), Arg* argument, xdrproc_t routine,
                const char* procedure) {
    // The pointer is used without a test, so this relies on must coming back only with a real
    // reply.
    Rec* r = must(stub(argument, omega_clnt), procedure);
    // The bytes are copied before the reply is freed. That suits only records that hold their data
    // in place; a pointer inside one would refer to freed memory afterwards.
    memcpy(target, r, sizeof(Rec));
    XDR_FrEE(routine, nullptr, r);
    return target;
}

void not_found(const char* key, const char* id) {
    std::string text = adm::apl(key) + id;
    Honor(text.c_str());
}

// Null and empty both mean that the caller has no text of its own; the text stored under key is
// used then.
std::string or_default(const char* text, const char* key) {
    if (text != nullptr && text[0] != '\0') return text;
    return adm::apl(key);
}

// Filled from ADM_PLACE by position, so the order of the fields must stay the same as in that
// macro.
struct Place {
    int row, column, height, width, relative, noframe;
    const char* title;
    const char* header;
    int placeholder;
};

// Takes over the list: it is deleted here once the browser exists, and callers must not touch it
// again. A title given by pointer beats both p.title and the default text.
Browser* open(List* l, const Place& p, const char* title_key, const char* header_key,
              TextFn text, const std::string* title = nullptr) {
    std::string t = title != nullptr ? *title : or_default(p.title, title_key);
    std::string h = or_default(p.header, header_key);
    Browser* b = BrowserCreate(l, p.placeholder, p.row, p.column, p.height, p.width, p.relative,
                               p.noframe, t.c_str(), h.c_str(), BrowserDefVerify, nullptr, text,
                               nullptr);
    ListDelete(l);
    return b;
}

template <typename Out, typename Arg, typename NodeT>
List* fetch(Out* (*stub)(Arg*, CLIENT*), Arg* argument, xdrproc_t routine,
            List* (*build)(NodeT*), const char* procedure) {
    Out* r = must(stub(argument, omega_clnt), procedure);
    // build has to copy what it needs out of the reply, because the reply is freed on the next
    // line while the list lives on.
    List* l = build(r->list);
    XDR_FrEE(routine, nullptr, r);
    return l;
}

// The book is looked up under the user FAXADM at the omega host. The sign of count gives the
// direction: Change_O_Tebul_Br passes a negative number to get the entries before start.
void fill_tebul_request(o_get_tebul_ll_i* q, const char* tbuchid, const char* start, long count) {
    put(q->userh, omegahost());
    put(q->useru, "FAXADM");
    put(q->tbuchid, tbuchid);
    q->selection = 6;
    put(q->startpos, start);
    q->count = static_cast<int>(count);
}

List* fetch_tebul(const char* tbuchid, const char* start, long count) {
    o_get_tebul_ll_i q{};
    fill_tebul_request(&q, tbuchid, start, count);
    return fetch(o_get_tebul_ll_1, &q, XDR(xdr_o_get_tebul_ll_o), BuildtebulList,
                 "o_get_tebul_ll_1");
}

} // namespace

// The target is overwritten in any case, so after a miss its former contents are gone. The message
// flag only decides whether the user is told; the caller recognises a miss by the empty userid.
o_user* Get_O_o_user(o_user* target, const char* userid, const char* alphaid, int message) {
    o_get_user_i q{};
    put(q.userid, userid);
    put(q.alphaid, alphaid);
    get_record(target, o_get_user_1, &q, XDR(xdr_o_user), "o_get_user_1");
    if (target->userid[0] == '\0' && message) {
        std::string text = adm::apl("no_o_user") + userid + "@" + alphaid;
        Honor(text.c_str());
    }
    return target;
}

// Generates a getter for records with a single key. The id is cut to the size of the key field
// less one, so an 11-byte field takes at most 10 characters. As in Get_O_o_user, a miss leaves an
// empty key in target, and a caller that wants to create the record must put the id in again.
#define ADM_GETTER(fn, rec, stub, field, key)                                                     \
    rec* fn(rec* target, const char* id, int message) {                                            \
        char q[40];                                                                                \
        snprintf(q, sizeof q, "%.*s", static_cast<int>(sizeof target->field) - 1, id);             \
        get_record(target, stub, q, XDR(xdr_##rec), #stub);                                        \
        if (target->field[0] == '\0' && message) not_found(key, id);                               \
        return target;                                                                             \
    }
ADM_GETTER(Get_O_o_alpha, o_alpha, o_get_alpha_1, alphaid, "no_o_alpha")
ADM_GETTER(Get_O_o_theta, o_theta, o_get_theta_1, thetaid, "no_o_theta")
ADM_GETTER(Get_O_o_pi, o_pi, o_get_pi_1, piid, "no_o_pi")
ADM_GETTER(Get_O_o_group, o_group, o_get_group_1, groupid, "no_o_group")
ADM_GETTER(Get_O_o_printer, o_printer, o_get_printer_1, printid, "no_o_printer")
ADM_GETTER(Get_O_o_faxg, o_faxg, o_get_faxg_1, typeid_, "no_o_faxg")
#undef ADM_GETTER

o_faxl_new* Get_O_o_faxl_new(o_faxl_new* target, const char* lineid, int message) {
    // The request is a versioned union: vers selects the arm that is sent, so it must match the
    // arm filled in below, here v0.
    o_get_faxl_new_i q{};
    q.vers = 0;
    put(q.o_get_faxl_new_i_u.v0.lineid, lineid);
    o_get_faxl_new_o* r = must(o_get_faxl_new_1(&q, omega_clnt), "o_get_faxl_new_1");
    // The reply wraps the record, so only rec is copied out before the whole reply is freed.
    memcpy(target, &r->rec, sizeof *target);
    XDR_FrEE(XDR(xdr_o_get_faxl_new_o), nullptr, r);
    if (target->o_faxl_new_u.v0.lineid[0] == '\0' && message) not_found("no_o_faxl_new", lineid);
    return target;
}

// Works like Get_O_o_faxl_new, with version 0 of the route request and routeid as the key that
// shows a miss.
o_route_new* Get_O_o_route_new(o_route_new* target, const char* routeid, int message) {
    o_get_route_new_i q{};
    q.vers = 0;
    put(q.o_get_route_new_i_u.v0.routeid, routeid);
    o_get_route_new_o* r = must(o_get_route_new_1(&q, omega_clnt), "o_get_route_new_1");
    memcpy(target, &r->rec, sizeof *target);
    XDR_FrEE(XDR(xdr_o_get_route_new_o), nullptr, r);
    if (target->o_route_new_u.v0.routeid[0] == '\0' && message) not_found("no_o_route", routeid);
    return target;
}

namespace {

// A version-1 request that an omega of version 0 could not decode.
bool only_version_0() {
    rpc_err e{};
    // clnt_geterr reports on the last call made on this client, so this must be asked directly
    // after the failed call, before another one replaces the error.
    clnt_geterr(omega_clnt, &e);
    return e.re_status == RPC_CANTDECODEARGS;
}

} // namespace

// Writes target only when the line was found in version 1. False covers both an omega that knows
// only version 0 and a line that is missing, and the caller cannot tell them apart from the
// result.
bool Get_O_o_faxl_v1(o_faxl_v1* target, const char* lineid) {
    o_get_faxl_new_i q{};
    q.vers = 1;
    put(q.o_get_faxl_new_i_u.v1.lineid, lineid);
    q.o_get_faxl_new_i_u.v1.outversion = 1;
    o_get_faxl_new_o* r = o_get_faxl_new_1(&q, omega_clnt);
    // Has to come before must, because here a missing reply can be an expected answer and not a
    // failure.
    if (r == nullptr && only_version_0()) return false;
    must(r, "o_get_faxl_new_1");
    // All three conditions are needed: the call succeeded, the reply really carries the v1 arm
    // that is read next, and the key is not empty.
    bool found = r->retcode == 0 && r->rec.vers == 1 && r->rec.o_faxl_new_u.v1.lineid[0] != '\0';
    if (found) *target = r->rec.o_faxl_new_u.v1;
    XDR_FrEE(XDR(xdr_o_get_faxl_new_o), nullptr, r);
    return found;
}

// The same contract as Get_O_o_faxl_v1: target changes only on true, and false also stands for an
// omega without version 1.
bool Get_O_o_route_v1(o_route_v1* target, const char* routeid) {
    o_get_route_new_i q{};
    q.vers = 1;
    put(q.o_get_route_new_i_u.v1.routeid, routeid);
    q.o_get_route_new_i_u.v1.outversion = 1;
    o_get_route_new_o* r = o_get_route_new_1(&q, omega_clnt);
    if (r == nullptr && only_version_0()) return false;
    must(r, "o_get_route_new_1");
    bool found = r->retcode == 0 && r->rec.vers == 1 && r->rec.o_route_new_u.v1.routeid[0] != '\0';
    if (found) *target = r->rec.o_route_new_u.v1;
    XDR_FrEE(XDR(xdr_o_get_route_new_o), nullptr, r);
    return found;
}

int Del_O_o_faxl_new(const char* lineid, int message) {
    o_del_faxl_new_i q{};
    q.vers = 0;
    put(q.o_del_faxl_new_i_u.v0.lineid, lineid);
    short result = *must(o_del_faxl_new_1(&q, omega_clnt), "o_del_faxl_new_1");
    // The meaning turns round here: the call answers 0 for success, while this function returns 1.
    if (result == 0) return 1;
    if (message) not_found("no_o_faxl_new", lineid);
    return 0;
}

// The target must have room for 81 bytes: up to 80 characters of the value and the terminator.
// Longer values are cut.
char* Get_O_o_config(char* target, const char* name) {
    char q[11];
    put(q, name);
    char* r = must(o_get_config_1(q, omega_clnt), "o_get_config_1");
    snprintf(target, 81, "%.80s", r);
    return target;
}

// Unlike the delete of a line above, the configuration calls answer with a nonzero value for
// success.
bool Put_O_o_config(o_config* record) {
    return *must(o_put_config_1(record, omega_clnt), "o_put_config_1") != 0;
}

bool Del_O_o_config(const char* name) {
    char q[11];
    put(q, name);
    return *must(o_del_config_1(q, omega_clnt), "o_del_config_1") != 0;
}

o_tebu* Get_O_o_tebu(o_tebu* target, const char* tbuchid) {
    o_get_tebu_i q{};
    put(q.userh, omegahost());
    put(q.useru, "FAXADM");
    // An empty book id selects the book \"common\".
    put(q.tbuchid, tbuchid[0] != '\0' ? tbuchid : "common");
    return get_record(target, o_get_tebu_1, &q, XDR(xdr_o_tebu), "o_get_tebu_1");
}

// Puts in the old password from the running session; the rest of the record is the caller's to
// fill. The answer of omega is returned as it is.
int Get_O_o_cha_admpw(o_cha_admpw_i* record) {
    put(record->oldpw, adm::AdmPassword);
    return *must(o_cha_admpw_1(record, omega_clnt), "o_cha_admpw_1");
}

// Keeps one alpha connection and reuses it while the same id is asked for. Another id destroys the
// old client first. Returns 1 when alpha_clnt is connected to alphaid, 0 after the error was
// shown.
int MkAlphA(const char* alphaid) {
    if (LastAlpha[0] != '\0' && strcmp(alphaid, LastAlpha) == 0) return 1;
    if (LastAlpha[0] != '\0' && asc_util::alpha_clnt != nullptr) {
        DestroyClient(asc_util::alpha_clnt);
        asc_util::alpha_clnt = nullptr;
    }
    // Emptied before the attempt, so a failed connection leaves no id behind. If A was connected
    // and B cannot be reached, a later call for A connects anew instead of returning at once
    // without a client.
    LastAlpha[0] = '\0';
    char error[256];
    asc_util::alpha_clnt = create_alpha_client(alphaid, error);
    if (asc_util::alpha_clnt == nullptr) {
        Honor(error);
        return 0;
    }
    put(LastAlpha, alphaid);
    return 1;
}

// A nonzero answer means the host was accepted; message decides whether a refusal is shown to the
// user.
bool CHeck_Host(const char* host, int message) {
    char q[36];
    put(q, host);
    bool ok = *must(o_hostcheck_1(q, omega_clnt), "o_hostcheck_1") != 0;
    if (!ok && message) {
        std::string text = adm::apl("err.o_hostcheck.labelString") + " " + host;
        Honor(text.c_str());
    }
    return ok;
}

// The names here are the parameters declared by ADM_PICKER_ARGS, in the field order of Place. A
// change to one of the three has to be made in all of them.
#define ADM_PLACE row, column, height, width, relative, noframe, title, header, placeholder
#define ADM_PICKER_ARGS                                                                            \
    int row, int column, int height, int width, int relative, int noframe, const char *title,      \
        const char *header, int placeholder

Browser* Cr_O_User1_Br(ADM_PICKER_ARGS) {
    o_get_user_llb_i q{};
    // The request demands a limit, so the largest int asks for the whole list in one call.
    q.count = INT_MAX;
    List* l = fetch(o_get_user_llb_1, &q, XDR(xdr_o_get_user_llb_o), Builduser1List,
                    "o_get_user_llb_1");
    return open(l, {ADM_PLACE}, "user1item_sel.dialogTitle", "user1item.txt", str_user1item);
}

// Generates a picker for a call without arguments. The word given as kind is pasted into the build
// function, the text function and both text keys, so group leads to BuildgroupList, str_groupitem
// and \"groupitem.txt\".
#define ADM_VOID_PICKER(fn, stub, out, kind)                                                      \
    Browser* fn(ADM_PICKER_ARGS) {                                                                 \
        List* l = fetch(stub, static_cast<void*>(nullptr), XDR(xdr_##out), Build##kind##List,       \
                        #stub);                                                                    \
        return open(l, {ADM_PLACE}, #kind "item_sel.dialogTitle", #kind "item.txt",                \
                    str_##kind##item);                                                             \
    }
ADM_VOID_PICKER(Cr_O_Alpha_Br, o_get_alpha_ll_1, o_get_alpha_ll_o, alpha)
ADM_VOID_PICKER(Cr_O_Theta_Br, o_get_theta_ll_1, o_get_theta_ll_o, theta)
ADM_VOID_PICKER(Cr_O_Pi_Br, o_get_pi_ll_1, o_get_pi_ll_o, pi)
ADM_VOID_PICKER(Cr_O_Group_Br, o_get_group_ll_1, o_get_group_ll_o, group)
ADM_VOID_PICKER(Cr_O_faxg_Br, o_get_faxg_ll_1, o_get_faxg_ll_o, faxg)
#undef ADM_VOID_PICKER

Browser* Cr_O_GroupMember_Br(const char* groupid, ADM_PICKER_ARGS) {
    char q[11];
    put(q, groupid);
    List* l = fetch(o_get_group_member_ll_1, q, XDR(xdr_o_get_group_member_ll_o),
                    BuildgroupmemberList, "o_get_group_member_ll_1");
    return open(l, {ADM_PLACE}, "groupmemberitem_sel.dialogTitle", "groupmemberitem.txt",
                str_groupmemberitem);
}

Browser* Cr_O_Printer_Br(ADM_PICKER_ARGS) {
    o_get_printer_llb_i q{};
    q.count = INT_MAX;
    List* l = fetch(o_get_printer_llb_1, &q, XDR(xdr_o_get_printer_llb_o), BuildprinterList,
                    "o_get_printer_llb_1");
    return open(l, {ADM_PLACE}, "printeritem_sel.dialogTitle", "printeritem.txt",
                str_printeritem);
}

Browser* Cr_O_faxl_new_Br(int hwmask, ADM_PICKER_ARGS) {
    o_get_faxl_new_ll_i q{};
    q.vers = 0;
    // The hardware mask goes to omega as it is; the list that comes back is not filtered again
    // here.
    q.o_get_faxl_new_ll_i_u.v0.hwfeat = hwmask;
    List* l = fetch(o_get_faxl_new_ll_1, &q, XDR(xdr_o_get_faxl_new_ll_o), BuildfaxlnewList,
                    "o_get_faxl_new_ll_1");
    return open(l, {ADM_PLACE}, "faxlnewitem_sel.dialogTitle", "faxlnewitem.txt",
                str_faxlnewitem);
}

Browser* Cr_O_route_new_Br(ADM_PICKER_ARGS) {
    o_get_route_new_ll_i q{};
    q.vers = 0;
    q.o_get_route_new_ll_i_u.v0.count = INT_MAX;
    List* l = fetch(o_get_route_new_ll_1, &q, XDR(xdr_o_get_route_new_ll_o), BuildroutenewList,
                    "o_get_route_new_ll_1");
    return open(l, {ADM_PLACE}, "routenewitem_sel.dialogTitle", "routenewitem.txt",
                str_routenewitem);
}

Browser* Cr_O_Tebu_Br(ADM_PICKER_ARGS) {
    o_get_tebu_llb_i q{};
    // Lists the books of the same owner that Get_O_o_tebu and the entry requests use.
    put(q.userh, omegahost());
    put(q.useru, "FAXADM");
    q.count = INT_MAX;
    List* l = fetch(o_get_tebu_llb_1, &q, XDR(xdr_o_get_tebu_llb_o), BuildtebuList,
                    "o_get_tebu_llb_1");
    return open(l, {ADM_PLACE}, "tebuitem_sel.dialogTitle", "tebuitem.txt", str_tebuitem);
}

Browser* Cr_O_Tebul_Br(const char* tbuchid, const char* start, long count, ADM_PICKER_ARGS) {
    List* l = fetch_tebul(tbuchid, start, count);
    std::string t;
    if (title != nullptr && title[0] != '\0') {
        t = title;
    } else {
        char text[300];
        // Without a title from the caller, the default one is extended by the book id in brackets.
        // It is then passed by pointer, so open does not fall back to the plain default.
        snprintf(text, sizeof text, "%s (%s)", adm::apl("tebulitem_sel.dialogTitle").c_str(),
                 tbuchid);
        t = text;
    }
    return open(l, {ADM_PLACE}, "tebulitem_sel.dialogTitle", "tebulitem.txt", str_tebulitem, &t);
}

// With page 0 the list is replaced by a block from start on, and 1 means the block was full.
// Otherwise the list grows by up to count entries, at the end for a positive count and at the
// front for a negative one, and 1 means that something was added.
int Change_O_Tebul_Br(Browser* b, const char* tbuchid, const char* start, long count, int page) {
    if (!page) {
        List* l = fetch_tebul(tbuchid, start, count);
        // The new list is still counted and then deleted here, so it remains this function's own
        // after the exchange.
        BrowserExchangeList(b, l);
        int n = 1;
        if (l->first != nullptr)
            for (asc_list::Node* p = l->first->next; p != nullptr; p = p->next)
                ++n;
        ListDelete(l);
        // With 20 asked for, 20 entries give 1 and 15 give 0, which tells the caller that the end
        // was reached.
        return n >= count ? 1 : 0;
    }
    List* own = BrowserGetList(b);
    // Remembers the item itself and not its position, since entries put in front would shift a
    // position.
    void* remembered = own->current != nullptr ? own->current->item : nullptr;
    const char* anchor = "";
    if (own->first != nullptr) {
        void* item = count > 0 ? own->last->item : own->first->item;
        // The placeholder of an empty list is no o_tebul, so it must not be read; the anchor stays
        // empty then.
        if (item != asc_list::NO_ITEM) anchor = static_cast<o_tebul*>(item)->telid;
    }
    std::string key = anchor;
    // One entry more is requested because the block includes the anchor, which is already shown:
    // 20 becomes 21, and -20 becomes -21.
    List* got = fetch_tebul(tbuchid, key.c_str(), count > 0 ? count + 1 : count - 1);
    int added = 0;
    if (count < 0) {
        // The block's last item is the entry shown already.
        for (asc_list::Node* n = got->last != nullptr ? got->last->prev : nullptr; n != nullptr;
             n = n->prev, added = 1)
            ListPrepend(own, got->copy(got, n->item, nullptr));
    } else {
        // Here the anchor is the first item of the block, so copying starts with the second. The
        // copies are needed because got is deleted with its items below.
        for (asc_list::Node* n = got->first != nullptr ? got->first->next : nullptr; n != nullptr;
             n = n->next, added = 1)
            ListAppend(own, got->copy(got, n->item, nullptr));
    }
    // The first entry is the fallback when the remembered item is null or not found in the list.
    own->current = own->first;
    for (asc_list::Node* n = own->first; n != nullptr; n = n->next)
        if (n->item == remembered) {
            own->current = n;
            break;
        }
    ListDelete(got);
    return added;
}

} // namespace adm_access
