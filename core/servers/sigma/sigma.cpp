// sigma's process, its two page sets and their time-outs.
#include "sigma.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/qxutil.h"
#include "base/rpcsettings.h"
#include "base/termsignal.h"
#include "proto/logclient.h"
#include "stdenv/docstore.h"
#include "stdenv/envfile.h"
#include "stdenv/pagelist.h"
#include "stdenv/srvframe.h"
#include "stdenv/srvlife.h"
#include "stdenv/srvreg.h"

namespace sigma {

RingLog log;
int stop_sigma = 0;

namespace {

constexpr long MSG_CLASS = 16;
constexpr size_t SLOT_STEP = 1024;
constexpr int OLD_BLOCK = 1024;
constexpr int OLD_BLOCKS = 3;
constexpr int CURRENT_BLOCK = 4096;
// The status of a page procedure refused to an untrusted caller.
constexpr short REFUSED = 25;
// Descriptors kept free of page files: connections, logs, the store's lists.
constexpr size_t FD_RESERVE = 128;

const SrvProcEntry proc_table[] = {
#include "sigma_proctab.inc"
};
constexpr size_t proc_count = sizeof(proc_table) / sizeof(proc_table[0]);

std::string alpha_dir; // "<faxroot>/alpha/"

struct Slot {
    FILE* file = nullptr;
    int file_id = 0;
    int check = 0;
    long last_use = 0;
    long faxid = 0;
    int topf = 0, code = 0, page = 0;
    std::string caller;
};

struct OldEntry {
    FILE* file = nullptr;
    bool in_use = false;
    long last_use = 0;
    std::string caller;
};

// The open handles of both sets, overall and per caller address (whatever
// the transport), within their caps.
size_t cap_total = HANDLES_DEFAULT;
size_t cap_caller = CALLER_HANDLES_DEFAULT;
size_t open_total = 0;
std::map<std::string, size_t> open_by_caller;

std::vector<Slot> slots;
size_t last_taken = 0;
// The identity of an open file: differs between files open at one time.
int next_file_id = 0;
std::unique_ptr<OldEntry[]> old_blocks[OLD_BLOCKS];
std::vector<char> old_buffer;

void central(long severity, const char* format, ...) __attribute__((format(printf, 2, 3)));
void central(long severity, const char* format, ...) {
    char text[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    write_log(severity, MSG_CLASS, text);
}

std::string store_path(const char* relative) {
    return alpha_dir + relative;
}

// The page list; a missing one is asked again after forgetting the bucket
// counts, which alpha may have changed since.
bool read_pages(int topf, long faxid, uint32_t* words, int* count, std::string* path) {
    char name[256];
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt == 1) get_num_subs_init();
        *path = store_path(make_topf_inf_name(topf, faxid, "", name));
        read_inf(path->c_str(), words, count);
        if (*count > 0 || (access(path->c_str(), R_OK) == 0 && attempt == 1)) return *count > 0;
    }
    return false;
}

int code_of(uint32_t word) {
    if (word & 1u) return 0;
    if (word & 2u) return 1;
    return -1;
}

Slot* valid_slot(const s_handle& h) {
    if (h.slot < 0 || static_cast<size_t>(h.slot) >= slots.size()) return nullptr;
    Slot& s = slots[static_cast<size_t>(h.slot)];
    if (s.file == nullptr || s.file_id != h.file || s.check != h.check) return nullptr;
    return &s;
}

void count_open(const std::string& caller) {
    ++open_total;
    ++open_by_caller[caller];
}

void count_close(const std::string& caller) {
    if (open_total > 0) --open_total;
    auto at = open_by_caller.find(caller);
    if (at != open_by_caller.end() && --at->second == 0) open_by_caller.erase(at);
}

void close_slot(Slot* s) {
    if (s->file != nullptr) {
        std::fclose(s->file);
        count_close(s->caller);
    }
    s->file = nullptr;
    s->file_id = 0;
}

OldEntry* old_entry(long handle) {
    if (handle < 0 || handle >= OLD_BLOCK * OLD_BLOCKS) return nullptr;
    auto& block = old_blocks[handle / OLD_BLOCK];
    if (!block) return nullptr;
    OldEntry* e = &block[handle % OLD_BLOCK];
    return e->in_use ? e : nullptr;
}

void free_old(OldEntry* e) {
    if (e->file != nullptr) std::fclose(e->file);
    if (e->in_use) count_close(e->caller);
    e->file = nullptr;
    e->in_use = false;
}

// The caller's address, the key of its handles ("" for this process's own
// calls).
std::string caller_of(struct svc_req* request) {
    return request != nullptr ? srv_caller_text(request) : "";
}

// Pages go to the hosts of this installation's lines only.
bool page_caller_trusted(struct svc_req* request, const char* name) {
    if (request == nullptr || srv_caller_trusted(request)) return true;
    central(3, "%s refused: caller %s is not trusted", name, srv_caller_text(request));
    ringlog_writef(&log, "%s (%s) : refused, caller not trusted", name, srv_caller_text(request));
    return false;
}

// Room for one more handle of the caller: at its cap its least recently
// used handle is closed; false (and a record) when sigma's overall cap is
// reached.
bool room_for(const std::string& caller) {
    auto at = open_by_caller.find(caller);
    if (at != open_by_caller.end() && at->second >= cap_caller) {
        Slot* oldest_slot = nullptr;
        OldEntry* oldest_old = nullptr;
        long oldest = 0;
        for (Slot& s : slots)
            if (s.file != nullptr && s.caller == caller && (!oldest_slot || s.last_use < oldest)) {
                oldest_slot = &s;
                oldest = s.last_use;
            }
        for (auto& b : old_blocks)
            if (b)
                for (int i = 0; i < OLD_BLOCK; ++i)
                    if (b[i].in_use && b[i].caller == caller &&
                        ((!oldest_slot && !oldest_old) || b[i].last_use < oldest)) {
                        oldest_slot = nullptr;
                        oldest_old = &b[i];
                        oldest = b[i].last_use;
                    }
        ringlog_writef(&log, "caller %s holds %zu handles : closing its oldest", caller.c_str(),
                       at->second);
        if (oldest_slot != nullptr) close_slot(oldest_slot);
        if (oldest_old != nullptr) free_old(oldest_old);
    }
    if (open_total < cap_total) return true;
    central(3, "$s_get_handle_failed: %zu handles open (caller %s)", open_total,
            caller.empty() ? "sigma" : caller.c_str());
    ringlog_writef(&log, "Can't get free sigma-handle : %zu open", open_total);
    return false;
}

} // namespace

