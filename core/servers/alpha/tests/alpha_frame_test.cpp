// The alpha request frame: its procedure table and loop timing, and the
// real program on fixed ports and, for the *Portmapper* tests, with rpcbind.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/rpcsettings.h"
#include "frame.h"
#include "proto/alpha.h"
#include "alpha_env.h"
#include "sim/fullfields.h"
#include "sim/simproc.h"
#include "stdenv/srvreg.h"

namespace {

// A request body that holds fewer bytes than its record needs.
bool_t xdr_one_unit(XDR* xdrs, void*) {
    // The object pointer is ignored, which lets call() pass null for it. The body is this one
    // four-byte unit.
    int v = 7;
    return xdr_int(xdrs, &v);
}

// A list of one transferred set, as a well-formed request.
bool_t xdr_no_sets(XDR* xdrs, void*) {
    // A zeroed record gives every field a defined value, so the request is complete in form and
    // its contents are empty.
    a_g_dok_ll one{};
    return xdr_a_g_dok_ll(xdrs, &one);
}

// An older line report, as a well-formed request.
bool_t xdr_put_s_stat(XDR* xdrs, void*) {
    a_put_s_stat_i r{};
    return xdr_a_put_s_stat_i(xdrs, &r);
}

// A versioned union whose discriminant no arm accepts.
bool_t xdr_bad_version(XDR* xdrs, void*) {
    // The first 99 stands where the union's discriminant is read. The second follows as filler, so
    // the body does not end right after the discriminant and the refusal comes from the value.
    int v = 99;
    return xdr_int(xdrs, &v) && xdr_int(xdrs, &v);
}

// Sends one request and returns only its RPC status. The encoder brings its own data, so the
// argument pointer is null, and the reply goes through xdr_empty with no place to store a result.
// It shows whether a call was accepted, not what the procedure answered.
clnt_stat call(CLIENT* clnt, unsigned long proc, bool_t (*args)(XDR*, void*)) {
    timeval wait{10, 0};
    return clnt_call(clnt, proc, reinterpret_cast<xdrproc_t>(args), nullptr,
                     reinterpret_cast<xdrproc_t>(xdr_empty), nullptr, wait);
}

} // namespace

