// The command engine of a modem channel: commands out, reply lines in, the
// flags and values the replies report, and the event queue fed by DLE codes.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mdchannel.h"
#include "qxtrace.h"

namespace {

// The command as the trace shows it: the PIN of AT+CPIN="..." masked.
void MaskedCommand(const char* line, char* out, size_t size) {
    std::snprintf(out, size, "%s", line);
    if (std::strncmp(out, "AT+CPIN=", 8) != 0) return;
    // The loop stops at the line's own CR and leaves the quotes alone, so AT+CPIN="1234" is traced
    // as AT+CPIN="****".
    for (char* p = out + 8; *p && *p != '\r'; ++p)
        if (*p != '"') *p = '*';
}

// A text of the far end as logs and traces show it: every control
// character (C0, DEL and C1) a blank, so that it cannot end a line or
// steer a terminal.
void Printable(char* text) {
    for (char* p = text; *p; ++p) {
        // Where char is signed, 0xE4 would be negative without this cast, compare below 0x20 and
        // become a blank although it is no control character.
        auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) *p = ' ';
    }
}

bool Begins(const char* s, const char* prefix) {
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// The decimal (or hexadecimal) number after a prefix, bounded to 16 bits.
uint16_t Number16(const char* s, int base) {
    char* end = nullptr;
    unsigned long v = std::strtoul(s, &end, base);
    // Clamping keeps a large number large: "70000" gives 65535, where a bare cast would wrap it to
    // 4464. Text without a digit gives 0, and reading stops at the first other character, so
    // "1,1078" gives 1.
    return static_cast<uint16_t>(v > 65535 ? 65535 : v);
}

} // namespace

// Formats a command into m_szLine, the same buffer GetLine fills, so the command is gone once a
// reply is read. Two bytes are held back for the CR LF of PutLine: the longest accepted text has
// MD_LINE - 3 characters and fills MD_LINE exactly with line end and terminator. A longer one
// leaves an empty line and returns QXERR_FAILED.
uint32_t MDChannel::SetLine(const char* format, ...) {
    va_list a;
    va_start(a, format);
    int n = std::vsnprintf(m_szLine, MD_LINE - 2, format, a);
    va_end(a);
    if (n < 0 || n >= MD_LINE - 2) {
        QXTRACE(QXTL_ERROR, m_nr, "command too long\n");
        m_szLine[0] = '\0';
        return QXERR_FAILED;
    }
    return 0;
}

// Repeats the device write until the whole block is out, since one call may take a part: if 60 of
// 100 bytes go, the next call starts at the remaining 40. A call that succeeds but takes nothing
// counts as a timeout, which also keeps the loop from spinning.
uint32_t MDChannel::WriteRaw(const void* data, uint32_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (length > 0) {
        uint32_t n = 0;
        uint32_t rc = m_pDevice->Write(p, length, &n);
        if (rc != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "Write() failed. %s\n", ErrObj(rc).GetStr());
            return rc == QXERR_CLASS_SYS ? QXERR_CH_HWPROBLEM : rc;
        }
        if (n == 0) return QXERR_TIMEOUT;
        p += n;
        length -= n;
    }
    return 0;
}

// Appends the line end in place, so sending a command again needs a new SetLine first; otherwise
// the line would carry two line ends. The device mode is set only when the timeout differs from
// the one in m_Mode.
uint32_t MDChannel::PutLine(uint32_t timeout) {
    std::strcat(m_szLine, "\r\n");
    if (timeout != m_Mode.wWriteTotal) {
        m_Mode.wWriteTotal = static_cast<uint16_t>(timeout);
        uint32_t rc = m_pDevice->SetMode(&m_Mode);
        if (rc != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "SetMode() failed: %s\n", ErrObj(rc).GetStr());
            return rc;
        }
    }
    uint32_t rc = WriteRaw(m_szLine, static_cast<uint32_t>(std::strlen(m_szLine)));
    if (g_md.t) {
        char shown[MD_LINE + 8];
        MaskedCommand(m_szLine, shown, sizeof(shown));
        if (rc == 0)
            QXTRACE(QXTL_INFO, m_nr, "C-->M: %s", shown);
        else if (rc == QXERR_TIMEOUT)
            QXTRACE(QXTL_INFO, m_nr, "C-->M: <timeout>\n");
        else
            QXTRACE(QXTL_INFO, m_nr, "C-->M: <error>\n");
    }
    return rc;
}

