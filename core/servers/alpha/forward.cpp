// Distribution lists and forward jobs: the per-host member lists that omega
// expands a user or group into, the jobs queued on forward_list with the
// record each recipient is to get, and the distribution of a document.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <cstdio>

#include "base/qxutil.h"
#include "logins.h"
#include "procs.h"
#include "routeinfo.h"
#include "proto/alpha_text.h"
#include "server.h"

namespace {

a_vert* forward_head = nullptr;
a_vert* forward_tail = nullptr;

template <size_t N> void copy_id(char (&to)[N], const char* from) {
    my_strncpy(to, from ? from : "", N - 1);
}

void free_members(str10_ll* m) {
    while (m) {
        str10_ll* next = m->next;
        free(m);
        m = next;
    }
}

} // namespace

int add_to_verteiler(o_verteiler_alpha** list, const char* host, const char* user) {
    o_verteiler_alpha* entry = *list;
    while (entry && strncmp(entry->alphaid, host, sizeof entry->alphaid - 1) != 0)
        entry = entry->next;
    if (!entry) {
        entry = static_cast<o_verteiler_alpha*>(calloc(1, sizeof(o_verteiler_alpha)));
        copy_id(entry->alphaid, host);
        entry->next = *list;
        *list = entry;
    } else {
        for (str10_ll* m = entry->users; m; m = m->next)
            if (strncmp(m->id, user, sizeof m->id - 1) == 0) return 0;
    }
    auto* member = static_cast<str10_ll*>(calloc(1, sizeof(str10_ll)));
    copy_id(member->id, user);
    member->next = entry->users;
    entry->users = member;
    return 1;
}

a_vert* make_a_vert(const o_verteiler_alpha* list, a_vert** job, const char* skip_host,
                    const char* skip_user) {
    auto* v = static_cast<a_vert*>(calloc(1, sizeof(a_vert)));
    for (const o_verteiler_alpha* h = list; h; h = h->next)
        for (const str10_ll* m = h->users; m; m = m->next) {
            bool skip = skip_host && skip_user && strcmp(h->alphaid, skip_host) == 0 &&
                        strcmp(m->id, skip_user) == 0;
            writelogf("make_a_vert : %s (%s@%s)", skip ? "ignoring" : "entering", m->id,
                      h->alphaid);
            if (!skip) add_to_verteiler(&v->list, h->alphaid, m->id);
        }
    v->host = v->list;
    v->member = v->list ? v->list->users : nullptr;
    *job = v;
    return v;
}

a_vert* add_a_verteiler(a_vert* job) {
    job->next = nullptr;
    if (forward_tail)
        forward_tail->next = job;
    else
        forward_head = job;
    forward_tail = job;
    return job;
}

void dispose_a_vert(a_vert** job) {
    if (!job || !*job) return;
    o_verteiler_alpha* h = (*job)->list;
    while (h) {
        o_verteiler_alpha* next = h->next;
        free_members(h->users);
        free(h);
        h = next;
    }
    free(*job);
    *job = nullptr;
}

a_vert* forward_list_head() {
    return forward_head;
}

void remove_first_forward() {
    a_vert* first = forward_head;
    if (!first) return;
    forward_head = first->next;
    if (!forward_head) forward_tail = nullptr;
    dispose_a_vert(&first);
}

bool forward_list_pending() {
    return forward_head != nullptr;
}

long forward_members_left() {
    long n = 0;
    for (const a_vert* v = forward_head; v; v = v->next) {
        const str10_ll* m = v->member;
        for (const o_verteiler_alpha* h = v->host; h; h = h->next) {
            for (; m; m = m->next)
                n++;
            if (h->next) m = h->next->users;
        }
    }
    return n;
}

void finish_forwards() {
    // Each pass forwards one document to one recipient.  Only a pass that
    // hands something out keeps the shut-down waiting: a job that no pass
    // can deliver must not keep the server from ending.
    long left = forward_members_left();
    while (forward_list_pending()) {
        AlphaDispatch();
        long now_left = forward_members_left();
        if (forward_list_pending() && now_left >= left) {
            writelogf("shutdown : %ld forward(s) not delivered", now_left);
            break;
        }
        left = now_left;
    }
}

