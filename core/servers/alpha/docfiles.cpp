// Document files: page copies and deletions, whole-document copies, block
// reads and writes, job logs, and the document view of the procedures.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/qxutil.h"
#include "datlib/dat_file.h"
#include "datlib/dat_isam.h"
#include "docs.h"
#include "logins.h"
#include "server.h"
#include "stdenv/dbopen.h"
#include "stdenv/pagelist.h"
#include "stdenv/statefile.h"

namespace {

bool copy_file(const char* from, const char* to, bool* exists) {
    *exists = false;
    int in = open(from, O_RDONLY);
    if (in < 0) return false;
    int out = open(to, O_WRONLY | O_CREAT | O_EXCL, 0640);
    if (out < 0) {
        *exists = errno == EEXIST;
        close(in);
        return false;
    }
    char buf[65536];
    bool ok = true;
    ssize_t n;
    while ((n = read(in, buf, sizeof buf)) > 0)
        if (write(out, buf, static_cast<size_t>(n)) != n) {
            ok = false;
            break;
        }
    if (n < 0) ok = false;
    close(in);
    // A copy belongs to a document that is taken (a send job, a finished
    // job's copy): on the disk before its page list names it.
    if (ok && fdatasync(out) != 0) ok = false;
    if (close(out) != 0) ok = false;
    if (!ok) unlink(to);
    return ok;
}

bool copy_replacing(const char* from, const char* to) {
    bool exists = false;
    if (copy_file(from, to, &exists)) return true;
    if (!exists) return false;
    unlink(to);
    return copy_file(from, to, &exists);
}

bool write_all(int fd, const char* data, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n <= 0) return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool id_ok(const char* id, size_t width) {
    if (id == nullptr) return false;
    size_t n = strnlen(id, width);
    if (n == width || n > 10) return false;
    for (size_t i = 0; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(id[i]);
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
    }
    return strstr(id, "..") == nullptr;
}

bool acting(struct svc_req* request, const char* user, const char* procedure) {
    return id_ok(user) && caller_acts_for(request, user, procedure);
}

char topf_char(int topf) {
    return topf >= 0 && topf <= 4 ? "SEPse"[topf] : '\0';
}

void Topf_Log(const char* text, int topf, const char* user, long faxid) {
    char path[256];
    make_topf_log_name(topf, faxid, user, path);
    FILE* f = fopen(path, "a");
    bool ok = f != nullptr && fprintf(f, "%s\n", text) >= 0;
    if (f && fclose(f) != 0) ok = false;
    if (!ok) writelogf("error appending to %s: %s", path, text);
}

int read_doc_list(int topf, long faxid, const char* user, char* path, uint32_t* words) {
    make_topf_inf_name(topf, faxid, user, path);
    int n = 0;
    read_inf(path, words, &n);
    return n;
}

bool clear_page(int topf, long faxid, const char* user, int page, uint32_t* word) {
    bool ok = true;
    for (int code = 0; code <= MAX_PAGECODE; code++) {
        if (!(*word & (1u << code))) continue;
        char path[256];
        make_topf_page_name(topf, faxid, user, page, code, path);
        if (unlink(path) == 0) {
            if (debug) writelogf("clear_page : file %s deleted", path);
        } else if (errno != ENOENT) {
            writelogf("clear_page : %s", strerror(errno));
            writelogf("clear_page : cannot delete file %s", path);
            ok = false;
        }
    }
    *word = 0;
    return ok;
}

void cp_page(int stopf, long sfaxid, int spage, uint32_t sword, const char* user, int dtopf,
             long dfaxid, int dpage, uint32_t* dword) {
    clear_page(dtopf, dfaxid, user, dpage, dword);
    for (int code = 0; code <= MAX_PAGECODE; code++) {
        if (!(sword & (1u << code))) continue;
        char from[256], to[256];
        make_topf_page_name(stopf, sfaxid, user, spage, code, from);
        make_topf_page_name(dtopf, dfaxid, user, dpage, code, to);
        bool exists = false;
        bool ok = copy_file(from, to, &exists);
        if (!ok && exists) {
            writelogf("cp_page : file purged : %s", to);
            unlink(to);
            ok = copy_file(from, to, &exists);
        }
        if (ok) {
            *dword |= 1u << code;
            if (debug) writelogf("cp_page : %s copy  %s --> %s", "busy", from, to);
        } else {
            writelogf("cp_page : %s", strerror(errno));
            writelogf("cp_page : error in %s copy  %s --> %s", "busy", from, to);
        }
    }
}

bool cp_dok(int stopf, long sfaxid, const char* user, int* count, int dtopf, long dfaxid) {
    char inf[256];
    static uint32_t words[INF_MAX_PAGES];
    static uint32_t out[INF_MAX_PAGES];
    int n = read_doc_list(stopf, sfaxid, user, inf, words);
    if (sfaxid == 0) *count = n;
    if (n != *count) {
        writelogf("cp_dok : .inf file has wrong length : %s", inf);
        return false;
    }
    for (int i = 0; i < n; i++) {
        uint32_t w = words[i];
        if (i == 0 && dtopf == 2) w &= ~(1u << 13);
        out[i] = 0;
        cp_page(stopf, sfaxid, i + 1, w, user, dtopf, dfaxid, i + 1, &out[i]);
    }
    char dinf[256];
    make_topf_inf_name(dtopf, dfaxid, user, dinf);
    int ok = 0;
    write_inf(dinf, out, n, &ok);
    if (!ok) {
        writelogf("cp_dok : %s", strerror(errno));
        writelogf("cp_dok : error writing .inf file : %s", dinf);
    }
    char slog[256], dlog[256];
    make_topf_log_name(stopf, sfaxid, user, slog);
    make_topf_log_name(dtopf, dfaxid, user, dlog);
    if (unlink(dlog) != 0 && errno != ENOENT)
        writelogf("cp_dok : error deleting destination file : %s", dlog);
    if (access(slog, F_OK) == 0 && !copy_replacing(slog, dlog)) {
        writelogf("cp_dok : error copying file : %s, destination : %s", slog, dlog);
        ok = 0;
    }
    return ok != 0;
}

void ClearRouteInfo(int topf, long faxid, const char* user) {
    char inf[256];
    static uint32_t words[INF_MAX_PAGES];
    int n = read_doc_list(topf, faxid, user, inf, words);
    constexpr uint32_t route = 1u << 12;
    if (n == 0 || !(words[0] & route)) return;
    words[0] &= ~route;
    int ok = 0;
    write_inf(inf, words, n, &ok);
    if (!ok) writelogf("ClearRouteInfo: error writing .inf file : %s", inf);
    char page[256];
    make_topf_page_name(topf, faxid, user, 1, 12, page);
    unlink(page);
}

bool del_dok(int topf, long faxid, const char* user) {
    char inf[256];
    static uint32_t words[INF_MAX_PAGES];
    int n = read_doc_list(topf, faxid, user, inf, words);
    bool ok = true;
    for (int i = 0; i < n; i++)
        if (!clear_page(topf, faxid, user, i + 1, &words[i])) ok = false;
    if (unlink(inf) != 0 && errno != ENOENT) {
        writelogf("del_dok : %s", strerror(errno));
        writelogf("del_dok : error deleting file : %s", inf);
        ok = false;
    }
    char log[256];
    make_topf_log_name(topf, faxid, user, log);
    if (unlink(log) != 0 && errno != ENOENT) ok = false;
    return ok;
}

bool get_block(const char* path, long offset, long size, char** data, long* length, char* msg,
               size_t msgsize) {
    *data = nullptr;
    *length = 0;
    if (offset < 0 || size < 0) {
        logcat(msg, msgsize, "illegal offset or size, ");
        return false;
    }
    int fd = open(path, O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0) close(fd);
        logcat(msg, msgsize, "error reading %s, ", path);
        return false;
    }
    long file = static_cast<long>(st.st_size);
    if (size == 0) {
        close(fd);
        *length = file;
        logcat(msg, msgsize, "%ld, ", file);
        return true;
    }
    long from = size == WHOLE_FILE ? 0 : offset;
    long want = size == WHOLE_FILE ? file : size;
    if (from > file) from = file;
    if (want > file - from) want = file - from;
    char* buf = static_cast<char*>(malloc(static_cast<size_t>(want) + 1));
    if (!buf) {
        close(fd);
        logcat(msg, msgsize, "error in malloc, ");
        return false;
    }
    long got = 0;
    while (got < want) {
        ssize_t n = pread(fd, buf + got, static_cast<size_t>(want - got), from + got);
        if (n <= 0) break;
        got += n;
    }
    close(fd);
    if (got != want) {
        free(buf);
        logcat(msg, msgsize, "error reading %s, ", path);
        return false;
    }
    *data = buf;
    *length = got;
    logcat(msg, msgsize, "%ld, ", got);
    return true;
}

