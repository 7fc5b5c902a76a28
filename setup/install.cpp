// The installation sequence: checks of the root, the copy of the medium,
// etc/config, the lambda service, the servers' first records and the hand
// over to lambda; and the removal.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <map>
#include <vector>

#include "base/qxutil.h"
#include "base/rpcsettings.h"
#include "proto/alpha.h"
#include "proto/lambda.h"
#include "proto/omega.h"
#include "setup.h"
#include "setupkit/setupkit.h"
#include "stopsystem.h"
#include "stdenv/envfile.h"

using setupkit::Console;
using setupkit::INSTGetAplStr;

namespace setup {

namespace {

struct Country {
    const char* key;
    const char* code;
    int language;
    const char* tariffs;
};
const Country countries[] = {
    {"germany", "49", 0, "lcr_49"},
    {"switzerland", "41", 0, "lcr_41"},
    {"austria", "43", 0, "lcr_43"},
    {"great_britain", "44", 1, "lcr_defa"},
    {"denmark", "45", 1, "lcr_defa"},
    {"sweden", "46", 1, "lcr_defa"},
    {"norway", "47", 1, "lcr_defa"},
    {"finland", "358", 1, "lcr_defa"},
    {"luxembourg", "352", 1, "lcr_defa"},
    {"italy", "39", 1, "lcr_defa"},
    {"greece", "30", 1, "lcr_defa"},
    {"turkey", "90", 1, "lcr_defa"},
    {"portugal", "351", 1, "lcr_defa"},
    {"usa", "1", 1, "lcr_defa"},
    {"japan", "81", 1, "lcr_defa"},
    {"china", "86", 1, "lcr_defa"},
    {"france", "33", 2, "lcr_defa"},
    {"spain", "34", 1, "lcr_defa"},
    {"czechia", "420", 1, "lcr_defa"},
    {"slovakia", "421", 1, "lcr_defa"},
    {"hungary", "36", 1, "lcr_defa"},
    {"poland", "48", 1, "lcr_defa"},
    {"slovenia", "386", 1, "lcr_defa"},
    {"belgium", "32", 2, "lcr_defa"},
    {"netherlands", "31", 1, "lcr_defa"},
    {"ireland", "353", 1, "lcr_defa"},
    {"dominican_republic", "809", 1, "lcr_defa"},
};
constexpr int COUNTRIES = sizeof countries / sizeof countries[0];
static_assert(COUNTRIES == kCountryCount);
const char* const languages[] = {"german", "english", "french"};
const char* const territories[] = {"germany", "us", "france"};
const char* const codesets[] = {"8859", "8859red", "roman8", "ascii", "pc8"};
const char* const site_keys[] = {"LKZ",     "LKZIDX",  "COUNTRY", "QXLANG", "TERRITORY",
                                 "CHARSET", "COMPANY", "ADMIN",   "ATELNR", "AFAXNR"};
// Settings an administrator gives setup in its environment: written into
// etc/config when set (QX_SETUPNAME as LOCALHOSTNAME), and holding over
// the old file's values.  QX_TRUSTED_HOSTS lets the omega host's servers
// take the other hosts' (and, under its name, its own tools') writes from
// the first start on.
const char* const kGivenSettings[] = {"QUORIXRPCPORT", "QUORIXRPCOFFSET", "QX_SETUPNAME",
                                      "QX_TRUSTED_HOSTS"};
constexpr const char* SEARCHPATH =
    "?/locale/%l/%t/%c/%N;?/locale/%l/%t/%N;?/locale/%l/%N;?/locale/%N";
const char* const data_dirs[] = {"pi/e",     "gamma/s",  "gamma/e",
                                 "alpha/db", "alpha/s",  "alpha/p",
                                 "alpha/e",  "omega/db", "gateway/sapconnect/log",
                                 "logging",  "config",   "driver/linekernel/install",
                                 "patches"};
// The servers' working directories, with their stores, spools, tables and
// logs, and the common log directory: the installation's account alone
// enters them, and the administrators' group when etc/config names one.
const char* const private_dirs[] = {
    "alpha", "omega", "lambda", "nue",     "sigma",
    "theta", "gamma", "pi",     "logging", "gateway/sapconnect/log"};

int find_country(const std::string& key) {
    for (int i = 0; i < COUNTRIES; ++i)
        if (key == countries[i].key) return i;
    return -1;
}

template <size_t N> int find_in(const char* const (&list)[N], const std::string& word) {
    for (size_t i = 0; i < N; ++i)
        if (word == list[i]) return static_cast<int>(i);
    return -1;
}

bool exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

std::string read_first_line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Where the host's records of installations live; a setting so that the
// tests keep to a tree of their own.  An installation keeps the directory
// it was made with (etc/uninstall.dat), and its update and removal use it.
std::string installation_etc;
std::string sysconf() {
    if (!installation_etc.empty()) return installation_etc;
    const char* e = std::getenv("QX_SETUP_ETC");
    return e != nullptr && *e != '\0' ? e : "/etc";
}
// Takes the directory the uninstall data names, or notes the one in use.
void keep_host_etc(setupkit::Uninstall* u) {
    if (!u->host_etc.empty())
        installation_etc = u->host_etc;
    else
        u->host_etc = sysconf();
}
std::string record_path(const std::string& root) {
    return sysconf() + "/zar-azazar/" + setupkit::EscapePath(root) + ".ini";
}
std::string profile_path(const std::string& root) {
    return sysconf() + "/profile.d/zar-azazar-" + setupkit::EscapePath(root) + ".sh";
}
std::string unit_name(const std::string& root) {
    return "zar-azazar@" + setupkit::EscapePath(root) + ".service";
}
std::string unit_path(const std::string& root) {
    return sysconf() + "/systemd/system/" + unit_name(root);
}
bool systemd_runs() {
    // systemd as PID 1 keeps this directory.
    struct stat st;
    return stat("/run/systemd/system", &st) == 0 && S_ISDIR(st.st_mode);
}

// The installation's unit goes to the service manager only when its
// records are the host's: with records of its own (QX_SETUP_ETC) setup
// starts and stops lambda itself, on every host alike.
bool unit_managed() {
    return systemd_runs() && sysconf() == "/etc";
}

// A word of a unit file's command line, quoted.
std::string unit_quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '$') out += '$';
        out += c;
    }
    return out + "\"";
}

std::string sh_quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// A word for the shell: as it stands when it holds only characters the
// shell takes as they are (blanks too when they may split it), else quoted.
std::string shell_word(const std::string& text, bool blanks_split = false) {
    bool plain = !text.empty();
    for (unsigned char c : text)
        if (!(std::isalnum(c) || std::strchr("/._-+,=@", c) != nullptr ||
              (blanks_split && c == ' ')))
            plain = false;
    return plain ? text : sh_quote(text);
}

// Makes the directory with its parents; false with the path printed.
bool make_path(const std::string& path) {
    std::string part;
    std::stringstream in(path);
    std::string built;
    for (std::string p; std::getline(in, p, '/');) {
        if (p.empty()) continue;
        built += "/" + p;
        if (mkdir(built.c_str(), 0755) != 0 && errno != EEXIST) {
            Console("%s: %s\n", built.c_str(), std::strerror(errno));
            return false;
        }
    }
    return true;
}

// Removes a tree below a path (no symbolic link is followed).
void remove_tree(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                if (n != "." && n != "..") remove_tree(path + "/" + n);
            }
            closedir(d);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

// Takes every other account out of the directory and the directories below
// it; with the administrators' group, the group gets in to read and, through
// set-group-id, owns what the servers make there.  The owner's bits stay, so
// that an update keeps a mode an administrator narrowed; false with the path
// printed.
bool close_tree(const std::string& path, const struct group* admins) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return true;
    mode_t mode = (st.st_mode & 0700) | (admins != nullptr ? S_ISGID | 0050 : 0);
    if ((admins != nullptr && st.st_gid != admins->gr_gid &&
         chown(path.c_str(), static_cast<uid_t>(-1), admins->gr_gid) != 0) ||
        ((st.st_mode & 07777) != mode && chmod(path.c_str(), mode) != 0)) {
        Console("%s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    DIR* d = opendir(path.c_str());
    if (d == nullptr) return true;
    bool ok = true;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) continue;
        if (n != "." && n != ".." && !close_tree(path + "/" + n, admins)) ok = false;
    }
    closedir(d);
    return ok;
}

bool dir_empty(const std::string& path) {
    DIR* d = opendir(path.c_str());
    if (d == nullptr) return true;
    bool empty = true;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") empty = false;
    }
    closedir(d);
    return empty;
}

// Whether the root holds an installation of this system.
bool holds_installation(const std::string& root) {
    if (exists(root + "/etc/uninstall.dat")) return true;
    std::ifstream in(root + "/etc/config");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("FAXROOT=", 0) == 0) return exists(root + "/lambda");
    return false;
}

