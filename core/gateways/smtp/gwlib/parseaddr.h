// The fax address syntax of the gateway: a recipient mailbox whose local
// part carries the number and the sending options, in the plain form
// (fax/0123/fine), the SAP form (FAX=0123) or as an encapsulated IMCEA
// address; "umgw" is the administrator's mailbox.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

struct tagJOBADDR {
    char szNumber[21];
    char szAddrType[8]; // "default" and its terminating zero
    char szCostUnit[12];
    uint32_t dwResolution; // 0 not given, 1 fine, 2 normal
    int32_t bNight;
    int32_t time; // wanted sending time; 0 none
    int32_t dwRetries;
    int32_t bSapAddr;
    int32_t bImceaAddr;
};

enum PARSESTAT { PARSE_OK = 0, PARSE_ADMIN = 1, PARSE_INVALID = 2 };

// form: 0 the plain form, above 0 the SAP form, below 0 either.
PARSESTAT parseaddr(const char* mailbox, tagJOBADDR* addr, int form);
PARSESTAT parseaddr2(const char* mailbox, const char* display, tagJOBADDR* addr, int form);
uint32_t stripltgt(const char* source, char* dest, int size);
PARSESTAT doparse(const char* local, tagJOBADDR* addr, int form);
PARSESTAT imcparse(const char* local, tagJOBADDR* addr, int form);

// The recipients one mail may have, as the mail receiver takes them at
// RCPT TO, fed in order: an address that parses in the form given, without
// a domain or of the gateway's domain (in any case), all of them gateway
// addresses or all the administrator's as the first one taken, at most
// kMax of them.
class RcptRules {
  public:
    static constexpr size_t kMax = 1000;
    RcptRules(const char* domain, int form) : domain_(domain ? domain : ""), form_(form) {}
    // nullptr when the address is taken (*st its kind), else why not.
    const char* Take(const char* address, tagJOBADDR* addr, PARSESTAT* st);

  private:
    std::string domain_;
    int form_;
    size_t taken_ = 0;
    bool gateway_ = false, admin_ = false;
};
