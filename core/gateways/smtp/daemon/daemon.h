// The mail receiver's parts: the start and the directories, a listener
// shared by both protocols, the SMTP receiver and the POP3 server.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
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

// Sessions counted as they begin and end.
class SessionCount {
  public:
    // false when `limit` sessions run already (0: no limit).
    bool Enter(unsigned limit = 0);
    // wake (an eventfd, -1: none) is set once the count is down.
    void Leave(int wake = -1);
    unsigned Running();
    // Returns once no session runs.
    void WaitNone();

  private:
    std::mutex m_;
    std::condition_variable none_;
    unsigned n_ = 0;
};

// A listening socket and its accept thread: serve runs for every accepted
// connection in a detached thread of its own and owns the socket; busy
// says when the listener is to wait before accepting the next one.  Stop
// returns once the last of those threads has ended.
class Listener {
  public:
    uint32_t Start(const char* address, int port,
                   std::function<void(int, const sockaddr_storage&)> serve,
                   std::function<bool()> busy);
    void Stop();
    // The session threads running.
    unsigned Running() { return sessions_.Running(); }

  private:
    void Run();
    int sock_ = -1;
    int wake_ = -1; // an event Stop sets: the accept loop waits on it too
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::function<void(int, const sockaddr_storage&)> serve_;
    std::function<bool()> busy_;
    // Counted in the accept thread before a session thread starts, so that
    // no session is left out of a stop.
    SessionCount sessions_;
};

// The client networks of SG_DMALLOW.
class AllowList {
  public:
    // false when an entry does not parse (its text in bad).
    bool Parse(const char* text, std::string* bad);
    bool Allows(const sockaddr_storage& peer) const;

  private:
    struct Net {
        int family;
        unsigned char addr[16];
        int bits;
    };
    std::vector<Net> nets_;
};
