// What both protocols share: the accept loop, the clients by address and
// their deadlines, the command line, and the client networks.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "daemon.h"
#include "gwlib/gwerror.h"
#include "gwlib/rfcsock.h"
#include "gwlib/trace.h"

// Accepts connections and runs each admitted one in a thread of its own, while a watchdog ends
// those that overstay. Start opens the socket and the accept loop; every connection is entered in
// the client table, which admits it, refuses it or cuts an older one to make room. A session sets
// its deadlines in the table by its id, and the watchdog cuts it by shutting the socket for
// reading, so that its blocked read returns and it can ask CutFor for the reason. Stop ends the
// loop, waits for the sessions and only then stops the watchdog. ReadCommand and AllowList serve
// the sessions themselves.
uint32_t Listener::Start(const char* address, int port, Admission admission,
                         std::function<void(int, const sockaddr_storage&, uint64_t)> serve) {
    admission_ = std::move(admission);
    serve_ = std::move(serve);
    sockaddr_storage sa{};
    socklen_t len;
    int family;
    // A colon occurs only in IPv6 notation, so it decides the family. inet_pton takes numeric
    // addresses only; a host name ends in EINVAL.
    if (strchr(address, ':')) {
        auto* s6 = reinterpret_cast<sockaddr_in6*>(&sa);
        s6->sin6_family = family = AF_INET6;
        s6->sin6_port = htons(static_cast<uint16_t>(port));
        if (inet_pton(AF_INET6, address, &s6->sin6_addr) != 1) return SysError(EINVAL);
        len = sizeof *s6;
    } else {
        auto* s4 = reinterpret_cast<sockaddr_in*>(&sa);
        s4->sin_family = family = AF_INET;
        s4->sin_port = htons(static_cast<uint16_t>(port));
        if (inet_pton(AF_INET, address, &s4->sin_addr) != 1) return SysError(EINVAL);
        len = sizeof *s4;
    }
    sock_ = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock_ < 0) {
        uint32_t rc = SysError(errno);
        TRACE(0, "socket() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    int on = 1;
    // Lets a restarted daemon bind its port again while old connections still linger in TIME_WAIT.
    setsockopt(sock_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(sock_, reinterpret_cast<sockaddr*>(&sa), len) != 0) {
        uint32_t rc = SysError(errno);
        TRACE(0, "bind() %s:%d failed: %s\n", address, port, ErrObj(rc).GetStr());
        close(sock_);
        sock_ = -1;
        return rc;
    }
    // Every connection is taken at once and admitted or refused with an
    // answer: none waits unanswered behind busy sessions.
    if (listen(sock_, 64) != 0) {
        uint32_t rc = SysError(errno);
        TRACE(0, "listen() failed: %s\n", ErrObj(rc).GetStr());
        close(sock_);
        sock_ = -1;
        return rc;
    }
    wake_ = eventfd(0, EFD_CLOEXEC);
    uint32_t rc = wake_ < 0 ? SysError(errno) : admission_.table->Start();
    if (rc) {
        TRACE(0, "eventfd() failed: %s\n", ErrObj(rc).GetStr());
        if (wake_ >= 0) close(wake_);
        close(sock_);
        sock_ = wake_ = -1;
        return rc;
    }
    // Cleared before the thread starts, or a second Start after a Stop would end the loop at once.
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
    return 0;
}

// The refused client's one line, written without waiting.
void Listener::Refuse(int s, const sockaddr_storage& peer, const char* why) {
    TRACE(0, "%s refused: %s\n", PeerText(peer).c_str(), why);
    std::string line = admission_.refusal(why);
    (void)!send(s, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    close(s);
}

void Listener::Run() {
    while (!stop_) {
        pollfd p[2] = {{sock_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (poll(p, 2, -1) <= 0 || stop_) continue;
        if (p[1].revents != 0) {
            // Reading sets the event counter back to 0; otherwise poll would return at once on
            // every turn.
            uint64_t n;
            (void)!read(wake_, &n, sizeof n);
        }
        if (p[0].revents == 0) continue;
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        int s = accept4(sock_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (s < 0) {
            // These errors concern a single connection or an interrupted call, so the loop goes on
            // without logging them.
            if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED)
                TRACE(0, "accept() failed: %s\n", ErrObj(SysError(errno)).GetStr());
            continue;
        }
        const char* why = nullptr;
        uint64_t id = admission_.table->Enter(s, peer, admission_.limits, &why);
        if (!id) {
            Refuse(s, peer, why);
            continue;
        }
        // Counted before the thread exists, so that Stop cannot find zero sessions while one is
        // about to start. The detached thread uses this object, which is why Stop has to wait for
        // the count.
        sessions_.Enter();
        try {
            std::thread([this, s, peer, id] {
                serve_(s, peer, id);
                // Out of the table before the close: no cut can meet the
                // number's next owner.
                admission_.table->Leave(id);
                close(s);
                sessions_.Leave(wake_);
            }).detach();
        } catch (const std::exception& e) {
            TRACE(0, "OSThreadCreate() failed: %s\n", e.what());
            // No thread started, so its three closing steps are done here in the same order;
            // otherwise the entry would hold a place and WaitNone would never return.
            admission_.table->Leave(id);
            close(s);
            sessions_.Leave();
        }
    }
}

// The order matters: joining the accept thread first means no new session can appear, and the
// watchdog runs until the last session has gone, since its cuts end the slow ones. The descriptors
// are closed last, as the threads use them. A second call finds sock_ at -1 and returns.
void Listener::Stop() {
    if (sock_ < 0) return;
    stop_ = true;
    uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    sessions_.WaitNone();
    admission_.table->Stop();
    close(sock_);
    close(wake_);
    sock_ = wake_ = -1;
}

void SessionCount::Enter() {
    std::lock_guard<std::mutex> lock(m_);
    n_++;
}

void SessionCount::Leave(int wake) {
    std::lock_guard<std::mutex> lock(m_);
    --n_;
    // Set while the lock is held: WaitNone, and so the close of the event,
    // cannot come between.
    if (wake >= 0) {
        uint64_t one = 1;
        (void)!write(wake, &one, sizeof one);
    }
    if (n_ == 0) none_.notify_all();
}

void SessionCount::WaitNone() {
    std::unique_lock<std::mutex> lock(m_);
    // The predicate is tested before waiting, so with no session open this returns at once.
    none_.wait(lock, [this] { return n_ == 0; });
}

std::string PeerText(const sockaddr_storage& peer) {
    char text[INET6_ADDRSTRLEN] = "?";
    if (peer.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr, text,
                  sizeof text);
    else if (peer.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_addr, text,
                  sizeof text);
    return text;
}

namespace {
// The peer's address as 16 bytes, IPv4 mapped into IPv6.
void address_key(const sockaddr_storage& peer, unsigned char* key) {
    // An IPv4 client gets ten zero bytes, FF FF and its four address bytes, the same key it has
    // when it arrives mapped on an IPv6 socket. Both ways therefore count against one address
    // limit.
    memset(key, 0, 16);
    if (peer.ss_family == AF_INET6) {
        memcpy(key, &reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_addr, 16);
    } else if (peer.ss_family == AF_INET) {
        key[10] = key[11] = 0xFF;
        memcpy(key + 12, &reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr, 4);
    }
}

// A cut session that has not ended this long after is shut for writing
// too: a client that reads nothing must not hold it in a blocked write.
constexpr auto kCutGrace = std::chrono::seconds(10);
} // namespace

uint64_t ClientTable::Enter(int sock, const sockaddr_storage& peer, const ClientLimits& limits,
                            const char** why) {
    Entry e{};
    e.sock = sock;
    address_key(peer, e.addr);
    // The latest time possible stands for no deadline until the session sets its own.
    e.session = e.step = Clock::time_point::max();
    e.yield = limits.yield;
    std::lock_guard<std::mutex> lock(m_);
    unsigned total = 0, same = 0;
    for (const Entry& o : entries_) {
        // A cut session is already on its way out and no longer takes up a place, though its
        // thread may still run for a while.
        if (o.cut) continue;
        total++;
        if (memcmp(o.addr, e.addr, 16) == 0 && (!limits.yield || o.yield)) same++;
    }
    // With perAddress at 2, the third session from an address finds same at 2 and is over the
    // limit. This reason goes before a full table, and it also narrows the choice of a session to
    // cut to that address.
    bool addressFull = same >= limits.perAddress;
    if (total >= limits.total || addressFull) {
        *why = addressFull ? "too many sessions from the address" : "all sessions busy";
        if (!limits.yield) return 0;
        Entry* oldest = nullptr;
        // Entries are added at the end and erased in place, so the first match is the oldest. Only
        // a session that may yield is cut; if there is none, the new client is refused with 0.
        for (Entry& o : entries_)
            if (!o.cut && o.yield && (!addressFull || memcmp(o.addr, e.addr, 16) == 0)) {
                oldest = &o;
                break;
            }
        if (!oldest) return 0;
        cut(*oldest, "new client", Clock::now());
    }
    e.id = next_++;
    entries_.push_back(e);
    return e.id;
}

void ClientTable::Leave(uint64_t id) {
    std::lock_guard<std::mutex> lock(m_);
    for (size_t i = 0; i < entries_.size(); i++)
        if (entries_[i].id == id) {
            entries_.erase(entries_.begin() + static_cast<long>(i));
            return;
        }
}

// The caller must hold m_ and use the pointer only under that lock, because a session that comes
// or goes moves the entries.
ClientTable::Entry* ClientTable::find(uint64_t id) {
    for (Entry& e : entries_)
        if (e.id == id) return &e;
    return nullptr;
}

void ClientTable::SessionDeadline(uint64_t id, Clock::time_point at) {
    std::lock_guard<std::mutex> lock(m_);
    if (Entry* e = find(id)) e->session = at;
}

// Only the pointer what is kept, and CutFor may hand it out later, so it has to point to text that
// lasts, such as a literal.
void ClientTable::StepDeadline(uint64_t id, Clock::time_point at, const char* what) {
    std::lock_guard<std::mutex> lock(m_);
    if (Entry* e = find(id)) {
        e->step = at;
        e->what = what;
    }
}

void ClientTable::Yield(uint64_t id, bool may) {
    std::lock_guard<std::mutex> lock(m_);
    if (Entry* e = find(id)) e->yield = may;
}

const char* ClientTable::CutFor(uint64_t id) {
    std::lock_guard<std::mutex> lock(m_);
    Entry* e = find(id);
    return e ? e->cut : nullptr;
}

// Called with m_ held. Shutting the reading side wakes a session blocked in a read but leaves it
// able to send its last answer; a non-null cut marks the entry from then on.
void ClientTable::cut(Entry& e, const char* why, Clock::time_point now) {
    e.cut = why;
    e.cutAt = now;
    shutdown(e.sock, SHUT_RD);
}

uint32_t ClientTable::Start() {
    // A table that is already running is left alone, so a further Start creates no second
    // watchdog.
    if (wake_ >= 0) return 0;
    wake_ = eventfd(0, EFD_CLOEXEC);
    if (wake_ < 0) return SysError(errno);
    watchdog_ = std::thread([this] { Watch(); });
    return 0;
}

void ClientTable::Stop() {
    if (wake_ < 0) return;
    uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
    if (watchdog_.joinable()) watchdog_.join();
    close(wake_);
    wake_ = -1;
}

// Looks at the deadlines at least once a second and waits with a relative
// time-out, so that the cuts follow the clock the sessions read even when
// that clock is stepped.
void ClientTable::Watch() {
    for (;;) {
        auto now = Clock::now();
        auto next = now + std::chrono::seconds(1);
        {
            std::lock_guard<std::mutex> lock(m_);
            for (Entry& e : entries_) {
                if (e.cut) {
                    // The second shutdown comes once, after the grace time, and also ends a write
                    // that blocks because the client reads nothing.
                    if (!e.closed && now - e.cutAt >= kCutGrace) {
                        shutdown(e.sock, SHUT_RDWR);
                        e.closed = true;
                    }
                    continue;
                }
                // The session limit is tested first, so if both limits have passed the reason
                // given is "session".
                if (now >= e.session)
                    cut(e, "session", now);
                else if (now >= e.step)
                    cut(e, e.what, now);
                else
                    next = std::min({next, e.session, e.step});
            }
        }
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
        pollfd p{wake_, POLLIN, 0};
        // The wait lies between 10 ms and a second: a deadline 250 ms away gives 250, one 3 ms
        // away gives 10, which keeps the loop from spinning. A deadline set during the wait is
        // seen within the second. Only Stop writes to wake_, so a positive result ends the thread.
        if (poll(&p, 1, static_cast<int>(std::max<long long>(ms, 10))) > 0) return;
    }
}

uint32_t ReadCommand(CRFCSock* line, size_t limit, std::string* text, bool* tooLong, bool* nul) {
    text->clear();
    *tooLong = *nul = false;
    char* data;
    size_t n;
    bool ended, crlf;
    // On a read error both flags are still false, so the caller can tell it from a line that is
    // too long.
    if (uint32_t rc = line->ReadPiece(&data, &n, limit + 1, &ended, &crlf)) return rc;
    for (size_t i = 0; i < n; i++) {
        // Each CR is dropped, wherever it stands. A NUL is kept in the text and reported, and the
        // caller decides what to do with it.
        if (data[i] == '\r') continue;
        if (data[i] == '\0') *nul = true;
        text->push_back(data[i]);
    }
    if (!ended) {
        *tooLong = true; // the session ends: read no further
        return GW_FAILED;
    }
    return 0;
}

// Reads networks such as address/20, separated by blanks, tabs, commas or semicolons. It stops at
// the first bad item and names it in bad; the networks before it are then already in nets_, so the
// result must be checked before the list is used.
bool AllowList::Parse(const char* text, std::string* bad) {
    nets_.clear();
    std::string all(text);
    for (char& c : all)
        if (c == ',' || c == ';' || c == '\t') c = ' ';
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find(' ', at);
        if (end == std::string::npos) end = all.size();
        std::string item = all.substr(at, end - at);
        at = end + 1;
        if (item.empty()) continue;
        Net n{};
        std::string host = item;
        // -1 stands for an item without a slash, which becomes a single host with 32 or 128 bits;
        // -2 marks a bad item.
        int bits = -1;
        if (size_t slash = item.find('/'); slash != std::string::npos) {
            host = item.substr(0, slash);
            char* stop = nullptr;
            bits = static_cast<int>(strtol(item.c_str() + slash + 1, &stop, 10));
            // An empty length or anything behind the digits is an error, so "/" and "/8x" are
            // refused.
            if (!*(item.c_str() + slash + 1) || *stop) bits = -2;
        }
        if (inet_pton(AF_INET, host.c_str(), n.addr) == 1) {
            n.family = AF_INET;
            if (bits == -1) bits = 32;
            if (bits < 0 || bits > 32) bits = -2;
        } else if (inet_pton(AF_INET6, host.c_str(), n.addr) == 1) {
            n.family = AF_INET6;
            if (bits == -1) bits = 128;
            if (bits < 0 || bits > 128) bits = -2;
        } else {
            bits = -2;
        }
        if (bits == -2) {
            if (bad) *bad = item;
            return false;
        }
        n.bits = bits;
        nets_.push_back(n);
    }
    return true;
}

// Compares the whole bytes first, then the leading bits of the next one: for 20 bits, two bytes
// and the mask F0 on the third. Bits of the network beyond the prefix are ignored, and 0 bits
// match every address of the family.
static bool prefix_match(const unsigned char* a, const unsigned char* b, int bits) {
    int whole = bits / 8;
    if (memcmp(a, b, whole) != 0) return false;
    int rest = bits % 8;
    // Besides saving work, this keeps a full-length prefix from reading a byte behind the address.
    if (!rest) return true;
    unsigned char mask = static_cast<unsigned char>(0xFF << (8 - rest));
    return (a[whole] & mask) == (b[whole] & mask);
}

// An empty list allows nobody.
bool AllowList::Allows(const sockaddr_storage& peer) const {
    unsigned char v4[4], v6[16];
    bool has4 = false, has6 = false;
    if (peer.ss_family == AF_INET) {
        memcpy(v4, &reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr, 4);
        has4 = true;
    } else if (peer.ss_family == AF_INET6) {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_addr;
        memcpy(v6, &a, 16);
        has6 = true;
        // An IPv4 client on an IPv6 socket arrives as a mapped address, so it is tried against the
        // IPv4 networks as well as the IPv6 ones.
        if (IN6_IS_ADDR_V4MAPPED(&a)) {
            memcpy(v4, v6 + 12, 4);
            has4 = true;
        }
    }
    for (const Net& n : nets_) {
        if (n.family == AF_INET && has4 && prefix_match(v4, n.addr, n.bits)) return true;
        if (n.family == AF_INET6 && has6 && prefix_match(v6, n.addr, n.bits)) return true;
    }
    return false;
}

// Adds each IPv4 and IPv6 address of this machine's interfaces as a single host. It has to come
// after Parse, which empties the list.
uint32_t AllowList::AddOwnAddresses() {
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) return SysError(errno);
    for (ifaddrs* i = all; i; i = i->ifa_next) {
        // An interface may have no address at all, and then the pointer is null.
        if (!i->ifa_addr) continue;
        Net n{};
        n.family = i->ifa_addr->sa_family;
        if (n.family == AF_INET) {
            memcpy(n.addr, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, 4);
            n.bits = 32;
        } else if (n.family == AF_INET6) {
            memcpy(n.addr, &reinterpret_cast<sockaddr_in6*>(i->ifa_addr)->sin6_addr, 16);
            n.bits = 128;
        } else {
            continue;
        }
        nets_.push_back(n);
    }
    freeifaddrs(all);
    return 0;
}
