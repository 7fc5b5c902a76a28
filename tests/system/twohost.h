// Two hosts on one machine: two network namespaces joined by a veth pair,
// each with its own /etc/netns/<ns>/hosts naming both hosts, and in each a
// TransferHost (its own FAXROOT, lambda and servers) that trusts the other
// through QX_TRUSTED_HOSTS.  Both use the same port base and program
// offset, as the hosts of one installation do.  Needs root (ip netns);
// tests skip without it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "sim/simproc.h"
#include "transferhost.h"

namespace sys_test {

struct NetPair {
    std::string ns_a, ns_b, if_a, if_b, ip_a, ip_b;
    bool ok = false;

    // port_base: the test's private port block, which names the pair.
    NetPair(int port_base, const std::string& host_a, const std::string& host_b) {
        int idx = port_base / 16;
        if (port_base <= 0 || geteuid() != 0) return;
        std::string tag = std::to_string(idx);
        ns_a = "qxta" + tag;
        ns_b = "qxtb" + tag;
        if_a = "qxva" + tag;
        if_b = "qxvb" + tag;
        // 100.65.0.0/16, one /30 per pair.
        unsigned v = (100u << 24) | (65u << 16) | ((static_cast<unsigned>(idx) & 0x3fffu) << 2);
        auto dotted = [](unsigned a) {
            return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." +
                   std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255);
        };
        ip_a = dotted(v + 1);
        ip_b = dotted(v + 2);
        remove(); // leftovers of a run that was killed
        for (const std::string& ns : {ns_a, ns_b}) {
            mkdir("/etc/netns", 0755);
            mkdir(("/etc/netns/" + ns).c_str(), 0755);
            std::ofstream("/etc/netns/" + ns + "/hosts") << "127.0.0.1 localhost\n"
                                                         << ip_a << " " << host_a << "\n"
                                                         << ip_b << " " << host_b << "\n";
        }
        ok = ip({"netns", "add", ns_a}) && ip({"netns", "add", ns_b}) &&
             ip({"link", "add", if_a, "type", "veth", "peer", "name", if_b}) &&
             ip({"link", "set", if_a, "netns", ns_a}) && ip({"link", "set", if_b, "netns", ns_b}) &&
             in(ns_a, {"ip", "addr", "add", ip_a + "/30", "dev", if_a}) &&
             in(ns_b, {"ip", "addr", "add", ip_b + "/30", "dev", if_b}) &&
             in(ns_a, {"ip", "link", "set", if_a, "up"}) &&
             in(ns_b, {"ip", "link", "set", if_b, "up"}) &&
             in(ns_a, {"ip", "link", "set", "lo", "up"}) &&
             in(ns_b, {"ip", "link", "set", "lo", "up"});
    }
    ~NetPair() { remove(); }
    NetPair(const NetPair&) = delete;
    NetPair& operator=(const NetPair&) = delete;

    static bool ip(std::vector<std::string> args) {
        args.insert(args.begin(), "ip");
        return sim::run(args).first == 0;
    }
    static bool in(const std::string& ns, std::vector<std::string> args) {
        args.insert(args.begin(), {"netns", "exec", ns});
        return ip(args);
    }
    void remove() {
        if (ns_a.empty()) return;
        for (const std::string& ns : {ns_a, ns_b}) {
            sim::run({"ip", "netns", "del", ns});
            unlink(("/etc/netns/" + ns + "/hosts").c_str());
            rmdir(("/etc/netns/" + ns).c_str());
        }
    }
};

struct TwoHosts {
    int base = sim::free_port_base(8);
    NetPair net{base, "hostA", "hostB"};
    TransferHost a{"hostA", base, net.ns_a, "hostB"};
    TransferHost b{"hostB", base, net.ns_b, "hostA"};

    bool usable() const { return net.ok; }
    bool start() { return net.ok && a.start() && b.start(); }
};

} // namespace sys_test
