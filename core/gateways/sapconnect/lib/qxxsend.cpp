/*
 * Brings text, PostScript and PCL parts into one collecting pool document and submits that
 * document as one job per receiver. The part functions run a conversion program that leaves a pool
 * number in a filter log; read_back takes the number from there and appends the pages. Submission
 * loops over recv_list and writes each receiver into the shared SendParmIn, which is stored on
 * page 1 before that receiver's job is made. Success and failure both delete the collecting
 * document, so its number is spent once a submission returns.
 */
#include "qxxsend.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/rpcsettings.h"
#include "gwstrings.h"
#include "gwtools.h"
#include "proto/alpha.h"
#include "proto/logclient.h"
#include "qxxconn.h"

// The caller fills this before a submission. Number and address of one index belong together. At
// 1,024 entries of 31 + 1,216 bytes it takes 1,276,928 bytes, too much to move lightly onto a
// stack.
RecvList recv_list{};

namespace {

// Best effort: the outcome is only logged, because both callers carry on the same way whether or
// not alpha cancelled the job.
void cancel_job(const char* fn, long job) {
    CLIENT* c = gw_a_clnt();
    if (!c) return;
    a_cancel_s_i rq{};
    gw_copy(rq.userid, gw_user, 10);
    rq.faxid = static_cast<int>(job);
    bool_t* r = gw_a_ok(a_cancel_s_1(&rq, c));
    GwLogf(2, "%s: a_cancel_s %ld %s\n", fn, job, r && *r ? "ok" : "not ok");
}

// A step failed: the jobs of the earlier receivers are cancelled and the
// collecting document goes, so that SAP's resend makes no second set.
int fail(const char* fn, const std::vector<long>& jobs, long document,
         std::vector<long>* jobs_out) {
    for (long j : jobs)
        cancel_job(fn, j);
    gw_delpdok(document);
    // The caller gets the numbers on failure too: if receiver 4 fails, the list holds the three
    // cancelled jobs of receivers 1 to 3.
    if (jobs_out) *jobs_out = jobs;
    return 0;
}

// The send record of receiver i as both procedures take it.
template <class Rec> void fill_send_record(Rec& s, int i, long now, short retries, bool over) {
    // A template because the two procedures have separate record types that share these field
    // names. A field set here must exist in both.
    const SendParm& p = SendParmIn;
    s.prio = p.sende_prio;
    s.status = 16;
    gw_copy(s.comment, p.descr, 30);
    s.crezeit = p.creation_time;
    s.sollzeit = over ? static_cast<int>(now + 3600) : p.send_time;
    s.nachtkz = p.night != 0;
    s.sollrepc = retries;
    gw_copy(s.empfnr, recv_list.number[i], 30);
    s.nettype = 1;
}

// One job: its number, or 0 when alpha took none.
long submit_new(long document, int i, long now, short retries, bool over, int sms, int voice) {
    const SendParm& p = SendParmIn;
    a_send_new_i rq{};
    rq.vers = 1;
    a_send_new_i_v1& v = rq.a_send_new_i_u.v1;
    gw_copy(v.userid, gw_user, 10);
    v.poolfaxid = static_cast<int>(document);
    a_s_rec_v1& s = v.s;
    fill_send_record(s, i, now, retries, over);
    // Overrides the fax value 1 set by fill_send_record: sms with voice gives 4, sms alone 6.
    // voice without sms has no effect and stays 1.
    s.nettype = static_cast<short>(sms ? (voice ? 4 : 6) : 1);
    // Seven days (7 x 86,400 seconds), counted from the submission and not from the requested send
    // time.
    s.timeout = static_cast<int>(now + 604800);
    s.ready = 0;
    gw_copy(s.gw_type, "SAP", 10);
    gw_copy(s.mailaddr, p.sender, 80);
    gw_copy(s.alphaid_src, alphahost(), 35);
    gw_copy(s.userid_src, gw_user, 10);
    gw_copy(v.headline, gw_env.headline, 80);
    gw_copy(v.tsi, gw_env.tsi[0] ? gw_env.tsi : p.sender, 30);
    gw_copy(v.cpi, gw_env.cpi[0] ? gw_env.cpi : p.sender, 20);
    gw_copy(v.pincode, gw_env.pincode, 20);
    CLIENT* c = gw_a_clnt();
    a_send_new_o* r = c ? gw_a_ok(a_send_new_1(&rq, c)) : nullptr;
    // No client, a failed call and a non-zero retcode all become 0, which send_jobs takes as "no
    // job" and answers by undoing the whole submission.
    if (!r || r->a_send_new_o_u.v0.retcode != 0) return 0;
    return r->a_send_new_o_u.v0.faxid;
}

// The same through the older procedure of servers up to level 10.
long submit_old(long document, int i, long now, short retries) {
    a_sende_i rq{};
    gw_copy(rq.userid, gw_user, 10);
    rq.poolfaxid = static_cast<int>(document);
    // over is fixed to false, so the job keeps SAP's own send time, and nettype stays at the fax
    // value.
    fill_send_record(rq.s, i, now, retries, false);
    CLIENT* c = gw_a_clnt();
    int* r = c ? gw_a_ok(a_sende_1(&rq, c)) : nullptr;
    return r ? *r : 0;
}

// Both submissions: one job per receiver of SendParmIn and recv_list.
int send_jobs(const char* fn, bool newer, long* document, short* pages, int sms, int voice,
              std::vector<long>* jobs_out) {
    // Read once, so that the jobs of all receivers count their times from the same moment.
    long now = static_cast<long>(time(nullptr));
    short retries = static_cast<short>(gw_env.send_repetitions ? gw_env.send_repetitions : 8);
    GwLogf(4, "%s: max_retries %d \n", fn, retries);
    std::vector<long> jobs;
    // A reference, not a copy: gw_putpage stores SendParmIn itself, so the receiver fields set
    // below have to land there.
    SendParm& p = SendParmIn;
    // kMaxRecips is the last valid index of recv_list. With maxrecips 0 no job is made, the
    // document is deleted and the result is 1.
    for (int i = 1; i <= p.maxrecips && i <= kMaxRecips; ++i) {
        GwLogf(4, "%s: rCount = %d\n", fn, i);
        GwLogf(4, "%s: maxrecips = %d\n", fn, p.maxrecips);
        // An empty number fails the whole submission, including the receivers already served,
        // rather than skipping one entry.
        if (!recv_list.number[i][0]) {
            writef_log(4, 64, "%s: empty_recipient_list", fn);
            GwLogf(1, "%s: empty_recipient_list\n", fn);
            return fail(fn, jobs, *document, jobs_out);
        }
        // The order matters: receiver fields first, then gw_putpage, then the submission. A job
        // made before the page is rewritten would find the previous receiver's parameters on page
        // 1.
        p.receiver_index = i;
        gw_copy(p.receiver_nr, recv_list.number[i], 30);
        gw_copy(p.receiver_addr, recv_list.address[i], 1215);
        if (!gw_putpage(document)) {
            writef_log(3, 64, "%s: gw_putpage not_ok", fn);
            GwLogf(1, "%s: gw_putpage not ok\n", fn);
            return fail(fn, jobs, *document, jobs_out);
        }
        GwLogf(3, "%s: gw_putpage ok\n", fn);
        bool over = false;
        if (newer) {
            GwLogf(4, "%s: %d found, max=%d \n", fn, *pages, gw_env.max_pages);
            // Exactly max_pages is still allowed: with a limit of 50, 50 pages go out and 51 are
            // over.
            over = *pages > gw_env.max_pages;
        }
        long job = newer ? submit_new(*document, i, now, retries, over, sms, voice)
                         : submit_old(*document, i, now, retries);
        if (job == 0) {
            writef_log(4, 2, "%s: a_sende not ok", fn);
            GwLogf(1, "%s: a_sende not ok !\n", fn);
            return fail(fn, jobs, *document, jobs_out);
        }
        GwLogf(2, newer ? "%s: a_send_new ok !\n" : "%s: a_sende ok !\n", fn);
        GwLogf(3, "%s: sende_id %lu\n", fn, static_cast<unsigned long>(job));
        // Recorded before the page-limit branch, so that a job cancelled there is reported to the
        // caller as well.
        jobs.push_back(job);
        if (!over) continue;
        // Over the page limit: the job waits an hour, so it is not in
        // transmission and alpha takes no line report for it; cancelled,
        // it ends at once and its result goes back to SAP.
        cancel_job(fn, job);
        // Leaves the loop as a success: 51 pages against a limit of 50 for five receivers make one
        // cancelled job and the result 1.
        break;
    }
    // Only after the loop, since each pass still writes to the document and submits it.
    gw_delpdok(*document);
    if (jobs_out) *jobs_out = jobs;
    return 1;
}

} // namespace

