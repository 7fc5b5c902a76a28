// sap_outbound on a whole host (lambda, nue, omega, alpha, gamma) against
// the SAP simulator: received faxes, telexes, SMS and voice messages
// delivered to SAP and removed from alpha; broken connections that leave
// the document booked for the next run.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "alpha_env.h"
#include "base/timetext.h"
#include "bitmap/bitmap.h"
#include "dayfiles.h"
#include "sapline.h"
#include "server.h"
#include "stdenv/mvk_crypt.h"
#include "terminal.h"
#include "transferhost.h"
#include "waits.h"

namespace {

using sys_test::TransferHost;

std::string word(uint32_t w) {
    char b[4] = {char(w >> 24), char(w >> 16), char(w >> 8), char(w)};
    return std::string(b, 4);
}

// A page bitmap with a mark of its own.
std::string page(int mark) {
    Bitmap* bm = bm_CreateDefaultPaperBitmap();
    for (int x = 0; x < 100 * mark; ++x)
        bm_SetPixel(bm, 100 + x, 100 + mark);
    CompBitmap* c = bm_CreateCompBitmapFromBitmap(bm);
    std::string out(reinterpret_cast<const char*>(c->data), c->length);
    bm_DeleteCompBitmap(c);
    bm_DeleteBitmap(bm);
    return out;
}

struct Count {
    int ok = 0, lines = 0;
};

struct Gateway {
    TransferHost h{"localhost", sim::free_port_base(8)};
    int sapport = sim::free_port_base(1);
    sim::Proc sap;
    std::string gw, rec;
    int next_set = 0x1a00;
    std::vector<std::string> wrapper; // a program that runs sap_outbound

    Gateway() {
        gw = h.path("gateway/sapconnect");
        rec = h.path("sap");
        h.before_alpha = [this] {
            return h.in([this]() -> std::string {
                int r = alphatest::with_tables(h.path("alpha"), [] {
                    for (const char* name : {"sap", "sap2"}) {
                        a_user_rec u{};
                        strcpy(u.userid, name);
                        mvk_cryptpw(name, "localhost", "faxpw", u.password);
                        if (db_put_a_user_rec(&u) != 0) return false;
                    }
                    return true;
                });
                return r == 0 ? "" : "user sap not stored";
            });
        };
    }
    ~Gateway() { sap.stop(); }

