#include "scriptrpc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scriptengine.h"

#define X(f) reinterpret_cast<xdrproc_t>(f)

namespace {

using Areas = ScriptJob::Areas;

// A text result: the area's buffer, emptied before the operation runs.
char* text_area(Areas& a, qx_text_res& r, int slot) {
    a.text[slot][0] = '\0';
    r.text = a.text[slot];
    return r.text;
}

// The server routines: the job's operation of the same name with the
// argument fields, its code as the status.
void* QXCanFax_1(ScriptJob* j, void*) {
    auto& r = j->Results().canfax;
    r.status = j->QXCanFax(&r.value);
    return &r;
}
void* QXCanVoice_1(ScriptJob* j, void*) {
    auto& r = j->Results().canvoice;
    r.status = j->QXCanVoice(&r.value);
    return &r;
}
void* QXCanSMS_1(ScriptJob* j, void*) {
    auto& r = j->Results().cansms;
    r.status = j->QXCanSMS(&r.value);
    return &r;
}
void* QXGetLineID_1(ScriptJob* j, void*) {
    auto& r = j->Results().lineid;
    r.status = j->QXGetLineID(text_area(j->Results(), r, 0));
    return &r;
}
void* GetLineAlpha_1(ScriptJob* j, void*) {
    auto& r = j->Results().linealpha;
    r.status = j->GetLineAlpha(text_area(j->Results(), r, 1));
    return &r;
}
void* QXGetDataFile_1(ScriptJob* j, void*) {
    auto& r = j->Results().datafile;
    r.status = j->QXGetDataFile(text_area(j->Results(), r, 2));
    return &r;
}
void* QXGetDataDir_1(ScriptJob* j, void*) {
    auto& r = j->Results().datadir;
    r.status = j->QXGetDataDir(text_area(j->Results(), r, 3));
    return &r;
}
qx_status_res* status_of(ScriptJob* j, int proc, uint32_t code) {
    auto& r = j->Results().status[proc];
    r.status = code;
    return &r;
}
void* QXTransmitFax_1(ScriptJob* j, void* a) {
    auto* in = static_cast<qx_transmit_arg*>(a);
    return status_of(j, 7, j->QXTransmitFax(in->host, in->docnr, in->unused));
}
void* QXReceiveFax_1(ScriptJob* j, void* a) {
    return status_of(j, 8, j->QXReceiveFax(static_cast<qx_text_arg*>(a)->text));
}
void* QXReceiveVoice_1(ScriptJob* j, void* a) {
    return status_of(j, 9, j->QXReceiveVoice(static_cast<qx_text_arg*>(a)->text));
}
void* QXReceiveVideo_1(ScriptJob* j, void* a) {
    return status_of(j, 10, j->QXReceiveVideo(static_cast<qx_text_arg*>(a)->text));
}
void* QXReceiveSMS_1(ScriptJob* j, void* a) {
    return status_of(j, 11, j->QXReceiveSMS(static_cast<qx_text_arg*>(a)->text));
}
void* QXGetConnectionData_1(ScriptJob* j, void*) {
    auto& r = j->Results().conn;
    r.status = j->QXGetConnectionData(r.digits, r.called, r.calling, r.subaddress, r.redirecting);
    return &r;
}
void* QXSetRecordTimeout_1(ScriptJob* j, void* a) {
    return status_of(j, 13, j->QXSetRecordTimeout(static_cast<qx_int_arg*>(a)->value));
}
void* QXSetSileneceTimeout_1(ScriptJob* j, void* a) {
    return status_of(j, 14, j->QXSetSileneceTimeout(static_cast<qx_int_arg*>(a)->value));
}
void* QXRecordVoice_1(ScriptJob* j, void*) {
    return status_of(j, 15, j->QXRecordVoice());
}
void* QXPlayRecordedVoice_1(ScriptJob* j, void*) {
    return status_of(j, 16, j->QXPlayRecordedVoice());
}
void* QXDeleteRecordedVoice_1(ScriptJob* j, void*) {
    return status_of(j, 17, j->QXDeleteRecordedVoice());
}
void* QXSendVoiceStream_1(ScriptJob* j, void* a) {
    auto* in = static_cast<qx_text_int_arg*>(a);
    return status_of(j, 18, j->QXSendVoiceStream(in->text, in->value));
}
void* QXGetRecordedVoiceStream_1(ScriptJob* j, void*) {
    auto& r = j->Results().voice;
    j->Results().text[4][0] = '\0';
    r.text = j->Results().text[4];
    r.status = j->QXGetRecordedVoiceStream(r.text, &r.count);
    return &r;
}
void* QXExportRecordedVoice_1(ScriptJob* j, void* a) {
    return status_of(j, 20, j->QXExportRecordedVoice(static_cast<qx_text_arg*>(a)->text));
}
void* QXRecordVideo_1(ScriptJob* j, void*) {
    return status_of(j, 21, j->QXRecordVideo());
}
void* QXPlayRecordedVideo_1(ScriptJob* j, void*) {
    return status_of(j, 22, j->QXPlayRecordedVideo());
}
void* QXDeleteRecordedVideo_1(ScriptJob* j, void*) {
    return status_of(j, 23, j->QXDeleteRecordedVideo());
}
void* QXSendVideoStream_1(ScriptJob* j, void* a) {
    auto* in = static_cast<qx_text_int_arg*>(a);
    return status_of(j, 24, j->QXSendVideoStream(in->text, in->value));
}
void* QXGetRecordedVideoStream_1(ScriptJob* j, void*) {
    auto& r = j->Results().video;
    j->Results().text[5][0] = '\0';
    r.text = j->Results().text[5];
    r.status = j->QXGetRecordedVideoStream(r.text, &r.count);
    return &r;
}
void* QXAcceptCall_1(ScriptJob* j, void*) {
    return status_of(j, 26, j->QXAcceptCall());
}
void* QXRejectCall_1(ScriptJob* j, void*) {
    return status_of(j, 27, j->QXRejectCall());
}
void* QXHangup_1(ScriptJob* j, void*) {
    return status_of(j, 28, j->QXHangup());
}
void* QXGetEvent_1(ScriptJob* j, void* a) {
    auto& r = j->Results().event;
    r.status = j->QXGetEvent(static_cast<qx_int_arg*>(a)->value, &r.value);
    return &r;
}
void* QXPlayFile_1(ScriptJob* j, void* a) {
    auto* in = static_cast<qx_text_int_arg*>(a);
    return status_of(j, 30, j->QXPlayFile(in->text, in->value));
}
void* QXAudioConnect_1(ScriptJob* j, void*) {
    auto& r = j->Results().audio;
    r.status = j->QXAudioConnect(&r.value);
    return &r;
}
void* QXDial_1(ScriptJob* j, void* a) {
    return status_of(j, 32, j->QXDial(static_cast<qx_text_arg*>(a)->text));
}
void* QXSetDeleteAfterSend_1(ScriptJob* j, void* a) {
    return status_of(j, 33, j->QXSetDeleteAfterSend(static_cast<qx_int_arg*>(a)->value));
}
void* QXSetResult_1(ScriptJob* j, void* a) {
    return status_of(j, 34, j->QXSetResult(static_cast<qx_int_arg*>(a)->value));
}
void* QXGetErrorText_1(ScriptJob* j, void* a) {
    auto* in = static_cast<qx_code_len_arg*>(a);
    auto& r = j->Results().errortext;
    r.status = j->QXGetErrorText(in->code, in->length, text_area(j->Results(), r, 6));
    return &r;
}
void* QXGetTraceLevel_1(ScriptJob* j, void*) {
    auto& r = j->Results().tracelevel;
    r.status = j->QXGetTraceLevel(&r.value);
    return &r;
}
void* QXTrace_1(ScriptJob* j, void* a) {
    auto* in = static_cast<qx_trace_arg*>(a);
    return status_of(j, 37, j->QXTrace(in->level, in->channel, in->text));
}
void* QXTraceEnter_1(ScriptJob* j, void* a) {
    auto* in = static_cast<qx_level_arg*>(a);
    return status_of(j, 38, j->QXTraceEnter(in->level, in->channel));
}
void* QXTraceLeave_1(ScriptJob* j, void* a) {
    auto* in = static_cast<qx_level_arg*>(a);
    return status_of(j, 39, j->QXTraceLeave(in->level, in->channel));
}

struct Proc {
    xdrproc_t args;
    xdrproc_t result;
    void* (*routine)(ScriptJob*, void*);
};

const Proc kProcs[40] = {
    {X(xdr_qx_h_arg), X(xdr_qx_int_res), QXCanFax_1},
    {X(xdr_qx_h_arg), X(xdr_qx_int_res), QXCanVoice_1},
    {X(xdr_qx_h_arg), X(xdr_qx_int_res), QXCanSMS_1},
    {X(xdr_qx_h_arg), X(xdr_qx_text_res), QXGetLineID_1},
    {X(xdr_qx_h_arg), X(xdr_qx_text_res), GetLineAlpha_1},
    {X(xdr_qx_h_arg), X(xdr_qx_text_res), QXGetDataFile_1},
    {X(xdr_qx_h_arg), X(xdr_qx_text_res), QXGetDataDir_1},
    {X(xdr_qx_transmit_arg), X(xdr_qx_status_res), QXTransmitFax_1},
    {X(xdr_qx_text_arg), X(xdr_qx_status_res), QXReceiveFax_1},
    {X(xdr_qx_text_arg), X(xdr_qx_status_res), QXReceiveVoice_1},
    {X(xdr_qx_text_arg), X(xdr_qx_status_res), QXReceiveVideo_1},
    {X(xdr_qx_text_arg), X(xdr_qx_status_res), QXReceiveSMS_1},
    {X(xdr_qx_h_arg), X(xdr_qx_conn_res), QXGetConnectionData_1},
    {X(xdr_qx_int_arg), X(xdr_qx_status_res), QXSetRecordTimeout_1},
    {X(xdr_qx_int_arg), X(xdr_qx_status_res), QXSetSileneceTimeout_1},
    {X(xdr_qx_h_arg), X(xdr_qx_status_res), QXRecordVoice_1},
    {X(xdr_qx_h_arg), X(xdr_qx_status_res), QXPlayRecordedVoice_1},
    {X(xdr_qx_h_arg), X(xdr_qx_status_res), QXDeleteRecordedVoice_1},
    {X(xdr_qx_text_int_arg), X(xdr_qx_status_res), QXSendVoiceStream_1},
    {X(xdr_qx_h_arg), X(xdr_qx_text_int_res), QXGetRecordedVoiceStream_1},
    {X(xdr_qx_text_arg), X(xdr_qx_status_res), QXExportRecordedVoice_1},
    {X(xdr_qx_h_arg), X(xdr_qx_status_res), QXRecordVideo_1},
    {X(xdr_qx_h_arg), X(xdr_qx_status_res), QXPlayRecordedVideo_1},
    {X(xdr_qx_h_arg), X(xdr_qx_status_res), QXDeleteRecordedVideo_1},
    {X(xdr_qx_text_int_arg), X(xdr_qx_status_res), QXSendVideoStream_1},
    {X(xdr_qx_h_arg), X(xdr_qx_text_int_res), QXGetRecordedVideoStream_1},
    {X(xdr_qx_h_arg), X(xdr_qx_status_res), QXAcceptCall_1},
    {X(xdr_qx_h_arg), X(xdr_qx_status_res), QXRejectCall_1},
    {X(xdr_qx_h_arg), X(xdr_qx_status_res), QXHangup_1},
    {X(xdr_qx_int_arg), X(xdr_qx_char_res), QXGetEvent_1},
    {X(xdr_qx_text_int_arg), X(xdr_qx_status_res), QXPlayFile_1},
    {X(xdr_qx_h_arg), X(xdr_qx_int_res), QXAudioConnect_1},
    {X(xdr_qx_text_arg), X(xdr_qx_status_res), QXDial_1},
    {X(xdr_qx_int_arg), X(xdr_qx_status_res), QXSetDeleteAfterSend_1},
    {X(xdr_qx_int_arg), X(xdr_qx_status_res), QXSetResult_1},
    {X(xdr_qx_code_len_arg), X(xdr_qx_text_res), QXGetErrorText_1},
    {X(xdr_qx_h_arg), X(xdr_qx_int_res), QXGetTraceLevel_1},
    {X(xdr_qx_trace_arg), X(xdr_qx_status_res), QXTrace_1},
    {X(xdr_qx_level_arg), X(xdr_qx_status_res), QXTraceEnter_1},
    {X(xdr_qx_level_arg), X(xdr_qx_status_res), QXTraceLeave_1},
};

// Every argument record starts with the handle.
union AnyArg {
    qx_h_arg h;
    qx_text_arg text;
    qx_int_arg i;
    qx_text_int_arg text_int;
    qx_transmit_arg transmit;
    qx_code_len_arg code_len;
    qx_trace_arg trace;
    qx_level_arg level;
};

} // namespace

void ScriptDispatch(svc_req* request, SVCXPRT* xprt) {
    if (request->rq_proc >= 40) {
        svcerr_noproc(xprt);
        return;
    }
    const Proc& p = kProcs[request->rq_proc];
    AnyArg arg;
    std::memset(&arg, 0, sizeof arg);
    if (!svc_getargs(xprt, p.args, reinterpret_cast<caddr_t>(&arg))) {
        svcerr_decode(xprt);
        svc_freeargs(xprt, p.args, reinterpret_cast<caddr_t>(&arg));
        return;
    }
    ScriptJob* job = ScriptEngine::ServedJob(arg.h.handle);
    if (job == nullptr) {
        // A caller that does not hold the served job's handle reaches no job.
        svcerr_decode(xprt);
    } else {
        void* result = p.routine(job, &arg);
        if (!svc_sendreply(xprt, p.result, reinterpret_cast<caddr_t>(result)))
            svcerr_systemerr(xprt);
    }
    if (!svc_freeargs(xprt, p.args, reinterpret_cast<caddr_t>(&arg))) {
        std::fprintf(stderr, "unable to free arguments\n");
        std::exit(1);
    }
}
