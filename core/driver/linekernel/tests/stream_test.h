// Helpers of the page stream tests: a directory of the test's own and
// commands through the shell with their failure spelled out.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "qxstream.h"

#include <stdlib.h>

namespace streamtest {

// One temporary directory per test program, made at the first call.
inline std::string TempDir() {
    static std::string dir = [] {
        char t[] = "/tmp/lkstreamXXXXXX";
        return std::string(mkdtemp(t));
    }();
    return dir;
}

// "" when the command succeeded, else "failed: " and the command.
inline std::string Shell(const std::string& cmd) {
    return std::system(cmd.c_str()) == 0 ? "" : "failed: " + cmd;
}

// One page read through a stream: its bytes, the answer that ended it and
// the bytes of each Read.
struct Result {
    uint32_t rc = 0;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> portions; // bytes of each Read
};

inline Result ReadPage(QXPageStream& s, uint32_t ask = 4096) {
    Result r;
    int last = 1;
    tagQXPAGEHEAD h{};
    r.rc = s.LastPage(&last, &h);
    if (r.rc != 0) return r;
    EXPECT_EQ(last, 0);
    std::vector<uint8_t> buf(ask);
    for (;;) {
        uint32_t got = 0;
        r.rc = s.Read(buf.data(), ask, &got);
        r.portions.push_back(got);
        r.bytes.insert(r.bytes.end(), buf.begin(), buf.begin() + got);
        if (r.rc != 0) break;
    }
    return r;
}

} // namespace streamtest
