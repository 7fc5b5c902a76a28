#include "datlib/dat_kett.h"

#include "datlib/dat_err.h"
#include "datlib/dat_file.h"
#include "datlib/dat_rand.h"
#include "datlib/dat_sys.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

enum class Seek { empty, before, after, found, broken };

char*& rec_buffer(FileDes* f) {
    return f->buffer;
}
int rec_len(const FileDes* f) {
    return f->len;
}

void set_prefix(char* r, long own, long l1, long l2, long v3, char kind) {
    BStoreLong(own, r, 0, 1);
    BStoreLong(l1, r, 4, 1);
    BStoreLong(l2, r, 8, 1);
    BStoreLong(v3, r, 12, 1);
    r[16] = kind;
}

// Record n into out; the record buffer stays as it was.  GetPos presets an
// absent slot, so out is always a whole record.
bool get_rec(FileDes* f, long n, char* out) {
    char* keep = rec_buffer(f);
    rec_buffer(f) = out;
    int r = GetPos(f, n, 0);
    rec_buffer(f) = keep;
    return r == 0;
}

void put_rec(FileDes* f, long n, char* from) {
    char* keep = rec_buffer(f);
    rec_buffer(f) = from;
    PutPos(f, n, 0);
    rec_buffer(f) = keep;
}

struct Scratch {
    explicit Scratch(const FileDes* f) : bytes(static_cast<size_t>(rec_len(f)), '\0') {}
    char* data() { return bytes.data(); }
    std::vector<char> bytes;
};

// Record 1; one without a header (a file created outside Open) becomes an
// empty file header.
void read_filehead(FileDes* f, char* r) {
    if (!get_rec(f, 1, r) || kett_kind(r) != KETT_FILEHEAD) {
        memset(r, 0, static_cast<size_t>(rec_len(f)));
        set_prefix(r, 1, -1, 1, -1, KETT_FILEHEAD);
    }
}

// The file header is held for the length of an allocation, a release or
// an emptying, so that two programs never hand out one record twice.
struct HeadHold {
    explicit HeadHold(FileDes* file) : f(file) { exlockpos(f, 1); }
    ~HeadHold() { exunlockpos(f, 1); }
    HeadHold(const HeadHold&) = delete;
    HeadHold& operator=(const HeadHold&) = delete;
    FileDes* f;
};

// NewSatz: the first free record, or a new slot when the list is empty.
long new_satz(FileDes* f) {
    HeadHold hold(f);
    Scratch head(f), rec(f);
    read_filehead(f, head.data());
    long n = kett_link1(head.data());
    if (n == -1) {
        n = kett_link2(head.data()) + 1;
        BStoreLong(n, head.data(), 8, 1);
    } else {
        get_rec(f, n, rec.data());
        BStoreLong(kett_link1(rec.data()), head.data(), 4, 1);
    }
    put_rec(f, 1, head.data());
    return n;
}

// AddFree: record n becomes the head of the free list; it keeps its kind.
void add_free(FileDes* f, long n) {
    HeadHold hold(f);
    Scratch head(f), rec(f);
    read_filehead(f, head.data());
    get_rec(f, n, rec.data());
    char kind = kett_kind(rec.data());
    set_prefix(rec.data(), n, kett_link1(head.data()), -1, -1, kind);
    put_rec(f, n, rec.data());
    BStoreLong(n, head.data(), 4, 1);
    put_rec(f, 1, head.data());
}

void write_header(ChainHandle* h) {
    Scratch r(h->file);
    get_rec(h->file, h->header, r.data());
    set_prefix(r.data(), h->header, h->first, h->last, h->count, KETT_HEAD);
    put_rec(h->file, h->header, r.data());
}

// Sets one link of record n, keeping the rest of it.
void set_link(FileDes* f, long n, int link, long value) {
    Scratch r(f);
    get_rec(f, n, r.data());
    BStoreLong(value, r.data(), link == 1 ? 4 : 8, 1);
    put_rec(f, n, r.data());
}

