// The send job: announced to alpha when it is made, dialled and sent on the
// channel that takes it, logged in the document's call log and reported to
// alpha with status, pages, duration and charge.
#include "sndjob.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "lkrpc.h"
#include "lktrace.h"
#include "rcvjob.h"
#include "runoncall.h"
#include "mh/mh_headline.h"
#include "qxtrace.h"
#include "sendstreams.h"
#include "session.h"
#include "scriptjob.h"
#include "sigmastream.h"

namespace {

enum NetType : short { kFax = 1, kTelex = 2, kVoice = 4, kVideo = 5, kSms = 6 };
constexpr int16_t kPotPool = 2;
constexpr uint16_t kCodeTelex = 6, kCodeVoice = 14, kCodeVideo = 15, kCodeSms = 16;
// How long a final result waits for an alpha that is not reachable: ten
// minutes in steps of five seconds.
constexpr int kReportAttempts = 120;
constexpr uint32_t kReportPauseMS = 5000;

template <size_t N> void copy(char (&to)[N], const char* from) {
    std::snprintf(to, N, "%s", from != nullptr ? from : "");
}

} // namespace

SndJob::SndJob(Session* session, const a_sendjob* job) : m_session(session) {
    if (job != nullptr) m_job = job->a_sendjob_u.v0;
}

SndJob::SndJob(Session* session, const char* host, long faxid, int in_call)
    : m_session(session), m_polled(in_call ? 0 : 1), m_inCall(in_call ? 1 : 0) {
    copy(m_job.alphaid, host);
    m_job.s.faxid = static_cast<int>(faxid);
    m_job.s.nettype = kFax;
}

SndJob::~SndJob() {
    // Reported or given back: no longer this line program's to return.
    if (FromTheta()) ForgetInTransmission(kInTransmissionDir, m_job.s.faxid);
    if (m_alpha != nullptr) {
        // A job that was announced and never reported goes back to alpha.
        if (m_job.s.errstat == 2) ServerNotify(0, 0, 0);
        destroy_client(m_alpha);
    }
    if (!m_scriptFile.empty()) OSUnlink(m_scriptFile.c_str());
    delete m_fax;
    delete m_telex;
    delete m_other;
}

void SndJob::PutLog(const char* text) {
    if (m_alpha == nullptr) return;
    a_put_log_i in{};
    copy(in.userid, "FAXADM");
    // The lines belong to the document sent: a call script's is in the pool.
    in.topf = m_inCall ? kPotPool : 0;
    in.faxid = m_job.s.faxid;
    in.text.text_len = (u_int)std::strlen(text) + 1;
    in.text.text_val = const_cast<char*>(text);
    bool_t ok = 0;
    if (a_put_log_r1(m_alpha, &in, &ok) != 0) {
        char t[512];
        LKTRACE(0, m_nr, "%s\n", rpc_error_text(t, m_alpha, "a_put_log_r1"));
    }
}

void SndJob::logf(const char* format, ...) {
    char text[1024];
    int n = std::snprintf(text, sizeof text, "$time %lu: %s(%hu): ", (unsigned long)std::time(nullptr),
                          m_session->Line().lineid, m_nr);
    va_list a;
    va_start(a, format);
    if (n >= 0 && (size_t)n < sizeof text) std::vsnprintf(text + n, sizeof text - n, format, a);
    va_end(a);
    PutLog(text);
}

void SndJob::logf2(const char* format, ...) {
    char text[1024];
    int n = std::snprintf(text, sizeof text, "$time %lu: ", (unsigned long)std::time(nullptr));
    va_list a;
    va_start(a, format);
    if (n >= 0 && (size_t)n < sizeof text) std::vsnprintf(text + n, sizeof text - n, format, a);
    va_end(a);
    PutLog(text);
}

// The times, pages and station go only with a final result.
template <class Stat> void SndJob::FillStat(Stat& stat, uint16_t status, bool done) const {
    stat.faxid = m_job.s.faxid;
    stat.status = m_job.s.status;
    stat.errstat = (short)status;
    if (!done) return;
    stat.istzeit = (int)std::time(nullptr);
    stat.dauer = (short)m_duration;
    stat.seitenok = (short)m_info.wPages;
    stat.istrepc = m_job.s.istrepc;
    copy(stat.empftsi, m_remote.szStationID);
}