    void start(std::vector<std::string> simargs = {}) {
        ASSERT_NO_FATAL_FAILURE(start_host());
        mkdir((gw + "/PRD100").c_str(), 0755);
        ini(sapport);
        start_sim(simargs);
    }
    // The host with the gateway users, GW_LOG 4 and the gateway directory;
    // no destination's directory, no saprfc.ini, no SAP.
    void start_host() {
        ASSERT_TRUE(h.start()) << h.failure;
        ASSERT_EQ(h.put_route("R1", "localhost", "sap"), "");
        ASSERT_EQ(h.put_user("localhost", "sap"), "");
        ASSERT_EQ(h.put_user("localhost", "sap2", "22"), "");
        ASSERT_EQ(h.put_config("GW_LOG", "4"), "");
        mkdir(h.path("gateway").c_str(), 0755);
        mkdir(gw.c_str(), 0755);
    }
    void start_sim(std::vector<std::string> extra) {
        sap.stop();
        std::vector<std::string> argv = {
            QX_SAPSIM, "--listen",   "127.0.0.1:" + std::to_string(sapport), "--record", rec,
            "--user",  "SAPU:pw:100"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        sap = sim::start(argv, {}, h.root, "sapsim");
        ASSERT_TRUE(saptest::waited(
            "sapsim listening on " + std::to_string(sapport),
            [&] { return sim::tcp_answers(sapport); }, 30))
            << sap.err();
    }
    void ini(int port, const std::string& extra = "") {
        std::ofstream(gw + "/saprfc.ini")
            << "DEST=PRD\nTYPE=A\nASHOST=127.0.0.1\nGWSERV=" << port
            << "\nGWCLIENT=100\nGWUSER=SAPU\nGWPASSWORD=pw\nFAXUSER=sap\nFAXPASSWORD=faxpw\n"
            << "FAXGWCLNT=clnt\n"
            << extra;
    }
    // The server destination PRDSRV registering as SAPFAX with the simulator,
    // its directory made: answers that directory.
    std::string server_dest(const std::string& extra = "", const std::string& client = "") {
        ini(sapport, client + "DEST=PRDSRV\nTYPE=R\nPROGID=SAPFAX\nGWHOST=127.0.0.1\nGWSERV=" +
                         std::to_string(sapport) + "\nFAXUSER=sap\nFAXPASSWORD=faxpw\n" + extra);
        std::string srv = gw + "/PRDSRV";
        mkdir(srv.c_str(), 0755);
        return srv;
    }
    // A received document in gamma's spool for line L1; answers when alpha
    // has filed it.
    bool receive(const std::vector<std::pair<std::string, std::string>>& files, int pages,
                 int errstat = 5, int status = 0, const std::string& barcode = "") {
        char id[16];
        snprintf(id, sizeof id, "%x", next_set++);
        char hex[16];
        snprintf(hex, sizeof hex, "%x", status);
        std::string kom = "localhost\nalpha\n\nempfang\n\n" + std::string(hex) + "\n" +
                          std::to_string(errstat) + "\n" + std::to_string(pages) +
                          "\nGruss\n+49 30 1234\n12\nL1\n1700000000\n" +
                          (barcode.empty() ? "" : barcode + "\n");
        size_t before = h.names("alpha/e").size();
        // As the gamma server hands a set over: the files in its incoming
        // spool, then their names to alpha, the control file first.
        std::vector<std::string> names = {std::string(id) + ".kom"};
        for (const auto& [ext, bytes] : files) {
            std::ofstream(h.path("gamma/e/" + std::string(id) + ext), std::ios::binary) << bytes;
            names.push_back(id + ext);
        }
        std::ofstream(h.path("gamma/e/" + std::string(id) + ".kom")) << kom;
        std::string r = h.call(ALPHA_PROG_BASE, [&](CLIENT* c) {
            std::vector<a_g_dok_ll> nodes(names.size());
            for (size_t i = 0; i < names.size(); ++i) {
                memset(&nodes[i], 0, sizeof nodes[i]);
                snprintf(nodes[i].ctlfile, sizeof nodes[i].ctlfile, "%s", names[i].c_str());
                nodes[i].next = i + 1 < names.size() ? &nodes[i + 1] : nullptr;
            }
            bool_t* ok = a_gamma_1(nodes.data(), c);
            return ok != nullptr && *ok;
        });
        return r.empty() && h.names("alpha/e").size() > before;
    }
    bool receive_fax(int pages, int errstat = 5, const std::string& barcode = "") {
        std::vector<std::pair<std::string, std::string>> f;
        std::string inf;
        for (int p = 1; p <= pages; ++p) {
            f.push_back({"." + std::to_string(p) + "a", page(p)});
            inf += word(1);
        }
        f.push_back({".inf", inf});
        return receive(f, pages, errstat, 0, barcode);
    }
    // One run of sap_outbound as sap_starter starts it.
    sim::Proc launch(std::vector<std::string> env = {}, const std::string& id = "PRD100") {
        std::vector<std::string> e = h.env();
        e.insert(e.end(), {"SAP_CON_DEST=" + id, "GWROOT=" + gw, "RFC_INI=" + gw + "/saprfc.ini",
                           "TIFFORMAT=15"});
        e.insert(e.end(), env.begin(), env.end());
        std::vector<std::string> argv = {QX_SAP_OUTBOUND, "-d", "PRD"};
        argv.insert(argv.begin(), wrapper.begin(), wrapper.end());
        return sim::start(argv, e, gw, "sap_outbound." + id);
    }
    int run(std::vector<std::string> env = {}, double seconds = 60) {
        sim::Proc p = launch(env);
        return saptest::exit_of(p, "sap_outbound", seconds);
    }
    // The lines of the simulator's call record holding `marker`.
    std::vector<std::string> calls(const std::string& marker = "\"SX_OBJECT_RECEIVE\"") {
        std::vector<std::string> out;
        std::ifstream in(rec + "/calls.jsonl");
        for (std::string l; std::getline(in, l);)
            if (l.find(marker) != std::string::npos) out.push_back(l);
        return out;
    }
    // sap_inbound as the starter runs it for the server destination DEST.
    sim::Proc inbound(std::vector<std::string> env = {}, const std::string& dest = "PRDSRV") {
        std::vector<std::string> e = h.env();
        e.insert(e.end(), {"SAP_CON_DEST=PRDSRV", "GWROOT=" + gw, "RFC_INI=" + gw + "/saprfc.ini"});
        e.insert(e.end(), env.begin(), env.end());
        return sim::start({QX_SAP_INBOUND, "-D", dest}, e, gw, "sap_inbound");
    }
    // Doubles (rpcfilter.py) in front of alpha, lambda and omega, alpha's
    // with the options given, each recording the procedures called in
    // record0, record3 and record5: *env is the host's environment with
    // them in the servers' place.
    void doubled(std::vector<sim::Proc>* doubles, std::vector<std::string>* env,
                 const std::string& record, const std::vector<std::string>& alpha_options) {
        int base = sim::free_port_base();
        for (int server : {0, 3, 5}) {
            std::vector<std::string> argv = {"/usr/bin/python3", QX_RPCFILTER,
                                             std::to_string(base + server),
                                             std::to_string(h.base + server),
                                             record + std::to_string(server)};
            if (server == 0) argv.insert(argv.end(), alpha_options.begin(), alpha_options.end());
            doubles->push_back(sim::start(argv, {}, gw, "double" + std::to_string(server)));
        }
        for (int server : {0, 3, 5})
            ASSERT_TRUE(saptest::waited(
                "the double of server " + std::to_string(server),
                [&] { return sim::tcp_answers(base + server); }, 30));
        env->clear();
        for (const std::string& e : h.env())
            env->push_back(e.rfind("QUORIXRPCPORT=", 0) == 0
                               ? "QUORIXRPCPORT=" + std::to_string(base)
                               : e);
        env->insert(env->end(), {"GWROOT=" + gw, "RFC_INI=" + gw + "/saprfc.ini"});
    }
    int delivered() {
        int n = 0;
        for (const auto& c : calls())
            n += c.find("\"outcome\": \"ok\"") != std::string::npos;
        return n;
    }
    // The client's dated logs and accounting, each base in date order,
    // and what it wrote to its standard error.
    std::string log() {
        std::string out;
        for (const std::string& n : saptest::day_files(gw + "/PRD100"))
            out += "--- " + n + "\n" + sim::read_file(gw + "/PRD100/" + n);
        return out + sim::read_file(gw + "/sap_outbound.PRD100.err");
    }
    size_t on_alpha() { return h.names("alpha/e").size(); }
    // A TIFF part for the documents of the outbox, p.tif: "gray" (about
    // 270 KB) or "white"; false when it could not be made.
    bool tiff_part(const std::string& kind = "gray") {
        auto made = sim::run({"sh", "-c", "pbmmake -" + kind + " 1728 400 | pnmtotiff -g4 >" + rec +
                                              "/outbox/p.tif"});
        if (made.first != 0) fprintf(stderr, "%s\n", made.second.c_str());
        return made.first == 0;
    }
    // A document for sapsim to send, in its short JSON form.
    void drop(const std::string& name, const std::string& json) {
        std::ofstream(rec + "/" + name) << json;
        rename((rec + "/" + name).c_str(), (rec + "/outbox/" + name).c_str());
    }
    // The calls sapsim made to the registered program.
    std::vector<std::string> received() { return calls("\"direction\": \"out\""); }
    // The logs of the server destination PRDSRV, all days in date order.
    std::string srvlog(const std::string& name = "logsvr") {
        return saptest::read_days(gw + "/PRDSRV", name);
    }
    // As a line does: takes the fax jobs due for L1 (1009) and reports each
    // with errstat, a driver error text and a charge (1010), and asks again
    // until `want` jobs came: alpha hands out a job for a receiver that had
    // another one only once that one is reported, in its own time.  One line
    // per job: "faxid|prio|sollzeit|tsi|headline|cpi|pincode".
    std::vector<std::string> line_sends(size_t want, short errstat = 5,
                                        const std::string& error = "", int charge = 0,
                                        const std::string& unit = "") {
        std::vector<std::string> lines;
        auto ask = [&] {
            std::string out = h.in([&]() -> std::string {
                CLIENT* c = qx_clnt_create("127.0.0.1", ALPHA_PROG_BASE, 1);
                if (!c) return "";
                std::string got = saptest::line_sends(c, errstat, error, charge, unit);
                qx_clnt_destroy(c);
                return got;
            });
            for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
                lines.push_back(out.substr(at, nl - at));
            return lines.size() >= want;
        };
        EXPECT_TRUE(
            saptest::waited("the line to be handed " + std::to_string(want) + " jobs", ask, 60))
            << lines.size() << " came:\n"
            << h.logbuch();
        return lines;
    }
    // The gateway user's pool documents on alpha; -1 when not known.
    int pool_docs() {
        std::string r = h.in([]() -> std::string {
            CLIENT* c = qx_clnt_create("127.0.0.1", ALPHA_PROG_BASE, 1);
            if (!c) return "-1";
            a_login_i in{};
            strcpy(in.userid, "sap");
            strcpy(in.password, "faxpw");
            a_login_o* o = a_login_1(&in, c);
            int n = -1;
            if (o && o->retcode == 0) {
                a_get_p_i q{o->loginid, 0};
                if (a_get_p_o* p = a_get_p_1(&q, c)) n = p->count;
                a_logout_i out{};
                strcpy(out.userid, "sap");
                out.loginid = q.loginid;
                a_logout_1(&out, c);
            }
            qx_clnt_destroy(c);
            return std::to_string(n);
        });
        return atoi(r.c_str());
    }
};

std::string field(const std::string& line, const std::string& name) {
    std::smatch m;
    if (std::regex_search(line, m, std::regex("\"" + name + "\": \"([^\"]*)\""))) return m[1];
    return "<none>";
}
std::string bin_of(const Gateway& g, const std::string& call) {
    std::smatch m;
    if (!std::regex_search(call, m, std::regex("\"files\": \\[\"([^\"]+)\"\\]"))) return "";
    return g.rec + "/" + std::string(m[1]);
}

std::string trim(std::string s) {
    return s.erase(s.find_last_not_of(' ') + 1);
}

// YYYYMMDD of a time, local time as the gateway dates its files.
std::string day_of(time_t t) {
    struct tm lt {};
    localtime_r(&t, &lt);
    char d[16];
    strftime(d, sizeof d, "%Y%m%d", &lt);
    return d;
}

// a_ctl of an installation of the host (installed when not yet), as the
// gateway user.
std::string a_ctl(Gateway& g, std::vector<std::string> args) {
    if (access(g.h.path("cmdline/a_ctl").c_str(), X_OK) != 0) {
        auto inst = sim::run({QX_INSTALL_ROOT, QX_BUILD_DIR, g.h.root});
        if (inst.first != 0) return "not installed: " + inst.second;
    }
    std::vector<std::string> env = g.h.env();
    env.push_back("SETUSER=sap");
    args.insert(args.begin(), g.h.path("cmdline/a_ctl"));
    sim::Proc q = sim::start(args, env, g.gw, "a_ctl");
    q.wait_exit(30);
    return q.out() + q.err();
}

// The pauses logged for GWTIMEOUT 600: 19 of them, growing to 9,855 s.
void expect_backoff_of_600(const std::string& log) {
    std::vector<unsigned> sleeps;
    std::regex re("main: entering_sleep_loop for ([0-9]+) sec");
    for (std::sregex_iterator it(log.begin(), log.end(), re), end; it != end; ++it)
        sleeps.push_back(static_cast<unsigned>(std::stoul((*it)[1])));
    ASSERT_EQ(sleeps.size(), 19u) << log;
    EXPECT_EQ(std::vector<unsigned>(sleeps.begin(), sleeps.begin() + 6),
              (std::vector<unsigned>{60, 60, 60, 81, 112, 154}));
    EXPECT_EQ(sleeps.back(), 9855u);
}

TEST(SapOutbound, TwoPageFaxReachesSapAndLeavesAlpha) {
    Gateway g;
    ASSERT_NO_FATAL_FAILURE(g.start());
    ASSERT_TRUE(g.receive_fax(2)) << g.h.logbuch();
    ASSERT_EQ(g.run(), 0) << g.log();
    auto calls = g.calls();
    ASSERT_EQ(calls.size(), 1u) << g.log();
    const std::string& c = calls[0];
    EXPECT_EQ(field(c, "outcome"), "ok") << c;
    EXPECT_EQ(field(c, "DOC_TYPE"), "TIF");
    EXPECT_EQ(trim(field(c, "RECEIVER")), "L1");
    EXPECT_EQ(field(c, "CODE"), "701");
    std::string id = trim(field(c, "COMM_ID"));
    EXPECT_EQ(trim(field(c, "MSGV4")), "Dokument " + id + " empfangen");
    EXPECT_EQ(trim(field(c, "LFDNR")), id.substr(0, 3));
    auto info = sim::run({"tiffinfo", g.rec + "/1.1.bin"});
    EXPECT_EQ(std::regex_search(info.second, std::regex("TIFF Directory at offset")), true);
    int dirs = 0;
    for (size_t at = 0; (at = info.second.find("TIFF Directory", at)) != std::string::npos; ++at)
        ++dirs;
    EXPECT_EQ(dirs, 2) << info.second;
    EXPECT_NE(info.second.find("CCITT Group 4"), std::string::npos) << info.second;
    EXPECT_NE(info.second.find("Artist: sap"), std::string::npos) << info.second;
    EXPECT_EQ(g.on_alpha(), 0u) << "the document stays on alpha";
    std::vector<std::string> logs = saptest::day_files(g.gw + "/PRD100", "lcln");
    ASSERT_FALSE(logs.empty()) << g.log();
    std::string first = sim::read_file(g.gw + "/PRD100/" + logs[0]);
    EXPECT_EQ(first.substr(0, first.find('\n')), "SAPconnect client component Version 5.6.0.0");
    EXPECT_EQ(sim::dir_entries(g.gw + "/PRD100"), logs) << "no delivery file left";
    // Nothing more to deliver: the next run calls nothing.
    EXPECT_EQ(g.run(), 0);
    EXPECT_EQ(g.calls().size(), 1u);
    // TIFFORMAT 0 (as good as unset) exports RLE, into the same file name.
    ASSERT_TRUE(g.receive_fax(1));
    EXPECT_EQ(g.run({"TIFFORMAT=0"}), 0) << g.log();
    ASSERT_EQ(g.calls().size(), 2u) << g.log();
    std::string rle = sim::run({"tiffinfo", bin_of(g, g.calls()[1])}).second;
    EXPECT_NE(rle.find("Compression Scheme: CCITT RLE"), std::string::npos) << rle;
}

TEST(SapOutbound, BrokenDeliveriesStayBookedUntilDelivered) {
    struct Case {
        const char* what;
        std::vector<std::string> sim;
        std::vector<std::string> env;
    } cases[] = {
        {"dies in CONTENTS_BIN", {"--die-in", "CONTENTS_BIN@1"}, {}},
        {"stalls", {"--stall", "600@1"}, {"QX_RFC_TIMEOUT=3"}},
        {"raises an exception", {"--raise", "SX_OBJECT_RECEIVE:ERR_INTERNAL@1"}, {}},
        {"dies before its answer", {"--die-in", "ANSWER@1"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Gateway g;
        ASSERT_NO_FATAL_FAILURE(g.start(c.sim));
        ASSERT_TRUE(g.receive_fax(1, 8));
        EXPECT_NE(g.run(c.env), 0) << g.log();
        EXPECT_EQ(g.delivered(), 0);
        EXPECT_EQ(g.on_alpha(), 3u) << "page, list and journal stay";
        // The next run with the RFC layer's own time-out: an answer that
        // takes its time on a busy machine is still an answer.
        EXPECT_EQ(g.run(), 0) << g.log();
        auto calls = g.calls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(g.delivered(), 1);
        EXPECT_EQ(field(calls[0], "COMM_ID"), field(calls[1], "COMM_ID"));
        EXPECT_EQ(field(calls[1], "CODE"), "801");
        EXPECT_NE(field(calls[1], "MSGV4").find("nicht korrekt empfangen"), std::string::npos);
        EXPECT_EQ(g.on_alpha(), 0u);
        EXPECT_EQ(g.run(), 0);
        EXPECT_EQ(g.calls().size(), 2u);
    }
}

// One page of the given variant holding data.
std::vector<std::pair<std::string, std::string>> one_page(int variant, const std::string& data) {
    return {{std::string(".1") + char('a' + variant), data}, {".inf", word(1u << variant)}};
}

TEST(SapOutbound, TelexSmsAndVoiceByTheirKinds) {
    Gateway g;
    ASSERT_NO_FATAL_FAILURE(g.start());
    std::string voice(20000, '\x7f');
    for (size_t i = 256; i < voice.size(); ++i)
        voice[i] = static_cast<char>(i & 0xff);
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        int status;
        const char* doc_type;
        std::string content; // "" when checked apart
    } cases[] = {
        {"telex", one_page(6, "TELEX TEXT\r\nZZZZ"), 0, "TIF", "TELEX TEXT\r\nZZZZ"},
        {"SMS", one_page(16, "hello from a phone"), 0x400, "RAW", "hello from a phone"},
        {"voice of 20000 bytes", one_page(14, voice), 0x100, "WAV", ""},
        {"voice of 32000 bytes", one_page(14, std::string(32000, 'v')), 0x100, "WAV", ""},
    };
    size_t n = 0;
    // A delivery file left over from a broken run is overwritten, not
    // appended to.
    std::ofstream(g.gw + "/PRD100/fdok") << std::string(40000, 'L');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(g.receive(c.files, 1, 5, c.status));
        EXPECT_EQ(g.run(), 0) << g.log();
        auto calls = g.calls();
        ASSERT_EQ(calls.size(), ++n) << g.log();
        EXPECT_EQ(field(calls.back(), "outcome"), "ok");
        EXPECT_EQ(field(calls.back(), "DOC_TYPE"), c.doc_type);
        std::string bin = bin_of(g, calls.back());
        if (!c.content.empty()) {
            EXPECT_EQ(sim::read_file(bin), c.content);
        }
        if (std::string(c.doc_type) == "WAV") {
            auto info = sim::run({"soxi", bin});
            EXPECT_NE(info.second.find("Sample Rate    : 8000"), std::string::npos) << info.second;
            EXPECT_NE(info.second.find("u-law"), std::string::npos) << info.second;
            std::string wav = sim::read_file(bin);
            size_t want = c.files[0].second.size() - 256;
            EXPECT_EQ(wav.size(), 44 + want);
            EXPECT_EQ(wav.substr(44), c.files[0].second.substr(256));
        }
        EXPECT_EQ(g.on_alpha(), 0u);
    }
    // Voice data shorter than their header: taken off the bookings, kept on
    // alpha, and the next document goes on.
    ASSERT_TRUE(g.receive(one_page(14, std::string(100, 'x')), 1, 5, 0x100));
    EXPECT_EQ(g.run(), 0) << g.log();
    EXPECT_EQ(g.calls().size(), n);
    EXPECT_NE(g.log().find("voice data shorter than their header"), std::string::npos);
    ASSERT_TRUE(g.receive_fax(1));
    EXPECT_EQ(g.run(), 0) << g.log();
    EXPECT_EQ(g.calls().size(), n + 1);
    EXPECT_EQ(g.run(), 0);
    EXPECT_EQ(g.calls().size(), n + 1);
    EXPECT_EQ(g.on_alpha(), 3u) << "the short voice message stays on alpha";
    // A video message gives no delivery file: unbooked and kept; the fax
    // behind it goes in the next run.
    ASSERT_TRUE(g.receive(one_page(14, std::string(3000, 'v')), 1, 5, 0x200));
    ASSERT_TRUE(g.receive_fax(1));
    EXPECT_EQ(g.run(), 0) << g.log();
    EXPECT_NE(g.log().find("video messages are not exported"), std::string::npos);
    EXPECT_EQ(g.run(), 0);
    EXPECT_EQ(g.calls().size(), n + 2);
    EXPECT_EQ(g.on_alpha(), 6u);
}

TEST(SapOutbound, TwoDestinationsAtOnceDeliverTheirOwnOnly) {
    Gateway g;
    ASSERT_NO_FATAL_FAILURE(g.start());
    mkdir((g.gw + "/PRD200").c_str(), 0755);
    g.ini(g.sapport, "DEST=PRD\nTYPE=A\nASHOST=127.0.0.1\nGWSERV=" + std::to_string(g.sapport) +
                         "\nGWCLIENT=200\nGWUSER=SAPU\nGWPASSWORD=pw\nFAXUSER=sap2\n"
                         "FAXPASSWORD=faxpw\n");
    ASSERT_NO_FATAL_FAILURE(g.start_sim({"--user", "SAPU:pw:200"}));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(g.receive_fax(1));
        ASSERT_TRUE(g.receive_fax(2, 5, "22"));
    }
    sim::Proc a = g.launch({}, "PRD100"), b = g.launch({}, "PRD200");
    // One pass each delivers every booked document of its own user.
    EXPECT_EQ(saptest::exit_of(a, "sap_outbound of PRD100", 60), 0) << g.log();
    EXPECT_EQ(saptest::exit_of(b, "sap_outbound of PRD200", 60), 0)
        << sim::read_file(g.gw + "/sap_outbound.PRD200.err");
    auto calls = g.calls();
    ASSERT_EQ(calls.size(), 6u);
    int by_sap = 0, by_sap2 = 0;
    for (const auto& c : calls) {
        EXPECT_EQ(field(c, "outcome"), "ok");
        std::string info = sim::run({"tiffinfo", bin_of(g, c)}).second;
        int dirs = 0;
        for (size_t at = 0; (at = info.find("TIFF Directory", at)) != std::string::npos; ++at)
            ++dirs;
        if (info.find("Artist: sap2") != std::string::npos) {
            ++by_sap2;
            EXPECT_EQ(dirs, 2) << info;
        } else if (info.find("Artist: sap") != std::string::npos) {
            ++by_sap;
            EXPECT_EQ(dirs, 1) << info;
        }
    }
    EXPECT_EQ(by_sap, 3);
    EXPECT_EQ(by_sap2, 3);
    EXPECT_EQ(g.on_alpha(), 0u);
    // Each client logged on with its own client number.
    std::string all = sim::read_file(g.rec + "/calls.jsonl");
    EXPECT_NE(all.find("\"client\": \"100\""), std::string::npos);
    EXPECT_NE(all.find("\"client\": \"200\""), std::string::npos);
    EXPECT_FALSE(g.h.names("gateway/sapconnect/PRD200").empty());
}

TEST(SapOutbound, BackOffWhileSapIsAwayThenAFreshLogAtMidnight) {
    if (access("/usr/bin/faketime", X_OK) != 0) GTEST_SKIP() << "faketime not installed";
    Gateway g;
    ASSERT_NO_FATAL_FAILURE(g.start());
    g.ini(g.sapport + 1, "GWTIMEOUT=600\n");
    // The gateway's clock ten thousand times faster: the ten hours of
    // waiting take four seconds; its calls to alpha keep their real
    // time-outs.
    const std::vector<std::string> fast = {"QX_GW_TIMESCALE=10000"};
    EXPECT_EQ(g.run(fast, 120), 1) << g.log();
    std::string log = g.log();
    ASSERT_NO_FATAL_FAILURE(expect_backoff_of_600(log));
    EXPECT_NE(log.find("main: 20_reconnect_tried"), std::string::npos);
    EXPECT_EQ(log.find("main: 21_reconnect_tried"), std::string::npos);
    // The run began today and went on for ten hours of its clock: a run
    // that crosses midnight writes on in the next day's file.  The start
    // given here holds also inside a whole run under faketime: the inner
    // setting replaces the outer one for sap_outbound alone.
    g.wrapper = {"/usr/bin/faketime", "-f", "@2026-03-04 23:58:00"};
    g.run(fast, 120);
    EXPECT_NE(access((g.gw + "/PRD100/lcln.20260304").c_str(), F_OK), -1) << g.log();
    std::string next = sim::read_file(g.gw + "/PRD100/lcln.20260305");
    EXPECT_EQ(next.substr(0, next.find('\n')), "SAPconnect client component Version 5.6.0.0");
}

TEST(SapOutbound, StartFailuresEndWithTheirStatus) {
    Gateway g;
    ASSERT_NO_FATAL_FAILURE(g.start());
    // SAP away and no reconnect limit: one attempt, no call, status 1.
    g.ini(g.sapport + 1);
    EXPECT_EQ(g.run(), 1) << g.log();
    EXPECT_NE(g.log().find("main: fatal_error! no_logon_retried!"), std::string::npos);
    // No GWUSER: the logon is refused before any connection.
    std::ofstream(g.gw + "/saprfc.ini")
        << "DEST=PRD\nTYPE=A\nASHOST=127.0.0.1\nGWSERV=" << g.sapport
        << "\nGWCLIENT=100\nFAXUSER=sap\nFAXPASSWORD=faxpw\nFAXGWCLNT=clnt\n";
    EXPECT_EQ(g.run(), 1);
    EXPECT_NE(g.log().find("qxx_logon: user_not_found"), std::string::npos);
    // No GWCLIENT: the section id is the DEST alone.
    std::ofstream(g.gw + "/saprfc.ini")
        << "DEST=PRD\nTYPE=A\nASHOST=127.0.0.1\nGWSERV=" << g.sapport
        << "\nGWUSER=SAPU\nFAXUSER=sap\nFAXPASSWORD=faxpw\nFAXGWCLNT=clnt\n";
    mkdir((g.gw + "/PRD").c_str(), 0755);
    sim::Proc p = g.launch({}, "PRD");
    EXPECT_EQ(saptest::exit_of(p, "sap_outbound of PRD", 60), 1);
    std::string prd = saptest::read_days(g.gw + "/PRD", "lcln");
    EXPECT_NE(prd.find("qxx_logon: client_not_found"), std::string::npos) << prd;
    // An empty FAXPASSWORD is refused at the start.
    std::ofstream(g.gw + "/saprfc.ini")
        << "DEST=PRD\nTYPE=A\nASHOST=127.0.0.1\nGWSERV=" << g.sapport
        << "\nGWCLIENT=100\nGWUSER=SAPU\nGWPASSWORD=pw\nFAXUSER=sap\nFAXPASSWORD=\nFAXGWCLNT=clnt\n";
    EXPECT_EQ(g.run(), 1);
    EXPECT_NE(g.log().find("GwInit: empty_gateway_password"), std::string::npos);
    std::ifstream in(g.rec + "/calls.jsonl");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all.find("SX_OBJECT"), std::string::npos);
}

