// The mail receiver's intake and hand-out: 4 KB mails to fax addresses over
// several connections at once, then one 1 MB mail, against the daemon (its
// spool files synced before each 250), aiosmtpd's Mailbox handler and exim4
// on a configuration and port of its own with its queue on the same disk;
// then POP3 RETR and DELE of every mail the daemon took, one session per
// mailbox.  A program, not a test: it starts omega, alpha and the daemon in
// a fresh root.
//   smtp_bench [mails] [connections]
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "actl_env.h"
#include "mailside.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

struct Conn {
    int fd = -1, port;
    std::string buf;
    explicit Conn(int p) : port(p) { fd = sim::connect_loopback(port); }
    ~Conn() {
        if (fd >= 0) close(fd);
    }
    bool send(const std::string& t) {
        size_t done = 0;
        while (done < t.size()) {
            ssize_t n = ::send(fd, t.data() + done, t.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    bool fill() {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 120000) <= 0) return false;
        char b[65536];
        ssize_t n = recv(fd, b, sizeof b, 0);
        if (n <= 0) return false;
        buf.append(b, static_cast<size_t>(n));
        return true;
    }
    std::string line() {
        for (;;) {
            size_t at = buf.find("\r\n");
            if (at != std::string::npos) {
                std::string l = buf.substr(0, at);
                buf.erase(0, at + 2);
                return l;
            }
            if (!fill()) return "<closed>";
        }
    }
    std::string reply() {
        for (;;) {
            std::string l = line();
            if (l.size() < 4 || l[3] != '-') return l;
        }
    }
    bool ask(const std::string& cmd, char code) {
        if (!send(cmd + "\r\n")) return false;
        std::string r = reply();
        if (r[0] == code) return true;
        fprintf(stderr, "port %d: %s\n", port, r.c_str());
        return false;
    }
    // A multi-line POP3 answer up to its period line.
    bool multiline() {
        for (;;) {
            size_t at = buf.find("\r\n.\r\n");
            if (at != std::string::npos) {
                buf.erase(0, at + 5);
                return true;
            }
            if (!fill()) return false;
        }
    }
};

std::string body(size_t size) {
    std::string b = "Subject: bench\r\nFrom: a@example.test\r\n\r\n";
    std::string line(76, 'x');
    while (b.size() + 78 <= size)
        b += line + "\r\n";
    return b;
}

// Mails sent by the connections together; false when one was refused.
bool send_mails(int port, int mails, int conns, const std::string& data) {
    std::atomic<int> next{0};
    std::atomic<bool> ok{true};
    std::vector<std::thread> threads;
    for (int c = 0; c < conns; c++)
        threads.emplace_back([&, c] {
            Conn s(port);
            if (s.reply()[0] != '2' || !s.ask("EHLO bench" + std::to_string(c), '2')) {
                ok = false;
                return;
            }
            for (int i; (i = next++) < mails && ok;) {
                char rcpt[64];
                snprintf(rcpt, sizeof rcpt, "RCPT TO:<fax/555%05d@gw.test>", i);
                if (!s.ask("MAIL FROM:<a@example.test>", '2') || !s.ask(rcpt, '2') ||
                    !s.ask("DATA", '3') || !s.ask(data + ".", '2'))
                    ok = false;
            }
            s.ask("QUIT", '2');
        });
    for (auto& t : threads)
        t.join();
    return ok;
}

struct Figures {
    double rate = 0, big_ms = 0;
    bool ok = false;
};

Figures measure(int port, int mails, int conns) {
    Figures f;
    auto t = Clock::now();
    f.ok = send_mails(port, mails, conns, body(4096));
    f.rate = mails / since(t);
    t = Clock::now();
    f.ok = send_mails(port, 1, 1, body(1 << 20)) && f.ok;
    f.big_ms = since(t) * 1000;
    return f;
}

std::string cell(const Figures& f, bool rate) {
    char b[64];
    if (!f.ok) return "failed";
    if (rate)
        snprintf(b, sizeof b, "%.0f /s", f.rate);
    else
        snprintf(b, sizeof b, "%.0f ms", f.big_ms);
    return b;
}

// RETR and DELE of every message, one session per mailbox at once.
double pop3_all(int port, int boxes, const char* pw, long* count) {
    std::atomic<long> done{0};
    auto t = Clock::now();
    std::vector<std::thread> threads;
    for (int b = 0; b < boxes; b++)
        threads.emplace_back([&, b] {
            Conn p(port);
            char user[32];
            snprintf(user, sizeof user, "USER mbox%02d", b);
            if (p.line()[0] != '+' || !p.ask(user, '+') || !p.ask(std::string("PASS ") + pw, '+'))
                return;
            p.send("STAT\r\n");
            long n = 0;
            sscanf(p.line().c_str(), "+OK %ld", &n);
            for (long i = 1; i <= n; i++) {
                if (!p.ask("RETR " + std::to_string(i), '+') || !p.multiline()) return;
                if (!p.ask("DELE " + std::to_string(i), '+')) return;
                done++;
            }
            p.ask("QUIT", '+');
        });
    for (auto& th : threads)
        th.join();
    *count = done;
    return done / since(t);
}

} // namespace

