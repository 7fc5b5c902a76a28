// The shared RPC client to alpha with its reconnect back-off, the omega
// client, network types and transmission states, the host check and the
// termination-signal hook of the mail side.
#pragma once

#include <rpc/rpc.h>

#include <cstdint>
#include <functional>

#include "gwlib/cs.h"

enum utNt_t { NT_FAX = 1, NT_TELEX = 2, NT_VOICE = 4, NT_VIDEO = 5, NT_SMS = 6 };

utNt_t Status2Net(long status);
const char* Net2Str(int net);
const char* Errstat2Str(int errstat);

CLIENT* OpenAlpha(const char* host);
CLIENT* OpenOmega(const char* host);
void myclnt_destroy(CLIENT* clnt);
const char* myclnt_sperror(CLIENT* clnt, const char* text);
const char* myclnt_spcreateerror(const char* text);

// The shared alpha client: with force, the old one is dropped first.  None
// while the back-off runs (60 s more after each failed creation, at most
// 900 s).  Callers hold AlphaLock around the call and every use of the
// client it gives.
CLIENT* a_clnt(int force);
void a_clnt_destroy();
// The one lock around the shared alpha client and the static answers of
// its stubs (the mail receiver's session threads share it).
extern cs AlphaLock;

// The calling pattern of every alpha procedure of the mail side, under
// AlphaLock: call(client) with a_clnt(0); when there is no client or the
// call gives no answer (call returns false), once more with a_clnt(1).
// Both failing: the trace "%s\n" with the client's error for procedure, or
// "%s : alpha unavailable\n", and Network error.  call copies what it needs
// out of the answer before it returns.
uint32_t AlphaCall(const char* procedure, const std::function<bool(CLIENT*)>& call);

// 0 when the host name resolves; Not found, Timeout (a lookup of 60 s or
// more, or a temporary failure) or a system-class code.
uint32_t CheckHost(const char* host);

// catcher becomes the handler of SIGTERM; it calls SigHandler, which each
// program that calls SetSignals supplies.
void SetSignals();
void SigHandler();
