// Fax through the modem's own T.30 engine, service class 2 or 2.0: the
// capability list, the session set-up before every call, and the page data,
// stuffed with DLE both ways.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mdchannel.h"
#include "qxtrace.h"

namespace {

// DLE announces a control code inside page data: DLE ETX ends a page, and a data byte 0x10 travels
// doubled. DC2 tells the modem to start delivering a received page.
constexpr uint8_t DLE = 0x10, ETX = 0x03, DC2 = 0x12;

// The wait for the modem's answer once a page's data is written: the modem
// answers only when what the serial link and its own buffer still hold has
// gone out on the line and, in Class 2.0, the post-page exchange is over.
// At 2400 bit/s, the slowest rate a line trains down to, every KiB takes
// 3.4 s: a port's 4 KiB and a modem's few KiB take half a minute, the 20 KiB
// a pseudo-terminal holds between its sides over a minute; and T.30 repeats
// an unanswered post-page message up to three times.
constexpr uint32_t kPageEndWait = 900;

// Returns the position of the first character that is no digit, so "14)" gives 14 and leaves the
// caller at the bracket. Without any digit the value is 0 and the position unchanged, which
// callers notice by the separator they then miss.
const char* ReadDigits(const char* p, uint16_t* value) {
    unsigned long v = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        v = v * 10 + static_cast<unsigned long>(*p - '0');
        // Clamping at every digit keeps v from overflowing however long the number is.
        if (v > 65535) v = 65535;
        ++p;
    }
    *value = static_cast<uint16_t>(v);
    return p;
}

} // namespace

// Both tables are indexed by MDCmd, so an entry must hold the same position in each: the third is
// FDCC here and FCC in the other. A new command needs a place in both and in the enumeration.
const char* const g_apszClass2[CMD_COUNT] = {
    "FCLASS=2", "FCR",  "FDCC", "FDIS",   "FAA",    "FCQ", "FSPL", "FLPL", "FLID", "FCIG",
    "FBOR",     "FREL", "FBUG", "FPHCTO", "FMINSP", "FLO", "FDR",  "FDT",  "FET"};
const char* const g_apszClass20[CMD_COUNT] = {
    "FCLASS=2.0", "FCR", "FCC", "FIS", "FAA", "FCQ", "FSP", "FLP", "FLI", "FPI",
    "FBO",        "FEA", "FBU", "FCT", "FMS", "FLO", "FDR", "FDT", ""};

// Reads the modem's capability list and keeps the ranges of three groups, counted from 0: 1 for
// the rate, 5 for error correction, 7 for the scan time. From
// (0,1),(0-5),(0-2),(0-2),(0-3),(0,1),(0),(0-7) come 0 to 5, 0 to 1 and 0 to 7. InitializeFax
// holds the configured values against them. Failures are assigned to rc as well as returned,
// because the trace scope has its address.
uint32_t MDChannel::ParseDCC(const char* reply) {
    uint32_t rc = 0;
    _TT scope("ParseDCC", m_nr, &rc);
    const char* p = std::strchr(reply, '=');
    p = p ? p + 1 : reply;
    int groups = 0;
    for (int group = 0; group < 9 && *p; ++group) {
        uint16_t low = 0, high = 0;
        // A bracketed group holds one number or two parted by '-' or ','. "(0)" gives the range 0
        // to 0, and a bare number is treated likewise.
        if (*p == '(') {
            p = ReadDigits(p + 1, &low);
            if (*p == ')') {
                high = low;
            } else if (*p == '-' || *p == ',') {
                p = ReadDigits(p + 1, &high);
            } else {
                QXTRACE(QXTL_ERROR, m_nr, "malformed DCC: '-' expected [... %s]\n", p);
                return rc = QXERR_FAILED;
            }
            if (*p != ')') {
                QXTRACE(QXTL_ERROR, m_nr, "malformed DCC: ')' expected [... %s]\n", p);
                return rc = QXERR_FAILED;
            }
            ++p;
        } else {
            p = ReadDigits(p, &low);
            high = low;
        }
        if (*p == ',') {
            ++p;
        } else if (group < 7) {
            // The first seven groups must be followed by another. The eighth may end the list,
            // which is the Class 2 form, or have a ninth behind it, which is read but not kept.
            QXTRACE(QXTL_ERROR, m_nr, "malformed DCC: ',' expected [... %s]\n", p);
            return rc = QXERR_FAILED;
        } else if (group == 7) {
            QXTRACE(QXTL_CALL, m_nr, "DCC for FCLASS=2\n");
        }
        if (group == 1) m_wBrMin = low, m_wBrMax = high;
        if (group == 5) m_wEcMin = low, m_wEcMax = high;
        if (group == 7) m_wStMin = low, m_wStMax = high;
        groups = group + 1;
        // From the eighth group on, the loop continues only if another group starts here, so
        // trailing text is not taken for a malformed ninth.
        if (group >= 7 && *p != '(' && !std::isdigit(static_cast<unsigned char>(*p))) break;
    }
    // A list that ends before its eighth group lacks the scan times.
    if (groups < 8) {
        QXTRACE(QXTL_ERROR, m_nr, "malformed DCC: %d groups [... %s]\n", groups, reply);
        return rc = QXERR_FAILED;
    }
    return rc;
}

