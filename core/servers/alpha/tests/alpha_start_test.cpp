// alpha's real start against lambda, nue and omega: start and stop, the
// omega checks, the store conversion, the omega outage, the procedure log,
// the repair of interrupted jobs, new-item flags and the internal
// procedures; and the store's file names.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <chrono>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "alpha_env.h"
#include "sim/netns.h"
#include "base/qxutil.h"
#include "base/timetext.h"
#include "datlib/metastr.h"
#include "datlib/dat_file.h"
#include "datlib/dat_start.h"
#include "proto/alpha.h"
#include "server.h"
#include "stdenv/dbopen.h"
#include "stdenv/srvreg.h"

namespace {

using alphatest::write_file;

using alphatest::with_tables;

bool put_adm(const char* name, const char* value) {
    return put_usrconf("FAXADM", name, value) == 0;
}

void send_row(long faxid, int errstat, long nextzeit) {
    FileDes* f = SendFd;
    PreVals(f);
    s_long(f, "FAXID", 1, faxid);
    s_str(f, "USERID", 1, "u1");
    s_int(f, "ERRSTAT", 1, errstat);
    s_long(f, "NEXTZEIT", 1, nextzeit);
    s_int(f, "NETTYPE", 1, 1);
    s_Char(f, "READY", 1, 'N');
    WriteKey(f);
}

using alphatest::count_of;

class AlphaStart : public ::testing::Test {
  protected:
    alphatest::Installation inst;
    sim::Proc alpha;
    CLIENT* clnt = nullptr;
    pid_t fake = 0;

    void TearDown() override {
        if (clnt) qx_clnt_destroy(clnt);
        alpha.stop();
        if (fake > 0) {
            kill(fake, SIGKILL);
            waitpid(fake, nullptr, 0);
        }
        inst.teardown();
    }
    std::string dir() const { return inst.root + "/alpha"; }
    std::string logbuch() const { return sim::read_file(dir() + "/logbuch"); }
    std::string status() const { return sim::read_file(dir() + "/server.sta"); }
    std::string records() const { return sim::read_file(inst.root + "/records"); }

