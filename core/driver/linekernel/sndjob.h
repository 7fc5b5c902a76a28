// The send job: one document of alpha's sent from one channel.
#pragma once

#include <rpc/rpc.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "proto/alpha.h"
#include "qxchannel.h"
#include "sendrules.h"

class Session;
class BM2MHRdStream;
class TLXRdStream;

class SndJob : public QXJob {
  public:
    SndJob(Session* session, const a_sendjob* job);
    // A fax document of alpha's: polled by the station on the call (in_call
    // 0) or sent inside a call a script holds (in_call 1).
    SndJob(Session* session, const char* host, long faxid, int in_call);
    ~SndJob() override;

    // Announces the job to alpha, builds the dial string, the station
    // identity and the page streams.  A failure is reported as status 10.
    uint32_t Create();
    uint32_t DoRun(QXChannel* channel) override;

    // Services of the call script that this voice job runs: dialling
    // (an empty number keeps the dial string of Create), the flag that
    // removes the document once it went out, the job's data file.
    uint32_t Dial(const char* number);
    void SetDeleteAfterSend(bool flag) { m_deleteAfterSend = flag; }
    const char* ScriptFile() const { return m_scriptFile.c_str(); }

  private:
    uint32_t RunScript(QXChannel* channel);
    // A job of alpha's handed out through theta (neither polled nor in-call).
    bool FromTheta() const { return !m_polled && !m_inCall; }
    // A polling job: receives the remote station's document on the call.
    uint32_t FetchPolled(QXChannel* channel);
    uint32_t CheckForScript();
    uint32_t DialCall();
    uint32_t ServerNotify(uint16_t status, uint32_t code, long charge);
    // The fields the older and the newer status record have alike.
    template <class Stat> void FillStat(Stat& stat, uint16_t status, bool done) const;
    void logf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void logf2(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void PutLog(const char* text);
    void BusyLine();
    void FillHeadline(struct HeadlineBlock* block) const;

    Session* m_session;
    int m_polled = 0; // answers the polling station on the call
    int m_inCall = 0; // sends inside a call a script holds
    QXChannel* m_channel = nullptr;
    CLIENT* m_alpha = nullptr;
    a_sendjob_v0 m_job{};
    int m_low = 0, m_high = 0;
    DialString m_dial;
    int m_fine = 1;
    int m_script = 0;
    std::string m_scriptName;
    std::string m_scriptFile;
    int m_dialFailed = 0;
    bool m_deleteAfterSend = false;
    tagQXTELID m_local{}, m_remote{};
    tagQXFAXINFO m_info{};
    uint32_t m_duration = 0;
    time_t m_start = 0; // when the pages began
    BM2MHRdStream* m_fax = nullptr;
    TLXRdStream* m_telex = nullptr;
    QXPageStream* m_other = nullptr; // voice, video, SMS
};
