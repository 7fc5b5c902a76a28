// gamma_server: scratch ids, the files of arriving sets, their hand-over.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/qxutil.h"
#include "base/rpcsettings.h"
#include "base/termsignal.h"
#include "clients/nueclient.h"
#include "gamma.h"
#include "proto/alpha.h"
#include "proto/logclient.h"
#include "stdenv/ctlfile.h"
#include "stdenv/envfile.h"
#include "stdenv/srvframe.h"
#include "stdenv/srvlife.h"
#include "stdenv/srvreg.h"

namespace gamma_srv {

RingLog log;
int stop_gamma = 0;

namespace {

constexpr long MSG_CLASS = 14;
constexpr int BLOCK_MAX = 4096;

const SrvProcEntry proc_table[] = {
#include "gamma_proctab.inc"
};
constexpr size_t proc_count = sizeof(proc_table) / sizeof(proc_table[0]);

std::string root;  // the installation's root
std::string spool; // "<root>/gamma/e/"
CLIENT* alpha = nullptr;

// The clock of gamma's own waits: QX_GW_TIMESCALE=n (unset: 1) makes them
// n times shorter, so that tests see ten minutes in seconds.  The
// time-outs of its other calls stay real.
double time_scale() {
    static const double scale = [] {
        const char* s = std::getenv("QX_GW_TIMESCALE");
        long v = s != nullptr ? std::strtol(s, nullptr, 10) : 1;
        return v > 1 ? static_cast<double>(v) : 1.0;
    }();
    return scale;
}

// Seconds of gamma's clock as real seconds.
double scaled(double seconds) {
    return seconds / time_scale();
}

// Ids this server issued whose sets are not finished, oldest first.
std::deque<std::string> issued;
// The descriptors g_open_file_1 opened and that are still open.
std::map<int, std::string> open_fds;

#define central(severity, ...) writef_log(severity, MSG_CLASS, __VA_ARGS__)

bool trusted(const struct svc_req* request, const char* what) {
    if (request == nullptr || srv_caller_trusted(request)) return true;
    central(3, "%s refused: caller %s is not trusted", what, srv_caller_text(request));
    ringlog_writef(&log, "%s : refused, caller %s not trusted", what, srv_caller_text(request));
    return false;
}

// The name of an fntyp argument, terminated within its 15 characters.
std::string name_of(const char* arg) {
    return std::string(arg, strnlen(arg, 14));
}

bool is_active(const std::string& id) {
    return std::find(issued.begin(), issued.end(), id) != issued.end();
}

// The ids in flight, kept beside the sets: a server that ends (or is ended)
// while senders fill sets leaves partial sets whose senders have gone; the
// next start removes them.  Written whole under a temporary name.
std::string issued_path() {
    return spool + ISSUED_FILE;
}

void save_issued() {
    std::string tmp = issued_path() + ".tmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        ringlog_writef(&log, "error writing %s : %s", tmp.c_str(), std::strerror(errno));
        return;
    }
    std::string text;
    for (const auto& id : issued)
        text += id + "\n";
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(tmp.c_str(), issued_path().c_str()) != 0) {
        ringlog_writef(&log, "error writing %s : %s", issued_path().c_str(), std::strerror(errno));
        unlink(tmp.c_str());
    }
}

void finish(const std::string& id) {
    issued.erase(std::remove(issued.begin(), issued.end(), id), issued.end());
    save_issued();
}

std::string spool_path(const std::string& name) {
    return spool + name;
}

bool is_mark(const std::string& name) {
    size_t n = std::strlen(AGAIN_EXT);
    return name.size() > n && name.compare(name.size() - n, n, AGAIN_EXT) == 0;
}

// The files of set S: the control file first, the others in the reverse
// order of the listing; the mark is no file of the set.  False when the
// directory cannot be read.
bool list_set(const std::string& id, std::vector<std::string>* names) {
    DIR* d = opendir(spool.c_str());
    if (d == nullptr) return false;
    std::vector<std::string> others;
    bool have_kom = false;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (!ctl_file_of_set(n.c_str(), id.c_str()) || is_mark(n)) continue;
        if (n == id + ".kom")
            have_kom = true;
        else
            others.push_back(n.substr(0, 20));
    }
    closedir(d);
    names->clear();
    if (have_kom) names->push_back(id + ".kom");
    names->insert(names->end(), others.rbegin(), others.rend());
    return true;
}