int distribute_doc(const char* host, const char* user, const char* group, int kind,
                   const a_s_rec_new* send, const a_e_rec_new* receive, const a_p_rec* pool,
                   a_vert** out, char* log, size_t logsize) {
    if (out) *out = nullptr;
    if (kind < 0 || kind > 2) {
        logcat(log, logsize, "illegal store (%d), ", kind);
        return 0;
    }
    if ((kind == 0 && !send) || (kind == 1 && !receive) || (kind == 2 && !pool)) {
        logcat(log, logsize, "no record for store %d, ", kind);
        return 0;
    }
    if (!provide_omega(log, logsize)) return 0;
    o_make_verteiler_i q;
    memset(&q, 0, sizeof q);
    copy_id(q.alphaid, host);
    copy_id(q.userid, user);
    copy_id(q.groupid, group);
    o_make_verteiler_o* r = nullptr;
    if (!o_call(&r, o_make_verteiler_1, &q, log, logsize)) return 0;
    a_vert* job = nullptr;
    make_a_vert(r->ok ? r->list : nullptr, &job, nullptr, nullptr);
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_o_make_verteiler_o), reinterpret_cast<char*>(r));
    if (!job->list) {
        const char* to_host = user && *user ? host : localhostname();
        const char* to_user = user && *user ? user : "";
        add_to_verteiler(&job->list, to_host, to_user);
        job->host = job->list;
        job->member = job->list->users;
        writelogf("$a_distribute.empty_list: defaults to %s@%s", to_user, to_host);
    }
    job->topf = kind;
    if (kind == 0) {
        job->s.vers = 1;
        if (send->vers == 1) {
            job->s.a_s_rec_new_u.v1 = send->a_s_rec_new_u.v1;
        } else {
            // The older row is the leading part of the newer one.
            static_assert(offsetof(a_s_rec_v1, res) == offsetof(a_s_rec, res));
            memcpy(&job->s.a_s_rec_new_u.v1, &send->a_s_rec_new_u.v0, sizeof(a_s_rec));
        }
    } else if (kind == 1) {
        job->e = *receive;
        job->e.vers = 1;
    } else {
        job->p = *pool;
    }
    add_a_verteiler(job);
    if (out) *out = job;
    return 1;
}

void write_log_vert(const a_vert* job, const char* prefix, int topf, const char* user, long faxid) {
    if (!job) return;
    char line[256];
    for (const o_verteiler_alpha* h = job->list; h; h = h->next)
        for (const str10_ll* m = h->users; m; m = m->next) {
            snprintf(line, sizeof line, "%s%s@%s", prefix, m->id, h->alphaid);
            Topf_Log(line, topf, user, faxid);
        }
}

