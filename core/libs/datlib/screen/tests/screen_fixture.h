// A window system on a pipe: keys are written into the pipe, the screen is
// read from the console image, the terminal output goes to /dev/null.
#pragma once

#include "datlib/dat_env.h"
#include "datlib/screen/wi_accept.h"
#include "datlib/screen/wi_box.h"
#include "datlib/screen/wi_kopf.h"
#include "datlib/screen/wi_menu.h"
#include "datlib/screen/wi_win.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace keys {
inline const std::string F1 = "\033OP", F2 = "\033OQ", F3 = "\033OR", F4 = "\033OS",
                         F5 = "\033[15~", F9 = "\033[20~", Up = "\033[A", Down = "\033[B",
                         Right = "\033[C", Left = "\033[D", Home = "\033[H", Ins = "\033[2~",
                         Del = "\033[3~", Ret = "\r", Tab = "\t", BS = "\x7f";
}

[[noreturn]] inline void keys_ran_out() {
    throw std::runtime_error("the scripted keys ran out");
}

class ScreenTest : public ::testing::Test {
  protected:
    int key_pipe[2] = {-1, -1};

    void SetUp() override {
        unsetenv("QUORIXUSEVT100");
        ASSERT_EQ(pipe(key_pipe), 0);
        term_set_input_fd(key_pipe[0]);
        term_set_output_fd(open("/dev/null", O_WRONLY | O_CLOEXEC));
        term_input_lost = keys_ran_out;
        TWDisplayMode = 1;
        InitWindowSystem(0);
    }

    void TearDown() override {
        ExitWindowSystem();
        close(key_pipe[0]);
        if (key_pipe[1] >= 0) close(key_pipe[1]);
    }

    void feed(const std::string& bytes) {
        ASSERT_EQ(write(key_pipe[1], bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }
    // The last keys: after them the input ends, so a dialogue that wants
    // more fails instead of waiting.
    void feed_last(const std::string& bytes) {
        feed(bytes);
        close(key_pipe[1]);
        key_pipe[1] = -1;
    }

    // Screen row (1-based) as text; line-drawing characters as + - |.
    static std::string row(int r) {
        std::string s;
        for (int c = 0; c < SCR_COLS; ++c) {
            unsigned char ch = screen[r - 1][c].ch;
            switch (ch) {
            case 218:
            case 191:
            case 192:
            case 217:
                s += '+';
                break;
            case 196:
                s += '-';
                break;
            case 179:
                s += '|';
                break;
            default:
                s += ch == 0 ? ' ' : static_cast<char>(ch);
            }
        }
        return s;
    }
    static uint16_t colour(int r, int c) { return screen[r - 1][c - 1].colour; }
};
