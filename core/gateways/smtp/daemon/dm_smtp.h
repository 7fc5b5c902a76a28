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
    // One spool message being written: in inqueue, then in a mailbox.
    struct SpoolFile {
        std::string path;
        unsigned long number = 0;
        FILE* stream = nullptr;
        bool piped = false;
    };
    uint32_t ResetState();
    uint32_t OpenSpool(SpoolFile* f);
    void CloseSpool(SpoolFile& f, bool remove);
    void CloseSpools(); // every one closed and deleted
    uint32_t DoMail(char* arg);
    uint32_t DoRcpt(char* arg);
    uint32_t DoData();
    bool Write(SpoolFile& f, const char* data, size_t length);
    // The data into every spool message; false once it is too large or a
    // write failed.
    bool Spool(const char* data, size_t length);
    uint32_t FinishSpool(SpoolFile& f);
    uint32_t MoveToMailbox(SpoolFile& f, std::string* target);
    uint32_t Deliver();

    // The reply to a read that failed, and its trace.
    void ReadFailed(uint32_t rc);

    int sock_;
    sockaddr_storage peer_;
    uint64_t id_;
    std::string command_; // the command line being handled
    CRFCSock* line_ = nullptr;
    // The session's open spool message, and at DATA one more for each
    // further notice request.
    std::vector<SpoolFile> spools_;
    bool greeted_ = false, haveSender_ = false, haveRecipient_ = false;
    bool admin_ = false, gateway_ = false;
    std::string envid_, ret_, sender_;
    std::vector<std::string> recipients_;
    // Per recipient the notices asked: 0 none, 1 failure, 2 success.
    std::vector<int> notify_;
    unsigned long spooled_ = 0; // bytes of the spool file
    bool spoolFailed_ = false;
};

// The argument cleaned of comments and extra white space, in place.
void StripComments(char* text);