    void launch() { alpha = sim::start({dir() + "/alpha"}, inst.env, dir(), "alpha"); }
    void start_alpha() {
        launch();
        ASSERT_TRUE(sim::wait_for(
            [&] { return logbuch().find("registered at lambda") != std::string::npos; },
            alphatest::kStartSeconds))
            << alpha.err() << logbuch();
        ASSERT_TRUE(sim::wait_for_tcp(inst.base, 10));
        clnt = qx_clnt_create("127.0.0.1", ALPHA_PROG_BASE, 1);
        ASSERT_NE(clnt, nullptr);
    }
    void exit_alpha() {
        ASSERT_NE(a_exit_1(nullptr, clnt), nullptr);
        EXPECT_EQ(alpha.wait_exit(20), 0) << alpha.err();
    }
    // A stand-in omega that answers only its compatibility range.
    void start_fake_omega(int low, int high) {
        fflush(nullptr);
        fake = fork();
        if (fake == 0) {
            static compat_o range;
            range.low = low;
            range.high = high;
            auto dispatch = [](svc_req* rq, SVCXPRT* xprt) {
                svc_getargs(xprt, reinterpret_cast<xdrproc_t>(xdr_empty), nullptr);
                if (rq->rq_proc == 71)
                    svc_sendreply(xprt, reinterpret_cast<xdrproc_t>(xdr_compat_o),
                                  reinterpret_cast<char*>(&range));
                else if (rq->rq_proc == NULLPROC)
                    svc_sendreply(xprt, reinterpret_cast<xdrproc_t>(xdr_empty), nullptr);
                else
                    svcerr_noproc(xprt);
            };
            RegisterServer(static_cast<unsigned long>(rpc_prog_nr(OMEGA_PROG_BASE)), 1, 5,
                           dispatch);
            svc_run();
            _exit(0);
        }
        ASSERT_TRUE(sim::wait_for_tcp(inst.base + 5, 10));
    }
};

TEST_F(AlphaStart, StartsRegistersAndStopsOnRequest) {
    ASSERT_TRUE(inst.start_all(true));
    start_alpha();
    EXPECT_NE(status().find("running"), std::string::npos) << status();
    EXPECT_NE(records().find("regserver|alpha|1"), std::string::npos);
    std::string log = logbuch();
    for (const char* line :
         {"alpha server started", "alpha server compatibility range: 1, 13",
          "initialize CONFIG data base", "analyse_bucket : ok", "connected to omega server",
          "emergency user: quorix", "resync_errstat : 0 entries corrected",
          "default dispatch limit: 50", "LOGGING ON", "no pending send jobs waiting"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    compat_o* c = a_get_compat_1(nullptr, clnt);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->low, 1);
    EXPECT_EQ(c->high, 13);
    exit_alpha();
    EXPECT_NE(status().find("stopped"), std::string::npos) << status();
    log = logbuch();
    EXPECT_NE(log.find("a_exit"), std::string::npos);
    EXPECT_NE(log.find("server halted"), std::string::npos);
}

TEST_F(AlphaStart, ExitAndRunLevelOnlyForTrustedCallers) {
    std::string outside = sim::outside_address();
    if (outside.empty()) GTEST_SKIP() << "no address besides the loopback";
    ASSERT_TRUE(inst.start_all(true));
    start_alpha();
    CLIENT* far = qx_clnt_create(outside.c_str(), ALPHA_PROG_BASE, 1);
    ASSERT_NE(far, nullptr);
    ASSERT_NE(a_exit_1(nullptr, far), nullptr);
    a_init_i level{};
    level.vers = 0;
    level.a_init_i_u.v0.runlevel = 1;
    short* r = a_init_1(&level, far);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(*r, 30);
    char line[] = "from far away";
    zeile z{static_cast<u_int>(strlen(line)), line};
    bool_t* logged = a_a_log_1(&z, far);
    ASSERT_NE(logged, nullptr);
    EXPECT_FALSE(*logged);
    qx_clnt_destroy(far);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(alpha.running());
    EXPECT_NE(logbuch().find("a_exit : caller " + outside + " not allowed"), std::string::npos)
        << logbuch();
    EXPECT_EQ(logbuch().find("from far away"), std::string::npos);
    exit_alpha();
}

// The log switch, the drawing of nue numbers and the time text answer only
// the installation's hosts; a refused time text carries nothing of an
// earlier answer.
TEST_F(AlphaStart, UtilityProceduresFromAnUntrustedHost) {
    ASSERT_TRUE(inst.start_all(true));
    sim::NetNs far(inst.base, 0);
    if (!far.ok) GTEST_SKIP() << "no network namespace (needs root and ip netns)";
    start_alpha();
    int when = 86400 * 365;
    char* here = a_zeitstring_1(&when, clnt);
    ASSERT_NE(here, nullptr);
    ASSERT_GT(strlen(here), 10u);
    std::string host = far.host_ip;
    std::string answers = far.in([&] {
        CLIENT* c = qx_clnt_create(host.c_str(), ALPHA_PROG_BASE, 1);
        if (c == nullptr) return std::string("<no client>");
        std::string out;
        bool_t off = FALSE;
        short* logged = a_write_log_1(&off, c);
        out += logged ? std::to_string(*logged) : "<none>";
        a_query_tebu_i q{};
        strcpy(q.alphaid, "alphahost");
        strcpy(q.userid, "u1");
        strcpy(q.tbuchid, "common");
        int* id = a_query_tebu_1(&q, c);
        out += "," + (id ? std::to_string(*id) : std::string("<none>"));
        int t = 86400;
        char* text = a_zeitstring_1(&t, c);
        std::string bytes;
        for (int i = 0; text != nullptr && i < 21; i++)
            bytes += text[i] == '\0' ? '0' : 'x';
        out += "," + bytes;
        qx_clnt_destroy(c);
        return out;
    });
    EXPECT_EQ(answers, "30,-1," + std::string(21, '0'));
    std::string log = logbuch();
    for (const char* p : {"a_write_log", "a_query_tebu", "a_zeitstring"})
        EXPECT_NE(log.find(std::string(p) + " : caller " + far.ns_ip + " not allowed"),
                  std::string::npos)
            << p;
    EXPECT_EQ(log.find("LOGGING OFF", log.find("a_write_log : caller")), std::string::npos);
    exit_alpha();
}

// Ranges that leave out 5, from above and from below.
TEST_F(AlphaStart, IncompatibleOmegaStopsTheStart) {
    ASSERT_TRUE(inst.setup(true));
    ASSERT_TRUE(inst.start_nue());
    for (auto [low, high] : {std::pair{6, 9}, std::pair{1, 4}}) {
        start_fake_omega(low, high);
        launch();
        EXPECT_EQ(alpha.wait_exit(30), 0) << alpha.err();
        EXPECT_NE(logbuch().find("incompatible omega server"), std::string::npos) << logbuch();
        std::string report = "$a_omega_incompatible:: 5, $a_available_compat: [" +
                             std::to_string(low) + "," + std::to_string(high) + "]";
        EXPECT_NE(records().find(report), std::string::npos) << records();
        EXPECT_NE(status().find("stopped"), std::string::npos);
        kill(fake, SIGKILL);
        waitpid(fake, nullptr, 0);
        fake = 0;
    }
}

TEST_F(AlphaStart, OmegaThatDoesNotListThisHostAsLocalStopsTheStart) {
    ASSERT_TRUE(inst.setup(true) && inst.start_nue() && inst.start_omega());
    ASSERT_TRUE(inst.list_alpha("tcp"));
    launch();
    EXPECT_EQ(alpha.wait_exit(30), 0) << alpha.err();
    EXPECT_NE(logbuch().find("alpha must be local to its omega server!"), std::string::npos);
    EXPECT_NE(records().find("$a_alpha_not_local:"), std::string::npos);
}

TEST_F(AlphaStart, LooseStoreIsConvertedWithHardLinks) {
    ASSERT_TRUE(inst.start_all(true));
    std::string d = dir();
    write_file(d + "/s/1f.inf", "page list");
    write_file(d + "/s/1f.1a", "page");
    write_file(d + "/s/readme", "not a document");
    mkdir((d + "/s.old").c_str(), 0755); // an earlier conversion's tree
    ASSERT_EQ(with_tables(d, [] { return put_adm("DIRBUCKETS", "16"); }), 0);
    struct stat before;
    ASSERT_EQ(stat((d + "/s/1f.inf").c_str(), &before), 0);
    start_alpha();
    struct stat after, kept;
    ASSERT_EQ(stat((d + "/s/f/1f.inf").c_str(), &after), 0) << logbuch();
    ASSERT_EQ(stat((d + "/s.old1/1f.inf").c_str(), &kept), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(kept.st_ino, before.st_ino);
    EXPECT_EQ(sim::read_file(d + "/s/f/1f.1a"), "page");
    EXPECT_EQ(sim::read_file(d + "/s_errordir/readme"), "not a document");
    struct stat st;
    EXPECT_EQ(stat((d + "/s/0").c_str(), &st), 0);
    EXPECT_NE(stat((d + "/s/10").c_str(), &st), 0);
    EXPECT_EQ(sim::read_file(d + "/DIRBUCKET.cfg").rfind("16 ", 0), 0u);
    EXPECT_NE(logbuch().find("$a_convert.illegal_filename: s/readme"), std::string::npos);
    exit_alpha();
    // The request is done once the store is converted.
    EXPECT_EQ(with_tables(d,
                          [] {
                              char c[81];
                              return get_usrconf("FAXADM", "DIRBUCKETS", c) == 25;
                          }),
              0);
}

TEST_F(AlphaStart, UnexpectedBucketFailsTheStoreCheck) {
    ASSERT_TRUE(inst.start_all(true));
    std::string d = dir();
    write_file(d + "/DIRBUCKET.cfg", "16 s\n0 e\n0 p\n1 (sig+scratch)\n");
    for (int b = 0; b <= 16; b++) {
        char name[8];
        snprintf(name, sizeof name, "%x", b);
        mkdir((d + "/s/" + name).c_str(), 0700);
    }
    launch();
    EXPECT_EQ(alpha.wait_exit(30), 1);
    EXPECT_NE(logbuch().find("check_subdir: s/10 unexpected direrctory found"), std::string::npos)
        << logbuch();
    EXPECT_NE(logbuch().find("analyse_bucket : error 32"), std::string::npos);
}

std::string config_of(CLIENT* c, const char* name, short type) {
    a_get_config_i q{};
    snprintf(q.name, sizeof q.name, "%s", name);
    q.rq_type = type;
    char* r = a_get_config_1(&q, c);
    return r ? std::string(r) : std::string("<no answer>");
}

TEST_F(AlphaStart, ConfigurationCacheAndOmegaOutage) {
    ASSERT_TRUE(inst.start_all(true));
    ASSERT_TRUE(inst.put_config("TESTKEY", "hello"));
    start_alpha();
    std::string omega_log = inst.root + "/omega/logbuch";
    size_t asked = count_of(sim::read_file(omega_log), "o_get_config (TESTKEY)");
    EXPECT_EQ(config_of(clnt, "TESTKEY", 0), "hello");
    EXPECT_EQ(config_of(clnt, "TESTKEY", 0), "hello");
    EXPECT_EQ(config_of(clnt, "TESTKEY", 0), "hello");
    EXPECT_EQ(count_of(sim::read_file(omega_log), "o_get_config (TESTKEY)"), asked + 1);
    EXPECT_EQ(config_of(clnt, "TESTKEY", 2), "hello");
    EXPECT_EQ(count_of(sim::read_file(omega_log), "o_get_config (TESTKEY)"), asked + 2);

    inst.stop_omega();
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(config_of(clnt, "TESTKEY", 1), "");
    std::string log = logbuch();
    EXPECT_NE(log.find("no omega connection, "), std::string::npos) << log;
    EXPECT_NE(log.find("$still_not_responding: : OMEGA@127.0.0.1"), std::string::npos);
    // The cached value is still served.
    EXPECT_EQ(config_of(clnt, "TESTKEY", 0), "hello");
    short color = 0;
    a_get_board_o* b = a_get_board_1(&color, clnt);
    ASSERT_NE(b, nullptr);
    int notices = 0;
    for (a_board_entry* e = b->list; e; e = e->next)
        if (strcmp(e->msg, "$a_no_omega_connection:") == 0 && strcmp(e->id, "FAXADM") == 0)
            notices++;
    EXPECT_EQ(notices, 1);

    ASSERT_TRUE(inst.start_omega());
    EXPECT_TRUE(sim::wait_for([&] { return config_of(clnt, "TESTKEY", 1) == "hello"; }, 30));
    EXPECT_NE(logbuch().find("$again_responding:: OMEGA@127.0.0.1"), std::string::npos);
    EXPECT_NE(records().find("$again_responding:: OMEGA@127.0.0.1"), std::string::npos);
    exit_alpha();
}

TEST_F(AlphaStart, ProcedureLogRollsOverAndKeepsRecentLines) {
    ASSERT_TRUE(inst.start_all(true));
    ASSERT_EQ(with_tables(dir(), [] { return put_adm("MAXLOGSIZE", "500"); }), 0);
    start_alpha();
    EXPECT_NE(logbuch().find("new maxlogsize: 10000"), std::string::npos);
    std::string text(150, 'x');
    for (int i = 0; i < 120; i++) {
        std::string line = "line " + std::to_string(i) + " " + text;
        zeile z;
        z.zeile_len = 80;
        z.zeile_val = line.data();
        ASSERT_NE(a_a_log_1(&z, clnt), nullptr)
            << clnt_sperror(clnt, "a_a_log") << alpha.err() << alpha.out();
    }
    std::string old = sim::read_file(dir() + "/logbuch.old");
    EXPECT_NE(old.find("moving logbuch.."), std::string::npos);
    EXPECT_GT(old.size(), 10000u);
    std::string now = logbuch();
    size_t first = now.find('\n');
    EXPECT_NE(now.substr(0, first).find("alpha server BUILD"), std::string::npos) << now;
    EXPECT_NE(now.find("logfile continued"), std::string::npos);
    EXPECT_NE(now.find("max logfile size: 10000"), std::string::npos);

    int from = 0;
    a_get_kzg_o* k = a_get_kzg_1(&from, clnt);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->first, k->end - 26);
    int n = 0;
    std::string last;
    for (text_ll* l = k->lines; l; l = l->next, n++) {
        EXPECT_LE(strlen(l->text), 100u);
        last = l->text;
    }
    EXPECT_EQ(n, 26);
    EXPECT_NE(last.find("line 119 xx"), std::string::npos) << last;
    int beyond = k->end;
    k = a_get_kzg_1(&beyond, clnt);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->lines, nullptr);
    EXPECT_EQ(k->first, k->end - 1);
    exit_alpha();
}

TEST_F(AlphaStart, InterruptedTransmissionIsRepairedAndCountersResynced) {
    ASSERT_TRUE(inst.start_all(true));
    ASSERT_EQ(with_tables(dir(),
                          [] {
                              send_row(7, 2, NEVER);
                              send_row(8, 2, 1000);
                              send_row(500, 5, NEVER);
                              return true;
                          }),
              0);
    long t0 = jetzt();
    start_alpha();
    std::string log = logbuch();
    EXPECT_NE(log.find("inconsistent entry (S,7)"), std::string::npos) << log;
    EXPECT_EQ(log.find("inconsistent entry (S,8)"), std::string::npos);
    EXPECT_NE(log.find("resync_errstat : 1 entries corrected"), std::string::npos);
    exit_alpha();
    long t1 = jetzt();
    EXPECT_EQ(with_tables(dir(),
                          [&] {
                              s_long(SendFd, "FAXID", 1, 7);
                              if (ReadKey(SendFd, 1, 0) != 0) return false;
                              long next = l_long(SendFd, "NEXTZEIT", 1);
                              s_long(SendFd, "FAXID", 1, 8);
                              if (ReadKey(SendFd, 1, 0) != 0) return false;
                              long other = l_long(SendFd, "NEXTZEIT", 1);
                              if (GetPos(ConfigFd, 1, 0) != 0) return false;
                              return next >= t0 + 3600 && next <= t1 + 3600 && other == 1000 &&
                                     l_long(ConfigFd, "NEXTSNR", 1) == 501;
                          }),
              0);
}

TEST_F(AlphaStart, NewItemFlagsAndUserRecord) {
    ASSERT_TRUE(inst.start_all(true));
    ASSERT_EQ(with_tables(dir(),
                          [] {
                              a_e_rec_new e{};
                              e.vers = 1;
                              e.a_e_rec_new_u.v1.faxid = 5;
                              strcpy(e.a_e_rec_new_u.v1.userid, "u1");
                              e.a_e_rec_new_u.v1.status = 1 << 30;
                              a_user_rec u{};
                              strcpy(u.userid, "u1");
                              strcpy(u.password, "stored-hash");
                              return db_put_a_e_rec(&e) == 0 && db_put_a_user_rec(&u) == 0;
                          }),
              0);
    start_alpha();
    a_bif_i q{};
    strcpy(q.userid, "u1");
    q.topf = 1;
    ASSERT_NE(a_bif_1(&q, clnt), nullptr);
    EXPECT_TRUE(*a_bif_1(&q, clnt));
    EXPECT_EQ(count_of(logbuch(), "get_bif_db (u1,0,E) : J"), 1u);
    a_put_bif_i clear{};
    strcpy(clear.userid, "u1");
    clear.topf = 1;
    clear.faxid = 5;
    clear.bif = 0;
    ASSERT_NE(a_put_bif_1(&clear, clnt), nullptr);
    EXPECT_TRUE(*a_put_bif_1(&clear, clnt));
    EXPECT_FALSE(*a_bif_1(&q, clnt));
    EXPECT_FALSE(*a_bif_1(&q, clnt));
    EXPECT_EQ(count_of(logbuch(), "get_bif_db (u1,0,E) : N"), 1u);
    // Another user may not touch the flag.
    strcpy(clear.userid, "u2");
    EXPECT_FALSE(*a_put_bif_1(&clear, clnt));

    char user[11] = "u1";
    a_user_rec* u = a_get_user_1(user, clnt);
    ASSERT_NE(u, nullptr);
    EXPECT_STREQ(u->userid, "u1");
    EXPECT_STREQ(u->password, "");
    exit_alpha();
}

TEST_F(AlphaStart, InternalProcedures) {
    ASSERT_TRUE(inst.start_all(true));
    start_alpha();
    int negative = -5;
    char* t = a_zeitstring_1(&negative, clnt);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, "illegal time");
    a_put_board_i post{};
    post.color = 2;
    strcpy(post.id, "u1");
    strcpy(post.msg, "hello");
    EXPECT_FALSE(*a_put_board_1(&post, clnt));
    post.color = 1;
    EXPECT_TRUE(*a_put_board_1(&post, clnt));
    a_get_boardl_i since{};
    since.color = 1;
    a_get_boardl_o* bl = a_get_boardl_1(&since, clnt);
    ASSERT_NE(bl, nullptr);
    ASSERT_NE(bl->list, nullptr);
    EXPECT_STREQ(bl->list->msg, "hello");
    since.oldchange = bl->lastchange;
    bl = a_get_boardl_1(&since, clnt);
    EXPECT_EQ(bl->list, nullptr);

