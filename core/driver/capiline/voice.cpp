// Voice calls of the CAPI channel: playing and recording mu-law pages over
// the transparent B-channel protocols, the beep, DTMF detection, and the
// audio bridge through which an outside program streams a call's audio.
#include <cmath>
#include <cstring>
#include <vector>

#include "cachannel.h"
#include "g711.h"
#include "qxaudio.h"
#include "qxtrace.h"

namespace {

// Page streams and the bridge carry mu-law; the line carries A-law unless
// `ulaw` is set, and with `iraw` every line byte has its bits reversed.
// Incoming data is reversed, then recoded; outgoing data recoded, then
// reversed, so that both directions undo each other.
void ToLine(uint8_t* data, size_t length) {
    if (!sp_ulaw) ulaw2alaw(data, length);
    if (sp_iraw) invbytes(data, length);
}
void FromLine(uint8_t* data, size_t length) {
    if (sp_iraw) invbytes(data, length);
    if (!sp_ulaw) alaw2ulaw(data, length);
}

// 24 ms of silence, then a tone of 1000 Hz: 4192 mu-law samples.
const std::array<uint8_t, CA_BEEP_SAMPLES>& BeepTable() {
    static const std::array<uint8_t, CA_BEEP_SAMPLES> table = [] {
        std::array<uint8_t, CA_BEEP_SAMPLES> t{};
        const unsigned quiet = 24 * 8;
        for (unsigned i = 0; i < CA_BEEP_SAMPLES; ++i) {
            double v =
                i < quiet ? 0.0 : 8000.0 * std::sin(2.0 * M_PI * 1000.0 * (i - quiet) / 8000.0);
            t[i] = linear2ulaw1(static_cast<int16_t>(std::lround(v)));
        }
        return t;
    }();
    return table;
}

bool IsDataConf(const uint8_t* m) {
    return MsgCmd(m) == CapiCmd(CAPI_DATA_B3, CAPI_CONF);
}
uint16_t DataHandle(const uint8_t* m) {
    return MsgLen(m) >= 14 ? rd16(m + 12) : 0;
}

} // namespace

const uint8_t* CAChannel::BPROTOVOICE() {
    // 64 kbit/s with transparent bit framing, transparent layers 2 and 3.
    static const uint8_t voice[] = {9, 1, 0, 1, 0, 0, 0, 0, 0, 0};
    std::memcpy(m_BProto, voice, sizeof(voice));
    return m_BProto;
}

void CAChannel::EnableDTMF() {
    // Start listening; tone and gap of 40 ms; no digits to send.
    static const uint8_t param[] = {7, 1, 0, 40, 0, 40, 0, 0};
    capi2_facility_req(m_dwNCCI, 1, param);
}

// ---------------------------------------------------------------- playing

uint32_t CAChannel::SendVoiceBlocks(QXPageStream* stream, int cpabort, uint32_t* bytes) {
    const unsigned ahead = g_wBlocksAhead ? g_wBlocksAhead : 1;
    const unsigned size = g_wBlockSize;
    // Each block stays untouched until its confirmation.
    std::vector<uint8_t> ring(size_t(ahead) * size);
    unsigned first = 0, unconf = 0;
    tagQXPAGEHEAD head{};
    int last = 0;
    uint32_t rc = stream->LastPage(&last, &head);
    if (rc != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "LastPage() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    bool aborted = false;
    while (!last && !aborted) {
        bool page_end = false;
        while (!page_end) {
            while (unconf < ahead && !page_end) {
                if (cpabort && m_wEventOut < m_wEventIn) {
                    QXTRACE(QXTL_CALL, m_nr, "abort by facility.\n");
                    aborted = page_end = true;
                    break;
                }
                uint8_t* buf = &ring[size_t((first + unconf) % ahead) * size];
                uint32_t got = 0;
                uint32_t r = stream->Read(buf, size, &got);
                if (r != 0 && r != QXERR_PS_EOP) {
                    QXTRACE(QXTL_ERROR, m_nr, "Read() failed: %s\n", ErrObj(r).GetStr());
                    return r;
                }
                if (got > size) got = size;
                if (got > 0) {
                    ToLine(buf, got);
                    capi2_datab3_req(m_dwNCCI, buf, static_cast<uint16_t>(got),
                                     static_cast<uint16_t>(unconf), 0);
                    ++unconf;
                    *bytes += got;
                }
                // A stream that hands out nothing ends its page as well.
                if (r == QXERR_PS_EOP || got == 0) page_end = true;
            }
            while (unconf > ahead / 2 || (unconf > 0 && (page_end || g_bSyncBlocks))) {
                if ((rc = GetCapiMessage(30000)) != 0) {
                    QXTRACE(QXTL_ERROR, m_nr, "GetCapiMessage() failed: %s\n",
                            ErrObj(rc).GetStr());
                    return rc;
                }
                if (IsDataConf(m_pMsg) && (DataHandle(m_pMsg) >> 8) == 0) {
                    first = (first + 1) % ahead;
                    --unconf;
                    continue;
                }
                uint32_t h = HandleMessage();
                if (h == QXERR_CH_DISCONNECTED) return h;
                if (h != 0) {
                    QXTRACE(QXTL_ERROR, m_nr, "HandleMessage() failed: %s\n", ErrObj(h).GetStr());
                    return h;
                }
            }
        }
        if (!aborted && (rc = stream->LastPage(&last, &head)) != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "LastPage() failed: %s\n", ErrObj(rc).GetStr());
            return rc;
        }
    }
    return 0;
}

