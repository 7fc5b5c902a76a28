// The POP3 server's shared state and its session.
#pragma once

#include <string>
#include <vector>

#include "daemon.h"
#include "gwlib/cs.h"
#include "gwlib/rfcsock.h"

extern cs csPop3; // the mailbox locks
extern std::vector<int> lpbMboxLock;
extern ClientTable Pop3Clients;

class CPop3Session {
  public:
    // The socket stays the listener's; id: the session in Pop3Clients.
    CPop3Session(int sock, const sockaddr_storage& peer, uint64_t id);
    ~CPop3Session();
    uint32_t Init();
    void Run();

  private:
    enum Cmd { USER, PASS, QUIT, STAT, LIST, RETR, DELE, NOOP, LAST, RSET, UNKNOWN };
    struct Entry {
        long number;
        long size;
        bool deleted;
        std::string name;
    };
    Cmd getcmd(char*& line);
    bool LockMailbox();
    void UnlockMailbox();
    uint32_t ScanMailbox();
    uint32_t DoRetrieve(const Entry& e);
    uint32_t DoCommit();
    uint32_t Transaction(Cmd cmd, char* arg);

    int sock_;
    sockaddr_storage peer_;
    uint64_t id_;
    std::string command_; // the command line being handled
    CRFCSock* line_ = nullptr;
    int state_ = 0;
    int mailbox_ = -1;
    bool holdsLock_ = false;
    int failures_ = 0;
    long highest_ = 0;
    std::vector<Entry> listing_;
};
