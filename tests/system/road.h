// The road of one fax through a whole installation: lay-out, simulators,
// omega's entries, the start through lambda, submission, the job's states,
// the in-tray, the page comparison and the ordered stop.  The steps are
// functions of one object, so that the system tests can drive parts of the
// road (a kill in the middle, several jobs at once) on the same set-up.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "base/rpcsettings.h"
#include "bitmap/bitmap.h"
#include "bitmap/bm_pdf.h"
#include "bitmap/bm_tiff.h"
#include "datlib/metastr.h"
#include "proto/alpha.h"
#include "proto/lambda.h"
#include "proto/omega.h"
#include "proto/theta.h"
#include "sim/simproc.h"

namespace road {

namespace fs = std::filesystem;

struct Options {
    std::string source, build, root;
    int port = 27000;
    long offset = 0;
    int scale = 10; // the drivers' and simulators' time scale
};

// The phone numbers of the simulated phone line, and the ISDN line's.
constexpr const char* kNumberL1 = "5551001";
constexpr const char* kNumberL2 = "5551002";
constexpr const char* kNumberL3 = "5553001";
// A number that no line of the installation has: on the ISDN line the CAPI
// simulator's remote station answers it.
constexpr const char* kNumberIsdnRemote = "0891234";
constexpr const char* kUser = "demo";

enum class Outcome { ok, missing, failed };

struct Result {
    Outcome outcome;
    std::string text;
};
inline Result ok(std::string t = "") {
    return {Outcome::ok, std::move(t)};
}
inline Result missing(std::string t) {
    return {Outcome::missing, std::move(t)};
}
inline Result failed(std::string t) {
    return {Outcome::failed, std::move(t)};
}

inline std::string fmt(const char* f, ...) {
    char buf[2048];
    va_list a;
    va_start(a, f);
    std::vsnprintf(buf, sizeof buf, f, a);
    va_end(a);
    return buf;
}

template <size_t N> void put(char (&field)[N], const std::string& text) {
    std::snprintf(field, N, "%s", text.c_str());
}

// The errstat of a send job as the road shows it.
inline const char* state_name(int errstat) {
    static const char* const names[] = {
        "queued",           "busy, to be retried", "in transmission",
        "repetition limit", "cancelled",           "sent",
        "no line",          "line fault",          "no carrier",
        "driver time-out",  "device error",        "illegal message",
        "routed",           "route time-out",      "route failed",
        "routed (2)",       "route time-out (2)",  "route failed (2)"};
    return errstat >= 0 && errstat < 18 ? names[errstat] : "unknown";
}
inline bool final_state(int errstat) {
    return errstat != 0 && errstat != 1 && errstat != 2;
}

// A line record of this installation.
inline o_faxl_new line_rec(const std::string& id, const std::string& type,
                           const std::string& device, const std::string& number, int hwallow,
                           const std::string& addinfo = "") {
    o_faxl_new l{};
    l.vers = 1;
    auto& v = l.o_faxl_new_u.v1;
    put(v.lineid, id);
    put(v.thetaid, "localhost");
    put(v.alphaid, "localhost");
    put(v.typid, type);
    v.linenr = 1;
    put(v.localtsi, "+49 30 " + number);
    put(v.device, device);
    put(v.headline, "Main job " + id);
    put(v.comment, "a line of the main job");
    put(v.callingparty, number);
    put(v.addinfo, addinfo);
    v.postconf = 0x0080; // trace level 2
    v.hwallow = hwallow;
    v.mindigits = 1;
    v.maxdigits = 8;
    v.delay = 3;
    return l;
}

class Road {
  public:
    explicit Road(Options o) : opt_(std::move(o)) {}
    ~Road() { teardown(); }

    Options opt_;
    sim::Proc lambda_, modemsim_, capisim_;
    CLIENT *alpha_ = nullptr, *theta_ = nullptr;
    std::vector<std::string> env_;
    bool failed_ = false, missing_ = false;
    int steps_ = 0;