// The table is turned into a map from number to name and compared as a whole with the expected
// one; the lookup function is then tried on numbers with and without an entry.
TEST(AlphaFrame, TableHoldsExactlyTheAssignedNumbers) {
    // Each procedure by the number the protocol assigns it: a swap of two
    // procedures keeps the set of numbers but not these pairs.
    // clang-format off
    const std::map<unsigned long, std::string> want{
        {1, "a_exit_1"}, {3, "a_mk_dok_1"}, {4, "a_put_page_1"}, {5, "a_cp_dok_1"},
        {6, "a_del_dok_1"}, {7, "a_get_e_1"}, {8, "a_get_p_1"}, {9, "a_get_s_1"}, {10, "a_bif_1"},
        {11, "a_login_1"}, {12, "a_logout_1"}, {14, "a_get_page_1"}, {15, "a_del_page_1"},
        {16, "a_cp_page_1"}, {17, "a_get_e_rec_1"}, {18, "a_get_p_rec_1"}, {19, "a_get_s_rec_1"},
        {20, "a_get_inf_1"}, {21, "a_get_log_1"}, {22, "a_put_log_1"}, {23, "a_put_comment_1"},
        {24, "a_put_public_1"}, {25, "a_sende_1"}, {26, "a_get_tele_1"}, {27, "a_put_tele_1"},
        {28, "a_del_tele_1"}, {29, "a_search_tele_1"}, {30, "a_get_user_1"}, {31, "a_put_user_1"},
        {32, "a_get_system_userlist_1"}, {33, "a_get_groups_1"}, {34, "a_get_group_1"},
        {35, "a_get_o_user_1"}, {36, "a_cancel_s_1"}, {37, "a_restart_s_1"}, {38, "a_ins_page_1"},
        {39, "a_get_kzg_1"}, {40, "a_get_sig_1"}, {41, "a_put_sig_1"}, {42, "a_put_bif_1"},
        {43, "a_get_printer_ll_1"}, {44, "a_get_faxl_ll_1"}, {45, "a_get_faxl_1"},
        {46, "a_get_printer_1"}, {47, "a_get_frei_ll_1"}, {48, "a_put_scan_1"},
        {49, "a_del_user_1"}, {50, "a_put_o_user_1"}, {51, "a_check_cycle_1"}, {52, "a_forward_1"},
        {53, "a_print_dok_1"}, {54, "a_cha_s_rec_1"}, {55, "a_check_login_1"},
        {57, "a_str2zeit_1"}, {58, "a_get_logb_1"}, {59, "a_get_pageb_1"}, {60, "a_put_pageb_1"},
        {61, "a_get_sigb_1"}, {62, "a_put_sigb_1"}, {63, "a_put_tgroup_1"}, {64, "a_get_tgroup_1"},
        {65, "a_get_tgroup_ll_1"}, {66, "a_del_tgroup_1"}, {67, "a_put_tgroupl_1"},
        {68, "a_get_tgroupl_ll_1"}, {69, "a_del_tgroupl_1"}, {70, "a_cha_pw_1"},
        {71, "a_put_u_perm_1"}, {72, "a_get_logl_1"}, {73, "a_tra_str_1"}, {74, "a_get_config_1"},
        {75, "a_get_compat_1"}, {76, "a_exc_bif_1"}, {77, "a_put_tebu_1"}, {78, "a_get_tebu_1"},
        {79, "a_get_tebu_ll_1"}, {80, "a_del_tebu_1"}, {81, "a_put_tebul_1"},
        {82, "a_get_tebul_1"}, {83, "a_get_tebul_ll_1"}, {84, "a_del_tebul_1"}, {85, "a_get_eb_1"},
        {86, "a_get_pb_1"}, {87, "a_get_sb_1"}, {88, "a_fetch_result_1"}, {89, "a_get_tzenv_1"},
        {90, "a_query_tebu_1"}, {91, "a_check_perm_1"}, {92, "a_check_groupl_1"},
        {93, "a_get_tgroupl_llb_1"}, {94, "a_reload_dest_1"}, {95, "a_get_muser_addr_1"},
        {96, "a_get_muser_line_1"}, {97, "a_put_muser_1"}, {98, "a_del_muser_1"},
        {99, "a_get_muser_addr_ll_1"}, {100, "a_get_muser_line_ll_1"},
        {101, "a_get_system_userlistb_1"}, {102, "a_get_tebu_llb_1"}, {103, "a_get_printer_llb_1"},
        {104, "a_get_tgroup_llb_1"}, {105, "a_get_usrconf_1"}, {106, "a_put_usrconf_1"},
        {107, "a_del_usrconf_1"}, {108, "a_mult_login_1"}, {109, "a_apply_route_1"},
        {110, "a_get_reply_addr_1"}, {111, "a_lookup_tsi_1"}, {112, "a_get_usrconf_ll_1"},
        {113, "a_exc_status_1"}, {114, "a_subscribe_1"}, {115, "a_unsubscribe_1"},
        {117, "a_apply_route_new_1"}, {120, "a_put_gwuser_1"}, {121, "a_del_gwuser_1"},
        {124, "a_write_log_1"}, {126, "a_put_reply_addr_1"}, {127, "a_del_reply_addr_1"},
        {128, "a_get_reply_addr_ll_1"}, {129, "a_reload_srvconf_1"}, {130, "a_get_faxl_new_1"},
        {131, "a_get_route_new_ll_1"}, {132, "a_send_new_1"}, {133, "a_get_gwuser_ll_1"},
        {134, "a_get_gwuser_1"}, {135, "a_bif_new_1"}, {136, "a_cha_userid_1"},
        {137, "a_get_s_rec_new_1"}, {138, "a_cha_s_rec_new_1"}, {139, "a_get_s_rec_new_ll_1"},
        {140, "a_dump_job_list_1"}, {141, "a_get_e_rec_new_1"}, {142, "a_get_e_rec_new_ll_1"},
        {143, "a_del_usrconf_new_1"}, {144, "a_get_usrconf_new_1"}, {145, "a_put_usrconf_new_1"},
        {146, "a_get_usrconf_new_ll_1"}, {1000, "a_gamma_1"}, {1001, "a_a_log_1"},
        {1002, "a_get_jetzt_1"}, {1003, "a_zeitstring_1"}, {1004, "a_put_s_stat_1"},
        {1005, "a_put_board_1"}, {1006, "a_get_board_1"}, {1007, "a_get_boardl_1"},
        {1008, "a_get_nue_nr_1"}, {1009, "a_get_sendjob_ll_1"}, {1010, "a_put_s_stat_new_1"},
        {1011, "a_init_1"},
    };
    // clang-format on

    size_t count = 0;
    // The table's length comes back through the argument; the loop relies on it and not on an end
    // marker.
    const AlphaProcEntry* table = alpha_proc_table(&count);
    std::map<unsigned long, std::string> got;
    for (size_t i = 0; i < count; ++i) {
        // emplace keeps the first entry for a number and reports false for a second one. Without
        // this check a duplicate number would vanish in the map and the comparison below could
        // still succeed.
        EXPECT_TRUE(got.emplace(table[i].number, table[i].name).second)
            << "twice: " << table[i].number;
        EXPECT_NE(table[i].xdr_arg, nullptr);
        EXPECT_NE(table[i].xdr_res, nullptr);
    }
    // Map equality covers both numbers and names, so a missing, an additional or a renamed
    // procedure each fails here.
    EXPECT_EQ(got, want);
    // Number 2 is a gap between 1 and 3. Number 0, the null procedure, has no entry either,
    // although the running server answers it, as check_answers() shows.
    EXPECT_EQ(alpha_proc_entry(2), nullptr);
    EXPECT_EQ(alpha_proc_entry(0), nullptr);
    // This has to be an ASSERT because the next line reads through the pointer.
    ASSERT_NE(alpha_proc_entry(1001), nullptr);
    EXPECT_STREQ(alpha_proc_entry(1001)->name, "a_a_log_1");
    EXPECT_STREQ(alpha_proc_entry(132)->name, "a_send_new_1");
}

