// modemline's entry points: its configuration (special parameters and the
// device list), what it announces, and its channels, one modem each.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "mdchannel.h"
#include "qxtrace.h"
#include "smstab.h"
#include "specialparm.h"

tagDRIVERCONF g_conf{};
MDSettings g_md;
uint16_t g_wSpeedIndex = 5;
int g_bSmsEnabled = 1;
int g_bFaxEnabled = 1;

namespace {

const char kVersion[] = "modemline 1.0";
constexpr int kMaxDevices = 120;
char* g_apszDevices[kMaxDevices] = {};
int g_nDevices = 0;

tagSPECIALPARMDESC g_SpecialParmDesc[] = {
    {"i", SP_TEXT, &g_md.i, 0},
    {"ai", SP_TEXT, &g_md.ai, 0},
    {"h", SP_BOOL, &g_md.h, 0},
    {"b", SP_DWORD, &g_md.b, 0},
    {"t", SP_BOOL, &g_md.t, 0},
    {"br", SP_WORD, &g_md.br, 0},
    {"ec", SP_WORD, &g_md.ec, 0},
    {"st", SP_WORD, &g_md.st, 0},
    {"r", SP_WORD, &g_md.r, 0},
    {"ri", SP_WORD, &g_md.ri, 0},
    {"dc", SP_WORD, &g_md.dc, 0},
    {"w", SP_WORD, &g_md.w, 0},
    {"SMS", SP_WORD, &g_md.sms, 0},
    {"PIN", SP_TEXT, &g_md.pin, 1},
    {"Provider", SP_TEXT, &g_md.provider, 0},
    {nullptr, 0, nullptr, 0},
};

void FreeDevices() {
    for (int k = 0; k < g_nDevices; ++k) {
        std::free(g_apszDevices[k]);
        g_apszDevices[k] = nullptr;
    }
    g_nDevices = 0;
}

uint32_t GetDeviceNames() {
    FreeDevices();
    const char* p = g_conf.szDevices;
    while (*p && g_nDevices < kMaxDevices) {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
            ++p;
        const char* start = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r')
            ++p;
        if (p == start) break;
        char* name = strndup(start, static_cast<size_t>(p - start));
        if (name == nullptr) {
            uint32_t rc = QXSysError(errno);
            QXTRACE(QXTL_ERROR, QXTRACE_GENERAL, "malloc() failed: %s\n", ErrObj(rc).GetStr());
            return rc;
        }
        g_apszDevices[g_nDevices++] = name;
        QXTRACE(QXTL_CALL, QXTRACE_GENERAL, "Device found: '%s'\n", name);
    }
    return 0;
}

void ResetSettings() {
    for (char** text : {&g_md.i, &g_md.ai, &g_md.pin, &g_md.provider}) {
        std::free(*text);
        *text = nullptr;
    }
    g_md = MDSettings{};
    g_bSmsEnabled = g_bFaxEnabled = 1;
}

} // namespace

const char* MDDeviceName(uint16_t nr) {
    return nr < g_nDevices ? g_apszDevices[nr] : nullptr;
}

