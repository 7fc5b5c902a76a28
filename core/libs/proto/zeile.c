#include "zeile.h"

#include <string.h>

void zeile_from_text(zeile* line, char* buf, const char* text) {
    size_t n = text != NULL ? strlen(text) : 0;
    if (n > ZEILE_MAX - 1) n = ZEILE_MAX - 1;
    if (n > 0) memcpy(buf, text, n);
    buf[n] = '\0';
    line->zeile_val = buf;
    line->zeile_len = (u_int)(n + 1);
}
