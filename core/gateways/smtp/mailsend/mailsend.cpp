// mailsend [-s subject] recipient: the text on the standard input goes as
// one plain-text mail to the recipient.  The first stage keeps the mail in
// a temporary file and starts the second stage (-m file) detached; that
// one sends it to the SMTP server of mailsend.ini beside the program.
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <string>

#include "proto/logclient.h"

namespace {

FILE* diag = nullptr; // the diagnostic stream: QX_DEBUG or nothing

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vfprintf(diag, format, args);
    va_end(args);
}

// A failure of the detached stage: nobody waits for it, so it goes to the
// central log as well.
void fail_log(const std::string& text) {
    static bool opened = false;
    say("%s\n", text.c_str());
    if (!opened) init_log("mailsend", 0);
    opened = true;
    writef_log(3, 0, "mailsend: %s", text.c_str());
}

std::string program_path() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    buf[n] = '\0';
    return buf;
}

std::string host_name() {
    char buf[256] = "localhost";
    gethostname(buf, sizeof buf - 1);
    buf[sizeof buf - 1] = '\0';
    return buf;
}

// [section] key=value, keys without regard to case.
std::map<std::string, std::string> read_ini(const std::string& path) {
    std::map<std::string, std::string> out;
    std::ifstream in(path);
    std::string section, line;
    auto lower = [](std::string s) {
        for (char& c : s)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        return s;
    };
    auto trim = [](std::string s) {
        size_t a = s.find_first_not_of(" \t\r");
        size_t b = s.find_last_not_of(" \t\r");
        return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
    };
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            section = lower(trim(line.substr(1, line.find(']') - 1)));
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        out[section + "." + lower(trim(line.substr(0, eq)))] = trim(line.substr(eq + 1));
    }
    return out;
}

bool has_line_break(const char* s) {
    return strpbrk(s, "\r\n") != nullptr;
}

int usage() {
    say("usage: mailsend [-s <Subject> ] reciepient ...\n");
    return 1;
}

int first_stage(const char* subject, const char* recipient) {
    if (has_line_break(recipient) || has_line_break(subject)) {
        say("line break in recipient or subject refused\n");
        return 1;
    }
    const char* tmp = getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/mailXXXXXX";
    int fd = mkstemp(path.data()); // mode 0600
    if (fd < 0) {
        say("%s: %s\n", path.c_str(), strerror(errno));
        return 1;
    }
    FILE* f = fdopen(fd, "w");
    fprintf(f, "%s\n%s\n", recipient, subject);
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, stdin)) > 0)
        fwrite(buf, 1, n, f);
    if (fclose(f) != 0) {
        say("%s: %s\n", path.c_str(), strerror(errno));
        unlink(path.c_str());
        return 1;
    }
    // The second stage in a session of its own; a pipe closed on exec
    // tells whether the exec came through.
    std::string self = program_path();
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) {
        say("_spawnl() failed, err = %lx\n", static_cast<long>(errno));
        unlink(path.c_str());
        return 1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        if (fork() != 0) _exit(0); // the caller waits for nobody
        setsid();
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        execl(self.c_str(), self.c_str(), "-m", path.c_str(), static_cast<char*>(nullptr));
        int e = errno;
        (void)!write(p[1], &e, sizeof e);
        _exit(127);
    }
    close(p[1]);
    int e = 0;
    if (pid < 0) e = errno;
    if (pid > 0) waitpid(pid, nullptr, 0);
    if (pid > 0 && read(p[0], &e, sizeof e) != static_cast<ssize_t>(sizeof e)) e = 0;
    close(p[0]);
    if (e) {
        say("_spawnl() failed, err = %lx\n", static_cast<long>(e));
        unlink(path.c_str());
        return 1;
    }
    return 0;
}

