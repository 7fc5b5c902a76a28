// drvhost: loads a line driver the way linekernel does and runs one job on
// file streams, printing what happened; the trace goes to the standard
// error stream.
//   drvhost --driver SO [--devices T] [--channels N] [--special T] [--min-digits N]
//           [--max-digits N] [--interdigit MS] [--services fax,telex,voice,video,sms]
//           [--receive-disabled] [--local-id ID]
//           --info | --send F1[,F2...] --to NR [--kind fax|fine|telex|voice|sms|video] [--poll]
//                  | --receive DIR [--calls N] [--wait S] [--audio] | --audio
//           [--voice cpabort=N,compress=N,record=MS,silence=MS,beep=N] [--events] [--reject N]
// --voice: the voice configuration of a voice send and of the recording of
// a call on a voice line (stored as DIR/<call>.1.voice); --audio with
// --receive: the call is accepted and bridged to a peer until it hangs up;
// --events: the events waiting after the transfer, one line each.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drvsim.h"
#include "os/os.h"
#include "qxaudio.h"
#include "qxtrace.h"

using namespace drvsim;

namespace {

struct Options {
    std::string driver, devices, special, local_id = "drvhost", to, dir, kind = "fax";
    std::vector<std::string> files;
    unsigned channels = 1, min_digits = 0, max_digits = 0, interdigit = 0, calls = 1, wait = 30;
    unsigned reject = 0; // the call of this number is rejected
    uint32_t services = QXSERVICE_FAX;
    bool receive_disabled = false, poll = false, info = false, audio = false, events = false;
    tagQXVOICECONFIG voice{1, 1, 60000, 1500, 1};
};

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: drvhost --driver SO [--devices T] [--channels N] [--special T]\n"
                         "  [--min-digits N] [--max-digits N] [--interdigit MS] [--services LIST]\n"
                         "  [--receive-disabled] [--local-id ID]\n"
                         "  --info | --send F1[,F2...] --to NR [--kind K] [--poll]\n"
                         "  | --receive DIR [--calls N] [--wait S] [--audio] | --audio\n"
                         "  [--voice cpabort=N,compress=N,record=MS,silence=MS,beep=N] [--events]\n"
                         "  [--reject N]\n");
    std::exit(35);
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t at = 0;
    for (;;) {
        size_t p = s.find(sep, at);
        out.push_back(s.substr(at, p - at));
        if (p == std::string::npos) return out;
        at = p + 1;
    }
}

unsigned number(const char* s) {
    char* end = nullptr;
    unsigned long v = std::strtoul(s, &end, 0);
    if (end == s || *end) usage();
    return static_cast<unsigned>(v);
}

void voice_config(const std::string& text, tagQXVOICECONFIG* vc) {
    for (const auto& kv : split(text, ',')) {
        size_t eq = kv.find('=');
        if (eq == std::string::npos) usage();
        std::string key = kv.substr(0, eq);
        int32_t v = static_cast<int32_t>(number(kv.c_str() + eq + 1));
        if (key == "cpabort")
            vc->CPAbort = v;
        else if (key == "compress")
            vc->SilenceCompression = v;
        else if (key == "record")
            vc->MaxRecordTime = v;
        else if (key == "silence")
            vc->SilenceTimeout = v;
        else if (key == "beep")
            vc->Beep = v;
        else
            usage();
    }
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto val = [&]() -> const char* {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        if (a == "--driver")
            o.driver = val();
        else if (a == "--devices")
            o.devices = val();
        else if (a == "--channels")
            o.channels = number(val());
        else if (a == "--special")
            o.special = val();
        else if (a == "--min-digits")
            o.min_digits = number(val());
        else if (a == "--max-digits")
            o.max_digits = number(val());
        else if (a == "--interdigit")
            o.interdigit = number(val());
        else if (a == "--receive-disabled")
            o.receive_disabled = true;
        else if (a == "--local-id")
            o.local_id = val();
        else if (a == "--info")
            o.info = true;
        else if (a == "--audio")
            o.audio = true;
        else if (a == "--events")
            o.events = true;
        else if (a == "--reject")
            o.reject = number(val());
        else if (a == "--voice")
            voice_config(val(), &o.voice);
        else if (a == "--send")
            o.files = split(val(), ',');
        else if (a == "--to")
            o.to = val();
        else if (a == "--kind")
            o.kind = val();
        else if (a == "--poll")
            o.poll = true;
        else if (a == "--receive")
            o.dir = val();
        else if (a == "--calls")
            o.calls = number(val());
        else if (a == "--wait")
            o.wait = number(val());
        else if (a == "--services") {
            o.services = 0;
            for (const auto& s : split(val(), ',')) {
                if (s == "fax")
                    o.services |= QXSERVICE_FAX;
                else if (s == "telex")
                    o.services |= QXSERVICE_TELEX;
                else if (s == "voice")
                    o.services |= QXSERVICE_VOICE;
                else if (s == "video")
                    o.services |= QXSERVICE_VIDEO;
                else if (s == "sms")
                    o.services |= QXSERVICE_SMS;
                else
                    usage();
            }
        } else
            usage();
    }
    int modes = o.info + (o.audio && o.dir.empty()) + !o.files.empty() + !o.dir.empty();
    if (o.driver.empty() || modes != 1 || (!o.files.empty() && o.to.empty())) usage();
    static const char* kinds[] = {"fax", "fine", "telex", "voice", "sms", "video"};
    bool known = false;
    for (const char* k : kinds)
        known = known || o.kind == k;
    if (!known) usage();
    return o;
}

