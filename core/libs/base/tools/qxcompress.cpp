// qxcompress: compresses or expands .Z data with the system's own codec.
//
//   qxcompress [-d] [-c] [file]
//
// Reads the file (or the standard input) and writes the result to the
// standard output.  With a file, -c is required: the tool never replaces or
// creates files.  Exits 0 on success and 1 on failure; the codec reports bad
// input on the standard error stream.
#include "base/lib_comp.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

static int usage() {
    fputs("usage: qxcompress [-d] [-c] [file]\n", stderr);
    return 1;
}

int main(int argc, char** argv) {
    bool expand = false, to_stdout = false;
    const char* name = nullptr;
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        if (a[0] == '-' && a[1] != '\0') {
            for (const char* f = a + 1; *f; f++) {
                if (*f == 'd')
                    expand = true;
                else if (*f == 'c')
                    to_stdout = true;
                else
                    return usage();
            }
        } else if (!name) {
            name = a;
        } else {
            return usage();
        }
    }
    if (name && !to_stdout) return usage();

    FILE* in = stdin;
    if (name && !(in = fopen(name, "rb"))) {
        fprintf(stderr, "qxcompress: %s: %s\n", name, strerror(errno));
        return 1;
    }
    int rc = expand ? uncompress_file_2_file(in, stdout) : compress_file_2_file(in, stdout);
    if (in != stdin) fclose(in);
    if (fflush(stdout) != 0) rc = 1;
    return rc == 0 ? 0 : 1;
}