TEST(AlphaFrame, LoopWaitsAndDispatchTicks) {
    // The argument selects between two waits: five seconds for false, 50 ms (50000 microseconds)
    // for true.
    timeval idle = alpha_loop_wait(false);
    EXPECT_EQ(idle.tv_sec, 5);
    EXPECT_EQ(idle.tv_usec, 0);
    timeval busy = alpha_loop_wait(true);
    EXPECT_EQ(busy.tv_sec, 0);
    EXPECT_EQ(busy.tv_usec, 50000);

    // A pass after every fifth round that served requests, and on every
    // time-out, which also starts the count again.
    AlphaTick tick;
    // One character per served round: P where a pass is due, a dot otherwise. Twelve rounds give
    // passes at 5 and 10 and leave two rounds counted. The time-out must clear those two; if it
    // did not, the next five rounds would read "..P.." and not "....P".
    std::string passes;
    for (int i = 0; i < 12; ++i)
        passes += tick.served() ? 'P' : '.';
    EXPECT_EQ(passes, "....P....P..");
    EXPECT_TRUE(tick.timed_out());
    passes.clear();
    for (int i = 0; i < 5; ++i)
        passes += tick.served() ? 'P' : '.';
    EXPECT_EQ(passes, "....P");
}

namespace {

// Runs the real alpha with its companion servers in a fresh directory tree and under a program
// number shifted by an offset. A test works in one of two modes: through the port mapper, or on
// fixed ports after use_fixed_port(). The usual order is use_fixed_port() if wanted,
// start_lambda(), start_alpha(), then wait_alpha_registered() before the first call. The helpers
// choose their way by whether base is above zero.
class AlphaServer : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = sim::make_temp_dir();
        ASSERT_FALSE(dir.empty());
        alphatest::prepare_root(dir);
        offset = sim::private_offset();
        prognum = ALPHA_PROG_BASE + offset;
        // This list is handed to each server as it starts, so later additions reach only servers
        // started after them.
        env = {"FAXROOT=" + dir,         "QUORIXRPCOFFSET=" + std::to_string(offset),
               "LAMBDAHOST=127.0.0.1",   "ALPHAHOST=127.0.0.1",
               "OMEGAHOST=127.0.0.1",    "LOCALHOST=127.0.0.1",
               "LOCALHOSTNAME=alphahost"};
        // The test process needs the same offset as the servers, because its own client calls name
        // the bare ALPHA_PROG_BASE.
        setenv("QUORIXRPCOFFSET", std::to_string(offset).c_str(), 1);
        // use_fixed_port() sets this variable in the test process and TearDown leaves it there. An
        // earlier fixed-port test in the same process would otherwise carry its port into a port
        // mapper test.
        unsetenv("QUORIXRPCPORT");
        alphatest::put_env(env);
        unsetenv("RPCTRANSPORT");
        // A port mapper that outlives test runs may still hold entries of an
        // earlier process with this number; they would point at dead ports.
        forget_programs();
    }
    void TearDown() override {
        // The reverse of the start order: alpha goes before the servers it depends on. Tests that
        // start only some of them, or none, pass through here too.
        for (auto* p : {&second, &alpha, &omega, &nue, &lambda})
            p->stop();
        // The entries go once their servers have stopped, and the tree goes last, since the
        // servers run with their working directories inside it.
        forget_programs();
        sim::remove_tree(dir);
    }
    // Deletes version 1 of the four programs at this test's offset. The results are ignored, so an
    // entry that does not exist fails nothing.
    void forget_programs() {
        for (long prog : {ALPHA_PROG_BASE, LAMBDA_PROG_BASE, NUE_PROG_BASE, OMEGA_PROG_BASE})
            sim::run({"rpcinfo", "-d", std::to_string(prog + offset), "1"});
    }
    // Switches the fixture to fixed ports. It must run before any server starts: the port goes
    // into env for the servers and into the process environment for the test's own clients. Alpha
    // takes base itself and the others take base plus 3, 4 and 5, so a base of 20000 puts lambda
    // on 20003, nue on 20004 and omega on 20005.
    void use_fixed_port() {
        base = sim::free_port_base();
        ASSERT_GT(base, 0);
        env.push_back("QUORIXRPCPORT=" + std::to_string(base));
        setenv("QUORIXRPCPORT", std::to_string(base).c_str(), 1);
    }
    // The test lambda, and nue and omega, which alpha needs to start.
    void start_lambda() {
        // The test lambda is given the records file as its argument. Tests read that file later to
        // see what alpha reported. Each server is waited for before the next one starts.
        lambda = sim::start({QX_TESTLAMBDA, dir + "/records"}, env, dir, "testlambda");
        wait_server(LAMBDA_PROG_BASE, 3, lambda);
        nue = sim::start({dir + "/nue/nue"}, env, dir + "/nue", "nue");
        wait_server(NUE_PROG_BASE, 4, nue);
        omega = sim::start({dir + "/omega/omega"}, env, dir + "/omega", "omega");
        wait_server(OMEGA_PROG_BASE, 5, omega);
        alphatest::Installation inst;
        // Only the port base is filled in here; it stays -1 when the port mapper is used.
        inst.base = base;
        ASSERT_TRUE(inst.list_alpha());
    }
    // On fixed ports an open TCP port is enough and prog_base plays no part. Through the port
    // mapper the port is not known in advance, so the null call is repeated by program number and
    // port_offset plays no part. On failure the server's error output is shown.
    void wait_server(long prog_base, int port_offset, const sim::Proc& p) {
        if (base > 0) {
            ASSERT_TRUE(sim::wait_for_tcp(base + port_offset, alphatest::kStartSeconds)) << p.err();
        } else {
            ASSERT_TRUE(sim::wait_for([&] { return answers(prog_base + offset); },
                                      alphatest::kStartSeconds))
                << p.err();
        }
    }
    // The caller decides whether the process is kept as alpha or as second. Both run the same
    // program in the same directory, which is why a second instance could touch the first one's
    // files.
    sim::Proc start_alpha(const std::string& tag) {
        return sim::start({dir + "/alpha/alpha"}, env, dir + "/alpha", tag);
    }
    // Polls the lambda's records for alpha's registration. Since the first alpha has already left
    // this line there, it says nothing about a second one; tests wait for that one's exit instead.
    void wait_alpha_registered() {
        ASSERT_TRUE(sim::wait_for(
            [&] {
                return sim::read_file(dir + "/records").find("regserver|alpha|1\n") !=
                       std::string::npos;
            },
            alphatest::kStartSeconds))
            << alpha.err();
    }
    // The null call: through the port mapper with rpcinfo, or, on a fixed
    // port, straight to the port as the system's clients go (rpcinfo asks the
    // port mapper even when it is given the port).
    std::string ping(const char* transport) {
        if (base <= 0) {
            return sim::run({"rpcinfo", "-T", transport, "127.0.0.1", std::to_string(prognum), "1"})
                .second;
        }
        // The bare base number is passed, without the offset that prognum includes.
        CLIENT* clnt = qx_clnt_create_on("127.0.0.1", ALPHA_PROG_BASE, 1, transport);
        if (clnt == nullptr) return clnt_spcreateerror("127.0.0.1");
        clnt_stat st = call(clnt, NULLPROC, xdr_empty);
        // A success is turned into the line rpcinfo prints, so tests compare with ready() in both
        // modes. A failure returns the error text, which then appears in the failed comparison.
        std::string text = st == RPC_SUCCESS ? ready() : clnt_sperror(clnt, "127.0.0.1");
        qx_clnt_destroy(clnt);
        return text;
    }
    std::string ready() {
        // Must equal rpcinfo's output to the character, including the newline, because ping()
        // returns that output unchanged when the port mapper is used.
        return "program " + std::to_string(prognum) + " version 1 ready and waiting\n";
    }
    // Through the port mapper, the null call answers on both transports (a
    // listed program is not enough: only one transport may be entered yet).
    bool answers(long prog) {
        // One failing transport makes the whole answer false. The caller polls, so this only means
        // "not yet".
        for (const char* t : {"tcp", "udp"})
            if (sim::run({"rpcinfo", "-T", t, "127.0.0.1", std::to_string(prog), "1"}).first != 0)
                return false;
        return true;
    }
    // The port mapper's lines for a program: "<proto> <port>" each.
    std::set<std::string> portmap_entries(long prog) {
        // A set drops repeated lines and sorts the rest, so a tcp entry comes before a udp entry.
        // Tests rely on that order.
        std::set<std::string> out;
        std::string text = sim::run({"rpcinfo", "-p", "127.0.0.1"}).second;
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            // The last line may lack a newline; it then runs to the end of the text, and the step
            // past it ends the loop.
            if (end == std::string::npos) end = text.size();
            char proto[16] = {};
            long p = 0, v = 0;
            int port = 0;
            // All four fields must convert, which drops the heading line, whose first word is no
            // number. A line such as "100000 2 tcp 111 portmapper" would give "tcp 111" for
            // program 100000; the name after the port is not read. The width 15 leaves room in
            // proto for the terminating null.
            if (std::sscanf(text.substr(pos, end - pos).c_str(), "%ld %ld %15s %d", &p, &v, proto,
                            &port) == 4 &&
                p == prog)
                out.insert(std::string(proto) + " " + std::to_string(port));
            pos = end + 1;
        }
        return out;
    }
    // Unknown, unavailable and undecodable calls over one transport.
    void check_answers(const char* transport) {
        CLIENT* clnt = qx_clnt_create_on("127.0.0.1", ALPHA_PROG_BASE, 1, transport);
        ASSERT_NE(clnt, nullptr) << clnt_spcreateerror(transport);
        EXPECT_EQ(call(clnt, NULLPROC, xdr_empty), RPC_SUCCESS);
        // 2, 13 and 116 are gaps inside the assigned range and 2000 lies beyond its end, so both
        // kinds of unknown number are tried.
        for (unsigned long unknown : {2ul, 13ul, 116ul, 2000ul}) {
            clnt_stat st = call(clnt, unknown, xdr_empty);
            EXPECT_EQ(st, RPC_PROCUNAVAIL) << transport << " " << unknown;
        }
        EXPECT_STREQ(clnt_sperrno(call(clnt, 2, xdr_empty)), "RPC: Procedure unavailable");
        // A transfer set without a name is decoded and answered (false).
        EXPECT_EQ(call(clnt, 1000, xdr_no_sets), RPC_SUCCESS) << transport;
        // A line's report for no job is decoded and answered (false).
        EXPECT_EQ(call(clnt, 1004, xdr_put_s_stat), RPC_SUCCESS) << transport;
        // A page of 2 MB in one request arrives whole (TCP), is decoded
        // with the record's own routine and served.
        if (std::strcmp(transport, "tcp") == 0) {
            // 2 MB is far beyond what a UDP datagram can carry (under 64 KB), hence the TCP
            // condition.
            std::vector<char> page(2 * 1024 * 1024, 'p');
            a_put_page_i big{};
            std::strcpy(big.userid, "hans");
            big.faxid = 12;
            big.page = 1;
            big.data.page_dat_len = static_cast<u_int>(page.size());
            // The record only borrows the vector's memory, so page must outlive the call below.
            big.data.page_dat_val = page.data();
            // Twice the wait that call() allows, for the much larger request.
            timeval wait{20, 0};
            EXPECT_EQ(clnt_call(clnt, 4, reinterpret_cast<xdrproc_t>(xdr_a_put_page_i),
                                reinterpret_cast<caddr_t>(&big),
                                reinterpret_cast<xdrproc_t>(xdr_empty), nullptr, wait),
                      RPC_SUCCESS);
        }
        // Truncated and badly versioned arguments do not decode, also when a
        // longer request filled the server's datagram buffer just before.
        EXPECT_EQ(call(clnt, 1000, xdr_no_sets), RPC_SUCCESS) << transport;
        // The body is four bytes long. On UDP, decoding has to stop at the length just received;
        // reading on into what the previous request left in the buffer could make this one look
        // complete.
        EXPECT_EQ(call(clnt, 1000, xdr_one_unit), RPC_CANTDECODEARGS) << transport;
        EXPECT_EQ(call(clnt, 132, xdr_bad_version), RPC_CANTDECODEARGS) << transport;
        // The server goes on serving after all of these.
        EXPECT_EQ(call(clnt, NULLPROC, xdr_empty), RPC_SUCCESS);
        qx_clnt_destroy(clnt);
    }

    std::string dir;
    long offset = 0;
    long prognum = 0;
    // Above zero it is the first of the fixed ports; -1 means the servers are found through the
    // port mapper.
    int base = -1;
    bool portmapped = false;
    std::vector<std::string> env;
    sim::Proc lambda, nue, omega, alpha, second;
};

} // namespace

