// Bounded waits of the SAP gateway's tests: each follows what the awaited
// program does (a line in a record, a file, its end) and, when it gives up,
// says what it waited for and how long.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "sim/simproc.h"

namespace saptest {

// Polls ready() until it holds, at most `seconds`.
template <class F>
::testing::AssertionResult waited(const std::string& what, F ready, double seconds) {
    if (sim::wait_for(ready, seconds)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "gave up after " << seconds << " s waiting for " << what;
}

// The exit status of p within `seconds`; else a failure naming the program,
// p stopped and -1.
inline int exit_of(sim::Proc& p, const std::string& what, double seconds) {
    int rc = p.wait_exit(seconds);
    if (rc == -1 && p.running()) {
        ADD_FAILURE() << "gave up after " << seconds << " s waiting for " << what << " to end\n"
                      << p.err();
        p.stop();
    }
    return rc;
}

} // namespace saptest
