// The time-text scanner and the token scanner of text lines.
#include <cstdint>
#include <string>

#include "base/timetext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    line = line.substr(0, line.find('\0'));
    long t = 0;
    if (str2zeit(line.c_str(), &t)) {
        char text[ZEIT_LEN];
        ZeitString(t, text);
    }
    int pos = 1;
    ScanToken tok{};
    for (int i = 0; i < 1000; ++i) {
        if (scan(line.c_str(), &pos, &tok) == SCAN_END) break;
        if (tok.kind == SCAN_NUMBER) {
            decodedez(&tok);
            decodehex(&tok);
            decodeoct(&tok);
        }
    }
    return 0;
}
