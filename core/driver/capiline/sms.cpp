// SMS in the fixed network: a modem call to or from an SMS centre carrying
// the data link of Protocol 1 (DLL1 frames) and GSM 03.40 SMS-SUBMIT and
// SMS-DELIVER messages in the 7-bit default alphabet.  Received messages are
// stored and handed out one by one as calls of their own.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cachannel.h"
#include "qxtrace.h"
#include "smstab.h"

namespace {

// Carries short messages over a modem connection as checksummed DLL1 frames, in both directions.
// SendSMS reads the text from the stream, and SmsDLL1Send waits for the centre's EST, sends one
// DATA frame built by SmsEncode and waits for the answer. SmsDLL1ReceiveLoop accepts a call, sends
// EST itself and stores each DATA frame through SmsDecode in the array m_pSms. ReceiveSMS later
// hands out one stored message per call, and SmsNextMessage frees the array after the last. Both
// directions get their frames from SmsNextFrame, which answers damaged ones on its own.
enum : uint8_t {
    DLL1_SMS_DATA = 0x11,
    DLL1_SMS_ERROR = 0x12,
    DLL1_SMS_EST = 0x13,
    DLL1_SMS_REL = 0x14,
    DLL1_SMS_ACK = 0x15,
    DLL1_SMS_NACK = 0x16,
};
// Sent in the length byte of an ERROR frame, which has no payload.
enum : uint8_t { DLL1_ERR_CHECKSUM = 1, DLL1_ERR_TYPE = 3, DLL1_ERR_EXTENSION = 4 };

// Counted in septets: 160 * 7 / 8 = 140 bytes once packed.
constexpr unsigned kMaxText = 160;

// Leading zeros go on both sides; the number must begin with the whole
// remaining centre number, and an empty centre never matches.
int MatchStr(const char* centre, const char* number) {
    if (centre == nullptr || number == nullptr) return 0;
    while (*centre == '0')
        ++centre;
    while (*number == '0')
        ++number;
    if (*centre == 0) return 0;
    // A prefix match: centre "0123" and number "001234" compare as "123" and "1234" and match, so
    // extra digits after the centre's number are accepted. A number shorter than the centre fails.
    return std::strncmp(number, centre, std::strlen(centre)) == 0;
}

// The two's complement of the byte sum; an ERROR frame sums its type alone.
uint8_t SmsCheckSum(const uint8_t* frame, unsigned length) {
    // An EST frame 93 00 sums to 0x93 and gets the checksum 0x6D, as both add up to 0x100. Only
    // the low byte of the sum counts.
    unsigned sum = 0;
    for (unsigned i = 0; i < length; ++i)
        sum += frame[i];
    return static_cast<uint8_t>(-sum);
}

// Septets least significant bit first; the last byte is written when it
// holds any bit.  Returns the bytes written.
unsigned sms_encode_body(const char* text, uint8_t* out) {
    // Septets 0x41 and 0x42 collect as 0x2141 and leave as the bytes 41 21. Eight septets fill
    // exactly seven bytes, so then no partial byte follows.
    uint32_t bits = 0;
    int count = 0;
    unsigned n = 0;
    for (const char* p = text; *p; ++p) {
        bits |= uint32_t(iso2gsm[static_cast<uint8_t>(*p)] & 0x7F) << count;
        count += 7;
        // At most 7 bits are left over from the previous character, so 14 is the highest count
        // here and one byte at most is written per character.
        while (count >= 8) {
            out[n++] = static_cast<uint8_t>(bits);
            bits >>= 8;
            count -= 8;
        }
    }
    if (count > 0) out[n++] = static_cast<uint8_t>(bits);
    return n;
}

// chars septets from data (which holds at least the bytes they need).
void sms_decode_body(const uint8_t* data, unsigned chars, char* text) {
    uint32_t bits = 0;
    int count = 0;
    unsigned pos = 0;
    for (unsigned i = 0; i < chars; ++i) {
        // A byte is fetched only when fewer than 7 bits remain. After seven septets from seven
        // bytes, 7 bits are left and the eighth septet needs no fetch, which keeps the read within
        // the bytes the caller has checked.
        if (count < 7) {
            bits |= uint32_t(data[pos++]) << count;
            count += 8;
        }
        text[i] = static_cast<char>(gsm2iso[bits & 0x7F]);
        bits >>= 7;
        count -= 7;
    }
    // The caller's buffer needs room for chars + 1 characters.
    text[chars] = 0;
}

} // namespace