bool read_whole(const char* path, page_dat* out, char* msg, size_t msgsize) {
    char* data = nullptr;
    long length = 0;
    if (!get_block(path, 0, WHOLE_FILE, &data, &length, msg, msgsize)) return false;
    out->page_dat_val = data;
    out->page_dat_len = static_cast<u_int>(length);
    return true;
}

bool put_block(const char* path, long offset, long length, const char* data, char* msg,
               size_t msgsize) {
    int fd = -1;
    bool ok = offset >= 0 && length >= 0;
    if (ok && offset == 0) {
        fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0640);
    } else if (ok) {
        fd = open(path, O_WRONLY);
        struct stat st;
        // Blocks follow one another: none starts beyond the file's end.
        if (fd >= 0 && (fstat(fd, &st) != 0 || offset > st.st_size)) ok = false;
    }
    ok = ok && fd >= 0 && pwrite(fd, data, static_cast<size_t>(length), offset) == length;
    if (fd >= 0 && close(fd) != 0) ok = false;
    if (!ok) logcat(msg, msgsize, "error writing %s, ", path);
    return ok;
}

namespace {

// Page files written in blocks and not yet synced: the page being written
// and those completed since the last sync.
struct Unsynced {
    std::string path;
    bool list = false;    // a page list replaced by rename: its directory too
    bool started = false; // its write-back is under way
};
std::vector<Unsynced> unsynced;
constexpr size_t MAX_UNSYNCED = 16;

bool sync_path(const Unsynced& u) {
    const char* path = u.path.c_str();
    if (access(path, F_OK) != 0 && errno == ENOENT) return true; // deleted meanwhile
    bool ok;
    if (u.list) {
        ok = sync_state_file(path) != 0;
    } else {
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        ok = fd >= 0 && fdatasync(fd) == 0;
        if (fd >= 0) close(fd);
    }
    if (!ok) writelogf("sync of %s failed: %s", path, strerror(errno));
    return ok;
}

// Starts writing a complete file back without waiting for it.
void start_writeback(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    close(fd);
}

} // namespace