uint32_t CAChannel::PlayedOut(uint32_t start, uint32_t bytes, int cpabort) {
    // Audio time: the controller plays 8 bytes a millisecond whatever the time scale.
    const uint32_t played = bytes / 8;
    for (;;) {
        uint32_t elapsed = OSGetMSTimer() - start;
        if (elapsed >= played) return 0;
        uint32_t rc = GetCapiMessage(played - elapsed, false, true);
        if (rc == QXERR_TIMEOUT) return 0;
        if (rc != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "GetCapiMessage() failed: %s\n", ErrObj(rc).GetStr());
            return rc;
        }
        const bool facility = MsgCmd(m_pMsg) == CapiCmd(CAPI_FACILITY, CAPI_IND);
        uint32_t h = HandleMessage();
        if (facility && h == 0) {
            if (cpabort) return 0;
            QXTRACE(QXTL_INFO, m_nr, "(facility ind no cpabort)\n");
            continue;
        }
        if (h != 0) {
            if (h != QXERR_CH_DISCONNECTED)
                QXTRACE(QXTL_ERROR, m_nr, "HandleMessage() failed: %s\n", ErrObj(h).GetStr());
            return h;
        }
    }
}

// A connected call running the voice protocol.
uint32_t CAChannel::VoiceReady() {
    if (m_CapiState != CONNECTED) return QXERR_CH_DISCONNECTED;
    uint32_t rc = ConnectB(0, 0);
    if (rc != 0) QXTRACE(QXTL_ERROR, m_nr, "ConnectB() failed: %s\n", ErrObj(rc).GetStr());
    return rc;
}

uint32_t CAChannel::SendVoice(QXPageStream* stream, tagQXVOICECONFIG* config) {
    uint32_t rc = 0;
    _TT scope("SendVoice", m_nr, &rc);
    if ((rc = VoiceReady()) != 0) return rc;
    const int cpabort = config != nullptr ? config->CPAbort : 0;
    const uint32_t start = OSGetMSTimer();
    uint32_t bytes = 0;
    rc = SendVoiceBlocks(stream, cpabort, &bytes);
    // A caller who hangs up during playback ends it normally.
    if (rc == QXERR_CH_DISCONNECTED) return rc = 0;
    if (rc != 0) return rc;
    return rc = PlayedOut(start, bytes, cpabort);
}

// ---------------------------------------------------------------- recording

uint32_t CAChannel::Beep() {
    uint32_t rc = 0;
    _TT scope("Beep", m_nr, &rc);
    if (m_CapiState != CONNECTED) return rc = QXERR_CH_DISCONNECTED;
    std::memcpy(m_Beep, BeepTable().data(), CA_BEEP_SAMPLES);
    ToLine(m_Beep, CA_BEEP_SAMPLES);
    const unsigned size = g_wBlockSize;
    const unsigned blocks = (CA_BEEP_SAMPLES + size - 1) / size;
    // Never more blocks at the controller than the application registered.
    const unsigned window = g_wMaxBBlocks ? g_wMaxBBlocks : 1;
    unsigned sent = 0, unconf = 0, heard = 0;
    while (heard < blocks) {
        while (sent < blocks && unconf < window) {
            unsigned off = sent * size;
            unsigned n = CA_BEEP_SAMPLES - off < size ? CA_BEEP_SAMPLES - off : size;
            capi2_datab3_req(m_dwNCCI, m_Beep + off, static_cast<uint16_t>(n),
                             static_cast<uint16_t>(sent), 0);
            ++sent;
            ++unconf;
        }
        if ((rc = GetCapiMessage(30000)) != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "GetCapiMessage() failed: %s\n", ErrObj(rc).GetStr());
            return rc;
        }
        // The line's own blocks arrive at the pace at which the beep is played.
        if (MsgCmd(m_pMsg) == CapiCmd(CAPI_DATA_B3, CAPI_IND)) ++heard;
        if (IsDataConf(m_pMsg) && (DataHandle(m_pMsg) >> 8) == 0 && unconf > 0) --unconf;
        uint32_t h = HandleMessage();
        if (h == QXERR_CH_DISCONNECTED) return rc = h;
        if (h != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "HandleMessage() failed: %s\n", ErrObj(h).GetStr());
            return rc = h;
        }
    }
    return rc;
}

