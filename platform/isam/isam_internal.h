// What the kit's calls and its check share: the key encoding, the stored
// key descriptions, the names of the tables and the lock file.
#pragma once

#include "isam/isam.h"

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace isam {

// Format number kept in the database; a file without it is not ours.
constexpr int FORMAT = 1;

// Checks a key description against a record length and fills in k_len.
// parts_needed: at least one part (every index); otherwise 0 parts (record
// number order) is allowed too.
bool normalize_key(keydesc& key, int reclen, bool parts_needed);
// Same parts in the same order with the same types.
bool same_parts(const keydesc& a, const keydesc& b);

// The byte-comparable form of a key: memcmp order of two encodings is the
// order of the keys.  Each part keeps its length, so a prefix of the record's
// key bytes is a prefix of the encoding.
std::string encode_key(const keydesc& key, const char* record);

// Key descriptions as stored in the table isam_keys: "start,len,type;...".
std::string parts_text(const keydesc& key);
bool parse_parts(const char* text, int flags, int reclen, keydesc& key);

// Key description of every index in index order, and the record length.
struct Layout {
    int reclen = 0;
    std::vector<keydesc> keys; // keys[i] is index i+1
    std::vector<int> tables;   // number of its table ixN
};
// Reads the layout; false when the database is not an ISAM file of ours.
bool read_layout(sqlite3* db, Layout& layout);

// Index tables hold (encoded key, record number), ordered by both, so that
// duplicates come in the order of their record numbers; for a key without
// duplicates the encoded key alone is the table's primary key.
std::string index_table(int number);
std::string index_table_sql(int number, bool dups);
// Statements creating the tables of a file with its record length, and
// entering one key with its index table.
std::string schema_sql(int reclen);
std::string key_sql(int table, const keydesc& key);

// File names.
std::string dat_name(const std::string& name);
std::string idx_name(const std::string& name);

// Opens or creates the lock file; -1 with errno on failure.
int open_lock_file(const std::string& name, bool create, bool* read_only);
// fcntl locks of the open file description on the lock file.  Byte 0 is
// the file lock (shared for every opener, exclusive for an exclusive one),
// byte 1 + n the lock of record n.  false with errno on failure.
bool set_lock(int lockfd, short type, off_t start, off_t len);
// Whether another open file description holds a lock on the range that
// conflicts with a lock of the given type.
bool lock_conflicts(int lockfd, short type, off_t start, off_t len);
off_t record_lock_offset(int64_t recnum);

// Change counts, two 64-bit words at the start of the lock file, mapped
// shared by every opener: a writer adds one to the first when its change
// begins and one to the second when it has ended.  A reader that found
// both equal knows that nothing has changed the file for as long as the
// first stays as it was.  Null when the lock file can hold none (read-only
// and too short).
uint64_t* map_change_counts(int lockfd);
void unmap_change_counts(uint64_t* counts);

// iserrno for an SQLite result.
int errno_of_sqlite(int rc);
// Runs a statement text; SQLite's result code.
int exec(sqlite3* db, const char* sql);
// Connection settings every opener uses.
void configure(sqlite3* db, bool during_build);

} // namespace isam