const uint8_t* CAChannel::BPROTOSMS() {
    // Modem with full negotiation, error correction and compression; B1:
    // adaptive rate, 8 data bits, no parity, no stop-bit option, speed
    // negotiation; B2: no V.42, V.42 bis or MNP.
    // clang-format off
    static const uint8_t sms[] = {
        36,                                   // length
        7, 0, 7, 0, 7, 0,                     // B1, B2, B3
        25, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x40,
            12, 0x00, 0x40, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0, 0,
        2, 0x03, 0x00,                        // B2 configuration
        0,                                    // B3 configuration
    };
    // clang-format on
    static_assert(sizeof(sms) == 37);
    // Copied into the same buffer that BPROTOFAX fills, so building either structure overwrites
    // the other.
    std::memcpy(m_BProto, sms, sizeof(sms));
    return m_BProto;
}

int CAChannel::CheckSMSC(const char* number) {
    if (!g_bCanPSTNSMS || number == nullptr) return 0;
    // The network presents the two default centres under numbers of its own.
    if (std::strcmp(number, kSmsc1Network) == 0 || std::strcmp(number, kSmsc2Network) == 0) {
        const char* as = std::strcmp(number, kSmsc1Network) == 0 ? sp_smsc1 : sp_smsc2;
        QXTRACE(QXTL_INFO, m_nr, "network number %s assumed as %s\n", number, as);
        // Replaced before the comparison below, which works on the configured numbers. If that
        // configured centre is empty, the number becomes empty too and matches nothing.
        number = as;
    }
    for (const char* centre : {sp_smsc1, sp_smsc2, sp_smsc3, sp_smsc4})
        if (MatchStr(centre, number)) return 1;
    return 0;
}

// ---------------------------------------------------------------- frames

void CAChannel::SmsDLL1DbgMsg(const char* prefix, const uint8_t* frame, unsigned length) {
    std::string line = prefix;
    char hex[8];
    for (unsigned i = 0; i < length; ++i) {
        std::snprintf(hex, sizeof(hex), "%02x ", frame[i]);
        line += hex;
    }
    // The size the frame claims, not the number of bytes dumped: 3 for an ERROR frame, otherwise
    // the length byte plus type, length and checksum. A length byte of 2 gives 5, so a truncated
    // frame shows up as a difference between dump and number.
    unsigned size = length < 2 ? length : (frame[0] & 0x7F) == DLL1_SMS_ERROR ? 3 : frame[1] + 3u;
    QXTRACE(QXTL_CALL, m_nr, "%s(%u)\n", line.c_str(), size);
}

uint32_t CAChannel::SmsDLL1PutMsg(uint8_t type, const uint8_t* payload, uint8_t length,
                                  int extended) {
    // A few frame buffers in turn: each frame stays as sent until its confirmation.
    static_assert(sizeof(m_SmsOut) >= 4 * 258);
    // A slot holds the largest frame, 2 + 255 + 1 = 258 bytes. The fifth frame reuses the first
    // slot, so no more than four may be unconfirmed at a time.
    uint8_t* f = m_SmsOut + (m_wSmsOut++ % 4) * 258;
    unsigned n = 0;
    // A set top bit marks a frame that is not extended, so EST 0x13 goes out as 0x93.
    // SmsParseFrame reads the bit the same way round.
    f[n++] = static_cast<uint8_t>(extended ? type : type | 0x80);
    f[n++] = length;
    if (type == DLL1_SMS_ERROR) {
        // Here the length byte is the error code, and the checksum leaves it out: a checksum error
        // goes out as 92 01 6E.
        f[n++] = SmsCheckSum(f, 1);
    } else {
        if (length) std::memcpy(f + n, payload, length);
        n += length;
        f[n] = SmsCheckSum(f, n);
        ++n;
    }
    SmsDLL1DbgMsg("out:", f, n);
    return capi2_datab3_req(m_dwNCCI, f, static_cast<uint16_t>(n), 0, 0);
}