TEST(SapOutbound, InteractiveLogonFromAnAnswerFile) {
    Gateway g;
    // The interactive logon upper-cases the SAP password.
    ASSERT_NO_FATAL_FAILURE(g.start({"--user", "SAPU:PW:100"}));
    ASSERT_TRUE(g.receive_fax(1));
    std::string answers = g.h.path("answers");
    auto run = [&](const std::string& text) {
        std::ofstream(answers) << text;
        std::vector<std::string> e = g.h.env();
        e.insert(e.end(), {"GWROOT=" + g.gw, "RFC_INI=" + g.gw + "/saprfc.ini", "TIFFORMAT=15"});
        sim::Proc p = sim::start({QX_SAP_OUTBOUND, "-i", answers}, e, g.gw, "interactive");
        int rc = saptest::exit_of(p, "the interactive sap_outbound", 60);
        return std::pair{rc, p.out()};
    };
    // Prompts are found by their text; "?" shows the help and asks again;
    // an empty answer keeps the default.
    auto [rc, out] = run("header line\n=destination     [TST]\nprd\n=client          [000]\n100\n"
                         "=user\n?\n=user\nsapu\n=password\npw\n=language        [E]\n\n"
                         "=trace           on/[off]\n\n=interval        [s]\n\n"
                         "=faxuser\nsap\n=faxpassword\nfaxpw\n");
    EXPECT_EQ(rc, 0) << out << g.log();
    EXPECT_NE(out.find("destination     [TST]               : prd\n"), std::string::npos) << out;
    EXPECT_NE(out.find("the SAP user"), std::string::npos) << "no help for \"?\": " << out;
    EXPECT_EQ(out.find("faxpw"), std::string::npos) << "a password shown: " << out;
    EXPECT_EQ(out.find("pw\n"), std::string::npos) << "a password shown: " << out;
    ASSERT_EQ(g.calls().size(), 1u) << out;
    EXPECT_EQ(field(g.calls()[0], "outcome"), "ok");
    EXPECT_EQ(g.on_alpha(), 0u);
    // A file that ends before the last prompt ends the program.
    std::tie(rc, out) = run("=destination     [TST]\nPRD\n=client          [000]\n100\n");
    EXPECT_EQ(rc, 1);
    EXPECT_NE(out.find("error reading input file"), std::string::npos) << out;
    // No answer file.
    sim::Proc p = sim::start({QX_SAP_OUTBOUND, "-i", g.h.path("none")}, g.h.env(), g.gw, "none");
    EXPECT_EQ(saptest::exit_of(p, "sap_outbound without its answer file", 30), 1);
    EXPECT_NE(p.out().find("error opening input file"), std::string::npos);
}

// The interactive logon on a real terminal (tmux): the passwords are not
// echoed, the echo is off before their questions show (the output held
// while each is written), and keys typed before a password's question are
// dropped, not taken for the password.
TEST(SapOutbound, InteractiveLogonOnATerminal) {
    if (!saptest::Terminal::available()) GTEST_SKIP() << "tmux is not installed";
    Gateway g;
    ASSERT_NO_FATAL_FAILURE(g.start({"--user", "SAPU:PW:100"}));
    ASSERT_TRUE(g.receive_fax(1));
    std::vector<std::string> e = g.h.env();
    e.insert(e.end(), {"GWROOT=" + g.gw, "RFC_INI=" + g.gw + "/saprfc.ini", "TIFFORMAT=15"});
    saptest::Terminal t({QX_SAP_OUTBOUND}, e, g.gw);
    auto question = [](std::string prompt) { return prompt.append(35 - prompt.size(), ' ') + " :"; };
    enum How { plain, held, ahead }; // the answer before a password's question
    struct Step {
        const char* prompt;
        const char* answer;
        How how;
    } steps[] = {
        {"destination     [TST]", "prd", plain},
        {"client          [000]", "100", plain},
        {"user", "sapu", held},
        {"password", "Pw", plain},
        {"language        [E]", "", plain},
        {"trace           on/[off]", "", plain},
        {"interval        [s]", "", plain},
        {"faxuser", "sap", ahead},
        {"faxpassword", "faxpw", plain},
    };
    for (const Step& st : steps) {
        ASSERT_TRUE(t.at(question(st.prompt))) << st.prompt << "\n" << t.screen();
        if (st.how == held)
            ASSERT_NO_FATAL_FAILURE(t.type_held_then_expect_no_echo(st.answer));
        else if (st.how == ahead)
            ASSERT_NO_FATAL_FAILURE(t.type_ahead({st.answer}, "typedahead"));
        else
            t.type(st.answer);
    }
    ASSERT_TRUE(t.at("EXIT=0")) << t.screen() << g.log();
    for (const char* secret : {"Pw", "faxpw"})
        EXPECT_EQ(t.screen().find(secret), std::string::npos) << secret << "\n" << t.screen();
    ASSERT_EQ(g.calls().size(), 1u) << g.log();
    EXPECT_EQ(field(g.calls()[0], "outcome"), "ok");
}

// sap_outbound ended by a signal at a password's question: the terminal
// echoes again.
TEST(SapOutbound, PasswordQuestionEndedBySignalGivesTheEchoBack) {
    if (!saptest::Terminal::available()) GTEST_SKIP() << "tmux is not installed";
    Gateway g;
    ASSERT_NO_FATAL_FAILURE(g.start());
    std::vector<std::string> e = g.h.env();
    e.insert(e.end(), {"GWROOT=" + g.gw, "RFC_INI=" + g.gw + "/saprfc.ini"});
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        saptest::Terminal t({QX_SAP_OUTBOUND}, e, g.gw);
        auto question = [](std::string p) { return p.append(35 - p.size(), ' ') + " :"; };
        for (auto [prompt, answer] : {std::pair{"destination     [TST]", "prd"},
                                      {"client          [000]", "100"},
                                      {"user", "sapu"}}) {
            ASSERT_TRUE(t.at(question(prompt))) << t.screen();
            t.type(answer);
        }
        ASSERT_TRUE(t.at(question("password"))) << t.screen();
        ASSERT_TRUE(saptest::waited(
            "the echo off at the password's question", [&] { return !t.echoes(); }, 30));
        std::string pid = t.program();
        ASSERT_FALSE(pid.empty());
        kill(std::stoi(pid), sig);
        ASSERT_TRUE(t.at("EXIT=" + std::to_string(128 + sig))) << t.screen();
        EXPECT_TRUE(t.echoes()) << "the terminal stays without echo";
    }
}

