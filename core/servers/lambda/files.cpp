// l_statfile and l_readfile: the command-line tools show the log files of
// any host through them.  Only those log files are served; the rest of the
// tree (databases, etc/config) stays unreadable from outside.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "lambda.h"

namespace {

std::vector<std::string> components(const std::string& name) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t slash = name.find('/', start);
        parts.push_back(
            name.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

// Opens a served name read-only; -1 when it is not served or not a
// regular file.  Each component is opened below the one before without
// following a symbolic link, so that no link anywhere in the path leads
// outside FAXROOT.
int open_log_file(const char* name) {
    if (!servable_log_name(name)) return -1;
    std::vector<std::string> parts = components(name);
    int dir = open(faxroot, O_RDONLY | O_DIRECTORY);
    for (size_t i = 0; dir >= 0 && i + 1 < parts.size(); ++i) {
        int next = openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        close(dir);
        dir = next;
    }
    if (dir < 0) return -1;
    int fd = openat(dir, parts.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    close(dir);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool servable_log_name(const char* name) {
    if (name == nullptr || *name == '\0' || name[0] == '/') return false;
    std::string text(name);
    if (text.find('\\') != std::string::npos) return false;
    std::vector<std::string> parts = components(text);
    if (parts.size() < 2) return false;
    for (const auto& p : parts)
        if (p.empty() || p == "." || p == "..") return false;
    const std::string& last = parts.back();
    // The links of "logging", the call logs and the output files of every
    // process (lambda's own log is lambda/logbuch).
    if (parts.size() == 2 && parts[0] == "logging") return true;
    if (last.rfind("logbuch", 0) == 0) return true;
    if (last.rfind("nohup.", 0) == 0) return true;
    return false;
}

l_statfile_o stat_log_file(const char* name) {
    l_statfile_o out{};
    int fd = open_log_file(name);
    if (fd < 0) return out;
    struct stat st {};
    if (fstat(fd, &st) == 0) {
        out.exists = TRUE;
        out.size = static_cast<int>(st.st_size);
    }
    close(fd);
    return out;
}

void read_log_file(const l_readfile_i* request, l_readfile_o* out) {
    std::memset(out, 0, sizeof(*out));
    int len = request->len;
    if (len > 512) len = 512;
    if (len < 0) len = 0;
    int fd = open_log_file(request->name);
    if (fd < 0) return;
    off_t offset = request->offset < 0 ? 0 : request->offset;
    ssize_t n = len > 0 ? pread(fd, out->data, static_cast<size_t>(len), offset) : 0;
    close(fd);
    out->ok = TRUE;
    out->count = n > 0 ? static_cast<int>(n) : 0;
}
