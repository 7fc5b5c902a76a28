/*
 * Runs one call script on a channel and carries out what the script asks for during the run: call
 * control, nested fax and receive jobs, recording and playing, number data and trace. DoRun stores
 * the channel first, since the call, record and nested-job methods work on it, and then hands the
 * job and the script's name to the session. The methods answer 0 or an error code and put results
 * into the caller's buffers. Recordings, the voice settings, the collected numbers and the
 * script's result are kept in the job between requests. The job deletes itself at the end of
 * DoRun, so it must come from new.
 */
#include "scriptjob.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "lktrace.h"
#include "qxtrace.h"
#include "rcvjob.h"
#include "runoncall.h"
#include "scriptrpc.h"
#include "session.h"
#include "sndjob.h"

namespace {

// Null is copied as an empty string. Text that does not fit is cut to size - 1 characters, and the
// result is terminated either way.
void copy_text(char* to, size_t size, const char* from) {
    std::snprintf(to, size, "%s", from != nullptr ? from : "");
}

// Indexed by Kind, so the order must match the values of kVoice and kVideo.
const char* const kRecordName[2] = {"RecordVoice", "RecordVideo"};

} // namespace

// A constructor cannot answer an error, so a name that does not fit is only noted here, with
// m_script left empty, and Create refuses the job. The test is >= because the terminator needs a
// byte too.
ScriptJob::ScriptJob(Session* session, const char* script, SndJob* parent)
    : m_session(session), m_parent(parent), m_areas(new Areas{}) {
    const char* name = script != nullptr ? script : "";
    m_nameTooLong = std::strlen(name) >= sizeof m_script;
    copy_text(m_script, sizeof m_script, m_nameTooLong ? "" : name);
}

// A kind that was never recorded, or was deleted since, is a null pointer here, which delete
// accepts.
ScriptJob::~ScriptJob() {
    delete m_recorded[kVoice];
    delete m_recorded[kVideo];
    delete m_areas;
}

// Reports what the constructor noted; nothing is opened or allocated here. After a failure DoRun
// must not be called, so the caller still has to delete the job, as RunOnCall does.
uint32_t ScriptJob::Create() {
    uint32_t rc = 0;
    LKSCOPE("Create", m_nr, &rc);
    // A name longer than its field would be run cut short: a different
    // script than the one asked for.
    if (m_nameTooLong) {
        rc = QXERR_FAILED;
        LKTRACE(0, m_nr, "script name too long.\n");
    }
    return rc;
}

// Runs the script to its end and hangs up whatever the outcome. An error of the run itself goes
// before the script's own result, which is used only when the run answered 0; a negative result
// comes out as a large unsigned number, -1 as 0xFFFFFFFF. The caller must not touch the job
// afterwards.
uint32_t ScriptJob::DoRun(QXChannel* channel) {
    m_channel = channel;
    SetNr(channel->GetNr());
    // Kept outside the block so that it outlives the trace scope, which holds its address, and can
    // still be returned once the job is gone.
    uint32_t rc = 0;
    {
        LKSCOPE("Run", m_nr, &rc);
        rc = m_session->RunScript(this, m_script);
        m_channel->Hangup();
        if (rc == 0) rc = static_cast<uint32_t>(m_result);
    }
    // Comes after the block so that the trace scope has ended while the job still exists; below
    // this line no member may be used.
    delete this;
    return rc;
}

// ------------------------------------------------------------ line facts

