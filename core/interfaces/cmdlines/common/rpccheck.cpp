#include "rpccheck.h"

#include <cstdio>
#include <cstdlib>

int rpc_status(CLIENT* clnt) {
    rpc_err e{};
    if (clnt) clnt_geterr(clnt, &e);
    return e.re_status;
}

void* a_ok_any(CLIENT* clnt, void* result) {
    if (result) return result;
    int status = rpc_status(clnt);
    fprintf(stderr, "%s (%d)\n", clnt_sperrno(static_cast<clnt_stat>(status)), status);
    exit(status == RPC_PROCUNAVAIL || status == RPC_CANTDECODEARGS ? 76 : 16);
}

void* a_ok_plain(void* result) {
    if (result) return result;
    fprintf(stderr, "error in RPC call\n");
    exit(16);
}

int a_errcode(const char* program, CLIENT* clnt, short* result) {
    a_ok(clnt, result);
    short status = *result;
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_short), reinterpret_cast<char*>(result));
    if (status == 0) return 0;
    fprintf(stderr, "%s: error code %d\n", program, status);
    exit(status);
}

void a_chkMaxRpcSelection(int argc, char** argv, int selection,
                          void (*usage)(int argc, char** argv)) {
    if (selection != 32767) fprintf(stderr, "%s -s %d not supported!\n\n", argv[0], selection);
    usage(argc, argv);
    exit(35);
}
