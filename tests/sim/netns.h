// A network namespace of the test's own, joined to this host by a veth
// pair: code run inside it calls the servers of this host from an address
// that is neither a loopback one nor listed anywhere, as an untrusted host
// would.  Needs root (ip netns); tests skip without it.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "sim/simproc.h"

namespace sim {

struct NetNs {
    std::string name, host_if, ns_if, host_ip, ns_ip;
    bool ok = false;

    // idx: a number private to this test process (its port block), k: the
    // namespace's number within the process (0 to 3).
    NetNs(int port_base, int k) {
        int idx = port_base / 16 - 1250;
        if (idx < 0 || idx >= 1024 || k < 0 || k > 3) return;
        std::string tag = std::to_string(idx) + "_" + std::to_string(k);
        name = "qxns" + tag;
        host_if = "qxh" + tag;
        ns_if = "qxn" + tag;
        // 100.64.0.0/10, one /30 per namespace.
        unsigned v = (100u << 24) | (64u << 16) | (static_cast<unsigned>(idx) << 6) |
                     (static_cast<unsigned>(k) << 2);
        auto dotted = [](unsigned a) {
            return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." +
                   std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255);
        };
        host_ip = dotted(v + 1);
        ns_ip = dotted(v + 2);
        remove(); // leftovers of a run that was killed
        ok = ip({"netns", "add", name}) && ip({"link", "add", host_if, "type", "veth", "peer",
                                               "name", ns_if}) &&
             ip({"link", "set", ns_if, "netns", name}) &&
             ip({"addr", "add", host_ip + "/30", "dev", host_if}) &&
             ip({"link", "set", host_if, "up"}) &&
             ip({"netns", "exec", name, "ip", "addr", "add", ns_ip + "/30", "dev", ns_if}) &&
             ip({"netns", "exec", name, "ip", "link", "set", ns_if, "up"}) &&
             ip({"netns", "exec", name, "ip", "link", "set", "lo", "up"});
    }
    ~NetNs() { remove(); }
    NetNs(const NetNs&) = delete;
    NetNs& operator=(const NetNs&) = delete;

    static bool ip(std::vector<std::string> args) {
        args.insert(args.begin(), "ip");
        return run(args).first == 0;
    }
    void remove() {
        if (name.empty()) return;
        run({"ip", "netns", "del", name});
        run({"ip", "link", "del", host_if});
    }

    // Runs body() in a child process inside the namespace; answers what
    // body answered ("<no child>" when the child could not join).
    template <class F> std::string in(F body) const {
        int fds[2];
        if (pipe(fds) != 0) return "<no pipe>";
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            int ns = open(("/run/netns/" + name).c_str(), O_RDONLY);
            std::string out = ns >= 0 && setns(ns, CLONE_NEWNET) == 0 ? body() : "<no child>";
            size_t done = 0;
            while (done < out.size()) {
                ssize_t w = write(fds[1], out.data() + done, out.size() - done);
                if (w <= 0) break;
                done += static_cast<size_t>(w);
            }
            _exit(0);
        }
        close(fds[1]);
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0)
            out.append(buf, static_cast<size_t>(n));
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        return out;
    }
};

} // namespace sim