uint32_t ScriptJob::QXCanFax(int* value) {
    *value = m_session->CanFax() == 1;
    return 0;
}
// Only an answer of exactly 1 counts as yes; any other value of the session's is given to the
// script as 0.
uint32_t ScriptJob::QXCanVoice(int* value) {
    *value = m_session->CanVoice() == 1;
    return 0;
}
uint32_t ScriptJob::QXCanSMS(int* value) {
    *value = m_session->CanSMS() == 1;
    return 0;
}
// As with the other text answers here, the caller's buffer must have room for kScriptText bytes.
uint32_t ScriptJob::QXGetLineID(char* text) {
    LKScope scope("QXGetLineID", m_nr, nullptr);
    copy_text(text, kScriptText, m_session->Line().lineid);
    return 0;
}
uint32_t ScriptJob::GetLineAlpha(char* text) {
    LKScope scope("GetLineAlpha", m_nr, nullptr);
    copy_text(text, kScriptText, m_session->Line().alphaid);
    return 0;
}
uint32_t ScriptJob::QXGetDataFile(char* text) {
    LKScope scope("QXGetDataFile", m_nr, nullptr);
    // Cleared before the test, so that the caller has a valid empty string when there is no send
    // job.
    text[0] = '\0';
    if (m_parent == nullptr) return QXERR_FAILED;
    copy_text(text, kScriptText, m_parent->ScriptFile());
    return 0;
}
uint32_t ScriptJob::QXGetDataDir(char* text) {
    copy_text(text, kScriptText, m_session->DataDir());
    return 0;
}

// ------------------------------------------------------------ nested jobs

uint32_t ScriptJob::QXTransmitFax(const char* host, long docnr, int) {
    // The nested job gets the channel this script already holds, so it runs inside the same call.
    // RunOnCall also takes the null of a failed new and deletes a job whose Create fails, so
    // nothing is left to free here. The last argument, false, keeps a failed DoRun from being
    // traced there; the code still comes back to the script.
    uint32_t rc = 0;
    LKSCOPE("QXTransmitFax", m_nr, &rc);
    return rc = RunOnCall(new (std::nothrow) SndJob(m_session, host, docnr, 1), "SndJob", m_nr,
                          m_channel, false);
}

// Shared by the four receive requests, which differ in the name shown in the trace and in the net
// type given to the RcvJob.
uint32_t ScriptJob::Receive(const char* name, const char* number, short nettype) {
    uint32_t rc = 0;
    LKSCOPE(name, m_nr, &rc);
    return rc = RunOnCall(new (std::nothrow) RcvJob(m_session, number, nettype), "RcvJob", m_nr,
                          m_channel, false);
}
uint32_t ScriptJob::QXReceiveFax(const char* number) {
    return Receive("QXReceiveFax", number, kNetFax);
}
uint32_t ScriptJob::QXReceiveVoice(const char* number) {
    return Receive("QXReceiveVoice", number, kNetVoice);
}
uint32_t ScriptJob::QXReceiveVideo(const char* number) {
    return Receive("QXReceiveVideo", number, kNetVideo);
}
uint32_t ScriptJob::QXReceiveSMS(const char* number) {
    return Receive("QXReceiveSMS", number, kNetSms);
}

// ------------------------------------------------------------ connection data

