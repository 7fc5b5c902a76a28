// loopline: the loopback line driver of the tests.  A line without
// hardware: its settings come from loopline.cfg in the working directory
// (NAME=value) or from LOOPLINE_<NAME> in the environment, which wins; it
// appends every interface call to loopline.log, writes every page it sends
// to out/<call>.<page>.mh (header in .head; the pages of all sends of one
// call counted on from 1), and takes incoming calls from
// calls/*.call (renamed .taken), lines of:
//   number <digits>        the called number, given as digit events
//   event <type> [char]    one event
//   page <file> [normal]   a page received (fine unless "normal")
//   audio <file>           a voice or video recording received
//   poll                   the caller polls
// Settings: version (17), channels (1), services (fax; bits or names),
// extra, options, dial (codes of successive Dial calls), panic
// (seconds,code,restart), dead (channel numbers or "all"), remote
// (tsi,number,subaddress), conntime (seconds), charge (kind,factor,amount),
// senddelay (ms a send waits before it takes the pages, on the driver's time
// scale; Stop ends the wait).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "os/os.h"
#include "qxchannel.h"
#include "qxtrace.h"
#include "sim/drvhost/drvsim.h"

namespace fs = std::filesystem;
using drvsim::Page;

namespace {

std::map<std::string, std::string> g_cfg;
tagDRIVERCONF g_conf;
std::atomic<int> g_notified{0};
std::atomic<int> g_calls{0};
std::mutex g_log_mutex;
std::mutex g_dial_mutex;
size_t g_dial_next = 0;

std::string setting(const std::string& name, const std::string& fallback = "") {
    std::string env = "LOOPLINE_";
    for (char c : name)
        env += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (const char* v = std::getenv(env.c_str())) return v;
    auto it = g_cfg.find(name);
    return it == g_cfg.end() ? fallback : it->second;
}

unsigned long number(const std::string& s, unsigned long fallback = 0) {
    if (s.empty()) return fallback;
    char* end = nullptr;
    unsigned long v = std::strtoul(s.c_str(), &end, 0);
    return end == s.c_str() ? fallback : v;
}

std::vector<std::string> fields(const std::string& s, char sep = ',') {
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string f;
    while (std::getline(in, f, sep))
        out.push_back(f);
    return out;
}

void read_config() {
    g_cfg.clear();
    std::ifstream in("loopline.cfg");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        auto trim = [](std::string s) {
            s.erase(0, s.find_first_not_of(" \t\r"));
            s.erase(s.find_last_not_of(" \t\r") + 1);
            return s;
        };
        g_cfg[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
}

uint32_t services() {
    std::string s = setting("services", "fax");
    if (!s.empty() && std::isdigit(static_cast<unsigned char>(s[0])))
        return static_cast<uint32_t>(number(s));
    uint32_t bits = 0;
    for (const auto& w : fields(s)) {
        if (w == "fax")
            bits |= QXSERVICE_FAX;
        else if (w == "telex")
            bits |= QXSERVICE_TELEX;
        else if (w == "voice")
            bits |= QXSERVICE_VOICE;
        else if (w == "video")
            bits |= QXSERVICE_VIDEO;
        else if (w == "sms")
            bits |= QXSERVICE_SMS;
    }
    return bits;
}

void log_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_line(const char* format, ...) {
    char text[1024];
    va_list a;
    va_start(a, format);
    std::vsnprintf(text, sizeof(text), format, a);
    va_end(a);
    std::lock_guard<std::mutex> lock(g_log_mutex);
    if (FILE* f = std::fopen("loopline.log", "a")) {
        std::fprintf(f, "%s\n", text);
        std::fclose(f);
    }
}

uint32_t next_dial_code() {
    std::lock_guard<std::mutex> lock(g_dial_mutex);
    auto codes = fields(setting("dial"));
    if (g_dial_next >= codes.size()) return 0;
    return static_cast<uint32_t>(number(codes[g_dial_next++]));
}

bool channel_dead(uint16_t nr) {
    std::string d = setting("dead");
    if (d == "all") return true;
    for (const auto& f : fields(d))
        if (!f.empty() && number(f, 0xFFFF) == nr) return true;
    return false;
}

struct Call {
    std::deque<tagQXEVENT> events;
    std::vector<Page> pages;
    std::vector<Page> audio;
    bool poll = false;
};

// A call file; false when it cannot be read.
bool parse_call(const fs::path& file, Call* call) {
    std::ifstream in(file);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::string word, arg, extra;
        w >> word >> arg >> extra;
        if (word == "number") {
            for (char c : arg)
                call->events.push_back(
                    {QXEV_DIGIT, static_cast<uint32_t>(static_cast<uint8_t>(c))});
            call->events.push_back({QXEV_COMPLETE, '?'});
        } else if (word == "event") {
            call->events.push_back(
                {static_cast<uint32_t>(number(arg)),
                 extra.empty() ? uint32_t('?') : uint32_t(static_cast<uint8_t>(extra[0]))});
        } else if (word == "page" || word == "audio") {
            Page p;
            fs::path f = fs::path(arg).is_absolute() ? fs::path(arg) : file.parent_path() / arg;
            if (!drvsim::ReadFile(f.string(), &p.bytes)) return false;
            p.head.dwFine = extra != "normal";
            (word == "page" ? call->pages : call->audio).push_back(std::move(p));
        } else if (word == "poll") {
            call->poll = true;
        }
    }
    return true;
}

// The oldest waiting call file, taken by renaming it (one channel wins).
bool take_call(Call* call, std::string* name) {
    std::error_code ec;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator("calls", ec))
        if (e.path().extension() == ".call") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        fs::path taken = f;
        taken.replace_extension(".taken");
        if (std::rename(f.c_str(), taken.c_str()) != 0) continue;
        *name = f.filename().string();
        return parse_call(taken, call);
    }
    return false;
}