std::string text_of(uint32_t code) {
    char t[2048];
    return ErrorText(code, t, sizeof(t));
}

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
    va_list a;
    va_start(a, format);
    std::vprintf(format, a);
    va_end(a);
    std::fflush(stdout);
}

// ---------------------------------------------------------------- jobs

// The events that wait on the channel, up to the first time-out or hang-up.
void print_events(QXChannel* ch) {
    tagQXEVENT ev{};
    while (ch->GetEvent(0, &ev) == 0 && ev.type != QXEV_TIMEOUT && ev.type != QXEV_HANGUP) {
        say("event %u '%c'\n", ev.type, static_cast<char>(ev.ch));
        ev = {};
    }
}

std::atomic<int> g_jobs_done{0};
std::atomic<int> g_failed{0};

const char* kind_word(int32_t kind) {
    switch (kind) {
    case QXPAGE_TELEX:
        return "telex";
    case QXPAGE_VOICE:
        return "voice";
    case QXPAGE_SMS:
        return "sms";
    default:
        return "fax";
    }
}

// A job of the host: runs on the channel's thread, counts itself done and
// deletes itself, as the interface wants.
class HostJob : public QXJob {
  public:
    uint32_t DoRun(QXChannel* ch) override {
        SetNr(ch->GetNr());
        uint32_t rc = Run(ch);
        if (rc != 0) g_failed = 1;
        ++g_jobs_done;
        delete this;
        return rc;
    }

  protected:
    virtual uint32_t Run(QXChannel* ch) = 0;
};

class SendJob : public HostJob {
  public:
    SendJob(const Options& o, uint32_t options) : m_o(o), m_options(options) {}

