// alpha's start, its settings, its document-number counters, the numbers
// drawn from nue, the repair of interrupted transmissions and the shut-down.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/qxutil.h"
#include "base/rpcsettings.h"
#include "clients/nueclient.h"
#include "completion.h"
#include "datlib/dat_file.h"
#include "datlib/dat_start.h"
#include "docs.h"
#include "proto/logclient.h"
#include "server.h"
#include "stdenv/dbopen.h"
#include "stdenv/nettype.h"
#include "stdenv/srvreg.h"

int stop_alpha = 0;
int speed_dispatch = 0;
int runlevel = 5;
int pendingrunlevel = 0;
long pendingtime = NEVER;

long dispatch_limit = 50;
int dispatch_active = 1;
int dispatch_active_copy = 1;
long minNextZeit = 0;
long nextlogcheck = NEVER;
long nextfscheck = 0;
int fswarning = 0;
long nextprocevent = 0;
int eventerrcount = 0;
unsigned long sendebereit = 0;
int serialize = 1;
long dtablesize = -1;
int min_prio_no_routing = 32767;
char emergency_user[11] = "quorix";

long nextEnr = 0, nextSnr = 0, nextPnr = 0;
CLIENT* nue_clnt = nullptr;
int nue_err_count = 0;

namespace {

const char* const ADM = "FAXADM";
// A number was handed out: the counters are saved at the end.  A process
// that ends before serving (a second instance refused at its port) leaves
// the stored counters to the running one.
bool counters_used = false;
bool settings_loaded_once = false;

// A FAXADM entry; false when it is not set (no row or empty content).
bool adm_entry(const char* name, char* content) {
    return get_usrconf(ADM, name, content) == 0 && content[0] != '\0';
}

bool read_number(const char* text, long* out) {
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    if (end == text) return false;
    while (*end == ' ')
        end++;
    if (*end != '\0') return false;
    *out = v;
    return true;
}

void load_dispatch() {
    char c[81];
    long n;
    if (!adm_entry("DISPATCH", c)) {
        dispatch_limit = 50;
        writelogf("default dispatch limit: %ld", dispatch_limit);
    } else if (read_number(c, &n) && n > 0) {
        dispatch_limit = n > 10000 ? 10000 : n;
        writelogf("new dispatch limit: %ld", dispatch_limit);
    }
}

void load_nodispatch() {
    char c[81];
    if (runlevel < 4) {
        writelog("runlevel does not permit (de)activating dispatcher");
        return;
    }
    if (adm_entry("NODISPATCH", c)) {
        dispatch_active = dispatch_active_copy = 0;
        minNextZeit = 0;
        nextlogcheck = NEVER;
        writelog("dispatch inactive");
    } else {
        dispatch_active = dispatch_active_copy = 1;
        minNextZeit = 0;
        nextlogcheck = jetzt() + 60;
        writelog("dispatch active");
    }
}

void load_debuglevel() {
    char c[81];
    long n;
    if (!adm_entry("DEBUGLEVEL", c)) {
        debug_level = 1;
        writelogf("default debug level: %ld", debug_level);
    } else if (read_number(c, &n) && n >= 0) {
        debug_level = n;
        writelogf("new debug level: %ld", debug_level);
    }
    setdebuglevel(static_cast<int32_t>(debug_level));
}

void load_serial() {
    char c[81];
    if (adm_entry("SERIAL_OFF", c)) {
        serialize = 0;
        writelog("serialize send jobs inactive");
        drop_job_list();
        init_nexttime();
    } else {
        serialize = 1;
        writelog("serialize send jobs active");
        init_nexttime();
        init_pagetime();
    }
}

void load_dtablesize() {
    long size = -1;
    get_dtablesize(&size);
    dtablesize = size;
    if (size <= 0) return;
    writef_log(0, 8, "$a_load_srvconf.get_dtablesize:: %ld", size);
    int got = 0;
    int rc = set_dtablesize(static_cast<int>(size), &got);
    if (rc == 0 || rc == 71) {
        if (rc == 71) writef_log(2, 8, "$a_load_srvconf.set_dtablesize_error:: $EC_%d:", rc);
        writelogf("dtablesize set to %d", got);
        writef_log(0, 8, "$a_load_srvconf.set_dtablesize:: %d", got);
    } else {
        writelogf("set_dtablesize : error EC_%d", rc);
        writelogf("dtablesize is %d", got);
        writef_log(2, 8, "$a_load_srvconf.set_dtablesize_error:: $EC_%d:", rc);
        writef_log(0, 8, "$a_load_srvconf.dtablesize:: %d", got);
    }
}

void load_min_prio() {
    char c[81];
    long n;
    min_prio_no_routing = 32767;
    if (adm_entry("MIN_PRIO_NO_ROUTING", c) && read_number(c, &n) && n >= 0 && n <= 32766) {
        min_prio_no_routing = static_cast<int>(n);
        writelogf("new min_prio_no_routing: %d", min_prio_no_routing);
    }
}

void load_maxlogsize() {
    char c[81];
    long n;
    if (!adm_entry("MAXLOGSIZE", c)) {
        maxlogsize = 10485760;
        writelogf("default maxlogsize: %ld", maxlogsize);
    } else if (read_number(c, &n) && n > 0) {
        maxlogsize = n <= 10000 ? 10000 : n;
        writelogf("new maxlogsize: %ld", maxlogsize);
    }
}

// The highest document number of a table, 0 when it is empty.
long highest(FileDes* table) {
    if (ReadLast(table, 1) != DAT_OK) return 0;
    return l_long(table, "FAXID", 1);
}

bool read_config() {
    if (NoRecs(ConfigFd) < 1) {
        PreVals(ConfigFd);
        s_long(ConfigFd, "SNR", 1, 1);
        return false;
    }
    return GetPos(ConfigFd, 1, 0) == DAT_OK;
}

long next_of(long* counter) {
    if (*counter == 0) *counter = 1;
    long n = (*counter)++;
    counters_used = true;
    // A number whose counter could not be stored is not handed out: a
    // restart would give it a second time.
    if (refresh_Config() != 0) {
        (*counter)--;
        return -1;
    }
    return n;
}

void start_failed(const char* line, const char* report) {
    if (line) writelog(line);
    if (report) write_log(4, 14, report);
    stop_alpha = 1;
}

void check_omega() {
    char log[512] = "";
    long low = 0, high = 0;
    if (!get_o_compat(&low, &high, log, sizeof log)) {
        if (log[0]) writelog(log);
        start_failed(nullptr, "$a_server_connect_error:: omega");
        return;
    }
    omega_low = low;
    omega_version = high;
    if (low > 5 || high < 5) {
        writelog("incompatible omega server");
        stop_alpha = 1;
        writef_log(4, 14, "$a_omega_incompatible:: %d, $a_available_compat: [%ld,%ld]", 5, low,
                   high);
        return;
    }
    o_alpha entry;
    memset(&entry, 0, sizeof entry);
    log[0] = '\0';
    if (!get_o_alpha(localhostname(), &entry, log, sizeof log)) {
        if (log[0]) writelog(log);
        start_failed(nullptr, "$a_server_connect_error:: omega");
        return;
    }
    if (strcmp(entry.net, "rpc") != 0) {
        start_failed("alpha must be local to its omega server!", "$a_alpha_not_local:");
        return;
    }
    InitUtils();
    resync_errstat();
}

void connect_servers() {
    nue_clnt = OpenNue();
    if (!nue_clnt) {
        start_failed("no connection to nue server", "$a_server_connect_error:: nue");
        return;
    }
    write_log(0, 14, "$a_server_connect_ok:: nue");
    init_login_list();
    long nr = Nue_Nr();
    long base = nextPnr > 0 && nr > 0 ? nr % nextPnr : 0;
    login_counter = base == 0 ? 1 : base;
    initfront();
    InitDispatch();
    init_devad();
    omega_clnt_var = OpenOmega(omegahost());
    if (!omega_clnt_var) {
        start_failed("no connection to omega server", "$a_server_connect_error:: omega");
        return;
    }
    writelog("connected to omega server");
    write_log(0, 14, "$a_server_connect_ok:: omega");
    check_omega();
}

bool open_and_check() {
    if (write_ss_file(SS_CONVERTING) != 0)
        writelog("error writing server status file (converting)");
    db_writelog = writelog;
    if (!OpenDat()) return false;
    mvk_check_convert();
    init_nextXnr();
    init_bif_mem();
    long s, e, p;
    get_new_bucket_values(&s, &e, &p);
    writelog("starting analyse_bucket");
    int rc = analyse_bucket(s, e, p);
    if (rc != 0) {
        writelogf("analyse_bucket : error %d", rc);
        writef_log(4, 14, "$a_analyse_bucket_error:: $EC_%d:", rc);
        return false;
    }
    writelog("analyse_bucket : ok");
    delete_new_bucket_values();
    if (write_ss_file(SS_RUNNING) != 0) writelog("error writing server status file (running)");
    return true;
}

void start_dispatch_state() {
    if (check_dispatch_off()) {
        dispatch_active = 0;
        writelog("DISPATCH DEACTIVATED!");
        write_log(2, 8, "$a_dispatch_deactivated:");
        minNextZeit = jetzt() + 600;
        nextlogcheck = NEVER;
    } else {
        dispatch_active = 1;
        minNextZeit = 0;
        nextlogcheck = jetzt() + 3600;
        nextfscheck = jetzt() + 60;
        fswarning = 0;
    }
    nextprocevent = 0;
    eventerrcount = 0;
    sendebereit = 0;
    for (int t = 1; t <= 6; t++)
        if (check_sendjob_available(t)) {
            sendebereit |= 1ul << t;
            writelogf("send jobs for nettype '%s' waiting", utNtGetNtStr(t));
        }
    if (sendebereit == 0) writelog("no pending send jobs waiting");
}

} // namespace