uint32_t CAChannel::SmsDLL1GetMsg(uint8_t* type, uint8_t* payload, uint8_t* length, int* extended) {
    for (;;) {
        uint32_t rc = GetCapiMessage(5000);
        if (rc != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "GetMessage() failed: %s\n", ErrObj(rc).GetStr());
            return rc;
        }
        const uint8_t* m = m_pMsg;
        // Other CAPI messages may come between the frames. HandleMessage takes them and the wait
        // starts again, while a disconnection or an error ends it.
        if (MsgCmd(m) != CapiCmd(CAPI_DATA_B3, CAPI_IND)) {
            rc = HandleMessage();
            if (rc == 0) continue;
            if (rc != QXERR_CH_DISCONNECTED)
                QXTRACE(QXTL_ERROR, m_nr, "HandleMessage() failed: %s\n", ErrObj(rc).GetStr());
            return rc;
        }
        unsigned have = rd16(m + 16);
        const uint8_t* data = have ? DataB3Ptr(m) : nullptr;
        if (data == nullptr) have = 0;
        SmsDLL1DbgMsg("in :", data, have);
        capi2_datab3_resp(MsgNr(m), m_dwNCCI, rd16(m + 18));
        tagDLL1FRAME f{};
        // On a wrong checksum the output arguments stay untouched, so a caller must not look at
        // the type then.
        if ((rc = SmsParseFrame(data, have, &f)) != 0) return rc;
        *type = f.type;
        *extended = f.extended;
        *length = f.length;
        // In an ERROR frame the length is a code and not a size, so nothing is copied. For the
        // other types payload must have room for 255 bytes.
        if (f.type != DLL1_SMS_ERROR && f.length) std::memcpy(payload, f.payload, f.length);
        return 0;
    }
}

uint32_t SmsParseFrame(const uint8_t* data, unsigned have, tagDLL1FRAME* frame) {
    // Nothing is read past the data received: a frame shorter than its own
    // length byte says counts as a wrong checksum.
    if (data == nullptr || have < 3) return QXERR_SMS_CHECKSUM;
    frame->type = data[0] & 0x7F;
    frame->extended = (data[0] & 0x80) == 0;
    frame->length = data[1];
    frame->payload = data + 2;
    // Tested before the length check, since an error code such as 4 would otherwise be taken for
    // four payload bytes that never come.
    if (frame->type == DLL1_SMS_ERROR)
        return data[2] == SmsCheckSum(data, 1) ? 0 : QXERR_SMS_CHECKSUM;
    const unsigned len = data[1];
    // With 5 bytes received and a length byte of 3, 6 are needed and the frame is rejected. Bytes
    // beyond the checksum are ignored.
    if (len + 3u > have) return QXERR_SMS_CHECKSUM;
    return data[2 + len] == SmsCheckSum(data, 2 + len) ? 0 : QXERR_SMS_CHECKSUM;
}

// The next frame that needs an answer of the caller: a wrong checksum is
// answered with ERROR 1, and with refuse_extended an extended frame with
// ERROR 4, and the wait goes on.  Errors come back untraced.
uint32_t CAChannel::SmsNextFrame(uint8_t* type, uint8_t* payload, uint8_t* length,
                                 bool refuse_extended) {
    for (;;) {
        int ext = 0;
        uint32_t r = SmsDLL1GetMsg(type, payload, length, &ext);
        if (r == QXERR_SMS_CHECKSUM) {
            SmsDLL1PutMsg(DLL1_SMS_ERROR, nullptr, DLL1_ERR_CHECKSUM, 0);
            QXTRACE(QXTL_ERROR, m_nr, "bad checksum.\n");
            continue;
        }
        // Without refuse_extended the frame goes to the caller, as in SmsDLL1Send while it waits
        // for EST and looks at the type alone.
        if (r == 0 && ext && refuse_extended) {
            SmsDLL1PutMsg(DLL1_SMS_ERROR, nullptr, DLL1_ERR_EXTENSION, 0);
            QXTRACE(QXTL_WARN, m_nr, "extended messages not supported.\n");
            continue;
        }
        return r;
    }
}

// ---------------------------------------------------------------- messages