    std::string path(const std::string& rel) const { return opt_.root + "/" + rel; }

    // One step: its outcome on one line.
    bool step(const std::string& name, const std::function<Result()>& body) {
        ++steps_;
        std::fflush(stdout);
        Result r = body();
        const char* tag = r.outcome == Outcome::ok        ? "ok"
                          : r.outcome == Outcome::missing ? "not there yet"
                                                          : "FAILED";
        std::printf("step %2d %-46s %s%s%s\n", steps_, name.c_str(), tag,
                    r.text.empty() ? "" : ": ", r.text.c_str());
        std::fflush(stdout);
        if (r.outcome == Outcome::failed) failed_ = true;
        if (r.outcome == Outcome::missing) missing_ = true;
        return r.outcome == Outcome::ok;
    }
    void note(const std::string& text) {
        std::printf("        %s\n", text.c_str());
        std::fflush(stdout);
    }

    // ------------------------------------------------------------ set-up
    void environment() {
        env_ = {"FAXROOT=" + opt_.root, "QUORIXRPCPORT=" + std::to_string(opt_.port),
                "QUORIXRPCOFFSET=" + std::to_string(opt_.offset), "LOCALHOSTNAME=localhost",
                "QX_DRV_TIMESCALE=" + std::to_string(opt_.scale)};
        for (const auto& e : env_)
            putenv(strdup(e.c_str()));
        unsetenv("RPCTRANSPORT");
        unsetenv("LAMBDANOSTART");
        for (const char* h : {"ALPHAHOST", "OMEGAHOST", "LAMBDAHOST", "THETAHOST", "GAMMAHOST"})
            unsetenv(h);
    }

    Result install() {
        auto [rc, out] =
            sim::run({opt_.source + "/tests/system/install-root.sh", opt_.build, opt_.root});
        if (rc != 0) return failed(out);
        std::vector<std::string> lacking;
        for (const char* f :
             {"lambda/lambda", "lambda/procwatch", "nue/nue", "omega/omega", "alpha/alpha",
              "sigma/sigma", "theta/theta", "driver/linekernel/etc/linestart",
              "driver/linekernel/bin/linekernel", "driver/linekernel/bin/modemline.so",
              "etc/postscript/artifex5/gs", "etc/postscript/pagebuild"})
            if (access(path(f).c_str(), X_OK) != 0 && access(path(f).c_str(), R_OK) != 0)
                lacking.push_back(f);
        if (!lacking.empty()) {
            std::string t = "not built:";
            for (auto& l : lacking)
                t += " " + l;
            return failed(t);
        }
        return ok(opt_.root);
    }

    // Two fax modems on one simulated phone line: L1's modem has the number
    // 5551001, L2's 5551002; a call from one rings the other.
    Result start_modems() {
        fs::create_directories(path("sim/capture"));
        fs::remove_all(path("sim/capture"));
        fs::create_directories(path("sim/capture"));
        std::string sim = opt_.build + "/tests/sim/modemsim/modemsim";
        modemsim_ =
            sim::start({sim, "--modem", path("dev/ttyM1") + ",number=" + kNumberL1, "--modem",
                        path("dev/ttyM2") + ",number=" + kNumberL2 + ",class=2.0", "--capture",
                        path("sim/capture"), "--log", path("sim/modemsim.log")},
                       env_, path("sim"), "modemsim");
        if (!sim::wait_for([&] { return modemsim_.out().find("ready") != std::string::npos; }, 20))
            return failed("modemsim did not come up: " + modemsim_.err());
        std::string capi = opt_.build + "/tests/sim/capisim/capisim";
        capisim_ = sim::start({capi, "--listen", capi_address(), "--capture", path("sim/isdn"),
                               "--log", path("sim/capisim.log"), "--charge", "2"},
                              env_, path("sim"), "capisim");
        if (!sim::wait_for([&] { return capisim_.out().find("ready") != std::string::npos; }, 20))
            return failed("capisim did not come up: " + capisim_.err());
        return ok(fmt("modems of L1 (%s) and L2 (%s) on one phone line; ISDN board of L3 at %s",
                      kNumberL1, kNumberL2, capi_address().c_str()));
    }

