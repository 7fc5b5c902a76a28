// One SMTP session: the envelope with its SIZE and DSN parameters, the
// data into a spool file, and the spool file into the next mailbox.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "dm_smtp.h"
#include "gwlib/gwconfig.h"
#include "gwlib/gwerror.h"
#include "gwlib/parseaddr.h"
#include "gwlib/resolver.h"
#include "gwlib/trace.h"

namespace {
// Carries one SMTP session from the greeting to the mails it leaves in the mailbox directories.
// Run reads and answers one command at a time; MAIL and RCPT collect the envelope, and DATA writes
// envelope lines and data into spool files under inqueue. ResetState, reached through HELO, EHLO
// and RSET and again after each mail, clears the envelope and opens the first spool file in
// advance, so DoData depends on an earlier greeting. Deliver renames finished spool files into
// mailboxes. SmtpClients holds the session's deadlines under its id, and csSmtp guards the spool
// number and mailbox turn that sessions share.
constexpr size_t kCommandMax = 510; // 512 with the line end
// Bounds a path after its comments are stripped: the tests use >=, so the longest one accepted has
// 2047 bytes.
constexpr size_t kAddressMax = 2048;
constexpr size_t kMaxRecipients = 1000;
constexpr size_t kPiece = 8192;
// Time limits of a session.  A command line is to be complete within the
// minute the receiver always waited for one, however slowly it trickles
// in; the data within 10 minutes (the largest mail of the default
// SG_DMMAXS, 1 MB, takes 2 minutes at 64 kbit/s); the whole session
// within 30 minutes.  A slow client so holds a session for at most that
// long, and with no more than half of the sessions to one address and
// the answer 421 for a client beyond the limits, nobody waits unanswered.
constexpr auto kLineTime = std::chrono::seconds(60);
constexpr auto kDataTime = std::chrono::minutes(10);
constexpr auto kSessionTime = std::chrono::minutes(30);

bool is_special(char c) {
    // strchr also finds the terminating NUL of its list, so without the first test a NUL would
    // count as special.
    return c && strchr("@:;<>.,", c) != nullptr;
}

// Makes one shell word of any text: a single quote inside closes the quoting, adds an escaped
// quote and opens it again, so it's becomes 'it'\''s'.
std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// The path of a MAIL FROM or RCPT TO argument and its parameters: the
// path ends at its closing bracket (outside quotes), or at the first blank.
void split_path(const char* arg, std::string* path, std::string* params) {
    const char* p = arg;
    while (*p == ' ' || *p == '\t')
        p++;
    const char* end = p;
    if (*p == '<') {
        bool quoted = false;
        for (end = p + 1; *end; end++) {
            // A backslash and the character after it are passed over together, so an escaped
            // bracket or quote neither ends the path nor changes the quoting. The argument <"a>b">
            // SIZE=5 gives the path <"a>b"> and the parameters " SIZE=5"; without a closing
            // bracket the path takes the whole rest and the parameters are empty.
            if (*end == '\\' && end[1]) {
                end++;
                continue;
            }
            if (*end == '"') quoted = !quoted;
            if (*end == '>' && !quoted) {
                end++;
                break;
            }
        }
    } else {
        while (*end && *end != ' ' && *end != '\t')
            end++;
    }
    path->assign(p, end);
    *params = end;
}

// The ESMTP parameters (RFC 1870, 3461): keyword=value pairs separated by
// blanks, keywords without regard to case.
std::vector<std::pair<std::string, std::string>> parse_params(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> out;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            at++;
        size_t end = at;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t')
            end++;
        if (end > at) {
            std::string item = text.substr(at, end - at);
            size_t eq = item.find('=');
            // Only the first equals sign divides the item, so A=b=c has the value b=c. Without
            // one, substr takes the whole item as the key and the value is empty.
            std::string key = item.substr(0, eq);
            for (char& c : key)
                c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
            out.emplace_back(key, eq == std::string::npos ? "" : item.substr(eq + 1));
        }
        at = end;
    }
    return out;
}

// The header lines the receiver writes above the data: the gateway takes
// them as the SMTP envelope, so a client's own lines of these names are
// dropped.
const char* const kEnvelopeNames[] = {"X-Korvalis-From", "X-Korvalis-To", "X-DSN-Notify",
                                      "X-DSN-Envelope-ID", "X-DSN-Ret"};

