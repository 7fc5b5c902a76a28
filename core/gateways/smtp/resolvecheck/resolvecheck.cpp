// resolvecheck: the administrator's test of the gateway's address handling
// through the same library as the gateway and the mail receiver.
#include <ldap.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/rpcsettings.h"
#include "gwlib/gwconfig.h"
#include "gwlib/gwerror.h"
#include "gwlib/parseaddr.h"
#include "gwlib/resolver.h"
#include "gwlib/trace.h"
#include "gwlib/utils.h"

namespace {

void usage() {
    fputs("usage: resolvecheck [-v] [-i number] action\n"
          "Action is one of\n"
          "\t-a mailaddr : check if mailaddr is allowed\n"
          "\t-d mailaddr : get data of mailaddr\n"
          "\t-r lineid   : get mailaddr from lineid\n"
          "\t-p address  : get the job address that address parses to\n"
          "Options are\n"
          "\t-v          : verbose, ldap_debug\n"
          "\t-i number   : number of SMTP instance (default: SMTPnative)\n",
          stderr);
}

int finish(int status) {
    LibCommonDeInit();
    rpc_exit();
    return status;
}

int allowed(const char* addr, bool verbose) {
    int yes = 0;
    if (conf.SG_DMNU) {
        if (verbose) printf("checking disabled.\n");
        yes = 1;
    } else {
        uint32_t rc = ResIsMailboxAllowed(addr, "SMTP", &yes);
        if (rc == 0 && !yes && conf.SG_SAP != 0) rc = ResIsMailboxAllowed(addr, "SAP", &yes);
        if (rc) {
            fprintf(stderr, "ResIsMailboxAllowed() failed: %s\n", ErrObj(rc).GetStr());
            return 1;
        }
    }
    printf("%s\n", yes ? "yes" : "no");
    return 0;
}

int userdata(const char* addr) {
    if (conf.SG_SAP > 0) {
        printf("no data (SAP address)\n");
        return 0;
    }
    tagRESUSERDATA u;
    // With the number prefix, as the gateway asks, so that the line id
    // shown is the one the gateway uses.
    uint32_t rc = ResGetUserDataFromMailbox("SMTP", addr, conf.SG_GWNRP, &u);
    if (rc == GW_NOTFOUND) {
        fprintf(stderr, "%s was not found.\n", addr);
        return 1;
    }
    if (rc) {
        fprintf(stderr, "ResGetUserDataFromMailbox() failed: %s\n", ErrObj(rc).GetStr());
        return 1;
    }
    printf("DisplayName: %s\n", u.DisplayName);
    printf("FaxTsi     : %s\n", u.FaxTsi);
    printf("FaxLineId  : %s\n", u.FaxLineId);
    printf("FaxHeadline: %s\n", u.FaxHeadline);
    printf("CoverId    : %ld\n", static_cast<long>(u.CoverId));
    // The PIN itself is never shown.
    printf("Pincode    : %s\n", u.Pincode[0] ? "****" : "");
    printf("FaxCpi     : %s\n", u.FaxCpi);
    return 0;
}

int parse(const char* text) {
    tagJOBADDR a;
    memset(&a, 0, sizeof a);
    switch (parseaddr(text, &a, conf.SG_SAP)) {
    case PARSE_ADMIN:
        printf("administrator's address\n");
        return 0;
    case PARSE_INVALID:
        printf("invalid address\n");
        return 0;
    case PARSE_OK:
        break;
    }
    time_t t = a.time;
    printf("szNumber     = %s\n", a.szNumber);
    printf("szAddrType   = %s\n", a.szAddrType);
    printf("szCostUnit   = %s\n", a.szCostUnit);
    printf("dwResolution = %lx\n", static_cast<unsigned long>(a.dwResolution));
    printf("bNight       = %s\n", a.bNight ? "TRUE" : "FALSE");
    printf("time         = %s", ctime(&t));
    return 0;
}

int mailbox(const char* lineid) {
    if (conf.SG_SAP == 1) {
        const char* at = strrchr(conf.SG_MADEFU, '@');
        printf("%s=%s%s%s\n", Net2Str(NT_FAX), conf.SG_GWNRP, lineid, at ? at : "");
        return 0;
    }
    char box[1024];
    uint32_t rc = ResGetMailboxFromLineid(lineid, conf.SG_GWNRP, "SMTP", box, sizeof box);
    if (rc == GW_NOTFOUND) {
        fprintf(stderr, "%s was not found.\n", lineid);
        return 1;
    }
    if (rc) {
        fprintf(stderr, "ResGetMailboxFromLineid() failed: %s\n", ErrObj(rc).GetStr());
        return 1;
    }
    printf("%s\n", box);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    rpc_init();
    int level = 0;
    ldap_set_option(nullptr, LDAP_OPT_DEBUG_LEVEL, &level);
    char action = 0;
    const char* arg = nullptr;
    bool verbose = false;
    int c;
    while ((c = getopt(argc, argv, "a:d:i:p:r:v?")) != -1) {
        switch (c) {
        case 'a':
        case 'd':
        case 'p':
        case 'r':
            if (action) {
                fprintf(stderr, "-%c ignored\n", c);
            } else {
                action = static_cast<char>(c);
                arg = optarg;
            }
            break;
        case 'i': {
            char env[64];
            snprintf(env, sizeof env, "QX_SMINST=SMTP%d", atoi(optarg));
            putenv(strdup(env));
            break;
        }
        case 'v':
            verbose = true;
            level = -1;
            ldap_set_option(nullptr, LDAP_OPT_DEBUG_LEVEL, &level);
            SetTraceLevel(4);
            break;
        default:
            usage();
            return 0;
        }
    }
    if (!action) {
        usage();
        return 0;
    }
    if (!getenv("FAXROOT")) putenv(strdup("FAXROOT=dummy"));
    if (uint32_t rc = LibCommonInit()) {
        fprintf(stderr, "can not init library: %s\n", ErrObj(rc).GetStr());
        rpc_exit();
        return 1;
    }
    int status = 0;
    switch (action) {
    case 'a':
        status = allowed(arg, verbose);
        break;
    case 'd':
        status = userdata(arg);
        break;
    case 'p':
        status = parse(arg);
        break;
    case 'r':
        status = mailbox(arg);
        break;
    }
    return finish(status);
}
