// Several hosts on one machine: one network namespace per host, all joined
// by a bridge in a namespace of its own, each with /etc/netns/<ns>/hosts
// naming every host.  Needs root (ip netns); tests skip without it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "sim/simproc.h"

namespace sys_test {

struct HostNet {
    std::vector<std::string> names, ns, ips;
    std::string bridge_ns;
    bool ok = false;

    // port_base: the test's private port block, which names the network.
    HostNet(int port_base, const std::vector<std::string>& hosts) : names(hosts) {
        if (port_base <= 0 || geteuid() != 0 || hosts.empty() || hosts.size() > 8) return;
        std::string tag = std::to_string(port_base / 16);
        bridge_ns = "qxsw" + tag;
        // 100.65.0.0/16: one /28 per network, the hosts from .1 on.
        unsigned net =
            (100u << 24) | (65u << 16) | ((static_cast<unsigned>(port_base / 16) & 0xfffu) << 4);
        for (size_t i = 0; i < hosts.size(); ++i) {
            ns.push_back("qxh" + tag + "_" + std::to_string(i));
            unsigned a = net + 1 + static_cast<unsigned>(i);
            ips.push_back(std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." +
                          std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255));
        }
        remove(); // leftovers of a run that was killed
        std::string table = "127.0.0.1 localhost\n";
        for (size_t i = 0; i < hosts.size(); ++i)
            table += ips[i] + " " + hosts[i] + "\n";
        mkdir("/etc/netns", 0755);
        ok = ip({"netns", "add", bridge_ns}) &&
             in(bridge_ns, {"ip", "link", "add", "br0", "type", "bridge"}) &&
             in(bridge_ns, {"ip", "link", "set", "br0", "up"});
        for (size_t i = 0; ok && i < hosts.size(); ++i) {
            mkdir(("/etc/netns/" + ns[i]).c_str(), 0755);
            std::ofstream("/etc/netns/" + ns[i] + "/hosts") << table;
            std::string host_if = "qxv" + tag + "_" + std::to_string(i);
            std::string port_if = "qxp" + tag + "_" + std::to_string(i);
            ok = ip({"netns", "add", ns[i]}) &&
                 ip({"link", "add", host_if, "type", "veth", "peer", "name", port_if}) &&
                 ip({"link", "set", host_if, "netns", ns[i]}) &&
                 ip({"link", "set", port_if, "netns", bridge_ns}) &&
                 in(bridge_ns, {"ip", "link", "set", port_if, "master", "br0"}) &&
                 in(bridge_ns, {"ip", "link", "set", port_if, "up"}) &&
                 in(ns[i], {"ip", "addr", "add", ips[i] + "/28", "dev", host_if}) &&
                 in(ns[i], {"ip", "link", "set", host_if, "up"}) &&
                 in(ns[i], {"ip", "link", "set", "lo", "up"});
        }
    }
    ~HostNet() { remove(); }
    HostNet(const HostNet&) = delete;
    HostNet& operator=(const HostNet&) = delete;

    static bool ip(std::vector<std::string> args) {
        args.insert(args.begin(), "ip");
        return sim::run(args).first == 0;
    }
    static bool in(const std::string& name, std::vector<std::string> args) {
        args.insert(args.begin(), {"netns", "exec", name});
        return ip(args);
    }
    void remove() {
        for (const std::string& n : ns) {
            sim::run({"ip", "netns", "del", n});
            unlink(("/etc/netns/" + n + "/hosts").c_str());
            rmdir(("/etc/netns/" + n).c_str());
        }
        if (!bridge_ns.empty()) sim::run({"ip", "netns", "del", bridge_ns});
    }
};

} // namespace sys_test