// Whether the line begins a header field of one of those names, as a mail
// parser reads it: the name in any case, blanks or tabs, the colon.  more:
// the line goes on beyond these bytes (blanks up to their end count as a
// field: the colon may follow in the next piece).
bool is_envelope_field(const char* line, size_t length, bool more) {
    for (const char* name : kEnvelopeNames) {
        size_t n = strlen(name);
        if (length < n || strncasecmp(line, name, n) != 0) continue;
        size_t at = n;
        while (at < length && (line[at] == ' ' || line[at] == '\t'))
            at++;
        // At the end of these bytes only more decides. "X-DSN-Ret :" matches, "X-DSN-Return:" does
        // not, because a letter stands where the blank or colon must be.
        if (at < length ? line[at] == ':' : more) return true;
    }
    return false;
}

// Compares whole words of a comma-separated list without regard to case: "success,delay" has
// SUCCESS, but "SUCCESSFUL" has not.
bool has_word(const std::string& list, const char* word) {
    size_t at = 0;
    // The bound is inclusive so that an empty list or an empty last word still gets one
    // comparison; the step to end + 1 then passes the size and ends the loop.
    while (at <= list.size()) {
        size_t end = list.find(',', at);
        if (end == std::string::npos) end = list.size();
        if (strcasecmp(list.substr(at, end - at).c_str(), word) == 0) return true;
        at = end + 1;
    }
    return false;
}
} // namespace

// Removes comments and needless blanks in place. Each byte written replaces one already read, the
// single blank included, so the output cannot overtake the input. "a (x) b" becomes "a b", "a(x)b"
// becomes "ab" and "Joe < x >" becomes "Joe<x>".
void StripComments(char* text) {
    char* out = text;
    const char* p = text;
    bool space = false;
    while (*p) {
        char c = *p;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            space = true;
            p++;
            continue;
        }
        if (c == '(') {
            // Comments nest, so the depth is counted, and an escaped parenthesis does not change
            // it. A comment that is never closed swallows the rest of the text.
            int depth = 0;
            while (*p) {
                if (*p == '\\' && p[1]) {
                    p += 2;
                    continue;
                }
                if (*p == '(') depth++;
                if (*p == ')' && --depth == 0) {
                    p++;
                    break;
                }
                p++;
            }
            continue;
        }
        // A run of blanks is written only when another character follows, so leading and trailing
        // blanks vanish, and between two ordinary characters one blank is left.
        if (space && out != text && !is_special(out[-1]) && !is_special(c)) *out++ = ' ';
        space = false;
        if (c == '"') {
            *out++ = *p++;
            while (*p && *p != '"') {
                // The escaped character is copied along with its backslash; otherwise an escaped
                // quote would end the quoted string here.
                if (*p == '\\' && p[1]) *out++ = *p++;
                *out++ = *p++;
            }
            if (*p) *out++ = *p++;
            continue;
        }
        if (c == '\\' && p[1]) *out++ = *p++;
        *out++ = *p++;
    }
    *out = '\0';
}

// The file nextid holds the number handed out last. The lock covers both the reading and the
// writing back, so two sessions cannot draw the same number. A missing file starts the count at 0,
// and one without a readable number at 1.
uint32_t GetSpoolNumber(unsigned long* number) {
    csLock lock(csSmtp);
    std::string path = GwPath("nextid");
    unsigned long n = 0;
    if (FILE* f = fopen(path.c_str(), "r")) {
        unsigned long last;
        n = fscanf(f, "%lu", &last) == 1 ? last + 1 : 1;
        fclose(f);
    }
    // Keeps the number within the eight hex digits of a spool file name: after 4294967295 comes 0.
    n &= 0xFFFFFFFFul;
    FILE* f = fopen(path.c_str(), "w");
    if (!f || fprintf(f, "%lu\n", n) < 0 || fclose(f) != 0) {
        uint32_t rc = SysError(errno);
        TRACE(0, "fopen(%s) failed: %s\n", path.c_str(), ErrObj(rc).GetStr());
        return rc;
    }
    *number = n;
    return 0;
}

