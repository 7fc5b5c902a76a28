#include "proto/initapp.h"

#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/qxutil.h"
#include "base/rpcsettings.h"
#include "proto/alpha.h"
#include "proto/omega.h"

namespace {

CLIENT* vAlphaClnt = nullptr;
CLIENT* vOmegaClnt = nullptr;
CLIENT* vLambdaClnt = nullptr;
char vUserName[11] = "";
int32_t vChangeLogin = 0;
char vLogoString[81] = "";
char vLogoId[11] = "";
int32_t vCompatLow = 0;
int32_t vCompatHigh = 0;
int32_t vState = 0;

[[noreturn]] void not_initialized(const char* name) {
    fprintf(stderr, "%s not initialized!\n", name);
    fflush(stderr);
    abort();
}

void need(int32_t bit, const char* name) {
    if (!(vState & bit)) not_initialized(name);
}

void failed(int options) {
    if (options & IA_EXIT) exit(1);
}

// The account of the effective user id; its number when it has no name.
std::string account() {
    passwd* pw = getpwuid(geteuid());
    if (pw && pw->pw_name) return pw->pw_name;
    return std::to_string(static_cast<unsigned long>(geteuid()));
}

// Whether this account may act for other users: the super-user, or the
// account whose whole name is the given logo id.
bool privileged(const std::string& name, const char* logo_id) {
    if (geteuid() == 0) return true;
    return logo_id && *logo_id && strcasecmp(name.c_str(), logo_id) == 0;
}

// One configuration entry through alpha (immediate) or omega.
bool config_entry(const char* name, char* out, size_t width, int options) {
    char prefix[64];
    if (vAlphaClnt) {
        a_get_config_i q{};
        my_strncpy(q.name, name, 10);
        q.rq_type = 2;
        char* r = reinterpret_cast<char*>(a_get_config_1(&q, vAlphaClnt));
        if (r) {
            my_strncpy(out, r, width);
            return true;
        }
        snprintf(prefix, sizeof prefix, "a_get_config_1(%s)", name);
        if (options & IA_REPORT) clnt_perror(vAlphaClnt, prefix);
    } else {
        str10 key;
        my_strncpy(key, name, 10);
        char* r = o_get_config_1(key, vOmegaClnt);
        if (r) {
            my_strncpy(out, r, width);
            return true;
        }
        snprintf(prefix, sizeof prefix, "o_get_config_1(%s)", name);
        if (options & IA_REPORT) clnt_perror(vOmegaClnt, prefix);
    }
    return false;
}

void setup_alpha(int32_t* errors, int options) {
    const char* host = alphahost();
    CLIENT* c = qx_clnt_create(host, ALPHA_PROG_BASE, 1);
    if (!c) {
        *errors |= IAR_ALPHACLNT;
        if (options & IA_REPORT) clnt_pcreateerror(host);
        failed(options);
        return;
    }
    vAlphaClnt = c;
    vState |= IAR_ALPHACLNT;
    compat_o* r = a_get_compat_1(nullptr, c);
    if (r) {
        vCompatLow = r->low;
        vCompatHigh = r->high;
        return;
    }
    vState &= ~IAR_ALPHACLNT;
    *errors |= IAR_ALPHACLNT;
    if (options & IA_REPORT) clnt_perror(c, "a_get_compat_1()");
    failed(options);
    qx_clnt_destroy(c);
    vAlphaClnt = nullptr;
}

void setup_omega(int32_t* errors, int options) {
    const char* host = omegahost();
    CLIENT* c = qx_clnt_create(host, OMEGA_PROG_BASE, 1);
    if (!c) {
        *errors |= IAR_OMEGACLNT;
        if (options & IA_REPORT) clnt_pcreateerror(host);
        failed(options);
        return;
    }
    vOmegaClnt = c;
    vState |= IAR_OMEGACLNT;
}

void setup_logo(int32_t* errors, int options) {
    if (!vAlphaClnt && !vOmegaClnt) {
        *errors |= IAR_LOGO;
        return;
    }
    char value[81];
    if (config_entry("LOGOSTRING", value, 80, options)) {
        vState |= IAR_LOGO;
        my_strncpy(vLogoString, value[0] ? value : "Quorix", 80);
    } else {
        *errors |= IAR_LOGO;
        failed(options);
    }
    if (config_entry("LOGOID", value, 10, options)) {
        vState |= IAR_LOGO;
        my_strncpy(vLogoId, value[0] ? value : "quorix", 10);
    } else {
        *errors |= IAR_LOGO;
        vState &= ~IAR_LOGO;
        failed(options);
    }
}

} // namespace

