#include "datlib/dat_rand.h"

#include "datlib/dat_des.h"
#include "datlib/dat_env.h"
#include "datlib/dat_err.h"
#include "datlib/dat_sys.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The byte that carries the file lock: beyond any record a file can hold.
constexpr off_t file_lock_byte = static_cast<off_t>(1) << 62;

int fd_of(const FileDes* file) {
    return static_cast<const RandHandle*>(file->handle)->fd;
}

// One open-file-description lock request; true when granted.
bool ofd_lock(int fd, short type, off_t start, off_t length, bool wait) {
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    for (;;) {
        if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
        if (errno == EINTR) continue;
        // Only another opener's lock is an answer; a file system that
        // cannot lock would otherwise make every waiting mode wait forever.
        if (errno == EAGAIN || errno == EACCES) return false;
        err__(1000 + errno);
    }
}

int file_lock(FileDes* file, short type) {
    if (!IsMultiUser || file->handle == nullptr) return 0;
    // A file opened for reading only cannot carry a write lock; nobody can
    // change it through this opener anyway, so it takes the shared lock.
    if (file->readonly) type = F_RDLCK;
    return ofd_lock(fd_of(file), type, file_lock_byte, 1, false) ? 0 : 4;
}

int pos_lock(FileDes* file, long n, bool wait) {
    if (!IsMultiUser || file->handle == nullptr || n < 1) return 0;
    if (file->readonly) return 0;
    off_t start = static_cast<off_t>(n - 1) * file->len;
    return ofd_lock(fd_of(file), F_WRLCK, start, file->len, wait) ? 0 : 4;
}

void pos_unlock(FileDes* file, long n) {
    if (!IsMultiUser || file->handle == nullptr || n < 1) return;
    ofd_lock(fd_of(file), F_UNLCK, static_cast<off_t>(n - 1) * file->len, file->len, false);
}

} // namespace

int RD_Open(FileDes* file, const char* name, int* created, int exclusive) {
    *created = 0;
    int flags = file->readonly ? O_RDONLY : O_RDWR;
    int fd = open(name, flags | O_CLOEXEC);
    if (fd < 0) {
        if (file->readonly) err__(1000 + errno);
        fd = open(name, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) err__(1000 + errno);
        *created = 1;
    }
    auto* handle = static_cast<RandHandle*>(malloc(sizeof(RandHandle)));
    if (handle == nullptr) exit(1);
    handle->fd = fd;
    file->handle = handle;
    int result = exclusive ? SetFileExclusiveLock(file) : SetFileNonExclusiveLock(file);
    if (result != 0) RD_Close(file);
    return result;
}

void RD_Close(FileDes* file) {
    auto* handle = static_cast<RandHandle*>(file->handle);
    if (handle == nullptr) return;
    close(handle->fd); // releases every lock of this opener
    free(handle);
    file->handle = nullptr;
}

int RD_Read(FileDes* file, long n, int lock) {
    if (lock && RD_Lockpos(file, n) != 0) return 4;
    int fd = fd_of(file);
    struct stat st;
    if (fstat(fd, &st) != 0) err__(1000 + errno);
    if (n < 1 || st.st_size < static_cast<off_t>(n) * file->len) return 3;
    BStoreLong(-1, file->buffer, 0, 1);
    ssize_t got = pread(fd, file->buffer, file->len, static_cast<off_t>(n - 1) * file->len);
    if (got != file->len) {
        int error = got < 0 ? errno : 0;
        printf("Read Error %ld %ld %ld\n", static_cast<long>(file->len), static_cast<long>(got),
               static_cast<long>(error));
        fflush(stdout);
        // The slot lies inside the file and still could not be read whole:
        // answering "found" would hand out a half-filled record.
        err__(1000 + (error != 0 ? error : EIO));
    }
    return BLoadLong(file->buffer, 0, 1) == n ? 0 : 3;
}

int RD_Write(FileDes* file, long n) {
    if (n < 1) return 4;
    ssize_t put =
        pwrite(fd_of(file), file->buffer, file->len, static_cast<off_t>(n - 1) * file->len);
    return put == file->len ? 0 : 4;
}

long RD_NoRecs(FileDes* file) {
    struct stat st;
    if (fstat(fd_of(file), &st) != 0) err__(1000 + errno);
    return static_cast<long>(st.st_size / file->len);
}

int SetFileExclusiveLock(FileDes* file) {
    return file_lock(file, F_WRLCK);
}

int SetFileNonExclusiveLock(FileDes* file) {
    return file_lock(file, F_RDLCK);
}

void RD_Unlock(FileDes* file) {
    if (!IsMultiUser || file->handle == nullptr) return;
    ofd_lock(fd_of(file), F_UNLCK, 0, 0, false);
}

int RD_Lockpos(FileDes* file, long n) {
    return pos_lock(file, n, false);
}

int exlockpos(FileDes* file, long n) {
    return pos_lock(file, n, true);
}

void RD_Unlockpos(FileDes* file, long n) {
    pos_unlock(file, n);
}

void exunlockpos(FileDes* file, long n) {
    pos_unlock(file, n);
}
