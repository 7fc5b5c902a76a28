// The receive job: one incoming call (or the receive half of a poll) taken
// on one channel, its document received into a temporary page stream and
// handed to a post-processor.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "qxchannel.h"

class Session;
class PostProcessor;
class TMPStream;

// Kinds of calls.
enum RcvNetType : short { kNetFax = 1, kNetTelex = 2, kNetVoice = 4, kNetVideo = 5, kNetSms = 6 };

class RcvJob : public QXJob {
  public:
    // An incoming call.
    explicit RcvJob(Session* session);
    // A polling receive: the document goes to user at host.
    RcvJob(Session* session, const char* host, const char* user, const char* poll);
    // A call a script has already accepted.
    RcvJob(Session* session, const char* called, short nettype);
    ~RcvJob() override;

    // The gamma number, the receive stream and the call log.
    uint32_t Create();
    uint32_t DoRun(QXChannel* channel) override;

  private:
    void init();
    void logf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    uint32_t CollectNumber();
    uint32_t Route(int* poll, char* poll_alpha, long* poll_doc, int* refused);
    uint32_t WaitForKind(int* ended);
    uint32_t Receive(int* refused);
    uint32_t AnswerPoll(int poll, const char* poll_alpha, long poll_doc);
    uint32_t Deliver(PostProcessor** post);
    uint32_t Call(PostProcessor** post);

    Session* m_session;
    QXChannel* m_channel = nullptr;
    TMPStream* m_stream = nullptr;
    uint32_t m_gamma = 0;
    FILE* m_log = nullptr;
    char m_logPath[400] = {};
    tagQXTELID m_local{}, m_remote{};
    char m_called[64] = {};
    uint16_t m_calledLen = 0;
    short m_nettype = kNetFax;
    tagQXFAXINFO m_info{};
    uint32_t m_result = 0;
    time_t m_start = 0;
    long m_duration = 0;
    char m_host[36] = {};
    char m_user[11] = {};
    int m_polling = 0, m_preset = 0, m_remotePolls = 0;
};
