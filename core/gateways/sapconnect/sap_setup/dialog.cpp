#include "dialog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "base/qxutil.h"
#include "base/rpcsettings.h"
#include "console.h"
#include "datlib/textdb.h"
#include "gwtools.h"
#include "inilines.h"
#include "proto/alpha.h"
#include "proto/alpha_clnt.h"
#include "proto/logclient.h"
#include "stdenv/envfile.h"

namespace sapsetup {

std::string admin_password;
std::string faxroot;

namespace {
CLIENT* handle = nullptr;
}

std::string ask(int width) {
    fflush(stdout);
    std::vector<char> buf(static_cast<size_t>(width) + 1, '\0');
    if (frdline_s(stdin, width, buf.data()) != 1) throw EndOfInput{};
    return buf.data();
}

std::string ask_secret(int width, const std::function<void()>& prompt) {
    QuietConsole quiet;
    prompt();
    return ask(width);
}

char letter(const std::string& answer) {
    return answer.empty() ? '\0'
                          : static_cast<char>(toupper(static_cast<unsigned char>(answer[0])));
}

std::string text(const char* key) {
    char t[1024];
    get_apl_str(t, key);
    return t;
}

void show(const char* key, ...) {
    std::string format = text(key);
    va_list ap;
    va_start(ap, key);
    vprintf(format.c_str(), ap);
    va_end(ap);
    printf("\n");
    fflush(stdout);
}

void log(const char* format, ...) {
    char line[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    if (gw_log) fprintf_zeit(line);
}

void clog(int severity, int cls, const char* format, ...) {
    char line[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    write_log(severity, cls, line);
    if (gw_log) {
        size_t n = strlen(line);
        if (n == 0 || line[n - 1] != '\n') snprintf(line + n, sizeof line - n, "\n");
        fprintf_zeit(line);
    }
}

bool open_install_log(const std::string& path) {
    FILE* f = fopen(path.c_str(), "w+");
    if (!f) return false;
    close_install_log();
    gw_log = f;
    fprintf(f, "V2.1.8  19.07.00\n");
    fprintf(f, "    \t\tSAP Gateway Installation Tool\n");
    fflush(f);
    return true;
}

void close_install_log() {
    if (gw_log) fclose(gw_log);
    gw_log = nullptr;
}

CLIENT* sap_a_clnt() {
    if (!handle) {
        handle = qx_clnt_create(alphahost(), ALPHA_PROG_BASE, 1);
        if (!handle) fprintf(stderr, "%s%s\n", alphahost(), clnt_spcreateerror(""));
    }
    return handle;
}

void* sap_a_ok(void* result) {
    if (!result) {
        log("sap_a_ok: no connection to the Alpha server\n");
        write_log(2, 64, "sap_a_ok: no connection to the Alpha server\n");
        if (handle) qx_clnt_destroy(handle);
        handle = nullptr;
    }
    return result;
}

bool get_config(const char* name, std::string* value) {
    CLIENT* c = sap_a_clnt();
    if (!c) return false;
    a_get_config_i rq{};
    snprintf(rq.name, sizeof rq.name, "%s", name);
    // Read through to omega: alpha's cache may still hold a value that
    // o_put_config has changed since.
    rq.rq_type = 1;
    char* r = sap_ok(a_get_config_1(&rq, c));
    if (!r) return false;
    *value = std::string(r, strnlen(r, 80));
    return true;
}

std::string product_name() {
    std::string v;
    if (!get_config("LOGOSTRING", &v) || v.empty()) return "Quorix";
    return v.substr(0, 10);
}

int run(const std::string& program, std::initializer_list<const char*> args) {
    std::vector<const char*> argv = {program.c_str()};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(nullptr);
    fflush(stdout);
    return StdSysV(program.c_str(), argv.data());
}

std::string masked(const std::string& secret) {
    return secret.empty() ? "" : "****";
}

void today(int* day, int* month, int* year) {
    time_t now = time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    *day = t.tm_mday;
    *month = t.tm_mon + 1;
    *year = t.tm_year + 1900;
}

FILE* open_private(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (fd < 0) return nullptr;
    fchmod(fd, 0600);
    FILE* f = fdopen(fd, "a");
    if (!f) close(fd);
    return f;
}

bool save_old(const std::string& path) {
    if (access(path.c_str(), F_OK) != 0) return true;
    std::string backup = saptools::backup_name(path);
    if (link(path.c_str(), backup.c_str()) != 0) return false;
    return unlink(path.c_str()) == 0;
}

} // namespace sapsetup
