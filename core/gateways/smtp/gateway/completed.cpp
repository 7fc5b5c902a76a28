// The completed pass: the finished send jobs of the gateway user reported
// to the senders of their mails as delivery-status reports (RFC 3464),
// then deleted from alpha.
#include <strings.h>

#include <cstring>
#include <ctime>

#include "envelope.h"
#include "gwlib/gwconfig.h"
#include "gwlib/gwerror.h"
#include "gwlib/trace.h"
#include "gwlib/utils.h"
#include "mkbody.h"
#include "outmail.h"
#include "proto/alpha.h"
#include "smtpsend.h"
#include "utils.h"

namespace {

GMimeMessage* parse_header(const std::string& header) {
    // The parser needs the empty line that ends a header. "Subject: x" gets two line ends,
    // "Subject: x\r\n" only one more.
    std::string text = header;
    if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) text += "\r\n";
    return ParseMessage(text + "\r\n");
}

// Where the report goes: the envelope sender of the source mail (the
// header From for headers stored without the receiver's envelope); false
// for the null path.
bool report_address(GMimeMessage* src, const EnvelopeAdditions& env, std::string* to) {
    if (env.receiver) {
        // An empty list or an empty mailbox stands for the null sender; *to is then left
        // untouched.
        std::vector<MailAddr> l = AddrList(env.env_from);
        if (l.empty() || l[0].box.empty()) return false;
        *to = l[0].Addr();
        return true;
    }
    std::vector<MailAddr> from = AddrHeader(src, GMIME_ADDRESS_TYPE_FROM);
    if (from.empty() || from[0].box.empty()) return false;
    *to = from[0].Addr();
    return true;
}

