#include "qxhost.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "lktrace.h"
#include "qxtrace.h"

QXSessionHost::QXSessionHost() = default;

QXSessionHost::~QXSessionHost() {
    StopChannels();
    SetErrorNameHook(nullptr);
    if (m_module != nullptr) {
        if (m_ExitDriver != nullptr) m_ExitDriver();
        OSDLLFree(m_module);
        m_module = nullptr;
    }
    if (g_pSession == this) g_pSession = nullptr;
}

void* QXSessionHost::Resolve(const char* name, uint32_t* rc) {
    void* f = OSDLLGetFunction(m_module, name);
    if (f == nullptr) {
        *rc = QXSysError(ENOENT); // a name the library does not export
        LKTRACE(0, QXTRACE_GENERAL, "OSDLLGetFunction(%s:%s) failed: %s\n", m_dll, name,
                LKErr(*rc).str());
    }
    return f;
}

uint32_t QXSessionHost::Create(const char* path, tagDRIVERCONF* conf) {
    uint32_t rc = 0;
    LKSCOPE("Create", QXTRACE_GENERAL, &rc);
    std::snprintf(m_dll, sizeof(m_dll), "%s", path);
    m_count = static_cast<uint16_t>(conf->dwChannels & 0xFFFF);
    char file[320];
    std::snprintf(file, sizeof(file), "%s.so", m_dll);
    m_module = OSDLLLoad(file);
    if (m_module == nullptr) {
        rc = QXSysError(OSErrorGet());
        LKTRACE(0, QXTRACE_GENERAL, "OSDLLLoad(%s) failed: %s\n", file, LKErr(rc).str());
        return rc;
    }
    char version[320] = {};
    LKTRACE(0, QXTRACE_GENERAL, "%s\n", OSDLLVersionString(m_module, version));
    // ExitDriver early, so that a driver failing later is still ended.
    m_InitDriverInfo = reinterpret_cast<PFN_InitDriverInfo>(Resolve("InitDriverInfo", &rc));
    if (m_InitDriverInfo == nullptr) return rc;
    m_ExitDriver = reinterpret_cast<PFN_ExitDriver>(Resolve("ExitDriver", &rc));
    if (m_ExitDriver == nullptr) return rc;
    if ((rc = m_InitDriverInfo(this, conf, &m_info)) != 0) {
        LKTRACE(0, QXTRACE_GENERAL, "GetDriverInfo() failed: %s\n", LKErr(rc).str());
        return rc;
    }
    if (m_info.wVersion != DRVDLLVERSION) {
        rc = QXERR_VERSION;
        LKTRACE(0, QXTRACE_GENERAL, "%s.dll is ver. %d, expected ver. %d: %s\n", m_dll,
                m_info.wVersion, DRVDLLVERSION, LKErr(rc).str());
        return rc;
    }
    if (!(m_InitDriver = reinterpret_cast<PFN_InitDriver>(Resolve("InitDriver", &rc))) ||
        !(m_ExitDriver = reinterpret_cast<PFN_ExitDriver>(Resolve("ExitDriver", &rc))) ||
        !(m_NotifyExit = reinterpret_cast<PFN_NotifyExit>(Resolve("NotifyExit", &rc))) ||
        !(m_AllocChannel = reinterpret_cast<PFN_AllocChannel>(Resolve("AllocChannel", &rc))) ||
        !(m_GetErrorName = reinterpret_cast<PFN_GetErrorName>(Resolve("GetErrorName", &rc))) ||
        !(m_ConvertFaxRcvToQXStream = reinterpret_cast<PFN_ConvertRcvToQXStream>(
              Resolve("ConvertFaxRcvToQXStream", &rc))) ||
        !(m_ConvertVoiceRcvToQXStream = reinterpret_cast<PFN_ConvertRcvToQXStream>(
              Resolve("ConvertVoiceRcvToQXStream", &rc))) ||
        !(m_ConvertVideoRcvToQXStream = reinterpret_cast<PFN_ConvertRcvToQXStream>(
              Resolve("ConvertVideoRcvToQXStream", &rc))))
        return rc;
    if (m_info.wChannels < m_count) {
        LKTRACE(1, QXTRACE_GENERAL, "Channels reduced from %hu to %hu.\n", m_count,
                m_info.wChannels);
        m_count = m_info.wChannels;
    } else if (m_count < m_info.wChannels) {
        LKTRACE(1, QXTRACE_GENERAL, "Only %hu of %hu possible channels used.\n", m_count,
                m_info.wChannels);
    }
    SetErrorNameHook(m_GetErrorName);
    if ((rc = InitTR(m_count)) != 0) {
        LKTRACE(0, QXTRACE_GENERAL, "InitTrace() failed: %s\n", LKErr(rc).str());
        return rc;
    }
    if ((rc = m_InitDriver()) != 0) {
        LKTRACE(0, QXTRACE_GENERAL, "InitDriver() failed: %s\n", LKErr(rc).str());
        return rc;
    }
    m_channels =
        static_cast<QXChannel**>(std::calloc(m_count > 0 ? m_count : 1, sizeof(QXChannel*)));
    if (m_channels == nullptr) {
        rc = QXSysError(ENOMEM);
        LKTRACE(0, QXTRACE_GENERAL, "calloc() failed: %s\n", LKErr(rc).str());
        return rc;
    }
    for (uint16_t i = 0; i < m_count; ++i) {
        if ((rc = m_AllocChannel(i, &m_channels[i])) != 0) {
            m_channels[i] = nullptr;
            LKTRACE(0, QXTRACE_GENERAL, "AllocChannel() failed: %s\n", LKErr(rc).str());
            return rc;
        }
    }
    return rc;
}

