// a_ctl_spec's commands installed in a test installation with alpha,
// omega, nue and lambda running, and a client of alpha for the checks.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "actl_env.h"
#include "proto/alpha_clnt.h"

namespace spectest {

class Spec : public ::testing::Test {
  protected:
    actltest::Alpha a;
    CLIENT* clnt = nullptr;
    void SetUp() override {
        ASSERT_TRUE(a.start());
        clnt = qx_clnt_create("127.0.0.1", ALPHA_PROG_BASE, 1);
        ASSERT_NE(clnt, nullptr);
    }
    void TearDown() override {
        if (clnt) qx_clnt_destroy(clnt);
        a.stop();
    }
    // The command as installed in the cmdline folder.
    actltest::Result spec(const std::string& command, const std::vector<std::string>& args,
                          const std::string& input = "",
                          const std::vector<std::string>& env = {}) const {
        return a.run(args, input, env, a.cmdline(command));
    }
    bool exists(const std::string& name) const {
        return access((a.work + "/" + name).c_str(), F_OK) == 0;
    }
    std::string file(const std::string& name) const {
        return actltest::read_all(a.work + "/" + name);
    }
};

// The start of the current day, local time.
inline long today_start() {
    time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    t.tm_hour = t.tm_min = t.tm_sec = 0;
    t.tm_isdst = -1;
    return static_cast<long>(mktime(&t));
}

} // namespace spectest