    a_init_i level{};
    level.vers = 0;
    level.a_init_i_u.v0.runlevel = 5;
    EXPECT_EQ(*a_init_1(&level, clnt), 0);
    EXPECT_NE(logbuch().find("runlevel already reached, "), std::string::npos);
    level.a_init_i_u.v0.runlevel = 6;
    EXPECT_EQ(*a_init_1(&level, clnt), 24);
    level.a_init_i_u.v0.runlevel = 2;
    level.a_init_i_u.v0.graceperiod = 300;
    EXPECT_EQ(*a_init_1(&level, clnt), 0);
    short color = 0;
    a_get_board_o* b = a_get_board_1(&color, clnt);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->list, nullptr);
    EXPECT_EQ(std::string(b->list->msg).rfind("$a_init_shutdown:: ", 0), 0u) << b->list->msg;

    // Switching the log on twice says so once.
    bool_t on = 0;
    ASSERT_NE(a_write_log_1(&on, clnt), nullptr);
    on = 1;
    a_write_log_1(&on, clnt);
    a_write_log_1(&on, clnt);
    std::string log = logbuch();
    EXPECT_EQ(count_of(log.substr(log.find("LOGGING OFF")), "LOGGING ON"), 1u);
    EXPECT_EQ(access((dir() + "/logging.on").c_str(), F_OK), 0);

    a_get_nue_nr_o* nr = a_get_nue_nr_1(nullptr, clnt);
    ASSERT_NE(nr, nullptr);
    EXPECT_EQ(nr->retcode, 0);
    EXPECT_GT(nr->nr, 0);
    exit_alpha();
}

