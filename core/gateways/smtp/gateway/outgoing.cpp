// The outgoing pass: the mails waiting in the gateway's mailbox at the
// mail receiver, fetched over POP3, each turned into one pool document per
// network type and one send job per recipient.
#include <curl/curl.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

#include "base/utf8iso.h"
#include "envelope.h"
#include "gwlib/gwconfig.h"
#include "gwlib/gwerror.h"
#include "gwlib/resolver.h"
#include "gwlib/trace.h"
#include "gwlib/utils.h"
#include "outmail.h"
#include "proto/alpha.h"
#include "utils.h"

// The extension's verification of outgoing requests (gateway.cpp).
extern void* outverify;

namespace {

// The request record the extension's "outverify" gets.
struct OutVerify {
    int net;
    const char* fromBox;
    const char* fromHost;
    const char* toBox;
    const char* toHost;
    // 1 skips the recipient silently, 2 refuses it with text as the reason, and other values let
    // the job go on.
    int verdict;
    char text[256];
};
using OutVerifyFn = void (*)(OutVerify*);

struct Slot {
    // The pool document shared by the mail's recipients of one network type; -1 while there is
    // none. SendToRecipients deletes it at the end.
    int doc = -1;
    short pages = 0;
    // Set on the first attempt, also when it fails, so later recipients reuse the document or the
    // failure. Only GW_NETERROR clears it again.
    bool converted = false;
    std::string reason; // of a failed conversion, for every recipient of the type
    uint32_t rc = 0;
};

// The results 0 to 4 index Outgoing::slots, so a new type needs a larger array too. Types without
// a case share the slot of fax.
int slot_index(int net) {
    switch (net) {
    case NT_TELEX: return 1;
    case NT_VOICE: return 2;
    case NT_VIDEO: return 3;
    case NT_SMS: return 4;
    default: return 0;
    }
}

// The status bit a job carries for its network type; fax has none.
int doc_flags(int net) {
    switch (net) {
    case NT_TELEX: return 0x80;
    case NT_VOICE: return 0x100;
    case NT_VIDEO: return 0x200;
    case NT_SMS: return 0x400;
    default: return 0;
    }
}

// libcurl may deliver one reply in several pieces, hence the append. Returning less than size * n
// would make it abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* p) {
    static_cast<std::string*>(p)->append(data, size * n);
    return size * n;
}

// One POP3 session with the mail receiver for a whole pass: the handle's
// connection carries the login, the fetches and the deletions, which take
// effect at its QUIT.  A connection the handle had to open again is a
// session of its own: the deletions sent on an earlier one are void.
class Pop3Box {
  public:
    // The handle may be null when libcurl cannot create one; perform checks for it, so each
    // command then simply fails.
    Pop3Box() : c_(curl_easy_init()) {}
    ~Pop3Box() {
        if (c_) curl_easy_cleanup(c_);
    }
    // Without a message number libcurl asks for the listing, one line per mail. Lines starting
    // with a digit are counted: "1 1200" and "2 340" give 2. On failure count is left unset.
    bool list(long* count) {
        std::string out;
        if (!perform("", nullptr, &out)) return false;
        *count = 0;
        std::istringstream in(out);
        std::string line;
        while (std::getline(in, line))
            if (!line.empty() && isdigit(static_cast<unsigned char>(line[0]))) ++*count;
        return true;
    }
    // n counts from 1 as in the listing, and "/3" in the URL fetches mail 3.
    bool retr(long n, std::string* text) { return perform("/" + std::to_string(n), nullptr, text); }
    bool dele(long n) {
        std::string out;
        return perform("/" + std::to_string(n), "DELE", &out);
    }
    // Ends the session; true when the mail receiver answered +OK, that is
    // when it carried out the deletions.
    bool quit() {
        std::string out;
        return perform("", "QUIT", &out);
    }
    // Counts the connections the handle opened.
    long session() const { return session_; }