uint32_t SndJob::ServerNotify(uint16_t status, uint32_t code, long charge) {
    uint32_t rc = 0;
    LKSCOPE("ServerNotify", m_nr, &rc);
    if (m_polled || m_inCall) return rc;
    if (m_alpha == nullptr) {
        LKTRACE(1, m_nr, "ServerNotify() without alpha client!\n");
        return rc = QXERR_RPC;
    }
    bool done = status != 0;
    char text[512];
    if (m_high < 11) {
        a_put_s_stat_i in{};
        FillStat(in, status, done);
        bool_t ok = 0;
        rc = a_put_s_stat_r1(m_alpha, &in, &ok);
        if (rc != 0) LKTRACE(0, m_nr, "%s\n", rpc_error_text(text, m_alpha, "a_put_s_stat_r1"));
    } else {
        a_put_s_stat_new_i in{};
        in.vers = 1;
        auto& v = in.a_put_s_stat_new_i_u.v1;
        FillStat(v, status, done);
        if (done) copy(v.error_string, ErrObj(code).GetStr());
        if (charge != 0) {
            copy(v.charge_unit, m_session->Line().chargeunit);
            v.charge_value = (int)charge;
        }
        short answer = 0;
        rc = a_put_s_stat_new_r1(m_alpha, &in, &answer);
        if (rc != 0) LKTRACE(0, m_nr, "%s\n", rpc_error_text(text, m_alpha, "a_put_s_stat_new_r1"));
        // A final result that found no alpha is not dropped: the channel
        // keeps it and tries again on a fresh connection, so that an alpha
        // started again books the job once instead of sending it twice.
        for (int attempt = 1; rc != 0 && done && attempt <= kReportAttempts && !g_exit_flag;
             ++attempt) {
            for (uint32_t waited = 0; waited < kReportPauseMS && !g_exit_flag; waited += 50)
                OSSleepMS(50);
            CLIENT* fresh = create_alpha_client_r1(m_job.alphaid, text);
            if (fresh == nullptr) continue;
            destroy_client(m_alpha);
            m_alpha = fresh;
            rc = a_put_s_stat_new_r1(m_alpha, &in, &answer);
            LKTRACE(1, m_nr, "a_put_s_stat_new_r1 again (%d): %s\n", attempt,
                    rc == 0 ? "booked" : "no alpha");
        }
    }
    if (rc == 0) m_job.s.errstat = (short)status;
    return rc;
}

uint32_t SndJob::CheckForScript() {
    uint32_t rc = 0;
    LKSCOPE("CheckForScript", m_nr, &rc);
    char error[512] = {};
    CLIENT* sigma = create_sigma_client(m_job.alphaid, error);
    if (sigma == nullptr) {
        LKTRACE(0, m_nr, "%s\n", error);
        return rc = QXERR_RPC;
    }
    char text[512];
    s_get_inf_i in{0, m_job.s.faxid};
    s_get_inf_o inf{};
    if (s_get_inf_r1(sigma, &in, &inf) != 0) {
        LKTRACE(0, m_nr, "%s\n", rpc_error_text(text, sigma, "s_get_inf_r1"));
        destroy_client(sigma);
        return rc = QXERR_RPC;
    }
    if (inf.status == 0 && inf.count > 0 && (inf.flags[0] & 0x4000) == 0) {
        // Page 1 is the call script: its first line names it.
        s_open_page_i op{m_job.s.faxid, 0, 1, 4};
        s_open_page_o page{};
        if (s_open_page_r1(sigma, &op, &page) != 0 || page.status != 0) {
            LKTRACE(0, m_nr, "%s\n", rpc_error_text(text, sigma, "s_open_page_r1"));
            destroy_client(sigma);
            return rc = page.status != 0 ? QXERR_FAILED : QXERR_RPC;
        }
        char name[300] = {};
        if (OSGetTempFile(name, "SCR", ".") != 0) m_scriptFile = name;
        FILE* f = m_scriptFile.empty() ? nullptr : std::fopen(name, "wb");
        if (f == nullptr) {
            rc = QXSysError(OSErrorGet());
            LKTRACE(0, m_nr, "fopen() failed: %s\n", ErrObj(rc).GetStr());
        }
        while (rc == 0) {
            s_get_block_i bi{page.handle, 1024};
            s_get_block_o b{};
            if (s_get_block_r1(sigma, &bi, &b) != 0) {
                LKTRACE(0, m_nr, "%s\n", rpc_error_text(text, sigma, "s_get_block_r1"));
                rc = QXERR_RPC;
                break;
            }
            u_int n = b.status == 0 ? b.data.data_len : 0;
            bool short_write = n > 0 && std::fwrite(b.data.data_val, 1, n, f) != n;
            free_result((xdrproc_t)xdr_s_get_block_o, &b);
            if (short_write) {
                rc = QXSysError(OSErrorGet());
                LKTRACE(0, m_nr, "fwrite() failed: %s\n", ErrObj(rc).GetStr());
            }
            if (n == 0) break;
        }
        if (f != nullptr) std::fclose(f);
        if (rc == 0) {
            char line[130] = {};
            f = std::fopen(name, "rb");
            if (f != nullptr) {
                if (std::fgets(line, sizeof line, f) == nullptr) line[0] = '\0';
                std::fclose(f);
            }
            // The name comes from the document: one that could reach outside
            // the line's script directory fails the job.
            if (!ScriptName(line, &m_scriptName)) {
                LKTRACE(0, m_nr, "bad script name '%s'\n", line);
                rc = QXERR_FAILED;
            } else {
                m_script = 1;
            }
        }
        short closed = 0;
        if (s_close_page_r1(sigma, &page.handle, &closed) != 0)
            LKTRACE(1, m_nr, "%s\n", rpc_error_text(text, sigma, "s_close_page_r1"));
    }
    destroy_client(sigma);
    return rc;
}