void drop_alpha() {
    if (alpha != nullptr) qx_clnt_destroy(alpha);
    alpha = nullptr;
}

bool connect_alpha() {
    if (alpha != nullptr) return true;
    alpha = qx_clnt_create(localhost(), ALPHA_PROG_BASE, ALPHA_VERSION);
    if (alpha != nullptr) ringlog_write(&log, "connected to alpha server");
    return alpha != nullptr;
}

// a_gamma_1 with the set's names: 1 taken, 0 refused, 2 no alpha.
int hand_to_alpha(const std::vector<std::string>& names, std::string* text) {
    if (!connect_alpha()) {
        *text += "no connection to alpha server";
        return 2;
    }
    long ms = std::max(1L, std::lround(scaled(180000)));
    timeval wait{ms / 1000, (ms % 1000) * 1000};
    clnt_control(alpha, CLSET_TIMEOUT, reinterpret_cast<char*>(&wait));
    std::vector<a_g_dok_ll> nodes(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        std::memset(&nodes[i], 0, sizeof nodes[i]);
        my_strncpy(nodes[i].ctlfile, names[i].c_str(), 20);
        nodes[i].next = i + 1 < names.size() ? &nodes[i + 1] : nullptr;
    }
    bool_t* answer = a_gamma_1(nodes.data(), alpha);
    if (answer == nullptr) {
        *text += "connection to alpha disturbed";
        drop_alpha();
        return 2;
    }
    if (*answer) return 1;
    *text += "error in a_gamma";
    return 0;
}

void mark_again(const std::string& id) {
    int fd =
        open(spool_path(id + AGAIN_EXT).c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
    central(3, "$g_set_not_taken: : %s", id.c_str());
}

// Moves the set into FAXROOT/target/subdir, the control file last.
int move_set(const std::string& id, const std::vector<std::string>& names, const char* target,
             const std::string& subdir, bool strip_id) {
    int result = 1;
    auto move = [&](const std::string& from, const std::string& to_name) {
        std::string src = spool_path(from);
        std::string dst = root + "/" + target + "/" + subdir + "/" + to_name;
        unlink(dst.c_str());
        if (rename(src.c_str(), dst.c_str()) != 0) {
            int e = errno;
            ringlog_writef(&log, "Move_File(%s,%s) : errno = %d, msg text = '%s'", src.c_str(),
                           dst.c_str(), e, std::strerror(e));
            result = 0;
        }
    };
    for (size_t i = 1; i < names.size(); ++i)
        move(names[i], strip_id ? names[i].substr(id.size()) : names[i]);
    if (!names.empty()) move(names[0], strip_id ? std::string(".mok") : id + ".mok");
    return result;
}

// A set that can never be handed on (its control file unreadable, its kind
// or line directory not one this system knows): the control file is renamed
// ".kox", so that the set is kept for the administrator but is no set any
// more, and the central log says so.
void park_set(const std::string& id, const std::string& why) {
    std::string kom = spool_path(id + ".kom"), kox = spool_path(id + ".kox");
    if (rename(kom.c_str(), kox.c_str()) != 0) {
        ringlog_writef(&log, "park (%s) : errno = %d", id.c_str(), errno);
        return;
    }
    ringlog_writef(&log, "set (%s) parked as %s.kox : %s", id.c_str(), id.c_str(), why.c_str());
    central(3, "gamma: set %s cannot be handed on (%s), parked as %s.kox", id.c_str(), why.c_str(),
            id.c_str());
}

int process_set(const std::string& id, std::string* text, bool offered_again) {
    std::FILE* f = std::fopen(spool_path(id + ".kom").c_str(), "r");
    if (f == nullptr) {
        *text += ".kom file not found";
        return 0;
    }
    CtlReader reader(f);
    CtlHead head;
    bool ok = ctl_read_head(&reader, &head, 80);
    std::fclose(f);
    if (!ok) {
        *text += "error reading .kom file";
        park_set(id, "error reading .kom file");
        return 0;
    }
    std::vector<std::string> names;
    if (!list_set(id, &names)) {
        *text += "error opening `.'";
        return 0;
    }
    int result = 0;
    bool moved = false;
    if (head.kind == "alpha") {
        result = hand_to_alpha(names, text);
    } else if (head.kind == "pi") {
        result = move_set(id, names, "pi", "./e", false);
        moved = true;
    } else if ((head.kind == "driver" || head.kind == "plus") && ctl_valid_subdir(head.subdir)) {
        result = move_set(id, names, "theta", head.subdir, head.kind == "driver");
        moved = true;
    } else {
        *text += "error in line 2 :" + head.kind.substr(0, 30);
        park_set(id, "error in line 2 :" + head.kind.substr(0, 30));
    }
    // Refused by alpha, or a move that failed (a full disk, a directory
    // missing for now): the set stays marked and is offered again.
    if (result == 0 && (moved || head.kind == "alpha") && !offered_again) mark_again(id);
    if (result != 0) {
        char count[32];
        std::snprintf(count, sizeof count, "%hu files, ok",
                      static_cast<unsigned short>(names.size()));
        *text += count;
    } else {
        *text += "not ok";
    }
    return result;
}

} // namespace

