// convert_bench: a generated 20-page PostScript document (three fonts and
// line art) converted into stored pages (gs555 with its fax device, then
// pagebuild into a running alpha) against Ghostscript alone writing the
// same pages as fax TIFF.  Median of 5 runs each.
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "alpha_env.h"
#include "server.h"
#include "stdenv/mvk_crypt.h"

namespace {

// Sets the length of the document and the pages per second; the "20 pages" in the table heading is
// plain text and has to be changed with it.
constexpr int PAGES = 20;

std::string document() {
    std::string ps = "%!PS\n";
    const char* fonts[] = {"Times-Roman", "Helvetica-Bold", "Courier"};
    for (int p = 1; p <= PAGES; ++p) {
        for (int f = 0; f < 3; ++f) {
            ps += "/" + std::string(fonts[f]) + " 11 selectfont\n";
            for (int l = 0; l < 18; ++l) {
                // 54 lines a page, 13 points apart: the first baseline is at 780 and the last at
                // 780 - 53 * 13 = 91.
                int y = 780 - (f * 18 + l) * 13;
                ps += "50 " + std::to_string(y) + " moveto (Page " + std::to_string(p) + ", line " +
                      std::to_string(l + 1) +
                      ": the quick brown fax jumps over the lazy modem 0123456789) show\n";
            }
        }
        // The loop draws 31 upright strokes from x = 40 to x = 490, growing from 60 to 660 points,
        // so they cross the text. A circle and a grey box follow.
        ps += "1 setlinewidth 0 1 30 { dup 15 mul 40 add 40 moveto 20 mul 60 add 0 exch rlineto "
              "stroke } for 300 90 40 0 360 arc stroke 0.5 setgray 400 50 120 60 rectfill 0 "
              "setgray\n";
        ps += "showpage\n";
    }
    return ps;
}

// Wall time, including the shell that runs the command. A failed command is reported but its time
// is still returned, so such a message makes the table unusable.
double seconds_of(const std::string& cmd) {
    auto t0 = std::chrono::steady_clock::now();
    int rc = system(cmd.c_str());
    auto t1 = std::chrono::steady_clock::now();
    if (rc != 0) fprintf(stderr, "convert_bench: failed (%d): %s\n", rc, cmd.c_str());
    return std::chrono::duration<double>(t1 - t0).count();
}

// User and system seconds of a process (from /proc), or of the finished
// children of this one.
double cpu_of(pid_t pid) {
    std::string st = sim::read_file("/proc/" + std::to_string(pid) + "/stat");
    // The process name stands in parentheses and may itself hold blanks or a ')', so counting
    // starts after the last one. The remaining text begins with field 3; fields 14 and 15 are the
    // user and system time in clock ticks.
    size_t at = st.rfind(')');
    if (at == std::string::npos) return 0;
    std::istringstream in(st.substr(at + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && in >> field; ++i)
        if (i == 14 || i == 15) ticks += std::stod(field);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}
// Covers only children that have ended and been waited for, as a total since the start of the
// program. Callers therefore take differences.
double children_cpu() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Takes a copy, so the caller's values keep their order. The vector must not be empty; of 5 values
// the third smallest is returned.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main() {
    alphatest::Installation inst;
    if (!inst.start_all(true)) {
        fprintf(stderr, "convert_bench: lambda, nue and omega did not start\n");
        return 1;
    }
    // The conversions run with SETUSER=bench, so this user is put into the tables before alpha
    // starts.
    alphatest::with_tables(inst.root + "/alpha", [] {
        a_user_rec r{};
        strcpy(r.userid, "bench");
        r.prio = 50;
        mvk_cryptpw("bench", "alphahost", "bench", r.password);
        return db_put_a_user_rec(&r) == 0;
    });
    sim::Proc alpha =
        sim::start({inst.root + "/alpha/alpha"}, inst.env, inst.root + "/alpha", "alpha");
    // A started process is not enough: the log line shows that alpha has come as far as
    // registering with lambda.
    if (!sim::wait_for(
            [&] {
                return sim::read_file(inst.root + "/alpha/logbuch").find("registered at lambda") !=
                       std::string::npos;
            },
            20)) {
        fprintf(stderr, "convert_bench: alpha did not start\n");
        inst.teardown();
        return 1;
    }
    std::string cmd = QX_SOURCE_DIR "/core/interfaces/filter/install-postscript.sh " QX_BINARY_DIR
                                    " " +
                      inst.root;
    if (system(cmd.c_str()) != 0) return 1;
    std::string doc = inst.root + "/bench.ps";
    std::ofstream(doc) << document();

    // pagebuild's default block size (1488 bytes a call), and one block a page.
    // A fresh interpreter start for every run, as Ghostscript alone has; the
    // last variant leaves the host its resident interpreter, whose processes
    // are not this program's children (their CPU is not counted).
    auto ours = [&](const char* blocksize, bool resident = false) {
        // The cd is needed because gs is called as ./gs. The document comes in on standard input,
        // which is what the "-" stands for.
        return "cd " + inst.root + "/etc/postscript/artifex5 && env SETUSER=bench " +
               (resident ? "" : "QX_GS_RESIDENT=0 ") + "PAGEBLOCKSIZE=" + blocksize +
               " FAXSTATUSFILE=" + inst.root + "/status ./gs -q -sDEVICE=quorixhigh - quit.ps < " +
               doc + " > /dev/null";
    };
    // At 203.3 by 195.5 dots per inch, 1728 by 2287 pixels cover about 8.5 by 11.7 inches.
    std::string plain =
        "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=tiffg3 -r203.3x195.5 -g1728x2287 -o " +
        inst.root + "/bench.tif " + doc + " > /dev/null";
    // The order of the entries matters: variants[2] is the base of the ratios and variants[3] is
    // the one printed without conversion CPU.
    struct Variant {
        const char* name;
        std::string cmd;
        bool ours;
        std::vector<double> t, cpu, alpha_cpu;
    } variants[] = {
        {"gs555 + pagebuild, blocks of 1488 bytes", ours("1488"), true, {}, {}, {}},
        {"gs555 + pagebuild, one block a page", ours("1048576"), true, {}, {}, {}},
        {"gs -sDEVICE=tiffg3 alone", plain, false, {}, {}, {}},
        {"blocks of 1488 bytes, resident interpreter", ours("1488", true), true, {}, {}, {}},
    };
    // The variants take turns within each round, so a slow change in the load of the host touches
    // them all and not just one.
    for (int i = 0; i < 5; ++i)
        for (auto& v : variants) {
            // Removed before each run, so that a status file found afterwards can only come from
            // this run.
            unlink((inst.root + "/status").c_str());
            // Both figures are running totals, so they are taken right before the command and
            // subtracted after it.
            double c0 = children_cpu(), a0 = cpu_of(alpha.pid);
            v.t.push_back(seconds_of(v.cmd));
            v.cpu.push_back(children_cpu() - c0);
            v.alpha_cpu.push_back(cpu_of(alpha.pid) - a0);
            struct stat st;
            if (v.ours && stat((inst.root + "/status").c_str(), &st) != 0)
                fprintf(stderr, "convert_bench: run %d made no status file\n", i + 1);
        }
    double base = median(variants[2].t);
    // CPU: the conversion's processes (interpreter, pagebuild), and alpha's.
    printf("%-42s %8s %9s %7s %9s %9s\n", "20 pages, median of 5", "seconds", "pages/s", "ratio",
           "cpu conv", "cpu alpha");
    for (auto& v : variants) {
        double t = median(v.t);
        if (&v == &variants[3])
            printf("%-42s %8.3f %9.1f %7.2f %9s %9.3f\n", v.name, t, PAGES / t, t / base, "-",
                   median(v.alpha_cpu));
        else
            printf("%-42s %8.3f %9.1f %7.2f %9.3f %9.3f\n", v.name, t, PAGES / t, t / base,
                   median(v.cpu), median(v.alpha_cpu));
    }
    printf("goal: ratio <= 1.2 (stored pages against Ghostscript alone, fresh starts)\n");

    // Alpha is first asked to end by itself and given time for it; alpha.stop() then runs in
    // either case, before the installation is removed.
    CLIENT* c = qx_clnt_create("127.0.0.1", ALPHA_PROG_BASE, 1);
    if (c) {
        a_exit_1(nullptr, c);
        alpha.wait_exit(20);
        qx_clnt_destroy(c);
    }
    alpha.stop();
    inst.teardown();
    return 0;
}
