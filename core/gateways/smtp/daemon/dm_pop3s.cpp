// One POP3 session: a gateway logs in to its mailbox, fetches, deletes
// and commits.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "dm_pop3.h"
#include "gwlib/gwconfig.h"
#include "gwlib/gwerror.h"
#include "gwlib/trace.h"

namespace {
constexpr int kMaxFailures = 3;
// The gateway sends USER and PASS as soon as it is greeted: half a minute
// leaves it room on a loaded host, and a connection that does not log in
// holds its place no longer.
constexpr auto kLoginTime = std::chrono::seconds(30);
constexpr size_t kCommandMax = 510; // 512 with the line end

// Wrong passwords per client address, counted as the servers of the
// system count them: after 5 within a minute an address's logins are
// refused unexamined until the minute is over, and every wrong or refused
// password is answered only after 2 seconds.  The mailbox password is one
// for all mailboxes; guessing it so takes a minute per 5 tries.
constexpr int kFailsPerMinute = 5;
constexpr auto kFailWindow = std::chrono::seconds(60);
constexpr auto kFailDelay = std::chrono::seconds(2);
struct Failures {
    Clock::time_point since;
    int count = 0;
};
std::mutex failuresLock;
std::map<std::string, Failures> failures;

// Whether the address may try a password now.
bool may_try(const std::string& who) {
    std::lock_guard<std::mutex> lock(failuresLock);
    auto it = failures.find(who);
    if (it == failures.end()) return true;
    if (Clock::now() - it->second.since >= kFailWindow) {
        failures.erase(it);
        return true;
    }
    return it->second.count < kFailsPerMinute;
}

void count_failure(const std::string& who, int mailbox) {
    std::lock_guard<std::mutex> lock(failuresLock);
    auto now = Clock::now();
    for (auto it = failures.begin(); it != failures.end();)
        it = now - it->second.since >= kFailWindow ? failures.erase(it) : std::next(it);
    Failures& f = failures[who];
    if (f.count == 0) f.since = now;
    TRACE(0, "pop3: wrong password for mbox%02d from %s\n", mailbox, who.c_str());
    if (++f.count == kFailsPerMinute)
        TRACE(0, "pop3: %d wrong passwords within a minute from %s, its logins refused\n", f.count,
              who.c_str());
}

// Compares without a time that tells how much matched.
bool same_secret(const char* a, const char* b) {
    size_t la = strlen(a), lb = strlen(b);
    unsigned char diff = la != lb;
    for (size_t i = 0; i < la; i++)
        diff |= static_cast<unsigned char>(a[i] ^ b[i % (lb ? lb : 1)]);
    return diff == 0;
}

// A message number after blanks; false when there is none.
bool number(const char* text, long* n) {
    while (*text == ' ' || *text == '\t')
        text++;
    if (!isdigit(static_cast<unsigned char>(*text))) return false;
    errno = 0;
    *n = strtol(text, nullptr, 10);
    if (errno == ERANGE) *n = -1;
    return true;
}
} // namespace

CPop3Session::CPop3Session(int sock, const sockaddr_storage& peer, uint64_t id)
    : sock_(sock), peer_(peer), id_(id) {}

CPop3Session::~CPop3Session() {
    delete line_;
    UnlockMailbox();
}