// sendprobe submits a pool document as sap_inbound does and lists the jobs.
TEST(SapJobs, OneJobPerReceiverWithItsOwnParameters) {
    Gateway g;
    ASSERT_NO_FATAL_FAILURE(g.start());
    struct Case {
        const char* what;
        std::vector<std::string> args, env;
        std::string want;
    } cases[] = {
        {"three receivers",
         {"2", "99", "0", "0", "5550123", "5550124", "5550125"},
         {},
         "result 1\n"
         "job 1 index 1 empfnr 5550123 nettype 1 sollrepc 8 gw_type SAP ahead 0 errstat 0\n"
         "job 2 index 2 empfnr 5550124 nettype 1 sollrepc 8 gw_type SAP ahead 0 errstat 0\n"
         "job 3 index 3 empfnr 5550125 nettype 1 sollrepc 8 gw_type SAP ahead 0 errstat 0\n"
         "pool gone\n"},
        {"SMS, GW_REPL 3",
         {"1", "99", "1", "0", "5550123"},
         {"GW_REPL=3"},
         "result 1\n"
         "job 4 index 1 empfnr 5550123 nettype 6 sollrepc 3 gw_type SAP ahead 0 errstat 0\n"
         "pool gone\n"},
        {"voice SMS",
         {"1", "99", "1", "1", "5550123"},
         {},
         "result 1\n"
         "job 5 index 1 empfnr 5550123 nettype 4 sollrepc 8 gw_type SAP ahead 0 errstat 0\n"
         "pool gone\n"},
        // One job an hour ahead, cancelled at once; none for receiver 2.
        {"100 pages at the limit 99",
         {"100", "99", "0", "0", "5550123", "5550124"},
         {},
         "result 1\n"
         "job 6 index 1 empfnr 5550123 nettype 1 sollrepc 8 gw_type SAP ahead 1 errstat 4\n"
         "pool gone\n"},
        // The job made before the failure is cancelled, the document goes.
        {"a receiver without number",
         {"1", "99", "0", "0", "5550123", "", "5550125"},
         {},
         "result 0\n"
         "job 7 index 1 empfnr 5550123 nettype 1 sollrepc 8 gw_type SAP ahead 0 errstat 4\n"
         "pool gone\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> argv = {QX_SENDPROBE, "sap", "faxpw"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::vector<std::string> env = g.h.env();
        env.insert(env.end(), c.env.begin(), c.env.end());
        sim::Proc p = sim::start(argv, env, g.gw, "sendprobe");
        EXPECT_EQ(saptest::exit_of(p, "sendprobe", 60), 0) << p.err();
        EXPECT_EQ(p.out(), c.want) << p.err();
    }
    // The two cancelled jobs are booked for the gateway user: sap_outbound
    // reports one a pass. The first report fails and stays booked; then SAP
    // refuses each as it never sent COMM_ID 77, and the refused report
    // leaves the bookings with its one accounting line.
    g.ini(g.sapport, "REPORT=%-12U;%b;%t;%G\nALPHALOG=alog '%Y%m%d' 3\n");
    // An alpha-log directory of four days ago goes with the first copy.
    mkdir((g.gw + "/PRD100/alogold").c_str(), 0755);
    std::ofstream(g.gw + "/PRD100/alogold/1.log") << "old\n";
    std::ofstream(g.gw + "/PRD100/.alphadirnames")
        << "alogold " << time(nullptr) - 4 * 86400 << "\nno-time\n";
    ASSERT_NO_FATAL_FAILURE(g.start_sim({"--die-in", "ANSWER@1"}));
    std::string work = g.gw + "/PRD100";
    std::string first_day = day_of(time(nullptr));
    EXPECT_EQ(g.run(), 1) << g.log();
    EXPECT_EQ(saptest::day_files(work, "account.inf"), std::vector<std::string>{})
        << "accounted before the report went";
    auto reports = [&] { return g.calls("\"SX_OBJECT_STATUS_RECEIVE\""); };
    for (const char* job : {"6", "7"}) {
        SCOPED_TRACE(job);
        EXPECT_EQ(g.run(), 2) << g.log(); // the exception
        auto r = reports();
        ASSERT_FALSE(r.empty());
        const std::string& c = r.back();
        EXPECT_EQ(field(c, "outcome"), "exception ERR_ORIG_NOT_FOUND");
        EXPECT_EQ(trim(field(c, "COMM_ID")), job);
        EXPECT_EQ(trim(field(c, "LFDNR")), job);
        EXPECT_EQ(trim(field(c, "REPLY_TO")), "77");
        EXPECT_EQ(field(c, "VERSION"), "0101");
        EXPECT_EQ(trim(field(c, "SENDER")), "SAPU");
        EXPECT_EQ(trim(field(c, "RECEIVER")), "FAX:5550123");
        EXPECT_EQ(field(c, "CODE"), "811");
        EXPECT_EQ(trim(field(c, "MSGV1")), "5550123");
        EXPECT_EQ(trim(field(c, "MSGV3")), "original transmission status:");
        EXPECT_EQ(field(c, "DOC_TYPE"), "RAW");
        EXPECT_EQ(trim(field(c, "SND_VINAME")), "Dal-Ver-Ko");
        EXPECT_NE(c.find("Return Status"), std::string::npos) << c;
    }
    EXPECT_EQ(reports().size(), 3u);
    EXPECT_EQ(field(reports()[0], "outcome"), "broken");
    EXPECT_EQ(g.run(), 0) << g.log();
    EXPECT_EQ(reports().size(), 3u) << "a refused report is not made again";
    EXPECT_EQ(saptest::read_days(work, "account.inf"), "SAPU        ;%d subject;0;SAP\n"
                                                       "SAPU        ;%d subject;0;SAP\n");
    // Each job's journal copied once into the alpha-log directory of the day
    // of its report (the reports may fall on both sides of a midnight), and
    // .alphadirnames lists those directories once each.
    std::string last_day = day_of(time(nullptr));
    std::vector<std::string> dirs;
    for (const std::string& n : sim::dir_entries(work))
        if (n.size() == 12 && n.rfind("alog", 0) == 0 && n.substr(4) >= first_day &&
            n.substr(4) <= last_day)
            dirs.push_back(n);
    ASSERT_FALSE(dirs.empty()) << "no alpha-log directory of the days " << first_day << " to "
                               << last_day << " in " << work;
    for (const char* job : {"6", "7"}) {
        int copies = 0;
        for (const std::string& d : dirs) {
            std::string copy = sim::read_file(work + "/" + d + "/" + job + ".log");
            if (copy.empty()) continue;
            ++copies;
            std::string first = copy.substr(0, copy.find('\n') + 1);
            EXPECT_EQ(copy.find(first, 1), std::string::npos) << "copied twice: " << copy;
        }
        EXPECT_EQ(copies, 1) << job;
    }
    EXPECT_EQ(access((work + "/alogold").c_str(), F_OK), -1);
    std::vector<std::string> listed;
    std::ifstream saved(work + "/.alphadirnames");
    for (std::string l; std::getline(saved, l);)
        listed.push_back(l.substr(0, l.find(' ')));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, dirs);
    // TIFF pages imported into the collecting document: an A4 page of 300
    // dpi is scaled onto the fax paper, centred; three pages at the page
    // limit 1 give two (the limit plus one) and a job cancelled at once.
    std::string tif = g.h.path("a4.tif"), three = g.h.path("three.tif");
    auto made = sim::run({"sh", "-c",
                          "pbmmake -black 2480 3508 | pnmtotiff -g4 >" + tif +
                              " && pbmmake -white 1728 100 | pnmtotiff -g4 >" + tif + ".w" +
                              " && tiffcp " + tif + ".w " + tif + ".w " + tif + ".w " + three});
    ASSERT_EQ(made.first, 0) << made.second;
    for (auto [file, limit, want] :
         {std::tuple{tif, "99",
                     std::string("imported 1 pages\nresult 1\n"
                                 "job 8 index 1 empfnr 5550123 nettype 1 sollrepc 8 gw_type SAP "
                                 "ahead 0 errstat 0\npage1 width 1728 black 56-1671\n"
                                 "pool gone\n")},
          {three, "1",
           std::string("imported 2 pages\nresult 1\n"
                       "job 9 index 1 empfnr 5550123 nettype 1 sollrepc 8 gw_type SAP "
                       "ahead 1 errstat 4\npage1 width 1728 black -1--1\npool gone\n")}}) {
        sim::Proc p = sim::start({QX_SENDPROBE, "sap", "faxpw", "tif:" + file, limit, "0", "0",
                                  "5550123"},
                                 g.h.env(), g.gw, "sendprobe");
        EXPECT_EQ(saptest::exit_of(p, "sendprobe", 60), 0) << p.err();
        EXPECT_EQ(p.out(), want) << p.err();
    }
}


// sap_inbound registered at sapsim: a TIFF document to two receivers and a
// copy-list line.  The first answer is lost (SAP goes away before it reads
// it); SAP, back again, sends the document once more and gets the same
// answer, without a second set of jobs.
TEST(SapInbound, TiffDocumentBecomesJobsOnceForAResend) {
    Gateway g;
    ASSERT_NO_FATAL_FAILURE(g.start({"--progid", "SAPFAX", "--die-in", "ANSWER@1"}));
    std::string srv = g.server_dest("FAXGWSRV=srv\n");
    std::string part = g.rec + "/outbox/p.tif";
    auto made = sim::run({"sh", "-c", "pbmmake -gray 1728 400 | pnmtotiff -g4 >" + part});
    ASSERT_EQ(made.first, 0) << made.second;
    std::ofstream(g.rec + "/doc.json")
        << R"({"COMM_ID": "77", "SENDER": "SAPU", "OBJ_DESCR": "invoice",
               "receivers": ["FAX:5550123", "5550124", {"RECEIVER": "copy", "COPY_LIST": "X"}],
               "parts": [{"DOC_TYPE": "TIF", "file": "p.tif", "OBJ_DESCR": "invoice"}]})";
    rename((g.rec + "/doc.json").c_str(), (g.rec + "/outbox/doc.json").c_str());
    auto inbound = [&] { return g.inbound({}, "prdsrv"); };
    auto received = [&] { return g.calls("\"direction\": \"out\""); };
    sim::Proc p = inbound();
    // SAP ends the connection instead of reading the answer; the server,
    // without GWTIMEOUT, ends too.
    EXPECT_NE(saptest::exit_of(p, "sap_inbound after SAP went", 60), -1) << p.err();
    ASSERT_EQ(received().size(), 1u) << p.err();
    EXPECT_EQ(field(received()[0], "outcome"), "broken");
    std::string ids = sim::read_file(srv + "/received.ids");
    EXPECT_TRUE(std::regex_match(ids, std::regex("77\tSAPU\t[0-9]+,[0-9]+\n"))) << ids;
    ASSERT_NO_FATAL_FAILURE(g.start_sim({"--progid", "SAPFAX"}));
    p = inbound();
    ASSERT_TRUE(saptest::waited(
        "SAP's second call to the registered program", [&] { return received().size() == 2; }, 60))
        << p.err();
    g.sap.stop();
    EXPECT_NE(saptest::exit_of(p, "sap_inbound after SAP went", 60), -1);
    const std::string c = received()[1];
    EXPECT_EQ(field(c, "outcome"), "ok") << c;
    EXPECT_EQ(field(c, "COMM_ID"), "77");
    size_t at = 0;
    int codes = 0;
    while ((at = c.find("\"CODE\": \"711\", \"MSGV1\": \"Quorix Server", at)) != std::string::npos)
        ++codes, ++at;
    EXPECT_EQ(codes, 2) << c;
    EXPECT_NE(c.find("\"CODE\": \"   \""), std::string::npos) << "the copy line changed: " << c;
    EXPECT_EQ(sim::read_file(srv + "/received.ids"), ids) << "a second set of jobs";
    EXPECT_NE(sim::read_file(srv + "/objmsg.hd").find("\nRECEIVERS 3 lines\n"), std::string::npos);
    EXPECT_EQ(sim::read_file(srv + "/bpmsg1.TIF"), sim::read_file(part));
    EXPECT_EQ(access((g.rec + "/outbox/doc.json").c_str(), F_OK), -1) << "not answered";
}

