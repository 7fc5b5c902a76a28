// ISAM adapter over the ISAM kit.
#include "datlib/dat_isam.h"

#include "datlib/dat_des.h"
#include "datlib/dat_env.h"
#include "datlib/dat_file.h"
#include "datlib/dat_err.h"
#include "isam/isam.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr char REAL_RECORD = 0;
constexpr char PLACEHOLDER = 1;

// Copies of the record buffer: the one the caller searched with, and a
// scratch record for reads whose result must not reach the buffer.
char kept[IS_MAXRECLEN];
char scratch[IS_MAXRECLEN];

IsamHandle* handle(FileDes* file) {
    return static_cast<IsamHandle*>(file->handle);
}

char& marker(FileDes* file) {
    return file->buffer[file->len - 1];
}

// The kit's error ends the program: the kit's own codes as they are, the
// system's error numbers plus 1000.
[[noreturn]] void cisam_exit(const char* name) {
    if (name != nullptr) {
        std::fprintf(stderr, "\nstr: %s\n", name);
        std::fflush(stderr);
    }
    err__(iserrno < 100 ? iserrno + 1000 : iserrno);
}

short part_type(FieldType type) {
    switch (type) {
    case FieldType::INT:
        return INTTYPE;
    case FieldType::REAL:
        return DOUBLETYPE;
    case FieldType::CHAR:
    case FieldType::STRING:
        return CHARTYPE;
    default:
        return LONGTYPE;
    }
}

// The kit's description of key n: key 1 unique, the others with duplicates.
keydesc make_key(const FileDes* file, int n) {
    const KeyEntry& entry = file->keys->key[n - 1];
    keydesc key{};
    key.k_flags = n == 1 ? ISNODUPS : ISDUPS;
    key.k_nparts = static_cast<short>(entry.nsegs);
    for (int i = 0; i < entry.nsegs; ++i) {
        key.k_part[i].kp_start = static_cast<short>(entry.seg[i].offset);
        key.k_part[i].kp_leng = static_cast<short>(entry.seg[i].length);
        key.k_part[i].kp_type = part_type(entry.seg[i].type);
    }
    return key;
}

bool same_key(const FileDes* file, int n, const char* a, const char* b) {
    const KeyEntry& entry = file->keys->key[n - 1];
    for (int i = 0; i < entry.nsegs; ++i) {
        const KeySegment& seg = entry.seg[i];
        if (std::memcmp(a + seg.offset, b + seg.offset, seg.length) != 0) return false;
    }
    return true;
}

int open_mode(const FileDes* file, int mode) {
    int lock = mode != 0 ? ISEXCLLOCK : ISMANULOCK;
    return file->readonly ? ISINPUT + lock + ISREADONLY : ISINOUT + lock;
}

// What creating the file came to.
enum class Made { Created, Exists, Locked };

// Creates the file with all its keys.  Another process may be creating it
// at the same time: then its file is used.
Made make_isam(FileDes* file, const char* name) {
    keydesc key = make_key(file, 1);
    int fd = isbuild(name, file->len, &key, ISINOUT + ISEXCLLOCK);
    if (fd < 0) {
        if (iserrno == EEXIST) return Made::Exists;
        if (iserrno == EFLOCKED) return Made::Locked;
        cisam_exit("make_isam");
    }
    for (int n = 2; n <= file->keys->nkeys; ++n) {
        key = make_key(file, n);
        if (isaddindex(fd, &key) != 0) cisam_exit("make_isam");
    }
    if (isclose(fd) != 0) cisam_exit("make_isam");
    return Made::Created;
}

// Selects key n as the kit's index unless it is so already.
void pos_key(FileDes* file, int n) {
    IsamHandle* h = handle(file);
    if (h->current_key == n) return;
    keydesc key = make_key(file, n);
    isstart(h->isfd, &key, 0, file->buffer, ISEQUAL);
    h->current_key = n;
}

// A read that must not show a placeholder: continues with cont while it
// lands on one.  0 on a real record, else -1 with iserrno.
int read_real(FileDes* file, int first, int cont) {
    int fd = handle(file)->isfd;
    int rc = isread(fd, file->buffer, first);
    while (rc == 0 && marker(file) == PLACEHOLDER)
        rc = isread(fd, file->buffer, cont);
    return rc;
}

