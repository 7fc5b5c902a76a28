// The CAPI channel: its thread, jobs, message and event queues, the
// default message handler, the connection time and charge.
#include "cachannel.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>

#include "qxaudio.h"
#include "qxtrace.h"

const char* StrCapiState(int state) {
    static const char* names[] = {"DISCONNECTED", "D_OVERLAPPED",  "D_CONNPENDING",
                                  "D_CONNECTED",  "B_CONNPENDING", "CONNECTED"};
    return state >= 0 && state <= 5 ? names[state] : "??";
}

// Only the mutexes are made here. Events, bridge blocks and the thread come in Init(), so the
// destructor has to cope with handles that were never created.
CAChannel::CAChannel() {
    m_hQueueMutex = OSMutexCreate();
    m_hAudioMutex = OSMutexCreate();
}

// The order matters: the channel leaves the lists first, then its thread is woken and waited for,
// and only then do the objects that thread uses go away. m_bStop must already be set, as Stop()
// does, or Run() would not end and the wait would last forever.
CAChannel::~CAChannel() {
    Remove(this);
    if (m_hStartEvent) OSEventSet(m_hStartEvent);
    if (m_hThread) {
        OSThreadWaitTerminate(m_hThread, OS_INFINITE);
        OSThreadDestroy(m_hThread);
    }
    // Still set when a reserved job never got its turn in Run().
    delete m_job;
    // The bridge's thread ends while the channel is still whole.
    DetachAudio();
    std::free(m_pSms);
    std::free(m_pBridgeBlocks);
    if (m_hAudioMutex) OSMutexDestroy(m_hAudioMutex);
    if (m_hStartEvent) OSEventDestroy(m_hStartEvent);
    if (m_hQueueNotFull) OSEventDestroy(m_hQueueNotFull);
    if (m_hQueueNotEmpty) OSEventDestroy(m_hQueueNotEmpty);
    if (m_hQueueMutex) OSMutexDestroy(m_hQueueMutex);
}

void CAChannel::ThreadMain(void* self) {
    static_cast<CAChannel*>(self)->Run();
}

