// Several hosts on one machine: one network namespace per host, all joined
// by a bridge in a namespace of its own, each with /etc/netns/<ns>/hosts
// naming every host, and in each a TransferHost (its own FAXROOT, lambda and
// servers) that trusts all the others through QX_TRUSTED_HOSTS.  All use the
// same port base and program offset, as the hosts of one installation do.
// Needs root (ip netns); tests skip without it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "hostnet.h"
#include "sim/simproc.h"
#include "transferhost.h"

namespace sys_test {

// The hosts by name, in the order given; hosts[i] lives in net.ns[i].
struct NetHosts {
    int base = sim::free_port_base(8);
    HostNet net;
    std::vector<std::unique_ptr<TransferHost>> hosts;

    explicit NetHosts(const std::vector<std::string>& names) : net(base, names) {
        for (size_t i = 0; i < names.size(); ++i) {
            std::string others;
            for (size_t j = 0; j < names.size(); ++j)
                if (j != i) others += (others.empty() ? "" : " ") + names[j];
            hosts.push_back(std::make_unique<TransferHost>(
                names[i], base, net.ok ? net.ns[i] : std::string("-"), others));
        }
    }
    bool usable() const { return net.ok; }
    TransferHost& operator[](size_t i) { return *hosts[i]; }
    // Starts every host in order; false at the first that fails (its
    // `failure` says why).
    bool start() {
        if (!net.ok) return false;
        for (auto& h : hosts)
            if (!h->start()) return false;
        return true;
    }
};

} // namespace sys_test
