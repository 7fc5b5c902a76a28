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
#include <fstream>
#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/qxutil.h"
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
    // The one time scale of drivers and simulators (QX_DRV_TIMESCALE): 1
    // is real time, a page of A4 taking its 10 to 20 s on the line.
    int scale = 10;
    // For the bench's full-speed mode: the modem simulator with no line
    // time (pages at once, no T.30 phases), the drivers on `scale`.
    bool full_speed = false;
    // For the bench: L1 with this many modems (0: one), each answered by
    // the simulator's remote station.
    int channels = 0;
    // setup's answer file: the installation is laid out by setup from the
    // build's medium (new, or updated when the root holds one already)
    // instead of install-root.sh.
    std::string answers;
};

// A number that no modem of the simulated phone line has: the simulator's
// remote station answers it and takes every page.
constexpr const char* kNumberRemote = "5559999";

// The phone numbers of the simulated phone line, and the ISDN line's.
constexpr const char* kNumberL1 = "5551001";
constexpr const char* kNumberL2 = "5551002";
constexpr const char* kNumberL3 = "5553001";
// The phone line's third modem, for a caller from outside the installation.
constexpr const char* kNumberOutside = "5551003";
// A number that no line of the installation has: on the ISDN line the CAPI
// simulator's remote station answers it.
constexpr const char* kNumberIsdnRemote = "0891234";
constexpr const char* kUser = "demo";
// The special parameters of the modem lines.
constexpr const char* kModemParms = "h=0";
// The line record's bit of tone dialling.
constexpr int kToneDialling = 0x0008;
// What a charge unit of the ISDN line costs: 0.12 EUR (in 1/10000).
constexpr int kChargeFactor = 1200;
constexpr const char* kChargeUnit = "EUR";
// The passwords of this demonstration installation: the administrator's
// (omega) and the user's, set through the administrator's procedures.
constexpr const char* kAdminPassword = "road-admin";
constexpr const char* kUserPassword = "demo";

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
    put(v.boxid, id); // a box of its own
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
    long login_ = 0;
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
        // The installation's texts, for the meta strings the road shows.
        setenv("LANGUAGE_SEARCHPATH", (opt_.root + "/locale/%l/%t/%N").c_str(), 1);
        unsetenv("LANGUAGE_IDENTIFIER");
        unsetenv("RPCTRANSPORT");
        unsetenv("LAMBDANOSTART");
        for (const char* h : {"ALPHAHOST", "OMEGAHOST", "LAMBDAHOST", "THETAHOST", "GAMMAHOST"})
            unsetenv(h);
    }

    Result install() {
        if (!opt_.answers.empty()) {
            Result r = install_by_setup();
            if (r.outcome != Outcome::ok) return r;
        } else {
            auto [rc, out] =
                sim::run({opt_.source + "/tests/system/install-root.sh", opt_.build, opt_.root});
            if (rc != 0) return failed(out);
        }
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

    // setup with the answer file, for this root and the administrator
    // password of the road; then the system it handed to its lambda is
    // stopped, so that the road starts it its own way.
    Result install_by_setup() {
        std::string setup = opt_.build + "/setup/medium/setup";
        if (access(setup.c_str(), X_OK) != 0) return failed("not built: " + setup);
        bool update = access(path("etc/uninstall.dat").c_str(), F_OK) == 0;
        char dir[] = "/tmp/road-setup-XXXXXX";
        if (mkdtemp(dir) == nullptr) return failed(std::string("mkdtemp: ") + strerror(errno));
        std::string pw = std::string(dir) + "/pw", answers = std::string(dir) + "/answers";
        std::ofstream(pw) << kAdminPassword << "\n";
        chmod(pw.c_str(), 0600);
        std::string text;
        std::istringstream in(sim::read_file(opt_.answers));
        for (std::string line; std::getline(in, line);) {
            std::string key = line.substr(0, line.find_first_of(" ="));
            if (key == "root")
                line = "root = " + opt_.root;
            else if (key == "admin_password_file")
                line = "admin_password_file = " + pw;
            else if (key == "components" && update)
                line = "components = update_only";
            text += line + "\n";
        }
        std::ofstream(answers) << text;
        // The host's records of this installation stay in the build tree:
        // the demonstration registers no service with the host.
        setenv("QX_SETUP_ETC", (opt_.build + "/road-host-etc").c_str(), 1);
        auto [rc, out] = sim::run({setup, "-answers", answers});
        sim::remove_tree(dir);
        if (rc != 0) return failed(fmt("setup ended with %d:\n%s", rc, out.c_str()) + port_trouble());
        show(update ? "setup (update only):" : "setup (new installation):", out);
        for (pid_t p : processes_below(opt_.root))
            if (sim::read_file(fmt("/proc/%d/comm", p)).rfind("lambda", 0) == 0) kill(p, SIGTERM);
        if (!sim::wait_for([&] { return processes_below(opt_.root).empty(); }, 120))
            return failed("the system setup started did not stop");
        return ok();
    }

    // The processes whose program lies below the root.
    static std::vector<pid_t> processes_below(const std::string& root) {
        std::vector<pid_t> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("/proc", ec)) {
            pid_t pid = static_cast<pid_t>(std::atoi(e.path().filename().c_str()));
            if (pid <= 0) continue;
            std::error_code ec2;
            std::string exe = fs::read_symlink(e.path() / "exe", ec2).string();
            if (!ec2 && exe.rfind(root + "/", 0) == 0) out.push_back(pid);
        }
        return out;
    }

    // Two fax modems on one simulated phone line: L1's modem has the number
    // 5551001, L2's 5551002; a call from one rings the other.
    Result start_modems() {
        // The captures of an earlier run on this installation go.
        fs::create_directories(path("sim/capture"));
        fs::remove_all(path("sim/capture"));
        fs::remove_all(path("sim/isdn"));
        fs::create_directories(path("sim/capture"));
        std::string sim = opt_.build + "/tests/sim/modemsim/modemsim";
        std::vector<std::string> argv = {sim,
                                         "--modem",
                                         path("dev/ttyM1") + ",number=" + kNumberL1,
                                         "--modem",
                                         path("dev/ttyM2") + ",number=" + kNumberL2 + ",class=2.0",
                                         "--capture",
                                         path("sim/capture")};
        if (opt_.channels == 0) {
            // A third modem on the phone line for callers from outside.
            argv.insert(argv.end(), {"--modem", path("dev/ttyM3") + ",number=" + kNumberOutside,
                                     "--log", path("sim/modemsim.log")});
        } else {
            // The bench's modems sit in L1's directory under short names:
            // the device list of a line holds 30 characters.
            fs::create_directories(path("theta/L1"));
            for (int i = 0; i < opt_.channels; ++i)
                argv.insert(argv.end(), {"--modem", path(fmt("theta/L1/b%d", i))});
        }
        if (opt_.full_speed) argv.push_back("--full-speed");
        unlink(path("sim/modemsim.out").c_str());
        modemsim_ = sim::start(argv, sim_env(), path("sim"), "modemsim");
        if (!sim::wait_for([&] { return modemsim_.out().find("ready") != std::string::npos; }, 20))
            return failed("modemsim did not come up: " + modemsim_.err());
        if (!start_capisim()) return failed("capisim did not come up: " + capisim_.err());
        return ok(fmt("modems of L1 (%s) and L2 (%s) on one phone line; ISDN board of L3 at %s",
                      kNumberL1, kNumberL2, capi_address().c_str()));
    }

    // The CAPI board: every call charged kChargeUnits; `calls` ring the
    // line as soon as it listens.
    static constexpr int kChargeUnits = 2;
    bool start_capisim(const std::vector<std::string>& calls = {}) {
        std::string capi = opt_.build + "/tests/sim/capisim/capisim";
        std::vector<std::string> argv = {capi,
                                         "--listen",
                                         capi_address(),
                                         "--capture",
                                         path("sim/isdn"),
                                         "--log",
                                         path("sim/capisim.log"),
                                         "--charge",
                                         std::to_string(kChargeUnits)};
        for (const auto& c : calls)
            argv.insert(argv.end(), {"--call", c});
        // A "ready" of the board started before must not count.
        unlink(path("sim/capisim.out").c_str());
        capisim_ = sim::start(argv, sim_env(), path("sim"), "capisim");
        return sim::wait_for([&] { return capisim_.out().find("ready") != std::string::npos; }, 20);
    }

    // The simulators' environment: the drivers' own, their time scale with it.
    std::vector<std::string> sim_env() const { return env_; }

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

    // The ISDN line: its charge units priced at kChargeFactor (in 1/10000
    // of kChargeUnit) each.
    o_faxl_new isdn_line() const {
        o_faxl_new l = line_rec("L3", "gd-capi", capi_address(), kNumberL3, 0x0183);
        l.o_faxl_new_u.v1.chargefactor = kChargeFactor;
        put(l.o_faxl_new_u.v1.chargeunit, kChargeUnit);
        return l;
    }

    // The lines of the installation.  L1 sends and receives; L2 only
    // receives, so that every job to L2's number leaves through L1.
    // The modems pace their host with XON/XOFF (the driver asks for it
    // with +FLO=1 and sets it on the port); a pseudo-terminal has no
    // RTS/CTS lines, so hardware flow control is off ("h=0").  The modem
    // type offers tone and pulse dialling: its lines dial by tone, as the
    // line mask of textadmin has a line of such a type choose one.
    std::vector<o_faxl_new> lines() const {
        o_faxl_new l1 =
            line_rec("L1", "gd-modem", "../../dev/ttyM1", kNumberL1, 0x0183, kModemParms);
        o_faxl_new l2 =
            line_rec("L2", "gd-modem", "../../dev/ttyM2", kNumberL2, 0x0083, kModemParms);
        if (opt_.channels > 0) {
            std::string devices;
            for (int i = 0; i < opt_.channels; ++i)
                devices += fmt("%sb%d", i ? " " : "", i);
            put(l1.o_faxl_new_u.v1.device, devices);
            l1.o_faxl_new_u.v1.linenr = static_cast<short>(opt_.channels);
            l1.o_faxl_new_u.v1.postconf = 0; // trace level 1
        }
        for (o_faxl_new* l : {&l1, &l2})
            l->o_faxl_new_u.v1.postconf |= kToneDialling;
        return {l1, l2, isdn_line()};
    }

    // A tool of the installation (cmdline/, else bin/) as the user demo,
    // with `input` on its standard input: exit status and output.
    std::pair<int, std::string> tool(const std::string& name, const std::vector<std::string>& args,
                                     const std::string& input = "") {
        std::string prog = path("cmdline/" + name);
        if (access(prog.c_str(), X_OK) != 0) prog = path("bin/" + name);
        fs::create_directories(path("spool"));
        std::string in = path("spool/" + name + ".in");
        FILE* f = std::fopen(in.c_str(), "w");
        if (f == nullptr) return {-1, "cannot write " + in};
        std::fputs(input.c_str(), f);
        std::fclose(f);
        std::vector<std::string> argv = {"env",
                                         std::string("SETUSER=") + kUser,
                                         "sh",
                                         "-c",
                                         "cd \"$1\" && f=$2 && shift 2 && exec \"$@\" <\"$f\"",
                                         "sh",
                                         path("spool"),
                                         in,
                                         prog};
        argv.insert(argv.end(), args.begin(), args.end());
        return sim::run(argv);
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
        if (started == nullptr || !*started)
            return failed("lambda did not start omega: " + last_said("omega"));
        CLIENT* o = qx_clnt_create("localhost", OMEGA_PROG_BASE, 1);
        if (o == nullptr) return failed("no handle to omega");
        std::string what;
        Result r = ok();
        auto check = [&](bool good, const std::string& entry) {
            if (!good && r.outcome == Outcome::ok) r = failed("omega refused " + entry);
            what += (what.empty() ? "" : ", ") + entry;
        };
        // This host as alpha, theta and pi host, entered with omega's tool.
        auto octl = [&](const std::vector<std::string>& args, const std::string& input,
                        const std::string& entry) {
            auto [rc, out] = tool("o_ctl", args, input);
            check(rc == 0, entry + (rc == 0 ? ""
                                            : fmt(" (o_ctl %s: exit %d: %s)", args[0].c_str(), rc,
                                                  out.c_str())));
        };
        octl({"put_alpha"}, "localhost\nrpc\nthe main job's alpha\n", "alpha host");
        octl({"put_theta", "localhost"}, "", "theta host");
        octl({"put_pi"}, "localhost\nrpc\n", "pi host");
        bool_t* b = nullptr;
        for (auto l : lines()) {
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
        // An ISDN call brings its called number: routes of such lines are
        // looked up by that number, not by the line's id.
        put(rt.o_route_new_u.v1.routeid, "R3");
        put(rt.o_route_new_u.v1.comment, "ISDN number of L3 to the main job's user");
        put(rt.o_route_new_u.v1.lineid, kNumberL3);
        s = o_put_route_new_1(&rt, o);
        check(s && *s == 0, fmt("route R3 (%s on L3 -> demo)", kNumberL3));
        auto [lrc, listing] = tool("o_ctl", {"get_al_ll"});
        show(fmt("o_ctl get_al_ll (exit %d):", lrc), listing);
        check(lrc == 0 && listing.find("localhost") != std::string::npos, "o_ctl get_al_ll");
        o_cha_admpw_i pw{};
        put(pw.newpw, kAdminPassword);
        int* set = o_cha_admpw_1(&pw, o);
        if (set == nullptr || *set != 0) {
            // An installation of an earlier run has it set already.
            put(pw.oldpw, kAdminPassword);
            set = o_cha_admpw_1(&pw, o);
        }
        check(set && *set == 0, "administrator password");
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
        if (!sim::wait_for_tcp(opt_.port + 2, 60))
            return failed("theta did not come up" + port_trouble());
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

    // The last line a server of this directory wrote (why it ended, in its
    // own words: "bind: port 27005/udp in use").
    std::string last_said(const std::string& dir) {
        char last[201];
        return last_text_line(path(dir + "/nohup.out").c_str(), last, 200);
    }
    // For a message: the servers that could not take their ports or
    // settings, with what they said.
    std::string port_trouble() {
        std::string out;
        for (const char* dir : {"nue", "omega", "alpha", "sigma", "theta", "gamma/e", "pi"}) {
            std::string last = last_said(dir);
            if (last.rfind("bind: ", 0) == 0 || last.rfind("QUORIXRPC", 0) == 0 ||
                last.rfind("RPCTRANSPORT", 0) == 0)
                out += "; " + std::string(dir) + ": " + last;
        }
        return out;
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
        a_cha_pw_i pw{};
        put(pw.userid, kUser);
        pw.adminpw = TRUE;
        put(pw.oldpw, kAdminPassword);
        put(pw.newpw, kUserPassword);
        int* set = a_cha_pw_1(&pw, alpha_);
        if (set == nullptr || *set != 0) return failed("alpha did not set the user's password");
        // alpha may still be taking up its run level right after its start.
        if (!sim::wait_for([&] { return logged_in(); }, 20))
            return failed(fmt("the user cannot log in (a_mult_login_1: %d)", login_retcode_));
        return ok(fmt("%s, logged in (login %ld)", kUser, login_));
    }

    // alpha through a_ctl: its interface levels, a board written and read
    // back, the last lines of its log.
    Result alpha_tools() {
        if (!have_actl()) return missing("a_ctl is not built");
        auto [crc, compat] = actl({"get_compat"});
        show(fmt("a_ctl get_compat (exit %d):", crc), compat);
        if (crc != 0) return failed("get_compat ended with " + std::to_string(crc));
        std::string msg = "The main job runs on this host.";
        auto [prc, put_out] = actl({"put_board", "1", kUser, msg});
        if (prc != 0) return failed(fmt("put_board ended with %d: %s", prc, put_out.c_str()));
        auto [brc, board] = actl({"get_board", "1"});
        show(fmt("a_ctl get_board 1 (exit %d):", brc), board);
        if (brc != 0 || board.find(msg) == std::string::npos ||
            board.find("last change") == std::string::npos)
            return failed("board 1 does not hold the text written");
        auto [krc, kzg] = actl({"get_kzg"});
        // The log's last lines and the positions line.
        std::vector<std::string> lines = lines_of(kzg);
        std::string tail;
        for (size_t i = lines.size() > 6 ? lines.size() - 6 : 0; i < lines.size(); ++i)
            tail += lines[i] + "\n";
        show(fmt("a_ctl get_kzg (exit %d), last lines of %zu:", krc, lines.size()), tail);
        if (krc != 0 || lines.empty() || lines.back().compare(0, 8, "first = ") != 0)
            return failed("get_kzg ended with " + std::to_string(krc));
        return ok("compat " + compat.substr(0, compat.find('\n')) + ", board 1, log");
    }

    // ------------------------------------------------------------ the job
    bool have_launchers() { return access(path("bin/conv_ps").c_str(), X_OK) == 0; }

    // A document through a launcher (conv_ps, conv_text, conv_auto) as the
    // user demo: its exit status; the conversion log's numbers.
    int convert(const std::string& launcher, const std::vector<std::string>& args, long* sendid,
                long* poolid, std::string* log_text) {
        std::string dir = path("spool");
        fs::create_directories(dir);
        std::string log = dir + "/" + launcher + ".log";
        unlink(log.c_str());
        std::vector<std::string> argv = {path("bin/" + launcher)};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.insert(argv.end(), {"-logfile", log});
        std::vector<std::string> env = env_;
        env.push_back(std::string("SETUSER=") + kUser);
        sim::Proc p = sim::start(argv, env, dir, launcher);
        int rc = p.wait_exit(120);
        if (rc == -1) p.stop();
        *log_text = sim::read_file(log) + p.out() + p.err();
        *sendid = find_number(*log_text, "SENDID ");
        *poolid = find_number(*log_text, "POOLID ");
        return rc;
    }

    // A two-page PostScript document, addressed to `to`: through conv_ps
    // where the launchers are installed, else straight through the
    // interpreter and pagebuild.  Answers the send job's number.
    Result submit_postscript(const std::string& to, long* sendid, long* poolid) {
        std::string dir = path("spool");
        fs::create_directories(dir);
        std::string ps = dir + "/job.ps", log = dir + "/conv.log", status = dir + "/ps.status";
        FILE* f = std::fopen(ps.c_str(), "w");
        std::fprintf(f, "%%!PS\n/Helvetica 48 selectfont\n"
                        "100 700 moveto (Page 1 of the main job) show showpage\n"
                        "100 700 moveto (Page 2 of the main job) show 100 600 moveto 400 0 rlineto "
                        "stroke showpage\n");
        std::fclose(f);
        if (have_launchers()) {
            std::string text;
            int rc = convert("conv_ps", {"-infile", ps, "-phone", to, "-title", "Two pages"},
                             sendid, poolid, &text);
            if (rc != 0 || *sendid <= 0)
                return failed(fmt("conv_ps ended with %d: %s", rc, text.c_str()));
            return ok(fmt("conv_ps: pool document %ld, send job %ld to %s", *poolid, *sendid,
                          to.c_str()));
        }
        // Without the launchers the job's settings go in as job operators.
        std::string body = sim::read_file(ps);
        f = std::fopen(ps.c_str(), "w");
        std::fprintf(f, "(%s) setfaxphone (Two pages) setfaxinfo\n%s", to.c_str(), body.c_str());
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
        return ok(
            fmt("gs and pagebuild (no launchers built): pool document %ld, send job %ld to %s",
                *poolid, *sendid, to.c_str()));
    }

    // A short text through conv_text.
    Result submit_text(const std::string& to, long* sendid) {
        if (!have_launchers()) return missing("conv_text is not built");
        std::string txt = path("spool/note.txt");
        FILE* f = std::fopen(txt.c_str(), "w");
        std::fprintf(f, "A short note from the main job.\nSecond line.\n");
        std::fclose(f);
        long pool = 0;
        std::string text;
        int rc = convert("conv_text", {"-infile", txt, "-phone", to, "-title", "Note"}, sendid,
                         &pool, &text);
        if (rc != 0 || *sendid <= 0)
            return failed(fmt("conv_text ended with %d: %s", rc, text.c_str()));
        return ok(fmt("pool document %ld, send job %ld to %s", pool, *sendid, to.c_str()));
    }

    // The user's pool documents.
    long pool_count() {
        if (!logged_in()) return -1;
        a_get_pb_i q{};
        q.loginid = static_cast<int>(login_);
        q.anz = 10000;
        a_get_p_o* r = a_get_pb_1(&q, alpha_);
        return r == nullptr ? -1 : r->count;
    }

    // Documents the interpreter cannot read are refused at submission with
    // an error status, and leave nothing in the pool.
    Result refuse_unreadable() {
        if (!have_launchers()) return missing("conv_auto is not built");
        std::string dir = path("spool");
        struct Bad {
            const char* name;
            const char* bytes;
            size_t size;
        };
        const Bad cases[] = {{"empty", "", 0},
                             {"broken PostScript", "%!PS\n/x { 1 2 add\n((( showpage\n", 31},
                             {"PCL",
                              "\x1b"
                              "E\x1b&l0O printed\x1b"
                              "E",
                              16}};
        long before = pool_count();
        std::string shown;
        for (const Bad& b : cases) {
            std::string file = dir + "/bad.input";
            FILE* f = std::fopen(file.c_str(), "wb");
            std::fwrite(b.bytes, 1, b.size, f);
            std::fclose(f);
            long sendid = 0, pool = 0;
            std::string text;
            int rc =
                convert("conv_auto", {"-infile", file, "-phone", kNumberL2}, &sendid, &pool, &text);
            if (rc == 0 || sendid > 0)
                return failed(fmt("%s accepted (exit %d, job %ld)", b.name, rc, sendid));
            std::string first = text.substr(0, text.find('\n'));
            shown += fmt("%s%s: exit %d", shown.empty() ? "" : "; ", b.name, rc);
            note(fmt("%s: %s", b.name, first.c_str()));
        }
        long after = pool_count();
        if (before < 0 || after != before)
            return failed(fmt("pool held %ld documents before, %ld after", before, after));
        return ok(shown + fmt("; pool unchanged (%ld)", after));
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

    bool have_actl() { return access(path("cmdline/a_ctl").c_str(), X_OK) == 0; }

    // a_ctl as the user demo: exit status and output.
    std::pair<int, std::string> actl(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"env", std::string("SETUSER=") + kUser,
                                         path("cmdline/a_ctl")};
        argv.insert(argv.end(), args.begin(), args.end());
        return sim::run(argv);
    }

    // A tool's output as lines (split at any of `ends`).
    static std::vector<std::string> lines_of(const std::string& text,
                                             const std::string& ends = "\n") {
        std::vector<std::string> lines;
        for (size_t at = 0, nl; at < text.size(); at = nl + 1) {
            nl = text.find_first_of(ends, at);
            if (nl == std::string::npos) nl = text.size();
            lines.push_back(text.substr(at, nl - at));
        }
        return lines;
    }

    // A record's fields in one line, blanks of the fixed fields cut.
    static std::string compact(const std::string& text) {
        std::string line;
        for (size_t i = 0; i < text.size(); ++i)
            if (text[i] != ' ' || (i + 1 < text.size() && text[i + 1] != ' ' &&
                                   text[i + 1] != '|' && !line.empty() && line.back() != '|'))
                line += text[i];
        return line;
    }

    // A tool's output, one noted line each.
    void show(const std::string& title, const std::string& text) {
        note(title);
        size_t at = 0;
        for (size_t nl; at < text.size(); at = nl + 1) {
            nl = text.find('\n', at);
            if (nl == std::string::npos) nl = text.size();
            if (nl > at) note("  " + text.substr(at, nl - at));
        }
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
        if (have_actl()) {
            auto [rc, text] = actl({"get_s_rec_new", "-u", "-l", "|", std::to_string(faxid)});
            show(fmt("a_ctl get_s_rec_new -u -l \"|\" %ld (exit %d):", faxid, rc), compact(text));
        }
        // The record keeps the charge in 1/10000 of its currency.
        std::string res =
            fmt("%s: pages %d of %d, duration %d s, remote id \"%s\", charge %ld.%04ld %s",
                state_name(last->errstat), last->seitenok, last->seiten, last->dauer, last->empftsi,
                static_cast<long>(last->charge_value) / 10000,
                static_cast<long>(last->charge_value) % 10000, last->charge_unit);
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

    // The received documents of the user, newest last.
    int login_retcode_ = 0;
    bool logged_in() {
        if (login_ != 0) return true;
        // A login whose answer was lost on the way is taken up again.
        a_mult_login_i in{};
        put(in.userid, kUser);
        put(in.password, kUserPassword);
        in.reuse = TRUE;
        a_mult_login_o* r = a_mult_login_1(&in, alpha_);
        login_retcode_ = r == nullptr ? -1 : r->retcode;
        // Login ids are any 32-bit value but 0.
        if (r == nullptr || r->retcode != 0 || r->loginid == 0) return false;
        login_ = r->loginid;
        return true;
    }

    std::vector<a_e_rec_v1> in_tray() {
        std::vector<a_e_rec_v1> out;
        if (!logged_in()) return out;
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
    Result wait_received(size_t known, int pages, a_e_rec_v1* got, size_t count = 1,
                         double seconds = 90) {
        std::vector<a_e_rec_v1> tray;
        bool there = sim::wait_for(
            [&] {
                tray = in_tray();
                return tray.size() >= known + count;
            },
            seconds);
        if (!there) {
            std::string why =
                fmt("%zu new documents in %s's in-tray after %.0f s, not %zu",
                    tray.size() - std::min(tray.size(), known), kUser, seconds, count);
            return receive_missing("L2") ? missing(why + " (receive side of linekernel)")
                                         : failed(why);
        }
        *got = tray.back();
        if (have_actl()) {
            auto [rc, text] = actl({"get_eb", std::to_string(login_), "0", "0", "0"});
            // One field a line: shown as one line, blanks of the fixed
            // fields cut.
            std::string line;
            size_t at = 0;
            for (size_t nl; at < text.size(); at = nl + 1) {
                nl = text.find('\n', at);
                if (nl == std::string::npos) nl = text.size();
                std::string f = text.substr(at, nl - at);
                f.erase(0, f.find_first_not_of(' '));
                f.erase(f.find_last_not_of(' ') + 1);
                line += (line.empty() ? "" : "|") + f;
            }
            show(fmt("a_ctl get_eb %ld 0 0 0 (exit %d):", login_, rc), line);
        } else {
            for (const auto& e : tray)
                note(fmt("in-tray of %s: document %d, %d pages, from \"%s\", line %s, %d s", kUser,
                         e.faxid, e.seiten, e.absender, e.lineid, e.dauer));
        }
        if (tray.size() != known + count)
            return failed(fmt("%zu new documents, not %zu", tray.size() - known, count));
        bool found = false;
        for (size_t i = known; i < tray.size(); ++i)
            if (tray[i].seiten == pages && !found) {
                *got = tray[i];
                found = true;
            }
        if (!found) return failed(fmt("no new document of %d pages", pages));
        return ok(fmt("document %d (%d pages) and %zu more", got->faxid, got->seiten, count - 1));
    }

    // One stored page of a tray as alpha hands it out (its compressed
    // form), empty when there is none.
    std::string page_bytes(int topf, long faxid, int nr) {
        a_get_page_i in{};
        put(in.userid, kUser);
        in.topf = static_cast<short>(topf);
        in.faxid = static_cast<int>(faxid);
        in.page = static_cast<short>(nr);
        page_dat* d = a_get_page_1(&in, alpha_);
        return d == nullptr ? std::string() : std::string(d->page_dat_val, d->page_dat_len);
    }

    // One stored page of a tray as a bitmap (the caller frees it).
    Bitmap* page(int topf, long faxid, int nr) {
        std::string data = page_bytes(topf, faxid, nr);
        if (data.empty()) return nullptr;
        auto* bytes = static_cast<unsigned char*>(std::malloc(data.size()));
        std::memcpy(bytes, data.data(), data.size());
        CompBitmap* c = bm_CreateCompBitmapFromData(bytes, static_cast<long>(data.size()));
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
        isdn_sff_ = sff;
        isdn_pages_ = files;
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

    // The ISDN call's capture and its pages as sfftobmp decoded them.
    std::string isdn_sff_;
    std::vector<std::string> isdn_pages_;

    // A call from outside on the ISDN line: the CAPI board rings L3 with
    // the pages of the ISDN send call, and alpha routes the document to
    // the user's in-tray.  Its pages against the pages of that call.
    Result receive_isdn() {
        if (isdn_sff_.empty()) return failed("no ISDN capture to call in with");
        std::string doc = path("sim/incoming.sff");
        std::error_code ec;
        fs::copy_file(isdn_sff_, doc, fs::copy_options::overwrite_existing, ec);
        if (ec) return failed("cannot copy " + isdn_sff_);
        if (!line_switch("L3", false)) return failed("L3 did not stop");
        capisim_.stop();
        if (!start_capisim(
                {fmt("called=%s,calling=%s,sff=%s", kNumberL3, kNumberIsdnRemote, doc.c_str())}))
            return failed("capisim did not come up: " + capisim_.err());
        size_t known = in_tray().size();
        if (!line_switch("L3", true)) return failed("L3 did not come up again");
        int pages = static_cast<int>(isdn_pages_.size());
        a_e_rec_v1 got{};
        Result r = wait_received(known, pages, &got);
        if (r.outcome != Outcome::ok) return r;
        std::string shown;
        for (int p = 1; p <= pages; ++p) {
            Bitmap* rec = page(1, got.faxid, p);
            Bitmap* line = read_pbm(sim::read_file(isdn_pages_[p - 1]));
            long d = differing(rec, line);
            std::string size = rec ? fmt("%dx%d", rec->width, rec->height) : "unreadable";
            std::string on_line = line ? fmt("%dx%d", line->width, line->height) : "unreadable";
            bm_DeleteBitmap(rec);
            bm_DeleteBitmap(line);
            if (d != 0)
                return failed(
                    d < 0 ? fmt("page %d: %s, on the line %s", p, size.c_str(), on_line.c_str())
                          : fmt("page %d: %ld pixels differ", p, d));
            shown += fmt("%spage %d %s equal", p > 1 ? ", " : "", p, size.c_str());
        }
        return ok(fmt("document %d from %s: ", got.faxid, got.absender) + shown);
    }

    // A meta string of the system in the installation's language.
    static std::string translated(const std::string& meta) {
        char out[1024];
        utMetastrLangTranslate(out, meta.c_str(), "english_us.8859", sizeof out);
        return out;
    }

    // The charge of the ISDN call: in the job's record (units times the
    // line's factor) and as units and amount in the job's journal.
    Result charge_booked(long faxid, const a_s_rec_v1& job) {
        long want = static_cast<long>(kChargeUnits) * kChargeFactor;
        if (job.charge_value != want || std::string(job.charge_unit) != kChargeUnit)
            return failed(fmt("record holds charge %d %s, not %ld %s", job.charge_value,
                              job.charge_unit, want, kChargeUnit));
        auto [rc, journal] = actl({"get_log", "0", std::to_string(faxid)});
        std::string lines;
        bool tics = false, cash = false;
        for (const std::string& l : lines_of(journal, std::string("\n\0", 2))) {
            if (l.find("$cdr_tics:") == std::string::npos &&
                l.find("$cdr_cash:") == std::string::npos)
                continue;
            tics = tics || l.find(fmt("$cdr_tics: : %d", kChargeUnits)) != std::string::npos;
            cash = cash || l.find(fmt("$cdr_cash: : %ld.%04ld %s", want / 10000, want % 10000,
                                      kChargeUnit)) != std::string::npos;
            lines += translated(l) + "\n";
        }
        show(fmt("a_ctl get_log 0 %ld (exit %d), the charge lines:", faxid, rc), lines);
        if (rc != 0 || !tics || !cash) return failed("the journal lacks the charge");
        return ok(fmt("%d units, %d %s (%ld.%04ld %s) in the record and the journal", kChargeUnits,
                      job.charge_value, job.charge_unit, want / 10000, want % 10000, kChargeUnit));
    }

    // A job script through jobsend: one page of a TIFF to two numbers.
    Result jobsend_two(const a_e_rec_v1& rec, std::vector<long>* jobs) {
        if (access(path("bin/jobsend").c_str(), X_OK) != 0) return missing("jobsend is not built");
        Bitmap* bm = page(1, rec.faxid, 1);
        if (bm == nullptr) return failed("no page to send");
        std::string tif = path("spool/page.tif");
        unlink(tif.c_str());
        int nr = 1;
        int wrc = bm_WriteBitmapToTiffFileM(bm, tif.c_str(), 0, &nr, 1, "", "", "", "", 0, 0);
        bm_DeleteBitmap(bm);
        if (wrc != 0) return failed("cannot write " + tif);
        std::string script = fmt("tifffile %s\nfax 0891234\nfax 0895678\n", tif.c_str());
        note("printf 'tifffile %s\\nfax 0891234\\nfax 0895678\\n' spool/page.tif | jobsend");
        auto [rc, out] = tool("jobsend", {}, script);
        std::string numbers;
        for (const std::string& l : lines_of(out)) {
            note("  " + l);
            if (!l.empty() && l.find_first_not_of("0123456789") == std::string::npos) {
                jobs->push_back(std::atol(l.c_str()));
                numbers += (numbers.empty() ? "" : ", ") + l;
            }
        }
        if (rc != 0 || jobs->size() != 2)
            return failed(fmt("jobsend ended with %d and %zu job numbers", rc, jobs->size()));
        auto [src, srec] = actl({"get_s_rec", std::to_string(jobs->front()), "|"});
        show(fmt("a_ctl get_s_rec %ld \"|\" (exit %d):", jobs->front(), src), compact(srec));
        if (src != 0 || srec.find("0891234") == std::string::npos)
            return failed("the first job is not addressed to 0891234");
        return ok("jobs " + numbers);
    }

    // The central log through lambda's tool, meta texts translated (lambda
    // is started alone for it once the system has stopped).
    Result translog(size_t count) {
        if (access(path("cmdline/l_ctl").c_str(), X_OK) != 0) return missing("l_ctl is not built");
        if (!start_lambda(true)) return failed("lambda did not answer: " + lambda_.err());
        auto [rc, out] = tool("l_ctl", {"translog"});
        stop_lambda(30);
        // One record a line: its fields TS, OI, OC, MC, SE and MS.
        struct Rec {
            std::string ms, ts, oi, se;
        };
        std::vector<Rec> recs;
        for (const std::string& l : lines_of(out)) {
            if (l.size() < 3 || l[2] != ':') continue;
            std::string tag = l.substr(0, 2), v = l.substr(3);
            v.erase(0, v.find_first_not_of(' '));
            if (tag == "TS") recs.push_back({"", v.size() > 19 ? v.substr(11, 8) : v, "", ""});
            if (recs.empty()) continue;
            if (tag == "MS") recs.back().ms = v;
            if (tag == "OI") recs.back().oi = v;
            if (tag == "SE") recs.back().se = v;
        }
        // The records up to the stop: those lambda wrote for this reading
        // are left out.
        size_t end = recs.size();
        while (end > 0 && recs[end - 1].ms.find("*** starting lambda ***") == std::string::npos)
            --end;
        if (end == 0)
            end = recs.size();
        else
            --end;
        std::string tail;
        for (size_t i = end > count ? end - count : 0; i < end; ++i)
            tail += fmt("%s %-10s sev %s  %s\n", recs[i].ts.c_str(), recs[i].oi.c_str(),
                        recs[i].se.c_str(), recs[i].ms.c_str());
        show(fmt("l_ctl translog (exit %d), the last %zu of %zu records up to the stop:", rc,
                 std::min(count, end), end),
             tail);
        if (rc != 0) return failed(fmt("l_ctl translog ended with %d", rc));
        if (out.find("Unable to locate") != std::string::npos)
            return failed("no text database for the log's texts");
        if (out.find("log_end_log") != std::string::npos ||
            out.find("log ended") == std::string::npos)
            return failed("meta texts not translated");
        if (out.find("does not want to go down.") != std::string::npos)
            return failed("a server did not go down when asked");
        return ok(fmt("%zu records, texts translated", recs.size()));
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
        size_t pages_at = pinfo.find("\nPages:");
        long pdf_pages =
            pages_at == std::string::npos ? 0 : std::atol(pinfo.c_str() + pages_at + 7);
        if (prc != 0 || pdf_pages != rec.seiten)
            return failed(fmt("pdfinfo counts %ld pages", pdf_pages));
        note("exported: " + tif + ", " + pdf);
        return ok(shown);
    }

    // The process id lambda's table gives for a directory and command.
    int pid_of(const std::string& dir, const std::string& cmd = "") {
        CLIENT* l = qx_clnt_create("localhost", LAMBDA_PROG_BASE, 1);
        if (l == nullptr) return -1;
        int pid = -1;
        l_ptable* t = l_ps_1(nullptr, l);
        for (u_int i = 0; t != nullptr && i < t->l_ptable_len; ++i) {
            const l_procentry& e = t->l_ptable_val[i];
            if (dir == e.dir && (cmd.empty() || cmd == e.cmd) && e.pid > 0 && e.status < 0)
                pid = e.pid;
        }
        qx_clnt_destroy(l);
        return pid;
    }

    // CPU seconds a process has used (with its waited-for children).
    static double cpu_seconds(int pid) {
        std::string st = sim::read_file(fmt("/proc/%d/stat", pid));
        size_t at = st.rfind(')');
        if (at == std::string::npos) return 0;
        std::vector<long long> f;
        char* p = st.data() + at + 2;
        while (*p && *p != ' ') // the state letter
            ++p;
        while (*p) {
            f.push_back(std::strtoll(p, &p, 10));
            while (*p == ' ' || *p == '\n')
                ++p;
            if (f.size() > 20) break;
        }
        // From the parent's id (field 4) on: utime, stime, cutime and cstime
        // are fields 14 to 17.
        if (f.size() < 14) return 0;
        double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
        return static_cast<double>(f[10] + f[11] + f[12] + f[13]) / ticks;
    }

    // A pool document of the user holding one page of a stored document,
    // as a producer stores it (a_mk_dok_1, a_put_page_1); 0 on failure.
    long pool_copy(int topf, long faxid, int nr) {
        std::string bytes = page_bytes(topf, faxid, nr);
        if (bytes.empty()) return 0;
        str10 user{};
        put(user, kUser);
        int* id = a_mk_dok_1(user, alpha_);
        if (id == nullptr || *id <= 0) return 0;
        a_put_page_i in{};
        put(in.userid, kUser);
        in.faxid = *id;
        in.page = 1;
        in.data.page_dat_len = static_cast<u_int>(bytes.size());
        in.data.page_dat_val = bytes.data();
        long pool = *id;
        bool_t* b = a_put_page_1(&in, alpha_);
        return b != nullptr && *b ? pool : 0;
    }

    // One more send job of a pool document, as a producer submits it.
    long resubmit(long poolid, const std::string& to, int prio = 50, int tries = 3) {
        a_sende_i in{};
        put(in.userid, kUser);
        in.poolfaxid = static_cast<int>(poolid);
        put(in.s.userid, kUser);
        in.s.prio = static_cast<short>(prio * 32767 / 100);
        in.s.seiten = 1;
        in.s.sollrepc = static_cast<short>(tries);
        put(in.s.empfnr, to);
        in.s.nettype = 1;
        in.s.res = 2;
        int* id = a_sende_1(&in, alpha_);
        return id == nullptr ? -1 : *id;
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

    int run();
};

// The road of a test: a FAXROOT, ports and program numbers of its own.
inline std::unique_ptr<Road> test_road(const std::string& source, const std::string& build,
                                       int scale = 10) {
    Options o;
    o.source = source;
    o.build = build;
    o.root = sim::make_temp_dir();
    o.port = sim::free_port_base(8);
    o.offset = sim::private_offset();
    o.scale = scale;
    auto r = std::make_unique<Road>(o);
    r->environment();
    return r;
}

// Its installation up to the user's login; false at the first step that
// fails (the step has said why).
inline bool bring_up(Road& r) {
    return r.step("lay out", [&] { return r.install(); }) &&
           r.step("simulators", [&] { return r.start_modems(); }) &&
           r.step("omega's entries", [&] { return r.seed(); }) &&
           r.step("start", [&] { return r.start_system(); }) &&
           r.step("user", [&] { return r.alpha_user(); });
}

// Its end: the FAXROOT removed, or kept and named after a failure.
inline void end_test_road(std::unique_ptr<Road>& r, bool failed) {
    if (!r) return;
    std::string root = r->opt_.root;
    r->teardown();
    if (!failed)
        sim::remove_tree(root);
    else
        std::printf("kept %s\n", root.c_str());
    r.reset();
}

} // namespace road