  private:
    CURL* c_;
    long session_ = 0;
    // Runs one command on the shared handle. Each option is set anew on every call, because the
    // handle keeps the options of the command before.
    bool perform(const std::string& path, const char* custom, std::string* out) {
        if (!c_) return false;
        char url[400];
        snprintf(url, sizeof url, "pop3://%s:%d%s", conf.SG_DMH, conf.SG_DMP3P, path.c_str());
        char user[32];
        // The login is made from the gateway number padded to two digits: SG_GWI 3 logs in as
        // "mbox03".
        snprintf(user, sizeof user, "mbox%02d", conf.SG_GWI);
        out->clear();
        curl_easy_setopt(c_, CURLOPT_URL, url);
        curl_easy_setopt(c_, CURLOPT_USERNAME, user);
        curl_easy_setopt(c_, CURLOPT_PASSWORD, conf.SG_MBPWD);
        // A null here restores libcurl's own choice of command after a DELE or QUIT.
        curl_easy_setopt(c_, CURLOPT_CUSTOMREQUEST, custom);
        // DELE and QUIT are answered by a single line. Without NOBODY libcurl would go on waiting
        // for a body that does not come.
        curl_easy_setopt(c_, CURLOPT_NOBODY, custom ? 1L : 0L);
        curl_easy_setopt(c_, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(c_, CURLOPT_WRITEDATA, out);
        // Without a positive setting 60 seconds apply. The cast is needed because curl_easy_setopt
        // is variadic and reads a long.
        curl_easy_setopt(c_, CURLOPT_TIMEOUT, static_cast<long>(conf.SG_TCPTMO > 0 ? conf.SG_TCPTMO : 60));
        CURLcode rc = curl_easy_perform(c_);
        long opened = 0;
        // A reused connection reports 0 and leaves the counter alone. The check comes before the
        // result is judged, since a command can fail after it opened a new connection.
        if (curl_easy_getinfo(c_, CURLINFO_NUM_CONNECTS, &opened) == CURLE_OK && opened > 0) session_++;
        if (rc != CURLE_OK) TRACE(0, "IMAPLIB:%s %s\n", url, curl_easy_strerror(rc));
        return rc == CURLE_OK;
    }
};

// Splits at the last '@'. Without one the whole text is the box and the host stays empty;
// SendToRecipients later fills in the own domain.
MailAddr split_addr(const std::string& addr, const char* name) {
    MailAddr a;
    size_t at = addr.rfind('@');
    a.box = at == std::string::npos ? addr : addr.substr(0, at);
    a.host = at == std::string::npos ? "" : addr.substr(at + 1);
    a.name = name ? OneLine(name) : "";
    return a;
}

// Groups are replaced by their members, at any depth and in the order of the header. A null list
// adds nothing.
void add_list(InternetAddressList* list, std::vector<MailAddr>* out) {
    for (int i = 0; list && i < internet_address_list_length(list); i++) {
        InternetAddress* a = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(a)) {
            add_list(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)), out);
            continue;
        }
        const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a));
        out->push_back(split_addr(addr ? addr : "", internet_address_get_name(a)));
    }
}

// Compares box and host without regard to case; the personal name does not count.
bool same_mailbox(const MailAddr& a, const MailAddr& b) {
    return strcasecmp(a.box.c_str(), b.box.c_str()) == 0 && strcasecmp(a.host.c_str(), b.host.c_str()) == 0;
}

// The personal name of a recipient from the header To, then Cc.
void CopyPersonal(GMimeMessage* msg, MailAddr* r) {
    // The break leaves only the inner loop, so Cc is searched after a match in To as well, and a
    // non-empty name found there wins.
    for (GMimeAddressType t : {GMIME_ADDRESS_TYPE_TO, GMIME_ADDRESS_TYPE_CC})
        for (const MailAddr& a : AddrHeader(msg, t))
            if (same_mailbox(a, *r)) {
                if (!a.name.empty()) r->name = a.name;
                break;
            }
}

void trace_list(const char* what, const std::vector<MailAddr>& l) {
    for (const MailAddr& a : l)
        TRACE(2, "%s: %s\n", what, a.Addr().c_str());
}

// The state of one mail while its recipients are served. ProcessOutgoingMessage fills env, from
// and key first; from must not be empty, as both methods use from[0]. The mail is only referenced
// and must outlive this object.
struct Outgoing {
    OutMail& mail;
    EnvelopeAdditions env;
    std::vector<MailAddr> from;
    std::string key;
    Slot slots[5];

    explicit Outgoing(OutMail& m) : mail(m) {}

    uint32_t Send2User(const MailAddr& rcpt, std::string* reason);
    uint32_t SendToRecipients(const std::vector<MailAddr>& rcpts);
};