  private:
    uint32_t Run(QXChannel* ch) override {
        tagQXTELID id{};
        std::snprintf(id.szStationID, sizeof(id.szStationID), "%s", m_o.local_id.c_str());
        ch->SetLocalID(&id);
        // An "R" asks for polling and is not dialled.
        std::string nr;
        for (char c : m_o.to)
            if (c != 'R') nr += c;
        if (m_options & QXOPTION_BRACKETS) nr = "[" + nr + "]";
        QXCONNREQUEST kind = m_o.kind == "fine"    ? QXCR_FAXFINE
                             : m_o.kind == "telex" ? QXCR_TELEX
                             : m_o.kind == "voice" ? QXCR_VOICE
                             : m_o.kind == "sms"   ? QXCR_SMS
                             : m_o.kind == "video" ? QXCR_VIDEO
                                                   : QXCR_FAX;
        uint32_t rc = ch->Dial(nr.c_str(), kind, m_o.poll);
        say("dial 0x%08x %s\n", rc, text_of(rc).c_str());
        if (rc != 0) return rc;
        int32_t page_kind = kind == QXCR_TELEX                         ? QXPAGE_TELEX
                            : kind == QXCR_VOICE || kind == QXCR_VIDEO ? QXPAGE_VOICE
                            : kind == QXCR_SMS                         ? QXPAGE_SMS
                                                                       : QXPAGE_FAX;
        std::vector<Page> pages;
        for (const auto& f : m_o.files) {
            Page p;
            if (!PageFromFile(f, page_kind, kind == QXCR_FAXFINE, &p)) {
                say("cannot read %s\n", f.c_str());
                ch->Hangup();
                return QXERR_FAILED;
            }
            pages.push_back(std::move(p));
        }
        MemPageStream stream(pages);
        stream.SetNr(ch->GetNr());
        unsigned sent = 0;
        if (kind == QXCR_FAX || kind == QXCR_FAXFINE) {
            tagQXFAXINFO info{};
            rc = ch->SendFax(&info, &stream, m_o.poll, kind == QXCR_FAXFINE);
            sent = info.wPages;
        } else if (kind == QXCR_TELEX) {
            rc = ch->SendTelex(&stream);
        } else if (kind == QXCR_VOICE) {
            tagQXVOICECONFIG vc = m_o.voice;
            rc = ch->SendVoice(&stream, &vc);
        } else if (kind == QXCR_VIDEO) {
            tagQXVOICECONFIG vc = m_o.voice;
            rc = ch->SendVideo(&stream, &vc);
        } else {
            rc = ch->SendSMS(&stream);
        }
        if (kind != QXCR_FAX && kind != QXCR_FAXFINE && rc == 0)
            sent = static_cast<unsigned>(pages.size());
        say("send 0x%08x %s pages=%u\n", rc, text_of(rc).c_str(), sent);
        if (m_o.events) print_events(ch);
        tagQXTELID remote{};
        if (ch->GetRemoteID(&remote) == 0) say("remote \"%s\"\n", remote.szStationID);
        ch->Hangup();
        uint32_t secs = 0;
        if (ch->GetConnectionTime(&secs) == 0) say("conntime %u\n", secs);
        tagQXCHARGE charge{};
        if (ch->GetConnectionCharge(&charge) == 0)
            say("charge %u %u %u\n", charge.dwKind, charge.dwFactor, charge.dwAmount);
        return rc;
    }

    Options m_o;
    uint32_t m_options;
};

struct Converters {
    PFN_ConvertRcvToQXStream fax = nullptr, voice = nullptr, video = nullptr;
};

class RcvJob : public HostJob {
  public:
    RcvJob(const Options& o, const Converters& c, int call) : m_o(o), m_c(c), m_call(call) {}

  private:
    uint32_t Run(QXChannel* ch) override {
        std::string called;
        tagQXEVENT ev{};
        uint32_t rc;
        // The called number, digit by digit, up to the complete event.
        while ((rc = ch->GetEvent(QXDrvWaitMS(5000), &ev)) == 0 && ev.type == QXEV_DIGIT)
            called += static_cast<char>(ev.ch);
        if (rc == 0 && ev.type == QXEV_COMPLETE) rc = ch->GetEvent(QXDrvWaitMS(5000), &ev);
        tagQXTELID remote{};
        ch->GetRemoteID(&remote);
        say("call %d called=%s calling=%s event=%u\n", m_call, called.c_str(), remote.szNumber,
            rc == 0 ? ev.type : 99u);
        // A voice line reports no detection: the time-out leaves the call to voice.
        const bool voice =
            ev.type == QXEV_VOICE || (ev.type == QXEV_TIMEOUT && (m_o.services & QXSERVICE_VOICE));
        if (rc != 0 ||
            (ev.type != QXEV_FAX && ev.type != QXEV_TELEX && ev.type != QXEV_SMS && !voice)) {
            ch->Hangup();
            return rc;
        }
        if (static_cast<unsigned>(m_call) == m_o.reject) {
            rc = ch->RejectCall();
            say("reject 0x%08x %s\n", rc, text_of(rc).c_str());
            return rc;
        }
        if ((rc = ch->AcceptCall()) != 0) {
            say("receive 0x%08x %s kind=none pages=0\n", rc, text_of(rc).c_str());
            ch->Hangup();
            return rc;
        }
        if (voice && m_o.audio) return Bridge(ch);
        auto* stream = new MemPageStream;
        stream->SetNr(ch->GetNr());
        const char* kind = "fax";
        if (ev.type == QXEV_FAX) {
            tagQXFAXINFO info{};
            rc = ch->ReceiveFax(&info, stream, 0);
        } else if (ev.type == QXEV_TELEX) {
            kind = "telex";
            rc = ch->ReceiveTelex(stream);
        } else if (ev.type == QXEV_SMS) {
            kind = "sms";
            rc = ch->ReceiveSMS(stream);
        } else {
            kind = "voice";
            tagQXVOICECONFIG vc = m_o.voice;
            rc = ch->ReceiveVoice(stream, &vc);
            ev.type = QXEV_VOICE;
        }
        if (m_o.events) print_events(ch);
        ch->Hangup();
        stream->Reset();
        unsigned pages = 0;
        if (rc == 0)
            rc = Store(stream, ev.type, &pages);
        else
            delete stream;
        say("receive 0x%08x %s kind=%s pages=%u\n", rc, text_of(rc).c_str(), kind, pages);
        say("remote \"%s\"\n", remote.szStationID);
        return rc;
    }

