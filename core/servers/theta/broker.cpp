// The send-job broker: a line's request for send jobs goes to one document
// server of omega's list per request, in turn; a server that failed is left
// alone for a while, for every network type; one that had no work or cannot
// serve a network type is left alone for that type.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/qxutil.h"
#include "base/rpcsettings.h"
#include "clients/rpchandles.h"
#include "proto/alpha.h"
#include "proto/logclient.h"
#include "proto/omega.h"
#include "stdenv/srvlife.h"
#include "theta.h"

namespace theta {

namespace {

std::vector<AlphaEntry> alphas;
int last_served = -1;
long next_refresh = 0;
CLIENT* omega = nullptr;
long omega_retry = 0;
int omega_failures = 0;

// alpha's last answer: the stub keeps it in its static result, which is
// freed before the next call.
a_get_sendjob_ll_o* last_answer = nullptr;
a_get_sendjob_ll_o own_answer;

// How long a connection to a document server or omega may take.  theta
// answers every line from one thread: a host that does not answer (no
// refusal either) would otherwise hold them all for the kernel's connect
// time-out, some two minutes.
constexpr int kConnectMs = 5000;

void central(const char* format, const char* value) {
    writef_log(3, 8, format, value);
}

void wait_all(AlphaEntry* e, long until) {
    for (long& w : e->wait_until)
        w = until;
}

void drop_handle(AlphaEntry* e) {
    if (e->handle != nullptr) DestroyClient(e->handle);
    e->handle = nullptr;
}

void connect_omega(long t) {
    char error[256];
    rpc_set_connect_timeout(kConnectMs);
    omega = create_omega_client(error);
    if (omega != nullptr) {
        ringlog_writef(&log, "connected to omega : %s", omegahost());
        omega_failures = 0;
        omega_retry = 0;
        return;
    }
    central("$t_cannot_connect_omega:: %s", omegahost());
    central("$t_omega_error:: %s", error);
    ringlog_writef(&log, "cannot contact omega : %s", omegahost());
    ringlog_writef(&log, " => %s", error);
    omega_retry = t + backoff(++omega_failures);
}

// UpdateLocalAlphas: true when omega's list was read.
bool refresh(long t) {
    if (omega == nullptr && t > omega_retry) connect_omega(t);
    bool read = false;
    if (omega != nullptr) {
        o_get_alpha_ll_o* list = o_get_alpha_ll_1(nullptr, omega);
        if (list != nullptr) {
            for (o_alpha_ll* n = list->list; n != nullptr; n = n->next) {
                if (std::strncmp(n->rec.net, "rpc", sizeof(n->rec.net)) != 0) continue;
                std::string host(n->rec.alphaid, strnlen(n->rec.alphaid, 35));
                bool found = false;
                for (AlphaEntry& e : alphas)
                    if (e.host == host) e.seen = found = true;
                if (!found) {
                    AlphaEntry e;
                    e.host = host;
                    e.seen = true;
                    alphas.insert(alphas.begin(), e);
                    ringlog_writef(&log, "UpdateLocalAlphas : insert alpha %s", host.c_str());
                }
            }
            xdr_free(reinterpret_cast<xdrproc_t>(xdr_o_get_alpha_ll_o),
                     reinterpret_cast<char*>(list));
            for (size_t i = 0; i < alphas.size();) {
                if (alphas[i].seen) {
                    alphas[i].seen = false;
                    ++i;
                    continue;
                }
                ringlog_writef(&log, "UpdateLocalAlphas : delete alpha %s", alphas[i].host.c_str());
                if (alphas[i].handle != nullptr) {
                    drop_handle(&alphas[i]);
                    central("$t_alpha_disconnected:: %s", alphas[i].host.c_str());
                }
                alphas.erase(alphas.begin() + static_cast<long>(i));
            }
            read = true;
        } else {
            DestroyClient(omega);
            omega = nullptr;
            central("$t_omega_disconnected:: %s", omegahost());
            ringlog_writef(&log, "omega disconnected : %s", omegahost());
            omega_retry = t + backoff(++omega_failures);
        }
    }
    if (omega == nullptr && alphas.empty()) {
        AlphaEntry e;
        e.host = alphahost();
        e.new_types = true;
        alphas.insert(alphas.begin(), e);
        ringlog_writef(&log, "UpdateLocalAlphas : insert emergency alpha %s", e.host.c_str());
    }
    return read;
}

// Connects an entry and checks its levels (step 3 of the choice).
void connect_alpha(AlphaEntry* e, long t) {
    char error[256];
    rpc_set_connect_timeout(kConnectMs);
    e->handle = create_alpha_client(e->host.c_str(), error);
    compat_o* levels = e->handle != nullptr ? a_get_compat_1(nullptr, e->handle) : nullptr;
    if (levels == nullptr) {
        if (e->handle != nullptr) error[0] = '\0';
        ++e->failures;
        wait_all(e, t + backoff(e->failures));
        central("$t_cannot_connect_alpha:: %s", e->host.c_str());
        central("$t_alpha_error:: %s", error);
        ringlog_writef(&log, "cannot contact alpha : %s", e->host.c_str());
        ringlog_writef(&log, " => %s", error);
        return;
    }
    ringlog_writef(&log, "connected to alpha : %s", e->host.c_str());
    if (levels->low > 10 || levels->high < 10) {
        central("$t_alpha_incompatible:: %s", e->host.c_str());
        ringlog_writef(&log, "disconnect incompatible alpha server : %s", e->host.c_str());
        drop_handle(e);
        wait_all(e, t + 3600);
        return;
    }
    e->failures = 0;
    if (levels->high >= 11) e->new_types = true;
}

// GetNextAlpha: the index of the chosen entry, or -1.  The walk begins
// after the last served entry and covers the whole list, the last served
// entry last: the others get their turn first, but one that fails or
// waits does not keep the jobs of the last served server back.  Without a
// last served entry the walk begins at the first entry.
int next_alpha(long t, int type) {
    int n = static_cast<int>(alphas.size());
    int start = last_served >= 0 && last_served < n ? last_served : n - 1;
    int steps = n;
    for (int k = 1; k <= steps; ++k) {
        int i = (start + k) % n;
        AlphaEntry& e = alphas[static_cast<size_t>(i)];
        if (!(e.wait_until[type - 1] < t)) continue;
        if (e.handle == nullptr) connect_alpha(&e, t);
        if (e.handle != nullptr) return i;
    }
    return -1;
}

a_get_sendjob_ll_o* own(short status) {
    std::memset(&own_answer, 0, sizeof(own_answer));
    own_answer.retcode = status;
    return &own_answer;
}

} // namespace

long backoff(int c) {
    if (c <= 3) return 60;
    if (c <= 8) return 600;
    return 3600;
}

const std::vector<AlphaEntry>& broker_list() {
    return alphas;
}

int broker_last_served() {
    return last_served;
}

void broker_close_omega() {
    if (omega != nullptr) DestroyClient(omega);
    omega = nullptr;
}

void broker_reset() {
    broker_close_omega();
    for (AlphaEntry& e : alphas)
        drop_handle(&e);
    alphas.clear();
    last_served = -1;
    next_refresh = 0;
    omega_retry = 0;
    omega_failures = 0;
}

a_get_sendjob_ll_o* broker_request(const a_get_sendjob_ll_i* request) {
    if (last_answer != nullptr) {
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_a_get_sendjob_ll_o),
                 reinterpret_cast<char*>(last_answer));
        last_answer = nullptr;
    }
    char head[160];
    a_get_sendjob_ll_i_v0 r{};
    if (request->vers == 0) {
        r = request->a_get_sendjob_ll_i_u.v0;
        std::snprintf(head, sizeof head, "t_get_sendjob_ll (%d,%d,%d,%d,%d,%s) : ", request->vers,
                      r.nettype, r.count, r.request, r.action,
                      std::string(r.lineid, strnlen(r.lineid, 10)).c_str());
    } else {
        std::snprintf(head, sizeof head, "t_get_sendjob_ll (%d) : ", request->vers);
    }
    std::string outcome;
    a_get_sendjob_ll_o* answer = nullptr;
    long t = srv_now();
    int type = r.nettype;
    if (request->vers != 0) {
        outcome = "illegal version, ";
        answer = own(23);
    } else if (r.request != 1) {
        outcome = "illegal request, ";
        answer = own(24);
    } else if (shutdown_pending) {
        outcome = "shutdown, ";
        answer = own(28);
    } else if (type < 1 || type > 6) {
        // The waits are kept per network type 1 to 6; no server serves
        // another.
        outcome = "illegal nettype, ";
        answer = own(25);
    }
    if (answer == nullptr && t > next_refresh) {
        next_refresh = t + (refresh(t) ? 600 : 3600);
        last_served = -1;
    }
    if (answer == nullptr && alphas.empty()) {
        outcome = "no alpha available, ";
        answer = own(25);
    }
    int chosen = answer == nullptr ? next_alpha(t, type) : -1;
    if (answer == nullptr && chosen < 0) answer = own(25);
    if (answer == nullptr) {
        last_served = chosen;
        AlphaEntry& s = alphas[static_cast<size_t>(chosen)];
        if (s.new_types) ringlog_write(&log, "last_served->new_nettypes = true");
        if (type == 6) ringlog_write(&log, "nettype == NT_PAGER");
        if (type == 4) ringlog_write(&log, "nettype == NT_VOICE");
        if (type == 5) ringlog_write(&log, "nettype == NT_VIDEO");
        if (!s.new_types && type >= 4) {
            outcome = "alpha " + s.host + " : nettype error, ";
            for (int k = 3; k < 6; ++k)
                s.wait_until[k] = t + 3600;
            answer = own(25);
        } else {
            a_get_sendjob_ll_i forward = *request;
            a_get_sendjob_ll_i_v0& f = forward.a_get_sendjob_ll_i_u.v0;
            if (s.new_types && (type == 2 || type >= 4))
                f.action = (f.action | 0x100) & ~0x18;
            else if (!s.new_types && type == 2)
                f.action |= 0x18;
            outcome = "check alpha " + s.host + ", ";
            answer = a_get_sendjob_ll_1(&forward, s.handle);
            if (answer != nullptr) {
                last_answer = answer;
                if (answer->count == 0) s.wait_until[type - 1] = t + 10;
                s.failures = 0;
            } else {
                ++s.failures;
                drop_handle(&s);
                wait_all(&s, t + backoff(s.failures));
                central("$t_alpha_disconnected:: %s", s.host.c_str());
                ringlog_writef(&log, "alpha disconnected : %s", s.host.c_str());
                outcome = "alpha error, ";
                answer = own(25);
            }
        }
    }
    ringlog_writef(&log, "%s%s%d entries", head, outcome.c_str(), answer->count);
    return answer;
}

} // namespace theta