uint32_t CPop3Session::Init() {
    line_ = new CRFCSock(sock_, 600, 60);
    if (uint32_t rc = line_->Init()) {
        TRACE(0, "Init() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    line_->EnableLog(conf.SG_DMLIO);
    return 0;
}

CPop3Session::Cmd CPop3Session::getcmd(char*& line) {
    static const char* const words[] = {"USER", "PASS", "QUIT", "STAT", "LIST",
                                        "RETR", "DELE", "NOOP", "LAST", "RSET"};
    for (int i = 0; i < UNKNOWN; i++) {
        if (strncasecmp(line, words[i], 4) == 0 && (line[4] == '\0' || line[4] == ' ')) {
            line += 4;
            return static_cast<Cmd>(i);
        }
    }
    return UNKNOWN;
}

bool CPop3Session::LockMailbox() {
    csLock lock(csPop3);
    if (lpbMboxLock[mailbox_]) return false;
    lpbMboxLock[mailbox_] = 1;
    holdsLock_ = true;
    return true;
}

void CPop3Session::UnlockMailbox() {
    if (!holdsLock_) return;
    csLock lock(csPop3);
    lpbMboxLock[mailbox_] = 0;
    holdsLock_ = false;
}

static std::string MailboxDir(int mailbox) {
    char dir[16];
    snprintf(dir, sizeof dir, "mbox%02d", mailbox);
    return GwPath(dir);
}

uint32_t CPop3Session::ScanMailbox() {
    listing_.clear();
    highest_ = 0;
    std::string dir = MailboxDir(mailbox_);
    DIR* d = opendir(dir.c_str());
    if (!d) {
        uint32_t rc = SysError(errno);
        TRACE(0, "opendir() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        const char* dot = strrchr(e->d_name, '.');
        if (dot && strcmp(dot, ".msg") == 0) names.push_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        struct stat st;
        if (stat((dir + "/" + name).c_str(), &st) != 0) {
            uint32_t rc = SysError(errno);
            TRACE(0, "fopen() failed: %s\n", ErrObj(rc).GetStr());
            listing_.clear();
            return rc;
        }
        listing_.push_back(
            {static_cast<long>(listing_.size() + 1), static_cast<long>(st.st_size), false, name});
    }
    return 0;
}

uint32_t CPop3Session::DoRetrieve(const Entry& e) {
    std::string path = MailboxDir(mailbox_) + "/" + e.name;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        uint32_t rc = SysError(errno);
        TRACE(0, "fopen(%s) failed: %s\n", path.c_str(), ErrObj(rc).GetStr());
        line_->PrintF("-ERR can not open\r\n");
        return rc;
    }
    // The answer line and the message go out together: a reply in two
    // writes waits for the client's delayed acknowledgement.
    if (conf.SG_DMLIO) TRACE(2, "OUT:+OK %ld octets\r\n", e.size);
    std::string out = "+OK " + std::to_string(e.size) + " octets\r\n";
    uint32_t rc = 0;
    line_->EnableLog(0);
    TRACE(2, "OUT:");
    // The lines go out as stored; a line ending in a bare LF gets its CR,
    // the last line its missing line end.
    char buf[65536];
    bool atStart = true, lastCR = false;
    size_t n;
    while (!rc && (n = fread(buf, 1, sizeof buf, f)) > 0) {
        for (size_t i = 0; i < n; i++) {
            char c = buf[i];
            if (c == '\n' && !lastCR) out += '\r';
            out += c;
            lastCR = c == '\r';
            atStart = c == '\n';
        }
        if (out.size() >= sizeof buf) {
            rc = line_->write(out.data(), out.size());
            out.clear();
        }
    }
    fclose(f);
    if (!atStart) out += lastCR ? "\n" : "\r\n";
    out += ".\r\n";
    if (!rc) rc = line_->write(out.data(), out.size());
    TRACE(2, "\n.\n");
    line_->EnableLog(conf.SG_DMLIO);
    return rc;
}

// The answer to QUIT: in the transaction state once the deletions are done,
// before a login as it is.
static const char kQuitAnswer[] = "+OK shutdown\r\n";

uint32_t CPop3Session::DoCommit() {
    bool failed = false;
    std::string dir = MailboxDir(mailbox_);
    for (const Entry& e : listing_) {
        if (!e.deleted) continue;
        std::string path = dir + "/" + e.name;
        if (unlink(path.c_str()) != 0) {
            TRACE(0, "OSUnlink(%s) failed: %s\n", path.c_str(), ErrObj(SysError(errno)).GetStr());
            failed = true;
        }
    }
    SyncDir(dir);
    // The mailbox is free before the client hears the answer: it may log in
    // again at once.
    UnlockMailbox();
    return line_->PrintF("%s", failed ? "-ERR not all messages deleted\r\n" : kQuitAnswer);
}

uint32_t CPop3Session::Transaction(Cmd cmd, char* arg) {
    long n = 0;
    long count = static_cast<long>(listing_.size());
    switch (cmd) {
    case STAT: {
        long msgs = 0, total = 0;
        for (const Entry& e : listing_)
            if (!e.deleted) msgs++, total += e.size;
        return line_->PrintF("+OK %ld %ld\r\n", msgs, total);
    }
    case LIST:
        if (!number(arg, &n)) {
            std::string out = "+OK here is the listing\r\n";
            for (const Entry& e : listing_)
                if (!e.deleted)
                    out += std::to_string(e.number) + " " + std::to_string(e.size) + "\r\n";
            out += ".\r\n";
            return line_->write(out.data(), out.size());
        }
        if (n < 1 || n > count || listing_[n - 1].deleted)
            return line_->PrintF("-ERR invalid messageid %ld\r\n", n);
        return line_->PrintF("+OK %ld %ld\r\n", n, listing_[n - 1].size);
    case RETR:
        if (!number(arg, &n)) return line_->PrintF("-ERR messagid expected\r\n");
        if (n < 1 || n > count) return line_->PrintF("-ERR invalid messageid\r\n");
        if (listing_[n - 1].deleted) return line_->PrintF("-ERR %ld was deleted\r\n", n);
        highest_ = std::max(highest_, n);
        return DoRetrieve(listing_[n - 1]);
    case DELE:
        if (!number(arg, &n)) return line_->PrintF("-ERR messageid expected\r\n");
        if (n < 1 || n > count) return line_->PrintF("-ERR invalid messageid\r\n");
        if (listing_[n - 1].deleted) return line_->PrintF("-ERR %ld was already deleted\r\n", n);
        listing_[n - 1].deleted = true;
        highest_ = std::max(highest_, n);
        return line_->PrintF("+OK %ld marked for deletion\r\n", n);
    case NOOP:
        return line_->PrintF("+OK This was hard work\r\n");
    case LAST:
        return line_->PrintF("+OK %ld\r\n", highest_);
    case RSET:
        for (Entry& e : listing_)
            e.deleted = false;
        highest_ = 0;
        return line_->PrintF("+OK all modifications canceled\r\n");
    case QUIT:
        state_ = 3;
        return DoCommit();
    default:
        return line_->PrintF("-ERR expected QUIT, STAT, LIST, RETR, DELE, NOOP, LAST, RSET\r\n");
    }
}

void CPop3Session::Run() {
    Pop3Clients.StepDeadline(id_, Clock::now() + kLoginTime, "login");
    if (line_->PrintF("+OK %s FAX Gateway POP3 Server ready\r\n", conf.SG_MYDOM)) return;
    while (state_ != 3) {
        bool tooLong, nul;
        uint32_t rc = ReadCommand(line_, kCommandMax, &command_, &tooLong, &nul);
        if (rc) {
            const char* cut = Pop3Clients.CutFor(id_);
            if (tooLong) {
                line_->PrintF("-ERR line too long\r\n");
            } else if (cut && strcmp(cut, "new client") == 0) {
                TRACE(1, "pop3: %s not logged in, its place taken by a new client\n",
                      PeerText(peer_).c_str());
                line_->PrintF("-ERR too many sessions, try later\r\n");
            } else if (cut) {
                TRACE(1, "pop3: %s did not log in within %lld seconds\n", PeerText(peer_).c_str(),
                      static_cast<long long>(kLoginTime.count()));
            } else if (rc == GW_TIMEOUT) {
                TRACE(1, "timeout\n");
            }
            return;
        }
        // The password is never traced.
        if (conf.SG_DMLIO)
            TRACE(2, "IN :%s\n",
                  strncasecmp(command_.c_str(), "PASS", 4) ? command_.c_str() : "PASS ****");
        // Read as a C string, the line would end at the NUL unseen.
        if (nul) {
            if (line_->PrintF("-ERR NUL byte in command line\r\n")) return;
            continue;
        }
        char* line = command_.data();
        Cmd cmd = getcmd(line);
        if (state_ == 0) {
            if (cmd == USER) {
                while (*line == ' ')
                    line++;
                int box = -1;
                char extra;
                if (!*line) {
                    rc = line_->PrintF("-ERR username required\r\n");
                } else if (strlen(line) == 6 && sscanf(line + 4, "%d%c", &box, &extra) == 1 &&
                           box >= 0 && box < conf.SG_NRMBX) {
                    mailbox_ = box;
                    state_ = 1;
                    rc = line_->PrintF("+OK %s\r\n", line);
                } else {
                    rc = line_->PrintF("-ERR %s is not known here\r\n", line);
                }
            } else if (cmd == QUIT) {
                state_ = 3;
            } else {
                rc = line_->PrintF("-ERR expected USER or QUIT\r\n");
            }
        } else if (state_ == 1) {
            if (cmd == PASS) {
                if (*line == ' ') line++;
                std::string who = PeerText(peer_);
                bool allowed = may_try(who);
                if (!allowed || !conf.SG_MBPWD[0] || !same_secret(line, conf.SG_MBPWD)) {
                    state_ = 0;
                    if (!conf.SG_MBPWD[0]) TRACE(0, "pop3: SG_MBPWD is empty, login refused\n");
                    if (allowed)
                        count_failure(who, mailbox_);
                    else
                        TRACE(1, "pop3: login from %s refused unexamined\n", who.c_str());
                    std::this_thread::sleep_for(kFailDelay);
                    if (++failures_ >= kMaxFailures) {
                        TRACE(0, "pop3: %d wrong passwords, session ended\n", failures_);
                        line_->PrintF("-ERR invalid password, goodbye\r\n");
                        return;
                    }
                    rc = line_->PrintF("-ERR invalid password\r\n");
                } else if (!LockMailbox()) {
                    state_ = 0;
                    rc = line_->PrintF("-ERR mbox%02d mailbox is locked\r\n", mailbox_);
                } else if (uint32_t s = ScanMailbox()) {
                    TRACE(0, "ScanMailbox() failed, res = %lx\n", static_cast<unsigned long>(s));
                    UnlockMailbox();
                    state_ = 0;
                    rc = line_->PrintF("-ERR can not list the mailbox\r\n");
                } else {
                    state_ = 2;
                    // The gateway's session: the idle limit of the line
                    // socket alone, and never cut for a new client.
                    Pop3Clients.StepDeadline(id_, Clock::time_point::max(), nullptr);
                    Pop3Clients.Yield(id_, false);
                    rc = line_->PrintF("+OK logged on\r\n");
                }
            } else if (cmd == QUIT) {
                state_ = 3;
            } else {
                rc = line_->PrintF("-ERR expexted PASS or QUIT\r\n");
            }
        } else {
            rc = Transaction(cmd, line);
            if (state_ == 3) return; // QUIT was answered after the commit
        }
        if (rc) return;
    }
    line_->PrintF("%s", kQuitAnswer);
}
