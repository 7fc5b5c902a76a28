// The check and the index rebuild of the check tool.
#include "isam/isam_check.h"

#include "isam_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace isam;
using Entries = std::vector<std::pair<std::string, int64_t>>;

// What one pass of verify has found. The flags start out true and the counts at zero, so a stage
// that was not reached leaves no damage recorded. The vectors keys and tables in layout and
// computed run in parallel: position i means the same index in all three.
struct Findings {
    bool integrity_ok = true;
    bool layout_ok = true;
    bool records_readable = true;
    long records = 0;
    long bad_length = 0;
    long duplicate_keys = 0; // entries beyond the first of a key without duplicates
    long index_faults = 0;   // missing and wrong index entries
    Layout layout;
    std::vector<Entries> computed; // expected entries of every index, sorted

    // Damage that new index tables, or a new file made from the records, can remove.
    bool repairable_damage() const { return !integrity_ok || index_faults > 0; }
    // Damage that stays after a rebuild: it lies in the records or the file's description, and
    // index tables are only derived from those.
    bool lasting_damage() const {
        return !layout_ok || !records_readable || bad_length > 0 || duplicate_keys > 0;
    }
};

// Prefixes each message with the file's name. The arguments go on to fprintf as they are, so they
// must match fmt exactly, and a std::string has to be passed as c_str().
struct Reporter {
    std::FILE* out;
    std::string name;
    template <typename... Args> void line(const char* fmt, Args... args) {
        std::fprintf(out, "dcheck: %s: ", name.c_str());
        std::fprintf(out, fmt, args...);
        std::fputc('\n', out);
    }
};

bool integrity_check(sqlite3* db, Reporter& rep) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check(20)", -1, &st, nullptr) != SQLITE_OK) {
        rep.line("integrity check impossible: %s", sqlite3_errmsg(db));
        return false;
    }
    bool ok = true;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        if (text && std::strcmp(text, "ok") == 0) continue;
        ok = false;
        std::string lines = text ? text : "?";
        // One row may hold several lines, and each gets its own prefix. With "a\nb", at is 0 and
        // end 1, then at is 2 and end 3, and at 4 the loop stops; a newline at the very end adds
        // no blank message.
        for (size_t at = 0, end; at < lines.size(); at = end + 1) {
            end = lines.find('\n', at);
            if (end == std::string::npos) end = lines.size();
            rep.line("storage: %s", lines.substr(at, end - at).c_str());
        }
    }
    // The loop also ends when a step fails, which is damage too even if no row complained.
    if (rc != SQLITE_DONE) {
        ok = false;
        rep.line("storage: %s", sqlite3_errmsg(db));
    }
    sqlite3_finalize(st);
    return ok;
}

// Every record's keys; also the records' lengths.
void collect(sqlite3* db, Findings& fd, Reporter& rep) {
    // One list for each key even when there are no records, so that check_index and the rebuild
    // can use the same i everywhere.
    fd.computed.assign(fd.layout.keys.size(), {});
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT r, d FROM rec ORDER BY r", -1, &st, nullptr) != SQLITE_OK) {
        fd.records_readable = false;
        rep.line("records cannot be read: %s", sqlite3_errmsg(db));
        return;
    }
    int rc;
    std::string d;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        int64_t r = sqlite3_column_int64(st, 0);
        int len = sqlite3_column_bytes(st, 1);
        d.assign(static_cast<const char*>(sqlite3_column_blob(st, 1)), len);
        ++fd.records;
        if (len != fd.layout.reclen) {
            // Only the first ten are printed, but the count goes on.
            if (++fd.bad_length <= 10)
                rep.line("record %lld has %d bytes instead of %d", static_cast<long long>(r), len,
                         fd.layout.reclen);
            // encode_key gets a buffer of exactly reclen bytes. With a record length of 100, a
            // record of 80 bytes gets 20 zero bytes and one of 120 is cut to 100; only this local
            // copy changes, not the stored record.
            d.resize(fd.layout.reclen, '\0');
        }
        for (size_t i = 0; i < fd.layout.keys.size(); ++i)
            fd.computed[i].emplace_back(encode_key(fd.layout.keys[i], d.data()), r);
    }
    if (rc != SQLITE_DONE) {
        fd.records_readable = false;
        rep.line("records cannot be read after record %ld: %s", fd.records, sqlite3_errmsg(db));
    }
    sqlite3_finalize(st);
    // Orders by key, then record number. std::string compares bytes as unsigned, as SQLite does
    // for blobs, so this matches the ORDER BY k, r of table_entries, which the set differences in
    // check_index depend on.
    for (auto& entries : fd.computed)
        std::sort(entries.begin(), entries.end());
}

