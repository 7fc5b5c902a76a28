// Call control of the CAPI channel: screening and offering incoming
// calls, accepting, rejecting, dialling with its result, switching the B
// protocol, polling requests and clearing.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "cachannel.h"
#include "qxtrace.h"

namespace {

// A CAPI number struct of digits; null for an empty text.
const uint8_t* Str2Number(const char* digits, uint8_t* out, int calling) {
    // A null result is what the CAPI calls then receive as the struct, so an unset local number or
    // subaddress reaches them as a null pointer.
    if (digits == nullptr || *digits == 0) return nullptr;
    size_t n = std::strlen(digits);
    if (n > 32) n = 32;
    // Byte 0 is left free for the length, which is known only at the end and does not count
    // itself. For "123" a called number becomes 04 80 31 32 33; with calling set there are two
    // header bytes, so the length is 5.
    unsigned at = 1;
    if (calling) {
        out[at++] = 0x00;
        out[at++] = static_cast<uint8_t>(0x80 | sp_si);
    } else {
        out[at++] = 0x80;
    }
    std::memcpy(out + at, digits, n);
    out[0] = static_cast<uint8_t>(at - 1 + n);
    return out;
}

uint32_t NowSeconds() {
    return static_cast<uint32_t>(std::time(nullptr));
}

} // namespace

// Turns a CAPI number struct into dialable text: the digits after skip header bytes, preceded by a
// prefix chosen from the type of number. The text is left empty when the struct is null or too
// short, so callers can use it in either case.
void CAChannel::GetNumberFromUserData(const uint8_t* number, unsigned skip, char* text,
                                      unsigned size) {
    text[0] = 0;
    // At least two content bytes are needed, because number[1] is read as the type below, and the
    // header to be skipped must lie within the struct.
    if (number == nullptr || number[0] + 1u < 3 || number[0] < skip) return;
    // The zero fill ends the string: the loop stops one short of the array, so the last byte stays
    // 0 whatever length the struct claims.
    char digits[64] = {};
    unsigned n = 0;
    for (unsigned i = 1 + skip; i <= number[0] && n < size - 1 && n < sizeof(digits) - 1; ++i)
        digits[n++] = static_cast<char>(number[i]);
    uint8_t type = number[1];
    QXTRACE(QXTL_INFO, m_nr, "(type of number = 0x%02x)\n", type);
    const char* prefix = nullptr;
    // Prefixes are added only when sp_me is configured. Without it even national and international
    // numbers stay as the network sent them.
    if (sp_me == nullptr || *sp_me == 0) {
        std::snprintf(text, size, "%s", digits);
        return;
    }
    // The upper four bits hold the type. With type byte 0x21, digits 891234 and sp_np unset, case
    // 2 gives 0891234; an unlisted type passes the digits through without a prefix.
    switch (type >> 4) {
    case 0:
        prefix = sp_me;
        QXTRACE(QXTL_INFO, m_nr, "local=%s, raw=%s\n", prefix, digits);
        break;
    case 1:
        prefix = sp_ip ? sp_ip : "00";
        QXTRACE(QXTL_INFO, m_nr, "intprefix=%s, raw=%s\n", prefix, digits);
        break;
    case 2:
        prefix = sp_np ? sp_np : "0";
        QXTRACE(QXTL_INFO, m_nr, "national=%s, raw=%s\n", prefix, digits);
        break;
    default:
        QXTRACE(QXTL_WARN, m_nr, "type of number unknown! (0x%02x)\n", type);
        std::snprintf(text, size, "%s", digits);
        return;
    }
    // The prefix counts against size too, so a number that is too long loses its last digits, not
    // its prefix.
    std::snprintf(text, size, "%s%s", prefix, digits);
}

// ---------------------------------------------------------------- incoming calls