void ScriptJob::CollectNumber() {
    // Gathers dialled digits until 20 are there, another kind of event arrives or the wait runs
    // out, then fills the five connection fields. When GetEvent itself fails, the digits so far
    // are dropped and m_collected stays unset, so the next QXGetConnectionData collects again.
    LKScope scope("CollectNumber", m_nr, nullptr);
    // One byte more than the 20 digits taken, and zeroed, so the string is terminated wherever the
    // loop stops.
    char digits[21] = {};
    size_t n = 0;
    const o_faxl_v1& line = m_session->Line();
    for (;;) {
        tagQXEVENT ev{};
        // The wait starts anew for each event: with a delay of 5, up to 5000 ms may pass between
        // one digit and the next.
        uint32_t rc = m_channel->GetEvent(static_cast<uint32_t>(line.delay) * 1000u, &ev);
        if (rc != 0) {
            LKTRACE(0, m_nr, "GetEvent() failed: %s\n", LKErr(rc).str());
            return;
        }
        if (ev.type == QXEV_DIGIT) {
            digits[n++] = static_cast<char>(ev.ch);
            if (n == 20) break;
            continue;
        }
        if (ev.type != QXEV_COMPLETE && ev.type != QXEV_FAX && ev.type != QXEV_TIMEOUT)
            LKTRACE(2, m_nr, "event %d not handled.\n", static_cast<int>(ev.type));
        break;
    }
    copy_text(m_conn[0], sizeof m_conn[0], digits);
    const size_t skip = static_cast<size_t>(line.skipdigits > 0 ? line.skipdigits : 0);
    // Leading digits are skipped only if at least that many arrived. With skipdigits 2, "12345"
    // gives "345" and "12" gives an empty tail, while a lone "1" is kept whole.
    const char* tail = skip != 0 && n >= skip ? digits + skip : digits;
    // Prefix and digits can make 40 characters: the field keeps the first 31.
    std::snprintf(m_conn[1], sizeof m_conn[1], "%.20s%s", line.rcv_prefix, tail);
    m_conn[2][0] = '\0';
    tagQXTELID id;
    // Zeroed first because the result of GetRemoteID is not looked at: a field it does not fill
    // then reads as an empty string.
    std::memset(&id, 0, sizeof id);
    m_session->GetRemoteID(m_channel, &id);
    copy_text(m_conn[2], sizeof m_conn[2], id.szNumber);
    copy_text(m_conn[3], sizeof m_conn[3], id.szSubAddress);
    copy_text(m_conn[4], sizeof m_conn[4], id.szRedirNumber);
    // Set last, so that only a complete collection is reused by later requests.
    m_collected = 1;
}

uint32_t ScriptJob::QXGetConnectionData(char* digits, char* called, char* calling, char* subaddress,
                                        char* redirecting) {
    // The first request may wait for digits in CollectNumber; later ones are answered from the
    // kept fields. Each of the five buffers must have room for 32 bytes.
    LKScope scope("QXGetConnectionData", m_nr, nullptr);
    if (!m_collected) CollectNumber();
    char* out[5] = {digits, called, calling, subaddress, redirecting};
    for (int i = 0; i < 5; ++i) {
        // The whole field is cleared, not just terminated, so that no old bytes stay behind a
        // short string.
        std::memset(out[i], 0, 32);
        copy_text(out[i], 32, m_conn[i]);
    }
    return 0;
}

// ------------------------------------------------------------ voice and video

uint32_t ScriptJob::QXSetRecordTimeout(int ms) {
    // Kept in m_voice, which recording, playing back and sending a stream use for voice and video
    // alike. It holds until it is set again; QXPlayFile has settings of its own.
    LKScope scope("QXSetRecordTimeout", m_nr, nullptr);
    m_voice.MaxRecordTime = ms;
    return 0;
}
uint32_t ScriptJob::QXSetSileneceTimeout(int ms) {
    LKScope scope("QXSetSileneceTimeout", m_nr, nullptr);
    m_voice.SilenceTimeout = ms;
    return 0;
}