uint32_t CAChannel::SmsEncode(const char* text, uint8_t* out, unsigned* length) {
    const char* dest = m_szSmsDest;
    size_t digits = std::strlen(dest);
    // Only plain digits can be packed into semi-octets, so a leading plus sign or a blank is
    // refused here, as is an empty number.
    if (digits == 0 || digits > 20 || std::strspn(dest, "0123456789") != digits) {
        QXTRACE(QXTL_ERROR, m_nr, "destination '%s' is no number\n", dest);
        return QXERR_FAILED;
    }
    unsigned n = 0;
    out[n++] = 0x01; // SMS-SUBMIT, no validity period
    out[n++] = 0x00; // message reference
    out[n++] = static_cast<uint8_t>(digits);
    out[n++] = 0x81;
    // Two digits share a byte with the first in the low half, and an odd count is filled up with
    // F: "12345" becomes 21 43 F5.
    for (size_t i = 0; i < digits; i += 2) {
        uint8_t hi = i + 1 < digits ? uint8_t(dest[i + 1] - '0') : 0x0F;
        out[n++] = static_cast<uint8_t>(hi << 4 | (dest[i] - '0'));
    }
    out[n++] = 0x00; // protocol identifier
    out[n++] = 0xF1; // class 1, default alphabet
    // The length counts characters, not packed bytes. At the limits of 20 digits and 160
    // characters the message takes 4 + 10 + 3 + 140 = 157 bytes, which fits both the caller's
    // buffer and the frame's length byte.
    out[n++] = static_cast<uint8_t>(std::strlen(text));
    n += sms_encode_body(text, out + n);
    *length = n;
    return 0;
}

// Walks through the payload with pos and checks each length against the end before the bytes
// behind it are read. The entry may be partly filled when this fails, so it counts only after a
// return of 0.
uint32_t SmsParseDeliver(const uint8_t* payload, unsigned length, tagCASMS* e, uint16_t nr) {
    // First octet, address length and type, the semi-octets.
    if (length < 3) {
        QXTRACE(QXTL_ERROR, nr, "SMS-DELIVER of %u bytes not stored\n", length);
        return QXERR_FAILED;
    }
    const unsigned digits = payload[1];
    // The address length counts digits, two to a byte and rounded up: 11 digits take 6 bytes, so
    // the next field starts at 3 + 6 = 9.
    unsigned pos = 3 + (digits + 1) / 2;
    if (pos > length) {
        QXTRACE(QXTL_ERROR, nr, "originating address reaches past the frame, not stored\n");
        return QXERR_FAILED;
    }
    if (digits > 20) QXTRACE(QXTL_WARN, nr, "originating address of %u digits cut to 20\n", digits);
    unsigned n = 0;
    // Takes the low half first, the order in which SmsEncode packs: byte 0x21 gives '1' and then
    // '2'. Digits after the twentieth are dropped, but pos has already skipped the whole address.
    for (unsigned i = 0; i < digits && n < 20; ++i) {
        uint8_t b = payload[3 + i / 2];
        uint8_t v = (i % 2) ? b >> 4 : b & 0x0F;
        if ((i % 2) && v >= 10) continue;
        e->szOrigin[n++] = static_cast<char>('0' + v);
    }
    e->szOrigin[n] = 0;
    pos += 2 + 7; // protocol identifier, coding scheme, centre time stamp
    // At least one more byte must follow, the user data length read next.
    if (pos >= length) {
        QXTRACE(QXTL_ERROR, nr, "SMS-DELIVER without user data, not stored\n");
        return QXERR_FAILED;
    }
    const unsigned chars = payload[pos++];
    if (chars > kMaxText) {
        QXTRACE(QXTL_ERROR, nr, "user data of %u characters, not stored\n", chars);
        return QXERR_FAILED;
    }
    // Septets rounded up to bytes: 5 characters need 5 bytes, 160 need 140. This check is what
    // allows sms_decode_body to read without one of its own.
    if (pos + (chars * 7 + 7) / 8 > length) {
        QXTRACE(QXTL_ERROR, nr, "user data reaches past the frame, not stored\n");
        return QXERR_FAILED;
    }
    sms_decode_body(payload + pos, chars, e->szText);
    return 0;
}

