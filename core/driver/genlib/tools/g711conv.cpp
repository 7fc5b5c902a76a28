// g711conv: raw G.711 and 16-bit linear samples (host byte order) from the
// standard input to the standard output, or the trailing silence of mu-law
// input in milliseconds.
//   g711conv lin2alaw|lin2ulaw|alaw2lin|ulaw2lin|ulaw2alaw|alaw2ulaw|silence
#include <cstdio>
#include <cstring>
#include <vector>

#include "g711.h"

namespace {

std::vector<uint8_t> ReadAll() {
    std::vector<uint8_t> in;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), stdin)) > 0)
        in.insert(in.end(), buf, buf + n);
    return in;
}

int Usage() {
    std::fprintf(stderr, "usage: g711conv "
                         "lin2alaw|lin2ulaw|alaw2lin|ulaw2lin|ulaw2alaw|alaw2ulaw|silence\n");
    return 35;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) return Usage();
    const char* op = argv[1];
    const bool from_lin = !std::strcmp(op, "lin2alaw") || !std::strcmp(op, "lin2ulaw");
    const bool to_lin = !std::strcmp(op, "alaw2lin") || !std::strcmp(op, "ulaw2lin");
    const bool recode = !std::strcmp(op, "ulaw2alaw") || !std::strcmp(op, "alaw2ulaw");
    if (!from_lin && !to_lin && !recode && std::strcmp(op, "silence") != 0) return Usage();
    std::vector<uint8_t> in = ReadAll();
    if (std::ferror(stdin)) {
        std::perror("g711conv: read");
        return 1;
    }
    std::vector<uint8_t> out;
    if (from_lin) {
        if (in.size() % 2) std::fprintf(stderr, "g711conv: odd byte at the end ignored\n");
        for (size_t i = 0; i + 1 < in.size(); i += 2) {
            int16_t s;
            std::memcpy(&s, &in[i], 2);
            out.push_back(op[4] == 'a' ? linear2alaw1(s) : linear2ulaw1(s));
        }
    } else if (to_lin) {
        for (uint8_t c : in) {
            int16_t s = op[0] == 'a' ? alaw2linear1(c) : ulaw2linear1(c);
            uint8_t b[2];
            std::memcpy(b, &s, 2);
            out.insert(out.end(), b, b + 2);
        }
    } else if (recode) {
        out = in;
        if (op[0] == 'u')
            ulaw2alaw(out.data(), out.size());
        else
            alaw2ulaw(out.data(), out.size());
    } else {
        std::printf("%u\n", ulawsilence(in.data(), in.size()));
        return 0;
    }
    if (!out.empty() && std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) {
        std::perror("g711conv: write");
        return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
