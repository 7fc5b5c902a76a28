// store_init: prepares alpha's document store, alpha/DIRBUCKET.cfg and the
// bucket subdirectories of the send (s), receive (e) and pool (p) areas.
//   store_init new|update [-debug]
// "new" writes 16 buckets an area and creates them; it refuses a store that
// holds documents.  "update" writes a minimal file when there is none and
// has the store's own analysis bring the areas to the file's layout.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "proto/logclient.h"
#include "stdenv/dirbucket.h"
#include "stdenv/envfile.h"

namespace {

bool debug = false;

// Also handed to the store's code by update() as its trace function, so that its messages follow
// the -debug switch.
void trace(const char* text) {
    if (debug) std::fprintf(stderr, "%s\n", text);
}

// Each line is a printf format that gets the program name as its one argument. A new line may hold
// at most one %s, and a literal percent sign must be doubled.
const char* const usage_lines[] = {
    "%s creates alpha/DIRBUCKET.cfg and alpha subdirs\n",
    "called by install_fax or update_fax\n",
    "stop alpha before using!\n",
    "usage: %s <mode> [ -debug]\n",
    "       with <mode> : update | new\n",
    "            -debug : write debugging information\n",
    "\n       use new with new installations,\n",
    "          drops existing configuration and creates 16 subdirs each pool\n",
    "       use update with existing installations,\n",
    "          creates minimal configuration if needed \n",
    "          (no subdirs but p/scratch and p/signature)\n",
    "          no changes on existing configurations.\n",
};

int make_dir(const std::string& path) {
    if (mkdir(path.c_str(), 0700) == 0) return 0;
    // An existing directory counts as success, so a run can be repeated over a tree that is partly
    // built.
    if (errno == EEXIST) {
        if (debug) std::fprintf(stderr, "directory '%s' exists already\n", path.c_str());
        return 0;
    }
    // Kept at once, because the output call that follows may change errno.
    int e = errno;
    std::fprintf(stderr, "cannot create directory '%s'\n", path.c_str());
    std::fprintf(stderr, "errno: %d, msg text: '%s'\n", e, std::strerror(e));
    return 45;
}

// The configuration, whole or not at all.
int write_cfg(const std::string& path, bool fresh) {
    std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    bool ok = f != nullptr;
    if (ok) {
        // "new" writes three lines "16 init" and a fourth "1 init"; "update" writes three lines "0
        // update" and a fourth "0 update".
        long n = fresh ? 16 : 0;
        const char* word = fresh ? "init" : "update";
        for (int i = 0; i < 3; ++i)
            ok = std::fprintf(f, "%ld %s\n", n, word) > 0 && ok;
        ok = std::fprintf(f, "%hd %s\n", static_cast<short>(fresh ? 1 : 0), word) > 0 && ok;
        // In these lines the call stands before "&& ok", so an earlier failure does not skip it;
        // above all, the file is closed in each case.
        ok = std::fflush(f) == 0 && fsync(fileno(f)) == 0 && ok;
        ok = std::fclose(f) == 0 && ok;
    }
    // The rename comes only after a complete write, so a failure leaves an existing configuration
    // as it was and removes the temporary file.
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        std::fprintf(stderr, "cannot write file '%s'\n", path.c_str());
        return 9;
    }
    return 0;
}

// The first document file below dir (scratch and signatures are none), or "".
std::string first_document(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    // An area that does not exist yet holds no document, which lets "new" run on a fresh tree.
    if (d == nullptr) return "";
    std::string found;
    // The search stops at the first hit; one document is enough to refuse.
    for (dirent* e; found.empty() && (e = readdir(d)) != nullptr;) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = dir + "/" + name;
        if (path.size() >= 10 && (path.ends_with("p/scratch") || path.ends_with("p/signature")))
            continue;
        struct stat st;
        // lstat does not follow links: a symbolic link counts as a document itself, and the
        // descent cannot run in circles through one.
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            found = first_document(path);
        else
            found = path;
    }
    closedir(d);
    return found;
}

