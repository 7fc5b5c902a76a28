// road: the main job of the system on one machine, with simulated lines.
// It lays out a complete installation, starts it through lambda, sends a
// document from one line to the number of another line of the same
// installation, follows the job to its result, finds the document in the
// addressee's in-tray and compares what arrived with what was sent; then
// the same over ISDN both ways (with the call's charge), a job script
// through jobsend, the ordered stop and the central log through l_ctl.  One
// line per step; the exit status is 0 only when every step held.
//
//   road SOURCE_DIR BUILD_DIR FAXROOT [--port BASE] [--offset N] [--scale N]
//        [--answers SETUP_ANSWERS]
//   road --line LINEID      prints that line's record in o_ctl put_fxln's form
//
// ./run runs it on run-root/, installed (or updated) by setup with
// tests/system/road.answers; the system test on a fresh FAXROOT with ports
// and program numbers of its own, laid out by install-root.sh.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "clients/faxl_text.h"
#include "road.h"

namespace fs = std::filesystem;

namespace road {

namespace {

// The newest call that modemsim captured exactly `pages` pages of.
long call_of(const std::string& dir, int pages) {
    long best = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        std::string n = e.path().filename().string();
        if (n.size() < 3 || n.compare(n.size() - 2, 2, ".1") != 0) continue;
        long call = std::atol(n.c_str());
        bool exact = fs::exists(fmt("%s/%ld.%d", dir.c_str(), call, pages)) &&
                     !fs::exists(fmt("%s/%ld.%d", dir.c_str(), call, pages + 1));
        if (exact) best = std::max(best, call);
    }
    return best;
}

} // namespace

int Road::run() {
    environment();
    std::printf("FAXROOT=%s  ports %d-%d  program-number offset %ld  time scale %d (drivers and "
                "simulators)\n",
                opt_.root.c_str(), opt_.port, opt_.port + 6, opt_.offset, opt_.scale);
    bool up = step("lay out the installation", [&] { return install(); }) &&
              step("simulated lines: two modems, an ISDN board", [&] { return start_modems(); }) &&
              step("omega: hosts, lines L1 L2 L3, user, route", [&] { return seed(); }) &&
              step("whole-system start through lambda", [&] { return start_system(); }) &&
              step("alpha knows the user", [&] { return alpha_user(); });
    if (up) step("alpha through a_ctl: compat, board, log", [&] { return alpha_tools(); });
    bool go = up;
    long sendid = 0, poolid = 0;
    a_s_rec_v1 job{};
    size_t known = go ? in_tray().size() : 0;
    go = go && step("submit two pages of PostScript to L2's number",
                    [&] { return submit_postscript(kNumberL2, &sendid, &poolid); });
    long text_id = 0;
    if (go)
        step("submit a short text to L2's number",
             [&] { return submit_text(kNumberL2, &text_id); });
    if (up) step("unreadable documents refused at submission", [&] { return refuse_unreadable(); });
    go = go &&
         step("the job from L1 to L2: queued .. sent", [&] { return follow_job(sendid, &job); });
    a_s_rec_v1 text_job{};
    if (go && text_id > 0)
        go = step("the text job from L1 to L2: queued .. sent",
                  [&] { return follow_job(text_id, &text_job); });
    a_e_rec_v1 got{};
    go = go && step("the documents in the in-tray of demo",
                    [&] { return wait_received(known, job.seiten, &got, text_id > 0 ? 2 : 1); });
    go = go && step("received pages equal the pages on the line", [&] {
             return compare_and_export(got, call_of(path("sim/capture"), got.seiten), sendid);
         });
    // The ISDN road: L1 stopped, L3 started; the job leaves through the CAPI
    // board to its remote station.
    bool isdn = up && step("L1 stopped, L3 (ISDN) started through lambda", [&] {
                    if (!line_switch("L1", false)) return failed("L1 did not stop");
                    if (!line_switch("L3", true)) return failed("L3 did not come up");
                    return ok();
                });
    long isdn_id = 0, isdn_pool = 0;
    a_s_rec_v1 isdn_job{};
    isdn = isdn && step("submit the document to a number on ISDN",
                        [&] { return submit_postscript(kNumberIsdnRemote, &isdn_id, &isdn_pool); });
    isdn = isdn &&
           step("the job over L3: queued .. sent", [&] { return follow_job(isdn_id, &isdn_job); });
    isdn = isdn &&
           step("charge of the ISDN call booked", [&] { return charge_booked(isdn_id, isdn_job); });
    isdn = isdn && step("pages on the ISDN line equal the stored pages",
                        [&] { return compare_isdn(isdn_id, isdn_job.seiten); });
    isdn =
        isdn && step("a call on L3 lands in the in-tray of demo", [&] { return receive_isdn(); });
    // A job script: one TIFF page to two numbers, followed to the end.
    std::vector<long> script_jobs;
    bool script = go && step("jobsend: a job script to two numbers",
                             [&] { return jobsend_two(got, &script_jobs); });
    for (size_t i = 0; script && i < script_jobs.size(); ++i) {
        a_s_rec_v1 j{};
        script = step(fmt("the script's job %zu: queued .. sent", i + 1),
                      [&] { return follow_job(script_jobs[i], &j); });
    }
    step("ordered stop through lambda", [&] {
        if (alpha_) qx_clnt_destroy(alpha_);
        if (theta_) qx_clnt_destroy(theta_);
        alpha_ = theta_ = nullptr;
        if (lambda_.pid <= 0) return missing("lambda not running");
        int rc = stop_lambda(120);
        if (rc != 0) return failed(fmt("lambda ended with %d", rc));
        // alpha was stopped through cmdline/a_exit and said so.
        std::string sta = sim::read_file(path("alpha/server.sta"));
        if (sta.find("stopped") == std::string::npos)
            return failed("alpha/server.sta: " + sta.substr(0, 80));
        return ok("alpha/server.sta: stopped");
    });
    step("the central log through l_ctl translog", [&] { return translog(14); });
    modemsim_.stop();
    capisim_.stop();
    if (failed_ || missing_ || !go || !isdn || !script) {
        // 77: every step that ran held, but a piece of the road is not built
        // yet (a test reads it as skipped, not as passed).
        bool only_missing = missing_ && !failed_;
        std::printf("the road did not hold to its end%s\n",
                    only_missing ? " (a piece is not there yet)" : "");
        return only_missing ? 77 : 1;
    }
    std::printf("every step held\n");
    return 0;
}

} // namespace road

