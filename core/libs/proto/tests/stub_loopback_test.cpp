// The generated client stubs against a small alpha and omega served on a
// loopback port in this process: procedure numbers, argument and result
// routines, lists through a real transport, and the failures a stub
// reports as an empty pointer.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <rpc/rpc.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "base/rpcsettings.h"
#include "proto/alpha.h"
#include "proto/omega.h"

namespace {

bool_t nothing(XDR*, void*) {
    return TRUE;
}

template <class T> bool args(SVCXPRT* t, bool_t (*routine)(XDR*, T*), T* in) {
    if (svc_getargs(t, reinterpret_cast<xdrproc_t>(routine), reinterpret_cast<caddr_t>(in)))
        return true;
    svcerr_decode(t);
    return false;
}

template <class T> void reply(SVCXPRT* t, bool_t (*routine)(XDR*, T*), T* out) {
    svc_sendreply(t, reinterpret_cast<xdrproc_t>(routine), reinterpret_cast<caddr_t>(out));
}

template <class T> void done(SVCXPRT* t, bool_t (*routine)(XDR*, T*), T* in) {
    svc_freeargs(t, reinterpret_cast<xdrproc_t>(routine), reinterpret_cast<caddr_t>(in));
}

// alpha: a few procedures with distinct argument and result shapes, by the
// numbers the protocol gives them, not by the generated names.
void alpha_dispatch(svc_req* rq, SVCXPRT* t) {
    switch (rq->rq_proc) {
    case 3: { // a_mk_dok_1
        str10 user{};
        if (!args(t, xdr_str10, static_cast<char*>(user))) return;
        int nr = 4700 + static_cast<int>(std::strlen(user));
        reply(t, xdr_int, &nr);
        return;
    }
    case 9: { // a_get_s_1
        a_get_s_i in{};
        if (!args(t, xdr_a_get_s_i, &in)) return;
        a_s_rec_ll nodes[3]{};
        for (int i = 0; i < 3; ++i) {
            nodes[i].rec.faxid = in.loginid + i;
            nodes[i].rec.prio = in.selection;
            nodes[i].next = i < 2 ? &nodes[i + 1] : nullptr;
        }
        a_get_s_o out{3, nodes};
        reply(t, xdr_a_get_s_o, &out);
        return;
    }
    case 132: { // a_send_new_1
        a_send_new_i in{};
        if (!args(t, xdr_a_send_new_i, &in)) return;
        a_send_new_o out{};
        out.a_send_new_o_u.v0.faxid = in.vers == 1 ? in.a_send_new_i_u.v1.s.faxid + 1 : -1;
        reply(t, xdr_a_send_new_o, &out);
        done(t, xdr_a_send_new_i, &in);
        return;
    }
    case 74: { // a_get_config_1
        a_get_config_i in{};
        if (!args(t, xdr_a_get_config_i, &in)) return;
        str80 value{};
        std::snprintf(value, sizeof value, "%s=%d", in.name, in.rq_type);
        reply(t, xdr_str80, static_cast<char*>(value));
        return;
    }
    default:
        svcerr_noproc(t);
    }
}

// omega: a versioned line record and a distribution list.
void omega_dispatch(svc_req* rq, SVCXPRT* t) {
    switch (rq->rq_proc) {
    case 103: { // o_get_faxl_new_1
        o_get_faxl_new_i in{};
        if (!args(t, xdr_o_get_faxl_new_i, &in)) return;
        o_get_faxl_new_o out{};
        out.rec.vers = in.vers == 1 ? in.o_get_faxl_new_i_u.v1.outversion : 0;
        if (out.rec.vers == 1) {
            std::strcpy(out.rec.o_faxl_new_u.v1.lineid, in.o_get_faxl_new_i_u.v1.lineid);
            std::strcpy(out.rec.o_faxl_new_u.v1.csi_prefix, "+49");
        }
        reply(t, xdr_o_get_faxl_new_o, &out);
        return;
    }
    case 53: { // o_make_verteiler_1
        o_make_verteiler_i in{};
        if (!args(t, xdr_o_make_verteiler_i, &in)) return;
        str10_ll user{};
        std::strcpy(user.id, in.userid);
        o_verteiler_alpha node{};
        std::strcpy(node.alphaid, in.alphaid);
        node.users = &user;
        o_make_verteiler_o out{&node, 1};
        reply(t, xdr_o_make_verteiler_o, &out);
        return;
    }
    default:
        svcerr_noproc(t);
    }
}

// Serves both programs on one loopback TCP port until destroyed.
class LoopbackServer {
  public:
    LoopbackServer() {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(s, 8);
        socklen_t len = sizeof addr_;
        xprt_ = svctcp_create(s, 0, 0);
        getsockname(s, reinterpret_cast<sockaddr*>(&addr_), &len);
        // Protocol 0: served here only, never announced to a port mapper.
        svc_register(xprt_, 16011967, 1, alpha_dispatch, 0);
        svc_register(xprt_, 16011931, 1, omega_dispatch, 0);
        thread_ = std::thread([this] {
            while (!stop_) {
                fd_set fds = svc_fdset;
                timeval tv{0, 20000};
                if (select(FD_SETSIZE, &fds, nullptr, nullptr, &tv) > 0) svc_getreqset(&fds);
            }
        });
    }
    ~LoopbackServer() {
        stop_ = true;
        thread_.join();
        svc_unregister(16011967, 1);
        svc_unregister(16011931, 1);
        svc_destroy(xprt_);
    }
    CLIENT* client(unsigned long prog, unsigned long vers) {
        sockaddr_in a = addr_;
        int sock = RPC_ANYSOCK;
        return clnttcp_create(&a, prog, vers, &sock, 0, 0);
    }