TEST_F(AlphaServer, FixedPortServesTcpAndUdp) {
    use_fixed_port();
    start_lambda();
    alpha = start_alpha("alpha");
    wait_alpha_registered();
    EXPECT_EQ(ping("tcp"), ready());
    EXPECT_EQ(ping("udp"), ready());
    check_answers("tcp");
    check_answers("udp");

    std::string sockets = sim::run({"ss", "-ltnu"}).second;
    // The colon and the trailing space keep the match to the whole port number: ":3000 " is found
    // neither in ":30003 " nor in ":13000 ".
    std::string port = ":" + std::to_string(base) + " ";
    EXPECT_NE(sockets.find("tcp   LISTEN"), std::string::npos) << sockets;
    size_t tcp_line = sockets.find(port);
    ASSERT_NE(tcp_line, std::string::npos) << sockets;
    // The listing covers both TCP and UDP, so a port served on both appears twice. Searching from
    // one character past the first hit finds the second.
    EXPECT_NE(sockets.find(port, tcp_line + 1), std::string::npos) << "one transport only\n"
                                                                   << sockets;
    EXPECT_NE(alpha.err().find("Port = " + std::to_string(base) + "\n"), std::string::npos);
    EXPECT_NE(sim::read_file(dir + "/records").find("log|alpha|0|2|1|15|$log_begin_log:\n"),
              std::string::npos);
}