// Submits the job for one recipient. 0 means nothing is left to do for it. GW_SENDFAILED concerns
// this recipient alone and puts the text for the report into reason. Any other code stops the
// whole mail, which then stays in the mailbox for another pass.
uint32_t Outgoing::Send2User(const MailAddr& rcpt, std::string* reason) {
    // A mail that stopped halfway comes back whole. Its recipients that already have a job are
    // recognised here and get no second one.
    if (SubmittedLog::Has(key, rcpt.Addr())) {
        TRACE(2, "job for %s already submitted\n", rcpt.Addr().c_str());
        return 0;
    }
    tagJOBADDR ja{};
    if (parseaddr2(rcpt.box.c_str(), rcpt.name.c_str(), &ja, conf.SG_SAP) != PARSE_OK) {
        *reason += OneLine(rcpt.Addr()) + " is not a valid address for this gateway";
        return GW_SENDFAILED;
    }
    int net = AddrType2Net(ja);
    Slot& slot = slots[slot_index(net)];
    const MailAddr& sender = from[0];
    std::string senderAddr = sender.Addr();
    if (outverify) {
        OutVerify ov{};
        ov.net = net;
        ov.fromBox = sender.box.c_str();
        ov.fromHost = sender.host.c_str();
        ov.toBox = rcpt.box.c_str();
        ov.toHost = rcpt.host.c_str();
        reinterpret_cast<OutVerifyFn>(outverify)(&ov);
        ov.text[sizeof ov.text - 1] = '\0';
        // The recipient counts as done but is not recorded, so the extension is asked again if the
        // mail is retried.
        if (ov.verdict == 1) return 0;
        if (ov.verdict == 2) {
            *reason += OneLine(ov.text);
            return GW_SENDFAILED;
        }
    }
    tagRESUSERDATA ud{};
    // For a SAP address no user is looked up; ud stays empty, and with it the cover page, the
    // prefix and the headline.
    if (!ja.bSapAddr) {
        uint32_t rc = ResGetUserDataFromMailbox("SMTP", senderAddr.c_str(), conf.SG_GWNRP, &ud);
        // An unknown sender is no error: the job goes on with empty user data, which is reset in
        // case the lookup left something in it.
        if (rc == GW_NOTFOUND) {
            TRACE(1, "mailbox %s was not resolved!\n", senderAddr.c_str());
            ud = tagRESUSERDATA{};
        } else if (rc) {
            TRACE(0, "ResGetUserDataFromMailbox() failed: %s\n", ErrObj(rc).GetStr());
            return rc;
        }
    }
    if (uint32_t rc = PutGwUserLineId(ja.bSapAddr ? "SAP" : "SMTP", senderAddr.c_str(), ud.FaxLineId)) {
        TRACE(0, "PutGwUserLineId() failed: %s\n", ErrObj(rc).GetStr());
        *reason += "The sender could not be registered.\n";
        return rc == GW_NETERROR ? rc : GW_SENDFAILED;
    }
    // The first recipient of a network type pays for the conversion: three fax recipients and one
    // telex recipient make two conversions.
    if (!slot.converted) {
        slot.converted = true;
        slot.rc = Convert(mail.msg, net, &slot.doc, &slot.pages, &slot.reason);
        if (slot.rc && slot.rc != GW_NETERROR) TRACE(0, "Convert() failed: %s\n", ErrObj(slot.rc).GetStr());
        if (slot.rc == GW_NETERROR) slot.converted = false;
    }
    if (slot.rc) {
        *reason += slot.reason;
        return slot.rc == GW_NETERROR ? GW_NETERROR : GW_SENDFAILED;
    }
    std::string header = mail.Header();
    int doc = slot.doc;
    // Stays -1 unless a cover page is made. From here on each return is preceded by
    // del_doc(personal), so a new exit needs it too.
    int personal = -1;
    if (net == NT_FAX && ud.CoverId > 0) {
        CoverInfo ci;
        if (!from.empty()) ci.from = from[0];
        const char* s = g_mime_message_get_subject(mail.msg);
        ci.subject = OneLine(s ? s : "");
        ci.to = rcpt;
        ci.haveTo = true;
        std::string why;
        // The cover names the recipient, so it goes into a document of its own; slot.doc stays
        // without it for the other recipients.
        uint32_t rc = AddCoverPage(ud.CoverId, ci, slot.doc, &personal, slot.pages, &why);
        if (rc) {
            TRACE(0, "AddCoverPage() failed: %s\n", ErrObj(rc).GetStr());
            del_doc(personal);
            *reason += why;
            return rc == GW_NETERROR ? rc : GW_SENDFAILED;
        }
        doc = personal;
        header = "X-Fax-CoverPage-ID: " + std::to_string(ud.CoverId) + "\r\n" + header;
    }
    uint32_t rc = Hdr2Doc(doc, header);
    if (rc) {
        TRACE(0, "Hdr2Doc() failed: %s\n", ErrObj(rc).GetStr());
        del_doc(personal);
        return rc;
    }
    std::string dest = std::string(ud.OutPrefix) + ja.szNumber;
    // 30 characters pass and 31 are refused. Shortening the number instead would reach somebody
    // else.
    if (dest.size() > 30) {
        *reason += std::string(ud.OutPrefix) + ja.szNumber + " is too long (max 30 chars)";
        del_doc(personal);
        return GW_SENDFAILED;
    }
    // Zeroed as a whole, so that fields not set below go out as 0 or empty.
    a_send_new_i in{};
    in.vers = 1;
    a_send_new_i_v1& v = in.a_send_new_i_u.v1;
    put(v.userid, conf.GwUser);
    v.poolfaxid = doc;
    put(v.s.comment, JobComment(mail.msg).c_str());
    put(v.s.empfnr, dest.c_str());
    put(v.s.gw_type, "SMTP");
    put(v.s.mailaddr, senderAddr.c_str());
    put(v.s.charge_unit, ja.szCostUnit);
    v.s.status = doc_flags(net);
    v.s.nettype = static_cast<short>(net);
    v.s.res = static_cast<int>(ja.dwResolution);
    v.s.nachtkz = ja.bNight;
    v.s.sollzeit = ja.time;
    v.s.sollrepc = static_cast<short>(ja.dwRetries);
    v.s.prio = static_cast<short>(MailPriority(env.priority ? env.priority->c_str() : nullptr,
                                               env.mail_priority ? env.mail_priority->c_str() : nullptr));
    put(v.headline, ud.FaxHeadline);
    put(v.tsi, ud.FaxTsi);
    put(v.cpi, ud.FaxCpi);
    put(v.pincode, ud.Pincode);
    short status = 0;
    long job = 0;
    // The values are copied out inside the call because the result belongs to the RPC stub. A null
    // result makes the lambda return false, which tells AlphaCall that the call failed.
    rc = AlphaCall("a_send_new_1", [&](CLIENT* c) {
        a_send_new_o* r = a_send_new_1(&in, c);
        if (!r) return false;
        status = r->a_send_new_o_u.v0.retcode;
        job = r->a_send_new_o_u.v0.faxid;
        return true;
    });
    // Done before the results are looked at, so that success and both kinds of failure leave no
    // personal document behind.
    del_doc(personal);
    if (rc) return rc;
    // The server was reached and refused the job: that goes into the report to the sender, while a
    // failed call above leaves the mail for another try.
    if (status) {
        uint32_t code = AlphaStatus(status);
        TRACE(0, "a_send_new_1() failed: %s\n", ErrObj(code).GetStr());
        *reason += std::string("server can not send: ") + ErrObj(code).GetStr();
        return GW_SENDFAILED;
    }
    TRACE(2, "faxid: %ld\n", job);
    // Recorded at once, before anything else can fail. A record that cannot be written is only
    // traced, since the job already exists and must not be reported as failed.
    if (!SubmittedLog::Add(key, rcpt.Addr())) TRACE(0, "can not record the job of %s\n", rcpt.Addr().c_str());
    if (conf.SG_GWFLR) SendLiveReport(from[0], rcpt, g_mime_message_get_subject(mail.msg) ?: "", job, dest);
    return 0;
}

