// textdb_diff: compares the key sets of two compiled text databases, for
// example two languages; the texts are not compared.
//   textdb_diff <compiled_textfile_1> <compiled_textfile_2>
// Exit status: the number of differences (at most 254), 1 on a usage or
// open error.
#include <fcntl.h>

#include <algorithm>
#include <cstdio>

extern "C" {
#include <ndbm.h>
}

namespace {

// Every key of a that b lacks, printed; their number.
int missing(DBM* a, const char* a_name, DBM* b, const char* b_name) {
    int n = 0;
    for (datum k = dbm_firstkey(a); k.dptr != nullptr; k = dbm_nextkey(a)) {
        if (dbm_fetch(b, k).dptr != nullptr) continue;
        std::fprintf(stderr, "key `%.*s' in %s, but not in %s.\n", k.dsize, k.dptr, a_name, b_name);
        ++n;
    }
    return n;
}

DBM* open_db(const char* name) {
    DBM* db = dbm_open(const_cast<char*>(name), O_RDONLY, 0);
    if (db == nullptr) std::perror(name);
    return db;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <compiled_textfile_1> <compiled_textfile_2>\n", argv[0]);
        return 1;
    }
    DBM* one = open_db(argv[1]);
    if (one == nullptr) return 1;
    DBM* two = open_db(argv[2]);
    if (two == nullptr) {
        dbm_close(one);
        return 1;
    }
    int n = missing(one, argv[1], two, argv[2]) + missing(two, argv[2], one, argv[1]);
    dbm_close(one);
    dbm_close(two);
    std::printf("%s <--> %s : %d differences.\n", argv[1], argv[2], n);
    // An exit status holds 0 to 255: a count of 256 must not read as none,
    // and 255 stays free for a shell's own failures.
    return std::min(n, 254);
}
