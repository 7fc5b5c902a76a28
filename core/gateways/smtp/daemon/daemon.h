// The mail receiver's parts: the start and the directories, a listener
// shared by both protocols, the SMTP receiver and the POP3 server.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern volatile sig_atomic_t bQuit;

// <gateway directory>/<name>, made with mode 0755 when missing.
uint32_t MakeDir(const char* name);
std::string GwPath(const std::string& name);
// Makes what was written into the directory lasting.
void SyncDir(const std::string& path);

uint32_t StartSmtpDaemon();
void StopSmtpDaemon();
uint32_t StartPop3Daemon();
void StopPop3Daemon();

using Clock = std::chrono::steady_clock;

// Sessions counted as they begin and end.
class SessionCount {
  public:
    void Enter();
    // wake (an eventfd, -1: none) is set once the count is down.
    void Leave(int wake = -1);
    // Returns once no session runs.
    void WaitNone();

  private:
    std::mutex m_;
    std::condition_variable none_;
    unsigned n_ = 0;
};

// What the clients of one listener may hold.
struct ClientLimits {
    unsigned total = 1;      // sessions at a time
    unsigned perAddress = 1; // sessions of one client address
    // At a limit the oldest session that may yield (see ClientTable::Yield)
    // is cut for the new client, and only those sessions count against the
    // address's limit; without, the new client is refused.
    bool yield = false;
};

// The sessions of one listener by client address, and their deadlines: a
// session past its deadline is cut, that is its socket is shut for reading
// (its read ends as at a closed connection, and it can still say why),
// and shut whole when it has not ended 10 seconds later.
class ClientTable {
  public:
    // The session's number; 0 when the client is refused (why: the reason).
    uint64_t Enter(int sock, const sockaddr_storage& peer, const ClientLimits& limits,
                   const char** why);
    void Leave(uint64_t id);
    // The deadline of the whole session, and that of the step it takes now
    // (what names the step in the trace); Clock::time_point::max(): none.
    void SessionDeadline(uint64_t id, Clock::time_point at);
    void StepDeadline(uint64_t id, Clock::time_point at, const char* what);
    // Whether the session may be cut for a new client.
    void Yield(uint64_t id, bool may);
    // Why the session was cut: the step's word, "session" or "new client";
    // nullptr while it was not.
    const char* CutFor(uint64_t id);
    // The watchdog that cuts sessions at their deadlines.
    uint32_t Start();
    void Stop();

  private:
    struct Entry {
        uint64_t id;
        int sock;
        unsigned char addr[16]; // IPv4 as mapped into IPv6
        Clock::time_point session, step;
        const char* what;
        bool yield;
        const char* cut;
        Clock::time_point cutAt;
        bool closed;
    };
    Entry* find(uint64_t id);
    static void cut(Entry& e, const char* why, Clock::time_point now);
    void Watch();
    std::mutex m_;
    std::vector<Entry> entries_; // oldest first
    uint64_t next_ = 1;
    int wake_ = -1;
    std::thread watchdog_;
};

// The printable address of a peer.
std::string PeerText(const sockaddr_storage& peer);

// How a listener admits its clients: the table and its limits, and the one
// line a refused client gets before the connection is closed.
struct Admission {
    ClientTable* table;
    ClientLimits limits;
    std::function<std::string(const char* why)> refusal;
};

// A listening socket and its accept thread: every admitted connection is
// served by serve in a detached thread of its own (with its number in the
// table); the socket is closed after serve has returned and the session
// has left the table.  Stop returns once the last of those threads has
// ended.
class Listener {
  public:
    uint32_t Start(const char* address, int port, Admission admission,
                   std::function<void(int, const sockaddr_storage&, uint64_t)> serve);
    void Stop();

  private:
    void Run();
    void Refuse(int sock, const sockaddr_storage& peer, const char* why);
    int sock_ = -1;
    int wake_ = -1; // an event Stop sets: the accept loop waits on it too
    std::thread thread_;
    std::atomic<bool> stop_{false};
    Admission admission_;
    std::function<void(int, const sockaddr_storage&, uint64_t)> serve_;
    // Counted in the accept thread before a session thread starts, so that
    // no session is left out of a stop.
    SessionCount sessions_;
};

class CRFCSock;
// One command line through the line socket, CR bytes dropped: at most
// limit bytes before its line end, else GW_FAILED with tooLong set (the
// rest is not read).  nul: the line holds a NUL byte, which would cut it
// short as a C string.
uint32_t ReadCommand(CRFCSock* line, size_t limit, std::string* text, bool* tooLong, bool* nul);

// The client networks of SG_DMALLOW.
class AllowList {
  public:
    // false when an entry does not parse (its text in bad).
    bool Parse(const char* text, std::string* bad);
    bool Allows(const sockaddr_storage& peer) const;
    // The addresses of this host's interfaces besides.
    uint32_t AddOwnAddresses();

  private:
    struct Net {
        int family;
        unsigned char addr[16];
        int bits;
    };
    std::vector<Net> nets_;
};