void note_unsynced(const char* path, bool list) {
    bool known = false;
    for (Unsynced& u : unsynced) {
        if (u.path == path) {
            known = true;
        } else if (!u.started) {
            // Another file has its next block: that page is complete.
            start_writeback(u.path);
            u.started = true;
        }
    }
    if (!known) unsynced.push_back({path, list, false});
    // A server never idle still syncs now and then.
    if (unsynced.size() > MAX_UNSYNCED) sync_page_files(path);
}

bool sync_page_files(const char* except) {
    bool ok = true;
    std::vector<Unsynced> kept;
    for (const Unsynced& u : unsynced) {
        if (except && u.path == except)
            kept.push_back(u);
        else if (!sync_path(u))
            ok = false;
    }
    unsynced.swap(kept);
    return ok;
}

bool put_file_whole(const char* path, const char* data, size_t length) {
    char tmp[300];
    snprintf(tmp, sizeof tmp, "%s.new", path);
    int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC, 0640);
    if (fd < 0) return false;
    bool ok = write_all(fd, data, length) && fsync(fd) == 0;
    if (close(fd) != 0) ok = false;
    if (ok && rename(tmp, path) != 0) ok = false;
    if (!ok) unlink(tmp);
    return ok;
}

// ---- the document view ---------------------------------------------------

int Doc::seiten() const {
    if (topf == 0) return s.a_s_rec_new_u.v1.seiten;
    if (topf == 1) return e.a_e_rec_new_u.v1.seiten;
    return p.seiten;
}

void Doc::set_seiten(int n) {
    if (topf == 0) s.a_s_rec_new_u.v1.seiten = static_cast<short>(n);
    if (topf == 1) e.a_e_rec_new_u.v1.seiten = static_cast<short>(n);
    if (topf == 2) p.seiten = static_cast<short>(n);
}

int Doc::status() const {
    if (topf == 0) return s.a_s_rec_new_u.v1.status;
    if (topf == 1) return e.a_e_rec_new_u.v1.status;
    return p.status;
}

void Doc::set_status(int st) {
    if (topf == 0) s.a_s_rec_new_u.v1.status = st;
    if (topf == 1) e.a_e_rec_new_u.v1.status = st;
    if (topf == 2) p.status = st;
}

