// Clearing a phone book against an alpha stand-in in this process that
// lists the entries it holds and deletes them, or refuses to.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "base/rpcsettings.h"
#include "proto/alpha_cmdlib.h"
#include "sim/rpcthread.h"
#include "sim/simproc.h"

namespace {

std::atomic<int> entries{0}, lists{0};
std::atomic<bool> refuse{false};

void standin(struct svc_req* rq, SVCXPRT* x) {
    switch (rq->rq_proc) {
    case 0:
        svc_sendreply(x, reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(xdr_void)), nullptr);
        return;
    case 83: {
        o_get_tebul_ll_i in{};
        svc_getargs(x, reinterpret_cast<xdrproc_t>(xdr_o_get_tebul_ll_i),
                    reinterpret_cast<char*>(&in));
        lists++;
        static o_tebul_ll nodes[20];
        int n = std::min(entries.load(), in.count);
        for (int i = 0; i < n; i++) {
            nodes[i] = {};
            snprintf(nodes[i].rec.telid, sizeof nodes[i].rec.telid, "e%d", i);
            nodes[i].next = i + 1 < n ? &nodes[i + 1] : nullptr;
        }
        o_get_tebul_ll_o out{n, n > 0 ? &nodes[0] : nullptr};
        svc_sendreply(x, reinterpret_cast<xdrproc_t>(xdr_o_get_tebul_ll_o),
                      reinterpret_cast<char*>(&out));
        return;
    }
    case 84: {
        o_del_tebul_i in{};
        svc_getargs(x, reinterpret_cast<xdrproc_t>(xdr_o_del_tebul_i),
                    reinterpret_cast<char*>(&in));
        bool_t done = refuse ? 0 : 1;
        if (done) entries--;
        svc_sendreply(x, reinterpret_cast<xdrproc_t>(xdr_bool), reinterpret_cast<char*>(&done));
        return;
    }
    }
    svcerr_noproc(x);
}

TEST(ClearPhoneBook, EndsWhetherAlphaDeletesOrRefuses) {
    int base = sim::free_port_base();
    ASSERT_GT(base, 0);
    setenv("QUORIXRPCPORT", std::to_string(base).c_str(), 1);
    unsetenv("QUORIXRPCOFFSET");
    ASSERT_TRUE(sim::serve_program(base, rpc_prog_nr(ALPHA_PROG_BASE), 1, standin));
    sim::start_serving();
    CLIENT* c = qx_clnt_create("127.0.0.1", ALPHA_PROG_BASE, 1);
    ASSERT_NE(c, nullptr);

    // 45 entries: three passes of at most 20, and the empty list.
    entries = 45;
    EXPECT_EQ(a_clear_tebu_lib(c, "hans", "alphahost", "book"), 0);
    EXPECT_EQ(entries, 0);
    EXPECT_EQ(lists, 4);

    // Entries alpha keeps would be listed for ever.
    entries = 3;
    refuse = true;
    lists = 0;
    EXPECT_EQ(a_clear_tebu_lib(c, "hans", "alphahost", "book"), 34);
    EXPECT_EQ(lists, 1);
    qx_clnt_destroy(c);
}

} // namespace