int gw_send_new_p(long* document, short* pages, int sms, int voice, std::vector<long>* jobs_out) {
    return send_jobs("gw_send_new_p", true, document, pages, sms, voice, jobs_out);
}

int gw_send_p(long* document, short* pages, std::vector<long>* jobs_out) {
    return send_jobs("gw_send_p", false, document, pages, 0, 0, jobs_out);
}

// Children inherit this environment; send_pclfile relies on that to hand over its settings.
extern char** environ;

namespace {

// Runs the program with its arguments, standard input from in when given;
// its exit status, or -1 when it could not be started or did not exit.
int run(const std::vector<std::string>& args, const char* in = nullptr) {
    // The pointers lead into the strings of args, which therefore must stay unchanged until
    // posix_spawn returns. posix_spawn does not search PATH, so args[0] has to be a usable path.
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (in) posix_spawn_file_actions_addopen(&fa, 0, in, O_RDONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    // A signal can interrupt the wait; giving up then would lose the exit status and leave the
    // child unreaped.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string launcher(const char* name) {
    return std::string(gw_env.faxroot) + "/bin/" + name;
}

const char* charset() {
    return gw_env.charset[0] ? gw_env.charset : "english_us.8859";
}

// The pool document the conversion wrote into the filter log, appended.
int read_back(const char* fn, const char* filterlog, long* document, short* pages, short limit) {
    FILE* f = fopen(filterlog, "r");
    if (!f) {
        writef_log(4, 1, "%s: fopen_error %s", fn, filterlog);
        GwLogf(1, "%s: fopen_error %s\n", fn, filterlog);
        GwLogf(1, "%s: %s_aborted\n", fn, fn);
        return 0;
    }
    char word[64] = "";
    unsigned long pool = 0;
    // The log holds a word followed by the pool number; the width 63 leaves room for the
    // terminator in word.
    int got = fscanf(f, "%63s %lu", word, &pool);
    fclose(f);
    if (got != 2) {
        writef_log(4, 1, "%s: fread_error %s", fn, filterlog);
        GwLogf(1, "%s: fread_error %s\n", fn, filterlog);
        return 0;
    }
    GwLogf(3, "%s: fread_ok %s\n", fn, filterlog);
    if (pool == 0) {
        writef_log(4, 1, "%s: poolid_error_qxpr_logfile", fn);
        GwLogf(1, "%s: poolid_error in %s\n", fn, filterlog);
        return 0;
    }
    GwLogf(3, "%s: poolid_ok %lu\n", fn, pool);
    // A log that can't be removed is no reason to drop the document: the pages are appended all
    // the same.
    if (unlink(filterlog) == 0) {
        GwLogf(3, "%s: faxprlog_delete ok\n", fn);
    } else {
        writef_log(3, 1, "%s: faxprlog_delete not ok", fn);
        GwLogf(1, "%s: faxprlog_delete not ok\n", fn);
    }
    GwLogf(2, "%s: append_docs started\n", fn);
    if (!append_dok(static_cast<long>(pool), document, pages, limit)) {
        writef_log(1, 64, "%s: append_docs_aborted", fn);
        GwLogf(1, "%s: append_docs_aborted\n", fn);
        return 0;
    }
    GwLogf(2, "%s: exit_append_docs, %hd pages\n", fn, *pages);
    return 1;
}

} // namespace

int send_asciifile(const char* part, const char* filterlog, long* document, short* pages,
                   short limit) {
    std::string command, form, options;
    int flag = 0;
    // 1 selects the form merge, whose output goes through the PostScript conversion; 0 sends the
    // part itself to the text conversion as standard input.
    int form_merge = check_jetform(part, &command, &form, &options, &flag);
    if (form_merge < 0) return 0; // a form name that names another directory
    // Removes the log of an earlier run. If the conversion wrote nothing, read_back would
    // otherwise take the old pool number for the new one.
    unlink(filterlog);
    int rc;
    if (form_merge == 1) {
        GwLog(4, "send_asciifile: check_ascii_file_for_jetform_ok \n");
        std::string out = gw_workdir() + "/qxps_jfdata";
        std::vector<std::string> merge = {command, form, part};
        // strtok_r cuts options up in place, so the string is used up afterwards. Several blanks
        // in a row produce no empty argument.
        for (char* save = nullptr, *t = strtok_r(options.data(), " ", &save); t;
             t = strtok_r(nullptr, " ", &save))
            merge.push_back(t);
        // Passed as a single argument even when it contains blanks, unlike the options above.
        if (const char* extra = getenv("JF_OPT")) merge.push_back(extra);
        merge.push_back("-z" + out);
        // jfmerge is looked up as configured: JF_CMD, else the search path.
        if (merge[0].find('/') == std::string::npos) {
            std::string found;
            const char* path = getenv("PATH");
            std::string dirs = path ? path : "/usr/bin:/bin";
            // Walks the colon-separated directories. For "/usr/bin:/bin" (13 characters) at goes
            // 0, 9, 14, and 14 ends the loop. Empty entries are skipped, and the first executable
            // hit wins.
            for (size_t at = 0; found.empty() && at <= dirs.size();) {
                size_t end = dirs.find(':', at);
                std::string d = dirs.substr(at, end == std::string::npos ? std::string::npos
                                                                         : end - at);
                if (!d.empty() && access((d + "/" + merge[0]).c_str(), X_OK) == 0)
                    found = d + "/" + merge[0];
                at = end == std::string::npos ? dirs.size() + 1 : end + 1;
            }
            if (!found.empty()) merge[0] = found;
        }
        rc = run(merge);
        if (rc != 0) {
            GwLogf(1, "send_asciifile: jfmerge_system_call_ret_value %d\n", rc);
            return 0;
        }
        GwLogf(4, "send_asciifile: jfmerge_system_call %s\n", merge[0].c_str());
        rc = run({launcher("conv_ps"), "-user", gw_user, "-charset", charset(), "-info",
                  "gateway", "-logfile", filterlog, "-infile", out});
    } else {
        GwLog(1, "send_asciifile: check_ascii_file_for_jetform_failed \n");
        rc = run({launcher("conv_text"), "-user", gw_user, "-charset", charset(), "-info",
                  "gateway", "-logfile", filterlog},
                 part);
    }
    // A bad exit status is only logged; whether a readable pool number stands in the filter log
    // decides the result.
    if (rc != 0) GwLogf(1, "send_asciifile: system_call_ret_value %d\n", rc);
    return read_back("send_asciifile", filterlog, document, pages, limit);
}

int send_psfile(const char* part, const char* filterlog, long* document, short* pages,
                short limit) {
    unlink(filterlog);
    int rc = run({launcher("conv_ps"), "-user", gw_user, "-info", "gateway", "-logfile",
                  filterlog, "-infile", part});
    if (rc != 0) GwLogf(1, "send_psfile: system_call_ret_value %d\n", rc);
    return read_back("send_psfile", filterlog, document, pages, limit);
}

int send_pclfile(const char* part, const char* filterlog, long* document, short* pages,
                 short limit) {
    unlink(filterlog);
    // conv_auto gets the user and the log name from the environment, so both must be set before
    // run. They stay set in the gateway process and are overwritten by the next call.
    setenv("SETUSER", gw_user, 1);
    setenv("LOGFILENAME", filterlog, 1);
    GwLogf(4, "send_pclfile: env_changed_to -> SETUSER=%s\n", gw_user);
    GwLogf(4, "send_pclfile: env_changed_to -> LOGFILENAME=%s\n", filterlog);
    int rc = run({launcher("conv_auto"), "-pcl", "-infile", part});
    if (rc != 0) GwLogf(1, "send_pclfile: system_call_ret_value %d\n", rc);
    // Tested ahead of read_back, which would also fail on a missing log, so that the likely cause
    // can be logged from the exit status.
    if (access(filterlog, F_OK) != 0) {
        write_log(4, 1, "send_pclfile: send_pclfile_aborted");
        GwLog(1, "send_pclfile: send_pclfile_aborted\n");
        GwLog(1, rc == 1 ? "send_pclfile: possible_cause -> no PCL interpreter installed\n"
                         : "send_pclfile: possible_cause -> PCL conversion problem\n");
        return 0;
    }
    return read_back("send_pclfile", filterlog, document, pages, limit);
}
