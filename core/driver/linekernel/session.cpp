/*
 * Runs the program of one line from start to shutdown. Create connects to the theta, lambda, nue
 * and alpha servers, reads faxl.sys, opens the driver and starts its channels, with one
 * ScriptEngine per channel. Run then holds the main thread while Dispatch, on a second thread,
 * polls theta and passes send jobs through GetSendJobs and Send to a channel; GetRcvObj supplies
 * the job for receiving. Both loops end through g_exit_flag, which Dispatch and Panic set. The RPC
 * clients are shared members that WithReconnect replaces in place when a call fails.
 */
#include "session.h"
#include "rcvjob.h"
#include "scriptengine.h"
#include "scriptjob.h"
#include "sndjob.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "base/rpcsettings.h"
#include "clients/faxl_text.h"
#include "lkrpc.h"
#include "lktrace.h"
#include "qxtrace.h"

// Turns a result's own XDR routine into the general type that free_result is given.
#define X(f) reinterpret_cast<xdrproc_t>(f)

// Atomic because one thread sets it while others poll it: Dispatch and Panic raise it, and Run,
// Dispatch and pause_ms watch it.
std::atomic<int> g_exit_flag{0};
// Raised by Panic along with g_exit_flag when a restart is wanted, which tells that end from a
// plain shutdown.
std::atomic<int> g_restart_flag{0};
std::atomic<int> g_stop_flag{0};

namespace {

constexpr uint16_t GD = QXTRACE_GENERAL;

// The table's order must follow the numeric values of the channel states. A value outside 0 to 5
// gives null, and Dispatch then prints the bare number.
const char* state_name(int state) {
    static const char* const names[] = {"born", "idle", "send", "receive", "reserved", "dead"};
    return state >= 0 && state <= 5 ? names[state] : nullptr;
}

// Cuts the text to the field, ends it with a zero byte and takes null as empty. The size must be
// that of the array itself, so callers pass sizeof of the field.
void copy(char* to, size_t size, const char* from) {
    std::snprintf(to, size, "%s", from != nullptr ? from : "");
}

void trim_left(char* field) {
    size_t n = std::strspn(field, " ");
    // Source and target overlap, hence memmove; the extra byte carries the terminator along.
    if (n > 0) std::memmove(field, field + n, std::strlen(field + n) + 1);
}

// Sleeps in steps, so that a line told to end does not wait out the pause.
void pause_ms(uint32_t ms) {
    const uint32_t t0 = OSGetMSTimer();
    while (!g_exit_flag && OSGetMSTimer() - t0 < ms)
        OSSleepMS(50);
}

} // namespace

// A process hands on only the low eight bits of its exit status, so a code such as 0x0300 would
// look like success. It becomes 255 here, while 0x0105 becomes 5.
int ExitStatus(uint32_t code) {
    if (code == 0) return 0;
    return (code & 0xFF) != 0 ? static_cast<int>(code & 0xFF) : 255;
}

// Only these three fields lose their leading blanks; the headline keeps its own, where they may be
// part of the layout.
void TrimTelID(tagQXTELID* id) {
    trim_left(id->szStationID);
    trim_left(id->szNumber);
    trim_left(id->szSubAddress);
}

Session::Session()
    : m_logLock(OSMutexCreate()), m_routeLock(OSMutexCreate()), m_nueLock(OSMutexCreate()),
      m_postLock(OSMutexCreate()) {
    g_pSession = this;
}

// The order matters: channels stop first, then the post processors get up to 600 * 50 ms = 30
// seconds, and only then do the engines, clients and mutexes they may use go away.
Session::~Session() {
    LKTRACE(2, GD, "stopping channels...\n");
    StopChannels();
    // Received documents still being made into transfer sets use the line's
    // services: they are given time to finish.
    for (int i = 0; i < 600 && PostProcessorsRunning(); ++i)
        OSSleepMS(50);
    LKTRACE(2, GD, "delete scriptengines..\n");
    // m_engineCount rather than m_count is the bound, because Create raises it engine by engine;
    // after a start that failed halfway just the engines made are deleted.
    for (uint16_t i = 0; i < m_engineCount; ++i)
        delete m_engines[i];
    // The array comes from calloc and the engines in it from new, so each needs its own way of
    // release.
    std::free(m_engines);
    m_engines = nullptr;
    m_engineCount = 0;
    destroy_client(m_lambda);
    m_lambda = nullptr;
    destroy_client(m_alpha);
    m_alpha = nullptr;
    if (m_theta != nullptr) {
        t_put_trstat_i in{};
        copy(in.lineid, sizeof(in.lineid), m_line.lineid);
        // Status 0 takes back the 0x80000000 reported at the end of Create. It has to go out
        // before the theta client is destroyed.
        in.status = 0;
        bool_t ok = 0;
        t_put_trstat_r1(m_theta, &in, &ok);
        LKTRACE(2, GD, "shutdown: t_put_trstat 0\n");
        destroy_client(m_theta);
        m_theta = nullptr;
    }
    destroy_client(m_nue);
    m_nue = nullptr;
    // The mutexes go last because Log, uniquenr and the post processor count lock them.
    for (OSMUTEX m : {m_logLock, m_routeLock, m_nueLock, m_postLock})
        if (m != nullptr) OSMutexDestroy(m);
}

