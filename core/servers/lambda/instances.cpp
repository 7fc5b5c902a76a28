// The instances whose number and placement come from configuration: mail
// receivers and gateways, SAP destinations, configured daemons, and one
// line program per fax line of this host.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/qxutil.h"
#include "base/rpcsettings.h"
#include "clients/faxl_text.h"
#include "clients/omega_client.h"
#include "clients/omega_versions.h"
#include "lambda.h"
#include "proto/alpha.h"
#include "proto/omega.h"

namespace {

constexpr int MAX_DAEMONS = 100;

struct Daemon {
    long number = -1;
    std::string dir, cmd, host, user;
};

Daemon daemon_list[MAX_DAEMONS];
bool omega_old = false;

std::string cut(const std::string& text, size_t width) {
    return text.substr(0, width);
}

void make_dir(const std::string& rel) {
    std::string path = root_path(rel);
    // Each level below FAXROOT; an existing one is fine.
    for (size_t at = 0; (at = rel.find('/', at + 1)) != std::string::npos;)
        mkdir(root_path(rel.substr(0, at)).c_str(), 0755);
    mkdir(path.c_str(), 0755);
}

// One user-configuration entry through the handle, copied at once: a
// request served during the call may make calls of its own.
bool usrconf(CLIENT* c, const char* user, const char* key, std::string* value) {
    a_usrconf_i in{};
    my_strncpy(in.userid, user, 10);
    my_strncpy(in.name, key, 10);
    bool answered = false;
    call_serving([&] {
        char* v = a_get_usrconf_1(&in, c);
        if (v != nullptr) {
            answered = true;
            *value = v;
        }
    });
    if (!answered) clnt_perror(c, "a_get_usrconf_1");
    return answered;
}

// Placement test: an instance belongs here when the user-configuration
// entry `key` of its gateway user on its alpha names this host.  With
// `keep` the handle to that alpha is handed to the caller.
bool MyInstance(const char* host_in, const char* user, const char* key, CLIENT** keep = nullptr) {
    if (user == nullptr || *user == '\0') return false;
    std::string host = host_in != nullptr && *host_in != '\0' ? host_in : alphahost();
    CLIENT* c = create_client_serving(host.c_str(), ALPHA_PROG_BASE);
    if (c == nullptr) {
        std::printf("no connect to %s\n", host.c_str());
        return false;
    }
    std::string value;
    bool ok = usrconf(c, user, key, &value);
    if (!ok) {
        std::printf("error in a_get_usrconf_1 ...\n");
    } else {
        if (getdebuglevel() > 0)
            std::printf("MyInstance %s@%s: %s\n", user, host.c_str(), value.c_str());
        if (value.empty()) std::printf("%s@%s: '%s' not configured ...\n", user, host.c_str(), key);
        ok = value == szLocalHostName;
    }
    if (ok && keep != nullptr)
        *keep = c;
    else
        qx_clnt_destroy(c);
    return ok;
}

// The number of a key "<prefix><n>", or -1 when the key is not of that form.
long key_number(const char* key, const char* prefix) {
    size_t n = std::strlen(prefix);
    if (std::strncmp(key, prefix, n) != 0 || key[n] == '\0') return -1;
    char* end = nullptr;
    long v = std::strtol(key + n, &end, 10);
    if (*end != '\0' || v < 0 || !std::isdigit(static_cast<unsigned char>(key[n]))) return -1;
    return v;
}

bool split_user_host(const char* value, std::string* user, std::string* host) {
    const char* at = std::strchr(value, '@');
    if (at == nullptr || at == value || at[1] == '\0') return false;
    *user = cut(std::string(value, static_cast<size_t>(at - value)), 10);
    *host = cut(at + 1, 35);
    return true;
}

// Scans omega's configuration entries "<prefix><n>" in key order, ten at a
// time, and hands every "user@host" value to `found`.
template <class F> void scan_config(const char* prefix, F found) {
    long last = -1;
    while (need_omega()) {
        CLIENT* o = server_client(SRV_OMEGA);
        o_get_config_ll_i rq{};
        rq.vers = 1;
        char start[32];
        std::snprintf(start, sizeof start, "%s%ld", prefix, last + 1);
        my_strncpy(rq.o_get_config_ll_i_u.v1.startpos, start, 10);
        rq.o_get_config_ll_i_u.v1.anz = 10;
        rq.o_get_config_ll_i_u.v1.protect = FALSE;
        o_get_config_ll_o* r = nullptr;
        call_serving([&] { r = o_get_config_ll_1(&rq, o); });
        if (r == nullptr) return;
        bool more = r->retcode == 0 && r->list != nullptr;
        for (o_config_ll* n = r->list; more && n != nullptr; n = n->next) {
            std::string key(n->rec.name, strnlen(n->rec.name, 10));
            long number = key_number(key.c_str(), prefix);
            if (number < 0) {
                more = false;
                break;
            }
            last = number;
            std::string user, host;
            std::string value(n->rec.value, strnlen(n->rec.value, 80));
            if (split_user_host(value.c_str(), &user, &host)) found(number, host, user);
        }
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_o_get_config_ll_o), reinterpret_cast<char*>(r));
        if (!more) return;
    }
}

