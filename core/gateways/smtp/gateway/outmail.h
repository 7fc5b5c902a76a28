// Mail to send jobs: the outgoing pass (mails fetched from the mail
// receiver's mailbox turned into pool documents and send jobs), the
// conversion of mail parts by target, preprocessing rules, cover pages,
// the mails written back (non-delivery and live reports, reroutes), the
// gateway-user table and the completed pass (delivery-status reports).
#pragma once

#include <gmime/gmime.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gwlib/parseaddr.h"

// ---- one fetched mail ----------------------------------------------------

struct OutMail {
    long number = 0;      // its number in the mailbox
    int same = 0;         // mails of the same text before it in the mailbox
    std::string raw;      // the whole text as fetched
    GMimeMessage* msg = nullptr;
    OutMail() = default;
    ~OutMail();
    OutMail(const OutMail&) = delete;
    OutMail& operator=(const OutMail&) = delete;
    // Parses raw; false when it is no message at all.
    bool Parse();
    // The header text (up to the empty line), CR LF line ends.
    std::string Header() const;
    // A digest of the whole mail as fetched.
    std::string Digest() const;
    // The key of its records: the digest, and for the second and later
    // mails of one text their place among them ("#1", "#2", ...).
    std::string Key() const;
};

// A message of its own parsed from a text; null when the text is none.
GMimeMessage* ParseMessage(const std::string& text);

struct MailAddr {
    std::string name, box, host;
    std::string Addr() const { return host.empty() ? box : box + "@" + host; }
};
// The mailbox addresses of a list (groups flattened), split at the last "@".
std::vector<MailAddr> AddrList(InternetAddressList* list);
class EnvelopeAdditions;
// The envelope recipients the mail receiver may have taken, in order: one
// that it refuses at RCPT TO (another domain, no address of this gateway,
// gateway and administrator mixed, past its recipient limit) is traced and
// left out.
std::vector<MailAddr> EnvelopeRecipients(const EnvelopeAdditions& env);
std::vector<MailAddr> AddrHeader(GMimeMessage* msg, GMimeAddressType type);

struct FailedRcpt {
    MailAddr addr;
    std::string reason;
};

// ---- conversion of mail parts (pool documents of the gateway user) ----------

uint32_t make_doc(int* doc);
// Copies the pages of pool document src behind the *pages pages of *doc.
uint32_t append_doc(int* doc, short* pages, int src);
uint32_t del_doc(int doc);
// The pages of a pool document (0 when there is none).
int doc_pages(int doc);

// The mail's parts for network type net into *doc (-1: a new one); reason
// gets the lines for the sender.
uint32_t Convert(GMimeMessage* msg, int net, int* doc, short* pages, std::string* reason);
// One part file with its extension for a target.
uint32_t ConvertForFax(const std::string& file, const std::string& ext, int* doc, short* pages,
                       bool utf8, std::string* reason);
uint32_t ConvertForTelex(const std::string& file, const std::string& ext, int* doc, short* pages,
                         std::string* reason);
uint32_t ConvertForVoice(const std::string& file, const std::string& ext, int* doc, short* pages,
                         std::string* reason);
uint32_t ConvertForVideo(const std::string& file, const std::string& ext, int* doc, short* pages,
                         std::string* reason);
uint32_t ConvertForSms(const std::string& file, const std::string& ext, int* doc, short* pages,
                       std::string* reason);
// The converter program (FAXROOT/bin/conv_auto) with the options on the
// file; its document becomes *doc (at -1) or is appended to it.
uint32_t psprcall(const std::string& file, const std::vector<std::string>& options, int* doc,
                  short* pages, std::string* reason);
uint32_t cvt_tif(const std::string& file, int* doc, short* pages, std::string* reason);
uint32_t cvt_wav(const std::string& file, int* doc, short* pages, std::string* reason);
// The page limit of the running conversion: the pages a document may
// reach (SG_GWMAXP + 1 stops it).
int PageLimit();
extern const char* const kTooManyPages;
// The time a converter run may take, in seconds (600; the environment's
// QX_GW_CONVERT_SECONDS when set).
int ConvertSeconds();

// The print-conversion library FAXROOT/lib/qxprlib.so.
int LoadPrintLib();
void FreePrintLib();
bool PrintLibLoaded();
uint32_t ConvertByPrintLib(const std::string& file, int* doc, short* pages, std::string* reason);