// Sets the modem up for a session in a fixed order: class, reception, station id, polling, session
// parameters, then the finer settings. A refusal up to the session parameters fails the call; from
// the bit order on it is merely traced. With fax disabled it sends nothing and returns 0.
uint32_t MDChannel::InitializeFax(int fine, int sending) {
    uint32_t rc = 0;
    _TT scope("InitializeFax", m_nr, &rc);
    if (!g_bFaxEnabled) return rc;
    int vr = fine ? 1 : 0;
    // 65535 means that no rate is configured and selects the modem's highest. A rate out of range
    // also becomes the highest, so 9 with a range of 0 to 5 gives 5, while error correction and
    // scan time fall back to their lowest value.
    int br = g_md.br == 65535 ? m_wBrMax : g_md.br;
    if (br < m_wBrMin || br > m_wBrMax) {
        QXTRACE(QXTL_WARN, m_nr, "baudrate BR (%d) out of range (%d-%d)\n", br, m_wBrMin, m_wBrMax);
        br = m_wBrMax;
    }
    int ec = g_md.ec;
    if (ec < m_wEcMin || ec > m_wEcMax) {
        QXTRACE(QXTL_WARN, m_nr, "error correction EC (%d) out of range (%d-%d)\n", ec, m_wEcMin,
                m_wEcMax);
        ec = m_wEcMin;
    }
    int st = g_md.st;
    if (st < m_wStMin || st > m_wStMax) {
        QXTRACE(QXTL_WARN, m_nr, "scan time ST (%d) out of range (%d-%d)\n", st, m_wStMin,
                m_wStMax);
        st = m_wStMin;
    }
    SetLine("AT+%s", Cmd(CMD_CLASS));
    if (DoLine(50) != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "can not set fax class\n");
        // The class command gets a second try before the set-up is given up. The line must be
        // built anew because the first reply has overwritten it.
        SetLine("AT+%s", Cmd(CMD_CLASS));
        if ((rc = DoLine(50)) != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "can not set fax class 2. time\n");
            return rc;
        }
    }
    SetLine("AT+%s=1", Cmd(CMD_FCR));
    if ((rc = DoLine(50)) != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "can not enable reception\n");
        return rc;
    }
    // The choice is made at each call, so once a cleaned id exists, the retry below and the
    // polling id use it too.
    auto id = [&] { return m_bCleanIdValid ? m_szCleanId : m_LocalId.szStationID; };
    SetLine("AT+%s=\"%s\"", Cmd(CMD_LID), id());
    if (DoLine(50) != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "can not set local TSI\n");
        size_t n = 0;
        // A refused id is reduced to digits, blanks and '+', so "+49 30-12ab" becomes "+49 3012".
        // It is kept in the channel, and later set-ups start with it at once.
        for (const char* p = m_LocalId.szStationID; *p && n < sizeof(m_szCleanId) - 1; ++p)
            if (*p == ' ' || *p == '+' || (*p >= '0' && *p <= '9')) m_szCleanId[n++] = *p;
        m_szCleanId[n] = '\0';
        m_bCleanIdValid = 1;
        SetLine("AT+%s=\"%s\"", Cmd(CMD_LID), id());
        if ((rc = DoLine(50)) != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "can not set local TSI\n");
            return rc;
        }
    }
    if (m_bCanPoll) {
        SetLine("AT+%s=\"%s\"", Cmd(CMD_CIG), id());
        if ((rc = DoLine(50)) != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "can not set local TSI\n");
            return rc;
        }
        SetLine("AT+%s=1", Cmd(CMD_LPL));
        if ((rc = DoLine(50)) != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "can not enable polling\n");
            return rc;
        }
        SetLine("AT+%s=0", Cmd(CMD_SPL));
        if ((rc = DoLine(50)) != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "can not enable polling\n");
            return rc;
        }
    }
    // The same parameters go out twice, under both command names. Their places match the groups of
    // ParseDCC: fine resolution, rate 5, error correction 0 and scan time 0 give
    // "1,5,0,2,0,0,0,0".
    for (MDCmd role : {CMD_DCC, CMD_DIS}) {
        SetLine("AT+%s=%d,%d,0,2,0,%d,0,%d", Cmd(role), vr, br, ec, st);
        if ((rc = DoLine(50)) != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "can not set dce parameters\n");
            return rc;
        }
    }
    // The configured bit order applies to reception alone; sending uses 0, as does an unset value
    // of 65535.
    SetLine("AT+%s=%d", Cmd(CMD_BOR), sending ? 0 : (g_md.r == 65535 ? 0 : g_md.r));
    if (DoLine(50) != 0) QXTRACE(QXTL_WARN, m_nr, "can not set bit order\n");
    if (*m_apszCmd[CMD_REL]) {
        SetLine("AT+%s=0", Cmd(CMD_REL));
        if (DoLine(50) != 0) {
            QXTRACE(QXTL_WARN, m_nr, "can not set eol align\n");
            // Blanking the name of a refused command makes later set-ups of this channel skip it.
            // Flow and quality control below do the same.
            m_apszCmd[CMD_REL] = "";
        }
    }
    SetLine("AT+%s=0", Cmd(CMD_FAA));
    if (DoLine(50) != 0) QXTRACE(QXTL_WARN, m_nr, "can not constrain to fax\n");
    SetLine("AT+%s=0", Cmd(CMD_BUG));
    if (DoLine(50) != 0) QXTRACE(QXTL_WARN, m_nr, "can not disable hdlc report\n");
    if (*m_apszCmd[CMD_FLO]) {
        SetLine("AT+%s=1", Cmd(CMD_FLO));
        if (DoLine(50) != 0) {
            QXTRACE(QXTL_WARN, m_nr, "can not ensure flow\n");
            m_apszCmd[CMD_FLO] = "";
        }
    }
    if (*m_apszCmd[CMD_FCQ]) {
        SetLine("AT+%s=1", Cmd(CMD_FCQ));
        if (DoLine(50) != 0) {
            QXTRACE(QXTL_WARN, m_nr, "can not enable quality control\n");
            // After a refused 1 the check is explicitly switched off, whatever the answer, before
            // the command is given up.
            SetLine("AT+%s=0", Cmd(CMD_FCQ));
            DoLine(50);
            m_apszCmd[CMD_FCQ] = "";
        }
    }
    return rc = 0;
}