std::string tra_str(CLIENT* c, const char* lang, const std::string& text, u_int* len) {
    a_tra_str_i q{};
    snprintf(q.lang, sizeof q.lang, "%s", lang);
    q.text.opaque_string_len = static_cast<u_int>(text.size() + 1);
    q.text.opaque_string_val = const_cast<char*>(text.c_str());
    opaque_string* r = a_tra_str_1(&q, c);
    if (!r || !r->opaque_string_val) return "<no answer>";
    *len = r->opaque_string_len;
    return std::string(r->opaque_string_val);
}

TEST_F(AlphaStart, UtilityProcedures) {
    ASSERT_TRUE(inst.start_all(true));
    // alpha and this process read times in the same zone.
    inst.env.push_back("TZ=CET-1CEST");
    setenv("TZ", "CET-1CEST", 1);
    tzset();
    start_alpha();

    // Time texts (57): the system's own form, an empty text, and garbage.
    char when[ZEIT_LEN + 8];
    ZeitString(1700000000, when);
    struct {
        const char* text;
        int want;
    } times[] = {{when, 1700000000}, {"", 0}, {"no time", -1}};
    for (const auto& t : times) {
        str20 arg = "";
        my_strncpy(arg, t.text, (sizeof arg) - 1);
        int* r = a_str2zeit_1(arg, clnt);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(*r, t.want) << t.text;
    }

    // Translation (73): unchanged without a language; the length counts the
    // terminator.
    u_int len = 0;
    EXPECT_EQ(tra_str(clnt, "", "sent $time 1700000000: ok", &len), "sent $time 1700000000: ok");
    EXPECT_EQ(len, strlen("sent $time 1700000000: ok") + 1);
    char want[256];
    utMetastrLangTranslate(want, "sent $time 1700000000: $$5", "english", sizeof want);
    ASSERT_EQ(std::string(want).find("$time"), std::string::npos) << want;
    EXPECT_EQ(tra_str(clnt, "english", "sent $time 1700000000: $$5", &len), want);
    EXPECT_EQ(len, strlen(want) + 1);
    EXPECT_NE(
        logbuch().find("a_tra_str (english,sent $time 1700000000: $$5) : " + std::string(want)),
        std::string::npos);

    // Query results (88): file lines cut to 100 characters; no file, none.
    int query = 7;
    a_fetch_result_o* fr = a_fetch_result_1(&query, clnt);
    ASSERT_NE(fr, nullptr);
    EXPECT_EQ(fr->count, 0);
    EXPECT_EQ(fr->lines, nullptr);
    std::string longline(5000, 'x');
    write_file(dir() + "/resultfile", "first\n" + longline + "\n\nlast\n");
    fr = a_fetch_result_1(&query, clnt);
    ASSERT_NE(fr, nullptr);
    EXPECT_EQ(fr->count, 4);
    std::vector<std::string> lines;
    for (text_ll* l = fr->lines; l; l = l->next)
        lines.emplace_back(l->text);
    EXPECT_EQ(lines, (std::vector<std::string>{"first", longline.substr(0, 100), "", "last"}));
    EXPECT_NE(logbuch().find("a_fetch_result (7) : 0"), std::string::npos);
    EXPECT_NE(logbuch().find("a_fetch_result (7) : 4"), std::string::npos);

    // Time zone (89).
    a_get_tzenv_o* tz = a_get_tzenv_1(nullptr, clnt);
    ASSERT_NE(tz, nullptr);
    EXPECT_EQ(tz->timezone, -3600);
    EXPECT_EQ(tz->daylight, 1);
    EXPECT_STREQ(tz->tzinfo[0], "CET");
    EXPECT_STREQ(tz->tzinfo[1], "CEST");
    EXPECT_STREQ(tz->tzinfo[2], "CET-1CEST");
    EXPECT_NE(logbuch().find("a_get_tzenv : -3600,1,CET,CEST,CET-1CEST"), std::string::npos);

    // Query ids (90) are numbers from nue; -1 without nue.
    a_query_tebu_i q{};
    strcpy(q.alphaid, "alphahost");
    strcpy(q.userid, "u1");
    strcpy(q.tbuchid, "PUB");
    int* id1 = a_query_tebu_1(&q, clnt);
    ASSERT_NE(id1, nullptr);
    int first = *id1;
    int* id2 = a_query_tebu_1(&q, clnt);
    ASSERT_NE(id2, nullptr);
    EXPECT_GT(first, 0);
    EXPECT_GT(*id2, first);
    EXPECT_NE(logbuch().find("a_query_tebu (u1@alphahost,PUB) : " + std::to_string(first)),
              std::string::npos);
    inst.nue.stop();
    int* none = a_query_tebu_1(&q, clnt);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(*none, -1);
    EXPECT_NE(logbuch().find("a_query_tebu (u1@alphahost,PUB) : -1"), std::string::npos);

    // A client's line in alpha's log (1001).
    char line[] = "gamma: 3 sets received";
    zeile z{static_cast<u_int>(strlen(line)), line};
    bool_t* logged = a_a_log_1(&z, clnt);
    ASSERT_NE(logged, nullptr);
    EXPECT_TRUE(*logged);
    EXPECT_NE(logbuch().find(" gamma: 3 sets received\n"), std::string::npos);
    exit_alpha();
}

