// Finds the resident interpreters of an installation from the outside: the
// processes that hold a listening socket of the interpreter host's
// abstract names and run with that FAXROOT in their environment.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace gsres {

inline std::set<std::string> listening_inodes() {
    std::set<std::string> inodes;
    std::ifstream in("/proc/net/unix");
    std::string line;
    std::string prefix = "@qx-gs-" + std::to_string(geteuid()) + "-";
    std::getline(in, line); // the heading
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string num, refs, proto, flags, type, st, inode, path;
        f >> num >> refs >> proto >> flags >> type >> st >> inode >> path;
        // __SO_ACCEPTCON: a listening socket, not a connection of it.
        if (path.rfind(prefix, 0) == 0 && (std::stoul(flags, nullptr, 16) & 0x10000))
            inodes.insert(inode);
    }
    return inodes;
}

inline bool has_root(int pid, const std::string& root) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    std::string env((std::istreambuf_iterator<char>(in)), {});
    std::string want = "FAXROOT=" + root;
    for (size_t at = 0; at < env.size();) {
        size_t end = env.find('\0', at);
        if (end == std::string::npos) end = env.size();
        if (env.compare(at, end - at, want) == 0) return true;
        at = end + 1;
    }
    return false;
}

// The resident interpreters started for documents of this FAXROOT.
inline std::vector<int> resident_pids(const std::string& root) {
    std::vector<int> pids;
    std::set<std::string> inodes = listening_inodes();
    if (inodes.empty()) return pids;
    DIR* proc = opendir("/proc");
    if (!proc) return pids;
    while (dirent* e = readdir(proc)) {
        int pid = atoi(e->d_name);
        if (pid <= 0) continue;
        std::string fd_dir = std::string("/proc/") + e->d_name + "/fd";
        DIR* fds = opendir(fd_dir.c_str());
        if (!fds) continue;
        bool holds = false;
        while (dirent* f = readdir(fds)) {
            char link[PATH_MAX];
            ssize_t n = readlink((fd_dir + "/" + f->d_name).c_str(), link, sizeof link - 1);
            if (n <= 0) continue;
            std::string s(link, static_cast<size_t>(n));
            if (s.rfind("socket:[", 0) == 0 && inodes.count(s.substr(8, s.size() - 9))) holds = true;
        }
        closedir(fds);
        if (holds && has_root(pid, root)) pids.push_back(pid);
    }
    closedir(proc);
    return pids;
}

} // namespace gsres