TEST_F(AlphaServer, ClientLeavingBeforeItsRepliesDoesNotEndTheServer) {
    use_fixed_port();
    start_lambda();
    alpha = start_alpha("alpha");
    wait_alpha_registered();
    // Many null calls in one go, then the connection closes unread: the
    // server's later replies meet a reset connection.
    std::string burst;
    // Each call gets its own transaction id. At 44 bytes a call, the 500 make a burst of 22000
    // bytes.
    for (uint32_t xid = 1; xid <= 500; ++xid) {
        // A hand-built RPC call. The first word is the record mark: the top bit says last fragment
        // and 0x28 is the length, 40 bytes for the ten words that follow. Then come the id, 0 for
        // a call, RPC version 2, the program, its version 1 and procedure 0. The last four zeros
        // are an empty credential and an empty verifier. A word added or removed must also change
        // the length in the mark.
        uint32_t words[] = {0x80000028u, xid, 0, 2, static_cast<uint32_t>(prognum), 1, 0,
                            0,           0,   0, 0};
        for (uint32_t w : words) {
            // RPC sends its words in network byte order.
            uint32_t be = htonl(w);
            burst.append(reinterpret_cast<char*>(&be), 4);
        }
    }
    for (int round = 0; round < 5; ++round) {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(base));
        ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
        // MSG_NOSIGNAL turns a broken connection into a failed assertion; without it SIGPIPE would
        // end the test process. The size check makes sure the whole burst was handed over.
        ASSERT_EQ(send(s, burst.data(), burst.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(burst.size()));
        close(s);
    }
    // Gives the server time to reach the broken connections. Without the pause the next check
    // could see it running merely because it had not got that far.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(alpha.running()) << alpha.err();
    EXPECT_EQ(ping("tcp"), ready());
}

