// The small client-handle functions that theta's broker and the text-mode
// clients share: creating and destroying handles, the process's alpha and
// omega handles, the error text of a call, the host names.
#pragma once

#include <rpc/rpc.h>

#include <cstddef>

// Creates a client handle (transport of rpc_transport) to the program of
// `base` on `host`.  `error` (at least 256 bytes) becomes "" on success,
// else the creation error text for the host.  Null on failure.
CLIENT* CreateClient(const char* host, long base, unsigned long version, char* error);
// CreateClient for alpha on `host`; the handle becomes the process's alpha
// handle (the one before it is not destroyed here).
CLIENT* create_alpha_client(const char* host, char* error);
// CreateClient for omega on omega's host; becomes the process's omega handle.
CLIENT* create_omega_client(char* error);
CLIENT* alpha_client();
CLIENT* omega_client();
// The error text of the last call on the handle, after `prefix`; `text`
// gets at least 256 bytes.
char* ClientRpcError(char* text, CLIENT* handle, const char* prefix);
// Destroys the handle; forgets it when it is the alpha or omega handle.
void DestroyClient(CLIENT* handle);
// Host and user names, at most 35 characters (text: at least 36 bytes).
char* user_name(char* text);
char* alpha_host(char* text);
char* omega_host(char* text);
// The alpha host; "localhost" becomes the machine's host name.
char* alpha_host_net(char* text);
// Frees a decoded result with its routine; the second argument is ignored.
void XDR_FrEE(xdrproc_t routine, void* unused, void* data);