CSmtpRec::CSmtpRec(int sock, const sockaddr_storage& peer, uint64_t id)
    : sock_(sock), peer_(peer), id_(id) {}

// Whatever is still in spools_ was not delivered, so its files are removed when the session ends,
// however it ends.
CSmtpRec::~CSmtpRec() {
    CloseSpools();
    delete line_;
}

// Has to succeed before Run, which uses line_ without testing it. The limit for the whole session
// counts from here and is not renewed by later commands.
uint32_t CSmtpRec::Init() {
    line_ = new CRFCSock(sock_, 60, 60);
    if (uint32_t rc = line_->Init()) {
        TRACE(0, "Init() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    line_->EnableLog(conf.SG_DMLIO);
    SmtpClients.SessionDeadline(id_, Clock::now() + kSessionTime);
    return 0;
}

// Tells a cut by the watchdog from an ordinary read error by asking the table for the reason. The
// cut shuts only the reading side at first, so this answer can still go out; for the reason "data"
// it says "data time limit reached".
void CSmtpRec::ReadFailed(uint32_t rc) {
    if (const char* what = SmtpClients.CutFor(id_)) {
        TRACE(0, "smtp timeout: the %s time limit of %s is over\n", what, PeerText(peer_).c_str());
        line_->PrintF("421 4.4.2 %s %s time limit reached, closing connection\r\n", conf.SG_MYDOM,
                      what);
        return;
    }
    if (rc == GW_TIMEOUT) TRACE(0, "smtp timeout\n");
    line_->PrintF("421 Have problems, going down\r\n");
}

CSmtpRec::Cmd CSmtpRec::getcmd(char*& line) {
    static const char* const words[] = {"EHLO", "HELO", "MAIL FROM:", "RCPT TO:", "DATA",  "VRFY",
                                        "EXPN", "QUIT", "RSET",       "NOOP",     "DEBUG", "HELP"};
    // The position in words becomes the Cmd value, so the table and the enumeration must keep the
    // same order and UNKNOWN must equal the number of words. A match is by prefix and moves line
    // behind it: "MAIL FROM:<x>" leaves line at "<x>".
    for (int i = 0; i < UNKNOWN; i++) {
        size_t n = strlen(words[i]);
        if (strncasecmp(line, words[i], n) == 0) {
            line += n;
            return static_cast<Cmd>(i);
        }
    }
    return UNKNOWN;
}

// A stream from popen has to be closed with pclose, which also waits for the command, so the
// command no longer writes when the file is unlinked. An empty path means there is no file to
// remove, as after a move into a mailbox.
void CSmtpRec::CloseSpool(SpoolFile& f, bool remove) {
    if (f.stream) {
        if (f.piped)
            pclose(f.stream);
        else
            fclose(f.stream);
        f.stream = nullptr;
    }
    if (remove && !f.path.empty()) {
        unlink(f.path.c_str());
        f.path.clear();
    }
}

void CSmtpRec::CloseSpools() {
    for (SpoolFile& f : spools_)
        CloseSpool(f, true);
    spools_.clear();
}

uint32_t CSmtpRec::OpenSpool(SpoolFile* f) {
    // A name in use (left by a crash, or nextid reset) takes the next number.
    for (int tries = 0; tries < 1000; tries++) {
        if (uint32_t rc = GetSpoolNumber(&f->number)) return rc;
        char name[32];
        snprintf(name, sizeof name, "%08lx.msg", f->number);
        f->path = GwPath(std::string("inqueue/") + name);
        // O_EXCL makes the creation itself the test whether the name is free, and the file is
        // readable by its owner alone from the start.
        int fd = open(f->path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            uint32_t rc = SysError(errno);
            TRACE(0, "fopen(%s) failed: %s\n", f->path.c_str(), ErrObj(rc).GetStr());
            f->path.clear();
            return rc;
        }
        if (!conf.SG_PIPE[0]) {
            f->stream = fdopen(fd, "w");
            f->piped = false;
        } else {
            close(fd);
            // The file created above keeps the name reserved while the shell opens it again for
            // the output of the SG_PIPE command.
            std::string cmd = std::string(conf.SG_PIPE) + " >" + shell_quote(f->path);
            f->stream = popen(cmd.c_str(), "w");
            f->piped = true;
            if (!f->stream) {
                uint32_t rc = SysError(errno);
                TRACE(0, "popen(%s) failed: %s\n", cmd.c_str(), ErrObj(rc).GetStr());
                // The path stays set here, so that CloseSpools still removes the empty file.
                return rc;
            }
        }
        if (!f->stream) return SysError(errno);
        return 0;
    }
    return GW_FAILED;
}

// Prepares for a new mail: drops the old envelope and any unfinished spool files, then opens
// spools_[0]. On failure the client has already been told 421, and the HELO, EHLO and RSET
// branches of Run then leave without another answer.
uint32_t CSmtpRec::ResetState() {
    // Comes first, while spools_ still knows the streams and paths of the last mail.
    CloseSpools();
    greeted_ = true;
    haveSender_ = haveRecipient_ = admin_ = gateway_ = false;
    envid_.clear();
    ret_.clear();
    sender_.clear();
    recipients_.clear();
    notify_.clear();
    spooled_ = 0;
    spoolFailed_ = false;
    spools_.resize(1);
    uint32_t rc = OpenSpool(&spools_[0]);
    if (rc) {
        TRACE(0, "OpenSpool() failed: %s\n", ErrObj(rc).GetStr());
        line_->PrintF("421 %s can not reset state, closing transmission channel\r\n",
                      conf.SG_MYDOM);
    }
    return rc;
}

uint32_t CSmtpRec::DoMail(char* arg) {
    std::string path, params;
    // The path and parameters are taken before arg is stripped: stripping removes the blank behind
    // the closing bracket, so "<x> SIZE=5" would run together as "<x>SIZE=5". The stripped arg
    // serves for the empty test and the replies.
    split_path(arg, &path, &params);
    StripComments(arg);
    if (!*arg) return line_->PrintF("501 MAIL FROM requires address\r\n");
    if (!greeted_) return line_->PrintF("503 Need HELO command\r\n");
    if (haveSender_) return line_->PrintF("503 Already got MAIL FROM\r\n");
    std::vector<char> bare(path.size() + 1);
    StripComments(path.data());
    path.resize(strlen(path.c_str()));
    if (path.size() >= kAddressMax || stripltgt(path.c_str(), bare.data(), kAddressMax) != 0)
        return line_->PrintF("553 %s ... Sender name to long\r\n", arg);
    std::string sender = bare.data();
    unsigned long long size = 0;
    std::string ret, envid;
    for (auto& [key, value] : parse_params(params)) {
        if (key == "SIZE") {
            // A value that is empty or not all digits leaves size at 0, as if none had been
            // declared. Nineteen digits fit into 64 bits, but twenty may not, so longer values
            // count as the largest number and fail the limit below.
            if (!value.empty() && strspn(value.c_str(), "0123456789") == value.size())
                size = value.size() > 19 ? ~0ull : strtoull(value.c_str(), nullptr, 10);
        } else if (key == "RET") {
            ret = value.substr(0, 31);
        } else if (key == "ENVID") {
            envid = value.substr(0, 255);
        }
    }
    if (!conf.SG_DMNU) {
        int allowed = 0;
        uint32_t rc = 0;
        // SG_SAP chooses the lookups: 0 asks for SMTP only, a positive value for SAP only, and a
        // negative value for SMTP first and then SAP if the sender was not allowed. A failed
        // lookup gives the temporary answer 451 instead of a refusal.
        if (conf.SG_SAP <= 0) rc = ResIsMailboxAllowed(sender.c_str(), "SMTP", &allowed);
        if (!rc && !allowed && conf.SG_SAP != 0)
            rc = ResIsMailboxAllowed(sender.c_str(), "SAP", &allowed);
        if (rc) {
            TRACE(0, "ResIsMailboxAllowed() failed: %s\n", ErrObj(rc).GetStr());
            return line_->PrintF("451 error while resolving\r\n");
        }
        if (!allowed) return line_->PrintF("553 %s ... Sender not authorized\r\n", arg);
    }
    // SG_DMMAXS counts in KB and SIZE in bytes: with 1024, a declared 1048576 passes and 1048577
    // is refused. This trusts the declaration only to refuse early; Spool counts what really
    // arrives.
    if (size > static_cast<unsigned long long>(conf.SG_DMMAXS) * 1024)
        return line_->PrintF("552 Exceeded storage allocation of %dKB\r\n", conf.SG_DMMAXS);
    // The members are set only after every check has passed, so a refused MAIL FROM leaves no
    // trace and the client may send another.
    sender_ = sender;
    ret_ = ret;
    envid_ = envid;
    haveSender_ = true;
    return line_->PrintF("250 %s ... Sender ok\r\n", arg);
}

uint32_t CSmtpRec::DoRcpt(char* arg) {
    std::string path, params;
    split_path(arg, &path, &params);
    StripComments(arg);
    if (!*arg) return line_->PrintF("501 RCPT TO requires address\r\n");
    if (!greeted_) return line_->PrintF("503 Need HELO command\r\n");
    if (!haveSender_) return line_->PrintF("503 Need MAIL FROM command\r\n");
    StripComments(path.data());
    path.resize(strlen(path.c_str()));
    std::vector<char> bare(path.size() + 1);
    if (path.size() >= kAddressMax || stripltgt(path.c_str(), bare.data(), kAddressMax) != 0)
        return line_->PrintF("553 %s ... Recipient name to long\r\n", arg);
    // The mail stays valid with the recipients taken so far; only the one beyond the thousandth is
    // refused.
    if (recipients_.size() >= kMaxRecipients)
        return line_->PrintF("452 4.5.3 Too many recipients\r\n");
    tagJOBADDR addr;
    PARSESTAT st = parseaddr(bare.data(), &addr, conf.SG_SAP);
    if (st == PARSE_INVALID) return line_->PrintF("553 %s ... malformed address\r\n", arg);
    // The part after the last @ is compared with the gateway's own domain without regard to case.
    // An address without an @ has no domain to refuse and passes.
    const char* at = strrchr(bare.data(), '@');
    if (at && strcasecmp(at + 1, conf.SG_MYDOM) != 0)
        return line_->PrintF("550 5.7.1 relaying denied\r\n");
    // One mail goes either to the admin or to gateway recipients. The first accepted recipient
    // settles which, and a later one of the other kind is refused without dropping the first.
    if ((st == PARSE_OK && admin_) || (st == PARSE_ADMIN && gateway_))
        return line_->PrintF("503 can not send to gateway and admin\r\n");
    // The notices this recipient asks for, its own whatever the others ask.
    int notify = 0;
    for (auto& [key, value] : parse_params(params)) {
        if (key != "NOTIFY") continue;
        // SUCCESS outweighs FAILURE, so "FAILURE,SUCCESS" gives 2 and "FAILURE" alone 1; a list
        // with neither gives 0. If NOTIFY is repeated, the last one counts.
        if (has_word(value, "SUCCESS"))
            notify = 2;
        else if (has_word(value, "FAILURE"))
            notify = 1;
        else
            notify = 0;
    }
    // recipients_ and notify_ run in parallel: DoData pairs them by index, so both must grow
    // together.
    recipients_.push_back(bare.data());
    notify_.push_back(notify);
    TRACE(2, "add: %s\n", bare.data());
    (st == PARSE_ADMIN ? admin_ : gateway_) = true;
    haveRecipient_ = true;
    return line_->PrintF("250 %s ... Recipient ok\r\n", arg);
}

bool CSmtpRec::Write(SpoolFile& f, const char* data, size_t length) {
    if (fwrite(data, 1, length, f.stream) != length) {
        TRACE(0, "write(%s) failed: %s\n", f.path.c_str(), ErrObj(SysError(errno)).GetStr());
        spoolFailed_ = true;
        return false;
    }
    return true;
}

// The count goes on even after a failure or beyond the limit, so that DoData can read the mail to
// its end and then tell 552 from 452. With SG_DMMAXS at 1024, writing stops once the count reaches
// 1049600, because the division drops the part of a KB.
bool CSmtpRec::Spool(const char* data, size_t length) {
    spooled_ += length;
    if (spoolFailed_ || spooled_ / 1024 > static_cast<unsigned long>(conf.SG_DMMAXS)) return false;
    for (SpoolFile& f : spools_)
        if (!Write(f, data, length)) return false;
    return true;
}

uint32_t CSmtpRec::FinishSpool(SpoolFile& f) {
    // A plain file is flushed and synced while its descriptor is still open. A pipe can only be
    // flushed here, since the file belongs to the command at its other end.
    if (fflush(f.stream) != 0 || (!f.piped && fsync(fileno(f.stream)) != 0)) {
        spoolFailed_ = true;
        return SysError(errno);
    }
    int status = f.piped ? pclose(f.stream) : fclose(f.stream);
    f.stream = nullptr;
    // The exit status of the command decides whether its output is complete; anything but 0 makes
    // the mail fail instead of delivering a partial file.
    if (f.piped && status != 0) {
        TRACE(0, "%s failed: status %d\n", conf.SG_PIPE, status);
        spoolFailed_ = true;
        return GW_FAILED;
    }
    if (f.piped) {
        // The command wrote the file through its own descriptor, so once it has ended the file is
        // opened again just to sync it.
        int fd = open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            fsync(fd);
            close(fd);
        }
    }
    return 0;
}

uint32_t CSmtpRec::MoveToMailbox(SpoolFile& f, std::string* target) {
    unsigned box;
    {
        // Mailboxes take turns across all sessions: with SG_NRMBX at 3 the boxes go 0, 1, 2, 0.
        // The block releases csSmtp before the loop, where GetSpoolNumber takes it again.
        csLock lock(csSmtp);
        box = nSmtpLastBox;
        nSmtpLastBox = (nSmtpLastBox + 1) % static_cast<unsigned>(conf.SG_NRMBX);
    }
    char dir[16];
    snprintf(dir, sizeof dir, "mbox%02u", box);
    unsigned long number = f.number;
    for (int tries = 0; tries < 1000; tries++) {
        char name[32];
        snprintf(name, sizeof name, "/%08lx.msg", number);
        *target = GwPath(dir) + name;
        // The rename makes the finished mail appear in the mailbox in one step, and
        // RENAME_NOREPLACE keeps it from overwriting a mail already there. A name in use gets a
        // fresh spool number and another try.
        if (renameat2(AT_FDCWD, f.path.c_str(), AT_FDCWD, target->c_str(), RENAME_NOREPLACE) == 0) {
            // The rename changes both directories, so both are synced before the mail counts as
            // moved.
            SyncDir(GwPath(dir));
            SyncDir(GwPath("inqueue"));
            f.path.clear();
            return 0;
        }
        if (errno != EEXIST) break;
        if (uint32_t rc = GetSpoolNumber(&number)) return rc;
    }
    uint32_t rc = SysError(errno);
    TRACE(0, "OSRename() failed: %s\n", ErrObj(rc).GetStr());
    return rc;
}

// Every spool file finished, then each moved into its mailbox; a failure
// takes back what was moved already, so that the client's retry is the
// only copy.
uint32_t CSmtpRec::Deliver() {
    // All files are finished before the first is moved, so a failing pipe or a full disk shows
    // while no mailbox has been touched.
    for (SpoolFile& f : spools_)
        if (uint32_t rc = FinishSpool(f)) return rc;
    std::vector<std::string> moved;
    for (SpoolFile& f : spools_) {
        std::string target;
        if (uint32_t rc = MoveToMailbox(f, &target)) {
            for (const std::string& m : moved)
                unlink(m.c_str());
            return rc;
        }
        moved.push_back(target);
    }
    for (const std::string& m : moved)
        TRACE(1, "accepted %s\n", m.c_str());
    return 0;
}

uint32_t CSmtpRec::DoData() {
    // Keeps the mail text out of the line log; each way out of the reading loop sets the log back
    // to SG_DMLIO.
    line_->EnableLog(0);
    // The spool message holds one notice request for all its recipients:
    // recipients that asked for different notices go into messages of
    // their own, one for each request in the order first asked, each with
    // the same data.
    std::vector<int> asked;
    // Requests of 0, 2, 0 and 1 give the groups 0, 2, 1 and so three spool files.
    for (int n : notify_)
        if (std::find(asked.begin(), asked.end(), n) == asked.end()) asked.push_back(n);
    spools_.resize(asked.size());
    for (size_t g = 0; g < asked.size(); g++) {
        // The first file is already open from ResetState; only further groups need one. After a
        // failure the data are still read to the end, so that the client's text is not taken for
        // commands.
        if (g > 0 && OpenSpool(&spools_[g]) != 0) spoolFailed_ = true;
        std::string head = "X-Korvalis-From: " + sender_ + "\r\nX-Korvalis-To: ";
        bool first = true;
        for (size_t i = 0; i < recipients_.size(); i++)
            if (notify_[i] == asked[g]) {
                // Each further recipient goes on a continuation line that begins with a tab, so a
                // long list stays one header field: "<a>,", then "<b>" on the next line.
                head += (first ? "<" : ",\r\n\t<") + recipients_[i] + ">";
                first = false;
            }
        head += "\r\n";
        if (asked[g]) head += "X-DSN-Notify: " + std::to_string(asked[g]) + "\r\n";
        if (!envid_.empty()) head += "X-DSN-Envelope-ID: " + envid_ + "\r\n";
        if (!ret_.empty()) head += "X-DSN-Ret: " + ret_ + "\r\n";
        if (g == 0) spooled_ += head.size(); // one envelope counts against the size
        if (!spoolFailed_) Write(spools_[g], head.data(), head.size());
    }
    // Replaces the limit of the DATA command line; Run sets a new one before it reads the next
    // command.
    SmtpClients.StepDeadline(id_, Clock::now() + kDataTime, "data");
    TRACE(2, "IN :");
    // The data end only at CR LF . CR LF: a period line after or with a
    // bare LF is data, stored doubled so that it reads back as one period.
    bool lineStart = true, prevCRLF = true;
    // The header block of the data, up to its first empty line: a field of
    // an envelope name is dropped with its continuation lines.  A line is
    // judged as the POP3 reader will see it, one leading period removed.
    bool inHeader = true, dropField = false, dropLine = false;
    int dropped = 0;
    for (;;) {
        char* data;
        size_t n;
        bool ended, crlf;
        uint32_t rc = line_->ReadPiece(&data, &n, kPiece, &ended, &crlf);
        if (rc) {
            line_->EnableLog(conf.SG_DMLIO);
            return rc;
        }
        // Both the line before and this one must have ended in CR LF. After a line with a bare LF,
        // the period line fails the test and is stored below as two periods. prevCRLF starts true,
        // so a period line right at the start ends an empty mail.
        if (lineStart && ended && n == 1 && data[0] == '.' && crlf && prevCRLF) break;
        if (lineStart && inHeader) {
            // The test looks behind one leading period, so ".X-DSN-Ret: x" is recognized too; the
            // bytes stored still keep that period.
            const char* text = n && data[0] == '.' ? data + 1 : data;
            size_t length = n && data[0] == '.' ? n - 1 : n;
            if (ended && n == 0) {
                inHeader = dropField = false;
            } else if (!length || (text[0] != ' ' && text[0] != '\t')) {
                dropField = is_envelope_field(text, length, !ended);
                if (dropField) dropped++;
            }
            // Set only at a line start and kept for the later pieces of the same line, so a
            // dropped long line is dropped whole.
            dropLine = dropField;
        }
        if (!dropLine) {
            if (lineStart && ended && n == 1 && data[0] == '.') Spool(".", 1);
            Spool(data, n);
            if (ended) Spool("\r\n", 2);
        }
        if (ended) {
            TRACE(2, ".");
            prevCRLF = crlf;
        }
        lineStart = ended;
    }
    TRACE(2, "\n.\n");
    if (dropped) TRACE(1, "%d header fields of the receiver's envelope names dropped\n", dropped);
    line_->EnableLog(conf.SG_DMLIO);
    // Tested before spoolFailed_, so a mail that is too large gets the permanent answer 552 even
    // if writing failed as well.
    if (spooled_ / 1024 > static_cast<unsigned long>(conf.SG_DMMAXS)) {
        CloseSpools();
        line_->PrintF("552 Exceeded storage allocation of %dKB\r\n", conf.SG_DMMAXS);
        return ResetState();
    }
    // Deliver must not run after a spool failure: a group whose file did not open has no stream to
    // finish.
    if (spoolFailed_ || Deliver() != 0) {
        CloseSpools();
        line_->PrintF(spoolFailed_ ? "452 No more storage, sorry.\r\n"
                                   : "451 Can not move to mailbox\r\n");
        return ResetState();
    }
    if (uint32_t rc = ResetState()) return rc;
    return line_->PrintF("250 Mail accepted\r\n");
}

void CSmtpRec::Run() {
    if (!SmtpAllow.Allows(peer_)) {
        TRACE(1, "client refused by SG_DMALLOW\n");
        line_->PrintF("554 5.7.1 %s no service for your address\r\n", conf.SG_MYDOM);
        return;
    }
    if (line_->PrintF("220 %s ZAR Azazar SMTP Gateway ready\r\n", conf.SG_MYDOM)) return;
    for (;;) {
        // Set anew for each command, so the minute covers one line and not the session.
        SmtpClients.StepDeadline(id_, Clock::now() + kLineTime, "command");
        bool tooLong, nul;
        uint32_t rc = ReadCommand(line_, kCommandMax, &command_, &tooLong, &nul);
        if (rc) {
            // ReadCommand reports a line that is too long as a failure as well, so this is asked
            // first. The session ends, because the rest of the line is still unread and would be
            // taken for a command.
            if (tooLong) {
                line_->PrintF("500 5.5.2 Line too long\r\n");
                return;
            }
            ReadFailed(rc);
            return;
        }
        if (conf.SG_DMLIO) TRACE(2, "IN :%s\n", command_.c_str());
        // Read as a C string, the line would end at the NUL unseen.
        if (nul) {
            if (line_->PrintF("500 5.5.2 NUL byte in command line\r\n")) return;
            continue;
        }
        // getcmd moves this pointer into command_ itself, and the handlers strip the argument in
        // place there, so command_ no longer holds the full line afterwards.
        char* line = command_.data();
        Cmd cmd = getcmd(line);
        switch (cmd) {
        case EHLO:
        case HELO:
            StripComments(line);
            if (!*line) {
                rc =
                    line_->PrintF("501 %s requires domain name\r\n", cmd == EHLO ? "EHLO" : "HELO");
                break;
            }
            // A greeting in the middle of a session also drops the envelope collected so far.
            if ((rc = ResetState()) != 0) return;
            if (cmd == EHLO)
                rc = line_->PrintF("250-%s\r\n250-SIZE %ld\r\n250 DSN\r\n", conf.SG_MYDOM,
                                   static_cast<long>(conf.SG_DMMAXS) * 1024);
            else
                rc = line_->PrintF("250 %s Hello %s, nice to meet you\r\n", conf.SG_MYDOM, line);
            break;
        case MAILFROM:
            rc = DoMail(line);
            break;
        case RCPTTO:
            rc = DoRcpt(line);
            break;
        case DATA:
            // haveSender_ implies a greeting, since DoMail refuses without one, and so also that
            // ResetState has opened a spool file.
            if (!haveSender_) {
                rc = line_->PrintF("503 Need MAIL FROM command\r\n");
            } else if (!haveRecipient_) {
                rc = line_->PrintF("503 Need RCPT TO command\r\n");
            } else {
                if ((rc = line_->PrintF("354 Enter your data, end up with '.'\r\n")) != 0) return;
                if ((rc = DoData()) != 0) {
                    ReadFailed(rc);
                    return;
                }
            }
            break;
        case VRFY:
        case EXPN:
            rc = line_->PrintF("502 Command not implemented\r\n");
            break;
        case QUIT:
            line_->PrintF("221 %s closing connection\r\n", conf.SG_MYDOM);
            return;
        case RSET:
            if ((rc = ResetState()) != 0) return;
            rc = line_->PrintF("250 Reset state\r\n");
            break;
        case NOOP:
            rc = line_->PrintF("250 This was hard work\r\n");
            break;
        case DEBUG:
            rc = line_->PrintF("500 Use spray without FCKW\r\n");
            break;
        case HELP:
            rc = line_->PrintF("250 Trust in god\r\n");
            break;
        case UNKNOWN:
            rc = line_->PrintF("500 Command unrecognized\r\n");
            break;
        }
        if (rc) return;
    }
}