// Documents SAP should not send: each refused with its exception, no job
// made, the connection kept for the next.
TEST(SapInbound, RefusedDocuments) {
    Gateway g;
    ASSERT_NO_FATAL_FAILURE(g.start({"--progid", "SAPFAX"}));
    std::string srv = g.server_dest();
    std::ofstream(g.rec + "/outbox/p.bin") << std::string(600, 'b');
    ASSERT_TRUE(g.tiff_part("white"));
    // A part file of an earlier object is never taken for this one.
    std::ofstream(srv + "/bpmsg1.BIN") << "earlier";
    std::string many;
    for (int i = 0; i < 1024; ++i)
        many += (i ? ", \"" : "\"") + std::to_string(5550000 + i) + "\"";
    struct Case {
        const char* json;
        const char* outcome;
    } cases[] = {
        {R"("VERSION": "ab01", "receivers": ["1"], "parts": [])",
         "exception ERR_INCOMPATIBLE_VERSION"},
        {R"("VERSION": "0201", "receivers": ["1"], "parts": [])",
         "exception ERR_INCOMPATIBLE_VERSION"},
        {R"("receivers": ["1"], "parts": [{"DOC_TYPE": ";sh", "file": "p.bin"}])",
         "exception ERR_INTERNAL"},
        {R"("receivers": ["1"], "parts": [{"DOC_TYPE": "$(x", "file": "p.bin"}])",
         "exception ERR_INTERNAL"},
        {R"("receivers": ["1"], "parts": [{"DOC_TYPE": "TIF", "file": "p.bin", "DOC_SIZE": "x1"}])",
         "exception ERR_INTERNAL"},
        {R"("receivers": ["1"], "parts": [{"DOC_TYPE": "TIF", "file": "p.bin", "DOC_SIZE": "-5"}])",
         "exception ERR_INTERNAL"},
        {R"("receivers": ["1"], "parts": [{"DOC_TYPE": "TIF", "file": "p.bin", "DOC_SIZE": "766"}])",
         "exception ERR_INTERNAL"},
        {R"("receivers": ["1"], "parts": [{"DOC_TYPE": "TIF", "file": "p.bin", "BODY_START": "3"}])",
         "exception ERR_INTERNAL"},
        {R"("receivers": ["1"], "parts": [{"DOC_TYPE": "TIF", "file": "p.bin"}])",
         "exception ERR_INTERNAL"}, // not a TIFF
        {R"("receivers": ["1"], "parts": [{"DOC_TYPE": "TIF", "file": "p.tif"},
                                          {"DOC_TYPE": "TIF", "file": "p.bin"}])",
         "exception ERR_INTERNAL"}, // the pages of the first part are dropped
        {"\"SEND_DATE\": \"20091340\", \"SEND_TIME\": \"120000\", \"receivers\": [\"1\"], "
         "\"parts\": []",
         "exception ERR_REC_NOT_SPECIFIED"},
        {nullptr, "exception ERR_REC_NOT_SPECIFIED"}, // 1,024 receivers
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string body = c.json ? c.json : "\"receivers\": [" + many + "], \"parts\": []";
        char name[32];
        snprintf(name, sizeof name, "d%02d.json", n++);
        std::ofstream(g.rec + "/" + name)
            << "{\"COMM_ID\": \"" << n << "\", \"SENDER\": \"SAPU\", " << body << "}";
        rename((g.rec + "/" + name).c_str(), (g.rec + "/outbox/" + name).c_str());
    }
    sim::Proc p = g.inbound();
    auto received = [&] { return g.calls("\"direction\": \"out\""); };
    ASSERT_TRUE(saptest::waited(
        "SAP's calls of every document", [&] { return received().size() == std::size(cases); }, 60))
        << sim::read_file(g.rec + "/calls.jsonl") << g.sap.err() << p.err();
    g.sap.stop();
    p.wait_exit(60);
    auto r = received();
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(field(r[i], "outcome"), cases[i].outcome) << i << ": " << r[i];
    EXPECT_EQ(access((srv + "/received.ids").c_str(), F_OK), -1) << "a job was made";
    EXPECT_EQ(sim::read_file(srv + "/bpmsg1.BIN"), std::string(600, 'b'));
    EXPECT_EQ(access((g.gw + "/PRDSRV/;sh").c_str(), F_OK), -1);
    EXPECT_EQ(g.pool_docs(), 0) << "a refused document left a pool document";
}

// Registrations refused for ever: 20 attempts with the pauses of the
// client's back-off, then the end with status 1.
TEST(SapInbound, RefusedRegistrationsEndAfterTheLimit) {
    Gateway g;
    ASSERT_NO_FATAL_FAILURE(g.start({"--progid", "OTHER"}));
    std::string srv = g.server_dest("FAXGWSRV=srv\nGWTIMEOUT=600\n");
    sim::Proc p = g.inbound({"QX_GW_TIMESCALE=10000"});
    EXPECT_EQ(saptest::exit_of(p, "sap_inbound after its last registration", 120), 1) << p.err();
    std::string log = g.srvlog("lsrv");
    ASSERT_NO_FATAL_FAILURE(expect_backoff_of_600(log));
    EXPECT_NE(log.find("main: reconnect_failed"), std::string::npos);
    std::string calls = sim::read_file(g.rec + "/calls.jsonl");
    int tries = 0;
    for (size_t at = 0; (at = calls.find("\"REGISTER\"", at)) != std::string::npos; ++at)
        ++tries;
    EXPECT_EQ(tries, 20);
}

// With the conversion launchers installed: a PostScript part and a text
// part make one document of both for each of two receivers; a form-merge
// text part goes through jfmerge and conv_ps; PCL is refused (no
// interpreter).
TEST(SapInbound, PostScriptTextAndFormMergeParts) {
    Gateway g;
    ASSERT_NO_FATAL_FAILURE(g.start({"--progid", "SAPFAX"}));
    auto inst = sim::run({QX_INSTALL_ROOT, QX_BUILD_DIR, g.h.root});
    ASSERT_EQ(inst.first, 0) << inst.second;
    if (access(g.h.path("etc/postscript/artifex5/gs").c_str(), X_OK) != 0)
        GTEST_SKIP() << "the PostScript interpreter is not built";
    std::string srv = g.server_dest();
    std::string ps = "%!PS\n/Helvetica 48 selectfont 100 700 moveto (Invoice) show showpage\n";
    std::ofstream(g.rec + "/outbox/p.ps") << ps;
    std::ofstream(g.rec + "/outbox/p.pcl") << "\x1b" "E hello \x1b" "E";
    auto drop = [&](const std::string& name, const std::string& json) {
        std::ofstream(g.rec + "/" + name) << json;
        rename((g.rec + "/" + name).c_str(), (g.rec + "/outbox/" + name).c_str());
    };
    drop("a.json", R"({"COMM_ID": "81", "SENDER": "SAPU", "receivers": ["5550123", "5550124"],
        "parts": [{"DOC_TYPE": "PS", "file": "p.ps"}, {"DOC_TYPE": "RAW", "text": "Dear customer"}]})");
    drop("b.json", R"({"COMM_ID": "82", "SENDER": "SAPU", "receivers": ["5550125"],
        "parts": [{"DOC_TYPE": "RAW", "text": "^JOB invoice -afoo\nbody line"}]})");
    drop("c.json", R"({"COMM_ID": "83", "SENDER": "SAPU", "receivers": ["5550126"],
        "parts": [{"DOC_TYPE": "PCL", "file": "p.pcl"}]})");
    drop("d.json", R"({"COMM_ID": "84", "SENDER": "SAPU", "receivers": ["5550127"],
        "parts": [{"DOC_TYPE": "RAW", "text": "^JOB ../../etc/passwd"}]})");
    sim::Proc p =
        g.inbound({"JF_CMD=" QX_JFMERGE_DIR, "JFMERGE_LOG=" + g.h.path("jfmerge.log")});
    auto received = [&] { return g.calls("\"direction\": \"out\""); };
    ASSERT_TRUE(saptest::waited(
        "SAP's calls of the four documents", [&] { return received().size() == 4; }, 120))
        << sim::read_file(g.rec + "/calls.jsonl") << p.err();
    g.sap.stop();
    p.wait_exit(60);
    auto r = received();
    EXPECT_EQ(field(r[0], "outcome"), "ok") << r[0] << p.err();
    std::string srvlog = g.srvlog();
    EXPECT_EQ(field(r[1], "outcome"), "ok") << r[1] << srvlog;
    EXPECT_EQ(field(r[2], "outcome"), "exception ERR_INTERNAL") << r[2];
    EXPECT_EQ(field(r[3], "outcome"), "exception ERR_INTERNAL") << r[3];
    EXPECT_EQ(sim::read_file(srv + "/bpmsg1.PS"), ps);
    EXPECT_EQ(sim::read_file(g.h.path("jfmerge.log")),
              "call\ninvoice.mdf\n" + srv + "/bpmsg1.TXT\n-afoo\n-z" + srv + "/qxps_jfdata\n");
    EXPECT_NE(sim::read_file(srv + "/qxps_jfdata").find("merged invoice.mdf"), std::string::npos);
    std::string ids = sim::read_file(srv + "/received.ids");
    EXPECT_TRUE(std::regex_match(ids, std::regex("81\tSAPU\t[0-9]+,[0-9]+\n82\tSAPU\t[0-9]+\n")))
        << ids;
    EXPECT_EQ(access((srv + "/faxprlog").c_str(), F_OK), -1) << "the filter log stays";
    // One document of both parts, the PostScript page first.
    EXPECT_NE(srvlog.find("send_asciifile: exit_append_docs, 2 pages"), std::string::npos)
        << srvlog;
    EXPECT_NE(srvlog.find("send_pclfile: possible_cause -> no PCL interpreter installed"),
              std::string::npos);
    EXPECT_NE(srvlog.find("check_jetform: form_name_refused ../../etc/passwd"),
              std::string::npos);
}

// Paging documents: the text of an SMS with its white space compacted, a
// "VOC" receiver makes a voice SMS.
TEST(SapInbound, PagingDocumentsBecomeSmsJobs) {
    Gateway g;
    ASSERT_NO_FATAL_FAILURE(g.start({"--progid", "SAPFAX"}));
    std::string srv = g.server_dest();
    auto drop = [&](const std::string& name, const std::string& json) {
        std::ofstream(g.rec + "/" + name) << json;
        rename((g.rec + "/" + name).c_str(), (g.rec + "/outbox/" + name).c_str());
    };
    drop("a.json", R"({"COMM_ID": "91", "SENDER": "SAPU", "ADR_TYPE": "PAG",
        "receivers": ["SMS:01701234567"], "parts": [{"DOC_TYPE": "RAW", "text": "  hello   world  "}]})");
    drop("b.json", R"({"COMM_ID": "92", "SENDER": "SAPU", "ADR_TYPE": "PAG",
        "receivers": ["voc:01709876"], "parts": [{"DOC_TYPE": "RAW", "text": "call me"}]})");
    sim::Proc p = g.inbound();
    ASSERT_TRUE(saptest::waited(
        "the jobs of COMM_ID 92 in received.ids",
        [&] { return sim::read_file(srv + "/received.ids").find("92\t") != std::string::npos; },
        60))
        << sim::read_file(g.rec + "/calls.jsonl") << g.srvlog();
    g.sap.stop();
    p.wait_exit(60);
    std::smatch m;
    std::string ids = sim::read_file(srv + "/received.ids");
    ASSERT_TRUE(std::regex_search(ids, m, std::regex("91\tSAPU\t([0-9]+)\n92\tSAPU\t([0-9]+)\n")))
        << ids;
    struct Want {
        long job;
        int nettype;
        short variant;
        std::string number, text;
    } wants[] = {{std::stol(m[1]), 6, 16, "01701234567", "hello world"},
                 {std::stol(m[2]), 4, 4, "01709876", "call me" + std::string(248, ' ') + "\n"}};
    auto inst = sim::run({QX_INSTALL_ROOT, QX_BUILD_DIR, g.h.root});
    ASSERT_EQ(inst.first, 0) << inst.second;
    std::vector<std::string> env = g.h.env();
    env.push_back("SETUSER=sap");
    auto a_ctl = [&](std::vector<std::string> args) {
        args.insert(args.begin(), g.h.path("cmdline/a_ctl"));
        sim::Proc q = sim::start(args, env, g.gw, "a_ctl");
        q.wait_exit(30);
        return q.out() + q.err();
    };
    for (const Want& w : wants) {
        std::string rec = a_ctl({"get_s_rec_new", "-v", "-l", ";", std::to_string(w.job)});
        EXPECT_NE(rec.find(";--nettype=" + std::to_string(w.nettype) + ";"), std::string::npos)
            << rec;
        EXPECT_NE(rec.find(";--rxNo=\"" + w.number + "\";"), std::string::npos) << rec;
        EXPECT_NE(rec.find(";--gateway=\"SAP\";"), std::string::npos) << rec;
        std::string page =
            a_ctl({"get_page", "0", std::to_string(w.job), "1", std::to_string(w.variant)});
        EXPECT_NE(page.find(w.text), std::string::npos) << page;
    }
}