// The screening of an offered call; 1 when it is to be handed out.
int CAChannel::ScreenCall(bool* sms) {
    _TV scope("WaitForCall", m_nr);
    // The first pass works on the CONNECT_IND that WaitForCall has already fetched. Each pass
    // handles the current message, applies the digit filter, checks the number of digits and only
    // then waits for the next message, so overlap digits are judged as they come in.
    for (;;) {
        const uint8_t* m = m_pMsg;
        uint16_t cmd = MsgCmd(m);
        if (cmd == CapiCmd(CAPI_CONNECT, CAPI_IND)) {
            // The response to this indication must carry its message number. It is sent much
            // later, from AcceptCall or RejectCall, when m_pMsg holds something else, so the
            // number is kept here.
            m_wMsgNr = MsgNr(m);
            SetCapiState(D_OVERLAPPED);
            // The called number starts at offset 14, after the 8-byte header, the PLCI and the CIP
            // value. The other elements have no fixed offset: each is found by stepping over the
            // one before, so these lines must keep the order of the message.
            const uint8_t* called = MsgLen(m) >= 14 ? get_struct(m, m + 14) : nullptr;
            const uint8_t* calling = skip_struct(m, called);
            const uint8_t* calledsub = skip_struct(m, calling);
            const uint8_t* callingsub = skip_struct(m, calledsub);
            const uint8_t* bc = skip_struct(m, callingsub);
            const uint8_t* llc = skip_struct(m, bc);
            const uint8_t* hlc = skip_struct(m, llc);
            if (!sp_dblnr) TakeDialInDigits(called, false);
            // Two header bytes precede the digits of a calling number, so a length of 2 or less
            // means that the caller's number was not sent.
            if (calling != nullptr && calling[0] > 2) {
                GetNumberFromUserData(calling, 2, m_remote.szNumber, sizeof(m_remote.szNumber));
                // The comparison sees the number with its prefix already added, so a change to the
                // prefix settings also changes which callers count as an SMS centre.
                if (CheckSMSC(m_remote.szNumber)) {
                    if (g_bCanPSTNSMS && m_bCanSMS) {
                        QXTRACE(QXTL_INFO, m_nr, "SMS central detected\n");
                        *sms = true;
                    } else {
                        SetCapiState(DISCONNECTED);
                        // Reject code 1 ignores the call for this application and leaves it to
                        // other equipment on the line. The same code is used below for filtered
                        // calls and for calls with too few digits.
                        capi2_connect_resp(m_wMsgNr, m_dwPLCI, 1, nullptr, nullptr, nullptr,
                                           nullptr, nullptr);
                        QXTRACE(QXTL_INFO, m_nr, "ignoring sms call.\n");
                        return 0;
                    }
                }
                QXTRACE(QXTL_INFO, m_nr, "c'g party : %s\n", m_remote.szNumber);
            }
            // The first content byte of the subaddress is its type and is dropped. A length of 6
            // therefore copies 5 characters starting at offset 2, and at most 20 are kept.
            if (callingsub != nullptr && callingsub[0] > 1) {
                unsigned n = callingsub[0] - 1u;
                if (n > 20) n = 20;
                std::memcpy(m_remote.szSubAddress, callingsub + 2, n);
                m_remote.szSubAddress[n] = 0;
                QXTRACE(QXTL_CALL, m_nr, "c'g subadr: %s\n", m_remote.szSubAddress);
            }
            const char* names[] = {"BC:", "LLC:", "HLC:"};
            const uint8_t* parts[] = {bc, llc, hlc};
            for (int i = 0; i < 3; ++i) {
                // Later elements are located through earlier ones, so the trace stops at the first
                // one that is absent.
                if (parts[i] == nullptr) break;
                QXTRACE(QXTL_CALL, m_nr, "%s\n", names[i]);
                for (unsigned j = 1; j <= parts[i][0]; ++j)
                    QXTRACE(QXTL_CALL, m_nr, "0x%02x\n", parts[i][j]);
            }
            QXTRACE(QXTL_CALL, m_nr, "CIP=0x%08x\n", MsgLen(m) >= 14 ? rd16(m + 12) : 0);
        } else if (cmd == CapiCmd(CAPI_DISCONNECT, CAPI_IND)) {
            // The caller gave up before the call was offered. The indication still has to be
            // answered, since CAPI holds on to the PLCI until it gets this response.
            capi2_disconnect_resp(MsgNr(m), MsgAddr(m));
            uint16_t reason = MsgLen(m) >= 14 ? rd16(m + 12) : 0;
            QXTRACE(QXTL_INFO, m_nr, "disconnect, reason = %s\n",
                    ErrObj(QXERR_CLASS_HW | reason).GetStr());
            SetCapiState(DISCONNECTED);
            return 0;
        } else {
            uint32_t rc = HandleMessage();
            if (rc != 0) {
                QXTRACE(QXTL_ERROR, m_nr, "HandleMessage() failed: %s\n", ErrObj(rc).GetStr());
                return 0;
            }
        }
        // The called-number filter: position 1 to 9 and the digits that
        // make the call someone else's.  Position 0 names no digit: no filter.
        if (sp_nk != nullptr && std::strlen(sp_nk) >= 2 && std::isdigit(uint8_t(sp_nk[0])) &&
            sp_nk[0] != '0') {
            QXTRACE(QXTL_INFO, m_nr, "nk=%s\n", sp_nk);
            unsigned pos = unsigned(sp_nk[0] - '0');
            // With sp_nk "356" a call is ignored when its third dial-in digit is 5 or 6. While
            // fewer than three digits have arrived d is 0 and the call passes for now; the test is
            // repeated after each further message.
            char d = DigitEvents() >= pos ? DigitAt(pos) : 0;
            // The test for 0 is needed because strchr also finds the terminator, which would make
            // a digit that has not arrived count as a match.
            if (d != 0 && std::strchr(sp_nk + 1, d) != nullptr) {
                SetCapiState(DISCONNECTED);
                capi2_connect_resp(m_wMsgNr, m_dwPLCI, 1, nullptr, nullptr, nullptr, nullptr,
                                   nullptr);
                QXTRACE(QXTL_INFO, m_nr, "ignoring call.\n");
                return 0;
            }
        }
        // Reaching the maximum offers the call at once, without waiting for the inter-digit time
        // to run out.
        if (DigitEvents() >= g_conf.wMaxDigits) return 1;
        // The time starts afresh with every message. With a minimum of 2 and a maximum of 4
        // digits, a caller who stops after two is offered once it runs out, while one who stops
        // after one digit is ignored.
        uint32_t rc = GetCapiMessage(g_conf.dwInterDigitTimeout);
        if (rc == QXERR_TIMEOUT) {
            if (DigitEvents() >= g_conf.wMinDigits) {
                QXTRACE(QXTL_INFO, m_nr, "timeout - Len=%d\n", int(DigitEvents()));
                return 1;
            }
            QXTRACE(QXTL_INFO, m_nr, "timeout - not enough numbers\n");
            SetCapiState(DISCONNECTED);
            capi2_connect_resp(m_wMsgNr, m_dwPLCI, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
            return 0;
        }
        if (rc != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "GetCapiMessage() failed: %s\n", ErrObj(rc).GetStr());
            return 0;
        }
    }
}