// A read that succeeds without a byte means the wait ran out; it becomes QXERR_TIMEOUT, so that
// callers have a single value to test.
uint32_t MDChannel::GetChar(uint8_t* byte) {
    uint32_t n = 0;
    uint32_t rc = m_pDevice->Read(byte, 1, &n);
    if (rc != 0) return rc;
    return n == 1 ? 0 : QXERR_TIMEOUT;
}

// The timeout stays in m_Mode until another one is asked for. Direct GetChar calls, as in the page
// loop of ReceiveFax, therefore run under the timeout of the last GetLine.
uint32_t MDChannel::ApplyReadTimeout(uint32_t timeout) {
    if (timeout == m_Mode.wReadTotal) return 0;
    m_Mode.wReadTotal = static_cast<uint16_t>(timeout);
    uint32_t rc = m_pDevice->SetMode(&m_Mode);
    if (rc != 0) QXTRACE(QXTL_ERROR, m_nr, "SetMode() failed: %s\n", ErrObj(rc).GetStr());
    return rc;
}

// Gathers one reply line in m_szLine, without its line end, or takes one DLE code. Each byte is a
// read of its own, so the timeout bounds the wait for a byte, not for the line. On a failed read
// the text so far is still terminated and the error returned.
uint32_t MDChannel::GetLine(uint32_t timeout) {
    uint32_t rc = ApplyReadTimeout(timeout);
    if (rc != 0) return rc;
    size_t n = 0;
    m_szLine[0] = '\0';
    // Inside a quoted string (a station id, a number) every byte is the
    // string's: line ends and DLE there are the far end's, not the modem's.
    bool quoted = false;
    for (;;) {
        uint8_t c = 0;
        if ((rc = GetChar(&c)) != 0) break;
        if (c == '"') quoted = !quoted;
        if (quoted && c != '"') {
            // An overlong string is dropped and the quoted state left, so that a missing closing
            // quote cannot swallow the replies that follow.
            if (n == MD_LINE) {
                QXTRACE(QXTL_WARN, m_nr, "line too long!!\n");
                n = 0;
                quoted = false;
            }
            // A NUL would end the C string early and hide the rest of the id, so it is stored as a
            // blank.
            m_szLine[n++] = c == 0 ? ' ' : static_cast<char>(c);
            continue;
        }
        if (c == '\r') continue;
        if (c == '\n') {
            // Modems put a line end before a reply too: "\r\nOK\r\n" must give "OK" and not an
            // empty line first.
            if (n == 0) continue;
            break;
        }
        if (c == 0x10) {
            uint8_t code = 0;
            // The byte after DLE is a code, not text. It ends the call with rc 0 and whatever was
            // gathered, which is nothing when the code stands between two lines; GetReply then
            // reports no news and WaitReply reads on.
            if ((rc = GetChar(&code)) != 0) break;
            if (g_md.t) QXTRACE(QXTL_INFO, m_nr, "<DLE>%c\n", code >= 0x20 ? code : '?');
            tagQXEVENT ev{};
            if ((code >= '0' && code <= '9') || code == '#' || code == '*') {
                ev.type = QXEV_DIGIT;
                ev.ch = code;
                QueueEvent(&ev);
            } else if (code == 'b') {
                ev.type = QXEV_HANGUP;
                ev.ch = '?';
                QueueEvent(&ev);
            } else if (code == 'c') {
                ev.type = QXEV_FAX;
                ev.ch = '?';
                QueueEvent(&ev);
            }
            break;
        }
        if (n == MD_LINE) {
            QXTRACE(QXTL_WARN, m_nr, "line too long!!\n");
            n = 0;
        }
        m_szLine[n++] = static_cast<char>(c);
    }
    m_szLine[n] = '\0';
    if (g_md.t) {
        char shown[MD_LINE + 8];
        std::snprintf(shown, sizeof(shown), "%s", m_szLine);
        Printable(shown);
        if (rc == 0)
            QXTRACE(QXTL_INFO, m_nr, "M-->C: %s\n", shown);
        else if (rc == QXERR_TIMEOUT)
            QXTRACE(QXTL_OBJ, m_nr, "M-->C: <timeout>\n");
        else
            QXTRACE(QXTL_INFO, m_nr, "M-->C: <error>\n");
    }
    return rc;
}

