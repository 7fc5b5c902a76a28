// The SAP gateway's throughput.  N documents, each a one-page TIFF part and
// a two-page PostScript part to one receiver, go from sapsim through
// sap_inbound into send jobs; a line takes every job and reports it sent
// (1009, 1010); sap_outbound reports the results back to sapsim.  Beside
// it the same documents through jobsend, the same bookings, the results
// read with a_ctl get_s_rec_new.  A program, not a test: it starts lambda,
// nue, omega, alpha and gamma in a fresh root.
//   sap_bench [documents]
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "alpha_env.h"
#include "sapline.h"
#include "stdenv/mvk_crypt.h"
#include "transferhost.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

size_t lines_of(const std::string& path, const std::string& marker = "") {
    std::ifstream in(path);
    size_t n = 0;
    for (std::string l; std::getline(in, l);)
        n += marker.empty() || l.find(marker) != std::string::npos;
    return n;
}

int fail(const std::string& why) {
    fprintf(stderr, "sap_bench: %s\n", why.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    int n = argc > 1 ? atoi(argv[1]) : 50;
    if (n < 1) return fail("usage: sap_bench [documents]");
    sys_test::TransferHost h{"localhost", sim::free_port_base(8)};
    h.before_alpha = [&h] {
        return h.in([&h]() -> std::string {
            int r = alphatest::with_tables(h.path("alpha"), [] {
                a_user_rec u{};
                strcpy(u.userid, "sap");
                mvk_cryptpw("sap", "localhost", "faxpw", u.password);
                return db_put_a_user_rec(&u) == 0;
            });
            return r == 0 ? "" : "user sap not stored";
        });
    };
    if (!h.start()) return fail(h.failure);
    for (std::string r : {h.put_route("R1", "localhost", "sap"), h.put_user("localhost", "sap"),
                          h.put_config("GW_LOG", "1")})
        if (!r.empty()) return fail(r);
    auto inst = sim::run({QX_INSTALL_ROOT, QX_BUILD_DIR, h.root});
    if (inst.first != 0) return fail(inst.second);
    std::string gw = h.path("gateway/sapconnect"), rec = h.path("sap"), srv = gw + "/PRDSRV";
    for (std::string d : {gw, gw + "/PRD100", srv, rec, rec + "/outbox"})
        mkdir(d.c_str(), 0755);
    int sapport = sim::free_port_base(1);
    std::ofstream(gw + "/saprfc.ini")
        << "DEST=PRD\nTYPE=A\nASHOST=127.0.0.1\nGWSERV=" << sapport
        << "\nGWCLIENT=100\nGWUSER=SAPU\nGWPASSWORD=pw\nFAXUSER=sap\nFAXPASSWORD=faxpw\n"
        << "DEST=PRDSRV\nTYPE=R\nPROGID=SAPFAX\nGWHOST=127.0.0.1\nGWSERV=" << sapport
        << "\nFAXUSER=sap\nFAXPASSWORD=faxpw\n";
    sim::Proc sap = sim::start({QX_SAPSIM, "--listen", "127.0.0.1:" + std::to_string(sapport),
                                "--record", rec, "--user", "SAPU:pw:100", "--progid", "SAPFAX"},
                               {}, h.root, "sapsim");
    if (!sim::wait_for_tcp(sapport, 20)) return fail("sapsim: " + sap.err());
    std::string tif = rec + "/outbox/p.tif", ps = rec + "/outbox/p.ps";
    auto made = sim::run({"sh", "-c", "pbmmake -white 1728 2286 | pnmtotiff -g4 >" + tif});
    if (made.first != 0) return fail(made.second);
    std::ofstream(ps) << "%!PS\n/Helvetica 48 selectfont\n"
                         "100 700 moveto (Invoice page 1) show showpage\n"
                         "100 700 moveto (Invoice page 2) show showpage\n";
    for (int i = 0; i < n; ++i) {
        char name[32];
        snprintf(name, sizeof name, "d%06d.json", i);
        std::ofstream(rec + "/" + name)
            << "{\"COMM_ID\": \"" << 1000 + i << "\", \"SENDER\": \"SAPU\", \"receivers\": [\""
            << 5550000 + i << "\"], \"parts\": [{\"DOC_TYPE\": \"TIF\", \"file\": \"p.tif\"}, "
            << "{\"DOC_TYPE\": \"PS\", \"file\": \"p.ps\"}]}";
    }
    std::vector<std::string> env = h.env();
    env.insert(env.end(), {"GWROOT=" + gw, "RFC_INI=" + gw + "/saprfc.ini"});
    auto line = [&h] {
        std::string got = h.in([] {
            CLIENT* c = qx_clnt_create("127.0.0.1", ALPHA_PROG_BASE, 1);
            if (!c) return std::string();
            std::string r = saptest::line_sends(c, 5, "", 0, "");
            qx_clnt_destroy(c);
            return r;
        });
        size_t jobs = 0;
        for (size_t at = 0; (at = got.find('|', at)) != std::string::npos; at = got.find('\n', at))
            ++jobs;
        return got.find("refused") == std::string::npos ? jobs : 0;
    };

    // In: the documents in sapsim's outbox at once, then sap_inbound.
    auto t = Clock::now();
    for (int i = 0; i < n; ++i) {
        char name[32];
        snprintf(name, sizeof name, "d%06d.json", i);
        rename((rec + "/" + name).c_str(), (rec + "/outbox/" + name).c_str());
    }
    std::vector<std::string> e = env;
    e.push_back("SAP_CON_DEST=PRDSRV");
    sim::Proc in = sim::start({gw + "/sap_inbound", "-D", "PRDSRV"}, e, gw, "sap_inbound");
    if (!sim::wait_for([&] { return lines_of(srv + "/received.ids") == static_cast<size_t>(n); },
                       3600))
        return fail("sap_inbound took " + std::to_string(lines_of(srv + "/received.ids")) +
                    " documents: " + in.err());
    double t_in = since(t);
    in.stop();
    size_t refused = lines_of(rec + "/calls.jsonl", "exception");
    if (refused) return fail(std::to_string(refused) + " documents refused");
    t = Clock::now();
    size_t sent = line();
    double t_line = since(t);
    if (sent != static_cast<size_t>(n)) return fail("the line sent " + std::to_string(sent));

    // Back: sap_outbound reports every result.
    e = env;
    e.insert(e.end(), {"SAP_CON_DEST=PRD100", "TIFFORMAT=15"});
    t = Clock::now();
    for (int pass = 0; pass < 10 && lines_of(rec + "/calls.jsonl", "SX_OBJECT_STATUS_RECEIVE") <
                                        static_cast<size_t>(n);
         ++pass) {
        sim::Proc out = sim::start({gw + "/sap_outbound", "-d", "PRD"}, e, gw, "sap_outbound");
        if (out.wait_exit(3600) != 0) return fail("sap_outbound: " + out.err());
    }
    double t_back = since(t);
    std::set<std::string> replies;
    std::ifstream calls(rec + "/calls.jsonl");
    std::regex reply("\"REPLY_TO\": \"([0-9]+)");
    size_t reports = 0;
    for (std::string l; std::getline(calls, l);) {
        std::smatch m;
        if (l.find("SX_OBJECT_STATUS_RECEIVE") == std::string::npos) continue;
        ++reports;
        if (l.find("\"outcome\": \"ok\"") == std::string::npos) return fail("report: " + l);
        if (std::regex_search(l, m, reply)) replies.insert(m[1]);
    }
    if (reports != static_cast<size_t>(n) || replies.size() != static_cast<size_t>(n))
        return fail(std::to_string(reports) + " reports of " + std::to_string(replies.size()) +
                    " documents");

    // The anchor: jobsend with the same parts, the same bookings, a_ctl.
    std::vector<std::string> tools = h.env();
    tools.insert(tools.end(),
                 {"SETUSER=sap", "PATH=" + h.path("bin") + ":" + std::string(getenv("PATH"))});
    std::vector<std::string> jobs;
    t = Clock::now();
    for (int i = 0; i < n; ++i) {
        std::string script = h.path("job.txt");
        std::ofstream(script) << "tifffile " << tif << "\npsfile " << ps << "\nfax "
                              << 5560000 + i << "\n";
        sim::Proc js = sim::start({"/bin/sh", "-c", "exec \"$0\" <\"$1\"", h.path("bin/jobsend"), script},
                                  tools, h.root, "jobsend");
        int rc = js.wait_exit(600);
        if (rc != 0) return fail("jobsend ended with " + std::to_string(rc) + ": " + js.out() + js.err());
        std::string out = js.out();
        for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1) {
            std::string l = out.substr(at, nl - at);
            if (!l.empty() && l.find_first_not_of("0123456789") == std::string::npos)
                jobs.push_back(l);
        }
    }
    double t_js = since(t);
    if (jobs.size() != static_cast<size_t>(n)) return fail("jobsend made " + std::to_string(jobs.size()));
    t = Clock::now();
    sent = line();
    double t_line2 = since(t);
    if (sent != static_cast<size_t>(n)) return fail("the line sent " + std::to_string(sent));
    t = Clock::now();
    for (const std::string& j : jobs) {
        sim::Proc a = sim::start({h.path("cmdline/a_ctl"), "get_s_rec_new", "-v", "-l", ";", j},
                                 tools, h.root, "a_ctl");
        if (a.wait_exit(60) != 0 || a.out().find("--errorStatus=\"5\"") == std::string::npos)
            return fail("a_ctl: " + a.out() + a.err());
    }
    double t_actl = since(t);
    sap.stop();

    printf("%d documents (a 1-page TIFF and a 2-page PostScript part, one receiver each)\n", n);
    printf("in     sapsim -> sap_inbound -> jobs     %6.1f docs/s | jobsend, same documents    "
           "%6.1f docs/s\n",
           n / t_in, n / t_js);
    printf("back   results -> sap_outbound -> sapsim %6.1f reports/s\n", n / t_back);
    printf("round  trip                              %6.1f docs/s | jobsend + a_ctl result     "
           "%6.1f docs/s\n",
           n / (t_in + t_line + t_back), n / (t_js + t_line2 + t_actl));
    printf("(the line's bookings: %.3f s and %.3f s)\n", t_line, t_line2);
    return 0;
}
