// The configuration record of the mail side: read once per process from the
// environment, omega's instance entry and the gateway user's "SG_"
// user-configuration entries on alpha.
#pragma once

#include <cstddef>
#include <cstdint>

struct tagGWCONFIG {
    char GwDir[2048]; // the gateway directory (smdm<n> for an instance)
    int SG_GWI;
    char AlphaHost[36];
    char GwUser[11];
    char SG_GWPWD[11];
    char SG_GWNRP[21];
    int SG_GWSPP, SG_GWEXPF;
    char SG_GWIATT[1024];
    int SG_GWFDR, SG_GWNO, SG_GWNI, SG_GWNR, SG_GWMAXP;
    char SG_GWHTR[1024];
    int SG_GWFLR;
    char SG_GWEDLL[1024];
    int SG_GWDL, SG_WAVGSM;
    char SG_TXTFAX[1024], SG_TXTVOC[1024], SG_TXTVID[1024];
    int SG_DRASMSG;
    char SG_MAHOST[128], SG_MYDOM[128], SG_MADEFU[128];
    int SG_TCPTMO;
    char SG_DMH[256];
    int SG_NRMBX, SG_NRSES;
    char SG_DMSPA[32];
    int SG_DMSPP;
    char SG_DMP3A[32];
    int SG_DMP3P, SG_DMMAXS, SG_DMLIO, SG_DMDL, SG_DMNU;
    char SG_RRTO[1024], SG_PIPE[1024];
    char SG_LDH[256];
    int SG_LDTO, SG_LDP, SG_LDDL;
    char SG_LDBNAM[256], SG_LDBPWD[256];
    int SG_LDE;
    char SG_LDALB[256], SG_LDALF[256];
    int SG_LDALS;
    char SG_LDUDB[256], SG_LDUDF[256];
    int SG_LDUDS;
    char SG_LDUDA[256], SG_LDUDD[256], SG_LDMBB[256], SG_LDMBF[256];
    int SG_LDMBS;
    char SG_LDMBA[256], SG_LDOUTP[256];
    int SG_CPI_CE, SG_CPI_CSK;
    char SG_CPI_CPR[256];
    int SG_TSI_CE, SG_TSI_CSK;
    char SG_TSI_CPR[256];
    int SG_SAP;
    // The password of the mailboxes (mbox<NN>) that the gateway fetches
    // from the mail receiver's POP3 server and that the server checks;
    // never traced or printed.
    char SG_MBPWD[64];
    // The clients the mail receiver's SMTP listener serves: addresses or
    // networks (a.b.c.d/n), separated by commas or blanks.
    char SG_DMALLOW[1024];
};

extern tagGWCONFIG conf;

// Fills conf (once per process); 0 on success.
uint32_t GetGWConfig();
// One user-configuration entry of user with its continuation entries
// (name0 .. name9 for names of up to 9 characters); an empty value is Not
// found.  value holds at least 881 bytes.
uint32_t GetVal(const char* user, const char* name, char* value);
uint32_t GetStr(const char* user, const char* name, const char* def, char* buffer, size_t width);
uint32_t GetInt(const char* user, const char* name, int def, int* value);

// The keys in the order they are read, for the tools and the tests.
struct GwKey {
    const char* name;
    bool text;
    size_t offset;
    size_t width;    // text keys: the field's width
    const char* def; // the fixed default, or null
    int def_int;     // numeric keys without a dependent default
    int from;        // the default is the value of key `from` (-1: none)
    int host;        // 1: the default is the host name, 2: the local host name
};
extern const GwKey GwKeys[];
extern const int GwKeyCount;
// Forgets that the configuration was read (a test reads it again).
void ResetGWConfig();
