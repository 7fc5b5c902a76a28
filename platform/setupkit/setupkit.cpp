/*
 * Supplies the working parts of an installer: language texts, console output, checks of the target
 * directory, copying, running tools, and reading and writing settings. A copy list read by ReadInf
 * goes to CopyFiles, which stages the files, renames them into place and fills an Uninstall
 * record; Save and Load carry that record between runs and UndoCopy works through it. The texts
 * and the console's log and sink are file-wide state shared by all callers in the process. Files
 * that must never be seen half written go through WriteFileAtomic.
 */
#include "setupkit.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace setupkit {

// ---- language texts ----------------------------------------------------

namespace {
std::map<std::string, std::string> texts;

// Longer input is cut, not refused. Keys are cut the same way on storing and on lookup, so a
// longer key is still found, but two keys alike in their first 63 bytes share one entry.
constexpr size_t KEY_MAX = 63, VALUE_MAX = 1023, LINE_MAX_CHARS = 1024;

// One logical line: escapes resolved, empty physical lines skipped.
bool read_line(FILE* f, std::string* line) {
    line->clear();
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        if (c == '\n') {
            if (!line->empty()) return true;
            continue;
        }
        if (c == '\r') continue;
        if (c == '\\') {
            int n = std::fgetc(f);
            if (n == EOF) break;
            // A backslash at the line's end joins the next physical line to this one: "A:one\"
            // followed by "two" gives "A:onetwo".
            if (n == '\n') continue;
            if (n == 'n') {
                // Both characters go in or neither does, so a text at the limit never ends in half
                // a line break.
                if (line->size() + 2 <= LINE_MAX_CHARS) *line += "\r\n";
                continue;
            }
            if (n == 't') {
                if (line->size() < LINE_MAX_CHARS) *line += '\t';
                continue;
            }
            c = n;
            if (c == '\r') continue;
            if (c == '\n') {
                if (!line->empty()) return true;
                continue;
            }
        }
        // Past the limit characters are dropped but still read, so the rest of a long line isn't
        // mistaken for the next one.
        if (line->size() < LINE_MAX_CHARS) *line += static_cast<char>(c);
    }
    return !line->empty();
}

// Splits at the first colon; a comment or blank line gives an empty key, and a line without a
// colon a key with an empty value. From GREETING: "Hello" the blank and opening quote are skipped
// and the closing quote is cut off, leaving Hello.
void interpret_line(const std::string& line, std::string* key, std::string* value) {
    key->clear();
    value->clear();
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] == ';') return;
    size_t colon = line.find(':', at);
    if (colon == std::string::npos) {
        *key = line.substr(at);
        return;
    }
    *key = line.substr(at, colon - at);
    size_t v = line.find_first_not_of(" \t\"", colon + 1);
    std::string rest = v == std::string::npos ? "" : line.substr(v);
    std::string out;
    for (size_t i = 0; i < rest.size(); ++i) {
        // read_line has already turned a plain \t into a tab. What arrives here was written with
        // two backslashes, of which read_line kept one.
        if (rest[i] == '\\' && i + 1 < rest.size() && rest[i + 1] == 't') {
            out += '\t';
            ++i;
        } else {
            out += rest[i];
        }
    }
    // Blanks at the end go only together with a closing quote behind which they stand; an unquoted
    // value keeps its own.
    size_t end = out.find_last_not_of(' ');
    if (end != std::string::npos && out[end] == '"') out.erase(end);
    *value = out;
}
} // namespace

// The old texts go first, so after a failed open every lookup gives its fallback. When a key
// occurs twice the later line wins.
int INSTReadAplDef(const char* path) {
    texts.clear();
    FILE* f = std::fopen(path, "r");
    if (f == nullptr) return -1;
    std::string line, key, value;
    while (read_line(f, &line)) {
        interpret_line(line, &key, &value);
        if (key.empty()) continue;
        texts[key.substr(0, KEY_MAX)] = value.substr(0, VALUE_MAX);
    }
    std::fclose(f);
    return 0;
}

const char* INSTGetAplStr(const char* key, const char* fallback) {
    // The pointer handed out points into the map and holds only until the next INSTReadAplDef.
    // Without a fallback the caller gets its own key back, so the result is null only if the key
    // is.
    auto it = texts.find(std::string(key).substr(0, KEY_MAX));
    if (it != texts.end()) return it->second.c_str();
    return fallback != nullptr ? fallback : key;
}