// ---- the store's file names, in this process -------------------------

class StoreNames : public ::testing::Test {
  protected:
    std::string root;
    char cwd[4096];
    void SetUp() override {
        root = sim::make_temp_dir();
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        ASSERT_EQ(chdir(root.c_str()), 0);
    }
    void TearDown() override {
        get_num_subs_init();
        EXPECT_EQ(chdir(cwd), 0);
        sim::remove_tree(root);
    }
    void counts(const char* s) {
        write_file("DIRBUCKET.cfg", std::string(s) + " s\n0 e\n100 p\n1 (sig+scratch)\n");
        get_num_subs_init();
    }
};

TEST_F(StoreNames, BucketsAndFlatAreas) {
    char buf[256];
    struct Case {
        const char* send_count;
        long number;
        const char* page;
        const char* inf;
    } cases[] = {
        {"256", 0x12345, "s/45/12345.3a", "s/45/12345.inf"},
        {"0", 0x12345, "s/12345.3a", "s/12345.inf"},
        {"4096", 0x12345, "s/345/12345.3a", "s/345/12345.inf"},
        {"1", 0x12345, "s/0/12345.3a", "s/0/12345.inf"},
        {"16", 0x1f, "s/f/1f.3a", "s/f/1f.inf"},
    };
    for (const Case& c : cases) {
        counts(c.send_count);
        EXPECT_STREQ(make_topf_page_name(0, c.number, "", 3, 0, buf), c.page) << c.send_count;
        EXPECT_STREQ(make_topf_inf_name(0, c.number, "", buf), c.inf) << c.send_count;
    }
    counts("0");
    // 100 pool buckets: two digits, "00" to "63".
    EXPECT_STREQ(make_topf_log_name(2, 199, "", buf), "p/63/c7.log");
    EXPECT_STREQ(make_topf_inf_name(3, 10, "", buf), "../gamma/s/a.inf");
    EXPECT_EQ(a_long2fn(0, -1, buf), 24);
    EXPECT_STREQ(buf, "NEGATIVE");
    EXPECT_STREQ(make_topf_inf_name(0, -1, "", buf), "s/EC_24.inf");
    EXPECT_EQ(topf_pfad(buf, 7), nullptr);
    EXPECT_STREQ(buf, "");
    unlink("DIRBUCKET.cfg");
    get_num_subs_init();
    EXPECT_EQ(a_long2fn(1, 5, buf), 12);
    EXPECT_STREQ(buf, "ERROR12");
}

TEST_F(StoreNames, ScratchAndSignatureNamesNeedAnExistingUser) {
    counts("0");
    mkdir("db", 0755);
    alphatest::copy_file(std::string(QX_ALPHA_DES) + "/FILE.DES", root + "/FILE.DES");
    alphatest::copy_file(std::string(QX_ALPHA_DES) + "/PATHVER.DES", root + "/PATHVER.DES");
    alphatest::copy_file(std::string(QX_ALPHA_DES) + "/FILEVER.DES", root + "/FILEVER.DES");
    EXPECT_EQ(with_tables(root,
                          [] {
                              a_user_rec u{};
                              strcpy(u.userid, "u1");
                              if (db_put_a_user_rec(&u) != 0) return false;
                              char buf[256];
                              bool ok = strcmp(make_topf_inf_name(2, 0, "u1", buf),
                                               "p/scratch/u1.inf") == 0;
                              ok = ok && strcmp(make_topf_page_name(2, 0, "u1", 1, 1, buf),
                                                "p/scratch/u1.1b") == 0;
                              ok =
                                  ok && strcmp(make_sig_name("u1", buf), "p/signature/u1.sig") == 0;
                              for (const char* bad : {"../x", "..", "", "nobody", "a/b"}) {
                                  ok = ok && strstr(make_topf_inf_name(2, 0, bad, buf), "EC_24");
                                  ok = ok && strstr(make_sig_name(bad, buf), "EC_24");
                              }
                              return ok;
                          }),
              0);
}

} // namespace

// ---- settings and send rows on the tables alone ------------------------