// What SAP says of a document reaches its jobs: PRIORITY, the send time
// (six zeros are none), the delayed start (STA_*), an interface version of
// another minor number; the section's TSI, HEADLINE and PINCODE, the
// sender in place of an empty CPI.  objmsg.hd lists the tables; a status
// report SAP sends is answered as it came.
TEST(SapInbound, DocumentFieldsBecomeTheJobsParameters) {
    Gateway g;
    ASSERT_NO_FATAL_FAILURE(g.start({"--progid", "SAPFAX"}));
    std::string srv = g.server_dest("TSI=\"+49 30 999\"\nHEADLINE=ACME invoices\nPINCODE=4711\n");
    ASSERT_TRUE(g.tiff_part());
    const std::string sender = "SAPUSER-OF-THIRTY-TWO-CHARACTERS";
    auto at = [](int y, int mo, int d, int h, int mi) {
        tm t{};
        t.tm_year = y - 1900, t.tm_mon = mo - 1, t.tm_mday = d, t.tm_hour = h, t.tm_min = mi;
        t.tm_isdst = -1;
        return static_cast<long>(mktime(&t));
    };
    struct Case {
        const char* fields;
        int prio;
        long sollzeit; // 0: now
    } cases[] = {
        {R"("PRIORITY": "1", "SEND_DATE": "20300102", "SEND_TIME": "120000")", 29000,
         at(2030, 1, 2, 12, 0)},
        {R"("PRIORITY": "9", "SEND_DATE": "20300102", "SEND_TIME": "000000")", 320, 0},
        {R"("PRIORITY": "5", "SEND_DATE": "20300102", "SEND_TIME": "120000",
            "STA_DATE": "20300105", "STA_TIME": "083000")", 3200, at(2030, 1, 5, 8, 30)},
        {R"("VERSION": "0102", "OBJECT_HEADER": [{"LINE": "head line"}],
            "OBJECT_PARA": [{"NAME": "P1", "OPTION": "EQ", "LOW": "a", "HIGH": "b"}],
            "OBJECT_PARB": [{"NAME": "B1", "VALUE": "v"}])", 3200, 0},
    };
    long before = time(nullptr);
    for (size_t i = 0; i < std::size(cases); ++i)
        g.drop("f" + std::to_string(i) + ".json",
               "{\"COMM_ID\": \"" + std::to_string(300 + i) + "\", \"SENDER\": \"" + sender +
                   "\", " + cases[i].fields +
                   R"(, "receivers": [{"RECEIVER": "copy", "COPY_LIST": "X"},
                      {"RECEIVER": "5550123", "LFDNR": "007", "MSGV2": "kept"}],
                      "parts": [{"DOC_TYPE": "TIF", "file": "p.tif", "OBJ_DESCR": "invoice"}]})");
    // And a status report of SAP's own.
    g.drop("f9.json", R"({"function": "SX_OBJECT_STATUS_RECEIVE", "COMM_ID": "399",
        "receivers": [{"RECEIVER": "5550123", "CODE": "701", "MSGV1": "done"}],
        "parts": [{"DOC_TYPE": "RAW", "text": "status"}]})");
    sim::Proc p = g.inbound();
    ASSERT_TRUE(saptest::waited(
        "SAP's calls of every document and the status report",
        [&] { return g.received().size() == std::size(cases) + 1; }, 60))
        << p.err() << g.srvlog();
    g.sap.stop();
    p.wait_exit(60);
    long after = time(nullptr);
    auto r = g.received();
    std::string ids = sim::read_file(srv + "/received.ids");
    // The jobs due now: those without a send time of their own.
    size_t now_due = std::count_if(std::begin(cases), std::end(cases),
                                   [](const Case& c) { return c.sollzeit == 0; });
    std::vector<std::string> due = g.line_sends(now_due);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(field(r[i], "outcome"), "ok") << r[i];
        std::smatch m;
        ASSERT_TRUE(std::regex_search(ids, m, std::regex(std::to_string(300 + i) + "\t" + sender +
                                                         "\t([0-9]+)\n")))
            << ids;
        std::string job = m[1];
        std::string rec = a_ctl(g, {"get_s_rec_new", "-v", "-l", ";", job});
        // alpha scales the priority to the user's range and journals its
        // share of the highest.
        std::string journal = a_ctl(g, {"get_log", "0", job});
        EXPECT_NE(journal.find("$prio: := " + std::to_string((cases[i].prio * 100 + 163) / 32767) +
                               "%"),
                  std::string::npos)
            << journal;
        auto line = std::find_if(due.begin(), due.end(),
                                 [&](const std::string& l) { return l.rfind(job + "|", 0) == 0; });
        if (cases[i].sollzeit) {
            char zt[32];
            ZeitString(cases[i].sollzeit, zt);
            EXPECT_NE(rec.find(";--reqTime=\"" + std::string(zt) + "\";"), std::string::npos)
                << rec;
            EXPECT_EQ(line, due.end()) << "a job of 2030 went out now";
            continue;
        }
        // Due now: the line took it, with the section's send parameters.
        ASSERT_NE(line, due.end()) << "job " << job << " not handed to the line\n"
                                   << rec << "\n"
                                   << journal << g.h.logbuch();
        std::vector<std::string> f;
        for (size_t a = 0, b; (b = line->find('|', a)) != std::string::npos || a <= line->size();
             a = b + 1) {
            f.push_back(line->substr(a, b == std::string::npos ? std::string::npos : b - a));
            if (b == std::string::npos) break;
        }
        ASSERT_EQ(f.size(), 7u) << *line;
        long sollzeit = std::stol(f[2]);
        EXPECT_GE(sollzeit, before);
        EXPECT_LE(sollzeit, after);
        EXPECT_EQ(f[3], "+49 30 999");
        EXPECT_EQ(f[4], "ACME invoices");
        EXPECT_EQ(f[5], sender.substr(0, 20));
        EXPECT_EQ(f[6], "4711");
    }
    EXPECT_NE(g.srvlog().find("sx_object_receive: different_compatible_version\n"),
              std::string::npos);
    // The status report: answered without exception, its lines unchanged.
    const std::string& st = r.back();
    EXPECT_EQ(field(st, "outcome"), "ok") << st;
    EXPECT_EQ(field(st, "CODE"), "701") << st;
    EXPECT_EQ(trim(field(st, "MSGV1")), "done") << st;
    // The header of the last document: its tables as they came, CODE and
    // MSGV1 before the intake set them.
    auto pad = [](std::string v, size_t n) { return v.append(n - v.size(), ' '); };
    std::string hd = sim::read_file(srv + "/objmsg.hd");
    size_t size = sim::read_file(g.rec + "/outbox/p.tif").size(), lines = (size + 254) / 255;
    char body_num[24];
    snprintf(body_num, sizeof body_num, "%015zu", lines);
    std::string want = "LINE " + pad("head line", 255) + "\nNAME P1      \nOPTION EQ  \nLOW " +
                       pad("a", 40) + "\nHIGH " + pad("b", 40) + "\nNAME " + pad("B1", 30) +
                       "\nVALUE " + pad("v", 255) + "\n\nRECEIVERS 2 lines\nCOPY_LIST X\nADR_TYP     \n";
    EXPECT_EQ(hd.substr(0, want.size()), want);
    for (const std::string& line : std::vector<std::string>{
             "\nLFDNR 007\n", "\nCODE    \nMSGV1 " + pad("", 50) + "\nMSGV2 " + pad("kept", 50),
          "\nPACKING_LIST 1 lines\nTRANSF_BIN X\nHEAD_START 000000000000000\n"
          "HEAD_NUM 000000000000000\nbpstart 1\nBODY_START 000000000000001\nbpnum " +
              std::to_string(lines) + "\nBODY_NUM " + body_num + "\nDOC_TYPE TIF\n",
          "\nDOC_SIZE " + std::to_string(size) + "\nMESS_TYPE     \nISO_LANGU   \n"})
        EXPECT_NE(hd.find(line), std::string::npos) << line << "\n" << hd;
    EXPECT_EQ(std::count(hd.begin(), hd.end(), '\n'), 1 + 4 + 2 + 2 + 2 * 31 + 1 + 14) << hd;
}

// A document to two receivers from sapsim to the line and back: two jobs
// (711 on both lines), sent by the line with its driver's text and a
// charge; sap_outbound reports both (LFDNR the first three digits of the
// job number, DRVERROR's text) and accounts each once.
TEST(SapOutbound, SentJobsReportedWithTheLinesText) {
    Gateway g;
    // A job of another user makes the next job number 123456.
    auto users = g.h.before_alpha;
    g.h.before_alpha = [&g, users] {
        std::string r = users();
        if (!r.empty()) return r;
        return g.h.in([&g]() -> std::string {
            int rc = alphatest::with_tables(g.h.path("alpha"), [] {
                a_s_rec_new r{};
                r.vers = 1;
                a_s_rec_v1& s = r.a_s_rec_new_u.v1;
                s.faxid = 123455;
                strcpy(s.userid, "sap2");
                s.errstat = 5;
                s.ready = 1;
                s.nettype = 1;
                return db_put_a_s_rec_new(&r) == 0;
            });
            return rc == 0 ? "" : "job 123455 not stored";
        });
    };
    ASSERT_NO_FATAL_FAILURE(g.start({"--progid", "SAPFAX"}));
    std::string srv = g.server_dest("", "REPORT=%-12U;%b;%t\nDRVERROR=1\n");
    ASSERT_TRUE(g.tiff_part("white"));
    g.drop("a.json", R"({"COMM_ID": "77", "SENDER": "SAPU", "receivers": ["5550123", "5550124"],
        "parts": [{"DOC_TYPE": "TIF", "file": "p.tif", "OBJ_DESCR": "invoice"}]})");
    sim::Proc p = g.inbound();
    ASSERT_TRUE(saptest::waited(
        "SAP's call of the document", [&] { return g.received().size() == 1; }, 60))
        << p.err();
    p.stop(); // SAP stays, knowing what it sent
    ASSERT_EQ(sim::read_file(srv + "/received.ids"), "77\tSAPU\t123456,123457\n");
    std::vector<std::string> sent = g.line_sends(2, 5, "0x3400 normal call clearing", 12345, "EUR");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(g.run(), 0) << g.log();
    auto reports = g.calls("\"SX_OBJECT_STATUS_RECEIVE\"");
    ASSERT_EQ(reports.size(), 2u) << g.log();
    std::vector<std::string> numbers;
    for (const std::string& c : reports) {
        EXPECT_EQ(field(c, "outcome"), "ok") << c;
        EXPECT_EQ(trim(field(c, "REPLY_TO")), "77");
        EXPECT_EQ(field(c, "LFDNR"), "123");
        EXPECT_EQ(field(c, "CODE"), "701");
        EXPECT_EQ(trim(field(c, "MSGV3")), "CAPI transmission status:");
        EXPECT_EQ(trim(field(c, "MSGV4")), "0x3400 normal call clearing");
        numbers.push_back(trim(field(c, "MSGV1")));
    }
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<std::string>{"5550123", "5550124"}));
    EXPECT_EQ(saptest::read_days(g.gw + "/PRD100", "account.inf"),
              "SAPU        ;invoice;1.2345 EUR\n"
              "SAPU        ;invoice;1.2345 EUR\n");
    EXPECT_EQ(g.run(), 0);
    EXPECT_EQ(g.calls("\"SX_OBJECT_STATUS_RECEIVE\"").size(), 2u) << "reported again";
}

// SAP's answers to a status report, one row each.  A refusal that says the
// report can never be taken (the original document unknown, the system
// invalid) takes the status off the bookings: the next pass reports
// nothing.  Every other exception SAP may raise, a system exception, a
// connection that ends before the answer and an answer that does not come
// leave it booked: the next pass offers it again and SAP takes it.
TEST(SapOutbound, RefusedStatusReportsLeaveTheBookingsOrStay) {
    Gateway g;
    ASSERT_NO_FATAL_FAILURE(g.start());
    const std::string fn = "SX_OBJECT_STATUS_RECEIVE:";
    // SAP knows the document of the reports (COMM_ID 77, as sendprobe
    // submits) unless a row says otherwise.
    const std::vector<std::string> known = {"--sent", "77"};
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), known.begin(), known.end());
        return more;
    };
    struct Row {
        const char* what;
        std::vector<std::string> sim, env;
        const char* outcome; // of the first report in sapsim's record
        int status;          // sap_outbound's
        bool stays;
    } rows[] = {
        {"original unknown", {}, {}, "exception ERR_ORIG_NOT_FOUND", 2, false},
        {"system invalid",
         with({"--raise", fn + "ERR_INVALID_SYSTEM@1"}),
         {},
         "exception ERR_INVALID_SYSTEM",
         2,
         false},
        {"internal error",
         with({"--raise", fn + "ERR_INTERNAL@1"}),
         {},
         "exception ERR_INTERNAL",
         2,
         true},
        {"no packing list",
         with({"--raise", fn + "ERR_PAC_NOT_SPECIFIED@1"}),
         {},
         "exception ERR_PAC_NOT_SPECIFIED",
         2,
         true},
        {"no receivers",
         with({"--raise", fn + "ERR_REC_NOT_SPECIFIED@1"}),
         {},
         "exception ERR_REC_NOT_SPECIFIED",
         2,
         true},
        {"incompatible version",
         with({"--raise", fn + "ERR_INCOMPATIBLE_VERSION@1"}),
         {},
         "exception ERR_INCOMPATIBLE_VERSION",
         2,
         true},
        {"system exception",
         with({"--system", fn + "RFC_ERROR_SYSTEM_FAILURE@1"}),
         {},
         "system RFC_ERROR_SYSTEM_FAILURE",
         3,
         true},
        {"connection ends before the answer",
         with({"--die-in", "ANSWER@1"}),
         {},
         "broken",
         1,
         true},
        {"no answer in time", with({"--stall", "600@1"}), {"QX_RFC_TIMEOUT=3"}, "broken", 1, true},
    };
    auto reports = [&] { return g.calls("\"SX_OBJECT_STATUS_RECEIVE\""); };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A job for SAP, sent by the line: its status booked for the
        // gateway user.
        sim::Proc p = sim::start({QX_SENDPROBE, "sap", "faxpw", "1", "99", "0", "0", "5550123"},
                                 g.h.env(), g.gw, "sendprobe");
        ASSERT_EQ(saptest::exit_of(p, "sendprobe", 60), 0) << p.err();
        std::smatch m;
        std::string out = p.out();
        ASSERT_TRUE(std::regex_search(out, m, std::regex("\njob ([0-9]+) "))) << out;
        std::string job = m[1];
        ASSERT_EQ(g.line_sends(1).size(), 1u);
        ASSERT_NO_FATAL_FAILURE(g.start_sim(row.sim));
        size_t before = reports().size();
        EXPECT_EQ(g.run(row.env), row.status) << g.log();
        ASSERT_EQ(reports().size(), before + 1) << g.log();
        EXPECT_EQ(field(reports().back(), "outcome"), row.outcome);
        EXPECT_EQ(trim(field(reports().back(), "COMM_ID")), job);
        // The next pass, SAP taking every report.
        ASSERT_NO_FATAL_FAILURE(g.start_sim(known));
        EXPECT_EQ(g.run(), 0) << g.log();
        auto after = reports();
        if (!row.stays) {
            EXPECT_EQ(after.size(), before + 1)
                << "reported again, SAP answered " << field(after.back(), "outcome");
            continue;
        }
        if (after.size() != before + 2) {
            ADD_FAILURE() << "not offered again: " << after.size() - before << " report(s)";
            continue;
        }
        EXPECT_EQ(field(after.back(), "outcome"), "ok");
        EXPECT_EQ(trim(field(after.back(), "COMM_ID")), job);
        // Taken: off the bookings.
        EXPECT_EQ(g.run(), 0);
        EXPECT_EQ(reports().size(), before + 2) << "reported after SAP took it";
    }
}