class LLChannel final : public QXChannel {
  public:
    ~LLChannel() {
        if (m_mutex) OSMutexDestroy(m_mutex);
        if (m_wake) OSEventDestroy(m_wake);
        if (m_started) OSEventDestroy(m_started);
    }

    uint32_t Init(uint16_t nr) override {
        m_nr = nr;
        m_mutex = OSMutexCreate();
        m_wake = OSEventCreate(0, 0);
        m_started = OSEventCreate(1, 0);
        if (!m_mutex || !m_wake || !m_started) return QXSysError(ENOMEM);
        m_thread = OSThreadCreate(RunThread, 0, this, 1);
        if (m_thread == nullptr) {
            uint32_t rc = QXSysError(OSErrorGet());
            QXTRACE(QXTL_ERROR, m_nr, "OSThreadCreate() failed: %s\n", ErrObj(rc).GetStr());
            return rc;
        }
        log_line("ch%u Init", m_nr);
        return 0;
    }
    uint16_t GetNr() override { return m_nr; }

    uint32_t Run() override {
        OSEventWait(m_started, OS_INFINITE);
        const uint32_t t0 = OSGetMSTimer();
        auto panic = fields(setting("panic"));
        bool panicked = panic.empty();
        if (channel_dead(m_nr)) {
            SetState(QXCS_DEAD);
            QXTRACE(QXTL_INFO, m_nr, "line dead\n");
        } else {
            ResetConnection();
            SetState(QXCS_IDLE);
            QXTRACE(QXTL_INFO, m_nr, "Waiting for calls.\n");
        }
        while (!m_stop) {
            OSEventWait(m_wake, QXDrvWaitMS(1000) < 100 ? QXDrvWaitMS(1000) : 100);
            if (m_stop) break;
            if (!panicked && m_nr == 0 && QXDrvElapsedMS(t0) >= number(panic[0]) * 1000) {
                panicked = true;
                uint32_t code =
                    panic.size() > 1 ? static_cast<uint32_t>(number(panic[1])) : QXERR_CH_PANIC;
                int restart = panic.size() > 2 ? static_cast<int>(number(panic[2])) : 0;
                log_line("ch%u Panic 0x%08x restart=%d", m_nr, code, restart);
                g_pSession->Panic(code, restart);
            }
            if (GetState() == QXCS_DEAD) continue;
            QXJob* job = nullptr;
            OSMutexEnter(m_mutex);
            if (m_state == QXCS_RESERVED) {
                job = m_job;
                m_job = nullptr;
                m_state = QXCS_SEND;
            }
            OSMutexLeave(m_mutex);
            if (job != nullptr) {
                job->DoRun(this);
                ResetConnection();
                SetState(QXCS_IDLE);
                continue;
            }
            if (g_notified || g_conf.bReceiveDisabled) continue;
            Call call;
            std::string name;
            if (!take_call(&call, &name)) continue;
            Incoming(std::move(call), name);
        }
        SetState(QXCS_STOPPED);
        return 0;
    }

