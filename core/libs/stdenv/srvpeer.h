// The account behind a caller on this host, asked of the kernel's socket
// tables (the sock_diag netlink family): the owner of the socket at the
// other end of a loopback connection, or of the socket a datagram came
// from.  Nothing the caller sends takes part in the answer.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

enum class PeerKind : unsigned char {
    REMOTE,        // another host: its address is all there is
    LOCAL,         // a socket of this host, owned by `uid`
    LOCAL_UNKNOWN, // from this host, but its socket is gone or the kernel
                   // did not answer
};

struct PeerAccount {
    PeerKind kind = PeerKind::REMOTE;
    uid_t uid = static_cast<uid_t>(-1);
};

// The other end of the connected stream socket fd.  Only a socket that a
// process still holds open counts: one already closed (or waiting out its
// close) is LOCAL_UNKNOWN.
PeerAccount peer_account_stream(int fd);

// The sender of a datagram that came from `from` to the datagram socket fd.
// When two sockets of different owners could have sent it (one bound to
// the address, one to every address, sharing the port), the answer is
// LOCAL_UNKNOWN.
PeerAccount peer_account_datagram(int fd, const sockaddr* from);

// True for an address of the loopback net (IPv4 or IPv6, also in its
// IPv6-mapped form).
bool peer_is_loopback(const sockaddr* sa);

// True when the address is one of this host's own (loopback included).
bool peer_is_own_address(const sockaddr* sa);

// True for the accounts trusted on this host: root, the account the
// process runs as, the owner of FAXROOT (the installation's own account)
// and the members of the group QX_ADMIN_GROUP names (its primary members
// and those listed in the group).  Asked anew on every call.
bool peer_account_trusted(uid_t uid);

// The account's name, or "#<uid>" when it has none.
void peer_account_name(uid_t uid, char* text, size_t size);
