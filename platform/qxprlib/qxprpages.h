// Pages of the printing component into a pool document on alpha.
#pragma once

#include <rpc/rpc.h>

#include "bitmap/bitmap.h"

// A page of another width, fitted onto the fax paper and centred; a page
// of the paper's width as it is.  Null without memory.
Bitmap* qxpr_on_paper(const Bitmap* page);
// The page as page number `page` of pool document doc of user, through
// the client handle: its compressed form in blocks of 16000 bytes.  Each
// answer (null when the call failed) passes through `answer` when given,
// the caller's check of its connection.
bool qxpr_put_page(CLIENT* alpha, const char* user, long doc, int page, const Bitmap* bm,
                   void* (*answer)(void*) = nullptr);
