// The mails the outgoing pass writes back: non-delivery reports, the
// routes of administrator mail, of encapsulated addresses and of mail
// with a forged sender, and the live report of a submitted job.
#include <cstring>
#include <ctime>

#include "envelope.h"
#include "gwlib/gwconfig.h"
#include "gwlib/gwerror.h"
#include "gwlib/livekey.h"
#include "gwlib/trace.h"
#include "outmail.h"
#include "smtpsend.h"
#include "utils.h"

namespace {

// An empty name becomes null, so the mailbox has no display name. The caller owns the returned
// reference and drops it after adding the mailbox to a list, which takes its own.
InternetAddress* mailbox(const MailAddr& a) {
    return internet_address_mailbox_new(a.name.empty() ? nullptr : a.name.c_str(), a.Addr().c_str());
}

// Splits the configured default address at its last '@', so "a@b@c" gives box "a@b" and host "c".
// Without an '@' it traces and returns false with out untouched; callers then give up, as there is
// nobody left to write to.
bool defadr(MailAddr* out) {
    std::string d = conf.SG_MADEFU;
    size_t at = d.rfind('@');
    if (at == std::string::npos) {
        TRACE(0, "defadr() failed: %s\n", ErrObj(GW_FAILED).GetStr());
        return false;
    }
    out->box = d.substr(0, at);
    out->host = d.substr(at + 1);
    return true;
}

// The new part belongs to the caller, who unrefs it once it is hung into a message or multipart.
GMimeObject* text_part(const std::string& text) {
    GMimeTextPart* t = g_mime_text_part_new_with_subtype("plain");
    g_mime_text_part_set_text(t, text.c_str());
    g_mime_part_set_content_encoding(GMIME_PART(t), GMIME_CONTENT_ENCODING_8BIT);
    return GMIME_OBJECT(t);
}

// Whether the mail receiver recorded the null reverse path as the mail's
// envelope sender.
bool null_sender(const OutMail& mail) {
    EnvelopeAdditions env;
    env.ReadEnvelope(mail.raw);
    // The missing env_from counts only together with receiver; without receiver its absence says
    // nothing about the sender.
    return env.receiver && !env.env_from;
}

std::string subject_of(GMimeMessage* msg) {
    const char* s = g_mime_message_get_subject(msg);
    return OneLine(s ? s : "");
}

// Replaces the To list in place and leaves the other address headers as they are. The list belongs
// to the message, so only the new mailbox is unreferenced here.
void set_to(GMimeMessage* m, const MailAddr& to) {
    InternetAddressList* l = g_mime_message_get_addresses(m, GMIME_ADDRESS_TYPE_TO);
    internet_address_list_clear(l);
    InternetAddress* a = mailbox(to);
    internet_address_list_add(l, a);
    g_object_unref(a);
}

// The mail's second part as a message sent on to the default address.
uint32_t RerouteToDefault(const OutMail& mail) {
    // Works only on a multipart whose second part is itself a message. Any other shape gives
    // GW_FAILED before something is sent, so the callers can still fall back to GenNDR.
    MailAddr def;
    if (!defadr(&def)) return GW_FAILED;
    GMimeObject* body = g_mime_message_get_mime_part(mail.msg);
    if (!GMIME_IS_MULTIPART(body) || g_mime_multipart_get_count(GMIME_MULTIPART(body)) < 2)
        return GW_FAILED;
    GMimeObject* second = g_mime_multipart_get_part(GMIME_MULTIPART(body), 1);
    if (!GMIME_IS_MESSAGE_PART(second) || !g_mime_message_part_get_message(GMIME_MESSAGE_PART(second)))
        return GW_FAILED;
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(second));
    // A copy, so the mail itself stays as it came.
    char* text = g_mime_object_to_string(GMIME_OBJECT(inner), nullptr);
    GMimeMessage* copy = ParseMessage(text ? text : "");
    g_free(text);
    if (!copy) return GW_FAILED;
    set_to(copy, def);
    uint32_t rc = SmtpMail(copy);
    g_object_unref(copy);
    if (rc)
        TRACE(0, "SmtpMail() failed: %s\n", ErrObj(rc).GetStr());
    else
        TRACE(2, "rerouted..\n");
    return rc;
}

} // namespace

