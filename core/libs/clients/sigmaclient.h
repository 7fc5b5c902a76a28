// The sigma client library: one shared handle per process (created on
// first use, forgotten after a call that got no answer), or the caller's
// own handle.  Each call answers the server's status, 21 when the call got
// no answer, 42 when no handle can be created.
#pragma once

#include <rpc/rpc.h>

#include "proto/sigma.h"

enum : int {
    SCL_NOANSWER = 21,
    SCL_NOHANDLE = 42,
};

// The older open's answer.
struct s_openpage_rec {
    SIGMAH handle;
    short pages;
    short code;
};

// A block read through the older set: the caller owns data until
// s_getblock_free.
struct s_getblock_rec {
    char* data;
    int count;
};

// Recent log lines: the caller owns lines until s_log_tail_free.
struct s_log_tail_rec {
    int first;
    int next;
    s_log_line* lines;
};

int s_stop_lib(CLIENT* clnt);
int s_log_tail_lib(CLIENT* clnt, long position, s_log_tail_rec* out);
void s_log_tail_free(s_log_tail_rec* rec);
int s_openpage_lib(CLIENT* clnt, long faxid, int topf, int page, int code, int exact,
                   s_openpage_rec* out);
int s_closepage_lib(CLIENT* clnt, SIGMAH handle);
int s_getblock_lib(CLIENT* clnt, SIGMAH handle, long pos, int length, long unused,
                   s_getblock_rec* out);
void s_getblock_free(s_getblock_rec* rec);
int s_log_put_lib(CLIENT* clnt, int on);
// A handle for host (the alpha host when null or empty) into *slot, or as
// the shared handle when slot is null; 42 on failure, else 0.
int s_open_client_lib(CLIENT** slot, const char* host);
// Destroys the handle, or the shared one when null (42 when there is
// none), and forgets it.
int s_close_client_lib(CLIENT* clnt);
// Fills an empty slot with the shared handle, creating that first.
int s_clnt(CLIENT** slot);
// Forgets the shared handle when it is this one.
void s_clear(CLIENT* clnt);
