#include "proto/logclient.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include "base/rpcsettings.h"

namespace {

char orig_id[11];
long orig_class = 0;
CLIENT* clnt = nullptr;

void drop_handle() {
    if (clnt != nullptr) qx_clnt_destroy(clnt);
    clnt = nullptr;
}

bool_t* announce(const char* name, bool_t ok) {
    if (clnt == nullptr) try_create();
    if (clnt == nullptr) {
        std::fprintf(stderr, "cannot contact lambda!!!\n");
        std::exit(1);
    }
    l_regserver_i arg{};
    std::strncpy(arg.name, name, sizeof(arg.name) - 1);
    arg.ok = ok;
    return l_regserver_1(&arg, clnt);
}

} // namespace

void init_log(const char* origin_id, long origin_class) {
    std::memset(orig_id, 0, sizeof(orig_id));
    std::strncpy(orig_id, origin_id, sizeof(orig_id) - 1);
    orig_class = origin_class;
    write_log(1, 2, "$log_begin_log:");
}

void exit_log() {
    write_log(1, 2, "$log_end_log:");
    drop_handle();
}

namespace {

// The value of KEY in an etc/config, or false.
bool config_value(const std::string& config, const char* key, std::string* value) {
    std::ifstream in(config);
    std::string prefix = std::string(key) + "=";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) {
            *value = line.substr(prefix.size());
            return true;
        }
    return false;
}

// The lambda settings of the installation the program file lies in: the
// nearest directory above it whose etc/config names it as FAXROOT.  Its
// QUORIXRPCPORT and QUORIXRPCOFFSET hold over the environment, which may
// be another installation's (a program started from there); what the file
// does not set comes from the environment, as the program's own start
// takes it (SetStdEnv).
struct LambdaSettings {
    long offset, port;
};
LambdaSettings own_settings() {
    LambdaSettings s{rpc_prog_nr(LAMBDA_PROG_BASE) - LAMBDA_PROG_BASE, rpc_fixed_port_base()};
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return s;
    std::string dir(exe, static_cast<size_t>(n));
    for (size_t slash; (slash = dir.rfind('/')) != std::string::npos && slash > 0;) {
        dir.erase(slash);
        std::string config = dir + "/etc/config", root;
        if (!config_value(config, "FAXROOT", &root)) continue;
        char real[PATH_MAX];
        if (realpath(root.c_str(), real) == nullptr || dir != real) continue;
        std::string v;
        if (config_value(config, "QUORIXRPCOFFSET", &v)) s.offset = std::atol(v.c_str());
        if (config_value(config, "QUORIXRPCPORT", &v)) {
            long port = -1;
            s.port = std::sscanf(v.c_str(), "%ld", &port) == 1 && port >= 0 ? port : -1;
        }
        break;
    }
    return s;
}

} // namespace

void try_create() {
    // Once per process: the program file does not move.
    static const LambdaSettings own = own_settings();
    clnt = qx_clnt_create_for(lambdahost(), LAMBDA_PROG_BASE, 1, rpc_transport(), own.offset,
                              own.port);
    if (clnt == nullptr) clnt_pcreateerror("init_log: logdaemon (lambda) is down!!");
}

void fill_log_rec(l_log_rec* rec, long severity, long message_class, const char* text) {
    std::memset(rec, 0, sizeof(*rec));
    std::memcpy(rec->origin_id, orig_id, sizeof(orig_id));
    rec->ogigin_class = static_cast<int>(orig_class);
    rec->time_stamp = static_cast<int>(std::time(nullptr));
    rec->message_class = static_cast<int>(message_class);
    rec->severity = static_cast<int>(severity);
    // The field holds 121 characters; we always keep the last one NUL so the
    // supervisor's fixed log form stays a terminated text.
    if (text != nullptr) std::strncpy(rec->data, text, LOG_TEXT_MAX);
}

int write_log(long severity, long message_class, const char* text) {
    if (clnt == nullptr) try_create();
    l_log_rec rec;
    fill_log_rec(&rec, severity, message_class, text);
    if (clnt != nullptr) {
        if (l_log_1(&rec, clnt) != nullptr) return 1;
        // lambda closes connections that stayed silent past its limit: a
        // fresh connection gets the line there after all.
        drop_handle();
        try_create();
        if (clnt != nullptr && l_log_1(&rec, clnt) != nullptr) return 1;
        if (clnt != nullptr) clnt_perror(clnt, "l_log_1");
        drop_handle();
    }
    return std::fprintf(stderr, "%s", l_log_rec_2_str(&rec));
}

int writef_log(long severity, long message_class, const char* format, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof(buf), format, ap);
    va_end(ap);
    return write_log(severity, message_class, buf);
}

bool_t* register_server(const char* name) {
    return announce(name, TRUE);
}

bool_t* register_server_fail(const char* name) {
    return announce(name, FALSE);
}

const char* l_log_rec_2_str(const l_log_rec* rec) {
    static char buf[1024];
    time_t stamp = rec->time_stamp;
    char origin[sizeof(rec->origin_id) + 1] = {};
    std::memcpy(origin, rec->origin_id, sizeof(rec->origin_id));
    char message[sizeof(rec->data) + 1] = {};
    std::memcpy(message, rec->data, sizeof(rec->data));
    const char* when = std::ctime(&stamp);
    if (when == nullptr) when = "?\n";
    std::snprintf(buf, sizeof(buf), "TS:%sOI:%s\nOC:%8x\nMC:%8x\nSE:%8x\nMS:%s\n", when, origin,
                  static_cast<unsigned>(rec->ogigin_class),
                  static_cast<unsigned>(rec->message_class), static_cast<unsigned>(rec->severity),
                  message);
    return buf;
}
