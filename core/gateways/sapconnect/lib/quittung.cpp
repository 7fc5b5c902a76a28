/*
 * Reports the outcome of one sent job to SAP per call. cll_sx_object_status_receive has Quittung
 * log in and check the bookings, get_sende_record then loads the first booked send record into
 * SendParmOut, and the result is packed into the RFC structures and tables and handed over. The
 * entry leaves the bookings once SAP has accepted the report or refused it for good; after other
 * errors it stays for a later pass. pending_account and pending_alog carry the accounting from the
 * fetch to that moment.
 */
#include "quittung.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "account.h"
#include "base/timetext.h"
#include "empfang.h"
#include "gwtools.h"
#include "proto/alpha.h"
#include "proto/logclient.h"
#include "qxxconn.h"
#include "rfccall.h"
#include "sapstruct.h"
#include "sendparm.h"

namespace {

// The accounting line of the entry in hand; written once, as the entry
// leaves the bookings, so that a report that fails and goes again in the
// next pass does not count twice.
std::string pending_account;
// The job number for the alpha log, set by get_sende_record; 0 means there is nothing to log.
long pending_alog = 0;

// The entry leaves the bookings: its accounting line and alpha log.
void account_once() {
    // Clearing both pending values after use keeps this job's accounting from being written again
    // for the next one.
    append_account(pending_account);
    pending_account.clear();
    int ok = 0;
    std::string name, format;
    short days = 0;
    if (pending_alog && check_alphalog_entry(&ok, &name, &format, &days)) {
        if (write_alog_file(pending_alog, name, format, days)) {
            write_log(1, 64, "get_sende_record: write_alpha_logfile_ok");
            GwLog(3, "get_sende_record: write_alpha_logfile_ok\n");
        } else {
            write_log(4, 64, "get_sende_record: write_alpha_logfile_failed");
            GwLog(1, "get_sende_record: write_alpha_logfile_failed\n");
        }
    }
    pending_alog = 0;
}

} // namespace

// Gives the CODE field of the receiver row. Values not listed, 0 among them, become 702.
const char* status_code(int errstat) {
    switch (errstat) {
    case 3: return "810";
    case 4: return "811";
    case 5: return "701";
    case 6:
    case 8: return "809";
    case 7:
    case 9:
    case 10: return "812";
    default: return "702";
    }
}

int Quittung(long* number, char* status_text) {
    long id = qx_login();
    int booked = gw_booked("Quittung", 0);
    // Passes on the answer of gw_booked when it is not 1. The caller takes exactly 1 as a loaded
    // record, so any other value ends in "no more status".
    if (booked != 1) return booked;
    return get_sende_record(number, id, status_text) == 1 ? 1 : 0;
}

int get_sende_record(long* number, long loginid, char* status_text) {
    status_text[0] = '\0';
    CLIENT* c = gw_a_clnt();
    a_get_sb_i rq{};
    rq.loginid = static_cast<int>(loginid);
    // The boundary differs from the one for the accounting below: level 10 already uses selection
    // 4 here but still goes through gw_account.
    rq.selection = static_cast<short>(gw_env.compat_level < 10 ? 1 : 4);
    // Asks for one record, the first. The next job gets its turn when this one has left the
    // bookings.
    rq.pos = 1;
    rq.anz = 1;
    a_get_s_o* r = c ? gw_a_ok(a_get_sb_1(&rq, c)) : nullptr;
    if (!r || r->count < 1 || !r->list) {
        GwLog(1, "get_sende_record: a_bif ok, a_get_s not ok\n");
        write_log(4, 2, "get_sende_record: a_bif ok, a_get_s not ok\n");
        if (r)
            clnt_freeres(c, reinterpret_cast<xdrproc_t>(xdr_a_get_s_o), reinterpret_cast<char*>(r));
        return 0;
    }
    GwLog(2, "get_sende_record: a_get_s ok\n");
    // Copied out because the next call frees the reply together with the list the record lies in.
    a_s_rec s = r->list->rec;
    clnt_freeres(c, reinterpret_cast<xdrproc_t>(xdr_a_get_s_o), reinterpret_cast<char*>(r));
    *number = s.faxid;
    if (!gw_getpage(s.faxid)) {
        // Not a job of the SAP gateway: nothing to report.
        write_log(4, 64, "get_sende_record: gw_getpage not ok");
        GwLog(1, "get_sende_record: gw_getpage not ok\n");
        // Without this the foreign entry would stay first in the bookings and be fetched again in
        // the next pass, holding up the jobs behind it.
        gw_unbook(s.faxid, 0);
        writef_log(4, 64, "get_sende_record: bif_of_doc_id_deleted %d", s.faxid);
        GwLogf(1, "get_sende_record: bif_of_doc_id_deleted %ld \n", static_cast<long>(s.faxid));
        return 0;
    }
    GwLog(3, "get_sende_record: gw_getpage ok\n");
    if (gw_env.compat_level <= 10)
        gw_account(s, status_text, &pending_account);
    else
        gw_account_new(s.faxid, status_text, &pending_account);
    // Only noted here. The accounting is written by account_once when SAP's answer is known.
    pending_alog = s.faxid;
    SendParmOut.sende_prio = s.prio;
    SendParmOut.errstat = s.errstat;
    SendParmOut.repetitions = s.istrepc;
    SendParmOut.send_time = s.istzeit;
    SendParmOut.job = s.faxid;
    return 1;
}