// Presents a stored SMS as if a call had come in: first the dial-in digits, then the end of
// dialling, then the SMS event. m_dwSmsIndex must point at a filled entry of m_pSms.
void CAChannel::HandOutSms() {
    // The next stored message comes as a call of its own.
    FlushEventQueue();
    const tagCASMS& sms = m_pSms[m_dwSmsIndex];
    for (const char* d = sms.szCalled; *d; ++d)
        QueueEvent(QXEV_DIGIT, *d);
    QueueEvent(QXEV_COMPLETE, '?');
    // The sender of the message replaces the SMS centre as the remote party, and clearing the
    // whole structure first keeps the centre's other details out of this call.
    m_remote = {};
    std::snprintf(m_remote.szNumber, sizeof(m_remote.szNumber), "%s", sms.szOrigin);
    QueueEvent(QXEV_SMS, '?');
}

// Returns 1 when there is a call to offer, with its events queued and m_remote filled in, and 0
// when there is none, whether because of a time-out, a stop, a stray message or a call that was
// screened out.
int CAChannel::WaitForCall(uint32_t timeout_ms) {
    // A stored message is offered before the CAPI queue is looked at, so no new call is taken up
    // while one is pending.
    if (m_bSmsPending) {
        HandOutSms();
        return 1;
    }
    if (GetCapiMessage(timeout_ms, true) != 0) {
        SetCapiState(DISCONNECTED);
        return 0;
    }
    if (MsgCmd(m_pMsg) != CapiCmd(CAPI_CONNECT, CAPI_IND)) {
        // Only a CONNECT_IND can begin a call. Anything else found here is handled so that it
        // leaves the queue, and the wait ends without a call.
        HandleMessage();
        SetCapiState(DISCONNECTED);
        return 0;
    }
    m_bIncoming = 1;
    m_bCanSMS = g_pSession->CanSMS();
    // A voice line may have to switch to fax in mid-call through ConnectB, which needs
    // g_bCanSelect. Without that ability the line is treated as a fax line.
    m_bVoiceLine = g_bCanSelect && g_pSession->CanVoice();
    m_bVoiceMode = m_bVoiceLine;
    // The queue must be emptied before the screening, which counts the queued digits. Digits left
    // from the last call would distort both the limits and the position filter.
    FlushEventQueue();
    bool sms = false;
    int answer = ScreenCall(&sms);
    if (answer == 1) {
        QueueEvent(QXEV_COMPLETE, '?');
        if (sms) {
            // The centre's call is answered, read and ended in here, before anything is offered.
            // Only the messages it stored are then handed out; if there are none, the call is
            // dropped like one that failed the screening.
            SmsDLL1ReceiveLoop();
            if (m_dwSmsCount > 0) {
                m_dwSmsIndex = 0;
                m_bSmsPending = 1;
                HandOutSms();
                return 1;
            }
            answer = 0;
        }
    }
    if (answer == 1) {
        QXTRACE(QXTL_INFO, m_nr, "incoming call.\n");
        // A line without voice takes nothing but faxes, so the kind of call is known before it is
        // answered.
        if (!m_bVoiceLine) QueueEvent(QXEV_FAX, '?');
        // The alert tells the network that the call is being offered, which gives the application
        // time to decide. It is sent only after the screening, so ignored calls never ring.
        capi2_alert_req(m_dwPLCI, nullptr);
        return 1;
    }
    ResetInfo();
    SetCapiState(DISCONNECTED);
    return 0;
}

// ---------------------------------------------------------------- accept, reject

uint32_t CAChannel::AcceptCall() {
    // The first B protocol follows the kind of line: voice on a voice line, otherwise fax with the
    // fine argument set.
    return AcceptCall(m_bVoiceLine ? BPROTOVOICE() : BPROTOFAX(1));
}