uint32_t QXSessionHost::StartChannels() {
    uint32_t rc = 0;
    LKSCOPE("StartChannels", QXTRACE_GENERAL, &rc);
    for (uint16_t i = 0; i < m_count && rc == 0; ++i) {
        if (QXChannel* c = Channel(i)) {
            if ((rc = c->Start()) != 0)
                LKTRACE(0, QXTRACE_GENERAL, "Start() failed: %s\n", LKErr(rc).str());
        }
    }
    return rc;
}

void QXSessionHost::StopChannels() {
    LKSCOPE("StopChannels", QXTRACE_GENERAL, nullptr);
    if (m_NotifyExit != nullptr) m_NotifyExit();
    if (m_channels == nullptr) return;
    // The driver releases its channels in Stop; the host only forgets them.
    for (uint16_t i = 0; i < m_count; ++i)
        if (m_channels[i] != nullptr) m_channels[i]->Stop();
    std::free(m_channels);
    m_channels = nullptr;
}

uint32_t QXSessionHost::TrySend(QXJob* job) {
    uint32_t rc = QXERR_CH_BUSY;
    LKSCOPE("TrySend", QXTRACE_GENERAL, &rc);
    for (uint16_t i = 0; i < m_count; ++i) {
        QXChannel* c = Channel(i);
        rc = QXERR_CH_BUSY;
        if (c != nullptr && c->GetState() == QXCS_IDLE) rc = c->TrySend(job);
        if (rc == 0) break;
    }
    return rc;
}

uint16_t QXSessionHost::CountIdle() {
    uint16_t n = 0;
    for (uint16_t i = 0; i < m_count; ++i)
        if (QXChannel* c = Channel(i); c != nullptr && c->GetState() == QXCS_IDLE) ++n;
    return n;
}

uint16_t QXSessionHost::CountDead() {
    uint16_t n = 0;
    for (uint16_t i = 0; i < m_count; ++i)
        if (QXChannel* c = Channel(i); c != nullptr && c->GetState() == QXCS_DEAD) ++n;
    return n;
}

int QXSessionHost::Trace(const char* file, int line, int level, uint16_t channel,
                         const char* format, ...) {
    va_list a;
    va_start(a, format);
    int n = vtrace(file, line, level, channel, format, a);
    va_end(a);
    return n;
}

int QXSessionHost::TraceCont(const char*, int, int level, uint16_t channel, const char* format,
                             ...) {
    va_list a;
    va_start(a, format);
    int n = vtracef(level, channel, format, a);
    va_end(a);
    return n;
}

char* QXSessionHost::GetErrorText(uint32_t code, char* buffer, uint32_t length) {
    return ErrorText(code, buffer, length);
}

// Lines are kept per thread until they end, so no lock is needed.
void QXSessionHost::TraceLock(int, uint16_t) {}
void QXSessionHost::TraceUnlock(int, uint16_t) {}
