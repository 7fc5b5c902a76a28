// omega's own conversion steps between structure levels, and the move of
// phone-book entries from before phone books into the phone book "common".
// Every step writes the converted table under the name CONVERT first and
// switches it in only when it is complete, so an interrupted step leaves
// the old table as it was and runs again at the next start.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/qxutil.h"
#include "base/rpcsettings.h"
#include "base/timetext.h"
#include "datlib/dat_file.h"
#include "datlib/dat_ver.h"
#include "db.h"
#include "omega.h"
#include "proto/logclient.h"
#include "stdenv/dbopen.h"

namespace omega {

namespace {

// Opens the new level's table under the name CONVERT, emptied first.
FileDes* open_convert_target(const char* table) {
    SetNewDataBase();
    SetRealName(table, CONVERT_ID);
    EraseFile(table);
    FileDes* target = nullptr;
    if (Open(table, &target, 0) != 0) target = nullptr;
    return target;
}

FileDes* open_source(const char* table) {
    SetOldDataBase();
    FileDes* source = nullptr;
    if (Open(table, &source, 0) != 0) source = nullptr;
    return source;
}

// Opens the table at both levels; without both, logs that and stops the
// server.
bool open_both(const char* table, const char* prefix, FileDes** source, FileDes** target) {
    *source = open_source(table);
    *target = open_convert_target(table);
    if (*source && *target) return true;
    writelogf("%scannot open the tables", prefix);
    stop_omega = 1;
    return false;
}

// Closes both and lets the converted table replace the old one.
bool switch_in(const char* table, FileDes* source, FileDes* target, int to) {
    if (source) ShutFile(source);
    if (target) ShutFile(target);
    SetNewDataBase();
    UnsetRealName(table);
    if (RenameConvertFile(table) != 0) return false;
    SetVersion(table, to);
    return true;
}

int printer_type(int typ) {
    switch (typ) {
    case 1:
        return 2;
    case 2:
        return 8;
    case 3:
        return 1;
    default:
        return typ;
    }
}

long convert_printer(const char* prefix, int to) {
    FileDes *source, *target;
    long count = 0;
    if (!open_both("PRINTER", prefix, &source, &target)) return count;
    for (DatResult rc = ReadFirst(source, 1); rc == 0; rc = ReadNext(source, 1)) {
        CopyToBuff(source, target->buffer); // one layout at both levels
        s_int(target, "TYP", 1, printer_type(l_int(source, "TYP", 1)));
        WriteKey(target);
        count++;
    }
    if (!switch_in("PRINTER", source, target, to)) stop_omega = 1;
    return count;
}

long convert_mailuser_type(const char* prefix, int to) {
    FileDes *source, *target;
    long count = 0;
    if (!open_both("MAILUSER", prefix, &source, &target)) return count;
    char addr[128], line[64];
    for (DatResult rc = ReadFirst(source, 1); rc == 0; rc = ReadNext(source, 1)) {
        l_str(source, "MAILADDR", 1, addr);
        l_str(source, "LINEID", 1, line);
        long lastacc = l_time(source, "LASTACC", 1);
        PreVals(target);
        s_str(target, "TYPEID", 1, "OMGW");
        s_str(target, "MAILADDR", 1, addr);
        s_str(target, "LINEID", 1, line);
        s_time(target, "LASTACC", 1, lastacc);
        WriteKey(target);
        count++;
    }
    if (!switch_in("MAILUSER", source, target, to)) stop_omega = 1;
    return count;
}

std::string lower(const char* s) {
    std::string r(s);
    for (char& c : r)
        c = (char)std::tolower((unsigned char)c);
    return r;
}

void dropped(const char* prefix, const char* lineid) {
    char text[256];
    snprintf(text, sizeof text, "%s lineid %s dropped", prefix, lineid);
    writelog(text);
    write_log(2, 8, text);
}

long convert_mailuser_lower(const char* prefix, int to) {
    char when[32];
    FILE* report = fopen("mailconversion.txt", "w");
    if (!report) writelogf("%scannot create mailconversion.txt", prefix);
    if (report) {
        fprintf(report, "%s converting mailaddresses to lowercase\n", ZeitString(jetzt(), when));
        fprintf(report, "%sstarting conversion\n\n", prefix);
    }
    FileDes *source, *target;
    long count = 0, duplicates = 0;
    if (!open_both("MAILUSER", prefix, &source, &target)) {
        if (report) fclose(report);
        return count;
    }
    char type[32], addr[128], line[64];
    for (DatResult rc = ReadFirst(source, 1); rc == 0; rc = ReadNext(source, 1)) {
        count++;
        l_str(source, "TYPEID", 1, type);
        l_str(source, "MAILADDR", 1, addr);
        l_str(source, "LINEID", 1, line);
        long lastacc = l_time(source, "LASTACC", 1);
        std::string low = lower(addr);
        s_str(target, "TYPEID", 1, type);
        s_str(target, "MAILADDR", 1, low.c_str());
        std::string keep_line = line;
        long keep_acc = lastacc;
        if (ReadKey(target, 1, 0) == 0) {
            duplicates++;
            char text[512];
            snprintf(text, sizeof text, "%sduplicate mailaddr found %s:%s", prefix, type, addr);
            writelog(text);
            write_log(2, 8, text);
            if (report) fprintf(report, "duplicate mailaddr found %s:%s\n", type, addr);
            char stored_line[64], stored_addr[128];
            l_str(target, "LINEID", 1, stored_line);
            l_str(target, "MAILADDR", 1, stored_addr);
            long stored_acc = l_time(target, "LASTACC", 1);
            if (strcmp(stored_line, line) == 0) {
                // nothing to decide
            } else if (!stored_line[0] || !line[0]) {
                keep_line = stored_line[0] ? stored_line : line;
            } else if (lastacc < stored_acc) {
                dropped(prefix, line);
                if (report)
                    fprintf(report, "%s lineid %s dropped, lineid %s kept\n", addr, line,
                            stored_line);
                keep_line = stored_line;
            } else {
                dropped(prefix, stored_line);
                if (report)
                    fprintf(report, "%s lineid %s dropped, lineid %s kept\n", stored_addr,
                            stored_line, line);
            }
            keep_acc = lastacc > stored_acc ? lastacc : stored_acc;
        }
        PreVals(target);
        s_str(target, "TYPEID", 1, type);
        s_str(target, "MAILADDR", 1, low.c_str());
        s_str(target, "LINEID", 1, keep_line.c_str());
        s_time(target, "LASTACC", 1, keep_acc);
        WriteKey(target);
    }
    if (!switch_in("MAILUSER", source, target, to)) stop_omega = 1;
    if (report) {
        fprintf(report, "\n%s %d entries converted, %d entries dropped\n", ZeitString(jetzt(), when),
                (int)count, (int)duplicates);
        fclose(report);
    }
    return count;
}

} // namespace

void ConvertFile(const char* file, int from, int to) {
    // The level steps there are; any other stops the server.
    static const struct {
        const char* file;
        int from, to;
        long (*run)(const char* prefix, int to);
    } steps[] = {{"PRINTER", 1, 2, convert_printer},
                 {"MAILUSER", 1, 2, convert_mailuser_type},
                 {"MAILUSER", 2, 3, convert_mailuser_lower}};
    char prefix[128];
    snprintf(prefix, sizeof prefix, "ConvertFile (%s,%d->%d) : ", file, from, to);
    for (const auto& step : steps) {
        if (strcmp(step.file, file) != 0 || step.from != from || step.to != to) continue;
        writelogf("%sstarting conversion", prefix);
        long count = step.run(prefix, to);
        writelogf("%s%ld entries", prefix, count);
        return;
    }
    writelogf("%sillegal conversion", prefix);
    stop_omega = 1;
}

void mvk_check_convert() {
    if (ReadFirst(T.tebu, 1) == 0) return;
    if (ReadFirst(T.tele, 1) != 0) {
        writelog("mvk_check_convert: no Tebu and no Tebul entries");
        return;
    }
    o_config logoid;
    get_config("LOGOID", &logoid);
    char owner[11];
    snprintf(owner, sizeof owner, "%.10s", logoid.value[0] ? logoid.value : "quorix");

    o_tebu book;
    memset(&book, 0, sizeof book);
    strcpy(book.tbuchid, "common");
    strcpy(book.comment, "Public telephone directory");
    snprintf(book.ownerh, sizeof book.ownerh, "%s", alphahost());
    strcpy(book.owneru, owner);
    book.perms[0] = 63;
    book.perms[1] = 0;
    book.perms[2] = 31;
    book.tbtyp = 0;
    PreVals(T.tebu);
    db_put_o_tebu(&book);
    writelogf("tebu %s created", "common");

    std::vector<o_tebul> held;
    for (DatResult rc = ReadFirst(T.tele, 1); rc == 0; rc = ReadNext(T.tele, 1)) {
        o_tebul e;
        db_get_o_tebul(&e);
        if (strcmp(e.tbuchid, "common") == 0)
            writelogf("mvk_check_convert: unexpected tebul entry : %s,%s", e.tbuchid, e.telid);
        else
            held.push_back(e);
    }
    writelogf("Tele entries : %ld", (long)held.size());
    // The entries are written into "common" before the old ones go, so that
    // an interrupted run loses none (the next start finds "common" and
    // leaves the rest for the administrator).
    long written = 0;
    for (o_tebul e : held) {
        strcpy(e.tbuchid, "common");
        PreVals(T.tele);
        db_put_o_tebul(&e);
        written++;
    }
    long deleted = 0;
    for (const o_tebul& e : held) {
        s_str(T.tele, "TBUCHID", 1, e.tbuchid);
        s_str(T.tele, "TELID", 1, e.telid);
        if (ReadKey(T.tele, 1, 0) == 0 && DeleteKey(T.tele) == 0) deleted++;
    }
    writelogf("Tele deleted : %ld", deleted);
    writelogf("Tele converted : %ld", written);
}

} // namespace omega