uint32_t SndJob::Create() {
    uint32_t rc = 0;
    LKSCOPE("Create", m_nr, &rc);
    const o_faxl_v1& line = m_session->Line();
    const tagDRIVERINFO& info = m_session->DriverInfo();
    m_fine = 1;
    // alpha has the job as in transmission on this line from now on.  A
    // polled document or one a call script sends is no send job of alpha's:
    // its number may well be that of another document in the send area.
    JobInTransmission noted{m_job.s.faxid, m_job.s.istrepc, m_job.s.sollrepc, m_job.alphaid};
    if (FromTheta() && !NoteInTransmission(kInTransmissionDir, noted))
        LKTRACE(1, m_nr, "job %ld not noted in %s\n", (long)m_job.s.faxid, kInTransmissionDir);
    char text[512] = {};
    m_alpha = create_alpha_client_r1(m_job.alphaid, text);
    if (m_alpha == nullptr) {
        LKTRACE(0, m_nr, "%s\n", text);
        return rc = QXERR_RPC;
    }
    compat_o compat{};
    if (a_get_compat_r1(m_alpha, &compat) != 0) {
        LKTRACE(0, m_nr, "%s\n", rpc_error_text(text, m_alpha, "a_get_compat_r1"));
        rc = QXERR_RPC;
    } else {
        m_low = compat.low;
        m_high = compat.high;
        m_info.wPages = 0;
        if (!m_polled && !m_inCall) {
            rc = ServerNotify(2, 0, 0);
            if (rc != 0) LKTRACE(0, m_nr, "ServerNotify() failed: %s\n", ErrObj(rc).GetStr());
        }
    }
    if (rc == 0) {
        if (!m_polled && !m_inCall)
            m_dial = BuildDialString(m_job.s.empfnr, (line.postconf & 0x0001) != 0,
                                     line.external_prefix, line.internal_prefix, m_job.pincode,
                                     (info.dwOptions & 0x1) != 0);
        if (m_job.s.res == 2) m_fine = 0;
        copy(m_local.szStationID, m_job.tsi[0] != '\0' ? m_job.tsi : line.localtsi);
        copy(m_local.szHeadline, m_job.headline[0] != '\0' ? m_job.headline : line.headline);
        if (m_job.cpi[0] != '\0') {
            copy(m_local.szNumber, m_job.cpi);
        } else {
            copy(m_local.szNumber, line.callingparty);
            copy(m_local.szSubAddress, line.callingsubaddr);
        }
        if (std::strcmp(m_job.s.comment, "@@restart") == 0) {
            g_restart_flag = 1;
            g_exit_flag = 1;
        }
    }
    if (rc == 0 && !m_dial.polling) {
        switch (m_job.s.nettype) {
        case kFax: {
            // A call script sends a document of the pool; every other job
            // one of the send area.
            auto* sigma = new SIGMARdStream(m_job.alphaid, m_job.s.faxid, m_inCall ? kPotPool : 0,
                                            m_fine ? 0 : 1);
            sigma->SetNr(m_nr);
            if ((rc = sigma->Create()) != 0) {
                LKTRACE(0, m_nr, "Create() failed: %s\n", ErrObj(rc).GetStr());
                delete sigma;
                break;
            }
            auto* lzw = new LZWRdStream(sigma, kSendChainBlock, kSendChainBlock, OS_INFINITE, 1);
            if ((rc = lzw->Create()) != 0) {
                LKTRACE(0, m_nr, "Create() failed: %s\n", ErrObj(rc).GetStr());
                delete lzw;
                break;
            }
            m_fax = new BM2MHRdStream(lzw, kSendChainBlock, kSendChainBlock, OS_INFINITE, m_fine,
                                       info.dwExtra, 0);
            if ((rc = m_fax->Create()) != 0)
                LKTRACE(0, m_nr, "Create() failed: %s\n", ErrObj(rc).GetStr());
            else
                m_fax->SetNr(m_nr);
            break;
        }
        case kTelex: {
            m_info.wPages = 1;
            auto* sigma = new SIGMARdStream(m_job.alphaid, m_job.s.faxid, 0, kCodeTelex);
            sigma->SetNr(m_nr);
            if ((rc = sigma->Create()) != 0) {
                LKTRACE(0, m_nr, "Create() failed: %s\n", ErrObj(rc).GetStr());
                delete sigma;
                break;
            }
            m_telex = new TLXRdStream(sigma);
            m_telex->SetNr(m_nr);
            break;
        }
        case kVoice:
            rc = CheckForScript();
            if (rc != 0) {
                LKTRACE(0, m_nr, "CheckForScript() failed: %s\n", ErrObj(rc).GetStr());
                break;
            }
            if (m_script) break;
            [[fallthrough]];
        case kVideo:
        case kSms: {
            if (m_job.s.nettype == kSms) m_info.wPages = 1;
            uint16_t code = m_job.s.nettype == kVoice   ? kCodeVoice
                            : m_job.s.nettype == kVideo ? kCodeVideo
                                                        : kCodeSms;
            auto* sigma = new SIGMARdStream(m_job.alphaid, m_job.s.faxid, 0, code);
            sigma->SetNr(m_nr);
            m_other = sigma;
            if ((rc = sigma->Create()) != 0)
                LKTRACE(0, m_nr, "Create() failed: %s\n", ErrObj(rc).GetStr());
            break;
        }
        default: break;
        }
    }
    if (rc != 0 && m_alpha != nullptr) ServerNotify(10, rc, 0);
    return rc;
}

