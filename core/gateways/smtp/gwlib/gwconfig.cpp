// The configuration record of the mail side.  Settings come from the
// environment, omega's entry of the instance and the gateway user's "SG_"
// entries on alpha; a long value continues in entries with one more digit.
#include "gwlib/gwconfig.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/qxutil.h"
#include "base/rpcsettings.h"
#include "clients/omega_client.h"
#include "gwlib/gwerror.h"
#include "gwlib/trace.h"
#include "gwlib/utils.h"
#include "proto/alpha.h"

tagGWCONFIG conf;

namespace {

// Guards conf against a second read. The failure paths of instance_entry clear it again, so a
// later GetGWConfig starts over.
bool config_read = false;

// Defaults that are not plain texts or numbers.
enum { HOST_NONE = 0, HOST_NAME = 1, HOST_LOCAL = 2, HOST_LIVESTATUS = 3 };

// One name serves as the entry on alpha and as the field of conf, and offset and width come from
// the struct itself, so a resized field needs no change here.
#define TXT(key, def, host)                                                                        \
    { #key, true, offsetof(tagGWCONFIG, key), sizeof(tagGWCONFIG::key), def, 0, -1, host }
#define NUM(key, def)                                                                              \
    { #key, false, offsetof(tagGWCONFIG, key), 0, nullptr, def, -1, 0 }
// from is a position in GwKeys and must name an earlier key of the same type, because read_keys
// takes the default from the field already filled.
#define TXT_FROM(key, from)                                                                        \
    { #key, true, offsetof(tagGWCONFIG, key), sizeof(tagGWCONFIG::key), nullptr, 0, from, 0 }
#define NUM_FROM(key, from)                                                                        \
    { #key, false, offsetof(tagGWCONFIG, key), 0, nullptr, 0, from, 0 }

} // namespace

// The order is part of the meaning: 37, 44, 45 and 46 in the FROM entries are positions in this
// array. SG_LDALB, for example, falls back to key 44, SG_LDUDB. A key inserted before them shifts
// these numbers; one added at the end does not.
const GwKey GwKeys[] = {
    TXT(SG_MYDOM, "", HOST_NAME), // 0
    TXT(SG_MAHOST, "", 0),
    TXT(SG_MADEFU, "", 0),
    NUM(SG_TCPTMO, 120),
    TXT(SG_DMH, "", HOST_NAME),
    NUM(SG_NRMBX, 1),
    NUM(SG_NRSES, 10),
    TXT(SG_DMSPA, "0.0.0.0", 0),
    NUM(SG_DMSPP, 25),
    TXT(SG_DMP3A, "0.0.0.0", 0),
    NUM(SG_DMP3P, 110), // 10
    NUM(SG_DMNU, 0),
    NUM(SG_DMLIO, 0),
    NUM(SG_DMDL, 0),
    NUM(SG_DMMAXS, 1024),
    NUM(SG_GWI, 0),
    NUM(SG_GWEXPF, 0),
    TXT(SG_GWPWD, "", 0),
    TXT(SG_GWNRP, "", 0),
    NUM(SG_GWSPP, 25),
    NUM(SG_GWDL, 0), // 20
    TXT(SG_GWIATT, "\\.att$", 0),
    NUM(SG_GWFDR, 1),
    NUM(SG_GWNO, 1),
    NUM(SG_GWNI, 1),
    NUM(SG_GWNR, 1),
    NUM(SG_GWMAXP, 100),
    NUM(SG_GWFLR, 0),
    TXT(SG_GWHTR, "", HOST_LIVESTATUS),
    TXT(SG_GWEDLL, "", 0),
    NUM(SG_WAVGSM, 0), // 30
    TXT(SG_RRTO, "", 0),
    TXT(SG_PIPE, "", 0),
    TXT(SG_TXTFAX, "", 0),
    TXT(SG_TXTVOC, "", 0),
    TXT(SG_TXTVID, "", 0),
    NUM(SG_DRASMSG, 0),
    NUM(SG_LDE, 1), // 37
    TXT(SG_LDH, "", HOST_LOCAL),
    TXT(SG_LDBNAM, "", 0),
    TXT(SG_LDBPWD, "", 0), // 40
    NUM(SG_LDTO, 10),
    NUM(SG_LDP, 389),
    NUM(SG_LDDL, 0),
    TXT(SG_LDUDB, "", 0),                 // 44
    NUM(SG_LDUDS, 2),                     // 45
    TXT(SG_LDUDF, "rfc822Mailbox=%0", 0), // 46
    TXT(SG_LDUDA,
        "givenName,sn,facsimileTelephoneNumber,faxLineId,faxHeadLine,faxCoverId,faxPinCode,"
        "faxCpi,Extension-Attribute-10",
        0),
    TXT(SG_LDUDD, "%0 %1", 0),
    TXT_FROM(SG_LDALB, 44),
    NUM_FROM(SG_LDALS, 45), // 50
    TXT_FROM(SG_LDALF, 46),
    TXT_FROM(SG_LDMBB, 44),
    NUM_FROM(SG_LDMBS, 45),
    TXT(SG_LDMBF, "(|(faxLineId=%1%0)(facsimileTelephoneNumber=%1%0))", 0),
    TXT(SG_LDMBA, "rfc822Mailbox", 0),
    TXT(SG_LDOUTP, "", 0),
    NUM_FROM(SG_CPI_CE, 37),
    NUM(SG_CPI_CSK, 0),
    TXT(SG_CPI_CPR, "", 0),
    NUM_FROM(SG_TSI_CE, 37), // 60
    NUM(SG_TSI_CSK, 0),
    TXT(SG_TSI_CPR, "", 0),
    NUM(SG_SAP, 0),
    TXT(SG_MBPWD, "", 0),
    TXT(SG_DMALLOW, "127.0.0.0/8,::1", 0),
};
const int GwKeyCount = sizeof GwKeys / sizeof GwKeys[0];

namespace {

// Neither accessor checks the type: k.text must be true here and false for int_field.
char* text_field(const GwKey& k) {
    return reinterpret_cast<char*>(&conf) + k.offset;
}
int* int_field(const GwKey& k) {
    return reinterpret_cast<int*>(reinterpret_cast<char*>(&conf) + k.offset);
}

void cut_copy(char* to, const char* from, size_t width) {
    // width is the size of the target including its terminator. A null source copies as empty
    // text, and a width of 0 leaves the target alone.
    if (width) my_strncpy(to, from ? from : "", width - 1);
}

// One entry as alpha stores it; Not found for an empty one.
uint32_t get_entry(const char* user, const char* name, char* value) {
    a_usrconf_i rq{};
    cut_copy(rq.userid, user, sizeof rq.userid);
    cut_copy(rq.name, name, sizeof rq.name);
    // Emptied first, so value is a valid string even when the call fails.
    value[0] = '\0';
    uint32_t rc = AlphaCall("a_get_usrconf_1", [&](CLIENT* c) {
        char* r = a_get_usrconf_1(&rq, c);
        if (!r) return false;
        // One entry holds up to 80 characters, so each buffer passed in needs 81 bytes.
        cut_copy(value, r, 81);
        return true;
    });
    if (rc) return rc;
    return value[0] ? 0 : GW_NOTFOUND;
}

// Where the instance runs; false (with the traces) when it is not set up.
uint32_t instance_entry(CLIENT* omega, const char* sminst, char* host, char* user) {
    const char* digits = sminst + 4;
    size_t n = strspn(digits, "0123456789");
    // SMTP followed by one to four digits and nothing else: SMTP12 passes, while SMTP, SMTP12345
    // and SMTP1a are refused.
    if (strncmp(sminst, "SMTP", 4) != 0 || n == 0 || n > 4 || digits[n] != '\0') {
        TRACE(0, "invalid environment QX_SMINST=%s\n", sminst);
        config_read = false;
        return GW_FAILED;
    }
    int number = atoi(digits);
    // The number is used, not its spelling: SMTP007 leads to smdm7 and to the entry SMTP7.
    snprintf(conf.GwDir, sizeof conf.GwDir, "%s/gateway/smtp/smdm%d", getenv("FAXROOT"), number);
    char key[16], value[81] = "";
    snprintf(key, sizeof key, "SMTP%d", number);
    // smtp_o_config reports a missing entry on the standard output; the
    // mail side's tools keep that for their results.
    int rc = o_get_config_lib(omega, key, value);
    // This only reports. A missing entry has its own message below, and the test for '@' decides
    // whether to go on.
    if (rc != OCL_OK && rc != OCL_NOTFOUND)
        fprintf(stderr, "o_get_config %s returns EC=%d\n", key, rc);
    // The '@' test stands first so that smtp_o_config is not called for an entry it would complain
    // about.
    if (!strchr(value, '@') || !smtp_o_config(omega, number, host, user)) {
        if (rc == OCL_NOTFOUND) fprintf(stderr, "%s not configured ...\n", key);
        TRACE(0, "smtp_o_config(SMTP%d) invalid\n", number);
        config_read = false;
        return GW_FAILED;
    }
    return 0;
}

// Runs without an instance: omega's SMTPnative entry wins if it is usable, otherwise SG_USER or
// smtpgw on the default alpha host.
void native_entry(CLIENT* omega, char* host, char* user) {
    snprintf(conf.GwDir, sizeof conf.GwDir, "%s/gateway/smtp", getenv("FAXROOT"));
    char value[81] = "";
    if (o_get_config_lib(omega, "SMTPnative", value) == OCL_OK && value[0] &&
        smtp_o_config(omega, -1, host, user))
        return;
    const char* u = getenv("SG_USER");
    // The widths 11 and 36 are those of conf.GwUser and conf.AlphaHost, which GetGWConfig passes
    // in; change them together.
    cut_copy(user, u && *u ? u : "smtpgw", 11);
    cut_copy(host, alphahost(), 36);
}

uint32_t read_keys(const char* hostname) {
    char livestatus[1024];
    snprintf(livestatus, sizeof livestatus, "%s/scripts/livestatus", localhostname());
    // Ascending order is required, since a key with from reads a field that an earlier round has
    // filled.
    for (int i = 0; i < GwKeyCount; i++) {
        const GwKey& k = GwKeys[i];
        uint32_t rc;
        if (k.text) {
            const char* def = k.def;
            if (k.from >= 0) def = text_field(GwKeys[k.from]);
            if (k.host == HOST_NAME) def = hostname;
            if (k.host == HOST_LOCAL) def = localhostname();
            if (k.host == HOST_LIVESTATUS) def = livestatus;
            // The default may be the field of an earlier key: copy it first.
            char d[1024];
            cut_copy(d, def, sizeof d);
            rc = GetStr(conf.GwUser, k.name, d, text_field(k), k.width);
        } else {
            int def = k.from >= 0 ? *int_field(GwKeys[k.from]) : k.def_int;
            rc = GetInt(conf.GwUser, k.name, def, int_field(k));
        }
        // The first failure ends the reading; the keys after it keep the zeros from GetGWConfig.
        if (rc) return rc;
    }
    return 0;
}

} // namespace

uint32_t GetVal(const char* user, const char* name, char* value) {
    uint32_t rc = get_entry(user, name, value);
    // A digit is added only to names of up to 9 characters; a longer name has a single entry.
    if (rc || strlen(name) > 9) return rc;
    for (int d = 0; d < 10; d++) {
        char more[16], part[81];
        snprintf(more, sizeof more, "%s%d", name, d);
        uint32_t r = get_entry(user, more, part);
        // The first gap ends the value: with name0, name1 and name3 stored, name3 is not read. Any
        // other failure is returned, although value then already holds a part.
        if (r == GW_NOTFOUND) return 0;
        if (r) return r;
        strcat(value, part);
    }
    return 0;
}

uint32_t GetStr(const char* user, const char* name, const char* def, char* buffer, size_t width) {
    // The first entry and ten continuations of 80 characters each, plus the terminator: 881 bytes.
    char value[11 * 80 + 1];
    uint32_t rc = GetVal(user, name, value);
    // An empty entry counts as not found, so storing an empty text brings back the default instead
    // of clearing the setting. On a real failure the buffer is not touched.
    if (rc == GW_NOTFOUND) {
        cut_copy(buffer, def, width);
        return 0;
    }
    if (rc) {
        TRACE(0, "GetVal() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    cut_copy(buffer, value, width);
    return 0;
}

uint32_t GetInt(const char* user, const char* name, int def, int* value) {
    char d[32], text[32];
    // The default travels as text, so it and a stored value go through the same conversion below.
    snprintf(d, sizeof d, "%d", def);
    uint32_t rc = GetStr(user, name, d, text, sizeof text);
    if (rc) {
        TRACE(0, "GetStr() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    // A value that does not begin with a number leaves the int as it is;
    // one beyond the int's range is taken at its end.
    char* end = nullptr;
    // Trailing text is ignored: "25x" gives 25.
    long v = strtol(text, &end, 10);
    if (end != text)
        *value = v > 2147483647L        ? 2147483647
                 : v < -2147483647L - 1 ? -2147483647 - 1
                                        : static_cast<int>(v);
    return 0;
}

void ResetGWConfig() {
    // conf keeps its old contents until the next GetGWConfig clears and refills it.
    config_read = false;
}

uint32_t GetGWConfig() {
    if (config_read) return 0;
    // Tested before config_read is set, so a call made once FAXROOT exists still reads. Both entry
    // functions below print FAXROOT into a path and rely on it being there.
    if (!getenv("FAXROOT")) return GW_NOFAXROOT;
    config_read = true;
    TRACEF(3, "getting configuration data...\n");
    // Clears what an earlier read left behind, because a failed read or a value that is not a
    // number leaves fields unwritten.
    memset(&conf, 0, sizeof conf);
    char hostname[256] = "";
    if (gethostname(hostname, sizeof hostname) != 0) hostname[0] = '\0';
    // gethostname need not terminate a name that it had to cut.
    hostname[sizeof hostname - 1] = '\0';

    CLIENT* omega = OpenOmega(omegahost());
    if (!omega) {
        TRACE(0, "OpenOmega() failed: %s", myclnt_spcreateerror(omegahost()));
        return GW_NETERROR;
    }
    // From here on failures are carried in rc instead of returning, so that omega is closed at the
    // end on every path.
    uint32_t rc = 0;
    if (const char* sminst = getenv("QX_SMINST"))
        rc = instance_entry(omega, sminst, conf.AlphaHost, conf.GwUser);
    else
        native_entry(omega, conf.AlphaHost, conf.GwUser);
    if (rc == 0) {
        TRACE(2, "Host   = %s\n", conf.AlphaHost);
        TRACE(2, "User   = %s\n", conf.GwUser);
        TRACE(2, "MyName = %s\n", hostname);
        {
            // The inner block gives the lock back before read_keys starts its own calls. An alpha
            // that cannot be reached is reported here, before any key is asked for.
            csLock lock(AlphaLock);
            if (!a_clnt(0)) rc = GW_NETERROR;
        }
        if (rc == 0) rc = read_keys(hostname);
    }
    if (rc == 0) {
        // Applied after all keys are read: SG_CPI_CE and SG_TSI_CE have by then taken their
        // default from SG_LDE as configured, not from the 0 forced here.
        if (conf.SG_SAP > 0) {
            conf.SG_LDE = 0;
            conf.SG_DMNU = 1;
        }
        struct {
            int* field;
            const char* text;
        } const passes[] = {{&conf.SG_GWNO, "GD_GWNO fixed to 1\n"},
                            {&conf.SG_GWNI, "GD_GWNI fixed to 1\n"},
                            {&conf.SG_GWNR, "GD_GWNR fixed to 1\n"}};
        // Zero and negative settings are raised to 1, with a trace, so later code can count on at
        // least one of each.
        for (const auto& p : passes)
            if (*p.field < 1) {
                TRACEF(1, "%s", p.text);
                *p.field = 1;
            }
    }
    myclnt_destroy(omega);
    return rc;
}