// Reads the record that another process keeps locked once more without
// lock, so that the kit's position rests on it.
int locked_elsewhere(FileDes* file, int mode) {
    std::memcpy(scratch, file->buffer, file->len);
    isread(handle(file)->isfd, scratch, mode);
    return 4;
}

// A locking read of a key 1 that has no record: a placeholder reserves the
// key, and the lock on it is the caller's.
int reserve_key(FileDes* file) {
    int fd = handle(file)->isfd;
    std::memcpy(file->buffer, kept, file->len);
    marker(file) = PLACEHOLDER;
    if (iswrite(fd, file->buffer) != 0 && iserrno != EDUPL) {
        if (iserrno == ELOCKED) return 4;
        cisam_exit(nullptr);
    }
    if (isread(fd, file->buffer, ISEQUAL + ISLOCK) == 0) return marker(file) == PLACEHOLDER ? 3 : 0;
    if (iserrno == ELOCKED) return locked_elsewhere(file, ISEQUAL);
    if (iserrno == ENOREC) { // another process deleted it at once
        std::memcpy(file->buffer, kept, file->len);
        return 3;
    }
    cisam_exit(nullptr);
}

int read_primary(FileDes* file, int lock) {
    int fd = handle(file)->isfd;
    if (isread(fd, file->buffer, ISEQUAL + (lock ? ISLOCK : 0)) == 0)
        return marker(file) == PLACEHOLDER ? 3 : 0;
    switch (iserrno) {
    case ELOCKED:
        return locked_elsewhere(file, ISEQUAL);
    case ENOREC:
        return lock ? reserve_key(file) : 3;
    default:
        cisam_exit(nullptr);
    }
}

// Keys 2 to 8: the first real record at or after the key, which must carry
// that key.  A miss gives the caller's buffer back, so that a later record
// found on the way cannot be taken for the one searched.
int read_secondary(FileDes* file, int n, int lock) {
    int fd = handle(file)->isfd;
    if (read_real(file, ISGTEQ, ISNEXT) != 0 || !same_key(file, n, file->buffer, kept)) {
        std::memcpy(file->buffer, kept, file->len);
        return 3;
    }
    if (isread(fd, file->buffer, ISCURR + (lock ? ISLOCK : 0)) == 0) return 0;
    if (iserrno == ELOCKED) return locked_elsewhere(file, ISCURR);
    if (iserrno == ENOCURR) { // deleted by another process in between
        std::memcpy(file->buffer, kept, file->len);
        return 3;
    }
    cisam_exit(nullptr);
}

int is_read_op(FileDes* file, int n, int first, int cont) {
    std::memcpy(kept, file->buffer, file->len);
    pos_key(file, n);
    if (read_real(file, first, cont) == 0) return 0;
    int err = iserrno;
    if (err != EENDFILE && err != ENOREC && err != ENOCURR) cisam_exit(nullptr);
    if (first == ISNEXT && err != ENOCURR) {
        // Rest on the last real record, so that the next ISPREV or ISNEXT
        // goes on from there.
        int fd = handle(file)->isfd;
        int rc;
        do {
            rc = isread(fd, scratch, ISPREV);
        } while (rc == 0 && scratch[file->len - 1] == PLACEHOLDER);
    }
    std::memcpy(file->buffer, kept, file->len);
    return 3;
}

// Insert, or replace the record with the same primary key in one step.
int write_record(FileDes* file, const char* what) {
    int fd = handle(file)->isfd;
    marker(file) = REAL_RECORD;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (iswrite(fd, file->buffer) == 0) return 0;
        if (iserrno == ELOCKED) return 4;
        if (iserrno == ENOSPC) return DAT_NOSPACE;
        if (iserrno != EDUPL) cisam_exit(what);
        if (isrewrite(fd, file->buffer) == 0) return 0;
        if (iserrno == ELOCKED) return 4;
        if (iserrno == ENOSPC) return DAT_NOSPACE;
        if (iserrno != ENOREC) // deleted meanwhile: insert after all
            cisam_exit(what);
    }
    cisam_exit(what);
}