// The multipart keeps the part, the part its wrapper and the wrapper its stream, each by a
// reference of its own. The local references are therefore dropped here, and the caller has
// nothing to release.
void AddTextPart(GMimeMultipart* mp, const char* type, const char* subtype, const std::string& text) {
    GMimePart* part = g_mime_part_new_with_type(type, subtype);
    GMimeStream* s = g_mime_stream_mem_new_with_buffer(text.data(), text.size());
    GMimeDataWrapper* w = g_mime_data_wrapper_new_with_stream(s, GMIME_CONTENT_ENCODING_DEFAULT);
    g_mime_part_set_content(part, w);
    g_object_unref(w);
    g_object_unref(s);
    g_mime_multipart_add(mp, GMIME_OBJECT(part));
    g_object_unref(part);
}

// Turns each control character and DEL into one space, so the length stays the same: "a\r\nb"
// becomes "a", two spaces, "b". Text passed through here cannot start a new header or report line.
// The unsigned char matters: as negative values, UTF-8 bytes from 0x80 up would fall below ' ' and
// be blanked too.
std::string OneLine(const std::string& text) {
    std::string out;
    for (unsigned char c : text)
        out += c < ' ' || c == 0x7f ? ' ' : static_cast<char>(c);
    return out;
}

// Adds to the From and Sender lists instead of replacing them, so it is meant for a freshly
// created message.
void SetOwnSender(GMimeMessage* msg) {
    for (GMimeAddressType t : {GMIME_ADDRESS_TYPE_FROM, GMIME_ADDRESS_TYPE_SENDER}) {
        InternetAddress* own = admadr();
        internet_address_list_add(g_mime_message_get_addresses(msg, t), own);
        g_object_unref(own);
    }
    g_mime_object_set_header(GMIME_OBJECT(msg), "Date", Rfc822Date(time(nullptr)).c_str(), nullptr);
}

// Starts the multipart/report with its readable part, which has to come first; the caller adds the
// delivery status and the answered mail behind it, in that order, and owns the returned reference.
GMimeMultipart* NewReport(const std::string& text) {
    GMimeMultipart* report = g_mime_multipart_new_with_subtype("report");
    g_mime_object_set_content_type_parameter(GMIME_OBJECT(report), "report-type", "delivery-status");
    GMimeObject* t = text_part(text);
    g_mime_multipart_add(report, t);
    g_object_unref(t);
    return report;
}

// The fields about the mail as a whole. No blank line is added at the end, because DsnRecipient
// begins each group with the one that separates it.
std::string DsnHead(const EnvelopeAdditions& env) {
    std::string ds = std::string("Reporting-MTA: dns; ") + conf.SG_MYDOM + "\r\n";
    if (env.dsn_envid) ds += "Original-Envelope-Id: " + OneLine(*env.dsn_envid) + "\r\n";
    return ds;
}

// Only rcpt is cleaned here. diagnostic and date go in as given, so each line break in diagnostic
// must already be followed by a space, or the rest would be read as a new field.
std::string DsnRecipient(const std::string& rcpt, bool delivered, const std::string& diagnostic,
                         const std::string& date) {
    return "\r\nFinal-Recipient: rfc822;" + OneLine(rcpt) + "\r\nAction: " + (delivered ? "delivered" : "failed") +
           "\r\nStatus: " + (delivered ? "2.0.0" : "5.0.0") + "\r\nDiagnostic-Code: smtp;" + diagnostic +
           "\r\nLast-Attempt-Date: " + date + "\r\n";
}

InternetAddress* admadr() {
    std::string own = std::string("umgw@") + conf.SG_MYDOM;
    std::string name = std::string("Unified messaging gateway at ") + conf.SG_MYDOM;
    return internet_address_mailbox_new(name.c_str(), own.c_str());
}

