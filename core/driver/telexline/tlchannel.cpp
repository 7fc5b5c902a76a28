// The telex channel: the adapter dialogue, calls, and the text in both
// directions, paced to the 150 ms a character of the telex line.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "qxtrace.h"
#include "tlchannel.h"

namespace {

constexpr uint8_t SOH = 0x01, STX = 0x02, ETX = 0x03, ACK = 0x06, BEL = 0x07, LF = 0x0A,
                  CR = 0x0D, SO = 0x0E, SI = 0x0F, NAK = 0x15, ETB = 0x17, ESC = 0x1B;
constexpr uint32_t kCharMS = 150; // one character on a 50-baud telex line

void ChannelThread(void* arg) {
    static_cast<TLChannel*>(arg)->Run();
}

// Up to the next line feed, at most 40 characters, the last one dropped.
void CopyAnswerback(char* to, const char* from) {
    size_t n = 0;
    while (n < 40 && from[n] != 0 && from[n] != '\n') ++n;
    if (n > 0) --n;
    std::memcpy(to, from, n);
    to[n] = 0;
}

} // namespace

TLChannel::TLChannel() = default;

TLChannel::~TLChannel() {
    if (m_start != nullptr) OSEventSet(m_start);
    if (m_thread != nullptr) {
        OSThreadWaitTerminate(m_thread, OS_INFINITE);
        OSThreadDestroy(m_thread);
    }
    if (m_start != nullptr) OSEventDestroy(m_start);
    // The channel made the device and is the only one to use it.
    delete m_dev;
}