// Makes the call and, if it fails, repeats it once on a fresh connection. The client is taken by
// reference because Reconnect replaces the member behind it, and the second call must use the new
// pointer. When no reconnection is possible the first error is returned.
template <class F> uint32_t Session::WithReconnect(CLIENT*& client, F call) {
    uint32_t rc = call(client);
    if (rc != 0 && Reconnect(client)) rc = call(client);
    return rc;
}

// Finds out which server is meant by comparing the pointer with the members, so it works only for
// the current alpha, theta or nue client; lambda is not among them. Returns 1 when the member
// holds a new client, otherwise 0.
int Session::Reconnect(CLIENT* client) {
    char error[256];
    CLIENT** which = nullptr;
    const char* host = localhost();
    const char* text = nullptr;
    CLIENT* fresh = nullptr;
    if (client == nullptr) {
        // A client never made is not the alpha, theta or nue client.
    } else if (client == m_alpha) {
        which = &m_alpha;
        // The alpha server may run on another machine, named in faxl.sys; theta and nue are
        // reached on the local host.
        host = m_line.alphaid;
        text = "alpha reconnected.\n";
        fresh = create_alpha_client_r1(host, error);
    } else if (client == m_theta) {
        which = &m_theta;
        text = "theta reconnected.\n";
        fresh = create_theta_client(host, error);
    } else if (client == m_nue) {
        which = &m_nue;
        text = "nue reconnected.\n";
        fresh = create_nue_client(host, error);
    }
    if (which == nullptr) {
        LKTRACE(0, GD, "server unknown.\n");
        return 0;
    }
    if (fresh == nullptr) {
        LKTRACE(0, GD, "%s\n", error);
        return 0;
    }
    // The old client goes only after a new one exists. A failed attempt therefore leaves the
    // member as it was, and a later call can try again.
    destroy_client(*which);
    *which = fresh;
    LKTRACE(2, GD, "%s", text);
    return 1;
}

// The value buffer must hold a whole str80, as its last byte is set to zero even when the request
// failed.
uint32_t Session::GetConfig(const char* name, char* value) {
    a_get_config_i in{};
    copy(in.name, sizeof(in.name), name);
    in.rq_type = 0;
    uint32_t rc = a_get_config_r1(m_alpha, &in, value);
    if (rc != 0) {
        char text[256];
        LKTRACE(0, GD, "%s\n", rpc_error_text(text, m_alpha, "a_get_config_r1"));
    }
    value[sizeof(str80) - 1] = '\0';
    return rc;
}

uint32_t Session::ConnectNue() {
    char error[256];
    m_nue = create_nue_client(localhost(), error);
    if (m_nue != nullptr) return 0;
    LKTRACE(0, GD, "%s\n", error);
    return QXERR_RPC;
}

uint32_t Session::ConnectAlpha() {
    char error[256];
    m_alpha = create_alpha_client_r1(m_line.alphaid, error);
    if (m_alpha != nullptr) return 0;
    LKTRACE(0, GD, "%s\n", error);
    return QXERR_RPC;
}

// Jobs that a line program before this one had in transmission when it
// ended go back to alpha as a failed try, to be sent again.
void Session::ReturnLeftJobs() {
    for (const JobInTransmission& j : LeftInTransmission(kInTransmissionDir)) {
        a_put_s_stat_new_i in{};
        in.vers = 1;
        auto& v = in.a_put_s_stat_new_i_u.v1;
        v.faxid = static_cast<int>(j.faxid);
        // The interrupted call counts as a try. With 1 of 3 made, this gives 2 and status 1, so
        // the job can be sent again; with 2 of 3 made it gives 3 and the final status 3.
        v.istrepc = static_cast<short>(j.tries_made + 1);
        v.errstat = static_cast<short>(v.istrepc < j.tries_wanted ? 1 : 3);
        v.istzeit = static_cast<int>(std::time(nullptr));
        copy(v.error_string, sizeof(v.error_string), "line program ended during the call");
        char error[256] = "";
        // A job from another alpha host needs a client of its own, which is destroyed below once
        // the answer is in. The shared m_alpha must outlive the loop. A note without a host counts
        // as the line's own.
        bool own = j.alphaid.empty() || j.alphaid == m_line.alphaid;
        CLIENT* c = own ? m_alpha : create_alpha_client_r1(j.alphaid.c_str(), error);
        short answer = -1;
        uint32_t rc = c != nullptr ? a_put_s_stat_new_r1(c, &in, &answer) : QXERR_RPC;
        LKTRACE(0, GD, "job %ld left in transmission: given back (%s, %d)\n", j.faxid,
                rc == 0 ? "booked" : "no alpha", answer);
        if (!own && c != nullptr) destroy_client(c);
        ForgetInTransmission(kInTransmissionDir, j.faxid);
    }
}