// Records in two steps: the channel's data goes into a temporary stream, which the session's
// converter for this kind turns into a page stream, and its pages are then copied into a second
// temporary stream that the job keeps. The earlier recording of the same kind is deleted first, so
// a failure before the copying leaves none.
uint32_t ScriptJob::Record(Kind kind) {
    uint32_t rc = 0;
    LKSCOPE(kRecordName[kind], m_nr, &rc);
    delete m_recorded[kind];
    m_recorded[kind] = nullptr;
    auto* received = new (std::nothrow) TMPStream("receive", 0);
    if (received == nullptr || received->GetBaseName()[0] == '\0') {
        // The error is taken before the delete below, which could change errno.
        rc = QXSysError(received == nullptr ? ENOMEM : errno);
        delete received;
        LKTRACE(0, m_nr, "new TMPStream() failed: %s\n", LKErr(rc).str());
        return rc;
    }
    uint32_t got = kind == kVoice ? m_channel->ReceiveVoice(received, &m_voice)
                                  : m_channel->ReceiveVideo(received, &m_voice);
    // A failed receive is traced but does not end the recording: what arrived until then is still
    // converted and kept, and this code is not returned.
    if (got != 0)
        LKTRACE(0, m_nr,
                kind == kVoice ? "ReceiveVoice() failed: %s\n" : "ReceiveVideo() failed: %s\n",
                LKErr(got).str());
    // The stream has just been written; it has to go back to its start before the converter can
    // read it.
    if ((rc = received->Reset()) != 0) {
        LKTRACE(0, m_nr, "Reset() failed: %s\n", LKErr(rc).str());
        delete received;
        return rc;
    }
    PFN_ConvertRcvToQXStream convert = kind == kVoice ? m_session->m_ConvertVoiceRcvToQXStream
                                                      : m_session->m_ConvertVideoRcvToQXStream;
    QXPageStream* converted = nullptr;
    // A session without a converter for this kind makes the request fail with QXERR_NOTIMPL. The
    // received stream was not handed over in that case and is deleted here.
    if (convert == nullptr) {
        delete received;
        rc = QXERR_NOTIMPL;
    } else {
        // The converted stream owns the received one from here on.
        rc = convert(received, &converted);
    }
    if (rc != 0 || converted == nullptr) {
        // A converter that answers 0 but gives no stream counts as failed too; otherwise the
        // script would be told that it has a recording.
        if (rc == 0) rc = QXERR_FAILED;
        LKTRACE(0, m_nr,
                kind == kVoice ? "ConvertVoiceRcvToQXStream() failed: %s\n"
                               : "ConvertVideoRcvToQXStream() failed: %s\n",
                LKErr(rc).str());
        return rc;
    }
    auto* rec = new (std::nothrow) TMPStream(".", 0);
    if (rec == nullptr || rec->GetBaseName()[0] == '\0') {
        rc = QXSysError(rec == nullptr ? ENOMEM : errno);
        delete rec;
        LKTRACE(0, m_nr, "new TMPStream() failed: %s\n", LKErr(rc).str());
        delete converted;
        return rc;
    }
    // From here on the job owns rec, so the error paths below leave it alone and delete only
    // converted.
    m_recorded[kind] = rec;
    char block[1024];
    for (;;) {
        // LastPage either says that no page is left or gives the head of the next one, which must
        // be passed to rec before any of that page's bytes are written.
        int last = 0;
        tagQXPAGEHEAD head{};
        if ((rc = converted->LastPage(&last, &head)) != 0) {
            LKTRACE(0, m_nr, "LastPage() failed: %s\n", LKErr(rc).str());
            break;
        }
        if (last) break;
        if ((rc = rec->NextPage(&head)) != 0) {
            LKTRACE(0, m_nr, "NextPage() failed: %s\n", LKErr(rc).str());
            break;
        }
        for (;;) {
            uint32_t count = 0;
            rc = converted->Read(block, sizeof block, &count);
            // The end of a page is reported as an error code but is the normal way out of the
            // inner loop, so it is turned into 0 and the next page follows.
            if (rc == QXERR_PS_EOP) {
                rc = 0;
                break;
            }
            if (rc != 0) {
                LKTRACE(0, m_nr, "Read() failed: %s\n", LKErr(rc).str());
                break;
            }
            uint32_t written = 0;
            if ((rc = rec->Write(block, count, &written)) != 0) {
                LKTRACE(0, m_nr, "Write() failed: %s\n", LKErr(rc).str());
                break;
            }
        }
        // The breaks above leave only the inner loop; a read or write error has to stop the page
        // loop as well.
        if (rc != 0) break;
    }
    rec->FlushPage();
    delete converted;
    return rc;
}

uint32_t ScriptJob::Play(Kind kind) {
    uint32_t rc = 0;
    LKSCOPE(kind == kVoice ? "QXPlayRecordedVoice" : "QXPlayRecordedVideo", m_nr, &rc);
    TMPStream* rec = m_recorded[kind];
    if (rec == nullptr) return rc = QXERR_FAILED;
    // Goes back to the start each time, so one recording can be played again and again; playing
    // does not remove it.
    if ((rc = rec->Reset()) != 0) {
        LKTRACE(0, m_nr, "Reset() failed: %s\n", LKErr(rc).str());
        return rc;
    }
    rc = kind == kVoice ? m_channel->SendVoice(rec, &m_voice) : m_channel->SendVideo(rec, &m_voice);
    if (rc != 0)
        LKTRACE(0, m_nr, kind == kVoice ? "SendVoice() failed: %s\n" : "SendVideo() failed: %s\n",
                LKErr(rc).str());
    return rc;
}

