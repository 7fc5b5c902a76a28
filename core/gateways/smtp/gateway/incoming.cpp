/*
 * Mails the received documents waiting on alpha to their users and then settles each document
 * there. ProcessIncoming takes one window of records from ListIncoming and passes them one at a
 * time to ProcessIncomingDoc, which builds the headers, gets the body from MakeBody and hands the
 * message to SmtpMail. Only after a successful send is the document deleted or unmarked, so an
 * earlier failure leaves it on alpha for a later pass. The window position and the waiting times
 * of refused documents live in unlocked memory between passes, so passes must run one after the
 * other.
 */
#include "incoming.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>

#include "envelope.h"
#include "gwlib/gwconfig.h"
#include "gwlib/gwerror.h"
#include "gwlib/resolver.h"
#include "gwlib/trace.h"
#include "gwlib/utils.h"
#include "mkbody.h"
#include "smtpsend.h"
#include "utils.h"

// ListIncoming chooses its call by this level: above 12 the newer listing, otherwise, and so also
// at the initial 0, the older one.
int GwCompat = 0;

namespace {

// Mailbox and host of an address at its last "@" (no "@": no host).
void split(const std::string& addr, std::string* box, std::string* host) {
    // The last "@" counts, so "a@b@c" gives box "a@b" and host "c".
    size_t at = addr.rfind('@');
    *box = at == std::string::npos ? addr : addr.substr(0, at);
    *host = at == std::string::npos ? "" : addr.substr(at + 1);
}

// An empty name goes in as null, which gives an address without a display name, and an empty host
// leaves the "@" out. The caller owns the returned object and must release it after adding it to a
// list.
InternetAddress* mailbox(const std::string& name, const std::string& box, const std::string& host) {
    std::string addr = host.empty() ? box : box + "@" + host;
    return internet_address_mailbox_new(name.empty() ? nullptr : name.c_str(), addr.c_str());
}

// Last step for a document whose mail has gone out. With remove it is deleted; without, one status
// bit is cleared, which keeps the document on alpha but takes it out of the selection for mailing.
uint32_t delete_or_unmark(long faxid, bool remove) {
    if (remove) {
        a_del_dok_i in{};
        put(in.userid, conf.GwUser);
        in.topf = 1;
        in.faxid = static_cast<int>(faxid);
        in.delentry = 1;
        return AlphaCall("a_del_dok_1", [&](CLIENT* c) { return a_del_dok_1(&in, c) != nullptr; });
    }
    a_exc_status_i in{};
    put(in.userid, conf.GwUser);
    in.topf = 1;
    in.faxid = static_cast<int>(faxid);
    in.statusbit = 6;
    in.flag = 0;
    return AlphaCall("a_exc_status_1", [&](CLIENT* c) { return a_exc_status_1(&in, c) != nullptr; });
}

} // namespace

// Keeps printable ASCII without blanks and without the characters that have a meaning of their own
// in an address. Null gives an empty string. For example "+49 (30) 12..3." becomes "+493012.3".
std::string CleanLocalPart(const char* text) {
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; p++) {
        unsigned char c = *p;
        if (c < 1 || c > 126 || c <= ' ' || strchr("()<>@,;:\\[]\"", c)) continue;
        // A dot may stand only between other characters in an unquoted local part, so one at the
        // start or right after another dot is skipped.
        if (c == '.' && (out.empty() || out.back() == '.')) continue;
        // Tested before the append, so the result has at most 80 characters; skipped ones do not
        // count.
        if (out.size() >= 80) break;
        out += static_cast<char>(c);
    }
    // The loop cannot know which dot will be the last one, so trailing dots go here, also after
    // the cut at 80.
    while (!out.empty() && out.back() == '.')
        out.pop_back();
    return out;
}

// Each run of control bytes turns into one blank, so "A\r\nB" becomes "A B" and a line break in
// the text cannot begin a new header line. The result is valid UTF-8 unless the conversion fails.
std::string CleanHeaderText(const char* text) {
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; p++) {
        if (*p < ' ' || *p == 0x7f) {
            if (!out.empty() && out.back() != ' ') out += ' ';
            continue;
        }
        out += static_cast<char>(*p);
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    // Stations send ISO 8859-1; GMime encodes UTF-8 names by RFC 2047.
    if (!g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr)) {
        // Reached only for bytes that are not valid UTF-8 already; plain ASCII passes the test and
        // stays as it is.
        gchar* u = g_convert(out.data(), static_cast<gssize>(out.size()), "UTF-8", "ISO-8859-1",
                             nullptr, nullptr, nullptr);
        // g_convert returns null on failure, which leaves the text unconverted; g_free accepts
        // null.
        if (u) out = u;
        g_free(u);
    }
    return out;
}

