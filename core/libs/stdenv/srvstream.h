// The TCP connections of the servers, read and written without blocking.
// A request is gathered in the connection's own buffer, as slowly as its
// client sends it and however large it is (up to the record cap), and is
// handed to the runtime's dispatcher only once it is whole; an answer its
// client does not take at once waits in the connection's buffer.  So no
// client can hold the serving loop, whatever the kernel's buffer sizes.
//
// The connections are transports of the RPC runtime like its own: they are
// registered with it, served by svc_getreq_poll, decoded and answered
// through svc_getargs, svc_sendreply and svc_freeargs, and destroyed by the
// runtime when their client has gone.
#pragma once

#include <rpc/rpc.h>

#include <cstddef>

// Accepts one connection waiting on a listening socket, non-blocking and
// with TCP_NODELAY; its socket, or -1 when none was waiting.
int srv_stream_accept(int listen_fd);

// Makes an accepted socket a transport and registers it with the runtime;
// null (the socket closed) when that fails.
SVCXPRT* srv_stream_make(int fd);

enum class SrvFill {
    WHOLE,     // a whole request waits in the buffer
    PARTIAL,   // bytes of a request wait, not yet all of it
    EMPTY,     // nothing waits
    ENDED,     // the client has gone or the connection failed
    TOO_LARGE, // the request waiting is larger than max_record
};

// Reads what the client has sent, without waiting, and tells what the
// buffer holds.  Reads nothing more while a whole request waits.
SrvFill srv_stream_fill(SVCXPRT* xprt, size_t max_record);

// What the buffer holds, without reading.
SrvFill srv_stream_state(const SVCXPRT* xprt);

// Writes what it can of the answers still waiting; answers the bytes left.
size_t srv_stream_flush(SVCXPRT* xprt);

// Bytes of answers still waiting to be taken by the client.
size_t srv_stream_unsent(const SVCXPRT* xprt);

// Ends the connection: the runtime destroys the transport the next time it
// looks at it (the frame marks it ready for that).
void srv_stream_end(SVCXPRT* xprt);

// Called with the descriptor of every connection the runtime destroys,
// before the descriptor is closed.
void srv_stream_on_destroy(void (*gone)(int fd));