int main(int argc, char** argv) {
    int mails = argc > 1 ? atoi(argv[1]) : 10000;
    int conns = argc > 2 ? atoi(argv[2]) : 8;
    if (mails <= 0 || conns <= 0) {
        fprintf(stderr, "usage: smtp_bench [mails] [connections]\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    actltest::Alpha a;
    if (!a.start()) {
        fprintf(stderr, "alpha did not start: %s\n", a.alpha.err().c_str());
        return 1;
    }
    const char* pw = "bench-Secret";
    int base = sim::free_port_base(4);
    std::string gw = a.inst.root + "/gateway/smtp";
    sim::run({"/bin/mkdir", "-p", gw});
    const int boxes = 8;
    std::vector<std::pair<std::string, std::string>> keys = {
        {"SG_MYDOM", "gw.test"},      {"SG_DMNU", "1"},
        {"SG_LDE", "0"},              {"SG_NRMBX", std::to_string(boxes)},
        {"SG_NRSES", "30"},           {"SG_DMSPA", "127.0.0.1"},
        {"SG_DMP3A", "127.0.0.1"},    {"SG_DMSPP", std::to_string(base)},
        {"SG_DMP3P", std::to_string(base + 1)}, {"SG_MBPWD", pw},
        {"SG_DMMAXS", "2048"}};
    for (auto& [k, v] : keys)
        if (a.run({"put_usrconf", k, v}, "", {"SETUSER=smtpgw"}).status != 0) {
            fprintf(stderr, "put_usrconf %s failed\n", k.c_str());
            return 1;
        }
    sim::Proc daemon = sim::start({QX_DAEMON}, a.inst.env, gw, "daemon");
    if (!sim::wait_for_tcp(base, 30) || !sim::wait_for_tcp(base + 1, 30)) {
        fprintf(stderr, "daemon did not start: %s\n", daemon.err().c_str());
        return 1;
    }
    Figures ours = measure(base, mails, conns);

    // aiosmtpd's Mailbox handler: a maildir in the same root.
    std::string maildir = a.inst.root + "/aiosmtpd";
    sim::Proc aio = smtptest::start_aiosmtpd(base + 2, maildir, a.inst.root);
    Figures theirs;
    if (sim::wait_for_tcp(base + 2, 30)) theirs = measure(base + 2, mails, conns);
    aio.stop();

    // exim4: queue only, its spool beside ours (its user needs a way in).
    std::string exim = a.inst.root + "/exim";
    chmod(a.inst.root.c_str(), 0755);
    mkdir(exim.c_str(), 0755);
    sim::run({"/bin/mkdir", "-p", exim + "/spool"});
    sim::run({"/bin/chown", "Debian-exim:Debian-exim", exim + "/spool"});
    std::ofstream(exim + "/exim.conf")
        << "primary_hostname = gw.test\nspool_directory = " << exim << "/spool\n"
        << "log_file_path = " << exim << "/spool/%slog\n"
        << "exim_user = Debian-exim\nexim_group = Debian-exim\nkeep_environment =\n"
        << "local_interfaces = 127.0.0.1\ndaemon_smtp_ports = " << base + 3 << "\n"
        << "queue_only = true\nhost_lookup =\nrfc1413_hosts =\ntls_advertise_hosts =\n"
        << "message_size_limit = 2M\nsmtp_accept_max = 100\nsmtp_accept_max_per_connection = 0\n"
        << "acl_smtp_rcpt = rcpt\n"
        << "begin acl\nrcpt:\n  accept\nbegin routers\ndrop:\n  driver = redirect\n"
        << "  data = :blackhole:\n";
    Figures ex;
    sim::Proc eximd = sim::start({"/usr/sbin/exim4", "-C", exim + "/exim.conf", "-bdf"}, {}, exim,
                                 "exim");
    if (sim::wait_for_tcp(base + 3, 30)) ex = measure(base + 3, mails, conns);
    eximd.stop();

    long fetched = 0;
    double pop = pop3_all(base + 1, boxes, pw, &fetched);
    daemon.stop();
    a.stop();

    printf("%d mails of 4 KB over %d connections, then one of 1 MB\n", mails, conns);
    printf("accepted, 4 KB mails   daemon %s | aiosmtpd %s | exim4 %s\n", cell(ours, true).c_str(),
           cell(theirs, true).c_str(), cell(ex, true).c_str());
    printf("one 1 MB mail          daemon %s | aiosmtpd %s | exim4 %s\n", cell(ours, false).c_str(),
           cell(theirs, false).c_str(), cell(ex, false).c_str());
    printf("POP3 RETR+DELE         daemon %.0f /s (%ld of %d over %d sessions)\n", pop, fetched,
           mails + 1, boxes);
    return ours.ok && fetched == mails + 1 ? 0 : 1;
}
