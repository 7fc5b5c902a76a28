// Short messages through a GSM modem in PDU mode: the SMS-SUBMIT built here,
// the SIM polled for SMS-DELIVER messages, each presented to linekernel as a
// call and deleted from the SIM once its receive job has taken it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "mdchannel.h"
#include "qxtrace.h"
#include "smstab.h"

namespace {

// The service centre used when the line names none.
const char kDefaultServiceCentre[] = "+491710760000";
const char kSmsLog[] = "receive/smslog.txt";

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Octets of one PDU line, read only within the line.
class PduReader {
  public:
    explicit PduReader(const char* hex) : m_hex(hex), m_len(std::strlen(hex)) {}
    bool Octet(int* value) {
        if (m_pos + 2 > m_len) return false;
        int hi = HexDigitValue(m_hex[m_pos]), lo = HexDigitValue(m_hex[m_pos + 1]);
        if (hi < 0 || lo < 0) return false;
        *value = hi * 16 + lo;
        m_pos += 2;
        return true;
    }
    bool Skip(int octets) {
        if (octets < 0 || m_pos + 2 * static_cast<size_t>(octets) > m_len) return false;
        m_pos += 2 * static_cast<size_t>(octets);
        return true;
    }
    const char* Rest() const { return m_hex + m_pos; }
    size_t Left() const { return m_len - m_pos; }

  private:
    const char* m_hex;
    size_t m_len;
    size_t m_pos = 0;
};

bool WellFormedPdu(const char* line) {
    size_t n = std::strlen(line);
    if (n == 0 || n % 2 != 0) return false;
    for (size_t k = 0; k < n; ++k)
        if (HexDigitValue(line[k]) < 0) return false;
    return true;
}

void Timestamp(char* out, size_t size) {
    time_t now = std::time(nullptr);
    std::snprintf(out, size, "%s", std::ctime(&now));
}

} // namespace

void MDChannel::SetSmsNumber(const char* number, int immediate) {
    std::snprintf(m_szSmsNumber, sizeof(m_szSmsNumber), "%s", number);
    m_bImmediateDisplay = immediate;
}

void MDChannel::PackSeptets(const char* text, char* out) {
    size_t len = std::strlen(text);
    out += std::sprintf(out, "%02X", static_cast<unsigned>(len));
    uint32_t bits = 0;
    int count = 0;
    for (size_t k = 0; k < len; ++k) {
        bits |= static_cast<uint32_t>(iso2gsm[static_cast<uint8_t>(text[k])] & 0x7F) << count;
        count += 7;
        while (count >= 8) {
            out += std::sprintf(out, "%02X", bits & 0xFF);
            bits >>= 8;
            count -= 8;
        }
    }
    if (count > 0) out += std::sprintf(out, "%02X", bits & 0xFF);
    *out = '\0';
}

void MDChannel::UnpackSeptets(const char* hex, size_t avail, char* out, size_t size) {
    size_t n = 0;
    int len = 0;
    if (avail >= 2 && HexDigitValue(hex[0]) >= 0 && HexDigitValue(hex[1]) >= 0)
        len = HexDigitValue(hex[0]) * 16 + HexDigitValue(hex[1]);
    QXTRACE(QXTL_CALL, QXTRACE_GENERAL, "input len=%d\n", len);
    if (len > 160) len = 160;
    uint32_t bits = 0;
    int count = 0;
    size_t pos = 2;
    while (static_cast<int>(n) < len && n + 1 < size) {
        if (count < 7) {
            if (pos + 2 > avail) break; // the line is shorter than its own length
            int hi = HexDigitValue(hex[pos]), lo = HexDigitValue(hex[pos + 1]);
            if (hi < 0 || lo < 0) break;
            bits |= static_cast<uint32_t>(hi * 16 + lo) << count;
            count += 8;
            pos += 2;
        }
        out[n++] = static_cast<char>(gsm2iso[bits & 0x7F]);
        bits >>= 7;
        count -= 7;
    }
    out[n] = '\0';
    QXTRACE(QXTL_CALL, QXTRACE_GENERAL, "output len=%d \n", static_cast<int>(n));
}

