// The kit's calls over SQLite.  Each open file is one SQLite connection and
// one open file description of the lock file; record locks are fcntl locks
// of that description, so that two openers conflict even inside one process.
#include "isam_internal.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <glob.h>
#include <atomic>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

int iserrno = 0;
long isrecnum = 0;
int isreclen = 0;
int issingleuser = 0;

namespace {

using namespace isam;

constexpr int MAXFILES = 1024;
constexpr int64_t RMIN = INT64_MIN;
constexpr int64_t RMAX = INT64_MAX;

// Selects of one order: an index table joined with its records, or the
// records by number.
// S_GT_N and S_LT_N read a batch of entries ahead.
enum Sel { S_FIRST, S_LAST, S_GE, S_GT, S_LT, S_GT_N, S_LT_N, S_COUNT };

struct Index {
    keydesc key{};
    int table = 0;
    sqlite3_stmt* sel[S_COUNT] = {};
    sqlite3_stmt* ins = nullptr;
    sqlite3_stmt* del = nullptr;
    sqlite3_stmt* has = nullptr;
};

struct Entry {
    std::string k;
    int64_t r = 0;
    std::string d;
};

// Where the next ISNEXT, ISPREV or ISCURR continues.  Start and End lie
// before the first and after the last entry; Before is a bound that the
// next entry reaches (after isstart and the like), At an entry read.
enum class Pos { Start, End, Before, At };

// Entries read ahead of an ISNEXT or ISPREV run, with what they are good
// for: the order, the direction, the entry they follow and the change count
// of the file when they were read.
struct ReadAhead {
    std::vector<Entry> ents;
    size_t count = 0, next = 0;
    int cur = 0;
    int dir = 0; // +1 next, -1 previous, 0 nothing read ahead
    std::string from_k;
    int64_t from_r = 0;
    uint64_t changes = 0;
    int batch = 0;
};
// The first batch is small, so that a single ISNEXT costs little more than
// one entry; a run that goes on doubles it up to the largest.
constexpr int FIRST_BATCH = 8;
constexpr int LAST_BATCH = 256;

struct File {
    std::string name;
    int mode = 0;
    bool exclusive = false;
    bool record_locks = false; // record locks are taken and checked
    int lockfd = -1;
    sqlite3* db = nullptr;
    int reclen = 0;
    std::vector<Index> idx;
    Index bynum; // record number order (selects only)
    std::set<int64_t> locked;
    int cur = 0; // current index, -1 record number order
    Pos pos = Pos::Start;
    std::string pk;
    int64_t pr = 0;
    bool building = false;
    std::string build_path;
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* commit = nullptr;
    sqlite3_stmt* rollback = nullptr;
    sqlite3_stmt* rec_get = nullptr;
    sqlite3_stmt* rec_ins = nullptr;
    sqlite3_stmt* rec_upd = nullptr;
    sqlite3_stmt* rec_del = nullptr;
    Entry scratch;               // the entry read last; kept to spare allocations
    uint64_t* changes = nullptr; // the change counts in the lock file
    bool counts_writable = false;
    bool writing = false; // a change has begun and counts as begun
    ReadAhead ahead;
};

std::vector<std::unique_ptr<File>> files;

int fail(int code) {
    iserrno = code;
    return -1;
}

File* get(int fd) {
    if (fd < 0 || fd >= static_cast<int>(files.size()) || !files[fd]) {
        iserrno = ENOTOPEN;
        return nullptr;
    }
    return files[fd].get();
}

bool can_read(const File& f) {
    return (f.mode & 3) != ISOUTPUT;
}
bool can_write(const File& f) {
    return (f.mode & 3) != ISINPUT;
}

// Resets a statement when the step is done, so that no read transaction
// stays open between calls.
struct Reset {
    sqlite3_stmt* st;
    ~Reset() {
        if (st) sqlite3_reset(st);
    }
};

sqlite3_stmt* prepare(File& f, sqlite3_stmt*& slot, const char* sql) {
    if (!slot &&
        sqlite3_prepare_v3(f.db, sql, -1, SQLITE_PREPARE_PERSISTENT, &slot, nullptr) != SQLITE_OK) {
        iserrno = errno_of_sqlite(sqlite3_errcode(f.db));
        slot = nullptr;
    }
    return slot;
}

sqlite3_stmt* prepare(File& f, sqlite3_stmt*& slot, const std::string& sql) {
    return prepare(f, slot, sql.c_str());
}

void finalize(Index& ix) {
    for (auto*& st : ix.sel) {
        sqlite3_finalize(st);
        st = nullptr;
    }
    for (auto** st : {&ix.ins, &ix.del, &ix.has}) {
        sqlite3_finalize(*st);
        *st = nullptr;
    }
}

void finalize(File& f) {
    for (auto& ix : f.idx)
        finalize(ix);
    finalize(f.bynum);
    for (auto** st :
         {&f.begin, &f.commit, &f.rollback, &f.rec_get, &f.rec_ins, &f.rec_upd, &f.rec_del}) {
        sqlite3_finalize(*st);
        *st = nullptr;
    }
}

std::string select_sql(const Index* ix, Sel sel) {
    std::string sql;
    const char* where = "";
    bool desc = sel == S_LAST || sel == S_LT || sel == S_LT_N;
    const char* limit = sel == S_GT_N || sel == S_LT_N ? " LIMIT ?3" : " LIMIT 1";
    if (ix) {
        sql = "SELECT i.k, i.r, d.d FROM " + index_table(ix->table) +
              " AS i CROSS JOIN rec AS d ON d.r = i.r";
        if (sel == S_GE)
            where = " WHERE (i.k, i.r) >= (?1, ?2)";
        else if (sel == S_GT || sel == S_GT_N)
            where = " WHERE (i.k, i.r) > (?1, ?2)";
        else if (sel == S_LT || sel == S_LT_N)
            where = " WHERE (i.k, i.r) < (?1, ?2)";
        return sql + where + (desc ? " ORDER BY i.k DESC, i.r DESC" : " ORDER BY i.k, i.r") + limit;
    }
    sql = "SELECT x'', r, d FROM rec";
    if (sel == S_GE)
        where = " WHERE r >= ?2";
    else if (sel == S_GT || sel == S_GT_N)
        where = " WHERE r > ?2";
    else if (sel == S_LT || sel == S_LT_N)
        where = " WHERE r < ?2";
    return sql + where + (desc ? " ORDER BY r DESC" : " ORDER BY r") + limit;
}

Index* current(File& f) {
    return f.cur < 0 ? &f.bynum : &f.idx[f.cur];
}

// Up to n entries of one select of the current order into out (n 1 for
// the selects of one entry); how many, or -1 on error (iserrno).
int fetch_n(File& f, Sel sel, const std::string& k, int64_t r, Entry* out, int n) {
    Index* ix = current(f);
    sqlite3_stmt* st = ix->sel[sel];
    if (!st) st = prepare(f, ix->sel[sel], select_sql(f.cur < 0 ? nullptr : ix, sel));
    if (!st) return -1;
    Reset reset{st};
    if (sel != S_FIRST && sel != S_LAST) {
        if (f.cur >= 0)
            sqlite3_bind_blob(st, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
        sqlite3_bind_int64(st, 2, r);
    }
    if (sel == S_GT_N || sel == S_LT_N) sqlite3_bind_int(st, 3, n);
    int got = 0;
    for (; got < n; ++got) {
        int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) {
            iserrno = errno_of_sqlite(rc);
            return -1;
        }
        Entry& e = out[got];
        e.k.assign(static_cast<const char*>(sqlite3_column_blob(st, 0)),
                   sqlite3_column_bytes(st, 0));
        e.r = sqlite3_column_int64(st, 1);
        e.d.assign(static_cast<const char*>(sqlite3_column_blob(st, 2)),
                   sqlite3_column_bytes(st, 2));
    }
    return got;
}

// One select of the current order; 1 found, 0 none, -1 error (iserrno).
int fetch(File& f, Sel sel, const std::string& k, int64_t r, Entry& e) {
    return fetch_n(f, sel, k, r, &e, 1);
}

// ---- reading ahead ---------------------------------------------------------
// A run of ISNEXT or ISPREV reads its entries in batches, as long as no
// change of the file has begun since the batch was read; else, or when the
// position has moved otherwise, each entry is selected anew.

uint64_t load_count(const File& f, int word) {
    return std::atomic_ref<uint64_t>(f.changes[word]).load();
}

// The change count when no change is under way; false when one is (or the
// file has no counts).
bool quiet_count(const File& f, uint64_t& count) {
    if (!f.changes) return false;
    count = load_count(f, 0);
    return load_count(f, 1) == count;
}

// Whether the next entry read ahead is the one after the current position.
bool ahead_valid(const File& f, int dir) {
    const ReadAhead& a = f.ahead;
    if (a.dir != dir || a.cur != f.cur || a.next >= a.count || f.pos != Pos::At) return false;
    const std::string& k = a.next ? a.ents[a.next - 1].k : a.from_k;
    int64_t r = a.next ? a.ents[a.next - 1].r : a.from_r;
    return f.pr == r && f.pk == k && load_count(f, 0) == a.changes;
}

// The entry after (dir +1) or before (dir -1) the current entry; 1, 0 or -1.
int step_ahead(File& f, int dir, Entry& e) {
    ReadAhead& a = f.ahead;
    if (ahead_valid(f, dir)) {
        const Entry& next = a.ents[a.next++];
        e.k = next.k;
        e.r = next.r;
        e.d = next.d;
        return 1;
    }
    uint64_t count;
    if (!quiet_count(f, count)) {
        a.dir = 0;
        return fetch(f, dir > 0 ? S_GT : S_LT, f.pk, f.pr, e);
    }
    // A run that used up its batch gets a larger one.
    bool run_goes_on = a.dir == dir && a.cur == f.cur && a.count > 0 && a.next == a.count &&
                       f.pos == Pos::At && f.pr == a.ents[a.count - 1].r &&
                       f.pk == a.ents[a.count - 1].k;
    a.batch = run_goes_on ? std::min(2 * a.batch, LAST_BATCH) : FIRST_BATCH;
    if (a.ents.size() < static_cast<size_t>(a.batch)) a.ents.resize(a.batch);
    a.from_k = f.pk;
    a.from_r = f.pr;
    int got = fetch_n(f, dir > 0 ? S_GT_N : S_LT_N, a.from_k, a.from_r, a.ents.data(), a.batch);
    if (got <= 0) {
        a.dir = 0;
        return got;
    }
    a.count = static_cast<size_t>(got);
    a.next = 1;
    a.cur = f.cur;
    a.dir = dir;
    a.changes = count;
    e.k = a.ents[0].k;
    e.r = a.ents[0].r;
    e.d = a.ents[0].d;
    return 1;
}

// The record with number r; 1 found, 0 none, -1 error.
int fetch_record(File& f, int64_t r, std::string& d) {
    sqlite3_stmt* st = prepare(f, f.rec_get, "SELECT d FROM rec WHERE r = ?1");
    if (!st) return -1;
    Reset reset{st};
    sqlite3_bind_int64(st, 1, r);
    int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) return 0;
    if (rc != SQLITE_ROW) {
        iserrno = errno_of_sqlite(rc);
        return -1;
    }
    d.assign(static_cast<const char*>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0));
    return 1;
}