namespace {

class Tables : public ::testing::Test {
  protected:
    std::string root;
    void SetUp() override {
        root = alphatest::tables_root();
        ASSERT_FALSE(root.empty());
    }
    void TearDown() override { sim::remove_tree(root); }
    int run(const std::function<bool()>& body) { return with_tables(root + "/alpha", body); }
};

TEST_F(Tables, SettingsTakeTheirBoundsAndDefaults) {
    struct Case {
        const char* name;
        const char* value; // null: not set
        long before;
        long want;
        long* (*where)();
    };
    static long prio_value;
    auto dispatch = []() -> long* { return &dispatch_limit; };
    auto logsize = []() -> long* { return &maxlogsize; };
    auto prio = []() -> long* {
        prio_value = min_prio_no_routing;
        return &prio_value;
    };
    const Case cases[] = {
        {"DISPATCH", "20000", 50, 10000, dispatch},
        {"DISPATCH", "0", 77, 77, dispatch},
        {"DISPATCH", "-5", 77, 77, dispatch},
        {"DISPATCH", "abc", 77, 77, dispatch},
        {"DISPATCH", nullptr, 77, 50, dispatch},
        {"DISPATCH", "120", 77, 120, dispatch},
        {"MAXLOGSIZE", "500", 0, 10000, logsize},
        {"MAXLOGSIZE", nullptr, 0, 10485760, logsize},
        {"MAXLOGSIZE", "20000", 0, 20000, logsize},
        {"MIN_PRIO_NO_ROUTING", "32767", 0, 32767, prio},
        {"MIN_PRIO_NO_ROUTING", "-1", 0, 32767, prio},
        {"MIN_PRIO_NO_ROUTING", "100", 0, 100, prio},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run([&] {
                      del_usrconf("FAXADM", c.name);
                      if (c.value && !put_adm(c.name, c.value)) return false;
                      *c.where() = c.before;
                      dispatch_limit = c.before;
                      maxlogsize = c.before;
                      load_srvconf();
                      return *c.where() == c.want;
                  }),
                  0)
            << c.name << "=" << (c.value ? c.value : "(not set)");
    }
    // dispatch.off overrides NODISPATCH at start; NODISPATCH alone switches.
    EXPECT_EQ(run([] {
                  put_adm("NODISPATCH", "x");
                  load_srvconf();
                  bool off = dispatch_active == 0;
                  del_usrconf("FAXADM", "NODISPATCH");
                  load_srvconf();
                  return off && dispatch_active == 1;
              }),
              0);
}

a_s_rec older_job(long faxid, int errstat, int prio) {
    a_s_rec r{};
    r.faxid = static_cast<int>(faxid);
    strcpy(r.userid, "u1");
    r.errstat = static_cast<short>(errstat);
    r.prio = static_cast<short>(prio);
    r.sollzeit = 1000;
    r.nettype = 1;
    return r;
}

TEST_F(Tables, SendRowsReadyMarksTimeoutsAndSourceHost) {
    // A host name longer than the column: the column gets its first 35.
    std::string longhost(50, 'h');
    setenv("LOCALHOSTNAME", longhost.c_str(), 1);
    EXPECT_EQ(run([&] {
                  dispatch_active = 1;
                  // Not pending: never times out and is not ready.
                  a_s_rec done = older_job(1, 5, -3);
                  if (db_put_a_s_rec_init(&done) != 0) return false;
                  if (l_long(SendFd, "TIMEOUT", 1) != NEVER || l_char(SendFd, "READY", 1) != 'N')
                      return false;
                  char src[64];
                  l_str(SendFd, "ALPHASRC", 1, src);
                  if (std::string(src) != longhost.substr(0, 35)) return false;
                  // Pending and due, priority 0: stored with priority 1.
                  a_s_rec_new due{};
                  due.vers = 1;
                  a_s_rec_v1& v = due.a_s_rec_new_u.v1;
                  v.faxid = 2;
                  strcpy(v.userid, "u1");
                  v.ready = true;
                  v.nettype = 1;
                  minNextZeit = NEVER;
                  // omega is away here, which rests the dispatch cycle after
                  // every lookup; the writer sees it running.
                  dispatch_active = 1;
                  if (db_put_a_s_rec_new(&due) != 0) return false;
                  if (l_int(SendFd, "PRIO", 1) != -1 || l_char(SendFd, "READY", 1) != 'J')
                      return false;
                  if (l_long(SendFd, "TIMEOUT", 1) != 604800 || minNextZeit > jetzt()) return false;
                  // Older readers see the ready mark as the sign of prio.
                  a_s_rec back;
                  s_long(SendFd, "FAXID", 1, 2);
                  if (ReadKey(SendFd, 1, 0) != 0) return false;
                  db_get_a_s_rec(&back);
                  if (back.prio != -1) return false;
                  s_long(SendFd, "FAXID", 1, 1);
                  if (ReadKey(SendFd, 1, 0) != 0) return false;
                  db_get_a_s_rec(&back);
                  if (back.prio != 3) return false;
                  // A job due later is not ready and lowers the next dispatch time.
                  a_s_rec later = older_job(3, 0, -2);
                  later.nextzeit = static_cast<int>(jetzt() + 5000);
                  minNextZeit = NEVER;
                  dispatch_active = 1;
                  if (db_put_a_s_rec(&later) != 0) return false;
                  return l_char(SendFd, "READY", 1) == 'N' && minNextZeit == later.nextzeit;
              }),
              0);
    unsetenv("LOCALHOSTNAME");
}

TEST_F(Tables, CountersStartAtOneAndFollowTheTables) {
    EXPECT_EQ(run([] {
                  init_nextXnr();
                  if (nextEnr != 1 || nextSnr != 1 || nextPnr != 1) return false;
                  send_row(500, 5, NEVER);
                  nextSnr = 800;
                  refresh_Config();
                  init_nextXnr();
                  if (nextSnr != 800) return false;
                  nextSnr = 500;
                  refresh_Config();
                  init_nextXnr();
                  if (nextSnr != 501) return false;
                  long a = get_next_Snr(), b = get_next_Snr();
                  if (a != 501 || b != 502) return false;
                  GetPos(ConfigFd, 1, 0);
                  return l_long(ConfigFd, "NEXTSNR", 1) == 503;
              }),
              0);
}

} // namespace

