// Session: one line's configuration, start-up and polling loop, and the
// services the driver and the jobs get from the line as a whole.
#pragma once

#include <rpc/rpc.h>

#include <atomic>
#include <cstdint>

#include "os/os.h"
#include "proto/alpha.h"
#include "proto/omega.h"
#include "qxhost.h"

class ScriptEngine;

// The two process-wide flags of linekernel.  exit: the running Session
// winds down; restart: after it has been deleted a new one is made.
extern std::atomic<int> g_exit_flag;
extern std::atomic<int> g_restart_flag;
// Set once the supervisor asked the line to stop; a restart never clears it.
extern std::atomic<int> g_stop_flag;

// The process exit status of a 32-bit result: its low byte, 255 when a
// non-zero code has a zero low byte (a failure never ends as 0).
int ExitStatus(uint32_t code);

// The route of a called line id.
struct LineIDInfo {
    int32_t poll;   // the route names a polling document
    int32_t routed; // the route names a user or a group
    char alphaid[36];
    char pollalphaid[36];
    long pollfaxid;
};

// Leading blanks off the station identifier, the number and the subaddress.
void TrimTelID(tagQXTELID* id);
// Control characters of the far end's identity fields made blanks.
void PrintableTelID(tagQXTELID* id);

class Session : public QXSessionHost {
  public:
    Session();
    ~Session() override;

    uint32_t Create();
    uint32_t Run();
    void Dispatch();
    void GetSendJobs(short type, uint16_t idle);
    uint32_t Send(a_sendjob* job);
    // 1 when the alpha, theta or nue client was made anew.
    int Reconnect(CLIENT* client);

    // Services of the driver.
    void Log(int severity, const char* format, ...) override __attribute__((format(printf, 3, 4)));
    uint32_t GetRcvObj(QXJob** job) override;
    uint32_t GetSndObj(QXJob** job) override;
    uint32_t Panic(uint32_t code, int restart) override;
    int CanFax() override;
    int CanTelex() override;
    int CanVoice() override;
    int CanVideo() override;
    int CanSMS() override;

    // Services of the jobs.
    uint32_t GetLineIDInfo(const char* called, LineIDInfo* info);
    uint32_t uniquenr(uint32_t* nr);
    uint32_t RunScript(QXJob* job, const char* script);
    uint32_t SetLocalID(QXChannel* channel, tagQXTELID* id);
    uint32_t GetRemoteID(QXChannel* channel, tagQXTELID* id);
    int UseBarcode() const { return m_barcode; }
    void IncPostProcessors();
    void DecPostProcessors();
    bool PostProcessorsRunning();

    // The line record (read from faxl.sys by Create).
    o_faxl_v1& Line() { return m_line; }
    // The FAXROOT directory.
    const char* Root() const { return m_root; }
    // The line's data directory, where its call scripts lie.
    const char* DataDir() const { return m_datadir; }
    // Steps of Create: the nue client on the local host, the alpha client
    // on the line's alpha host.
    uint32_t ConnectNue();
    uint32_t ConnectAlpha();
    // Gives the jobs back that an earlier run left in transmission.
    void ReturnLeftJobs();

  private:
    int Can(uint32_t hwallow_bits, uint32_t capability, const char* message);
    uint32_t GetConfig(const char* name, char* value);
    // A call with one reconnect: the call, and when it failed the call once
    // more on a client made anew.
    template <class F> uint32_t WithReconnect(CLIENT*& client, F call);

    o_faxl_v1 m_line{};
    char m_root[260] = {};
    char m_datadir[300] = {};
    char m_script[81] = "dlg.vdl";
    uint16_t m_lastIdle = 0;
    int m_barcode = 0;
    CLIENT* m_lambda = nullptr;
    CLIENT* m_alpha = nullptr;
    CLIENT* m_theta = nullptr;
    CLIENT* m_nue = nullptr;
    OSMUTEX m_logLock;
    OSMUTEX m_routeLock;
    OSMUTEX m_nueLock;
    OSMUTEX m_postLock;
    uint16_t m_postProcessors = 0;
    // One call-script engine per channel.
    ScriptEngine** m_engines = nullptr;
    uint16_t m_engineCount = 0;
    std::atomic<int> m_pace{0};
};
