// The SAPcomm files: the side information "sideinfo", "sapcomm.cfg" with
// its check, and the fax user in "scmimvk.cfg".
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dialog.h"
#include "gwtools.h"
#include "inilines.h"
#include "proto/logclient.h"

namespace sapsetup {

namespace {

// Slot j holds the system name of side-information entry j (1 to 98).
std::string names[99];

const char kStars[] = "\n**********************************************\n";

void header(FILE* f, const char* frame, const char* title, const std::string& product) {
    int day, month, year;
    today(&day, &month, &year);
    bool c = frame[0] == '/';
    const char* l = c ? "/*" : "**";
    const char* r = c ? "*/" : "**";
    if (c)
        fprintf(f, "/*----------------------------------------------------*/\n");
    else
        fprintf(f, "********************************************************\n");
    fprintf(f, "%s         %s%s\n", l, title, r);
    fprintf(f, "%s         Created by sap_setup of %s           %s\n", l, product.c_str(), r);
    fprintf(f, "%s         Last modified %d/%d/%d                     %s\n", l, day, month, year,
            r);
    if (!c) fprintf(f, "**     Please modify the entries up to your needs     **\n");
    if (c)
        fprintf(f, "/*----------------------------------------------------*/\n");
    else
        fprintf(f, "********************************************************\n");
    fprintf(f, "\n\n");
}

FILE* create_file(const std::string& path, bool secret) {
    if (access(path.c_str(), F_OK) == 0) {
        if (save_old(path)) log("create_file: old_file_saved %s\n", path.c_str());
    }
    FILE* f = secret ? open_private(path) : fopen(path.c_str(), "w");
    if (!f) log("create_file: open_not_ok %s\n", path.c_str());
    return f;
}

bool instance_ok(const std::string& s) {
    if (s.empty() || s.size() > 2) return false;
    for (char c : s)
        if (isalpha(static_cast<unsigned char>(c))) return false;
    return true;
}

void sideinfo_entry(FILE* f, const std::string& name, const std::string& host,
                    const std::string& inst) {
    fprintf(f, "DEST=%s\n", name.c_str());
    fprintf(f, "LU=%s\n", host.c_str());
    fprintf(f, "TP=sapdp%s\n", inst.c_str());
    fprintf(f, "GWHOST=%s\n", host.c_str());
    fprintf(f, "GWSERV=sapgw%s\n", inst.c_str());
    fprintf(f, "PROTOCOL=I\n");
    fprintf(f, "\n");
}

} // namespace

int write_sideinfo(const std::string& profile) {
    if (!sap_a_clnt()) {
        log("write_sideinfo: a_fun_check not ok\n");
        printf("--------------------------------------- \n");
        show("start");
        return 0;
    }
    std::string product = product_name();
    for (auto& n : names)
        n.clear();
    FILE* f = nullptr;
    int j = 1;
    for (; j <= 98; ++j) {
        printf("%s", kStars);
        show("config.entry", "sideinfo", j);
        std::string name;
        bool end = false;
        for (;;) {
            show("sinfo.config.nameinp", j);
            show("sinfo.config.exit");
            name = ask(9);
            if (name.empty()) {
                end = true;
                break;
            }
            while (name.size() > 8) {
                show("sinfo.config.name.length");
                name = ask(8);
            }
            if (name.empty()) {
                end = true;
                break;
            }
            show("sinfo.config.nameoutp", j, name.c_str());
            show("sinfo.config.acceptentry");
            char a = letter(ask(9));
            if (a == 'C') {
                end = true;
                break;
            }
            if (a == 'Y') break;
        }
        if (end) break;
        show("sinfo.config.lu");
        std::string host = ask(29);
        std::string inst;
        show("sinfo.config.instance");
        inst = ask(3);
        while (!instance_ok(inst)) {
            show("sinfo.config.range.instance");
            inst = ask(2);
        }
        if (inst.size() == 1) inst = "0" + inst;
        printf("------------------------------------------------\n");
        show("sinfo.config.showentry", j);
        sideinfo_entry(stdout, name, host, inst);
        char a;
        do {
            show("sinfo.config.acceptentry");
            a = letter(ask(9));
        } while (a != 'Y' && a != 'R' && a != 'C');
        if (a == 'C') {
            show("sinfo.config.data.notadded");
            break;
        }
        if (a == 'R') {
            show("sinfo.config.data.notadded");
            --j;
            continue;
        }
        if (!f) {
            f = create_file(profile + "/sideinfo", false);
            if (!f) {
                log("write_sideinfo: create_sideinfo_failed\n");
                return 0;
            }
            header(f, "/*", "Entries for SAP R/3 connections            ", product);
        } else {
            fprintf(f, "\n\n");
        }
        sideinfo_entry(f, name, host, inst);
        fflush(f);
        names[j] = name;
        log("write_sideinfo: sideinfo_entry %d\n", j);
        show("sinfo.config.data.added");
    }
    log("write_sideinfo: end_of_sideinfo_entries\n");
    show("exit", "sideinfo");
    if (j <= 98) names[j].clear();
    if (f) fclose(f);
    return 1;
}

namespace {

struct Plan {
    std::string days, interval, start, end, product, profile;
    std::string period() const { return "EVERY" + interval + "M"; }
};

struct Entry {
    std::string system, client, user, password, language, release, spool, share, name;
};

void kv(FILE* f, int depth, const char* key, const std::string& v = "") {
    for (int i = 0; i < depth; ++i)
        fputc('\t', f);
    if (v.empty() && strcmp(key, "") != 0 && strncmp(key, "END-", 4) == 0)
        fprintf(f, "%s\n", key);
    else if (v.empty())
        fprintf(f, "%s\n", key);
    else if (strcmp(key, "ARCHIVE") == 0)
        fprintf(f, "%s\t\t%s\n", key, v.c_str());
    else
        fprintf(f, "%s\t%s\n", key, v.c_str());
}

void trace(FILE* f) {
    kv(f, 1, "TRACE", "ON");
    kv(f, 2, "TRACE_ALL", "ON");
    kv(f, 1, "END-TRACE");
}

void periodic(FILE* f, const Plan& p) {
    kv(f, 1, "PERIODIC", p.period());
    kv(f, 2, "INTERVAL", p.interval);
    if (!p.start.empty()) {
        kv(f, 2, "FROM", p.start);
        kv(f, 2, "UNTIL", p.end);
    }
    kv(f, 1, "END-PERIODIC");
}

void router(FILE* f, const Plan& p, const std::string& channel) {
    kv(f, 0, "PROGRAM", "SCB");
    fprintf(f, "\n");
    kv(f, 1, "LOGFILE_EXPIRATION", p.days);
    fprintf(f, "\n");
    kv(f, 1, "ROUTING", "SAPCOMM");
    fprintf(f, "\n");
    const char* services[] = {"TLX", "FAX", "SAP"};
    for (int i = 0; i < 3; ++i) {
        kv(f, 2, "SERVICE", services[i]);
        kv(f, 3, "TO-CHANNEL", channel);
        kv(f, 2, "END-SERVICE");
        if (i < 2) fprintf(f, "\n");
    }
    kv(f, 1, "END-ROUTING");
    fprintf(f, "\n");
    trace(f);
    kv(f, 0, "END-PROGRAM");
    fprintf(f, "\n\n");
}

void sap_head(FILE* f, const Plan& p) {
    kv(f, 0, "PROGRAM", "SAP");
    fprintf(f, "\n");
    kv(f, 1, "LOGFILE_EXPIRATION", p.days);
    kv(f, 1, "ARCHIVE", "ON");
    kv(f, 1, "IDSAPCOMM", "SAPCOMM");
    kv(f, 1, "SIDE_INFO", p.profile + "/sideinfo");
    fprintf(f, "\n");
    kv(f, 1, "SELECTION", p.product);
    kv(f, 2, "APPLICATION", "TELE");
    kv(f, 1, "END-SELECTION");
    fprintf(f, "\n");
    periodic(f, p);
    fprintf(f, "\n");
    trace(f);
    fprintf(f, "\n");
}

void entry_blocks(FILE* f, const Plan& p, const Entry& e, bool preview) {
    kv(f, 1, "DESTINATION", e.name);
    kv(f, 2, "SYSTEM", e.system);
    kv(f, 2, "CLIENT", e.client);
    kv(f, 2, "USER", e.user);
    kv(f, 2, "PASSWORD", preview ? masked(e.password) : e.password);
    kv(f, 2, "LANGUAGE", e.language);
    kv(f, 2, "RELEASE", e.release);
    kv(f, 1, "END-DESTINATION");
    fprintf(f, "\n");
    kv(f, 1, "CHANNEL", e.name);
    kv(f, 2, "DESTINATION", e.name);
    if (!e.spool.empty()) {
        kv(f, 2, "FAX_SPOOL_DIR", e.spool);
        kv(f, 2, "FAX_SHARE_DIR", e.share);
    }
    kv(f, 2, "PERFORM", "SEND");
    kv(f, 3, "ACTION", "SEND-SCHEDULE");
    kv(f, 3, "PERIODIC", p.period());
    kv(f, 2, "END-PERFORM");
    kv(f, 2, "PERFORM", "RECEIVE");
    kv(f, 3, "ACTION", "RECEIVE");
    kv(f, 3, "PERIODIC", p.period());
    kv(f, 3, "SELECTION", p.product);
    kv(f, 2, "END-PERFORM");
    kv(f, 1, "END-CHANNEL");
    fprintf(f, "\n");
}

void fax_side(FILE* f, const Plan& p) {
    kv(f, 0, "PROGRAM", "MVK");
    fprintf(f, "\n");
    kv(f, 1, "LOGFILE_EXPIRATION", p.days);
    kv(f, 1, "ARCHIVE", "ON");
    fprintf(f, "\n");
    periodic(f, p);
    fprintf(f, "\n");
    kv(f, 1, "CHANNEL", "TF01");
    kv(f, 2, "PERFORM", "SENDFAX");
    kv(f, 3, "ACTION", "SEND-SCHEDULE");
    kv(f, 3, "PERIODIC", p.period());
    kv(f, 2, "END-PERFORM");
    kv(f, 2, "PERFORM", "RECVFAX");
    kv(f, 3, "ACTION", "RECEIVE");
    kv(f, 3, "PERIODIC", p.period());
    kv(f, 2, "END-PERFORM");
    kv(f, 1, "END-CHANNEL");
    fprintf(f, "\n");
    trace(f);
    fprintf(f, "\n");
    kv(f, 0, "END-PROGRAM");
}

// A number of days or minutes: digits as typed; digits with a decimal
// part are offered cut; anything else is warned about and kept.
std::string number(const char* prefix, int width, bool days) {
    std::string k = prefix;
    std::string a = ask(width);
    while (static_cast<int>(a.size()) > width - 1)
        a = ask(width - 1);
    for (;;) {
        char d[64] = "", sep[8] = "";
        int n = sscanf(a.c_str(), "%63[0-9]%7[,.]", d, sep);
        if (n == 1) return a;
        if (n == 2) {
            show((k + ".incr").c_str());
            show((k + ".accept").c_str(), d);
            char y = letter(ask(9));
            if (y == 'Y') return d;
            if (y == 'N') {
                a = ask(5);
                continue;
            }
            show((k + ".default").c_str());
            if (days) printf("no valid answer !\n");
            continue;
        }
        show((k + ".error").c_str());
        show((k + ".chkcfg").c_str(), "sapcomm.cfg", "");
        return a;
    }
}

std::string limited(int width, int cut, const char* warn, const char* again) {
    std::string a = ask(width);
    while (static_cast<int>(a.size()) > cut) {
        printf("%s", warn);
        printf("%s", again);
        a = ask(cut);
    }
    return a;
}

} // namespace

int write_sapcommcfg(const std::string& profile, bool* check) {
    *check = false;
    if (!sap_a_clnt()) {
        log("write_sapcommcfg: a_fun_check not ok\n");
        printf("--------------------------------------- \n");
        show("start");
        return 0;
    }
    Plan p;
    p.product = product_name();
    p.profile = profile;
    FILE* f = nullptr;
    int written = 0;
    for (int i = 1; i <= 98; ++i) {
        printf("%s", kStars);
        show("config.entry", "sapcomm.cfg", i);
        show("sapcfg.config.name1", names[i].c_str());
        show("sapcfg.config.name2", names[i].c_str());
        std::string a = ask(9);
        if (letter(a) == 'C') break;
        Entry e;
        e.system = names[i];
        if (e.system.empty()) {
            show("sapcfg.system.name");
            e.system = limited(9, 8, "system name length 8 characters !\n", "system name ? \n");
        }
        show("sapcfg.client.no");
        e.client = ask(4);
        while (e.client.empty() || strtol(e.client.c_str(), nullptr, 10) > 999 ||
               strtol(e.client.c_str(), nullptr, 10) < 0 ||
               e.client.find_first_not_of("0123456789") != std::string::npos) {
            show("sapcfg.client.range");
            e.client = ask(3);
        }
        show("sapcfg.user.name");
        e.user = limited(13, 12, "user name length 12 characters !\n", "user name ? \n");
        e.password = ask_secret(9, [] { show("sapcfg.user.passwd"); });
        while (e.password.size() > 8) {
            printf("password name length 8 characters !\n");
            e.password = ask_secret(8, [] { printf("user password ? \n"); });
        }
        show("sapcfg.system.lang");
        e.language = ask(2);
        while (e.language.size() > 1) {
            show("sapcfg.system.lang.range");
            show("sapcfg.system.lang.lang");
            e.language = ask(1);
        }
        if (e.language.empty()) e.language = "D";
        show("sapcfg.system.rel");
        show("sapcfg.system.rel.hint");
        e.release = ask(6);
        if (e.release.empty()) e.release = "R3-30E";
        if (written == 0) {
            show("sapcfg.log.expire");
            p.days = number("sapcfg.log.expire", 7, true);
            show("sapcfg.timeplan");
            show("sapcfg.timeplan.intval");
            p.interval = number("sapcfg.timeplan", 6, false);
            show("sapcfg.timeplan.begin");
            show("sapcfg.timeplan.begin.info");
            p.start = ask(10);
            log("write_sapcommcfg: starttp %d\n", p.start.empty() ? 0 : 1);
            p.end.clear();
            if (!p.start.empty()) {
                show("sapcfg.timeplan.end");
                p.end = ask(10);
            }
        }
        show("sapcfg.inbound");
        show("sapcfg.inbound.queue");
        show("sapcfg.inbound.info");
        e.spool = ask(129);
        if (!e.spool.empty()) {
            show("sapcfg.inbound.name", e.spool.c_str());
            e.share = ask(129);
            if (e.share.empty()) e.share = e.spool;
        }
        e.name = e.system + "M" + e.client;
        if (e.name.size() > 10) e.name = e.system + std::to_string(i);
        printf("------------------------------------- \n");
        printf("sapcomm.cfg: configuration entry no. %d\n", i);
        printf("------------------------------------- \n");
        if (written == 0) {
            printf("program entry SCB ..\n");
            router(stdout, p, e.name);
            printf("press any key to proceed ..\n");
            ask(9);
            printf("program entry SAP ..\n");
            sap_head(stdout, p);
        }
        entry_blocks(stdout, p, e, true);
        printf("press any key to proceed ..\n");
        ask(9);
        if (written == 0) {
            printf("program entry MVK ..\n");
            fax_side(stdout, p);
        }
        char y;
        do {
            printf("accept configuration ? [ y(es) r(edo) c(ancel) ]\n");
            y = letter(ask(9));
        } while (y != 'Y' && y != 'R' && y != 'C');
        if (y == 'R') {
            printf("\ndata not added \n");
            --i;
            continue;
        }
        if (y == 'C') {
            printf("\nexit configuration of sapcomm.cfg \ndata not added\n");
            printf("leaving installation program ...\n\n");
            break;
        }
        if (!f) {
            f = create_file(profile + "/sapcomm.cfg", true);
            if (!f) {
                log("create_sapcommcfg: write_sapcommcfg_failed\n");
                return 0;
            }
            header(f, "**", "SAPcomm configuration file                 ", p.product);
            router(f, p, e.name);
            sap_head(f, p);
        } else {
            fprintf(f, "\n\n");
        }
        entry_blocks(f, p, e, false);
        fflush(f);
        ++written;
        printf("\ndata added to sapcomm.cfg \n");
    }
    log("write_sapcommcfg: end_of_sapcommcfg_entries\n");
    show("exit", "sapcomm.cfg");
    printf("leaving installation program ...\n\n");
    *check = written > 0;
    if (f) {
        kv(f, 0, "END-PROGRAM");
        fprintf(f, "\n\n");
        fax_side(f, p);
        fclose(f);
    }
    return 1;
}

int check_configuration(const std::string& root, const std::string& profile) {
    show("checkconfig.start");
    int rc = run(root + "/SYS/exe/opt/scmcfgcc", {});
    if (rc != 0) {
        clog(3, 1, "check_configuration: config_check_not_ok");
        show("checkconfig.error");
        show("checkconfig.report", "sideinfo", "sapcomm.cfg", profile.c_str());
    } else {
        log("check_configuration: config_check_ok\n");
        show("checkconfig.success", "sideinfo", "sapcomm.cfg", profile.c_str());
    }
    return 1;
}

int create_qx_user(const std::string& profile, std::string* user, std::string* password,
                   int* typed) {
    *typed = 0;
    printf("------------------------------------------------\n");
    show("config.user.entry");
    show("config.user.quit");
    show("config.user.enter");
    if (!ask(10).empty()) return 0;
    std::string path = profile + "/scmimvk.cfg";
    bool opened = false;
    bool has_user = false;
    log("create_qx_user: open_configuration_file %s \n", path.c_str());
    for (const std::string& l : saptools::lines(path, &opened)) {
        std::string k, v;
        if (l.empty()) continue;
        if (!saptools::split(l, &k, &v)) {
            log("read_cfgfile: invalid_file_entry_found %s \n", "");
            continue;
        }
        log("create_qx_user: file_entry_found %s \n", k.c_str());
        k = saptools::upper(k);
        if (k == "FAXUSER" || k == "FAXPASSWORD") has_user = true;
    }
    if (!opened) log("create_qx_user: open_cfgfile_not_ok %s\n", path.c_str());
    if (has_user) {
        show("config.user.found", path.c_str());
        show("config.user.data.notadded");
        return 0;
    }
    show("config.user.name");
    *user = ask(10);
    if (user->empty()) {
        show("config.user.empty.name");
        *user = "sap";
        password->clear();
        return 1;
    }
    *password = ask_secret(20, [] { show("config.user.passwd"); });
    if (password->empty()) show("config.user.empty.passwd");
    FILE* f = open_private(path);
    bool ok = f && fprintf(f, "FAXUSER=%s\n", user->c_str()) > 0 &&
              fprintf(f, "FAXPASSWORD=%s\n", password->c_str()) > 0;
    if (f && fclose(f) != 0) ok = false;
    if (!ok) {
        log("read_cfgfile: append_to_cfgfile_failed %s\n", path.c_str());
        return 0;
    }
    show("config.user.data.added");
    *typed = 1;
    return 1;
}

} // namespace sapsetup