int check_dispatch_off() {
    FILE* f = fopen("dispatch.off", "r");
    if (!f) return 0;
    fclose(f);
    return 1;
}

void get_new_bucket_values(long* s, long* e, long* p) {
    const char* names[3] = {"DIRBUCKETS", "DIRBUCKETE", "DIRBUCKETP"};
    const char* tags[3] = {"new_s", "new_e", "new_p"};
    long* out[3] = {s, e, p};
    for (int i = 0; i < 3; i++) {
        char c[81];
        long n;
        *out[i] = -1;
        if (adm_entry(names[i], c) && read_number(c, &n) && n >= 0) *out[i] = n;
        if (*out[i] >= 0)
            writelogf("new bucket values : %s = %ld", tags[i], *out[i]);
        else
            writelogf("new bucket values : %s = undef", tags[i]);
    }
}

void delete_new_bucket_values() {
    for (const char* name : {"DIRBUCKETS", "DIRBUCKETE", "DIRBUCKETP"})
        del_usrconf(ADM, name);
}

int get_dtablesize(long* out) {
    char c[81];
    long n;
    *out = -1;
    if (adm_entry("DTABLESIZE", c) && read_number(c, &n) && n >= 0) *out = n;
    if (*out < 0)
        writelogf("dtablesize undef : default = %ld", 1024L);
    else
        writelogf("new dtablesize value : dtablesize = %ld", *out);
    return *out >= 0 ? 0 : 25;
}