size_t active_ids() {
    return issued.size();
}

size_t open_files() {
    return open_fds.size();
}

void issue_id(const std::string& id) {
    if (is_active(id)) return;
    if (issued.size() >= MAX_ACTIVE_IDS) issued.pop_front();
    issued.push_back(id);
    save_issued();
}

int purge_unfinished() {
    std::FILE* f = std::fopen(issued_path().c_str(), "r");
    if (f == nullptr) return 0;
    std::vector<std::string> ids;
    char line[64];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        std::string id(line, strcspn(line, "\n"));
        if (ctl_valid_id(id.c_str())) ids.push_back(id);
    }
    std::fclose(f);
    std::vector<std::string> names;
    if (DIR* d = opendir(spool.c_str())) {
        while (dirent* e = readdir(d))
            names.push_back(e->d_name);
        closedir(d);
    }
    int removed = 0;
    for (const auto& id : ids) {
        unsigned short count = 0;
        for (const auto& n : names)
            if (ctl_file_of_set(n.c_str(), id.c_str()) && unlink(spool_path(n).c_str()) == 0)
                ++count;
        ringlog_writef(&log, "unfinished set (%s) : %hu files deleted", id.c_str(), count);
        removed += count;
    }
    issued.clear();
    save_issued();
    return removed;
}

void reset_state() {
    for (auto& [fd, id] : open_fds)
        close(fd);
    open_fds.clear();
    issued.clear();
    drop_alpha();
}

int offer_again() {
    DIR* d = opendir(spool.c_str());
    if (d == nullptr) return 0;
    std::vector<std::string> marked;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        std::string id = n.substr(0, n.find('.'));
        if (is_mark(n) && n == id + AGAIN_EXT && ctl_valid_id(id.c_str())) marked.push_back(id);
    }
    closedir(d);
    int taken = 0;
    for (const auto& id : marked) {
        std::vector<std::string> names;
        if (!list_set(id, &names)) break;
        if (names.empty() || names[0] != id + ".kom") {
            unlink(spool_path(id + AGAIN_EXT).c_str()); // nothing left to offer
            continue;
        }
        std::string text;
        int r = process_set(id, &text, true);
        ringlog_writef(&log, "offer again (%s) : %s", id.c_str(), r == 1 ? "ok" : text.c_str());
        if (r == 1) {
            unlink(spool_path(id + AGAIN_EXT).c_str());
            ++taken;
        } else {
            central(3, "$g_set_not_taken: : %s (%s)", id.c_str(), text.c_str());
        }
    }
    return taken;
}