std::string ctime_text(time_t t) {
    // ctime_r needs 26 bytes and ends its text with a newline, which would break the sentence the
    // time is put into.
    char buf[64];
    ctime_r(&t, buf);
    std::string s = buf;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

// The job's record of a report sent while alpha still keeps the job.
std::string reported_key(long faxid) {
    // Job 4711 gives "report:4711". Has, Add and Drop have to use the same key, or a report would
    // go out again.
    return "report:" + std::to_string(faxid);
}

// Deletes the job; alpha refuses it for a job it counts as still being
// sent (a busy line among them): the report is then recorded as sent, so
// that later passes only try the deletion again.
uint32_t delete_job(long faxid) {
    a_del_dok_i in{};
    put(in.userid, conf.GwUser);
    in.topf = 0;
    in.faxid = static_cast<int>(faxid);
    in.delentry = 1;
    bool_t done = FALSE;
    // The callback answers false when the call brought no result; done then keeps its FALSE and is
    // not consulted, as a failed call returns first.
    uint32_t rc = AlphaCall("a_del_dok_1", [&](CLIENT* c) {
        bool_t* r = a_del_dok_1(&in, c);
        if (r) done = *r;
        return r != nullptr;
    });
    if (rc) return rc;
    // Once the job is gone its record serves no purpose and is dropped.
    if (done) {
        SubmittedLog::Drop(reported_key(faxid));
    } else {
        TRACE(1, "job %ld not deleted by alpha, kept as reported\n", faxid);
        // Each later pass comes here again while alpha refuses, so the entry is added only if it
        // is not there yet.
        if (!SubmittedLog::Has(reported_key(faxid), "sent")) SubmittedLog::Add(reported_key(faxid), "sent");
    }
    // A refusal counts as success too: the report is out, and the caller need not list the job as
    // kept.
    return 0;
}

uint32_t ProcessReport(const a_s_rec_v1& rec) {
    int net = Status2Net(rec.status);
    // An errstat of 5 is the one value treated as delivered; the short form exists for that case
    // only.
    bool nondelivery = rec.errstat != 5;
    bool shortform = conf.SG_DRASMSG != 0 && rec.errstat == 5;
    // A job without istzeit is reported with its crezeit.
    time_t t = rec.istzeit ? rec.istzeit : rec.crezeit;
    std::string fax;
    if (conf.SG_SAP == 1)
        fax = std::string(Net2Str(net)) + "=" + rec.empfnr;
    else
        fax = std::string(rec.empfnr) + "/" + Net2Str(net);
    // The options are appended to the address: number 123 at night with res 1 ends in
    // "/night/fine" before the "@" and the domain.
    if (rec.nachtkz) fax += "/night";
    if (rec.res == 1) fax += "/fine";
    if (rec.res == 2) fax += "/normal";
    std::string faxmail = fax + "@" + conf.SG_MYDOM;

    // Tested before the header is fetched: a job already reported only has its deletion tried
    // again.
    if (SubmittedLog::Has(reported_key(rec.faxid), "sent")) return delete_job(rec.faxid);
    std::vector<char> hdr(32768);
    uint32_t rc = Doc2Hdr(rec.faxid, hdr.data(), hdr.size());
    if (rc) {
        TRACE(0, "Doc2Hdr() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    std::string header = hdr.data();
    // An empty or unreadable header leaves src null. No report can be made then, but rc stays 0
    // and the job is still deleted below.
    GMimeMessage* src = header.empty() ? nullptr : parse_header(header);
    EnvelopeAdditions env;
    if (src) {
        env.Read(GMIME_OBJECT(src));
        env.ReadEnvelope(header);
    }
    std::string to;
    // The first three branches end without a report and with rc 0, so the job is deleted. The
    // order matters: report_address needs src, and it fills in the address the last branch sends
    // to.
    if (!src) {
        TRACE(1, "malformed header.\n");
    } else if (!ReportWanted(env, nondelivery)) {
        TRACE(3, "report not wanted.\n");
    } else if (!report_address(src, env, &to)) {
        TRACE(2, "no report to the null sender.\n");
    } else {
        bool cover = env.cover_id.has_value();
        const char* subj = g_mime_message_get_subject(src);
        // Subject and From are read now, since src is altered further down when it is put into the
        // report.
        std::string subject = OneLine(subj ? subj : "");
        std::vector<MailAddr> from = AddrHeader(src, GMIME_ADDRESS_TYPE_FROM);
        TRACEF(2, "%s report\n", nondelivery ? "non delivery" : "delivery");
        TRACEF(2, "org. from: %s\n", from.empty() ? "" : from[0].Addr().c_str());
        TRACEF(2, "org. to  : %s\n", faxmail.c_str());
        TRACEF(2, "faxid    : %ld\n", static_cast<long>(rec.faxid));

        GMimeMessage* m = g_mime_message_new(TRUE);
        SetOwnSender(m);
        g_mime_message_set_subject(m, ((nondelivery ? "Undeliverable: " : "Delivered: ") + subject).c_str(),
                                   "utf-8");
        InternetAddress* dest = internet_address_mailbox_new(nullptr, to.c_str());
        internet_address_list_add(g_mime_message_get_addresses(m, GMIME_ADDRESS_TYPE_TO), dest);
        // The list holds its own reference to the address, so ours is given up; the same goes for
        // the other GMime objects handed over below.
        g_object_unref(dest);

        std::string text = std::string("The included message was ") +
                           (nondelivery ? "not delivered to " : "delivered to ") + faxmail + " on " +
                           ctime_text(t);
        if (nondelivery) {
            text += std::string("\r\nStatus:") + Errstat2Str(rec.errstat);
            if (rec.error_string[0]) text += std::string(" (") + OneLine(rec.error_string) + ")";
            text += "\r\n";
        }
        GMimeObject* body = nullptr;
        // A delivered job in short form gets the document with the sentence as its body, without
        // the machine-readable parts.
        if (shortform) {
            if ((rc = MakeBody(rec.faxid, 0, net, cover, text.c_str(), &body)))
                TRACE(0, "MakeBody() failed: %s\n", ErrObj(rc).GetStr());
        } else {
            // The parts follow the order of a multipart/report: the text for people, the delivery
            // status for programs, then the returned mail or its header.
            GMimeMultipart* report = NewReport(text);
            std::string diagnostic = std::string(" ") + Errstat2Str(rec.errstat);
            // A line break followed by a space folds a header field, so the error text stays part
            // of the diagnostic.
            if (rec.error_string[0]) diagnostic += "\r\n " + OneLine(rec.error_string);
            AddTextPart(report, "message", "delivery-status",
                        DsnHead(env) + DsnRecipient(faxmail, !nondelivery, diagnostic, Rfc822Date(t)));
            // Only an explicit HDRS in the sender's request, in upper or lower case, limits the
            // return to the header; without one the whole document goes back.
            bool headersOnly = env.dsn_ret && strcasecmp(env.dsn_ret->c_str(), "HDRS") == 0;
            if (headersOnly) {
                AddTextPart(report, "text", "rfc822-headers", header);
            } else {
                GMimeObject* docbody = nullptr;
                if ((rc = MakeBody(rec.faxid, 0, net, cover, nullptr, &docbody))) {
                    TRACE(0, "MakeBody() failed: %s\n", ErrObj(rc).GetStr());
                } else {
                    // The source mail is rebuilt for the return: its To list shrinks to the one
                    // recipient this job stands for, and its body is replaced by the document as
                    // alpha holds it.
                    InternetAddressList* l = g_mime_message_get_addresses(src, GMIME_ADDRESS_TYPE_TO);
                    internet_address_list_clear(l);
                    InternetAddress* fa = internet_address_mailbox_new(nullptr, faxmail.c_str());
                    internet_address_list_add(l, fa);
                    g_object_unref(fa);
                    g_mime_message_set_mime_part(src, docbody);
                    g_object_unref(docbody);
                    GMimeMessagePart* mp = g_mime_message_part_new_with_message("rfc822", src);
                    g_mime_multipart_add(report, GMIME_OBJECT(mp));
                    g_object_unref(mp);
                }
            }
            body = GMIME_OBJECT(report);
            // A report that lacks its last part is not sent. With rc set, the block below is
            // skipped and the job stays.
            if (rc) {
                g_object_unref(report);
                body = nullptr;
            }
        }
        if (!rc) {
            g_mime_message_set_mime_part(m, body);
            g_object_unref(body);
            // A report never returns to anyone: the null reverse path.
            if ((rc = SmtpMail(m, ""))) TRACE(0, "SmtpMail() failed: %s\n", ErrObj(rc).GetStr());
        }
        g_object_unref(m);
    }
    if (src) g_object_unref(src);
    // Deletion comes last and only with rc 0, so a job whose report could not be built or sent is
    // still there for a later pass.
    if (!rc) rc = delete_job(rec.faxid);
    return rc;
}

} // namespace

// The setting 2 or a return receipt asks for all reports, the setting 1 for those of failures.
// Otherwise the first character of dsn_notify decides: "1" brings failures only, "2" both kinds,
// "0" or no value neither.
int ReportWanted(const EnvelopeAdditions& env, bool nondelivery) {
    if (conf.SG_GWFDR == 2 || env.return_receipt) return 1;
    const char* n = env.dsn_notify ? env.dsn_notify->c_str() : "";
    if (nondelivery) return conf.SG_GWFDR == 1 || (*n >= '1') ? 1 : 0;
    return *n == '2' ? 1 : 0;
}

namespace {

// Where the next listing of finished jobs starts: past the jobs looked at
// last, back at the first when the listing reached the end.  A job kept for
// a later pass thus never holds up those behind it.
long next_job = 1;

} // namespace

uint32_t ProcessCompleted(int* loginid, int* idle) {
    bool isNew = false;
    // A cheap question first: the listing is fetched only if alpha has something new.
    uint32_t rc = CheckNew(0, &isNew);
    if (rc) {
        TRACE(0, "CheckNew() failed: %s\n", ErrObj(rc).GetStr());
        *idle = 1;
        return rc;
    }
    if (!isNew) {
        *idle = 1;
        return 0;
    }
    *idle = 0;
    bool relogged = false;
    // Two things can cost a round, a new login and a return to the first job, and each happens at
    // most once. Three rounds therefore suffice for both and the listing itself.
    for (int round = 0; round < 3; round++) {
        a_get_s_rec_new_ll_i in{};
        in.vers = 1;
        a_get_s_rec_new_ll_i_v1& v = in.a_get_s_rec_new_ll_i_u.v1;
        v.loginid = *loginid;
        v.selection = 4;
        v.pos = static_cast<int>(next_job);
        // Always above 0, so an empty listing counts as short below and recs.back() is not
        // reached.
        v.anz = conf.SG_GWNR > 0 ? conf.SG_GWNR : 10;
        short status = 0;
        std::vector<a_s_rec_v1> recs;
        rc = AlphaCall("a_get_s_rec_new_ll_1", [&](CLIENT* c) {
            a_get_s_rec_new_ll_o* r = a_get_s_rec_new_ll_1(&in, c);
            if (!r) return false;
            status = r->retcode;
            for (a_s_rec_new_ll* e = r->list; e && status == 0; e = e->next)
                if (e->rec.vers == 1) recs.push_back(e->rec.a_s_rec_new_u.v1);
            // Releases the list inside the reply, so status and records have to be taken before
            // it.
            xdr_free(reinterpret_cast<xdrproc_t>(xdr_a_get_s_rec_new_ll_o), reinterpret_cast<char*>(r));
            return true;
        });
        if (rc) return rc;
        // A status of 15 is met with one new login, which renews *loginid for the caller as well.
        // A second 15 is handled like any other status.
        if (status == 15 && !relogged) {
            relogged = true;
            if ((rc = AlphaLogin(loginid))) {
                TRACE(0, "can not login again.\n");
                return rc;
            }
            continue;
        }
        if (status) {
            TRACE(0, "a_get_s_rec_new_ll failed : %s\n", ErrObj(AlphaStatus(status)).GetStr());
            return 0;
        }
        // Nothing behind the position reached: start over at the first job within the same pass.
        if (recs.empty() && next_job > 1) {
            next_job = 1;
            continue;
        }
        // A listing shorter than requested has reached the end. With 10 requested, 7 records set
        // the position back to 1, while 10 records ending at job 120 set it to 121.
        next_job = static_cast<long>(recs.size()) < v.anz ? 1 : recs.back().faxid + 1L;
        TRACE(2, "%zu finished jobs\n", recs.size());
        // A job that cannot be reported stays for a later pass; the others
        // go on, unless alpha itself is gone.
        uint32_t first = 0;
        size_t kept = 0;
        for (const a_s_rec_v1& r : recs) {
            time_t now = time(nullptr);
            TRACEF(2, "%s", ctime(&now));
            TRACEF(2, "processing report..\n");
            rc = ProcessReport(r);
            TRACEF(2, "processing done.\n\n");
            // With alpha out of reach the remaining jobs would fail alike, so the pass ends here.
            if (rc == GW_NETERROR) return rc;
            if (rc) {
                TRACE(0, "job %ld kept: %s\n", static_cast<long>(r.faxid), ErrObj(rc).GetStr());
                // The caller gets the first error, though the jobs after it are still processed.
                if (!first) first = rc;
                kept++;
            }
        }
        // Only jobs that wait for a later pass: nothing to hurry for.
        if (kept == recs.size()) *idle = 1;
        return first;
    }
    return 0;
}