// Stops at the first step that fails and returns its code; what was already made stays in the
// members for the destructor to release. The steps depend on each other: faxl.sys names the alpha
// host, alpha supplies configuration values, and the driver needs both before it is opened.
uint32_t Session::Create() {
    uint32_t rc = 0;
    LKSCOPE("Create", GD, &rc);
    char error[256];
    const char* root = std::getenv("FAXROOT");
    if (root == nullptr || *root == '\0') {
        LKTRACE(0, GD, "FAXROOT undefined!\n");
        return rc = QXERR_FAILED;
    }
    copy(m_root, sizeof(m_root), root);
    std::snprintf(m_datadir, sizeof(m_datadir), "%s/driver/linekernel/data", m_root);

    if ((m_theta = create_theta_client(localhost(), error)) == nullptr ||
        (m_lambda = create_lambda_client(localhost(), error)) == nullptr) {
        LKTRACE(0, GD, "%s\n", error);
        return rc = QXERR_RPC;
    }

    // The name is relative, as is the folder "sending", so the program has to be started in the
    // line's own directory.
    FILE* f = std::fopen("faxl.sys", "r");
    if (f == nullptr) {
        rc = QXSysError(errno);
        LKTRACE(0, GD, "fopen(faxl.sys) failed: %s\n", LKErr(rc).str());
        return rc;
    }
    std::memset(&m_line, 0, sizeof(m_line));
    if (!frd_o_faxl_new_v1(f, &m_line)) {
        // A short or malformed file is no failure of the system; without a
        // read error it is "Failed.", never a code that could exit as 0.
        rc = std::ferror(f) ? QXSysError(errno) : QXERR_FAILED;
        LKTRACE(0, GD, "frd_o_faxl_new() failed: %s\n", LKErr(rc).str());
        std::fclose(f);
        return rc;
    }
    // The defaults of 300000 ms (five minutes) and 2500 ms apply only when both values are zero;
    // if just one is zero, both stay as configured.
    if ((m_line.hwallow & 0x0800) && m_line.voice_max_recording_time == 0 &&
        m_line.voice_silence_timeout == 0) {
        m_line.voice_max_recording_time = 300000;
        m_line.voice_silence_timeout = 2500;
        LKTRACE(1, GD, "Fixing faxl.sys for voice.\n");
        LKTRACE(1, GD, "Max. record time set to %ld ms.\n", long(m_line.voice_max_recording_time));
        LKTRACE(1, GD, "Silence timeout set to %ld ms.\n", long(m_line.voice_silence_timeout));
    }
    std::fclose(f);

    // The two bits add to a base of 1, giving levels 1 to 4: 0x0080 alone gives 2, 0x0100 alone
    // gives 3, both together give 4.
    SetTraceLevel(1 + ((m_line.postconf & 0x0080) ? 1 : 0) + ((m_line.postconf & 0x0100) ? 2 : 0));

    const char* dll = std::getenv("QX_GD_DLL");
    if (dll == nullptr || *dll == '\0') {
        dll = "capiline";
        LKTRACE(1, GD, "no QX_GD_DLL - defaulting to %s.\n", dll);
    }
    char path[600];
    std::snprintf(path, sizeof(path), "%s/driver/linekernel/bin/%s", m_root, dll);

    if ((rc = ConnectNue()) != 0 || (rc = ConnectAlpha()) != 0) return rc;
    // This must come before any channel starts: until then the folder holds only notes of an
    // earlier run, and no job of this one can be given back by mistake.
    ReturnLeftJobs();

    str80 value = {};
    if ((rc = GetConfig("BARCODE", value)) != 0) return rc;
    // Only a value beginning with "j" or "J" switches it on; an empty value leaves it off.
    m_barcode = value[0] == 'j' || value[0] == 'J';

    tagDRIVERCONF conf;
    std::memset(&conf, 0, sizeof(conf));
    copy(conf.szDevices, sizeof(conf.szDevices), m_line.device);
    // The sign is dropped, so -4 and 4 both ask for four channels.
    uint16_t wanted = static_cast<uint16_t>(m_line.linenr < 0 ? -m_line.linenr : m_line.linenr);
    conf.dwChannels = wanted;
    conf.dwLineOption = (m_line.postconf & 0x2000) ? 1 : 0;
    conf.wMinDigits = static_cast<uint16_t>(m_line.mindigits);
    conf.wMaxDigits = static_cast<uint16_t>(m_line.maxdigits);
    // Keeps the range from being empty: a minimum of 5 with a maximum of 3 becomes 5 to 5.
    if (conf.wMaxDigits < conf.wMinDigits) {
        conf.wMaxDigits = conf.wMinDigits;
        LKTRACE(1, GD, "MaxDigits fixed to %d\n", conf.wMaxDigits);
    }
    conf.dwInterDigitTimeout = static_cast<uint32_t>(m_line.delay) * 1000u;

    if ((rc = GetConfig("COUNTRY", value)) != 0) return rc;
    std::snprintf(conf.szCountry, sizeof(conf.szCountry), "%.15s", value);
    copy(conf.szSpecialParms, sizeof(conf.szSpecialParms), m_line.addinfo);

    if ((rc = GetConfig("GD_SCRIPT", value)) != 0) return rc;
    // The fallback name also matters in GetRcvObj, where "dlg.vdl" is used only on a line with
    // voice.
    copy(m_script, sizeof(m_script), value[0] != '\0' ? value : "dlg.vdl");
    LKTRACE(2, GD, "default script: %s\n", m_script);

    conf.bSpeaker = (m_line.postconf & 0x0020) ? 1 : 0;
    conf.bLineOptionA = (m_line.postconf & 0x0004) ? 1 : 0;
    conf.bLineOptionB = (m_line.postconf & 0x0002) ? 1 : 0;
    // The mask covers both bits tested just above as well as 0x0001, so either line option turns
    // blind dialling on too.
    conf.bBlindDial = (m_line.postconf & 0x0007) ? 1 : 0;
    // The sense is reversed here: the bit in hwallow permits receiving, the driver's field forbids
    // it.
    conf.bReceiveDisabled = (m_line.hwallow & 0x0080) ? 0 : 1;

    if ((rc = QXSessionHost::Create(path, &conf)) != 0) {
        LKTRACE(0, GD, "Create() failed: %s\n", LKErr(rc).str());
        return rc;
    }
    // A line set up for a service its driver lacks ends here.
    CanFax();
    CanTelex();
    CanVoice();
    CanVideo();
    CanSMS();

    // The driver may offer more channels than the line is set up for; the surplus gets no engine
    // and no local ID.
    if (m_count > wanted) m_count = wanted;
    // The environment variable wins over the limit below, which otherwise lowers level 4 to 3 when
    // there are more than four channels.
    if (std::getenv("QX_GD_FULLTRACE") != nullptr) {
        SetTraceLevel(4);
        LKTRACE(2, GD, "TraceLevel set to _TRACE_OBJ (QX_GD_FULLTRACE)\n");
    } else if (m_count > 4 && GetTraceLevel() > 3) {
        SetTraceLevel(3);
        LKTRACE(2, GD, "TraceLevel fixed to _TRACE_CALL (%d lines)\n", m_count);
    }

    // At least one element is requested, since calloc may answer null for a size of zero and that
    // would look like a lack of memory.
    m_engines = static_cast<ScriptEngine**>(std::calloc(m_count > 0 ? m_count : 1, sizeof(ScriptEngine*)));
    if (m_engines == nullptr) {
        rc = QXSysError(errno);
        LKTRACE(0, GD, "calloc() failed: %s\n", LKErr(rc).str());
        return rc;
    }
    for (uint16_t i = 0; i < m_count; ++i) {
        m_engines[i] = new (std::nothrow) ScriptEngine(this);
        if (m_engines[i] == nullptr) {
            rc = QXSysError(ENOMEM);
            LKTRACE(0, GD, "new ScripEngine() failed: %s\n", LKErr(rc).str());
            return rc;
        }
        // Counted before its Create runs, so that an engine whose Create fails is still deleted by
        // the destructor.
        m_engineCount = static_cast<uint16_t>(i + 1);
        if ((rc = m_engines[i]->Create()) != 0) {
            LKTRACE(0, GD, "Create() failed: %s\n", LKErr(rc).str());
            return rc;
        }
    }

    // The local IDs must be in place before StartChannels, or the first call could go through
    // without them.
    for (uint16_t i = 0; i < m_count; ++i) {
        tagQXTELID id;
        std::memset(&id, 0, sizeof(id));
        copy(id.szStationID, sizeof(id.szStationID), m_line.localtsi);
        copy(id.szHeadline, sizeof(id.szHeadline), m_line.headline);
        copy(id.szNumber, sizeof(id.szNumber), m_line.callingparty);
        copy(id.szSubAddress, sizeof(id.szSubAddress), m_line.callingsubaddr);
        if (QXChannel* c = Channel(i)) SetLocalID(c, &id);
    }

    if ((rc = StartChannels()) != 0) {
        LKTRACE(0, GD, "StartChannels() failed: %s\n", LKErr(rc).str());
        return rc;
    }

    // The line is reported to theta only once its channels run. If the report fails even after a
    // reconnection, the whole start fails.
    t_put_trstat_i in{};
    copy(in.lineid, sizeof(in.lineid), m_line.lineid);
    in.status = 0x80000000u;
    bool_t ok = 0;
    rc = WithReconnect(m_theta, [&](CLIENT* c) { return t_put_trstat_r1(c, &in, &ok); });
    if (rc != 0) {
        char text[256];
        LKTRACE(0, GD, "%s\n", rpc_error_text(text, m_theta, "t_put_trstat_r1"));
        return rc;
    }
    LKTRACE(2, GD, "startup: t_put_trstat %x\n", in.status);
    return rc;
}

