// The SMTP receiver's shared state and its session.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "daemon.h"
#include "gwlib/cs.h"
#include "gwlib/rfcsock.h"

extern cs csSmtp; // the spool numbers and the rotation
extern unsigned nSmtpLastBox;
extern AllowList SmtpAllow;
extern ClientTable SmtpClients;

// The next spool number (nextid under csSmtp).
uint32_t GetSpoolNumber(unsigned long* number);

class CSmtpRec {
  public:
    // The socket stays the listener's; id: the session in SmtpClients.
    CSmtpRec(int sock, const sockaddr_storage& peer, uint64_t id);
    ~CSmtpRec();
    uint32_t Init();
    void Run();

  private:
    enum Cmd {
        EHLO,
        HELO,
        MAILFROM,
        RCPTTO,
        DATA,
        VRFY,
        EXPN,
        QUIT,
        RSET,
        NOOP,
        DEBUG,
        HELP,
        UNKNOWN
    };
    Cmd getcmd(char*& line);
    uint32_t ResetState();
    uint32_t OpenSpool();
    void CloseSpool(bool remove);
    uint32_t DoMail(char* arg);
    uint32_t DoRcpt(char* arg);
    uint32_t DoData();
    uint32_t MoveToMailbox(std::string* target);
    bool Spool(const char* data, size_t length);

    // The reply to a read that failed, and its trace.
    void ReadFailed(uint32_t rc);

    int sock_;
    sockaddr_storage peer_;
    uint64_t id_;
    std::string command_; // the command line being handled
    CRFCSock* line_ = nullptr;
    std::string spoolPath_;
    unsigned long spoolNumber_ = 0;
    FILE* spool_ = nullptr;
    bool piped_ = false;
    bool greeted_ = false, haveSender_ = false, haveRecipient_ = false;
    bool admin_ = false, gateway_ = false;
    int notify_ = 0;
    std::string envid_, ret_, sender_;
    std::vector<std::string> recipients_;
    unsigned long spooled_ = 0; // bytes of the spool file
    bool spoolFailed_ = false;
};

// The argument cleaned of comments and extra white space, in place.
void StripComments(char* text);