// Whether the root can take an installation from the medium, whose
// longest path below the root has `longest` characters: nullptr when it
// can (the directory then exists; made says whether this call made it),
// else the text key of the refusal with its reason in detail.  A refused
// root that this call made is removed again.
const char* probe_root(const std::string& given, const std::string& medium, size_t longest,
                       std::string* root_out, bool* made, std::string* detail) {
    std::string root = setupkit::NormalRoot(given);
    *root_out = root;
    *made = false;
    *detail = setupkit::RootProblem(given, ROOT_PATH_MAX > longest ? ROOT_PATH_MAX - longest : 0);
    if (!detail->empty()) return "invalid_directory";
    std::string source = setupkit::NormalRoot(medium);
    *detail = root;
    if (root == source || (root + "/").rfind(source + "/", 0) == 0) return "dest_is_source";
    if (setupkit::IsSystemDirectory(root)) {
        *detail = root + ": a directory of the system itself";
        return "invalid_directory";
    }
    struct stat st;
    if (stat(root.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            *detail = root + ": not a directory";
            return "invalid_directory";
        }
        if (!dir_empty(root) && !holds_installation(root)) return "directory_not_empty";
    } else {
        if (!make_path(root)) return "invalid_directory";
        *made = true;
    }
    // The tree relies on hard links: the file system must make them.
    std::string l1 = root + "/l1", l2 = root + "/l2";
    int fd = open(l1.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
        *detail = l1 + ": " + std::strerror(errno);
        if (*made) rmdir(root.c_str());
        *made = false;
        return "invalid_directory";
    }
    close(fd);
    bool linked = link(l1.c_str(), l2.c_str()) == 0;
    unlink(l2.c_str());
    unlink(l1.c_str());
    if (!linked) {
        if (*made) rmdir(root.c_str());
        *made = false;
        return "use_ntfs";
    }
    return nullptr;
}

// ---- etc/config, kept line by line -------------------------------------

struct Config {
    std::string path;
    std::vector<std::string> lines; // comments and all
    // false with the reason when the file is there but cannot be read
    bool load(std::string* why = nullptr) {
        lines.clear();
        struct stat st;
        std::string reason;
        if (stat(path.c_str(), &st) != 0) {
            if (errno == ENOENT) return true;
            reason = std::strerror(errno);
        } else if (!S_ISREG(st.st_mode)) {
            reason = "not a file";
        }
        std::ifstream in(path);
        if (reason.empty() && !in) reason = std::strerror(errno);
        for (std::string line; reason.empty() && std::getline(in, line);)
            lines.push_back(line);
        if (why != nullptr) *why = reason;
        return reason.empty();
    }
    const std::string* get(const std::string& key) const {
        for (auto& l : lines)
            if (l.rfind(key + "=", 0) == 0) return &l;
        return nullptr;
    }
    void set(const std::string& key, const std::string& value) {
        for (auto& l : lines)
            if (l.rfind(key + "=", 0) == 0) {
                l = key + "=" + value;
                return;
            }
        lines.push_back(key + "=" + value);
    }
    bool save() const {
        std::string text;
        for (auto& l : lines)
            text += l + "\n";
        if (setupkit::WriteFileAtomic(path, text, 0644)) return true;
        Console("%s: %s: %s\n", INSTGetAplStr("can_not_write_config"), path.c_str(),
                std::strerror(errno));
        return false;
    }
};

// ---- the running system ------------------------------------------------

// The settings by which an installation's programs find its servers, as
// its etc/config holds them ("" when a key is not set there).
struct RpcSettings {
    std::string port, offset;
    long offset_value() const { return std::atol(offset.c_str()); }
    long port_base() const { return port.empty() ? -1 : std::atol(port.c_str()); }
};
RpcSettings settings_in(const std::string& root) {
    Config c{root + "/etc/config", {}};
    c.load();
    RpcSettings s;
    auto value = [&](const char* key) {
        const std::string* line = c.get(key);
        return line == nullptr ? std::string() : line->substr(std::strlen(key) + 1);
    };
    s.port = value("QUORIXRPCPORT");
    s.offset = value("QUORIXRPCOFFSET");
    return s;
}

// The lambda that an installation's own settings lead to on this host.
CLIENT* lambda_by(const RpcSettings& s) {
    return qx_clnt_create_for("localhost", LAMBDA_PROG_BASE, 1, "tcp", s.offset_value(),
                              s.port_base());
}

// The ports of a TCP connection's two ends as /proc/net/tcp shows them.
bool ends_of(int fd, int* mine, int* peer) {
    sockaddr_storage a{}, b{};
    socklen_t la = sizeof a, lb = sizeof b;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &la) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&b), &lb) != 0)
        return false;
    auto port = [](const sockaddr_storage& s) {
        return s.ss_family == AF_INET6 ? ntohs(reinterpret_cast<const sockaddr_in6&>(s).sin6_port)
                                       : ntohs(reinterpret_cast<const sockaddr_in&>(s).sin_port);
    };
    *mine = port(a);
    *peer = port(b);
    return true;
}

// The programs of the processes on this host that hold the other end of
// the handle's connection: the server that answers it.  Empty when they
// cannot be seen.
std::vector<std::string> serving_programs(CLIENT* c, int* port) {
    std::vector<std::string> out;
    int fd = -1, mine = 0;
    *port = 0;
    if (!clnt_control(c, CLGET_FD, reinterpret_cast<char*>(&fd)) || !ends_of(fd, &mine, port))
        return out;
    // A connection the server has not accepted yet belongs to nobody: one
    // answered call, and it is the server's.
    timeval brief{5, 0};
    if (clnt_call(c, NULLPROC, reinterpret_cast<xdrproc_t>(xdr_void), nullptr,
                  reinterpret_cast<xdrproc_t>(xdr_void), nullptr, brief) != RPC_SUCCESS)
        return out;
    // The socket whose local end is the server's port and whose remote end
    // is ours.
    std::string inode;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (inode.empty() && std::getline(in, line)) {
            std::stringstream f(line);
            std::string sl, local, remote, st, queues, timer, retr, uid, timeout, node;
            f >> sl >> local >> remote >> st >> queues >> timer >> retr >> uid >> timeout >> node;
            auto port_of = [](const std::string& a) {
                size_t colon = a.rfind(':');
                return colon == std::string::npos ? -1
                                                  : static_cast<int>(std::strtol(
                                                        a.c_str() + colon + 1, nullptr, 16));
            };
            if (port_of(local) == *port && port_of(remote) == mine && node != "0") inode = node;
        }
    }
    if (inode.empty()) return out;
    std::string wanted = "socket:[" + inode + "]";
    DIR* d = opendir("/proc");
    if (d == nullptr) return out;
    while (dirent* e = readdir(d)) {
        if (std::atoi(e->d_name) <= 0) continue;
        std::string base = std::string("/proc/") + e->d_name;
        DIR* fds = opendir((base + "/fd").c_str());
        if (fds == nullptr) continue;
        bool holds = false;
        while (dirent* f = readdir(fds)) {
            char target[64];
            ssize_t n = readlink((base + "/fd/" + f->d_name).c_str(), target, sizeof target - 1);
            if (n > 0 && std::string(target, static_cast<size_t>(n)) == wanted) holds = true;
        }
        closedir(fds);
        char exe[4096];
        ssize_t n = holds ? readlink((base + "/exe").c_str(), exe, sizeof exe - 1) : -1;
        if (n > 0) {
            std::string program(exe, static_cast<size_t>(n));
            // A program replaced while it runs.
            const std::string deleted = " (deleted)";
            if (program.size() > deleted.size() &&
                program.compare(program.size() - deleted.size(), deleted.size(), deleted) == 0)
                program.erase(program.size() - deleted.size());
            out.push_back(program);
        }
    }
    closedir(d);
    return out;
}

// The roots of the other installations this host keeps records of.
std::vector<std::string> recorded_roots(const std::string& except) {
    std::vector<std::string> roots;
    std::string dir = sysconf() + "/zar-azazar";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return roots;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() <= 4 || n.compare(n.size() - 4, 4, ".ini") != 0) continue;
        setupkit::Ini ini;
        if (!setupkit::ReadIni(dir + "/" + n, &ini)) continue;
        std::string r = setupkit::NormalRoot(ini["Quorix Server"]["Path"]);
        if (!ini["Quorix Server"]["Path"].empty() && r != except && holds_installation(r))
            roots.push_back(r);
    }
    closedir(d);
    std::sort(roots.begin(), roots.end());
    return roots;
}

