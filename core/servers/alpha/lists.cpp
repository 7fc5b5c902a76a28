// Record and list queries: single document records by fax id, and the
// block lists of a login's send, receive and pool documents.
#include <cstdlib>
#include <cstring>

#include "base/qxutil.h"
#include "datlib/dat_file.h"
#include "docs.h"
#include "logins.h"
#include "procs.h"
#include "server.h"
#include "stdenv/dbopen.h"

namespace {

template <class R> void free_previous(bool_t (*xdr)(XDR*, R*), R* result) {
    xdr_free(reinterpret_cast<xdrproc_t>(xdr), reinterpret_cast<char*>(result));
}

constexpr long BIT_COMPLETE = 1L << 6;
constexpr long BIT_BIF = 1L << 30;

// What one list walk selects: the key, the flag column and its value, and
// the match of a row.
struct Selection {
    int key = 2;
    const char* flag = nullptr; // column set before positioning
    char flag_value = 0;
    long status_bit = 0;    // the bit a matching row carries
    bool bit_clear = false; // ... or must not carry
    bool any_user = false;  // public pool: every user's rows
    bool public_only = false;
    bool gateway = false; // send selections 5 and 6
    const char* gw_type = "";
    const char* mailaddr = "";
};

// The selection of a store, or false for one the store does not serve.
bool selection_of(int store, int sel, bool send_ll, Selection* s) {
    *s = Selection{};
    switch (sel) {
    case 0:
        return true;
    case 1:
        s->key = store == 2 ? 5 : 3;
        s->flag = "BIF";
        s->flag_value = '1';
        s->status_bit = BIT_BIF;
        return true;
    case 2:
        if (store != 0) return false;
        return selection_of(store, 1, send_ll, s);
    case 3:
        if (store != 2) return false;
        s->key = 3;
        s->flag = "PUBLIC";
        s->flag_value = 'J';
        s->any_user = true;
        s->public_only = true;
        return true;
    case 4:
        s->key = store == 0 ? 7 : store == 1 ? 4 : 6;
        s->flag = "COMPLETE";
        s->flag_value = '1';
        s->status_bit = BIT_COMPLETE;
        return true;
    case 5:
    case 6:
        if (!send_ll) return false;
        s->key = 8;
        s->flag = "COMPLETE";
        s->flag_value = sel == 5 ? '1' : '0';
        s->status_bit = BIT_COMPLETE;
        s->bit_clear = sel == 6;
        s->gateway = true;
        return true;
    default:
        return false;
    }
}

FileDes* table_of(int store) {
    return store == 0 ? SendFd : store == 1 ? ReceiveFd : PoolFd;
}

bool row_matches(FileDes* f, const Selection& s, const char* user) {
    char buf[256];
    if (!s.any_user) {
        l_str(f, "USERID", 1, buf);
        if (strncmp(buf, user, 10) != 0) return false;
    }
    if (s.public_only && l_char(f, "PUBLIC", 1) != 'J') return false;
    if (s.status_bit) {
        bool set = (l_long(f, "STATUS", 1) & s.status_bit) != 0;
        if (set == s.bit_clear) return false;
    }
    if (s.gateway) {
        l_str(f, "GWTYPE", 1, buf);
        if (strcmp(buf, s.gw_type) != 0) return false;
        l_str(f, "MAILADDR", 1, buf);
        if (strcmp(buf, s.mailaddr) != 0) return false;
    }
    return true;
}

// The list walk: push(front) adds the current row at the head (backwards)
// or the tail.  all: FAXADM reads every row through key 1.
template <class Push>
long walk(int store, const Selection& s, const char* user, bool all, long start, long count,
          Push push) {
    FileDes* f = table_of(store);
    bool backwards = count < 0;
    long max = count < 0 ? -count : count;
    int key = all ? 1 : s.key;
    PreVals(f);
    s_long(f, "FAXID", 1, start);
    if (!all) {
        if (!s.any_user) s_str(f, "USERID", 1, user);
        if (s.flag) s_Char(f, s.flag, 1, s.flag_value);
        if (s.gateway) {
            s_str(f, "GWTYPE", 1, s.gw_type);
            s_str(f, "MAILADDR", 1, s.mailaddr);
        }
    }
    DatResult rc = ReadGen(f, key);
    bool by_gen = rc == DAT_OK;
    if (rc != DAT_OK && backwards) rc = ReadLast(f, key);
    long n = 0;
    bool first = true;
    while (rc == DAT_OK) {
        long faxid = l_long(f, "FAXID", 1);
        bool match = (all || row_matches(f, s, user)) && (!backwards || faxid <= start);
        if (match) {
            push(backwards);
            n++;
            if (n >= max) break;
        } else if (!(first && backwards && (by_gen || all))) {
            break;
        }
        first = false;
        rc = backwards ? ReadPrev(f, key) : ReadNext(f, key);
    }
    return n;
}

// Builds a list in ascending order: backward walks add at the head,
// forward walks at the tail.
template <class Node> struct Builder {
    Node** head;
    Node** tail;
    explicit Builder(Node** h) : head(h), tail(h) {}
    Node* add(bool front) {
        auto* node = static_cast<Node*>(calloc(1, sizeof(Node)));
        if (front) {
            node->next = *head;
            if (tail == head) tail = &node->next;
            *head = node;
        } else {
            *tail = node;
            tail = &node->next;
        }
        return node;
    }
};

// The session of a list request: its user, with the activity renewed.
LoginEntry* session(uint32_t loginid) {
    char ignore[64] = "";
    LoginEntry* e = get_loginentry_loginid(loginid, ignore, sizeof ignore);
    if (e) {
        e->last = jetzt();
        e->warnings = 0;
    }
    return e;
}

// The older block lists of the three stores.
template <class Out, class Node, class Rec>
void block_list(int store, const char* name, int loginid, int sel, long start, long count, Out* out,
                void (*read)(Rec*)) {
    LoginEntry* e = session(static_cast<uint32_t>(loginid));
    if (!e) {
        writelogf("%s : no login for %ld", name,
                  loginid_derivative(static_cast<uint32_t>(loginid)));
        return;
    }
    char text[256];
    snprintf(text, sizeof text, "%s (%s,%d,%ld,%ld) : ", name, e->userid, sel, start, count);
    Selection s;
    if (!selection_of(store, sel, false, &s)) {
        writelogf("%sillegal selection : %d", text, sel);
        return;
    }
    bool all = sel == 0 && strcmp(e->userid, "FAXADM") == 0;
    Builder<Node> list(&out->list);
    long n = walk(store, s, e->userid, all, start, count, [&](bool front) {
        Node* node = list.add(front);
        read(&node->rec);
    });
    out->count = static_cast<int>(n);
    writelogf("%s%s%ld entries", text, "", n);
}

} // namespace

