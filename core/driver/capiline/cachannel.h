// The CAPI channel (one per B channel) and the dispatcher that hands each
// CAPI message of the driver's one application to its channel.
#pragma once

#include <atomic>
#include <cstdint>

#include "capi.h"
#include "linechannel.h"

enum CAPISTATE : int32_t {
    DISCONNECTED = 0,
    D_OVERLAPPED = 1,
    D_CONNPENDING = 2,
    D_CONNECTED = 3,
    B_CONNPENDING = 4,
    CONNECTED = 5,
};
const char* StrCapiState(int state);

constexpr unsigned CA_QUEUE_SLOTS = 30;
constexpr unsigned CA_MSG_SLOT = 4096;
constexpr unsigned CA_EVENTS = 128;
constexpr unsigned CA_DIAL_MAX = 127;
constexpr unsigned CA_SMSDEST_MAX = 31;
constexpr unsigned CA_BEEP_SAMPLES = 4192;

// A received SMS waiting to be handed out as a call.
struct tagCASMS {
    char szOrigin[21]; // originating number
    char szCalled[21]; // the dial-in digits of the centre's call
    char szText[256];
};

class CAChannel final : public LineChannel {
  public:
    CAChannel();
    ~CAChannel();

    uint32_t Init(uint16_t nr) override;
    uint32_t Run() override;
    uint32_t Start() override;
    uint32_t Stop() override;
    uint32_t Dial(const char* number, QXCONNREQUEST kind, int polling) override;
    uint32_t SetLocalID(tagQXTELID* id) override;
    uint32_t SendFax(tagQXFAXINFO* info, QXPageStream* stream, int polling, int fine) override;
    uint32_t ReceiveFax(tagQXFAXINFO* info, QXPageStream* stream, int polling) override;
    uint32_t AcceptCall() override;
    uint32_t RejectCall() override;
    uint32_t Hangup() override;
    uint32_t GetEvent(uint32_t timeout_ms, tagQXEVENT* event) override;
    uint32_t TryReceive(QXJob* job) override;
    uint32_t GetConnectionCharge(tagQXCHARGE* charge) override;
    uint32_t SendVoice(QXPageStream* stream, tagQXVOICECONFIG* config) override;
    uint32_t ReceiveVoice(QXPageStream* stream, tagQXVOICECONFIG* config) override;
    uint32_t AbortSendVoice() override;
    uint32_t AbortReceiveVoice() override;
    uint32_t SendVideo(QXPageStream* stream, tagQXVOICECONFIG* config) override;
    uint32_t ReceiveVideo(QXPageStream* stream, tagQXVOICECONFIG* config) override;
    uint32_t AbortSendVideo() override;
    uint32_t AbortReceiveVideo() override;
    uint32_t SendSMS(QXPageStream* stream) override;
    uint32_t ReceiveSMS(QXPageStream* stream) override;
    void OnQueryConfigReq() override;
    void OnAudioDataReq(uint8_t kind, const uint8_t* data, uint16_t length) override;

    // Dispatcher side: false when the queue has no room (the message is not taken).
    bool PutMsgQueue(const uint8_t* msg);
    // 1 when the number is that of an SMS centre.
    int CheckSMSC(const char* number);
    void GetMsgQueue();

    // Routing fields the dispatcher keeps (-1 when unset).
    uint32_t m_dwPLCI = 0xFFFFFFFF;
    uint32_t m_dwNCCI = 0xFFFFFFFF;
    uint32_t m_dwConnMsgNr = 0xFFFFFFFF; // number of the outstanding CONNECT_REQ

  private:
    friend struct CAChannelTest;

    // stoppable: the wait ends early once the channel is being stopped.
    // audio_time: the time-out is real time, which the time scale leaves alone.
    uint32_t GetCapiMessage(uint32_t timeout_ms, bool stoppable = false, bool audio_time = false);
    uint32_t HandleMessage();
    void SetCapiState(CAPISTATE state);
    void QueueEvent(QXEVENTTYPE type, char ch);
    void FlushEventQueue();
    unsigned DigitEvents() const;
    char DigitAt(unsigned position) const; // 1-based among the queued digit events
    uint32_t AcceptCall(const uint8_t* bproto);
    uint32_t ConnectB(int fax, int fine);
    uint32_t GetDialResult(uint32_t result);
    uint32_t DialString(const char* number, bool sms, char* dial);
    uint32_t WaitB3Down();
    uint32_t GetFaxResult(uint32_t result, tagQXFAXINFO* info);
    int CheckPolling();
    void ResetInfo();
    int WaitForCall(uint32_t timeout_ms);
    int ScreenCall(bool* sms);
    void HandOutSms();
    void TakeDialInDigits(const uint8_t* element, bool from_info);
    void KeepFaxResult(const uint8_t* ncpi);
    const uint8_t* BPROTOFAX(int fine);
    const uint8_t* BPROTOVOICE();
    const uint8_t* BPROTOSMS();
    void EnableDTMF();
    uint32_t Beep();
    // Incoming voice data straight to the audio bridge (dispatcher thread).
    void BridgeVoiceData(const uint8_t* msg);
    void BridgeDisconnected();
    void BridgeConfirmed(uint16_t handle);
    void DetachAudio();
    uint32_t VoiceReady();
    uint32_t NotOffered(const char* name);
    uint32_t SendVoiceBlocks(QXPageStream* stream, int cpabort, uint32_t* bytes);
    uint32_t PlayedOut(uint32_t start, uint32_t bytes, int cpabort);
    uint32_t RecordBlock(QXPageStream* stream, tagQXVOICECONFIG* config, uint32_t* silence,
                         bool* compressing, bool* done);
    // SMS over the modem connection to a centre.
    uint32_t SmsDLL1ReceiveLoop();
    void SmsNextMessage();
    uint32_t SmsDLL1Send(const char* text);
    uint32_t SmsDLL1PutMsg(uint8_t type, const uint8_t* payload, uint8_t length, int extended);
    uint32_t SmsDLL1GetMsg(uint8_t* type, uint8_t* payload, uint8_t* length, int* extended);
    uint32_t SmsNextFrame(uint8_t* type, uint8_t* payload, uint8_t* length, bool refuse_extended);
    void SmsDLL1DbgMsg(const char* prefix, const uint8_t* frame, unsigned length);
    uint32_t SmsEncode(const char* text, uint8_t* out, unsigned* length);
    uint32_t SmsDecode(const char* called, const uint8_t* payload, unsigned length);
    uint32_t SmsReadText(QXPageStream* stream, char* text);
    void GetNumberFromUserData(const uint8_t* number, unsigned skip, char* text, unsigned size);
    void WaitDisconnect();