int cll_sx_object_status_receive(RFC_HANDLE h, int* more) {
    using namespace sap;
    long number = 0;
    char status_text[256] = "";
    // Drops what a failed report of an earlier pass left behind; that entry is still booked and
    // its accounting line is built anew when it is fetched again.
    pending_account.clear();
    pending_alog = 0;
    int found = Quittung(&number, status_text);
    *more = found == 1;
    // *more separates the two cases that return 0: no status waiting leaves it 0, a delivered
    // status leaves it 1. It is also 1 when a later step fails.
    if (found != 1) {
        GwLog(4, "cll_sx_object_status_receive: no_more_status_found \n");
        GwLog(4, "cll_sx_object_status_receive: end_of_quittung \n");
        return 0;
    }
    const SendParm& p = SendParmOut;
    SapTables t{};
    if (!create_tables(t)) {
        rfc_error_text("ItCreate");
        return 2;
    }
    char zt[ZEIT_LEN + 4], sdate[9], stime[7], edate[9], etime[7];
    // Splits the time text into date and time, eight and six characters, each with room for the
    // terminator.
    subst_qxx_date(ZeitString(p.send_time, zt), sdate, stime);
    GwLogf(4, "cll_sx_object_status_receive: sendtime %s \n", stime);
    GwLogf(4, "cll_sx_object_status_receive: senddate %s \n", sdate);
    // 1209600 seconds are 14 days (14 * 86400), so the status document expires two weeks from now.
    subst_qxx_date(ZeitString(static_cast<long>(time(nullptr)) + 1209600, zt), edate, etime);
    if (gw_verbose) printf("      exporting\n");
    char dd[kStructures[DOCCHG].length], ri[kStructures[RECINF].length],
        sd[kStructures[SYSDAT].length];
    clear(dd, DOCCHG);
    clear(ri, RECINF);
    clear(sd, SYSDAT);
    // The field holds one digit: priority 3 becomes "3", while 12 or a negative value becomes "9".
    char prio[2] = {static_cast<char>(p.sende_prio >= 0 && p.sende_prio <= 9 ? '0' + p.sende_prio
                                                                              : '9'),
                    '\0'};
    fill(dd, DOCCHG, "OBJ_NAME", "STATUS");
    fill(dd, DOCCHG, "OBJ_DESCR", p.descr);
    fill(dd, DOCCHG, "OBJ_LANGU", "E");
    fill(dd, DOCCHG, "OBJ_EXPDAT", edate);
    fill(dd, DOCCHG, "SENSITIVTY", "O");
    fill(dd, DOCCHG, "OBJ_PRIO", prio);
    fill(dd, DOCCHG, "EXPIRY_DAT", "00000000");
    fill(dd, DOCCHG, "DOC_SIZE", "255");
    fill(dd, DOCCHG, "STA_TIME", "000000");
    fill(dd, DOCCHG, "STA_DATE", sdate);
    fill(dd, DOCCHG, "END_TIME", "000000");
    fill(dd, DOCCHG, "END_DATE", "00000000");
    std::string job = std::to_string(p.job);
    fill(ri, RECINF, "COMM_ID", job);
    fill(ri, RECINF, "SENDER", p.sender);
    fill(ri, RECINF, "ADR_TYPE", "FAX");
    fill(ri, RECINF, "REPLY_TO", p.comm_id);
    fill(ri, RECINF, "SEND_DATE", sdate);
    fill(ri, RECINF, "CREAT_DATE", sdate);
    fill(ri, RECINF, "SEND_TIME", stime);
    fill(ri, RECINF, "CREAT_TIME", stime);
    fill(ri, RECINF, "SND_VINAME", "Dal-Ver-Ko");
    fill(sd, SYSDAT, "VERSION", p.version);

    const char* failed = nullptr;
    const char* exception_of = "ERR_INTERNAL";
    char* txt = static_cast<char*>(ItAppLine(t.contents_txt));
    if (!txt) failed = "CONTENTS_TXT";
    // The first table that fails is remembered and the remaining appends are skipped, so the error
    // text names the true cause.
    for (auto [table, name] : {std::pair{t.object_header, "OBJECT_HEADER"},
                               {t.object_para, "OBJECT_PARA"},
                               {t.object_parb, "OBJECT_PARB"}})
        if (!failed && !ItAppLine(table)) failed = name;
    char* pl = failed ? nullptr : static_cast<char*>(ItAppLine(t.packing_list));
    // The comma keeps both assignments under the one if. exception_of is used for the log line
    // only.
    if (!failed && !pl) failed = "PACKING_LIST", exception_of = "ERR_PAC_NOT_SPECIFIED";
    char* rc = failed ? nullptr : static_cast<char*>(ItAppLine(t.receivers));
    if (!failed && !rc) failed = "RECEIVERS", exception_of = "ERR_REC_NOT_SPECIFIED";
    if (failed) {
        char what[64];
        snprintf(what, sizeof what, "ItAppLine %s", failed);
        rfc_error_text(what);
        GwLogf(1, "cll_sx_object_status_receive: %s raised\n", exception_of);
        // From create_tables on, each way out has to release the tables; this one and the end of
        // the function do so.
        delete_tables(t);
        return 2;
    }
    clear(txt, LISTTXT);
    fill(txt, LISTTXT, "LINE", "Return Status");
    clear(pl, PCKLST);
    // The packing list describes a document without header lines whose body is the single
    // CONTENTS_TXT row added above, counted from 1.
    fill(pl, PCKLST, "HEAD_START", "0");
    fill(pl, PCKLST, "HEAD_NUM", "0");
    fill(pl, PCKLST, "BODY_START", "1");
    fill(pl, PCKLST, "BODY_NUM", "1");
    fill(pl, PCKLST, "DOC_TYPE", "RAW");
    fill(pl, PCKLST, "OBJ_NAME", "STATUS");
    fill(pl, PCKLST, "OBJ_DESCR", p.descr);
    fill(pl, PCKLST, "OBJ_LANGU", "E");
    fill(pl, PCKLST, "DOC_SIZE", "255");
    clear(rc, EXTREC);
    fill(rc, EXTREC, "RECEIVER", p.receiver_addr);
    fill(rc, EXTREC, "ADR_TYP", "FAX");
    fill(rc, EXTREC, "TO_DO_GRP", "0");
    // Just the first three digits fit the purpose here: job 12345 gives "123". The full number
    // travels in COMM_ID.
    fill(rc, EXTREC, "LFDNR", job.substr(0, 3));
    fill(rc, EXTREC, "REC_DATE", "00000000");
    fill(rc, EXTREC, "VISNAME", "Dal-Ver-Ko");
    fill(rc, EXTREC, "PROCTIME", stime);
    fill(rc, EXTREC, "PROCDATE", sdate);
    GwLogf(3, "cll_sx_object_status_receive: send_errstat %d\n", p.errstat);
    std::string label, text;
    // The text filled in by the accounting is preferred. When it is empty the error status is
    // translated instead, and the label tells the reader which of the two is shown.
    if (status_text[0]) {
        label = "CAPI transmission status:";
        text = status_text;
    } else {
        label = "original transmission status:";
        text = gw_translerrstat(p.errstat);
    }
    fill(rc, EXTREC, "MSGV1", p.receiver_nr);
    fill(rc, EXTREC, "MSGV3", label);
    fill(rc, EXTREC, "MSGV4", text);
    fill(rc, EXTREC, "CODE", status_code(p.errstat));
    // The number of repetitions is reported for status 3 alone: with 5 repetitions the row carries
    // CODE 810 and MSGV2 "5".
    if (p.errstat == 3) fill(rc, EXTREC, "MSGV2", std::to_string(p.repetitions));
    GwLogf(4, "cll_sx_object_status_receive: RECEIVERS %s\n", p.receiver_addr);
    GwLogf(4, "cll_sx_object_status_receive: LFDNR %lu\n", static_cast<unsigned long>(p.job));
    GwLogf(4, "cll_sx_object_status_receive: MSGV4 %s\n", text.c_str());

    if (gw_verbose) printf("    Calling...\n");
    char exception[130] = "";
    int result = sx_object_status_receive(h, dd, ri, sd, t, exception);
    GwLog(3, "cll_sx_object_status_receive: sx_object_status_receive called\n");
    if (result == RFC_OK) {
        GwLog(2, "cll_sx_object_status_receive: sx_object_status_receive successful\n");
        // Done after SAP has accepted the report and not before, since a failed report is sent
        // again and would otherwise be counted twice.
        account_once();
        del_stat_doc(&number);
        GwLog(4, "cll_sx_object_status_receive: status_found \n");
        GwLogf(4, "cll_sx_object_status_receive: return value %d \n", result);
    } else {
        rfc_report_result("cll_sx_object_status_receive", result, exception);
    }
    // These two exceptions are treated as final: the entry is accounted for and unbooked, because
    // sending it again would meet the same refusal. After any other error the booking stays. The
    // exception is still returned to the caller.
    if (result == RFC_EXCEPTION &&
        (!strcmp(exception, "ERR_ORIG_NOT_FOUND") || !strcmp(exception, "ERR_INVALID_SYSTEM"))) {
        account_once();
        gw_unbook(number, 0);
        GwLog(1, "cll_sx_object_status_receive: status_not_delivered\n");
    }
    GwLog(4, "cll_sx_object_status_receive: end_of_quittung \n");
    delete_tables(t);
    return result;
}