namespace {
void dispatch_thread(void* self) {
    static_cast<Session*>(self)->Dispatch();
}
} // namespace

// Only a thread that cannot be created makes this fail; otherwise it returns 0 after the exit flag
// is raised, whatever raised it.
uint32_t Session::Run() {
    uint32_t rc = 0;
    LKSCOPE("Run", GD, &rc);
    OSTHREAD t = OSThreadCreate(dispatch_thread, 0, this, 1);
    if (t == nullptr) {
        rc = QXSysError(OSErrorGet());
        LKTRACE(0, GD, "OSThreadCrate() failed: %s\n", LKErr(rc).str());
        return rc;
    }
    while (!g_exit_flag)
        OSMainSleepMS(1000);
    // Dispatch uses the clients and channels of this object, so it must have ended before the
    // caller can destroy the session.
    OSThreadWaitTerminate(t, OS_INFINITE);
    OSThreadDestroy(t);
    return rc;
}

// Polls theta until the exit flag is raised. m_pace sets the rhythm: each pass sets it to 1, which
// means five seconds of pause before the next, and GetSendJobs clears it when a job arrived, so a
// filled queue is worked off without waiting.
void Session::Dispatch() {
    LKSCOPE("Dispatch", GD, nullptr);
    m_pace = 0;
    bool reachable = true;
    while (!g_exit_flag) {
        if (m_pace) pause_ms(5000);
        if (g_exit_flag) break;
        m_pace = 1;
        t_status status = 0;
        uint32_t rc = WithReconnect(m_theta, [&](CLIENT* c) {
            str10 id = {};
            copy(id, sizeof(id), m_line.lineid);
            return t_get_trstat_r1(c, id, &status);
        });
        // Each failure here already includes one attempt to reconnect. The first is tolerated and
        // a second in a row ends the program; a good answer in between starts the count afresh.
        if (rc != 0) {
            char text[256];
            rpc_error_text(text, m_theta, "t_get_trstat_r1");
            LKTRACE(0, GD, "%s\n", text);
            if (reachable) {
                LKTRACE(1, GD, "t_get_trstat failed: %s\n", text);
                reachable = false;
            } else {
                LKTRACE(0, GD, "theta unreachable, shutdown\n");
                g_exit_flag = 1;
            }
            continue;
        }
        if (status == 0) {
            // theta does not know the line, or is shutting down.
            g_exit_flag = 1;
            continue;
        }
        reachable = true;
        uint16_t idle = CountIdle();
        bool all_dead = CountDead() == m_count;
        // The states are traced when the number of idle channels changes. The second condition
        // catches channels that go from busy to dead, where the idle count stays 0 and would show
        // nothing.
        if (idle != m_lastIdle || (idle == 0 && all_dead)) {
            m_lastIdle = idle;
            LKTRACE(2, GD, "%hu free channels.\n", idle);
            for (uint16_t i = 0; i < m_count; ++i) {
                QXChannel* c = Channel(i);
                int s = c != nullptr ? c->GetState() : QXCS_DEAD;
                if (const char* name = state_name(s))
                    LKTRACE(2, GD, "%02hu : %s\n", i, name);
                else
                    LKTRACE(2, GD, "state %d\n", s);
            }
            if (all_dead) {
                LKTRACE(0, GD, "all lines dead\n");
                // Without a restart Panic leaves the process, so the code below is not reached
                // with every channel dead.
                Panic(QXERR_CH_NOTCONNECTED, 0);
            }
        }
        // Jobs are fetched only if the line may send and a channel is idle. The Can calls give 1
        // just for services that are both set up and offered by the driver.
        if ((m_line.hwallow & 0x0100) && idle != 0) {
            if (CanFax() == 1) GetSendJobs(1, idle);
            if (CanTelex() == 1) GetSendJobs(2, idle);
            if (CanVoice() == 1) GetSendJobs(4, idle);
            if (CanVideo() == 1) GetSendJobs(5, idle);
            if (CanSMS() == 1) GetSendJobs(6, idle);
        }
    }
}