    // The CAPI simulator's address: a loopback address of this run's port
    // block (the driver connects to the remote CAPI's fixed ports).
    std::string capi_address() const {
        return fmt("127.31.%d.%d", (opt_.port >> 8) & 0xFF, opt_.port & 0xFF);
    }

    bool start_lambda(bool nostart) {
        std::vector<std::string> env = env_;
        if (nostart) env.push_back("LAMBDANOSTART=1");
        lambda_ = sim::start({path("lambda/lambda"), "-debug"}, env, opt_.root, "lambda");
        return sim::wait_for_tcp(opt_.port + 3, 20);
    }
    int stop_lambda(double seconds = 120) {
        if (lambda_.pid <= 0) return -1;
        kill(lambda_.pid, SIGTERM);
        int rc = lambda_.wait_exit(seconds);
        if (rc == -1) lambda_.stop();
        return rc;
    }

    // omega's entries: this host as the host of alpha, theta and pi, the
    // lines, the user and the route of L2 to the user's in-tray.  Written
    // through a first run of lambda that starts omega alone.
    Result seed() {
        if (!start_lambda(true)) return failed("lambda did not answer: " + lambda_.err());
        CLIENT* l = qx_clnt_create("localhost", LAMBDA_PROG_BASE, 1);
        if (l == nullptr) return failed("no handle to lambda");
        LambdaCmdId omega = "omega";
        bool_t* started = l_startserver_1(omega, l);
        qx_clnt_destroy(l);
        if (started == nullptr || !*started) return failed("lambda did not start omega");
        CLIENT* o = qx_clnt_create("localhost", OMEGA_PROG_BASE, 1);
        if (o == nullptr) return failed("no handle to omega");
        std::string what;
        Result r = ok();
        auto check = [&](bool good, const std::string& entry) {
            if (!good && r.outcome == Outcome::ok) r = failed("omega refused " + entry);
            what += (what.empty() ? "" : ", ") + entry;
        };
        o_alpha a{};
        put(a.alphaid, "localhost");
        put(a.net, "rpc");
        bool_t* b = o_put_alpha_1(&a, o);
        check(b && *b, "alpha host");
        o_theta t{};
        put(t.thetaid, "localhost");
        b = o_put_theta_1(&t, o);
        check(b && *b, "theta host");
        o_pi p{};
        put(p.piid, "localhost");
        put(p.net, "rpc");
        b = o_put_pi_1(&p, o);
        check(b && *b, "pi host");
        // L1 sends and receives; L2 only receives, so that every job to
        // L2's number leaves through L1.
        for (auto l : {line_rec("L1", "gd-modem", "../../dev/ttyM1", kNumberL1, 0x0183),
                       line_rec("L2", "gd-modem", "../../dev/ttyM2", kNumberL2, 0x0083),
                       line_rec("L3", "gd-capi", capi_address(), kNumberL3, 0x0183)}) {
            short* s = o_put_faxl_new_1(&l, o);
            check(s && *s == 0, std::string("line ") + l.o_faxl_new_u.v1.lineid);
        }
        o_user u{};
        put(u.alphaid, "localhost");
        put(u.userid, kUser);
        put(u.name, "Main job");
        u.prio = 50;
        b = o_put_user_1(&u, o);
        check(b && *b, std::string("user ") + kUser);
        o_route_new rt{};
        rt.vers = 1;
        put(rt.o_route_new_u.v1.routeid, "R2");
        put(rt.o_route_new_u.v1.comment, "L2 to the main job's user");
        put(rt.o_route_new_u.v1.lineid, "L2");
        put(rt.o_route_new_u.v1.alphaid, "localhost");
        put(rt.o_route_new_u.v1.userid, kUser);
        short* s = o_put_route_new_1(&rt, o);
        check(s && *s == 0, "route R2 (L2 -> demo)");
        qx_clnt_destroy(o);
        int rc = stop_lambda(60);
        if (rc != 0 && r.outcome == Outcome::ok) r = failed(fmt("lambda ended with %d", rc));
        // The run that follows keeps a central log of its own.
        unlink(path("lambda/logbuch").c_str());
        if (r.outcome == Outcome::ok) r.text = what;
        return r;
    }

