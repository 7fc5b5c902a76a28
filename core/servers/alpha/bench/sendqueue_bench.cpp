// The cost of the send queue: one dispatch pass over 100,000 queued fax
// jobs (nothing due, then 50 released) in this process, and hand-outs with
// their bookings over TCP against a running alpha; beside each figure the
// same rows read and rewritten through the bare ISAM kit.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "alpha_env.h"
#include "base/qxutil.h"
#include "base/rpcsettings.h"
#include "datlib/dat_file.h"
#include "sendqueue.h"
#include "send_env.h"
#include "server.h"
#include "stdenv/dbopen.h"

namespace {

constexpr long JOBS = 100000;
constexpr long NUMBERS = 5000;
constexpr long HANDOUTS = 10000;

double ms_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// Job i: 1 to 4 pages, mixed priorities, every 20th a night job; due
// ones at now - 1000 + i, the others a day ahead.
bool put_job(long i, long now, bool due) {
    a_s_rec_new r{};
    r.vers = 1;
    a_s_rec_v1& s = r.a_s_rec_new_u.v1;
    s.faxid = static_cast<int>(i);
    strcpy(s.userid, "hans");
    s.prio = static_cast<short>(50 + (i % 7) * 100);
    s.seiten = static_cast<short>(1 + i % 4);
    s.nachtkz = !due && i % 20 == 0;
    s.sollzeit = static_cast<int>(due ? now - 1000 : now + 86400);
    s.nextzeit = s.sollzeit;
    s.sollrepc = 8;
    s.nettype = 1;
    s.timeout = static_cast<int>(now + 7 * 86400);
    snprintf(s.empfnr, sizeof s.empfnr, "0891%06ld", i % NUMBERS);
    return db_put_a_s_rec_new(&r) == 0;
}

void set_nextzeit(long faxid, long t, char ready) {
    s_long(SendFd, "FAXID", 1, faxid);
    if (ReadKey(SendFd, 1, 0) != DAT_OK) return;
    s_long(SendFd, "NEXTZEIT", 1, t);
    s_Char(SendFd, "READY", 1, ready);
    RewriteCurrentKey(SendFd);
}

struct Figures {
    double idle = 0, idle_raw = 0, release = 0, release_raw = 0, handout_raw = 0;
};

// In a child with the tables open: the rows and the in-process passes.
bool dispatch_figures(Figures* out) {
    long now = jetzt();
    init_config_cache();
    SetupNumberAssignment();
    init_job_list();
    dispatch_active = 1;
    dispatch_limit = 50;
    for (long i = 1; i <= JOBS; i++)
        if (!put_job(i, now, false)) return false;

    auto t = std::chrono::steady_clock::now();
    TriggerSendJobs(now);
    out->idle = ms_since(t);
    t = std::chrono::steady_clock::now();
    s_Char(SendFd, "READY", 1, 'N');
    s_long(SendFd, "NEXTZEIT", 1, 0);
    s_long(SendFd, "FAXID", 1, 0);
    ReadGen(SendFd, 5);
    out->idle_raw = ms_since(t);

    // 60 due jobs; the pass releases 50 of them.
    for (long i = 1; i <= 60; i++)
        set_nextzeit(i, now - 100, 'N');
    t = std::chrono::steady_clock::now();
    TriggerSendJobs(now);
    out->release = ms_since(t);
    for (long i = 1; i <= 60; i++)
        set_nextzeit(i, now - 100, 'N');
    t = std::chrono::steady_clock::now();
    for (int i = 0; i < 50; i++) {
        s_Char(SendFd, "READY", 1, 'N');
        s_long(SendFd, "NEXTZEIT", 1, 0);
        s_long(SendFd, "FAXID", 1, 0);
        if (ReadGen(SendFd, 5) != DAT_OK) break;
        s_Char(SendFd, "READY", 1, 'J');
        RewriteCurrentKey(SendFd);
    }
    out->release_raw = ms_since(t);

    // The hand-out's rows bare: the next ready row by key 4 marked, then
    // read again by its number and rewritten as booked.
    for (long i = 1; i <= HANDOUTS; i++)
        set_nextzeit(i, now - 100, 'J');
    t = std::chrono::steady_clock::now();
    for (long n = 0; n < HANDOUTS; n++) {
        s_int(SendFd, "NETTYPE", 1, 1);
        s_Char(SendFd, "READY", 1, 'J');
        s_int(SendFd, "PRIO", 1, -32768);
        s_long(SendFd, "NEXTZEIT", 1, 0);
        s_long(SendFd, "FAXID", 1, 0);
        if (ReadGen(SendFd, 4) != DAT_OK || l_char(SendFd, "READY", 1) != 'J') break;
        long faxid = l_long(SendFd, "FAXID", 1);
        s_Char(SendFd, "READY", 1, 'N');
        s_int(SendFd, "ERRSTAT", 1, 2);
        RewriteCurrentKey(SendFd);
        s_long(SendFd, "FAXID", 1, faxid);
        if (ReadKey(SendFd, 1, 0) != DAT_OK) break;
        s_int(SendFd, "ERRSTAT", 1, 5);
        s_long(SendFd, "NEXTZEIT", 1, NEVER);
        RewriteCurrentKey(SendFd);
    }
    out->handout_raw = ms_since(t);
    // The RPC run starts from the same rows: the first HANDOUTS jobs due.
    for (long i = 1; i <= JOBS; i++)
        set_nextzeit(i, i <= HANDOUTS ? now - 100 : now + 86400, 'N');
    if (!put_job(0, now, false)) return false;
    for (long i = 1; i <= HANDOUTS; i++) {
        s_long(SendFd, "FAXID", 1, i);
        if (ReadKey(SendFd, 1, 0) != DAT_OK) continue;
        s_int(SendFd, "ERRSTAT", 1, 0);
        RewriteCurrentKey(SendFd);
    }
    return true;
}

} // namespace