    uint32_t Start() override {
        log_line("ch%u Start", m_nr);
        OSEventSet(m_started);
        return 0;
    }

    uint32_t Stop() override {
        log_line("ch%u Stop", m_nr);
        m_stop = 1;
        OSEventSet(m_started);
        OSEventSet(m_wake);
        if (m_thread) {
            OSThreadWaitTerminate(m_thread, OS_INFINITE);
            OSThreadDestroy(m_thread);
        }
        OSMutexEnter(m_mutex);
        delete m_job; // a job reserved but never run
        m_job = nullptr;
        OSMutexLeave(m_mutex);
        delete this;
        return 0;
    }

    uint32_t Dial(const char* number_text, QXCONNREQUEST kind, int polling) override {
        uint32_t rc = next_dial_code();
        log_line("ch%u Dial %s kind=%d poll=%d -> 0x%08x", m_nr, number_text, kind, polling, rc);
        if (rc == 0) Connect();
        return rc;
    }

    uint32_t SetLocalID(tagQXTELID* id) override {
        m_local = *id;
        log_line("ch%u SetLocalID \"%.20s\"", m_nr, id->szStationID);
        return 0;
    }

    uint32_t GetRemoteID(tagQXTELID* id) override {
        auto r = fields(setting("remote", "LOOPLINE REMOTE"));
        *id = tagQXTELID{};
        if (r.size() > 0)
            std::snprintf(id->szStationID, sizeof(id->szStationID), "%s", r[0].c_str());
        if (r.size() > 1) std::snprintf(id->szNumber, sizeof(id->szNumber), "%s", r[1].c_str());
        if (r.size() > 2)
            std::snprintf(id->szSubAddress, sizeof(id->szSubAddress), "%s", r[2].c_str());
        log_line("ch%u GetRemoteID \"%s\"", m_nr, id->szStationID);
        return 0;
    }

    uint32_t SendFax(tagQXFAXINFO* info, QXPageStream* s, int polling, int fine) override {
        info->wPages = 0;
        uint32_t rc = Capture(s, &info->wPages);
        log_line("ch%u SendFax poll=%d fine=%d pages=%u -> 0x%08x", m_nr, polling, fine,
                 info->wPages, rc);
        return rc;
    }
    uint32_t ReceiveFax(tagQXFAXINFO* info, QXPageStream* s, int polling) override {
        info->wPages = 0;
        uint32_t rc = m_call.poll && !polling ? QXERR_TR_POLLING
                                              : Deliver(s, m_call.pages, QXPAGE_FAX, &info->wPages);
        log_line("ch%u ReceiveFax poll=%d pages=%u -> 0x%08x", m_nr, polling, info->wPages, rc);
        return rc;
    }
    uint32_t SendTelex(QXPageStream* s) override { return Sent("SendTelex", s); }
    uint32_t ReceiveTelex(QXPageStream* s) override {
        return Received("ReceiveTelex", s, m_call.pages, QXPAGE_TELEX);
    }
    uint32_t SendVoice(QXPageStream* s, tagQXVOICECONFIG*) override { return Sent("SendVoice", s); }
    uint32_t ReceiveVoice(QXPageStream* s, tagQXVOICECONFIG*) override {
        return Received("ReceiveVoice", s, m_call.audio, QXPAGE_VOICE);
    }
    uint32_t SendVideo(QXPageStream* s, tagQXVOICECONFIG*) override { return Sent("SendVideo", s); }
    uint32_t ReceiveVideo(QXPageStream* s, tagQXVOICECONFIG*) override {
        return Received("ReceiveVideo", s, m_call.audio, QXPAGE_VOICE);
    }
    uint32_t SendSMS(QXPageStream* s) override { return Sent("SendSMS", s); }
    uint32_t ReceiveSMS(QXPageStream* s) override {
        return Received("ReceiveSMS", s, m_call.pages, QXPAGE_SMS);
    }

