// Mail to send jobs: 500 mails (a text, a one-page PDF or a two-page TIFF
// each) taken in by the mail receiver, fetched by the gateway and turned
// into send jobs on a real alpha; beside them the same documents submitted
// through jobsend, and aiosmtpd accepting the same mails.  Mails per
// second, CPU per mail (the gateway and its converters), and the TIFF
// mails once more on their own for TIFF pages per second.  A program, not
// a test: it starts omega, alpha, the mail receiver, aiosmtpd and the
// gateway in a fresh root.  While a run is timed, alpha is asked only for
// the next job numbers, a call or two each 50 ms, so that the waiting
// loads neither side.
//   [MAIL2JOB_GATEWAY=program] [MAIL2JOB_TRACE=file] mail2job_bench [mails]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "actl_env.h"
#include "benchclock.h"
#include "mailhost.h"

namespace {

using namespace bench;

std::string sh(const std::string& cmd) {
    return sim::run({"/bin/sh", "-c", cmd}).second;
}

size_t files_in(const std::string& dir, const char* ext) {
    size_t n = 0;
    for (const std::string& e : sim::dir_entries(dir))
        n += e.size() > strlen(ext) && e.compare(e.size() - strlen(ext), strlen(ext), ext) == 0;
    return n;
}

bool has_job(CLIENT* c, const char* user, int id) {
    a_get_s_rec_i in{};
    snprintf(in.userid, sizeof in.userid, "%s", user);
    in.faxid = id;
    a_s_rec* r = a_get_s_rec_1(&in, c);
    return r && r->faxid == id;
}

// The send jobs of a user counted once, after the timing.
int jobs(const char* user, int from, int upto) {
    CLIENT* c = qx_clnt_create("127.0.0.1", ALPHA_PROG_BASE, 1);
    if (!c) return -1;
    int n = 0;
    for (int id = from; id <= upto; id++)
        n += has_job(c, user, id);
    qx_clnt_destroy(c);
    return n;
}

// Job numbers come from one counter in order: the highest number made so
// far is found by asking for the next few only.
struct JobProbe {
    CLIENT* c = qx_clnt_create("127.0.0.1", ALPHA_PROG_BASE, 1);
    int last;
    explicit JobProbe(int before) : last(before) {}
    ~JobProbe() {
        if (c) qx_clnt_destroy(c);
    }
    int advance(const char* user) {
        for (int gap = 1; c && gap <= 3;) {
            if (has_job(c, user, last + gap)) {
                last += gap;
                gap = 1;
            } else {
                gap++;
            }
        }
        return last;
    }
};

// Starts the gateway on the mails spooled and waits until the jobs up to
// number `until` exist (or none came for 60 s); the seconds it took and the
// gateway's CPU with its converters.
struct Timed {
    double secs = 0, cpu = 0;
    std::string err;
};
Timed run_gateway(const std::vector<std::string>& env, const std::string& gw, int before, int until) {
    Timed t;
    Clock::time_point t0 = Clock::now(), last = t0;
    // Another build of the gateway may be measured against the same run.
    const char* prog = getenv("MAIL2JOB_GATEWAY");
    sim::Proc gateway = sim::start({prog ? prog : QX_GATEWAY}, env, gw, "gateway");
    JobProbe probe(before);
    int seen = before;
    while (since(t0) < 1200) {
        int n = probe.advance("nobody");
        if (n > seen) {
            seen = n;
            last = Clock::now();
        }
        if (n >= until || since(last) > 60) break;
        t.cpu = proc_cpu(gateway.pid, true);
        usleep(50000);
    }
    t.secs = since(t0);
    t.cpu = std::max(t.cpu, proc_cpu(gateway.pid, true));
    kill(gateway.pid, SIGTERM);
    gateway.wait_exit(30);
    t.err = gateway.err();
    // The gateway's trace kept for a look at where its time went.
    if (const char* keep = getenv("MAIL2JOB_TRACE")) std::ofstream(keep, std::ios::app) << t.err;
    return t;
}

void swaks_all(int port, const std::vector<std::string>& mails, int count, int kind = -1) {
    for (int i = 0; i < count; i++)
        sim::run({"/usr/bin/swaks", "--silent", "2", "--server", "127.0.0.1:" + std::to_string(port), "--from",
                  "anna@example.test", "--to", "fax/5550123@gw.test", "--data",
                  mails[kind < 0 ? i % mails.size() : kind]});
}

} // namespace

