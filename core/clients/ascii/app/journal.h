// The journal of a document list printed on a printer: the list laid out
// by text templates into a temporary pool document, each page stored as
// text and as a page image, printed through alpha and deleted again.
#pragma once

#include <rpc/rpc.h>

namespace tc_journal {

constexpr int LINES_PER_PAGE = 112;

// 0 printed, -1 not (nothing is left on alpha either way).
int a_print_journal_2_pi_lib(long login_id, int kind, const char* printer, CLIENT* clnt,
                             const char* user, const char* host);
// The journal document (kept), or -1.
long print_journal_2_doc(long login_id, int kind, CLIENT* clnt, const char* user,
                         const char* host);
// Pages of the last journal built.
int journal_pages();
void rm_doc();

} // namespace tc_journal