// Sends a stream known by its base name and page count, the pair that GetStream hands out for a
// recording.
uint32_t ScriptJob::SendStream(Kind kind, const char* base, int pages) {
    uint32_t rc = 0;
    LKSCOPE(kind == kVoice ? "QXSendVoiceStream" : "QXSendVideoStream", m_nr, &rc);
    // Checked before the cast to 16 bits, which would turn 65536 pages into 0.
    if (pages < 0 || pages > 0xFFFF) return rc = QXERR_FAILED;
    auto* s = new (std::nothrow) TMPStream(static_cast<uint16_t>(pages), base);
    if (s == nullptr) {
        rc = QXSysError(ENOMEM);
        LKTRACE(0, m_nr, "new TMPStream() failed: %s\n", LKErr(rc).str());
        return rc;
    }
    rc = kind == kVoice ? m_channel->SendVoice(s, &m_voice) : m_channel->SendVideo(s, &m_voice);
    if (rc != 0) LKTRACE(0, m_nr, "SendVocie() failed: %s\n", LKErr(rc).str());
    delete s;
    return rc;
}

uint32_t ScriptJob::GetStream(Kind kind, char* text, int* pages) {
    LKScope scope(kind == kVoice ? "QXGetRecordedVoiceStream" : "QXGetRecordedVideoStream", m_nr,
                  nullptr);
    TMPStream* rec = m_recorded[kind];
    // Without a recording neither text nor pages is written, so the caller may use them only after
    // a 0. The stream stays the job's own.
    if (rec == nullptr) return QXERR_FAILED;
    copy_text(text, kScriptText, rec->GetBaseName());
    *pages = rec->GetPageCount();
    return 0;
}

// Succeeds also when there is nothing to delete. The pointer is cleared so that neither the
// destructor nor the next Record deletes the stream a second time.
uint32_t ScriptJob::DeleteRecorded(Kind kind, const char* operation) {
    LKScope scope(operation, m_nr, nullptr);
    delete m_recorded[kind];
    m_recorded[kind] = nullptr;
    return 0;
}

uint32_t ScriptJob::QXRecordVoice() {
    return Record(kVoice);
}
uint32_t ScriptJob::QXPlayRecordedVoice() {
    return Play(kVoice);
}
uint32_t ScriptJob::QXDeleteRecordedVoice() {
    return DeleteRecorded(kVoice, "QXDeleteRecordedVoice");
}
uint32_t ScriptJob::QXSendVoiceStream(const char* base, int pages) {
    return SendStream(kVoice, base, pages);
}
uint32_t ScriptJob::QXGetRecordedVoiceStream(char* text, int* pages) {
    return GetStream(kVoice, text, pages);
}
uint32_t ScriptJob::QXRecordVideo() {
    return Record(kVideo);
}
uint32_t ScriptJob::QXPlayRecordedVideo() {
    return Play(kVideo);
}
uint32_t ScriptJob::QXDeleteRecordedVideo() {
    return DeleteRecorded(kVideo, "QXDeleteRecordedVideo");
}
uint32_t ScriptJob::QXSendVideoStream(const char* base, int pages) {
    return SendStream(kVideo, base, pages);
}
uint32_t ScriptJob::QXGetRecordedVideoStream(char* text, int* pages) {
    return GetStream(kVideo, text, pages);
}