    uint32_t AcceptCall() override {
        log_line("ch%u AcceptCall", m_nr);
        return m_connected ? 0 : QXERR_CH_NOTCONNECTED;
    }
    uint32_t RejectCall() override {
        log_line("ch%u RejectCall", m_nr);
        Disconnect();
        return 0;
    }
    uint32_t Hangup() override {
        log_line("ch%u Hangup", m_nr);
        Disconnect();
        return 0;
    }

    uint32_t GetEvent(uint32_t timeout_ms, tagQXEVENT* ev) override {
        *ev = tagQXEVENT{QXEV_TIMEOUT, '?'};
        if (!m_call.events.empty()) {
            *ev = m_call.events.front();
            m_call.events.pop_front();
        } else if (!m_connected) {
            ev->type = QXEV_HANGUP;
        } else {
            // Nothing more will come on this call; the wait (on the driver's
            // time scale) ends early on Stop.
            const uint32_t t0 = OSGetMSTimer();
            const uint32_t wait = QXDrvWaitMS(timeout_ms);
            while (!m_stop && OSGetMSTimer() - t0 < wait)
                OSSleepMS(std::min<uint32_t>(20, wait));
        }
        log_line("ch%u GetEvent %u -> type=%u ch=%u", m_nr, timeout_ms, ev->type, ev->ch);
        return 0;
    }

    QXCHANSTATE GetState() override {
        OSMutexEnter(m_mutex);
        QXCHANSTATE s = m_state;
        OSMutexLeave(m_mutex);
        return s;
    }

    uint32_t TrySend(QXJob* job) override {
        OSMutexEnter(m_mutex);
        uint32_t rc = QXERR_CH_BUSY;
        if (m_state == QXCS_IDLE) {
            m_job = job;
            m_state = QXCS_RESERVED;
            rc = 0;
        }
        OSMutexLeave(m_mutex);
        log_line("ch%u TrySend -> 0x%08x", m_nr, rc);
        if (rc == 0) OSEventSet(m_wake);
        return rc;
    }

    uint32_t TryReceive(QXJob* job) override {
        log_line("ch%u TryReceive", m_nr);
        OSMutexEnter(m_mutex);
        // The incoming call wins over a send job that waits.
        delete m_job;
        m_job = nullptr;
        m_state = QXCS_RECEIVE;
        OSMutexLeave(m_mutex);
        job->DoRun(this);
        ResetConnection();
        SetState(QXCS_IDLE);
        return 0;
    }

    uint32_t GetConnectionTime(uint32_t* seconds) override {
        std::string c = setting("conntime");
        uint32_t rc = 0;
        if (!c.empty())
            *seconds = static_cast<uint32_t>(number(c));
        else if (m_connectAt && m_disconnectAt)
            *seconds = (m_disconnectAt - m_connectAt) / 1000;
        else
            rc = QXERR_FAILED;
        log_line("ch%u GetConnectionTime -> 0x%08x", m_nr, rc);
        return rc;
    }

    uint32_t GetConnectionCharge(tagQXCHARGE* charge) override {
        auto c = fields(setting("charge"));
        uint32_t rc = QXERR_FAILED;
        if (c.size() == 3) {
            *charge = tagQXCHARGE{static_cast<uint32_t>(number(c[0])),
                                  static_cast<uint32_t>(number(c[1])),
                                  static_cast<uint32_t>(number(c[2]))};
            rc = 0;
        }
        log_line("ch%u GetConnectionCharge -> 0x%08x", m_nr, rc);
        return rc;
    }