// Serves the recipients in turn, gathers those that failed for good and answers them in a single
// report. The converted documents are deleted whatever the outcome.
uint32_t Outgoing::SendToRecipients(const std::vector<MailAddr>& rcpts) {
    TRACE(2, "from : %s\n", from[0].Addr().c_str());
    std::vector<FailedRcpt> failed;
    uint32_t result = 0;
    // A copy, because the empty parts of the address are filled in below.
    for (MailAddr r : rcpts) {
        if (r.box.empty()) r.box = "malformed";
        if (r.host.empty()) r.host = conf.SG_MYDOM;
        TRACE(2, "to   : %s\n", r.Addr().c_str());
        std::string reason;
        uint32_t rc = Send2User(r, &reason);
        if (rc == GW_SENDFAILED) {
            failed.push_back({r, reason});
        } else if (rc) {
            TRACE(0, "Send2User() failed: %s\n", ErrObj(rc).GetStr());
            result = rc;
            break;
        }
    }
    // When the mail was stopped no report is written: the refused recipients have no record, so
    // the retry meets them again and reports them then. A report that cannot be sent becomes the
    // result and keeps the mail.
    if (!result && !failed.empty()) {
        std::string text = "The included message was not delivered to the following recipients:\n\n";
        for (const FailedRcpt& f : failed)
            text += OneLine(f.addr.Addr()) + ":\n\n" + f.reason + "\n\n";
        result = GenNDR(mail, text, nullptr, failed);
    }
    for (Slot& s : slots)
        if (s.doc > 0) {
            del_doc(s.doc);
            s.doc = -1;
        }
    return result;
}

} // namespace

OutMail::~OutMail() {
    if (msg) g_object_unref(msg);
}