void SndJob::BusyLine() {
    m_job.s.istrepc++;
    if (m_job.s.istrepc < m_job.s.sollrepc)
        logf("$cdr_result_busy: $cdr_try: (%d)", m_job.s.istrepc);
    else
        logf("$cdr_result_busy: $cdr_last_try: (%d)", m_job.s.istrepc);
}

uint32_t SndJob::Dial(const char* number) {
    if (number != nullptr && number[0] != '\0') {
        LKTRACE(2, m_nr, "Dial(%s)\n", number);
        const o_faxl_v1& line = m_session->Line();
        m_dial = BuildDialString(number, (line.postconf & 0x0001) != 0, line.external_prefix,
                                 line.internal_prefix, m_job.pincode,
                                 (m_session->DriverInfo().dwOptions & 0x1) != 0);
    }
    return DialCall();
}

uint32_t SndJob::RunScript(QXChannel* channel) {
    uint32_t rc = 0;
    LKSCOPE("RunScript", m_nr, &rc);
    return rc = RunOnCall(new (std::nothrow) ScriptJob(m_session, m_scriptName.c_str(), this),
                          "ScriptJob", m_nr, channel, false);
}

uint32_t SndJob::DialCall() {
    uint32_t rc = 0;
    LKSCOPE("Dial", m_nr, &rc);
    m_dialFailed = 0;
    logf(m_dial.polling ? "$cdr_start_polling:" : "$cdr_start_send:");
    // The PIN goes to the driver only; the log and the trace show "****".
    logf("$cdr_faxnumber:: %s", m_dial.shown.c_str());
    LKTRACE(2, m_nr, "Dial(%s)\n", m_dial.shown.c_str());
    QXCONNREQUEST kind = QXCR_FAX;
    switch (m_job.s.nettype) {
    case kFax: kind = m_fine ? QXCR_FAXFINE : QXCR_FAX; break;
    case kTelex: kind = QXCR_TELEX; break;
    case kVoice: kind = QXCR_VOICE; break;
    case kVideo: kind = QXCR_VIDEO; break;
    case kSms: kind = QXCR_SMS; break;
    default: break;
    }
    rc = m_channel->Dial(m_dial.dial.c_str(), kind, m_dial.polling ? 1 : 0);
    if (rc == 0) return rc;
    LKTRACE(0, m_nr, "Dial() failed: %s\n", ErrObj(rc).GetStr());
    m_dialFailed = 1;
    if (rc != QXERR_RE_BUSY) logf("CAPI-$cdr_errorcode: %s", ErrObj(rc).GetStr());
    switch (rc) {
    case QXERR_RE_NOTONLINE: logf("$cdr_result_no_answer:"); break;
    case QXERR_RE_UNASSIGNED: logf("$cdr_faxnumber_error:"); break;
    case QXERR_CH_HWPROBLEM: logf("$Check_fax_line:"); break;
    case QXERR_RE_BUSY: BusyLine(); break;
    default: logf("$cdr_error_by_dialing: %s", ErrObj(rc).GetStr()); break;
    }
    return rc;
}