// The lists of the versioned list procedures, emptied at start-up.
namespace {
a_get_e_rec_new_ll_o e_ll_result;
a_get_s_rec_new_ll_o s_ll_result;
} // namespace

void initfront() {
    free_previous(xdr_a_get_e_rec_new_ll_o, &e_ll_result);
    free_previous(xdr_a_get_s_rec_new_ll_o, &s_ll_result);
    memset(&e_ll_result, 0, sizeof e_ll_result);
    memset(&s_ll_result, 0, sizeof s_ll_result);
}

namespace alpha {

// ---- single records --------------------------------------------------------

void* a_get_e_rec_1_svc(void* argument, struct svc_req* request) {
    static a_e_rec result;
    memset(&result, 0, sizeof result);
    auto* in = static_cast<a_get_e_rec_i*>(argument);
    char text[512];
    snprintf(text, sizeof text, "a_get_e_rec (E,%d) : ", in->faxid);
    a_e_rec_new r;
    bool ok = acting(request, in->userid, "a_get_e_rec") && in->faxid != 0 &&
              get_e_doc_new(in->userid, in->faxid, &r, text, sizeof text) == 0;
    if (ok) db_get_a_e_rec_v0(&result);
    writelogf("%s%s", text, ok_string(ok));
    return &result;
}

void* a_get_p_rec_1_svc(void* argument, struct svc_req* request) {
    static a_p_rec result;
    memset(&result, 0, sizeof result);
    auto* in = static_cast<a_get_p_rec_i*>(argument);
    char text[512];
    snprintf(text, sizeof text, "a_get_p_rec (P,%d) : ", in->faxid);
    a_p_rec r;
    bool ok = acting(request, in->userid, "a_get_p_rec") && in->faxid != 0 &&
              get_p_doc_new(in->userid, in->faxid, &r, text, sizeof text) == 0;
    if (ok) result = r;
    writelogf("%s%s", text, ok_string(ok));
    return &result;
}

void* a_get_s_rec_1_svc(void* argument, struct svc_req* request) {
    static a_s_rec result;
    memset(&result, 0, sizeof result);
    auto* in = static_cast<a_get_s_rec_i*>(argument);
    char text[512];
    snprintf(text, sizeof text, "a_get_s_rec (S,%d) : ", in->faxid);
    bool ok = acting(request, in->userid, "a_get_s_rec") &&
              s_attach(in->faxid, in->userid, &result, text, sizeof text);
    if (!ok) memset(&result, 0, sizeof result);
    writelogf("%s%s", text, ok_string(ok));
    return &result;
}

void* a_get_e_rec_new_1_svc(void* argument, struct svc_req* request) {
    static a_get_e_rec_new_o result;
    memset(&result, 0, sizeof result);
    result.rec.vers = 1;
    auto* in = static_cast<a_get_e_rec_i*>(argument);
    char text[512];
    snprintf(text, sizeof text, "a_get_e_rec_new (E,%ld) : ", static_cast<long>(in->faxid));
    if (!acting(request, in->userid, "a_get_e_rec_new")) {
        result.retcode = 30;
    } else {
        a_e_rec_new r;
        int rc = in->faxid == 0 ? 29 : get_e_doc_new(in->userid, in->faxid, &r, text, sizeof text);
        result.retcode = static_cast<short>(rc == 29 ? 25 : rc);
        if (rc == 0) result.rec = r;
    }
    writelogf("%s%s", text, ok_string(result.retcode == 0));
    return &result;
}

void* a_get_s_rec_new_1_svc(void* argument, struct svc_req* request) {
    static a_get_s_rec_new_o result;
    memset(&result, 0, sizeof result);
    result.rec.vers = 1;
    auto* in = static_cast<a_get_s_rec_new_i*>(argument);
    const a_get_s_rec_i_v1& q = in->a_get_s_rec_new_i_u.v1;
    char text[512];
    snprintf(text, sizeof text, "a_get_s_rec_new (%d,S,%ld) : ", in->vers,
             static_cast<long>(q.faxid));
    if (!acting(request, q.userid, "a_get_s_rec_new")) {
        result.retcode = 30;
    } else {
        a_s_rec_new r;
        memset(&r, 0, sizeof r);
        result.retcode =
            static_cast<short>(db_attach_s_rec(q.faxid, q.userid, &r, text, sizeof text));
        if (result.retcode == 0) result.rec = r;
    }
    writelogf("%s%s", text, ok_string(result.retcode == 0));
    return &result;
}

// ---- block lists -----------------------------------------------------------

void* a_get_eb_1_svc(void* argument, struct svc_req*) {
    static a_get_e_o result;
    free_previous(xdr_a_get_e_o, &result);
    memset(&result, 0, sizeof result);
    auto* in = static_cast<a_get_eb_i*>(argument);
    block_list<a_get_e_o, a_e_rec_ll, a_e_rec>(1, "a_get_eb", in->loginid, in->selection, in->pos,
                                               in->anz, &result, db_get_a_e_rec_v0);
    return &result;
}

void* a_get_pb_1_svc(void* argument, struct svc_req*) {
    static a_get_p_o result;
    free_previous(xdr_a_get_p_o, &result);
    memset(&result, 0, sizeof result);
    auto* in = static_cast<a_get_pb_i*>(argument);
    block_list<a_get_p_o, a_p_rec_ll, a_p_rec>(2, "a_get_pb", in->loginid, in->selection, in->pos,
                                               in->anz, &result, db_get_a_p_rec);
    return &result;
}

void* a_get_sb_1_svc(void* argument, struct svc_req*) {
    static a_get_s_o result;
    free_previous(xdr_a_get_s_o, &result);
    memset(&result, 0, sizeof result);
    auto* in = static_cast<a_get_sb_i*>(argument);
    block_list<a_get_s_o, a_s_rec_ll, a_s_rec>(0, "a_get_sb", in->loginid, in->selection, in->pos,
                                               in->anz, &result, db_get_a_s_rec);
    return &result;
}

void* a_get_e_1_svc(void* argument, struct svc_req* request) {
    auto* in = static_cast<a_get_e_i*>(argument);
    writelog("a_get_e mapped to a_get_eb");
    a_get_eb_i b{in->loginid, in->selection, 1, 2147483647};
    return alpha::a_get_eb_1_svc(&b, request);
}

void* a_get_p_1_svc(void* argument, struct svc_req* request) {
    auto* in = static_cast<a_get_p_i*>(argument);
    writelog("a_get_p mapped to a_get_pb");
    a_get_pb_i b{in->loginid, in->selection, 1, 2147483647};
    return alpha::a_get_pb_1_svc(&b, request);
}

void* a_get_s_1_svc(void* argument, struct svc_req* request) {
    auto* in = static_cast<a_get_s_i*>(argument);
    writelog("a_get_s mapped to a_get_sb");
    a_get_sb_i b{in->loginid, in->selection, 1, 2147483647};
    return alpha::a_get_sb_1_svc(&b, request);
}

// ---- versioned lists ---------------------------------------------------------

void* a_get_e_rec_new_ll_1_svc(void* argument, struct svc_req*) {
    a_get_e_rec_new_ll_o& result = e_ll_result;
    free_previous(xdr_a_get_e_rec_new_ll_o, &result);
    memset(&result, 0, sizeof result);
    auto* in = static_cast<a_get_eb_i*>(argument);
    char text[512];
    snprintf(text, sizeof text, "a_get_e_rec_new_ll (%ld,%d,%ld,%ld) : ",
             loginid_derivative(static_cast<uint32_t>(in->loginid)), in->selection,
             static_cast<long>(in->pos), static_cast<long>(in->anz));
    LoginEntry* e = session(static_cast<uint32_t>(in->loginid));
    Selection s;
    if (!e) {
        result.retcode = 15;
        logcat(text, sizeof text, "no such login, ");
    } else if (!selection_of(1, in->selection, false, &s)) {
        result.retcode = 24;
        logcat(text, sizeof text, "illegal selection : %d, ", in->selection);
    } else if (strcmp(e->userid, "FAXADM") == 0 && in->selection != 0) {
        result.retcode = 24;
        logcat(text, sizeof text, "illegal selection for %s : %d, ", e->userid, in->selection);
    } else {
        bool all = strcmp(e->userid, "FAXADM") == 0;
        Builder<a_e_rec_new_ll> list(&result.list);
        long n = walk(1, s, e->userid, all, in->pos, in->anz, [&](bool front) {
            a_e_rec_new_ll* node = list.add(front);
            db_get_a_e_rec(&node->rec);
        });
        result.count = static_cast<int>(n);
        writelogf("%s%ld entries", text, n);
        return &result;
    }
    writelogf("%snot ok", text);
    return &result;
}

void* a_get_s_rec_new_ll_1_svc(void* argument, struct svc_req*) {
    a_get_s_rec_new_ll_o& result = s_ll_result;
    free_previous(xdr_a_get_s_rec_new_ll_o, &result);
    memset(&result, 0, sizeof result);
    auto* in = static_cast<a_get_s_rec_new_ll_i*>(argument);
    a_get_s_rec_new_ll_i_v1& q = in->a_get_s_rec_new_ll_i_u.v1;
    // The fields need not end within their width on the wire.
    q.gw_type[sizeof q.gw_type - 1] = '\0';
    q.mailaddr[sizeof q.mailaddr - 1] = '\0';
    char text[512];
    snprintf(text, sizeof text, "a_get_s_rec_new_ll (%d,%ld,%d,%s,%s,%ld,%ld) : ", in->vers,
             loginid_derivative(static_cast<uint32_t>(q.loginid)), q.selection, q.gw_type,
             q.mailaddr, static_cast<long>(q.pos), static_cast<long>(q.anz));
    LoginEntry* e = in->vers == 1 ? session(static_cast<uint32_t>(q.loginid)) : nullptr;
    Selection s;
    if (in->vers != 1) {
        result.retcode = 23;
        logcat(text, sizeof text, "illegal version, ");
    } else if (!e) {
        result.retcode = 15;
        logcat(text, sizeof text, "no such login, ");
    } else if (!selection_of(0, q.selection, true, &s)) {
        result.retcode = 24;
        logcat(text, sizeof text, "illegal selection : %d, ", q.selection);
    } else if (strcmp(e->userid, "FAXADM") == 0 && q.selection != 0) {
        result.retcode = 24;
        logcat(text, sizeof text, "illegal selection for %s : %d, ", e->userid, q.selection);
    } else {
        s.gw_type = q.gw_type;
        s.mailaddr = q.mailaddr;
        bool all = strcmp(e->userid, "FAXADM") == 0;
        Builder<a_s_rec_new_ll> list(&result.list);
        long n = walk(0, s, e->userid, all, q.pos, q.anz, [&](bool front) {
            a_s_rec_new_ll* node = list.add(front);
            node->rec.vers = 1;
            db_get_a_s_rec_new(&node->rec);
        });
        result.count = static_cast<int>(n);
        writelogf("%s%ld entries", text, n);
        return &result;
    }
    writelogf("%snot ok", text);
    return &result;
}

} // namespace alpha