// ---- console -----------------------------------------------------------

namespace {
FILE* console_log = nullptr;
void (*console_sink)(const char*) = nullptr;
pid_t sink_owner = 0;
} // namespace

void ConsoleSink(void (*sink)(const char* text)) {
    console_sink = sink;
    // Console compares this with its own process id. A process that forks and wants the child to
    // draw must set the sink again in the child.
    sink_owner = getpid();
}

bool ConsoleOpen(const std::string& path) {
    // Closes an earlier log first, so that opening twice doesn't leak it. If the new one can't be
    // opened, Console carries on without a log.
    ConsoleClose();
    console_log = std::fopen(path.c_str(), "a");
    return console_log != nullptr;
}

void ConsoleClose() {
    if (console_log != nullptr) std::fclose(console_log);
    console_log = nullptr;
}

void Console(const char* format, ...) {
    va_list args;
    va_start(args, format);
    char text[4096];
    // Text beyond 4095 bytes is cut off.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // A forked helper never draws on the dialogs' screen.
    if (console_sink == nullptr)
        std::fputs(text, stderr);
    else if (getpid() == sink_owner)
        console_sink(text);
    if (console_log != nullptr) {
        std::fputs(text, console_log);
        // Flushed on every call, so nothing is left in the buffer for a later fork to copy and
        // write a second time.
        std::fflush(console_log);
    }
}

// ---- roots -------------------------------------------------------------

std::string RootProblem(const std::string& root, size_t max) {
    if (root.empty()) return "the directory is empty";
    if (root[0] != '/') return "the directory must be an absolute path";
    if (root.size() > max)
        return "the directory is longer than " + std::to_string(max) + " characters";
    // The bytes are taken as unsigned; as signed ones, those of UTF-8 letters could be negative
    // and pass for control characters. The caller gets an empty string when nothing is wrong.
    for (unsigned char c : root) {
        if (c < 0x20 || c == 0x7f) return "the directory holds a control character";
        if (c == ';' || c == ':' || c == '%' || c == '?')
            return std::string("the directory holds the character '") + static_cast<char>(c) +
                   "', which the configuration cannot carry";
    }
    return "";
}

// Works on the text alone and doesn't follow symbolic links. "/usr//sap/../x/" becomes "/usr/x", a
// ".." at the top is dropped, and a relative path comes out with a leading slash.
std::string NormalRoot(const std::string& root) {
    std::vector<std::string> parts;
    std::stringstream in(root);
    for (std::string part; std::getline(in, part, '/');) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (auto& p : parts)
        out += "/" + p;
    return out.empty() ? "/" : out;
}

bool IsSystemDirectory(const std::string& root) {
    static const char* const system[] = {"/",     "/bin",   "/boot", "/dev",  "/etc",  "/home",
                                         "/lib",  "/lib64", "/opt",  "/proc", "/root", "/run",
                                         "/sbin", "/srv",   "/sys",  "/tmp",  "/usr",  "/var"};
    std::string r = NormalRoot(root);
    for (const char* s : system)
        if (r == s) return true;
    // Direct children of these count as system directories too, deeper ones don't: "/usr/sap" is
    // one, "/usr/sap/QX" isn't, and neither is "/opt/x".
    for (const char* s : {"/usr/", "/etc/", "/boot/", "/proc/", "/sys/", "/dev/"})
        if (r.compare(0, std::strlen(s), s) == 0 &&
            r.find('/', std::strlen(s)) == std::string::npos)
            return true;
    return false;
}