    void OnQueryConfigReq() override {
        log_line("ch%u OnQueryConfigReq", m_nr);
        QXChannel::OnQueryConfigReq();
    }
    void OnAsrReq(int flag) override {
        log_line("ch%u OnAsrReq %d", m_nr, flag);
        QXChannel::OnAsrReq(flag);
    }
    void OnAudioDataReq(uint8_t kind, const uint8_t* data, uint16_t length) override {
        log_line("ch%u OnAudioDataReq kind=%u length=%u", m_nr, kind, length);
        QXChannel::OnAudioDataReq(kind, data, length);
    }
    void OnAudioDataResp(uint8_t kind) override {
        log_line("ch%u OnAudioDataResp kind=%u", m_nr, kind);
    }
    void OnDisconnectResp() override { log_line("ch%u OnDisconnectResp", m_nr); }

  private:
    static void RunThread(void* self) { static_cast<LLChannel*>(self)->Run(); }

    void SetState(QXCHANSTATE s) {
        OSMutexEnter(m_mutex);
        m_state = s;
        OSMutexLeave(m_mutex);
    }
    void Connect() {
        m_connected = true;
        m_callNr = ++g_calls;
        m_sentPages = 0;
        m_connectAt = OSGetMSTimer() | 1;
        m_disconnectAt = 0;
    }
    void Disconnect() {
        if (m_connected) m_disconnectAt = OSGetMSTimer() | 1;
        m_connected = false;
    }
    void ResetConnection() {
        m_connected = false;
        m_call = Call{};
        m_connectAt = m_disconnectAt = 0;
    }

    void Incoming(Call call, const std::string& name) {
        log_line("ch%u incoming %s", m_nr, name.c_str());
        m_call = std::move(call);
        Connect();
        QXJob* job = nullptr;
        uint32_t rc = g_pSession->GetRcvObj(&job);
        if (rc != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "GetRcvObj() failed: %s\n", ErrObj(rc).GetStr());
            RejectCall();
            ResetConnection();
            return;
        }
        TryReceive(job);
    }

    // Every page of the stream to out/<call>.<page>.mh and .head.
    uint32_t Capture(QXPageStream* s, uint16_t* pages) {
        if (!m_connected) return QXERR_CH_NOTCONNECTED;
        const uint32_t t0 = OSGetMSTimer();
        const uint32_t wait = QXDrvWaitMS(static_cast<uint32_t>(number(setting("senddelay"))));
        while (!m_stop && OSGetMSTimer() - t0 < wait)
            OSSleepMS(std::min<uint32_t>(20, wait));
        std::error_code ec;
        fs::create_directory("out", ec);
        std::vector<Page> got;
        uint32_t rc = drvsim::ReadAllPages(s, &got);
        for (size_t i = 0; i < got.size(); ++i) {
            std::string base =
                "out/" + std::to_string(m_callNr) + "." + std::to_string(++m_sentPages);
            if (!drvsim::WriteFile(base + ".mh", got[i].bytes.data(), got[i].bytes.size()) ||
                !drvsim::WriteFile(base + ".head", &got[i].head, sizeof(got[i].head)))
                return QXSysError(errno);
            AccountSnd(static_cast<uint32_t>(got[i].bytes.size()));
            ++*pages;
        }
        return rc;
    }
    uint32_t Sent(const char* op, QXPageStream* s) {
        uint16_t pages = 0;
        uint32_t rc = Capture(s, &pages);
        log_line("ch%u %s pages=%u -> 0x%08x", m_nr, op, pages, rc);
        return rc;
    }

    uint32_t Deliver(QXPageStream* s, const std::vector<Page>& pages, int32_t kind,
                     uint16_t* count) {
        if (!m_connected) return QXERR_CH_NOTCONNECTED;
        for (const Page& p : pages) {
            tagQXPAGEHEAD h{};
            h.dwKind = kind;
            h.dwFine = kind == QXPAGE_FAX ? p.head.dwFine : 0;
            uint32_t n = 0, rc = s->NextPage(&h);
            if (rc == 0 && !p.bytes.empty())
                rc = s->Write(p.bytes.data(), static_cast<uint32_t>(p.bytes.size()), &n);
            if (rc != 0) return rc;
            if (kind == QXPAGE_SMS) AccountRcv(static_cast<uint32_t>(p.bytes.size()));
            ++*count;
        }
        return s->FlushPage();
    }
    uint32_t Received(const char* op, QXPageStream* s, const std::vector<Page>& pages,
                      int32_t kind) {
        uint16_t n = 0;
        uint32_t rc = Deliver(s, pages, kind, &n);
        log_line("ch%u %s pages=%u -> 0x%08x", m_nr, op, n, rc);
        return rc;
    }

    uint16_t m_nr = 0xFFFF;
    OSMUTEX m_mutex = nullptr;
    OSEVENT m_wake = nullptr;
    OSEVENT m_started = nullptr;
    OSTHREAD m_thread = nullptr;
    std::atomic<int> m_stop{0};
    QXCHANSTATE m_state = QXCS_STOPPED;
    QXJob* m_job = nullptr;
    tagQXTELID m_local{};
    Call m_call;
    bool m_connected = false;
    int m_callNr = 0;
    int m_sentPages = 0; // pages sent on this call so far
    uint32_t m_connectAt = 0, m_disconnectAt = 0;
};

} // namespace

