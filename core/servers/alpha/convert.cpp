// Records written by an older alpha: the flag columns BIF and COMPLETE and
// the send table's READY column are filled from the status word and the
// priority's sign before anything else reads the tables.
#include <cstdint>

#include "datlib/dat_file.h"
#include "server.h"
#include "stdenv/dbopen.h"
#include "stdenv/pagelist.h"

namespace {

// Every page of the document is a telex page (a document without pages
// counts as one).
bool check_telex(int store, long faxid, const char* user) {
    char path[256];
    static uint32_t words[INF_MAX_PAGES];
    int count = read_doc_list(store, faxid, user, path, words);
    for (int i = 0; i < count; i++)
        if (!(words[i] & 0x40)) return false;
    return true;
}

void convert_flags(FileDes* f, int store) {
    unsigned long st = static_cast<unsigned long>(l_long(f, "STATUS", 1));
    s_Char(f, "BIF", 1, (st & (1ul << 30)) ? '1' : '0');
    s_Char(f, "COMPLETE", 1, (st & (1ul << 6)) ? '1' : '0');
    char user[11];
    l_str(f, "USERID", 1, user);
    if (check_telex(store, l_long(f, "FAXID", 1), user)) st |= 1ul << 7;
    s_long(f, "STATUS", 1, static_cast<long>(st));
}

// Visits the table in document-number order: the lowest number at or
// above the last plus one.
template <class F> void visit(FileDes* f, F body) {
    long next = 0;
    for (;;) {
        s_long(f, "FAXID", 1, next);
        if (ReadGen(f, 1) != DAT_OK) break;
        long id = l_long(f, "FAXID", 1);
        if (body()) WriteKeyOrEnd(f);
        next = id + 1;
    }
}

void convert_doc_table(FileDes* f, int store, const char* line) {
    if (ReadFirst(f, 1) != DAT_OK || l_char(f, "COMPLETE", 1) != '?') return;
    writelog(line);
    visit(f, [&] {
        convert_flags(f, store);
        return true;
    });
}

void convert_send() {
    FileDes* f = SendFd;
    if (ReadFirst(f, 1) != DAT_OK) return;
    if (l_char(f, "COMPLETE", 1) != '?' && l_char(f, "READY", 1) != '?') return;
    writelog("mvk_check_convert : convert SEND data base");
    visit(f, [&] {
        bool changed = false;
        if (l_char(f, "COMPLETE", 1) == '?') {
            convert_flags(f, 0);
            changed = true;
        }
        if (l_char(f, "READY", 1) == '?') {
            int prio = l_int(f, "PRIO", 1);
            s_Char(f, "READY", 1, prio < 0 ? 'J' : 'N');
            s_int(f, "PRIO", 1, prio < 0 ? prio : -prio);
            changed = true;
        }
        return changed;
    });
}

} // namespace

void mvk_check_convert() {
    convert_doc_table(ReceiveFd, 1, "mvk_check_convert : convert RECEIVE data base");
    convert_doc_table(PoolFd, 2, "mvk_check_convert : convert POOL data base");
    convert_send();
}