const char* username() {
    static char result[11];
    std::string name = account();
    const char* setuser = getenv("SETUSER");
    if (setuser) {
        // The id that may act as anyone: BackupLogoId, else the logo id
        // when it is set up; without either only the super-user may.
        const char* backup = getenv("BackupLogoId");
        const char* id = backup ? backup : (vState & IAR_LOGO) ? vLogoId : nullptr;
        if (privileged(name, id)) name = setuser;
    }
    my_strncpy(result, name.c_str(), 10);
    return result;
}

int32_t InitApp(int32_t flags, int options, int version) {
    int32_t errors = 0;
    if (flags & IAR_CHANGELOGIN) flags |= IAR_USERNAME | IAR_LOGO;
    if (!(flags & IAR_OMEGACLNT) && (flags & (IAR_USERNAME | IAR_LOGO))) flags |= IAR_ALPHACLNT;
    if (flags & IAR_LAMBDA_IMPLIED) flags |= IAR_LAMBDACLNT;

    if ((flags & IAR_ALPHACLNT) && !(vState & IAR_ALPHACLNT)) setup_alpha(&errors, options);
    if (vAlphaClnt && version != 0 && (version < vCompatLow || version > vCompatHigh)) {
        if (options & IA_REPORT)
            fprintf(stderr, "version %d not in range %d .. %d\n", version, vCompatLow, vCompatHigh);
        failed(options);
    }
    if ((flags & IAR_OMEGACLNT) && !(vState & IAR_OMEGACLNT)) setup_omega(&errors, options);
    if ((flags & IAR_LOGO) && !(vState & IAR_LOGO)) setup_logo(&errors, options);
    vState |= IAR_USERNAME | IAR_CHANGELOGIN;
    if (flags & IAR_USERNAME)
        my_strncpy(vUserName, username(), 10);
    else
        vUserName[0] = '\0';
    // The right belongs to the account the process runs under, never to a
    // name taken from the environment.
    vChangeLogin = (flags & IAR_CHANGELOGIN) && privileged(account(), vLogoId) ? 1 : 0;
    return errors;
}

CLIENT* iaAlphaClnt() {
    need(IAR_ALPHACLNT, "IAR_ALPHACLNT");
    return vAlphaClnt;
}
CLIENT* iaOmegaClnt() {
    need(IAR_OMEGACLNT, "IAR_OMEGACLNT");
    return vOmegaClnt;
}
CLIENT* iaLambdaClnt() {
    need(IAR_LAMBDACLNT, "IAR_LAMBDACLNT");
    return vLambdaClnt;
}
const char* iaUserName() {
    need(IAR_USERNAME, "IAR_USERNAME");
    return vUserName;
}
int32_t iaChangeLogin() {
    need(IAR_CHANGELOGIN, "IAR_CHANGELOGIN");
    return vChangeLogin;
}
const char* iaLogoString() {
    need(IAR_LOGO, "IAR_LOGO");
    return vLogoString;
}
const char* iaLogoId() {
    need(IAR_LOGO, "IAR_LOGO");
    return vLogoId;
}
int32_t iaCompatLow() {
    need(IAR_ALPHACLNT, "IAR_ALPHACLNT");
    return vCompatLow;
}
int32_t iaCompatHigh() {
    need(IAR_ALPHACLNT, "IAR_ALPHACLNT");
    return vCompatHigh;
}
int32_t iaState() {
    return vState;
}

int iaSetUserName(const char* name) {
    need(IAR_USERNAME, "IAR_USERNAME");
    need(IAR_CHANGELOGIN, "IAR_CHANGELOGIN");
    if (!vChangeLogin && strcmp(name, vUserName) != 0) return 0;
    str10 user;
    my_strncpy(user, name, 10);
    a_user_rec* r = a_get_user_1(user, iaAlphaClnt());
    if (!r || !r->userid[0]) return 0;
    my_strncpy(vUserName, r->userid, 10);
    return 1;
}

CLIENT* piaAlphaClnt() {
    return iaAlphaClnt();
}
CLIENT* piaOmegaClnt() {
    return iaOmegaClnt();
}
CLIENT* piaLambdaClnt() {
    return iaLambdaClnt();
}
int32_t piaChangeLogin() {
    return iaChangeLogin();
}
int32_t piaCompatLow() {
    return iaCompatLow();
}
int32_t piaCompatHigh() {
    return iaCompatHigh();
}
int piaSetUserName(const char* name) {
    return iaSetUserName(name);
}
char* piaUserName(char* buffer) {
    return strcpy(buffer, iaUserName());
}
char* piaLogoString(char* buffer) {
    return strcpy(buffer, iaLogoString());
}
char* piaLogoId(char* buffer) {
    return strcpy(buffer, iaLogoId());
}
