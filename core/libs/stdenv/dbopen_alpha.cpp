// alpha's tables: opened at start by OpenDat, closed by CloseDat.
#include "stdenv/dbopen.h"

#include "datlib/dat_file.h"
#include "datlib/dat_start.h"
#include "proto/logclient.h"

#include <sys/stat.h>

#include <cstdio>
#include <initializer_list>

FileDes* UserFd = nullptr;
FileDes* ReceiveFd = nullptr;
FileDes* PoolFd = nullptr;
FileDes* SendFd = nullptr;
FileDes* ConfigFd = nullptr;
FileDes* UserconfigFd = nullptr;

namespace {

struct Table {
    const char* name;
    FileDes** handle;
};
const Table tables[] = {{"USER", &UserFd}, {"RECEIVE", &ReceiveFd}, {"POOL", &PoolFd},
                        {"SEND", &SendFd}, {"CONFIG", &ConfigFd},   {"USRCONF", &UserconfigFd}};

bool open_table(const Table& t) {
    *t.handle = nullptr;
    FileDes* f = nullptr;
    if (Open(t.name, &f, 0) == 0) {
        *t.handle = f;
        return true;
    }
    char line[128];
    snprintf(line, sizeof line, "error opening %s data base", t.name);
    if (db_writelog != nullptr)
        db_writelog(line);
    else
        fprintf(stderr, "%s\n", line);
    writef_log(4, 14, "$a_db_open_error:: %s", t.name);
    return false;
}

} // namespace

void ConvertFile(const char*, int, int) {}

bool OpenDat() {
    snprintf(DatDataDir, sizeof DatDataDir, "%s", "./db/");
    // A first start makes the directory; the tables are created on opening.
    mkdir("db", 0755);
    int compact = check_and_delete("compact_db.ctl");
    StartProg2("./", "Quorix  ", 0, 0, 0, 0);
    DoConvert(ConvertFile);
    if (compact) {
        // CONFIG is left as it is.
        for (const char* t : {"USER", "RECEIVE", "POOL", "SEND", "USRCONF"})
            compact_db_file(t, 'a');
    }
    bool all = true;
    for (const Table& t : tables)
        all = open_table(t) && all;
    return all;
}

void CloseDat() {
    for (const Table& t : tables) {
        if (*t.handle != nullptr) ShutFile(*t.handle);
        *t.handle = nullptr;
    }
}