size_t slot_count() {
    return slots.size();
}

size_t old_open_count() {
    size_t n = 0;
    for (auto& b : old_blocks)
        if (b)
            for (int i = 0; i < OLD_BLOCK; ++i)
                n += b[i].in_use ? 1 : 0;
    return n;
}

size_t open_count() {
    return open_total;
}

size_t handle_cap() {
    return cap_total;
}

void close_all() {
    for (Slot& s : slots)
        close_slot(&s);
    slots.clear();
    last_taken = 0;
    for (auto& b : old_blocks)
        if (b)
            for (int i = 0; i < OLD_BLOCK; ++i)
                if (b[i].in_use) free_old(&b[i]);
}

void run_timeouts() {
    long t = srv_now();
    for (int k = 0; k < OLD_BLOCKS; ++k) {
        if (!old_blocks[k]) continue;
        for (int i = 0; i < OLD_BLOCK; ++i) {
            OldEntry& e = old_blocks[k][i];
            if (!e.in_use || t - e.last_use <= 1200) continue;
            ringlog_writef(&log, "closing timed-out file, fileno %d, handle %d",
                           e.file ? fileno(e.file) : -1, i);
            free_old(&e);
        }
    }
    for (size_t i = 0; i < slots.size(); ++i) {
        Slot& s = slots[i];
        if (s.file == nullptr || t - s.last_use <= 600) continue;
        ringlog_writef(&log, "timeout(%zu:%ld,%d,%d,%d)", i, s.faxid, s.topf, s.code, s.page);
        close_slot(&s);
    }
}

