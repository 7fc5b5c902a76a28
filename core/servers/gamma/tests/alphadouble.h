// A stand-in for alpha's transfer intake: serves a_gamma_1 (1000) on
// alpha's fixed port in a thread of the test, records every list it gets
// with the bytes of the named files, and answers as the test says; a true
// answer takes the files out of the spool as alpha does.
#pragma once

#include <rpc/rpc.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

struct AlphaCall {
    std::vector<std::string> names;
    std::vector<std::string> contents;
};

struct AlphaDouble {
    std::string spool; // the gamma server's gamma/e
    std::atomic<bool> answer{true};
    // Seconds the stand-in waits before it answers (an alpha that hangs).
    std::atomic<int> delay{0};
    std::mutex lock;
    std::vector<AlphaCall> calls;

    // Serves on the port; false when it cannot be bound.
    bool start(int port);
    std::vector<AlphaCall> taken();
};