// The caller owns the message, which is null when the text cannot be parsed. The text is copied
// into the stream and need not outlive the call.
GMimeMessage* ParseMessage(const std::string& text) {
    GMimeStream* s = g_mime_stream_mem_new_with_buffer(text.data(), text.size());
    GMimeParser* p = g_mime_parser_new_with_stream(s);
    GMimeMessage* m = g_mime_parser_construct_message(p, nullptr);
    g_object_unref(p);
    g_object_unref(s);
    return m;
}

// Drops the message of an earlier call first. After a failure msg is null, which mail_failure uses
// to tell that the mail is no message.
bool OutMail::Parse() {
    if (msg) g_object_unref(msg);
    msg = ParseMessage(raw);
    return msg != nullptr;
}

// Returns the header without its closing blank line and with CR LF ends: "A: 1\nB: 2\n\ntext"
// gives "A: 1\r\nB: 2\r\n". Whichever form of blank line comes first ends the header; without one
// the whole mail is taken as header.
std::string OutMail::Header() const {
    size_t end = raw.find("\r\n\r\n");
    size_t lf = raw.find("\n\n");
    std::string h;
    if (end != std::string::npos && (lf == std::string::npos || end < lf))
        h = raw.substr(0, end + 2);
    else
        h = lf == std::string::npos ? raw : raw.substr(0, lf + 1);
    std::string out;
    for (size_t i = 0; i < h.size(); i++) {
        // Only a bare LF gets a CR, so lines that already end in CR LF are not doubled.
        if (h[i] == '\n' && (i == 0 || h[i - 1] != '\r')) out += '\r';
        out += h[i];
    }
    return out;
}

std::string OutMail::Digest() const {
    // The mail as the mailbox holds it: a retry is the same text, while two
    // mails with one header (or one Message-ID) stay apart.
    gchar* sum = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(raw.data()),
                                             raw.size());
    std::string k = std::string("sha256:") + sum;
    g_free(sum);
    return k;
}

// The first mail of a text has the bare digest as its key, the third one the digest and "#2".
// split_key takes this form apart again.
std::string OutMail::Key() const {
    return same ? Digest() + "#" + std::to_string(same) : Digest();
}

// Addresses the rules refuse are traced and left out. If none remains, ProcessOutgoingMessage
// answers the mail as one without recipients.
std::vector<MailAddr> EnvelopeRecipients(const EnvelopeAdditions& env) {
    std::vector<MailAddr> out;
    RcptRules rules(conf.SG_MYDOM, conf.SG_SAP);
    for (const MailAddr& r : AddrList(env.env_to)) {
        tagJOBADDR ja{};
        PARSESTAT st = PARSE_OK;
        if (const char* why = rules.Take(r.Addr().c_str(), &ja, &st))
            TRACE(0, "recipient %s not taken: %s\n", OneLine(r.Addr()).c_str(), why);
        else
            out.push_back(r);
    }
    return out;
}

std::vector<MailAddr> AddrList(InternetAddressList* list) {
    std::vector<MailAddr> out;
    add_list(list, &out);
    return out;
}

std::vector<MailAddr> AddrHeader(GMimeMessage* msg, GMimeAddressType type) {
    return AddrList(g_mime_message_get_addresses(msg, type));
}

// xprio wins as soon as it is present, even when blank or unknown. Digits are judged by the first
// character, words only as a whole: "1 (Highest)" gives 29490, "normal" 3276, "5" 327 and "urgent"
// 0. A missing or blank value counts as normal. The results must fit a short, to which Send2User
// casts them.
int MailPriority(const char* xprio, const char* msprio) {
    const char* v = xprio ? xprio : msprio;
    if (!v) return 3276;
    std::string s = v;
    while (!s.empty() && isspace(static_cast<unsigned char>(s.front())))
        s.erase(0, 1);
    while (!s.empty() && isspace(static_cast<unsigned char>(s.back())))
        s.pop_back();
    if (s.empty()) return 3276;
    if (s[0] == '1' || s[0] == '2' || !strcasecmp(s.c_str(), "high")) return 29490;
    if (s[0] == '3' || !strcasecmp(s.c_str(), "normal")) return 3276;
    if (s[0] == '5' || s[0] == '4' || !strcasecmp(s.c_str(), "low")) return 327;
    return 0;
}

// Matches without regard to case; an empty or unknown type is taken as fax.
int AddrType2Net(const tagJOBADDR& a) {
    static const struct {
        const char* name;
        int net;
    } types[] = {{"fax", NT_FAX}, {"telex", NT_TELEX}, {"voice", NT_VOICE}, {"video", NT_VIDEO}, {"sms", NT_SMS}};
    for (const auto& t : types)
        if (!strcasecmp(a.szAddrType, t.name)) return t.net;
    return NT_FAX;
}