struct SmtpIdentity {
    std::string dir, cmd, key;
    long number = -1;
};

bool smtp_identity(const char* name, SmtpIdentity* id) {
    std::string n = name;
    if (n.rfind("smdm", 0) == 0 || n.rfind("smgw", 0) == 0) {
        id->number = key_number(name, n.substr(0, 4).c_str());
        if (id->number < 0) return false;
        id->dir = "gateway/smtp/" + n;
        id->cmd = n;
        id->key = n.rfind("smdm", 0) == 0 ? "SG_DMH" : "SG_GWH";
        return true;
    }
    if (n == "daemon") {
        *id = {"gateway/smtp/dm", "../daemon", "SG_DMH", -1};
        return true;
    }
    if (n == "gateway") {
        *id = {"gateway/smtp/gw", "../gateway", "SG_GWH", -1};
        return true;
    }
    return false;
}

bool starts_with(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

Daemon* find_daemon(const char* command) {
    std::string cmd = cut(command, 35);
    for (auto& d : daemon_list) {
        if (d.number == -1 && d.cmd.empty()) break;
        if (d.number >= 0 && d.cmd == cmd) return &d;
    }
    return nullptr;
}

bool AddDaemonList(long number, const std::string& host, const std::string& user,
                   const std::string& dir, const std::string& cmd) {
    if (number < 0) return false;
    Daemon* slot = nullptr;
    for (auto& d : daemon_list)
        if (d.number == number) slot = &d;
    for (int i = 0; slot == nullptr && i < MAX_DAEMONS - 1; ++i)
        if (daemon_list[i].number < 0) slot = &daemon_list[i];
    if (slot == nullptr) return false;
    *slot = {number, cut(dir, 35), cut(cmd, 35), cut(host, 35), cut(user, 10)};
    return true;
}

void daemon_a_config(long number, const std::string& host, const std::string& user) {
    CLIENT* c = nullptr;
    if (!MyInstance(host.c_str(), user.c_str(), "DM_HOST", &c)) return;
    std::string dir, cmd;
    for (auto [key, value] : {std::pair{"DM_DIR", &dir}, std::pair{"DM_CMD", &cmd}})
        if (!usrconf(c, user.c_str(), key, value) || value->empty()) {
            std::printf("%s@%s: %s not configured ...\n", user.c_str(),
                        host.empty() ? szLocalHostName : host.c_str(), key);
            qx_clnt_destroy(c);
            return;
        }
    qx_clnt_destroy(c);
    if (!path_name_ok("DM_DIR", dir.c_str(), false) || !path_name_ok("DM_CMD", cmd.c_str(), false))
        return;
    AddDaemonList(number, host, user, dir, cmd);
}

std::string line_dir(const char* lineid) {
    return std::string("theta/") + lineid;
}

bool write_faxl(const std::string& path, const o_faxl_new* rec, const char* mode) {
    FILE* f = std::fopen(path.c_str(), mode);
    if (f == nullptr) {
        writef_log(3, 8, "error in startdrivers: fopen %s returns %s", path.c_str(),
                   std::strerror(errno));
        return false;
    }
    fprint_o_faxl_new(f, rec, "\n");
    bool ok = std::fflush(f) == 0;
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        writef_log(3, 8, "error in startdrivers: fopen %s returns %s", path.c_str(),
                   std::strerror(errno));
    return ok;
}

void startdriver(const char* lineid) {
    std::string dir = line_dir(lineid);
    if (!LivesProc(dir.c_str(), lineid)) AddProc(dir.c_str(), lineid);
}

} // namespace