namespace procs {

short* s_stop_1_svc(void*, struct svc_req* request) {
    static short result;
    result = 0;
    if (request != nullptr && !srv_caller_trusted(request)) {
        central(3, "s_stop refused: caller %s is not trusted", srv_caller_text(request));
        ringlog_writef(&log, "s_stop (%s) : refused, caller not trusted", srv_caller_text(request));
        return &result;
    }
    ringlog_write(&log, "s_stop");
    stop_sigma = 1;
    return &result;
}

s_log_tail_o* s_log_tail_1_svc(int* position, struct svc_req*) {
    static s_log_tail_o result;
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_s_log_tail_o), reinterpret_cast<char*>(&result));
    std::memset(&result, 0, sizeof(result));
    long first = 0;
    if (!ringlog_range(&log, *position, &first)) {
        result.status = 25;
        result.first = static_cast<int>(log.counter - 1);
        result.next = static_cast<int>(log.counter);
        return &result;
    }
    s_log_line** tail = &result.lines;
    for (long i = first; i < log.counter; ++i) {
        auto* node = static_cast<s_log_line*>(std::calloc(1, sizeof(s_log_line)));
        my_strncpy(node->text, ringlog_line(&log, i), 100);
        *tail = node;
        tail = &node->next;
    }
    result.first = static_cast<int>(first);
    result.next = static_cast<int>(log.counter);
    return &result;
}

s_openpage_old_o* s_openpage_old_1_svc(s_openpage_old_i* in, struct svc_req* request) {
    static s_openpage_old_o result;
    auto fail = [](short status) {
        result.status = status;
        result.handle = -1;
        result.pages = 0;
        result.code = 9;
        return &result;
    };
    std::memset(&result, 0, sizeof(result));
    if (!page_caller_trusted(request, "s_openpage_old")) return fail(REFUSED);
    long d = in->faxid;
    if (d <= 0) {
        central(3, "$s_invalid_faxid: %ld", d);
        ringlog_writef(&log, "Invalid faxid %ld", d);
        return fail(29);
    }
    if (in->topf < 0 || in->topf > 2) {
        central(3, "$s_invalid_pool: %d", in->topf);
        ringlog_writef(&log, "Fax-ID %ld, invalid basket %d", d, in->topf);
        return fail(29);
    }
    if (in->code != 0 && in->code != 1 && in->code != 9) {
        central(3, "$s_invalid_pct: %d", in->code);
        ringlog_writef(&log, "Fax-ID %ld, invalid code-type %d", d, in->code);
        return fail(29);
    }
    uint32_t words[INF_MAX_PAGES];
    int count = 0;
    std::string path;
    if (!read_pages(in->topf, d, words, &count, &path)) {
        central(3, "$s_file_open_error: ('%s')", path.c_str());
        ringlog_writef(&log, "Fax-ID %ld, can't open file %s", d, path.c_str());
        return fail(12);
    }
    int n = in->page;
    if (n < 1 || n > count) {
        central(3, "$s_invalid_page: %d (max. %d)", n, count);
        ringlog_writef(&log, "Fax-ID %ld, invalid page-no. %d (max. %d)", d, n, count);
        return fail(29);
    }
    int stored = code_of(words[n - 1]);
    if (stored < 0) {
        central(3, "$s_invalid_pct: %d", static_cast<int>(words[n - 1]));
        ringlog_writef(&log, "Fax-ID %ld, invalid code-type %d", d, static_cast<int>(words[n - 1]));
        return fail(29);
    }
    int answer_code = in->code;
    if (in->code == 9) {
        answer_code = stored;
    } else if (!in->exact) {
        bool any = false;
        for (int i = 0; i < count; ++i)
            any = any || (words[i] & (1u << in->code)) != 0;
        if (!any) answer_code = 1 - in->code;
    }
    char name[256];
    path = store_path(make_topf_page_name(in->topf, d, "", n, stored, name));
    std::string caller = caller_of(request);
    if (!room_for(caller)) return fail(12);
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        central(3, "$s_file_open_error: ('%s')", path.c_str());
        ringlog_writef(&log, "Fax-ID %ld, can't open file %s", d, path.c_str());
        return fail(12);
    }
    for (int k = 0; k < OLD_BLOCKS; ++k) {
        if (!old_blocks[k]) {
            old_blocks[k].reset(new (std::nothrow) OldEntry[OLD_BLOCK]);
            if (!old_blocks[k]) {
                std::fclose(f);
                central(4, "$s_no_memory:");
                ringlog_write(&log, "No memory available");
                return fail(43);
            }
        }
        for (int i = 0; i < OLD_BLOCK; ++i) {
            OldEntry& e = old_blocks[k][i];
            if (e.in_use) continue;
            long handle = static_cast<long>(k) * OLD_BLOCK + i;
            if (k > 0) ringlog_writef(&log, "getting block %d for handle %ld", k, handle);
            e.in_use = true;
            e.file = f;
            e.last_use = srv_now();
            e.caller = caller;
            count_open(caller);
            ringlog_writef(&log, "opening document %ld, basket %d, page %d, fileno %d, handle %ld",
                           d, in->topf, n, fileno(f), handle);
            result.status = 0;
            result.handle = static_cast<SIGMAH>(handle);
            result.pages = static_cast<short>(count);
            result.code = static_cast<short>(answer_code);
            return &result;
        }
    }
    std::fclose(f);
    central(3, "$s_get_handle_failed:");
    ringlog_write(&log, "Can't get free sigma-handle");
    return fail(12);
}

