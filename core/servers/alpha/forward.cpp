// Distribution lists and forward jobs: the per-host member lists that omega
// expands a user or group into, the jobs queued on forward_list with the
// record each recipient is to get, and the distribution of a document.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "base/qxutil.h"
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