uint32_t CAChannel::RecordBlock(QXPageStream* stream, tagQXVOICECONFIG* config, uint32_t* silence,
                                bool* compressing, bool* done) {
    uint8_t* m = m_pMsg;
    uint16_t len = rd16(m + 16);
    // The data lies in the channel's own queue slot, behind the message.
    auto* data = const_cast<uint8_t*>(len ? DataB3Ptr(m) : nullptr);
    if (data == nullptr) len = 0;
    uint32_t rc = 0;
    FromLine(data, len);
    const uint32_t quiet = ulawsilence(data, len);
    bool write = true;
    if (quiet == 0) {
        *silence = 0;
        *compressing = false;
    } else {
        *silence += quiet;
    }
    if (*silence >= uint32_t(config->SilenceTimeout)) {
        *done = true;
        write = false;
    } else if (config->SilenceCompression && *silence >= 400) {
        if (*compressing) {
            QXTRACE(QXTL_CALL, m_nr, "(silence comp)\n");
            write = false;
        }
        *compressing = true;
    }
    if (write && len > 0) {
        uint32_t put = 0;
        rc = stream->Write(data, len, &put);
        if (rc != 0) QXTRACE(QXTL_ERROR, m_nr, "Write() failed: %s\n", ErrObj(rc).GetStr());
    }
    capi2_datab3_resp(MsgNr(m), m_dwNCCI, rd16(m + 18));
    return rc;
}

uint32_t CAChannel::ReceiveVoice(QXPageStream* stream, tagQXVOICECONFIG* config) {
    uint32_t rc = 0;
    _TT scope("ReceiveVoice", m_nr, &rc);
    if ((rc = VoiceReady()) != 0) return rc;
    tagQXVOICECONFIG none{};
    if (config == nullptr) config = &none;
    const uint32_t window = uint32_t(g_wBlocksAhead) * g_wBlockSize / 8;
    const uint32_t limit = uint32_t(config->MaxRecordTime < 0 ? 0 : config->MaxRecordTime) + window;
    tagQXPAGEHEAD head{};
    head.dwKind = QXPAGE_VOICE;
    if ((rc = stream->NextPage(&head)) != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "NextPage() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    m_bRecording = 1;
    if (config->Beep) {
        uint32_t b = Beep();
        if (b != 0) {
            if (b != QXERR_CH_DISCONNECTED) {
                QXTRACE(QXTL_ERROR, m_nr, "Beep() failed: %s\n", ErrObj(b).GetStr());
                rc = b;
            }
            m_bRecording = 0;
            return rc;
        }
    }
    uint32_t bytes = 0, silence = 0;
    bool compressing = false, done = false;
    while (!done && bytes / 8 < limit) {
        if ((rc = GetCapiMessage(30000)) != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "GetMessage() failed: %s\n", ErrObj(rc).GetStr());
            break;
        }
        if (MsgCmd(m_pMsg) == CapiCmd(CAPI_DATA_B3, CAPI_IND)) {
            bytes += rd16(m_pMsg + 16);
            if ((rc = RecordBlock(stream, config, &silence, &compressing, &done)) != 0) break;
            continue;
        }
        uint32_t h = HandleMessage();
        if (h == QXERR_CH_DISCONNECTED) break;
        if (h != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "HandleMessage() failed: %s\n", ErrObj(h).GetStr());
            rc = h;
            break;
        }
    }
    m_bRecording = 0;
    return rc;
}

