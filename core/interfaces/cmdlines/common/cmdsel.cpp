#include "cmdsel.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

utCmdHandler auswahl(const utCmdTable* table, const char* name) {
    int (*compare)(const char*, const char*) = table->compare ? table->compare : strcmp;
    int16_t low = 0;
    int16_t high = static_cast<int16_t>(table->count - 1);
    do {
        int16_t index = static_cast<int16_t>((low + high + 1) / 2);
        int c = compare(name, table->rows[index].name);
        if (c == 0) return table->rows[index].handler;
        if (c < 0)
            high = static_cast<int16_t>(index - 1);
        else
            low = static_cast<int16_t>(index + 1);
    } while (high >= low);
    return table->fallback;
}

namespace {

// Lower case, forward slashes, cut at the first ".exe".
void normalise_program(char* path) {
    for (char* p = path; *p; p++) {
        *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
        if (*p == '\\') *p = '/';
    }
    if (char* exe = strstr(path, ".exe")) *exe = '\0';
}

[[noreturn]] void unknown(const utCmdTable* table, const char* program, const char* name) {
    fprintf(stderr, "%s\n", program);
    fprintf(stderr, "  %s\n\n", utBuildLine());
    const char* base = strrchr(program, '/');
    base = base ? base + 1 : program;
    std::string help = std::string(1, base[0]) + "_-?";
    if (help != name) fprintf(stderr, "unknown command name : %s\n\n", name);
    fprintf(stderr, "valid commands :\n");
    for (int i = 0; i < table->count; i++)
        fprintf(stderr, "     %s\n", table->rows[i].name);
    exit(1);
}

} // namespace

void utSelectCmd(const utCmdTable* table, int argc, char** argv) {
    char* program = argv[0];
    normalise_program(program);
    const char* slash = strrchr(program, '/');
    const char* base = slash ? slash + 1 : program;
    std::string name;
    int n = argc;
    char** v = argv;
    if (strlen(base) >= 5 && strncmp(base + 1, "_ctl", 4) == 0 && argc > 1) {
        name = std::string(1, base[0]) + "_" + argv[1];
        n = argc - 1;
        v = argv + 1;
    } else {
        name = base;
    }
    // A name longer than the table's names can be is never a command.
    utCmdHandler handler = name.size() <= 255 ? auswahl(table, name.c_str()) : nullptr;
    if (!handler) unknown(table, program, name.c_str());
    handler(n, v);
    exit(0);
}

void utSelectCmdUsage(const char* program, const char* synopsis) {
    fprintf(stderr, "%s\n", program);
    fprintf(stderr, "  %s\n\n", utBuildLine());
    fprintf(stderr, "usage: %s %s\n", program, synopsis);
    exit(35);
}

#include <unistd.h>

int utGetopt(int argc, char** argv, const char* options) {
    std::string spec = std::string("+:") + options;
    opterr = 0;
    int c = getopt(argc, argv, spec.c_str());
    if (c == '?' && optopt != '?') {
        fprintf(stderr, "%s: unknown option, -%c\n", argv[0], optopt);
    } else if (c == ':') {
        fprintf(stderr, "%s: argument missing for -%c\n", argv[0], optopt);
        c = '?';
    }
    return c;
}