uint32_t CAChannel::AcceptCall(const uint8_t* bproto) {
    uint32_t rc = 0;
    _TT scope("AcceptCall", m_nr, &rc);
    // The SMS centre's call was taken and ended by the receive loop.
    if (m_bSmsPending) return rc;
    uint8_t own[40], ownsub[40];
    capi2_connect_resp(m_wMsgNr, m_dwPLCI, 0, bproto, Str2Number(m_LocalID.szNumber, own, 0),
                       Str2Number(m_LocalID.szSubAddress, ownsub, 0), nullptr, nullptr);
    // The called side only reacts: CONNECT_ACTIVE_IND, CONNECT_B3_IND and CONNECT_B3_ACTIVE_IND
    // are each answered in turn, and the last one ends the loop. The 60 seconds apply to each
    // message, not to the whole setup.
    while (m_CapiState != CONNECTED) {
        if ((rc = GetCapiMessage(60000)) != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "GetCapiMessage() failed: %s\n", ErrObj(rc).GetStr());
            return rc;
        }
        const uint8_t* m = m_pMsg;
        switch (MsgCmd(m)) {
        case CapiCmd(CAPI_CONNECT_ACTIVE, CAPI_IND):
            capi2_connectactive_resp(MsgNr(m), MsgAddr(m));
            SetCapiState(D_CONNECTED);
            break;
        case CapiCmd(CAPI_CONNECT_B3, CAPI_IND):
            // The NCCI is stored because the later responses and the B3 clearing in Hangup are
            // addressed to it.
            m_dwNCCI = MsgAddr(m);
            capi2_connectb3_resp(MsgNr(m), m_dwNCCI, 0, nullptr);
            break;
        case CapiCmd(CAPI_CONNECT_B3_ACTIVE, CAPI_IND):
            capi2_connectb3active_resp(MsgNr(m), m_dwNCCI);
            m_connect = NowSeconds();
            m_tStartMS = OSGetMSTimer();
            // CheckPolling reads the message still held in m_pMsg, so it must run before the next
            // GetCapiMessage.
            CheckPolling();
            m_bConnTime = 1;
            SetCapiState(CONNECTED);
            if (m_bVoiceMode) EnableDTMF();
            break;
        default:
            rc = HandleMessage();
            // A caller who hangs up during the setup is an ordinary outcome and is returned
            // without an error trace.
            if (rc == QXERR_CH_DISCONNECTED) return rc;
            if (rc != 0) {
                QXTRACE(QXTL_ERROR, m_nr, "HandleMessage() failed: %s\n", ErrObj(rc).GetStr());
                return rc;
            }
        }
    }
    return rc;
}

uint32_t CAChannel::RejectCall() {
    uint32_t rc = 0;
    _TT scope("RejectCall", m_nr, &rc);
    // No call is left on the line in this case, so rejecting means moving on from the stored
    // message and sending nothing to CAPI.
    if (m_bSmsPending) {
        SmsNextMessage();
        return rc;
    }
    if (m_CapiState == DISCONNECTED) return rc;
    // Code 3 turns the caller away, unlike the code 1 with which the screening ignores a call. The
    // loop then waits for the DISCONNECT_IND, so that the channel is free again on a successful
    // return.
    capi2_connect_resp(m_wMsgNr, m_dwPLCI, 3, nullptr, nullptr, nullptr, nullptr, nullptr);
    for (;;) {
        if ((rc = GetCapiMessage(60000)) != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "GetCapiMessage() failed: %s\n", ErrObj(rc).GetStr());
            return rc;
        }
        if (MsgCmd(m_pMsg) == CapiCmd(CAPI_DISCONNECT, CAPI_IND)) {
            capi2_disconnect_resp(MsgNr(m_pMsg), MsgAddr(m_pMsg));
            SetCapiState(DISCONNECTED);
            return rc = 0;
        }
        if ((rc = HandleMessage()) != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "HandleMessage() failed: %s\n", ErrObj(rc).GetStr());
            return rc;
        }
    }
}

// ---------------------------------------------------------------- dialling

