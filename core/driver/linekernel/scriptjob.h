// The job that hands a call to a call script: every procedure the script
// runner calls lands in one of the script operations, which act on the
// channel the job runs on.
#pragma once

#include <cstdint>

#include "qxchannel.h"

class Session;
class SndJob;
class TMPStream;

// The 40 script operations, in the order of the script program's
// procedure numbers.  Text results go into buffers of kScriptText bytes.
constexpr uint32_t kScriptText = 1024;

class ScriptInterface : public QXJob {
  public:
    virtual uint32_t QXCanFax(int* value) = 0;
    virtual uint32_t QXCanVoice(int* value) = 0;
    virtual uint32_t QXCanSMS(int* value) = 0;
    virtual uint32_t QXGetLineID(char* text) = 0;
    virtual uint32_t GetLineAlpha(char* text) = 0;
    virtual uint32_t QXGetDataFile(char* text) = 0;
    virtual uint32_t QXGetDataDir(char* text) = 0;
    virtual uint32_t QXTransmitFax(const char* host, long docnr, int unused) = 0;
    virtual uint32_t QXReceiveFax(const char* number) = 0;
    virtual uint32_t QXReceiveVoice(const char* number) = 0;
    virtual uint32_t QXReceiveVideo(const char* number) = 0;
    virtual uint32_t QXReceiveSMS(const char* number) = 0;
    virtual uint32_t QXGetConnectionData(char* digits, char* called, char* calling,
                                         char* subaddress, char* redirecting) = 0;
    virtual uint32_t QXSetRecordTimeout(int ms) = 0;
    virtual uint32_t QXSetSileneceTimeout(int ms) = 0;
    virtual uint32_t QXRecordVoice() = 0;
    virtual uint32_t QXPlayRecordedVoice() = 0;
    virtual uint32_t QXDeleteRecordedVoice() = 0;
    virtual uint32_t QXSendVoiceStream(const char* base, int pages) = 0;
    virtual uint32_t QXGetRecordedVoiceStream(char* text, int* pages) = 0;
    virtual uint32_t QXExportRecordedVoice(const char* path) = 0;
    virtual uint32_t QXRecordVideo() = 0;
    virtual uint32_t QXPlayRecordedVideo() = 0;
    virtual uint32_t QXDeleteRecordedVideo() = 0;
    virtual uint32_t QXSendVideoStream(const char* base, int pages) = 0;
    virtual uint32_t QXGetRecordedVideoStream(char* text, int* pages) = 0;
    virtual uint32_t QXAcceptCall() = 0;
    virtual uint32_t QXRejectCall() = 0;
    virtual uint32_t QXHangup() = 0;
    virtual uint32_t QXGetEvent(long timeout_ms, char* event) = 0;
    virtual uint32_t QXPlayFile(const char* path, int abort) = 0;
    virtual uint32_t QXAudioConnect(int* port) = 0;
    virtual uint32_t QXDial(const char* number) = 0;
    virtual uint32_t QXSetDeleteAfterSend(int flag) = 0;
    virtual uint32_t QXSetResult(long result) = 0;
    virtual uint32_t QXGetErrorText(long code, int length, char* text) = 0;
    virtual uint32_t QXGetTraceLevel(int* level) = 0;
    virtual uint32_t QXTrace(int level, short channel, const char* text) = 0;
    virtual uint32_t QXTraceEnter(int level, short channel) = 0;
    virtual uint32_t QXTraceLeave(int level, short channel) = 0;
};

class ScriptJob : public ScriptInterface {
  public:
    // parent: the voice send job whose document named the script, or null
    // for an incoming call.
    ScriptJob(Session* session, const char* script, SndJob* parent);
    ~ScriptJob() override;

    // Refuses a script name that does not fit its field.
    uint32_t Create();
    uint32_t DoRun(QXChannel* channel) override;

    uint32_t QXCanFax(int* value) override;
    uint32_t QXCanVoice(int* value) override;
    uint32_t QXCanSMS(int* value) override;
    uint32_t QXGetLineID(char* text) override;
    uint32_t GetLineAlpha(char* text) override;
    uint32_t QXGetDataFile(char* text) override;
    uint32_t QXGetDataDir(char* text) override;
    uint32_t QXTransmitFax(const char* host, long docnr, int unused) override;
    uint32_t QXReceiveFax(const char* number) override;
    uint32_t QXReceiveVoice(const char* number) override;
    uint32_t QXReceiveVideo(const char* number) override;
    uint32_t QXReceiveSMS(const char* number) override;
    uint32_t QXGetConnectionData(char* digits, char* called, char* calling, char* subaddress,
                                 char* redirecting) override;
    uint32_t QXSetRecordTimeout(int ms) override;
    uint32_t QXSetSileneceTimeout(int ms) override;
    uint32_t QXRecordVoice() override;
    uint32_t QXPlayRecordedVoice() override;
    uint32_t QXDeleteRecordedVoice() override;
    uint32_t QXSendVoiceStream(const char* base, int pages) override;
    uint32_t QXGetRecordedVoiceStream(char* text, int* pages) override;
    uint32_t QXExportRecordedVoice(const char* path) override;
    uint32_t QXRecordVideo() override;
    uint32_t QXPlayRecordedVideo() override;
    uint32_t QXDeleteRecordedVideo() override;
    uint32_t QXSendVideoStream(const char* base, int pages) override;
    uint32_t QXGetRecordedVideoStream(char* text, int* pages) override;
    uint32_t QXAcceptCall() override;
    uint32_t QXRejectCall() override;
    uint32_t QXHangup() override;
    uint32_t QXGetEvent(long timeout_ms, char* event) override;
    uint32_t QXPlayFile(const char* path, int abort) override;
    uint32_t QXAudioConnect(int* port) override;
    uint32_t QXDial(const char* number) override;
    uint32_t QXSetDeleteAfterSend(int flag) override;
    uint32_t QXSetResult(long result) override;
    uint32_t QXGetErrorText(long code, int length, char* text) override;
    uint32_t QXGetTraceLevel(int* level) override;
    uint32_t QXTrace(int level, short channel, const char* text) override;
    uint32_t QXTraceEnter(int level, short channel) override;
    uint32_t QXTraceLeave(int level, short channel) override;

    // The result areas of the script program, one per procedure; the
    // dispatcher answers from them.
    struct Areas;
    Areas& Results() { return *m_areas; }

  private:
    enum Kind { kVoice = 0, kVideo = 1 };
    void CollectNumber();
    uint32_t Record(Kind kind);
    uint32_t Play(Kind kind);
    uint32_t SendStream(Kind kind, const char* base, int pages);
    uint32_t GetStream(Kind kind, char* text, int* pages);
    // Drops the recording of the kind (its page files go with it).
    uint32_t DeleteRecorded(Kind kind, const char* operation);
    uint32_t Receive(const char* name, const char* number, short nettype);

    Session* m_session;
    QXChannel* m_channel = nullptr;
    SndJob* m_parent;
    int32_t m_result = 0;
    char m_script[128] = {};
    int m_nameTooLong = 0;
    char m_conn[5][32] = {};
    int m_collected = 0;
    tagQXVOICECONFIG m_voice{1, 1, 60000, 1500, 1};
    TMPStream* m_recorded[2] = {nullptr, nullptr};
    Areas* m_areas;
};
