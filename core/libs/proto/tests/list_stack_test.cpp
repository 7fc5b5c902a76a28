// Long lists cost no stack: 100,000-node lists of both families are
// encoded, decoded and freed in a thread with a 256 KB stack, where coding
// that recursed once per node would overflow it many times over.
#include <gtest/gtest.h>
#include <pthread.h>
#include <rpc/rpc.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "proto/alpha.h"
#include "proto/omega.h"

namespace {

constexpr int kNodes = 100000;

// Runs `work` in a thread with a small stack; answers its result text
// ("" for success).
std::string on_small_stack(const std::function<std::string()>& work) {
    struct Job {
        const std::function<std::string()>* work;
        std::string result;
    } job{&work, "not run"};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t t;
    auto run = [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        j->result = (*j->work)();
        return nullptr;
    };
    if (pthread_create(&t, &attr, run, &job) != 0) return "cannot start thread";
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    return job.result;
}

// Encodes `rec` into a buffer, decodes it into `back`, and answers the
// encoded length (0 on failure).
template <class T>
u_int round_trip(bool_t (*routine)(XDR*, T*), T* rec, T* back, std::vector<char>& buf) {
    XDR x;
    xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_ENCODE);
    bool ok = routine(&x, rec);
    u_int len = xdr_getpos(&x);
    xdr_destroy(&x);
    if (!ok) return 0;
    xdrmem_create(&x, buf.data(), len, XDR_DECODE);
    ok = routine(&x, back);
    xdr_destroy(&x);
    return ok ? len : 0;
}

} // namespace

TEST(ListStack, LinkFirstListOf100000Nodes) {
    std::string r = on_small_stack([]() -> std::string {
        std::vector<text_ll> nodes(kNodes);
        for (int i = 0; i < kNodes; ++i) {
            std::snprintf(nodes[i].text, sizeof nodes[i].text, "line %d", i);
            nodes[i].next = i + 1 < kNodes ? &nodes[i + 1] : nullptr;
        }
        a_get_kzg_o rec{1, kNodes + 1, nodes.data()};
        a_get_kzg_o back{};
        std::vector<char> buf(8 + 4 * (kNodes + 1) + 104 * kNodes);
        u_int len = round_trip(xdr_a_get_kzg_o, &rec, &back, buf);
        if (len != buf.size()) return "round trip failed, length " + std::to_string(len);
        // Flags first, then the last node's line.
        if (std::strcmp(buf.data() + 8 + 4 * (kNodes + 1), "line 99999") != 0)
            return "last node's data is not first";
        int n = 0;
        for (text_ll* p = back.lines; p; p = p->next, ++n)
            if (std::strcmp(p->text, ("line " + std::to_string(n)).c_str()) != 0)
                return "node " + std::to_string(n) + " differs";
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_a_get_kzg_o), reinterpret_cast<char*>(&back));
        if (n != kNodes || back.lines) return "decoded " + std::to_string(n) + " nodes";
        return "";
    });
    EXPECT_EQ(r, "");
}

TEST(ListStack, DataFirstListOf100000Nodes) {
    std::string r = on_small_stack([]() -> std::string {
        std::vector<a_p_rec_ll> nodes(kNodes);
        for (int i = 0; i < kNodes; ++i) {
            nodes[i].rec = {};
            nodes[i].rec.faxid = i;
            nodes[i].next = i + 1 < kNodes ? &nodes[i + 1] : nullptr;
        }
        a_get_p_o rec{kNodes, nodes.data()};
        a_get_p_o back{};
        // count, then per node its flag and its 188 bytes, then the last flag.
        std::vector<char> buf(4 + (4 + 188) * kNodes + 4);
        u_int len = round_trip(xdr_a_get_p_o, &rec, &back, buf);
        if (len != buf.size()) return "round trip failed, length " + std::to_string(len);
        int n = 0;
        for (a_p_rec_ll* p = back.list; p; p = p->next, ++n)
            if (p->rec.faxid != n) return "node " + std::to_string(n) + " differs";
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_a_get_p_o), reinterpret_cast<char*>(&back));
        if (n != kNodes || back.list) return "decoded " + std::to_string(n) + " nodes";
        return "";
    });
    EXPECT_EQ(r, "");
}

TEST(ListStack, ListNestedInAListOf100000Users) {
    std::string r = on_small_stack([]() -> std::string {
        std::vector<str10_ll> users(kNodes);
        for (int i = 0; i < kNodes; ++i) {
            std::snprintf(users[i].id, sizeof users[i].id, "u%d", i);
            users[i].next = i + 1 < kNodes ? &users[i + 1] : nullptr;
        }
        o_verteiler_alpha second{}, first{};
        std::strcpy(first.alphaid, "alpha1");
        std::strcpy(second.alphaid, "alpha2");
        first.next = &second;
        second.users = users.data();
        o_make_verteiler_o rec{&first, 1};
        o_make_verteiler_o back{};
        std::vector<char> buf(8 * 1024 * 1024);
        if (round_trip(xdr_o_make_verteiler_o, &rec, &back, buf) == 0) return "round trip failed";
        if (!back.list || !back.list->next || back.list->users) return "servers differ";
        int n = 0;
        for (str10_ll* p = back.list->next->users; p; p = p->next)
            ++n;
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_o_make_verteiler_o),
                 reinterpret_cast<char*>(&back));
        if (n != kNodes || back.list) return "decoded " + std::to_string(n) + " users";
        return "";
    });
    EXPECT_EQ(r, "");
}
