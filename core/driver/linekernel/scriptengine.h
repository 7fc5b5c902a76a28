// The call-script engine of one channel: a listening socket on 127.0.0.1
// that lives as long as the line, the start of the outside script runner
// for each script run, and the serving of the script program in the
// channel's own thread.  The connections are the servers' non-blocking
// transports: a caller who sends half a request, or takes no answer, holds
// only its own connection, within the servers' request and write limits.
#pragma once

#include <rpc/rpc.h>

#include <cstdint>

class Session;
class ScriptJob;

class ScriptEngine {
  public:
    explicit ScriptEngine(Session* session);
    ~ScriptEngine();
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    // Opens the listening socket; the line does not start without it.
    uint32_t Create();
    // Runs one script for the job: starts the runner, waits for it to
    // connect and serves it until the connection that carried the run's
    // handle ends, or the runner has ended.
    uint32_t RunScript(ScriptJob* job, const char* script);
    uint16_t Port() const { return m_port; }

    // The job served by the engine of the calling thread, when the call
    // carries its handle; null otherwise.
    static ScriptJob* ServedJob(uint32_t handle);

    // Socket steps; each failure is written to stderr with the step's name.
    static int CreateServer(int* sock, uint16_t* port);
    static int AcceptXPRT(int sock, SVCXPRT** xprt);

  private:
    // Connections left in the queue by runners of earlier runs.
    void DropPending(uint16_t nr);
    uint32_t Serve(uint16_t nr, int pidfd);

    Session* m_session;
    int m_sock = -1;
    uint16_t m_port = 0;
    ScriptJob* m_job = nullptr;
    uint32_t m_handle = 0;
};