// Turns a path into a single name without slashes. A "-" stands for a slash, so a real one has to
// be escaped: "/opt/my-app" becomes "opt-my\x2dapp". A dot is escaped only at the very start, and
// the root itself is "-".
std::string EscapePath(const std::string& path) {
    std::string p = NormalRoot(path);
    if (p == "/") return "-";
    p = p.substr(1);
    std::string out;
    for (size_t i = 0; i < p.size(); ++i) {
        unsigned char c = p[i];
        if (c == '/') {
            out += '-';
        } else if (std::isalnum(c) || c == ':' || c == '_' || (c == '.' && i > 0)) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

// ---- setup.inf ---------------------------------------------------------

bool ReadInf(const std::string& path, const std::string& section, std::vector<CopyItem>* items,
             std::string* err) {
    std::ifstream in(path);
    if (!in) {
        *err = path + ": " + std::strerror(errno);
        return false;
    }
    items->clear();
    bool inside = false, seen = false;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            // The header must match to the last character, blanks included. A section that appears
            // twice is read as one, as inside is simply set again.
            inside = line == "[" + section + "]";
            seen = seen || inside;
            continue;
        }
        if (!inside) continue;
        // Fields are separated by tabs, so that names may hold blanks.
        std::vector<std::string> f;
        std::stringstream s(line);
        for (std::string field; std::getline(s, field, '\t');)
            f.push_back(field);
        CopyItem item;
        bool ok = false;
        if (f.size() >= 4 && f[0] == "file") {
            item.kind = CopyItem::File;
            item.dest = f[1];
            item.source = f[2];
            item.mode = static_cast<mode_t>(std::strtol(f[3].c_str(), nullptr, 8));
            item.keep = f.size() > 4 && f[4] == "keep";
            ok = true;
        } else if (f.size() == 3 && f[0] == "link") {
            item.kind = CopyItem::Link;
            item.dest = f[1];
            item.source = f[2];
            ok = true;
        } else if (f.size() == 2 && f[0] == "dir") {
            item.kind = CopyItem::Dir;
            item.dest = f[1];
            ok = true;
        }
        // Destinations are joined to the root later, so an absolute path or one with ".." is
        // refused. The test looks for the two dots anywhere, which also rules out a name like
        // "a..b".
        if (!ok || item.dest.empty() || item.dest[0] == '/' ||
            item.dest.find("..") != std::string::npos) {
            *err = path + ":" + std::to_string(number) + ": not a line of the copy list";
            return false;
        }
        items->push_back(item);
    }
    // An empty section is accepted; only a missing one is an error, which is why seen is kept
    // apart from the number of items.
    if (!seen) {
        *err = path + ": no section [" + section + "]";
        return false;
    }
    return true;
}

// ---- uninstall data ----------------------------------------------------

bool Uninstall::Load(const std::string& path) {
    files.clear();
    dirs.clear();
    host_etc.clear();
    std::ifstream in(path);
    if (!in) return false;
    for (std::string line; std::getline(in, line);) {
        // Each record is one letter, a blank and a path. Shorter lines and unknown letters are
        // passed over, not reported.
        if (line.size() < 3 || line[1] != ' ') continue;
        if (line[0] == 'F') AddFile(line.substr(2));
        if (line[0] == 'D') AddDir(line.substr(2));
        if (line[0] == 'E') host_etc = line.substr(2);
    }
    return true;
}

bool Uninstall::Save(const std::string& path) const {
    std::string text;
    if (!host_etc.empty()) text += "E " + host_etc + "\n";
    for (auto& d : dirs)
        text += "D " + d + "\n";
    for (auto& f : files)
        text += "F " + f + "\n";
    return WriteFileAtomic(path, text, 0644);
}

void Uninstall::AddFile(const std::string& rel) {
    // Keeps the list free of duplicates, so installing again over an old record doesn't make it
    // grow.
    if (std::find(files.begin(), files.end(), rel) == files.end()) files.push_back(rel);
}

void Uninstall::AddDir(const std::string& rel) {
    if (std::find(dirs.begin(), dirs.end(), rel) == dirs.end()) dirs.push_back(rel);
}

// ---- copying -----------------------------------------------------------