void MDChannel::StationId(const char* line) {
    const char* q = std::strchr(line, '"');
    if (q == nullptr) return;
    // Searching from the end keeps quotes inside the id; without a closing quote the rest of the
    // line is taken. At most 20 characters are copied, and the terminator follows them.
    const char* end = std::strrchr(q + 1, '"');
    size_t len = end ? static_cast<size_t>(end - q - 1) : std::strlen(q + 1);
    if (len > 20) {
        len = 20;
        QXTRACE(QXTL_INFO, m_nr, "truncated TSI :\n");
    }
    std::memcpy(m_remote.szStationID, q + 1, len);
    m_remote.szStationID[len] = '\0';
    Printable(m_remote.szStationID);
    QXTRACE(QXTL_INFO, m_nr, "TSI=%s\n", m_remote.szStationID);
}

// Reads one line and turns it into a flag or value of the channel. Nothing is cleared first, so
// results add up until a caller resets them. An unknown line is no error and returns 0.
uint32_t MDChannel::GetReply(uint32_t timeout) {
    uint32_t rc = GetLine(timeout);
    if (rc != 0) {
        if (rc != QXERR_TIMEOUT)
            QXTRACE(QXTL_ERROR, m_nr, "GetLine() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    const char* s = m_szLine;
    if (*s == '\0') return 0;
    if (std::strcmp(s, "OK") == 0) {
        m_bOk = 1;
    } else if (Begins(s, "CONNECT")) {
        m_bConnect = 1;
    } else if (Begins(s, "ERROR")) {
        m_bError = 1;
    } else if (std::strcmp(s, "RING") == 0) {
        m_bRing = 1;
    } else if (std::strcmp(s, "VCON") == 0) {
        m_bVcon = 1;
    } else if (std::strcmp(s, "+FCON") == 0 || std::strcmp(s, "+FCO") == 0) {
        m_bFcon = 1;
    } else if (Begins(s, "+FTSI:") || Begins(s, "+FCSI:") || Begins(s, "+FCIG:") ||
               Begins(s, "+FTI:") || Begins(s, "+FCI:") || Begins(s, "+FPI:")) {
        // Eight characters is the length of +FTSI:"", so an id without content is passed over and
        // the last one kept.
        if (std::strlen(s) <= 8) {
            QXTRACE(QXTL_ERROR, m_nr, "malformed reply: %s\n", s);
            return 0;
        }
        if (std::strchr(s, '"') == nullptr) {
            QXTRACE(QXTL_ERROR, m_nr, "malformed reply: %s\n", s);
            return QXERR_FAILED;
        }
        StationId(s);
    } else if (Begins(s, "+FDIS:") || Begins(s, "+FDCS:") || Begins(s, "+FDTC:") ||
               Begins(s, "+FIS:") || Begins(s, "+FCS:") || Begins(s, "+FTC:")) {
        // In "+FDCS: 1,5,0,2" the first character after the blanks is the resolution, 1 for fine,
        // and the third the rate code, here 5. Characters the line lacks are traced as '?'.
        const char* p = std::strchr(s, ':') + 1;
        while (*p == ' ')
            ++p;
        m_bRemotePoll = Begins(s, "+FDTC:") || Begins(s, "+FTC:");
        m_bFine = p[0] == '1';
        char first = p[0] ? p[0] : '?';
        char third = (p[0] && p[1] && p[2]) ? p[2] : '?';
        QXTRACE(QXTL_CALL, m_nr, "fine=%c, baudrate=%c, poll=%d\n", first, third, m_bRemotePoll);
    } else if (Begins(s, "+FPTS:")) {
        m_wPpr = Number16(s + 6, 10);
    } else if (Begins(s, "+FPS:")) {
        unsigned long v[3] = {0, 0, 0};
        char* p = const_cast<char*>(s + 5);
        for (int k = 0; k < 3 && *p; ++k) {
            // The first number is decimal, the other two hexadecimal: "+FPS:1,45C,3" gives report
            // 1, 1116 lines and 3 bad ones. Missing numbers stay 0.
            v[k] = std::strtoul(p, &p, k == 0 ? 10 : 16);
            if (*p == ',') ++p;
        }
        m_wPpr = static_cast<uint16_t>(v[0] > 65535 ? 65535 : v[0]);
        m_wLineCount = static_cast<uint16_t>(v[1] > 65535 ? 65535 : v[1]);
        m_wBadLineCount = static_cast<uint16_t>(v[2] > 65535 ? 65535 : v[2]);
        QXTRACE(QXTL_CALL, m_nr, "ppr=%d, linecount=%d, bad_linecount=%d\n", m_wPpr, m_wLineCount,
                m_wBadLineCount);
    } else if (std::strcmp(s, "+FPO") == 0) {
        m_bRemotePoll = 1;
        QXTRACE(QXTL_CALL, m_nr, "poll=TRUE\n");
    } else if (Begins(s, "+FET:")) {
        m_wFet = Number16(s + 5, 10);
    } else if (Begins(s, "+FHNG:")) {
        m_wHangupCode = Number16(s + 6, 10);
    } else if (Begins(s, "+FHS:")) {
        // This form of the hang-up code is hexadecimal, unlike +FHNG: "+FHS:20" is stored as 32.
        m_wHangupCode = Number16(s + 5, 16);
    } else if (std::strcmp(s, "BUSY") == 0) {
        m_bBusy = 1;
    } else if (Begins(s, "NO DIAL")) {
        m_bNoDialtone = 1;
    } else if (std::strcmp(s, "NO ANSWER") == 0) {
        m_bNoAnswer = 1;
    } else if (std::strcmp(s, "NO CARRIER") == 0 || Begins(s, "DELAYED")) {
        m_bNoCarrier = 1;
    } else if (std::strcmp(s, "BLACKLISTED") == 0) {
        return QXERR_CH_HWPROBLEM;
    }
    return 0;
}

// Returns 0 on the awaited flag or on a plain "OK", so a caller that needs the flag, such as
// CONNECT, has to test it afterwards. The timeout starts anew with every line read.
uint32_t MDChannel::WaitReply(int32_t* flag, uint32_t timeout) {
    while (!*flag && !m_bOk) {
        uint32_t rc = GetReply(timeout);
        if (rc != 0) return rc;
        if (m_bError) return QXERR_FAILED;
    }
    return 0;
}

// The flags are cleared before sending, since one left over from an earlier command would end the
// wait before the modem has answered.
uint32_t MDChannel::DoLine(int32_t* flag, uint32_t timeout) {
    *flag = 0;
    m_bOk = 0;
    m_bError = 0;
    uint32_t rc = PutLine(timeout);
    if (rc != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "PutLine() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    return WaitReply(flag, timeout);
}

uint32_t MDChannel::QueryLine(char* reply, size_t size, uint32_t timeout) {
    m_bOk = 0;
    m_bError = 0;
    uint32_t rc = PutLine(timeout);
    if (rc != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "PutLine() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    if ((rc = GetLine(timeout)) != 0) return rc;
    if (Begins(m_szLine, "ERROR")) return QXERR_FAILED;
    // An answer of "OK" alone carries no text and ends the command.
    if (std::strcmp(m_szLine, "OK") == 0) {
        if (size) reply[0] = '\0';
        return 0;
    }
    // The text has to be copied before WaitReply, which reads the closing "OK" into the same
    // m_szLine.
    if (size) std::snprintf(reply, size, "%s", m_szLine);
    return WaitReply(&m_bOk, timeout);
}

void MDChannel::QueueEvent(const tagQXEVENT* event) {
    _TV scope("QueueEvent", m_nr);
    // When the queue is full the new event is dropped and the older ones keep their order.
    if (m_wEventCount >= MD_EVENTS) {
        QXTRACE(QXTL_WARN, m_nr, "event queue full, event %u dropped\n", event->type);
        return;
    }
    m_Events[m_wEventCount++] = *event;
}

void MDChannel::ResetInfo() {
    _TV scope("ResetInfo", m_nr);
    m_connect = m_disconnect = 0;
    m_wEventCount = m_wEventPos = 0;
    m_bFine = 1;
    m_bRemotePoll = 0;
    // 65535 stands for "no hang-up reported"; 0 cannot, because it is a code the modem can report.
    // The fax loops test for this value.
    m_wHangupCode = 65535;
    m_Charge = tagQXCHARGE{};
    m_remote = tagQXTELID{};
}