// What of the settings another installation of the host uses already
// ("" when nothing): its program-number offset (the servers of both would
// register the same program numbers with the one port mapper), or a port
// of its block of seven.
std::string settings_clash(const RpcSettings& mine, const std::string& root) {
    constexpr long kBlock = 7; // alpha 0 to sigma 6
    for (const std::string& other : recorded_roots(root)) {
        RpcSettings s = settings_in(other);
        if (s.offset_value() == mine.offset_value())
            return "QUORIXRPCOFFSET=" + std::to_string(mine.offset_value()) +
                   " is the offset of the installation in " + other;
        long a = mine.port_base(), b = s.port_base();
        if (a >= 0 && b >= 0 && a < b + kBlock && b < a + kBlock)
            return "QUORIXRPCPORT=" + mine.port + " shares ports with QUORIXRPCPORT=" + s.port +
                   " (" + std::to_string(b) + " to " + std::to_string(b + kBlock - 1) +
                   ") of the installation in " + other;
    }
    return "";
}

// Whether the lambda at the handle is the one of the root; else why not.
bool lambda_of_root(CLIENT* l, const std::string& root, std::string* why) {
    int port = 0;
    auto programs = serving_programs(l, &port);
    for (auto& p : programs)
        if (p.rfind(root + "/", 0) == 0) return true;
    *why = "port " + std::to_string(port) + ": " +
           (programs.empty() ? std::string("its program cannot be seen") : programs.front());
    return false;
}

CLIENT* connect(const char* host, long base, int attempts) {
    for (int i = 0; i < attempts; ++i) {
        if (CLIENT* c = qx_clnt_create(host, base, 1)) return c;
        if (i + 1 < attempts) sleep(1);
    }
    return nullptr;
}

// The processes whose program lies below the root.
std::vector<pid_t> processes_below(const std::string& root) {
    std::vector<pid_t> out;
    DIR* d = opendir("/proc");
    if (d == nullptr) return out;
    while (dirent* e = readdir(d)) {
        pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0 || pid == getpid()) continue;
        char exe[4096];
        ssize_t n =
            readlink(("/proc/" + std::string(e->d_name) + "/exe").c_str(), exe, sizeof exe - 1);
        if (n <= 0) continue;
        exe[n] = '\0';
        if (std::strncmp(exe, (root + "/").c_str(), root.size() + 1) == 0) out.push_back(pid);
    }
    closedir(d);
    return out;
}

void end_processes(const std::string& root) {
    for (int round = 0; round < 20; ++round) {
        auto pids = processes_below(root);
        if (pids.empty()) return;
        for (pid_t p : pids)
            kill(p, round < 10 ? SIGTERM : SIGKILL);
        usleep(500000);
    }
}

// The port mapper: started when it does not answer, never stopped.
bool ensure_portmap() {
    std::string out;
    if (setupkit::RunCapture({"/usr/sbin/rpcinfo", "-p", "127.0.0.1"}, &out) == 0) return true;
    if (systemd_runs())
        setupkit::RunTool({"/bin/systemctl", "start", "rpcbind.service"});
    else
        setupkit::RunTool({"/usr/sbin/rpcbind", "-w"});
    for (int i = 0; i < 10; ++i) {
        if (setupkit::RunCapture({"/usr/sbin/rpcinfo", "-p", "127.0.0.1"}, &out) == 0) return true;
        sleep(1);
    }
    Console("%s\n", INSTGetAplStr("can_not_install_portmapservice"));
    return false;
}

// ---- one installation --------------------------------------------------

struct Run {
    Answers a;
    LateDialogs late;
    std::string root, medium, product, version;
    std::string site[10];
    std::string logoid, logostring, journalblk, dest0;
    bool new_root = false;
    CLIENT* lambda = nullptr;
    CLIENT* omega = nullptr;
    CLIENT* alpha = nullptr;
    std::vector<setupkit::CopyItem> items;
    setupkit::Uninstall un;

    Run(const Answers& answers, const LateDialogs& dialogs) : a(answers), late(dialogs) {}
    ~Run() {
        if (alpha) qx_clnt_destroy(alpha);
        if (omega) qx_clnt_destroy(omega);
        if (lambda) qx_clnt_destroy(lambda);
    }
    std::string at(const std::string& rel) const { return root + "/" + rel; }
    bool fail(const char* key, const std::string& detail = "") {
        if (detail.empty())
            Console("%s\n", INSTGetAplStr(key));
        else
            Console("%s: %s\n", INSTGetAplStr(key), detail.c_str());
        return false;
    }
    bool is_omega() const {
        const char* o = std::getenv("OMEGAHOST");
        return o != nullptr && std::strcmp(o, localhostname()) == 0;
    }

    // The root: a directory this system may be installed in.
    bool check_root() {
        size_t longest = 0;
        for (auto& item : items)
            longest = std::max(longest, item.dest.size() + 1);
        std::string detail;
        const char* key = probe_root(a.root, medium, longest, &root, &new_root, &detail);
        return key == nullptr || fail(key, detail);
    }

    bool first_config() {
        Config c{at("etc/config"), {}};
        c.load();
        if (const char* n = std::getenv("QX_SETUPNAME")) c.set("LOCALHOSTNAME", n);
        for (const char* k : kGivenSettings)
            if (const char* v = std::getenv(k); v != nullptr && std::strcmp(k, "QX_SETUPNAME") != 0)
                c.set(k, v);
        c.set("FAXROOT", root);
        c.set("OMEGAHOST", std::getenv("OMEGAHOST"));
        c.set("LANGUAGE_SEARCHPATH", SEARCHPATH);
        // Callers on this host are trusted by account: root, the owner of
        // FAXROOT and the members of this group (none while empty).
        if (c.get("QX_ADMIN_GROUP") == nullptr) c.set("QX_ADMIN_GROUP", "");
        if (!c.save()) return false;
        setupkit::Uninstall u;
        return true;
    }

    bool final_config() {
        Config c{at("etc/config"), {}};
        c.load();
        c.set("FAXROOT", root);
        c.set("OMEGAHOST", std::getenv("OMEGAHOST"));
        c.set("LANGUAGE_SEARCHPATH", SEARCHPATH);
        c.set("LANGUAGE_IDENTIFIER", site[3] + "_" + site[4] + "." + site[5]);
        if (!(a.kind & KIND_UPDATE) || c.get("FUNCTION_KEYS") == nullptr)
            c.set("FUNCTION_KEYS", "DISPLAY_ALL");
        return c.save();
    }

    void remove_old_config() {
        unlink(at("etc/config").c_str());
        for (const char* d : {"omega/db", "alpha/db", "alpha/s", "alpha/e", "alpha/p"}) {
            if (DIR* dir = opendir(at(d).c_str())) {
                while (dirent* e = readdir(dir)) {
                    std::string p = at(d) + "/" + e->d_name;
                    struct stat st;
                    if (lstat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) unlink(p.c_str());
                }
                closedir(dir);
            }
        }
        unlink(at("nue/nue.dat").c_str());
    }

    bool make_directories() {
        for (const char* d : data_dirs) {
            std::string p = at(d);
            size_t before = un.dirs.size();
            (void)before;
            if (exists(p)) continue;
            if (!make_path(p)) return false;
            un.AddDir(d);
        }
        return true;
    }

    // The data directories closed, on every run (an update closes those of
    // an older installation too), for the group etc/config names.
    bool private_modes() {
        Config c{at("etc/config"), {}};
        c.load();
        const std::string* line = c.get("QX_ADMIN_GROUP");
        std::string name = line != nullptr ? line->substr(line->find('=') + 1) : "";
        // A group this host does not know is none, as the servers take it.
        const struct group* admins = name.empty() ? nullptr : getgrnam(name.c_str());
        bool ok = true;
        for (const char* d : private_dirs)
            if (!close_tree(at(d), admins)) ok = false;
        return ok;
    }

    bool write_unit() {
        // The service manager takes no blanks, quotes or shell characters
        // in the name of the program it starts, but does in its arguments.
        std::string text = "[Unit]\n";
        text += "Description=ZAR Azazar message server in " + root + "\n";
        text += "Requires=rpcbind.service\n";
        text += "After=rpcbind.service network.target\n\n";
        text += "[Service]\n";
        text += "Type=simple\n";
        text += "ExecStart=/usr/bin/env " + unit_quote(root + "/lambda/lambda") + " -debug\n";
        text += "KillSignal=SIGTERM\n";
        text += "TimeoutStopSec=90\n";
        text += "Restart=on-failure\n\n";
        text += "[Install]\n";
        text += "WantedBy=multi-user.target\n";
        std::string p = unit_path(root);
        if (!make_path(sysconf() + "/systemd/system") || !setupkit::WriteFileAtomic(p, text, 0644))
            return fail("can_not_install_faxservice", p + ": " + std::strerror(errno));
        return true;
    }

