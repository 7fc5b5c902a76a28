// Key descriptions, the key encoding, the layout tables and the lock file.
#include "isam_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace isam {

namespace {

int type_size(int base_type) {
    switch (base_type) {
    case CHARTYPE:
        return 1;
    case INTTYPE:
        return 2;
    case LONGTYPE:
        return 4;
    case DOUBLETYPE:
        return 8;
    default:
        return 0;
    }
}

// Big-endian signed integers: flipping the sign bit makes them compare as
// unsigned bytes in numeric order.
void encode_int(std::string& out, const unsigned char* p, int size) {
    out.push_back(static_cast<char>(p[0] ^ 0x80));
    out.append(reinterpret_cast<const char*>(p + 1), size - 1);
}

// IEEE doubles: positive numbers get the sign bit set, negative numbers
// every bit inverted; then the bit pattern most significant byte first
// compares in numeric order.  -0.0 is stored as 0.0 so that both find each
// other.
void encode_double(std::string& out, const unsigned char* p) {
    double d;
    std::memcpy(&d, p, sizeof d);
    if (d == 0.0) d = 0.0;
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    if (bits & (uint64_t{1} << 63))
        bits = ~bits;
    else
        bits |= uint64_t{1} << 63;
    for (int shift = 56; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((bits >> shift) & 0xff));
}

} // namespace

bool normalize_key(keydesc& key, int reclen, bool parts_needed) {
    if (key.k_nparts < (parts_needed ? 1 : 0) || key.k_nparts > NPARTS) return false;
    int total = 0;
    for (int i = 0; i < key.k_nparts; ++i) {
        const keypart& part = key.k_part[i];
        int size = type_size(part.kp_type & ~ISDESC);
        if (size == 0 || (part.kp_type & ~(ISDESC | 0x7f)) != 0) return false;
        if (part.kp_start < 0 || part.kp_leng <= 0 || part.kp_leng % size != 0) return false;
        if (part.kp_start + part.kp_leng > reclen) return false;
        total += part.kp_leng;
    }
    if (total > MAXKEYSIZE) return false;
    key.k_flags &= ISDUPS;
    key.k_len = static_cast<short>(total);
    return true;
}

bool same_parts(const keydesc& a, const keydesc& b) {
    if (a.k_nparts != b.k_nparts) return false;
    for (int i = 0; i < a.k_nparts; ++i) {
        const keypart& x = a.k_part[i];
        const keypart& y = b.k_part[i];
        if (x.kp_start != y.kp_start || x.kp_leng != y.kp_leng || x.kp_type != y.kp_type)
            return false;
    }
    return true;
}

std::string encode_key(const keydesc& key, const char* record) {
    std::string out;
    out.reserve(key.k_len);
    for (int i = 0; i < key.k_nparts; ++i) {
        const keypart& part = key.k_part[i];
        const auto* p = reinterpret_cast<const unsigned char*>(record) + part.kp_start;
        size_t begin = out.size();
        int base = part.kp_type & ~ISDESC;
        int size = type_size(base);
        for (int off = 0; off < part.kp_leng; off += size) {
            if (base == CHARTYPE)
                out.push_back(static_cast<char>(p[off]));
            else if (base == DOUBLETYPE)
                encode_double(out, p + off);
            else
                encode_int(out, p + off, size);
        }
        if (part.kp_type & ISDESC)
            for (size_t j = begin; j < out.size(); ++j)
                out[j] = static_cast<char>(~out[j]);
    }
    return out;
}

std::string parts_text(const keydesc& key) {
    std::string text;
    char buf[64];
    for (int i = 0; i < key.k_nparts; ++i) {
        const keypart& part = key.k_part[i];
        std::snprintf(buf, sizeof buf, "%s%d,%d,%d", i ? ";" : "", part.kp_start, part.kp_leng,
                      part.kp_type);
        text += buf;
    }
    return text;
}

bool parse_parts(const char* text, int flags, int reclen, keydesc& key) {
    std::memset(&key, 0, sizeof key);
    key.k_flags = static_cast<short>(flags);
    const char* p = text;
    while (p && *p) {
        if (key.k_nparts == NPARTS) return false;
        int start, leng, type, used = 0;
        if (std::sscanf(p, "%d,%d,%d%n", &start, &leng, &type, &used) != 3) return false;
        keypart& part = key.k_part[key.k_nparts++];
        part.kp_start = static_cast<short>(start);
        part.kp_leng = static_cast<short>(leng);
        part.kp_type = static_cast<short>(type);
        p += used;
        if (*p == ';')
            ++p;
        else if (*p)
            return false;
    }
    return normalize_key(key, reclen, true);
}

bool read_layout(sqlite3* db, Layout& layout) {
    layout = Layout{};
    sqlite3_stmt* st = nullptr;
    bool ok = false;
    if (sqlite3_prepare_v2(db, "SELECT value FROM isam_meta WHERE name='format'", -1, &st,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) == FORMAT)
        ok = true;
    sqlite3_finalize(st);
    if (!ok) return false;
    ok = false;
    if (sqlite3_prepare_v2(db, "SELECT value FROM isam_meta WHERE name='reclen'", -1, &st,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
        layout.reclen = sqlite3_column_int(st, 0);
        ok = layout.reclen > 0 && layout.reclen <= MAXRECLEN;
    }
    sqlite3_finalize(st);
    if (!ok) return false;
    if (sqlite3_prepare_v2(db, "SELECT ix, flags, parts FROM isam_keys ORDER BY ix", -1, &st,
                           nullptr) != SQLITE_OK)
        return false;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        keydesc key;
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
        if (!parse_parts(text ? text : "", sqlite3_column_int(st, 1), layout.reclen, key)) {
            rc = SQLITE_CORRUPT;
            break;
        }
        layout.keys.push_back(key);
        layout.tables.push_back(sqlite3_column_int(st, 0));
    }
    sqlite3_finalize(st);
    return rc == SQLITE_DONE && !layout.keys.empty() &&
           static_cast<int>(layout.keys.size()) <= MAXINDEXES;
}

