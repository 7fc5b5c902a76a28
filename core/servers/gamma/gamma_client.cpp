// gamma_client: the passes over the outgoing spool and the blacklist.
#include "gamma_client.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/qxutil.h"
#include "base/rpcsettings.h"
#include "base/timetext.h"
#include "proto/gamma.h"
#include "proto/logclient.h"
#include "stdenv/ctlfile.h"
#include "stdenv/envfile.h"
#include "stdenv/srvlife.h"

namespace gamma_cl {

namespace {

constexpr long MSG_CLASS = 14;
constexpr int BLOCK = 1024;
constexpr long FIRST_WAIT = 120;
constexpr int MAX_DOUBLINGS = 5;
constexpr long SCAN_INTERVAL = 20;

#define central(severity, ...) writef_log(severity, MSG_CLASS, __VA_ARGS__)

std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (dirent* e = readdir(d))
        names.push_back(e->d_name);
    closedir(d);
    return names;
}

// Sends one local file under its remote name; false when it failed.
bool send_file(const std::string& path, const std::string& remote, CLIENT* clnt) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        // A file that went away between the listing and here: the set is
        // tried again at the next pass instead of ending the client.
        std::fprintf(stderr, "cannot open file %s!\n", path.c_str());
        central(3, "$g_cannot_open_file: : %s", path.c_str());
        return false;
    }
    fntyp name{};
    my_strncpy(name, remote.c_str(), 14);
    int* fd = g_open_file_1(name, clnt);
    bool ok = fd != nullptr && *fd > 0;
    if (ok) {
        int remote_fd = *fd;
        char block[BLOCK];
        size_t n;
        while (ok && (n = std::fread(block, 1, sizeof block, in)) > 0) {
            g_write_block_i arg{};
            arg.fd = remote_fd;
            arg.data.data_len = static_cast<u_int>(n);
            arg.data.data_val = block;
            bool_t* w = g_write_block_1(&arg, clnt);
            ok = w != nullptr && *w;
        }
        if (std::ferror(in)) ok = false;
        g_close_file_1(&remote_fd, clnt);
    }
    if (std::fclose(in) != 0) {
        std::perror("fclose");
        std::fprintf(stderr, "cannot close file %s!\n", path.c_str());
        central(3, "$g_cannot_close_file: : %s", path.c_str());
        ok = false;
    }
    return ok;
}

void purge(const char* scratch, CLIENT* clnt) {
    fntyp id{};
    my_strncpy(id, scratch, 14);
    g_purge_scratch_files_1(id, clnt);
}

// Sends set I under scratch id S; true when it left the spool.
bool send_set(const std::string& dir, const std::string& id, const std::string& scratch,
              CLIENT* clnt) {
    std::vector<std::string> sent;
    for (const auto& name : listing(dir)) {
        if (!ctl_file_of_set(name.c_str(), id.c_str())) continue;
        sent.push_back(name);
        if (!send_file(dir + "/" + name, ctl_transfer_name(scratch.c_str(), name.c_str()), clnt)) {
            central(0, "transmission error in %s", name.c_str());
            std::fprintf(stderr, "transmission error\n");
            purge(scratch.c_str(), clnt);
            return false;
        }
    }
    fntyp s{};
    my_strncpy(s, scratch.c_str(), 14);
    short* answer = g_proc_mok_1(s, clnt);
    if (answer == nullptr) return false;
    if (*answer == 2) {
        purge(scratch.c_str(), clnt);
        return false;
    }
    for (const auto& name : sent)
        unlink((dir + "/" + name).c_str());
    if (*answer == 0)
        std::fprintf(stderr, "error interpreting %s.kom - %s.mok\n", id.c_str(), scratch.c_str());
    return true;
}

void park(const std::string& dir, const std::string& id) {
    std::string from = dir + "/" + id + ".kom", to = dir + "/" + id + ".kox";
    std::fprintf(stderr, "rename file %s -> %s\n", from.c_str(), to.c_str());
    if (rename(from.c_str(), to.c_str()) != 0)
        std::fprintf(stderr, "error renaming %s!\n", from.c_str());
}