bool path_name_ok(const char* what, const char* value, bool id) {
    bool ok = value != nullptr && *value != '\0' && value[0] != '/' &&
              std::strstr(value, "..") == nullptr && std::strchr(value, '\\') == nullptr &&
              !(id && std::strchr(value, '/') != nullptr);
    if (!ok)
        writef_log(3, 8, "%s '%s' refused: not a name below FAXROOT.", what, value ? value : "");
    return ok;
}

// ---------------------------------------------------------------- mail

bool startSmtpInstance(const char* name, const char* host, const char* user) {
    SmtpIdentity id;
    if (!smtp_identity(name, &id)) return false;
    make_dir(id.dir);
    if (LivesProc(id.dir.c_str(), id.cmd.c_str())) return true;
    // Without the mail programs there is nothing to place: no test of the
    // placement, no wait for an alpha.
    std::string program = id.key == "SG_DMH" ? "gateway/smtp/daemon" : "gateway/smtp/gateway";
    if (access(root_path(program).c_str(), X_OK) != 0) {
        std::printf("%s not installed, SMTP %s not started.\n", program.c_str(), name);
        return false;
    }
    std::string h, u;
    if (host != nullptr && user != nullptr) {
        h = host;
        u = *user != '\0' ? user : "smtpgw";
    } else {
        if (!need_omega()) return false;
        char hb[36], ub[11];
        smtp_o_config(server_client(SRV_OMEGA), static_cast<int>(id.number), hb, ub);
        h = hb;
        u = *ub != '\0' ? ub : "smtpgw";
    }
    if (!MyInstance(h.c_str(), u.c_str(), id.key.c_str())) return false;
    std::printf("SMTP %s ...\n", name);
    AddProc(id.dir.c_str(), id.cmd.c_str());
    return true;
}

void startsmtp() {
    if (!need_omega()) return;
    char host[36], user[11];
    if (smtp_o_config(server_client(SRV_OMEGA), -1, host, user)) {
        startSmtpInstance("daemon", host, user);
        startSmtpInstance("gateway", host, user);
    }
    scan_config("SMTP", [](long n, const std::string& h, const std::string& u) {
        std::string dm = "smdm" + std::to_string(n), gw = "smgw" + std::to_string(n);
        startSmtpInstance(dm.c_str(), h.c_str(), u.c_str());
        startSmtpInstance(gw.c_str(), h.c_str(), u.c_str());
    });
}

void stopsmtp() {
    for (int i = 0; i < nprocs; ++i)
        if ((starts_with(procs[i].cmd, "sm") || starts_with(procs[i].cmd, "../daemon") ||
             starts_with(procs[i].cmd, "../gateway")) &&
            !ProcDead(&procs[i]))
            DoKill(&procs[i], 15);
}

bool stopSmtpInstance(const char* name) {
    SmtpIdentity id;
    if (!smtp_identity(name, &id)) return false;
    l_procentry* e = FindProc(id.dir.c_str(), id.cmd.c_str());
    if (e == nullptr || ProcDead(e)) return false;
    DoKill(e, 15);
    return true;
}

// ---------------------------------------------------------------- SAP