namespace {

constexpr unsigned long BIT_NEW_ITEM = 1ul << 30;

// The record each recipient gets, from the source record; false for the
// forwards that are refused.
bool fill_template(a_vert* job, int from, const a_s_rec_new& s, const a_e_rec_new& e,
                   const a_p_rec& p, const char* user, long faxid, char* text, size_t size) {
    long now = jetzt();
    a_s_rec_v1& ts = job->s.a_s_rec_new_u.v1;
    a_e_rec_v1& te = job->e.a_e_rec_new_u.v1;
    job->s.vers = 1;
    job->e.vers = 1;
    const a_s_rec_v1& ss = s.a_s_rec_new_u.v1;
    const a_e_rec_v1& se = e.a_e_rec_new_u.v1;
    switch (from * 3 + job->topf) {
    case 0: // send -> send
        ts = ss;
        break;
    case 1: // send -> receive
        te.errstat = ss.errstat;
        my_strncpy(te.comment, ss.comment, 30);
        te.dauer = ss.dauer;
        te.empfzeit = static_cast<int>(now);
        my_strncpy(te.lineid, user, 20);
        snprintf(te.abscomm, sizeof te.abscomm, "%s : S,%ld", user, faxid);
        break;
    case 2: // send -> pool
        my_strncpy(job->p.comment, ss.comment, 30);
        break;
    case 3:
        logcat(text, size, "illegal : E -> S, ");
        return false;
    case 4: // receive -> receive
        te = se;
        break;
    case 5:
        my_strncpy(job->p.comment, se.comment, 30);
        break;
    case 6:
        logcat(text, size, "illegal : P -> S, ");
        return false;
    case 7: // pool -> receive
        te.errstat = 5;
        my_strncpy(te.comment, p.comment, 30);
        te.empfzeit = static_cast<int>(now);
        te.dauer = 0;
        my_strncpy(te.lineid, user, 20);
        snprintf(te.abscomm, sizeof te.abscomm, "%s : P,%ld", user, faxid);
        break;
    default: // pool -> pool
        job->p = p;
        break;
    }
    return true;
}

// The new number and status in the target area.
long number_template(a_vert* job, unsigned long status, int pages, bool to_routing,
                     const char* user) {
    status = (status & ~0x3ful) | BIT_NEW_ITEM;
    long now = jetzt();
    long nr;
    if (job->topf == 0) {
        a_s_rec_v1& t = job->s.a_s_rec_new_u.v1;
        nr = get_next_Snr();
        if (t.errstat <= 2) {
            if (!to_routing) {
                // A copy for the record: finished, and never sent again.
                t.errstat = 5;
                t.ready = FALSE;
                t.nextzeit = static_cast<int>(NEVER);
            } else {
                t.errstat = 0;
                t.sollzeit = 0;
                t.istzeit = 0;
                t.nachtkz = FALSE;
            }
        }
        t.faxid = static_cast<int>(nr);
        t.status = static_cast<int>(status);
        t.seiten = static_cast<short>(pages);
    } else if (job->topf == 1) {
        a_e_rec_v1& t = job->e.a_e_rec_new_u.v1;
        nr = get_next_Enr();
        t.faxid = static_cast<int>(nr);
        t.status = static_cast<int>(status);
        t.seiten = static_cast<short>(pages);
        my_strncpy(t.absender, user, 20);
    } else {
        nr = get_next_Pnr();
        job->p.faxid = static_cast<int>(nr);
        job->p.status = static_cast<int>(status);
        job->p.public_ = FALSE;
        job->p.seiten = static_cast<short>(pages);
        job->p.crezeit = static_cast<int>(now);
    }
    return nr;
}

void set_pages(a_vert* job, int pages) {
    if (job->topf == 0)
        job->s.a_s_rec_new_u.v1.seiten = static_cast<short>(pages);
    else if (job->topf == 1)
        job->e.a_e_rec_new_u.v1.seiten = static_cast<short>(pages);
    else
        job->p.seiten = static_cast<short>(pages);
}

// Steps of a forward once omega has named the recipients: the job, the
// source record, the template, the copy under the new number, the logs,
// and the queue.  Nothing stays behind when a step fails.
bool forward_to(const o_verteiler_alpha* recipients, const a_forward_i* in, const char* user,
                bool routing, const char* host, char* text, size_t size) {
    a_vert* job = nullptr;
    make_a_vert(recipients, &job, nullptr, nullptr);
    job->topf = in->desttopf;
    a_s_rec_new s{};
    a_e_rec_new e{};
    a_p_rec p{};
    int found;
    if (in->topf == 0)
        found = get_s_doc_new(user, in->faxid, &s, text, size);
    else if (in->topf == 1)
        found = get_e_doc_new(user, in->faxid, &e, text, size);
    else
        found = get_p_doc_new(user, in->faxid, &p, text, size);
    if (found != 0 || !fill_template(job, in->topf, s, e, p, user, in->faxid, text, size)) {
        dispose_a_vert(&job);
        return false;
    }
    unsigned long status = 0;
    int pages = 0;
    if (in->faxid != 0) {
        if (in->topf == 0) {
            status = static_cast<uint32_t>(s.a_s_rec_new_u.v1.status);
            pages = s.a_s_rec_new_u.v1.seiten;
        } else if (in->topf == 1) {
            status = static_cast<uint32_t>(e.a_e_rec_new_u.v1.status);
            pages = e.a_e_rec_new_u.v1.seiten;
        } else {
            status = static_cast<uint32_t>(p.status);
            pages = p.seiten;
        }
    }
    long nr = number_template(job, status, pages, routing, user);
    int count = pages;
    if (!cp_dok(in->topf, in->faxid, user, &count, job->topf, nr)) {
        logcat(text, size, "cannot copy the document, ");
        del_dok(job->topf, nr, user);
        dispose_a_vert(&job);
        return false;
    }
    if (in->faxid == 0) set_pages(job, count);
    char line[256];
    bool passed = true;
    if (routing) {
        if (strcmp(user, ".routing") == 0) {
            snprintf(line, sizeof line, "$time %ld: $a_dispatch.routed_to: : %s", jetzt(), host);
            Topf_Log(line, job->topf, user, nr);
        }
        // The copy carries where it came from and the hosts it passed; a
        // route back to one of them is a cycle and the forward is refused.
        int ok = 0;
        WriteRouteInfo(nr, in->faxid, user, host, &ok);
        passed = ok != 0;
    } else {
        ClearRouteInfo(job->topf, nr, user);
    }
    logcat(text, size, "%c,%ld, ", topf_char(job->topf), nr);
    if (!routing) {
        snprintf(line, sizeof line, "$time %ld: $a_forward.from: : %s@%s", jetzt(), user,
                 localhostname());
        Topf_Log(line, in->topf, user, in->faxid);
        write_log_vert(job, "  $a_copy_to: : ", in->topf, user, in->faxid);
    }
    if (!passed) {
        // A refused forward leaves no copy behind that nothing would hand out.
        del_dok(job->topf, nr, user);
        dispose_a_vert(&job);
        return false;
    }
    add_a_verteiler(job);
    return true;
}

template <size_t N> char* ended_field(char (&f)[N]) {
    f[N - 1] = '\0';
    return f;
}

} // namespace

