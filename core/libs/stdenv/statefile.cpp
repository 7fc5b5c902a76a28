/*
 * Both writers run through one helper that fills a temporary file beside the target and renames it
 * into place; they differ only in whether it also flushes to the disk. A caller that skips the
 * flush can make it up later, file first and directory second.
 */
#include "stdenv/statefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "stdenv/storemode.h"

namespace {

int replace_file(const char* path, const void* data, size_t length, bool sync) {
    std::string tmpl = std::string(path) + ".XXXXXX";
    int fd = mkstemp(tmpl.data());
    if (fd < 0) return 0;
    struct stat old {};
    // mkstemp creates the file with mode 0600, and fchmod ignores the process mask, so the mask is
    // taken off by hand: under 027 a new file gets 0640.
    fchmod(fd, stat(path, &old) == 0 ? (old.st_mode & 07777) : (0644 & ~current_umask()));
    const char* p = static_cast<const char*>(data);
    size_t left = length;
    bool ok = true;
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so the caller is given one.
            if (n == 0) errno = ENOSPC;
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (ok && sync && fsync(fd) != 0) ok = false;
    // The close and unlink below may overwrite errno, so the first failure's value is kept.
    int saved = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && std::rename(tmpl.c_str(), path) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        unlink(tmpl.c_str());
        errno = saved;
        return 0;
    }
    if (!sync) return 1;
    // The rename itself reaches the disk with the directory.
    size_t slash = tmpl.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : tmpl.substr(0, slash));
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return 1;
}

} // namespace

int write_state_file(const char* path, const void* data, size_t length) {
    return replace_file(path, data, length, true);
}

int write_state_file_unsynced(const char* path, const void* data, size_t length) {
    return replace_file(path, data, length, false);
}

int sync_state_file(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    int ok = fsync(fd) == 0;
    close(fd);
    std::string p = path;
    size_t slash = p.rfind('/');
    // "/x" gives "/", "db/x" gives "db", and a bare "x" gives ".".
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return 0;
    if (fsync(dfd) != 0) ok = 0;
    close(dfd);
    return ok;
}