class Smtp {
  public:
    int fd = -1;
    ~Smtp() {
        if (fd >= 0) close(fd);
    }
    bool send(const std::string& text) {
        say("%s", text.c_str());
        size_t done = 0;
        while (done < text.size()) {
            ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n <= 0) {
                fail_log("send() failed, err = " + std::to_string(errno));
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    }
    // One reply line up to CR LF, cut at 1023 bytes.
    bool line(std::string* out) {
        out->clear();
        char c;
        for (;;) {
            ssize_t n = recv(fd, &c, 1, 0);
            if (n <= 0) {
                fail_log("recv() failed, err = " + std::to_string(n < 0 ? errno : 0));
                return false;
            }
            if (c == '\n') break;
            if (c != '\r' && out->size() < 1023) *out += c;
        }
        say("%s\n", out->c_str());
        return true;
    }
    // The reply's last line must begin with code; greeting lines are
    // passed over, continuation lines read to the end.
    bool expect(const char* code) {
        std::string l;
        for (;;) {
            if (!line(&l)) return false;
            if (l.rfind("220", 0) == 0 && strcmp(code, "220") != 0) continue;
            if (l.size() > 3 && l[3] == '-') continue;
            break;
        }
        if (l.rfind(code, 0) == 0) return true;
        fail_log("unexpected reply: " + l);
        return false;
    }
    bool ask(const std::string& command, const char* code) { return send(command) && expect(code); }
};

std::string rfc5322_date() {
    char buf[64];
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S %z", &tm);
    return buf;
}

int send_smtp(const std::map<std::string, std::string>& ini, const std::string& file) {
    say("\n\n\n");
    FILE* f = fopen(file.c_str(), "r");
    if (!f) {
        fail_log(file + ": " + strerror(errno));
        return 1;
    }
    char* recipient = nullptr;
    char* subject = nullptr;
    size_t rl = 0, sl = 0;
    ssize_t n1 = getline(&recipient, &rl, f);
    ssize_t n2 = n1 > 0 ? getline(&subject, &sl, f) : -1;
    std::string rcpt, subj;
    if (n1 > 0) rcpt.assign(recipient, strcspn(recipient, "\r\n"));
    if (n2 > 0) subj.assign(subject, strcspn(subject, "\r\n"));
    free(recipient);
    free(subject);
    if (n2 <= 0) {
        fail_log(std::string("fgets(): ") + strerror(errno ? errno : EINVAL));
        fclose(f);
        return 1;
    }
    std::string host = ini.at("smtp.host");
    auto u = ini.find("smtp.user");
    std::string user = u == ini.end() || u->second.empty() ? "ZAR Azazar" : u->second;
    // A sender name without an address sends as mailsend of this host.
    std::string address = user.find('@') != std::string::npos ? user : "mailsend@" + host_name();
    std::string display = user.find('@') != std::string::npos ? "" : user;
    addrinfo hints{}, *res = nullptr;
    hints.ai_socktype = SOCK_STREAM;
    int rc = getaddrinfo(host.c_str(), "25", &hints, &res);
    if (rc != 0) {
        fail_log("gethostbyname() failed, err = " + std::to_string(rc) + " (" + host + ")");
        fclose(f);
        return 1;
    }
    Smtp s;
    s.fd = socket(res->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s.fd < 0 || connect(s.fd, res->ai_addr, res->ai_addrlen) != 0) {
        fail_log("connect() failed, err = " + std::to_string(errno) + " (" + host + ")");
        freeaddrinfo(res);
        fclose(f);
        return 1;
    }
    freeaddrinfo(res);
    bool ok = s.expect("220") && s.ask("HELO " + host_name() + "\r\n", "250") &&
              s.ask("MAIL FROM:<" + address + ">\r\n", "250") &&
              s.ask("RCPT TO:<" + rcpt + ">\r\n", "250") && s.ask("DATA\r\n", "354");
    if (ok) {
        std::string head;
        if (!subj.empty()) head += "Subject: " + subj + "\r\n";
        head += display.empty() ? "From: <" + address + ">\r\n"
                                : "From: \"" + display + "\" <" + address + ">\r\n";
        head += "To: " + rcpt + "\r\nDate: " + rfc5322_date() + "\r\n\r\n";
        ok = s.send(head);
        char* line = nullptr;
        size_t cap = 0;
        ssize_t n;
        std::string body;
        bool ended = true; // the text so far ends with a line end
        while (ok && (n = getline(&line, &cap, f)) > 0) {
            std::string l(line, static_cast<size_t>(n));
            bool end = !l.empty() && l.back() == '\n';
            if (end) l.pop_back();
            if (end && !l.empty() && l.back() == '\r') l.pop_back();
            if (!l.empty() && l[0] == '.') l.insert(0, ".");
            body += l + (end ? "\r\n" : "");
            ended = end;
            if (body.size() > 65536) {
                ok = s.send(body);
                body.clear();
            }
        }
        free(line);
        // The end mark on a line of its own, without an empty line added
        // to a text that ends with its line end.
        ok = ok && s.send(body) && s.ask(ended ? ".\r\n" : "\r\n.\r\n", "250") &&
             s.ask("QUIT\r\n", "221");
    }
    fclose(f);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const char* debug = getenv("QX_DEBUG");
    diag = freopen(debug && *debug ? debug : "/dev/null", "a", stderr);
    if (!diag) diag = stderr;
    setvbuf(diag, nullptr, _IONBF, 0);
    say("v1.2\n");
    const char* subject = "";
    const char* mailfile = nullptr;
    int c;
    while ((c = getopt(argc, argv, "s:m:")) != -1) {
        if (c == 's')
            subject = optarg;
        else if (c == 'm')
            mailfile = optarg;
        else
            return usage();
    }
    int status;
    if (!mailfile) {
        if (argc - optind != 1) return usage();
        status = first_stage(subject, argv[optind]);
    } else {
        std::string self = program_path();
        std::string dir = self.substr(0, self.rfind('/'));
        auto ini = read_ini(dir + "/mailsend.ini");
        if (ini["smtp.host"].empty()) {
            fail_log("MAPI not available: no [smtp] host in " + dir + "/mailsend.ini");
            status = 1;
        } else {
            status = send_smtp(ini, mailfile);
        }
        unlink(mailfile);
    }
    if (status) say("mail not delivered!\n");
    return status;
}