namespace {

TEST_F(Tables, OlderRowsGetTheirFlagColumns) {
    EXPECT_EQ(run([] {
                  FileDes* e = ReceiveFd;
                  PreVals(e);
                  s_long(e, "FAXID", 1, 4);
                  s_str(e, "USERID", 1, "u1");
                  s_long(e, "STATUS", 1, (1L << 30) | (1L << 6));
                  s_Char(e, "BIF", 1, '?');
                  s_Char(e, "COMPLETE", 1, '?');
                  WriteKey(e);
                  send_row(5, 0, 0);
                  s_int(SendFd, "PRIO", 1, 5);
                  s_Char(SendFd, "READY", 1, '?');
                  WriteKey(SendFd);
                  send_row(6, 0, 0);
                  s_int(SendFd, "PRIO", 1, -3);
                  s_Char(SendFd, "READY", 1, '?');
                  WriteKey(SendFd);
                  mvk_check_convert();
                  s_long(e, "FAXID", 1, 4);
                  ReadKey(e, 1, 0);
                  // A document without pages counts as telex.
                  bool rec = l_char(e, "BIF", 1) == '1' && l_char(e, "COMPLETE", 1) == '1' &&
                             (l_long(e, "STATUS", 1) & (1L << 7));
                  s_long(SendFd, "FAXID", 1, 5);
                  ReadKey(SendFd, 1, 0);
                  bool five = l_char(SendFd, "READY", 1) == 'N' && l_int(SendFd, "PRIO", 1) == -5;
                  s_long(SendFd, "FAXID", 1, 6);
                  ReadKey(SendFd, 1, 0);
                  bool six = l_char(SendFd, "READY", 1) == 'J' && l_int(SendFd, "PRIO", 1) == -3;
                  return rec && five && six;
              }),
              0);
}

TEST_F(Tables, FiveNueFailuresPutOneBoardLine) {
    EXPECT_EQ(run([] {
                  init_boards();
                  for (int i = 0; i < 12; i++)
                      if (Nue_Nr() != -1) return false;
                  const BoardLine* lines = nullptr;
                  int n = board_lines(0, &lines);
                  return n == 1 && strcmp(lines[0].text, "$a_no_nue_connection:") == 0 &&
                         strcmp(lines[0].user, "FAXADM") == 0 && nue_err_count == 10;
              }),
              0);
}

// The back-off while omega cannot be reached, on a clock of the test's own:
// tries at every call for the first four failures, then every 10 seconds up
// to the tenth, then every 60; reports after 60, then every 600 seconds.
long fake_now = 0;

TEST_F(Tables, OmegaBackOffSchedule) {
    EXPECT_EQ(run([] {
                  init_boards();
                  omega_clock = [] { return fake_now; };
                  omega_err_count = 0;
                  omega_next_try = omega_next_msg = 0;
                  omega_first_failure_reported = 0;
                  dispatch_active = dispatch_active_copy = 1;
                  struct Step {
                      long at;
                      int count; // after the call
                      long next_try, next_msg;
                  } steps[] = {
                      {1000, 1, 0, 1060},     {1000, 2, 0, 1060},     {1001, 3, 0, 1060},
                      {1001, 4, 0, 1060},     {1002, 5, 1012, 1060},  {1011, 5, 1012, 1060},
                      {1012, 6, 1022, 1060},  {1022, 7, 1032, 1060},  {1032, 8, 1042, 1060},
                      {1042, 9, 1052, 1060},  {1051, 9, 1052, 1060},  {1052, 10, 1112, 1060},
                      {1111, 10, 1112, 1060}, {1112, 10, 1172, 1712}, {1172, 10, 1232, 1712},
                  };
                  bool ok = true;
                  for (const Step& s : steps) {
                      fake_now = s.at;
                      char log[256] = "";
                      ok = ok && provide_omega(log, sizeof log) == 0;
                      ok = ok && strcmp(log, "no omega connection, ") == 0;
                      ok = ok && dispatch_active == 0;
                      if (omega_err_count != s.count || omega_next_try != s.next_try ||
                          omega_next_msg != s.next_msg) {
                          fprintf(stderr, "at %ld: count %d, next try %ld, next report %ld\n", s.at,
                                  omega_err_count, omega_next_try, omega_next_msg);
                          ok = false;
                      }
                  }
                  // One board line, at the fifth failure.
                  const BoardLine* lines = nullptr;
                  ok = ok && board_lines(0, &lines) == 1 &&
                       strcmp(lines[0].text, "$a_no_omega_connection:") == 0;
                  omega_clock = jetzt;
                  return ok;
              }),
              0);
}

} // namespace

namespace {

int bif_reads() {
    int n = 0;
    for (long i = 0; i < kzg.count && i < KZG_SLOTS; i++)
        if (strstr(kzg.lines[i], "get_bif_db")) n++;
    return n;
}

TEST_F(Tables, FlagCacheAndDocumentLookups) {
    EXPECT_EQ(run([] {
                  init_bif_mem();
                  kzg.count = 0;
                  // A flagged write for a user nobody asked about is not cached.
                  a_s_rec done = older_job(9, 5, 1);
                  done.status = 1 << 6;
                  if (db_put_a_s_rec_init(&done) != 0) return false;
                  if (!get_bif("u1", 1, 0) || bif_reads() != 1) return false;
                  if (!get_bif("u1", 1, 0) || bif_reads() != 1) return false;
                  if (get_bif("u1", 0, 0) || bif_reads() != 2) return false;
                  a_p_rec pub{};
                  pub.faxid = 3;
                  strcpy(pub.userid, "u1");
                  pub.public_ = true;
                  a_p_rec priv = pub;
                  priv.faxid = 4;
                  priv.public_ = false;
                  if (db_put_a_p_rec(&pub) != 0 || db_put_a_p_rec(&priv) != 0) return false;
                  char msg[256] = "";
                  a_p_rec out;
                  bool ok = get_p_doc_new("u2", 3, &out, msg, sizeof msg) == 0;
                  ok = ok && get_p_doc_new("u2", 4, &out, msg, sizeof msg) == 30;
                  ok = ok && get_p_doc_new("FAXADM", 4, &out, msg, sizeof msg) == 0;
                  ok = ok && get_p_doc_new("u2", 99, &out, msg, sizeof msg) == 29;
                  ok = ok && get_p_doc_new("u2", 0, &out, msg, sizeof msg) == 0 &&
                       strcmp(out.userid, "u2") == 0 && out.crezeit > 0;
                  a_s_rec_new s;
                  ok = ok && db_attach_s_rec(9, "u2", &s, msg, sizeof msg) == 30;
                  ok = ok && db_attach_s_rec(9, "u1", &s, msg, sizeof msg) == 0 &&
                       s.a_s_rec_new_u.v1.faxid == 9;
                  ok = ok && db_attach_s_rec(10, "u1", &s, msg, sizeof msg) == 25;
                  a_e_rec_new e;
                  ok = ok && get_e_doc_new("u1", 0, &e, msg, sizeof msg) == 0 &&
                       e.a_e_rec_new_u.v1.errstat == 5;
                  return ok && strstr(msg, "(P,4) : illegal user (u2 instead of u1), ") &&
                         strstr(msg, "unknown document (P,99), ");
              }),
              0);
}

} // namespace