    unsigned long line_status(const char* id) {
        if (theta_ == nullptr) theta_ = qx_clnt_create("localhost", THETA_PROG_BASE, 1);
        if (theta_ == nullptr) return 0;
        str10 line{};
        put(line, id);
        t_status* s = t_get_trstat_1(line, theta_);
        if (s == nullptr) {
            qx_clnt_destroy(theta_);
            theta_ = nullptr;
            return 0;
        }
        return *s;
    }

    // The whole system through lambda: servers in order, then one line
    // program per line of this host.
    Result start_system() {
        auto t0 = std::chrono::steady_clock::now();
        if (!start_lambda(false)) return failed("lambda did not answer: " + lambda_.err());
        if (!sim::wait_for_tcp(opt_.port + 2, 60)) return failed("theta did not come up");
        std::string up;
        for (const char* id : {"L1", "L2", "L3"}) {
            if (!sim::wait_for([&] { return line_status(id) == 0x80000000UL; }, 60))
                return failed(fmt("line %s did not come up (status %lx); see theta/%s/trace", id,
                                  line_status(id), id));
        }
        alpha_ = qx_clnt_create("localhost", ALPHA_PROG_BASE, 1);
        if (alpha_ == nullptr) return failed("no handle to alpha");
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                        .count();
        // Until the ISDN road, every fax job leaves through L1.
        if (!line_switch("L3", false)) return failed("lambda did not stop L3");
        return ok(
            fmt("servers and lines L1, L2, L3 up in %.0f ms; L3 stopped for the modem road", ms));
    }

    // A line stopped or started through lambda; a started one is waited for.
    bool line_switch(const char* id, bool on) {
        CLIENT* l = qx_clnt_create("localhost", LAMBDA_PROG_BASE, 1);
        if (l == nullptr) return false;
        LambdaCmdId cmd{};
        put(cmd, id);
        bool_t* r = on ? l_startdriver_1(cmd, l) : l_stopdriver_1(cmd, l);
        qx_clnt_destroy(l);
        if (r == nullptr || !*r) return false;
        if (!on) return sim::wait_for([&] { return line_status(id) != 0x80000000UL; }, 30);
        return sim::wait_for([&] { return line_status(id) == 0x80000000UL; }, 60);
    }

    // alpha's row of the user (omega knows the user already).
    Result alpha_user() {
        a_user_rec u{};
        put(u.userid, kUser);
        u.prio = 50;
        bool_t* b = a_put_user_1(&u, alpha_);
        if (b == nullptr || !*b) return failed("alpha refused the user");
        return ok(kUser);
    }

    // ------------------------------------------------------------ the job
    // A two-page PostScript document through the interpreter and pagebuild,
    // addressed to L2's number; answers the send job's number.
    Result submit_postscript(const std::string& to, long* sendid, long* poolid) {
        std::string dir = path("spool");
        fs::create_directories(dir);
        std::string ps = dir + "/job.ps", log = dir + "/conv.log", status = dir + "/ps.status";
        FILE* f = std::fopen(ps.c_str(), "w");
        std::fprintf(f,
                     "(%s) setfaxphone (Two pages) setfaxinfo /Helvetica 48 selectfont\n"
                     "100 700 moveto (Page 1 of the main job) show showpage\n"
                     "100 700 moveto (Page 2 of the main job) show 100 600 moveto 400 0 rlineto "
                     "stroke showpage\n",
                     to.c_str());
        std::fclose(f);
        unlink(log.c_str());
        std::vector<std::string> env = env_;
        env.insert(env.end(), {std::string("SETUSER=") + kUser, "LOGFILENAME=" + log,
                               "FAXSTATUSFILE=" + status});
        sim::Proc gs = start_with_input(
            {path("etc/postscript/artifex5/gs"), "-q", "-sDEVICE=quorixhigh", "-", "quit.ps"}, env,
            path("etc/postscript/artifex5"), ps, "gs");
        int rc = gs.wait_exit(120);
        std::string conv = sim::read_file(log);
        *sendid = find_number(conv, "SENDID ");
        *poolid = find_number(conv, "POOLID ");
        if (rc != 0 || *sendid <= 0)
            return failed(
                fmt("gs ended with %d; conversion log: %s %s", rc, conv.c_str(), gs.err().c_str()));
        return ok(fmt("pool document %ld, send job %ld to %s", *poolid, *sendid, to.c_str()));
    }

