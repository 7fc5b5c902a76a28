#include "idfiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "inilines.h"

namespace saptools {

namespace {

const char kPrefix[] = "Quorix/SAPconnect";

enum class Read { ok, not_found, no_entry };

struct Ids {
    std::string servers, clients;
};

// One destination from its DEST line to the line that completes it.
struct Dest {
    std::string id, type, client;
    bool type_seen = false, client_seen = false;
    bool complete() const { return type == "R" || (type_seen && client_seen); }
};

// Ends the open destination: false for one without TYPE.
bool finish(Dest& d, Ids& ids) {
    if (!d.type_seen) {
        fprintf(stderr, "type incorrect !!\n");
        return false;
    }
    if (d.type == "R")
        ids.servers += d.id + "\n";
    else
        ids.clients += d.id + d.client + "\n";
    return true;
}

Read read_ini(const std::string& path, Ids& ids) {
    bool opened = false;
    std::vector<std::string> lines = saptools::lines(path, &opened);
    if (!opened) return Read::not_found;
    bool readable = false, open = false;
    Dest d;
    const bool debug = getenv("DEBUG") != nullptr;
    for (const std::string& line : lines) {
        if (debug) fprintf(stderr, "%s update: reading configuration file\n", kPrefix);
        std::string key, value;
        if (line.empty() || !saptools::split(line, &key, &value)) continue;
        key = saptools::upper(key);
        value = saptools::upper(value);
        readable = true;
        if (open && key == "DEST") {
            // The next section begins before this one was complete.
            if (!finish(d, ids)) return Read::not_found;
            open = false;
        }
        if (!open) {
            if (key == "DEST") {
                d = Dest{};
                d.id = value;
                open = true;
            }
            continue;
        }
        if (key == "TYPE") {
            d.type = value;
            d.type_seen = true;
        } else if (key == "GWCLIENT" && !d.client_seen) {
            d.client = value;
            d.client_seen = true;
        }
        if (d.complete()) {
            finish(d, ids);
            open = false;
        }
    }
    if (open && !finish(d, ids)) return Read::not_found;
    return readable ? Read::ok : Read::no_entry;
}

void error_code(int code) {
    fprintf(stderr, "%s error code %d \n", kPrefix, code);
}

// The new content written aside, flushed to the disk.
bool write_aside(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "w");
    if (!f) return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size() && fflush(f) == 0 &&
              fsync(fileno(f)) == 0;
    return fclose(f) == 0 && ok;
}

// The old file kept by a link under its dated name: false (and the
// message) when it exists and cannot be kept.
bool keep_old(const std::string& dir, const char* name, bool strict) {
    std::string path = dir + "/" + name;
    if (link(path.c_str(), saptools::backup_name(path).c_str()) == 0 || errno == ENOENT)
        return true;
    int e = errno;
    if (access(path.c_str(), F_OK) != 0 || (!strict && e == EEXIST)) return true;
    fprintf(stderr, "%s update: save of %s failed\n", kPrefix, name);
    error_code(e);
    return false;
}

} // namespace

int rebuild_ids(const std::string& dir, bool strict) {
    Ids ids;
    switch (read_ini(dir + "/saprfc.ini", ids)) {
    case Read::not_found:
        fprintf(stderr, "%s update: configuration file not found\n", kPrefix);
        fprintf(stderr, "%s update not performed\n", kPrefix);
        return 22;
    case Read::no_entry:
        fprintf(stderr, "%s update: read of configuration file failed\n", kPrefix);
        error_code(21);
        return 21;
    case Read::ok:
        break;
    }
    struct {
        const char* name;
        const std::string& text;
    } files[] = {{"CLNIDS", ids.clients}, {"SVRIDS", ids.servers}};
    for (const auto& f : files) {
        std::string aside = dir + "/" + f.name + ".new";
        if (!write_aside(aside, f.text)) {
            fprintf(stderr, "append to %s file failed\n", f.name);
            unlink(aside.c_str());
            return 20;
        }
    }
    // Both old files kept before either is replaced.
    for (const auto& f : files)
        if (!keep_old(dir, f.name, strict)) {
            for (const auto& g : files)
                unlink((dir + "/" + g.name + ".new").c_str());
            return 20;
        }
    for (const auto& f : files) {
        std::string path = dir + "/" + f.name;
        if (rename((path + ".new").c_str(), path.c_str()) != 0) {
            fprintf(stderr, "%s update: replace of %s failed\n", kPrefix, f.name);
            error_code(errno);
            return 20;
        }
    }
    fprintf(stderr, "%s update performed\n", kPrefix);
    return 0;
}

} // namespace saptools