namespace {
bool exists(const std::string& path) {
    struct stat st;
    // lstat doesn't follow links, so even a link whose target is missing counts as present and is
    // kept.
    return lstat(path.c_str(), &st) == 0;
}

// Makes the directory and its missing parents below the root, noting
// each one made.
bool make_dirs(const std::string& root, const std::string& rel, Uninstall* u, std::string* err) {
    size_t at = 0;
    while (at != std::string::npos) {
        // Lengthens the path by one component a turn: "a/b/c" is tried as "a", "a/b" and "a/b/c".
        // At the last one find gives npos, which makes substr take the whole and ends the loop.
        at = rel.find('/', at + 1);
        std::string part = rel.substr(0, at);
        std::string full = root + "/" + part;
        struct stat st;
        if (stat(full.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                *err = full + ": not a directory";
                return false;
            }
            continue;
        }
        if (mkdir(full.c_str(), 0755) != 0) {
            *err = full + ": " + std::strerror(errno);
            return false;
        }
        // Only directories made here are noted, parents before children; the clean-up relies on
        // that order and must not touch those that were there before.
        if (u != nullptr) u->AddDir(part);
    }
    return true;
}

std::string parent(const std::string& rel) {
    size_t slash = rel.rfind('/');
    return slash == std::string::npos ? "" : rel.substr(0, slash);
}

bool copy_file(const std::string& from, const std::string& to, mode_t mode, std::string* err) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        *err = from + ": " + std::strerror(errno);
        return false;
    }
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (out < 0) {
        *err = to + ": " + std::strerror(errno);
        close(in);
        return false;
    }
    char buf[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0) {
            *err = from + ": " + std::strerror(errno);
            ok = false;
            break;
        }
        if (n == 0) break;
        // write may take less than it was given, so the remainder is offered again until the block
        // is out.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
            if (w < 0) {
                *err = to + ": " + std::strerror(errno);
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    // The mode given to open is reduced by the umask and ignored for an existing file, so it is
    // set again here.
    if (ok && fchmod(out, mode) != 0) ok = false;
    if (ok && fsync(out) != 0) {
        *err = to + ": " + std::strerror(errno);
        ok = false;
    }
    // Some file systems report a write error only at close, so its result counts. An error noted
    // earlier is kept, being the cause.
    if (close(out) != 0 && ok) {
        *err = to + ": " + std::strerror(errno);
        ok = false;
    }
    close(in);
    // Leaves no partial file behind.
    if (!ok) unlink(to.c_str());
    return ok;
}
} // namespace

bool CopyFiles(const std::vector<CopyItem>& items, const std::string& medium,
               const std::string& root, Uninstall* u, std::string* err) {
    // The space first: what the files need beyond what they replace.
    unsigned long long need = 0;
    for (auto& item : items) {
        if (item.kind != CopyItem::File) continue;
        struct stat st;
        if (stat((medium + "/" + item.source).c_str(), &st) != 0) {
            *err = medium + "/" + item.source + ": " + std::strerror(errno);
            return false;
        }
        // Adds 4096 bytes a file for rounding up to blocks, so a file of 10000 bytes counts as
        // 14096. The full size is needed because the staged copy and the file it replaces are on
        // the disk together until the rename.
        need += static_cast<unsigned long long>(st.st_size) + 4096;
    }
    struct statvfs vfs;
    if (statvfs(root.c_str(), &vfs) == 0) {
        // f_bavail is the space open to ordinary users, without the reserve kept for root. If
        // statvfs fails the check is skipped and the copying goes ahead.
        unsigned long long free_bytes =
            static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
        if (free_bytes < need) {
            *err = root + ": not enough free space (" + std::to_string(need / 1024) +
                   " KiB needed, " + std::to_string(free_bytes / 1024) + " KiB free)";
            return false;
        }
    }
    Uninstall made; // what this run made, removed again on failure
    std::vector<std::pair<std::string, std::string>> staged; // temporary, final
    auto fail = [&]() {
        for (auto& s : staged)
            unlink(s.first.c_str());
        // Backwards, so children go before their parents. rmdir refuses a directory that isn't
        // empty, so nothing with contents is lost.
        for (auto it = made.dirs.rbegin(); it != made.dirs.rend(); ++it)
            rmdir((root + "/" + *it).c_str());
        return false;
    };
    std::string tag = ".setup-" + std::to_string(getpid());
    for (auto& item : items) {
        std::string dir = item.kind == CopyItem::Dir ? item.dest : parent(item.dest);
        if (!dir.empty() && !make_dirs(root, dir, &made, err)) return fail();
        if (item.kind == CopyItem::Dir) continue;
        std::string final_path = root + "/" + item.dest;
        if (item.keep && exists(final_path)) continue;
        // The temporary name is in the target's own directory, because rename works only within
        // one file system.
        std::string temp = final_path + tag;
        // symlink fails if the name exists, so a leftover with the same process id has to go
        // first.
        unlink(temp.c_str());
        if (item.kind == CopyItem::Link) {
            if (symlink(item.source.c_str(), temp.c_str()) != 0) {
                *err = final_path + ": " + std::strerror(errno);
                return fail();
            }
        } else if (!copy_file(medium + "/" + item.source, temp, item.mode, err)) {
            return fail();
        }
        staged.emplace_back(temp, final_path);
    }
    // Nothing is renamed until every item is staged, so a read error or a full disk up to here
    // leaves the installed files as they were.
    for (auto& s : staged) {
        // A directory in the way of a file is a fault of the old tree.
        if (rename(s.first.c_str(), s.second.c_str()) != 0) {
            *err = s.second + ": " + std::strerror(errno);
            return fail();
        }
    }
    // The caller's record is touched only now, so a failed run leaves it unchanged.
    for (auto& d : made.dirs)
        u->AddDir(d);
    for (auto& item : items)
        if (item.kind != CopyItem::Dir) u->AddFile(item.dest);
    return true;
}