uint32_t CAChannel::Dial(const char* number, QXCONNREQUEST kind, int polling) {
    uint32_t rc = 0;
    _TT scope("Dial", m_nr, &rc);
    uint16_t cip = sp_cip;
    uint8_t ncpi[10] = {};
    const uint8_t* b3ncpi = nullptr;
    if (polling) {
        if (!g_bCanExtend) {
            QXTRACE(QXTL_INFO, m_nr, "dial: polling not supported\n");
            return rc = QXERR_NOTIMPL;
        }
        ncpi[0] = 9;
        // The options word is 0x0003 with error correction and 0x8003 when sp_ecm is off. Bit
        // 0x0002 asks for polling and is the same bit that CheckPolling looks for on incoming
        // calls.
        wr16(ncpi + 3, 0x0003 | (sp_ecm ? 0 : 0x8000));
        b3ncpi = ncpi;
    }
    // ConnectB reads this flag later: on an outgoing call it is this side that must open the B3
    // connection again after a protocol change.
    m_bIncoming = 0;
    const uint8_t* bproto = nullptr;
    static const uint8_t video_bc[] = {2, 0x88, 0x90};
    const uint8_t* bc = nullptr;
    switch (int(kind)) {
    case QXCR_FAX:
    case QXCR_FAXFINE:
        m_bVoiceMode = 0;
        bproto = BPROTOFAX(kind == QXCR_FAXFINE);
        break;
    case QXCR_VOICE:
    case 6:
        m_bVoiceMode = 1;
        bproto = BPROTOVOICE();
        break;
    case QXCR_VIDEO:
        m_bVoiceMode = 1;
        bproto = BPROTOVOICE();
        cip = 6;
        bc = video_bc;
        break;
    case QXCR_SMS:
        m_bVoiceMode = 0;
        bproto = BPROTOSMS();
        break;
    default:
        QXTRACE(QXTL_ERROR, m_nr, "Dial(): type=%d usupported,\n", int(kind));
        return rc = GetDialResult(QXERR_NOTIMPL);
    }
    char dial[CA_DIAL_MAX + 1];
    // The dial string is checked before ConnectRequest, so a refused number returns with no call
    // to clear.
    if ((rc = DialString(number, kind == QXCR_SMS, dial)) != 0) return rc;
    QXTRACE(QXTL_INFO, m_nr, "dial='%s'(%s), type=%d\n", number ? number : "", dial, int(kind));
    if (kind == QXCR_SMS) QXTRACE(QXTL_INFO, m_nr, "saved number='%s'\n", m_szSmsDest);
    uint8_t called[160], calling[40], callingsub[40];
    rc = ConnectRequest(
        this, cip, Str2Number(dial, called, 0), Str2Number(m_LocalID.szNumber, calling, 1), nullptr,
        Str2Number(m_LocalID.szSubAddress, callingsub, 0), bproto, bc, nullptr, nullptr, nullptr);
    SetCapiState(D_CONNPENDING);
    // The calling side drives the setup: once CONNECT_ACTIVE_IND arrives it requests the B3
    // connection itself. The limit of sp_dto seconds is for each message, so any message that
    // arrives starts it again.
    while (rc == 0 && m_CapiState != CONNECTED) {
        if ((rc = GetCapiMessage(uint32_t(sp_dto) * 1000)) != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "GetCapiMessage() failed: %s\n", ErrObj(rc).GetStr());
            break;
        }
        const uint8_t* m = m_pMsg;
        switch (MsgCmd(m)) {
        case CapiCmd(CAPI_CONNECT, CAPI_CONF): {
            uint16_t info = MsgLen(m) >= 14 ? rd16(m + 12) : 0;
            if (info != 0) {
                QXTRACE(QXTL_INFO, m_nr, "info=%x\n", info);
                if (info == 0x2003) {
                    QXTRACE(QXTL_ERROR, m_nr, "Out of PLCI, check the Hardware!\n");
                    rc = QXERR_CH_HWPROBLEM;
                } else {
                    rc = QXERR_CLASS_HW | info;
                }
                // No call came about.
                SetCapiState(DISCONNECTED);
            }
            break;
        }
        case CapiCmd(CAPI_CONNECT_ACTIVE, CAPI_IND):
            capi2_connectactive_resp(MsgNr(m), MsgAddr(m));
            // b3ncpi is null for a normal call and carries the polling request otherwise. It must
            // go out here, since this is the request that opens the fax connection.
            capi2_connectb3_req(MsgAddr(m), b3ncpi);
            SetCapiState(B_CONNPENDING);
            m_bConnTime = 1;
            m_connect = NowSeconds();
            // The time runs from the D-channel connection, before B3 is up. GetDialResult uses it
            // to judge a call that ends shortly after being answered.
            m_tStartMS = OSGetMSTimer();
            break;
        case CapiCmd(CAPI_CONNECT_B3, CAPI_CONF): {
            m_dwNCCI = MsgAddr(m);
            uint16_t info = MsgLen(m) >= 14 ? rd16(m + 12) : 0;
            if (info != 0) {
                QXTRACE(QXTL_INFO, m_nr, "info=%x\n", info);
                // The error ends the loop but leaves the state at B_CONNPENDING, one of the states
                // in which Hangup still clears the call.
                rc = QXERR_FAILED;
            }
            break;
        }
        case CapiCmd(CAPI_CONNECT_B3, CAPI_IND):
            capi2_connectb3_resp(MsgNr(m), m_dwNCCI, 0, nullptr);
            break;
        case CapiCmd(CAPI_CONNECT_B3_ACTIVE, CAPI_IND):
            capi2_connectb3active_resp(MsgNr(m), m_dwNCCI);
            SetCapiState(CONNECTED);
            if (m_bVoiceMode) EnableDTMF();
            break;
        default:
            if ((rc = HandleMessage()) != 0)
                QXTRACE(QXTL_ERROR, m_nr, "HandleMessage() = %s\n", ErrObj(rc).GetStr());
        }
    }
    // Every failure from the loop goes through GetDialResult, so the caller sees results such as
    // busy or not online where a reason can be mapped.
    return rc = GetDialResult(rc);
}