short* s_closepage_old_1_svc(SIGMAH* handle, struct svc_req* request) {
    static short result;
    result = 0;
    if (!page_caller_trusted(request, "s_closepage_old")) return &result;
    OldEntry* e = old_entry(*handle);
    if (e == nullptr) {
        central(3, "$s_close_failed:");
        return &result;
    }
    ringlog_writef(&log, "closing document, fileno %d, handle %d", e->file ? fileno(e->file) : -1,
                   *handle);
    free_old(e);
    return &result;
}

s_getblock_old_o* s_getblock_old_1_svc(s_getblock_old_i* in, struct svc_req* request) {
    static s_getblock_old_o result;
    std::memset(&result, 0, sizeof(result));
    if (!page_caller_trusted(request, "s_getblock_old")) {
        result.status = REFUSED;
        return &result;
    }
    OldEntry* e = old_entry(in->handle);
    if (e == nullptr) {
        ringlog_writef(&log, "Can't find structure for handle %d", in->handle);
        central(3, "$s_invalid_sigma_handle:");
        result.status = 24;
        return &result;
    }
    auto fail = [e](short status) {
        free_old(e);
        result.status = status;
        return &result;
    };
    if (in->length <= 0 || in->length > OLD_BLOCK_MAX) {
        central(3, "$s_invalid_blocklen: %d", in->length);
        ringlog_writef(&log, "Invalid block-length %d", in->length);
        return fail(13);
    }
    if (in->pos < 0) {
        central(3, "$s_invalid_filepos: %d", in->pos);
        ringlog_writef(&log, "Invalid file-position %d", in->pos);
        return fail(13);
    }
    struct stat st {};
    if (fstat(fileno(e->file), &st) != 0 || std::fseek(e->file, in->pos, SEEK_SET) != 0) {
        central(3, "$s_invalid_filepos: %d", in->pos);
        ringlog_writef(&log, "Invalid file-position %d", in->pos);
        return fail(13);
    }
    e->last_use = srv_now();
    if (in->pos >= st.st_size) return &result; // the end: zero bytes, status 0
    if (old_buffer.size() < static_cast<size_t>(in->length))
        old_buffer.resize(static_cast<size_t>(in->length));
    size_t got = std::fread(old_buffer.data(), 1, static_cast<size_t>(in->length), e->file);
    if (got == 0) {
        central(3, "$s_invalid_filepos: %d", in->pos);
        ringlog_write(&log, "Premature eof");
        return fail(13);
    }
    result.data.data_val = old_buffer.data();
    result.data.data_len = static_cast<u_int>(got);
    return &result;
}

