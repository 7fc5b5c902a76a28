// Event notices from alpha to its subscribed clients: one a_event record,
// XDR-encoded, at most 1024 bytes, per UDP datagram.  A lost datagram is
// not repeated.
#pragma once

#include <cstdint>

#include "proto/alpha.h"

constexpr int EVENT_DATAGRAM_MAX = 1024;

// Creates, once, the socket on which this client receives events, bound to
// the host's own address and a port the system chooses; the address and
// port (host order) are then in EventAddress and EventPort, for the client
// to give to alpha.  1 on success; failures print "socket() failed, errno =
// %d\n", "bind() failed, errno = %d\n" or "getsockname() failed, errno =
// %d\n" and answer 0.
int MakeSocket();
extern uint32_t EventAddress;
extern uint16_t EventPort;

// Sends one event to the address and port (host order).  1 when sent;
// 0 after "encode failed!\n", "socket() failed, errno = %d\n" or "sendto()
// failed, errno = %d\n".
int QuorixSendEvent(uint32_t address, uint16_t port, a_event* event);
int SendUDPEvent(uint32_t address, uint16_t port, a_event* event);

// Looks at the receiving socket without waiting: 1 when an event was read
// and decoded into *event (the caller frees it with xdr_free), 0 when none
// was waiting or it did not decode ("decode failed!\n").
int QuorixGetEvent(void* unused, a_event* event);
int GetUDPEvent(void* unused, a_event* event);
