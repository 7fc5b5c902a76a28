#include "clients/sigmaclient.h"

#include <cstdlib>
#include <cstring>

#include "base/rpcsettings.h"

namespace {

CLIENT* shared = nullptr;

// The handle of a call: the caller's, else the shared one (created now).
CLIENT* handle_of(CLIENT* clnt, int* rc) {
    *rc = 0;
    if (clnt != nullptr) return clnt;
    *rc = s_clnt(&clnt);
    return *rc == 0 ? clnt : nullptr;
}

// A call without an answer forgets the shared handle: the next call
// connects anew.
int no_answer(CLIENT* clnt) {
    if (clnt == shared) {
        qx_clnt_destroy(shared);
        shared = nullptr;
    }
    return SCL_NOANSWER;
}

} // namespace

int s_open_client_lib(CLIENT** slot, const char* host) {
    const char* where = host != nullptr && *host != '\0' ? host : alphahost();
    CLIENT* c = qx_clnt_create(where, SIGMA_PROG_BASE, SIGMA_VERSION);
    if (c == nullptr) return SCL_NOHANDLE;
    if (slot != nullptr)
        *slot = c;
    else {
        if (shared != nullptr) qx_clnt_destroy(shared);
        shared = c;
    }
    return 0;
}

int s_close_client_lib(CLIENT* clnt) {
    if (clnt == nullptr) clnt = shared;
    if (clnt == nullptr) return SCL_NOHANDLE;
    if (clnt == shared) shared = nullptr;
    qx_clnt_destroy(clnt);
    return 0;
}

int s_clnt(CLIENT** slot) {
    if (*slot != nullptr) return 0;
    if (shared == nullptr) {
        int rc = s_open_client_lib(nullptr, nullptr);
        if (rc != 0) return rc;
    }
    *slot = shared;
    return 0;
}

void s_clear(CLIENT* clnt) {
    if (clnt != nullptr && clnt == shared) shared = nullptr;
}

int s_stop_lib(CLIENT* clnt) {
    int rc = 0;
    CLIENT* c = handle_of(clnt, &rc);
    if (c == nullptr) return rc;
    short* r = s_stop_1(nullptr, c);
    return r == nullptr ? no_answer(c) : *r;
}

int s_log_tail_lib(CLIENT* clnt, long position, s_log_tail_rec* out) {
    int rc = 0;
    CLIENT* c = handle_of(clnt, &rc);
    if (c == nullptr) return rc;
    int pos = static_cast<int>(position);
    s_log_tail_o* r = s_log_tail_1(&pos, c);
    if (r == nullptr) return no_answer(c);
    if (r->status == 0) {
        out->first = r->first;
        out->next = r->next;
        out->lines = r->lines; // handed over: the stub's next call must not free it
        r->lines = nullptr;
    }
    return r->status;
}

void s_log_tail_free(s_log_tail_rec* rec) {
    s_log_line* l = rec->lines;
    while (l != nullptr) {
        s_log_line* next = l->next;
        std::free(l);
        l = next;
    }
    rec->lines = nullptr;
}

int s_openpage_lib(CLIENT* clnt, long faxid, int topf, int page, int code, int exact,
                   s_openpage_rec* out) {
    int rc = 0;
    CLIENT* c = handle_of(clnt, &rc);
    if (c == nullptr) return rc;
    s_openpage_old_i in{static_cast<int>(faxid), static_cast<short>(topf), static_cast<short>(page),
                        static_cast<short>(code), static_cast<short>(exact)};
    s_openpage_old_o* r = s_openpage_old_1(&in, c);
    if (r == nullptr) return no_answer(c);
    if (r->status == 0) {
        out->handle = r->handle;
        out->pages = r->pages;
        out->code = r->code;
    }
    return r->status;
}

int s_closepage_lib(CLIENT* clnt, SIGMAH handle) {
    int rc = 0;
    CLIENT* c = handle_of(clnt, &rc);
    if (c == nullptr) return rc;
    short* r = s_closepage_old_1(&handle, c);
    return r == nullptr ? no_answer(c) : *r;
}

int s_getblock_lib(CLIENT* clnt, SIGMAH handle, long pos, int length, long unused,
                   s_getblock_rec* out) {
    int rc = 0;
    CLIENT* c = handle_of(clnt, &rc);
    if (c == nullptr) return rc;
    s_getblock_old_i in{handle, static_cast<int>(pos), length, static_cast<int>(unused)};
    s_getblock_old_o* r = s_getblock_old_1(&in, c);
    if (r == nullptr) return no_answer(c);
    if (r->status == 0) {
        out->data = r->data.data_val;
        out->count = static_cast<int>(r->data.data_len);
        r->data.data_val = nullptr;
        r->data.data_len = 0;
    }
    return r->status;
}

void s_getblock_free(s_getblock_rec* rec) {
    std::free(rec->data);
    rec->data = nullptr;
    rec->count = 0;
}

int s_log_put_lib(CLIENT* clnt, int on) {
    int rc = 0;
    CLIENT* c = handle_of(clnt, &rc);
    if (c == nullptr) return rc;
    bool_t flag = on ? TRUE : FALSE;
    short* r = s_log_put_1(&flag, c);
    return r == nullptr ? no_answer(c) : 0;
}
