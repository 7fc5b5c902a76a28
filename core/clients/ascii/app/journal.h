// The printed journal of a document list: one block of lines per document
// of the send list, the in-tray or the pool, laid out by the templates of
// the text database, with a header on every page.  The journal is built as
// a pool document on alpha (each page as text blocks and as a page image),
// printed on the chosen printer and deleted again.
#pragma once

#include <rpc/rpc.h>

#include <cstdint>
#include <string>

namespace tc_journal {

// What the header templates show: %d the date, %p the page, %u the user,
// %h the host.
struct HeaderRecord {
    int32_t date;
    short page;
    char user[11];
    char host[36];
};
std::string Header_str(const HeaderRecord* header, const char* format);

// Lines of a journal page.
constexpr int JOURNAL_PAGE_LINES = 112;

// 0 when the print request was delivered, -1 otherwise; the journal
// document is gone afterwards in every case.
int a_print_journal_2_pi_lib(long loginid, int kind, const char* printid, CLIENT* clnt,
                             const char* user, const char* host);
// The journal document's number, or -1 (nothing is then left behind).
long print_journal_2_doc(long loginid, int kind, CLIENT* clnt, const char* user,
                         const char* host);

} // namespace tc_journal