void UndoCopy(const Uninstall& u, const std::string& root, std::vector<std::string>* left) {
    for (auto& f : u.files) {
        std::string p = root + "/" + f;
        // A file already gone counts as removed; whatever can't be deleted is listed for the
        // caller and the work goes on.
        if (unlink(p.c_str()) != 0 && errno != ENOENT) left->push_back(p);
    }
    std::vector<std::string> dirs = u.dirs;
    // A path is always longer than its parent's, so sorting by length empties inner directories
    // first: "a/b" goes before "a".
    std::sort(dirs.begin(), dirs.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (auto& d : dirs) {
        std::string p = root + "/" + d;
        if (rmdir(p.c_str()) != 0 && errno != ENOENT) left->push_back(p);
    }
}

// ---- tools -------------------------------------------------------------

namespace {
// Here input is the name of a file for standard input, not the text itself. argv[0] must be a
// path, as posix_spawn doesn't search PATH. The result is the exit code, or -1 if the tool
// couldn't be started or was ended by a signal.
int run(const std::vector<std::string>& argv, const std::string& input, int out_fd) {
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(),
                                     O_RDONLY, 0);
    // Both output streams go to the same descriptor, which keeps their lines in the order written.
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 2);
    pid_t pid;
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        Console("%s: %s\n", argv[0].c_str(), std::strerror(rc));
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

int RunTool(const std::vector<std::string>& argv, const std::string& input) {
    if (!input.empty() && access(input.c_str(), R_OK) != 0) {
        Console("%s: %s\n", input.c_str(), std::strerror(errno));
        return -1;
    }
    int pipefd[2];
    // Close-on-exec keeps the pipe's own descriptors out of the tool; the copies dup2 makes on 1
    // and 2 stay open in it.
    if (pipe2(pipefd, O_CLOEXEC) != 0) return -1;
    // The tool writes into the pipe; its lines reach the console here.
    pid_t reader = fork();
    if (reader == 0) {
        // The reader must drop its own writing end, or it would never see the end of the pipe.
        close(pipefd[1]);
        char buf[4096];
        ssize_t n;
        std::string pending;
        while ((n = read(pipefd[0], buf, sizeof buf)) > 0) {
            // A block may end in the middle of a line, so the rest waits in pending until its
            // newline comes.
            pending.append(buf, static_cast<size_t>(n));
            size_t nl;
            while ((nl = pending.find('\n')) != std::string::npos) {
                Console("%s\n", pending.substr(0, nl).c_str());
                pending.erase(0, nl + 1);
            }
        }
        if (!pending.empty()) Console("%s\n", pending.c_str());
        // _exit skips the exit handlers and stdio buffers inherited from the parent, which must
        // run and be flushed only there.
        _exit(0);
    }
    close(pipefd[0]);
    int rc = run(argv, input, pipefd[1]);
    // This is the last writing end once the tool is done. It has to be closed before the wait,
    // since the reader ends only at end of file; waiting for the reader lets its last lines out
    // before the caller goes on.
    close(pipefd[1]);
    if (reader > 0) waitpid(reader, nullptr, 0);
    return rc;
}

int RunCapture(const std::vector<std::string>& argv, std::string* out) {
    char path[] = "/tmp/setup-capture-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return -1;
    // The name goes at once and the file lives on through the descriptor, so nothing is left
    // behind however this ends. A file, unlike a pipe, takes any amount of output without a
    // reader.
    unlink(path);
    int rc = run(argv, "", fd);
    out->clear();
    // The tool wrote through the same open file and moved its offset to the end.
    lseek(fd, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        out->append(buf, static_cast<size_t>(n));
    close(fd);
    return rc;
}

// ---- profile files -----------------------------------------------------

bool ReadIni(const std::string& path, Ini* ini) {
    ini->clear();
    std::ifstream in(path);
    if (!in) return false;
    std::string section;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        // Split at the first "=", with blanks kept on both sides, so a value may hold further "="
        // signs. Keys before any header belong to the section with the empty name.
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        (*ini)[section][line.substr(0, eq)] = line.substr(eq + 1);
    }
    return true;
}

// Builds the whole text from the map, so comments and lines without "=" that ReadIni skipped are
// gone after a read and write. The section with the empty name is written as "[]", which ReadIni
// takes back as the same section.
bool WriteIni(const std::string& path, const Ini& ini, mode_t mode) {
    std::string text;
    for (auto& [section, keys] : ini) {
        text += "[" + section + "]\n";
        for (auto& [k, v] : keys)
            text += k + "=" + v + "\n";
    }
    return WriteFileAtomic(path, text, mode);
}

// Readers see either the old file or the complete new one: the text goes to a temporary file
// beside it, is forced to disk, and only then takes the name. On any failure the old file stays
// and the temporary one is removed.
bool WriteFileAtomic(const std::string& path, const std::string& text, mode_t mode) {
    std::string temp = path + ".setup-" + std::to_string(getpid());
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return false;
    bool ok = fchmod(fd, mode) == 0;
    for (size_t done = 0; ok && done < text.size();) {
        ssize_t w = write(fd, text.data() + done, text.size() - done);
        if (w < 0)
            ok = false;
        else
            done += static_cast<size_t>(w);
    }
    ok = ok && fsync(fd) == 0;
    // close stands first so that the descriptor is released even when an earlier step failed.
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) unlink(temp.c_str());
    return ok;
}