// Sends the pages of the stream one by one: FDT until CONNECT, the stuffed data, then the page
// end. Class 2 closes the data with DLE ETX and says by FET what follows; Class 2.0 says both with
// one DLE code. The end of the last page is sent after the loop.
uint32_t MDChannel::SendFax(tagQXFAXINFO* info, QXPageStream* stream, int, int) {
    uint32_t rc = 0;
    _TT scope("SendFax", m_nr, &rc);
    // A channel without a name for FET takes the Class 2.0 path.
    const bool c20 = *m_apszCmd[CMD_FET] == '\0';
    m_wHangupCode = 65535;
    info->wPages = 0;
    int last = 1;
    tagQXPAGEHEAD head{};
    uint32_t page_bytes = 0;
    uint8_t buffer[4096];
    uint8_t stuffed[8192];
    // An empty stream sets last at once, so neither the loop nor the closing block runs. A failure
    // here skips both as well.
    if ((rc = stream->LastPage(&last, &head)) != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "LastPage() failed: %s\n", ErrObj(rc).GetStr());
        last = 1;
    }
    while (rc == 0 && !last) {
        SetLine("AT+%s", Cmd(CMD_FDT));
        if ((rc = DoLine(&m_bConnect, 600)) != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "DoLine() failed: %s\n", ErrObj(rc).GetStr());
            break;
        }
        ++info->wPages;
        page_bytes = 0;
        for (;;) {
            // Any value other than 65535 means that a hang-up report came in with the replies read
            // so far, and no more data is written.
            if (m_wHangupCode != 65535) {
                rc = QXERR_FAILED;
                break;
            }
            uint32_t n = 0;
            uint32_t r = stream->Read(buffer, sizeof(buffer), &n);
            // QXERR_PS_EOP may come together with the last bytes of the page, so it is no failure
            // here; those bytes are still sent before the loop ends.
            if (r != 0 && r != QXERR_PS_EOP) {
                rc = r;
                QXTRACE(QXTL_ERROR, m_nr, "Read() failed: %s\n", ErrObj(rc).GetStr());
                break;
            }
            AccountSnd(n);
            page_bytes += n;
            // Every DLE in the data is doubled: 41 10 42 goes out as 41 10 10 42. A full block of
            // 4096 such bytes needs 8192, the size of stuffed, so enlarging one buffer means
            // enlarging the other.
            uint32_t k = 0;
            for (uint32_t j = 0; j < n; ++j) {
                stuffed[k++] = buffer[j];
                if (buffer[j] == DLE) stuffed[k++] = DLE;
            }
            if (k && (rc = WriteRaw(stuffed, k)) != 0) {
                QXTRACE(QXTL_ERROR, m_nr, "Write() failed: %s\n", ErrObj(rc).GetStr());
                break;
            }
            if (r == QXERR_PS_EOP) break;
        }
        if (rc != 0) break;
        if (!c20) {
            if (g_md.t) QXTRACE(QXTL_CALL, m_nr, "C-->M: <DLE><ETX>\n");
            // The flag must be cleared before the wait, or an earlier "OK" would pass for the
            // answer to this page.
            m_bOk = 0;
            const uint8_t end[2] = {DLE, ETX};
            WriteRaw(end, 2);
            if ((rc = WaitReply(&m_bOk, kPageEndWait)) != 0) {
                QXTRACE(QXTL_ERROR, m_nr, "WaitForReply() failed: %s\n", ErrObj(rc).GetStr());
                break;
            }
        }
        // Whether another page follows is known only now, and it decides which page end the modem
        // gets. After the last page the loop is left without one.
        if ((rc = stream->LastPage(&last, &head)) != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "LastPage() failed: %s\n", ErrObj(rc).GetStr());
            break;
        }
        if (last) break;
        QXTRACE(QXTL_INFO, m_nr, "Page = %d, total_bytes = %d\n", info->wPages, page_bytes);
        if (!c20) {
            SetLine("AT+%s=0", Cmd(CMD_FET));
            if ((rc = DoLine(150)) != 0) {
                QXTRACE(QXTL_ERROR, m_nr, "DoLine() failed: %s\n", ErrObj(rc).GetStr());
                break;
            }
        } else {
            if (g_md.t) QXTRACE(QXTL_CALL, m_nr, "C-->M: <DLE><MPS>\n");
            const uint8_t mps[2] = {DLE, ','};
            // WriteRaw reads nothing, so a quick answer stays unread until WaitReply; clearing the
            // flags after this write loses no reply.
            WriteRaw(mps, 2);
            // The post-page report comes before the modem's "OK".
            m_bOk = 0;
            m_bError = 0;
            if ((rc = WaitReply(&m_bOk, kPageEndWait)) != 0) {
                QXTRACE(QXTL_ERROR, m_nr, "GetReply() failed: %s\n", ErrObj(rc).GetStr());
                break;
            }
            QXTRACE(QXTL_CALL, m_nr, "FCLASS=2.0 send of page %d ok\n", info->wPages);
        }
    }
    if (rc == 0 && info->wPages > 0) {
        QXTRACE(QXTL_INFO, m_nr, "total Pages = %d, bytes of last page = %d\n", info->wPages,
                page_bytes);
        m_wPpr = 0; // the report of the last page decides below
        const char* env = std::getenv("QX_0x3314");
        if (env != nullptr) {
            // With the variable set, the call is cut on purpose: "5" waits up to 50 units, tenths
            // of a second, for the page end, then ATH follows. Zero or text without a number waits
            // 1. The result of the page end goes to r and is only traced; rc takes that of ATH.
            int secs = std::atoi(env);
            SetLine("AT+%s=2", Cmd(CMD_FET));
            uint32_t r = DoLine(static_cast<uint32_t>(secs > 0 ? secs * 10 : 1));
            if (r != 0) QXTRACE(QXTL_ERROR, m_nr, "DoLine() failed: %s\n", ErrObj(r).GetStr());
            QXTRACE(QXTL_WARN, m_nr, "*** QX_0x3314 set to %d, disconnect now\n", secs);
            SetLine("ATH");
            if ((rc = DoLine(600)) != 0)
                QXTRACE(QXTL_ERROR, m_nr, "DoLine() failed: %s\n", ErrObj(rc).GetStr());
            m_bConnected = 0;
        } else if (!c20) {
            SetLine("AT+%s=2", Cmd(CMD_FET));
            if ((rc = DoLine(600)) != 0)
                QXTRACE(QXTL_ERROR, m_nr, "DoLine() failed: %s\n", ErrObj(rc).GetStr());
        } else {
            if (g_md.t) QXTRACE(QXTL_CALL, m_nr, "C-->M: <DLE><EOP>\n");
            const uint8_t eop[2] = {DLE, '.'};
            WriteRaw(eop, 2);
            m_bOk = 0;
            m_bError = 0;
            if ((rc = WaitReply(&m_bOk, kPageEndWait)) != 0)
                QXTRACE(QXTL_ERROR, m_nr, "GetReply() failed: %s\n", ErrObj(rc).GetStr());
            else
                QXTRACE(QXTL_CALL, m_nr, "FCLASS=2.0 all pages %d send\n", info->wPages);
        }
        // A hang-up with a code after an unconfirmed last page is a failed
        // transmission, not a success.
        if (rc == 0 && m_wPpr != 1 && m_wHangupCode != 0 && m_wHangupCode != 65535)
            rc = QXERR_T30_ERROR;
    }
    // Only a reported code of 0 counts as a regular end. The initial 65535, with no report at all,
    // marks the channel for a new set-up too.
    if (m_wHangupCode != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "Hangup code: %d\n", m_wHangupCode);
        m_bReinit = 1;
    }
    return rc;
}

