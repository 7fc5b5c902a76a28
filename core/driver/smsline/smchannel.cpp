// The SMS channel: its thread, its states, the send job, the collected
// messages as incoming calls, and the SendSMS configuration file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "qxtrace.h"
#include "smchannel.h"

namespace {

void ChannelThread(void* arg) {
    static_cast<SMChannel*>(arg)->Run();
}

bool HasControl(const char* s) {
    for (; s != nullptr && *s; ++s)
        if (static_cast<unsigned char>(*s) < 0x20 || *s == 0x7F) return true;
    return false;
}

} // namespace

bool SafePathName(const char* name) {
    return name[0] != '\0' && std::strchr(name, '/') == nullptr && std::strstr(name, "..") == nullptr;
}

SMChannel::SMChannel() = default;

SMChannel::~SMChannel() {
    if (m_start != nullptr) OSEventSet(m_start);
    if (m_wake != nullptr) OSEventSet(m_wake);
    if (m_thread != nullptr) {
        OSThreadWaitTerminate(m_thread, OS_INFINITE);
        OSThreadDestroy(m_thread);
    }
    if (m_start != nullptr) OSEventDestroy(m_start);
    if (m_wake != nullptr) OSEventDestroy(m_wake);
}

uint32_t SMChannel::Init(uint16_t nr) {
    uint32_t rc = 0;
    _TT scope("Init", nr, &rc);
    m_nr = nr;
    const char* root = std::getenv("FAXROOT");
    if (root == nullptr) {
        QXTRACE(QXTL_ERROR, m_nr, "FAXROOT undefined!\n");
        return rc = QXERR_FAILED;
    }
    if (std::strlen(root) >= sizeof(m_root)) {
        // Every path of the channel is built on the root.
        QXTRACE(QXTL_ERROR, m_nr, "FAXROOT longer than %zu characters\n", sizeof(m_root) - 1);
        return rc = QXERR_FAILED;
    }
    std::snprintf(m_root, sizeof(m_root), "%s", root);
    if (m_mutex == nullptr) return rc = QXSysError(ENOMEM);
    m_start = OSEventCreate(0, 0);
    m_wake = OSEventCreate(1, 0);
    if (m_start == nullptr || m_wake == nullptr) {
        rc = QXSysError(OSErrorGet());
        QXTRACE(QXTL_ERROR, m_nr, "OSEventCreate() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    m_thread = OSThreadCreate(ChannelThread, 0, this, 0);
    if (m_thread == nullptr) {
        rc = QXSysError(OSErrorGet());
        QXTRACE(QXTL_ERROR, m_nr, "OSThreadCreate() failed: %s\n", ErrObj(rc).GetStr());
    }
    return rc;
}

void SMChannel::Pause(uint32_t ms) {
    OSEventWait(m_wake, QXDrvWaitMS(ms));
}

uint32_t SMChannel::Run() {
    uint32_t rc = 0;
    _TT scope("Run", m_nr, &rc);
    OSEventWait(m_start, OS_INFINITE);
    ResetInfo();
    OSMutexEnter(m_mutex);
    m_state = QXCS_IDLE;
    OSMutexLeave(m_mutex);
    if (g_conf.bReceiveDisabled) {
        QXTRACE(QXTL_INFO, m_nr, "No receive.\n");
    } else {
        m_pollSet = 0;
        QXTRACE(QXTL_INFO, m_nr, "Waiting for calls.\n");
    }
    while (!m_stop) {
        if (g_conf.bReceiveDisabled)
            Pause(1000);
        else if (PollMessages(30000) && !m_stop)
            Announce();
        OSMutexEnter(m_mutex);
        if (m_state == QXCS_RESERVED && !m_stop) {
            m_state = QXCS_SEND;
            QXJob* job = m_job;
            OSMutexLeave(m_mutex);
            job->DoRun(this);
            ResetInfo();
            OSMutexEnter(m_mutex);
            m_job = nullptr;
            m_state = QXCS_IDLE;
        }
        OSMutexLeave(m_mutex);
    }
    return rc = m_rcvResult;
}

void SMChannel::Announce() {
    const SMMessage& m = m_msg[m_wRecMsgNum - 1];
    // The leading characters of the text address the recipient on this line.
    uint16_t digits = g_conf.wMinDigits;
    if (digits > sizeof(m_local.szNumber) - 1) digits = sizeof(m_local.szNumber) - 1;
    std::memset(m_local.szNumber, 0, sizeof(m_local.szNumber));
    std::strncpy(m_local.szNumber, m.text, digits);
    std::memset(m_remote.szStationID, 0, sizeof(m_remote.szStationID));
    std::memcpy(m_remote.szStationID, m.number,
                m.numberLen < sizeof(m_remote.szStationID) - 1 ? m.numberLen
                                                               : sizeof(m_remote.szStationID) - 1);
    QXJob* job = nullptr;
    uint32_t rc = g_pSession->GetRcvObj(&job);
    if (rc != 0) {
        m_rcvResult = rc;
        QXTRACE(QXTL_ERROR, m_nr, "GetRcvObj() failed: %s\n", ErrObj(rc).GetStr());
        RejectCall();
        return;
    }
    for (uint16_t i = 0; i < digits; ++i) {
        unsigned char c = static_cast<unsigned char>(m_local.szNumber[i]);
        if (c < 0x20) {
            QXTRACE(QXTL_INFO, m_nr, "Queueing Number <%d> aborted\n", c);
            break;
        }
        QueueEvents({QXEV_DIGIT, c});
        QXTRACE(QXTL_INFO, m_nr, "Queueing Number %c\n", c);
    }
    QueueEvents({QXEV_COMPLETE, '?'});
    QueueEvents({QXEV_SMS, '?'});
    TryReceive(job);
}

uint32_t SMChannel::Start() {
    uint32_t rc = 0;
    _TT scope("Start", m_nr, &rc);
    OSEventSet(m_start);
    return rc;
}

uint32_t SMChannel::Stop() {
    {
        uint32_t rc = 0;
        _TT scope("Stop", m_nr, &rc);
        m_stop = 1;
        if (m_wake != nullptr) OSEventSet(m_wake);
        if (m_start != nullptr) OSEventSet(m_start);
    }
    delete this;
    return 0;
}

uint32_t SMChannel::TryReceive(QXJob* job) {
    uint32_t rc = 0;
    _TT scope("TryReceive", m_nr, &rc);
    OSMutexEnter(m_mutex);
    bool pending = m_state == QXCS_RESERVED;
    m_state = QXCS_RECEIVE;
    QXJob* dropped = pending ? m_job : nullptr;
    if (pending) m_job = nullptr;
    OSMutexLeave(m_mutex);
    delete dropped;
    job->DoRun(this);
    ResetInfo();
    OSMutexEnter(m_mutex);
    m_state = QXCS_IDLE;
    OSMutexLeave(m_mutex);
    return rc;
}

void SMChannel::QueueEvents(const tagQXEVENT& event) {
    // The queue holds 128 events; more are dropped.
    if (m_queued >= sizeof(m_events) / sizeof(m_events[0])) {
        QXTRACE(QXTL_WARN, m_nr, "event queue full, event %u dropped\n", event.type);
        return;
    }
    m_events[m_queued++] = event;
}

uint32_t SMChannel::SetLocalID(tagQXTELID* id) {
    uint32_t rc = 0;
    _TT scope("SetLocalID", m_nr, &rc);
    m_local = *id;
    return rc;
}

uint32_t SMChannel::Dial(const char* number, QXCONNREQUEST kind, int) {
    uint32_t rc = 0;
    _TT scope("Dial", m_nr, &rc);
    QXTRACE(QXTL_INFO, m_nr, "dialing %s, type %d\n", number, kind);
    if (kind != QXCR_SMS) {
        QXTRACE(QXTL_ERROR, m_nr, "Dial(): type=%d usupported,\n", kind);
        return rc = QXERR_NOTIMPL;
    }
    const char* open = std::strchr(number, '[');
    const char* close = open != nullptr ? std::strchr(open, ']') : nullptr;
    if (close != nullptr) {
        auto part = [](char* to, const char* from, size_t n) {
            if (n > 511) n = 511;
            std::memcpy(to, from, n);
            to[n] = 0;
        };
        part(m_prefix, number, static_cast<size_t>(open - number));
        part(m_Number, open + 1, static_cast<size_t>(close - open - 1));
        part(m_suffix, close + 1, std::strlen(close + 1));
        QXTRACE(QXTL_INFO, m_nr, "Number=%s\n", m_Number);
        QXTRACE(QXTL_INFO, m_nr, "Prefix=%s\n", m_prefix);
        QXTRACE(QXTL_INFO, m_nr, "Suffix=%s\n", m_suffix);
    } else {
        std::snprintf(m_Number, sizeof(m_Number), "%s", number);
        QXTRACE(QXTL_CALL, m_nr, "m_Number='%s'\n", m_Number);
    }
    if ((rc = MakeConfig()) == 0) {
        m_connected = 1;
        m_connect = Now();
        m_disconnect = 0;
    }
    return rc;
}

uint32_t SMChannel::RejectCall() {
    uint32_t rc = 0;
    _TT scope("RejectCall", m_nr, &rc);
    if (m_wRecMsgNum > 0) --m_wRecMsgNum;
    return rc;
}

uint32_t SMChannel::Hangup() {
    uint32_t rc = 0;
    _TT scope("Hangup", m_nr, &rc);
    if (m_connected) {
        m_disconnect = Now();
        m_connected = 0;
    }
    return rc;
}

uint32_t SMChannel::GetConnectionCharge(tagQXCHARGE* charge) {
    uint32_t rc = 0;
    _TT scope("GetConnectionCharge", m_nr, &rc);
    QXTRACE(QXTL_INFO, m_nr, "GetConnCharge = %d,%d:%d\n", m_connect, m_disconnect,
            m_charge.dwAmount);
    if (m_connect == 0 || m_disconnect == 0) return rc = QXERR_FAILED;
    *charge = m_charge;
    return rc;
}

uint32_t SMChannel::ReceiveSMS(QXPageStream* stream) {
    uint32_t rc = 0;
    _TT scope("ReceiveSMS", m_nr, &rc);
    if (m_wRecMsgNum == 0) {
        QXTRACE(QXTL_ERROR, m_nr, "driver panic: ReceiveSMS called with no Messages !\n");
        return rc = QXERR_CH_PANIC;
    }
    SMMessage& m = m_msg[m_wRecMsgNum - 1];
    tagQXPAGEHEAD head{};
    head.dwKind = QXPAGE_SMS;
    if ((rc = stream->NextPage(&head)) != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "NextPage() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    std::memset(m_remote.szNumber, 0, sizeof(m_remote.szNumber));
    std::memcpy(m_remote.szNumber, m.number,
                m.numberLen < sizeof(m_remote.szNumber) - 1 ? m.numberLen
                                                            : sizeof(m_remote.szNumber) - 1);
    AccountRcv(m.textLen);
    uint32_t done = 0;
    while (done < m.textLen) {
        uint32_t n = 0;
        if ((rc = stream->Write(m.text + done, m.textLen - done, &n)) != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "Write() failed: %s\n", ErrObj(rc).GetStr());
            return rc;
        }
        done += n;
    }
    if ((rc = stream->FlushPage()) != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "FlushPage() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    --m_wRecMsgNum;
    std::memset(&m, 0, sizeof(m));
    return rc;
}

std::string SMChannel::Program() const {
    if (sp_sendsms != nullptr) return sp_sendsms;
    return std::string(m_root) + "/etc/SendSMS/" + (sp_xms ? "sendxms" : "sendsms");
}

std::string SMChannel::Directory() const {
    if (sp_sendsms != nullptr) {
        std::string p = sp_sendsms;
        size_t slash = p.rfind('/');
        return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
    }
    return std::string(m_root) + "/etc/SendSMS";
}

uint32_t SMChannel::MakeConfig() {
    uint32_t rc = 0;
    _TT scope("MakeConfig", m_nr, &rc);
    m_szConfig[0] = m_szLog[0] = 0;
    FILE* f = std::fopen("faxl.sys", "r");
    if (f == nullptr) {
        QXTRACE(QXTL_ERROR, m_nr, "Cannot access faxl.sys\n");
        return rc = QXERR_FAILED;
    }
    char line[512] = "";
    bool two = std::fgets(line, sizeof(line), f) != nullptr && std::fgets(line, sizeof(line), f) != nullptr;
    std::fclose(f);
    size_t n = two ? std::strlen(line) : 0;
    if (n > 0 && line[n - 1] == '\n') line[--n] = 0;
    while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\r')) line[--n] = 0;
    // The line name becomes part of the file names.
    if (!SafePathName(line)) {
        QXTRACE(QXTL_ERROR, m_nr, "line name '%s' in faxl.sys not usable in a file name\n", line);
        return rc = QXERR_FAILED;
    }
    std::string dir = Directory() + "/";
    int a = std::snprintf(m_szConfig, sizeof(m_szConfig), "%s%s%d.cfg", dir.c_str(), line, m_nr);
    int b = std::snprintf(m_szLog, sizeof(m_szLog), "%s%s%d.log", dir.c_str(), line, m_nr);
    if (a < 0 || b < 0 || a >= static_cast<int>(sizeof(m_szConfig)) ||
        b >= static_cast<int>(sizeof(m_szLog))) {
        QXTRACE(QXTL_ERROR, m_nr, "paths of line %s longer than %zu characters\n", line,
                sizeof(m_szConfig) - 1);
        m_szConfig[0] = m_szLog[0] = 0;
        return rc = QXERR_FAILED;
    }
    const char* dev = g_conf.szDevices;
    QXTRACE(QXTL_INFO, m_nr, "MakeConfig Dev: %s: %s \n", dev, m_szConfig);
    QXTRACE(QXTL_INFO, m_nr, "Logfile=%s\n", m_szLog);
    if (std::strncmp(dev, "user", 4) == 0) {
        QXTRACE(QXTL_ERROR, m_nr, "MakeConfig Dev: %s \n", dev);
        QXTRACE(QXTL_ERROR, m_nr, "SendSms config file %s has to be manualy created\n", m_szConfig);
        QXTRACE(QXTL_ERROR, m_nr, "with LOGFILE=%s\n", m_szLog);
        return rc;
    }
    if (sp_reuseconfig != 0 && access(m_szConfig, F_OK) == 0) {
        QXTRACE(QXTL_ERROR, m_nr, "re-using already exsisting config-file %s\n", m_szConfig);
        return rc;
    }
    // A value with a line break would add lines of its own to the file.
    const char* values[] = {m_prefix, m_suffix, sp_countrycode, sp_baud, sp_initstring,
                            sp_storage, sp_pin, dev};
    for (const char* v : values)
        if (HasControl(v)) {
            QXTRACE(QXTL_ERROR, m_nr, "control character in a value for '%s'\n", m_szConfig);
            return rc = QXERR_FAILED;
        }
    // The file may hold the SIM's PIN: it is written for the owner only,
    // under a temporary name, and renamed into place whole.
    std::string tmp = std::string(m_szConfig) + ".XXXXXX";
    int fd = mkstemp(tmp.data());
    FILE* out = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (out == nullptr) {
        int err = errno;
        if (fd >= 0) {
            close(fd);
            unlink(tmp.c_str());
        }
        QXTRACE(QXTL_ERROR, m_nr, "fopen failed: %s\n", ErrObj(QXSysError(err)).GetStr());
        QXTRACE(QXTL_ERROR, m_nr, "cannot create config-file '%s'\n", m_szConfig);
        return rc = QXERR_FAILED;
    }
    fchmod(fd, 0600);
    std::fprintf(out, "%s\nBINLOCKS=0\nSHOWSENDSMS=0\nSHOWURL=0\nLOGFILE=%s\n%s%s\n\n[Device]\n",
                 sp_xms ? "[SendXMS]" : "[SendSMS]", m_szLog,
                 sp_xms ? "CountryCode=" : "COUNTRYCODE=",
                 sp_countrycode != nullptr ? sp_countrycode : "+49");
    std::string written = m_szConfig;
    if (std::strncmp(dev, "capi", 4) == 0) {
        std::fprintf(out, "DEVICETYPE=CAPI 2.0\nDEVICE=%s\nLINETYPE=ISDN\nMSN=24\nCONNECTTIMEOUT=20\n",
                     dev);
    } else if (dev[0] >= '1' && dev[0] <= '8') {
        std::fprintf(out, "DEVICETYPE=CAPI 2.0 (BINTEC)\nLINETYPE=ISDN\n");
        const char* colon = std::strchr(dev, ':');
        if (colon != nullptr)
            std::fprintf(out, "PORT=%s\nADDRESS=%.*s\n", colon[1] ? colon + 1 : "6000",
                         static_cast<int>(colon - dev), dev);
        else
            std::fprintf(out, "ADDRESS=%s\nPORT=6000\n", dev);
    } else if (std::strncmp(dev, "gsm", 3) == 0 && std::strlen(dev) >= 7) {
        std::fprintf(out,
                     "DEVICETYPE=GSM 07.05\nDEVICE=COM%c\nCONNECTTIMEOUT=60\nBAUD=%s\nDATABITS=8\n"
                     "STOPBITS=1\nPARITY=NONE\nRESET=ATZ\nINIT=%s\nINIT2=AT+CPMS=\"%s\"\n"
                     "HANGUP=ATH\nXONXOFF=0\n",
                     dev[6], sp_baud != nullptr ? sp_baud : "19200",
                     sp_initstring != nullptr ? sp_initstring : "ATQ0E1V1",
                     sp_storage != nullptr ? sp_storage : "SM");
        if (sp_pin != nullptr) std::fprintf(out, "PIN=\"%s\"\n", sp_pin);
    } else {
        QXTRACE(QXTL_ERROR, m_nr,
                "MakeConfig: unable to determine physical Device Type %s; using standard file "
                "sendsms.cfg\n",
                dev);
        std::string standard = std::string(m_root) + "/etc/SendSMS/sendsms.cfg";
        std::snprintf(m_szConfig, sizeof(m_szConfig), "%.259s", standard.c_str());
        rc = QXERR_CH_HWPROBLEM;
    }
    std::fprintf(out, "DIALPREFIX=%s\nDIALSUFFIX=%s\n", m_prefix, m_suffix);
    bool ok = std::fflush(out) == 0;
    ok = std::fclose(out) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), written.c_str()) != 0) {
        int err = errno;
        unlink(tmp.c_str());
        QXTRACE(QXTL_ERROR, m_nr, "fopen failed: %s\n", ErrObj(QXSysError(err)).GetStr());
        QXTRACE(QXTL_ERROR, m_nr, "cannot create config-file '%s'\n", written.c_str());
        return rc = QXERR_FAILED;
    }
    QXTRACE(QXTL_CALL, m_nr, "MakeConfig: %s created\n", m_szConfig);
    return rc;
}