namespace alpha {

void* a_forward_1_svc(void* argument, svc_req* request) {
    static bool_t result;
    result = FALSE;
    auto* in = static_cast<a_forward_i*>(argument);
    char user[11], host[36], target[11], group[11];
    my_strncpy(user, ended_field(in->userid), 10);
    my_strncpy(host, ended_field(in->desthost), 35);
    // This host named by its address is this host.
    if (names_this_host(host)) my_strncpy(host, localhostname(), 35);
    my_strncpy(target, ended_field(in->destuser), 10);
    my_strncpy(group, ended_field(in->groupid), 10);
    char from_area = topf_char(in->topf), to_area = topf_char(in->desttopf);
    char text[1024];
    snprintf(text, sizeof text, "a_forward (%c,%ld->%c,", from_area ? from_area : '?',
             static_cast<long>(in->faxid), to_area ? to_area : '?');
    if (host[0] || target[0]) logcat(text, sizeof text, "%s@%s", target, host);
    logcat(text, sizeof text, ",%s) : ", group);
    WriteEntryPointLog(text);

    bool routing = strcmp(target, ".routing") == 0 || strcmp(group, ".routing") == 0;
    if (strcmp(group, ".routing") == 0) group[0] = '\0';
    if (in->desttopf != 0) routing = false;
    // The routing group stands for the routing user: omega is asked for him.
    if (routing) my_strncpy(target, ".routing", 10);
    if (!legal_topf(in->topf) || !legal_topf(in->desttopf)) {
        logcat(text, sizeof text, "illegal store, ");
    } else if (in->desttopf == 0 && in->topf != 0) {
        logcat(text, sizeof text, "illegal : %c -> S, ", from_area);
    } else if (!acting(request, user, "a_forward")) {
        // refused and logged by the caller rule
    } else {
        o_make_verteiler_o* list = nullptr;
        o_make_verteiler_i q;
        memset(&q, 0, sizeof q);
        copy_id(q.alphaid, host);
        copy_id(q.userid, target);
        copy_id(q.groupid, group);
        if (provide_omega(text, sizeof text) &&
            o_call(&list, o_make_verteiler_1, &q, text, sizeof text)) {
            if (!list->ok || !list->list)
                logcat(text, sizeof text, "empty list of recipients, ");
            else
                result = forward_to(list->list, in, user, routing, host, text, sizeof text) ? TRUE
                                                                                            : FALSE;
            xdr_free(reinterpret_cast<xdrproc_t>(xdr_o_make_verteiler_o),
                     reinterpret_cast<char*>(list));
        }
    }
    writelogf("%s%s", text, ok_string(result));
    return &result;
}

} // namespace alpha
