#include "datlib/systexte.h"

#include "datlib/textdb.h"

#include <cstdlib>
#include <cstring>

#define QX_SYSTXT(name, def) char name[LIBSTR_SIZE] = def;
#define QX_SYSCHR(name, def) char name = def;
#include "datlib/systexte.def"
#undef QX_SYSTXT
#undef QX_SYSCHR

const SysTextRow sys_text_rows[] = {
#define QX_SYSTXT(name, def) {"sys" #name, def, name, '\0', nullptr},
#define QX_SYSCHR(name, def) {"sys" #name, nullptr, nullptr, def, &name},
#include "datlib/systexte.def"
#undef QX_SYSTXT
#undef QX_SYSCHR
};
const int sys_text_row_count = sizeof sys_text_rows / sizeof sys_text_rows[0];

void init_sys_texte() {
    read_sys_def("SYSDEF");
    for (int i = 0; i < sys_text_row_count; ++i) {
        const SysTextRow& row = sys_text_rows[i];
        if (row.text != nullptr)
            get_sys_str(row.text, row.key, row.default_text);
        else
            get_sys_char(row.chr, row.key, row.default_char);
    }
}

const char* syserr_text(int code) {
    // The error rows are named syserr_<code>; index them once.
    static char* by_code[70] = {};
    static bool indexed = false;
    if (!indexed) {
        for (int i = 0; i < sys_text_row_count; ++i) {
            const char* key = sys_text_rows[i].key;
            if (strncmp(key, "syserr_", 7) != 0 || key[7] < '0' || key[7] > '9') continue;
            int n = atoi(key + 7);
            if (n >= 1 && n <= 69) by_code[n] = sys_text_rows[i].text;
        }
        indexed = true;
    }
    if (code < 1 || code > 69) return nullptr;
    return by_code[code];
}