uint32_t CAChannel::SmsDecode(const char* called, const uint8_t* payload, unsigned length) {
    // Parsed into a local entry first, so a message that fails leaves the stored ones and their
    // count alone.
    tagCASMS e{};
    std::snprintf(e.szCalled, sizeof(e.szCalled), "%s", called);
    uint32_t rc = SmsParseDeliver(payload, length, &e, m_nr);
    if (rc != 0) return rc;
    // Kept apart from m_pSms until it is known to be good, because a failed realloc leaves the old
    // array valid. A successful one may move the array, so pointers into it do not survive this
    // call.
    auto* grown =
        static_cast<tagCASMS*>(std::realloc(m_pSms, (m_dwSmsCount + 1) * sizeof(tagCASMS)));
    if (grown == nullptr) {
        rc = QXSysError(errno ? errno : ENOMEM);
        QXTRACE(QXTL_ERROR, m_nr, "realloc() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    m_pSms = grown;
    m_pSms[m_dwSmsCount++] = e;
    QXTRACE(QXTL_INFO, m_nr, "sms from %s stored (%u)\n", e.szOrigin, m_dwSmsCount);
    return 0;
}

// Moves on to the next stored message. With three stored, the first two calls only advance the
// index; the third clears the pending flag, resets both counters and frees the array.
void CAChannel::SmsNextMessage() {
    if (++m_dwSmsIndex < m_dwSmsCount) return;
    m_bSmsPending = 0;
    m_dwSmsCount = m_dwSmsIndex = 0;
    std::free(m_pSms);
    m_pSms = nullptr;
}

// ---------------------------------------------------------------- sending

uint32_t CAChannel::SmsReadText(QXPageStream* stream, char* text) {
    tagQXPAGEHEAD head{};
    int last = 0;
    uint32_t rc = stream->LastPage(&last, &head);
    if (rc != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "LastPage() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    unsigned n = 0, pos = 0;
    bool replaced = false; // text[n-1] is a blank put in for a control character
    uint8_t ahead = 0;
    while (!last) {
        uint8_t c = 0;
        uint32_t got = 0;
        rc = stream->Read(&c, 1, &got);
        // The end of a page adds nothing to the text, so several pages are joined without a
        // separator.
        if (rc == QXERR_PS_EOP || (rc == 0 && got == 0)) {
            if ((rc = stream->LastPage(&last, &head)) != 0) {
                QXTRACE(QXTL_ERROR, m_nr, "LastPage() failed: %s\n", ErrObj(rc).GetStr());
                return rc;
            }
            continue;
        }
        if (rc != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "Read() failed: %s\n", ErrObj(rc).GetStr());
            return rc;
        }
        ++pos;
        if (c >= 0x20) {
            // A printable character beyond the limit fails the whole message; the text is not cut.
            if (n >= kMaxText) {
                QXTRACE(QXTL_ERROR, m_nr, "Message too long.\n");
                return QXERR_SMS_TOOLONG;
            }
            text[n++] = static_cast<char>(c);
            replaced = false;
        } else if (n >= kMaxText) {
            // At the limit control characters are dropped without an error, so 160 characters
            // followed by a line feed still pass.
            QXTRACE(QXTL_CALL, m_nr, "char <%d> ignored, pos=%d\n", c, pos);
        } else if (c == '\r') {
            QXTRACE(QXTL_CALL, m_nr, "char <CR> ignored, pos=%d\n", pos);
        } else if (c == '\n') {
            // The line feed takes the place of a blank written just before it: 'A', 0x01, LF gives
            // "A\n". A carriage return leaves the flag alone, so one in between changes nothing.
            if (replaced) {
                text[n - 1] = '\n';
                QXTRACE(QXTL_CALL, m_nr, "char <LF>, pos=%d, ahead char <%d>\n", pos, ahead);
            } else {
                text[n++] = '\n';
                QXTRACE(QXTL_CALL, m_nr, "char <LF> at pos=%d\n", pos);
            }
            replaced = false;
        } else if (replaced) {
            QXTRACE(QXTL_CALL, m_nr, "char <%d> ignored, pos=%d\n", c, pos);
        } else {
            // A run of control characters leaves a single blank: 'A', 0x01, 0x02, 'B' gives "A B".
            text[n++] = ' ';
            replaced = true;
            ahead = c;
            QXTRACE(QXTL_CALL, m_nr, "char <%d> replaced by ' ', pos=%d\n", c, pos);
        }
    }
    text[n] = 0;
    return 0;
}

uint32_t CAChannel::SendSMS(QXPageStream* stream) {
    uint32_t rc = 0;
    _TT scope("SendSMS", m_nr, &rc);
    char text[kMaxText + 1];
    // The text is read in full before the first frame is awaited, so an oversized message fails
    // without anything being sent.
    if ((rc = SmsReadText(stream, text)) != 0) return rc;
    if ((rc = SmsDLL1Send(text)) != 0)
        QXTRACE(QXTL_ERROR, m_nr, "SmsDLL1Send() failed: %s\n", ErrObj(rc).GetStr());
    return rc;
}

uint32_t CAChannel::SmsDLL1Send(const char* text) {
    uint32_t rc = QXERR_SMS_TRANSMISSION; // until the centre acknowledges
    _TT scope("SmsDLL1Send", m_nr, &rc);
    uint8_t type = 0, length = 0, payload[256];
    for (;;) {
        uint32_t r = SmsNextFrame(&type, payload, &length, false);
        if (r != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "SmsDLL1GetMsg() failed: %s\n", ErrObj(r).GetStr());
            return rc = r;
        }
        // The centre opens the link. Until its EST arrives, every other intact frame is answered
        // with ERROR 3 and the wait goes on.
        if (type == DLL1_SMS_EST) break;
        SmsDLL1PutMsg(DLL1_SMS_ERROR, nullptr, DLL1_ERR_TYPE, 0);
        QXTRACE(QXTL_ERROR, m_nr, "unknown message: %02x\n", type);
    }
    uint8_t submit[200];
    unsigned n = 0;
    uint32_t e = SmsEncode(text, submit, &n);
    if (e != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "SmsEncode() failed: %s\n", ErrObj(e).GetStr());
        return rc = e;
    }
    // Sent once only. A NACK or ERROR does not repeat it but leaves rc at QXERR_SMS_TRANSMISSION
    // while the loop waits for the link to end.
    SmsDLL1PutMsg(DLL1_SMS_DATA, submit, static_cast<uint8_t>(n), 0);
    for (;;) {
        uint32_t r = SmsNextFrame(&type, payload, &length, true);
        // The centre may hang up in place of a release. The result is then 0 if its ACK came
        // before, and QXERR_SMS_TRANSMISSION if not.
        if (r == QXERR_CH_DISCONNECTED) return rc;
        if (r == QXERR_TIMEOUT && rc == 0) {
            // Acknowledged: a centre that does not release afterwards does
            // not undo the delivery.
            QXTRACE(QXTL_WARN, m_nr, "no release after the acknowledgement\n");
            return rc;
        }
        if (r != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "SmsDLL1GetMsg() failed: %s\n", ErrObj(r).GetStr());
            return rc = r;
        }
        switch (type) {
        case DLL1_SMS_ERROR:
            QXTRACE(QXTL_ERROR, m_nr, "DLL1 error: %02x\n", length);
            break;
        case DLL1_SMS_EST:
            break;
        case DLL1_SMS_REL:
            QXTRACE(QXTL_CALL, m_nr, "got DLL1_SMS_REL\n");
            return rc;
        case DLL1_SMS_ACK:
            // The ACK settles the result, but the loop stays to take the centre's own release, its
            // hangup or a timeout.
            SmsDLL1PutMsg(DLL1_SMS_REL, nullptr, 0, 0);
            rc = 0;
            break;
        case DLL1_SMS_NACK:
            QXTRACE(QXTL_ERROR, m_nr, "send: NACK\n");
            break;
        default:
            break;
        }
    }
}