QXDRIVER_API uint32_t InitDriverInfo(QXSession* session, tagDRIVERCONF* conf, tagDRIVERINFO* info) {
    g_pSession = session;
    read_config();
    QXCopyDriverConf(&g_conf, conf);
    g_notified = 0;
    std::memset(info, 0, sizeof(*info));
    info->wVersion = static_cast<uint16_t>(number(setting("version"), DRVDLLVERSION));
    info->wChannels = static_cast<uint16_t>(number(setting("channels"), 1));
    info->dwServices = services();
    info->dwExtra = static_cast<uint32_t>(number(setting("extra")));
    info->dwOptions = static_cast<uint32_t>(number(setting("options")));
    log_line("InitDriverInfo devices=\"%s\" channels=%u special=\"%s\" -> version=%u channels=%u",
             g_conf.szDevices, g_conf.dwChannels & 0xFFFF, g_conf.szSpecialParms, info->wVersion,
             info->wChannels);
    return 0;
}

QXDRIVER_API uint32_t InitDriver() {
    log_line("InitDriver");
    return 0;
}

QXDRIVER_API uint32_t ExitDriver() {
    log_line("ExitDriver");
    return 0;
}

QXDRIVER_API uint32_t NotifyExit() {
    g_notified = 1;
    log_line("NotifyExit");
    return 0;
}

QXDRIVER_API uint32_t AllocChannel(uint16_t nr, QXChannel** channel) {
    *channel = nullptr;
    auto* c = new (std::nothrow) LLChannel;
    if (c == nullptr) return QXSysError(ENOMEM);
    uint32_t rc = c->Init(nr);
    log_line("AllocChannel %u -> 0x%08x", nr, rc);
    if (rc != 0) {
        QXTRACE(QXTL_ERROR, nr, "Init() failed: %s\n", ErrObj(rc).GetStr());
        delete c;
        return rc;
    }
    *channel = c;
    return 0;
}

QXDRIVER_API void GetErrorName(uint32_t code, char* buffer, uint32_t length) {
    if (buffer && length)
        std::snprintf(buffer, length, "loopline hardware fault %x", code & 0x0FFFFFFF);
}

QXDRIVER_API uint32_t ConvertFaxRcvToQXStream(QXPageStream* in, QXPageStream** out) {
    // The pages were received as the host reads them.
    log_line("ConvertFaxRcvToQXStream");
    *out = in;
    return 0;
}

QXDRIVER_API uint32_t ConvertVoiceRcvToQXStream(QXPageStream* in, QXPageStream** out) {
    log_line("ConvertVoiceRcvToQXStream");
    *out = in;
    return 0;
}

#ifndef LOOPLINE_SHORT
QXDRIVER_API uint32_t ConvertVideoRcvToQXStream(QXPageStream* in, QXPageStream** out) {
    log_line("ConvertVideoRcvToQXStream");
    *out = in;
    return 0;
}
#endif