// Writes the bytes of the recording's first page to a file, without the page head. A recording
// with no pages gives an empty file and 0.
uint32_t ScriptJob::QXExportRecordedVoice(const char* path) {
    uint32_t rc = 0;
    LKSCOPE("QXExportRecordedVoice", m_nr, &rc);
    TMPStream* rec = m_recorded[kVoice];
    // Tested before the fopen, which would empty an existing file even though there is nothing to
    // export.
    if (rec == nullptr) return rc = QXERR_FAILED;
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) {
        rc = QXSysError(errno);
        LKTRACE(0, m_nr, "fopen() failed: %s\n", LKErr(rc).str());
        return rc;
    }
    int last = 0;
    tagQXPAGEHEAD head{};
    rec->Reset();
    if ((rc = rec->LastPage(&last, &head)) != 0) {
        LKTRACE(0, m_nr, "LastPage() failed: %s\n", LKErr(rc).str());
    } else if (!last) {
        char block[8192];
        for (;;) {
            uint32_t count = 0;
            rc = rec->Read(block, sizeof block, &count);
            if (rc == QXERR_PS_EOP) {
                rc = 0;
                break;
            }
            if (rc != 0) {
                LKTRACE(0, m_nr, "Read() failed: %s\n", LKErr(rc).str());
                break;
            }
            if (std::fwrite(block, 1, count, f) != count) {
                rc = QXSysError(errno);
                LKTRACE(0, m_nr, "fwrite() failed: %s\n", LKErr(rc).str());
                break;
            }
        }
    }
    // fwrite may only have filled the buffer, so a full disk can show up as late as here. An error
    // found earlier is kept as the answer.
    if (std::fflush(f) != 0 || std::ferror(f)) {
        uint32_t e = QXSysError(errno);
        LKTRACE(0, m_nr, "fflush() failed: %s\n", LKErr(e).str());
        if (rc == 0) rc = e;
    }
    // fclose stands first in the condition so that the file is closed whatever rc is.
    if (std::fclose(f) != 0 && rc == 0) rc = QXSysError(errno);
    return rc;
}

uint32_t ScriptJob::QXPlayFile(const char* path, int abort) {
    uint32_t rc = 0;
    LKSCOPE("QXPlayFile", m_nr, &rc);
    auto* s = new (std::nothrow) SimpleFileStream(path, 0, 0, 0, nullptr);
    if (s == nullptr) {
        rc = QXSysError(ENOMEM);
        LKTRACE(0, m_nr, "new SimpleFileStream() failed: %s\n", LKErr(rc).str());
        return rc;
    }
    LKTRACE(2, m_nr, "QXPlayFile: CPAbort is %s\n", abort ? "true" : "false");
    // Starts from zero instead of m_voice, so the script's record and silence timeouts do not
    // apply to a played file; only CPAbort is set, to 1 for any non-zero abort.
    tagQXVOICECONFIG config{};
    config.CPAbort = abort ? 1 : 0;
    rc = m_channel->SendVoice(s, &config);
    if (rc != 0) LKTRACE(0, m_nr, "SendVoice() failed: %s\n", LKErr(rc).str());
    delete s;
    return rc;
}

// ------------------------------------------------------------ the call

uint32_t ScriptJob::QXAcceptCall() {
    uint32_t rc = 0;
    LKSCOPE("QXAcceptCall", m_nr, &rc);
    // Assigned to rc as well as returned, because the trace scope was given its address.
    return rc = m_channel->AcceptCall();
}
uint32_t ScriptJob::QXRejectCall() {
    uint32_t rc = 0;
    LKSCOPE("QXRejectCall", m_nr, &rc);
    return rc = m_channel->RejectCall();
}
uint32_t ScriptJob::QXHangup() {
    // The script may hang up early; DoRun still calls Hangup once more after the run.
    uint32_t rc = 0;
    LKSCOPE("QXHangup", m_nr, &rc);
    return rc = m_channel->Hangup();
}