void Session::GetSendJobs(short type, uint16_t idle) {
    a_get_sendjob_ll_i in{};
    in.vers = 0;
    auto& v = in.a_get_sendjob_ll_i_u.v0;
    v.nettype = type;
    // Asks for half of the idle channels but at least one: 5 idle gives 2, and 1 idle gives 1.
    v.count = idle / 2 > 0 ? idle / 2 : 1;
    v.request = 1;
    v.action = type == 1 ? 24 : 256;
    copy(v.lineid, sizeof(v.lineid), m_line.lineid);
    a_get_sendjob_ll_o out{};
    uint32_t rc =
        WithReconnect(m_theta, [&](CLIENT* c) { return t_get_sendjob_ll_r1(c, &in, &out); });
    if (rc != 0) {
        char text[256];
        LKTRACE(0, GD, "%s\n", rpc_error_text(text, m_theta, "t_get_sendjob_ll_r1"));
        return;
    }
    for (a_sendjob_ll* j = out.list; j != nullptr; j = j->next) {
        // One job is enough to drop the pause before the next poll, even if Send then fails for
        // it.
        m_pace = 0;
        Send(&j->job);
    }
    // The list was allocated while the answer was decoded and is released as a whole, after its
    // last job has gone through Send.
    free_result(X(xdr_a_get_sendjob_ll_o), &out);
}