    static void ThreadMain(void* self);

    uint16_t m_wMsgNr = 0xFFFF;
    uint8_t m_MsgQueue[CA_QUEUE_SLOTS][CA_MSG_SLOT];
    OSMUTEX m_hQueueMutex = nullptr;
    OSEVENT m_hQueueNotFull = nullptr;
    OSEVENT m_hQueueNotEmpty = nullptr;
    uint16_t m_wQueueIn = 0, m_wQueueOut = 0;
    bool m_bQueueFull = false; // set when full, cleared when drained to empty
    bool m_bCurrent = false;   // m_pMsg occupies a slot

    CAPISTATE m_CapiState = DISCONNECTED;
    int m_bIncoming = 0, m_bVoiceLine = 0, m_bCanSMS = 0, m_bSmsPending = 0;
    int m_bPollRequest = 0;
    // Read by the dispatcher thread for the voice data bypass.
    std::atomic<int> m_bVoiceMode{0}, m_bRecording{0};
    uint8_t* m_pMsg = nullptr;
    uint8_t m_BProto[181] = {};
    uint16_t m_ReasonD = 0, m_ReasonB = 0;
    uint8_t m_NcpiFax[10] = {}, m_NcpiFaxExt[10] = {};
    tagQXTELID m_LocalID{};
    OSTHREAD m_hThread = nullptr;
    OSEVENT m_hStartEvent = nullptr;
    std::atomic<int> m_bStop{0};
    int m_bConnTime = 0;
    uint32_t m_tStartMS = 0; // the same start on the millisecond timer
    uint32_t m_Charge[3] = {};
    struct {
        uint32_t type, ch;
    } m_Events[CA_EVENTS] = {};
    uint16_t m_wEventIn = 0, m_wEventOut = 0;
    char m_szSmsDest[CA_SMSDEST_MAX + 1] = {};
    tagCASMS* m_pSms = nullptr;
    uint32_t m_dwSmsCount = 0, m_dwSmsIndex = 0;
    // The frame last sent, unchanged until its DATA_B3_CONF.
    uint8_t m_SmsOut[4 * 258] = {};
    unsigned m_wSmsOut = 0;
    uint8_t m_Beep[CA_BEEP_SAMPLES] = {};
    // The audio bridge as the dispatcher and the bridge's thread see it,
    // and one copy of each bridge block until its DATA_B3_CONF.
    OSMUTEX m_hAudioMutex = nullptr;
    uint8_t* m_pBridgeBlocks = nullptr;
    unsigned m_wBridgeFirst = 0, m_wBridgeUsed = 0;
    uint32_t m_dwLastRcvErr = 0;
};

// ---------------------------------------------------------------- SMS frames

// One DLL1 frame as received; payload points into the data.
struct tagDLL1FRAME {
    uint8_t type;   // bits 0-6 of the type byte
    int extended;   // bit 7 clear
    uint8_t length; // payload bytes, or the code of an ERROR frame
    const uint8_t* payload;
};
// A frame read within the have bytes received: 0, or 0x20003000 (wrong
// checksum) for a bad checksum or a frame shorter than its length byte says.
uint32_t SmsParseFrame(const uint8_t* data, unsigned have, tagDLL1FRAME* frame);
// The originating address (cut to 20 digits) and the text of an
// SMS-DELIVER; an error, traced on channel nr, when it is not to be stored.
uint32_t SmsParseDeliver(const uint8_t* payload, unsigned length, tagCASMS* entry, uint16_t nr);

// ---------------------------------------------------------------- dispatcher

uint32_t InitDispatcher();
// The lists, the PLCI map and the locks, without registering (InitDispatcher's first step).
void InitDispatchState();
uint32_t ExitDispatcher();
void AddIdle(CAChannel* ch);
int AddBusy(CAChannel* ch);
void Remove(CAChannel* ch);
uint32_t ConnectRequest(CAChannel* ch, uint16_t cip, const uint8_t* called, const uint8_t* calling,
                        const uint8_t* calledsub, const uint8_t* callingsub, const uint8_t* bproto,
                        const uint8_t* bc, const uint8_t* llc, const uint8_t* hlc,
                        const uint8_t* addinfo);
// One message, as the dispatcher thread hands it on (the tests call it directly).
void Dispatch(const uint8_t* msg);
// The dispatcher's wake-up when a full queue has room again.
void QueueRoom();
const char* MsgName(uint16_t cmd, char* buffer);