void load_srvconf() {
    load_dispatch();
    load_nodispatch();
    load_debuglevel();
    load_serial();
    load_dtablesize();
    load_min_prio();
    load_maxlogsize();
    settings_loaded_once = true;
}

int refresh_Config() {
    if (!ConfigFd) return 10;
    s_long(ConfigFd, "SNR", 1, 1);
    s_long(ConfigFd, "NEXTENR", 1, nextEnr);
    s_long(ConfigFd, "NEXTSNR", 1, nextSnr);
    s_long(ConfigFd, "NEXTPNR", 1, nextPnr);
    DatResult rc = PutPos(ConfigFd, 1, 0);
    if (rc != DAT_OK) writelogf("write error %d in CONFIG", rc);
    return rc == DAT_OK ? 0 : 10;
}

void init_nextXnr() {
    read_config();
    nextEnr = l_long(ConfigFd, "NEXTENR", 1);
    nextSnr = l_long(ConfigFd, "NEXTSNR", 1);
    nextPnr = l_long(ConfigFd, "NEXTPNR", 1);
    bool init = false;
    for (long* c : {&nextEnr, &nextSnr, &nextPnr})
        if (*c == 0) {
            *c = 1;
            init = true;
        }
    if (init) {
        writelog("initialize CONFIG data base");
        refresh_Config();
    }
    bool resync = false;
    struct {
        FileDes* table;
        long* counter;
    } sets[] = {{ReceiveFd, &nextEnr}, {SendFd, &nextSnr}, {PoolFd, &nextPnr}};
    for (auto& s : sets) {
        long top = highest(s.table);
        if (*s.counter <= top) {
            *s.counter = top + 1;
            resync = true;
        }
    }
    if (resync) {
        writelog("resync CONFIG data base");
        refresh_Config();
    }
}