// The dial string: the brackets go; for an SMS the bracketed destination is
// saved and the centre's number with the digit 0 is dialled in its place
// (88881 to 88884 select the centres smsc1 to smsc4).  A number that does
// not fit is refused before anything is sent.
uint32_t CAChannel::DialString(const char* number, bool sms, char* dial) {
    size_t n = 0, d = 0;
    bool inside = false;
    m_szSmsDest[0] = 0;
    auto put = [&](const char* text) {
        for (; *text; ++text) {
            // Stopping at CA_DIAL_MAX leaves room for the terminator, as the caller's buffer is
            // one byte longer.
            if (n >= CA_DIAL_MAX) {
                QXTRACE(QXTL_ERROR, m_nr, "dial string longer than %u characters\n", CA_DIAL_MAX);
                return false;
            }
            dial[n++] = *text;
        }
        return true;
    };
    for (const char* p = number ? number : ""; *p; ++p) {
        // A new opening bracket discards a destination collected earlier, so the last one is the
        // one saved.
        if (sms && *p == '[') {
            inside = true;
            d = 0;
            m_szSmsDest[0] = 0;
            continue;
        }
        if (sms && inside && *p != ']') {
            if (d >= CA_SMSDEST_MAX) {
                QXTRACE(QXTL_ERROR, m_nr, "SMS destination longer than %u characters\n",
                        CA_SMSDEST_MAX);
                return QXERR_RE_UNASSIGNED;
            }
            m_szSmsDest[d++] = *p;
            m_szSmsDest[d] = 0;
            continue;
        }
        if (sms && *p == ']') {
            inside = false;
            // "[88882]" dials smsc2 followed by 0 and saves "8888" as the destination. "[0171]"
            // dials smsc1 followed by 0 and saves "0171". Characters outside the brackets are
            // dialled as they stand, so an outside-line digit may come first.
            const char* centre = sp_smsc1;
            const char* centres[] = {sp_smsc1, sp_smsc2, sp_smsc3, sp_smsc4};
            if (std::strlen(m_szSmsDest) == 5 && std::strncmp(m_szSmsDest, "8888", 4) == 0 &&
                m_szSmsDest[4] >= '1' && m_szSmsDest[4] <= '4') {
                centre = centres[m_szSmsDest[4] - '1'];
                std::snprintf(m_szSmsDest, sizeof(m_szSmsDest), "8888");
            }
            if (centre == nullptr || *centre == 0) {
                QXTRACE(QXTL_ERROR, m_nr, "no SMS centre number for '%s'\n", m_szSmsDest);
                return QXERR_RE_UNASSIGNED;
            }
            if (!put(centre) || !put("0")) return QXERR_RE_UNASSIGNED;
            continue;
        }
        // Only calls other than SMS get here with a bracket: the bracket goes but the digits
        // inside stay, so "12[34]5" dials 12345.
        if (*p == '[' || *p == ']') continue;
        const char c[2] = {*p, 0};
        if (!put(c)) return QXERR_RE_UNASSIGNED;
    }
    dial[n] = 0;
    return 0;
}

// Only two results are translated: a time-out means that nobody answered, and a disconnection is
// looked up by its reason. Everything else, success included, is returned unchanged.
uint32_t CAChannel::GetDialResult(uint32_t result) {
    uint32_t rc = result;
    _TT scope("GetDialResult", m_nr, &rc);
    if (rc == QXERR_TIMEOUT) return rc = QXERR_RE_NOTONLINE;
    if (rc != QXERR_CH_DISCONNECTED) return rc;
    QXTRACE(QXTL_INFO, m_nr, "m_ReasonB=%s, m_ReasonD=%s\n",
            ErrObj(QXERR_CLASS_HW | m_ReasonB).GetStr(),
            ErrObj(QXERR_CLASS_HW | m_ReasonD).GetStr());
    // In D_CONNECTED the call itself still stands and only its B connection failed, so the B
    // reason tells why. In the other states the D-channel reason counts.
    uint16_t reason = m_CapiState == D_CONNECTED ? m_ReasonB : m_ReasonD;
    switch (reason) {
    case 0:
        QXTRACE(QXTL_INFO, m_nr, "dial = unknown reason, set to busy\n");
        rc = QXERR_RE_BUSY;
        break;
    case 0x3301:
    case 0x3302:
        rc = QXERR_CH_NOTCONNECTED;
        OSMutexEnter(m_mutex);
        // These two reasons point at the line and not at the called party, so the whole channel is
        // marked dead, under the mutex that guards m_state.
        m_state = QXCS_DEAD;
        OSMutexLeave(m_mutex);
        break;
    case 0x3303:
    case 0x3483:
    case 0x3490:
    case 0x3491:
    case 0x3492:
    case 0x349F:
    case 0x34A2:
    case 0x34A9:
    case 0x34AC:
    case 0x34BF:
    case 0x34D8:
    case 0x34DF:
        rc = QXERR_RE_BUSY;
        break;
    case 0x3311: {
        // A start time of 0 counts as zero seconds. A call lost after 4 seconds is reported as
        // busy, one lost after 12 seconds keeps 0x3311 as a hardware-class error.
        uint32_t secs = m_tStartMS ? QXDrvElapsedMS(m_tStartMS) / 1000 : 0;
        if (secs < 10) {
            QXTRACE(QXTL_CALL, m_nr, "0x3311: connection time=%d set to busy\n", int(secs));
            rc = QXERR_RE_BUSY;
        } else {
            rc = QXERR_CLASS_HW | reason;
        }
        break;
    }
    case 0x3481:
    case 0x3496:
    case 0x349C:
        rc = QXERR_RE_UNASSIGNED;
        break;
    case 0x3493:
        rc = QXERR_RE_NOTONLINE;
        break;
    case 0x3495:
    case 0x349D:
        rc = QXERR_RE_REJECTED;
        break;
    default:
        // A reason not listed keeps its value inside the hardware error class, so the caller can
        // still trace the original code.
        rc = QXERR_CLASS_HW | reason;
    }
    QXTRACE(QXTL_INFO, m_nr, "dial = %s\n", ErrObj(rc).GetStr());
    return rc;
}

// ---------------------------------------------------------------- B protocol, polling