// Record number of the first entry of index ix with key k; 1, 0 or -1.
int find_key(File& f, Index& ix, const std::string& k, int64_t& r) {
    sqlite3_stmt* st = ix.has;
    if (!st)
        st = prepare(f, ix.has,
                     "SELECT r FROM " + index_table(ix.table) + " WHERE k = ?1 ORDER BY r LIMIT 1");
    if (!st) return -1;
    Reset reset{st};
    sqlite3_bind_blob(st, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
    int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) return 0;
    if (rc != SQLITE_ROW) {
        iserrno = errno_of_sqlite(rc);
        return -1;
    }
    r = sqlite3_column_int64(st, 0);
    return 1;
}

bool step_done(File& f, sqlite3_stmt* st) {
    if (!st) return false;
    Reset reset{st};
    int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW) return true;
    iserrno = errno_of_sqlite(rc);
    (void)f;
    return false;
}

bool index_entry(File& f, Index& ix, bool insert, const std::string& k, int64_t r) {
    sqlite3_stmt* st = insert ? ix.ins : ix.del;
    if (!st) {
        const std::string table = index_table(ix.table);
        st = insert ? prepare(f, ix.ins, "INSERT INTO " + table + " (k, r) VALUES (?1, ?2)")
                    : prepare(f, ix.del, "DELETE FROM " + table + " WHERE k = ?1 AND r = ?2");
    }
    if (!st) return false;
    sqlite3_bind_blob(st, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
    sqlite3_bind_int64(st, 2, r);
    return step_done(f, st);
}

// Transactions: every change is one, begun for writing at once so that two
// writers never both hold a read snapshot that one of them must upgrade.
// Each change counts as begun once it holds the write lock, and as ended
// after its commit or rollback, for the readers ahead of every opener.
void count_change(File& f, int word) {
    if (f.changes && f.counts_writable) std::atomic_ref<uint64_t>(f.changes[word]).fetch_add(1);
}

bool begin(File& f) {
    if (!step_done(f, prepare(f, f.begin, "BEGIN IMMEDIATE"))) return false;
    count_change(f, 0);
    f.writing = true;
    return true;
}

void end_change(File& f) {
    if (f.writing) count_change(f, 1);
    f.writing = false;
}

bool commit(File& f) {
    if (step_done(f, prepare(f, f.commit, "COMMIT"))) {
        end_change(f);
        return true;
    }
    int saved = iserrno;
    if (!sqlite3_get_autocommit(f.db)) step_done(f, prepare(f, f.rollback, "ROLLBACK"));
    end_change(f);
    iserrno = saved;
    return false;
}

int abort_with(File& f, int code) {
    if (!sqlite3_get_autocommit(f.db)) step_done(f, prepare(f, f.rollback, "ROLLBACK"));
    end_change(f);
    return fail(code);
}

// Record locks.  A lock this opener holds stays until isrelease or close;
// a write or delete of a record that another opener has locked is refused,
// and the writer holds the lock for the time of its change.
enum class Lock { Held, Taken, Refused, Error };

Lock take_lock(File& f, int64_t r) {
    if (!f.record_locks || f.locked.count(r)) return Lock::Held;
    if (set_lock(f.lockfd, F_WRLCK, record_lock_offset(r), 1)) return Lock::Taken;
    return errno == EAGAIN || errno == EACCES ? Lock::Refused : Lock::Error;
}

void drop_lock(File& f, int64_t r) {
    set_lock(f.lockfd, F_UNLCK, record_lock_offset(r), 1);
    f.locked.erase(r);
}

// Takes the lock of a record about to be changed; 0, or the failure code.
int lock_for_change(File& f, int64_t r, bool& temporary) {
    temporary = false;
    switch (take_lock(f, r)) {
    case Lock::Held:
        return 0;
    case Lock::Taken:
        temporary = true;
        return 0;
    case Lock::Refused:
        return ELOCKED;
    default:
        return errno;
    }
}

bool valid_name(const char* name) {
    return name && *name && std::strlen(name) + 8 < PATH_MAX;
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Closes what an open or build set up so far.
void discard(File& f) {
    finalize(f);
    unmap_change_counts(f.changes);
    f.changes = nullptr;
    if (f.db) sqlite3_close_v2(f.db);
    f.db = nullptr;
    if (f.lockfd >= 0) ::close(f.lockfd);
    f.lockfd = -1;
}

int add_file(std::unique_ptr<File> f) {
    for (size_t i = 0; i < files.size(); ++i)
        if (!files[i]) {
            files[i] = std::move(f);
            return static_cast<int>(i);
        }
    if (files.size() >= MAXFILES) {
        discard(*f);
        return fail(ETOOMANY);
    }
    files.push_back(std::move(f));
    return static_cast<int>(files.size() - 1);
}

// The file lock: shared for every opener, exclusive for an exclusive one.
// Without a writable lock file only shared locks are possible; such a file
// cannot be changed by anybody, so that suffices.
int take_file_lock(File& f, bool lockfile_read_only) {
    f.exclusive = (f.mode & ISEXCLLOCK) != 0;
    f.record_locks = !issingleuser && !f.exclusive && !lockfile_read_only;
    if (issingleuser) return 0;
    short type = f.exclusive && !lockfile_read_only ? F_WRLCK : F_RDLCK;
    if (set_lock(f.lockfd, type, 0, 1)) return 0;
    return errno == EAGAIN || errno == EACCES ? EFLOCKED : errno;
}

int load_layout(File& f) {
    Layout layout;
    if (!read_layout(f.db, layout)) {
        int rc = sqlite3_errcode(f.db) & 0xff;
        if (rc == SQLITE_OK || rc == SQLITE_ERROR) return EBADFILE;
        // Held beyond the busy wait by another opener: the file is locked.
        return rc == SQLITE_BUSY || rc == SQLITE_LOCKED ? EFLOCKED : errno_of_sqlite(rc);
    }
    f.reclen = layout.reclen;
    f.idx.clear();
    for (size_t i = 0; i < layout.keys.size(); ++i) {
        Index ix;
        ix.key = layout.keys[i];
        ix.table = layout.tables[i];
        f.idx.push_back(std::move(ix));
    }
    return 0;
}

int create_schema(File& f, const keydesc& key) {
    std::string sql = "BEGIN;" + schema_sql(f.reclen) + key_sql(1, key) + ";COMMIT;";
    int rc = exec(f.db, sql.c_str());
    if (rc != SQLITE_OK) {
        exec(f.db, "ROLLBACK");
        return errno_of_sqlite(rc);
    }
    Index ix;
    ix.key = key;
    ix.table = 1;
    f.idx.push_back(std::move(ix));
    return 0;
}

// A built file gets its name only when it is complete: a crash while
// building leaves no half-made file under the name, and of two processes
// building the same file the second finds the first one's in place.
int finish_build(File& f) {
    exec(f.db, "PRAGMA journal_mode=WAL");
    finalize(f);
    int rc = sqlite3_close(f.db);
    f.db = nullptr;
    if (rc != SQLITE_OK) return errno_of_sqlite(rc);
    std::string target = dat_name(f.name);
    if (::renameat2(AT_FDCWD, f.build_path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) !=
        0) {
        int err = errno;
        if (err == EINVAL && ::link(f.build_path.c_str(), target.c_str()) == 0) err = 0;
        ::unlink(f.build_path.c_str());
        if (err && err != EEXIST) return err;
    }
    std::string dir = f.name.find('/') == std::string::npos
                          ? std::string(".")
                          : f.name.substr(0, f.name.rfind('/') + 1);
    int dfd = ::open(dir.empty() ? "/" : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return 0;
}

// Files that a builder killed before its close left behind.  Only called
// under the exclusive file lock, when nobody else can be building.
void remove_stale_builds(const std::string& name) {
    std::string pattern = dat_name(name) + ".??????";
    for (const char* suffix : {"", "-journal"}) {
        glob_t found{};
        if (::glob((pattern + suffix).c_str(), GLOB_NOSORT, nullptr, &found) == 0)
            for (size_t i = 0; i < found.gl_pathc; ++i)
                ::unlink(found.gl_pathv[i]);
        globfree(&found);
    }
}

// Every key of a record, in index order.
std::vector<std::string> all_keys(const File& f, const char* record) {
    std::vector<std::string> keys;
    keys.reserve(f.idx.size());
    for (const auto& ix : f.idx)
        keys.push_back(encode_key(ix.key, record));
    return keys;
}

int insert_record(File& f, const char* record, bool make_current) {
    if (!can_write(f)) return fail(ENOTOPEN);
    auto keys = all_keys(f, record);
    if (!begin(f)) return -1;
    sqlite3_stmt* st = prepare(f, f.rec_ins, "INSERT INTO rec (d) VALUES (?1)");
    if (!st) return abort_with(f, iserrno);
    sqlite3_bind_blob(st, 1, record, f.reclen, SQLITE_STATIC);
    if (!step_done(f, st)) return abort_with(f, iserrno);
    int64_t r = sqlite3_last_insert_rowid(f.db);
    for (size_t i = 0; i < f.idx.size(); ++i)
        if (!index_entry(f, f.idx[i], true, keys[i], r)) return abort_with(f, iserrno);
    if (!commit(f)) return -1;
    isrecnum = static_cast<long>(r);
    if (make_current) {
        f.pos = Pos::At;
        f.pk = f.cur < 0 ? std::string() : keys[f.cur];
        f.pr = r;
    }
    return 0;
}

// Replaces record r inside a running transaction.
int replace_record(File& f, int64_t r, const char* record) {
    std::string old;
    int found = fetch_record(f, r, old);
    if (found <= 0) return found < 0 ? iserrno : ENOREC;
    old.resize(f.reclen, '\0');
    auto new_keys = all_keys(f, record);
    auto old_keys = all_keys(f, old.data());
    sqlite3_stmt* st = prepare(f, f.rec_upd, "UPDATE rec SET d = ?1 WHERE r = ?2");
    if (!st) return iserrno;
    sqlite3_bind_blob(st, 1, record, f.reclen, SQLITE_STATIC);
    sqlite3_bind_int64(st, 2, r);
    if (!step_done(f, st)) return iserrno;
    for (size_t i = 0; i < f.idx.size(); ++i) {
        if (new_keys[i] == old_keys[i]) continue;
        if (!index_entry(f, f.idx[i], false, old_keys[i], r) ||
            !index_entry(f, f.idx[i], true, new_keys[i], r))
            return iserrno;
    }
    return 0;
}

// Deletes record r inside a running transaction.
int remove_record(File& f, int64_t r) {
    std::string old;
    int found = fetch_record(f, r, old);
    if (found <= 0) return found < 0 ? iserrno : ENOREC;
    old.resize(f.reclen, '\0');
    auto old_keys = all_keys(f, old.data());
    for (size_t i = 0; i < f.idx.size(); ++i)
        if (!index_entry(f, f.idx[i], false, old_keys[i], r)) return iserrno;
    sqlite3_stmt* st = prepare(f, f.rec_del, "DELETE FROM rec WHERE r = ?1");
    if (!st) return iserrno;
    sqlite3_bind_int64(st, 1, r);
    return step_done(f, st) ? 0 : iserrno;
}

// Runs a change of one existing record: by primary key (record given) or
// the current record.  Replace or delete.
int change_record(File& f, const char* key_record, const char* new_record, bool remove) {
    if (!can_write(f)) return fail(ENOTOPEN);
    if (!key_record && f.pos != Pos::At) return fail(ENOCURR);
    if (!begin(f)) return -1;
    int64_t r = f.pr;
    if (key_record) {
        int found = find_key(f, f.idx[0], encode_key(f.idx[0].key, key_record), r);
        if (found <= 0) return abort_with(f, found < 0 ? iserrno : ENOREC);
    }
    bool temporary = false;
    int code = lock_for_change(f, r, temporary);
    if (code) return abort_with(f, code);
    code = remove ? remove_record(f, r) : replace_record(f, r, new_record);
    bool done = code == 0 && commit(f);
    if (!done && code) abort_with(f, code);
    if (temporary || (remove && done && f.locked.count(r))) drop_lock(f, r);
    if (!done) return fail(code ? code : iserrno);
    isrecnum = static_cast<long>(r);
    return 0;
}

int read_into(File& f, char* record, const Entry& e, bool lock) {
    if (lock) {
        switch (take_lock(f, e.r)) {
        case Lock::Held:
            break;
        case Lock::Taken:
            f.locked.insert(e.r);
            break;
        case Lock::Refused:
            return fail(ELOCKED);
        default:
            return fail(errno);
        }
    }
    std::memcpy(record, e.d.data(), std::min<size_t>(e.d.size(), f.reclen));
    if (e.d.size() < static_cast<size_t>(f.reclen))
        std::memset(record + e.d.size(), 0, f.reclen - e.d.size());
    f.pos = Pos::At;
    f.pk = e.k;
    f.pr = e.r;
    isrecnum = static_cast<long>(e.r);
    return 0;
}

// The key of the current order in a record (record numbers: isrecnum).
std::string search_key(File& f, const char* record) {
    return f.cur < 0 ? std::string() : encode_key(f.idx[f.cur].key, record);
}

// Smallest encoding above every key that begins with prefix; false when
// there is none.
bool after_prefix(std::string& prefix) {
    while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xff)
        prefix.pop_back();
    if (prefix.empty()) return false;
    prefix.back() = static_cast<char>(static_cast<unsigned char>(prefix.back()) + 1);
    return true;
}

// Reads by position; the entry found or none, with EENDFILE moving the
// position beyond that end.
int read_by_position(File& f, int mode, Entry& e) {
    int got = 0;
    switch (mode) {
    case ISFIRST:
        got = fetch(f, S_FIRST, {}, 0, e);
        break;
    case ISLAST:
        got = fetch(f, S_LAST, {}, 0, e);
        break;
    case ISNEXT:
        if (f.pos == Pos::Start)
            got = fetch(f, S_FIRST, {}, 0, e);
        else if (f.pos == Pos::Before)
            got = fetch(f, S_GE, f.pk, f.pr, e);
        else if (f.pos == Pos::At)
            got = step_ahead(f, +1, e);
        if (got == 0) f.pos = Pos::End;
        break;
    case ISPREV:
        if (f.pos == Pos::End)
            got = fetch(f, S_LAST, {}, 0, e);
        else if (f.pos == Pos::At)
            got = step_ahead(f, -1, e);
        else if (f.pos != Pos::Start)
            got = fetch(f, S_LT, f.pk, f.pr, e);
        if (got == 0) f.pos = Pos::Start;
        break;
    }
    if (got == 0) iserrno = EENDFILE;
    return got;
}

int read_current(File& f, Entry& e) {
    if (f.pos == Pos::Before) {
        int got = fetch(f, S_GE, f.pk, f.pr, e);
        if (got == 0) iserrno = ENOCURR;
        return got;
    }
    if (f.pos != Pos::At) return fail(ENOCURR), 0;
    int got = fetch_record(f, f.pr, e.d);
    if (got == 0) iserrno = ENOCURR;
    e.k = f.pk;
    e.r = f.pr;
    return got;
}

int read_by_key(File& f, int mode, char* record, Entry& e) {
    std::string k = search_key(f, record);
    int64_t r = f.cur < 0 ? isrecnum : RMIN;
    int got;
    if (mode == ISGREAT)
        got = f.cur < 0 ? fetch(f, S_GT, k, r, e) : fetch(f, S_GT, k, RMAX, e);
    else
        got = fetch(f, S_GE, k, r, e);
    if (got == 1 && mode == ISEQUAL && (f.cur < 0 ? e.r != r : e.k != k)) got = 0;
    if (got == 0) iserrno = ENOREC;
    return got;
}

} // namespace

int isbuild(const char* name, int reclen, const keydesc* key, int mode) {
    if (!valid_name(name)) return fail(EFNAME);
    if (reclen <= 0 || reclen > MAXRECLEN || (mode & 3) == ISINPUT) return fail(EBADARG);
    if (!key) return fail(EBADKEY);
    keydesc primary = *key;
    if (!normalize_key(primary, reclen, true)) return fail(EBADKEY);
    auto f = std::make_unique<File>();
    f->name = name;
    f->mode = mode | ISEXCLLOCK;
    f->reclen = reclen;
    if (exists(dat_name(f->name))) return fail(EEXIST);
    bool ro = false;
    f->lockfd = open_lock_file(f->name, true, &ro);
    if (f->lockfd < 0) return fail(errno);
    if (int code = take_file_lock(*f, ro)) {
        discard(*f);
        return fail(code);
    }
    if (exists(dat_name(f->name))) {
        discard(*f);
        return fail(EEXIST);
    }
    if (!issingleuser) remove_stale_builds(f->name);
    std::string tmpl = dat_name(f->name) + ".XXXXXX";
    int tfd = ::mkstemp(tmpl.data());
    if (tfd < 0) {
        int err = errno;
        discard(*f);
        return fail(err);
    }
    ::close(tfd);
    f->build_path = tmpl;
    f->building = true;
    int rc =
        sqlite3_open_v2(tmpl.c_str(), &f->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    int code = rc == SQLITE_OK ? 0 : errno_of_sqlite(rc);
    if (!code) {
        configure(f->db, true);
        code = create_schema(*f, primary);
    }
    if (code) {
        discard(*f);
        ::unlink(tmpl.c_str());
        return fail(code);
    }
    isreclen = reclen;
    int fd = add_file(std::move(f));
    if (fd < 0) ::unlink(tmpl.c_str());
    return fd;
}

int isaddindex(int fd, const keydesc* key) {
    File* f = get(fd);
    if (!f) return -1;
    if (!f->exclusive && !f->building) return fail(ENOTEXCL);
    if (!can_write(*f)) return fail(ENOTOPEN);
    if (!key) return fail(EBADKEY);
    keydesc k = *key;
    if (!normalize_key(k, f->reclen, true)) return fail(EBADKEY);
    for (const auto& ix : f->idx)
        if (same_parts(ix.key, k)) return fail(EKEXISTS);
    if (f->idx.size() >= MAXINDEXES) return fail(ETOOMANY);
    int table = 0;
    for (const auto& ix : f->idx)
        table = std::max(table, ix.table);
    ++table;
    if (!begin(*f)) return -1;
    std::string sql = key_sql(table, k);
    int rc = exec(f->db, sql.c_str());
    if (rc != SQLITE_OK) return abort_with(*f, errno_of_sqlite(rc));
    Index ix;
    ix.key = k;
    ix.table = table;
    f->idx.push_back(std::move(ix));
    Index& added = f->idx.back();
    // Index the records there are.
    sqlite3_stmt* st = nullptr;
    rc = sqlite3_prepare_v2(f->db, "SELECT r, d FROM rec ORDER BY r", -1, &st, nullptr);
    int code = rc == SQLITE_OK ? 0 : errno_of_sqlite(rc);
    while (!code && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        std::string d(static_cast<const char*>(sqlite3_column_blob(st, 1)),
                      sqlite3_column_bytes(st, 1));
        d.resize(f->reclen, '\0');
        int64_t r = sqlite3_column_int64(st, 0);
        if (!index_entry(*f, added, true, encode_key(k, d.data()), r)) code = iserrno;
    }
    if (!code && rc != SQLITE_DONE) code = errno_of_sqlite(rc);
    sqlite3_finalize(st);
    if (code || !commit(*f)) {
        finalize(added);
        f->idx.pop_back();
        return code ? abort_with(*f, code) : -1;
    }
    return 0;
}

int isopen(const char* name, int mode) {
    if (!valid_name(name)) return fail(EFNAME);
    int access = mode & 3;
    if (access == 3) return fail(EBADARG);
    auto f = std::make_unique<File>();
    f->name = name;
    f->mode = mode;
    std::string dat = dat_name(f->name);
    if (!exists(dat)) return fail(errno);
    bool ro = false;
    f->lockfd = open_lock_file(f->name, true, &ro);
    if (f->lockfd < 0) return fail(errno);
    if (ro && !(mode & ISREADONLY) && access != ISINPUT) {
        discard(*f);
        return fail(EACCES);
    }
    if (int code = take_file_lock(*f, ro)) {
        discard(*f);
        return fail(code);
    }
    f->changes = map_change_counts(f->lockfd);
    f->counts_writable = f->changes && !ro;
    // Alone with the file, an opener mends the counts of a writer that died
    // within its change (until then nobody reads ahead).
    if (f->counts_writable && (f->exclusive || issingleuser))
        std::atomic_ref<uint64_t>(f->changes[1])
            .store(std::atomic_ref<uint64_t>(f->changes[0]).load());
    int flags =
        (access == ISINPUT ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(dat.c_str(), &f->db, flags, nullptr);
    int code = rc == SQLITE_OK ? 0 : errno_of_sqlite(rc);
    if (!code) {
        configure(f->db, false);
        code = load_layout(*f);
    }
    if (code) {
        discard(*f);
        return fail(code);
    }
    isreclen = f->reclen;
    return add_file(std::move(f));
}

int isclose(int fd) {
    File* f = get(fd);
    if (!f) return -1;
    std::unique_ptr<File> owned = std::move(files[fd]);
    int code = 0;
    if (f->building) code = finish_build(*f);
    discard(*f);
    return code ? fail(code) : 0;
}

int ischangecount(int fd, unsigned long long* count) {
    File* f = get(fd);
    uint64_t c = 0;
    if (!f || !quiet_count(*f, c)) return -1;
    *count = c;
    return 0;
}

int isflush(int fd) {
    File* f = get(fd);
    if (!f) return -1;
    if (f->building || !can_write(*f)) return 0;
    int rc = sqlite3_wal_checkpoint_v2(f->db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    if (rc != SQLITE_OK && rc != SQLITE_BUSY) return fail(errno_of_sqlite(rc));
    for (const std::string& path : {dat_name(f->name) + "-wal", dat_name(f->name)}) {
        int sfd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (sfd >= 0) {
            ::fsync(sfd);
            ::close(sfd);
        }
    }
    return 0;
}

int isstart(int fd, const keydesc* key, int length, char* record, int mode) {
    File* f = get(fd);
    if (!f) return -1;
    if (!key) return fail(EBADKEY);
    int cur = -1;
    if (key->k_nparts != 0) {
        keydesc k = *key;
        if (!normalize_key(k, f->reclen, true)) return fail(EBADKEY);
        cur = -2;
        for (size_t i = 0; i < f->idx.size(); ++i)
            if (same_parts(f->idx[i].key, k)) cur = static_cast<int>(i);
        if (cur == -2) return fail(EBADKEY);
    }
    int klen = cur < 0 ? 0 : f->idx[cur].key.k_len;
    if (length < 0 || length > klen) return fail(EBADARG);
    if (length == 0) length = klen;
    f->cur = cur;
    Entry e;
    int got = 0;
    switch (mode) {
    case ISFIRST: // positions only: an empty file has a first position too
        f->pos = Pos::Start;
        return 0;
    case ISLAST:
        got = fetch(*f, S_LAST, {}, 0, e);
        if (got < 0) return -1;
        f->pos = got == 1 ? Pos::Before : Pos::End;
        f->pk = e.k;
        f->pr = e.r;
        return 0;
    case ISEQUAL:
    case ISGTEQ:
    case ISGREAT: {
        if (!record) return fail(EBADARG);
        std::string prefix = search_key(*f, record).substr(0, length);
        int64_t r = RMIN;
        if (cur < 0)
            r = mode == ISGREAT ? isrecnum + 1 : isrecnum;
        else if (mode == ISGREAT && length == klen)
            r = RMAX;
        else if (mode == ISGREAT && !after_prefix(prefix)) {
            f->pos = Pos::End;
            return fail(ENOREC);
        }
        f->pos = Pos::Before;
        f->pk = prefix;
        f->pr = r;
        got = fetch(*f, S_GE, prefix, r, e);
        if (got == 1 && mode == ISEQUAL &&
            (cur < 0 ? e.r != r : e.k.compare(0, prefix.size(), prefix) != 0))
            got = 0;
        break;
    }
    default:
        return fail(EBADARG);
    }
    if (got < 0) return -1;
    return got == 1 ? 0 : fail(ENOREC);
}

int isread(int fd, char* record, int mode) {
    File* f = get(fd);
    if (!f) return -1;
    if (!can_read(*f)) return fail(ENOTOPEN);
    if (!record) return fail(EBADARG);
    bool lock = (mode & ISLOCK) != 0;
    mode &= ~ISLOCK;
    Entry& e = f->scratch;
    int got;
    switch (mode) {
    case ISFIRST:
    case ISLAST:
    case ISNEXT:
    case ISPREV:
        got = read_by_position(*f, mode, e);
        break;
    case ISCURR:
        got = read_current(*f, e);
        break;
    case ISEQUAL:
    case ISGREAT:
    case ISGTEQ:
        got = read_by_key(*f, mode, record, e);
        break;
    default:
        return fail(EBADARG);
    }
    if (got <= 0) return -1;
    return read_into(*f, record, e, lock);
}

int iswrite(int fd, const char* record) {
    File* f = get(fd);
    if (!f) return -1;
    if (!record) return fail(EBADARG);
    return insert_record(*f, record, false);
}

int iswrcurr(int fd, const char* record) {
    File* f = get(fd);
    if (!f) return -1;
    if (!record) return fail(EBADARG);
    return insert_record(*f, record, true);
}

int isrewrite(int fd, const char* record) {
    File* f = get(fd);
    if (!f) return -1;
    if (!record) return fail(EBADARG);
    return change_record(*f, record, record, false);
}

int isrewcurr(int fd, const char* record) {
    File* f = get(fd);
    if (!f) return -1;
    if (!record) return fail(EBADARG);
    return change_record(*f, nullptr, record, false);
}

int isdelete(int fd, const char* record) {
    File* f = get(fd);
    if (!f) return -1;
    if (!record) return fail(EBADARG);
    return change_record(*f, record, nullptr, true);
}

int isdelcurr(int fd) {
    File* f = get(fd);
    if (!f) return -1;
    return change_record(*f, nullptr, nullptr, true);
}

namespace {

bool count_rows(sqlite3* db, const std::string& sql, int64_t& n) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        fail(errno_of_sqlite(sqlite3_errcode(db)));
        return false;
    }
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW) {
        fail(rc == SQLITE_DONE ? EBADFILE : errno_of_sqlite(rc));
        return false;
    }
    return true;
}

} // namespace

int isverify(int fd) {
    File* f = get(fd);
    if (!f) return -1;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(f->db, "PRAGMA quick_check(1)", -1, &st, nullptr) != SQLITE_OK)
        return fail(errno_of_sqlite(sqlite3_errcode(f->db)));
    int rc = sqlite3_step(st);
    bool ok = rc == SQLITE_ROW &&
              std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok") == 0;
    int code = rc == SQLITE_ROW || rc == SQLITE_DONE ? EBADFILE : errno_of_sqlite(rc);
    sqlite3_finalize(st);
    if (!ok) return fail(code);
    // The storage may be sound while an index lacks entries (rows deleted
    // from it): every index holds one entry for each record, each entry
    // naming a record that exists.
    int64_t records = -1;
    if (!count_rows(f->db, "SELECT count(*) FROM rec", records)) return -1;
    for (const Index& ix : f->idx) {
        const std::string table = index_table(ix.table);
        int64_t entries = -1, joined = -1;
        if (!count_rows(f->db, "SELECT count(*) FROM " + table, entries) ||
            !count_rows(f->db, "SELECT count(*) FROM " + table + " JOIN rec USING (r)", joined))
            return -1;
        if (entries != records || joined != records) return fail(EBADFILE);
    }
    return 0;
}

int isrelease(int fd) {
    File* f = get(fd);
    if (!f) return -1;
    if (f->record_locks && !f->locked.empty()) set_lock(f->lockfd, F_UNLCK, 1, 0);
    f->locked.clear();
    return 0;
}