namespace {

// The pool row the last repeated open read, with the POOL table's change
// count at the time: any change of the table drops it.
struct PoolRowSeen {
    bool valid = false;
    unsigned long long count = 0;
    a_p_rec row{};
};
PoolRowSeen pool_row_seen;

// Reads the pool row of faxid (ReadKey), or takes the one seen last while
// the table is unchanged.  DAT_OK, or ReadKey's answer.
int read_pool_row(long faxid, a_p_rec* row, bool repeated) {
    unsigned long long before = 0;
    bool counted = repeated && IS_ChangeCount(PoolFd, &before) == 0;
    if (counted && pool_row_seen.valid && pool_row_seen.count == before &&
        pool_row_seen.row.faxid == faxid) {
        *row = pool_row_seen.row;
        return DAT_OK;
    }
    pool_row_seen.valid = false;
    s_long(PoolFd, "FAXID", 1, faxid);
    int rc = ReadKey(PoolFd, 1, 0);
    if (rc != DAT_OK) return rc;
    db_get_a_p_rec(row);
    // Kept only when nothing changed the table while it was read.
    unsigned long long after = 0;
    if (counted && IS_ChangeCount(PoolFd, &after) == 0 && after == before) {
        pool_row_seen.row = *row;
        pool_row_seen.count = before;
        pool_row_seen.valid = true;
    }
    return DAT_OK;
}

} // namespace

int open_doc(Doc* d, int topf, long faxid, const char* user, Access access, const char* notfound,
             char* text, size_t size, bool repeated) {
    d->topf = topf;
    d->faxid = faxid;
    my_strncpy(d->user, user, 10);
    d->count = 0;
    if (topf < 0 || topf > 2) {
        logcat(text, size, "illegal store (%d), ", topf);
        return 24;
    }
    if (faxid == 0) {
        if (!check_user(d->user, text, size)) return 29;
        my_strncpy(d->owner, d->user, 10);
        make_topf_inf_name(topf, 0, d->user, d->inf);
        return 0;
    }
    FileDes* f = topf == 0 ? SendFd : topf == 1 ? ReceiveFd : PoolFd;
    bool found;
    if (topf == 2) {
        found = read_pool_row(faxid, &d->p, repeated) == DAT_OK;
    } else {
        s_long(f, "FAXID", 1, faxid);
        found = ReadKey(f, 1, 0) == DAT_OK;
    }
    if (!found) {
        logcat(text, size, "%s", notfound);
        return 29;
    }
    if (topf == 0) {
        d->s.vers = 1;
        db_get_a_s_rec_new(&d->s);
        my_strncpy(d->owner, d->s.a_s_rec_new_u.v1.userid, 10);
    } else if (topf == 1) {
        db_get_a_e_rec(&d->e);
        my_strncpy(d->owner, d->e.a_e_rec_new_u.v1.userid, 10);
    } else {
        my_strncpy(d->owner, d->p.userid, 10);
        d->is_public = d->p.public_;
    }
    bool open_to_all = access == Access::read && d->is_public;
    if (!open_to_all && !LegalUser(d->owner, d->user)) {
        logcat(text, size, "illegal user (%s instead of %s), ", d->user, d->owner);
        return 30;
    }
    make_topf_inf_name(topf, faxid, d->owner, d->inf);
    return 0;
}

bool load_list(Doc* d) {
    read_inf(d->inf, d->words, &d->count);
    if (d->scratch()) return true;
    if (d->seiten() == 0 && d->count == 0) return true;
    return d->count == d->seiten();
}

bool open_listed(Doc* d, int topf, long faxid, const char* user, Access access,
                 const char* notfound, char* text, size_t size) {
    if (open_doc(d, topf, faxid, user, access, notfound, text, size) != 0) return false;
    if (load_list(d)) return true;
    logcat(text, size, "error reading %s, ", d->inf);
    return false;
}

bool save_list(Doc* d) {
    int ok = 0;
    write_inf(d->inf, d->words, d->count, &ok);
    return ok != 0;
}

bool save_list_unsynced(Doc* d) {
    int ok = 0;
    write_inf_unsynced(d->inf, d->words, d->count, &ok);
    if (ok) note_unsynced(d->inf, true);
    return ok != 0;
}

int write_row(Doc* d) {
    if (d->scratch()) return 0;
    if (d->topf == 0) {
        // The row buffer still holds this job's row: keep its further columns.
        return db_put_a_s_rec_new(&d->s);
    }
    if (d->topf == 1) return db_put_a_e_rec(&d->e);
    return db_put_a_p_rec(&d->p);
}

void doc_events(const Doc* d, int operation) {
    if (d->topf == 2 && d->is_public)
        CreateDocTopfEvents("", true, d->topf, d->faxid, operation);
    else
        CreateDocTopfEvents(d->owner, false, d->topf, d->faxid, operation);
}
