#include <cstdlib>

#include "a_ctl.h"
#include "proto/alpha_cmdlib.h"
#include "proto/initapp.h"

namespace actl {

CLIENT* user_set(int level) {
    InitApp(IAR_ALPHACLNT | IAR_USERNAME | IAR_LOGO, IA_EXIT | IA_REPORT, level);
    return iaAlphaClnt();
}

CLIENT* plain_set(int level) {
    InitApp(IAR_ALPHACLNT, IA_EXIT | IA_REPORT, level);
    return iaAlphaClnt();
}

const char* user() {
    return iaUserName();
}

void usage(const char* program, const char* const* lines) {
    for (; *lines; lines++)
        fprintf(stderr, *lines, program);
    exit(35);
}

bool is_help(const char* arg) {
    return arg && strcmp(arg, "-?") == 0;
}

unsigned short hu(const char* text) {
    unsigned short v = 0;
    if (!text || sscanf(text, "%hu", &v) != 1) return 0;
    return v;
}

unsigned long lu(const char* text) {
    unsigned long v = 0;
    if (!text || sscanf(text, "%lu", &v) != 1) return 0;
    return v;
}

long ld(const char* text) {
    long v = 0;
    return try_ld(text, &v) ? v : 0;
}

bool try_ld(const char* text, long* v) {
    return text && sscanf(text, "%ld", v) == 1;
}

unsigned long lx(const char* text) {
    unsigned long v = 0;
    if (!text || sscanf(text, "%lx", &v) != 1) return 0;
    return v;
}

void put_bytes(const char* data, size_t length) {
    if (length > 0) fwrite(data, 1, length, stdout);
    fflush(stdout);
}

const char* list_delimiter(int rest_count, char** rest, const char* dflt, bool* count_line) {
    *count_line = true;
    if (rest_count == 1) {
        if (strcmp(rest[0], "-u") == 0) {
            *count_line = false;
            return dflt;
        }
        return rest[0];
    }
    if (rest_count >= 2) {
        *count_line = strcmp(rest[0], "-u") != 0;
        return rest[1];
    }
    return dflt;
}

long journal_block(CLIENT* clnt) {
    long size = 50;
    a_get_journalblk(clnt, &size);
    return size;
}

} // namespace actl