// Turns the channel's next event into one character for the script. A digit answers as itself,
// other known types by their letter in kChars, the rest as 'U'. When GetEvent fails, event is not
// written.
uint32_t ScriptJob::QXGetEvent(long timeout_ms, char* event) {
    uint32_t rc = 0;
    LKSCOPE("QXGetEvent", m_nr, &rc);
    tagQXEVENT ev{};
    rc = m_channel->GetEvent(static_cast<uint32_t>(timeout_ms), &ev);
    if (rc != 0) return rc;
    // Indexed by the event type: 3 gives 'F', 8 gives 'H'. Case matters, since 'S' (2) and 's' (6)
    // are different events.
    static const char kChars[] = "N?SF?VsTH";
    if (ev.type == QXEV_DIGIT) {
        *event = static_cast<char>(ev.ch);
        LKTRACE(3, m_nr, "event = digit\n");
        return rc;
    }
    // The bound is the number of letters in kChars and must change with it; type 9 would read the
    // terminator.
    if (ev.type < 9 && ev.type != QXEV_TELEX) {
        *event = kChars[ev.type];
    } else {
        LKTRACE(1, m_nr, "unknown event %d\n", static_cast<int>(ev.type));
        *event = 'U';
    }
    LKTRACE(3, m_nr, "event = %c\n", *event);
    return rc;
}

uint32_t ScriptJob::QXAudioConnect(int* port) {
    uint32_t rc = 0;
    LKSCOPE("QXAudioConnect", m_nr, &rc);
    return rc = m_channel->AudioConnect(port);
}

// ------------------------------------------------------------ the send job

uint32_t ScriptJob::QXDial(const char* number) {
    uint32_t rc = 0;
    LKSCOPE("QXDial", m_nr, &rc);
    // Only a script started with a send job has a parent to dial for it; in any other script the
    // request fails.
    if (m_parent == nullptr) return rc = QXERR_FAILED;
    return rc = m_parent->Dial(number);
}
uint32_t ScriptJob::QXSetDeleteAfterSend(int flag) {
    LKScope scope("QXSetDeleteAfterSend", m_nr, nullptr);
    if (m_parent == nullptr) return QXERR_FAILED;
    m_parent->SetDeleteAfterSend(flag != 0);
    return 0;
}

// ------------------------------------------------------------ result and trace

uint32_t ScriptJob::QXSetResult(long result) {
    // Only stored, cut to 32 bits: the script runs on, a later call replaces the value, and DoRun
    // reads it after the run.
    m_result = static_cast<int32_t>(result);
    return 0;
}
uint32_t ScriptJob::QXGetErrorText(long code, int length, char* text) {
    // Brings the length into the range 1 to kScriptText, so text needs at least one byte even for
    // a length of 0 or less. A length of 10 leaves room for 9 characters; a length of 1 gives just
    // the terminator, without asking ErrorText.
    uint32_t size = length < 1                               ? 1
                    : length > static_cast<int>(kScriptText) ? kScriptText
                                                             : static_cast<uint32_t>(length);
    text[0] = '\0';
    if (size > 1) ErrorText(static_cast<uint32_t>(code), text, size);
    // Terminates the text at the size's last byte, whatever ErrorText has written.
    text[size - 1] = '\0';
    return 0;
}
uint32_t ScriptJob::QXGetTraceLevel(int* level) {
    *level = GetTraceLevel();
    return 0;
}
uint32_t ScriptJob::QXTrace(int level, short channel, const char* text) {
    // The runner's text is a message, never a format.
    const char* t = text != nullptr ? text : "";
    size_t n = std::strlen(t);
    // A line feed is added only when the text does not end with one: "done" and "done\n" give the
    // same line, and an empty text gives a blank one. The channel number is the one the caller
    // sent, not m_nr.
    trace(nullptr, 0, level, static_cast<uint16_t>(channel),
          n > 0 && t[n - 1] == '\n' ? "%s" : "%s\n", t);
    return 0;
}
// Enter and leave requests are accepted and answered 0, with nothing written to the trace.
uint32_t ScriptJob::QXTraceEnter(int, short) {
    return 0;
}
uint32_t ScriptJob::QXTraceLeave(int, short) {
    return 0;
}