int delete_record(FileDes* file) {
    if (isdelete(handle(file)->isfd, file->buffer) == 0 || iserrno == ENOREC) return 0;
    if (iserrno == ELOCKED) return 4;
    // A full disk fails the one write and leaves the file as it was (the
    // kit rolls the change back); only damage stays fatal.
    if (iserrno == ENOSPC) return DAT_NOSPACE;
    cisam_exit(nullptr);
}

} // namespace

void IS_Start() {
    issingleuser = IsMultiUser ? 0 : 1;
}

void IS_End() {}

int IS_Open(FileDes* file, const char* name, int* created, int mode) {
    *created = 0;
    if (file->len <= 0 || file->len > IS_MAXRECLEN) {
        iserrno = EBADARG;
        cisam_exit(name);
    }
    int m = open_mode(file, mode);
    int fd = isopen(name, m);
    if (fd < 0 && iserrno == ENOENT && !file->readonly) {
        Made made = make_isam(file, name);
        if (made == Made::Locked) return 4;
        fd = isopen(name, m);
        *created = fd >= 0 && made == Made::Created;
    }
    if (fd < 0) {
        if (iserrno == EFLOCKED) return 4;
        // The caller names the file and the check to run.
        if (iserrno == EBADFILE) return DAT_DAMAGED;
        cisam_exit(name);
    }
    file->handle = new IsamHandle{-1, fd, isreclen};
    return 0;
}

int IS_Verify(FileDes* file, char* why, size_t size) {
    IsamHandle* h = handle(file);
    if (h == nullptr) return 0;
    if (h->reclen != file->len) {
        std::snprintf(why, size, "record length %d, described %d", h->reclen, file->len);
        return 1;
    }
    for (int n = 1; n <= file->keys->nkeys; ++n) {
        keydesc key = make_key(file, n);
        if (isstart(h->isfd, &key, 0, scratch, ISFIRST) != 0 && iserrno == EBADKEY) {
            std::snprintf(why, size, "key %d not as described", n);
            return 1;
        }
    }
    h->current_key = -1;
    if (isverify(h->isfd) != 0) {
        std::snprintf(why, size, "damaged (error %d)", iserrno);
        return 1;
    }
    return 0;
}

void IS_Close(FileDes* file) {
    IsamHandle* h = handle(file);
    if (h == nullptr) return;
    int rc = isclose(h->isfd);
    delete h;
    file->handle = nullptr;
    if (rc != 0) cisam_exit(nullptr);
}

void IS_Flush(FileDes* file) {
    if (isflush(handle(file)->isfd) != 0) cisam_exit(nullptr);
}

int IS_Write(FileDes* file) {
    return write_record(file, "write");
}

int IS_ReWrite(FileDes* file) {
    return write_record(file, "rewrite");
}

int IS_Del(FileDes* file) {
    return delete_record(file);
}

int IS_DelCur(FileDes* file) {
    return delete_record(file);
}

int IS_Read(FileDes* file, int n, int lock) {
    std::memcpy(kept, file->buffer, file->len);
    pos_key(file, n);
    return n == 1 ? read_primary(file, lock) : read_secondary(file, n, lock);
}

int IS_Exist(FileDes* file, int n) {
    char saved[IS_MAXRECLEN];
    std::memcpy(saved, file->buffer, file->len);
    int result = IS_Read(file, n, 0);
    std::memcpy(file->buffer, saved, file->len);
    return result;
}

int IS_ChangeCount(FileDes* file, unsigned long long* count) {
    if (file->type != FileType::ISAM || !file->open || file->handle == nullptr) return -1;
    return ischangecount(handle(file)->isfd, count);
}

int IS_Readgen(FileDes* file, int n) {
    return is_read_op(file, n, ISGTEQ, ISNEXT);
}

int IS_Readfirst(FileDes* file, int n) {
    return is_read_op(file, n, ISFIRST, ISNEXT);
}

int IS_Readlast(FileDes* file, int n) {
    return is_read_op(file, n, ISLAST, ISPREV);
}

int IS_Readnext(FileDes* file, int n) {
    return is_read_op(file, n, ISNEXT, ISNEXT);
}

int IS_Readprev(FileDes* file, int n) {
    return is_read_op(file, n, ISPREV, ISPREV);
}

void IS_Unlockall(FileDes* file) {
    if (isrelease(handle(file)->isfd) != 0) cisam_exit(nullptr);
}