int main(int argc, char** argv) {
    int total = argc > 1 ? atoi(argv[1]) : 500;
    signal(SIGPIPE, SIG_IGN);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    actltest::Alpha a;
    if (!a.start()) {
        fprintf(stderr, "alpha did not start: %s\n", a.alpha.err().c_str());
        return 1;
    }
    auto [prc, pout] = sim::run({std::string(QX_SOURCE_DIR) + "/core/interfaces/filter/install-postscript.sh",
                                 QX_BINARY_DIR, a.inst.root});
    if (prc != 0) {
        fprintf(stderr, "install-postscript.sh: %s\n", pout.c_str());
        return 1;
    }
    if (symlink(QX_JOBSEND, (a.inst.root + "/bin/jobsend").c_str()) != 0) {
        perror("jobsend");
        return 1;
    }
    std::string docs = a.inst.root + "/docs";
    sim::run({"/bin/mkdir", "-p", docs});
    std::ofstream(docs + "/note.txt") << "Dear customer,\nplease find our offer.\n";
    sh("cd " + docs + " && echo '/Helvetica 30 selectfont 100 700 moveto (Offer) show showpage' | "
       "gs -q -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile=one.pdf - && "
       "printf '/Helvetica 30 selectfont 100 700 moveto (A) show showpage 100 700 moveto (B) show showpage' | "
       "gs -q -dBATCH -dNOPAUSE -sDEVICE=tiffg4 -r204x196 -g1728x2200 -sOutputFile=two.tif -");
    MailHost host;
    if (!host.start(a, {{"SG_MADEFU", "postmaster@example.test"}, {"SG_GWNO", "50"},
                    {"SG_GWDL", getenv("MAIL2JOB_TRACE") ? "2" : "0"}}))
        return 1;
    int base = host.base;
    std::string gw = host.gw;
    // The mails, in by SMTP: a text, a PDF or a TIFF each.
    const char* kinds[3] = {"note.txt", "one.pdf", "two.tif"};
    int tiffs = 0;
    std::vector<std::string> mails;
    const char* types[3] = {"", "application/pdf", "image/tiff"};
    for (int i = 0; i < 3; i++) {
        std::string m = docs + "/mail" + std::to_string(i) + ".eml";
        std::string text = "From: anna@example.test\r\nTo: fax/5550123@gw.test\r\nSubject: Offer\r\n";
        if (i == 0) {
            text += "\r\nDear customer,\r\nplease find our offer.\r\n";
        } else {
            text += "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=XX\r\n\r\n--XX\r\n"
                    "Content-Type: " + std::string(types[i]) + "; name=" + kinds[i] +
                    "\r\nContent-Transfer-Encoding: base64\r\n\r\n";
            std::string b = sh("base64 " + docs + "/" + kinds[i]);
            for (char ch : b)
                text += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
            text += "--XX--\r\n";
        }
        std::ofstream(m, std::ios::binary) << text;
        mails.push_back(m);
    }
    swaks_all(base, mails, total);
    for (int i = 0; i < total; i++)
        tiffs += i % 3 == 2;
    size_t spooled = files_in(gw + "/mbox00", ".msg");
    fprintf(stderr, "%zu mails spooled\n", spooled);
    std::vector<std::string> env = a.inst.env;
    env.push_back("SG_USER=nobody");
    env.push_back("TMPDIR=" + a.inst.root + "/gwtmp");
    Timed g = run_gateway(env, gw, 0, total);
    int made = jobs("nobody", 1, total + 10);
    if (made != total) fprintf(stderr, "%s\n", g.err.substr(g.err.size() > 3000 ? g.err.size() - 3000 : 0).c_str());
    double perMail = g.secs / (made ? made : 1);
    printf("mail -> jobs     %.1f mails/s, %.1f ms CPU/mail (%zu spooled, %d jobs in %.2f s)\n", made / g.secs,
           1000 * g.cpu / (made ? made : 1), spooled, made, g.secs);

    // The same documents through jobsend, one job each; the first failing
    // run of each kind shows its error.
    std::string work = a.inst.root + "/work";
    const char* kw[3] = {"asciifile", "pdffile", "tifffile"};
    for (int k = 0; k < 3; k++)
        std::ofstream(docs + "/job" + std::to_string(k)) << kw[k] << " " << docs << "/" << kinds[k] << "\nfax 5550123\n";
    double c0 = cpu(RUSAGE_CHILDREN);
    Clock::time_point t0 = Clock::now();
    int sent = 0;
    bool shown[3] = {false, false, false};
    for (int i = 0; i < total; i++) {
        std::string script = docs + "/job" + std::to_string(i % 3);
        std::string errfile = work + "/jobsend.err";
        pid_t pid = fork();
        if (pid == 0) {
            for (const std::string& e : a.inst.env)
                putenv(strdup(e.c_str()));
            putenv(strdup("SETUSER=nobody"));
            putenv(strdup(("TMP=" + work).c_str()));
            if (chdir(work.c_str()) != 0) _exit(126);
            int in = open(script.c_str(), O_RDONLY);
            int out = open("/dev/null", O_WRONLY);
            int err = open(errfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            std::string prog = a.inst.root + "/bin/jobsend";
            execl(prog.c_str(), prog.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        sent += ok;
        if (!ok && !shown[i % 3]) {
            shown[i % 3] = true;
            fprintf(stderr, "jobsend %s failed (status %d): %s\n", kw[i % 3], status, sim::read_file(errfile).c_str());
        }
    }
    double jsecs = since(t0);
    double jcpu = cpu(RUSAGE_CHILDREN) - c0;
    printf("jobsend, same documents  %.1f /s, %.1f ms CPU/job (%d jobs)\n", sent / jsecs,
           1000 * jcpu / (sent ? sent : 1), sent);

    // aiosmtpd taking the same mails.
    t0 = Clock::now();
    swaks_all(base + 2, mails, total);
    double asecs = since(t0);
    printf("aiosmtpd accepts  %.1f /s (swaks a mail each)\n", total / asecs);

    // The TIFF mails once more, alone: their pages a second.
    int before = JobProbe(0).advance("nobody");
    swaks_all(base, mails, tiffs, 2);
    Timed tg = run_gateway(env, gw, before, before + tiffs);
    int tmade = jobs("nobody", before + 1, before + tiffs + 10);
    printf("TIFF mails alone  %.1f pages/s, %.1f ms CPU/page (%d mails of 2 pages in %.2f s)\n", 2 * tmade / tg.secs,
           1000 * tg.cpu / (tmade ? 2 * tmade : 1), tmade, tg.secs);

    printf("\nmail -> jobs     %.1f mails/s, %.1f ms CPU/mail | jobsend, same documents  %.1f /s | "
           "aiosmtpd accepts  %.1f /s\n",
           made / g.secs, 1000 * g.cpu / (made ? made : 1), sent / jsecs, total / asecs);
    printf("gateway per document %.2fx of jobsend's time; TIFF parts %.1f pages/s\n",
           perMail / (jsecs / (sent ? sent : 1)), 2 * tmade / tg.secs);
    host.mx.stop();
    host.daemon.stop();
    a.stop();
    return made == total && sent == total && tmade == tiffs ? 0 : 1;
}