long get_next_Enr() {
    return next_of(&nextEnr);
}
long get_next_Snr() {
    return next_of(&nextSnr);
}
long get_next_Pnr() {
    return next_of(&nextPnr);
}

long Nue_Nr() {
    if (!nue_clnt) nue_clnt = OpenNue();
    if (nue_clnt) {
        int* r = n_get_nr_1(nullptr, nue_clnt);
        if (r) {
            nue_err_count = 0;
            return *r;
        }
    }
    writelog("Nue_Nr : error in n_get_nr");
    if (nue_clnt) qx_clnt_destroy(nue_clnt);
    nue_clnt = nullptr;
    if (nue_err_count < 10) {
        nue_err_count++;
        if (nue_err_count == 5) {
            put_board(0, ADM, "$a_no_nue_connection:");
            CreateBoardEvents(0);
        }
    }
    return -1;
}

void resync_errstat() {
    writelog("starting resync_errstat");
    long corrected = 0;
    FileDes* f = SendFd;
    s_int(f, "ERRSTAT", 1, 2);
    s_long(f, "FAXID", 1, 0);
    for (DatResult rc = ReadGen(f, 6); rc == DAT_OK && l_int(f, "ERRSTAT", 1) == 2;
         rc = ReadNext(f, 6)) {
        if (l_long(f, "NEXTZEIT", 1) != NEVER) continue;
        long id = l_long(f, "FAXID", 1);
        s_long(f, "NEXTZEIT", 1, jetzt() + 3600);
        if (WriteKey(f) != DAT_OK) {
            writelogf("inconsistent entry (S,%lu) : not ok", static_cast<unsigned long>(id));
        } else {
            writelogf("inconsistent entry (S,%lu)", static_cast<unsigned long>(id));
            corrected++;
        }
        // The scan goes on from the record just written.
        s_int(f, "ERRSTAT", 1, 2);
        s_long(f, "FAXID", 1, id);
        if (ReadKey(f, 6, 0) != DAT_OK) break;
    }
    writelogf("resync_errstat : %ld entries corrected", corrected);
}

int store_unusable = 0;

void initA() {
    init_log("alpha", 0);
    int logging = srvLogCheckLogging();
    stop_alpha = 0;
    speed_dispatch = 0;
    debug = 1;
    logon = 1;
    kzg.count = 0;
    runlevel = 5;
    pendingrunlevel = 0;
    pendingtime = NEVER;
    srvLogLinkLogFiles(SRV_KIND_ALPHA, &alpha_logfile, 1);
    writelogf("alpha server compatibility range: %lu, %lu", 1ul, 13ul);
    if (!open_and_check()) {
        stop_alpha = 1;
        store_unusable = 1;
        return;
    }
    connect_servers();
    if (stop_alpha) return;
    load_srvconf();
    init_job_list();
    if (logging) {
        writelog("LOGGING ON");
    } else {
        writelog("LOGGING OFF");
        writelog("...");
    }
    debug = logon = logging;
    start_dispatch_state();
}

void closeA(const char* text) {
    if (!logon || !debug) {
        logon = debug = 1;
        writelog("LOGGING ON");
    }
    EndUtils();
    sync_page_files();
    if (ConfigFd && counters_used) refresh_Config();
    CloseDat();
    if (text && *text) writelog(text);
    writelog("server halted");
    if (alpha_logfile) fclose(alpha_logfile);
    alpha_logfile = nullptr;
    write_ss_file(SS_STOPPED);
    exit_log();
}

void endA(const char* text) {
    closeA(text);
    EndProg();
    std::exit(0);
}