uint32_t CAChannel::ConnectB(int fax, int fine) {
    uint32_t rc = 0;
    _TT scope("ConnectB", m_nr, &rc);
    // Nothing is done when the channel is already in the wanted mode. A fax connection therefore
    // keeps the resolution it was set up with, whatever fine says.
    if ((m_bVoiceMode && !fax) || (!m_bVoiceMode && fax)) return rc;
    if (!g_bCanSelect) {
        QXTRACE(QXTL_ERROR, m_nr, "CAPI2_SELECTBCONF not supported!\n");
        return rc = QXERR_NOTIMPL;
    }
    const uint8_t* bproto = fax ? BPROTOFAX(fine) : BPROTOVOICE();
    // The mode must change before the new connection comes up: CheckPolling tests it when B3
    // becomes active, and the dispatcher thread reads it for incoming voice data.
    m_bVoiceMode = !fax;
    if ((rc = WaitB3Down()) != 0) return rc;
    capi2_selectb_req(m_dwPLCI, bproto);
    // WaitB3Down has left the state at D_CONNECTED, which is what makes this loop run until the
    // new B3 connection is active.
    while (m_CapiState != CONNECTED) {
        if ((rc = GetCapiMessage(60000)) != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "GetCapiMessage() failed: %s\n", ErrObj(rc).GetStr());
            return rc;
        }
        const uint8_t* m = m_pMsg;
        switch (MsgCmd(m)) {
        case CapiCmd(CAPI_SELECT_B_PROTOCOL, CAPI_CONF): {
            uint16_t info = MsgLen(m) >= 14 ? rd16(m + 12) : 0;
            if (info != 0) {
                rc = QXERR_CLASS_HW | info;
                QXTRACE(QXTL_ERROR, m_nr, "info = %s\n", ErrObj(rc).GetStr());
                return rc;
            }
            // Only the side that placed the call requests B3 again, and only once the protocol
            // change is confirmed. On an incoming call the loop waits for CONNECT_B3_IND from the
            // other end.
            if (!m_bIncoming) capi2_connectb3_req(m_dwPLCI, nullptr);
            break;
        }
        case CapiCmd(CAPI_CONNECT_B3, CAPI_CONF):
            m_dwNCCI = MsgAddr(m);
            break;
        case CapiCmd(CAPI_CONNECT_B3, CAPI_IND):
            m_dwNCCI = MsgAddr(m);
            capi2_connectb3_resp(MsgNr(m), m_dwNCCI, 0, nullptr);
            break;
        case CapiCmd(CAPI_CONNECT_B3_ACTIVE, CAPI_IND):
        case CapiCmd(CAPI_CONNECT_B3_T90_ACTIVE, CAPI_IND):
            m_dwNCCI = MsgAddr(m);
            if (MsgCmd(m) == CapiCmd(CAPI_CONNECT_B3_ACTIVE, CAPI_IND))
                capi2_connectb3active_resp(MsgNr(m), m_dwNCCI);
            else
                capi2_connectb3t90active_resp(MsgNr(m), m_dwNCCI);
            if (m_bIncoming) CheckPolling();
            SetCapiState(CONNECTED);
            break;
        case CapiCmd(CAPI_DISCONNECT_B3, CAPI_IND):
            capi2_disconnectb3_resp(MsgNr(m), MsgAddr(m));
            BridgeDisconnected();
            m_ReasonB = MsgLen(m) >= 14 ? rd16(m + 12) : 0;
            // A B3 connection that fails here does not end the loop while the call itself stands;
            // the wait goes on for another attempt, a disconnection or the time-out.
            SetCapiState(D_CONNECTED);
            break;
        default:
            if ((rc = HandleMessage()) != 0) {
                QXTRACE(QXTL_ERROR, m_nr, "HandleMessage() failed: %s\n", ErrObj(rc).GetStr());
                return rc;
            }
        }
    }
    if (m_bVoiceMode) EnableDTMF();
    return rc;
}

// Clears the B3 connection before the B protocol changes.
uint32_t CAChannel::WaitB3Down() {
    capi2_disconnectb3_req(m_dwNCCI, nullptr);
    for (;;) {
        uint32_t rc = GetCapiMessage(60000);
        if (rc != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "GetCapiMessage() failed: %s\n", ErrObj(rc).GetStr());
            return rc;
        }
        const uint8_t* m = m_pMsg;
        if (MsgCmd(m) == CapiCmd(CAPI_DISCONNECT_B3, CAPI_IND)) {
            capi2_disconnectb3_resp(MsgNr(m), MsgAddr(m));
            BridgeDisconnected();
            SetCapiState(D_CONNECTED);
            return 0;
        }
        if ((rc = HandleMessage()) != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "HandleMessage() failed: %s\n", ErrObj(rc).GetStr());
            return rc;
        }
    }
}

int CAChannel::CheckPolling() {
    _TV scope("CheckPolling", m_nr);
    int poll = 0;
    const uint8_t* m = m_pMsg;
    if (!m_bVoiceMode && g_bCanExtend && MsgLen(m) >= 13) {
        // The NCPI of CONNECT_B3_ACTIVE_IND follows the header and the NCCI, at offset 12. The
        // options word occupies its bytes 3 and 4, hence the minimum length of 4.
        const uint8_t* ncpi = get_struct(m, m + 12);
        if (ncpi != nullptr && ncpi[0] >= 4 && (rd16(ncpi + 3) & 0x0002)) {
            QXTRACE(QXTL_INFO, m_nr, "poll request detected.\n");
            poll = 1;
        }
    }
    // The result is stored even when it is 0, so a polling request from an earlier connection does
    // not linger.
    m_bPollRequest = poll;
    return poll;
}

