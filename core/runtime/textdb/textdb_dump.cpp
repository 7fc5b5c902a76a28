// textdb_dump: prints every entry of a compiled text database as
// "key: text", in the database's own order.
//   textdb_dump <text_compiled_file>
#include <fcntl.h>

#include <cstdio>

extern "C" {
#include <ndbm.h>
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <text_compiled_file>\n", argv[0]);
        return 1;
    }
    DBM* db = dbm_open(argv[1], O_RDONLY, 0);
    if (db == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    for (datum k = dbm_firstkey(db); k.dptr != nullptr; k = dbm_nextkey(db)) {
        datum v = dbm_fetch(db, k);
        // Stored with their NUL; a value the build did not write shows as empty.
        std::printf("%.*s: %.*s\n", k.dsize, k.dptr, v.dptr ? v.dsize : 0, v.dptr ? v.dptr : "");
    }
    dbm_close(db);
    return 0;
}