// An alpha server of compatibility level 10 (a double in front of alpha
// answers the range): jobs by the older submission, all fax jobs;
// their reports accounted from the journal (REPORT's U and b the sender
// and communication id stored with the job, t the charge ticks), the
// status text the error code found by ERROR_MATCH.
TEST(SapOutbound, OlderAlphaServers) {
    Gateway g;
    ASSERT_NO_FATAL_FAILURE(g.start({"--progid", "SAPFAX"}));
    std::string srv = g.server_dest("", "REPORT=%-6U;%b;%t\nERROR_MATCH=ISDN cause\n");
    ASSERT_TRUE(g.tiff_part("white"));
    std::string record = g.h.path("alpha.calls");
    {
        // Every program of the gateway reaches alpha, lambda and omega
        // through the doubles.
        std::vector<sim::Proc> doubles;
        std::vector<std::string> env;
        ASSERT_NO_FATAL_FAILURE(g.doubled(&doubles, &env, record, {"-c", "75:1:10"}));
        unlink((record + "0").c_str());
        std::string comm = "510";
        g.drop("old" + comm + ".json",
               R"({"COMM_ID": ")" + comm + R"(", "SENDER": "SAPU", "receivers": ["5550123", "5550124"],
                   "parts": [{"DOC_TYPE": "TIF", "file": "p.tif"}]})");
        std::vector<std::string> e = env;
        e.push_back("SAP_CON_DEST=PRDSRV");
        sim::Proc p = sim::start({QX_SAP_INBOUND, "-D", "PRDSRV"}, e, g.gw, "sap_inbound");
        ASSERT_TRUE(saptest::waited(
            "SAP's call of the document", [&] { return g.received().size() == 1; }, 60))
            << p.err();
        p.stop();
        EXPECT_EQ(field(g.received().back(), "outcome"), "ok");
        // The older submission only: procedure 25, never 132.
        std::string calls = sim::read_file(record + "0");
        std::map<std::string, int> procs;
        for (size_t at = 0, nl; (nl = calls.find('\n', at)) != std::string::npos; at = nl + 1)
            ++procs[calls.substr(at, nl - at)];
        EXPECT_EQ(procs["25"], 2) << calls;
        EXPECT_EQ(procs["132"], 0) << calls;
        std::smatch m;
        std::string ids = sim::read_file(srv + "/received.ids");
        ASSERT_TRUE(std::regex_search(ids, m, std::regex(comm + "\tSAPU\t([0-9]+),([0-9]+)\n")))
            << ids;
        for (std::string job : {std::string(m[1]), std::string(m[2])}) {
            std::string rec = a_ctl(g, {"get_s_rec_new", "-v", "-l", ";", job});
            EXPECT_NE(rec.find(";--nettype=1;"), std::string::npos) << rec;
            // What the line's driver journals.
            std::string put = g.h.call(ALPHA_PROG_BASE, [&](CLIENT* c) {
                for (std::string text : {"$cdr_tics: : 42", "ISDN cause:3490 normal clearing"}) {
                    a_put_log_i in{};
                    strcpy(in.userid, "sap");
                    in.topf = 0;
                    in.faxid = std::stoi(job);
                    in.text.text_len = static_cast<u_int>(text.size() + 1);
                    in.text.text_val = text.data();
                    bool_t* ok = a_put_log_1(&in, c);
                    if (!ok || !*ok) return false;
                }
                return true;
            });
            EXPECT_EQ(put, "") << job;
        }
        EXPECT_EQ(g.line_sends(2).size(), 2u);
        e = env;
        e.insert(e.end(), {"SAP_CON_DEST=PRD100", "TIFFORMAT=15"});
        sim::Proc out = sim::start({QX_SAP_OUTBOUND, "-d", "PRD"}, e, g.gw, "sap_outbound");
        EXPECT_EQ(saptest::exit_of(out, "sap_outbound", 60), 0) << g.log();
        auto reports = g.calls("\"SX_OBJECT_STATUS_RECEIVE\"");
        ASSERT_EQ(reports.size(), 2u) << g.log();
        for (size_t i = 0; i < reports.size(); ++i) {
            EXPECT_EQ(field(reports[i], "outcome"), "ok") << reports[i];
            EXPECT_EQ(trim(field(reports[i], "REPLY_TO")), comm);
            EXPECT_EQ(field(reports[i], "CODE"), "701");
            EXPECT_EQ(trim(field(reports[i], "MSGV3")), "CAPI transmission status:");
            EXPECT_EQ(trim(field(reports[i], "MSGV4")), "3490");
        }
        for (auto& d : doubles)
            d.stop();
    }
    EXPECT_EQ(saptest::read_days(g.gw + "/PRD100", "account.inf"),
              "SAPU  ;510;42\nSAPU  ;510;42\n");
}

// alpha goes away while the pages of a TIFF part go in (a double closes
// the connection at the first page block): the loss is logged and the
// handle dropped, so that the import's failure is logged through a new
// connection; the document is refused and makes no job.
TEST(SapInbound, AlphaLostWhilePagesGoInIsLogged) {
    Gateway g;
    ASSERT_NO_FATAL_FAILURE(g.start({"--progid", "SAPFAX"}));
    std::string srv = g.server_dest();
    ASSERT_TRUE(g.tiff_part("white"));
    std::vector<sim::Proc> doubles;
    std::vector<std::string> env;
    ASSERT_NO_FATAL_FAILURE(
        g.doubled(&doubles, &env, g.h.path("alpha.calls"), {"-x", "60"})); // A_PUT_PAGEB
    g.drop("lost.json", R"({"COMM_ID": "520", "SENDER": "SAPU", "receivers": ["5550123"],
                            "parts": [{"DOC_TYPE": "TIF", "file": "p.tif"}]})");
    env.push_back("SAP_CON_DEST=PRDSRV");
    sim::Proc p = sim::start({QX_SAP_INBOUND, "-D", "PRDSRV"}, env, g.gw, "sap_inbound");
    ASSERT_TRUE(saptest::waited(
        "SAP's call of the document", [&] { return g.received().size() == 1; }, 60))
        << p.err();
    p.stop();
    EXPECT_NE(field(g.received().back(), "outcome"), "ok");
    std::string log = g.srvlog();
    size_t lost = log.find("gw_a_ok: no connection to the Alpha server\n");
    ASSERT_NE(lost, std::string::npos) << log;
    EXPECT_NE(log.find("gw_impdoc: import_doc not_ok", lost), std::string::npos) << log;
    EXPECT_NE(log.find("gw_impdoc: page not stored\n", lost), std::string::npos) << log;
    EXPECT_EQ(log.find("a_get_config not ok"), std::string::npos) << log;
    EXPECT_EQ(access((srv + "/received.ids").c_str(), F_OK), -1) << "a job was made";
}

// SAP goes away in the middle of a document's CONTENTS_BIN, or stalls and
// goes: nothing is made of the broken call; the server registers again
// after its pause and the document SAP sends once more makes one job per
// receiver.
TEST(SapInbound, BrokenCallsMakeNothingAndTheResendOneSet) {
    Gateway g;
    ASSERT_NO_FATAL_FAILURE(g.start({"--progid", "SAPFAX"}));
    std::string srv = g.server_dest("GWTIMEOUT=10\n");
    ASSERT_TRUE(g.tiff_part());
    struct Case {
        std::vector<std::string> sim;
        const char* comm;
    } cases[] = {{{"--die-in", "CONTENTS_BIN@1"}, "601"}, {{"--stall", "3@1"}, "602"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sim[0]);
        std::vector<std::string> args = {"--progid", "SAPFAX"};
        args.insert(args.end(), c.sim.begin(), c.sim.end());
        unlink((g.rec + "/calls.jsonl").c_str());
        ASSERT_NO_FATAL_FAILURE(g.start_sim(args));
        g.drop(std::string(c.comm) + ".json",
               R"({"COMM_ID": ")" + std::string(c.comm) + R"(", "SENDER": "SAPU",
                   "receivers": ["5550123", "5550124"], "parts": [{"DOC_TYPE": "TIF", "file": "p.tif"}]})");
        // The pause of one minute after the broken call passes in ten seconds.
        sim::Proc p = g.inbound({"QX_GW_TIMESCALE=6"});
        ASSERT_TRUE(saptest::waited(
            "SAP's call of the document once more", [&] { return g.received().size() == 2; }, 120))
            << p.err() << g.srvlog();
        p.stop();
        auto r = g.received();
        EXPECT_EQ(field(r[0], "outcome"), "broken");
        EXPECT_EQ(field(r[1], "outcome"), "ok");
        EXPECT_EQ(g.calls("\"REGISTER\"").size(), 2u);
        EXPECT_EQ(g.pool_docs(), 0);
    }
    // One job per receiver, numbered on: the broken calls made none.
    EXPECT_EQ(sim::read_file(srv + "/received.ids"), "601\tSAPU\t1,2\n602\tSAPU\t3,4\n");
}