// ---------------------------------------------------------------- receiving

uint32_t CAChannel::SmsDLL1ReceiveLoop() {
    uint32_t rc = 0;
    _TT scope("SmsDLL1ReceiveLoop", m_nr, &rc);
    m_bVoiceMode = 0;
    char called[21] = {};
    unsigned n = 0;
    tagQXEVENT ev{};
    // Collects the digits already queued as the called number, which is stored with each message.
    // Digits beyond 20 are still taken but not kept, so the last byte stays zero as the
    // terminator.
    while (m_wEventOut < m_wEventIn && GetEvent(0, &ev) == 0 && ev.type == QXEV_DIGIT)
        if (n < sizeof(called) - 1) called[n++] = static_cast<char>(ev.ch);
    QXTRACE(QXTL_INFO, m_nr, "called number: %s\n", called);
    if ((rc = AcceptCall(BPROTOSMS())) != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "AcceptCall() failed: %s\n", ErrObj(rc).GetStr());
        Hangup();
        return rc;
    }
    // sp_smst10 counts tenths of a second: a value of 3 waits 300 ms before EST goes out.
    QXDrvSleepMS(uint32_t(sp_smst10) * 100);
    SmsDLL1PutMsg(DLL1_SMS_EST, nullptr, 0, 0);
    static const uint8_t report[] = {0x00, 0x00}; // SMS-DELIVER-REPORT
    uint8_t type = 0, length = 0, payload[256];
    for (bool done = false; !done;) {
        uint32_t r = SmsNextFrame(&type, payload, &length, true);
        if (r != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "SmsDLL1GetMsg() failed: %s\n", ErrObj(r).GetStr());
            // Also reached when the caller hangs up without REL. The error is returned, but
            // messages stored before it stay in m_pSms.
            rc = r;
            break;
        }
        switch (type) {
        case DLL1_SMS_DATA:
            // The message is stored before it is acknowledged. If that fails, no ACK goes out and
            // the call ends, so the sender is not told of a delivery that was lost.
            if ((r = SmsDecode(called, payload, length)) != 0) {
                QXTRACE(QXTL_ERROR, m_nr, "SmsDecode() failed: %s\n", ErrObj(r).GetStr());
                rc = r;
                // The break below leaves only the switch; this flag ends the loop.
                done = true;
                break;
            }
            SmsDLL1PutMsg(DLL1_SMS_ACK, report, sizeof(report), 0);
            // The loop goes on after the ACK, so one call can bring several messages before its
            // REL.
            break;
        case DLL1_SMS_ERROR:
            QXTRACE(QXTL_ERROR, m_nr, "DLL1 error: %02x\n", length);
            break;
        case DLL1_SMS_EST:
            QXTRACE(QXTL_INFO, m_nr, "EST unexpected.\n");
            break;
        case DLL1_SMS_ACK:
            QXTRACE(QXTL_INFO, m_nr, "ACK unexpected.\n");
            break;
        case DLL1_SMS_NACK:
            QXTRACE(QXTL_INFO, m_nr, "NACK unexpected.\n");
            break;
        case DLL1_SMS_REL:
            done = true;
            break;
        default:
            SmsDLL1PutMsg(DLL1_SMS_ERROR, nullptr, DLL1_ERR_TYPE, 0);
            QXTRACE(QXTL_ERROR, m_nr, "unknown message: %02x\n", type);
        }
    }
    Hangup();
    return rc;
}