// Turns a job from theta into a SndJob and offers it to the channels. Once TrySend returns 0 the
// object is no longer this method's to delete; on an error it still is.
uint32_t Session::Send(a_sendjob* job) {
    uint32_t rc = 0;
    LKSCOPE("Send", GD, &rc);
    if (job == nullptr || job->vers != 0) {
        LKTRACE(0, GD, "send job of unknown version\n");
        return rc = QXERR_FAILED;
    }
    auto* j = new SndJob(this, job);
    rc = j->Create();
    if (rc == 0) rc = TrySend(j);
    // A job no channel took goes back to alpha (status 0) as it is deleted.
    if (rc != 0) delete j;
    return rc;
}

// The text is formatted before the lock is taken, so the lock is held only around the shared
// lambda client. Before that client exists, the message goes to the trace instead.
void Session::Log(int severity, const char* format, ...) {
    char text[1024];
    va_list a;
    va_start(a, format);
    std::vsnprintf(text, sizeof(text), format, a);
    va_end(a);
    OSMutexEnter(m_logLock);
    if (m_lambda != nullptr) {
        l_log_rec rec;
        std::memset(&rec, 0, sizeof(rec));
        copy(rec.origin_id, sizeof(rec.origin_id), m_line.lineid);
        rec.ogigin_class = 7;
        rec.time_stamp = static_cast<int>(std::time(nullptr));
        rec.message_class = 16;
        // A severity outside 0 to 5 is logged as 0, and the text is cut to 120 characters for the
        // record.
        rec.severity = severity >= 0 && severity <= 5 ? severity : 0;
        std::snprintf(rec.data, sizeof(rec.data), "%.120s", text);
        l_log_r1(m_lambda, &rec);
    } else {
        tracef(nullptr, 0, 0, GD, "LAMBDA[%d]: %s\n", severity, text);
    }
    OSMutexLeave(m_logLock);
}

// Makes the job that takes a call: a ScriptJob if the script can be read and the line has voice or
// a script other than "dlg.vdl", else a plain RcvJob. On success the caller gets the new object in
// *job; on an error *job is left alone.
uint32_t Session::GetRcvObj(QXJob** job) {
    char path[700];
    std::snprintf(path, sizeof(path), "%s/%s", m_datadir, m_script);
    bool voice = CanVoice() == 1;
    if ((voice || strcasecmp(m_script, "dlg.vdl") != 0) && access(path, R_OK) == 0) {
        auto* script = new (std::nothrow) ScriptJob(this, m_script, nullptr);
        if (script == nullptr) return QXSysError(ENOMEM);
        uint32_t rc = script->Create();
        if (rc != 0) {
            delete script;
            return rc;
        }
        *job = script;
        return 0;
    }
    if (voice)
        LKTRACE(2, GD, "script '%s' not found\n", path);
    else
        LKTRACE(2, GD, "no voice support.\n");
    auto* rcv = new RcvJob(this);
    uint32_t rc = rcv->Create();
    if (rc != 0) {
        delete rcv;
        return rc;
    }
    *job = rcv;
    return 0;
}

// Sending does not start here: Dispatch brings its jobs to the channels through Send, and a
// request for one is answered with QXERR_NOTIMPL.
uint32_t Session::GetSndObj(QXJob**) {
    uint32_t rc = QXERR_NOTIMPL;
    LKSCOPE("GetSndObj", GD, &rc);
    return rc;
}