short* s_log_put_1_svc(bool_t* on, struct svc_req* request) {
    static short result;
    result = 0;
    if (request != nullptr && !srv_caller_trusted(request)) {
        central(3, "s_log_put refused: caller %s is not trusted", srv_caller_text(request));
        return &result;
    }
    ringlog_switch(&log, *on ? 1 : 0);
    return &result;
}

s_get_inf_o* s_get_inf_1_svc(s_get_inf_i* in, struct svc_req* request) {
    static s_get_inf_o result;
    std::memset(&result, 0, sizeof(result));
    if (!page_caller_trusted(request, "s_get_inf")) {
        result.status = REFUSED;
        return &result;
    }
    // Only the three store areas are served: the spools are not sigma's.
    if (in->faxid <= 0 || in->topf < 0 || in->topf > 2) {
        ringlog_writef(&log, "get_inf(%d,%d) : invalid document", in->faxid, in->topf);
        result.status = 29;
        return &result;
    }
    uint32_t words[INF_MAX_PAGES];
    int count = 0;
    std::string path;
    if (!read_pages(in->topf, in->faxid, words, &count, &path) && access(path.c_str(), R_OK) != 0) {
        central(3, "$s_file_open_error: ('%s')", path.c_str());
        ringlog_writef(&log, "can't open file: ('%s')", path.c_str());
        result.status = 12;
        return &result;
    }
    result.count = count;
    for (int i = 0; i < count; ++i)
        result.flags[i] = static_cast<int>(words[i]);
    return &result;
}

s_open_page_o* s_open_page_1_svc(s_open_page_i* in, struct svc_req* request) {
    static s_open_page_o result;
    std::memset(&result, 0, sizeof(result));
    if (!page_caller_trusted(request, "s_open_page")) {
        result.status = REFUSED;
        return &result;
    }
    if (in->faxid <= 0 || in->topf < 0 || in->topf > 2 || in->page < 1 || in->page > 1000 ||
        in->code < 0 || in->code > 16) {
        ringlog_writef(&log, "open(%d,%d,%d,%d) : invalid page", in->faxid, in->topf, in->code,
                       in->page);
        result.status = 29;
        return &result;
    }
    std::string caller = caller_of(request);
    if (!room_for(caller)) {
        result.status = 12;
        return &result;
    }
    size_t slot = slots.size();
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].file == nullptr) {
            slot = i;
            break;
        }
    if (slot == slots.size()) slots.resize(slots.size() + SLOT_STEP);
    char name[256];
    std::string path =
        store_path(make_topf_page_name(in->topf, in->faxid, "", in->page, in->code, name));
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        central(3, "$s_file_open_error: ('%s')", path.c_str());
        ringlog_writef(&log, "can't open file: ('%s')", path.c_str());
        result.status = 12;
        return &result;
    }
    Slot& s = slots[slot];
    s.file = f;
    if (++next_file_id <= 0) next_file_id = 1;
    s.file_id = next_file_id;
    s.last_use = srv_now();
    s.check = static_cast<int>(slot) ^ s.file_id ^ static_cast<int>(s.last_use);
    s.faxid = in->faxid;
    s.topf = in->topf;
    s.code = in->code;
    s.page = in->page;
    s.caller = caller;
    count_open(caller);
    last_taken = slot;
    result.handle = s_handle{static_cast<int>(slot), s.file_id, s.check};
    ringlog_writef(&log, "open(%zu:%d,%d,%d,%d)", slot, in->faxid, in->topf, in->code, in->page);
    return &result;
}

short* s_close_page_1_svc(s_handle* handle, struct svc_req* request) {
    static short result;
    result = 0;
    if (!page_caller_trusted(request, "s_close_page")) return &result;
    Slot* s = valid_slot(*handle);
    if (s == nullptr) return &result;
    ringlog_writef(&log, "close(%d:%ld,%d,%d,%d)", handle->slot, s->faxid, s->topf, s->code,
                   s->page);
    close_slot(s);
    return &result;
}

