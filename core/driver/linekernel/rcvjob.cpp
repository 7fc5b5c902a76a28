// The receive job: collects the called number, shows the station identity
// the number answers with, asks alpha where the number leads, waits for the
// kind of call, receives the document and writes the call's record lines;
// the post-processor then makes the transfer set of it.
#include "rcvjob.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "lktrace.h"
#include "postproc.h"
#include "qxtrace.h"
#include "session.h"
#include "sndjob.h"

namespace {

template <size_t N> void copy(char (&to)[N], const char* from) {
    std::snprintf(to, N, "%s", from != nullptr ? from : "");
}

} // namespace

void RcvJob::init() {
    m_channel = nullptr;
    m_stream = nullptr;
    m_log = nullptr;
    m_logPath[0] = '\0';
    m_local = tagQXTELID{};
    m_remote = tagQXTELID{};
    m_called[0] = '\0';
    m_calledLen = 0;
    m_nettype = kNetFax;
    m_info = tagQXFAXINFO{};
    m_result = 0;
    m_start = 0;
    m_duration = 0;
    copy(m_host, m_session->Line().alphaid);
    m_user[0] = '\0';
    m_polling = m_preset = m_remotePolls = 0;
}

RcvJob::RcvJob(Session* session) : m_session(session) {
    init();
}

RcvJob::RcvJob(Session* session, const char* host, const char* user, const char* poll)
    : m_session(session) {
    init();
    m_polling = 1;
    copy(m_host, host);
    copy(m_user, user);
    copy(m_called, poll);
    m_calledLen = static_cast<uint16_t>(std::strlen(m_called));
}

RcvJob::RcvJob(Session* session, const char* called, short nettype) : m_session(session) {
    init();
    m_preset = 1;
    m_nettype = nettype;
    copy(m_called, called);
    m_calledLen = static_cast<uint16_t>(std::strlen(m_called));
}

RcvJob::~RcvJob() {
    // A call that never reached a post-processor leaves no call log.
    if (m_log != nullptr) {
        std::fclose(m_log);
        OSUnlink(m_logPath);
    }
    delete m_stream;
}