namespace {

void doStartSapDest(const char* id, bool server) {
    if (LivesProc("gateway/sapconnect", id)) return;
    if (!need_omega()) return;
    str10 key = "SAPconnect";
    CLIENT* o = server_client(SRV_OMEGA);
    char* value = nullptr;
    call_serving([&] { value = o_get_config_1(key, o); });
    if (value == nullptr) {
        clnt_perror(o, "o_get_config_1");
        return;
    }
    // The installer's rule: "ON" in any case switches the destinations on.
    if (strcasecmp(value, "ON") != 0) return;
    std::printf("sapconnect %s %s..\n", server ? "server" : "client", id);
    AddProc("gateway/sapconnect", id);
}

std::string ids_file(bool server) {
    return root_path(server ? "gateway/sapconnect/SVRIDS" : "gateway/sapconnect/CLNIDS");
}

} // namespace

void startsap(bool server) {
    std::ifstream in(ids_file(server));
    for (std::string id; in >> id;) {
        if (!path_name_ok("SAP destination", id.c_str(), true)) continue;
        make_dir("gateway/sapconnect/" + id);
        doStartSapDest(id.c_str(), server);
    }
}

bool startsap_one(const char* id, bool server) {
    std::ifstream in(ids_file(server));
    if (!in) return false;
    for (std::string word; in >> word;) {
        if (word != id) {
            std::printf(server ? "sapconnect: no such server destination %s\n"
                               : "sapconnect: no such client destination %s\n",
                        id);
            continue;
        }
        if (!path_name_ok("SAP destination", id, true)) return false;
        make_dir("gateway/sapconnect/" + word);
        doStartSapDest(id, server);
        return true;
    }
    return false;
}

void stopsap() {
    for (int i = 0; i < nprocs; ++i)
        if (starts_with(procs[i].dir, "gateway/sapconnect") && !ProcDead(&procs[i]))
            DoKill(&procs[i], 15);
}

bool start_gateway(const char* name) {
    if (starts_with(name, "sm") || starts_with(name, "gateway") || starts_with(name, "daemon"))
        return startSmtpInstance(name, nullptr, nullptr);
    return startsap_one(name, true) || startsap_one(name, false);
}

bool stop_gateway(const char* name) {
    if (starts_with(name, "sm") || starts_with(name, "gateway") || starts_with(name, "daemon"))
        return stopSmtpInstance(name);
    l_procentry* e = FindProc("gateway/sapconnect", name);
    if (e == nullptr || ProcDead(e)) return false;
    DoKill(e, 15);
    return true;
}

// ---------------------------------------------------------------- daemons

void InitDaemonList() {
    if (!need_omega()) return;
    for (auto& d : daemon_list)
        d = Daemon{};
    scan_config("DAEMON", [](long n, const std::string& h, const std::string& u) {
        daemon_a_config(n, h, u);
    });
}

bool startDaemonInstance(const char* command) {
    Daemon* d = find_daemon(command);
    if (d == nullptr) return false;
    make_dir(d->dir);
    if (LivesProc(d->dir.c_str(), d->cmd.c_str())) return true;
    std::printf("DAEMON %s ...\n", d->cmd.c_str());
    // procwatch and the daemon inherit it; it stays set for later starts.
    std::string value = d->user + "@" + d->host;
    setenv("QX_DAEMON", value.c_str(), 1);
    AddProc(d->dir.c_str(), d->cmd.c_str());
    return true;
}

void startdaemons() {
    InitDaemonList();
    for (auto& d : daemon_list)
        if (d.number >= 0) startDaemonInstance(d.cmd.c_str());
}

bool stopDaemonInstance(const char* command) {
    Daemon* d = find_daemon(command);
    if (d == nullptr) return false;
    l_procentry* e = FindProc(d->dir.c_str(), d->cmd.c_str());
    if (e == nullptr || ProcDead(e)) return false;
    DoKill(e, 15);
    return true;
}

void stopdaemons() {
    for (auto& d : daemon_list)
        if (d.number >= 0) stopDaemonInstance(d.cmd.c_str());
}

// ---------------------------------------------------------------- lines