    // lambda through the service manager, or started here without one.
    bool start_lambda() {
        if (unit_managed()) {
            setupkit::RunTool({"/bin/systemctl", "daemon-reload"});
            if (setupkit::RunTool({"/bin/systemctl", "enable", "--now", unit_name(root)}) != 0)
                return fail("can_not_install_faxservice", unit_name(root));
            return true;
        }
        Console("%s\n", INSTGetAplStr("no_service_manager"));
        pid_t pid = fork();
        if (pid < 0) return fail("can_not_install_faxservice", std::strerror(errno));
        if (pid == 0) {
            setsid();
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            for (int fd = 3; fd < 1024; ++fd)
                close(fd);
            // A second child, so that lambda is nobody's child here.
            if (fork() != 0) _exit(0);
            std::string program = at("lambda/lambda");
            execl(program.c_str(), program.c_str(), "-debug", static_cast<char*>(nullptr));
            _exit(127);
        }
        waitpid(pid, nullptr, 0);
        return true;
    }

    bool get_conf(const char* name, std::string* value) {
        str10 key;
        std::snprintf(key, sizeof key, "%s", name);
        char* v = o_get_config_1(key, omega);
        if (v == nullptr) {
            Console("%s\n", clnt_sperror(omega, "o_get_config_1"));
            return false;
        }
        *value = std::string(v).substr(0, 79);
        return true;
    }
    bool put_conf(const char* name, const std::string& value) {
        o_config c{};
        std::snprintf(c.name, sizeof c.name, "%s", name);
        std::snprintf(c.value, sizeof c.value, "%s", value.c_str());
        bool_t* ok = o_put_config_1(&c, omega);
        if (ok == nullptr) {
            Console("%s\n", clnt_sperror(omega, "o_put_config_1"));
            return false;
        }
        return *ok;
    }

    bool run_nue_omega() {
        lambda = connect("localhost", LAMBDA_PROG_BASE, 20);
        if (lambda == nullptr) {
            Console("%s\n", clnt_spcreateerror("can not contact lambda"));
            return false;
        }
        if (access(at("nue/nue.dat").c_str(), W_OK) != 0) {
            std::ofstream(at("nue/nue.dat")) << "0\n";
        }
        for (const char* s : {"nue", "omega"}) {
            LambdaCmdId name;
            std::snprintf(name, sizeof name, "%s", s);
            bool_t* started = l_startserver_1(name, lambda);
            // A server that ended at its start said why as its last line
            // ("bind: port 27005/udp in use").
            if (started != nullptr && !*started) {
                char why[101];
                last_text_line(at(std::string(s) + "/nohup.out").c_str(), why, 100);
                Console("%s: %s\n", s, why[0] != '\0' ? why : "not started");
            }
        }
        // omega of this host through the loopback, which it trusts without
        // having to resolve its own name first.
        omega = connect(is_omega() ? "localhost" : std::getenv("OMEGAHOST"), OMEGA_PROG_BASE, 20);
        if (omega == nullptr) {
            Console("%s\n", clnt_spcreateerror("can not contact omega"));
            return false;
        }
        return true;
    }

    bool get_site() {
        for (int i = 0; i < 10; ++i)
            if (!get_conf(site_keys[i], &site[i])) return false;
        return true;
    }
    bool put_site() {
        for (int i = 0; i < 10; ++i)
            if (!put_conf(site_keys[i], site[i])) return fail("can_not_put_config", site_keys[i]);
        return true;
    }

    bool put_version() {
        if (!is_omega()) return true;
        std::string vfile = at("config/VERSION");
        if (!setupkit::WriteFileAtomic(vfile, version + "\n", 0644))
            return fail("can_not_write_version", vfile + ": " + std::strerror(errno));
        if (FILE* log = std::fopen(at("config/software.log").c_str(), "a")) {
            char when[64];
            time_t now = time(nullptr);
            std::strftime(when, sizeof when, "%d.%m.%Y %H:%M:%S", localtime(&now));
            std::fprintf(log, "%s #%s#%s#\n", when, (a.kind & KIND_UPDATE) ? "update" : "install",
                         version.c_str());
            std::fclose(log);
        } else {
            Console("%s: %s\n", at("config/software.log").c_str(), std::strerror(errno));
        }
        if (!put_conf("VERSION", version)) return fail("can_not_put_config", "VERSION");
        return true;
    }

    // The dialogs' values into the site values.
    void apply_answers() {
        int idx = find_country(a.country);
        const Country& c = countries[idx];
        int lang = a.qxlang.empty() ? c.language : find_in(languages, a.qxlang);
        int cs = a.codeset.empty() ? 0 : find_in(codesets, a.codeset);
        site[0] = c.code;
        site[1] = std::to_string(idx);
        site[2] = c.key;
        site[3] = languages[lang];
        site[4] = territories[lang];
        site[5] = codesets[cs];
        site[6] = a.company.substr(0, 79);
        site[7] = a.admin.substr(0, 79);
        site[8] = a.phone.substr(0, 79);
        site[9] = a.fax.substr(0, 79);
    }

    bool put_mail() {
        setupkit::Ini ini;
        ini["smtp"]["host"] = a.smtp_host.substr(0, 127);
        ini["smtp"]["user"] = a.smtp_user.substr(0, 127);
        ini["mapi"]["profile"] = a.mapi_profile.substr(0, 127);
        ini["mapi"]["user"] = a.mapi_user.substr(0, 127);
        ini["mapi"]["domain"] = a.mapi_domain.substr(0, 127);
        ini["mapi"]["password"] = a.mapi_password.substr(0, 127);
        std::string p = at("etc/mailsend.ini");
        // It holds an account password: the owner alone reads it.
        if (!setupkit::WriteIni(p, ini, 0600))
            return fail("can_not_write_mail_config", p + ": " + std::strerror(errno));
        un.AddFile("etc/mailsend.ini");
        return true;
    }

    int tool(const char* name, std::vector<std::string> args, const std::string& input = "") {
        std::vector<std::string> argv = {at(std::string("etc/") + name)};
        argv.insert(argv.end(), args.begin(), args.end());
        return setupkit::RunTool(argv, input);
    }