// Builds and sends the mail for one document. Returns 0 once the mail is sent and the document is
// deleted or unmarked; the caller reads the other codes through refusal() to tell a problem of
// this document from a lost connection.
uint32_t ProcessIncomingDoc(const a_e_rec_v1& rec) {
    int net = Status2Net(rec.status);
    const char* netname = Net2Str(net);
    // The sender's reply address.
    o_get_reply_addr_i ri{};
    ri.vers = 0;
    ri.o_get_reply_addr_i_u.v0.nettype = static_cast<short>(net);
    put(ri.o_get_reply_addr_i_u.v0.tsi, rec.absender);
    put(ri.o_get_reply_addr_i_u.v0.userid, conf.GwUser);
    put(ri.o_get_reply_addr_i_u.v0.alphaid, conf.AlphaHost);
    std::string reply;
    bool haveReply = false;
    uint32_t rc = AlphaCall("a_get_reply_addr_1", [&](CLIENT* c) {
        o_get_reply_addr_o* r = a_get_reply_addr_1(&ri, c);
        if (!r) return false;
        // Two outcomes are kept apart: no reply at all fails the document below, while a reply
        // with a nonzero retcode only means that there is no reply address, and the sender's own
        // number is used.
        haveReply = r->retcode == 0;
        if (haveReply) reply = r->rec.o_reply_addr_u.v0.phone;
        return true;
    });
    if (rc) return rc;
    std::string local = CleanLocalPart(haveReply ? reply.c_str() : rec.absender);
    // SG_SAP sets the form of the sender. For number 123 and net name N, 1 gives "N=123", 0 or
    // less gives "123/N", and anything higher leaves "123".
    if (conf.SG_SAP == 1)
        local = std::string(netname) + "=" + local;
    else if (conf.SG_SAP < 1)
        local += std::string("/") + netname;

    GMimeMessage* msg = g_mime_message_new(TRUE);
    EnvelopeAdditions env;
    env.msg_type = netname;
    std::string own = std::string("umgw@") + conf.SG_MYDOM;
    std::string ownName = std::string("Unified messaging gateway at ") + conf.SG_MYDOM;
    InternetAddress* own_addr = internet_address_mailbox_new(ownName.c_str(), own.c_str());
    internet_address_list_add(g_mime_message_get_addresses(msg, GMIME_ADDRESS_TYPE_SENDER), own_addr);
    // The list holds its own reference, so ours is dropped right away; the other addresses below
    // follow the same pattern.
    g_object_unref(own_addr);
    g_mime_object_set_header(GMIME_OBJECT(msg), "Return-Path", ("<" + own + ">").c_str(), nullptr);
    std::string abscomm = CleanHeaderText(rec.abscomm);
    InternetAddress* from = mailbox(abscomm, local, conf.SG_MYDOM);
    internet_address_list_add(g_mime_message_get_addresses(msg, GMIME_ADDRESS_TYPE_FROM), from);
    g_object_unref(from);
    // Each trace call is a write of its own: one for these lines.
    TRACEF(2, "from : %s@%s\next. : %s%s%s%s\n", local.c_str(), conf.SG_MYDOM,
           *conf.SG_GWNRP ? "[" : "", conf.SG_GWNRP, *conf.SG_GWNRP ? "]" : "", rec.lineid);

    // The recipient.
    std::string to;
    // Keeps the default address from its "@" on: "a@b" leaves "@b", ready to be appended. Without
    // an "@" nothing is appended.
    std::string defdom = conf.SG_MADEFU;
    size_t at = defdom.rfind('@');
    defdom = at == std::string::npos ? "" : defdom.substr(at);
    if (conf.SG_SAP == 1) {
        std::string line = CleanLocalPart(rec.lineid);
        // Fax and voice recipients carry the SG_GWNRP prefix in front of the line number; the
        // other nets use the line number alone.
        if (net == NT_FAX || net == NT_VOICE)
            to = std::string(netname) + "=" + CleanLocalPart(conf.SG_GWNRP) + line + defdom;
        else
            to = std::string(netname) + "=" + line + defdom;
    } else {
        char box[1024] = "";
        // A failed lookup does not stop the mail. Whether the extension is unknown or the lookup
        // itself failed, the mail goes to the default address SG_MADEFU; the two cases differ only
        // in the trace.
        uint32_t r = ResGetMailboxFromLineid(rec.lineid, conf.SG_GWNRP, "SMTP", box, sizeof box);
        if (r == GW_NOTFOUND)
            TRACEF(2, "(extension not found)\n");
        else if (r)
            TRACE(0, "ResGetMailboxFromLineid() failed: %s\n", ErrObj(r).GetStr());
        to = r ? conf.SG_MADEFU : box;
    }
    TRACEF(2, "to   : %s\nfaxid: %ld\n", to.c_str(), static_cast<long>(rec.faxid));
    std::string tobox, tohost;
    split(to, &tobox, &tohost);
    InternetAddress* toaddr = mailbox("", tobox, tohost);
    internet_address_list_add(g_mime_message_get_addresses(msg, GMIME_ADDRESS_TYPE_TO), toaddr);
    g_object_unref(toaddr);

    // A comment that is empty after cleaning is replaced by the net name and the sender, by name
    // if there is one, otherwise by number.
    std::string subject = CleanHeaderText(rec.comment);
    if (subject.empty())
        subject = std::string(netname) + " from " +
                  (abscomm.empty() ? CleanHeaderText(rec.absender) : abscomm);
    g_mime_message_set_subject(msg, subject.c_str(), "utf-8");
    // The mail carries the time the document was received, not the time of this pass, so a late
    // retry still shows the right date.
    g_mime_object_set_header(GMIME_OBJECT(msg), "Date", Rfc822Date(rec.empfzeit).c_str(), nullptr);

    // Checked before the body is fetched. An SG_RRTO without "@" ends the document with GW_FAILED,
    // which the caller counts as a refusal, so the document waits for its next try.
    if (*conf.SG_RRTO) {
        std::string rr = conf.SG_RRTO;
        if (rr.find('@') == std::string::npos) {
            TRACE(0, "malformed address for SG_RR (no user@host): %s\n", conf.SG_RRTO);
            TRACE(0, "AddReadReceipt() failed: %s\n", ErrObj(GW_FAILED).GetStr());
            g_object_unref(msg);
            return GW_FAILED;
        }
        env.disp_to = internet_address_list_new();
        // The cleaned strings are temporaries that live until the end of this statement, so their
        // c_str() pointers stay valid during the call.
        InternetAddress* a = internet_address_mailbox_new(
            CleanHeaderText(rec.comment).empty() ? nullptr : CleanHeaderText(rec.comment).c_str(),
            rr.c_str());
        internet_address_list_add(env.disp_to, a);
        g_object_unref(a);
    }

    // Stays true only when the mail stands for the whole document; the two cases below that clear
    // it keep the original on alpha.
    bool remove = true;
    GMimeObject* body = nullptr;
    bool incomplete = false;
    rc = MakeBody(rec.faxid, 1, net, false, nullptr, &body, &incomplete);
    if (!rc && incomplete) {
        // What the mail lacks stays on alpha, out of the selection.
        TRACE(0, "faxid (1,%ld) mailed without all of its pages, document not deleted.\n",
              static_cast<long>(rec.faxid));
        remove = false;
    }
    // A document recorded without pages has nothing to lose: an empty text is mailed in place of
    // the body, and the document is deleted like any other.
    if (rc == GW_NOTFOUND && rec.seiten == 0) {
        GMimeTextPart* t = g_mime_text_part_new_with_subtype("plain");
        g_mime_text_part_set_text(t, "");
        body = GMIME_OBJECT(t);
        rc = 0;
    } else if (rc == GW_NETERROR) {
        // The connection failed, not the document. No error report goes out and nothing changes on
        // alpha, and the caller ends its pass on this code.
        TRACE(0, "MakeBody(1,%ld) failed: %s\n", static_cast<long>(rec.faxid), ErrObj(rc).GetStr());
        g_object_unref(msg);
        return rc;
    } else if (rc) {
        // Any other failure lies with the document, and trying again would not help. The recipient
        // gets a report instead of the body, and the document is kept but leaves the selection, so
        // the report is not repeated in each pass.
        TRACE(0, "Incorrect Incoming Message, MakeBody(1,%ld) failed: %s\n",
              static_cast<long>(rec.faxid), ErrObj(rc).GetStr());
        char text[200];
        snprintf(text, sizeof text,
                 "Incorrect message received.\nKORVALIS message id %ld has not been deleted.",
                 static_cast<long>(rec.faxid));
        GMimeMultipart* mp = g_mime_multipart_new_with_subtype("report");
        g_mime_object_set_content_type_parameter(GMIME_OBJECT(mp), "report-type", "error report");
        GMimeTextPart* t = g_mime_text_part_new_with_subtype("plain");
        g_mime_text_part_set_text(t, CrlfText(text).c_str());
        g_mime_multipart_add(mp, GMIME_OBJECT(t));
        g_object_unref(t);
        body = GMIME_OBJECT(mp);
        TRACE(0,
              "Error Report sent to recipient %s, faxid (1,%ld) dropped from queue, document not "
              "deleted.\n",
              tobox.c_str(), static_cast<long>(rec.faxid));
        remove = false;
        // Cleared so that the report goes out on the same path as a normal mail.
        rc = 0;
    }
    g_mime_message_set_mime_part(msg, body);
    // The message holds its own reference to the body, so releasing the message later frees both.
    g_object_unref(body);
    // Comes after msg_type and disp_to are filled in and before the send, as the additions have to
    // be in the message by then.
    env.Write(GMIME_OBJECT(msg));
    rc = SmtpMail(msg);
    g_object_unref(msg);
    // Must return before the last step: deleting after a failed send would lose the document.
    if (rc) {
        TRACE(0, "SmtpMail() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    return delete_or_unmark(rec.faxid, remove);
}

namespace {

// Received documents whose mail the mail host refused (and the resend to
// the default address too): each stays on alpha and waits before its next
// try, 60 s after the first refusal and twice as long after each further
// one, at most an hour; a delivered mail ends the wait.  The other
// documents go on meanwhile.
struct Refused {
    int tries = 0;
    std::chrono::steady_clock::time_point next;
};
std::map<long, Refused> refused;
constexpr long kFirstPause = 60, kLongestPause = 3600;

// These two codes concern the one document, so the pass goes on with the next. Any other error is
// taken as a lost connection and ends the pass.
bool refusal(uint32_t rc) {
    return rc == GW_FATAL || rc == GW_FAILED;
}

// A document without an entry is free to go. The steady clock keeps the wait independent of
// changes to the system time.
bool waiting(long faxid) {
    auto it = refused.find(faxid);
    return it != refused.end() && std::chrono::steady_clock::now() < it->second.next;
}

void refused_again(long faxid, uint32_t rc) {
    // The first refusal creates the entry with zero tries.
    Refused& r = refused[faxid];
    r.tries++;
    // Tries 1, 2 and 3 give 60, 120 and 240 s; try 6 gives 1920 s, and try 7 would give 3840 s and
    // is held at 3600. Limiting the shift to 6 keeps it from overflowing however many tries
    // follow.
    long pause = std::min(kLongestPause, kFirstPause << std::min(r.tries - 1, 6));
    // The time scale shortens the wait: a scale of 60 turns the first 60 s into 1000 ms.
    auto wait = std::chrono::milliseconds(pause * 1000 / GwTimeScale());
    r.next = std::chrono::steady_clock::now() + wait;
    TRACE(0, "document %ld not mailed (%s), try %d; the next in %.1f s\n", faxid, ErrObj(rc).GetStr(), r.tries,
          static_cast<double>(wait.count()) / 1000);
}

// Where the next listing of received documents starts: past those looked
// at last, back at the first when the listing reached the end.
long next_doc = 1;

} // namespace

// One pass over at most one window of documents. *idle becomes 1 when there is no reason to start
// the next pass at once; the result is the first error met, even if later documents went through.
uint32_t ProcessIncoming(int* loginid, int* idle) {
    bool isNew = false;
    uint32_t rc = CheckNew(1, &isNew);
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
    std::vector<a_e_rec_v1> recs;
    bool gone = false;
    long anz = conf.SG_GWNI > 0 ? conf.SG_GWNI : 1;
    // A second listing is made only when the first began past document 1 and found nothing. With
    // next_doc at 51 and no document from there on, the position goes back to 1 and the start of
    // the in-tray is looked at in the same pass.
    for (int round = 0; round < 2; round++) {
        recs.clear();
        if ((rc = ListIncoming(*loginid, next_doc, anz, &recs, &gone))) return rc;
        if (gone || !recs.empty() || next_doc == 1) break;
        next_doc = 1;
    }
    // The login is renewed and nothing is mailed; the documents have to wait for a pass with the
    // new id.
    if (gone) {
        TRACE(2, "loginid no longer exists\n");
        if ((rc = AlphaLogin(loginid))) TRACE(0, "can not login again.\n");
        return rc;
    }
    // A short window means the end was reached: with anz 5, three records reset the position to 1,
    // while five ending in document 17 move it to 18. This relies on ascending numbers. An empty
    // list is always short, since anz is at least 1, so back() is never called on it.
    next_doc = static_cast<long>(recs.size()) < anz ? 1 : recs.back().faxid + 1L;
    uint32_t first = 0;
    size_t waited = 0;
    for (const a_e_rec_v1& e : recs) {
        if (waiting(e.faxid)) {
            waited++;
            continue;
        }
        time_t now = time(nullptr);
        TRACEF(2, "%sprocessing incoming message..\n", ctime(&now));
        rc = ProcessIncomingDoc(e);
        TRACEF(2, "processing done.\n\n");
        if (refusal(rc)) {
            refused_again(e.faxid, rc);
        } else if (rc == 0) {
            // A success forgets the earlier refusals, so a later one would start again at the
            // shortest pause. Codes that are neither success nor refusal leave the count alone.
            refused.erase(e.faxid);
        }
        if (rc && !first) first = rc;
        // Without alpha or the mail host the others would only wait in turn.
        if (rc && !refusal(rc)) break;
    }
    // Only documents that wait for their next try: nothing to hurry for.
    if (waited == recs.size()) *idle = 1;
    // Also reached when the loop broke off early.
    SmtpClose();
    return first;
}

// Appends to *out without clearing it, so the caller does that. A lost login is reported through
// *gone with a result of 0, as the call itself worked.
uint32_t ListIncoming(int loginid, long pos, long anz, std::vector<a_e_rec_v1>* out, bool* gone) {
    uint32_t rc = 0;
    a_get_eb_i in{};
    in.loginid = loginid;
    in.selection = 4;
    in.pos = static_cast<int>(pos);
    in.anz = static_cast<int>(anz);
    std::vector<a_e_rec_v1>& recs = *out;
    short status = 0;
    *gone = false;
    if (GwCompat > 12) {
        rc = AlphaCall("a_get_e_rec_new_ll_1", [&](CLIENT* c) {
            a_get_e_rec_new_ll_o* r = a_get_e_rec_new_ll_1(&in, c);
            if (!r) return false;
            status = r->retcode;
            // Records of another version are passed over. The rest are copied by value, which has
            // to happen before the reply is freed below.
            for (a_e_rec_new_ll* l = r->list; l; l = l->next)
                if (l->rec.vers == 1) recs.push_back(l->rec.a_e_rec_new_u.v1);
            xdr_free(reinterpret_cast<xdrproc_t>(xdr_a_get_e_rec_new_ll_o), reinterpret_cast<char*>(r));
            return true;
        });
        if (rc) return rc;
        // The newer call reports a lost login in its own status.
        if (status == 15) {
            *gone = true;
        } else if (status) {
            TRACE(0, "a_get_e_rec_new_ll failed : %s\n", ErrObj(AlphaStatus(status)).GetStr());
            return 0;
        }
    } else {
        rc = AlphaCall("a_get_eb_1", [&](CLIENT* c) {
            a_get_e_o* r = a_get_eb_1(&in, c);
            if (!r) return false;
            for (a_e_rec_ll* l = r->list; l; l = l->next) {
                // The older record is carried over field by field into a zeroed one, so the
                // callers see one type whichever call was used.
                a_e_rec_v1 e{};
                e.faxid = l->rec.faxid;
                put(e.userid, l->rec.userid);
                e.status = l->rec.status;
                e.errstat = l->rec.errstat;
                e.seiten = l->rec.seiten;
                put(e.comment, l->rec.comment);
                put(e.absender, l->rec.absender);
                e.empfzeit = l->rec.empfzeit;
                e.dauer = l->rec.dauer;
                put(e.lineid, l->rec.lineid);
                put(e.abscomm, l->rec.abscomm);
                recs.push_back(e);
            }
            xdr_free(reinterpret_cast<xdrproc_t>(xdr_a_get_e_o), reinterpret_cast<char*>(r));
            return true;
        });
        if (rc) return rc;
        // The older reply does not tell an empty in-tray from a lost login, so an empty list costs
        // one more call to find out. A list with records needs no check.
        if (recs.empty()) {
            int lid = loginid;
            bool_t alive = 1;
            rc = AlphaCall("a_check_login_1", [&](CLIENT* c) {
                bool_t* r = a_check_login_1(&lid, c);
                if (r) alive = *r;
                return r != nullptr;
            });
            if (rc) return rc;
            *gone = !alive;
        }
    }
    return 0;
}