namespace procs {

void* g_stop_1_svc(void*, struct svc_req* request) {
    static char result;
    if (!trusted(request, "g_stop")) return &result;
    ringlog_write(&log, "g_stop");
    stop_gamma = 1;
    return &result;
}

g_log_tail_o* g_log_tail_1_svc(int* position, struct svc_req*) {
    static g_log_tail_o result;
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_g_log_tail_o), reinterpret_cast<char*>(&result));
    std::memset(&result, 0, sizeof(result));
    long first = 0;
    if (!ringlog_range(&log, *position, &first)) {
        result.first = static_cast<int>(log.counter - 1);
        result.next = static_cast<int>(log.counter);
        return &result;
    }
    text_ll** tail = &result.lines;
    for (long i = first; i < log.counter; ++i) {
        auto* node = static_cast<text_ll*>(std::calloc(1, sizeof(text_ll)));
        my_strncpy(node->text, ringlog_line(&log, i), 100);
        *tail = node;
        tail = &node->next;
    }
    result.first = static_cast<int>(first);
    result.next = static_cast<int>(log.counter);
    return &result;
}

char* g_get_scratch_id_1_svc(void*, struct svc_req* request) {
    static fntyp result;
    std::memset(result, 0, sizeof result);
    if (!trusted(request, "g_get_scratch_id")) return result;
    long nr = 0;
    if (n_get_nr_lib(nullptr, &nr) != 0 && n_get_nr_lib(nullptr, &nr) != 0) nr = 0;
    if (nr <= 0) {
        ringlog_write(&log, "g_get_scratch_id : not ok");
        return result;
    }
    std::snprintf(result, sizeof result, "%x", static_cast<unsigned>(nr));
    issue_id(result);
    ringlog_writef(&log, "g_get_scratch_id : %s", result);
    return result;
}

int* g_open_file_1_svc(char* arg, struct svc_req* request) {
    static int result;
    result = -1;
    std::string name = name_of(arg);
    if (!trusted(request, "g_open_file")) return &result;
    std::string id = name.substr(0, name.find('.'));
    // Only a file of a set this server issued, never its mark, created
    // afresh: no existing file is extended and no link followed.
    if (is_active(id) && ctl_valid_set_name(name.c_str(), id.c_str()) && !is_mark(name) &&
        open_fds.size() < MAX_OPEN_FILES) {
        int fd = open(spool_path(name).c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            open_fds[fd] = id;
            result = fd;
        }
    }
    if (log.on) ringlog_writef(&log, "g_open_file_1 (%s) : %d", name.c_str(), result);
    return &result;
}

