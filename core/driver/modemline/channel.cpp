// The life of a modem channel: construction, Init with modem detection and
// initialisation, the channel thread that waits for rings and runs jobs,
// outgoing calls, hang-up, the event queue and the small operations.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "mdchannel.h"
#include "qxtrace.h"

namespace {

const char kRevision[] = "modemline channel 1.0";

// What a number may hold before it goes into the dial command: digits and
// the dial modifiers, nothing that could end the command or start another.
bool DialableNumber(const char* number) {
    static const char allowed[] = " *#+,-()/WPT!@";
    for (const char* p = number; *p; ++p)
        if (!(*p >= '0' && *p <= '9') && std::strchr(allowed, *p) == nullptr) return false;
    return true;
}

} // namespace

MDChannel::MDChannel() {
    std::memcpy(m_apszCmd, g_apszClass2, sizeof(m_apszCmd));
    ResetInfo();
}

MDChannel::~MDChannel() {
    if (m_hStartEvent) OSEventSet(m_hStartEvent);
    if (m_hThread) {
        OSThreadWaitTerminate(m_hThread, OS_INFINITE);
        OSThreadDestroy(m_hThread);
    }
    if (m_hStartEvent) OSEventDestroy(m_hStartEvent);
    if (m_mutex) {
        OSMutexEnter(m_mutex);
        delete m_job; // a send job accepted but never run
        m_job = nullptr;
        OSMutexLeave(m_mutex);
    }
    delete m_pDevice;
}

void MDChannel::SetState(QXCHANSTATE state) {
    OSMutexEnter(m_mutex);
    m_state = state;
    OSMutexLeave(m_mutex);
}

// ------------------------------------------------------------ start-up

uint32_t MDChannel::AutoDetectModem() {
    uint32_t rc = 0;
    _TT scope("AutoDetectModem", m_nr, &rc);
    while ((rc = GetLine(10)) == 0) {
    }
    if (rc != QXERR_TIMEOUT) return rc;
    rc = 0;
    SetLine("ATE0");
    DoLine(50);
    char mfr[MD_LINE] = {}, model[MD_LINE] = {}, rev[MD_LINE] = {};
    SetLine("AT+FMFR?");
    if (QueryLine(mfr, sizeof(mfr), 50) == 0) {
        SetLine("AT+FMDL?");
        QueryLine(model, sizeof(model), 50);
        SetLine("AT+FREV?");
        QueryLine(rev, sizeof(rev), 50);
    } else {
        SetLine("AT+FMI?");
        if (QueryLine(mfr, sizeof(mfr), 50) != 0) return rc = QXERR_FAILED;
        SetLine("AT+FMM?");
        QueryLine(model, sizeof(model), 10);
        SetLine("AT+FMR?");
        QueryLine(rev, sizeof(rev), 10);
    }
    if (std::strstr(mfr, "ELSA")) {
        QXTRACE(QXTL_CALL, m_nr, "ELSA Modem recognized\n");
    } else if (std::strstr(mfr, "Rockwell")) {
        QXTRACE(QXTL_CALL, m_nr, "Rockwell Modem recognized\n");
        if (g_md.dc == 0) g_md.dc = 908;
    } else if (std::strstr(mfr, "Multi-Tech")) {
        if (g_md.r == 65535) g_md.r = 1;
        QXTRACE(QXTL_CALL, m_nr, "Multi-Tech Modem recognized, +FBOR=%d\n", g_md.r);
    } else if (std::strstr(mfr, "Texas Instruments Inc.")) {
        QXTRACE(QXTL_CALL, m_nr, "DUXBURY Modem recognized\n");
        if (g_md.dc == 0) g_md.dc = 913;
    } else if (std::strstr(mfr, "U.S. Robotics 56K")) {
        QXTRACE(QXTL_CALL, m_nr, "U.S. Robotics 56K Modem recognized\n");
        if (g_md.dc == 0) g_md.dc = 913;
    }
    if (g_md.dc != 0) QXTRACE(QXTL_CALL, m_nr, "DirtyCount set to %d [%x]\n", g_md.dc, g_md.dc);
    return rc;
}