uint32_t InitDriverInfo(QXSession* session, tagDRIVERCONF* conf, tagDRIVERINFO* info) {
    g_pSession = session;
    uint32_t rc = 0;
    _TT scope("InitDriverInfo", QXTRACE_GENERAL, &rc);
    QXCopyDriverConf(&g_conf, conf);
    ResetSettings();
    QXTRACE(QXTL_INFO, QXTRACE_GENERAL, "%s (DRVDLLVERSION=%d)\n", kVersion, DRVDLLVERSION);
    if ((rc = GetDeviceNames()) != 0) {
        QXTRACE(QXTL_ERROR, QXTRACE_GENERAL, "GetDeviceNames() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    *info = tagDRIVERINFO{};
    info->wVersion = DRVDLLVERSION;
    uint16_t wanted = static_cast<uint16_t>(g_conf.dwChannels & 0xFFFF);
    info->wChannels = static_cast<uint16_t>(g_nDevices < wanted ? g_nDevices : wanted);
    info->dwServices = QXSERVICE_FAX | QXSERVICE_SMS;
    info->dwExtra = QXEXTRA_MODEM;
    info->dwOptions = 0;
    const int voice = session->CanVoice();
    g_bSmsEnabled = session->CanSMS() ? 1 : 0;
    if ((rc = ParseSpecialParameters(g_conf.szSpecialParms, g_SpecialParmDesc)) != 0) {
        QXTRACE(QXTL_ERROR, QXTRACE_GENERAL, "ParseSpecialParameters() failed: %s\n",
                ErrObj(rc).GetStr());
        return rc;
    }
    static const uint32_t speeds[] = {300,   1200,  2400,  4800,   9600,
                                      19200, 38400, 57600, 115200, 128000};
    int index = -1;
    for (int k = 0; k < 10; ++k)
        if (speeds[k] == g_md.b) index = k;
    if (index < 0) {
        QXTRACE(QXTL_ERROR, QXTRACE_GENERAL, "illegal baudrate %ld\n", static_cast<long>(g_md.b));
        return rc = QXERR_FAILED;
    }
    g_wSpeedIndex = static_cast<uint16_t>(index);
    if (g_bSmsEnabled && g_md.sms == 10) g_bFaxEnabled = 0;
    if (g_bSmsEnabled && g_md.sms == 0) g_bSmsEnabled = 0;
    QXTRACE(QXTL_INFO, QXTRACE_GENERAL, "voice %s, SMS %s\n", voice ? "true" : "false",
            g_bSmsEnabled ? "true" : "false");
    if (!g_bFaxEnabled) info->dwServices &= ~QXSERVICE_FAX;
    if (!g_bSmsEnabled) info->dwServices &= ~QXSERVICE_SMS;
    QXTRACE(QXTL_INFO, QXTRACE_GENERAL, "Channels %d, Features %x\n", info->wChannels,
            info->dwServices);
    if (info->wChannels == 0) {
        QXTRACE(QXTL_ERROR, QXTRACE_GENERAL, "no channels available\n");
        return rc = QXERR_FAILED;
    }
    return rc;
}

uint32_t InitDriver() {
    uint32_t rc = 0;
    _TT scope("InitDriver", QXTRACE_GENERAL, &rc);
    SmsInitTables();
    return rc;
}

uint32_t ExitDriver() {
    uint32_t rc = 0;
    _TT scope("ExitDriver", QXTRACE_GENERAL, &rc);
    FreeDevices();
    return rc;
}

uint32_t NotifyExit() {
    uint32_t rc = 0;
    _TT scope("NotifyExit", QXTRACE_GENERAL, &rc);
    return rc;
}

uint32_t AllocChannel(uint16_t nr, QXChannel** out) {
    uint32_t rc = 0;
    _TT scope("AllocChannel", nr, &rc);
    MDChannel* ch = new (std::nothrow) MDChannel;
    if (ch == nullptr) {
        rc = QXSysError(ENOMEM);
        QXTRACE(QXTL_ERROR, nr, "new MDChannel() failed: %s\n", ErrObj(rc).GetStr());
        *out = nullptr;
        return rc;
    }
    if ((rc = ch->Init(nr)) != 0) {
        QXTRACE(QXTL_ERROR, nr, "Init() failed: %s\n", ErrObj(rc).GetStr());
        delete ch;
        *out = nullptr;
        return rc;
    }
    *out = ch;
    return rc;
}

void GetErrorName(uint32_t code, char* buffer, uint32_t length) {
    if (buffer == nullptr || length == 0) return;
    std::snprintf(buffer, length, "Error %08lx\n", static_cast<unsigned long>(code));
}

uint32_t ConvertFaxRcvToQXStream(QXPageStream* in, QXPageStream** out) {
    *out = in;
    return 0;
}

uint32_t ConvertVoiceRcvToQXStream(QXPageStream* in, QXPageStream** out) {
    *out = in;
    return 0;
}

uint32_t ConvertVideoRcvToQXStream(QXPageStream*, QXPageStream**) {
    return QXERR_NOTIMPL;
}