TEST_F(AlphaServer, FixedPortSecondInstanceLeavesTheFirstServing) {
    use_fixed_port();
    start_lambda();
    alpha = start_alpha("alpha");
    wait_alpha_registered();
    // Read before the second instance starts, so that anything it changes shows up in the
    // comparison below.
    std::string log_before = sim::read_file(dir + "/alpha/logbuch");
    second = start_alpha("second");
    EXPECT_EQ(second.wait_exit(20), 1);
    EXPECT_NE(second.err().find("alpha server already running"), std::string::npos)
        << second.err();
    EXPECT_TRUE(alpha.running());
    // The second one left the first one's files alone.
    EXPECT_NE(sim::read_file(dir + "/alpha/server.sta").find("running"), std::string::npos);
    EXPECT_EQ(access((dir + "/alpha/logbuch.old").c_str(), F_OK), -1);
    // Only the beginning is compared, because the first server is still running and may have added
    // lines.
    EXPECT_EQ(sim::read_file(dir + "/alpha/logbuch").substr(0, log_before.size()), log_before);
    EXPECT_EQ(ping("tcp"), ready());
    EXPECT_EQ(ping("udp"), ready());
}

// No companion server is started here; alpha must give up by itself with status 1 within the 20
// seconds.
TEST_F(AlphaServer, WithoutLambdaTheServerEnds) {
    use_fixed_port();
    alpha = start_alpha("alpha");
    EXPECT_EQ(alpha.wait_exit(20), 1);
    EXPECT_NE(alpha.err().find("cannot contact lambda!!!\n"), std::string::npos) << alpha.err();
}

