// The CAPI message dispatcher: one thread reads every message of the
// driver's application and hands it to the channel of its PLCI, NCCI or
// request number; messages of no channel are answered here at once.
#include <cstdio>

#include "cachannel.h"
#include "qxtrace.h"

namespace {

// The first count entries are valid and without gaps, in the order in which they were added. What
// stands behind them may be left over from removed channels and must not be read.
struct tagCHANLIST {
    uint16_t count = 0;
    CAChannel* ch[120] = {};
};

// Both are guarded by g_csList. A channel that has started is in one of them: AddIdle and AddBusy
// move it across, and Remove takes it out of both.
tagCHANLIST g_IdleList, g_BusyList;
// Indexed by PlciIndex, whose 16-bit result cannot run past the 65536 entries. An entry may be out
// of date, since AddIdle does not clear it, so look channels up through ChannelOfPlci and not
// directly.
CAChannel* g_MAPPLCI[65536];
// No mutex guards these two buffers, so only one thread may read messages at a time. That is the
// thread calling InitDispatcher until the listen is confirmed, and RunThread after that.
uint8_t g_proto[CAPI_MSG_MAX];
uint8_t g_data[CAPI_MSG_MAX];
// When both mutexes are needed, g_csDispatch is taken before g_csList. Taking them the other way
// round could deadlock with Lock.
OSMUTEX g_csDispatch = nullptr;
OSMUTEX g_csList = nullptr;
OSEVENT g_hRoom = nullptr; // a full queue has been drained
OSTHREAD g_hThread = nullptr;
// Set by ExitDispatcher before it wakes the thread. From then on calls are turned away and a read
// error no longer causes a panic.
volatile int g_bStop = 0;
// Calls are listened for once a channel is idle (under g_csList).
bool g_bTakingCalls = false;

bool InList(const tagCHANLIST& l, CAChannel* ch) {
    for (unsigned i = 0; i < l.count; ++i)
        if (l.ch[i] == ch) return true;
    return false;
}
// Does nothing if the channel is already there or the list is full, so a repeated call cannot make
// a duplicate.
void AddList(tagCHANLIST& l, CAChannel* ch) {
    if (!InList(l, ch) && l.count < 120) l.ch[l.count++] = ch;
}
// Closes the gap and keeps the order of the others. A channel that is not in the list changes
// nothing.
void RemList(tagCHANLIST& l, CAChannel* ch) {
    unsigned j = 0;
    for (unsigned i = 0; i < l.count; ++i)
        if (l.ch[i] != ch) l.ch[j++] = l.ch[i];
    l.count = static_cast<uint16_t>(j);
}

// Drops the upper word, which is set only in an NCCI, and bit 7. A PLCI and the NCCIs on it thus
// share one index: 0x00010181 and 0x0101 both give 0x0101.
uint16_t PlciIndex(uint32_t addr) {
    return static_cast<uint16_t>(addr & 0xFF7F);
}

// Trusts a map entry only if the channel still holds that PLCI. A message that arrives after the
// channel went idle or took another call therefore finds nobody, and the old entry is cleared on
// the way.
CAChannel* ChannelOfPlci(const uint8_t* msg) {
    uint16_t idx = PlciIndex(MsgAddr(msg));
    CAChannel* ch = g_MAPPLCI[idx];
    // The test for 0xFFFFFFFF is needed because that value would itself give the index 0xFF7F, and
    // a channel without a connection could then match.
    if (ch != nullptr && ch->m_dwPLCI != 0xFFFFFFFF && PlciIndex(ch->m_dwPLCI & 0xFFFF) == idx)
        return ch;
    g_MAPPLCI[idx] = nullptr;
    QXTRACE(QXTL_WARN, QXTRACE_GENERAL, "MSG=%x\n", MsgCmd(msg));
    QXTRACE(QXTL_WARN, QXTRACE_GENERAL, "PLCI=%04lx not found.\n", static_cast<unsigned long>(idx));
    return nullptr;
}

// The confirmation is the first message to carry the PLCI, so the channel is found by the number
// of its request. Only busy channels are searched, which means a channel must be in the busy list
// before it dials.
CAChannel* ChannelOfConnectConf(const uint8_t* msg) {
    CAChannel* found = nullptr;
    for (unsigned i = 0; i < g_BusyList.count; ++i) {
        CAChannel* ch = g_BusyList.ch[i];
        if (ch->m_dwConnMsgNr != MsgNr(msg)) continue;
        // A channel still waiting for its PLCI is the best match and ends the search. One that
        // already has a PLCI is kept only in case no such channel turns up, and the last of these
        // wins.
        if (ch->m_dwPLCI == 0xFFFFFFFF) return ch;
        QXTRACE(QXTL_INFO, QXTRACE_GENERAL, "*** MSGID=%x found, PLCI do again\n", MsgNr(msg));
        found = ch;
    }
    if (found == nullptr) {
        QXTRACE(QXTL_WARN, QXTRACE_GENERAL, "MSG=%x\n", MsgCmd(msg));
        QXTRACE(QXTL_WARN, QXTRACE_GENERAL, "MSGID=%x not found.\n", MsgNr(msg));
    }
    return found;
}

// The answer CAPI needs for a message no channel takes.
void AnswerUnknown(const uint8_t* msg) {
    // The answer has to repeat the number and address of the indication, so that CAPI can match
    // the two.
    uint16_t nr = MsgNr(msg);
    uint32_t addr = MsgAddr(msg);
    switch (MsgCmd(msg)) {
    case CapiCmd(CAPI_CONNECT_B3, CAPI_IND):
        capi2_connectb3_resp(nr, addr, 2, nullptr);
        break;
    case CapiCmd(CAPI_CONNECT_B3_ACTIVE, CAPI_IND):
        capi2_connectb3active_resp(nr, addr);
        break;
    case CapiCmd(CAPI_CONNECT_ACTIVE, CAPI_IND):
        capi2_connectactive_resp(nr, addr);
        break;
    case CapiCmd(CAPI_DISCONNECT, CAPI_IND):
        capi2_disconnect_resp(nr, addr);
        break;
    case CapiCmd(CAPI_INFO, CAPI_IND):
        capi2_info_resp(nr, addr);
        break;
    case CapiCmd(CAPI_FACILITY, CAPI_IND):
        // The selector stands at offset 12 and takes two bytes, so it is read only from a message
        // of at least 14 bytes. A shorter one is answered with 0.
        capi2_facility_resp(nr, addr, MsgLen(msg) >= 14 ? rd16(msg + 12) : 0, nullptr);
        break;
    case CapiCmd(CAPI_DISCONNECT_B3, CAPI_IND):
        capi2_disconnectb3_resp(nr, addr);
        break;
    case CapiCmd(CAPI_RESET_B3, CAPI_IND):
        capi2_resetb3_resp(nr, addr);
        break;
    case CapiCmd(CAPI_CONNECT_B3_T90_ACTIVE, CAPI_IND):
        capi2_connectb3t90active_resp(nr, addr);
        break;
    case CapiCmd(CAPI_DATA_B3, CAPI_IND):
        QXTRACE(QXTL_CALL, QXTRACE_GENERAL, "*** CAPI2_DATAB3_IND, NCCI=%lx\n",
                static_cast<unsigned long>(addr));
        // Gives the data block back by its handle at offset 18. DispatchLocked has already checked
        // that the message is long enough to hold it.
        capi2_datab3_resp(nr, addr, rd16(msg + 18));
        break;
    case CapiCmd(CAPI_CONNECT, CAPI_IND):
        capi2_connect_resp(nr, addr, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
        break;
    default: // confirmations need no answer
        break;
    }
}

// The mutexes are taken in this order and released in reverse by Unlock. Deliver relies on both
// being held exactly once, so that its Unlock really lets the channels in.
void Lock() {
    OSMutexEnter(g_csDispatch);
    OSMutexEnter(g_csList);
}
void Unlock() {
    OSMutexLeave(g_csList);
    OSMutexLeave(g_csDispatch);
}

// Hands msg to the channel that find() names, both mutexes held.  A full
// queue is waited for with both mutexes released, since the channel takes
// them before it drains its queue; the channel is then looked up afresh, so
// one stopped meanwhile never sees the message, which is answered instead.
template <typename Find> void Deliver(const uint8_t* msg, Find find) {
    for (;;) {
        // Looked up afresh in each round, because the channel can go idle or be removed while the
        // mutexes are released below.
        CAChannel* ch = find();
        if (ch == nullptr) {
            AnswerUnknown(msg);
            return;
        }
        if (ch->PutMsgQueue(msg)) return;
        Unlock();
        // The result does not matter: whether room was signalled or the time ran out, the loop
        // tries again. While it waits here, the reading thread fetches no messages for other
        // channels either.
        OSEventWait(g_hRoom, 100);
        Lock();
    }
}

// Either turns the call away at once or binds it to an idle channel. The binding is complete
// before the message is delivered, because the lookup in Deliver goes through the map and the
// channel's PLCI.
void IncomingCall(const uint8_t* msg) {
    uint32_t plci = MsgAddr(msg);
    uint16_t idx = PlciIndex(plci);
    uint16_t reject = 0;
    if (g_conf.bReceiveDisabled) {
        QXTRACE(QXTL_INFO, QXTRACE_GENERAL, "Receive disabled, PLCI=%04lx.\n",
                static_cast<unsigned long>(idx));
        reject = 1;
    } else if (g_bStop || g_bPendingExit) {
        QXTRACE(QXTL_INFO, QXTRACE_GENERAL, "Shutdown in progess, PLCI=%04lx.\n",
                static_cast<unsigned long>(idx));
        reject = 1;
    } else if (g_IdleList.count == 0) {
        QXTRACE(QXTL_INFO, QXTRACE_GENERAL, "No channels available, PLCI=%04lx.\n",
                static_cast<unsigned long>(idx));
        // Code 3 marks the lack of a free channel, while a driver that does not want calls at all
        // answers with 1.
        reject = 3;
    }
    if (reject != 0) {
        capi2_connect_resp(MsgNr(msg), plci, reject, nullptr, nullptr, nullptr, nullptr, nullptr);
        return;
    }
    // Taken from the end of the list, so the channel that became idle last gets the next call.
    CAChannel* ch = g_IdleList.ch[g_IdleList.count - 1];
    ch->m_dwPLCI = plci;
    QXTRACE(QXTL_INFO, QXTRACE_GENERAL, "PLCI=%04lx, incoming, connected to chan. %hu\n",
            static_cast<unsigned long>(idx), ch->GetNr());
    g_MAPPLCI[idx] = ch;
    RemList(g_IdleList, ch);
    AddList(g_BusyList, ch);
    // If the channel is stopped while its queue is full, ChannelOfPlci finds nothing in the next
    // round and the call is turned away by AnswerUnknown.
    Deliver(msg, [&]() { return ChannelOfPlci(msg); });
}

// Sorts a message by the way its channel is found: by request number for CONNECT_CONF, by a newly
// chosen idle channel for CONNECT_IND, and by PLCI for the rest. Both mutexes must be held.
// Unknown commands and messages that are too short end in the trace at the bottom and go to no
// channel.
void DispatchLocked(const uint8_t* msg) {
    uint16_t cmd = MsgCmd(msg);
    switch (cmd) {
    // These concern no channel. ListenAll looks for its LISTEN_CONF itself before it passes the
    // message on.
    case CapiCmd(CAPI_LISTEN, CAPI_CONF):
    case CapiCmd(CAPI_MANUFACTURER, CAPI_CONF):
    case CapiCmd(CAPI_MANUFACTURER, CAPI_IND):
        return;
    case CapiCmd(CAPI_CONNECT, CAPI_CONF): {
        // The address takes bytes 8 to 11, so a message below 12 bytes has none that could be
        // read.
        if (MsgLen(msg) < 12) break;
        uint32_t plci = MsgAddr(msg);
        CAChannel* ch = ChannelOfConnectConf(msg);
        if (ch == nullptr) return;
        // A value below 256 has only the controller part and no connection number. It is not
        // entered in the map, but the confirmation still goes to the channel, which would
        // otherwise wait for it.
        if ((plci & 0xFFFF) < 256) {
            QXTRACE(QXTL_ERROR, QXTRACE_GENERAL,
                    "\n\n***ILLEGAL PLCI, CAPI FATAL ERROR!! (Trying Restart)***\n\n");
            if (g_pSession != nullptr) g_pSession->Panic(QXERR_CH_REINIT, 1);
        } else {
            ch->m_dwPLCI = plci;
            g_MAPPLCI[PlciIndex(plci)] = ch;
            QXTRACE(QXTL_INFO, QXTRACE_GENERAL, "PLCI=%04lx, outgoing, connected to chan. %hu\n",
                    static_cast<unsigned long>(PlciIndex(plci)), ch->GetNr());
        }
        // Kept for the lookup below. There InList compares only the pointer and comes first, so a
        // channel removed during a wait is not touched.
        uint16_t nr = MsgNr(msg);
        Deliver(msg, [&]() -> CAChannel* {
            // Found again by its request number after a wait for room.
            return InList(g_BusyList, ch) && ch->m_dwConnMsgNr == nr ? ch : nullptr;
        });
        return;
    }
    case CapiCmd(CAPI_CONNECT, CAPI_IND):
        if (MsgLen(msg) < 12) break;
        IncomingCall(msg);
        return;
    case CapiCmd(CAPI_CONNECT_B3, CAPI_CONF):
    case CapiCmd(CAPI_CONNECT_B3, CAPI_IND):
    case CapiCmd(CAPI_CONNECT_B3_ACTIVE, CAPI_IND):
        if (MsgLen(msg) < 12) break;
        Deliver(msg, [&]() -> CAChannel* {
            CAChannel* ch = ChannelOfPlci(msg);
            // The address of these messages is the whole NCCI, for example 0x00010101. Its low
            // word leads to the channel, and the full value is kept there for the B3 requests that
            // follow.
            if (ch != nullptr) ch->m_dwNCCI = MsgAddr(msg);
            return ch;
        });
        return;
    case CapiCmd(CAPI_ALERT, CAPI_CONF):
    case CapiCmd(CAPI_DISCONNECT, CAPI_CONF):
    case CapiCmd(CAPI_INFO, CAPI_CONF):
    case CapiCmd(CAPI_SELECT_B_PROTOCOL, CAPI_CONF):
    case CapiCmd(CAPI_FACILITY, CAPI_CONF):
    case CapiCmd(CAPI_DISCONNECT_B3, CAPI_CONF):
    case CapiCmd(CAPI_DATA_B3, CAPI_CONF):
    case CapiCmd(CAPI_RESET_B3, CAPI_CONF):
    case CapiCmd(CAPI_CONNECT_ACTIVE, CAPI_IND):
    case CapiCmd(CAPI_DISCONNECT, CAPI_IND):
    case CapiCmd(CAPI_INFO, CAPI_IND):
    case CapiCmd(CAPI_FACILITY, CAPI_IND):
    case CapiCmd(CAPI_DISCONNECT_B3, CAPI_IND):
    case CapiCmd(CAPI_RESET_B3, CAPI_IND):
    case CapiCmd(CAPI_CONNECT_B3_T90_ACTIVE, CAPI_IND):
    case CapiCmd(CAPI_DATA_B3, CAPI_IND):
        if (MsgLen(msg) < 12) break;
        // A data indication has further fields behind the address, the handle among them, so it
        // must reach the full CAPI_DATAB3_LEN.
        if (cmd == CapiCmd(CAPI_DATA_B3, CAPI_IND) && MsgLen(msg) < CAPI_DATAB3_LEN) break;
        Deliver(msg, [&]() { return ChannelOfPlci(msg); });
        return;
    default:
        break;
    }
    QXTRACE(QXTL_ERROR, QXTRACE_GENERAL, "CAPI2_UNKNOWN=%x\n", cmd);
}

uint32_t ListenAll(uint32_t cipmask, bool wait_conf);

// Reads one message and dispatches it. A damaged frame costs only that message as long as the
// stream is still in step. Once it is not, the start of the next message cannot be found, and the
// error is returned to end the thread.
uint32_t ReadAndDispatch() {
    uint8_t* msg = nullptr;
    uint32_t rc = capi2_get_message(g_appid, &msg, g_proto, g_data, g_wBlockSize);
    if (rc != 0) {
        if (capi2_in_step()) {
            // The bad frame was consumed whole: the connection goes on.
            QXTRACE(QXTL_WARN, QXTRACE_GENERAL, "capi2_get_message() dropped a message: %s\n",
                    ErrObj(QXERR_CLASS_HW | rc).GetStr());
            return 0;
        }
        QXTRACE(QXTL_ERROR, QXTRACE_GENERAL, "capi2_get_message() failed: %s\n",
                ErrObj(QXERR_CLASS_HW | rc).GetStr());
        return QXERR_CLASS_HW | rc;
    }
    Dispatch(msg);
    return 0;
}

// Waits, reads and dispatches until the driver stops or CAPI fails.
void RunThread(void*) {
    _TV scope("Run", QXTRACE_GENERAL);
    uint32_t rc = 0;
    for (;;) {
        uint32_t w = capi2_waitmessage(g_appid);
        if (w != 0) {
            QXTRACE(QXTL_ERROR, QXTRACE_GENERAL, "capi2_waitmessage() failed: %s\n",
                    ErrObj(QXERR_CLASS_HW | w).GetStr());
            rc = QXERR_CLASS_HW | w;
            break;
        }
        // Tested after the wait, since ExitDispatcher sets the flag first and then wakes the
        // thread from that wait.
        if (g_bStop) break;
        if ((rc = ReadAndDispatch()) != 0) break;
    }
    // An error while stopping is expected and kept quiet. At any other time the session has to
    // learn that no more messages will be read.
    if (rc != 0 && !g_bStop && g_pSession != nullptr) g_pSession->Panic(rc, 0);
}

// The selected controller or each one in use.
unsigned ListenControllers(uint16_t* ctrls) {
    // Room for 32 entries is needed in ctrls, the size of g_Index2Controller. The result is 0 if
    // no controller is in use.
    unsigned n = 0;
    if (sp_contr != 0)
        ctrls[n++] = sp_contr;
    else
        for (unsigned i = 0; i < g_wControllers && i < 32; ++i)
            ctrls[n++] = g_Index2Controller[i];
    return n;
}

// LISTEN_REQ to the selected controller or to each one in use; waits for
// each confirmation, dispatching what comes before it.
uint32_t ListenAll(uint32_t cipmask, bool wait_conf) {
    uint16_t ctrls[32];
    unsigned n = ListenControllers(ctrls);
    // Without waiting, the request serves only to bring about a confirmation that wakes the
    // reading thread, and one controller is enough for that.
    if (!wait_conf && n > 1) n = 1;
    for (unsigned i = 0; i < n; ++i) {
        capi2_listen_req(ctrls[i], 0x4E0, cipmask, 0, nullptr, nullptr);
        // With wait_conf this loop reads messages itself, so it must not run beside RunThread. It
        // goes on to the next controller only after a LISTEN_CONF has been seen.
        while (wait_conf) {
            uint32_t w = capi2_waitmessage(g_appid);
            if (w != 0) {
                QXTRACE(QXTL_ERROR, QXTRACE_GENERAL, "capi2_waitmessage() failed: %s\n",
                        ErrObj(QXERR_CLASS_HW | w).GetStr());
                return QXERR_CLASS_HW | w;
            }
            uint8_t* msg = nullptr;
            uint32_t rc = capi2_get_message(g_appid, &msg, g_proto, g_data, g_wBlockSize);
            if (rc == 0x1104) continue;
            if (rc != 0) {
                QXTRACE(QXTL_ERROR, QXTRACE_GENERAL, "capi2_get_message() failed: %s\n",
                        ErrObj(QXERR_CLASS_HW | rc).GetStr());
                // As in ReadAndDispatch, a dropped frame is no reason to give up while the stream
                // is in step.
                if (capi2_in_step()) continue;
                return QXERR_CLASS_HW | rc;
            }
            bool conf = MsgCmd(msg) == CapiCmd(CAPI_LISTEN, CAPI_CONF);
            Dispatch(msg);
            if (conf) break;
        }
    }
    return 0;
}

} // namespace

// Both mutexes are held for the whole message, except while Deliver waits for room. Do not call it
// with either of them already held.
void Dispatch(const uint8_t* msg) {
    Lock();
    DispatchLocked(msg);
    Unlock();
}

// Wakes Deliver when a channel has emptied its queue. Without the dispatcher's event there is
// nobody to wake, and the call does nothing.
void QueueRoom() {
    if (g_hRoom != nullptr) OSEventSet(g_hRoom);
}

// Sets up empty lists, a clear map and new mutexes. It must run before any channel is added: while
// g_csList is null, AddIdle, AddBusy and Remove return without doing anything.
void InitDispatchState() {
    g_IdleList = {};
    g_BusyList = {};
    std::memset(g_MAPPLCI, 0, sizeof(g_MAPPLCI));
    g_bStop = 0;
    g_bTakingCalls = false;
    g_csDispatch = OSMutexCreate();
    g_csList = OSMutexCreate();
    g_hRoom = OSEventCreate(0, 0);
}

// Registers with CAPI, listens and only then starts the thread. The order matters because
// ListenAll reads its own confirmations and shares its buffers with the thread. g_wChannels and
// the block figures must already have been set by InitDriverInfo.
uint32_t InitDispatcher() {
    InitDispatchState();
    g_appid = capi2_register(static_cast<uint16_t>(1024 * g_wChannels + 1024), g_wChannels,
                             g_wMaxBBlocks, g_wBlockSize, "capiline");
    if (g_appid == -1) {
        QXTRACE(QXTL_ERROR, QXTRACE_GENERAL, "capi2_register() failed.\n");
        return QXERR_FAILED;
    }
    // The information indications from the start; the calls only once a
    // channel can take one (AddIdle): a call offered before the channels
    // have started would be turned away as busy.
    uint32_t rc = ListenAll(0, true);
    if (rc != 0) return rc;
    g_hThread = OSThreadCreate(RunThread, 0, nullptr, 0);
    if (g_hThread == nullptr) {
        rc = QXSysError(OSErrorGet());
        QXTRACE(QXTL_ERROR, QXTRACE_GENERAL, "OSThreadCreate() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    return 0;
}

// Ends the thread first, as it uses the registration, the library and the mutexes that are given
// up below. Each part is checked before it is released, so this also works after a start that got
// only halfway.
uint32_t ExitDispatcher() {
    if (g_hThread != nullptr) {
        g_bStop = 1;
        ListenAll(0, false);
        // The confirmation wakes the thread; a silent server must not hold it.
        capi2_wakeup();
        OSThreadWaitTerminate(g_hThread, OS_INFINITE);
        OSThreadDestroy(g_hThread);
        g_hThread = nullptr;
    }
    if (g_appid != -1) capi2_release(g_appid);
    g_appid = -1;
    FreeCAPI();
    if (g_csDispatch) OSMutexDestroy(g_csDispatch);
    if (g_csList) OSMutexDestroy(g_csList);
    if (g_hRoom) OSEventDestroy(g_hRoom);
    // Cleared so that a late AddIdle, AddBusy, Remove or QueueRoom finds no handle and returns.
    g_csDispatch = g_csList = nullptr;
    g_hRoom = nullptr;
    return 0;
}

// Makes a channel ready for calls. The first channel to arrive here also switches on listening for
// calls on the controllers in use.
void AddIdle(CAChannel* ch) {
    if (g_csList == nullptr) return;
    OSMutexEnter(g_csList);
    if (!InList(g_IdleList, ch)) {
        QXTRACE(QXTL_INFO, QXTRACE_GENERAL, "chan. %hu set to idle\n", ch->GetNr());
        // Forgetting the connection makes late messages for the old PLCI miss this channel in
        // ChannelOfPlci, so they are answered by AnswerUnknown. The request number can no longer
        // match either, as message numbers have 16 bits.
        ch->m_dwPLCI = ch->m_dwNCCI = ch->m_dwConnMsgNr = 0xFFFFFFFF;
        AddList(g_IdleList, ch);
        RemList(g_BusyList, ch);
    }
    // Decided under g_csList, so if several channels become idle together only one of them sends
    // the requests.
    bool first = !g_bTakingCalls && !g_bStop;
    if (first) g_bTakingCalls = true;
    OSMutexLeave(g_csList);
    if (first) {
        // Its confirmation reaches the dispatcher thread, which drops it.
        uint16_t ctrls[32];
        unsigned n = ListenControllers(ctrls);
        // Taken only after g_csList has been released. Holding on to that one here would reverse
        // the order used by Lock.
        OSMutexEnter(g_csDispatch);
        for (unsigned i = 0; i < n; ++i)
            capi2_listen_req(ctrls[i], 0x4E0, 0x30011, 0, nullptr, nullptr);
        OSMutexLeave(g_csDispatch);
    }
}

// Returns 1 only if this call moved the channel. It returns 0 if the channel was already busy, for
// instance because IncomingCall has just given it a call, so a caller who wants to dial can tell
// that it came too late.
int AddBusy(CAChannel* ch) {
    if (g_csList == nullptr) return 0;
    int moved = 0;
    OSMutexEnter(g_csList);
    if (!InList(g_BusyList, ch)) {
        QXTRACE(QXTL_INFO, QXTRACE_GENERAL, "chan. %hu set to busy\n", ch->GetNr());
        RemList(g_IdleList, ch);
        AddList(g_BusyList, ch);
        moved = 1;
    }
    OSMutexLeave(g_csList);
    return moved;
}

// Takes the channel out of everything the dispatcher could find it by. This must happen before the
// channel is destroyed.
void Remove(CAChannel* ch) {
    if (g_csList == nullptr) return;
    OSMutexEnter(g_csList);
    QXTRACE(QXTL_INFO, QXTRACE_GENERAL, "chan. %hu removed\n", ch->GetNr());
    RemList(g_IdleList, ch);
    RemList(g_BusyList, ch);
    // The whole map is searched, as entries of earlier connections may still point to this channel
    // and its present PLCI would lead to one of them at most.
    for (auto& p : g_MAPPLCI)
        if (p == ch) p = nullptr;
    OSMutexLeave(g_csList);
}

// Sends the request for an outgoing call and notes its number, by which ChannelOfConnectConf later
// finds the channel. The result is the code that capi2_connect_req stores in rc.
uint32_t ConnectRequest(CAChannel* ch, uint16_t cip, const uint8_t* called, const uint8_t* calling,
                        const uint8_t* calledsub, const uint8_t* callingsub, const uint8_t* bproto,
                        const uint8_t* bc, const uint8_t* llc, const uint8_t* hlc,
                        const uint8_t* addinfo) {
    uint16_t nr = ch->GetNr();
    // A selected controller wins. Otherwise the table gives the one that owns this channel number,
    // and controller 1 is used if the number is outside the table or has no entry.
    uint32_t ctrl = sp_contr != 0 ? sp_contr : (nr < 120 ? g_Channel2Controller[nr] : 1);
    if (ctrl == 0) ctrl = 1;
    uint32_t rc = 0;
    // Keeps the dispatcher out until the number is stored. Without it a quick confirmation could
    // be handled before m_dwConnMsgNr is set, and no channel would be found for it.
    OSMutexEnter(g_csDispatch);
    ch->m_dwConnMsgNr = capi2_connect_req(ctrl, cip, called, calling, calledsub, callingsub, bproto,
                                          bc, llc, hlc, addinfo, &rc);
    OSMutexLeave(g_csDispatch);
    return rc;
}

// Gives a name for traces. The result is either a fixed string or buffer, so it must not be freed
// and may last only as long as buffer does.
const char* MsgName(uint16_t cmd, char* buffer) {
    static const struct {
        uint16_t cmd;
        const char* name;
    } names[] = {
        {CapiCmd(CAPI_ALERT, CAPI_CONF), "CAPI2_ALERT_CONF"},
        {CapiCmd(CAPI_CONNECT, CAPI_CONF), "CAPI2_CONNECT_CONF"},
        {CapiCmd(CAPI_CONNECT, CAPI_IND), "CAPI2_CONNECT_IND"},
        {CapiCmd(CAPI_CONNECT_ACTIVE, CAPI_IND), "CAPI2_CONNECTACTIVE_IND"},
        {CapiCmd(CAPI_DISCONNECT, CAPI_CONF), "CAPI2_DISCONNECT_CONF"},
        {CapiCmd(CAPI_DISCONNECT, CAPI_IND), "CAPI2_DISCONNECT_IND"},
        {CapiCmd(CAPI_LISTEN, CAPI_CONF), "CAPI2_LISTEN_CONF"},
        {CapiCmd(CAPI_INFO, CAPI_CONF), "CAPI2_INFO_CONF"},
        {CapiCmd(CAPI_INFO, CAPI_IND), "CAPI2_INFO_IND"},
        {CapiCmd(CAPI_SELECT_B_PROTOCOL, CAPI_CONF), "CAPI2_SELECTB_CONF"},
        {CapiCmd(CAPI_FACILITY, CAPI_CONF), "CAPI2_FACILITY_CONF"},
        {CapiCmd(CAPI_FACILITY, CAPI_IND), "CAPI2_FACILITY_IND"},
        {CapiCmd(CAPI_CONNECT_B3, CAPI_CONF), "CAPI2_CONNECTB3_CONF"},
        {CapiCmd(CAPI_CONNECT_B3, CAPI_IND), "CAPI2_CONNECTB3_IND"},
        {CapiCmd(CAPI_CONNECT_B3_ACTIVE, CAPI_IND), "CAPI2_CONNECTB3ACTIVE_IND"},
        {CapiCmd(CAPI_DISCONNECT_B3, CAPI_CONF), "CAPI2_DISCONNECTB3_CONF"},
        {CapiCmd(CAPI_DISCONNECT_B3, CAPI_IND), "CAPI2_DISCONNECTB3_IND"},
        {CapiCmd(CAPI_DATA_B3, CAPI_CONF), "CAPI2_DATAB3_CONF"},
        {CapiCmd(CAPI_DATA_B3, CAPI_IND), "CAPI2_DATAB3_IND"},
        {CapiCmd(CAPI_RESET_B3, CAPI_CONF), "CAPI2_RESTB3_CONF"},
        {CapiCmd(CAPI_RESET_B3, CAPI_IND), "CAPI2_RESTB3_IND"},
        {CapiCmd(CAPI_CONNECT_B3_T90_ACTIVE, CAPI_IND), "CAPI2_CONNECTB3T90ACTIVE_IND"},
        {CapiCmd(CAPI_MANUFACTURER, CAPI_CONF), "CAPI2_MANUFACT_CONF"},
        {CapiCmd(CAPI_MANUFACTURER, CAPI_IND), "CAPI2_MANUFACT_IND"},
    };
    for (const auto& n : names)
        if (n.cmd == cmd) return n.name;
    // The caller's buffer must have room for 32 bytes. The longest text, "CAPI2_UNKNOWN=ffff",
    // takes 19 with its closing zero.
    std::snprintf(buffer, 32, "CAPI2_UNKNOWN=%x", cmd);
    return buffer;
}