// The entries an index table holds, in order; false when unreadable.
bool table_entries(sqlite3* db, int table, Entries& entries) {
    entries.clear();
    sqlite3_stmt* st = nullptr;
    std::string sql = "SELECT k, r FROM " + index_table(table) + " ORDER BY k, r";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return false;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        entries.emplace_back(std::string(static_cast<const char*>(sqlite3_column_blob(st, 0)),
                                         sqlite3_column_bytes(st, 0)),
                             sqlite3_column_int64(st, 1));
    sqlite3_finalize(st);
    return rc == SQLITE_DONE;
}

void check_index(sqlite3* db, size_t i, Findings& fd, Reporter& rep) {
    const keydesc& key = fd.layout.keys[i];
    const Entries& want = fd.computed[i];
    int number = static_cast<int>(i + 1);
    // The list is sorted, so equal keys are neighbours. Each entry equal to the one before it
    // counts: three records with one key give 2.
    if (!(key.k_flags & ISDUPS)) {
        long dups = 0;
        for (size_t j = 1; j < want.size(); ++j)
            if (want[j].first == want[j - 1].first) {
                if (++dups <= 10)
                    rep.line("index %d: records %lld and %lld have the same key", number,
                             static_cast<long long>(want[j - 1].second),
                             static_cast<long long>(want[j].second));
            }
        fd.duplicate_keys += dups;
    }
    Entries have;
    if (!table_entries(db, fd.layout.tables[i], have)) {
        rep.line("index %d cannot be read: %s", number, sqlite3_errmsg(db));
        // An unreadable index counts as lacking every entry. The extra 1 makes it a fault even
        // when the file has no records and want is empty.
        fd.index_faults += static_cast<long>(want.size()) + 1;
        return;
    }
    Entries missing, wrong;
    // Both lists must be sorted alike. If want is (A,1), (B,2) and have is (A,1), (B,3), then
    // (B,2) is missing and (B,3) is wrong: two faults for one misplaced entry.
    std::set_difference(want.begin(), want.end(), have.begin(), have.end(),
                        std::back_inserter(missing));
    std::set_difference(have.begin(), have.end(), want.begin(), want.end(),
                        std::back_inserter(wrong));
    if (missing.empty() && wrong.empty()) {
        rep.line("index %d: %zu entries, ok", number, have.size());
        return;
    }
    rep.line("index %d: %zu entries missing, %zu entries wrong", number, missing.size(),
             wrong.size());
    fd.index_faults += static_cast<long>(missing.size() + wrong.size());
}

// Goes from the storage to the layout, the records and the indexes, as each later stage needs what
// the one before it read. Failed integrity does not stop it, because a rebuild depends on knowing
// whether the records can still be read.
Findings verify(sqlite3* db, Reporter& rep) {
    Findings fd;
    fd.integrity_ok = integrity_check(db, rep);
    if (!read_layout(db, fd.layout)) {
        fd.layout_ok = false;
        rep.line("the file's record length or key descriptions are missing or damaged");
        return fd;
    }
    collect(db, fd, rep);
    // With only part of the records collected, sound index entries would be reported as wrong.
    if (!fd.records_readable) return fd;
    rep.line("%ld records of %d bytes, %zu indexes", fd.records, fd.layout.reclen,
             fd.layout.keys.size());
    for (size_t i = 0; i < fd.layout.keys.size(); ++i)
        check_index(db, i, fd, rep);
    return fd;
}

