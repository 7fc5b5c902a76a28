// The script program's dispatcher and the result areas it answers from.
#pragma once

#include <rpc/rpc.h>

#include "proto/script.h"
#include "scriptjob.h"

// One result area per procedure, overwritten by the next call of the same
// procedure; text results point into the area's own buffer.
struct ScriptJob::Areas {
    qx_int_res canfax, canvoice, cansms, audio, tracelevel;
    qx_text_res lineid, linealpha, datafile, datadir, errortext;
    qx_conn_res conn;
    qx_text_int_res voice, video;
    qx_char_res event;
    qx_status_res status[40];
    char text[7][kScriptText];
};

// Serves one request of the script program for the job of the calling
// thread's engine.
void ScriptDispatch(svc_req* request, SVCXPRT* xprt);