// Prepares and sends set I; true when it left the spool.
bool transfer(const std::string& dir, const std::string& id, Blacklist* blacklist, long now) {
    std::string kom = id + ".kom";
    std::FILE* f = std::fopen((dir + "/" + kom).c_str(), "r");
    if (f == nullptr) {
        std::fprintf(stderr, "cannot open .kom file: %s\n", kom.c_str());
        central(3, "$g_cannot_open_komfile: : %s", kom.c_str());
        return false;
    }
    CtlReader reader(f);
    std::string host;
    if (!reader.line(&host, 79)) {
        std::fclose(f);
        std::fprintf(stderr, "error in .kom file: %s\n", kom.c_str());
        central(3, "$g_error_in_komfile: : %s", kom.c_str());
        park(dir, id);
        return false;
    }
    central(0, "%s: %s transfer to %s", kom.c_str(), "remote", host.c_str());
    std::string message;
    int code = 0;
    CLIENT* clnt = blacklist->bl_create_client(host, now, &message, &code);
    if (!message.empty()) {
        central(clnt != nullptr ? 1 : 2, "%s", message.c_str());
        char when[64];
        std::fprintf(stderr, "%s %s\n", ZeitString(now, when), message.c_str());
    }
    std::string scratch;
    if (clnt != nullptr) {
        char* s = g_get_scratch_id_1(nullptr, clnt);
        if (s == nullptr)
            std::fprintf(stderr, "error in g_get_scratch_id_1\n");
        else if (*s == '\0')
            std::fprintf(stderr, "g_get_scratch_id_1 returned false\n");
        else
            scratch.assign(s, strnlen(s, 14));
        if (scratch.empty() || scratch.size() >= 9) {
            qx_clnt_destroy(clnt);
            clnt = nullptr;
        }
    }
    std::fclose(f);
    if (clnt == nullptr) return false;
    bool done = send_set(dir, id, scratch, clnt);
    qx_clnt_destroy(clnt);
    return done;
}

} // namespace

std::vector<QueueEntry> order_queue(const std::vector<QueueEntry>& listed) {
    std::vector<QueueEntry> q(listed.rbegin(), listed.rend());
    std::stable_sort(q.begin(), q.end(),
                     [](const QueueEntry& a, const QueueEntry& b) { return a.mtime < b.mtime; });
    return q;
}

CLIENT* Blacklist::bl_create_client(const std::string& host_in, long now, std::string* message,
                                    int* code) {
    // The list keeps 35 characters of a name; the handle goes to the whole name.
    std::string host = host_in.substr(0, 35);
    *code = 0;
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const BlacklistEntry& e) { return e.host == host; });
    if (it == entries_.end()) {
        CLIENT* c = create_(host_in);
        if (c == nullptr) {
            *message += "$not_responding: : " + host;
            entries_.push_back({host, now + FIRST_WAIT, 1});
            *code = 1;
        }
        return c;
    }
    if (now < it->retry) return nullptr;
    CLIENT* c = create_(host_in);
    if (c != nullptr) {
        timeval wait{185, 0};
        clnt_control(c, CLSET_TIMEOUT, reinterpret_cast<char*>(&wait));
        *message += "$again_responding: : " + host;
        *code = -it->failures;
        entries_.erase(it);
        return c;
    }
    int e = std::min(it->failures, MAX_DOUBLINGS);
    it->retry = now + (FIRST_WAIT << e);
    ++it->failures;
    *message += "$still_not_responding: : " + host;
    *code = it->failures;
    return nullptr;
}

int scan_spool(const std::string& dir, Blacklist* blacklist, long now) {
    std::vector<QueueEntry> listed;
    for (const auto& name : listing(dir)) {
        std::string id = ctl_kom_id(name.c_str());
        if (id.empty()) continue;
        struct stat st {};
        if (stat((dir + "/" + name).c_str(), &st) != 0) {
            // Gone since the listing (taken by someone else, or renamed):
            // the next pass sees the spool as it is then.
            std::fprintf(stderr, "error in stat (%s)\n", name.c_str());
            central(3, "$g_error_in_stat: : %s", name.c_str());
            continue;
        }
        listed.push_back({id.substr(0, 14), static_cast<long>(st.st_mtime)});
    }
    int done = 0;
    for (const auto& entry : order_queue(listed))
        if (transfer(dir, entry.id, blacklist, now)) ++done;
    return done;
}

namespace {

CLIENT* create_gamma(const std::string& host) {
    return qx_clnt_create(host.c_str(), GAMMA_PROG_BASE, GAMMA_VERSION);
}

} // namespace

int gamma_client_main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "?") == 0) {
        std::printf("usage: %s\n", argv[0]);
        return 1;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    SetStdEnv(argc, argv);
    init_log("gamma_s", 1);
    Blacklist blacklist(create_gamma);
    for (;;) {
        scan_spool(".", &blacklist, srv_now());
        sleep(SCAN_INTERVAL);
    }
}

} // namespace gamma_cl