std::string JobComment(GMimeMessage* msg) {
    const char* s = g_mime_message_get_subject(msg);
    std::string subject = OneLine(s ? s : "");
    std::vector<char> iso(subject.size() + 1);
    if (!utf8_to_iso_string(subject.c_str(), iso.data(), iso.size(), "?")) return "";
    std::string out = iso.data();
    // Cut only after the conversion, so the limit counts converted characters and cannot split a
    // UTF-8 sequence.
    return out.substr(0, 30);
}

std::string SubmittedLog::Path() {
    return std::string(conf.GwDir[0] ? conf.GwDir : ".") + "/submitted";
}

namespace {

// Each line holds a key, a tab and a recipient, in the order they were added. Lines without a tab
// are skipped, and a missing file reads as an empty log.
std::vector<std::pair<std::string, std::string>> read_log() {
    std::vector<std::pair<std::string, std::string>> out;
    std::ifstream in(SubmittedLog::Path());
    std::string line;
    while (std::getline(in, line)) {
        size_t tab = line.find('\t');
        if (tab != std::string::npos) out.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    return out;
}

// Writes the whole log to a second file, forces it to disk and only then renames it over the old
// one. After a failure or a crash the log is therefore the old or the new one, not half of each.
bool write_log(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string path = SubmittedLog::Path(), tmp = path + ".new";
    FILE* f = fopen(tmp.c_str(), "w");
    if (!f) return false;
    for (const auto& [k, r] : entries)
        fprintf(f, "%s\t%s\n", k.c_str(), r.c_str());
    bool ok = fflush(f) == 0 && fsync(fileno(f)) == 0;
    // fclose stands first in the condition so that the file is closed even when the flush failed.
    ok = fclose(f) == 0 && ok;
    return ok && rename(tmp.c_str(), path.c_str()) == 0;
}

} // namespace

bool SubmittedLog::Has(const std::string& key, const std::string& rcpt) {
    for (const auto& [k, r] : read_log())
        if (k == key && strcasecmp(r.c_str(), rcpt.c_str()) == 0) return true;
    return false;
}

// Equal records count separately, as Add does not look for duplicates; hold_after_tries counts its
// tries this way.
int SubmittedLog::Count(const std::string& key, const std::string& rcpt) {
    int n = 0;
    for (const auto& [k, r] : read_log())
        if (k == key && strcasecmp(r.c_str(), rcpt.c_str()) == 0) n++;
    return n;
}

bool SubmittedLog::Add(const std::string& key, const std::string& rcpt) {
    auto entries = read_log();
    // OneLine also replaces tabs and line ends, which would otherwise split the record differently
    // when it is read back.
    entries.push_back({OneLine(key), OneLine(rcpt)});
    return write_log(entries);
}

// Removes the records of exactly this key; those of an identical mail at another place stay.
// Finding none is a success and writes nothing.
bool SubmittedLog::Drop(const std::string& key) {
    auto entries = read_log();
    size_t before = entries.size();
    std::erase_if(entries, [&](const auto& e) { return e.first == key; });
    return entries.size() == before || write_log(entries);
}

namespace {

// A record's key split into the digest and the place among the mails of
// that text.
std::pair<std::string, int> split_key(const std::string& key) {
    // "sha256:ab#2" gives the digest "sha256:ab" and place 2. A key without '#', or with something
    // other than digits behind it, is returned whole with place 0.
    size_t hash = key.rfind('#');
    if (hash == std::string::npos || hash + 1 == key.size() ||
        key.find_first_not_of("0123456789", hash + 1) != std::string::npos)
        return {key, 0};
    return {key.substr(0, hash), atoi(key.c_str() + hash + 1)};
}

} // namespace

// Removes the records of mails that left the mailbox and renumbers those of identical mails behind
// them, since the next pass counts the places anew. The pairs hold digest and place as they were
// in this pass.
bool SubmittedLog::Forget(const std::vector<std::pair<std::string, int>>& deleted) {
    if (deleted.empty()) return true;
    auto entries = read_log();
    std::vector<std::pair<std::string, std::string>> kept;
    for (const auto& [key, rcpt] : entries) {
        auto [digest, place] = split_key(key);
        bool gone = false;
        int before = 0; // deleted mails of this text in front of it
        for (const auto& [d, p] : deleted)
            if (d == digest) {
                if (p == place) gone = true;
                if (p < place) before++;
            }
        if (gone) continue;
        place -= before;
        // With places 0 and 1 deleted, a record of place 2 has before 2 and moves to place 0,
        // whose key is the bare digest. With only place 0 deleted it becomes "#1".
        kept.push_back({before == 0 ? key : place ? digest + "#" + std::to_string(place) : digest, rcpt});
    }
    return entries == kept || write_log(kept);
}

// Decides what becomes of one mail. 0 means it was sent, routed or answered and may be deleted;
// any other result leaves it in the mailbox. The checks for an empty From and for no recipients
// must stay ahead of the code below, which reads o.from[0].
uint32_t ProcessOutgoingMessage(OutMail& mail) {
    if (!mail.Parse()) {
        TRACE(0, "mail_fetchstructure() failed: %s\n", ErrObj(GW_FAILED).GetStr());
        return GW_FAILED;
    }
    Outgoing o(mail);
    o.env.Read(GMIME_OBJECT(mail.msg));
    o.env.ReadEnvelope(mail.raw);
    o.key = mail.Key();
    o.from = AddrHeader(mail.msg, GMIME_ADDRESS_TYPE_FROM);
    std::vector<MailAddr> rcpts = EnvelopeRecipients(o.env);
    for (MailAddr& r : rcpts)
        CopyPersonal(mail.msg, &r);
    if (o.from.empty())
        return GenNDR(mail, "Can not deliver the included Message.\nMissing \"From:\" field.\n", nullptr, {});
    if (rcpts.empty())
        return GenNDR(mail, "Can not deliver the included Message.\nMissing \"To:\" field.", nullptr, {});
    std::vector<MailAddr> xfrom = AddrList(o.env.env_from);
    std::vector<MailAddr> sender = AddrHeader(mail.msg, GMIME_ADDRESS_TYPE_SENDER);
    trace_list("x-from", xfrom);
    trace_list("sender", sender);
    trace_list("from  ", o.from);
    // The envelope sender must equal the first From address or, when there is a Sender header,
    // either of the two. A mail sent by an assistant for the chief passes if the envelope names
    // the assistant as Sender does. Without an envelope sender the mail counts as a mismatch.
    bool genuine = !xfrom.empty() && (sender.empty() ? same_mailbox(xfrom[0], o.from[0])
                                                     : same_mailbox(xfrom[0], sender[0]) ||
                                                           same_mailbox(xfrom[0], o.from[0]));
    if (!genuine) return HandleFromMismatch(mail);
    // The first recipient that is an administrator or an encapsulated address decides for the
    // whole mail; the other recipients then get no job here.
    for (const MailAddr& r : rcpts) {
        tagJOBADDR ja{};
        PARSESTAT st = parseaddr(r.box.c_str(), &ja, conf.SG_SAP);
        if (st == PARSE_ADMIN) return HandleAdminMail(mail);
        if (st == PARSE_OK && ja.bImceaAddr) return RouteToExchange(mail, rcpts);
    }
    return o.SendToRecipients(rcpts);
}

namespace {

// A mail that failed as a mail (the mail host refused its report and the
// resend to the administrator, or it is no message) rather than for want
// of alpha, the directory or the mail host (unreachable, stalling or
// answering 4xx): it is tried again in the next pass, and after
// kHoldAfterTries such tries it is taken out of the mailbox and kept in
// GwDir/held for the administrator, so that it is not handled for ever.
constexpr int kHoldAfterTries = 5;
// Stands in the recipient column of the log under the mail's key, so Forget removes the tries
// together with the mail's other records.
constexpr const char* kTry = "#try";

// GW_FAILED counts only when the mail could not be parsed. For a parsed mail it can also come from
// a missing default address, which is not the mail's doing.
bool mail_failure(const OutMail& mail, uint32_t rc) {
    return rc == GW_FATAL || (rc == GW_FAILED && !mail.msg);
}

// The mail written whole into the folder of held mails: its path, or "".
std::string write_held(const OutMail& mail) {
    std::string dir = std::string(conf.GwDir[0] ? conf.GwDir : ".") + "/held";
    // The result is not checked because the folder usually exists; if it cannot be made, the open
    // below fails.
    mkdir(dir.c_str(), 0700);
    std::string digest = mail.Digest();
    // The name is made of the first 16 hex digits behind "sha256:".
    std::string base = dir + "/" + digest.substr(digest.find(':') + 1, 16);
    for (int n = 0; n < 1000; n++) {
        std::string path = base + (n ? "." + std::to_string(n) : "") + ".msg";
        // O_EXCL keeps a mail held earlier from being overwritten; the next name, with ".1" and so
        // on, is tried instead. Any other error ends the search.
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) break;
        bool ok = write(fd, mail.raw.data(), mail.raw.size()) == static_cast<ssize_t>(mail.raw.size()) &&
                  fsync(fd) == 0;
        ok = close(fd) == 0 && ok;
        // Syncing the folder makes the new name durable as well. The caller deletes the mail from
        // the mailbox next, so this may be the only copy.
        int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            ok = fsync(dfd) == 0 && ok;
            close(dfd);
        }
        if (ok) return path;
        // An incomplete file is removed, and the empty path returned keeps the mail in the
        // mailbox.
        unlink(path.c_str());
        break;
    }
    TRACE(0, "can not keep the mail in %s: %s\n", dir.c_str(), strerror(errno));
    return "";
}