// Builds every index table anew from the records, in one transaction:
// dropping a table also frees pages that a damaged index may have spoilt.
bool rebuild_indexes(sqlite3* db, const Findings& fd, Reporter& rep) {
    // Takes the write lock at once, so a conflict shows here and not halfway through the work.
    if (exec(db, "BEGIN IMMEDIATE") != SQLITE_OK) {
        rep.line("rebuild impossible: %s", sqlite3_errmsg(db));
        return false;
    }
    bool ok = true;
    for (size_t i = 0; ok && i < fd.layout.keys.size(); ++i) {
        int table = fd.layout.tables[i];
        std::string sql = "DROP TABLE IF EXISTS " + index_table(table) + ";" +
                          index_table_sql(table, fd.layout.keys[i].k_flags & ISDUPS);
        ok = exec(db, sql.c_str()) == SQLITE_OK;
        sqlite3_stmt* st = nullptr;
        // Where the table refuses a repeated key, the row is skipped instead of ending the
        // rebuild. The entries are sorted, so the lowest record number keeps the key, and the next
        // verify still reports the duplicate.
        sql = "INSERT OR IGNORE INTO " + index_table(table) + " (k, r) VALUES (?1, ?2)";
        ok = ok && sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK;
        for (size_t j = 0; ok && j < fd.computed[i].size(); ++j) {
            const auto& [k, r] = fd.computed[i][j];
            // SQLITE_STATIC makes no copy: k lies in fd.computed, which does not change while the
            // statement runs.
            sqlite3_bind_blob(st, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
            sqlite3_bind_int64(st, 2, r);
            ok = sqlite3_step(st) == SQLITE_DONE;
            // A statement must be reset before it can be bound again.
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
    }
    if (ok && exec(db, "COMMIT") == SQLITE_OK) {
        rep.line("indexes rebuilt");
        return true;
    }
    // The message is fetched before the ROLLBACK, which would replace it. The rollback brings the
    // old index tables back.
    rep.line("rebuild failed: %s", sqlite3_errmsg(db));
    exec(db, "ROLLBACK");
    return false;
}

// Copies the records into a fresh file with fresh indexes.  false when
// they cannot all be read or the copy cannot be written.
bool write_copy(sqlite3* db, const Findings& fd, const std::string& path, Reporter& rep) {
    sqlite3* copy = nullptr;
    // There is no create flag: the caller has already made the file, and an empty file is a valid
    // empty database. A failed open can still leave a handle, which has to be closed; closing a
    // null one does nothing.
    if (sqlite3_open_v2(path.c_str(), &copy, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        rep.line("cannot write a copy: %s", copy ? sqlite3_errmsg(copy) : "out of memory");
        sqlite3_close(copy);
        return false;
    }
    configure(copy, true);
    // The transaction begun here holds the tables, the records and the index entries until the
    // COMMIT near the end.
    std::string sql = "BEGIN;" + schema_sql(fd.layout.reclen);
    for (size_t i = 0; i < fd.layout.keys.size(); ++i)
        sql += key_sql(fd.layout.tables[i], fd.layout.keys[i]);
    bool ok = exec(copy, sql.c_str()) == SQLITE_OK;
    sqlite3_stmt* from = nullptr;
    sqlite3_stmt* to = nullptr;
    ok = ok &&
         sqlite3_prepare_v2(db, "SELECT r, d FROM rec ORDER BY r", -1, &from, nullptr) == SQLITE_OK;
    ok = ok && sqlite3_prepare_v2(copy, "INSERT INTO rec (r, d) VALUES (?1, ?2)", -1, &to,
                                  nullptr) == SQLITE_OK;
    int rc = SQLITE_DONE;
    while (ok && (rc = sqlite3_step(from)) == SQLITE_ROW) {
        sqlite3_bind_int64(to, 1, sqlite3_column_int64(from, 0));
        // The bytes belong to the statement being read and last only until its next step, so
        // SQLite is told to take its own copy. The length is the stored one, so a record of wrong
        // length is carried over as it is.
        sqlite3_bind_blob(to, 2, sqlite3_column_blob(from, 1), sqlite3_column_bytes(from, 1),
                          SQLITE_TRANSIENT);
        ok = sqlite3_step(to) == SQLITE_DONE;
        sqlite3_reset(to);
    }
    // An insert that failed or a read that broke off both make the copy incomplete, and it must
    // not replace the file.
    ok = ok && rc == SQLITE_DONE;
    sqlite3_finalize(from);
    sqlite3_finalize(to);
    for (size_t i = 0; ok && i < fd.layout.keys.size(); ++i) {
        sql =
            "INSERT OR IGNORE INTO " + index_table(fd.layout.tables[i]) + " (k, r) VALUES (?1, ?2)";
        // A failed prepare sets the statement to null, so the finalize below is harmless.
        ok = sqlite3_prepare_v2(copy, sql.c_str(), -1, &to, nullptr) == SQLITE_OK;
        for (size_t j = 0; ok && j < fd.computed[i].size(); ++j) {
            const auto& [k, r] = fd.computed[i][j];
            sqlite3_bind_blob(to, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
            sqlite3_bind_int64(to, 2, r);
            ok = sqlite3_step(to) == SQLITE_DONE;
            sqlite3_reset(to);
        }
        sqlite3_finalize(to);
    }
    // The journal mode cannot be switched to WAL inside a transaction, hence the COMMIT first.
    ok = ok && exec(copy, "COMMIT") == SQLITE_OK &&
         exec(copy, "PRAGMA journal_mode=WAL") == SQLITE_OK;
    if (!ok) rep.line("copy failed: %s / %s", sqlite3_errmsg(db), sqlite3_errmsg(copy));
    // The close stands first so that it runs after a failure too; its own result counts as well.
    return sqlite3_close(copy) == SQLITE_OK && ok;
}

// Storage that the index rebuild could not mend: the records go into a
// fresh file that takes the damaged one's place.  db is closed and opened
// again on the new file.
bool rewrite_file(const std::string& name, sqlite3*& db, const Findings& fd, Reporter& rep) {
    // The copy lies in the same directory as the data file, so that the rename stays within one
    // file system and replaces the old file in one step. mkstemp writes the final name into path.
    std::string path = dat_name(name) + ".XXXXXX";
    int tfd = ::mkstemp(path.data());
    if (tfd < 0) {
        rep.line("cannot write a copy: %s", std::strerror(errno));
        return false;
    }
    ::close(tfd);
    // Up to here the damaged file is untouched and db still open, so giving up costs nothing.
    if (!write_copy(db, fd, path, rep)) {
        ::unlink(path.c_str());
        return false;
    }
    // Everything the log held is in the copy; a log left beside the new
    // file would be applied to it.
    sqlite3_close(db);
    // Until the reopening below succeeds in making a handle, the caller must not find the closed
    // one here.
    db = nullptr;
    ::unlink((dat_name(name) + "-wal").c_str());
    ::unlink((dat_name(name) + "-shm").c_str());
    bool moved = ::rename(path.c_str(), dat_name(name).c_str()) == 0;
    if (!moved) {
        rep.line("cannot put the copy in place: %s", std::strerror(errno));
        ::unlink(path.c_str());
    }
    // Opens whatever now bears the name, the new file or, after a failed rename, the old one, so
    // that the caller can check it again.
    if (sqlite3_open_v2(dat_name(name).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return false;
    configure(db, false);
    if (moved) rep.line("file rewritten from its records");
    return moved;
}

// The file for the check alone: the exclusive file lock.
int lock_file(const std::string& name, Reporter& rep, int& lockfd) {
    bool ro = false;
    lockfd = open_lock_file(name, true, &ro);
    if (lockfd < 0) {
        rep.line("cannot open %s: %s", idx_name(name).c_str(), std::strerror(errno));
        return ISCHECK_FAILED;
    }
    if (ro || !set_lock(lockfd, F_WRLCK, 0, 1)) {
        rep.line("in use by another process");
        return ISCHECK_FAILED;
    }
    return ISCHECK_CLEAN;
}

} // namespace

// Locks the file, verifies it, rebuilds on request and verifies again; the answer describes the
// state at the end, so a file that was mended counts as clean.
int ischeck(const char* name, bool rebuild, std::FILE* out) {
    // A std::string cannot be made from a null pointer, and the reporter is needed before name is
    // checked.
    Reporter rep{out, name ? name : ""};
    struct stat sb;
    if (!name || !*name || ::stat(dat_name(name).c_str(), &sb) != 0) {
        rep.line("no such ISAM file");
        return ISCHECK_FAILED;
    }
    int lockfd = -1;
    if (int code = lock_file(name, rep, lockfd); code != ISCHECK_CLEAN) {
        if (lockfd >= 0) ::close(lockfd);
        return code;
    }
    sqlite3* db = nullptr;
    int result = ISCHECK_FAILED;
    if (sqlite3_open_v2(dat_name(name).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        rep.line("cannot open: %s", db ? sqlite3_errmsg(db) : "out of memory");
    } else {
        configure(db, false);
        Findings fd = verify(db, rep);
        // Sound storage without a layout is a database of some other kind: it is not rebuilt and
        // the result stays ISCHECK_FAILED. If the storage is damaged as well, the result is
        // ISCHECK_DAMAGED.
        if (!fd.layout_ok && fd.integrity_ok) {
            rep.line("not an ISAM file");
        } else if (rebuild && fd.layout_ok && fd.records_readable) {
            // A rebuild runs on request even if no fault was found. The storage is checked again
            // only if it was bad before; if it is still bad, or the rebuild failed, the whole file
            // is rewritten.
            bool mended =
                rebuild_indexes(db, fd, rep) && (fd.integrity_ok || integrity_check(db, rep));
            if (!mended) rewrite_file(name, db, fd, rep);
            // The result of the rewrite is not looked at: this second pass decides. Without a
            // handle the first findings stand.
            if (db) fd = verify(db, rep);
        }
        bool damaged = fd.repairable_damage() || fd.lasting_damage();
        if (!damaged)
            result = ISCHECK_CLEAN;
        else if (fd.layout_ok || !fd.integrity_ok)
            result = ISCHECK_DAMAGED;
        rep.line(damaged ? "DAMAGED" : "clean");
        // Moves the log into the data file and empties it. A failure is reported only for a clean
        // file and does not change the result.
        if (db && exec(db, "PRAGMA wal_checkpoint(TRUNCATE)") != SQLITE_OK && !damaged)
            rep.line("checkpoint failed: %s", sqlite3_errmsg(db));
    }
    // The database is closed before the lock file, so the lock covers the last write to the data
    // file.
    sqlite3_close(db);
    ::close(lockfd);
    return result;
}