int main() {
    alphatest::Installation inst;
    if (!inst.start_all(true)) {
        fprintf(stderr, "sendqueue_bench: lambda, nue or omega did not start\n");
        return 1;
    }
    CLIENT* o = qx_clnt_create("127.0.0.1", OMEGA_PROG_BASE, 1);
    o_user ou{};
    strcpy(ou.alphaid, "alphahost");
    strcpy(ou.userid, "hans");
    ou.prio = 32767;
    o_put_user_1(&ou, o);
    o_faxl_new line{};
    line.vers = 1;
    strcpy(line.o_faxl_new_u.v1.lineid, "L1");
    strcpy(line.o_faxl_new_u.v1.thetaid, "alphahost");
    strcpy(line.o_faxl_new_u.v1.alphaid, "alphahost");
    o_put_faxl_new_1(&line, o);
    qx_clnt_destroy(o);
    inst.put_config("DEST0", "FAX:A0891,1");

    std::string dir = inst.root + "/alpha";
    std::string figures = inst.root + "/figures";
    int rc = alphatest::with_tables(dir, [&] {
        Figures f;
        if (!dispatch_figures(&f)) return false;
        FILE* out = fopen(figures.c_str(), "w");
        if (!out) return false;
        fprintf(out, "%f %f %f %f %f\n", f.idle, f.idle_raw, f.release, f.release_raw,
                f.handout_raw);
        fclose(out);
        return true;
    });
    Figures f;
    FILE* in = fopen(figures.c_str(), "r");
    if (rc != 0 || !in ||
        fscanf(in, "%lf %lf %lf %lf %lf", &f.idle, &f.idle_raw, &f.release, &f.release_raw,
               &f.handout_raw) != 5) {
        fprintf(stderr, "sendqueue_bench: the in-process passes failed (%d)\n", rc);
        inst.teardown();
        return 1;
    }
    if (in) fclose(in);

    sim::Proc alpha = sim::start({dir + "/alpha"}, inst.env, dir, "alpha");
    bool up = sim::wait_for(
        [&] {
            return sim::read_file(dir + "/logbuch").find("registered at lambda") !=
                   std::string::npos;
        },
        60);
    CLIENT* c = up ? qx_clnt_create_on("127.0.0.1", ALPHA_PROG_BASE, 1, "tcp") : nullptr;
    long pairs = 0;
    double rpc_ms = 0;
    if (c) {
        a_get_sendjob_ll_i ask = sendtest::fax_request("L1");
        auto t = std::chrono::steady_clock::now();
        long idle = 0;
        while (pairs < HANDOUTS && idle < 20000 && ms_since(t) < 600000) {
            a_get_sendjob_ll_o* got = a_get_sendjob_ll_1(&ask, c);
            if (!got || got->count != 1) {
                idle++;
                continue;
            }
            a_put_s_stat_new_i rep{};
            rep.vers = 1;
            rep.a_put_s_stat_new_i_u.v1.faxid = got->list->job.a_sendjob_u.v0.s.faxid;
            rep.a_put_s_stat_new_i_u.v1.errstat = 5;
            rep.a_put_s_stat_new_i_u.v1.istrepc = 1;
            short* booked = a_put_s_stat_new_1(&rep, c);
            if (booked && *booked == 0) pairs++;
        }
        rpc_ms = ms_since(t);
        a_exit_1(nullptr, c);
        alpha.wait_exit(30);
        qx_clnt_destroy(c);
    }
    alpha.stop();
    inst.teardown();
    double rate = rpc_ms > 0 ? pairs * 1000.0 / rpc_ms : 0;
    double raw_rate = f.handout_raw > 0 ? HANDOUTS * 1000.0 / f.handout_raw : 0;
    printf("dispatch pass, nothing due     %.1f ms   | raw ISAM, same rows   %.3f ms\n", f.idle,
           f.idle_raw);
    printf("dispatch pass, 50 released     %.1f ms   | raw ISAM, same rows   %.1f ms\n", f.release,
           f.release_raw);
    printf("hand-out + booking via RPC     %.0f /s   | raw ISAM, same rows   %.0f /s\n", rate,
           raw_rate);
    if (pairs < HANDOUTS)
        fprintf(stderr, "sendqueue_bench: %ld of %ld hand-outs\n", pairs, HANDOUTS);
    return pairs == HANDOUTS ? 0 : 1;
}