// Everything but ASCII letters and digits is written as %XX, '-' and '.' included: "a b" gives
// "a%20b". isascii comes first so that the locale cannot let high bytes through. An unsigned char
// prints as two hex digits, so hex needs three characters and the terminator.
std::string UrlEncode(const std::string& text) {
    std::string out;
    char hex[4];
    for (unsigned char c : text) {
        if (isascii(c) && isalnum(c)) {
            out += static_cast<char>(c);
        } else {
            snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// The report goes to the address in to when given, else to the first From address unless the mail
// came with a null sender, else to the default address. An empty failed list leaves a delivery
// status with the head only. The result is that of SmtpMail, so 0 means the report was handed
// over.
uint32_t GenNDR(const OutMail& mail, const std::string& text, const MailAddr* to,
                const std::vector<FailedRcpt>& failed) {
    GMimeMessage* m = g_mime_message_new(TRUE);
    SetOwnSender(m);
    MailAddr dest;
    std::vector<MailAddr> from = AddrHeader(mail.msg, GMIME_ADDRESS_TYPE_FROM);
    bool nullSender = null_sender(mail);
    if (to) {
        dest = *to;
    } else if (!from.empty() && !nullSender) {
        dest = from[0];
    } else if (!defadr(&dest)) {
        // A bounce (null sender) is never answered: its report goes to the
        // administrator.
        g_object_unref(m);
        return GW_FAILED;
    }
    InternetAddress* d = mailbox(dest);
    internet_address_list_add(g_mime_message_get_addresses(m, GMIME_ADDRESS_TYPE_TO), d);
    g_object_unref(d);
    // The limit of 1024 bytes includes the 15 of "Undeliverable: ", which leaves 1009 for the
    // subject.
    std::string subject = ("Undeliverable: " + subject_of(mail.msg)).substr(0, 1024);
    g_mime_message_set_subject(m, subject.c_str(), "utf-8");

    GMimeMultipart* report = NewReport(text);
    EnvelopeAdditions env;
    env.Read(GMIME_OBJECT(mail.msg));
    env.ReadEnvelope(mail.raw);
    std::string ds = DsnHead(env);
    std::string date = Rfc822Date(time(nullptr));
    for (const FailedRcpt& f : failed) {
        // The reason's lines as continuation lines of the field.
        std::string cont;
        // Each LF becomes CR LF and a space, and each CR is dropped, so both kinds of line end
        // give the same result: "a\r\nb\n" becomes "a\r\n b\r\n ".
        for (char c : f.reason)
            cont += c == '\n' ? std::string("\r\n ") : c == '\r' ? std::string() : std::string(1, c);
        // Cuts the empty continuation lines left by trailing line ends; the example above ends as
        // "a\r\n b". The size check keeps the subtraction from wrapping on a short text.
        while (cont.size() >= 3 && cont.compare(cont.size() - 3, 3, "\r\n ") == 0)
            cont.resize(cont.size() - 3);
        ds += DsnRecipient(f.addr.Addr(), false, "\r\n " + cont, date);
    }
    AddTextPart(report, "message", "delivery-status", ds);

    // The answered mail whole, as it was fetched.
    GMimeMessage* orig = ParseMessage(mail.raw);
    // Without a parsed copy the report still goes out, with the text and the delivery status only.
    if (orig) {
        GMimeMessagePart* mp = g_mime_message_part_new_with_message("rfc822", orig);
        g_mime_multipart_add(report, GMIME_OBJECT(mp));
        g_object_unref(mp);
        g_object_unref(orig);
    }
    g_mime_message_set_mime_part(m, GMIME_OBJECT(report));
    g_object_unref(report);
    uint32_t rc = SmtpMail(m, "");
    if (rc) TRACE(0, "SmtpMail() failed: %s\n", ErrObj(rc).GetStr());
    g_object_unref(m);
    return rc;
}

// The default address is resolved first because both routes need it. With SG_SAP set to 1 the
// enclosed message itself is sent on, and a report replaces it only when that fails; otherwise the
// administrator gets a report at once.
uint32_t HandleAdminMail(const OutMail& mail) {
    MailAddr def;
    if (!defadr(&def)) return GW_FAILED;
    if (conf.SG_SAP == 1) {
        if (RerouteToDefault(mail) == 0) return 0;
        return GenNDR(mail,
                      "The included message was not deliverable.\n"
                      "Please have a look at it and forward it to the right person.\n",
                      &def, {});
    }
    return GenNDR(mail,
                  "The included message was routed back to me.\n"
                  "This may be due to an LDAP or MAILUSER-DB configuration problem.\n",
                  &def, {});
}

uint32_t HandleFromMismatch(const OutMail& mail) {
    static const char* const text = "The included message was not deliverable.\n"
                                    "MAIL FROM: / From: mismatch. Fraude?\n";
    MailAddr def;
    if (!defadr(&def)) return GW_FAILED;
    if (conf.SG_SAP == 1 && RerouteToDefault(mail) == 0) return 0;
    // Passing def keeps GenNDR from answering the From address, which is the very one the envelope
    // sender did not match.
    return GenNDR(mail, text, &def, {});
}

// Sends a changed copy of the mail to the recipients in to. If that fails, the administrator gets
// a report, and 0 is returned when the report went out, since the mail then counts as handled. The
// copy is parsed from raw, so mail stays intact for GenNDR.
uint32_t RouteToExchange(const OutMail& mail, const std::vector<MailAddr>& to) {
    GMimeMessage* m = ParseMessage(mail.raw);
    if (!m) return GW_FAILED;
    uint32_t rc = 0;
    InternetAddressList* rcpts = internet_address_list_new();
    for (const MailAddr& r : to) {
        tagJOBADDR ja{};
        PARSESTAT st = parseaddr(r.box.c_str(), &ja, 0);
        // One such recipient stops the routing of the whole mail, also for the recipients already
        // gathered, and leads to the report below.
        if (st == PARSE_ADMIN) {
            rc = GW_SENDFAILED;
            break;
        }
        MailAddr n = r;
        if (ja.bImceaAddr) {
            // An encapsulated address is rewritten to number/type at the own domain: number 4711
            // of type FAX gives the box "4711/FAX".
            n.box = std::string(ja.szNumber) + "/" + ja.szAddrType;
            n.host = conf.SG_MYDOM;
        }
        InternetAddress* a = mailbox(n);
        internet_address_list_add(rcpts, a);
        g_object_unref(a);
    }
    if (!rc) {
        GMimeObject* o = GMIME_OBJECT(m);
        internet_address_list_clear(g_mime_message_get_addresses(m, GMIME_ADDRESS_TYPE_TO));
        // The addresses are appended with references of the To list's own, so rcpts can be
        // released afterwards.
        internet_address_list_append(g_mime_message_get_addresses(m, GMIME_ADDRESS_TYPE_TO), rcpts);
        internet_address_list_clear(g_mime_message_get_addresses(m, GMIME_ADDRESS_TYPE_CC));
        internet_address_list_clear(g_mime_message_get_addresses(m, GMIME_ADDRESS_TYPE_BCC));
        // A header may occur more than once and each call removes one occurrence, hence the loop
        // until nothing is found. Return-Path goes as well, so that the one set below is the only
        // one.
        for (const char* h : {"X-Korvalis-To", "X-Korvalis-From", "X-Mailer", "Return-Path"})
            while (g_mime_object_remove_header(o, h)) {
            }
        std::vector<MailAddr> from = AddrHeader(m, GMIME_ADDRESS_TYPE_FROM);
        if (!from.empty())
            g_mime_object_set_header(o, "Return-Path", ("<" + from[0].Addr() + ">").c_str(), nullptr);
        rc = SmtpMail(m);
    }
    g_object_unref(rcpts);
    g_object_unref(m);
    if (rc) {
        MailAddr def;
        if (!defadr(&def)) return GW_FAILED;
        rc = GenNDR(mail,
                    "It was not possible to route the included message\n"
                    "to the exchange server for TNEF conversion.\n"
                    "Please check your configuration.\n",
                    &def, {});
        if (rc) {
            TRACE(0, "GenNDR() failed: %s\n", ErrObj(rc).GetStr());
            return rc;
        }
    }
    TRACE(2, "routed to exchange..\n");
    return 0;
}

// Tells the sender where to follow the job. Send2User calls it after the job is submitted and
// recorded and ignores the result, so a lost report does not cause a second job.
uint32_t SendLiveReport(const MailAddr& sender, const MailAddr& rcpt, const std::string& subject,
                        long job, const std::string& number) {
    GMimeMessage* m = g_mime_message_new(TRUE);
    SetOwnSender(m);
    InternetAddress* to = mailbox(sender);
    internet_address_list_add(g_mime_message_get_addresses(m, GMIME_ADDRESS_TYPE_TO), to);
    g_object_unref(to);
    g_mime_message_set_subject(m, ("Live-Report: " + OneLine(subject)).c_str(), "utf-8");
    // Cut before both uses, so that the reference and the link name the same user.
    std::string user = std::string(conf.GwUser).substr(0, 10);
    // The reference is computed over the plain values, while the link carries them URL-encoded;
    // both must be given the same host, user, job and number.
    std::string ref = LiveStatusRef(LiveStatusKey(true), conf.AlphaHost, user, job, number);
    char link[2048];
    snprintf(link, sizeof link, "http://%s?p=0&a=%s&u=%s&r=%ld&n=%s&k=%s", conf.SG_GWHTR,
             UrlEncode(conf.AlphaHost).c_str(), UrlEncode(user).c_str(), job,
             UrlEncode(number).c_str(), ref.c_str());
    std::string text = "Your message to " + OneLine(rcpt.Addr()) +
                       " has been succesfully queued to the fax server. "
                       "You can use the following link to get online status reports:\n" +
                       link + "\n";
    GMimeObject* t = text_part(text);
    g_mime_message_set_mime_part(m, t);
    g_object_unref(t);
    uint32_t rc = SmtpMail(m, "");
    if (rc) TRACE(0, "SmtpMail() failed: %s\n", ErrObj(rc).GetStr());
    g_object_unref(m);
    return rc;
}