    bool rest_install() {
        if (!final_config()) return false;
        if (!get_conf("LOGOID", &logoid) || !get_conf("LOGOSTRING", &logostring) ||
            !get_conf("JOURNALBLK", &journalblk) || !get_conf("DEST0", &dest0))
            return fail("can_not_get_config");
        if (logoid.empty()) {
            logoid = "quorix";
            logostring = "Quorix";
        }
        const char* host = localhostname();
        if (is_omega()) {
            if (journalblk.empty() &&
                (!put_conf("JOURNALBLK", "30") || !put_conf("PHONEBOOKB", "30")))
                return fail("can_not_put_config", "JOURNALBLK");
            o_get_tebu_i gi{};
            std::snprintf(gi.userh, sizeof gi.userh, "%s", host);
            std::snprintf(gi.useru, sizeof gi.useru, "%s", logoid.c_str());
            std::snprintf(gi.tbuchid, sizeof gi.tbuchid, "common");
            o_tebu* book = o_get_tebu_1(&gi, omega);
            if (book == nullptr)
                return fail("can_not_get_tebu", clnt_sperror(omega, "o_get_tebu_1"));
            o_put_tebu_i pi{};
            pi.rec = *book;
            if (!book->tbuchid[0]) {
                pi.rec = o_tebu{};
                std::snprintf(pi.rec.tbuchid, sizeof pi.rec.tbuchid, "common");
                std::snprintf(pi.rec.comment, sizeof pi.rec.comment, "%s",
                              INSTGetAplStr("the_common_phone"));
                std::snprintf(pi.rec.ownerh, sizeof pi.rec.ownerh, "%s", host);
                std::snprintf(pi.rec.owneru, sizeof pi.rec.owneru, "%s", logoid.c_str());
                pi.rec.perms[0] = 0x1F;
                pi.rec.perms[1] = 0x00;
                pi.rec.perms[2] = 0x07;
            }
            std::snprintf(pi.userh, sizeof pi.userh, "%s", host);
            std::snprintf(pi.useru, sizeof pi.useru, "FAXADM");
            bool_t* ok = o_put_tebu_1(&pi, omega);
            if (ok == nullptr || !*ok) return fail("can_not_put_tebu");
            // The site's own entries: with the product's logo a fax and a
            // telex entry, else one fax entry; their numbers are the fax and
            // the phone number typed (the dialogs ask no telex number) under
            // the country's call prefix, unless typed with a prefix of
            // their own.
            std::string prefix = "+" + std::string(countries[find_country(a.country)].code);
            auto number = [&](const std::string& typed) {
                if (typed.empty()) return prefix;
                return typed[0] == '+' ? typed : prefix + " " + typed;
            };
            struct Entry {
                std::string telid, comment, phone;
                short nettype;
            };
            std::vector<Entry> entries = {{logoid, logostring + " Fax", number(site[9]), 1}};
            if (logoid == "quorix")
                entries.push_back({logoid + "_tx", logostring + " Telex", number(site[8]), 2});
            for (const Entry& e : entries) {
                o_put_tebul_i ti{};
                std::snprintf(ti.userh, sizeof ti.userh, "%s", host);
                std::snprintf(ti.useru, sizeof ti.useru, "FAXADM");
                std::snprintf(ti.rec.tbuchid, sizeof ti.rec.tbuchid, "common");
                std::snprintf(ti.rec.telid, sizeof ti.rec.telid, "%s", e.telid.c_str());
                std::snprintf(ti.rec.comment, sizeof ti.rec.comment, "%s", e.comment.c_str());
                std::snprintf(ti.rec.phone, sizeof ti.rec.phone, "%s", e.phone.c_str());
                ti.rec.nettype = e.nettype;
                ok = o_put_tebul_1(&ti, omega);
                if (ok == nullptr || !*ok) return fail("can_not_put_tebul", e.telid);
            }
            if (a.kind & KIND_OMEGA) {
                o_route_new r{};
                r.vers = 0;
                std::snprintf(r.o_route_new_u.v0.routeid, sizeof r.o_route_new_u.v0.routeid, "r1");
                std::snprintf(r.o_route_new_u.v0.comment, sizeof r.o_route_new_u.v0.comment,
                              "Default");
                std::snprintf(r.o_route_new_u.v0.alphaid, sizeof r.o_route_new_u.v0.alphaid, "%s",
                              host);
                std::snprintf(r.o_route_new_u.v0.userid, sizeof r.o_route_new_u.v0.userid, "%s",
                              logoid.c_str());
                short* st = o_put_route_new_1(&r, omega);
                if (st == nullptr) return fail("can_not_put_route_new", "RPC Error");
                if (*st != 0)
                    return fail("can_not_put_route_new", "ERRORCODE " + std::to_string(*st));
                if (!put_conf("ROUTINGOFF", "j")) return fail("can_not_put_config", "ROUTINGOFF");
            }
            if (dest0.empty()) {
                int idx = find_country(a.country);
                std::string tariffs = at(std::string("etc/tariffs/") + countries[idx].tariffs);
                if (tool("costroute_setup", {}, tariffs) != 0) return fail("can_not_put_rates");
            }
        }
        if (tool("store_init", {(a.kind & KIND_UPDATE) ? "update" : "new", "-debug"}) != 0)
            return fail("can_not_create_a_bucket");
        if (!put_site()) return false;
        if (a.kind & KIND_ALPHA) {
            o_alpha al{};
            std::snprintf(al.alphaid, sizeof al.alphaid, "%s", host);
            std::snprintf(al.net, sizeof al.net, "rpc");
            std::snprintf(al.comment, sizeof al.comment, "ALPHA Server");
            bool_t* ok = o_put_alpha_1(&al, omega);
            if (ok == nullptr || !*ok) return fail("can_not_register_alpha");
            LambdaCmdId name = "alpha";
            l_startserver_1(name, lambda);
            alpha = connect("localhost", ALPHA_PROG_BASE, 20);
            if (alpha == nullptr) {
                Console("%s\n", clnt_spcreateerror("alpha"));
                return fail("can_not_start_alpha");
            }
            struct U {
                std::string id, name;
                short prio;
                bool kopie;
                short field;
            };
            std::vector<U> users = {{logoid, logostring + " User", 10, false, 30},
                                    {"FAXADM", logostring + " Administrator", 10, false, 30},
                                    {".winpr", logostring + " Printer", 3, true, 2},
                                    {".routing", logostring + " Routing", 200, true, 2}};
            for (auto& u : users) {
                o_user ou{};
                std::snprintf(ou.alphaid, sizeof ou.alphaid, "%s", host);
                std::snprintf(ou.userid, sizeof ou.userid, "%s", u.id.c_str());
                std::snprintf(ou.name, sizeof ou.name, "%s", u.name.c_str());
                ou.kopie = u.kopie;
                ou.prio = u.prio;
                ok = o_put_user_1(&ou, omega);
                if (ok == nullptr || !*ok) return fail("can_not_put_user", u.id);
                a_user_rec ar{};
                std::snprintf(ar.userid, sizeof ar.userid, "%s", u.id.c_str());
                ar.prio = u.field;
                ok = a_put_user_1(&ar, alpha);
                if (ok == nullptr || !*ok) return fail("can_not_put_user", u.id);
            }
            if (!set_passwords()) return false;
        }
        if (a.kind & KIND_THETA) {
            o_theta t{};
            std::snprintf(t.thetaid, sizeof t.thetaid, "%s", host);
            bool_t* ok = o_put_theta_1(&t, omega);
            if (ok == nullptr || !*ok) return fail("can_not_register_theta");
        }
        if (a.kind & KIND_PI) {
            o_pi p{};
            std::snprintf(p.piid, sizeof p.piid, "%s", host);
            std::snprintf(p.net, sizeof p.net, "rpc");
            bool_t* ok = o_put_pi_1(&p, omega);
            if (ok == nullptr || !*ok) return fail("can_not_register_pi");
        }
        if (!printers()) return false;
        if (is_omega()) {
            if (!line_groups()) return false;
            if (a.kind & KIND_UPDATE) {
                int rc = tool("ziriz2ovov", {});
                Console("capiswitch_value_return_value %d\n", rc);
                if (rc != 0 && rc != 25) return fail("can_not_update_brick_to_capi");
                rc = tool("groupclean", {});
                Console("groupclean_value_return_value %d\n", rc);
                if (rc != 0 && rc != 34) return fail("can_not_remove_old_driver_types");
            }
        }
        // The SAP and protocol tools run where they are installed.
        if ((a.kind & KIND_UPDATE) && access(at("etc/sap_idsync").c_str(), X_OK) == 0) {
            int rc = tool("sap_idsync", {});
            Console("sap_idsync_value_return_value %d\n", rc);
            if (rc != 0) return fail("can_not_update_sapconnect");
        }
        if ((a.kind & KIND_OMEGA) && (a.kind & KIND_ALPHA) &&
            access(at("etc/send_protocoll").c_str(), X_OK) == 0 && tool("send_protocoll", {}) != 0)
            return fail("can_not_send_proto");
        return true;
    }

    bool set_passwords() {
        if (a.admin_password.empty()) return true; // update: the old one stays
        o_cha_admpw_i pw{};
        std::snprintf(pw.newpw, sizeof pw.newpw, "%s", a.admin_password.c_str());
        int* rc = o_cha_admpw_1(&pw, omega);
        if (rc == nullptr || *rc != 0) {
            // An update whose omega has a password: the typed one is the old.
            std::snprintf(pw.oldpw, sizeof pw.oldpw, "%s", a.admin_password.c_str());
            rc = o_cha_admpw_1(&pw, omega);
            if (rc == nullptr || *rc != 0) return fail("can_not_set_admin_password", "omega");
        }
        a_cha_pw_i apw{};
        std::snprintf(apw.userid, sizeof apw.userid, "FAXADM");
        apw.adminpw = TRUE;
        std::snprintf(apw.oldpw, sizeof apw.oldpw, "%s", a.admin_password.c_str());
        std::snprintf(apw.newpw, sizeof apw.newpw, "%s", a.admin_password.c_str());
        rc = a_cha_pw_1(&apw, alpha);
        if (rc == nullptr || *rc != 0)
            return fail("can_not_set_admin_password",
                        "FAXADM" + (rc ? " " + std::to_string(*rc) : std::string()));
        return true;
    }

    bool printers() {
        str10 id = ".quorixpsp";
        o_printer* p = o_get_printer_1(id, omega);
        if (p == nullptr) return fail("can_not_get_printer");
        if (p->printid[0]) return true;
        o_get_pi_ll_o* pis = o_get_pi_ll_1(nullptr, omega);
        if (pis == nullptr) return fail("can_not_get_pi");
        if (pis->count <= 0 || pis->list == nullptr) return true;
        std::string piid = pis->list->rec.piid;
        struct P {
            const char* id;
            const char* comment;
            short typ;
            const char* filter;
        };
        for (P pr : {P{".quorixpsp", "call zuvuzid", 8, "zuvuzid"},
                     P{".conv_text", "call divir", 0, "divir"}}) {
            o_printer rec{};
            std::snprintf(rec.printid, sizeof rec.printid, "%s", pr.id);
            std::snprintf(rec.comment, sizeof rec.comment, "%s", pr.comment);
            rec.typ = pr.typ;
            std::snprintf(rec.piid, sizeof rec.piid, "%s", piid.c_str());
            std::snprintf(rec.lpfilter, sizeof rec.lpfilter, "%s", pr.filter);
            bool_t* ok = o_put_printer_1(&rec, omega);
            if (ok == nullptr || !*ok) return fail("can_not_put_printer");
        }
        return true;
    }

