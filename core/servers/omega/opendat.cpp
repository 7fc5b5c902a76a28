// Opening omega's tables at start: conversion, compaction on request, open.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "datlib/dat_file.h"
#include "datlib/dat_start.h"
#include "db.h"
#include "omega.h"
#include "proto/logclient.h"
#include "stdenv/dbopen.h"

namespace omega {

bool OpenDat() {
    snprintf(DatDataDir, sizeof DatDataDir, "%s", "./db/");
    mkdir("db", 0755);
    int compact = check_and_delete("compact_db.ctl");
    db_writelog = writelog;
    StartProg2("./", "Quorix", 0, 0, 0, 0);
    DoConvert(ConvertFile);
    if (compact)
        for (const char* name : table_names)
            compact_db_file(name, 'o');
    bool all = true;
    for (int i = 0; i < TABLE_COUNT; i++) {
        FileDes** slot = table_slot(i);
        char why[128] = "";
        DatResult rc = Open(table_names[i], slot, 0);
        if (rc == DAT_DAMAGED) {
            *slot = nullptr;
            snprintf(why, sizeof why, "unreadable");
        } else if (rc != 0) {
            *slot = nullptr;
            writelogf("error opening %s data base", table_names[i]);
            writef_log(4, 14, "$o_db_open_error:: %s", table_names[i]);
            all = false;
            continue;
        }
        // A damaged table, or another table copied over this one, stops
        // the start here rather than at the first request that reads it.
        if (why[0] || VerifyFile(*slot, why, sizeof why) != 0) {
            char text[300];
            snprintf(text, sizeof text,
                     "table %s is damaged or not omega's (%s): check it with \"etc/dcheck -b "
                     "omega/db/%s\"",
                     table_names[i], why, table_names[i]);
            writelog(text);
            fprintf(stderr, "%s\n", text);
            writef_log(4, 14, "omega: %.100s", text);
            all = false;
        }
    }
    if (all) refresh_trusted_tables();
    return all;
}

void CloseDat() {
    for (int i = 0; i < TABLE_COUNT; i++) {
        FileDes** slot = table_slot(i);
        if (*slot) ShutFile(*slot);
        *slot = nullptr;
    }
}

} // namespace omega