// Takes page after page: FDR until CONNECT, DC2 to start the data, the data up to DLE ETX, then
// the modem's reports up to "OK". A +FET other than 0 ends the document with a last FDR.
uint32_t MDChannel::ReceiveFax(tagQXFAXINFO* info, QXPageStream* stream, int polling) {
    uint32_t rc = 0;
    _TT scope("ReceiveFax", m_nr, &rc);
    info->wPages = 0;
    // If this side is the one that polls, the far end's poll report does not turn the call round.
    if (m_bRemotePoll && polling) m_bRemotePoll = 0;
    if (m_bRemotePoll) {
        // The far end wants to fetch a document, so nothing is received. The bit order set for
        // reception goes back to 0, the value used for sending, and QXERR_TR_POLLING tells the
        // caller to send instead.
        if (g_md.r != 65535 && g_md.r > 0) {
            SetLine("AT+%s=0", Cmd(CMD_BOR));
            if ((rc = DoLine(50)) != 0) {
                QXTRACE(QXTL_ERROR, m_nr, "can not set bit order\n");
                m_bReinitAtHangup = 1;
                return rc;
            }
        }
        rc = QXERR_TR_POLLING;
        QXTRACE(QXTL_ERROR, m_nr, "ReceiveFax polling: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    for (;;) {
        SetLine("AT+%s", Cmd(CMD_FDR));
        if ((rc = DoLine(&m_bConnect, 600)) != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "can not receive: %s\n", ErrObj(rc).GetStr());
            break;
        }
        if (!m_bConnect) { // "OK" alone: the modem has nothing more to give
            rc = m_wHangupCode != 65535 && m_wHangupCode != 0 ? QXERR_CH_DISCONNECTED : 0;
            break;
        }
        // Page data is binary and may hold the XON and XOFF values, so this flag is off while it
        // is read. The old setting is put back below on failure as well.
        const int xon = m_Mode.bXonXoffSnd;
        if (xon) {
            m_Mode.bXonXoffSnd = 0;
            m_pDevice->SetMode(&m_Mode);
        }
        if (g_md.t) QXTRACE(QXTL_CALL, m_nr, "C-->M: <DC2>\n");
        const uint8_t dc2 = DC2;
        WriteRaw(&dc2, 1);
        uint8_t lastbyte = 0;
        bool restore = false; // the skipping ended on a byte of the page
        // Skips line noise before the page, at most dc bytes; 0 turns this off. Dropped are 00,
        // FF, FC, E0 and the first byte whatever it is. With dc at 10, FF 00 00 35 drops three
        // bytes and stops at 35, which belongs to the page.
        if (g_md.dc != 0) {
            for (uint32_t count = 1;; ++count) {
                if ((rc = GetChar(&lastbyte)) != 0) {
                    QXTRACE(QXTL_ERROR, m_nr, "GetChar() failed: %s\n", ErrObj(rc).GetStr());
                    break;
                }
                if (count >= g_md.dc) {
                    QXTRACE(QXTL_CALL, m_nr, "Garbage: first %d [%x] Bytes deleted\n", count,
                            count);
                    break;
                }
                if (lastbyte == 0x00 || lastbyte == 0xFF) continue;
                if (lastbyte == 0xFC || lastbyte == 0xE0) {
                    QXTRACE(QXTL_CALL, m_nr, "Byte %d [%x] ignored\n", count, lastbyte);
                    continue;
                }
                if (count == 1) {
                    QXTRACE(QXTL_CALL, m_nr, "first byte [%x] ignored\n", lastbyte);
                    continue;
                }
                QXTRACE(QXTL_INFO, m_nr, "Garbage: %d [%x] Bytes deleted [%x]\n", count - 1,
                        count - 1, lastbyte);
                restore = true;
                break;
            }
        }
        bool opened = false;
        bool ended = false;
        // The page is opened when its first byte or DLE code has arrived, so a read that fails
        // before that leaves no empty page in the stream. By then the replies have set m_bFine.
        auto open_page = [&]() -> uint32_t {
            tagQXPAGEHEAD head{};
            head.dwKind = QXPAGE_FAX;
            head.dwFine = m_bFine;
            uint32_t r = stream->NextPage(&head);
            if (r != 0) {
                QXTRACE(QXTL_ERROR, m_nr, "NextPage() failed: %s\n", ErrObj(r).GetStr());
                return r;
            }
            opened = true;
            if (restore) {
                QXTRACE(QXTL_CALL, m_nr, "Garbage: 2 Bytes restored\n");
                // The byte that stopped the skipping is written with one 00 before it, in place of
                // the zeros dropped. It goes straight to the stream, which keeps the order right
                // because block is still empty.
                const uint8_t two[2] = {0x00, lastbyte};
                uint32_t n = 0;
                r = stream->Write(two, 2, &n);
                if (r != 0) QXTRACE(QXTL_ERROR, m_nr, "Write() failed: %s\n", ErrObj(r).GetStr());
            }
            return r;
        };
        uint8_t block[512];
        uint32_t fill = 0;
        // Hands the gathered bytes to the stream, which may take them in parts. A write that takes
        // nothing counts as a failure, since the loop would otherwise never end.
        auto flush = [&]() -> uint32_t {
            uint32_t done = 0;
            while (done < fill) {
                uint32_t n = 0;
                uint32_t r = stream->Write(block + done, fill - done, &n);
                if (r != 0 || n == 0) {
                    r = r ? r : QXERR_FAILED;
                    QXTRACE(QXTL_ERROR, m_nr, "Write() failed: %s\n", ErrObj(r).GetStr());
                    return r;
                }
                done += n;
            }
            fill = 0;
            return 0;
        };
        while (rc == 0 && !ended) {
            if (m_wHangupCode != 65535) {
                rc = QXERR_FAILED;
                break;
            }
            uint8_t c = 0;
            if ((rc = GetChar(&c)) != 0) {
                QXTRACE(QXTL_ERROR, m_nr, "GetChar() failed: %s\n", ErrObj(rc).GetStr());
                break;
            }
            bool data = true;
            // Undoes the stuffing: DLE DLE is one data byte 10, DLE ETX ends the page, and any
            // other pair is dropped. So 41 10 10 42 10 03 gives 41 10 42.
            if (c == DLE) {
                if ((rc = GetChar(&c)) != 0) {
                    QXTRACE(QXTL_ERROR, m_nr, "GetChar() failed: %s\n", ErrObj(rc).GetStr());
                    break;
                }
                if (c == ETX) ended = true;
                data = c == DLE;
            }
            // This stands before the data test so that a page consisting of DLE ETX alone is
            // opened too and FlushPage has a page to close.
            if (!opened && (rc = open_page()) != 0) break;
            if (!data) continue;
            AccountRcv(1);
            block[fill++] = c;
            if (fill == sizeof(block)) rc = flush();
        }
        // The last block is seldom full, so the rest is written here.
        if (rc == 0) rc = flush();
        if (xon) {
            m_Mode.bXonXoffSnd = 1;
            m_pDevice->SetMode(&m_Mode);
        }
        if (rc != 0) break;
        if ((rc = stream->FlushPage()) != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "FlushPage() failed: %s\n", ErrObj(rc).GetStr());
            break;
        }
        ++info->wPages;
        QXTRACE(QXTL_INFO, m_nr, "Page %d received\n", info->wPages);
        // The reports that follow belong to this page; values of the page before would otherwise
        // decide about it.
        m_wPpr = 0;
        m_wFet = 0;
        m_bOk = 0;
        m_bError = 0;
        if ((rc = WaitReply(&m_bOk, 100)) != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "WaitReply() failed: %s\n", ErrObj(rc).GetStr());
            // An "ERROR" after the page is tolerated: the page is already stored and counted, and
            // the loop goes on. A timeout or a failed read ends the reception.
            if (!m_bError) break;
            m_bError = 0;
            QXTRACE(QXTL_INFO, m_nr, "Error on Page %d\n", info->wPages);
            rc = 0;
        }
        // Even code 0 counts as a disconnect here, because a regular end of the call comes only
        // after the last FDR below.
        if (m_wHangupCode != 65535) {
            QXTRACE(QXTL_ERROR, m_nr, "Hangup code: %d\n", m_wHangupCode);
            rc = QXERR_CH_DISCONNECTED;
            break;
        }
        // 0 means that another page follows, and it is also the value when no +FET came; the next
        // FDR then shows whether the modem has more.
        if (m_wFet == 0) continue;
        const char* env = std::getenv("QX_0x3314");
        SetLine("AT+%s", Cmd(CMD_FDR));
        if (env != nullptr) {
            int secs = std::atoi(env);
            // The last FDR has no page to deliver, so its result goes to r and is only traced; the
            // pages received stay a success.
            uint32_t r = DoLine(static_cast<uint32_t>(secs > 0 ? secs * 10 : 1));
            if (r != 0) QXTRACE(QXTL_ERROR, m_nr, "DoLine() failed: %s\n", ErrObj(r).GetStr());
            QXTRACE(QXTL_WARN, m_nr, "*** QX_0x3314 set to %d, disconnect now\n", secs);
            SetLine("ATH");
            if ((r = DoLine(600)) != 0)
                QXTRACE(QXTL_ERROR, m_nr, "DoLine() failed: %s\n", ErrObj(r).GetStr());
        } else {
            uint32_t r = DoLine(50);
            if (r != 0) QXTRACE(QXTL_ERROR, m_nr, "DoLine() failed: %s\n", ErrObj(r).GetStr());
        }
        break;
    }
    // A report of 2 or 4 for the page makes the result a quality error, whatever rc held before.
    if (m_wPpr == 2 || m_wPpr == 4) {
        rc = QXERR_TR_QUALITY;
        QXTRACE(QXTL_ERROR, m_nr, "FaxReceive: %s\n", ErrObj(rc).GetStr());
    }
    if (rc != 0) m_bReinitAtHangup = 1;
    return rc;
}