std::string index_table(int number) {
    return "ix" + std::to_string(number);
}

std::string index_table_sql(int number, bool dups) {
    return "CREATE TABLE " + index_table(number) + " (k BLOB NOT NULL, r INTEGER NOT NULL," +
           (dups ? " PRIMARY KEY (k, r))" : " PRIMARY KEY (k))") + " WITHOUT ROWID";
}

std::string schema_sql(int reclen) {
    return "CREATE TABLE isam_meta (name TEXT PRIMARY KEY, value);"
           "CREATE TABLE isam_keys (ix INTEGER PRIMARY KEY, flags INTEGER NOT NULL,"
           " parts TEXT NOT NULL);"
           "CREATE TABLE rec (r INTEGER PRIMARY KEY, d BLOB NOT NULL);"
           "INSERT INTO isam_meta VALUES ('format', " +
           std::to_string(FORMAT) + "), ('reclen', " + std::to_string(reclen) + ");";
}

std::string key_sql(int table, const keydesc& key) {
    return "INSERT INTO isam_keys VALUES (" + std::to_string(table) + ", " +
           std::to_string(key.k_flags) + ", '" + parts_text(key) + "');" +
           index_table_sql(table, key.k_flags & ISDUPS) + ";";
}

std::string dat_name(const std::string& name) {
    return name + ".dat";
}
std::string idx_name(const std::string& name) {
    return name + ".idx";
}

int open_lock_file(const std::string& name, bool create, bool* read_only) {
    std::string path = idx_name(name);
    *read_only = false;
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        *read_only = fd >= 0;
    }
    return fd;
}

bool set_lock(int lockfd, short type, off_t start, off_t len) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    while (fcntl(lockfd, F_OFD_SETLK, &fl) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

bool lock_conflicts(int lockfd, short type, off_t start, off_t len) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    if (fcntl(lockfd, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

off_t record_lock_offset(int64_t recnum) {
    return static_cast<off_t>(1 + recnum);
}

namespace {
constexpr size_t kCountsSize = 2 * sizeof(uint64_t);
}

uint64_t* map_change_counts(int lockfd) {
    struct stat st;
    if (fstat(lockfd, &st) != 0) return nullptr;
    int access = fcntl(lockfd, F_GETFL) & O_ACCMODE;
    // A new lock file is empty; the zeros it grows by are the counts' start.
    if (st.st_size < static_cast<off_t>(kCountsSize) &&
        (access != O_RDWR || ftruncate(lockfd, kCountsSize) != 0))
        return nullptr;
    void* p = mmap(nullptr, kCountsSize, access == O_RDWR ? PROT_READ | PROT_WRITE : PROT_READ,
                   MAP_SHARED, lockfd, 0);
    return p == MAP_FAILED ? nullptr : static_cast<uint64_t*>(p);
}

void unmap_change_counts(uint64_t* counts) {
    if (counts) munmap(counts, kCountsSize);
}

int errno_of_sqlite(int rc) {
    switch (rc & 0xff) {
    case SQLITE_OK:
        return 0;
    case SQLITE_CONSTRAINT:
        return EDUPL;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ELOCKED;
    case SQLITE_NOMEM:
        return EBADMEM;
    case SQLITE_FULL:
        return ENOSPC;
    case SQLITE_IOERR:
        return EIO;
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH:
        return EACCES;
    case SQLITE_CANTOPEN:
        return errno ? errno : ENOENT;
    default:
        return EBADFILE;
    }
}

int exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

void configure(sqlite3* db, bool during_build) {
    // Other openers hold the write lock for one record operation only; wait
    // for them rather than failing.
    sqlite3_busy_timeout(db, 60000);
    sqlite3_extended_result_codes(db, 1);
    // In WAL mode NORMAL keeps every commit through a crash of the process;
    // isflush and checkpoints put them on the disk.  A file being built is
    // synced fully before it is renamed into place.
    exec(db, during_build ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
    // Every record operation is a commit of a few pages; a larger log
    // between checkpoints means fewer syncs, and the size limit lies above
    // what the log reaches between them (so it is not cut and regrown).
    // Pages are read into the private page cache, 1 MiB a file, and nothing
    // of a database is mapped: a server keeps its files open for its
    // lifetime, and every page of a mapped file that it had once read stayed
    // resident in it, so that alpha grew with the send table it keeps adding
    // to.  The cache bounds what an open file costs a process; a read beyond
    // it is a copy from the system's cache (on a 30 MB file reads in key
    // order are a quarter to a third slower than through a map, reads by
    // key up to a sixth).
    exec(db, "PRAGMA wal_autocheckpoint=8192; PRAGMA journal_size_limit=41943040;"
             " PRAGMA cache_size=-1024; PRAGMA mmap_size=0");
}

} // namespace isam