uint32_t MDChannel::InitializeModem() {
    uint32_t rc = 0;
    _TT scope("InitializeModem", m_nr, &rc);
    char reply[MD_LINE] = {};
    // Replies left over from an earlier dialogue would be taken for ours.
    m_pDevice->Purge(1, 0);
    if ((rc = SetLine("AT&FE0Q0S0=0%s%s%s", g_conf.bSpeaker ? "M1" : "M0",
                      g_conf.bBlindDial ? "X3" : "X4", g_md.i ? g_md.i : "")) != 0)
        return rc;
    if ((rc = PutLine(50)) != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "PutLine() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    rc = GetLine(50);
    if (rc == 0 && std::strncmp(m_szLine, "AT", 2) == 0) rc = GetLine(50);
    if (rc != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "GetLine() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    if (std::strcmp(m_szLine, "OK") != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "can not initialize modem\n");
        return rc = QXERR_FAILED;
    }
    if (g_md.ai && *g_md.ai) {
        if ((rc = SetLine("AT%s", g_md.ai)) != 0 || (rc = DoLine(50)) != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "DoLine() failed: %s\n", ErrObj(rc).GetStr());
            return rc;
        }
    }
    if (g_bSmsEnabled) {
        SetLine("AT+CPIN?");
        if (QueryLine(reply, sizeof(reply), 50) != 0) {
            QXTRACE(QXTL_WARN, m_nr, "*** SMS not possible\n");
            g_bSmsEnabled = 0;
        } else if (std::strstr(reply, "READY")) {
            QXTRACE(QXTL_CALL, m_nr, "SMS ready\n");
        } else if (std::strstr(reply, "SIM PIN")) {
            if (g_md.pin == nullptr || *g_md.pin == '\0') {
                QXTRACE(QXTL_WARN, m_nr, "*** PIN for SMS not definied\n");
                g_bSmsEnabled = 0;
            } else {
                QXTRACE(QXTL_CALL, m_nr, "SMS for PIN='%s' possible\n", "****");
                if ((rc = SetLine("AT+CPIN=\"%s\"", g_md.pin)) != 0) return rc;
                if ((rc = PutLine(50)) != 0) {
                    QXTRACE(QXTL_ERROR, m_nr, "PutLine() failed: %s\n", ErrObj(rc).GetStr());
                    return rc;
                }
                std::memset(m_szLine, 0, sizeof(m_szLine)); // the PIN leaves the buffer
                m_bOk = 0;
                m_bError = 0;
                uint32_t r = WaitReply(&m_bOk, 50);
                if (r != 0) {
                    QXTRACE(QXTL_CALL, m_nr, "WaitReply() failed: %s\n", ErrObj(r).GetStr());
                    if (m_bError) {
                        m_bError = 0;
                        QXTRACE(QXTL_INFO, m_nr, "*** Error for PIN='%s'\n", "****");
                        g_bSmsEnabled = 0;
                    }
                } else {
                    QXTRACE(QXTL_INFO, m_nr, "Success for PIN='%s', wait 10 seconds\n", "****");
                    QXDrvSleepMS(10000);
                }
            }
        }
    }
    if (!g_bFaxEnabled) {
        SetLine("AT+FCLASS=0");
        uint32_t r = DoLine(50);
        if (r != 0) QXTRACE(QXTL_ERROR, m_nr, "can not set fax class: %s\n", ErrObj(r).GetStr());
        QXTRACE(QXTL_CALL, m_nr, "Modem initialized for SMS\n");
        return rc = 0;
    }
    SetLine("AT+FCLASS=?");
    if ((rc = PutLine(50)) != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "PutLine() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    if ((rc = GetLine(50)) != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "GetLine() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    char classes[MD_LINE + 8];
    std::snprintf(classes, sizeof(classes), "%s", m_szLine);
    if (std::strstr(classes, "2,")) {
        QXTRACE(QXTL_CALL, m_nr, "Fax class 2 found, no other FCLASS\n");
        std::strcpy(classes, "2");
    }
    // Received pages are stored with the first bit of each byte in its top
    // bit (the receive layout the driver announces with extra 4).  A modem in
    // direct bit order hands them over with the first bit in the lowest bit,
    // the order of the serial link, so both classes receive with phase C
    // reversed (bit order 1) unless `r` says otherwise.
    if (std::strstr(classes, "2.0")) {
        QXTRACE(QXTL_CALL, m_nr, "Fax class 2.0 implemented, parseDCC differs !\n");
        if (g_md.r == 65535) g_md.r = 1;
        std::memcpy(m_apszCmd, g_apszClass20, sizeof(m_apszCmd));
    } else if (std::strchr(classes, '2')) {
        if (g_md.r == 65535) g_md.r = 1;
        std::memcpy(m_apszCmd, g_apszClass2, sizeof(m_apszCmd));
    } else {
        QXTRACE(QXTL_ERROR, m_nr, "not a fax class 2 or 2.0 modem\n");
        return rc = QXERR_FAILED;
    }
    // The flags of this reply only: an ERROR an earlier dialogue left
    // would fail every start-up after it.
    m_bOk = 0;
    m_bError = 0;
    if ((rc = WaitReply(&m_bOk, 50)) != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "WaitReply() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    SetLine("AT+%s", Cmd(CMD_CLASS));
    if ((rc = DoLine(50)) != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "can not set fax class: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    m_bCanPoll = 0;
    SetLine("AT+%s=?", Cmd(CMD_DCC));
    if ((rc = QueryLine(reply, sizeof(reply), 50)) != 0 || (rc = ParseDCC(reply)) != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "can not get capabilities: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    for (MDCmd role : {CMD_FCQ, CMD_FAA}) {
        SetLine("AT+%s=?", Cmd(role));
        DoLine(50);
    }
    SetLine("AT+%s=?", Cmd(CMD_SPL));
    if (QueryLine(reply, sizeof(reply), 50) == 0) {
        m_bCanPoll = std::strchr(reply, '1') != nullptr;
        QXTRACE(QXTL_CALL, m_nr, "Polling=%d\n", m_bCanPoll);
        SetLine("AT+%s=?", Cmd(CMD_LPL));
        if (QueryLine(reply, sizeof(reply), 50) == 0) {
            m_bCanPoll = m_bCanPoll && std::strchr(reply, '1') != nullptr;
            QXTRACE(QXTL_CALL, m_nr, "Polling=%d\n", m_bCanPoll);
        }
    }
    for (MDCmd role : {CMD_LID, CMD_CIG}) {
        SetLine("AT+%s=?", Cmd(role));
        DoLine(50);
    }
    SetLine("AT+%s=?", Cmd(CMD_BOR));
    if (QueryLine(reply, sizeof(reply), 50) == 0 && std::strchr(reply, '1') && g_md.r > 1 &&
        g_md.r != 65535) {
        QXTRACE(QXTL_WARN, m_nr, "+FBOR is %d\n", g_md.r);
        g_md.r = 1;
        QXTRACE(QXTL_WARN, m_nr, "+FBOR set to %d\n", g_md.r);
    }
    for (MDCmd role : {CMD_REL, CMD_BUG, CMD_PHCTO, CMD_MINSP, CMD_FLO}) {
        SetLine("AT+%s=?", Cmd(role));
        DoLine(50);
    }
    return rc = 0;
}

uint32_t MDChannel::Init(uint16_t nr) {
    uint32_t rc = 0;
    _TT scope("Init", nr, &rc);
    m_nr = nr;
    QXTRACE(QXTL_INFO, m_nr, "%s\n", kRevision);
    const char* name = MDDeviceName(nr);
    if (name == nullptr) return rc = QXERR_FAILED;
    if ((rc = CreateRS232Device(name, &m_pDevice)) != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "CreateRS232Device() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    m_pDevice->SetNr(m_nr);
    if ((rc = m_pDevice->GetMode(&m_Mode)) != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "GetMode() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    m_Mode.wSpeed = g_wSpeedIndex;
    m_Mode.wCharSize = 3;
    m_Mode.wParity = 0;
    m_Mode.wStopBits = 0;
    m_Mode.bXonXoffRcv = 1;
    m_Mode.bXonXoffSnd = 1;
    m_Mode.bXonChar = 0x11;
    m_Mode.bXoffChar = 0x13;
    m_Mode.bHardwareFlow = g_md.h;
    if ((rc = m_pDevice->SetMode(&m_Mode)) != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "SetMode() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    if ((rc = m_pDevice->Open(50)) != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "Open() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    // Replies the modem still had for a line program before this one (one
    // that ended in the middle of a call) would be taken for ours.
    m_pDevice->Purge(1, 0);
    if (AutoDetectModem() != 0) QXTRACE(QXTL_WARN, m_nr, "Modem unknown <Modemname>\n");
    if ((rc = InitializeModem()) != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "InitializeModem() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    m_hStartEvent = OSEventCreate(0, 0);
    if (m_hStartEvent == nullptr || m_mutex == nullptr) {
        rc = QXSysError(OSErrorGet());
        QXTRACE(QXTL_ERROR, m_nr, "OSEventCreate() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    m_hThread = OSThreadCreate(RunThread, 0, this, 1);
    if (m_hThread == nullptr) {
        rc = QXSysError(OSErrorGet());
        QXTRACE(QXTL_ERROR, m_nr, "OSThreadCreate() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    return rc;
}

void MDChannel::RunThread(void* self) {
    static_cast<MDChannel*>(self)->Run();
}

// ------------------------------------------------------------ the thread

uint32_t MDChannel::Run() {
    uint32_t rc = 0;
    OSEventWait(m_hStartEvent, OS_INFINITE);
    if (m_bStop) return rc;
    _TT scope("Run", m_nr, &rc);
    ResetInfo();
    ReadyOrNot(FaxSettings());
    if (g_conf.bReceiveDisabled) {
        QXTRACE(QXTL_WARN, m_nr, "Receive disabled, calls are not answered (ri=%d)\n", g_md.ri);
        if (g_bSmsEnabled) QXTRACE(QXTL_WARN, m_nr, "No looking for received SMS\n");
    } else {
        QXTRACE(QXTL_INFO, m_nr, "Waiting for calls.\n");
    }
    if (g_bSmsEnabled) {
        std::memset(m_Sms, 0, sizeof(m_Sms));
        m_wRecMsgNum = 0;
        if (!g_conf.bReceiveDisabled) {
            QXTRACE(QXTL_INFO, m_nr, "Waiting for SMS\n");
            m_tLastPoll = OSGetMSTimer();
            PollSMS(1);
        }
    }
    while (!m_bStop) {
        uint32_t wait = 10;
        if (m_bReinit) {
            m_bReinit = 0;
            uint32_t r = InitializeModem();
            if (r != 0) {
                rc = r;
                QXTRACE(QXTL_ERROR, m_nr, "InitializeModem() failed: %s\n", ErrObj(r).GetStr());
            } else if (m_bUnready) {
                r = FaxSettings();
            }
            if (r != 0 || m_bUnready) ReadyOrNot(r);
            QXTRACE(QXTL_CALL, m_nr, "Delayed %d secs after error\n", g_md.w);
            wait = g_md.w * 10u;
        }
        if (WaitForCall(wait)) {
            QXJob* job = nullptr;
            uint32_t r = g_pSession->GetRcvObj(&job);
            if (r == 0 && job != nullptr) {
                TryReceive(job);
                continue;
            }
            QXTRACE(QXTL_ERROR, m_nr, "GetRcvObj() failed: %s\n", ErrObj(r).GetStr());
            RejectCall();
        }
        OSMutexEnter(m_mutex);
        QXJob* job = nullptr;
        if (m_state == QXCS_RESERVED) {
            m_state = QXCS_SEND;
            job = m_job;
        }
        OSMutexLeave(m_mutex);
        if (job != nullptr) {
            job->DoRun(this);
            ResetInfo();
            OSMutexEnter(m_mutex);
            m_job = nullptr;
            OSMutexLeave(m_mutex);
            ReadyOrNot(FaxSettings());
        }
        if (g_bSmsEnabled && !g_conf.bReceiveDisabled) DeliverOrPollSms();
    }
    return rc;
}

int MDChannel::WaitForCall(uint32_t timeout) {
    m_bRing = 0;
    if (GetReply(timeout) != 0 || !m_bRing) return 0;
    // A line that does not receive lets the phone ring.
    if (g_conf.bReceiveDisabled) return 0;
    _TT scope("WaitForCall", m_nr, nullptr);
    if (g_md.ri > 1) {
        int count = 1;
        while (count < g_md.ri) {
            ++count;
            m_bRing = 0;
            if (GetReply(100) != 0 || !m_bRing) {
                QXTRACE(QXTL_ERROR, m_nr, "*** aborted %d rings occured\n", count);
                return 0;
            }
            QXTRACE(QXTL_CALL, m_nr, "%d. ring occured, wait for %d rings\n", count, g_md.ri);
        }
    }
    m_bOk = 0;
    m_wHangupCode = 65535;
    SetLine("ATA");
    if (uint32_t r = DoLine(900); r != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "DoLine() failed: %s\n", ErrObj(r).GetStr());
        return 0;
    }
    m_bConnected = 1;
    m_connect = static_cast<uint32_t>(std::time(nullptr));
    m_disconnect = 0;
    if (m_wHangupCode != 65535) {
        QXTRACE(QXTL_ERROR, m_nr, "Hangup code: %d\n", m_wHangupCode);
        Hangup();
        m_wHangupCode = 65535;
        if (uint32_t r = InitializeFax(1, 0); r != 0)
            QXTRACE(QXTL_ERROR, m_nr, "InitializeFax() failed: %s\n", ErrObj(r).GetStr());
        return 0;
    }
    tagQXEVENT ev{QXEV_COMPLETE, '?'};
    QueueEvent(&ev);
    ev.type = QXEV_FAX;
    QueueEvent(&ev);
    return 1;
}

void MDChannel::DrainAfterDial() {
    // Lines until the modem falls silent; a failing port ends it too.
    while (GetLine(20) == 0) {
    }
}

uint32_t MDChannel::Dial(const char* number, QXCONNREQUEST kind, int polling) {
    uint32_t rc = 0;
    _TT scope("Dial", m_nr, &rc);
    const uint32_t t0 = OSGetMSTimer();
    QXTRACE(QXTL_INFO, m_nr, "dialing %s, type %d\n", number, kind);
    if (kind == QXCR_SMS) {
        if (!g_bSmsEnabled) {
            QXTRACE(QXTL_ERROR, m_nr, "SMS not supported.\n");
            rc = QXERR_NOTIMPL;
        } else {
            m_bImmediateDisplay = 0;
            size_t n = 0;
            for (const char* p = number; *p && rc == 0; ++p) {
                if (*p == 'I' || *p == 'i') {
                    m_bImmediateDisplay = 1;
                    QXTRACE(QXTL_INFO, m_nr, "SMS : immediate Display.\n");
                } else if ((*p >= '0' && *p <= '9') || *p == '+') {
                    if (n >= sizeof(m_szSmsNumber) - 1) {
                        QXTRACE(QXTL_ERROR, m_nr, "number too long.\n");
                        rc = QXERR_FAILED;
                        break;
                    }
                    m_szSmsNumber[n++] = *p;
                    if (n == 2 && m_szSmsNumber[0] == '0' && m_szSmsNumber[1] == '0') {
                        m_szSmsNumber[0] = '+';
                        n = 1;
                    }
                } else {
                    QXTRACE(QXTL_ERROR, m_nr, "wrong char <%d> in number.\n", *p);
                    rc = QXERR_FAILED;
                }
            }
            m_szSmsNumber[n] = '\0';
            if (rc == 0) QXTRACE(QXTL_INFO, m_nr, "SMS to number '%s'\n", m_szSmsNumber);
        }
        if (rc == 0) {
            m_bConnected = 1;
            m_connect = static_cast<uint32_t>(std::time(nullptr));
            m_disconnect = 0;
        } else {
            m_bReinit = 1;
        }
        return rc;
    }
    if (kind == QXCR_VOICE) {
        QXTRACE(QXTL_ERROR, m_nr, "voice not supported.\n");
        m_bReinit = 1;
        return rc = QXERR_NOTIMPL;
    }
    if (kind != QXCR_FAX && kind != QXCR_FAXFINE) {
        QXTRACE(QXTL_ERROR, m_nr, "Dial(): type=%d unsupported,\n", kind);
        m_bReinit = 1;
        return rc = QXERR_NOTIMPL;
    }
    if (!DialableNumber(number) || std::strlen(number) > MD_LINE - 16) {
        QXTRACE(QXTL_ERROR, m_nr, "number '%s' refused: not dialable\n", number);
        return rc = QXERR_RE_UNASSIGNED;
    }
    if (uint32_t r = InitializeFax(kind == QXCR_FAXFINE, 1); r != 0)
        QXTRACE(QXTL_ERROR, m_nr, "InitializeFax() failed: %s\n", ErrObj(r).GetStr());
    if (polling) {
        SetLine("AT+%s=1", Cmd(CMD_SPL));
        if (uint32_t r = DoLine(50); r != 0)
            QXTRACE(QXTL_ERROR, m_nr, "can not enable poll: %s\n", ErrObj(r).GetStr());
        SetLine("AT+%s=%d", Cmd(CMD_BOR), g_md.r == 65535 ? 0 : g_md.r);
        if (DoLine(50) != 0) QXTRACE(QXTL_ERROR, m_nr, "can not set bit order\n");
    }
    SetLine("ATDT%s", number);
    if ((rc = PutLine(50)) != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "PutLine() failed: %s\n", ErrObj(rc).GetStr());
    } else {
        m_bOk = m_bFcon = m_bVcon = m_bBusy = m_bNoDialtone = m_bNoAnswer = m_bNoCarrier = 0;
        m_bError = 0;
        m_wHangupCode = 65535;
        for (;;) {
            uint32_t r = GetReply(900);
            if (r == QXERR_TIMEOUT) {
                rc = QXERR_RE_NOTONLINE;
                break;
            }
            if (r != 0) {
                QXTRACE(QXTL_ERROR, m_nr, "GetReply() failed: %s\n", ErrObj(r).GetStr());
                rc = r;
                break;
            }
            if (m_bVcon || m_bOk) break;
            if (m_bBusy) {
                rc = QXERR_RE_BUSY;
                break;
            }
            if (m_bNoDialtone) {
                rc = QXERR_CH_NOTCONNECTED;
                break;
            }
            if (m_bNoAnswer) {
                rc = QXERR_RE_NOTONLINE;
                break;
            }
            if (m_bNoCarrier) {
                uint32_t secs = QXDrvElapsedMS(t0) / 1000;
                QXTRACE(QXTL_CALL, m_nr, "NOCARRIER after %d secs\n", secs);
                rc = secs > 5 ? QXERR_RE_NOFAX : QXERR_CH_HWPROBLEM;
                break;
            }
            if (m_wHangupCode != 65535) {
                QXTRACE(QXTL_CALL, m_nr, "FHNG: %d after %d secs\n", m_wHangupCode,
                        QXDrvElapsedMS(t0) / 1000);
                rc = QXERR_RE_NOTONLINE;
                break;
            }
        }
    }
    if (rc == 0) {
        m_bConnected = 1;
        m_connect = static_cast<uint32_t>(std::time(nullptr));
        m_disconnect = 0;
    } else {
        m_bReinit = 1;
        DrainAfterDial();
    }
    return rc;
}

uint32_t MDChannel::Hangup() {
    uint32_t rc = 0;
    _TT scope("Hangup", m_nr, &rc);
    if (m_bConnected) {
        SetLine("ATH");
        DoLine(50);
        m_disconnect = static_cast<uint32_t>(std::time(nullptr));
        m_bConnected = 0;
    }
    if (m_bReinitAtHangup) {
        if ((rc = InitializeModem()) != 0)
            QXTRACE(QXTL_ERROR, m_nr, "InitializeModem() failed: %s\n", ErrObj(rc).GetStr());
        m_bReinitAtHangup = 0;
    }
    return rc;
}

uint32_t MDChannel::GetEvent(uint32_t timeout_ms, tagQXEVENT* event) {
    uint32_t rc = 0;
    _TT scope("GetEvent", m_nr, &rc);
    for (;;) {
        if (m_wEventPos < m_wEventCount) {
            *event = m_Events[m_wEventPos++];
            if (m_wEventPos >= m_wEventCount) m_wEventCount = m_wEventPos = 0;
            return rc = 0;
        }
        uint32_t r = GetReply(timeout_ms / 100 ? timeout_ms / 100 : 1);
        if (r == 0) continue;
        if (r == QXERR_TIMEOUT) {
            event->type = QXEV_TIMEOUT;
            event->ch = '?';
            return rc = 0;
        }
        QXTRACE(QXTL_ERROR, m_nr, "GetReply() failed: %s\n", ErrObj(r).GetStr());
        return rc = r;
    }
}

// ------------------------------------------------------------ small operations

uint32_t MDChannel::Start() {
    uint32_t rc = 0;
    _TT scope("Start", m_nr, &rc);
    OSEventSet(m_hStartEvent);
    return rc;
}

uint32_t MDChannel::Stop() {
    {
        uint32_t rc = 0;
        _TT scope("Stop", m_nr, &rc);
        m_bStop = 1;
        if (m_hStartEvent) OSEventSet(m_hStartEvent);
    }
    delete this;
    return 0;
}

uint32_t MDChannel::SetLocalID(tagQXTELID* id) {
    uint32_t rc = 0;
    _TT scope("SetLocalID", m_nr, &rc);
    m_LocalId = *id;
    m_LocalId.szStationID[sizeof(m_LocalId.szStationID) - 1] = '\0';
    return rc;
}

uint32_t MDChannel::AcceptCall() {
    uint32_t rc = 0;
    _TT scope("AcceptCall", m_nr, &rc);
    return rc;
}

uint32_t MDChannel::RejectCall() {
    uint32_t rc = QXERR_NOTIMPL;
    _TT scope("RejectCall", m_nr, &rc);
    if (m_wRecMsgNum > 0) {
        --m_wRecMsgNum;
        m_Sms[m_wRecMsgNum] = MDStoredSms{};
    }
    return rc;
}

uint32_t MDChannel::TryReceive(QXJob* job) {
    uint32_t rc = 0;
    _TT scope("TryReceive", m_nr, &rc);
    OSMutexEnter(m_mutex);
    QXJob* pending = m_state == QXCS_RESERVED ? m_job : nullptr;
    if (pending) m_job = nullptr;
    m_state = QXCS_RECEIVE;
    OSMutexLeave(m_mutex);
    delete pending; // an incoming call wins over a send job not yet started
    job->DoRun(this);
    ResetInfo();
    ReadyOrNot(rc = FaxSettings());
    return rc;
}

// After the modem's settings: a channel whose modem took them is free; one
// whose modem did not (it answered garbage or nothing) stays busy, takes no
// job, and is set up again, modem and fax settings, on the pacing after an
// error until its modem answers.
uint32_t MDChannel::FaxSettings() {
    uint32_t rc = InitializeFax(1, 0);
    if (rc != 0) QXTRACE(QXTL_ERROR, m_nr, "InitializeFax() failed: %s\n", ErrObj(rc).GetStr());
    return rc;
}

void MDChannel::ReadyOrNot(uint32_t rc) {
    if (rc != 0) {
        if (!m_bUnready) QXTRACE(QXTL_ERROR, m_nr, "modem not ready, channel busy\n");
        m_bUnready = 1;
        m_bReinit = 1;
        SetState(QXCS_SEND);
        return;
    }
    if (m_bUnready) QXTRACE(QXTL_INFO, m_nr, "modem ready again, channel free\n");
    m_bUnready = 0;
    SetState(QXCS_IDLE);
}

uint32_t MDChannel::GetConnectionCharge(tagQXCHARGE* charge) {
    uint32_t rc = QXERR_FAILED;
    _TT scope("GetConnectionCharge", m_nr, &rc);
    if (m_connect != 0 && m_disconnect != 0) {
        *charge = m_Charge;
        rc = 0;
    }
    return rc;
}
