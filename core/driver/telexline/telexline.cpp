// telexline: the line driver for a telex adapter on a serial port.  The
// nine entry points, the special parameters and the speed check.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "qxtrace.h"
#include "specialparm.h"
#include "tlchannel.h"

tagDRIVERCONF g_conf;
int sp_h = 1, sp_t = 1;
uint32_t sp_b = 1200;
uint16_t g_wSpeedIndex = 1;

namespace {

const tagSPECIALPARMDESC g_SpecialParmDesc[] = {
    {"h", SP_BOOL, &sp_h, 0},
    {"b", SP_DWORD, &sp_b, 0},
    {"t", SP_BOOL, &sp_t, 0},
    {nullptr, 0, nullptr, 0},
};

const uint32_t kSpeeds[] = {300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 128000};

} // namespace

QXDRIVER_API uint32_t InitDriverInfo(QXSession* session, tagDRIVERCONF* conf, tagDRIVERINFO* info) {
    g_pSession = session;
    uint32_t rc = 0;
    _TT scope("InitDriverInfo", QXTRACE_GENERAL, &rc);
    QXCopyDriverConf(&g_conf, conf);
    QXTRACE(QXTL_INFO, QXTRACE_GENERAL, "%s (DRVDLLVERSION=%d)\n", "telexline 1.0", DRVDLLVERSION);
    sp_h = 1;
    sp_b = 1200;
    sp_t = 1;
    if ((rc = ParseSpecialParameters(g_conf.szSpecialParms, g_SpecialParmDesc)) != 0) {
        QXTRACE(QXTL_ERROR, QXTRACE_GENERAL, "ParseSpecialParameters() failed: %s\n",
                ErrObj(rc).GetStr());
        return rc;
    }
    int index = -1;
    for (size_t i = 0; i < sizeof(kSpeeds) / sizeof(kSpeeds[0]); ++i)
        if (kSpeeds[i] == sp_b) index = static_cast<int>(i);
    if (index < 0) {
        QXTRACE(QXTL_ERROR, QXTRACE_GENERAL, "illegal baudrate %ld\n", static_cast<long>(sp_b));
        return rc = QXERR_FAILED;
    }
    g_wSpeedIndex = static_cast<uint16_t>(index);
    std::memset(info, 0, sizeof(*info));
    info->wVersion = DRVDLLVERSION;
    info->wChannels = 1;
    info->dwServices = QXSERVICE_TELEX;
    QXTRACE(QXTL_INFO, QXTRACE_GENERAL, "Channels %d, Features %d\n", 1, 2);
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
    auto* ch = new (std::nothrow) TLChannel;
    *out = ch;
    if (ch == nullptr) {
        rc = QXSysError(ENOMEM);
        QXTRACE(QXTL_ERROR, nr, "new TLChannel() failed: %s\n", ErrObj(rc).GetStr());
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
    std::snprintf(buffer, length, "Error %08lx\n", static_cast<unsigned long>(code));
}

QXDRIVER_API uint32_t ConvertFaxRcvToQXStream(QXPageStream* in, QXPageStream** out) {
    uint32_t rc = 0;
    _TT scope("ConvertFaxRcvToQXStream", QXTRACE_GENERAL, &rc);
    *out = in;
    return rc;
}

QXDRIVER_API uint32_t ConvertVoiceRcvToQXStream(QXPageStream* in, QXPageStream** out) {
    uint32_t rc = 0;
    _TT scope("ConvertVoiceRcvToQXStream", QXTRACE_GENERAL, &rc);
    *out = in;
    return rc;
}

QXDRIVER_API uint32_t ConvertVideoRcvToQXStream(QXPageStream* in, QXPageStream** out) {
    uint32_t rc = 0;
    _TT scope("ConvertVideoRcvToQXStream", QXTRACE_GENERAL, &rc);
    *out = in;
    return rc;
}
