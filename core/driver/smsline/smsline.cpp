// smsline: the line driver for SMS through the outside program SendSMS.
// The nine entry points, the special parameters, the start run of the
// program and the error texts from its error file.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "qxtrace.h"
#include "smchannel.h"
#include "specialparm.h"

tagDRIVERCONF g_conf;
char *sp_msn, *sp_countrycode, *sp_sendsms, *sp_baud, *sp_initstring, *sp_pin, *sp_provider,
    *sp_storage;
uint16_t sp_reuseconfig;
int sp_xms;

namespace {

const tagSPECIALPARMDESC g_SpecialParmDesc[] = {
    {"MSN", SP_TEXT, &sp_msn, 0},
    {"Countrycode", SP_TEXT, &sp_countrycode, 0},
    {"ReuseConfig", SP_WORD, &sp_reuseconfig, 0},
    {"sendsms", SP_TEXT, &sp_sendsms, 0},
    {"Baud", SP_TEXT, &sp_baud, 0},
    {"InitString", SP_TEXT, &sp_initstring, 0},
    {"PIN", SP_TEXT, &sp_pin, 1}, // the SIM's secret: never in the trace
    {"Provider", SP_TEXT, &sp_provider, 0},
    {"Storage", SP_TEXT, &sp_storage, 0},
    {"xms", SP_BOOL, &sp_xms, 0},
    {nullptr, 0, nullptr, 0},
};

} // namespace

QXDRIVER_API uint32_t InitDriverInfo(QXSession* session, tagDRIVERCONF* conf, tagDRIVERINFO* info) {
    g_pSession = session;
    uint32_t rc = 0;
    _TT scope("InitDriverInfo", QXTRACE_GENERAL, &rc);
    QXCopyDriverConf(&g_conf, conf);
    QXTRACE(QXTL_INFO, QXTRACE_GENERAL, "%s (DRVDLLVERSION=%d)\n", "smsline 1.0", DRVDLLVERSION);
    sp_msn = sp_countrycode = sp_sendsms = sp_baud = sp_initstring = sp_pin = sp_provider =
        sp_storage = nullptr;
    sp_reuseconfig = 0;
    sp_xms = 0;
    if ((rc = ParseSpecialParameters(g_conf.szSpecialParms, g_SpecialParmDesc)) != 0) {
        QXTRACE(QXTL_ERROR, QXTRACE_GENERAL, "ParseSpecialParameters() failed: %s\n",
                ErrObj(rc).GetStr());
        return rc;
    }
    std::memset(info, 0, sizeof(*info));
    info->wVersion = DRVDLLVERSION;
    info->wChannels = static_cast<uint16_t>(g_conf.dwChannels & 0xFFFF);
    info->dwServices = QXSERVICE_SMS;
    info->dwOptions = QXOPTION_BRACKETS;
    QXTRACE(QXTL_INFO, QXTRACE_GENERAL, "Channels %d, Features %d\n", info->wChannels, 16);

    std::string program;
    const char* name = sp_xms ? "sendxms" : "sendsms";
    if (sp_sendsms != nullptr) {
        program = sp_sendsms;
    } else {
        const char* root = std::getenv("FAXROOT");
        if (root == nullptr) {
            QXTRACE(QXTL_INFO, QXTRACE_GENERAL, "*** no path\n");
            return rc;
        }
        QXTRACE(QXTL_CALL, QXTRACE_GENERAL, "szfaxroot = '%s'\n", root);
        program = std::string(root) + "/etc/SendSMS/" + name;
    }
    QXTRACE(QXTL_CALL, QXTRACE_GENERAL, "system = '%s'\n", program.c_str());
    int status = 0;
    int err = RunProgram({program}, "init_tmp", &status);
    if (err != 0) {
        QXTRACE(QXTL_ERROR, QXTRACE_GENERAL, "cannot start %s: %s\n", program.c_str(),
                std::strerror(err));
        return rc = QXERR_FAILED;
    }
    QXTRACE(QXTL_INFO, QXTRACE_GENERAL, "%s returned %d\n", name, status);
    if (status >= 1) {
        QXTRACE(QXTL_ERROR, QXTRACE_GENERAL, "init failed: see nohup.out\n");
        return rc = QXERR_FAILED;
    }
    FILE* f = std::fopen("init_tmp", "r");
    if (f == nullptr) {
        QXTRACE(QXTL_ERROR, QXTRACE_GENERAL, "File init_tmp not found\n");
        return rc = QXERR_FAILED;
    }
    char line[512];
    while (std::fgets(line, sizeof(line), f) != nullptr) {
        size_t n = std::strlen(line);
        if (n > 0 && line[n - 1] == '\n') line[n - 1] = 0;
        QXTRACE(QXTL_CALL, QXTRACE_GENERAL, "'%s'\n", line);
        if (std::strncmp(line, "SendSMS V", 9) == 0)
            QXTRACE(QXTL_INFO, QXTRACE_GENERAL, "*** Version='%.4s'\n", line + 9);
    }
    std::fclose(f);
    OSUnlink("init_tmp");
    return rc;
}