s_get_block_o* s_get_block_1_svc(s_get_block_i* in, struct svc_req* request) {
    static s_get_block_o result;
    static char buffer[CURRENT_BLOCK];
    std::memset(&result, 0, sizeof(result));
    if (!page_caller_trusted(request, "s_get_block")) {
        result.status = REFUSED;
        return &result;
    }
    Slot* s = valid_slot(in->handle);
    if (s == nullptr) {
        result.status = 24;
        return &result;
    }
    if (in->length <= 0) {
        result.status = 13;
        return &result;
    }
    s->last_use = srv_now();
    if (std::feof(s->file)) return &result;
    size_t want = in->length < CURRENT_BLOCK ? static_cast<size_t>(in->length) : CURRENT_BLOCK;
    size_t got = std::fread(buffer, 1, want, s->file);
    result.data.data_val = buffer;
    result.data.data_len = static_cast<u_int>(got);
    return &result;
}

} // namespace procs

namespace {

SrvServe serve_of(unsigned long number) {
#define S(f) reinterpret_cast<SrvServe>(procs::f)
    switch (number) {
    case 1:
        return S(s_stop_1_svc);
    case 2:
        return S(s_log_tail_1_svc);
    case 3:
        return S(s_openpage_old_1_svc);
    case 4:
        return S(s_closepage_old_1_svc);
    case 5:
        return S(s_getblock_old_1_svc);
    case 6:
        return S(s_log_put_1_svc);
    case 7:
        return S(s_get_inf_1_svc);
    case 8:
        return S(s_open_page_1_svc);
    case 9:
        return S(s_close_page_1_svc);
    case 10:
        return S(s_get_block_1_svc);
    default:
        return nullptr;
    }
#undef S
}

// The time-outs run after every 30th wake-up that served requests and
// after every quiet 30 s.
void timeouts_tick(int served) {
    static int served_rounds = 0;
    if (served == 0 || ++served_rounds % 30 == 0) run_timeouts();
}

// Waits for requests at most 30 s at a time; the round ends at once when
// the stop flag is set, whenever the signal comes; no client can hold it.
bool serve(const char* name) {
    return srv_serve_ticking(&stop_sigma, name, 30000, timeouts_tick);
}

} // namespace

void init_sigma(const char* faxroot) {
    init_log("sigma", 18);
    stop_sigma = 0;
    alpha_dir = std::string(faxroot) + "/alpha/";
    // The caps leave room below the descriptor limit for the connections.
    cap_total = static_cast<size_t>(srv_setting("QX_SIGMA_HANDLES", HANDLES_DEFAULT, 1));
    cap_caller =
        static_cast<size_t>(srv_setting("QX_SIGMA_CALLER_HANDLES", CALLER_HANDLES_DEFAULT, 1));
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY) {
        size_t room = lim.rlim_cur > FD_RESERVE + 16 ? lim.rlim_cur - FD_RESERVE : 16;
        if (cap_total > room) cap_total = room;
    }
    docstore_set_dir(alpha_dir.c_str());
    ringlog_open(&log, SRV_KIND_SIGMA);
}

void sigma_program_1(struct svc_req* request, SVCXPRT* transp) {
    srv_dispatch(request, transp, proc_table, proc_count, serve_of);
}

int sigma_main(int argc, char** argv) {
    SetStdEnv(argc, argv);
    if (srv_small_already_running("sigma", SIGMA_PROG_BASE, SIGMA_VERSION)) return 1;
    const char* root = std::getenv("FAXROOT");
    init_sigma(root != nullptr && *root != '\0' ? root : "..");
    srv_small_register("sigma", SIGMA_PROG_BASE, SIGMA_VERSION, sigma_program_1, &stop_sigma);
    ringlog_write(&log, "registered at lambda");
    bool clean = serve("sigma");
    close_all();
    ringlog_close(&log);
    exit_log();
    return clean ? 0 : 1;
}

} // namespace sigma