uint32_t RcvJob::Create() {
    uint32_t rc = 0;
    LKSCOPE("Create", m_nr, &rc);
    if ((rc = m_session->uniquenr(&m_gamma)) != 0) {
        LKTRACE(0, m_nr, "uniquenr() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    m_stream = new TMPStream("receive", 0);
    if (m_stream->GetBaseName()[0] == '\0') {
        rc = QXSysError(errno);
        LKTRACE(0, m_nr, "new TMPStream() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    std::snprintf(m_logPath, sizeof m_logPath, "%s/gamma/s/%lx.log", m_session->Root(),
                  static_cast<unsigned long>(m_gamma));
    m_log = std::fopen(m_logPath, "w");
    if (m_log == nullptr) {
        rc = QXSysError(errno);
        LKTRACE(0, m_nr, "fopen() failed: %s\n", ErrObj(rc).GetStr());
    }
    return rc;
}

void RcvJob::logf(const char* format, ...) {
    if (m_log == nullptr) return;
    std::fprintf(m_log, "$time %lu: %s(%hu): ", static_cast<unsigned long>(std::time(nullptr)),
                 m_session->Line().lineid, m_nr);
    va_list a;
    va_start(a, format);
    std::vfprintf(m_log, format, a);
    va_end(a);
    std::fputc('\n', m_log);
}

uint32_t RcvJob::CollectNumber() {
    uint32_t rc = 0;
    LKSCOPE("CollectNumber", m_nr, &rc);
    const o_faxl_v1& line = m_session->Line();
    for (;;) {
        tagQXEVENT ev{};
        rc = m_channel->GetEvent(static_cast<uint32_t>(line.delay) * 1000u, &ev);
        if (rc != 0) {
            LKTRACE(0, m_nr, "GetEvent() failed: %s\n", ErrObj(rc).GetStr());
            return rc;
        }
        if (ev.type == QXEV_COMPLETE || ev.type == QXEV_TIMEOUT) break;
        if (ev.type != QXEV_DIGIT) {
            LKTRACE(2, m_nr, "event %d not handled.\n", int(ev.type));
            break;
        }
        if (m_calledLen < sizeof m_called - 1) {
            m_called[m_calledLen++] = static_cast<char>(ev.ch);
            m_called[m_calledLen] = '\0';
        }
    }
    if (line.skipdigits > 0 && m_calledLen >= line.skipdigits) {
        std::memmove(m_called, m_called + line.skipdigits, m_calledLen - line.skipdigits + 1u);
        m_calledLen = static_cast<uint16_t>(m_calledLen - line.skipdigits);
    }
    if (line.rcv_prefix[0] != '\0') {
        LKTRACE(2, m_nr, "prefix:%s+%s\n", line.rcv_prefix, m_called);
        // Cut to the 63 digits a called number holds.
        std::string joined = std::string(line.rcv_prefix) + m_called;
        copy(m_called, joined.substr(0, sizeof m_called - 1).c_str());
        m_calledLen = static_cast<uint16_t>(std::strlen(m_called));
    }
    return rc;
}

// The station identity, then alpha's route of the called number.
// *refused: the call was turned away (answered 0).
uint32_t RcvJob::Route(int* poll, char* poll_alpha, long* poll_doc, int* refused) {
    const o_faxl_v1& line = m_session->Line();
    uint32_t rc = 0;
    std::memset(&m_local, 0, sizeof m_local);
    copy(m_local.szHeadline, line.headline);
    copy(m_local.szNumber, line.callingparty);
    copy(m_local.szSubAddress, line.callingsubaddr);
    if (!m_preset && (rc = CollectNumber()) != 0) {
        LKTRACE(0, m_nr, "CollectNumber() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    if (line.csi_prefix[0] != '\0') {
        // Each called number answers with its own station id.
        const char* own = m_called;
        size_t skip = std::strlen(line.rcv_prefix);
        if (std::strlen(m_called) > skip) own += skip;
        std::string id = std::string(line.csi_prefix) + own;
        copy(m_local.szStationID, id.substr(0, sizeof m_local.szStationID - 1).c_str());
        LKTRACE(2, m_nr, "csi:%s+%s\n", line.csi_prefix, own);
    } else {
        LKTRACE(2, m_nr, "no csi configured, use localtsi\n");
        copy(m_local.szStationID, line.localtsi);
    }
    if ((rc = m_session->SetLocalID(m_channel, &m_local)) != 0) {
        LKTRACE(0, m_nr, "SetLocalID() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    LineIDInfo info;
    if ((rc = m_session->GetLineIDInfo(m_called, &info)) != 0) {
        m_channel->RejectCall();
        LKTRACE(0, m_nr, "GetLineIDInfo() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    if (!info.routed && !info.poll) {
        LKTRACE(2, m_nr, "no mapping for %s - call rejected.\n", m_called);
        m_channel->RejectCall();
        *refused = 1;
        return 0;
    }
    *poll = info.poll;
    std::snprintf(poll_alpha, 36, "%s", info.pollalphaid);
    *poll_doc = info.pollfaxid;
    return 0;
}

// The kind of call; *ended when the caller went away first.
uint32_t RcvJob::WaitForKind(int* ended) {
    for (;;) {
        tagQXEVENT ev{};
        uint32_t rc = m_channel->GetEvent(5000, &ev);
        if (rc != 0) {
            LKTRACE(0, m_nr, "GetEvent() failed: %s\n", ErrObj(rc).GetStr());
            return rc;
        }
        switch (ev.type) {
        case QXEV_FAX: LKTRACE(2, m_nr, "fax detected\n"); m_nettype = kNetFax; return 0;
        case QXEV_TELEX: LKTRACE(2, m_nr, "telex detected\n"); m_nettype = kNetTelex; return 0;
        case QXEV_VOICE: LKTRACE(2, m_nr, "video detected\n"); m_nettype = kNetVideo; return 0;
        case QXEV_SMS: LKTRACE(2, m_nr, "sms detected\n"); m_nettype = kNetSms; return 0;
        case QXEV_TIMEOUT: LKTRACE(2, m_nr, "timeout detected\n"); return 0;
        case QXEV_HANGUP: *ended = 1; return 0;
        default: LKTRACE(1, m_nr, "unexpected event(%d) ignored\n", int(ev.type)); break;
        }
    }
}

// The document by the kind of call.  *refused: the line does not offer it.
uint32_t RcvJob::Receive(int* refused) {
    const o_faxl_v1& line = m_session->Line();
    tagQXVOICECONFIG voice{};
    voice.CPAbort = 0;
    voice.SilenceCompression = (line.postconf & 0x8000) ? 1 : 0;
    voice.MaxRecordTime = line.voice_max_recording_time;
    voice.SilenceTimeout = line.voice_silence_timeout;
    voice.Beep = 1;
    struct Kind {
        short nettype;
        const char* refusal;
        bool accept;
        const char* log;
    };
    const Kind kinds[] = {
        {kNetVoice, "voice rejected (not configured)\n", false, "$cdr_start_receipt: Voice"},
        {kNetVideo, "video rejected (not configured)\n", false, "$cdr_start_receipt: Video"},
        {kNetFax, "fax rejected (not configured)\n", true,
         m_polling ? "$cdr_start_polling: Fax" : "$cdr_start_receipt: Fax"},
        {kNetTelex, "telex rejected (not configured)\n", true, "$cdr_start_receipt: Telex"},
        {kNetSms, "SMS rejected (not configured)\n", true, "$cdr_start_receipt: SMS"},
    };
    const Kind* k = nullptr;
    for (const Kind& each : kinds)
        if (each.nettype == m_nettype) k = &each;
    if (k == nullptr) {
        LKTRACE(0, m_nr, "nettypetype %d unsupported!!\n", int(m_nettype));
        return QXERR_FAILED;
    }
    int offered = m_nettype == kNetVoice   ? m_session->CanVoice()
                  : m_nettype == kNetVideo ? m_session->CanVideo()
                  : m_nettype == kNetFax   ? m_session->CanFax()
                  : m_nettype == kNetTelex ? m_session->CanTelex()
                                           : m_session->CanSMS();
    if (offered != 1) {
        LKTRACE(0, m_nr, "%s", k->refusal);
        *refused = 1;
        return 0;
    }
    uint32_t rc = 0;
    // A polling receive runs on the call this side made: nothing to accept.
    if (k->accept && !m_preset && !m_polling && (rc = m_channel->AcceptCall()) != 0) {
        LKTRACE(0, m_nr, "AcceptCall() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    logf("%s", k->log);
    switch (m_nettype) {
    case kNetVoice: m_result = m_channel->ReceiveVoice(m_stream, &voice); break;
    case kNetVideo: m_result = m_channel->ReceiveVideo(m_stream, &voice); break;
    case kNetFax: m_result = m_channel->ReceiveFax(&m_info, m_stream, m_polling); break;
    case kNetTelex: m_result = m_channel->ReceiveTelex(m_stream); break;
    default: m_result = m_channel->ReceiveSMS(m_stream); break;
    }
    if (m_result == QXERR_TR_POLLING) {
        m_result = 0;
        m_remotePolls = 1;
    }
    return 0;
}

// The remote end polls instead of sending.
uint32_t RcvJob::AnswerPoll(int poll, const char* poll_alpha, long poll_doc) {
    if (!poll) {
        m_session->Log(1, "(%hu): $cdr_no_polling_document_found: (%s)", m_nr, m_called);
        LKTRACE(1, m_nr, "no poll document mapping for %s - hangup.\n", m_called);
        return 0;
    }
    auto* job = new SndJob(m_session, poll_alpha, poll_doc, 0);
    job->SetNr(m_nr);
    uint32_t rc = job->Create();
    if (rc != 0) {
        LKTRACE(0, m_nr, "Create() failed: %s\n", ErrObj(rc).GetStr());
        LKTRACE(0, m_nr, "check document %s,%ld\n", poll_alpha, poll_doc);
        delete job;
        return rc;
    }
    // The send job ends itself.
    if ((rc = job->DoRun(m_channel)) != 0)
        LKTRACE(0, m_nr, "DoRun() failed: %s\n", ErrObj(rc).GetStr());
    return rc;
}

// The record lines of the call, then the post-processor.
uint32_t RcvJob::Deliver(PostProcessor** post) {
    m_duration = static_cast<long>(std::time(nullptr) - m_start);
    uint32_t rc = m_session->GetRemoteID(m_channel, &m_remote);
    if (rc != 0) {
        LKTRACE(0, m_nr, "GetRemoteID() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    if (m_nettype == kNetVoice || m_nettype == kNetVideo) {
        logf("$cdr_result_connect: $cdr_duration: %d", int(m_duration));
    } else if (m_nettype == kNetFax || m_nettype == kNetTelex || m_nettype == kNetSms) {
        if (m_nettype != kNetFax) m_info.wPages = 1;
        if (m_remote.szStationID[0] != '\0')
            logf("$cdr_transmit_station_id:: %s", m_remote.szStationID);
        else
            logf("$cdr_no_tsi:");
        if (m_result != 0)
            logf("$cdr_receipt_faulty:, %d $cdr_pages_received:, $cdr_duration: %d", m_info.wPages,
                 int(m_duration));
        else
            logf("%d $cdr_pages_received:, $cdr_duration: %d", m_info.wPages, int(m_duration));
    } else {
        LKTRACE(1, m_nr, "nettype = %d\n", int(m_nettype));
    }
    if (!m_polling) {
        if (m_remote.szNumber[0] != '\0')
            logf("$cdr_calling_nr: : %s", m_remote.szNumber);
        else
            logf("$cdr_no_calling_nr:");
        if (m_called[0] != '\0') logf("$cdr_virtual: %s", m_called);
    }
    int closed = std::fclose(m_log);
    m_log = nullptr;
    if (closed != 0) {
        rc = QXSysError(errno);
        LKTRACE(0, m_nr, "fclose() failed: %s\n", ErrObj(rc).GetStr());
        OSUnlink(m_logPath);
        return rc;
    }
    *post = new PostProcessor(m_session, m_nr, m_gamma, m_stream, m_nettype, m_result, m_remote,
                              m_called, m_start, m_duration, m_host, m_user);
    m_stream = nullptr;
    if ((rc = (*post)->Create()) != 0) {
        LKTRACE(0, m_nr, "Create() failed: %s\n", ErrObj(rc).GetStr());
        // The set will not be made: its call log goes with it.
        OSUnlink(m_logPath);
        return rc;
    }
    *post = nullptr; // its thread owns it now
    return 0;
}

uint32_t RcvJob::Call(PostProcessor** post) {
    uint32_t rc = 0;
    int poll = 0, refused = 0, ended = 0;
    char poll_alpha[36] = {};
    long poll_doc = 0;
    if (!m_polling) {
        if ((rc = Route(&poll, poll_alpha, &poll_doc, &refused)) != 0 || refused) return rc;
        if (!m_preset && ((rc = WaitForKind(&ended)) != 0 || ended)) return rc;
    }
    if ((rc = Receive(&refused)) != 0 || refused) return rc;
    if (m_remotePolls) return AnswerPoll(poll, poll_alpha, poll_doc);
    rc = Deliver(post);
    // The polling send job reports what the fetch came to.
    if (rc == 0 && m_polling) rc = m_result;
    return rc;
}

uint32_t RcvJob::DoRun(QXChannel* channel) {
    uint32_t rc = 0;
    SetNr(channel->GetNr());
    {
        LKSCOPE("DoRun", m_nr, &rc);
        if (m_stream != nullptr) m_stream->SetNr(m_nr);
        m_start = std::time(nullptr);
        m_channel = channel;
        PostProcessor* post = nullptr;
        rc = Call(&post);
        delete post; // made but not started
        if (!m_preset) channel->Hangup();
    }
    delete this;
    return rc;
}
