// Text forms in memory: what a writer prints, and what a reader makes of
// a given text (through fmemopen, so the reader sees a real stream).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace sim {

template <class F> std::string printed(F&& print) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    print(f);
    fclose(f);
    std::string s(buf, len);
    free(buf);
    return s;
}

template <class F> auto reading(std::string text, F&& read) {
    FILE* f = fmemopen(text.empty() ? (void*)"" : text.data(), text.size(), "r");
    auto rc = read(f);
    fclose(f);
    return rc;
}

} // namespace sim
