// Checks the commands apply to the answers of their RPC calls.  Each one
// ends the process on a failure; none retries.
#pragma once

#include <rpc/rpc.h>

// The call's RPC status as the handle reports it.
int rpc_status(CLIENT* clnt);

// An empty result (the call failed): "<RPC text> (<status>)" and exit 76
// for a missing procedure or undecodable arguments (status 10, 11), else 16.
void* a_ok_any(CLIENT* clnt, void* result);
template <class T> T* a_ok(CLIENT* clnt, T* result) {
    return static_cast<T*>(a_ok_any(clnt, result));
}

// The form that knows no handle: "error in RPC call" and exit 16.
void* a_ok_plain(void* result);
template <class T> T* a_ok(T* result) {
    return static_cast<T*>(a_ok_plain(result));
}

// A result that is one 16-bit status: 0 on status 0; an empty result as
// a_ok; another status is written with the program name and is the exit
// status.
int a_errcode(const char* program, CLIENT* clnt, short* result);

// "-s <n> not supported" (unless the option was not given, 32767) and the
// usage, which exits 35.
[[noreturn]] void a_chkMaxRpcSelection(int argc, char** argv, int selection,
                                       void (*usage)(int argc, char** argv));
