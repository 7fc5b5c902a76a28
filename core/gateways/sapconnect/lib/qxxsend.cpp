#include "qxxsend.h"

#include <cstring>
#include <ctime>
#include <vector>

#include "base/rpcsettings.h"
#include "gwtools.h"
#include "proto/alpha.h"
#include "proto/logclient.h"
#include "qxxconn.h"

RecvList recv_list{};

namespace {

void cancel_job(long job) {
    CLIENT* c = gw_a_clnt();
    if (!c) return;
    a_cancel_s_i rq{};
    gw_copy(rq.userid, gw_user, 10);
    rq.faxid = static_cast<int>(job);
    bool_t* r = gw_a_ok(a_cancel_s_1(&rq, c));
    GwLogf(2, "gw_send_new_p: a_cancel_s %ld %s\n", job, r && *r ? "ok" : "not ok");
}

// A step failed: the jobs of the earlier receivers are cancelled and the
// collecting document goes, so that SAP's resend makes no second set.
int fail(const std::vector<long>& jobs, long document, std::vector<long>* jobs_out) {
    for (long j : jobs)
        cancel_job(j);
    gw_delpdok(document);
    if (jobs_out) *jobs_out = jobs;
    return 0;
}

} // namespace

int gw_send_new_p(long* document, short* pages, int sms, int voice, std::vector<long>* jobs_out) {
    long now = static_cast<long>(time(nullptr));
    short retries = static_cast<short>(gw_env.send_repetitions ? gw_env.send_repetitions : 8);
    GwLogf(4, "gw_send_new_p: max_retries %d \n", retries);
    std::vector<long> jobs;
    SendParm& p = SendParmIn;
    for (int i = 1; i <= p.maxrecips && i <= kMaxRecips; ++i) {
        GwLogf(4, "gw_send_new_p: rCount = %d\n", i);
        GwLogf(4, "gw_send_new_p: maxrecips = %d\n", p.maxrecips);
        if (!recv_list.number[i][0]) {
            write_log(4, 64, "gw_send_new_p: empty_recipient_list");
            GwLog(1, "gw_send_new_p: empty_recipient_list\n");
            return fail(jobs, *document, jobs_out);
        }
        p.receiver_index = i;
        gw_copy(p.receiver_nr, recv_list.number[i], 30);
        gw_copy(p.receiver_addr, recv_list.address[i], 1215);
        if (!gw_putpage(document)) {
            write_log(3, 64, "gw_send_new_p: gw_putpage not_ok");
            GwLog(1, "gw_send_new_p: gw_putpage not ok\n");
            return fail(jobs, *document, jobs_out);
        }
        GwLog(3, "gw_send_new_p: gw_putpage ok\n");
        a_send_new_i rq{};
        rq.vers = 1;
        a_send_new_i_v1& v = rq.a_send_new_i_u.v1;
        gw_copy(v.userid, gw_user, 10);
        v.poolfaxid = static_cast<int>(*document);
        a_s_rec_v1& s = v.s;
        s.prio = p.sende_prio;
        s.status = 16;
        gw_copy(s.comment, p.descr, 30);
        s.crezeit = p.creation_time;
        GwLogf(4, "gw_send_new_p: %d gefunden, max=%d \n", *pages, gw_env.max_pages);
        bool over = *pages > gw_env.max_pages;
        s.sollzeit = over ? static_cast<int>(now + 3600) : p.send_time;
        s.nachtkz = p.night != 0;
        s.sollrepc = retries;
        gw_copy(s.empfnr, recv_list.number[i], 30);
        s.nettype = static_cast<short>(sms ? (voice ? 4 : 6) : 1);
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
        if (!r || r->a_send_new_o_u.v0.retcode != 0) {
            write_log(4, 2, "gw_send_new_p: a_sende not ok");
            GwLog(1, "gw_send_new_p: a_sende not ok !\n");
            return fail(jobs, *document, jobs_out);
        }
        long job = r->a_send_new_o_u.v0.faxid;
        GwLog(2, "gw_send_new_p: a_send_new ok !\n");
        GwLogf(3, "gw_send_new_p: sende_id %lu\n", static_cast<unsigned long>(job));
        jobs.push_back(job);
        if (!over) continue;
        // Over the page limit: the job waits an hour, so it is not in
        // transmission and alpha takes no line report for it; cancelled,
        // it ends at once and its result goes back to SAP.
        cancel_job(job);
        break;
    }
    gw_delpdok(*document);
    if (jobs_out) *jobs_out = jobs;
    return 1;
}
