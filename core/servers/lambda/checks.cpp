// What lambda checks around the starts: the databases of omega and alpha
// after an unclean end, the pool of ".winpr" on the local alpha, and the
// free space of the drive that holds the lambda directory.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/qxutil.h"
#include "base/rpcsettings.h"
#include "lambda.h"
#include "proto/alpha.h"

extern char** environ;

namespace {

// Runs "<FAXROOT>/etc/dcheck -b <name>" with its output on "dcheck.log",
// serving requests until it has ended, then copies the output to lambda's
// own and removes the file.  The name is passed as one argument: no shell
// ever sees it.
void run_dcheck(const std::string& name) {
    std::string program = root_path("etc/dcheck");
    int out = open("dcheck.log", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        std::printf("dcheck.log: %s\n", std::strerror(errno));
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    const char* argv[] = {program.c_str(), "-b", name.c_str(), nullptr};
    pid_t pid = 0;
    int rc =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out);
    if (rc != 0) {
        std::printf("%s: %s\n", program.c_str(), std::strerror(rc));
    } else {
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0)
            serve_round(0.02);
    }
    std::ifstream in("dcheck.log");
    for (std::string line; std::getline(in, line);)
        std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    in.close();
    unlink("dcheck.log");
}

// ------------------------------------------------------------ file-system watch

bool statvfs_measure(const char* path, double* share, int* error) {
    struct statvfs st {};
    if (statvfs(path, &st) != 0 || st.f_blocks == 0) {
        *error = errno;
        return false;
    }
    *share = static_cast<double>(st.f_bavail) / static_cast<double>(st.f_blocks);
    return true;
}

FsMeasure measure = statvfs_measure;

struct FsEntry {
    std::string path;
    std::vector<int> slots;
    int warnings = 0;
};

FsEntry fs_entry;
bool fs_made = false;
double last_test = 0;

void make_fs_entry() {
    if (fs_made) return;
    char cwd[260] = "";
    if (getcwd(cwd, sizeof cwd) == nullptr) my_strncpy(cwd, root_path("lambda").c_str(), 259);
    fs_entry.path = cwd;
    fs_made = true;
}

} // namespace

void dcheck_dir(const char* dir) {
    std::ifstream sta(root_path(std::string(dir) + "/server.sta"));
    if (!sta) return;
    std::string line, last;
    for (int i = 0; i < 3 && std::getline(sta, line); ++i)
        last = line;
    if (last.rfind("stopped", 0) == 0) return;
    writef_log(2, 8, "%s needs dcheck.", dir);
    std::string db = root_path(std::string(dir) + "/db");
    DIR* d = opendir(db.c_str());
    if (d == nullptr) {
        writef_log(2, 8, "can't open %s.", db.c_str());
        return;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".idx") == 0)
            names.push_back(n.substr(0, n.size() - 4));
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
        run_dcheck(db + "/" + n);
        serve_round(0);
    }
}

void cleanwinpr() {
    // The clean-up logs in without a password: only over the loopback,
    // where alpha takes such a login from this host alone.
    CLIENT* c = qx_clnt_create("127.0.0.1", ALPHA_PROG_BASE, 1);
    if (c == nullptr) return;
    a_login_i login{};
    my_strncpy(login.userid, ".winpr", 10);
    a_logout_i logout{};
    my_strncpy(logout.userid, ".winpr", 10);
    a_login_o* in = nullptr;
    call_serving([&] { in = a_login_1(&login, c); });
    if (in != nullptr && in->retcode == 4) {
        logout.loginid = in->loginid;
        call_serving([&] {
            a_logout_1(&logout, c);
            in = a_login_1(&login, c);
        });
    }
    if (in == nullptr || in->retcode != 0) {
        qx_clnt_destroy(c);
        return;
    }
    int loginid = in->loginid;
    logout.loginid = loginid;
    a_get_pb_i which{loginid, 0, 1, INT_MAX};
    a_get_p_o* pool = nullptr;
    call_serving([&] { pool = a_get_pb_1(&which, c); });
    std::vector<int> numbers;
    if (pool != nullptr) {
        for (a_p_rec_ll* n = pool->list; n != nullptr; n = n->next)
            numbers.push_back(n->rec.faxid);
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_a_get_p_o), reinterpret_cast<char*>(pool));
    }
    for (int number : numbers) {
        a_del_dok_i del{};
        my_strncpy(del.userid, ".winpr", 10);
        del.topf = 2;
        del.faxid = number;
        del.delentry = TRUE;
        call_serving([&] { a_del_dok_1(&del, c); });
    }
    call_serving([&] { a_logout_1(&logout, c); });
    qx_clnt_destroy(c);
}

void set_fs_measure(FsMeasure m) {
    measure = m != nullptr ? m : statvfs_measure;
}

int fs_warning_counter() {
    return fs_entry.warnings;
}

void AddFs(int slot) {
    if (emergency_mode) return;
    make_fs_entry();
    if (std::find(fs_entry.slots.begin(), fs_entry.slots.end(), slot) != fs_entry.slots.end()) {
        fs_entry.warnings = 0;
        return;
    }
    if (fs_entry.slots.size() < static_cast<size_t>(MAX_PROCS)) fs_entry.slots.push_back(slot);
}

void TestAllFs() {
    if (emergency_mode) return;
    make_fs_entry();
    double share = 0;
    int error = 0;
    bool readable = measure(fs_entry.path.c_str(), &share, &error);
    if (readable && share > 0.05) {
        fs_entry.warnings = 0;
        return;
    }
    if (readable && share <= 0.02) {
        std::printf("lambda filesystem full, emergency shutdown\n");
        std::fflush(stdout);
        write_log(4, 8, "lambda filesystem full, emergency shutdown");
        stopquorix();
        lambda_stop = 1;
        return;
    }
    fs_entry.warnings = (fs_entry.warnings + 1) % 15;
    if (fs_entry.warnings != 1) return;
    if (readable)
        writef_log(2, 8, "memory warning: %.2f%% left on %s", share * 100.0, fs_entry.path.c_str());
    else
        writef_log(2, 8, "can't check filesystem %s, errno = %d", fs_entry.path.c_str(), error);
}

void fs_watch_tick() {
    double t = monotonic_seconds();
    if (last_test == 0) last_test = t;
    if (t - last_test < 60.0) return;
    last_test = t;
    TestAllFs();
}