// Counts a failed try of the mail; true when it is held now (kept in the
// folder, to be deleted from the mailbox).
bool hold_after_tries(const OutMail& mail, uint32_t rc) {
    // Tries one to four only count. The fifth writes the mail to the folder; if that fails the
    // mail stays, and the next failed try attempts it again.
    std::string key = mail.Key();
    SubmittedLog::Add(key, kTry);
    int tries = SubmittedLog::Count(key, kTry);
    if (tries < kHoldAfterTries) {
        TRACE(0, "mail %ld failed (try %d of %d): %s\n", mail.number, tries, kHoldAfterTries, ErrObj(rc).GetStr());
        return false;
    }
    std::string path = write_held(mail);
    if (path.empty()) return false;
    TRACE(0, "mail %ld failed %d times (%s): taken out of the mailbox, kept as %s\n", mail.number, tries,
          ErrObj(rc).GetStr(), path.c_str());
    return true;
}

} // namespace

uint32_t ProcessOutgoing(int*, int* idle) {
    uint32_t result = 0;
    {
        Pop3Box box;
        long count = 0;
        if (!box.list(&count)) {
            char name[300];
            snprintf(name, sizeof name, "{%s:%d/pop3}", conf.SG_DMH, conf.SG_DMP3P);
            TRACE(0, "mail_open() on daemon %s failed.\n", name);
            *idle = 1;
            return GW_NOTFOUND;
        }
        *idle = count == 0;
        // At least one mail is handled per pass, whatever the setting. With 25 waiting and SG_GWNO
        // 10 the pass ends after mail 10.
        long per = conf.SG_GWNO > 0 ? conf.SG_GWNO : 1;
        long last = count < per ? count : per;
        // The mails done, with the session of their DELE: the mailbox keeps
        // them until the QUIT, so their records stay until it is answered.
        struct Done {
            std::string digest;
            int same;
            long session;
        };
        std::vector<Done> done;
        std::map<std::string, int> texts; // mails so far of each text
        // n can simply run upwards although mails are deleted on the way, because POP3 keeps the
        // message numbers until the session ends.
        for (long n = 1; n <= last; n++) {
            time_t now = time(nullptr);
            TRACEF(2, "%s", ctime(&now));
            TRACEF(2, "processing outgoing message..\n");
            OutMail mail;
            mail.number = n;
            // Ends the loop but not the pass: the QUIT below still commits the deletions of the
            // mails before.
            if (!box.retr(n, &mail.raw)) {
                result = GW_NETERROR;
                break;
            }
            // An identical mail later in the mailbox is a mail of its own:
            // its records are kept apart by its place among them.
            std::string digest = mail.Digest();
            // Gives the first mail of a text place 0 and the next one 1. It has to be set before
            // the mail is processed, as the key of its records depends on it, and mails that fail
            // are counted too.
            mail.same = texts[digest]++;
            uint32_t rc = ProcessOutgoingMessage(mail);
            bool held = mail_failure(mail, rc) && hold_after_tries(mail, rc);
            // A held mail is treated like a handled one from here on: deleted, its records dropped
            // and no failure returned.
            if (held) rc = 0;
            // When the deletion fails the mail is not listed as done. Its records stay, and the
            // next pass finds its recipients already submitted.
            if (rc == 0 && box.dele(n)) done.push_back({digest, mail.same, box.session()});
            TRACEF(2, "processing done.\n\n");
            // The pass answers its first failure, not the last mail's result;
            // without alpha the other mails would only wait for it in turn.
            if (rc && !result) result = rc;
            if (rc == GW_NETERROR) break;
        }
        bool committed = box.quit();
        std::vector<std::pair<std::string, int>> deleted;
        // The session is read after the QUIT on purpose. If the mails were deleted in session 1
        // and the QUIT had to open session 2, none of them matches, and their records are kept for
        // the mails that are still there.
        for (const Done& d : done)
            if (committed && d.session == box.session()) deleted.push_back({d.digest, d.same});
        if (deleted.size() < done.size())
            TRACE(0, "mail receiver did not confirm the deletion of %zu mails, their records stay\n",
                  done.size() - deleted.size());
        if (!SubmittedLog::Forget(deleted)) TRACE(0, "can not update %s\n", SubmittedLog::Path().c_str());
    }
    return result;
}