uint32_t CAChannel::Init(uint16_t nr) {
    uint32_t rc = 0;
    _TT scope("Init", nr, &rc);
    m_nr = nr;
    // At least one element of one byte is requested, because calloc() may return null for size
    // zero and the check below would take that for lack of memory.
    m_pBridgeBlocks = static_cast<uint8_t*>(
        std::calloc(g_wMaxBBlocks ? g_wMaxBBlocks : 1, g_wBlockSize ? g_wBlockSize : 1));
    if (m_hAudioMutex == nullptr || m_pBridgeBlocks == nullptr) {
        rc = QXSysError(ENOMEM);
        QXTRACE(QXTL_ERROR, m_nr, "Init() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    if ((m_hStartEvent = OSEventCreate(0, 0)) == nullptr ||
        (m_hQueueNotFull = OSEventCreate(1, 1)) == nullptr ||
        (m_hQueueNotEmpty = OSEventCreate(1, 0)) == nullptr) {
        rc = QXSysError(OSErrorGet());
        QXTRACE(QXTL_ERROR, m_nr, "OSEventCreate() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    // Created last, so the thread finds the events and buffers ready. It then sleeps on
    // m_hStartEvent until Start() or Stop(). After a failure, what was already created stays for
    // the destructor to free.
    m_hThread = OSThreadCreate(ThreadMain, 0, this, 0);
    if (m_hThread == nullptr) {
        rc = QXSysError(OSErrorGet());
        QXTRACE(QXTL_ERROR, m_nr, "OSThreadCreate() failed: %s\n", ErrObj(rc).GetStr());
    }
    return rc;
}

uint32_t CAChannel::Start() {
    uint32_t rc = 0;
    _TT scope("Start", m_nr, &rc);
    OSEventSet(m_hStartEvent);
    return rc;
}

// Ends the channel and deletes it, so it must come from new and the pointer is dead afterwards. It
// must not be called on the channel's own thread, because the destructor waits for that thread.
// The inner block closes the trace scope before the object is gone, and m_bStop is set before the
// event so that Run() sees it on waking.
uint32_t CAChannel::Stop() {
    uint32_t rc = 0;
    {
        _TT scope("Stop", m_nr, &rc);
        m_bStop = 1;
        if (m_hStartEvent) OSEventSet(m_hStartEvent); // none when Init failed
    }
    delete this;
    return rc;
}

// The channel's thread. Each pass first waits up to a second for an incoming call and then looks
// for a reserved send job, so an incoming call goes first. The return value is the last error from
// fetching a receive job.
uint32_t CAChannel::Run() {
    uint32_t rc = 0;
    _TT scope("Run", m_nr, &rc);
    OSEventWait(m_hStartEvent, OS_INFINITE);
    if (!m_bStop) {
        ResetInfo();
        OSMutexEnter(m_mutex);
        m_state = QXCS_IDLE;
        OSMutexLeave(m_mutex);
        QXTRACE(QXTL_INFO, m_nr, "Waiting for calls.\n");
    }
    while (!m_bStop) {
        if (WaitForCall(1000) == 1) {
            QXJob* job = nullptr;
            uint32_t got = g_pSession->GetRcvObj(&job);
            if (got != 0 || job == nullptr) {
                // Success without a job counts as a failure too, so the call is rejected instead
                // of being left unanswered.
                m_dwLastRcvErr = got ? got : QXERR_FAILED;
                QXTRACE(QXTL_ERROR, m_nr, "GetRcvObj() failed: %s\n",
                        ErrObj(m_dwLastRcvErr).GetStr());
                RejectCall();
                ResetInfo();
            } else {
                TryReceive(job);
            }
        }
        OSMutexEnter(m_mutex);
        // If AddBusy() declines, the state stays QXCS_RESERVED and the next pass tries again. The
        // mutex is released around DoRun(), so other threads can look at the state while the job
        // runs.
        if (m_state == QXCS_RESERVED && AddBusy(this)) {
            m_state = QXCS_SEND;
            QXJob* job = m_job;
            OSMutexLeave(m_mutex);
            job->DoRun(this);
            ResetInfo();
            OSMutexEnter(m_mutex);
            m_job = nullptr;
            if (m_state == QXCS_SEND) m_state = QXCS_IDLE;
        }
        OSMutexLeave(m_mutex);
    }
    // Once the channel is off the lists, a call that came in during the stop is turned down.
    Remove(this);
    if (WaitForCall(1000) == 1) RejectCall();
    rc = m_dwLastRcvErr;
    return rc;
}

// An outgoing job that was reserved but not started gives way to the incoming call. It is taken
// out under the mutex but deleted after it, so its destructor does not run with the lock held.
uint32_t CAChannel::TryReceive(QXJob* job) {
    OSMutexEnter(m_mutex);
    QXJob* pending = m_state == QXCS_RESERVED ? m_job : nullptr;
    m_job = nullptr;
    m_state = QXCS_RECEIVE;
    OSMutexLeave(m_mutex);
    delete pending; // the incoming call takes the channel
    job->DoRun(this);
    ResetInfo();
    OSMutexEnter(m_mutex);
    m_state = QXCS_IDLE;
    OSMutexLeave(m_mutex);
    return 0;
}

uint32_t CAChannel::SetLocalID(tagQXTELID* id) {
    uint32_t rc = 0;
    _TT scope("SetLocalID", m_nr, &rc);
    m_LocalID = *id;
    // The copied strings may fill their arrays completely, so a closing null is forced into each
    // last byte.
    m_LocalID.szStationID[sizeof(m_LocalID.szStationID) - 1] = 0;
    m_LocalID.szNumber[sizeof(m_LocalID.szNumber) - 1] = 0;
    m_LocalID.szSubAddress[sizeof(m_LocalID.szSubAddress) - 1] = 0;
    return rc;
}

uint32_t CAChannel::GetConnectionCharge(tagQXCHARGE* charge) {
    uint32_t rc = 0;
    _TT scope("GetConnectionCharge", m_nr, &rc);
    // Charges are given out only once the call has both begun and ended; before that the caller's
    // struct stays untouched. ResetInfo() zeroes both times, so the question has to come before
    // it.
    if (m_connect == 0 || m_disconnect == 0) return rc = QXERR_FAILED;
    charge->dwKind = m_Charge[0];
    charge->dwFactor = m_Charge[1];
    charge->dwAmount = m_Charge[2];
    return rc;
}

// ---------------------------------------------------------------- message queue

bool CAChannel::PutMsgQueue(const uint8_t* msg) {
    // Voice data that nobody records goes to the audio bridge at once.
    if (MsgCmd(msg) == CapiCmd(CAPI_DATA_B3, CAPI_IND) && m_bVoiceMode && !m_bRecording) {
        BridgeVoiceData(msg);
        return true;
    }
    OSMutexEnter(m_hQueueMutex);
    // Messages waiting in the ring: with 8 slots, in 2 and out 5 the count is (2 + 8 - 5) % 8 = 5.
    // Equal indexes give 0 for an empty ring and for a full one, which is why m_bQueueFull exists.
    unsigned occupied = (m_wQueueIn + CA_QUEUE_SLOTS - m_wQueueOut) % CA_QUEUE_SLOTS;
    // The message being handled still lies in its slot, since m_pMsg points into the ring. It
    // counts as occupied so that it is not overwritten.
    if (m_bQueueFull || occupied + (m_bCurrent ? 1 : 0) >= CA_QUEUE_SLOTS) {
        OSMutexLeave(m_hQueueMutex);
        return false;
    }
    // Set before the message is stored, which works because the reader needs the same mutex in
    // GetMsgQueue() and so waits until the slot is complete.
    if (occupied == 0) OSEventSet(m_hQueueNotEmpty);
    uint8_t* slot = m_MsgQueue[m_wQueueIn];
    uint16_t len = MsgLen(msg);
    if (len > CA_MSG_SLOT) len = CA_MSG_SLOT;
    std::memcpy(slot, msg, len);
    if (MsgCmd(msg) == CapiCmd(CAPI_DATA_B3, CAPI_IND) && len >= CAPI_DATAB3_LEN64) {
        // CAPI may reuse a data block once it is answered, so the payload is copied behind the
        // header and the slot's pointer turned to that copy. A payload too long for the rest of
        // the slot is cut, and the length field at offset 16 is rewritten to match.
        uint32_t dlen = rd16(msg + 16);
        const uint8_t* data = DataB3Ptr(msg);
        if (data == nullptr) dlen = 0;
        if (dlen > CA_MSG_SLOT - len) dlen = CA_MSG_SLOT - len;
        if (dlen) std::memcpy(slot + len, data, dlen);
        wr16(slot + 16, dlen);
        SetDataB3Ptr(slot, slot + len);
    } else if (MsgCmd(msg) == CapiCmd(CAPI_DATA_B3, CAPI_IND) && len >= CAPI_DATAB3_LEN) {
        wr16(slot + 16, 0); // no data address this side can follow
    }
    m_wQueueIn = static_cast<uint16_t>((m_wQueueIn + 1) % CA_QUEUE_SLOTS);
    occupied += 1;
    if (occupied + (m_bCurrent ? 1 : 0) >= CA_QUEUE_SLOTS) {
        QXTRACE(QXTL_WARN, QXTRACE_GENERAL, "Queue reading slow!\n");
        QXTRACE(QXTL_WARN, QXTRACE_GENERAL, "Queue(%hu): reading slow!\n", m_nr);
        m_bQueueFull = true;
        OSEventReset(m_hQueueNotFull);
    }
    OSMutexLeave(m_hQueueMutex);
    return true;
}

// Makes the oldest message the current one without copying it, so m_pMsg holds good until the next
// call here. The queue must not be empty; GetCapiMessage() waits for m_hQueueNotEmpty first.
void CAChannel::GetMsgQueue() {
    bool room = false;
    OSMutexEnter(m_hQueueMutex);
    m_pMsg = m_MsgQueue[m_wQueueOut];
    m_bCurrent = true;
    m_wQueueOut = static_cast<uint16_t>((m_wQueueOut + 1) % CA_QUEUE_SLOTS);
    // The full mark is lifted only when the queue has run empty, not at the first free slot.
    // QueueRoom() is called after the mutex is released.
    if (m_wQueueOut == m_wQueueIn) {
        OSEventReset(m_hQueueNotEmpty);
        if (m_bQueueFull) room = true;
        m_bQueueFull = false;
        OSEventSet(m_hQueueNotFull);
    }
    OSMutexLeave(m_hQueueMutex);
    if (room) QueueRoom();
}

uint32_t CAChannel::GetCapiMessage(uint32_t timeout_ms, bool stoppable, bool audio_time) {
    uint32_t wait = audio_time ? timeout_ms : QXDrvWaitMS(timeout_ms);
    if (stoppable) {
        // Stop ends the wait for calls within a slice, not a whole second.
        const uint32_t t0 = OSGetMSTimer();
        for (;;) {
            // The unsigned difference stays right when the timer wraps, and min() stops left from
            // going below zero: of 1000 ms with 980 gone 20 remain, with 1200 gone 0. A remainder
            // of 50 or less is the last slice.
            uint32_t left = wait - std::min(wait, OSGetMSTimer() - t0);
            if (OSEventWait(m_hQueueNotEmpty, std::min<uint32_t>(left, 50))) break;
            if (m_bStop || left <= 50) return QXERR_TIMEOUT;
        }
    } else if (!OSEventWait(m_hQueueNotEmpty, wait)) {
        return QXERR_TIMEOUT;
    }
    GetMsgQueue();
    char buf[32];
    uint16_t cmd = MsgCmd(m_pMsg);
    int level = (cmd == CapiCmd(CAPI_DATA_B3, CAPI_CONF) || cmd == CapiCmd(CAPI_DATA_B3, CAPI_IND))
                    ? QXTL_OBJ
                    : QXTL_CALL;
    QXTRACE(level, m_nr, "%s\n", MsgName(cmd, buf));
    return 0;
}

// ---------------------------------------------------------------- events

void CAChannel::QueueEvent(QXEVENTTYPE type, char ch) {
    // The event array is no ring: both indexes return to 0 only when everything has been read.
    // Until then slots already read are not reused, and an event arriving at the end is dropped.
    if (m_wEventIn != 0 && m_wEventOut >= m_wEventIn) m_wEventIn = m_wEventOut = 0;
    if (m_wEventIn >= CA_EVENTS) {
        QXTRACE(QXTL_WARN, m_nr, "event queue full, event %d dropped\n", int(type));
        return;
    }
    m_Events[m_wEventIn].type = static_cast<uint32_t>(type);
    m_Events[m_wEventIn].ch = static_cast<uint8_t>(ch);
    ++m_wEventIn;
}

void CAChannel::FlushEventQueue() {
    m_wEventIn = m_wEventOut = 0;
}

unsigned CAChannel::DigitEvents() const {
    unsigned n = 0;
    for (unsigned i = m_wEventOut; i < m_wEventIn; ++i)
        if (m_Events[i].type == QXEV_DIGIT) ++n;
    return n;
}

// position counts from 1 over the unread digit events and skips other kinds: with a fax event, '4'
// and '2' waiting, position 2 gives '2'. Too high a position, or 0, gives 0.
char CAChannel::DigitAt(unsigned position) const {
    unsigned n = 0;
    for (unsigned i = m_wEventOut; i < m_wEventIn; ++i)
        if (m_Events[i].type == QXEV_DIGIT && ++n == position) return char(m_Events[i].ch);
    return 0;
}

// Events already queued go out before a hangup is reported, so digits received before the
// disconnect are not lost. Hangup and timeout are events with result 0; when GetCapiMessage()
// fails otherwise, its error is returned and the event stays unwritten.
uint32_t CAChannel::GetEvent(uint32_t timeout_ms, tagQXEVENT* event) {
    uint32_t rc = 0;
    _TT scope("GetEvent", m_nr, &rc);
    const uint32_t t0 = OSGetMSTimer();
    for (;;) {
        if (m_wEventOut < m_wEventIn) {
            event->type = m_Events[m_wEventOut].type;
            event->ch = m_Events[m_wEventOut].ch;
            ++m_wEventOut;
            return rc;
        }
        for (;;) {
            if (m_CapiState == DISCONNECTED) {
                event->type = QXEV_HANGUP;
                return rc;
            }
            if (OSGetMSTimer() - t0 > QXDrvWaitMS(timeout_ms)) {
                event->type = QXEV_TIMEOUT;
                return rc;
            }
            uint32_t w = GetCapiMessage(timeout_ms);
            if (w == QXERR_TIMEOUT) {
                event->type = QXEV_TIMEOUT;
                return rc;
            }
            if (w != 0) {
                QXTRACE(QXTL_ERROR, m_nr, "GetCapiMessage() failed: %s\n", ErrObj(w).GetStr());
                return rc = w;
            }
            uint16_t before = m_wEventIn;
            HandleMessage();
            if (m_wEventIn != before) break;
        }
    }
}

void CAChannel::SetCapiState(CAPISTATE state) {
    if (state != m_CapiState)
        QXTRACE(QXTL_CALL, m_nr, "STATE: %d %s --> %d %s\n", int(m_CapiState),
                StrCapiState(m_CapiState), int(state), StrCapiState(state));
    m_CapiState = state;
}

// ---------------------------------------------------------------- default handler

void CAChannel::KeepFaxResult(const uint8_t* ncpi) {
    // A short NCPI is read as far as it goes; the fields it lacks stay 0.
    uint8_t* keep = g_bCanExtend ? m_NcpiFaxExt : m_NcpiFax;
    std::memset(keep, 0, 10);
    unsigned have = ncpi[0] + 1u;
    std::memcpy(keep, ncpi, have < 10 ? have : 10);
    keep[0] = ncpi[0];
    if (have < 10) keep[9] = 0;
    std::memset(m_remote.szStationID, 0, sizeof(m_remote.szStationID));
    // The length of the receive id sits in byte 9, so a shorter NCPI has none and the station id
    // stays empty.
    if (have <= 9) return;
    unsigned idlen = ncpi[9];
    // With ncpi[0] = 12 there are 13 bytes, which leaves 3 for the id, even if byte 9 claims 20.
    unsigned avail = have - 10; // bytes of the receive id inside the NCPI
    if (idlen > avail) idlen = avail;
    if (idlen > 20) idlen = 20;
    unsigned n = 0;
    for (unsigned i = 0; i < idlen; ++i) {
        uint8_t c = ncpi[10 + i];
        if (c < 0x20) {
            QXTRACE(QXTL_WARN, m_nr, "invalid char in TSI : %d\n", c);
            continue;
        }
        m_remote.szStationID[n++] = static_cast<char>(c);
    }
    m_remote.szStationID[n] = 0;
    QXTRACE(QXTL_INFO, m_nr, "TSI = '%s'\n", m_remote.szStationID);
}

// The text starts at index 2, behind the length and one further byte: 3, x, '4', '2' gives "42".
// from_info changes only the tracing. The limit itself is kept in the last loop, where digits
// already queued and unread count towards wMaxDigits and characters other than 0 to 9 are dropped.
void CAChannel::TakeDialInDigits(const uint8_t* element, bool from_info) {
    char digits[64] = {};
    unsigned n = 0;
    if (element != nullptr && element[0] > 1)
        for (unsigned i = 2; i <= element[0] && n < sizeof(digits) - 1; ++i)
            digits[n++] = static_cast<char>(element[i]);
    if (from_info && n > g_conf.wMaxDigits)
        QXTRACE(QXTL_INFO, m_nr, "DialIn = '%s' truncated to %d char(s)\n", digits,
                int(g_conf.wMaxDigits));
    else if (n > 0)
        QXTRACE(from_info ? QXTL_INFO : QXTL_CALL, m_nr, "DialIn = '%s'\n", digits);
    for (unsigned i = 0; i < n; ++i) {
        QXTRACE(QXTL_OBJ, m_nr, "digit = '%c'\n", digits[i]);
        if (digits[i] >= '0' && digits[i] <= '9' && DigitEvents() < g_conf.wMaxDigits)
            QueueEvent(QXEV_DIGIT, digits[i]);
    }
}

// Handles the message GetCapiMessage() fetched last, sending the response an indication needs.
// Returns 0 when handled, QXERR_CH_DISCONNECTED when the B or D channel went down, and
// QXERR_FAILED for an unknown message.
uint32_t CAChannel::HandleMessage() {
    _TV scope("HandleMessage", m_nr);
    const uint8_t* m = m_pMsg;
    uint16_t nr = MsgNr(m);
    uint32_t addr = MsgAddr(m);
    uint16_t cmd = MsgCmd(m);
    switch (cmd) {
    case CapiCmd(CAPI_CONNECT, CAPI_IND):
        // A nonzero reject value means the call is not accepted by this default handler.
        capi2_connect_resp(nr, addr, 3, nullptr, nullptr, nullptr, nullptr, nullptr);
        return 0;
    case CapiCmd(CAPI_CONNECT_ACTIVE, CAPI_IND):
        capi2_connectactive_resp(nr, addr);
        return 0;
    case CapiCmd(CAPI_CONNECT_B3, CAPI_IND):
        capi2_connectb3_resp(nr, addr, 2, nullptr);
        return 0;
    case CapiCmd(CAPI_CONNECT_B3_ACTIVE, CAPI_IND):
        capi2_connectb3active_resp(nr, addr);
        return 0;
    case CapiCmd(CAPI_CONNECT_B3_T90_ACTIVE, CAPI_IND):
        capi2_connectb3t90active_resp(nr, addr);
        return 0;
    case CapiCmd(CAPI_DATA_B3, CAPI_IND):
        // The response has to return the data handle from offset 18, which tells CAPI that the
        // block is free again.
        capi2_datab3_resp(nr, addr, rd16(m + 18));
        return 0;
    case CapiCmd(CAPI_DISCONNECT_B3, CAPI_IND): {
        capi2_disconnectb3_resp(nr, addr);
        BridgeDisconnected();
        const uint8_t* ncpi = MsgLen(m) >= 14 ? get_struct(m, m + 14) : nullptr;
        if (!m_bVoiceMode && ncpi != nullptr && ncpi[0] != 0) KeepFaxResult(ncpi);
        m_ReasonB = MsgLen(m) >= 14 ? rd16(m + 12) : 0;
        // Only the B channel is gone; the D channel stays up until its own disconnect indication
        // arrives.
        SetCapiState(D_CONNECTED);
        return QXERR_CH_DISCONNECTED;
    }
    case CapiCmd(CAPI_DISCONNECT, CAPI_IND):
        capi2_disconnect_resp(nr, addr);
        m_ReasonD = MsgLen(m) >= 14 ? rd16(m + 12) : 0;
        SetCapiState(DISCONNECTED);
        return QXERR_CH_DISCONNECTED;
    case CapiCmd(CAPI_FACILITY, CAPI_IND): {
        uint16_t selector = MsgLen(m) >= 14 ? rd16(m + 12) : 0;
        capi2_facility_resp(nr, addr, selector, nullptr);
        const uint8_t* p = MsgLen(m) >= 14 ? get_struct(m, m + 14) : nullptr;
        // One indication may carry several characters, and each becomes its own event. '*', '#'
        // and A to D count as digits too; other bytes are queued as QXEV_FAX with '?'.
        if (selector == 1 && p != nullptr)
            for (unsigned i = 1; i <= p[0]; ++i) {
                char c = static_cast<char>(p[i]);
                bool dtmf =
                    (c >= '0' && c <= '9') || c == '*' || c == '#' || (c >= 'A' && c <= 'D');
                QueueEvent(dtmf ? QXEV_DIGIT : QXEV_FAX, dtmf ? c : '?');
            }
        return 0;
    }
    case CapiCmd(CAPI_INFO, CAPI_IND): {
        capi2_info_resp(nr, addr);
        uint16_t info = MsgLen(m) >= 14 ? rd16(m + 12) : 0;
        QXTRACE(QXTL_CALL, m_nr, "INFO_IND %x\n", info);
        const uint8_t* e = MsgLen(m) >= 14 ? get_struct(m, m + 14) : nullptr;
        if (info == 0x4000) {
            // The amount is a 32-bit value behind the length byte, so shorter elements are
            // ignored. A later message overwrites the earlier amount.
            if (e != nullptr && e[0] >= 4) {
                m_Charge[0] = 1;
                m_Charge[2] = rd32(e + 1);
            }
        } else if (info == 0x0070) {
            TakeDialInDigits(e, true);
        } else if (info == 0x0074) {
            GetNumberFromUserData(e, 3, m_remote.szRedirNumber, sizeof(m_remote.szRedirNumber));
            QXTRACE(QXTL_INFO, m_nr, "redirecting number=%s\n", m_remote.szRedirNumber);
        } else {
            QXTRACE(QXTL_INFO, m_nr, "INFO_IND %x (do nothing).\n", info);
        }
        return 0;
    }
    case CapiCmd(CAPI_RESET_B3, CAPI_IND):
        capi2_resetb3_resp(nr, addr);
        return 0;
    case CapiCmd(CAPI_DATA_B3, CAPI_CONF):
        // The confirmation of a block the audio peer sent.
        if (MsgLen(m) >= 14) BridgeConfirmed(rd16(m + 12));
        return 0;
    // These need no response, so they are accepted silently and do not end up as unhandled
    // messages.
    case CapiCmd(CAPI_MANUFACTURER, CAPI_IND):
    case CapiCmd(CAPI_ALERT, CAPI_CONF):
    case CapiCmd(CAPI_CONNECT, CAPI_CONF):
    case CapiCmd(CAPI_DISCONNECT, CAPI_CONF):
    case CapiCmd(CAPI_LISTEN, CAPI_CONF):
    case CapiCmd(CAPI_SELECT_B_PROTOCOL, CAPI_CONF):
    case CapiCmd(CAPI_FACILITY, CAPI_CONF):
    case CapiCmd(CAPI_CONNECT_B3, CAPI_CONF):
    case CapiCmd(CAPI_DISCONNECT_B3, CAPI_CONF):
    case CapiCmd(CAPI_RESET_B3, CAPI_CONF):
    case CapiCmd(CAPI_MANUFACTURER, CAPI_CONF):
        return 0;
    default:
        QXTRACE(QXTL_WARN, m_nr, "UNHANDLED MESSAGE %x\n", cmd);
        return QXERR_FAILED;
    }
}

// ---------------------------------------------------------------- back to idle

void CAChannel::ResetInfo() {
    // Brings the channel back to its defaults, once when Run() starts and again after a call. The
    // audio bridge is detached first, so it no longer works on the data cleared below.
    _TV scope("ResetInfo", m_nr);
    DetachAudio();
    m_bConnTime = 0;
    m_connect = m_disconnect = 0;
    FlushEventQueue();
    std::memset(m_NcpiFax, 0, sizeof(m_NcpiFax));
    std::memset(m_NcpiFaxExt, 0, sizeof(m_NcpiFaxExt));
    m_remote = {};
    std::memset(m_Charge, 0, sizeof(m_Charge));
    m_ReasonD = m_ReasonB = 0;
    if (m_CapiState != DISCONNECTED) {
        QXTRACE(QXTL_WARN, m_nr, "OOPS: capistate(%d) is NOT DISCONNECTED!!\n", int(m_CapiState));
        // The clearing goes through Hangup, which needs the D channel state.
        if (m_CapiState != D_CONNPENDING) SetCapiState(D_CONNECTED);
        Hangup();
    }
    m_bVoiceMode = 1;
    m_bRecording = 0;
    m_bIncoming = 1;
    m_bPollRequest = 0;
    // Last, so the channel is offered for new jobs only when the cleanup is done. A stopping
    // channel is left out, or it would return to the list it is being taken from.
    if (!m_bStop) AddIdle(this);
}
