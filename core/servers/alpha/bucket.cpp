// The document store: store areas, the file names of pages, page lists,
// document logs and signatures (DIRBUCKET.cfg and the check and conversion
// of the store at start are the shared store code of dirbucket.h).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/qxutil.h"
#include "proto/logclient.h"
#include "server.h"

namespace {

// A scratch name becomes a path only for a user of this server.
const bool store_users_checked = (docstore_set_user_check(user_exists), true);
const char* const prefixes[5] = {"s/", "e/", "p/", "../gamma/s/", "../gamma/e/"};

// The store's analysis and conversion report into alpha's own log.
const bool store_traced = (dirbucket_set_trace(writelog), true);

} // namespace

char* topf_pfad(char* buffer, int type) {
    if (type < 0 || type > 4) {
        buffer[0] = '\0';
        return nullptr;
    }
    strcpy(buffer, prefixes[type]);
    return buffer;
}

char* MakeAlphaPageFn(char* buffer, int type, long number, int page, int code) {
    char stem[64] = "";
    if (number > 0) a_long2fn(type, number, stem);
    sprintf(buffer, "%s.%d%c", stem, page, 'a' + code);
    return buffer;
}

char* make_sig_name(const char* user, char* buffer) {
    if (docstore_scratch_ok(user))
        sprintf(buffer, "%s%s/%s.sig", "p/", "signature", user);
    else
        sprintf(buffer, "%s%s/%s.sig", "p/", "signature", "EC_24");
    return buffer;
}
unsigned long setformat(const uint32_t* words, int first, int last, int printer, char* log,
                        size_t logsize) {
    unsigned long all = 0;
    for (int i = first; i <= last; i++)
        if (i >= 1) all |= words[i - 1];
    unsigned long mask = 0;
    if (printer == 0)
        mask = all & 0x10050;
    else if (printer >= 1 && printer <= 11) {
        mask = all & 0x3;
        if (mask == 0 && (printer == 8 || printer == 9)) mask = all & 0x20;
    }
    if (mask == 0) logcat(log, logsize, " no applicable encoding, ");
    return mask;
}
