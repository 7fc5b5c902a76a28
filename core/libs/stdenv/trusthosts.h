// The addresses of the trusted hosts.  Host names are resolved by a thread
// of their own, when a list changes and again every few minutes; the
// serving thread only compares addresses, so a name server that does not
// answer never holds a request.
#pragma once

#include <sys/socket.h>

#include <string>
#include <vector>

// Replaces the host names of one group ("tables": the hosts of a server's
// own tables, ...); the new names are resolved in the background.
void srv_trust_hosts(const std::string& group, const std::vector<std::string>& hosts);
// Starts the resolution of QX_TRUSTED_HOSTS (done again whenever the value
// changes); the servers call it when their transports start.
void srv_trust_start();
// The caller's address is one of a trusted host's (any group).
bool trusted_address(const sockaddr* caller);
// The caller's address is one of the host's; a name not yet known is
// resolved in the background and answers false until then.
bool address_of_host(const sockaddr* caller, const std::string& host);
// Same host: IPv4 also in its IPv6-mapped form.
bool same_host(const sockaddr* a, const sockaddr* b);