int main(int argc, char** argv) {
    // One line of the installation as o_ctl put_fxln reads it, for the
    // tests of the tools that edit the lines the road lays out.
    if (argc == 3 && std::string(argv[1]) == "--line") {
        road::Road r(road::Options{});
        for (const o_faxl_new& l : r.lines()) {
            if (std::strcmp(l.o_faxl_new_u.v1.lineid, argv[2]) != 0) continue;
            fprint_o_faxl_new(stdout, &l, "\n");
            return 0;
        }
        std::fprintf(stderr, "%s: no line %s\n", argv[0], argv[2]);
        return 1;
    }
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: %s SOURCE_DIR BUILD_DIR FAXROOT [--port BASE] [--offset N] "
                     "[--scale N] [--answers SETUP_ANSWERS]\n",
                     argv[0]);
        return 35;
    }
    road::Options o;
    o.source = fs::absolute(argv[1]).string();
    o.build = fs::absolute(argv[2]).string();
    o.root = fs::absolute(argv[3]).string();
    for (int i = 4; i + 1 < argc; i += 2) {
        std::string k = argv[i];
        long v = std::atol(argv[i + 1]);
        if (k == "--answers")
            o.answers = fs::absolute(argv[i + 1]).string();
        else if (k == "--port")
            o.port = static_cast<int>(v);
        else if (k == "--offset")
            o.offset = v;
        else if (k == "--scale")
            o.scale = static_cast<int>(v);
        else {
            std::fprintf(stderr, "%s: unknown option %s\n", argv[0], k.c_str());
            return 35;
        }
    }
    // For tests: a fresh FAXROOT ("auto"), free ports (--port 0) and a
    // program-number offset of this process (--offset -1).
    bool temp = std::string(argv[3]) == "auto";
    if (temp) o.root = sim::make_temp_dir();
    if (o.port == 0) o.port = sim::free_port_base(8);
    if (o.offset < 0) o.offset = sim::private_offset();
    int rc;
    {
        road::Road r(o);
        rc = r.run();
    }
    // A failed run's root stays for a look at its traces.
    if (temp && rc == 0) sim::remove_tree(o.root);
    return rc;
}