uint32_t MDChannel::make_code(const char* text, char* pdu, size_t size, int* length) {
    const char* digits = m_szSmsNumber;
    const char* toa = "81";
    if (m_szSmsNumber[0] == '+') {
        digits = m_szSmsNumber + 1;
        toa = "91";
    } else if (m_szSmsNumber[0] != '0') {
        QXTRACE(QXTL_ERROR, m_nr, "wrong number '%s'\n", m_szSmsNumber);
        return QXERR_FAILED;
    }
    size_t nd = std::strlen(digits);
    if (nd > 20 || size < 64 + 2 * 160) {
        QXTRACE(QXTL_ERROR, m_nr, "wrong number '%s'\n", m_szSmsNumber);
        return QXERR_FAILED;
    }
    char* p = pdu;
    p += std::sprintf(p, "001900%02X%s", static_cast<unsigned>(nd), toa);
    for (size_t k = 0; k < nd; k += 2) {
        char a = digits[k], b = k + 1 < nd ? digits[k + 1] : 'F';
        *p++ = b;
        *p++ = a;
    }
    p += std::sprintf(p, "00%s", m_bImmediateDisplay ? "F0" : "00");
    time_t later = std::time(nullptr) + 259200;
    struct tm t {};
    localtime_r(&later, &t);
    int fields[6] = {t.tm_year % 100, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
    for (int f : fields)
        p += std::sprintf(p, "%d%d", f % 10, f / 10);
    p += std::sprintf(p, "00");
    PackSeptets(text, p);
    *length = static_cast<int>(std::strlen(pdu) / 2) - 1;
    return 0;
}

uint32_t MDChannel::SendSMS(QXPageStream* stream) {
    uint32_t rc = 0;
    _TT scope("SendSMS", m_nr, &rc);
    int last = 1;
    tagQXPAGEHEAD head{};
    if ((rc = stream->LastPage(&last, &head)) != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "LastPage() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    char text[161] = {};
    int n = 0;
    bool replaced = false; // the last character is a blank for a control byte
    while (!last) {
        uint8_t c = 0;
        uint32_t got = 0;
        uint32_t r = stream->Read(&c, 1, &got);
        if (r == QXERR_PS_EOP) {
            if ((rc = stream->LastPage(&last, &head)) != 0) {
                QXTRACE(QXTL_ERROR, m_nr, "LastPage() failed: %s\n", ErrObj(rc).GetStr());
                return rc;
            }
            continue;
        }
        if (r != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "Read() failed: %s\n", ErrObj(r).GetStr());
            return rc = r;
        }
        if (got == 0) continue;
        if (c >= 0x20) {
            if (n == 160) {
                QXTRACE(QXTL_ERROR, m_nr, "Message too long.\n");
                text[n] = '\0';
                QXTRACE(QXTL_CALL, m_nr, "len=%d, '%s'\n", n, text);
                return rc = QXERR_CLASS_HW;
            }
            text[n++] = static_cast<char>(c);
            replaced = false;
        } else if (n == 160) {
            QXTRACE(QXTL_CALL, m_nr, "char <%d> ignored, pos=%d\n", c, n + 1);
        } else if (c == '\r') {
            QXTRACE(QXTL_CALL, m_nr, "char <CR> ignored, pos=%d\n", n + 1);
        } else if (c == '\n') {
            if (replaced) {
                QXTRACE(QXTL_CALL, m_nr, "char <LF>, pos=%d, ahead char <%d>\n", n, ' ');
                text[n - 1] = '\n';
            } else {
                QXTRACE(QXTL_CALL, m_nr, "char <LF> at pos=%d\n", n + 1);
                text[n++] = '\n';
            }
            replaced = false;
        } else if (replaced) {
            QXTRACE(QXTL_CALL, m_nr, "char <%d> ignored, pos=%d\n", c, n + 1);
        } else {
            QXTRACE(QXTL_CALL, m_nr, "char <%d> replaced by ' ', pos=%d\n", c, n + 1);
            text[n++] = ' ';
            replaced = true;
        }
    }
    if (n > 0 && text[n - 1] == ' ') --n;
    text[n] = '\0';
    QXTRACE(QXTL_INFO, m_nr, "len=%d, '%s'\n", n, text);
    char pdu[512];
    int length = 0;
    if ((rc = make_code(text, pdu, sizeof(pdu), &length)) != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "Error in make_code %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    SetLine("AT+CMGF=0");
    DoLine(50);
    SetLine("AT+CMEE=1");
    DoLine(50);
    SetLine("AT+CSCA=\"%s\"",
            g_md.provider && *g_md.provider ? g_md.provider : kDefaultServiceCentre);
    DoLine(50);
    SetLine("AT+CMGS=%d", length);
    PutLine(50);
    ApplyReadTimeout(50);
    for (;;) {
        uint8_t c = 0;
        if ((rc = GetChar(&c)) != 0) {
            QXTRACE(QXTL_CALL, m_nr, "* Error %s\n", ErrObj(rc).GetStr());
            return rc;
        }
        if (c == ' ') break;
    }
    std::snprintf(m_szLine, sizeof(m_szLine), "%s%c", pdu, 0x1A);
    QXDrvSleepMS(2000);
    if ((rc = WriteRaw(m_szLine, static_cast<uint32_t>(std::strlen(m_szLine)))) != 0) return rc;
    for (;;) {
        if ((rc = GetLine(100)) != 0) {
            QXTRACE(QXTL_CALL, m_nr, "Error %s\n", ErrObj(rc).GetStr());
            return rc;
        }
        QXTRACE(QXTL_CALL, m_nr, "'%s'\n", m_szLine);
        if (std::strstr(m_szLine, "ERROR")) {
            QXTRACE(QXTL_ERROR, m_nr,
                    "Error occured in SendSMS, possible length or provider false\n");
            return rc = QXERR_CLASS_HW | 1;
        }
        if (std::strstr(m_szLine, "OK")) return rc = 0;
    }
}

bool MDChannel::DecodeSmsPdu(const char* line) {
    MDStoredSms& e = m_Sms[m_wRecMsgNum];
    e = MDStoredSms{};
    if (!WellFormedPdu(line)) {
        QXTRACE(QXTL_WARN, m_nr, "*** malformed PDU (%u characters)\n",
                static_cast<unsigned>(std::strlen(line)));
        return false;
    }
    PduReader r(line);
    int sca = 0, first = 0, alen = 0, pid = 0, dcs = 0, v = 0;
    if (!r.Octet(&sca) || !r.Skip(sca) || !r.Octet(&first)) return false;
    // An SMS-SUBMIT (stored for sending) carries a message reference.
    if ((first & 0x03) != 0 && !r.Skip(1)) return false;
    if (!r.Octet(&alen)) return false;
    if (alen > 30) {
        QXTRACE(QXTL_CALL, m_nr, "*** Error length=%d\n", alen);
        return false;
    }
    if (!r.Skip(1)) return false; // type of address
    char number[32] = {};
    int nd = 0;
    for (int k = 0; k < (alen + 1) / 2; ++k) {
        const char* p = r.Rest();
        if (!r.Skip(1)) return false;
        number[nd++] = p[1];
        number[nd++] = p[0];
    }
    if (nd > 0 && number[nd - 1] > '9') --nd;
    number[nd] = '\0';
    QXTRACE(QXTL_CALL, m_nr, "len=%d, sms_number='%s'\n", nd, number);
    if (nd > 22) {
        QXTRACE(QXTL_WARN, m_nr, "sender number of %d digits cut to 22\n", nd);
        nd = 22;
        number[nd] = '\0';
    }
    if (nd > 0) {
        std::memcpy(e.szNumber, number, static_cast<size_t>(nd) + 1);
        e.nNumberLen = nd;
    }
    if (!r.Octet(&pid) || !r.Octet(&dcs)) return false;
    const char* peek = r.Rest();
    if (r.Left() >= 2 && peek[0] == 'F' && peek[1] == 'F') {
        r.Skip(1);
        QXTRACE(QXTL_CALL, m_nr, "*** no date and time\n");
    } else if (pid == 0x41) {
        QXTRACE(QXTL_CALL, m_nr, "*** can not decode date and time (protocol_identifier=%d)\n",
                pid);
    } else {
        static const char* const names[] = {"Jahr=%d\n",    "Monat=%d\n",  "Tag=%d\n",
                                            "Stunde=%d\n",  "Minute=%d\n", "Sekunde=%d\n",
                                            "TimeZone=%d\n"};
        for (const char* name : names) {
            if (!r.Octet(&v)) return false;
            QXTRACE(QXTL_OBJ, m_nr, name, (v & 0x0F) * 10 + (v >> 4));
        }
    }
    UnpackSeptets(r.Rest(), r.Left(), e.szText, sizeof(e.szText));
    QXTRACE(QXTL_CALL, m_nr, "decoded = '%s'\n", e.szText);
    e.nTextLen = static_cast<int32_t>(std::strlen(e.szText));
    return true;
}

uint32_t MDChannel::PollSMS(int start) {
    char reply[MD_LINE] = {};
    SetLine("AT+CPMS=\"SM\"");
    int count = 0;
    if (QueryLine(reply, sizeof(reply), 50) == 0 && std::strlen(reply) > 6)
        count = std::atoi(reply + 6);
    else
        QXTRACE(QXTL_ERROR, m_nr, "*** Cannot receive CPMS\n");
    if (count <= 0) return 0;
    FILE* log = std::fopen(kSmsLog, "a");
    if (log == nullptr) {
        QXTRACE(QXTL_ERROR, m_nr, "Cannot access '%s'\n", kSmsLog);
        return QXERR_FAILED;
    }
    char now[64];
    Timestamp(now, sizeof(now));
    if (start)
        std::fprintf(log, "\n=========== started: %s", now);
    else
        std::fprintf(log, "\n=========== %d new SMS received: %s", count, now);
    int status = 0;
    SetLine("AT+CMGL=?");
    if (QueryLine(reply, sizeof(reply), 50) == 0) {
        status = std::strchr(reply, '4') ? 4 : 0;
        QXTRACE(QXTL_OBJ, m_nr, "+CMGL returns '%s', set to %d\n", reply, status);
    }
    SetLine("AT+CMGL=%d", status);
    PutLine(50);
    int index = -1, keep = 0, kept = 0;
    while (GetLine(50) == 0 && std::strcmp(m_szLine, "OK") != 0) {
        if (std::strstr(m_szLine, "+CMGL:")) {
            const char* p = std::strstr(m_szLine, "+CMGL:") + 6;
            int st = -1;
            index = -1;
            if (std::sscanf(p, "%d,%d", &index, &st) != 2) index = -1;
            QXTRACE(QXTL_CALL, m_nr, "at index %d :\n", index);
            static const char* const what[] = {"received unread message", "received read message",
                                               "stored unsent message", "stored sent message"};
            keep = st == 0 || st == 1;
            if (st >= 0 && st <= 3) {
                QXTRACE(QXTL_CALL, m_nr, "%s\n", what[st]);
                std::fprintf(log, "at index %d %s\n", index, what[st]);
            }
            continue;
        }
        if (index < 0) continue; // a line without its +CMGL header
        if (m_wRecMsgNum >= MD_SMS_STORE) {
            // The store is full: the message stays on the SIM for the next poll.
            if (keep && kept++ == 0)
                QXTRACE(QXTL_WARN, m_nr, "SMS store full, messages stay on the SIM\n");
            index = -1;
            continue;
        }
        bool ok = DecodeSmsPdu(m_szLine);
        MDStoredSms& e = m_Sms[m_wRecMsgNum];
        if (e.nNumberLen > 0)
            std::fprintf(log, "Length=%d, Number='%s', Length of message=%d\n", e.nNumberLen,
                         e.szNumber, e.nTextLen);
        std::fprintf(log, "%s\n\n", e.szText);
        if (ok && keep) {
            e.nIndex = index;
            ++m_wRecMsgNum;
        } else {
            e = MDStoredSms{};
        }
        index = -1;
    }
    if (start) {
        Timestamp(now, sizeof(now));
        std::fprintf(log, "=========== end: %s", now);
    }
    std::fclose(log);
    return 0;
}

void MDChannel::DeliverOrPollSms() {
    if (m_wRecMsgNum > 0) {
        QXTRACE(QXTL_INFO, m_nr, "-------> m_wRecMsgNum: %d\n", m_wRecMsgNum);
        const MDStoredSms& e = m_Sms[m_wRecMsgNum - 1];
        size_t digits = g_conf.wMinDigits;
        if (digits > sizeof(m_LocalId.szNumber) - 1) digits = sizeof(m_LocalId.szNumber) - 1;
        size_t n = std::strlen(e.szText) < digits ? std::strlen(e.szText) : digits;
        std::memcpy(m_LocalId.szNumber, e.szText, n);
        if (n < digits) m_LocalId.szNumber[n] = '\0';
        QXTRACE(QXTL_CALL, m_nr, "ISDN.szNumber=%s\n", m_LocalId.szNumber);
        std::memcpy(m_remote.szStationID, e.szNumber,
                    static_cast<size_t>(e.nNumberLen) < sizeof(m_remote.szStationID)
                        ? static_cast<size_t>(e.nNumberLen)
                        : sizeof(m_remote.szStationID) - 1);
        QXTRACE(QXTL_CALL, m_nr, "FAX.szTSI=%s\n", m_remote.szStationID);
        QXJob* job = nullptr;
        uint32_t r = g_pSession->GetRcvObj(&job);
        if (r != 0 || job == nullptr) {
            QXTRACE(QXTL_ERROR, m_nr, "GetRcvObj() failed: %s\n", ErrObj(r).GetStr());
            RejectCall();
            return;
        }
        for (size_t k = 0; k < digits; ++k) {
            char c = m_LocalId.szNumber[k];
            if (static_cast<uint8_t>(c) < 0x20) {
                QXTRACE(QXTL_INFO, m_nr, "Queueing Number <%d> aborted\n", c);
                break;
            }
            QXTRACE(QXTL_INFO, m_nr, "Queueing Number %c\n", c);
            tagQXEVENT ev{QXEV_DIGIT, static_cast<uint32_t>(static_cast<uint8_t>(c))};
            QueueEvent(&ev);
        }
        tagQXEVENT ev{QXEV_COMPLETE, '?'};
        QueueEvent(&ev);
        ev.type = QXEV_SMS;
        QueueEvent(&ev);
        const int32_t before = m_wRecMsgNum;
        TryReceive(job);
        // A message the job did not take stays in the SIM's care: it is
        // listed again at the next poll.
        if (m_wRecMsgNum == before) RejectCall();
        return;
    }
    if (QXDrvElapsedMS(m_tLastPoll) > 30000) {
        PollSMS(0);
        if (m_wRecMsgNum > 0)
            QXTRACE(QXTL_CALL, m_nr, "Looking for received SMS = %d\n", m_wRecMsgNum);
        m_tLastPoll = OSGetMSTimer();
    }
}

uint32_t MDChannel::ReceiveSMS(QXPageStream* stream) {
    uint32_t rc = 0;
    _TT scope("ReceiveSMS", m_nr, &rc);
    if (m_wRecMsgNum <= 0) {
        QXTRACE(QXTL_ERROR, m_nr, "driver panik: ReceiveSMS called with no Messages !\n");
        return rc = QXERR_CH_PANIC;
    }
    tagQXPAGEHEAD head{};
    head.dwKind = QXPAGE_SMS;
    if ((rc = stream->NextPage(&head)) != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "NextPage() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    MDStoredSms& e = m_Sms[m_wRecMsgNum - 1];
    std::snprintf(m_remote.szNumber, sizeof(m_remote.szNumber), "%s", e.szNumber);
    AccountRcv(static_cast<uint32_t>(e.nTextLen));
    uint32_t done = 0;
    while (done < static_cast<uint32_t>(e.nTextLen)) {
        uint32_t n = 0;
        rc = stream->Write(e.szText + done, static_cast<uint32_t>(e.nTextLen) - done, &n);
        if (rc == 0 && n == 0) rc = QXERR_FAILED;
        if (rc != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "Write() failed: %s\n", ErrObj(rc).GetStr());
            return rc;
        }
        done += n;
    }
    if ((rc = stream->FlushPage()) != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "FlushPage() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    // Taken: only now may the SIM forget it.
    int index = e.nIndex;
    --m_wRecMsgNum;
    e = MDStoredSms{};
    QXTRACE(QXTL_CALL, m_nr, "message at index %d should deleted\n", index);
    SetLine("AT+CMGD=%d", index);
    if (DoLine(50) != 0) QXTRACE(QXTL_WARN, m_nr, "can not delete message at index %d\n", index);
    return rc;
}