bool_t* g_write_block_1_svc(g_write_block_i* in, struct svc_req* request) {
    static bool_t result;
    result = FALSE;
    if (!trusted(request, "g_write_block")) return &result;
    if (open_fds.count(in->fd) == 0 || in->data.data_len > BLOCK_MAX) return &result;
    size_t done = 0, want = in->data.data_len;
    while (done < want) {
        ssize_t n = write(in->fd, in->data.data_val + done, want - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    result = done == want;
    return &result;
}

void* g_close_file_1_svc(int* fd, struct svc_req* request) {
    static char result;
    if (!trusted(request, "g_close_file")) return &result;
    ringlog_writef(&log, "g_close_file (%d)", *fd);
    auto it = open_fds.find(*fd);
    if (it != open_fds.end()) {
        close(it->first);
        open_fds.erase(it);
    }
    return &result;
}

void* g_purge_scratch_files_1_svc(char* arg, struct svc_req* request) {
    static char result;
    std::string id = name_of(arg);
    if (!trusted(request, "g_purge_scratch_files")) return &result;
    if (!is_active(id)) {
        ringlog_writef(&log, "g_purge_scratch_files (%s) : not ok", id.c_str());
        return &result;
    }
    // Files still open for the set are closed first.
    for (auto it = open_fds.begin(); it != open_fds.end();) {
        if (it->second == id) {
            close(it->first);
            it = open_fds.erase(it);
        } else {
            ++it;
        }
    }
    DIR* d = opendir(spool.c_str());
    if (d == nullptr) {
        ringlog_writef(&log, "g_purge_scratch_files (%s) : error opening `.'", id.c_str());
        return &result;
    }
    unsigned short count = 0;
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        if (ctl_file_of_set(e->d_name, id.c_str())) names.push_back(e->d_name);
    closedir(d);
    for (const auto& n : names)
        if (unlink(spool_path(n).c_str()) == 0) ++count;
    finish(id);
    ringlog_writef(&log, "g_purge_scratch_files (%s) : %hu files deleted", id.c_str(), count);
    return &result;
}

short* g_proc_mok_1_svc(char* arg, struct svc_req* request) {
    static short result;
    result = 0;
    std::string id = name_of(arg);
    if (!trusted(request, "g_proc_mok")) return &result;
    std::string text = "g_proc_mok (" + id + ") : ";
    if (!is_active(id)) {
        text += "not ok";
    } else {
        // Files still open belong to a set that has not fully arrived.
        bool open_left = false;
        for (auto& [fd, owner] : open_fds)
            open_left = open_left || owner == id;
        if (open_left) {
            text += "not ok";
        } else {
            result = static_cast<short>(process_set(id, &text, false));
            if (result != 2) finish(id); // after 2 the sender purges it
        }
    }
    ringlog_write(&log, text.c_str());
    return &result;
}

short* g_log_put_1_svc(bool_t* on, struct svc_req* request) {
    static short result;
    result = 0;
    if (!trusted(request, "g_log_put")) return &result;
    ringlog_switch(&log, *on ? 1 : 0);
    return &result;
}

} // namespace procs

namespace {

SrvServe serve_of(unsigned long number) {
#define S(f) reinterpret_cast<SrvServe>(procs::f)
    switch (number) {
    case 1:
        return S(g_stop_1_svc);
    case 2:
        return S(g_log_tail_1_svc);
    case 3:
        return S(g_get_scratch_id_1_svc);
    case 4:
        return S(g_open_file_1_svc);
    case 5:
        return S(g_write_block_1_svc);
    case 6:
        return S(g_close_file_1_svc);
    case 7:
        return S(g_purge_scratch_files_1_svc);
    case 8:
        return S(g_proc_mok_1_svc);
    case 9:
        return S(g_log_put_1_svc);
    default:
        return nullptr;
    }
#undef S
}

// Waits for requests at most 30 s at a time; the marked sets are offered
// again every ten minutes (both on gamma's clock).  The round ends at once
// when the stop flag is set, whenever the signal comes, and no client can
// hold it.
long next_offer = 0;

long offer_interval() {
    return std::max(1L, std::lround(scaled(AGAIN_INTERVAL)));
}

void offer_tick(int) {
    if (srv_now() < next_offer) return;
    offer_again();
    next_offer = srv_now() + offer_interval();
}

bool serve() {
    next_offer = srv_now() + offer_interval();
    int round_ms = std::max(1, static_cast<int>(std::lround(scaled(30000))));
    return srv_serve_ticking(&stop_gamma, "gamma", round_ms, offer_tick);
}

} // namespace

void init_gamma(const char* faxroot) {
    init_log("gamma", 2);
    stop_gamma = 0;
    root = faxroot;
    spool = root + "/gamma/e/";
    ringlog_open(&log, SRV_KIND_GAMMA);
}

void gamma_program_1(struct svc_req* request, SVCXPRT* transp) {
    srv_dispatch(request, transp, proc_table, proc_count, serve_of);
}

int gamma_main(int argc, char** argv) {
    SetStdEnv(argc, argv);
    if (srv_small_already_running("gamma", GAMMA_PROG_BASE, GAMMA_VERSION)) return 1;
    const char* faxroot = std::getenv("FAXROOT");
    init_gamma(faxroot != nullptr && *faxroot != '\0' ? faxroot : "../..");
    srv_small_register("gamma", GAMMA_PROG_BASE, GAMMA_VERSION, gamma_program_1, &stop_gamma);
    ringlog_write(&log, "registered at lambda");
    purge_unfinished();
    offer_again();
    bool clean = serve();
    reset_state();
    ringlog_close(&log);
    exit_log();
    return clean ? 0 : 1;
}

} // namespace gamma_srv