// The voice and video operations the driver does not offer, each in a trace
// scope of its own name.
uint32_t CAChannel::NotOffered(const char* name) {
    uint32_t rc = QXERR_NOTIMPL;
    _TT scope(name, m_nr, &rc);
    return rc;
}
uint32_t CAChannel::AbortSendVoice() {
    return NotOffered("AbortSendVoice");
}
uint32_t CAChannel::AbortReceiveVoice() {
    return NotOffered("AbortReceiveVoice");
}
uint32_t CAChannel::SendVideo(QXPageStream*, tagQXVOICECONFIG*) {
    return NotOffered("SendVideo");
}
uint32_t CAChannel::ReceiveVideo(QXPageStream*, tagQXVOICECONFIG*) {
    return NotOffered("ReceiveVideo");
}
uint32_t CAChannel::AbortSendVideo() {
    return NotOffered("AbortSendVideo");
}
uint32_t CAChannel::AbortReceiveVideo() {
    return NotOffered("AbortReceiveVideo");
}

// ---------------------------------------------------------------- audio bridge

void CAChannel::BridgeVoiceData(const uint8_t* msg) {
    uint16_t len = rd16(msg + 16);
    auto* data = const_cast<uint8_t*>(MsgLen(msg) >= CAPI_DATAB3_LEN64 ? DataB3Ptr(msg) : nullptr);
    OSMutexEnter(m_hAudioMutex);
    if (m_pAudio != nullptr && data != nullptr && len > 0) {
        FromLine(data, len);
        m_pAudio->audiodata_ind(0, data, len);
    }
    OSMutexLeave(m_hAudioMutex);
    capi2_datab3_resp(MsgNr(msg), MsgAddr(msg), rd16(msg + 18));
}

void CAChannel::BridgeDisconnected() {
    OSMutexEnter(m_hAudioMutex);
    if (m_pAudio != nullptr) m_pAudio->disconnect_ind();
    OSMutexLeave(m_hAudioMutex);
}

void CAChannel::BridgeConfirmed(uint16_t handle) {
    if ((handle >> 8) != 1) return;
    OSMutexEnter(m_hAudioMutex);
    if (m_wBridgeUsed > 0) {
        m_wBridgeFirst = (m_wBridgeFirst + 1) % (g_wMaxBBlocks ? g_wMaxBBlocks : 1);
        --m_wBridgeUsed;
    }
    if (m_pAudio != nullptr) m_pAudio->audiodata_conf(static_cast<uint8_t>(handle));
    OSMutexLeave(m_hAudioMutex);
}

void CAChannel::DetachAudio() {
    OSMutexEnter(m_hAudioMutex);
    QXNetAudioServer* audio = m_pAudio;
    m_pAudio = nullptr;
    OSMutexLeave(m_hAudioMutex);
    if (audio != nullptr) {
        audio->Disconnect(); // waits for the bridge's thread
        delete audio;
    }
    OSMutexEnter(m_hAudioMutex);
    m_wBridgeFirst = m_wBridgeUsed = 0;
    OSMutexLeave(m_hAudioMutex);
}

void CAChannel::OnQueryConfigReq() {
    OSMutexEnter(m_hAudioMutex);
    if (m_pAudio != nullptr) m_pAudio->queryconfig_conf(g_wBlockSize, g_wBlocksAhead);
    OSMutexLeave(m_hAudioMutex);
}

void CAChannel::OnAudioDataReq(uint8_t kind, const uint8_t* data, uint16_t length) {
    // The bridge reads the next primitive into the same buffer, so every
    // block goes out from a copy of its own that lives until its confirmation.
    if (length > g_wBlockSize) {
        QXTRACE(QXTL_ERROR, m_nr, "audio block of %u bytes refused (block size %u)\n",
                unsigned(length), unsigned(g_wBlockSize));
        return;
    }
    if (length == 0 || m_pBridgeBlocks == nullptr) return;
    const unsigned slots = g_wMaxBBlocks ? g_wMaxBBlocks : 1;
    OSMutexEnter(m_hAudioMutex);
    if (m_pAudio == nullptr || m_wBridgeUsed >= slots) {
        if (m_pAudio != nullptr)
            QXTRACE(QXTL_ERROR, m_nr, "audio block refused: %u blocks unconfirmed\n",
                    m_wBridgeUsed);
        OSMutexLeave(m_hAudioMutex);
        return;
    }
    uint8_t* slot =
        m_pBridgeBlocks + size_t((m_wBridgeFirst + m_wBridgeUsed) % slots) * g_wBlockSize;
    ++m_wBridgeUsed;
    OSMutexLeave(m_hAudioMutex);
    std::memcpy(slot, data, length);
    ToLine(slot, length);
    capi2_datab3_req(m_dwNCCI, slot, length, static_cast<uint16_t>(0x0100 | kind), 0);
}
