// metatext: copies its standard input to its standard output with every
// meta string ("$key:") replaced by the key's text, in the language given
// or in the configured one; "$$" stands for one "$".
//   metatext [language_territory]
#include <cstdio>
#include <cstring>

#include "base/timetext.h"
#include "datlib/metastr.h"
#include "datlib/textdb.h"
#include "format.h"

namespace {

constexpr int read_width = 1000; // of a line; the rest is skipped
constexpr size_t kept = 255;     // of a line; a longer one is cut and counted

} // namespace

int main(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fprintf(stderr, "Usage: %s [language_territory]\n", argv[0]);
        return 1;
    }
    const char* language = argc == 2 ? argv[1] : nullptr;
    open_language_texts();
    char line[read_width + 1];
    char out[4096];
    int lines = 0, cut = 0;
    while (frdline_s(stdin, read_width, line) == 1) {
        ++lines;
        if (std::strlen(line) > kept) {
            line[kept] = '\0';
            ++cut;
        }
        utMetastrLangTranslate(out, line, language, sizeof out);
        std::puts(out);
    }
    if (lines == 0 || cut > 0) {
        std::fflush(stdout);
        // The status is the length of the warning: never 0.
        return std::fprintf(stderr, "\nWarning: lines: %d,  lines to long: %d\n", lines, cut);
    }
    return 0;
}