QXDRIVER_API uint32_t InitDriver() {
    uint32_t rc = 0;
    _TT scope("InitDriver", QXTRACE_GENERAL, &rc);
    return rc;
}

QXDRIVER_API uint32_t ExitDriver() {
    uint32_t rc = 0;
    _TT scope("ExitDriver", QXTRACE_GENERAL, &rc);
    return rc;
}

QXDRIVER_API uint32_t NotifyExit() {
    uint32_t rc = 0;
    _TT scope("NotifyExit", QXTRACE_GENERAL, &rc);
    return rc;
}

QXDRIVER_API uint32_t AllocChannel(uint16_t nr, QXChannel** out) {
    uint32_t rc = 0;
    _TT scope("AllocChannel", nr, &rc);
    auto* ch = new (std::nothrow) SMChannel;
    *out = ch;
    if (ch == nullptr) {
        rc = QXSysError(ENOMEM);
        QXTRACE(QXTL_ERROR, nr, "new SMChannel() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    if ((rc = ch->Init(nr)) != 0) {
        QXTRACE(QXTL_ERROR, nr, "Init() failed: %s\n", ErrObj(rc).GetStr());
        ch->Stop();
        *out = nullptr;
    }
    return rc;
}

QXDRIVER_API void GetErrorName(uint32_t code, char* buffer, uint32_t length) {
    if (buffer == nullptr || length == 0) return;
    char text[1200];
    if (code == QXERR_CLASS_HW) {
        std::snprintf(text, sizeof(text), "HW%08lx: The message is too long.",
                      static_cast<unsigned long>(code));
    } else {
        const char* root = std::getenv("FAXROOT");
        std::string path = std::string(root != nullptr ? root : "") + "/etc/SendSMS/sendsms.err";
        FILE* f = std::fopen(path.c_str(), "r");
        if (f == nullptr) {
            std::snprintf(text, sizeof(text), " fopen(%s)) failed !", path.c_str());
        } else {
            std::snprintf(text, sizeof(text), "unknown sendSMS error %08lx\n",
                          static_cast<unsigned long>(code));
            int number = 0;
            char rest[1024];
            for (;;) {
                int got = std::fscanf(f, "%5d", &number);
                if (got == EOF) break;
                if (std::fgets(rest, sizeof(rest), f) == nullptr) break;
                if (got != 1) continue;
                uint32_t n = static_cast<uint32_t>(-number);
                if ((QXERR_CLASS_HW | (n & 0x0FFFFFFF)) != code) continue;
                size_t len = std::strlen(rest);
                while (len > 0 && (rest[len - 1] == '\n' || rest[len - 1] == '\r')) rest[--len] = 0;
                const char* r = rest;
                while (*r == ' ' || *r == '\t') ++r;
                std::snprintf(text, sizeof(text), "sendSMS Error: -%d: %s.", static_cast<int>(n), r);
                break;
            }
            std::fclose(f);
        }
    }
    std::snprintf(buffer, length, "%s", text);
}

QXDRIVER_API uint32_t ConvertFaxRcvToQXStream(QXPageStream* in, QXPageStream**) {
    uint32_t rc = QXERR_NOTIMPL;
    _TT scope("ConvertFaxRcvToQXStream", in != nullptr ? in->GetNr() : QXTRACE_GENERAL, &rc);
    return rc;
}

QXDRIVER_API uint32_t ConvertVoiceRcvToQXStream(QXPageStream* in, QXPageStream**) {
    uint32_t rc = QXERR_NOTIMPL;
    _TT scope("ConvertVoiceRcvToQXStream", in != nullptr ? in->GetNr() : QXTRACE_GENERAL, &rc);
    return rc;
}

QXDRIVER_API uint32_t ConvertVideoRcvToQXStream(QXPageStream* in, QXPageStream**) {
    uint32_t rc = QXERR_NOTIMPL;
    _TT scope("ConvertVideoRcvToQXStream", in != nullptr ? in->GetNr() : QXTRACE_GENERAL, &rc);
    return rc;
}
