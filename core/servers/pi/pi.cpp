// pi's passes over its print directory, the commands and their environment.
#include "pi.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>

#include "base/qxutil.h"
#include "base/rpcsettings.h"
#include "base/timetext.h"
#include "proto/logclient.h"
#include "proto/omega.h"
#include "proto/theta.h"
#include "datlib/textdb.h"
#include "stdenv/ctlfile.h"
#include "stdenv/docstore.h"
#include "stdenv/envfile.h"
#include "stdenv/pagelist.h"
#include "stdenv/srvreg.h"

extern char** environ;

namespace pi {

namespace {

constexpr long MSG_CLASS = 19;
// A job whose pages would make a longer command than this is refused.
constexpr size_t COMMAND_LIMIT = 5900;

FILE* log_file = nullptr;
int logging = 1;
std::string status_file;
int status_failures = 0;
CLIENT* theta = nullptr;

void writelog(const std::string& text) {
    if (!logging || log_file == nullptr) return;
    char when[ZEIT_LEN];
    std::fprintf(log_file, "%s %s\n", ZeitString(static_cast<long>(std::time(nullptr)), when),
                 text.c_str());
    std::fflush(log_file);
}

void central(long severity, const std::string& text) {
    write_log(severity, MSG_CLASS, text.c_str());
}

bool is_hex(const std::string& id) {
    if (id.empty() || id.size() > 14) return false;
    for (char c : id)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// The code type of a page: the lowest set bit 0 to 16 of its flag word.
int code_of(uint32_t word) {
    for (int b = 0; b <= 16; ++b)
        if (word & (1u << b)) return b;
    return -1;
}

// A field of the record's text form without the blanks that pad it.
std::string field(const std::vector<std::string>& f, size_t i) {
    if (i >= f.size()) return "";
    size_t start = f[i].find_first_not_of(' ');
    return start == std::string::npos ? "" : f[i].substr(start);
}

// A time field of the text form as "<date> <time>" in the data library's
// formats; empty for an empty or unreadable field.
std::string datetime_text(const std::string& text) {
    long t = 0;
    if (text.empty() || !str2zeit(text.c_str(), &t) || t == 0) return "";
    char date_fmt[256], time_fmt[256];
    get_sys_str(date_fmt, "systxt_datefmt", "%m.%d.%y");
    get_sys_str(time_fmt, "systxt_timefmt", "%H:%M");
    time_t tt = static_cast<time_t>(t);
    tm local{};
    localtime_r(&tt, &local);
    char d[128] = "", h[128] = "";
    std::strftime(d, sizeof d, date_fmt, &local);
    std::strftime(h, sizeof h, time_fmt, &local);
    return std::string(d) + " " + h;
}

// The text of an error status from the text database ("ES_<n>").
std::string errstat_text(const std::string& number) {
    char key[32], text[256];
    std::snprintf(key, sizeof key, "ES_%ld", std::strtol(number.c_str(), nullptr, 10));
    return get_apl_str(text, key);
}

std::string duration_text(const std::string& seconds_text, bool empty_when_zero) {
    char* end = nullptr;
    long s = std::strtol(seconds_text.c_str(), &end, 10);
    if (end == seconds_text.c_str()) return "";
    if (s == 0 && empty_when_zero) return "";
    char b[32];
    std::snprintf(b, sizeof b, "%2ld:%02ld", s / 60, s % 60);
    return b;
}

// The record's values for the environment, by store area.
void record_values(int topf, const std::vector<std::string>& f,
                   std::vector<std::pair<std::string, std::string>>* pi) {
    pi->push_back({"PI_FAXID", field(f, 0)});
    pi->push_back({"PI_USERID", field(f, 1)});
    if (topf == 0) {
        pi->push_back({"PI_PAGES", field(f, 4)});
        pi->push_back({"PI_COMMENT", field(f, 5)});
        // The actual send time when the job was sent (actual time and error
        // status both set), else the wanted time.
        bool sent = !field(f, 9).empty() && std::strtol(field(f, 13).c_str(), nullptr, 10) != 0;
        pi->push_back({"PI_DATETIME", datetime_text(sent ? field(f, 9) : field(f, 7))});
        pi->push_back({"PI_DURATION", duration_text(field(f, 10), true)});
        pi->push_back({"PI_ERRSTAT", errstat_text(field(f, 13))});
        pi->push_back({"PI_RECEIVER", field(f, 17)});
        pi->push_back({"PI_CSI", field(f, 16)});
    } else if (topf == 1) {
        pi->push_back({"PI_PAGES", field(f, 4)});
        pi->push_back({"PI_COMMENT", field(f, 5)});
        pi->push_back({"PI_DATETIME", datetime_text(field(f, 7))});
        pi->push_back({"PI_DURATION", duration_text(field(f, 8), false)});
        pi->push_back({"PI_ERRSTAT", errstat_text(field(f, 3))});
        pi->push_back({"PI_SENDER", field(f, 6)});
        pi->push_back({"PI_LINEID", field(f, 9)});
    } else {
        pi->push_back({"PI_PAGES", field(f, 4)});
        pi->push_back({"PI_COMMENT", field(f, 5)});
        pi->push_back({"PI_DATETIME", datetime_text(field(f, 6))});
    }
}

void remove_job(const std::string& id, const std::vector<std::string>& pages, std::string* line,
                bool* ok) {
    for (const auto& p : pages) {
        if (p.empty()) continue;
        if (unlink(("e/" + p).c_str()) != 0) {
            *line += "error deleting " + p + ", ";
            *ok = false;
        }
    }
    unlink(("e/" + id + ".inf").c_str());
    unlink(("e/" + id + ".mok").c_str());
}

void park(const std::string& id) {
    rename(("e/" + id + ".mok").c_str(), ("e/" + id + ".mox").c_str());
}

// Fax printing: the pages go to a line of this host as a "driver" set.
bool fax_print(const std::string& id, const std::string& printer, int first, int last,
               const std::vector<std::string>& pages, const uint32_t* words, std::string* line) {
    if (theta == nullptr) theta = qx_clnt_create(localhost(), THETA_PROG_BASE, THETA_VERSION);
    if (theta == nullptr) {
        std::fprintf(stderr, "no theta server available\n");
        *line += "no theta server available, ";
        return false;
    }
    t_reserve_i in{};
    my_strncpy(in.lineid, printer.c_str(), 10);
    in.arg = 0x43;
    bool_t* r = t_reserve_1(&in, theta);
    if (r == nullptr) {
        std::fprintf(stderr, "no connection to theta server %s\n", localhost());
        *line += "no connection to theta server, ";
        qx_clnt_destroy(theta);
        theta = nullptr;
        return false;
    }
    if (!*r) {
        std::fprintf(stderr, "error reserving theta\n");
        *line += "error reserving theta, ";
        return false;
    }
    long faxid = std::strtol(id.c_str(), nullptr, 16);
    std::vector<uint32_t> printed;
    for (int n = first; n <= last; ++n) {
        char to[64];
        int code = code_of(words[n - 1]);
        MakePageFn(to, faxid, n - first + 1, code < 0 ? 0 : code);
        std::string src = "e/" + pages[static_cast<size_t>(n - first)];
        std::string dst = std::string("../gamma/s/") + to;
        int ok = rename(src.c_str(), dst.c_str()) == 0;
        char l[256];
        std::snprintf(l, sizeof l, "filename: %s->%s, ok :%d", src.c_str(), dst.c_str(), ok);
        writelog(l);
        printed.push_back(words[n - 1]);
    }
    int success = 0;
    std::string inf = "../gamma/s/" + id + ".inf";
    write_inf(inf.c_str(), printed.data(), static_cast<int>(printed.size()), &success);
    if (!success) {
        unlink(inf.c_str());
        std::fprintf(stderr, "error moving .inf file\n");
    }
    CtlWriter w;
    ctl_write_head(&w, {localhost(), "driver", printer});
    ctl_write_driver(&w, static_cast<int>(printed.size()), localhost());
    // The control file is written in e/ and moved into the spool whole.
    if (!ctl_commit("e", id, id + ".kot", w.text)) {
        std::fprintf(stderr, "could not write .kom file\n");
        return false;
    }
    if (rename(("e/" + id + ".kom").c_str(), ("../gamma/s/" + id + ".kom").c_str()) != 0) {
        unlink(("e/" + id + ".kom").c_str());
        std::fprintf(stderr, "error moving .kom file\n");
        return false;
    }
    unlink(("e/" + id + ".mok").c_str());
    return true;
}

} // namespace

bool build_command(int type, int paper, const std::string& filter,
                   const std::vector<std::string>& pages, uint32_t first_flags,
                   PrintCommand* command, std::string* error) {
    command->argv.clear();
    command->script.clear();
    if (type > 11 || type < 0) {
        *error = "illegal printer type!";
        return false;
    }
    if (type == 1) {
        *error = "fax printer";
        return false;
    }
    if ((type == 8 || type == 9) && (first_flags & 0x20u)) type = 0;
    if (type == 0) {
        command->argv = {"./ffcat"};
    } else if (type == 10) {
        command->argv = {find_program("page2laser")};
    } else {
        command->argv = {find_program("pageprint"), "-t", std::to_string(type), "-p",
                         std::to_string(paper)};
        if (type == 11) {
            // The system printer's name is one argument, whatever it holds.
            command->argv.push_back("-n");
            command->argv.push_back(filter);
        }
    }
    size_t length = 0;
    for (const auto& p : pages) {
        command->argv.push_back("e/" + p);
        length += p.size() + 3;
    }
    if (length > COMMAND_LIMIT) {
        *error = "too many pages for one command";
        return false;
    }
    if (type != 11) {
        size_t start = filter.find_first_not_of(' ');
        if (start != std::string::npos) {
            bool own = filter[start] == '|' || filter[start] == '>';
            command->script = std::string("\"$@\" ") + (own ? "" : "| ") + filter;
        }
    }
    return true;
}

std::string find_program(const std::string& name) {
    std::vector<std::string> dirs;
    if (const char* root = std::getenv("FAXROOT")) dirs.push_back(std::string(root) + "/bin");
    const char* path = std::getenv("PATH");
    std::string p = path != nullptr ? path : "/usr/bin:/bin";
    size_t pos = 0;
    while (pos <= p.size()) {
        size_t colon = p.find(':', pos);
        if (colon == std::string::npos) colon = p.size();
        if (colon > pos) dirs.push_back(p.substr(pos, colon - pos));
        pos = colon + 1;
    }
    for (const auto& d : dirs) {
        std::string f = d + "/" + name;
        if (access(f.c_str(), X_OK) == 0) return f;
    }
    return name;
}

std::vector<std::string>
job_environment(const std::vector<std::pair<std::string, std::string>>& pi) {
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        if (std::strncmp(*e, "PI_", 3) != 0) env.push_back(*e);
    for (const auto& [k, v] : pi)
        env.push_back(k + "=" + ctl_text(v));
    return env;
}

int run_command(const PrintCommand& command, const std::vector<std::string>& env) {
    std::vector<std::string> args;
    if (!command.script.empty()) {
        args = {"/bin/sh", "-c", command.script, "sh"};
        args.insert(args.end(), command.argv.begin(), command.argv.end());
    } else {
        args = command.argv;
    }
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        execve(argv[0], argv.data(), envp.data());
        std::fprintf(stderr, "cannot run %s: %s\n", argv[0], std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

JobResult process_job(const std::string& id, CLIENT* omega, std::string* line) {
    *line = "print job " + id + " : ";
    if (!is_hex(id)) {
        *line += "illegal number!";
        return JobResult::Kept;
    }
    std::FILE* f = std::fopen(("e/" + id + ".mok").c_str(), "r");
    if (f == nullptr) {
        *line += "error opening .mok file!";
        return JobResult::Kept;
    }
    CtlReader reader(f);
    CtlHead head;
    CtlPrint job;
    bool ok = ctl_read_head(&reader, &head, 10) && ctl_read_print(&reader, &job);
    std::vector<std::string> record;
    if (ok) record = ctl_read_record(&reader);
    std::fclose(f);
    std::string printer = head.subdir.substr(0, 10);
    if (!ok || job.first < 1 || job.last < job.first || job.copies < 0 || job.topf < 0 ||
        job.topf > 2) {
        *line += "error in .mok file";
        unlink(("e/" + id + ".mok").c_str());
        return JobResult::Removed;
    }
    uint32_t words[INF_MAX_PAGES];
    int count = 0;
    read_inf(("e/" + id + ".inf").c_str(), words, &count);
    if (count < job.last) {
        char b[96];
        std::snprintf(b, sizeof b, ".inf incomplete: only %hu out of %hu pages",
                      static_cast<unsigned short>(count), static_cast<unsigned short>(job.last));
        *line += b;
        unlink(("e/" + id + ".inf").c_str());
        unlink(("e/" + id + ".mok").c_str());
        return JobResult::Removed;
    }
    long faxid = std::strtol(id.c_str(), nullptr, 16);
    std::vector<std::string> pages;
    for (int n = job.first; n <= job.last; ++n) {
        int code = code_of(words[n - 1]);
        if (code < 0) {
            char b[96];
            std::snprintf(b, sizeof b, "filename : document %lx page %hu not found", faxid,
                          static_cast<unsigned short>(n));
            writelog(b);
            pages.push_back("");
            continue;
        }
        char name[64];
        pages.push_back(MakePageFn(name, faxid, n, code));
    }
    if (omega == nullptr) {
        *line += "no connection to omega server!";
        return JobResult::Kept;
    }
    str10 pid{};
    my_strncpy(pid, printer.c_str(), 10);
    o_printer* rec = o_get_printer_1(pid, omega);
    if (rec == nullptr) {
        *line += "no connection to omega server!";
        return JobResult::Kept;
    }
    bool all_ok = true;
    if (rec->printid[0] == '\0') {
        *line += std::string("unknown printer: ") + printer + ", ";
        all_ok = false;
    } else if (rec->typ == 1) {
        if (!fax_print(id, printer, job.first, job.last, pages, words, line)) {
            // theta reserves no line for fax printing: one log line, and
            // the job waits parked instead of being tried every 30 s.
            *line += "not ok";
            central(3, "print job " + id + " : fax printing not possible, parked");
            park(id);
            return JobResult::Parked;
        }
        *line += "ok";
        return JobResult::Printed;
    } else {
        PrintCommand command;
        std::string error;
        std::vector<std::string> present;
        for (auto& p : pages)
            if (!p.empty()) present.push_back(p);
        uint32_t first_flags = words[job.first - 1];
        if (!build_command(rec->typ, rec->paper, rec->lpfilter, present, first_flags, &command,
                           &error)) {
            *line += error + ", ";
            if (rec->typ <= 11) {
                // Too many pages for one command: kept for the administrator.
                *line += "not ok";
                central(3, *line);
                park(id);
                return JobResult::Parked;
            }
            all_ok = false;
        } else {
            std::vector<std::pair<std::string, std::string>> values = {
                {"PI_BASENAME", id},
                {"PI_FIRST", std::to_string(job.first)},
                {"PI_LAST", std::to_string(job.last)},
                {"PI_COPIES", std::to_string(job.copies)},
                {"PI_CMD", job.filter},
                {"PI_ALPHA", job.alpha_host},
                {"PI_TOPF", std::to_string(job.topf)}};
            record_values(job.topf, record, &values);
            std::vector<std::string> env = job_environment(values);
            for (int copy = 0; copy < job.copies; ++copy) {
                std::string shown;
                for (auto& a : command.argv)
                    shown += a + " ";
                writelog(shown + (command.script.empty() ? "" : "[" + command.script + "]"));
                int status = run_command(command, env);
                if (status != 0) {
                    // A failed print: no more copies; the job waits parked
                    // with its pages for the administrator.
                    char b[64];
                    std::snprintf(b, sizeof b, "command failed (status %d), ", status);
                    *line += b;
                    *line += "not ok";
                    central(3, *line);
                    park(id);
                    return JobResult::Parked;
                }
            }
        }
    }
    remove_job(id, pages, line, &all_ok);
    if (all_ok) *line += "ok";
    return all_ok ? JobResult::Printed : JobResult::Removed;
}

namespace {

// Answers false when pi must end (after the log line and the exit).
void check_status_file() {
    std::FILE* f = std::fopen(status_file.c_str(), "r");
    if (f != nullptr) {
        std::fclose(f);
        status_failures = 0;
        return;
    }
    if (errno == ENOENT) {
        writelog("pi server halted");
        if (log_file != nullptr) std::fclose(log_file);
        exit_log();
        std::exit(0);
    }
    char b[160];
    std::snprintf(b, sizeof b, "errno: %d, msg text: '%s'", errno, std::strerror(errno));
    writelog(b);
    if (++status_failures > 100) {
        writelog("too many errors, exit pi server");
        if (log_file != nullptr) std::fclose(log_file);
        exit_log();
        std::exit(1);
    }
}

void follow_logging() {
    int want = check_logging();
    if (want == logging) return;
    logging = 1;
    if (want)
        writelog("LOGGING ON");
    else {
        writelog("LOGGING OFF");
        writelog("...");
    }
    logging = want;
}

CLIENT* connect_omega() {
    CLIENT* c = qx_clnt_create(omegahost(), OMEGA_PROG_BASE, OMEGA_VERSION);
    writelog(c != nullptr ? "connected to omega server" : "no connection to omega server");
    return c;
}

void one_pass(CLIENT** omega) {
    check_status_file();
    if (*omega == nullptr) *omega = connect_omega();
    if (*omega == nullptr || status_failures != 0) return;
    follow_logging();
    DIR* d = opendir("e");
    if (d == nullptr) {
        writelog("cannot open directory");
        return;
    }
    std::vector<std::string> jobs;
    while (dirent* e = readdir(d)) {
        const char* dot = std::strchr(e->d_name, '.');
        if (dot != nullptr && dot != e->d_name && std::strcmp(dot, ".mok") == 0)
            jobs.push_back(
                std::string(e->d_name, static_cast<size_t>(dot - e->d_name)).substr(0, 14));
    }
    closedir(d);
    for (const auto& id : jobs) {
        std::fprintf(stderr, "found: `%s'\n", (id + ".mok").c_str());
        check_status_file();
        if (status_failures != 0) break;
        std::string line;
        process_job(id, *omega, &line);
        if (line.find("no connection to omega server!") != std::string::npos && *omega != nullptr) {
            qx_clnt_destroy(*omega);
            *omega = nullptr;
        }
        writelog(line);
        if (*omega == nullptr) break;
    }
}

} // namespace

int pi_main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "?") == 0) {
        std::printf("usage: %s\n", argv[0]);
        return 1;
    }
    SetStdEnv(argc, argv);
    init_log("pi", 19);
    // The texts of the environment values: date formats, error states.
    read_sys_def("textdb");
    InitApplicationDefaultDataBase();
    int wanted = srvLogCheckLogging();
    logging = 1;
    srvLogLinkLogFiles(SRV_KIND_PI, &log_file, 1);
    register_server("pi");
    write_logging(wanted);
    if (wanted)
        writelog("LOGGING ON");
    else {
        writelog("LOGGING OFF");
        writelog("...");
    }
    logging = wanted;
    status_file = "PID" + std::to_string(getpid()) + ".pid";
    if (std::FILE* f = std::fopen(status_file.c_str(), "w")) std::fclose(f);
    CLIENT* omega = connect_omega();
    for (;;) {
        one_pass(&omega);
        // The status file is looked at every second of the wait, so that
        // deleting it stops pi without waiting for the next pass.
        int wait = omega != nullptr ? 30 : 120;
        for (int i = 0; i < wait; ++i) {
            sleep(1);
            check_status_file();
        }
    }
}

} // namespace pi
