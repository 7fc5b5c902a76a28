// The recipient resolver: may a mailbox use the gateway, the user data of
// a mailbox, the mailbox of a line id.  Two back ends behind one
// interface: an LDAP directory (SG_LDE not 0) and alpha's gateway-user and
// mail-user tables.
#pragma once

#include <cstddef>
#include <cstdint>

struct tagRESUSERDATA {
    char DisplayName[256];
    char FaxLineId[21];
    char FaxTsi[21];
    char FaxHeadline[128];
    char Pincode[21];
    char FaxCpi[21];
    int32_t CoverId;
    char OutPrefix[32];
};

// The common start and end of the mail-side library: the configuration
// and the resolver.
uint32_t LibCommonInit();
uint32_t LibCommonDeInit();

uint32_t ResInit();
uint32_t ResDeInit();
uint32_t ResIsMailboxAllowed(const char* mailbox, const char* gateway, int* allowed);
uint32_t ResGetUserDataFromMailbox(const char* gateway, const char* mailbox, const char* prefix,
                                   tagRESUSERDATA* userdata);
uint32_t ResGetMailboxFromLineid(const char* lineid, const char* prefix, const char* gateway,
                                 char* mailbox, int size);

// 1 when an LDAP connection is open afterwards; the growing delay between
// attempts (5, 65, 125 ... 900 s) holds new attempts back.
int ldap_connect(int force);

// kind of SubstArgs: a search filter escapes its arguments (RFC 4515), a
// display name takes them as they are.
enum SubstKind { SUBST_FILTER, SUBST_TEXT };
// format with %0 .. %9 replaced by the arguments into out (size bytes);
// Failed for a digit not below count, and for a filter that does not fit
// (a display name is cut).
uint32_t SubstArgs(char* out, size_t size, SubstKind kind, int count, const char* format, ...);
// A station or calling-party id from a value: skip below 0 keeps the last
// |skip| characters, else drops the first skip; prefix in front.  out holds
// 21 bytes.
void Cook(int skip, const char* prefix, const char* value, char* out);

uint32_t ParseAttrList(const char* text, char*** list, int* count);
uint32_t AddAttrList(const char* name, char*** list, int* count);
void FreeAttrList(char** list);

// The back end of alpha's tables (SG_LDE 0).
uint32_t ResInitMU();
uint32_t ResDeInitMU();
uint32_t ResIsMailboxAllowedMU(const char* mailbox, const char* gateway, int* allowed);
uint32_t ResGetUserDataFromMailboxMU(const char* gateway, const char* mailbox, const char* prefix,
                                     tagRESUSERDATA* userdata);
uint32_t ResGetMailboxFromLineidMU(const char* lineid, const char* prefix, const char* gateway,
                                   char* mailbox, int size);

// The user add-on data of a directory entry.
struct tagADDONDATA {
    char Pincode[21];
    char Headline[81];
    char Tsi[21];
    char Cpi[21];
    int32_t CoverId;
};
uint32_t ParseUserAddonData(const char* text, tagADDONDATA* data);
// The next name=value pair at *cursor; 1 with a pair, 0 at the end or on a
// syntax error.  name and value hold 1024 bytes each.
int FaxExtGetNextValue(const char* start, const char** cursor, char* name, char* value);
