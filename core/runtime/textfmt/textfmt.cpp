// textfmt: prints the text of a key of the text database, formatted with
// the arguments, and the series of continuation keys of a key ending in
// "+" (key+1, key+2 ...).
//   textfmt [-n] [-v] [-t textfile] textid [argument...]
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "datlib/textdb.h"
#include "format.h"

namespace {

// One key's format, printed with the arguments left; false when the run ends.
bool print_one(const char* format, FormatRun& run, bool newline) {
    if (!print_format(format, run)) return false;
    if (newline) std::putchar('\n');
    return true;
}

} // namespace

int main(int argc, char** argv) {
    bool newline = true, verbose = false;
    bool usage = false;
    opterr = 0; // the usage says it
    for (int c; (c = getopt(argc, argv, "+?vnt:")) != -1;) {
        if (c == 'n')
            newline = false;
        else if (c == 'v')
            verbose = true;
        else if (c != 't') // -t names a text file, taken and left: the texts
            usage = true;  // always come from the language's text database
    }
    if (usage || optind >= argc) {
        std::fprintf(stderr, "Usage: %s [-n -t <textfile> ] textid [argument...]\n", argv[0]);
        return 1;
    }
    open_language_texts();
    const char* textid = argv[optind];
    FormatRun run;
    run.args.assign(argv + optind + 1, argv + argc);
    char format[LIBSTR_SIZE];
    get_apl_str2(format, textid);
    if (verbose) std::fprintf(stderr, "key: %s format: %s\n", textid, format);
    if (!print_one(format, run, newline)) return run.status;
    size_t length = std::strlen(textid);
    if (length == 0 || textid[length - 1] != '+') return 0;
    for (long n = 1;; ++n) {
        if (n / 10 + static_cast<long>(length) + 1 > 250) {
            std::fprintf(stderr, "keystring to long\n");
            return 1;
        }
        std::string key = textid + std::to_string(n);
        const char* text = txt_fetch(ResourceHandle, key.c_str());
        if (text == nullptr) {
            if (verbose) std::fprintf(stderr, "format missing: %s\n", key.c_str());
            return 0;
        }
        std::string copy = text; // the next fetch reuses the library's buffer
        if (copy.empty()) {
            if (verbose) std::fprintf(stderr, "format0\n");
            if (newline) std::putchar('\n');
            continue;
        }
        if (verbose) std::fprintf(stderr, "key: %s format: %s\n", key.c_str(), copy.c_str());
        if (!print_one(copy.c_str(), run, newline)) return run.status;
    }
}