// With restart 0 this does not return. With any other value it raises both flags and returns 0,
// and the program then ends through its normal loops.
uint32_t Session::Panic(uint32_t code, int restart) {
    char text[2048];
    ErrorText(code, text, sizeof(text));
    LKTRACE(0, GD, "DRIVER PANIC! (%s)\n", text);
    Log(5, "DRIVER PANIC! (%s)", text);
    g_exit_flag = 1;
    if (!restart) {
        // A panic never ends as a normal end, even with code 0.
        LKTRACE(0, GD, "exit code %lx\n", static_cast<unsigned long>(code));
        // _exit skips destructors, so the shutdown steps of ~Session do not run on this path.
        _exit(code != 0 ? ExitStatus(code) : 255);
    }
    LKTRACE(0, GD, "RESTARTING to re-intialize hardware\n");
    Log(5, "RESTART!");
    g_restart_flag = 1;
    return 0;
}

// Gives 0 for a service the line is not set up for and 1 for one that is set up and offered by the
// driver. A service set up but not offered ends the process through Panic, so calling this is more
// than a question.
int Session::Can(uint32_t hwallow_bits, uint32_t capability, const char* message) {
    if ((static_cast<uint32_t>(m_line.hwallow) & hwallow_bits) == 0) return 0;
    if (m_info.dwServices & capability) return 1;
    LKTRACE(0, GD, "%s", message);
    // A failure, not a normal end: the line cannot offer what it is set up for.
    Panic(QXERR_FAILED, 0);
    return 0;
}

int Session::CanFax() {
    // Either of the two bits is enough to count as fax.
    return Can(0x0003, QXSERVICE_FAX, "FAX requested but not supported.\n");
}
int Session::CanTelex() {
    return Can(0x0200, QXSERVICE_TELEX, "TELEX requested but not supported.\n");
}
int Session::CanVoice() {
    return Can(0x0800, QXSERVICE_VOICE, "VOICE requested but not supported.\n");
}
int Session::CanVideo() {
    return Can(0x1000, QXSERVICE_VIDEO, "VIDEO requested but not supported.\n");
}
int Session::CanSMS() {
    return Can(0x2000, QXSERVICE_SMS, "SMS requested but not supported.\n");
}

// Asks alpha how a called number is routed, with the line's own ID standing in when no number is
// given. The structure is cleared first, so after an error or without a route the caller finds
// empty texts and zeros.
uint32_t Session::GetLineIDInfo(const char* called, LineIDInfo* info) {
    uint32_t rc = 0;
    LKSCOPE("GetLineIDInfo", GD, &rc);
    OSMutexEnter(m_routeLock);
    std::memset(info, 0, sizeof(*info));
    const char* id = called != nullptr && *called != '\0' ? called : m_line.lineid;
    o_apply_route_new_i in;
    std::memset(&in, 0, sizeof(in));
    in.vers = 1;
    std::snprintf(in.o_apply_route_new_i_u.v1.lineid, sizeof(str20), "%.20s", id);
    o_apply_route_new_o out;
    rc = WithReconnect(m_alpha, [&](CLIENT* c) { return a_apply_route_new_r1(c, &in, &out); });
    if (rc != 0) {
        char text[256];
        LKTRACE(0, GD, "%s\n", rpc_error_text(text, m_alpha, "a_apply_route_new_r1"));
        // This status means that the server could not read the arguments, so the question is put
        // again as version 0. That form holds only 10 characters of the ID, and a longer one is
        // refused rather than cut to a different number.
        if (client_status(m_alpha) == RPC_CANTDECODEARGS) {
            // An alpha server that knows only the older request.
            if (std::strlen(id) > 10) {
                LKTRACE(0, GD, "a_apply_route_new(): unsupported long lineid %s (old server)\n",
                        id);
                // This early return has to release the route lock itself.
                OSMutexLeave(m_routeLock);
                return rc = QXERR_RPC;
            }
            std::memset(&in, 0, sizeof(in));
            in.vers = 0;
            std::snprintf(in.o_apply_route_new_i_u.v0.lineid, sizeof(str10), "%.10s", id);
            rc = a_apply_route_new_r1(m_alpha, &in, &out);
            if (rc != 0)
                LKTRACE(0, GD, "%s\n", rpc_error_text(text, m_alpha, "a_apply_route_new_r1"));
        }
    }
    if (rc == 0) {
        const o_apply_route_new_o_v0& r = out.o_apply_route_new_o_u.v0;
        // Code 25 is not treated as an error: the method returns 0 and info stays cleared. Any
        // other code but 0 gives QXERR_FAILED.
        if (out.vers != 0 || (r.retcode != 0 && r.retcode != 25)) {
            LKTRACE(0, GD, "a_apply_route_new() returned EC_%hd\n", r.retcode);
            rc = QXERR_FAILED;
        } else if (r.retcode == 0) {
            copy(info->alphaid, sizeof(info->alphaid), r.alphaid);
            copy(info->pollalphaid, sizeof(info->pollalphaid), r.pollalphaid);
            info->pollfaxid = r.pollfaxid;
            // Polling needs both the host and the fax number; one without the other does not
            // count.
            info->poll = r.pollalphaid[0] != '\0' && r.pollfaxid != 0;
            info->routed = r.userid[0] != '\0' || r.groupid[0] != '\0';
        }
        free_result(X(xdr_o_apply_route_new_o), &out);
    }
    OSMutexLeave(m_routeLock);
    return rc;
}

