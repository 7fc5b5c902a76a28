// The POP3 server's shared state and its session.
#pragma once

#include <string>
#include <vector>

#include "daemon.h"
#include "gwlib/cs.h"
#include "gwlib/rfcsock.h"

extern cs csPop3; // the mailbox locks
extern std::vector<int> lpbMboxLock;

class CPop3Session {
  public:
    explicit CPop3Session(int sock);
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
    CRFCSock* line_ = nullptr;
    int state_ = 0;
    int mailbox_ = -1;
    bool holdsLock_ = false;
    int failures_ = 0;
    long highest_ = 0;
    std::vector<Entry> listing_;
};