    bool line_groups() {
        struct G {
            const char* id;
            const char* comment;
            short min, max;
            int hw, post;
        };
        const G groups[] = {
            {"faxmodem", "Class 2", 1, 1, 0x183, 0x41BF},
            {"fm-auto", "Class 2/2.0 autoconfiguration", 1, 1, 0x183, 0x41BF},
            {"fm-elsa", "ELSA MicroLink", 1, 1, 0x183, 0x41BF},
            {"fm-multi", "MultiTech Modem", 1, 1, 0x183, 0x41BF},
            {"fm-multi56", "MultiTech 56K Modem", 1, 1, 0x183, 0x41BF},
            {"fm-usrobot", "US Robotics Courier V32terbo m", 1, 1, 0x183, 0x41BF},
            {"gd-capi", "FAX/VOICE CAPI2.0", 1, 64, 0x2D83, 0x8181},
            {"gd-modem", "FAX Modem", 1, 16, 0x583, 0x41BF},
            {"gd-sms", "SMS through the sending program", 1, 64, 0x2580, 0x181},
            {"gd-telex", "TELEX Driver v2.0", 1, 1, 0x380, 0x180},
        };
        for (const G& g : groups) {
            o_faxg f{};
            std::snprintf(f.typeid_, sizeof f.typeid_, "%s", g.id);
            std::snprintf(f.comment, sizeof f.comment, "%s", g.comment);
            f.linesmin = g.min;
            f.linesmax = g.max;
            f.hwfeat = g.hw;
            f.postfeat = g.post;
            bool_t* ok = o_put_faxg_1(&f, omega);
            if (ok == nullptr || !*ok) return fail("can_not_put_faxg", g.id);
        }
        return true;
    }

    bool write_record() {
        setupkit::Ini ini;
        std::string rp = record_path(root);
        setupkit::ReadIni(rp, &ini);
        ini["Quorix Server"]["Path"] = root + "/";
        ini["Uninstall"]["DisplayName"] = product;
        // A command line for the shell: the launcher, the digit with
        // setup's path, the prompt; each quoted where it needs it.
        ini["Uninstall"]["UninstallString"] =
            shell_word(root + "/etc/uninstall") + " " +
            shell_word(std::to_string(a.language) + SelfDir() + "/setup") + " " +
            shell_word(INSTGetAplStr("please_insert_cd"), true);
        if (new_root) ini["Uninstall"]["MadeRoot"] = "1";
        if (!make_path(sysconf() + "/zar-azazar") || !setupkit::WriteIni(rp, ini, 0644))
            return fail("can_not_write_record", rp);
        std::string profile = "# The programs of the installation in " + root + "\n" +
                              "PATH=\"$PATH\":" + sh_quote(root + "/bin") + ":" +
                              sh_quote(root + "/cmdline") + ":" + sh_quote(root + "/etc") + "\n";
        std::string pp = profile_path(root);
        if (!make_path(sysconf() + "/profile.d") || !setupkit::WriteFileAtomic(pp, profile, 0644))
            return fail("can_not_write_record", pp);
        return true;
    }

    bool go() {
        medium = SelfDir();
        product = ProductText(medium);
        version = read_first_line(medium + "/VERSION").substr(0, 9);
        std::string err;
        if (!setupkit::ReadInf(medium + "/setup.inf", "quorix", &items, &err))
            return fail("can_not_read_setup_inf", err);
        if (!check_root()) return false;
        setenv("FAXROOT", root.c_str(), 1);
        setupkit::ConsoleOpen(at("setup.log"));
        Console("%s\n", product.c_str());
        Console("server_version_retrieved %s\n", version.c_str());
        bool update = (a.kind & KIND_UPDATE) != 0;
        bool installed = holds_installation(root) && !exists(at("lambda/NEWINST"));
        if (update && !installed) return fail("no_installation_to_update", root);
        if (Config c{at("etc/config"), {}}; !c.load(&err))
            return fail("can_not_read_config", at("etc/config") + ": " + err);
        // An update keeps the ports and program numbers its programs and
        // clients know: another value in the environment is refused, not
        // taken (it would be another installation's, or move this one).
        const RpcSettings own = settings_in(root);
        if (update)
            for (auto [key, value] : {std::pair{"QUORIXRPCPORT", &own.port},
                                      std::pair{"QUORIXRPCOFFSET", &own.offset}}) {
                const char* env = std::getenv(key);
                if (env == nullptr || *env == '\0' || *value == env) continue;
                return fail("setting_differs",
                            std::string(key) + "=" + env + " in the environment, " +
                                (value->empty() ? std::string(key) + " not set"
                                                : std::string(key) + "=" + *value) +
                                " in " + at("etc/config"));
            }
        un.Load(at("etc/uninstall.dat"));
        keep_host_etc(&un);
        // Two installations on one host share the port mapper: each needs
        // program numbers and ports of its own.
        RpcSettings mine = own;
        if (!update)
            for (auto [key, value] : {std::pair{"QUORIXRPCPORT", &mine.port},
                                      std::pair{"QUORIXRPCOFFSET", &mine.offset}}) {
                const char* env = std::getenv(key);
                *value = env != nullptr ? env : "";
            }
        if (std::string clash = settings_clash(mine, root); !clash.empty())
            return fail("settings_in_use", clash);
        // The settings given to this run hold over what the old file said.
        std::map<std::string, std::string> given;
        for (const char* k : kGivenSettings) {
            bool rpc = std::strcmp(k, "QUORIXRPCPORT") == 0 || std::strcmp(k, "QUORIXRPCOFFSET") == 0;
            if (const char* v = std::getenv(k); v != nullptr && !(update && rpc)) given[k] = v;
        }
        MergeEnvFile(at("etc/config").c_str());
        for (auto& [k, v] : given)
            setenv(k.c_str(), v.c_str(), 1);
        if (a.kind & KIND_OMEGA)
            setenv("OMEGAHOST", localhostname(), 1);
        else if (!update)
            setenv("OMEGAHOST", a.omega_host.c_str(), 1);
        else if (!std::getenv("OMEGAHOST"))
            setenv("OMEGAHOST", localhostname(), 1);
        if (!(a.kind & KIND_OMEGA) && !update) {
            CLIENT* c = qx_clnt_create(a.omega_host.c_str(), OMEGA_PROG_BASE, 1);
            if (c == nullptr) return fail("omega_is_not_valid_or_not_reachable", a.omega_host);
            qx_clnt_destroy(c);
        }
        if (!ensure_portmap()) return false;
        // A running system of this root stops first: the lambda its own
        // settings lead to, and only when it is this root's.
        if (exists(at("etc/config")))
            if (CLIENT* l = lambda_by(own)) {
                std::string why;
                if (!lambda_of_root(l, root, &why)) {
                    qx_clnt_destroy(l);
                    if (update) return fail("lambda_of_another_installation", why);
                    Console("%s: %s\n", INSTGetAplStr("lambda_of_another_installation"),
                            why.c_str());
                } else {
                    Console("%s\n", INSTGetAplStr("quorix_is_running_stop_it"));
                    bool down = terminate_system(l, 60);
                    qx_clnt_destroy(l);
                    if (!down) return fail("failed_to_stop_quorix");
                }
            }
        end_processes(root);
        if (!setupkit::CopyFiles(items, medium, root, &un, &err)) return fail("copy_failed", err);
        if (!un.Save(at("etc/uninstall.dat")))
            return fail("can_not_write_uninstall", at("etc/uninstall.dat"));
        if (!update) {
            remove_old_config();
            if (!setupkit::WriteFileAtomic(at("lambda/NEWINST"), "", 0644))
                return fail("can_not_write_marker", at("lambda/NEWINST"));
        }
        if (!first_config()) return false;
        un.AddFile("etc/config");
        un.AddFile("setup.log");
        if (!setupkit::WriteFileAtomic(at("lambda/NORUN"), "", 0644))
            return fail("can_not_write_marker", at("lambda/NORUN"));
        if (!write_unit() || !make_directories()) return false;
        if (!private_modes()) return false;
        un.Save(at("etc/uninstall.dat"));
        if (!start_lambda()) return false;
        if (!run_nue_omega()) return fail("failed_to_start_servers");
        if (!get_site()) return fail("failed_to_get_admin_inf");
        if (!put_version()) return false;
        // The dialogs of the site values and the mail start from what the
        // installation holds, so that an update keeps it unless changed.
        if (late) {
            Stored stored;
            for (int i = 0; i < 10; ++i)
                stored.site[site_keys[i]] = site[i];
            setupkit::Ini mail;
            setupkit::ReadIni(at("etc/mailsend.ini"), &mail);
            for (auto& [section, keys] : mail)
                for (auto& [k, v] : keys)
                    stored.mail[section + "." + k] = v;
            if (!late(stored, &a)) {
                // Nothing of the settings is written yet: a cancelled
                // update hands the system back to lambda as it was.
                if (a.kind & KIND_UPDATE) {
                    unlink(at("lambda/NORUN").c_str());
                    l_startfax_1(nullptr, lambda);
                }
                return fail("install_cancelled");
            }
        }
        apply_answers();
        if (!put_mail()) return false;
        bool ok = rest_install();
        unlink(at("lambda/NORUN").c_str());
        if (!ok) return false;
        l_startfax_1(nullptr, lambda);
        unlink(at("lambda/NEWINST").c_str());
        for (const char* old : {"driver/brick/bin/cp_driver", "driver/brick/bin/cp_test",
                                "driver/brick/etc/linestart20"})
            unlink(at(old).c_str());
        if (!write_record()) return false;
        if (!un.Save(at("etc/uninstall.dat")))
            return fail("can_not_write_uninstall", at("etc/uninstall.dat"));
        unzip_voc();
        Console("%s\n", INSTGetAplStr("installation_ok"));
        return true;
    }

