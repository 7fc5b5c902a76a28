// Mail to send jobs: 500 mails (a text, a one-page PDF or a two-page TIFF
// each) taken in by the mail receiver, fetched by the gateway and turned
// into send jobs on a real alpha; beside them the same documents submitted
// through jobsend, and aiosmtpd accepting the same mails.  Mails per
// second, CPU per mail (the gateway and its converters), TIFF pages per
// second.  A program, not a test: it starts omega, alpha, the mail
// receiver, aiosmtpd and the gateway in a fresh root.
//   mail2job_bench [mails]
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

int jobs(const char* user, int upto) {
    CLIENT* c = qx_clnt_create("127.0.0.1", ALPHA_PROG_BASE, 1);
    if (!c) return -1;
    int n = 0;
    for (int id = 1; id <= upto; id++) {
        a_get_s_rec_i in{};
        snprintf(in.userid, sizeof in.userid, "%s", user);
        in.faxid = id;
        a_s_rec* r = a_get_s_rec_1(&in, c);
        n += r && r->faxid == id;
    }
    qx_clnt_destroy(c);
    return n;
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
    int base = sim::free_port_base(3);
    std::string gw = a.inst.root + "/gateway/smtp";
    std::string maildir = a.inst.root + "/aiosmtpd";
    sim::run({"/bin/mkdir", "-p", gw, a.inst.root + "/gwtmp"});
    for (auto& [k, v] : std::vector<std::pair<std::string, std::string>>{
             {"SG_GWPWD", "pw"}, {"SG_LDE", "0"}, {"SG_DMNU", "1"}, {"SG_MYDOM", "gw.test"},
             {"SG_DMSPA", "127.0.0.1"}, {"SG_DMP3A", "127.0.0.1"},
             {"SG_DMSPP", std::to_string(base)}, {"SG_DMP3P", std::to_string(base + 1)},
             {"SG_DMH", "127.0.0.1"}, {"SG_MAHOST", "127.0.0.1"},
             {"SG_GWSPP", std::to_string(base + 2)}, {"SG_MADEFU", "postmaster@example.test"},
             {"SG_GWNO", "50"}, {"SG_GWDL", "0"}, {"SG_MBPWD", "box-Pw9"}}) {
        if (a.run({"put_usrconf", k, v}, "", {"SETUSER=nobody"}).status != 0) {
            fprintf(stderr, "put_usrconf %s failed\n", k.c_str());
            return 1;
        }
    }
    sim::Proc daemon = sim::start({QX_DAEMON}, {"SG_USER=nobody"}, gw, "daemon");
    sim::Proc mx = sim::start({"/usr/bin/python3", "-m", "aiosmtpd", "-n", "-l",
                               "127.0.0.1:" + std::to_string(base + 2), "-c",
                               "aiosmtpd.handlers.Mailbox", maildir},
                              {}, a.inst.root, "aiosmtpd");
    if (!sim::wait_for_tcp(base, 20) || !sim::wait_for_tcp(base + 2, 20)) {
        fprintf(stderr, "daemon or aiosmtpd did not start\n");
        return 1;
    }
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
    for (int i = 0; i < total; i++) {
        if (i % 3 == 2) tiffs++;
        sim::run({"/usr/bin/swaks", "--silent", "2", "--server", "127.0.0.1:" + std::to_string(base), "--from",
                  "anna@example.test", "--to", "fax/5550123@gw.test", "--data", mails[i % 3]});
    }
    size_t spooled = files_in(gw + "/mbox00", ".msg");
    fprintf(stderr, "%zu mails spooled\n", spooled);
    std::vector<std::string> env = a.inst.env;
    env.push_back("SG_USER=nobody");
    env.push_back("TMPDIR=" + a.inst.root + "/gwtmp");
    Clock::time_point t0 = Clock::now();
    sim::Proc gateway = sim::start({QX_GATEWAY}, env, gw, "gateway");
    double gwcpu = 0;
    // Done when every mail has its job; the mailbox's files are no measure
    // (the POP3 session takes them aside while it runs).
    Clock::time_point last = Clock::now();
    int seen = 0;
    while (since(t0) < 1200) {
        int n = jobs("nobody", total);
        if (n > seen) {
            seen = n;
            last = Clock::now();
        }
        if (n >= total || since(last) > 60) break;
        gwcpu = proc_cpu(gateway.pid, true);
        usleep(200000);
    }
    double secs = since(t0);
    gwcpu = proc_cpu(gateway.pid, true);
    kill(gateway.pid, SIGTERM);
    gateway.wait_exit(30);
    gwcpu = std::max(gwcpu, 0.0);
    int made = jobs("nobody", total + 10);
    if (made != total) {
        std::string err = gateway.err();
        fprintf(stderr, "%s\n", err.substr(err.size() > 3000 ? err.size() - 3000 : 0).c_str());
    }
    double perMail = secs / (made ? made : 1);
    printf("mail -> jobs     %.1f mails/s, %.1f ms CPU/mail (%zu spooled, %d jobs in %.2f s)\n", made / secs,
           1000 * gwcpu / (made ? made : 1), spooled, made, secs);

    // The same documents through jobsend, one job each.
    std::string work = a.inst.root + "/work";
    double c0 = cpu(RUSAGE_CHILDREN);
    t0 = Clock::now();
    int sent = 0;
    for (int i = 0; i < total; i++) {
        const char* kw[3] = {"asciifile", "pdffile", "tifffile"};
        std::string script = docs + "/job" + std::to_string(i % 3);
        if (i < 3) std::ofstream(script) << kw[i % 3] << " " << docs << "/" << kinds[i % 3] << "\nfax 5550123\n";
        pid_t pid = fork();
        if (pid == 0) {
            for (const std::string& e : a.inst.env)
                putenv(strdup(e.c_str()));
            putenv(strdup("SETUSER=nobody"));
            putenv(strdup(("TMP=" + work).c_str()));
            if (chdir(work.c_str()) != 0) _exit(126);
            int in = open(script.c_str(), O_RDONLY);
            int out = open("/dev/null", O_WRONLY);
            dup2(in, 0);
            dup2(out, 1);
            dup2(out, 2);
            std::string prog = a.inst.root + "/bin/jobsend";
            execl(prog.c_str(), prog.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        sent += WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    double jsecs = since(t0);
    double jcpu = cpu(RUSAGE_CHILDREN) - c0;
    printf("jobsend, same documents  %.1f /s, %.1f ms CPU/job (%d jobs)\n", sent / jsecs,
           1000 * jcpu / (sent ? sent : 1), sent);

    // aiosmtpd taking the same mails.
    t0 = Clock::now();
    for (int i = 0; i < total; i++)
        sim::run({"/usr/bin/swaks", "--silent", "2", "--server", "127.0.0.1:" + std::to_string(base + 2), "--from",
                  "anna@example.test", "--to", "fax/5550123@gw.test", "--data", mails[i % 3]});
    double asecs = since(t0);
    printf("aiosmtpd accepts  %.1f /s (swaks a mail each)\n", total / asecs);
    printf("gateway per document %.2fx of jobsend's time; ", perMail / (jsecs / (sent ? sent : 1)));
    printf("TIFF parts: %d mails of 2 pages\n", tiffs);
    mx.stop();
    daemon.stop();
    a.stop();
    return made == total ? 0 : 1;
}