    static long find_number(const std::string& text, const std::string& key) {
        size_t at = text.find(key);
        return at == std::string::npos ? 0 : std::atol(text.c_str() + at + key.size());
    }

    // Started like sim::start, with a file on standard input.
    static sim::Proc start_with_input(const std::vector<std::string>& argv,
                                      const std::vector<std::string>& env, const std::string& dir,
                                      const std::string& input, const std::string& tag) {
        std::vector<std::string> sh = {"/bin/sh", "-c", "exec \"$0\" \"$@\" < \"$QX_ROAD_INPUT\""};
        sh.insert(sh.end(), argv.begin(), argv.end());
        std::vector<std::string> e = env;
        e.push_back("QX_ROAD_INPUT=" + input);
        return sim::start(sh, e, dir, tag);
    }

    bool send_record(long faxid, a_s_rec_v1* out) {
        a_get_s_rec_new_i in{};
        in.vers = 1;
        put(in.a_get_s_rec_new_i_u.v1.userid, kUser);
        in.a_get_s_rec_new_i_u.v1.faxid = static_cast<int>(faxid);
        a_get_s_rec_new_o* r = a_get_s_rec_new_1(&in, alpha_);
        if (r == nullptr || r->retcode != 0 || r->rec.vers != 1) return false;
        *out = r->rec.a_s_rec_new_u.v1;
        return true;
    }

    // Follows the job's states until a final one; prints each change.
    Result follow_job(long faxid, a_s_rec_v1* last, double seconds = 180) {
        int shown = -1, tries = -1;
        auto t0 = std::chrono::steady_clock::now();
        bool done = sim::wait_for(
            [&] {
                a_s_rec_v1 s{};
                if (!send_record(faxid, &s)) return false;
                *last = s;
                if (s.errstat != shown || s.istrepc != tries) {
                    double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0)
                                    .count();
                    note(fmt("%6.1f s  job %ld: %s%s%s (attempts %d of %d)", at, faxid,
                             state_name(s.errstat), s.lineid_xmt[0] ? " on line " : "",
                             s.lineid_xmt, s.istrepc, s.sollrepc));
                    shown = s.errstat;
                    tries = s.istrepc;
                }
                return final_state(s.errstat);
            },
            seconds);
        if (!done) return failed(fmt("still %s after %.0f s", state_name(shown), seconds));
        std::string res = fmt("%s: pages %d of %d, duration %d s, remote id \"%s\", charge %d %s",
                              state_name(last->errstat), last->seitenok, last->seiten, last->dauer,
                              last->empftsi, last->charge_value, last->charge_unit);
        if (last->errstat != 5) {
            if (receive_missing("L2"))
                return missing(res + "; L2 took the call, but its linekernel has no receive job");
            return failed(res + "; " + last->error_string);
        }
        return ok(res);
    }