    // The voice prompts, where the medium brings them packed: unpacked
    // beside the archive without overwriting, the archive then removed.
    void unzip_voc() {
        std::string data = at("driver/linekernel/data"), zip = data + "/voc.zip";
        if (!exists(zip)) return;
        if (setupkit::RunTool({"/usr/bin/unzip", "-n", "-q", zip, "-d", data}) == 0)
            unlink(zip.c_str());
    }
};

} // namespace

bool terminate_system(CLIENT* l, int limit) {
    time_t start = time(nullptr);
    l_stopfax_1(nullptr, l);
    for (;;) {
        l_ptable* t = l_ps_1(nullptr, l);
        if (t == nullptr) return false;
        bool running = false;
        for (u_int i = 0; i < t->l_ptable_len; ++i)
            if (t->l_ptable_val[i].pid != -1 && t->l_ptable_val[i].status == -1) running = true;
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_l_ptable), reinterpret_cast<char*>(t));
        if (!running) break;
        if (time(nullptr) - start > limit) return false;
        usleep(200000);
    }
    // lambda ends after its answer: its connection closes then, and
    // nobody takes connections at its address any more.  A call that gets
    // no answer in time is a lambda still there (busy), not an ended one.
    sockaddr_storage at{};
    socklen_t at_len = sizeof at;
    int fd = -1;
    bool address = clnt_control(l, CLGET_FD, reinterpret_cast<char*>(&fd)) &&
                   getpeername(fd, reinterpret_cast<sockaddr*>(&at), &at_len) == 0;
    l_exit_1(nullptr, l);
    timeval brief{1, 0};
    for (;;) {
        clnt_stat st = clnt_call(l, NULLPROC, reinterpret_cast<xdrproc_t>(xdr_void), nullptr,
                                 reinterpret_cast<xdrproc_t>(xdr_void), nullptr, brief);
        if (st != RPC_SUCCESS && st != RPC_TIMEDOUT) {
            if (!address) return true;
            int probe = socket(at.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
            bool refused = probe >= 0 &&
                           connect(probe, reinterpret_cast<sockaddr*>(&at), at_len) != 0 &&
                           errno == ECONNREFUSED;
            if (probe >= 0) close(probe);
            if (refused) return true;
        }
        if (time(nullptr) - start > limit) {
            Console("%s (%d s)\n", INSTGetAplStr("lambda_does_not_end"), limit);
            return false;
        }
        usleep(50000);
    }
}

std::string SelfDir() {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return ".";
    self[n] = '\0';
    std::string s = self;
    return s.substr(0, s.rfind('/'));
}

std::string ProductText(const std::string& medium) {
    std::ifstream in(medium + "/VERSION");
    std::string v;
    if (!in || !std::getline(in, v)) return "ZAR Azazar version unknown";
    return ("ZAR Azazar " + v.substr(0, 9)).substr(0, 79);
}

bool LoadAnswers(const std::string& path, Answers* a) {
    const std::vector<std::string> known = {
        "language",     "root",      "components",  "omega_host",         "country",
        "qxlang",       "codeset",   "mail",        "smtp_host",          "smtp_user",
        "mapi_profile", "mapi_user", "mapi_domain", "mapi_password_file", "company",
        "admin",        "phone",     "fax",         "admin_password_file"};
    const std::vector<std::string> required = {"language", "root",  "components", "country", "mail",
                                               "company",  "admin", "phone",      "fax"};
    std::map<std::string, std::string> v;
    std::map<std::string, int> lines;
    std::string err;
    // Every refusal names the file and the line of the key concerned.
    auto refuse = [&](const std::string& text) {
        Console("%s: %s\n", INSTGetAplStr("bad_answer_file"), text.c_str());
        return false;
    };
    auto at = [&](const char* key, const std::string& text) {
        int line = lines.count(key) ? lines[key] : lines[""];
        return refuse(path + ":" + std::to_string(line) + ": " + text);
    };
    auto quoted = [&](const char* key) { return std::string(key) + " \"" + v[key] + "\""; };
    setupkit::INSTReadAplDef((SelfDir() + "/english.lng").c_str());
    if (!setupkit::ReadAnswers(path, known, required, &v, &err, &lines)) return refuse(err);
    int lang = find_in(languages, v["language"]);
    if (lang < 0) return at("language", quoted("language"));
    a->language = lang;
    setupkit::INSTReadAplDef((SelfDir() + "/" + languages[lang] + ".lng").c_str());
    a->root = v["root"];
    a->kind = 0;
    std::stringstream parts(v["components"]);
    for (std::string c; std::getline(parts, c, ',');) {
        size_t b = c.find_first_not_of(' '), e = c.find_last_not_of(' ');
        c = b == std::string::npos ? "" : c.substr(b, e - b + 1);
        int bit = c == "update_only" ? KIND_UPDATE
                  : c == "omega"     ? KIND_OMEGA
                  : c == "alpha"     ? KIND_ALPHA
                  : c == "theta"     ? KIND_THETA
                  : c == "pi"        ? KIND_PI
                                     : 0;
        if (bit == 0) return at("components", "component \"" + c + "\"");
        a->kind |= bit;
    }
    if ((a->kind & KIND_UPDATE) && a->kind != KIND_UPDATE)
        return at("components", "update_only stands alone");
    a->omega_host = v["omega_host"];
    if (!(a->kind & (KIND_OMEGA | KIND_UPDATE)) && a->omega_host.empty())
        return at("omega_host", std::string(INSTGetAplStr("omega_is_not_valid_or_not_reachable")) +
                                    ": omega_host is empty");
    a->country = v["country"];
    if (find_country(a->country) < 0) return at("country", quoted("country"));
    a->qxlang = v["qxlang"];
    if (!a->qxlang.empty() && find_in(languages, a->qxlang) < 0)
        return at("qxlang", quoted("qxlang"));
    a->codeset = v["codeset"];
    if (!a->codeset.empty() && find_in(codesets, a->codeset) < 0)
        return at("codeset", quoted("codeset"));
    a->mail = v["mail"];
    if (a->mail != "smtp" && a->mail != "mapi" && a->mail != "none")
        return at("mail", quoted("mail"));
    if (a->mail == "smtp") {
        a->smtp_host = v["smtp_host"];
        a->smtp_user = v["smtp_user"];
        if (a->smtp_host.empty())
            return at(lines.count("smtp_host") ? "smtp_host" : "mail",
                      INSTGetAplStr("must_enter_smtp_host"));
    } else if (a->mail == "mapi") {
        a->mapi_profile = v["mapi_profile"];
        a->mapi_user = v["mapi_user"];
        a->mapi_domain = v["mapi_domain"];
        if (!v["mapi_password_file"].empty() &&
            !setupkit::ReadSecretFile(v["mapi_password_file"], &a->mapi_password, &err))
            return at("mapi_password_file", err);
    }
    a->company = v["company"];
    a->admin = v["admin"];
    a->phone = v["phone"];
    a->fax = v["fax"];
    if (v.count("admin_password_file") && !v["admin_password_file"].empty()) {
        if (!setupkit::ReadSecretFile(v["admin_password_file"], &a->admin_password, &err))
            return at("admin_password_file", err);
    }
    if (a->admin_password.size() > 20)
        return at("admin_password_file",
                  std::string(INSTGetAplStr("admin_password_too_long")) + " (at most 20 characters)");
    if (a->admin_password.empty() && !(a->kind & KIND_UPDATE) && (a->kind & KIND_ALPHA))
        return at("admin_password_file", INSTGetAplStr("admin_password_empty"));
    return true;
}

