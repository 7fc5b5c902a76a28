// The channel class through which linekernel drives every line channel, the
// job a channel runs, and the records of the channel operations.
#pragma once

#include <cstdint>

#include "qxdriver.h"
#include "qxstream.h"

class QXNetAudioServer;

// GetState.
enum QXCHANSTATE : int32_t {
    QXCS_STOPPED = 0, // "born": not started, or ended
    QXCS_IDLE = 1,
    QXCS_SEND = 2,
    QXCS_RECEIVE = 3,
    QXCS_RESERVED = 4, // a send job accepted by TrySend waits for the thread
    QXCS_DEAD = 5,
};

// The kind of call Dial makes.
enum QXCONNREQUEST : int32_t {
    QXCR_FAX = 0,
    QXCR_FAXFINE = 1,
    QXCR_TELEX = 2,
    QXCR_VOICE = 3,
    QXCR_VIDEO = 4,
    QXCR_SMS = 5,
};

// tagQXEVENT.type.
enum QXEVENTTYPE : int32_t {
    QXEV_COMPLETE = 0, // dialled-in number complete
    QXEV_DIGIT = 1,
    QXEV_SILENCE = 2,
    QXEV_FAX = 3,
    QXEV_TELEX = 4,
    QXEV_VOICE = 5,
    QXEV_SMS = 6,
    QXEV_TIMEOUT = 7,
    QXEV_HANGUP = 8,
};

// One end of a call.
struct tagQXTELID {
    char szStationID[21]; // TSI or CSI
    char szHeadline[81];  // line text (local identity only)
    char szNumber[21];    // own or calling party number
    char szSubAddress[21];
    char szRedirNumber[21]; // remote identity only
};
static_assert(sizeof(tagQXTELID) == 165);

struct tagQXFAXINFO {
    uint16_t wPages; // pages sent or received
};

struct tagQXVOICECONFIG {
    int32_t CPAbort; // playback stops on a waiting event
    int32_t SilenceCompression;
    int32_t MaxRecordTime;  // milliseconds
    int32_t SilenceTimeout; // milliseconds
    int32_t Beep;           // tone before recording
};

struct tagQXEVENT {
    uint32_t type; // QXEVENTTYPE
    uint32_t ch;   // the digit of a digit event, else '?'
};

struct tagQXCHARGE {
    uint32_t dwKind;   // 1 charge units, 2 currency amount
    uint32_t dwFactor; // with kind 2
    uint32_t dwAmount;
};

// A job of linekernel that a channel runs on its own thread.  DoRun sets
// the job's number to the channel's, runs the whole job and deletes the job
// before it returns.  A job never run is deleted by whoever holds it.
class QXJob {
  public:
    QXJob() = default;
    QXJob(const QXJob&) = delete;
    QXJob& operator=(const QXJob&) = delete;
    virtual ~QXJob();
    virtual uint32_t DoRun(QXChannel* channel) = 0;
    virtual uint16_t GetNr();
    virtual void SetNr(uint16_t nr);

  protected:
    uint16_t m_nr = 0xFFFF;
};

// The channel base.  A driver derives one class per kind of channel and
// deletes its objects itself (in Stop), so the destructor is not virtual.
class QXChannel {
  public:
    QXChannel();
    QXChannel(const QXChannel&) = delete;
    QXChannel& operator=(const QXChannel&) = delete;

    virtual uint32_t Init(uint16_t nr) = 0;
    virtual uint16_t GetNr() = 0;
    virtual uint32_t Run() = 0;
    virtual uint32_t Start() = 0;
    virtual uint32_t Stop() = 0;
    virtual uint32_t Dial(const char* number, QXCONNREQUEST kind, int polling) = 0;
    virtual uint32_t SetLocalID(tagQXTELID* id) = 0;
    virtual uint32_t GetRemoteID(tagQXTELID* id) = 0;
    virtual uint32_t SendFax(tagQXFAXINFO* info, QXPageStream* stream, int polling, int fine);
    virtual uint32_t ReceiveFax(tagQXFAXINFO* info, QXPageStream* stream, int polling);
    virtual uint32_t SendTelex(QXPageStream* stream);
    virtual uint32_t ReceiveTelex(QXPageStream* stream);
    virtual uint32_t SendVoice(QXPageStream* stream, tagQXVOICECONFIG* config);
    virtual uint32_t ReceiveVoice(QXPageStream* stream, tagQXVOICECONFIG* config);
    virtual uint32_t AbortSendVoice();
    virtual uint32_t AbortReceiveVoice();
    virtual uint32_t SendVideo(QXPageStream* stream, tagQXVOICECONFIG* config);
    virtual uint32_t ReceiveVideo(QXPageStream* stream, tagQXVOICECONFIG* config);
    virtual uint32_t AbortSendVideo();
    virtual uint32_t AbortReceiveVideo();
    virtual uint32_t SendSMS(QXPageStream* stream);
    virtual uint32_t ReceiveSMS(QXPageStream* stream);
    virtual uint32_t AcceptCall() = 0;
    virtual uint32_t RejectCall() = 0;
    virtual uint32_t Hangup() = 0;
    virtual uint32_t GetEvent(uint32_t timeout_ms, tagQXEVENT* event) = 0;
    virtual QXCHANSTATE GetState() = 0;
    virtual uint32_t TrySend(QXJob* job) = 0;
    virtual uint32_t TryReceive(QXJob* job) = 0;
    virtual uint32_t GetConnectionTime(uint32_t* seconds) = 0;
    virtual uint32_t GetConnectionCharge(tagQXCHARGE* charge) = 0;
    // Called by the audio bridge's thread for the peer's primitives.
    virtual void OnQueryConfigReq();
    virtual void OnAsrReq(int flag);
    virtual void OnAudioDataReq(uint8_t kind, const uint8_t* data, uint16_t length);
    virtual void OnAudioDataResp(uint8_t kind);
    virtual void OnDisconnectResp();

    // Opens the channel's audio bridge on 127.0.0.1; *port is where the
    // peer connects.  An earlier bridge of the channel is closed first.
    uint32_t AudioConnect(int* port);
    uint32_t AudioDisconnect();
    QXNetAudioServer* GetAudioServer() { return m_pAudio; }
    void AccountSnd(uint32_t bytes) { m_dwSent += bytes; }
    void AccountRcv(uint32_t bytes) { m_dwRcvd += bytes; }
    void AccountReset() { m_dwSent = m_dwRcvd = 0; }
    uint32_t GetSentBytes() const { return m_dwSent; }
    uint32_t GetRcvdBytes() const { return m_dwRcvd; }

  protected:
    ~QXChannel();

    uint32_t m_dwSent = 0;
    uint32_t m_dwRcvd = 0;
    QXNetAudioServer* m_pAudio = nullptr;
};
