// The session pointer, error objects, trace scopes, the driver time base
// and the key functions of the interface classes.
#include <cstdio>
#include <cstdlib>

#include "qxchannel.h"
#include "qxtrace.h"

QXSession* g_pSession = nullptr;

QXSession::~QXSession() = default;
QXJob::~QXJob() = default;
uint16_t QXJob::GetNr() {
    return m_nr;
}
void QXJob::SetNr(uint16_t nr) {
    m_nr = nr;
}
QXPageStream::~QXPageStream() = default;
uint16_t QXPageStream::GetNr() {
    return m_nr;
}
void QXPageStream::SetNr(uint16_t nr) {
    m_nr = nr;
}

ErrObj::ErrObj(uint32_t code) {
    if (g_pSession != nullptr)
        g_pSession->GetErrorText(code, m_text, sizeof(m_text));
    else
        std::snprintf(m_text, sizeof(m_text), "Error %lx", static_cast<unsigned long>(code));
}

_TT::_TT(const char* name, uint16_t channel, const uint32_t* result, int level)
    : m_name(name), m_channel(channel), m_result(result), m_level(level) {
    QXTRACECONT(m_level, m_channel, "-->%s()\n", m_name);
}

_TT::~_TT() {
    if (g_pSession == nullptr) return;
    g_pSession->TraceLock(m_level, m_channel);
    g_pSession->Trace(nullptr, 0, m_level, m_channel, "");
    if (m_result == nullptr || *m_result == 0)
        g_pSession->TraceCont(nullptr, 0, m_level, m_channel, "<--%s()=ok\n", m_name);
    else
        g_pSession->TraceCont(nullptr, 0, m_level, m_channel, "<--%s()=%s\n", m_name,
                              ErrObj(*m_result).GetStr());
    g_pSession->TraceUnlock(m_level, m_channel);
}

_TV::_TV(const char* name, uint16_t channel, int level)
    : m_name(name), m_channel(channel), m_level(level) {
    QXTRACECONT(m_level, m_channel, "-->%s()\n", m_name);
}

_TV::~_TV() {
    if (g_pSession == nullptr) return;
    g_pSession->TraceLock(m_level, m_channel);
    g_pSession->Trace(nullptr, 0, m_level, m_channel, "");
    g_pSession->TraceCont(nullptr, 0, m_level, m_channel, "<--%s()\n", m_name);
    g_pSession->TraceUnlock(m_level, m_channel);
}

uint32_t QXDrvTimeScale() {
    static const uint32_t scale = [] {
        const char* s = std::getenv("QX_DRV_TIMESCALE");
        long v = s ? std::strtol(s, nullptr, 10) : 1;
        return static_cast<uint32_t>(v >= 1 ? v : 1);
    }();
    return scale;
}

uint32_t QXDrvWaitMS(uint32_t ms) {
    if (ms == OS_INFINITE) return ms;
    uint32_t scaled = ms / QXDrvTimeScale();
    return (scaled == 0 && ms != 0) ? 1 : scaled;
}

uint32_t QXDrvElapsedMS(uint32_t since) {
    return (OSGetMSTimer() - since) * QXDrvTimeScale();
}

void QXDrvSleepMS(uint32_t ms) {
    OSSleepMS(QXDrvWaitMS(ms));
}

void QXCopyDriverConf(tagDRIVERCONF* copy, const tagDRIVERCONF* conf) {
    *copy = *conf;
    copy->szDevices[sizeof(copy->szDevices) - 1] = '\0';
    copy->szCountry[sizeof(copy->szCountry) - 1] = '\0';
    copy->szSpecialParms[sizeof(copy->szSpecialParms) - 1] = '\0';
}