void FromStored(const Stored& s, Answers* a) {
    auto value = [&](const std::map<std::string, std::string>& m, const char* key) {
        auto it = m.find(key);
        return it == m.end() ? std::string() : it->second;
    };
    // The country by its index, else by its call prefix.
    std::string idx = value(s.site, "LKZIDX"), lkz = value(s.site, "LKZ");
    if (!idx.empty()) {
        int i = std::atoi(idx.c_str());
        a->country = countries[i >= 0 && i < COUNTRIES ? i : 0].key;
    } else if (!lkz.empty()) {
        for (const Country& c : countries)
            if (lkz == c.code) {
                a->country = c.key;
                break;
            }
    }
    if (find_in(languages, value(s.site, "QXLANG")) >= 0) a->qxlang = value(s.site, "QXLANG");
    if (find_in(codesets, value(s.site, "CHARSET")) >= 0) a->codeset = value(s.site, "CHARSET");
    struct {
        const char* key;
        std::string* field;
    } const contact[] = {{"COMPANY", &a->company},
                         {"ADMIN", &a->admin},
                         {"ATELNR", &a->phone},
                         {"AFAXNR", &a->fax}};
    for (auto& c : contact)
        if (!value(s.site, c.key).empty()) *c.field = value(s.site, c.key);
    struct {
        const char* key;
        std::string* field;
    } const mail[] = {{"smtp.host", &a->smtp_host},     {"smtp.user", &a->smtp_user},
                      {"mapi.profile", &a->mapi_profile}, {"mapi.user", &a->mapi_user},
                      {"mapi.domain", &a->mapi_domain},   {"mapi.password", &a->mapi_password}};
    bool any = false;
    for (auto& m : mail)
        if (!value(s.mail, m.key).empty()) {
            *m.field = value(s.mail, m.key);
            any = true;
        }
    if (any) a->mail = !a->smtp_host.empty() ? "smtp" : !a->mapi_profile.empty() ? "mapi" : "none";
}

const char* CountryKey(int i) {
    return countries[i].key;
}
int CountryLanguage(int i) {
    return countries[i].language;
}
const char* LanguageName(int i) {
    return languages[i];
}
const char* CodesetName(int i) {
    return codesets[i];
}

std::string RecordedRoot() {
    std::vector<std::string> records;
    std::string dir = sysconf() + "/zar-azazar";
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".ini") == 0) records.push_back(n);
        }
        closedir(d);
    }
    std::sort(records.begin(), records.end());
    for (auto& r : records) {
        setupkit::Ini ini;
        if (!setupkit::ReadIni(dir + "/" + r, &ini)) continue;
        std::string path = ini["Quorix Server"]["Path"];
        if (!path.empty()) return setupkit::NormalRoot(path);
    }
    return "";
}

const char* RootRefusal(const std::string& root, std::string* detail) {
    std::string medium = SelfDir(), err, normal;
    std::vector<setupkit::CopyItem> items;
    if (!setupkit::ReadInf(medium + "/setup.inf", "quorix", &items, &err)) {
        *detail = err;
        return "can_not_read_setup_inf";
    }
    size_t longest = 0;
    for (auto& item : items)
        longest = std::max(longest, item.dest.size() + 1);
    bool made = false;
    const char* key = probe_root(root, medium, longest, &normal, &made, detail);
    // The dialog only asks: a directory it made goes again.
    if (key == nullptr && made) rmdir(normal.c_str());
    return key;
}

bool UpdateOffered(const std::string& root) {
    std::string r = setupkit::NormalRoot(root);
    return holds_installation(r) && !exists(r + "/lambda/NEWINST");
}

bool OmegaAnswers(const std::string& host) {
    if (host.empty()) return false;
    CLIENT* c = qx_clnt_create(host.c_str(), OMEGA_PROG_BASE, 1);
    if (c == nullptr) return false;
    qx_clnt_destroy(c);
    return true;
}

int Install(const Answers& a, const LateDialogs& late) {
    Run run(a, late);
    bool ok = run.go();
    if (!ok && run.new_root) {
        // A root this run made holds nothing else: it goes again whole.
        if (run.lambda) {
            terminate_system(run.lambda, 60);
        }
        end_processes(run.root);
        setupkit::ConsoleClose();
        remove_tree(run.root);
        for (const std::string& p :
             {unit_path(run.root), profile_path(run.root), record_path(run.root)})
            unlink(p.c_str());
    }
    if (!ok) Console("%s\n", INSTGetAplStr("setup_was_not_succesfull"));
    setupkit::ConsoleClose();
    return ok ? 0 : 1;
}

int Remove(int language, const std::string& given, bool assume_yes) {
    if (language >= 0 && language <= 2)
        setupkit::INSTReadAplDef((SelfDir() + "/" + languages[language] + ".lng").c_str());
    std::string root = setupkit::NormalRoot(given);
    std::string product = ProductText(SelfDir());
    if (given.empty() || given[0] != '/' || setupkit::IsSystemDirectory(root) ||
        !holds_installation(root)) {
        Console("%s: %s\n", INSTGetAplStr("no_installation_to_remove"), given.c_str());
        return 1;
    }
    if (!assume_yes) {
        std::fprintf(stderr, "%s Uninstall\n%s \"%s\"\n%s [y/N] ", product.c_str(),
                     INSTGetAplStr("delete_txt_1"), root.c_str(), INSTGetAplStr("delete_txt_2"));
        char answer[32] = "";
        if (std::fgets(answer, sizeof answer, stdin) == nullptr ||
            (answer[0] != 'y' && answer[0] != 'Y'))
            return 0;
    }
    setenv("FAXROOT", root.c_str(), 1);
    MergeEnvFile((root + "/etc/config").c_str());
    // The files outside the root are where the installation put them.
    setupkit::Uninstall un;
    un.Load(root + "/etc/uninstall.dat");
    keep_host_etc(&un);
    // The installation's own lambda, by its own settings; another
    // installation's is left alone.
    const RpcSettings own = settings_in(root);
    if (CLIENT* l = lambda_by(own)) {
        std::string why;
        if (lambda_of_root(l, root, &why))
            terminate_system(l, 60);
        else
            Console("%s: %s\n", INSTGetAplStr("lambda_of_another_installation"), why.c_str());
        qx_clnt_destroy(l);
    }
    if (unit_managed()) setupkit::RunTool({"/bin/systemctl", "disable", "--now", unit_name(root)});
    end_processes(root);
    // What the servers of this installation left with the port mapper:
    // the entries of its program numbers that nobody serves any more.
    std::string listed;
    setupkit::RunCapture({"/usr/sbin/rpcinfo", "-p", "127.0.0.1"}, &listed);
    for (long base : {ALPHA_PROG_BASE, GAMMA_PROG_BASE, THETA_PROG_BASE, LAMBDA_PROG_BASE,
                      NUE_PROG_BASE, OMEGA_PROG_BASE, SIGMA_PROG_BASE}) {
        std::string nr = std::to_string(base + own.offset_value());
        if (listed.find(" " + nr + " ") == std::string::npos) continue;
        std::string out;
        if (setupkit::RunCapture({"/usr/sbin/rpcinfo", "-T", "tcp", "127.0.0.1", nr, "1"}, &out) ==
            0)
            continue;
        setupkit::RunTool({"/usr/sbin/rpcinfo", "-d", nr, "1"});
    }
    std::vector<std::string> left;
    for (const std::string& p : {unit_path(root), profile_path(root)})
        if (unlink(p.c_str()) != 0 && errno != ENOENT) left.push_back(p);
    if (unit_managed()) setupkit::RunTool({"/bin/systemctl", "daemon-reload"});
    setupkit::Ini record;
    bool recorded = setupkit::ReadIni(record_path(root), &record);
    // The directories setup made hold only the installation's files.
    for (auto& d : un.dirs)
        remove_tree(root + "/" + d);
    setupkit::UndoCopy(un, root, &left);
    for (const char* f : {"etc/uninstall.dat", "setup.log"})
        unlink((root + "/" + f).c_str());
    rmdir((root + "/etc").c_str());
    if (record["Uninstall"]["MadeRoot"] == "1" && rmdir(root.c_str()) != 0 && errno != ENOENT)
        left.push_back(root);
    if (recorded && unlink(record_path(root).c_str()) != 0 && errno != ENOENT)
        left.push_back(record_path(root));
    // The records' directory goes with the last record (the others, such
    // as profile.d, belong to the host).
    if (recorded) rmdir((sysconf() + "/zar-azazar").c_str());
    if (exists(root) && !dir_empty(root) && std::find(left.begin(), left.end(), root) == left.end())
        left.push_back(root);
    // Without its record (made with another QX_SETUP_ETC by an older
    // setup) the files outside the root may stay elsewhere: no success.
    if (!recorded) Console("%s: %s\n", INSTGetAplStr("record_not_found"), record_path(root).c_str());
    for (auto& p : left)
        Console("%s: %s\n", INSTGetAplStr("not_removed"), p.c_str());
    if (!left.empty() || !recorded) return 1;
    std::fprintf(stderr, "%s\n", INSTGetAplStr("delete_txt_3"));
    return 0;
}

} // namespace setup