// ---------------------------------------------------------------- clearing

uint32_t CAChannel::Hangup() {
    uint32_t rc = 0;
    _TT scope("Hangup", m_nr, &rc);
    if (m_CapiState == CONNECTED) {
        capi2_disconnectb3_req(m_dwNCCI, nullptr);
        // Confirmation and indication may come in either order, and both are awaited so that
        // neither is left in the queue for the next step.
        bool conf = false, ind = false;
        while (!(conf && ind)) {
            if ((rc = GetCapiMessage(60000)) != 0) {
                QXTRACE(QXTL_ERROR, m_nr, "GetCapiMessage() failed: %s\n", ErrObj(rc).GetStr());
                return rc;
            }
            const uint8_t* m = m_pMsg;
            uint16_t cmd = MsgCmd(m);
            if (cmd == CapiCmd(CAPI_DISCONNECT_B3, CAPI_CONF)) {
                QXTRACE(QXTL_CALL, m_nr, "info = %lx\n",
                        static_cast<unsigned long>(MsgLen(m) >= 14 ? rd16(m + 12) : 0));
                SetCapiState(D_CONNECTED);
                conf = true;
                // A refused B3 clearing brings no indication.
                if (MsgLen(m) >= 14 && rd16(m + 12) != 0) ind = true;
            } else if (cmd == CapiCmd(CAPI_DISCONNECT_B3, CAPI_IND)) {
                QXTRACE(QXTL_CALL, m_nr, "reason_b3 = %lx\n",
                        static_cast<unsigned long>(MsgLen(m) >= 14 ? rd16(m + 12) : 0));
                capi2_disconnectb3_resp(MsgNr(m), MsgAddr(m));
                BridgeDisconnected();
                SetCapiState(D_CONNECTED);
                ind = true;
            } else if ((rc = HandleMessage()) != 0) {
                QXTRACE(QXTL_ERROR, m_nr, "HandleMessage() failed: %s\n", ErrObj(rc).GetStr());
                // If the other side cleared the whole call in the meantime, the goal is reached.
                // The error is dropped by the reset of rc after the loop.
                if (m_CapiState == DISCONNECTED) break;
                return rc;
            }
        }
        rc = 0;
    }
    // A call whose B3 connection is still being set up (a dial that timed
    // out after CONNECT_ACTIVE_IND) is cleared as well: it is up and charging.
    if (m_CapiState == D_CONNECTED || m_CapiState == D_CONNPENDING || m_CapiState == B_CONNPENDING)
        WaitDisconnect();
    // The flag is set only once a connection has begun and is cleared here, so a second Hangup
    // does not overwrite the end time.
    if (m_bConnTime) {
        m_bConnTime = 0;
        m_disconnect = NowSeconds();
    }
    SetCapiState(DISCONNECTED);
    return rc;
}

// Clears the D-channel connection as far as possible. It reports no failure: on a time-out it
// simply returns, and Hangup sets the channel to DISCONNECTED all the same.
void CAChannel::WaitDisconnect() {
    bool sent = false;
    // The PLCI is still unset when a dial is given up before its CONNECT_CONF. The request is then
    // sent from the loop, as soon as that message brings the address.
    if (m_dwPLCI != 0xFFFFFFFF) {
        capi2_disconnect_req(m_dwPLCI, nullptr);
        sent = true;
    }
    bool conf = false, ind = false;
    while (!(conf && ind)) {
        uint32_t w = GetCapiMessage(5000);
        if (w != 0) {
            QXTRACE(QXTL_INFO, m_nr, "TIMEOUT waiting for disconnect!!\n");
            return;
        }
        const uint8_t* m = m_pMsg;
        uint16_t cmd = MsgCmd(m);
        if (cmd == CapiCmd(CAPI_CONNECT, CAPI_CONF) && !sent) {
            // The PLCI of a dial still pending arrives only now.
            if (MsgLen(m) >= 14 && rd16(m + 12) != 0) return;
            capi2_disconnect_req(MsgAddr(m), nullptr);
            sent = true;
        } else if (cmd == CapiCmd(CAPI_DISCONNECT, CAPI_CONF)) {
            conf = true;
            // A refused request brings no indication, so waiting on would only run into the
            // time-out.
            if (MsgLen(m) >= 14 && rd16(m + 12) != 0) return;
        } else if (cmd == CapiCmd(CAPI_DISCONNECT, CAPI_IND)) {
            capi2_disconnect_resp(MsgNr(m), MsgAddr(m));
            // The first reason recorded is kept, because it explains why the call failed; the one
            // that arrives now merely follows from our own request.
            if (m_ReasonD == 0 && MsgLen(m) >= 14) m_ReasonD = rd16(m + 12);
            ind = true;
        } else {
            // The result is ignored on purpose: late messages of other kinds are worked off, but
            // only the two disconnect messages decide when the wait is over.
            HandleMessage();
        }
    }
}