// 1 when the name matches an expression of SG_GWIATT.
int IgnoreFile(const std::string& name);
// Decoded part names: RFC 2231 and RFC 2047 as GMime reads them.
std::string CleanPartName(const std::string& name);

// ---- preprocessing rules (SG_ATT entries of the gateway user) ----------------

struct AttRule {
    int net = 1;
    std::string from, to, command;
};
bool ParseAttRule(const std::string& text, AttRule* rule, std::string* badtype);
void AddAttRule(std::vector<AttRule>& rules, const AttRule& rule);
uint32_t Preprocess(int net, const std::vector<std::string>& exts, const std::string& ext,
                    const std::string& file, std::string* outExt, std::string* outFile,
                    std::string* reason);
// Forgets the rules read (they are read again at the next conversion).
void ResetAttRules();

// ---- cover page ------------------------------------------------------------------

struct CoverInfo {
    MailAddr from;       // the mail's first From
    std::string subject; // decoded
    MailAddr to;         // the recipient
    bool haveTo = false;
};
uint32_t MakeSubstitutions(FILE* in, FILE* out, const CoverInfo& info, int pages);
uint32_t AddCoverPage(long cover, const CoverInfo& info, int doc, int* newdoc, short pages,
                      std::string* reason);

// ---- mails written back --------------------------------------------------------

// The gateway's own address umgw@SG_MYDOM with its name.
InternetAddress* admadr();
uint32_t GenNDR(const OutMail& mail, const std::string& text, const MailAddr* to,
                const std::vector<FailedRcpt>& failed);
uint32_t HandleAdminMail(const OutMail& mail);
uint32_t HandleFromMismatch(const OutMail& mail);
// The mail sent on with its recipients rcpts, the encapsulated ones
// rewritten.
uint32_t RouteToExchange(const OutMail& mail, const std::vector<MailAddr>& rcpts);
uint32_t SendLiveReport(const MailAddr& sender, const MailAddr& rcpt, const std::string& subject,
                        long job, const std::string& number);
std::string UrlEncode(const std::string& text);
// The gateway's own address as From and Sender, and the Date of now.
void SetOwnSender(GMimeMessage* msg);
// A multipart/report of delivery-status reports with the text as its first part.
GMimeMultipart* NewReport(const std::string& text);
// The per-message fields of a delivery-status part: the reporting host
// and the envelope id the mail carried.
std::string DsnHead(const EnvelopeAdditions& env);
// One recipient's fields; diagnostic follows "smtp;" as it stands.
std::string DsnRecipient(const std::string& rcpt, bool delivered, const std::string& diagnostic,
                         const std::string& date);
// A part of the type holding the text as it stands, added to mp.
void AddTextPart(GMimeMultipart* mp, const char* type, const char* subtype, const std::string& text);
// A text from a mail for a header or a report line: control bytes blanked.
std::string OneLine(const std::string& text);

// ---- gateway users and line ids ------------------------------------------------

uint32_t PutGwUserLineId(const char* type, const char* mailbox, const char* lineid);
uint32_t DeleteLineId_v10(const char* type, const char* lineid);
uint32_t GetGwUserMailbox(const char* type, std::string* mailbox, const char* lineid);

// ---- the passes --------------------------------------------------------------------

// Priority of a job from the mail's priority headers.
int MailPriority(const char* xprio, const char* msprio);
int AddrType2Net(const tagJOBADDR& addr);
// The subject for a job's comment: decoded, in the system's 8-bit code,
// at most 30 bytes.
std::string JobComment(GMimeMessage* msg);

// The record of the recipients of a mail that already have jobs
// (GwDir/submitted).
class SubmittedLog {
  public:
    static bool Has(const std::string& key, const std::string& rcpt);
    // How often the entry stands in the record (the failed tries of a mail).
    static int Count(const std::string& key, const std::string& rcpt);
    static bool Add(const std::string& key, const std::string& rcpt);
    static bool Drop(const std::string& key);
    // The mails whose deletion the mail receiver confirmed, as digest and
    // place among the mails of its text: their records go, and the places
    // of the others of the same text close up as the mailbox does.
    static bool Forget(const std::vector<std::pair<std::string, int>>& deleted);
    static std::string Path();
};

uint32_t ProcessOutgoing(int* loginid, int* idle);
uint32_t ProcessOutgoingMessage(OutMail& mail);
uint32_t ProcessCompleted(int* loginid, int* idle);
// 1 when the sender wants a report (the additions of the source mail's
// header, its envelope read).
int ReportWanted(const EnvelopeAdditions& env, bool nondelivery);