// The lock is held over the reconnection too, so no other caller of this method meets the nue
// client while it is being replaced. *nr is written only on success.
uint32_t Session::uniquenr(uint32_t* nr) {
    OSMutexEnter(m_nueLock);
    int value = 0;
    uint32_t rc = n_get_nr_r1(m_nue, &value);
    char text[256];
    if (rc != 0 && Reconnect(m_nue)) {
        rc = n_get_nr_r1(m_nue, &value);
        if (rc != 0) LKTRACE(0, GD, "%s\n", rpc_error_text(text, m_nue, "n_get_nr_r1"));
    }
    if (rc != 0)
        LKTRACE(0, GD, "%s\n", rpc_error_text(text, m_nue, "n_get_nr_r1"));
    else
        *nr = static_cast<uint32_t>(value);
    OSMutexLeave(m_nueLock);
    return rc;
}

uint32_t Session::RunScript(QXJob* job, const char* script) {
    LKTRACE(2, GD, "trying to run script '%s'\n", script);
    // The cast gives null for a null job and for a job of another type, and both are refused
    // below. The job's channel number selects the engine, so it must lie below m_engineCount.
    auto* sj = dynamic_cast<ScriptJob*>(job);
    uint16_t nr = job != nullptr ? job->GetNr() : 0xFFFF;
    if (sj == nullptr || nr >= m_engineCount || m_engines[nr] == nullptr) return QXERR_FAILED;
    return m_engines[nr]->RunScript(sj, script);
}

// Trims the caller's own structure before the channel gets it.
uint32_t Session::SetLocalID(QXChannel* channel, tagQXTELID* id) {
    TrimTelID(id);
    return channel->SetLocalID(id);
}

// The far end's texts as the call log, the records and the received
// documents show them: a control character (C0, DEL, C1) of any driver's
// peer becomes a blank, and every field ends within its size.
void PrintableTelID(tagQXTELID* id) {
    auto clean = [](char* field, size_t size) {
        // The terminator is set first, so the loop ends even if a driver filled the field to its
        // last byte.
        field[size - 1] = '\0';
        for (char* p = field; *p; ++p) {
            // Without the unsigned type a byte such as 0xE4 could be negative and fall under the
            // first test. As it is, 0xE4 stays and 0x9B becomes a blank.
            auto c = static_cast<unsigned char>(*p);
            if (c < 0x20 || (c >= 0x7F && c < 0xA0)) *p = ' ';
        }
    };
    clean(id->szStationID, sizeof id->szStationID);
    clean(id->szHeadline, sizeof id->szHeadline);
    clean(id->szNumber, sizeof id->szNumber);
    clean(id->szSubAddress, sizeof id->szSubAddress);
    clean(id->szRedirNumber, sizeof id->szRedirNumber);
}

// Cleared first, so the fields the driver does not fill are empty. Cleaning comes before trimming
// because leading control characters turn into blanks there: a byte 0x02 before "123" ends up as
// plain "123".
uint32_t Session::GetRemoteID(QXChannel* channel, tagQXTELID* id) {
    std::memset(id, 0, sizeof(*id));
    uint32_t rc = channel->GetRemoteID(id);
    PrintableTelID(id);
    TrimTelID(id);
    return rc;
}

// Each call needs a matching DecPostProcessors, or the destructor waits out its full 30 seconds.
void Session::IncPostProcessors() {
    OSMutexEnter(m_postLock);
    ++m_postProcessors;
    LKTRACE(2, GD, "%d postprocessors.\n", m_postProcessors);
    OSMutexLeave(m_postLock);
}

// The answer holds only for the moment of the call, which is why the destructor asks again every
// 50 ms.
bool Session::PostProcessorsRunning() {
    OSMutexEnter(m_postLock);
    bool running = m_postProcessors != 0;
    OSMutexLeave(m_postLock);
    return running;
}

// Must be a post processor's last step with the session: once the count is 0, the destructor goes
// on to delete the engines and clients.
void Session::DecPostProcessors() {
    OSMutexEnter(m_postLock);
    --m_postProcessors;
    LKTRACE(2, GD, "%d postprocessors.\n", m_postProcessors);
    OSMutexLeave(m_postLock);
}