TEST_F(AlphaServer, AnyOptionPrintsUsage) {
    for (const char* option : {"-?", "-x"}) {
        // Runs the built program directly, not the copy under dir. No other server is up, so the
        // usage text must not depend on one.
        auto [rc, text] = sim::run({QX_ALPHA, option});
        EXPECT_EQ(rc, 1);
        // regex_match must cover the whole output, and a dot does not match a newline, so nothing
        // may stand before or after these two lines.
        EXPECT_TRUE(std::regex_match(
            text, std::regex(std::string("usage: ") + QX_ALPHA + "\n   BUILD: .*; DATE: .*\n")))
            << text;
    }
}

TEST_F(AlphaServer, PortmapperListsTcpAndUdp) {
    portmapped = true;
    start_lambda();
    alpha = start_alpha("alpha");
    wait_alpha_registered();
    std::set<std::string> entries = portmap_entries(prognum);
    // The size is asserted first because the next two lines read the first and last element, which
    // an empty set does not have.
    ASSERT_EQ(entries.size(), 2u) << alpha.err();
    // rfind with position 0 tests for a prefix. As the set is sorted, the first entry must be the
    // tcp one and the last the udp one.
    EXPECT_EQ(entries.begin()->rfind("tcp ", 0), 0u);
    EXPECT_EQ(entries.rbegin()->rfind("udp ", 0), 0u);
    EXPECT_EQ(ping("tcp"), ready());
    EXPECT_EQ(ping("udp"), ready());
    check_answers("tcp");
    check_answers("udp");

    // A second instance finds the first answering and leaves its entries.
    second = start_alpha("second");
    EXPECT_EQ(second.wait_exit(20), 1);
    EXPECT_NE(second.err().find("alpha server already running"), std::string::npos) << second.err();
    // The ports are compared as well, so entries removed and made anew for other ports would fail
    // too.
    EXPECT_EQ(portmap_entries(prognum), entries);
    EXPECT_EQ(ping("tcp"), ready());
}