  private:
    SVCXPRT* xprt_ = nullptr;
    sockaddr_in addr_{};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

TEST(StubLoopback, AlphaStubsCallTheirProcedures) {
    LoopbackServer server;
    CLIENT* clnt = server.client(ALPHA_PROGRAM, ALPHA_VERSION);
    ASSERT_NE(clnt, nullptr);

    str10 user{};
    std::strcpy(user, "anna");
    int* nr = a_mk_dok_1(user, clnt);
    ASSERT_NE(nr, nullptr);
    EXPECT_EQ(*nr, 4704);

    a_get_s_i sel{100, 2};
    a_get_s_o* list = a_get_s_1(&sel, clnt);
    ASSERT_NE(list, nullptr);
    int n = 0;
    for (a_s_rec_ll* p = list->list; p; p = p->next, ++n) {
        EXPECT_EQ(p->rec.faxid, 100 + n);
        EXPECT_EQ(p->rec.prio, 2);
    }
    EXPECT_EQ(n, 3);
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_a_get_s_o), reinterpret_cast<char*>(list));

    a_get_config_i cfg{};
    std::strcpy(cfg.name, "LOGOID");
    cfg.rq_type = 1;
    char* value = a_get_config_1(&cfg, clnt);
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, "LOGOID=1");

    a_send_new_i job{};
    job.vers = 1;
    job.a_send_new_i_u.v1.s.faxid = 41;
    a_send_new_o* sent = a_send_new_1(&job, clnt);
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->vers, 0);
    EXPECT_EQ(sent->a_send_new_o_u.v0.faxid, 42);

    // A version the union does not list cannot even be encoded.
    job.vers = 7;
    EXPECT_EQ(a_send_new_1(&job, clnt), nullptr);
    rpc_err err{};
    clnt_geterr(clnt, &err);
    EXPECT_EQ(err.re_status, RPC_CANTENCODEARGS);

    // Procedures this server lacks give the procedure-unavailable status,
    // and the handle stays usable.
    EXPECT_EQ(a_get_compat_1(nullptr, clnt), nullptr);
    clnt_geterr(clnt, &err);
    EXPECT_EQ(err.re_status, RPC_PROCUNAVAIL);
    timeval tv{25, 0};
    xdrproc_t none = reinterpret_cast<xdrproc_t>(nothing);
    EXPECT_EQ(clnt_call(clnt, 2, none, nullptr, none, nullptr, tv), RPC_PROCUNAVAIL);
    EXPECT_NE(a_mk_dok_1(user, clnt), nullptr);
    qx_clnt_destroy(clnt);
}

TEST(StubLoopback, OmegaStubsCallTheirProcedures) {
    LoopbackServer server;
    CLIENT* clnt = server.client(OMEGA_PROGRAM, OMEGA_VERSION);
    ASSERT_NE(clnt, nullptr);

    o_get_faxl_new_i q{};
    q.vers = 1;
    std::strcpy(q.o_get_faxl_new_i_u.v1.lineid, "isdn1");
    q.o_get_faxl_new_i_u.v1.outversion = 1;
    o_get_faxl_new_o* line = o_get_faxl_new_1(&q, clnt);
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->rec.vers, 1);
    EXPECT_STREQ(line->rec.o_faxl_new_u.v1.lineid, "isdn1");
    EXPECT_STREQ(line->rec.o_faxl_new_u.v1.csi_prefix, "+49");

    o_make_verteiler_i v{};
    std::strcpy(v.alphaid, "host1");
    std::strcpy(v.userid, "bert");
    o_make_verteiler_o* dist = o_make_verteiler_1(&v, clnt);
    ASSERT_NE(dist, nullptr);
    ASSERT_NE(dist->list, nullptr);
    EXPECT_STREQ(dist->list->alphaid, "host1");
    ASSERT_NE(dist->list->users, nullptr);
    EXPECT_STREQ(dist->list->users->id, "bert");
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_o_make_verteiler_o), reinterpret_cast<char*>(dist));

    EXPECT_EQ(o_get_compat_1(nullptr, clnt), nullptr);
    qx_clnt_destroy(clnt);
}