    // Whether a line took a call that its linekernel could make no receive
    // job for (a build without the receive side).
    bool receive_missing(const std::string& line) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(path("theta/" + line + "/trace"), ec))
            if (sim::read_file(e.path().string())
                    .find("GetRcvObj() failed: QX2: Not implemented") != std::string::npos)
                return true;
        return false;
    }

    // ------------------------------------------------------------ the in-tray
    long login_ = 0;

    // The received documents of the user, newest last.
    std::vector<a_e_rec_v1> in_tray() {
        std::vector<a_e_rec_v1> out;
        if (login_ <= 0) {
            a_login_i in{};
            put(in.userid, kUser);
            a_login_o* r = a_login_1(&in, alpha_);
            if (r == nullptr || r->retcode != 0 || r->loginid <= 0) return out;
            login_ = r->loginid;
        }
        a_get_eb_i q{};
        q.loginid = static_cast<int>(login_);
        q.selection = 0;
        q.pos = 0;
        q.anz = 1000;
        a_get_e_rec_new_ll_o* r = a_get_e_rec_new_ll_1(&q, alpha_);
        if (r == nullptr || r->retcode != 0) return out;
        for (a_e_rec_new_ll* n = r->list; n != nullptr; n = n->next)
            if (n->rec.vers == 1) out.push_back(n->rec.a_e_rec_new_u.v1);
        return out;
    }

    // Waits for a received document of `pages` pages that was not there
    // before (`known` received documents).
    Result wait_received(size_t known, int pages, a_e_rec_v1* got, double seconds = 90) {
        std::vector<a_e_rec_v1> tray;
        bool there = sim::wait_for(
            [&] {
                tray = in_tray();
                return tray.size() > known;
            },
            seconds);
        if (!there) {
            std::string why = fmt("no new document in %s's in-tray after %.0f s", kUser, seconds);
            return receive_missing("L2") ? missing(why + " (receive side of linekernel)")
                                         : failed(why);
        }
        *got = tray.back();
        for (const auto& e : tray)
            note(fmt("in-tray of %s: document %d, %d pages, from \"%s\", line %s, %d s", kUser,
                     e.faxid, e.seiten, e.absender, e.lineid, e.dauer));
        if (tray.size() != known + 1)
            return failed(fmt("%zu new documents, not one", tray.size() - known));
        if (got->seiten != pages) return failed(fmt("%d pages, not %d", got->seiten, pages));
        return ok(fmt("document %d", got->faxid));
    }

    // One stored page of a tray as a bitmap (the caller frees it).
    Bitmap* page(int topf, long faxid, int nr) {
        a_get_page_i in{};
        put(in.userid, kUser);
        in.topf = static_cast<short>(topf);
        in.faxid = static_cast<int>(faxid);
        in.page = static_cast<short>(nr);
        page_dat* d = a_get_page_1(&in, alpha_);
        if (d == nullptr || d->page_dat_len == 0) return nullptr;
        auto* bytes = static_cast<unsigned char*>(std::malloc(d->page_dat_len));
        std::memcpy(bytes, d->page_dat_val, d->page_dat_len);
        CompBitmap* c = bm_CreateCompBitmapFromData(bytes, d->page_dat_len);
        Bitmap* bm = c ? bm_CreateBitmapFromCompBitmap(c) : nullptr;
        bm_DeleteCompBitmap(c);
        return bm;
    }

    // A page as it travelled on the phone line (modemsim's capture, T.4 in
    // line order) decoded by g3topbm into a bitmap.
    Bitmap* line_page(const std::string& capture) {
        auto [rc, pbm] = sim::run({"sh", "-c", "g3topbm -reversebits \"$0\" 2>/dev/null", capture});
        return rc == 0 ? read_pbm(pbm) : nullptr;
    }

    // The differing pixels of two pages (rows from `from` on), or -1 when
    // their sizes differ.
    static long differing(const Bitmap* a, const Bitmap* b, int from = 0) {
        if (a == nullptr || b == nullptr || a->width != b->width || a->height != b->height)
            return -1;
        long n = 0;
        for (int y = from; y < a->height; ++y)
            for (int x = 0; x < a->width; ++x)
                n += bm_GetPixel(a, x, y) != bm_GetPixel(b, x, y);
        return n;
    }

    // The page stored for sending against the page on the line: the line
    // carries the headline rows above it, the rest pixel for pixel.  The
    // headline's row count, or -1 when they differ.
    static int below_headline(const Bitmap* line, const Bitmap* stored) {
        if (line == nullptr || stored == nullptr || line->width != stored->width) return -1;
        int top = line->height - stored->height;
        if (top < 0 || top > 200) return -1;
        for (int y = 0; y < stored->height; ++y)
            if (std::memcmp(bm_row(line, y + top), bm_row(stored, y), bm_stride(line)) != 0)
                return -1;
        return top;
    }

    // A PBM file as a bitmap.
    static Bitmap* read_pbm(const std::string& pbm) {
        if (pbm.compare(0, 2, "P4") != 0) return nullptr;
        // The header: width and height, blanks and "#" comments between.
        size_t at = 2;
        int dims[2] = {0, 0};
        for (int& d : dims) {
            while (at < pbm.size() &&
                   (std::isspace(static_cast<unsigned char>(pbm[at])) || pbm[at] == '#'))
                if (pbm[at] == '#')
                    at = pbm.find('\n', at) == std::string::npos ? pbm.size() : pbm.find('\n', at);
                else
                    ++at;
            while (at < pbm.size() && std::isdigit(static_cast<unsigned char>(pbm[at])))
                d = d * 10 + (pbm[at++] - '0');
        }
        ++at; // the one blank before the rows
        int w = dims[0], h = dims[1];
        int stride = (w + 7) / 8;
        if (w <= 0 || h <= 0 || pbm.size() < at + static_cast<size_t>(stride) * h) return nullptr;
        Bitmap* bm = bm_CreateBitmap(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < stride; ++x)
                bm_row(bm, y)[x] = bm_InvByte[static_cast<unsigned char>(pbm[at + y * stride + x])];
        return bm;
    }

    // The pages of the ISDN call's capture (SFF), read by sfftobmp, against
    // the pages stored for sending.
    Result compare_isdn(long sendid, int pages) {
        std::string dir = path("sim/isdn-pages");
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::string sff;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(path("sim/isdn"), ec))
            if (e.path().extension() == ".sff") sff = e.path().string();
        if (sff.empty()) return failed("no capture of the ISDN call");
        auto [rc, out] = sim::run({"sfftobmp", "-q", "-p", "-r", sff, "-o", dir + "/p.pbm"});
        if (rc != 0) return failed("sfftobmp: " + out);
        std::vector<std::string> files;
        for (const auto& e : fs::directory_iterator(dir, ec))
            files.push_back(e.path().string());
        std::sort(files.begin(), files.end());
        if (files.size() != static_cast<size_t>(pages))
            return failed(fmt("%zu pages in the capture, not %d", files.size(), pages));
        std::string shown;
        for (int p = 1; p <= pages; ++p) {
            Bitmap* line = read_pbm(sim::read_file(files[p - 1]));
            Bitmap* sent = page(0, sendid, p);
            int top = below_headline(line, sent);
            bm_DeleteBitmap(line);
            bm_DeleteBitmap(sent);
            if (top < 0)
                return failed(fmt("page %d on the ISDN line differs from the stored page", p));
            shown += fmt("%spage %d equal below its %d headline rows", p > 1 ? ", " : "", p, top);
        }
        return ok(shown + " (sfftobmp)");
    }

    // Every received page against the page on the line, pixel for pixel;
    // the received pages are exported as TIFF and PDF and read back by
    // libtiff's and poppler's tools.
    Result compare_and_export(const a_e_rec_v1& rec, long call, long sendid) {
        std::string shown;
        for (int p = 1; p <= rec.seiten; ++p) {
            Bitmap* got = page(1, rec.faxid, p);
            Bitmap* line = line_page(path(fmt("sim/capture/%ld.%d", call, p)));
            Bitmap* sent = page(0, sendid, p);
            long d = differing(got, line);
            int top = below_headline(line, sent);
            if (d == 0 && top < 0) {
                bm_DeleteBitmap(got);
                bm_DeleteBitmap(line);
                bm_DeleteBitmap(sent);
                return failed(
                    fmt("page %d on the line differs from the page stored for sending", p));
            }
            if (got == nullptr || line == nullptr || d != 0) {
                std::string why = got == nullptr    ? "received page unreadable"
                                  : line == nullptr ? "no capture of the line"
                                  : d < 0 ? fmt("size %dx%d against %dx%d on the line", got->width,
                                                got->height, line->width, line->height)
                                          : fmt("%ld pixels differ", d);
                bm_DeleteBitmap(got);
                bm_DeleteBitmap(line);
                bm_DeleteBitmap(sent);
                return failed(fmt("page %d: %s", p, why.c_str()));
            }
            shown += fmt("%spage %d %dx%d equal (sent page below %d headline rows)",
                         p > 1 ? ", " : "", p, got->width, got->height, top);
            std::string tif = path(fmt("export/%d.tif", rec.faxid));
            if (p == 1) {
                fs::create_directories(path("export"));
                unlink(tif.c_str());
            }
            int nr = p;
            if (bm_WriteBitmapToTiffFileM(got, tif.c_str(), 0, &nr, rec.seiten, "", "", "", "", 0,
                                          0) != 0)
                return failed("TIFF export failed");
            bm_DeleteBitmap(got);
            bm_DeleteBitmap(line);
            bm_DeleteBitmap(sent);
        }
        std::string tif = path(fmt("export/%d.tif", rec.faxid));
        std::string pdf = path(fmt("export/%d.pdf", rec.faxid));
        if (writeTiffToPDFFile(tif.c_str(), pdf.c_str()) != 0) return failed("PDF export failed");
        auto [trc, tinfo] = sim::run({"tiffinfo", tif});
        auto [prc, pinfo] = sim::run({"pdfinfo", pdf});
        size_t dirs = 0;
        for (size_t at = tinfo.find("TIFF Directory"); at != std::string::npos;
             at = tinfo.find("TIFF Directory", at + 1))
            ++dirs;
        if (trc != 0 || dirs != static_cast<size_t>(rec.seiten))
            return failed("tiffinfo: " + tinfo.substr(0, 300));
        if (prc != 0 || pinfo.find(fmt("Pages:          %d", rec.seiten)) == std::string::npos)
            return failed("pdfinfo: " + pinfo.substr(0, 300));
        note("exported: " + tif + ", " + pdf);
        return ok(shown);
    }

    // ------------------------------------------------------------ teardown
    void teardown() {
        if (alpha_) qx_clnt_destroy(alpha_);
        if (theta_) qx_clnt_destroy(theta_);
        alpha_ = theta_ = nullptr;
        if (lambda_.pid > 0) stop_lambda(60);
        modemsim_.stop();
        capisim_.stop();
    }

    // The central log's last records, meta texts translated.
    void show_log(size_t count) {
        std::string d = sim::read_file(path("lambda/logbuch"));
        size_t n = d.size() / 168;
        for (size_t i = n > count ? n - count : 0; i < n; ++i) {
            const char* r = d.data() + i * 168;
            char origin[12] = {};
            std::memcpy(origin, r, 11);
            uint32_t stamp = 0;
            std::memcpy(&stamp, r + 16, 4);
            stamp = ntohl(stamp);
            uint32_t sev = 0;
            std::memcpy(&sev, r + 24, 4);
            sev = ntohl(sev);
            char text[512];
            utMetastrTranslate(text, std::string(r + 28, strnlen(r + 28, 121)).c_str(),
                               sizeof text);
            time_t t = stamp;
            char when[32];
            std::strftime(when, sizeof when, "%H:%M:%S", std::localtime(&t));
            note(fmt("%s %-10s sev %u  %s", when, origin, sev, text));
        }
    }

    int run();
};

} // namespace road