    // The call's audio to a peer of the bridge until the call ends.
    uint32_t Bridge(QXChannel* ch) {
        int port = 0;
        uint32_t rc = ch->AudioConnect(&port);
        if (rc != 0) {
            say("audio 0x%08x %s\n", rc, text_of(rc).c_str());
            ch->Hangup();
            return rc;
        }
        say("audio port=%d\n", port);
        tagQXEVENT ev{};
        const uint32_t t0 = OSGetMSTimer();
        while ((rc = ch->GetEvent(1000, &ev)) == 0 && ev.type != QXEV_HANGUP &&
               OSGetMSTimer() - t0 < m_o.wait * 1000u)
            ev = {};
        say("audio %s\n", ev.type == QXEV_HANGUP ? "hangup" : "timeout");
        ch->Hangup();
        return rc;
    }

    // The received pages in the system's form, as the post-processor takes them.
    uint32_t Store(QXPageStream* stream, uint32_t type, unsigned* count) {
        PFN_ConvertRcvToQXStream conv = type == QXEV_FAX     ? m_c.fax
                                        : type == QXEV_VOICE ? m_c.voice
                                                             : nullptr;
        QXPageStream* out = stream;
        if (conv != nullptr) {
            uint32_t rc = conv(stream, &out);
            if (rc != 0) {
                if (out != stream) delete stream;
                return rc;
            }
        }
        std::vector<Page> pages;
        uint32_t rc = ReadAllPages(out, &pages);
        delete out; // a converter owns the received stream
        if (rc != 0) return rc;
        for (size_t i = 0; i < pages.size(); ++i) {
            std::string name = m_o.dir + "/" + std::to_string(m_call) + "." +
                               std::to_string(i + 1) + "." + kind_word(pages[i].head.dwKind);
            if (!WriteFile(name, pages[i].bytes.data(), pages[i].bytes.size()))
                return QXSysError(errno);
        }
        *count = static_cast<unsigned>(pages.size());
        return 0;
    }

    Options m_o;
    Converters m_c;
    int m_call;
};

class HostSession : public StdioSession {
  public:
    explicit HostSession(const Options& o) : StdioSession(stderr, 4), m_o(o) {}
    uint32_t GetRcvObj(QXJob** job) override {
        if (m_o.dir.empty()) return QXERR_NOTIMPL;
        *job = new RcvJob(m_o, conv, ++m_calls);
        return 0;
    }
    // The driver asks while InitDriverInfo runs: the answer takes the
    // services it has just announced in its record.
    int CanFax() override { return Offered(), StdioSession::CanFax(); }
    int CanTelex() override { return Offered(), StdioSession::CanTelex(); }
    int CanVoice() override { return Offered(), StdioSession::CanVoice(); }
    int CanVideo() override { return Offered(), StdioSession::CanVideo(); }
    int CanSMS() override { return Offered(), StdioSession::CanSMS(); }
    Converters conv;
    const tagDRIVERINFO* info = nullptr;

  private:
    void Offered() {
        if (info != nullptr) offered = info->dwServices;
    }
    const Options& m_o;
    std::atomic<int> m_calls{0};
};

