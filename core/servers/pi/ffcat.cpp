// ffcat: the named files one after the other on standard output, a form
// feed and a line feed after every file that another name follows, so that
// the stored pages of a job can be piped into a printer's filter.
#include <cstdio>

int main(int argc, char** argv) {
    char block[1024];
    for (int i = 1; i < argc; ++i) {
        std::FILE* in = std::fopen(argv[i], "r");
        if (in == nullptr) {
            // Nothing for a file that is not there, not even its separator.
            std::fprintf(stderr, "ffcat : file %s not found\n", argv[i]);
            continue;
        }
        size_t n;
        while ((n = std::fread(block, 1, sizeof block, in)) > 0)
            std::fwrite(block, 1, n, stdout);
        std::fclose(in);
        if (i + 1 < argc) std::fputs("\f\n", stdout);
    }
    std::fflush(stdout);
    return 0;
}