// ---- answer files ------------------------------------------------------

bool ReadAnswers(const std::string& path, const std::vector<std::string>& known,
                 const std::vector<std::string>& required,
                 std::map<std::string, std::string>* answers, std::string* err,
                 std::map<std::string, int>* lines) {
    std::ifstream in(path);
    if (!in) {
        *err = path + ": " + std::strerror(errno);
        return false;
    }
    answers->clear();
    // Stands in when the caller doesn't want line numbers, so the code below needs no null checks.
    std::map<std::string, int> own;
    if (lines == nullptr) lines = &own;
    lines->clear();
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        std::string where = path + ":" + std::to_string(number) + ": ";
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            *err = where + "not a line of the form key = value";
            return false;
        }
        auto trim = [](std::string s) {
            size_t a = s.find_first_not_of(" \t");
            size_t b = s.find_last_not_of(" \t\r");
            return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
        };
        std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        if (std::find(known.begin(), known.end(), key) == known.end()) {
            *err = where + "unknown key \"" + key + "\"";
            return false;
        }
        // Refused instead of letting one of the two win, so that an answer can't be overridden
        // unnoticed.
        if (answers->count(key)) {
            *err = where + "key \"" + key + "\" given twice";
            return false;
        }
        (*answers)[key] = value;
        (*lines)[key] = number;
    }
    (*lines)[""] = number > 0 ? number : 1;
    // A missing key has no line of its own, so the last line, kept under the empty key, is named:
    // in a file of 12 lines the message says 12, in an empty one 1.
    for (auto& key : required) {
        if (!answers->count(key)) {
            *err = path + ":" + std::to_string((*lines)[""]) + ": key \"" + key + "\" missing";
            return false;
        }
    }
    return true;
}

bool ReadSecretFile(const std::string& path, std::string* secret, std::string* err) {
    // O_NOFOLLOW makes the open fail if the path's last component is a symbolic link.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        *err = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    // Checks the opened descriptor, not the path, so the file examined is the one read. Any
    // permission bit for group or others refuses it: 0600 and 0400 pass, 0640 doesn't.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) != 0) {
        close(fd);
        *err = path + ": must be a file only its owner may read (mode 600)";
        return false;
    }
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0 && text.size() < 4096)
        text.append(buf, static_cast<size_t>(n));
    close(fd);
    // Only the first line is the secret, so an editor's final newline does no harm; blanks are
    // kept. Without a line end nl is npos and the whole text is taken.
    size_t nl = text.find_first_of("\r\n");
    *secret = text.substr(0, nl);
    return true;
}

} // namespace setupkit