TEST_F(AlphaServer, PortmapperHoldsTheFixedPorts) {
    portmapped = true;
    use_fixed_port();
    start_lambda();
    alpha = start_alpha("alpha");
    wait_alpha_registered();
    // Both transports share one port number: with base 20000 the set is "tcp 20000" and "udp
    // 20000".
    std::set<std::string> want = {"tcp " + std::to_string(base), "udp " + std::to_string(base)};
    EXPECT_EQ(portmap_entries(prognum), want);
    // rpcinfo is called directly here because ping() goes straight to the port once base is set
    // and would not show that the port mapper leads to the server.
    for (const char* transport : {"tcp", "udp"}) {
        auto [rc, text] =
            sim::run({"rpcinfo", "-T", transport, "127.0.0.1", std::to_string(prognum), "1"});
        EXPECT_EQ(text, ready()) << transport;
    }

    second = start_alpha("second");
    EXPECT_EQ(second.wait_exit(20), 1);
    EXPECT_EQ(portmap_entries(prognum), want);
    // Asked again after the second instance has gone: its exit must not have taken the first one's
    // entries along.
    auto [rc, text] = sim::run({"rpcinfo", "-T", "tcp", "127.0.0.1", std::to_string(prognum), "1"});
    EXPECT_EQ(text, ready());
    EXPECT_TRUE(alpha.running());
}

// Every procedure with every fixed text field full to its last unit: alpha
// answers each and stays up.
TEST_F(AlphaServer, EveryProcedureTakesFullTextFields) {
    use_fixed_port();
    start_lambda();
    alpha = start_alpha("alpha");
    wait_alpha_registered();
    CLIENT* c = qx_clnt_create_on("127.0.0.1", ALPHA_PROG_BASE, 1, "tcp");
    ASSERT_NE(c, nullptr);
    // All but a_exit, which would end the server.
    std::vector<unsigned long> numbers = sim::procedure_numbers(2, 140, {});
    // The high numbers are added separately, since nothing is assigned between 146 and 1000.
    for (unsigned long n = 1000; n <= 1010; ++n)
        numbers.push_back(n);
    EXPECT_TRUE(sim::call_with_full_fields(c, numbers).empty()) << alpha.err();
    qx_clnt_destroy(c);
}