uint32_t CAChannel::ReceiveSMS(QXPageStream* stream) {
    uint32_t rc = 0;
    _TT scope("ReceiveSMS", m_nr, &rc);
    if (!m_bSmsPending || m_pSms == nullptr) {
        QXTRACE(QXTL_ERROR, m_nr, "no SMS waiting\n");
        return rc = QXERR_FAILED;
    }
    // Points into m_pSms, so it must not be used after SmsNextMessage, which may free the array.
    const char* text = m_pSms[m_dwSmsIndex].szText;
    const uint32_t len = static_cast<uint32_t>(std::strlen(text));
    tagQXPAGEHEAD head{};
    head.dwKind = QXPAGE_SMS;
    if ((rc = stream->NextPage(&head)) != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "NextPage() failed: %s\n", ErrObj(rc).GetStr());
    } else {
        AccountRcv(len);
        // The stream may take less than offered: if 60 of 100 bytes are taken, the next pass
        // offers the remaining 40.
        for (uint32_t done = 0; done < len && rc == 0;) {
            uint32_t put = 0;
            if ((rc = stream->Write(text + done, len - done, &put)) != 0)
                QXTRACE(QXTL_ERROR, m_nr, "Write() failed: %s\n", ErrObj(rc).GetStr());
            else if (put == 0)
                rc = QXERR_PS_CORRUPTED; // a stream that takes nothing would hold us forever
            done += put;
        }
        // The page is completed only when the whole text was written.
        uint32_t f = rc == 0 ? stream->FlushPage() : 0;
        if (f != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "FlushPage() failed: %s\n", ErrObj(f).GetStr());
            rc = f;
        }
    }
    // Runs after a failure too, so a message that could not be delivered to the stream is not
    // offered again and cannot block those behind it.
    SmsNextMessage();
    return rc;
}