uint32_t SndJob::FetchPolled(QXChannel* channel) {
    uint32_t rc = RunOnCall(new (std::nothrow)
                                RcvJob(m_session, m_job.alphaid, m_job.s.userid, m_job.cpi),
                            "RcvJob", m_nr, channel, true);
    if (rc == 0) m_session->GetRemoteID(channel, &m_remote);
    return rc;
}

void SndJob::FillHeadline(HeadlineBlock* b) const {
    std::memset(b, 0, sizeof *b);
    copy(b->headline, m_local.szHeadline);
    copy(b->stationid, m_local.szStationID);
    copy(b->empfnr, m_job.s.empfnr);
    copy(b->host, m_job.alphaid);
    copy(b->userid, m_job.s.userid);
    copy(b->lineid, m_session->Line().lineid);
    b->faxid = m_job.s.faxid;
}

uint32_t SndJob::DoRun(QXChannel* channel) {
    uint32_t rc = 0;
    SetNr(channel->GetNr());
    {
        LKSCOPE("DoRun", m_nr, &rc);
        if (m_fax != nullptr) m_fax->SetNr(m_nr);
        if (m_telex != nullptr) m_telex->SetNr(m_nr);
        if (m_other != nullptr) m_other->SetNr(m_nr);
        m_channel = channel;
        const o_faxl_v1& line = m_session->Line();
        rc = m_session->SetLocalID(channel, &m_local);
        if (rc != 0) LKTRACE(0, m_nr, "SetLocalID() failed: %s\n", ErrObj(rc).GetStr());
        // A polled document goes out on the call that the station made.
        if (rc == 0 && !m_script && !m_polled && !m_inCall) rc = DialCall();
        if (rc == 0 && m_dial.polling) {
            // The remote station's document is received on this call and
            // goes to the job's user on the job's alpha.
            rc = FetchPolled(channel);
        } else if (rc == 0) {
            if (m_polled) logf("$cdr_start_polling:");
            m_start = std::time(nullptr);
            HeadlineBlock b;
            tagQXVOICECONFIG voice{};
            switch (m_job.s.nettype) {
            case kFax:
                FillHeadline(&b);
                m_fax->SetHeadline(&b);
                rc = channel->SendFax(&m_info, m_fax, m_polled, m_fine);
                if (rc != 0 && rc != QXERR_RE_BUSY)
                    LKTRACE(0, m_nr, "SendFax() failed: %s\n", ErrObj(rc).GetStr());
                break;
            case kTelex:
                FillHeadline(&b);
                m_telex->BuildHeadline(&b);
                rc = channel->SendTelex(m_telex);
                if (rc != 0) LKTRACE(0, m_nr, "SendTelex() failed: %s\n", ErrObj(rc).GetStr());
                break;
            case kVoice:
                if (m_script)
                    rc = RunScript(channel);
                else
                    rc = channel->SendVoice(m_other, &voice);
                if (rc != 0) LKTRACE(0, m_nr, "SendVoice() failed: %s\n", ErrObj(rc).GetStr());
                break;
            case kVideo:
                rc = channel->SendVideo(m_other, &voice);
                if (rc != 0) LKTRACE(0, m_nr, "SendVideo() failed: %s\n", ErrObj(rc).GetStr());
                break;
            case kSms:
                rc = channel->SendSMS(m_other);
                if (rc != 0) LKTRACE(0, m_nr, "SendSms() failed: %s\n", ErrObj(rc).GetStr());
                break;
            default:
                // Nothing to send it with: never reported as sent.
                rc = QXERR_NOTIMPL;
                break;
            }
            if (!m_dialFailed) {
                if (rc == QXERR_RE_BUSY) {
                    m_dialFailed = 1;
                    BusyLine();
                } else if (rc != 0) {
                    logf("CAPI-$cdr_errorcode: %s", ErrObj(rc).GetStr());
                }
            }
            m_session->GetRemoteID(channel, &m_remote);
        }

        tagQXCHARGE charge{};
        if (m_inCall) {
            // The call is the script's: it stays up, and its time and charge
            // are not this job's.
            m_duration = m_start != 0 ? static_cast<uint32_t>(std::time(nullptr) - m_start) : 0;
        } else {
            channel->Hangup();
            channel->GetConnectionTime(&m_duration);
            channel->GetConnectionCharge(&charge);
        }
        long cash = 0;
        if (!m_dialFailed && !m_inCall) {
            if (charge.dwKind == 1) {
                logf("$cdr_tics: : %d", (int)charge.dwAmount);
                logf2("$cdr_tics: : %d", (int)charge.dwAmount);
            }
            cash = ChargeOf(charge, line.chargefactor);
            if (cash != 0) logf("%s", CashLine(cash, line.chargeunit).c_str());
        }
        if (rc != 0 && rc != QXERR_RE_BUSY) logf("%s", ErrObj(rc).GetStr());
        if (!m_dialFailed && !m_dial.polling) {
            if (rc == 0)
                logf("%d $cdr_pages_sent:, $cdr_duration: %d", m_info.wPages, (int)m_duration);
            else
                logf("$cdr_send_faulty:, %d $cdr_pages_sent:, $cdr_duration: %d", m_info.wPages,
                     (int)m_duration);
            if (m_remote.szStationID[0] == '\0')
                logf("$cdr_no_tsi:");
            else if (m_polled)
                logf("$cdr_polling_station_id: : %s", m_remote.szStationID);
            else if (!m_inCall)
                logf("$cdr_called_station_id: : %s", m_remote.szStationID);
            if ((m_polled || m_inCall) && m_remote.szNumber[0] != '\0')
                logf("$cdr_calling_nr: : %s", m_remote.szNumber);
        }
        ServerNotify(FinalStatus(rc, m_job.s.istrepc, m_job.s.sollrepc), rc, cash);
        if (m_deleteAfterSend && m_alpha != nullptr) {
            a_del_dok_i del{};
            copy(del.userid, m_job.s.userid);
            del.faxid = static_cast<int>(m_job.s.faxid);
            del.delentry = 1;
            bool_t ok = 0;
            if (a_del_dok_r1(m_alpha, &del, &ok) != 0) {
                char text[256];
                LKTRACE(1, m_nr, "%s\n", rpc_error_text(text, m_alpha, "a_del_dok_r1"));
            }
        }
        copy(m_local.szNumber, line.callingparty);
        copy(m_local.szSubAddress, line.callingsubaddr);
        uint32_t id = m_session->SetLocalID(channel, &m_local);
        if (id != 0) LKTRACE(0, m_nr, "SetLocalID() failed: %s\n", ErrObj(id).GetStr());
    }
    delete this;
    return rc;
}