void startdrivers() {
    std::string ids_path = root_path("theta/LINEIDS");
    if (need_omega()) {
        CLIENT* o = server_client(SRV_OMEGA);
        o_get_faxl_new_ll_o* lines = nullptr;
        call_serving([&] {
            compat_o* levels = o_get_compat_1(nullptr, o);
            if (levels == nullptr) return;
            o_get_faxl_new_ll_i rq{};
            rq.vers = levels->high > 6 ? 1 : 0;
            if (rq.vers == 1) rq.o_get_faxl_new_ll_i_u.v1.outversion = 1;
            lines = o_get_faxl_new_ll_1(&rq, o);
        });
        if (lines != nullptr) {
            make_dir("theta");
            FILE* ids = std::fopen(ids_path.c_str(), "w");
            if (ids == nullptr)
                writef_log(3, 8, "error in startdrivers: fopen %s returns %s", ids_path.c_str(),
                           std::strerror(errno));
            for (o_faxl_new_ll* n = lines->list; ids != nullptr && n != nullptr; n = n->next) {
                o_faxl_v1 line{};
                if (!o_faxl_new_as_v1(&n->rec, &line)) continue;
                std::string id(line.lineid, strnlen(line.lineid, 10));
                std::string theta(line.thetaid, strnlen(line.thetaid, 35));
                if (theta != szLocalHostName) continue;
                if (!path_name_ok("line id", id.c_str(), true)) continue;
                std::string dir = root_path(line_dir(id.c_str()));
                if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
                    writef_log(3, 8, "error in startdrivers: mkdir %s returns %s", dir.c_str(),
                               std::strerror(errno));
                    continue;
                }
                if (!write_faxl(dir + "/faxl.sys", &n->rec, "w")) continue;
                std::fprintf(ids, "%s\n", id.c_str());
            }
            if (ids != nullptr && std::fclose(ids) != 0)
                writef_log(3, 8, "error in startdrivers: fopen %s returns %s", ids_path.c_str(),
                           std::strerror(errno));
            xdr_free(reinterpret_cast<xdrproc_t>(xdr_o_get_faxl_new_ll_o),
                     reinterpret_cast<char*>(lines));
        }
    }
    std::ifstream in(ids_path);
    if (!in) return;
    need_omega();
    for (std::string id; in >> id;)
        if (path_name_ok("line id", id.c_str(), true)) startdriver(id.c_str());
}

bool start1driver(const char* lineid) {
    if (!path_name_ok("line id", lineid, true)) return false;
    make_dir(line_dir(lineid));
    std::string faxl = root_path(line_dir(lineid) + "/faxl.sys");
    if (!startomega() || server_client(SRV_OMEGA) == nullptr) {
        if (access(faxl.c_str(), F_OK) != 0) return false;
        startdriver(lineid);
        return true;
    }
    CLIENT* o = server_client(SRV_OMEGA);
    o_get_faxl_new_i rq{};
    o_get_faxl_new_o* r = nullptr;
    if (!omega_old) {
        rq.vers = 1;
        my_strncpy(rq.o_get_faxl_new_i_u.v1.lineid, lineid, 10);
        rq.o_get_faxl_new_i_u.v1.outversion = 1;
        call_serving([&] { r = o_get_faxl_new_1(&rq, o); });
        if (r == nullptr) {
            rpc_err err{};
            clnt_geterr(o, &err);
            // An omega that knows only the older request: version 0 from
            // now on.
            if (err.re_status == RPC_CANTDECODEARGS) omega_old = true;
        }
    }
    if (omega_old) {
        rq = {};
        rq.vers = 0;
        my_strncpy(rq.o_get_faxl_new_i_u.v0.lineid, lineid, 10);
        call_serving([&] { r = o_get_faxl_new_1(&rq, o); });
    }
    if (r == nullptr || r->retcode != 0) return false;
    bool written = write_faxl(faxl, &r->rec, "wb");
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_o_get_faxl_new_o), reinterpret_cast<char*>(r));
    if (!written) return false;
    startdriver(lineid);
    return true;
}

bool stopdriver(const char* lineid) {
    l_procentry* e = FindProc(line_dir(lineid).c_str(), lineid);
    if (e == nullptr || ProcDead(e)) return false;
    DoKill(e, 15);
    return true;
}