// Office documents: without the printing component a DOC part is refused;
// with the tests' stand-in it becomes a job of the page it printed; a
// component that does not answer is reported with its texts; our own
// component prints an RTF document with LibreOffice.  Nothing of a refused
// document stays in the pool.
TEST(SapInbound, OfficeDocumentsThroughThePrintingComponent) {
    if (access("/usr/bin/soffice", X_OK) != 0) GTEST_SKIP() << "LibreOffice not installed";
    Gateway g;
    ASSERT_NO_FATAL_FAILURE(g.start({"--progid", "SAPFAX"}));
    std::string srv = g.server_dest();
    ASSERT_TRUE(g.tiff_part());
    std::ofstream(g.rec + "/outbox/p.rtf")
        << "{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Helvetica;}\\f0\\fs96 Invoice 4711\\par}";
    std::string calls = g.h.path("qxprlib.calls");
    // An office program that hangs, with a child of its own.
    std::string hang = g.h.path("hang.sh"), hung = g.h.path("hung.pid");
    std::ofstream(hang) << "#!/bin/sh\nsleep 600 &\necho $! >" << hung << "\nwait\n";
    chmod(hang.c_str(), 0755);
    struct Case {
        const char* what;
        std::string lib;
        std::vector<std::string> env;
        std::string file, outcome;
        std::vector<std::string> log; // in this order
    } cases[] = {
        {"no component", "", {}, "p.tif", "exception ERR_INTERNAL",
         {"LoadLibrary: Error", "InitConvert2: Convert2 not found, not ok\n",
          "sx_object_receive: unknown file format\n"}},
        {"the stand-in", QX_QXPRLIB_SIM, {}, "p.tif", "ok",
         {"InitConvert2: Convert2 found, ok\n", "sx_object_receive: UseConvert2\n",
          "ConvertDoc2 ok\n", "sx_object_receive: exit_append_docs\n"}},
        {"no answer", QX_QXPRLIB_SIM, {"QXPRLIB_RESULT=0x800705B4"}, "p.tif",
         "exception ERR_INTERNAL",
         {"Conversion failed!\nThe external Application did not respond.\nFilename: " + srv +
              "/bpmsg1.BIN\nExitcode: 800705b4, The operation returned because the time-out "
              "period expired.\nConvertDoc2 not ok\n",
          "sx_object_receive: cvt_win32 aborted\n"}},
        {"LibreOffice", QX_QXPRLIB, {}, "p.rtf", "ok", {"ConvertDoc2 ok\n"}},
        {"a hanging office program", QX_QXPRLIB, {"QXPRLIB_OFFICE=" + hang, "QXPRLIB_TIMEOUT=2"},
         "p.rtf", "exception ERR_INTERNAL",
         {"The external Application did not respond.\n", "ConvertDoc2 not ok\n"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unlink((g.gw + "/qxprlib.so").c_str());
        if (!c.lib.empty()) {
            auto cp = sim::run({"cp", c.lib, g.gw + "/qxprlib.so"});
            ASSERT_EQ(cp.first, 0) << cp.second;
        }
        size_t logged = g.srvlog().size();
        int pool = g.pool_docs();
        ASSERT_GE(pool, 0);
        std::string comm = std::to_string(100 + ++n);
        g.drop("o" + comm + ".json",
               R"({"COMM_ID": ")" + comm + R"(", "SENDER": "SAPU", "receivers": ["5550123"],
                   "parts": [{"DOC_TYPE": "DOC", "file": ")" + c.file + R"("}]})");
        std::vector<std::string> env = {"QXPRLIB_LOG=" + calls};
        env.insert(env.end(), c.env.begin(), c.env.end());
        sim::Proc p = g.inbound(env);
        ASSERT_TRUE(saptest::waited(
            "SAP's call of the office document",
            [&] { return g.received().size() == static_cast<size_t>(n); }, 120))
            << p.err() << g.srvlog();
        g.sap.stop();
        p.wait_exit(60);
        ASSERT_NO_FATAL_FAILURE(g.start_sim({"--progid", "SAPFAX"}));
        EXPECT_EQ(field(g.received().back(), "outcome"), c.outcome);
        std::string log = g.srvlog().substr(logged);
        size_t at = 0;
        for (const std::string& want : c.log) {
            at = log.find(want, at);
            ASSERT_NE(at, std::string::npos) << want << "\n" << log;
        }
        std::string ids = sim::read_file(srv + "/received.ids");
        bool job = ids.find(comm + "\tSAPU\t") != std::string::npos;
        EXPECT_EQ(job, c.outcome == "ok") << ids;
        if (!job) {
            EXPECT_EQ(g.pool_docs(), pool) << "a pool document stays";
        }
    }
    // The hanging program's child went with it.
    std::string child = sim::read_file(hung);
    ASSERT_FALSE(child.empty());
    child.erase(child.find_last_not_of('\n') + 1);
    std::string stat = sim::read_file("/proc/" + child + "/stat");
    size_t name_end = stat.rfind(')');
    EXPECT_TRUE(stat.empty() || (name_end != std::string::npos && stat.substr(name_end, 3) == ") Z"))
        << "the office program's child lives on: " << stat;
    // The stand-in saw the part, the gateway user with its password, the
    // empty pool document and the constants of the call.
    std::string seen = sim::read_file(calls);
    EXPECT_TRUE(std::regex_match(seen, std::regex("(" + srv +
                                                  "/bpmsg1.BIN 4096 sap password [0-9]+ 1 0\n){2}")))
        << seen;
    // Each job holds one page: the printed one.
    std::smatch m;
    std::string ids = sim::read_file(srv + "/received.ids");
    for (const char* comm : {"102", "104"}) {
        ASSERT_TRUE(std::regex_search(ids, m, std::regex(std::string(comm) + "\tSAPU\t([0-9]+)\n")))
            << ids;
        std::string rec = a_ctl(g, {"get_s_rec_new", "-v", "-l", ";", m[1]});
        EXPECT_NE(rec.find(";--pages=1;"), std::string::npos) << comm << ": " << rec;
    }
}

// The fenced "sh sap" blocks of a page, in page order, without the
// indentation of their fence.
std::vector<std::string> sap_blocks(const std::string& page) {
    std::vector<std::string> blocks;
    std::ifstream in(page);
    std::string block;
    size_t indent = 0;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        size_t first = line.find_first_not_of(' ');
        std::string text = first == std::string::npos ? "" : line.substr(first);
        if (!inside && text == "```sh sap") {
            inside = true;
            indent = first;
            block.clear();
        } else if (inside && text == "```") {
            inside = false;
            blocks.push_back(block);
        } else if (inside) {
            block +=
                (first != std::string::npos && first >= indent ? line.substr(indent) : text) + "\n";
        }
    }
    return blocks;
}

// The process groups of the blocks (and what they left in the
// background), ended with the test.
struct BlockGroups {
    std::vector<pid_t> groups;
    ~BlockGroups() {
        for (pid_t g : groups)
            kill(-g, SIGTERM);
        for (pid_t g : groups)
            if (!sim::wait_for([g] { return kill(-g, 0) != 0; }, 10)) kill(-g, SIGKILL);
    }
};

// The by-hand commands of the SAP pages, each block run as printed (bash,
// ending at the first failed command) on an installation with the
// section of each destination in saprfc.ini as the pages list them, a fax
// received for "sap" and no destination's directory made: the id files,
// the SAP simulator and the fax delivered, sap_outbound once more, and
// sap_inbound in the background taking a document for two receivers.
TEST(SapDocs, ByHandCommandsRunAsPrinted) {
    Gateway g;
    ASSERT_NO_FATAL_FAILURE(g.start_host());
    auto inst = sim::run({QX_INSTALL_ROOT, QX_BUILD_DIR, g.h.root});
    ASSERT_EQ(inst.first, 0) << inst.second;
    std::string port = std::to_string(g.sapport);
    std::ofstream(g.gw + "/saprfc.ini")
        << "DEST=PRD\nTYPE=A\nGWCLIENT=100\nGWHOST=127.0.0.1\nGWSERV=" << port
        << "\nGWUSER=SAPU\nGWPASSWORD=pw\nFAXUSER=sap\nFAXPASSWORD=faxpw\n"
        << "DEST=PRDSRV\nTYPE=R\nPROGID=SAPFAX\nGWHOST=127.0.0.1\nGWSERV=" << port
        << "\nFAXUSER=sap\nFAXPASSWORD=faxpw\n";
    ASSERT_TRUE(g.receive_fax(2));
    // The pages' environment: the installation's, T (the simulator records
    // into $T/sap, the fixture's record) and SAPPORT; the source tree's
    // build/ in the working directory.
    std::vector<std::string> env = g.h.env();
    env.insert(env.end(), {"T=" + g.h.root, "SAPPORT=" + port,
                           "PATH=" + g.h.path("cmdline") + ":" + g.h.path("bin") + ":" +
                               std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")});
    std::string work = g.h.path("docs-work");
    mkdir(work.c_str(), 0755);
    ASSERT_EQ(symlink(QX_BUILD_DIR, (work + "/build").c_str()), 0);
    BlockGroups groups;
    struct Page {
        const char* name;
        size_t blocks;
    } pages[] = {{"docs/saptools.md", 1}, {"docs/simulators.md", 1}, {"docs/gateways.md", 2}};
    std::vector<std::string> outs;
    for (const Page& page : pages) {
        std::vector<std::string> blocks = sap_blocks(std::string(QX_SOURCE_DIR) + "/" + page.name);
        ASSERT_EQ(blocks.size(), page.blocks) << page.name;
        for (const std::string& block : blocks) {
            SCOPED_TRACE(std::string(page.name) + ":\n" + block);
            std::string tag = "block" + std::to_string(outs.size());
            sim::Proc p =
                sim::start({"/usr/bin/setsid", "/bin/bash", "-e", "-o", "pipefail", "-c", block},
                           env, work, tag);
            groups.groups.push_back(p.pid);
            ASSERT_EQ(saptest::exit_of(p, "the block of " + std::string(page.name), 120), 0)
                << p.out() << p.err() << g.log();
            outs.push_back(p.out());
        }
    }
    // sap_idsync: status 0, the ids of both sections.
    EXPECT_EQ(outs[0], "0\n");
    EXPECT_EQ(sim::read_file(g.gw + "/CLNIDS"), "PRD100\n");
    EXPECT_EQ(sim::read_file(g.gw + "/SVRIDS"), "PRDSRV\n");
    // The simulator's round: status 0, the fax on SAP's side as a TIFF of
    // two pages, gone from alpha, the log in the directory made for it.
    EXPECT_EQ(outs[1].substr(0, 2), "0\n") << outs[1];
    EXPECT_NE(outs[1].find("TIFF Directory at offset"), std::string::npos) << outs[1];
    ASSERT_EQ(g.calls().size(), 1u);
    EXPECT_EQ(field(g.calls()[0], "outcome"), "ok");
    EXPECT_EQ(g.on_alpha(), 0u);
    EXPECT_FALSE(saptest::day_files(g.gw + "/PRD100", "logclnt").empty());
    // sap_outbound once more: nothing left to deliver.
    EXPECT_EQ(outs[2], "0\n");
    EXPECT_EQ(g.calls().size(), 1u);
    // sap_inbound, left in the background, registers and takes a document.
    ASSERT_TRUE(saptest::waited(
        "sap_inbound's registration at the simulator",
        [&] { return !g.calls("\"REGISTER\"").empty(); }, 60))
        << sim::read_file(work + "/block3.err");
    EXPECT_EQ(field(g.calls("\"REGISTER\"")[0], "outcome"), "ok");
    ASSERT_TRUE(g.tiff_part("white"));
    g.drop("doc.json", R"({"COMM_ID": "77", "SENDER": "SAPU", "receivers": ["5550123", "5550124"],
                            "parts": [{"DOC_TYPE": "TIF", "file": "p.tif"}]})");
    ASSERT_TRUE(saptest::waited(
        "SAP's call of the document to sap_inbound", [&] { return g.received().size() == 1; }, 60))
        << g.srvlog();
    EXPECT_EQ(field(g.received()[0], "outcome"), "ok") << g.srvlog();
    EXPECT_TRUE(std::regex_match(sim::read_file(g.gw + "/PRDSRV/received.ids"),
                                 std::regex("77\tSAPU\t[0-9]+,[0-9]+\n")))
        << g.srvlog();
}

} // namespace

namespace {

// Not a test: lays out an installation with a 2-page fax received for
// "sap" and keeps it running until QX_SAP_ACCEPT/done appears, so that
// sap_outbound can be tried by hand.  QX_SAP_ACCEPT names the directory of
// the environment file, QX_SAP_ACCEPT_BASE the port base.
TEST(SapAcceptance, DISABLED_KeepAnInstallation) {
    const char* dir = getenv("QX_SAP_ACCEPT");
    const char* base = getenv("QX_SAP_ACCEPT_BASE");
    if (!dir || !base) GTEST_SKIP() << "QX_SAP_ACCEPT and QX_SAP_ACCEPT_BASE not set";
    TransferHost h("localhost", atoi(base));
    h.before_alpha = [&h] {
        return h.in([&h]() -> std::string {
            return alphatest::with_tables(h.path("alpha"),
                                          [] {
                                              a_user_rec u{};
                                              strcpy(u.userid, "sap");
                                              mvk_cryptpw("sap", "localhost", "faxpw", u.password);
                                              return db_put_a_user_rec(&u) == 0;
                                          }) == 0
                       ? ""
                       : "user";
        });
    };
    ASSERT_TRUE(h.start()) << h.failure;
    ASSERT_EQ(h.put_route("R1", "localhost", "sap"), "");
    ASSERT_EQ(h.put_user("localhost", "sap"), "");
    std::vector<std::pair<std::string, std::string>> f = {
        {".1a", page(1)}, {".2a", page(2)}, {".inf", word(1) + word(1)}};
    h.commit("1a2b", f,
             "localhost\nalpha\n\nempfang\n\n0\n5\n2\nGruss\n+49 30 1234\n12\nL1\n"
             "1700000000\n");
    std::ofstream(std::string(dir) + "/env")
        << "export FAXROOT=" << h.root << " QUORIXRPCPORT=" << h.base
        << " QUORIXRPCOFFSET=" << h.offset << " LOCALHOSTNAME=localhost OMEGAHOST=localhost"
        << " GWROOT=" << h.root << "/gateway/sapconnect TIFFORMAT=15\n";
    sim::wait_for([&] { return access((std::string(dir) + "/done").c_str(), F_OK) == 0; }, 1200);
}

} // namespace
