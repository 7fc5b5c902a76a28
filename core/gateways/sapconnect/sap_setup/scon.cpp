// What the installer changes in the fax system (etc/config, the SAPconnect
// switch, the gateway users) and the destination pairs of saprfc.ini.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "base/qxutil.h"
#include "dialog.h"
#include "gwtools.h"
#include "idfiles.h"
#include "inilines.h"
#include "proto/alpha.h"
#include "proto/alpha_clnt.h"
#include "proto/logclient.h"

namespace sapsetup {

int set_etc_config(std::string* logdir, const std::string& gwdir) {
    *logdir = gwdir + "/log";
    if (faxroot.empty()) {
        clog(3, 1, "set_etc_config: home_directory_not_set");
        clog(3, 1, "set_etc_config: unable_to_proceed");
        return -9;
    }
    std::string path = faxroot + "/etc/config";
    bool opened = false;
    bool found = false;
    for (const std::string& line : saptools::lines(path, &opened)) {
        std::string key, value;
        if (line.empty()) continue;
        if (!saptools::split(line, &key, &value)) {
            if (getenv("SAP_DEBUG")) clog(1, 1, "set_etc_config: invalid_profile_entry_found");
            continue;
        }
        key = saptools::upper(key);
        static const struct {
            const char* key;
            const char* line;
        } known[] = {{"GWROOT", "set_etc_config: gwroot_profile_entry_found"},
                     {"TIFFORMAT", "set_etc_config: tifformat_profile_entry_found"},
                     {"LOGFILE_EXPIRATION", "set_etc_config: logfile_expiration_entry_found"}};
        for (const auto& k : known)
            if (key == k.key) {
                write_log(1, 1, k.line);
                found = true;
            }
    }
    if (!opened) write_log(1, 1, "set_etc_config: open_config_for_read_not_ok");
    if (!found) {
        FILE* f = fopen(path.c_str(), "a");
        if (!f) {
            write_log(3, 1, "set_etc_config: open_config_not_ok");
            return -9;
        }
        fprintf(f, "%s=%s/%s\n", "GWROOT", gwdir.c_str(), "log");
        fprintf(f, "%s=%s\n", "TIFFORMAT", "15");
        fprintf(f, "%s=%s\n", "LOGFILE_EXPIRATION", "5");
        fprintf(f, "\n");
        if (fclose(f) != 0) {
            write_log(3, 1, "set_etc_config: open_config_not_ok");
            return -9;
        }
        write_log(1, 1, "set_etc_config: append_to_config_ok");
    }
    return 1;
}

int sap_set_qxconfig(const char* name) {
    if (!sap_a_clnt()) {
        clog(3, 2, "sap_set_qxconfig: a_fun_check not ok");
        return 0;
    }
    log("sap_set_qxconfig: config_name %s\n", name);
    std::string value;
    if (!get_config(name, &value)) {
        clog(3, 1, "sap_set_qxconfig: a_get_config not ok");
        log("sap_set_qxconfig: a_get_config_failed \n");
        return 0;
    }
    if (saptools::upper(value) == "ON") {
        log("sap_set_qxconfig: scon_qx_value_already_set \n");
        return 1;
    }
    log("sap_set_qxconfig: scon_qx_value_not_defined \n");
    int rc = run(faxroot + "/cmdline/o_put_config", {name, "ON"});
    if (rc != 0) {
        clog(3, 1, "sap_set_qxconfig: o_put_config not_ok %d", rc);
        return 0;
    }
    log("sap_set_qxconfig: scon_qx_value_set \n");
    return 1;
}

// The gateway user on omega and alpha, its password set with the
// administrator's password.  who names the caller in the log lines.
int put_user(const char* who, const std::string& user_in, const std::string& password) {
    std::string user = user_in.empty() ? "sap" : user_in;
    CLIENT* c = sap_a_clnt();
    if (!c) return 0;
    char id[11];
    my_strncpy(id, user.c_str(), 10);
    a_user_rec* known = sap_ok(a_get_user_1(id, c));
    if (known && known->userid[0]) {
        clog(1, 1, "%s: a_get_user ok", who);
        log("%s: gw_user_already_configured ok\n", who);
        return 1;
    }
    clog(1, 1, "%s: a_get_user not_ok", who);
    o_user_rec o{};
    my_strncpy(o.alphaid, localhostname(), 35);
    my_strncpy(o.userid, id, 10);
    my_strncpy(o.name, "SAP Gateway", 30);
    my_strncpy(o.barcode, id, 20);
    o.prio = 10;
    bool_t* ok = sap_ok(a_put_o_user_1(&o, c));
    if (!ok || !*ok) {
        clog(3, 1, ok ? "%s: a_put_o_user not_ok" : "%s: a_put_o_user rpc_error", who);
        return 0;
    }
    if (!(c = sap_a_clnt())) return 0;
    a_user_rec u{};
    my_strncpy(u.userid, id, 10);
    u.prio = 10;
    ok = sap_ok(a_put_user_1(&u, c));
    if (!ok || !*ok) {
        clog(3, 1, ok ? "%s: a_put_user not_ok" : "%s: a_put_user rpc_error", who);
        return 0;
    }
    if (!(c = sap_a_clnt())) return 0;
    a_cha_pw_i pw{};
    my_strncpy(pw.userid, id, 10);
    pw.adminpw = TRUE;
    my_strncpy(pw.oldpw, admin_password.c_str(), 20);
    my_strncpy(pw.newpw, password.c_str(), 20);
    int* r = sap_ok(a_cha_pw_1(&pw, c));
    memset(&pw, 0, sizeof pw);
    if (r && *r == 0) {
        clog(1, 1, "%s: a_cha_pw ok", who);
        return 1;
    }
    long v = r ? *r : -1;
    if (v == 6)
        clog(3, 1, "%s: a_cha_pw unknown_user", who);
    else if (v == 8)
        clog(3, 1, "%s: a_cha_pw wrong_password", who);
    else
        clog(3, 1, "%s: a_cha_pw error number %ld", who, v);
    return 0;
}

namespace {

struct Dest {
    std::string s_dest, s_type, progid, s_gwhost, s_gwserv, s_trace, faxgwsrv, s_faxgwhost;
    std::string c_dest, c_type, ashost, sysnr, c_gwhost, c_gwserv, c_trace, c_faxgwhost, faxgwclnt,
        interval, gwuser, gwpassword, gwclient;
    std::string faxuser, faxpassword, timeout;
};

// A line of the dialogue with its default for an empty answer.
std::string answer(int width, const char* dflt = "") {
    std::string a = ask(width);
    return a.empty() ? dflt : a;
}

bool digits(const std::string& s, size_t most, long low, long high) {
    if (s.empty() || s.size() > most) return false;
    for (char c : s)
        if (!isdigit(static_cast<unsigned char>(c))) return false;
    long v = strtol(s.c_str(), nullptr, 10);
    return v >= low && v <= high;
}

// Asked until the check holds; the range text between the tries.
std::string checked(int width, const char* dflt, const char* range,
                    bool (*ok)(const std::string&)) {
    for (;;) {
        std::string a = answer(width, dflt);
        if (ok(a)) return a;
        show(range);
    }
}

bool trace_ok(const std::string& s) {
    return digits(s, 1, 0, 3);
}

// A destination name becomes an id and a directory name below FAXROOT.
bool name_ok(const std::string& s) {
    return s.find_first_of(" \t/\\") == std::string::npos && s.find("..") == std::string::npos;
}

// The name of a server or client destination: false when cancelled.
bool ask_name(std::string* dest, const char* name_key, const char* exit_key, const char* entry_key,
              int counter) {
    for (;;) {
        show(name_key, counter);
        show(exit_key);
        std::string n = ask(10);
        if (n.empty()) return false;
        if (!name_ok(n)) {
            show("sapconn.config.dest.invalid", n.c_str());
            continue;
        }
        show(entry_key, n.c_str());
        show("sapconn.config.dest.accept");
        char a = letter(ask(10));
        if (a == 'C') return false;
        if (a == 'Y') {
            *dest = n;
            return true;
        }
    }
}

void line(FILE* f, const char* key, const std::string& v) {
    fprintf(f, "%s=%s\n", key, v.c_str());
}

void svr_lines(FILE* f, const Dest& d, bool preview) {
    line(f, "DEST", d.s_dest);
    line(f, "TYPE", d.s_type);
    line(f, "PROGID", d.progid);
    line(f, "GWHOST", d.s_gwhost);
    line(f, "GWSERV", d.s_gwserv);
    line(f, "RFC_TRACE", d.s_trace);
    line(f, "FAXUSER", d.faxuser);
    line(f, "FAXPASSWORD", preview ? masked(d.faxpassword) : d.faxpassword);
    line(f, "FAXGWSRV", d.faxgwsrv);
    line(f, "FAXGWHOST", d.s_faxgwhost);
    line(f, "GWTIMEOUT", d.timeout);
}

void cln_lines(FILE* f, const Dest& d, bool preview) {
    line(f, "DEST", d.c_dest);
    line(f, "TYPE", d.c_type);
    line(f, "ASHOST", d.ashost);
    line(f, "SYSNR", d.sysnr);
    line(f, "GWHOST", d.c_gwhost);
    line(f, "GWSERV", d.c_gwserv);
    line(f, "RFC_TRACE", d.c_trace);
    line(f, "FAXUSER", d.faxuser);
    line(f, "FAXPASSWORD", preview ? masked(d.faxpassword) : d.faxpassword);
    line(f, "FAXGWHOST", d.c_faxgwhost);
    line(f, "FAXINTERVAL", d.interval);
    line(f, "FAXGWCLNT", d.faxgwclnt);
    line(f, "GWUSER", d.gwuser);
    line(f, "GWPASSWORD", preview ? masked(d.gwpassword) : d.gwpassword);
    line(f, "GWCLIENT", d.gwclient);
    line(f, "GWTIMEOUT", d.timeout);
}

int write_svr_scon(const Dest& d, const std::string& ini, const std::string& product, int counter) {
    if (access(ini.c_str(), F_OK) == 0) {
        if (counter == 1) {
            log("write_svr_scon: old_saprfc.ini_will_be_saved \n");
            if (!save_old(ini)) log("write_svr_scon: save_of_saprfc.ini_not_ok \n");
        }
    } else {
        log("write_svr_scon: saprfc.ini_will_be_created \n");
    }
    FILE* f = open_private(ini);
    if (!f) {
        log("write_svr_scon: create_saprfc.ini_not_ok %s\n", ini.c_str());
        return 0;
    }
    if (counter == 1) {
        int day, month, year;
        today(&day, &month, &year);
        fprintf(f, "/*----------------------------------------------------*/\n");
        fprintf(f, "/*         Entries for SAP R/3 connections            */\n");
        fprintf(f, "/*         Created by sap_setup of %s           */\n", product.c_str());
        fprintf(f, "/*         Last modified %d/%d/%d                     */\n", day, month, year);
        fprintf(f, "/*----------------------------------------------------*/\n\n\n");
    } else {
        fprintf(f, "\n");
    }
    svr_lines(f, d, false);
    fprintf(f, "\n");
    return fclose(f) == 0 ? 1 : 0;
}

int write_cln_scon(const Dest& d, const std::string& ini) {
    FILE* f = open_private(ini);
    if (!f) return 0;
    fprintf(f, "\n");
    cln_lines(f, d, false);
    return fclose(f) == 0 ? 1 : 0;
}

// Y, R or C.
char accept_entry() {
    for (;;) {
        show("sapconn.config.acceptentry");
        char a = letter(ask(9));
        if (a == 'Y' || a == 'R' || a == 'C') return a;
    }
}

// The end of the entries of one kind: the log line and the exit text.
void end_entries(const char* who, const char* exit_key) {
    write_log(1, 1, (std::string(who) + ": end_of_saprfc.ini_entries").c_str());
    show(exit_key, "saprfc.ini");
}

// Accept, redo or cancel the entry shown: false to ask it again.
bool settle(const char* who, const char* exit_key, int* counter,
            const std::function<int()>& write) {
    char a = accept_entry();
    if (a == 'R') {
        show("sapconn.config.data.notadded");
        return false;
    }
    if (a == 'C') {
        show("sapconn.config.data.notadded");
        end_entries(who, exit_key);
    } else if (write()) {
        show("sapconn.config.data.added");
        ++*counter;
    } else {
        log("%s: error_writing_saprfc.ini \n", who);
        show("sapconn.config.data.notadded");
    }
    return true;
}

void config_svr_dest(Dest& d, const std::string& ini, const std::string& product, int* counter) {
    for (;;) {
        if (!ask_name(&d.s_dest, "sapconn.config.dest.name", "sapconn.config.svr.exit",
                      "sapconn.config.dest.entry", *counter)) {
            d.s_dest.clear();
            end_entries("config_svr_dest", "sapconn.svr.exit");
            return;
        }
        show("sapconn.config.type");
        d.s_type = answer(10, "R");
        show("sapconn.config.progid");
        d.progid = answer(80);
        show("sapconn.config.sap_gwhost");
        d.s_gwhost = answer(80);
        show("sapconn.config.sap_gwserv");
        d.s_gwserv = answer(10, "sapgw00");
        show("sapconn.config.trace");
        d.s_trace = checked(10, "0", "sapconn.config.trace.range", trace_ok);
        show("sapconn.config.qx_gwserv", product.c_str());
        d.faxgwsrv = answer(10, "logsvr");
        show("sapconn.config.qxsvr.host", product.c_str());
        d.s_faxgwhost = answer(80);
        show("sapconn.config.qx_timeout");
        d.timeout = answer(10, "600");
        show("sapconn.config.qx_user", product.c_str());
        d.faxuser = answer(10);
        // alpha logs no user in without a password.
        for (;;) {
            d.faxpassword =
                ask_secret(20, [&] { show("sapconn.config.qx_passwd", product.c_str()); });
            if (!d.faxpassword.empty()) break;
            show("sapconn.config.qx_passwd.range");
        }
        printf("------------------------------------------------\n");
        show("sapconn.config.svr.show", *counter);
        svr_lines(stdout, d, true);
        if (settle("config_svr_dest", "sapconn.svr.exit", counter,
                   [&] { return write_svr_scon(d, ini, product, *counter); }))
            return;
    }
}

bool sysnr_ok(const std::string& s) {
    return digits(s, 2, 0, 99);
}
bool client_ok(const std::string& s) {
    return digits(s, 3, 0, 999);
}

void config_cln_dest(Dest& d, const std::string& ini, const std::string& product, int* counter) {
    for (;;) {
        if (!ask_name(&d.c_dest, "sapconn.config.clnt.name", "sapconn.config.cln.exit",
                      "sapconn.config.cln.entry", *counter)) {
            d.c_dest.clear();
            end_entries("config_cln_dest", "sapconn.cln.exit");
            return;
        }
        show("sapconn.config.cln.type");
        d.c_type = answer(10, "A");
        if (letter(d.c_type) == 'A') {
            show("sapconn.config.cln.ashost");
            d.ashost = answer(80);
            for (;;) {
                show("sapconn.config.cln.sysnr", d.sysnr.c_str());
                d.sysnr = ask(10);
                if (sysnr_ok(d.sysnr)) break;
                show("sapconn.config.cln.sysnr.range");
            }
            show("sapconn.config.cln.gwhost", d.ashost.c_str());
            d.c_gwhost = answer(80, d.ashost.c_str());
            std::string serv = "sapgw" + d.sysnr;
            show("sapconn.config.cln.gwserv", serv.c_str());
            d.c_gwserv = answer(10, serv.c_str());
        }
        show("sapconn.config.cln.trace");
        d.c_trace = checked(10, "0", "sapconn.config.cln.trace.range", trace_ok);
        show("sapconn.config.qx_gwclnt", product.c_str());
        d.faxgwclnt = answer(10, "logclnt");
        show("sapconn.config.qxcln.host", product.c_str());
        d.c_faxgwhost = answer(80);
        show("sapconn.config.qx.interval");
        d.interval = answer(10, "60");
        show("sapconn.config.qx_timeout");
        d.timeout = answer(10, "600");
        show("sapconn.config.sap.user");
        d.gwuser = answer(20);
        d.gwpassword = ask_secret(20, [] { show("sapconn.config.sap.passwd"); });
        show("sapconn.config.sap.client");
        d.gwclient = checked(10, "", "sapconn.config.sap.client.range", client_ok);
        printf("------------------------------------------------\n");
        show("sapconn.config.cln.show", *counter);
        cln_lines(stdout, d, true);
        if (settle("config_cln_dest", "sapconn.cln.exit", counter,
                   [&] { return write_cln_scon(d, ini); }))
            return;
    }
}

} // namespace

void config_scon(const std::string& ini) {
    Dest d;
    if (!sap_a_clnt()) {
        log("config_scon: a_fun_check not ok\n");
        write_log(2, 2, "config_scon: a_fun_check not_ok\n");
        printf("--------------------------------------- \n");
        show("start");
        return;
    }
    std::string product = product_name();
    write_log(1, 1, "config_scon: a_get_config logostring ok");
    int servers = 1, clients = 1, pairs = 0;
    for (int i = 1;; ++i) {
        printf("\n**********************************************\n");
        show("sapconn.config.entry", "saprfc.ini", i);
        show("sapconn.config.exit1");
        show("sapconn.config.exit2");
        if (letter(ask(10)) == 'Q') {
            show("sapconn.exit", "saprfc.ini");
            break;
        }
        ++pairs;
        config_svr_dest(d, ini, product, &servers);
        config_cln_dest(d, ini, product, &clients);
        // No server entry has given a password yet: a user without one
        // could never log in.
        if (d.faxpassword.empty())
            log("scon_put_user: no_gateway_password\n");
        else
            put_user("scon_put_user", d.faxuser, d.faxpassword);
    }
    // The id files follow the file as it now stands, whatever was written.
    std::string dir = ini.substr(0, ini.rfind('/'));
    int rc = saptools::rebuild_ids(dir, false);
    log("config_scon: id_files_rebuilt %d\n", rc);
    if (pairs > 0) {
        printf("\n");
        show("sapconn.restart_nt");
        printf("\n");
    }
}

} // namespace sapsetup