// kt_seekpos: element i into the record buffer and made current.
Seek seekpos(ChainHandle* h, long i) {
    FileDes* f = h->file;
    if (h->count == 0) return Seek::empty;
    Seek answer = Seek::found;
    if (i == 0) {
        i = 1;
        answer = Seek::before;
    } else if (i == h->count + 1) {
        i = h->count;
        answer = Seek::after;
    }
    long idx = h->cur_index, rec = h->cur_rec;
    if (idx < 1 || rec < 1 || labs(i - 1) < labs(i - idx)) {
        idx = 1;
        rec = h->first;
    } else if (labs(h->count - i) < labs(i - idx)) {
        idx = h->count;
        rec = h->last;
    }
    char* buf = rec_buffer(f);
    if (rec < 1 || !get_rec(f, rec, buf) || kett_kind(buf) != KETT_ELEMENT) return Seek::broken;
    while (idx != i) {
        long next = idx < i ? kett_link1(buf) : kett_link2(buf);
        if (next < 1) return Seek::broken;
        rec = next;
        idx += idx < i ? 1 : -1;
        if (!get_rec(f, rec, buf) || kett_kind(buf) != KETT_ELEMENT) return Seek::broken;
    }
    h->cur_index = idx;
    h->cur_rec = rec;
    return answer;
}

void check_range(long i, long low, long high) {
    if (i < low || i > high) err__(27);
}

// The caller's data behind a fresh element prefix, written as record n.
void write_element(FileDes* f, long n, char* data, long next, long prev) {
    set_prefix(data, n, next, prev, -1, KETT_ELEMENT);
    memcpy(rec_buffer(f), data, static_cast<size_t>(rec_len(f)));
    PutPos(f, n, 0);
}

} // namespace

long kett_own(const char* r) {
    return BLoadLong(r, 0, 1);
}
long kett_link1(const char* r) {
    return BLoadLong(r, 4, 1);
}
long kett_link2(const char* r) {
    return BLoadLong(r, 8, 1);
}
long kett_value3(const char* r) {
    return BLoadLong(r, 12, 1);
}
char kett_kind(const char* r) {
    return r[16];
}

bool kett_peek(FileDes* file, long n, char* out) {
    return n >= 1 && get_rec(file, n, out);
}

void k_InitFile(FileDes* file) {
    Scratch r(file);
    set_prefix(r.data(), 1, -1, 1, -1, KETT_FILEHEAD);
    put_rec(file, 1, r.data());
}

void k_OpenHeader(FileDes* file, ChainHandle** handle, long header_rec) {
    Scratch r(file);
    if (header_rec == -1) {
        header_rec = new_satz(file);
        get_rec(file, header_rec, r.data());
        set_prefix(r.data(), header_rec, -1, -1, 0, KETT_HEAD);
        put_rec(file, header_rec, r.data());
    }
    if (header_rec < 2 || !get_rec(file, header_rec, r.data()) || kett_kind(r.data()) != KETT_HEAD)
        err__(29);
    auto* h = static_cast<ChainHandle*>(calloc(1, sizeof(ChainHandle)));
    if (h == nullptr) err__(34);
    h->file = file;
    h->header = header_rec;
    h->first = kett_link1(r.data());
    h->last = kett_link2(r.data());
    h->count = kett_value3(r.data());
    h->cur_index = -1;
    h->cur_rec = -1;
    *handle = h;
}

long k_CloseHeader(ChainHandle** handle) {
    long header = (*handle)->header;
    free(*handle);
    *handle = nullptr;
    return header;
}

long k_Header(const ChainHandle* handle) {
    return handle->header;
}

long k_NoRecs(const ChainHandle* handle) {
    return handle->count;
}

void k_Read(ChainHandle* h, long i) {
    check_range(i, 1, h->count);
    if (seekpos(h, i) != Seek::found) err__(28);
}

int k_Check(ChainHandle* h, long i) {
    if (i < 1 || i > h->count) return 0;
    return seekpos(h, i) == Seek::found ? 1 : 0;
}