template <typename F> F lookup(OSMODULE m, const std::string& dll, const char* name, uint32_t* rc) {
    void* f = OSDLLGetFunction(m, name);
    if (f == nullptr && *rc == 0) {
        *rc = QXSysError(ENOENT);
        QXTRACE(QXTL_ERROR, QXTRACE_GENERAL, "OSDLLGetFunction(%s:%s) failed: %s\n", dll.c_str(),
                name, ErrObj(*rc).GetStr());
    }
    return reinterpret_cast<F>(f);
}

int failed(uint32_t rc) {
    say("failed 0x%08x %s\n", rc, text_of(rc).c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    Options o = parse(argc, argv);
    HostSession session(o);
    session.wanted = o.services;
    g_pSession = &session;
    std::string dll = o.driver;
    if (dll.size() > 3 && dll.compare(dll.size() - 3, 3, ".so") == 0) dll.resize(dll.size() - 3);

    tagDRIVERCONF conf{};
    std::snprintf(conf.szDevices, sizeof(conf.szDevices), "%s", o.devices.c_str());
    conf.dwChannels = o.channels & 0xFFFF;
    conf.wMinDigits = static_cast<uint16_t>(o.min_digits);
    conf.wMaxDigits =
        static_cast<uint16_t>(o.max_digits < o.min_digits ? o.min_digits : o.max_digits);
    conf.dwInterDigitTimeout = o.interdigit;
    std::snprintf(conf.szCountry, sizeof(conf.szCountry), "49");
    std::snprintf(conf.szSpecialParms, sizeof(conf.szSpecialParms), "%s", o.special.c_str());
    conf.bReceiveDisabled = o.receive_disabled;

    // The receive directory is made when it is missing.
    if (!o.dir.empty()) OSMkDir(o.dir.c_str());
    OSMODULE m = OSDLLLoad(o.driver.c_str());
    if (m == nullptr) {
        uint32_t rc = QXSysError(OSErrorGet());
        QXTRACE(QXTL_ERROR, QXTRACE_GENERAL, "OSDLLLoad(%s) failed: %s\n", o.driver.c_str(),
                ErrObj(rc).GetStr());
        return failed(rc);
    }
    uint32_t rc = 0;
    auto init_info = lookup<PFN_InitDriverInfo>(m, dll, "InitDriverInfo", &rc);
    auto exit_driver = lookup<PFN_ExitDriver>(m, dll, "ExitDriver", &rc);
    auto end = [&](uint32_t code) {
        // The text first: a hardware code's text comes from the driver.
        int status = code ? failed(code) : (g_failed ? 1 : 0);
        if (exit_driver) exit_driver();
        SetErrorNameHook(nullptr);
        g_pSession = nullptr;
        OSDLLFree(m);
        return status;
    };
    if (rc != 0) return end(rc);
    tagDRIVERINFO info{};
    session.info = &info;
    if ((rc = init_info(&session, &conf, &info)) != 0) {
        QXTRACE(QXTL_ERROR, QXTRACE_GENERAL, "GetDriverInfo() failed: %s\n", ErrObj(rc).GetStr());
        return end(rc);
    }
    if (info.wVersion != DRVDLLVERSION) {
        rc = QXERR_VERSION;
        QXTRACE(QXTL_ERROR, QXTRACE_GENERAL, "%s.so is ver. %d, expected ver. %d: %s\n",
                dll.c_str(), info.wVersion, DRVDLLVERSION, ErrObj(rc).GetStr());
        return end(rc);
    }
    auto init_driver = lookup<PFN_InitDriver>(m, dll, "InitDriver", &rc);
    lookup<PFN_ExitDriver>(m, dll, "ExitDriver", &rc);
    auto notify_exit = lookup<PFN_NotifyExit>(m, dll, "NotifyExit", &rc);
    auto alloc = lookup<PFN_AllocChannel>(m, dll, "AllocChannel", &rc);
    auto get_error_name = lookup<PFN_GetErrorName>(m, dll, "GetErrorName", &rc);
    session.conv.fax = lookup<PFN_ConvertRcvToQXStream>(m, dll, "ConvertFaxRcvToQXStream", &rc);
    session.conv.voice = lookup<PFN_ConvertRcvToQXStream>(m, dll, "ConvertVoiceRcvToQXStream", &rc);
    session.conv.video = lookup<PFN_ConvertRcvToQXStream>(m, dll, "ConvertVideoRcvToQXStream", &rc);
    if (rc != 0) return end(rc);
    unsigned channels = o.channels;
    if (info.wChannels < channels) {
        QXTRACE(QXTL_WARN, QXTRACE_GENERAL, "Channels reduced from %hu to %hu.\n",
                static_cast<unsigned short>(channels), info.wChannels);
        channels = info.wChannels;
    } else if (info.wChannels > channels) {
        QXTRACE(QXTL_WARN, QXTRACE_GENERAL, "Only %hu of %hu possible channels used.\n",
                static_cast<unsigned short>(channels), info.wChannels);
    }
    SetErrorNameHook(get_error_name);
    session.info = nullptr;
    session.offered = info.dwServices;
    if (o.info)
        say("info version=%u channels=%u services=0x%x extra=0x%x options=0x%x\n", info.wVersion,
            info.wChannels, info.dwServices, info.dwExtra, info.dwOptions);
    if ((rc = init_driver()) != 0) {
        QXTRACE(QXTL_ERROR, QXTRACE_GENERAL, "InitDriver() failed: %s\n", ErrObj(rc).GetStr());
        return end(rc);
    }
    std::vector<QXChannel*> ch;
    for (unsigned n = 0; n < channels && rc == 0; ++n) {
        QXChannel* c = nullptr;
        if ((rc = alloc(static_cast<uint16_t>(n), &c)) != 0)
            QXTRACE(QXTL_ERROR, QXTRACE_GENERAL, "AllocChannel() failed: %s\n",
                    ErrObj(rc).GetStr());
        else
            ch.push_back(c);
    }
    auto stop = [&](uint32_t code) {
        notify_exit();
        for (QXChannel* c : ch)
            c->Stop();
        ch.clear();
        return end(code);
    };
    if (rc != 0) return stop(rc);
    session.CanFax(), session.CanTelex(), session.CanVoice(), session.CanVideo(), session.CanSMS();
    for (QXChannel* c : ch) {
        tagQXTELID id{};
        std::snprintf(id.szStationID, sizeof(id.szStationID), "%s", o.local_id.c_str());
        c->SetLocalID(&id);
        if ((rc = c->Start()) != 0) {
            QXTRACE(QXTL_ERROR, QXTRACE_GENERAL, "Start() failed: %s\n", ErrObj(rc).GetStr());
            return stop(rc);
        }
    }
    const uint32_t t0 = OSGetMSTimer();
    auto waited = [&] { return OSGetMSTimer() - t0 > o.wait * 1000u; };
    if (!o.files.empty()) {
        auto* job = new SendJob(o, info.dwOptions);
        // Offered to the first idle channel, as the host offers send jobs.
        bool taken = false;
        while (!taken && !waited()) {
            for (QXChannel* c : ch)
                if (c->GetState() == QXCS_IDLE && c->TrySend(job) == 0) {
                    taken = true;
                    break;
                }
            if (!taken) OSSleepMS(20);
        }
        if (!taken) {
            delete job;
            return stop(QXERR_CH_BUSY);
        }
        while (g_jobs_done < 1 && !waited())
            OSSleepMS(20);
        if (g_jobs_done < 1) return stop(QXERR_TIMEOUT);
    } else if (!o.dir.empty()) {
        while (g_jobs_done < static_cast<int>(o.calls) && !waited())
            OSSleepMS(20);
    } else if (o.audio) {
        if (ch.empty()) return stop(QXERR_FAILED);
        int port = 0;
        if ((rc = ch[0]->AudioConnect(&port)) != 0) return stop(rc);
        say("audio port=%d\n", port);
        // One peer; the bridge ends when it goes or sends a malformed primitive.
        while (!ch[0]->GetAudioServer()->HasEnded() && !waited())
            OSSleepMS(10);
        say("audio %s\n", ch[0]->GetAudioServer()->HasEnded() ? "ended" : "timeout");
        ch[0]->AudioDisconnect();
    }
    return stop(0);
}