// ---- started by the supervisor ------------------------------------------

#include "proto/lambda.h"

namespace {

TEST(AlphaUnderLambda, StartedThroughProcwatchWithNueAndOmega) {
    std::string root = sim::make_temp_dir();
    ASSERT_FALSE(root.empty());
    alphatest::prepare_root(root);
    mkdir((root + "/lambda").c_str(), 0755);
    mkdir((root + "/cmdline").c_str(), 0755);
    mkdir((root + "/bin").c_str(), 0755);
    alphatest::write_file(root + "/etc/config",
                          "FAXROOT=" + root + "\nLOCALHOSTNAME=localhost\nQUORIXLOG=ON\n");
    ASSERT_EQ(symlink(QX_LAMBDA, (root + "/lambda/lambda").c_str()), 0);
    ASSERT_EQ(symlink(QX_PROCWATCH, (root + "/lambda/procwatch").c_str()), 0);
    int port = sim::free_port_base(8);
    ASSERT_GT(port, 0);
    setenv("QUORIXRPCPORT", std::to_string(port).c_str(), 1);
    setenv("QUORIXRPCOFFSET", std::to_string(sim::private_offset()).c_str(), 1);
    setenv("LOCALHOSTNAME", "localhost", 1);
    unsetenv("OMEGAHOST");
    unsetenv("LOCALHOST");
    unsetenv("LAMBDAHOST");
    unsetenv("ALPHAHOST");
    sim::Proc lambda =
        sim::start({root + "/lambda/lambda", "-debug"}, {"LAMBDANOSTART=1"}, root, "lambda");
    CLIENT* l = nullptr;
    ASSERT_TRUE(sim::wait_for(
        [&] {
            l = qx_clnt_create("localhost", LAMBDA_PROG_BASE, 1);
            return l != nullptr;
        },
        15))
        << lambda.err();
    LambdaCmdId omega_id = "omega";
    ASSERT_NE(l_startserver_1(omega_id, l), nullptr);
    alphatest::Installation inst;
    inst.base = port;
    // omega names this host as a local document server.
    CLIENT* o = qx_clnt_create("localhost", OMEGA_PROG_BASE, 1);
    ASSERT_NE(o, nullptr);
    o_alpha a{};
    strcpy(a.alphaid, "localhost");
    strcpy(a.net, "rpc");
    ASSERT_NE(o_put_alpha_1(&a, o), nullptr);
    qx_clnt_destroy(o);
    LambdaCmdId nue_id = "nue";
    ASSERT_NE(l_startserver_1(nue_id, l), nullptr);
    LambdaCmdId alpha_id = "alpha";
    bool_t* ok = l_startserver_1(alpha_id, l);
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(*ok) << sim::read_file(root + "/lambda/nohup.out");
    std::string log = sim::read_file(root + "/alpha/logbuch");
    EXPECT_NE(log.find("registered at lambda"), std::string::npos) << log;
    EXPECT_NE(sim::read_file(root + "/alpha/server.sta").find("running"), std::string::npos);
    CLIENT* c = qx_clnt_create("localhost", ALPHA_PROG_BASE, 1);
    ASSERT_NE(c, nullptr);
    compat_o* range = a_get_compat_1(nullptr, c);
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->high, 13);
    qx_clnt_destroy(c);

    // Without its stop command in cmdline the supervisor sends the terminate
    // signal, and alpha shuts down as on a_exit_1.
    ok = l_stopserver_1(alpha_id, l);
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(sim::wait_for([&] { return !sim::tcp_answers(port); }, 20));
    EXPECT_TRUE(sim::wait_for(
        [&] {
            return sim::read_file(root + "/alpha/server.sta").find("stopped") != std::string::npos;
        },
        10))
        << sim::read_file(root + "/alpha/server.sta");
    EXPECT_NE(sim::read_file(root + "/alpha/logbuch").find("server halted"), std::string::npos);
    qx_clnt_destroy(l);
    lambda.stop();
    sim::remove_tree(root);
}

} // namespace

namespace {

// A flat send area with two documents, as a store before its conversion.
void flat_store(const std::string& d) {
    for (const char* sub : {"s", "e", "p", "p/scratch", "p/signature"})
        mkdir((d + "/" + sub).c_str(), 0700);
    write_file(d + "/DIRBUCKET.cfg", "0 s\n0 e\n0 p\n1 (sig+scratch)\n");
    write_file(d + "/s/1f.inf", "page list");
    write_file(d + "/s/2a.1a", "page");
}

} // namespace

// The conversion killed at each of its renames (the journal's, the two
// directory renames, DIRBUCKET.cfg's): the next start finishes or undoes it
// and the store is whole and as DIRBUCKET.cfg says.
TEST(StoreConversion, KilledAtEachRenameIsCompletedByTheNextStart) {
    for (int step = 1; step <= 4; step++) {
        std::string d = sim::make_temp_dir();
        flat_store(d);
        std::string when = "rename:signal=SIGKILL:when=" + std::to_string(step);
        sim::Proc killed = sim::start({"/usr/bin/strace", "-qq", "-o", "/dev/null", "-e",
                                       "trace=rename", "-e", "inject=" + when, QX_BUCKET_CONVERT,
                                       "16", "-1", "-1"},
                                      {}, d, "killed");
        EXPECT_NE(killed.wait_exit(30), 0) << "step " << step;
        sim::Proc next = sim::start({QX_BUCKET_CONVERT, "16", "-1", "-1"}, {}, d, "next");
        EXPECT_EQ(next.wait_exit(30), 0) << "step " << step << ": " << next.out() << next.err();
        EXPECT_EQ(sim::read_file(d + "/DIRBUCKET.cfg").rfind("16 ", 0), 0u) << "step " << step;
        EXPECT_EQ(sim::read_file(d + "/s/f/1f.inf"), "page list") << "step " << step;
        EXPECT_EQ(sim::read_file(d + "/s/a/2a.1a"), "page") << "step " << step;
        EXPECT_NE(access((d + "/DIRBUCKET.cnv").c_str(), F_OK), 0) << "step " << step;
        EXPECT_NE(access((d + "/s_convertdir").c_str(), F_OK), 0) << "step " << step;
        sim::remove_tree(d);
    }
}