void k_Write(ChainHandle* h, long i) {
    check_range(i, 0, h->count + 1);
    FileDes* f = h->file;
    Scratch data(f);
    memcpy(data.data(), rec_buffer(f), static_cast<size_t>(rec_len(f)));
    Seek where = seekpos(h, i);
    if (where == Seek::broken) err__(28);
    long n, next = -1, prev = -1;
    if (where == Seek::empty) {
        n = new_satz(f);
        h->first = h->last = n;
        h->count = 1;
        h->cur_index = 1;
    } else if (where == Seek::before) {
        n = new_satz(f);
        next = h->first;
        set_link(f, h->first, 2, n);
        h->first = n;
        h->count += 1;
        h->cur_index = 1;
    } else if (where == Seek::after) {
        n = new_satz(f);
        prev = h->last;
        set_link(f, h->last, 1, n);
        h->last = n;
        h->count += 1;
        h->cur_index = h->count;
    } else {
        n = h->cur_rec;
        next = kett_link1(rec_buffer(f));
        prev = kett_link2(rec_buffer(f));
    }
    h->cur_rec = n;
    write_header(h);
    write_element(f, n, data.data(), next, prev);
}

void k_InsBefore(ChainHandle* h, long i) {
    check_range(i, 1, h->count + 1);
    if (i == 1) return k_Write(h, 0);
    if (i == h->count + 1) return k_Write(h, i);
    FileDes* f = h->file;
    Scratch data(f);
    memcpy(data.data(), rec_buffer(f), static_cast<size_t>(rec_len(f)));
    long n = new_satz(f);
    if (seekpos(h, i) != Seek::found) err__(28);
    long at = h->cur_rec, prev = kett_link2(rec_buffer(f));
    if (prev < 1) err__(28);
    set_link(f, at, 2, n);
    set_link(f, prev, 1, n);
    h->count += 1;
    h->cur_index = i;
    h->cur_rec = n;
    write_header(h);
    write_element(f, n, data.data(), at, prev);
}

void k_Delete(ChainHandle* h, long i) {
    check_range(i, 1, h->count);
    FileDes* f = h->file;
    if (seekpos(h, i) != Seek::found) err__(28);
    long gone = h->cur_rec;
    long next = kett_link1(rec_buffer(f)), prev = kett_link2(rec_buffer(f));
    if (h->count == 1) {
        h->first = h->last = -1;
        h->cur_index = h->cur_rec = -1;
    } else if (i == 1) {
        set_link(f, next, 2, -1);
        h->first = next;
        h->cur_index = 1;
        h->cur_rec = next;
    } else if (i == h->count) {
        set_link(f, prev, 1, -1);
        h->last = prev;
        h->cur_index = i - 1;
        h->cur_rec = prev;
    } else {
        set_link(f, prev, 1, next);
        set_link(f, next, 2, prev);
        h->cur_index = i;
        h->cur_rec = next;
    }
    add_free(f, gone);
    h->count -= 1;
    write_header(h);
}

void k_DelAll(ChainHandle* h) {
    if (h->count == 0) return;
    FileDes* f = h->file;
    HeadHold hold(f);
    Scratch head(f);
    read_filehead(f, head.data());
    set_link(f, h->last, 1, kett_link1(head.data()));
    BStoreLong(h->first, head.data(), 4, 1);
    put_rec(f, 1, head.data());
    h->first = h->last = -1;
    h->count = 0;
    h->cur_index = h->cur_rec = -1;
    write_header(h);
}

long k_DelKettClose(ChainHandle** handle) {
    ChainHandle* h = *handle;
    k_DelAll(h);
    add_free(h->file, h->header);
    k_CloseHeader(handle);
    return -1;
}

void k_Copy(ChainHandle* source, ChainHandle* target) {
    if (source->file != target->file) err__(30);
    FileDes* f = source->file;
    Scratch keep(f);
    memcpy(keep.data(), rec_buffer(f), static_cast<size_t>(rec_len(f)));
    k_DelAll(target);
    for (long i = 1; i <= source->count; ++i) {
        k_Read(source, i);
        k_Write(target, target->count + 1);
    }
    memcpy(rec_buffer(f), keep.data(), static_cast<size_t>(rec_len(f)));
}

void k_LeerSatz(FileDes* file) {
    PreVals(file);
}