uint32_t TLChannel::Init(uint16_t nr) {
    uint32_t rc = 0;
    _TT scope("Init", nr, &rc);
    m_nr = nr;
    if (m_mutex == nullptr) return rc = QXSysError(ENOMEM);
    if ((rc = CreateRS232Device(g_conf.szDevices, &m_dev)) != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "CreateRS232Device() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    if ((rc = m_dev->GetMode(&m_mode)) != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "GetMode() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    m_mode.bHardwareFlow = sp_h;
    m_mode.wSpeed = g_wSpeedIndex;
    m_mode.wCharSize = 3;
    m_mode.wParity = 0;
    m_mode.wStopBits = 0;
    m_mode.bXonXoffRcv = m_mode.bXonXoffSnd = 0;
    if ((rc = m_dev->SetMode(&m_mode)) != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "SetMode() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    if ((rc = m_dev->Open(0)) != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "Open() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    if ((rc = InitializeTL()) != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "InitializeTELEX() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    if ((m_start = OSEventCreate(0, 0)) == nullptr) {
        rc = QXSysError(OSErrorGet());
        QXTRACE(QXTL_ERROR, m_nr, "OSEventCreate() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    if ((m_thread = OSThreadCreate(ChannelThread, 0, this, 0)) == nullptr) {
        rc = QXSysError(OSErrorGet());
        QXTRACE(QXTL_ERROR, m_nr, "OSThreadCreate() failed: %s\n", ErrObj(rc).GetStr());
    }
    return rc;
}

uint32_t TLChannel::Run() {
    uint32_t rc = 0;
    _TT scope("Run", m_nr, &rc);
    OSEventWait(m_start, OS_INFINITE);
    ResetInfo();
    OSMutexEnter(m_mutex);
    m_state = QXCS_IDLE;
    OSMutexLeave(m_mutex);
    QXTRACE(QXTL_INFO, m_nr, "Waiting for calls.\n");
    while (!m_stop) {
        if (CheckLine() && !m_stop) {
            QXJob* job = nullptr;
            uint32_t r = g_pSession->GetRcvObj(&job);
            if (r == 0) {
                TryReceive(job);
                continue;
            }
            m_rcvResult = r;
            QXTRACE(QXTL_ERROR, m_nr, "GetRcvObj() failed: %s\n", ErrObj(r).GetStr());
            RejectCall();
        }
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

int TLChannel::CheckLine() {
    _TV scope("CheckLine", m_nr);
    uint8_t b = 0;
    if (ReadByte(&b) != 0) return 0;
    if (b == STX) {
        GetHasler(50);
        if (std::strcmp(m_line, "H: ELH") == 0) {
            ErrObj text(QXERR_CH_HWPROBLEM);
            QXTRACE(QXTL_ERROR, m_nr, "Line: %s\n", text.GetStr());
            QXTRACE(QXTL_ERROR, QXTRACE_GENERAL, "Line: %s\n", text.GetStr());
        } else if (std::strcmp(m_line, "R: ENTER RESET") == 0) {
            uint32_t rc = InitializeTL();
            if (rc != 0)
                QXTRACE(QXTL_ERROR, m_nr, "InitializeTELEX() failed: %s\n", ErrObj(rc).GetStr());
            ErrObj text(rc);
            QXTRACE(QXTL_WARN, m_nr, "Line: %s\n", text.GetStr());
            QXTRACE(QXTL_WARN, QXTRACE_GENERAL, "Line: %s\n", text.GetStr());
        } else {
            QXTRACE(QXTL_ERROR, m_nr, "Unknown: %s\n", m_line);
            QXTRACE(QXTL_ERROR, QXTRACE_GENERAL, "Unknown: %s\n", m_line);
        }
        return 0;
    }
    if (b == SOH) {
        QueueEvents({QXEV_COMPLETE, '?'});
        QueueEvents({QXEV_TELEX, '?'});
        return 1;
    }
    return 0;
}

uint32_t TLChannel::ReadByte(uint8_t* byte) {
    uint32_t n = 0;
    uint32_t rc = m_dev->Read(byte, 1, &n);
    if (rc != 0) return rc;
    return n == 1 ? 0 : QXERR_TIMEOUT;
}

void TLChannel::WriteBytes(const void* data, uint32_t n) {
    uint32_t done = 0;
    m_dev->Write(data, n, &done);
}

uint32_t TLChannel::SetTimeout(uint16_t tenths) {
    if (tenths == m_mode.wReadTotal) return 0;
    m_mode.wReadTotal = tenths;
    uint32_t rc = m_dev->SetMode(&m_mode);
    if (rc != 0) QXTRACE(QXTL_ERROR, m_nr, "SetMode() failed: %s\n", ErrObj(rc).GetStr());
    return rc;
}

void TLChannel::PutHasler(char letter) {
    uint8_t cmd[2] = {ESC, static_cast<uint8_t>(letter)};
    WriteBytes(cmd, 1);
    WriteBytes(cmd + 1, 1);
    if (sp_t) QXTRACE(QXTL_INFO, m_nr, "C-->T: <ESC>%c\n", letter);
}

uint32_t TLChannel::ReadLine(bool drop_nak, bool* partial) {
    *partial = false;
    m_line[0] = 0;
    size_t p = 0;
    for (;;) {
        uint8_t b = 0;
        uint32_t rc = ReadByte(&b);
        if (rc != 0) {
            m_line[p] = 0;
            *partial = p > 0;
            return rc;
        }
        if (b == LF || b == CR || b == STX || b == BEL || (drop_nak && b == NAK)) continue;
        if (b == ETX) {
            if (p == 0) continue; // an empty line: the next one counts
            m_line[p] = 0;
            return 0;
        }
        if (p == 512) {
            QXTRACE(QXTL_WARN, m_nr, "line too long!!\n");
            p = 0;
        }
        m_line[p++] = static_cast<char>(b);
    }
}

uint32_t TLChannel::GetHasler(uint16_t tenths) {
    uint32_t rc = SetTimeout(tenths);
    bool partial = false;
    if (rc == 0) rc = ReadLine(false, &partial);
    if (sp_t) {
        if (rc == 0)
            QXTRACE(QXTL_INFO, m_nr, "T-->C: %s\n", m_line);
        else
            QXTRACE(QXTL_INFO, m_nr, "T-->C: %s\n", rc == QXERR_TIMEOUT ? "<timeout>" : "<error>");
    }
    return rc;
}

uint32_t TLChannel::WaitHasler(uint16_t tenths) {
    SetTimeout(tenths);
    bool partial = false;
    uint32_t rc = ReadLine(true, &partial);
    if (rc == 0) {
        QXTRACE(QXTL_INFO, m_nr, "T-->C: %s\n", m_line);
        return QXERR_CH_DISCONNECTED;
    }
    if (rc == QXERR_TIMEOUT) return 0;
    if (partial)
        QXTRACE(QXTL_INFO, m_nr, "T-->C: %s, %s\n", m_line, ErrObj(rc).GetStr());
    else
        QXTRACE(QXTL_INFO, m_nr, "T-->C: %s\n", ErrObj(rc).GetStr());
    return rc;
}

uint32_t TLChannel::InitializeTL() {
    uint32_t rc = 0;
    _TT scope("InitializeTL", m_nr, &rc);
    for (char c : {'A', 'D', 'C'}) {
        PutHasler(c);
        if ((rc = GetHasler(90)) != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "GetHasler() failed: %s\n", ErrObj(rc).GetStr());
            return rc;
        }
    }
    return rc;
}

uint32_t TLChannel::ReadAnswer(char* buffer, uint32_t size, uint8_t* end) {
    uint32_t p = 0;
    for (;;) {
        uint8_t b = 0;
        uint32_t rc = ReadByte(&b);
        if (rc != 0) {
            buffer[p] = 0;
            return rc;
        }
        if (b == SO || b == ETX) {
            *end = b;
            buffer[p] = 0;
            return 0;
        }
        // An answer longer than the buffer: read on to its end, keep the start.
        if (p + 1 < size) buffer[p++] = static_cast<char>(b);
    }
}

uint32_t TLChannel::Dial(const char* number, QXCONNREQUEST kind, int) {
    uint32_t rc = 0;
    _TT scope("Dial", m_nr, &rc);
    QXTRACE(QXTL_INFO, m_nr, "dialing %s, type %d\n", number, kind);
    if (kind != QXCR_TELEX) {
        QXTRACE(QXTL_ERROR, m_nr, "Dial(): type=%d usupported,\n", kind);
        return rc = QXERR_NOTIMPL;
    }
    // The number goes to the adapter as it stands: a control byte in it
    // would be a command of its own.
    for (const char* c = number; *c; ++c)
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) {
            rc = QXERR_RE_UNASSIGNED;
            QXTRACE(QXTL_ERROR, m_nr, "Dial() failed: %s\n", ErrObj(rc).GetStr());
            return rc;
        }
    uint8_t soh = SOH, tail[3] = {',', SI, ETB};
    WriteBytes(&soh, 1);
    WriteBytes(number, static_cast<uint32_t>(std::strlen(number)));
    WriteBytes(tail, 3);
    char answer[72];
    uint8_t end = 0;
    if ((rc = ReadAnswer(answer, sizeof(answer), &end)) != 0) {
        QXTRACE(QXTL_CALL, m_nr, "T-->C: read <timeout>\n");
        QXTRACE(QXTL_ERROR, m_nr, "Dial() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    QXTRACE(QXTL_OBJ, m_nr, "Buf: '%s'\n", answer);
    if (end == ETX) {
        if (std::strstr(answer, "OCC") != nullptr || std::strstr(answer, "NC") != nullptr)
            rc = QXERR_RE_BUSY;
        else if (std::strstr(answer, "DER") != nullptr)
            rc = QXERR_RE_NOTONLINE;
        else
            rc = QXERR_RE_UNASSIGNED;
        QXTRACE(QXTL_ERROR, m_nr, "Dial() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    const char* at = number[0] != 0 ? std::strstr(answer, number) : nullptr;
    for (int i = 1; i < 3 && at != nullptr; ++i)
        at = std::strlen(at) > 5 ? std::strstr(at + 5, number) : nullptr;
    if (at != nullptr) {
        char* id = reinterpret_cast<char*>(&m_remote);
        CopyAnswerback(id, at);
        QXTRACE(QXTL_CALL, m_nr, "found:'%s'\n", id);
        const char* behind = at + std::strlen(id);
        if (m_local.szStationID[0] != 0 && std::strstr(behind, m_local.szStationID) != nullptr)
            QXTRACE(QXTL_CALL, m_nr, "found own ID:'%s'\n", m_local.szStationID);
    }
    m_connected = 1;
    m_connect = Now();
    m_disconnect = 0;
    return rc;
}

uint32_t TLChannel::Pace(uint32_t chars, uint32_t block_start) {
    uint32_t elapsed = OSGetMSTimer() - block_start;
    QXTRACE(QXTL_CALL, m_nr, "WaitMS %ld, charstime %ld\n", static_cast<long>(elapsed),
            static_cast<long>(chars * kCharMS));
    if (elapsed >= chars * kCharMS) return 0;
    uint32_t tenths = (chars * kCharMS - elapsed) / 100;
    QXTRACE(QXTL_CALL, m_nr, "WaitChars (%ld)\n", static_cast<long>(tenths));
    // The line time is real time: the port's time-outs are scaled for
    // tests, so the wait is handed over unscaled.
    uint32_t device = tenths * QXDrvTimeScale();
    return WaitHasler(static_cast<uint16_t>(device > 65535 ? 65535 : device));
}

uint32_t TLChannel::SendTelex(QXPageStream* stream) {
    uint32_t rc = 0;
    _TT scope("SendTelex", m_nr, &rc);
    uint32_t block = OSGetMSTimer();
    uint32_t chars = 0;
    bool figures = false;
    int last = 0;
    tagQXPAGEHEAD head{};
    static const uint8_t etx = ETX, cr = CR;
    char buf[513];
    if ((rc = stream->LastPage(&last, &head)) != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "LastPage() failed: %s\n", ErrObj(rc).GetStr());
    } else if (last) {
        QXTRACE(QXTL_CALL, m_nr, "bLastPage is TRUE, send ETX\n");
        WriteBytes(&etx, 1);
    } else {
        for (;;) {
            uint32_t n = 0;
            uint32_t r = stream->Read(buf, 512, &n);
            if (r == QXERR_PS_EOP) {
                QXTRACE(QXTL_CALL, m_nr, "Read() end of page, break\n");
                if ((rc = stream->LastPage(&last, &head)) != 0) {
                    QXTRACE(QXTL_ERROR, m_nr, "LastPage() failed: %s\n", ErrObj(rc).GetStr());
                    break;
                }
                QXTRACE(QXTL_CALL, m_nr, "LastPage = %s\n", last ? "TRUE" : "FALSE");
                if (!last) continue;
                // The end of the text.
                WriteBytes(&etx, 1);
                ++chars;
                QXTRACE(QXTL_CALL, m_nr, "C-->T: write <ETX>\n");
                QXTRACE(QXTL_CALL, m_nr, "Write() %d last Bytes\n", chars);
                uint32_t w = Pace(chars, block);
                if (w != 0) {
                    size_t len = std::strlen(m_line);
                    if (w == QXERR_CH_DISCONNECTED && len > 0 &&
                        static_cast<uint8_t>(m_line[len - 1]) == ACK) {
                        QXTRACE(QXTL_CALL, m_nr, "Exchange already here\n");
                    } else {
                        QXTRACE(QXTL_ERROR, m_nr, "SendTelex(): abmormal termination\n");
                        rc = w;
                    }
                    break;
                }
                if ((rc = SetTimeout(300)) != 0) break;
                uint8_t end = 0;
                if ((rc = ReadAnswer(buf, sizeof(buf), &end)) != 0)
                    QXTRACE(QXTL_CALL, m_nr, "T-->C: read <timeout>\n");
                QXTRACE(QXTL_OBJ, m_nr, "InBuf: '%s'\n", buf);
                break;
            }
            if (r != 0) {
                QXTRACE(QXTL_ERROR, m_nr, "Read() failed: %s\n", ErrObj(r).GetStr());
                rc = r;
                break;
            }
            buf[n] = 0;
            QXTRACE(QXTL_CALL, m_nr, "Read() %d Bytes\n", n);
            QXTRACE(QXTL_OBJ, m_nr, "Buf: '%s'\n", buf);
            bool stop = false;
            for (uint32_t i = 0; i < n && !stop; ++i) {
                uint8_t b = static_cast<uint8_t>(buf[i]);
                uint8_t u = static_cast<uint8_t>(std::toupper(b));
                if (b == LF) {
                    chars += 2;
                    WriteBytes(&cr, 1);
                } else if (b == CR) {
                } else if (b == ' ') {
                    chars += 1;
                } else if (u >= 'A' && u <= 'Z') {
                    chars += figures ? 2 : 1;
                    figures = false;
                } else {
                    chars += figures ? 1 : 2;
                    figures = true;
                }
                if (b != CR) {
                    WriteBytes(&b, 1);
                    QXTRACECONT(QXTL_CALL, m_nr, "%c", b);
                }
                if (chars > 50) {
                    QXTRACE(QXTL_CALL, m_nr, "Write() %d Bytes\n", chars);
                    uint32_t w = Pace(chars, block);
                    if (w != 0) {
                        QXTRACE(QXTL_ERROR, m_nr, "SendTelex(): abmormal termination\n");
                        rc = w;
                        stop = true;
                    }
                    chars = 0;
                    block = OSGetMSTimer();
                }
            }
            if (stop) break;
        }
    }
    SetTimeout(50);
    return rc;
}

uint32_t TLChannel::ReceiveTelex(QXPageStream* stream) {
    uint32_t rc = 0;
    _TT scope("ReceiveTelex", m_nr, &rc);
    tagQXPAGEHEAD head{};
    head.dwKind = QXPAGE_TELEX;
    if ((rc = stream->NextPage(&head)) != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "NextPage() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    int timeouts = 0;
    bool first = true;
    for (;;) {
        char block[66];
        uint16_t n = 0;
        bool etx = false;
        while (n < 65) {
            uint8_t b = 0;
            if (ReadByte(&b) != 0) {
                QXTRACE(QXTL_CALL, m_nr, "T-->C: read <timeout>\n");
                ++timeouts;
                break;
            }
            timeouts = 0;
            if (b == ETX) {
                etx = true;
                break;
            }
            if (b == LF || b == CR || b == BEL || b >= 0x20)
                block[n++] = static_cast<char>(b);
            else
                QXTRACE(QXTL_ERROR, m_nr, "T-->C: read <%hu>\n", static_cast<uint16_t>(b));
        }
        block[n] = 0;
        AccountRcv(n);
        QXTRACE(QXTL_CALL, m_nr, "ReadData(%hu) '%s'\n", n, block);
        uint32_t done = 0;
        while (done < n) {
            uint32_t w = 0;
            if ((rc = stream->Write(block + done, n - done, &w)) != 0) {
                QXTRACE(QXTL_ERROR, m_nr, "Write() failed: %s\n", ErrObj(rc).GetStr());
                return rc;
            }
            done += w;
        }
        if (first) {
            first = false;
            TakeRemote(block);
        }
        if (etx || timeouts >= 2) break;
    }
    return rc;
}

void TLChannel::TakeRemote(const char* block) {
    char* id = reinterpret_cast<char*>(&m_remote);
    const char* own = m_local.szStationID[0] != 0 ? std::strstr(block, m_local.szStationID) : nullptr;
    if (own == nullptr) {
        QXTRACE(QXTL_CALL, m_nr, "Warning: no own ID found\n");
    } else {
        QXTRACE(QXTL_CALL, m_nr, "OK found own ID:'%s'\n", m_local.szStationID);
        const char* start = own;
        const char* begin = nullptr;
        int count = 0;
        const char* s = own + std::strlen(m_local.szStationID);
        if (*s) ++s;
        for (; *s; ++s) {
            ++count;
            if (*s == '\n') {
                if (count > 5) {
                    begin = start + 1;
                    break;
                }
                start = s;
                count = 0;
            }
        }
        if (begin == nullptr) begin = start;
        if (*begin == '\n')
            id[0] = 0;
        else
            CopyAnswerback(id, begin);
        QXTRACE(QXTL_CALL, m_nr, "found:'%s'\n", id);
    }
    for (const char* mark : {"FROM:", "VON:", "DE:"}) {
        const char* at = std::strstr(block, mark);
        if (at != nullptr) {
            CopyAnswerback(id, at + std::strlen(mark));
            QXTRACE(QXTL_CALL, m_nr, "found:'%s'\n", id);
            break;
        }
    }
}

uint32_t TLChannel::Start() {
    uint32_t rc = 0;
    _TT scope("Start", m_nr, &rc);
    OSEventSet(m_start);
    return rc;
}

uint32_t TLChannel::Stop() {
    {
        uint32_t rc = 0;
        _TT scope("Stop", m_nr, &rc);
        m_stop = 1;
        if (m_start != nullptr) OSEventSet(m_start);
    }
    delete this;
    return 0;
}

uint32_t TLChannel::TryReceive(QXJob* job) {
    uint32_t rc = 0;
    _TT scope("TryReceive", m_nr, &rc);
    OSMutexEnter(m_mutex);
    QXJob* dropped = m_state == QXCS_RESERVED ? m_job : nullptr;
    m_job = nullptr;
    m_state = QXCS_RECEIVE;
    OSMutexLeave(m_mutex);
    delete dropped;
    job->DoRun(this);
    ResetInfo();
    OSMutexEnter(m_mutex);
    m_state = QXCS_IDLE;
    OSMutexLeave(m_mutex);
    return rc;
}

void TLChannel::QueueEvents(const tagQXEVENT& event) {
    if (m_queued >= sizeof(m_events) / sizeof(m_events[0])) return;
    m_events[m_queued++] = event;
}

uint32_t TLChannel::SetLocalID(tagQXTELID* id) {
    uint32_t rc = 0;
    _TT scope("SetLocalID", m_nr, &rc);
    m_local = *id;
    m_local.szStationID[sizeof(m_local.szStationID) - 1] = 0;
    for (char* c = m_local.szStationID; *c; ++c)
        *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    return rc;
}

uint32_t TLChannel::RejectCall() {
    uint32_t rc = QXERR_NOTIMPL;
    _TT scope("RejectCall", m_nr, &rc);
    return rc;
}

uint32_t TLChannel::Hangup() {
    uint32_t rc = 0;
    _TT scope("Hangup", m_nr, &rc);
    if (m_connected) {
        std::memset(&m_charge, 0, sizeof(m_charge));
        uint8_t etx = ETX;
        WriteBytes(&etx, 1);
        m_disconnect = Now();
        m_connected = 0;
    }
    return rc;
}

uint32_t TLChannel::GetConnectionCharge(tagQXCHARGE* charge) {
    uint32_t rc = 0;
    _TT scope("GetConnectionCharge", m_nr, &rc);
    if (m_connect == 0 || m_disconnect == 0) return rc = QXERR_FAILED;
    *charge = m_charge;
    return rc;
}