// The search for documents covers all three areas before anything is changed, so a refusal with 44
// at that point leaves the store untouched.
int make_new(const std::string& store, const std::string& cfg) {
    for (const char* area : {"s", "e", "p"}) {
        std::string doc = first_document(store + "/" + area);
        if (!doc.empty()) {
            std::fprintf(stderr, "store holds documents, e.g. '%s'\n", doc.c_str());
            return 44;
        }
    }
    struct stat st;
    if (stat(cfg.c_str(), &st) == 0) {
        if (debug) std::fprintf(stderr, "file '%s' exists\n", cfg.c_str());
        if (std::remove(cfg.c_str()) != 0) {
            std::fprintf(stderr, "cannot remove file '%s'\n", cfg.c_str());
            return 44;
        }
        if (debug) std::fprintf(stderr, "file '%s' removed\n", cfg.c_str());
    }
    // Without a configuration no directory is made.
    if (int rc = write_cfg(cfg, true)) return rc;
    int rc = 0;
    for (const char* area : {"s", "e", "p"}) {
        std::string a = store + "/" + area;
        // A failed directory is remembered as 45, but the loop goes on, so one run reports all
        // that cannot be made.
        if (make_dir(a)) rc = 45;
        // The names are hexadecimal digits: bucket 0 is s/0, bucket 10 is s/a, bucket 15 is s/f.
        // The count must match the 16 that write_cfg() puts in the file.
        for (long b = 0; b < 16; ++b) {
            char name[24];
            std::snprintf(name, sizeof name, "/%lx", b);
            if (make_dir(a + name)) rc = 45;
        }
    }
    for (const char* sub : {"/p/scratch", "/p/signature"})
        if (make_dir(store + sub)) rc = 45;
    return rc;
}

// An existing configuration is kept as it is; only a missing one is written, together with the
// pool directories. Either way the analysis follows.
int update(const std::string& store, const std::string& cfg) {
    struct stat st;
    if (stat(cfg.c_str(), &st) == 0) {
        if (debug) std::fprintf(stderr, "file '%s' exists\n", cfg.c_str());
    } else {
        if (int rc = write_cfg(cfg, false)) return rc;
        // The parent comes first, since mkdir makes one level only.
        for (const char* sub : {"/p", "/p/scratch", "/p/signature"})
            if (make_dir(store + sub)) return 45;
    }
    // From here on there is no early return, so exit_log() is reached whatever fails.
    init_log("store_init", 8);
    dirbucket_set_trace(trace);
    long s = 0, e = 0, p = 0;
    // Fills the three bucket values that analyse_bucket() takes. The steps form one chain: the
    // first failure skips the rest and its code is returned.
    int rc = dir_bucket_init(&s, &e, &p);
    if (rc != 0) {
        std::fprintf(stderr, "Cannot initialize bucket values\n");
    } else if (chdir(store.c_str()) != 0) {
        rc = 45;
        std::fprintf(stderr, "cannot change into '%s'\n", store.c_str());
    } else if ((rc = analyse_bucket(s, e, p)) != 0) {
        std::fprintf(stderr, "Error in 'analyse_bucket'\n");
    }
    exit_log();
    return rc;
}

} // namespace

// Argument errors have their own codes: 33 without a mode, 35 after the help text, 24 for an
// unknown mode or option. Other codes come from the chosen mode, or are 9 without FAXROOT and 45
// if the store cannot be entered.
int main(int argc, char** argv) {
    if (argc < 2) return 33;
    if (std::strcmp(argv[1], "-?") == 0) {
        for (const char* line : usage_lines)
            std::fprintf(stderr, line, argv[0]);
        return 35;
    }
    bool fresh = std::strcmp(argv[1], "new") == 0;
    // The option is accepted only as the second argument, after the mode.
    if ((!fresh && std::strcmp(argv[1], "update") != 0) || argc > 3 ||
        (argc == 3 && std::strcmp(argv[2], "-debug") != 0))
        return 24;
    debug = argc == 3;
    const char* root = std::getenv("FAXROOT");
    if (root == nullptr || root[0] == '\0') {
        std::fprintf(stderr, "error, missing FAXROOT\n");
        return 9;
    }
    std::string store = StrAddRoot("?/alpha");
    std::string cfg = store + "/DIRBUCKET.cfg";
    // The store's own code reads DIRBUCKET.cfg in the working directory.
    int rc = 0;
    // "new" works with the full paths and needs no change of directory; "update" does, because the
    // store's code is called there.
    if (fresh) {
        rc = make_new(store, cfg);
    } else if (chdir(store.c_str()) != 0) {
        std::fprintf(stderr, "cannot change into '%s'\n", store.c_str());
        rc = 45;
    } else {
        rc = update(store, cfg);
    }
    if (debug) std::fprintf(stderr, "error code %ld\n", static_cast<long>(rc));
    return rc;
}
