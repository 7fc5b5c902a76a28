// A program of the gateway on a real terminal (a tmux pane of the test's
// own server), for the dialogues that hide what is typed.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "sim/simproc.h"

namespace saptest {

class Terminal {
  public:
    // Runs argv with env in dir in a pane of 100 x 40; the pane shows
    // "EXIT=<status>" when it ends.
    Terminal(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& dir)
        : sock_("qxsap-" + std::to_string(getpid()) + "-" + std::to_string(++count())) {
        std::string cmd = "cd '" + dir + "' && env TERM=xterm";
        for (const std::string& e : env)
            cmd += " '" + e + "'";
        for (const std::string& a : argv)
            cmd += " '" + a + "'";
        tmux({"-f", "/dev/null", "new-session", "-d", "-x", "100", "-y", "40", "sh", "-c",
              cmd + "; echo EXIT=$?; sleep 600"});
    }
    ~Terminal() { tmux({"kill-server"}); }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    static bool available() { return sim::run({"tmux", "-V"}).first == 0; }
    std::string screen() { return tmux({"capture-pane", "-p", "-t", "0"}); }
    // Waits (bounded) until the screen shows text.
    bool at(const std::string& text) {
        return sim::wait_for([&] { return screen().find(text) != std::string::npos; }, 30);
    }
    void type(const std::string& text) {
        tmux({"send-keys", "-t", "0", "-l", text});
        tmux({"send-keys", "-t", "0", "Enter"});
    }
    // Types the answers and then `early` while the program is stopped, so
    // that all of them wait in the terminal's input before it reads the
    // first: `early` stands for keys typed before the next question, a
    // password's, is shown (they are echoed, as typed with the echo on).
    void type_ahead(const std::vector<std::string>& answers, const std::string& early) {
        std::string pid = program();
        ASSERT_FALSE(pid.empty());
        ASSERT_EQ(kill(std::stoi(pid), SIGSTOP), 0);
        ASSERT_TRUE(sim::wait_for([&] { return state_of(pid) == "T"; }, 30))
            << "the program did not stop: " << state_of(pid);
        for (const std::string& a : answers)
            type(a);
        type(early);
        // On the screen: in the terminal's input, before the program reads.
        ASSERT_TRUE(at(early)) << screen();
        ASSERT_EQ(kill(std::stoi(pid), SIGCONT), 0);
    }
    // The id of the program under the pane's shell; "" when it has ended.
    std::string program() { return child_of(tmux({"display", "-p", "-t", "0", "#{pane_pid}"})); }
    // Whether the pane's terminal echoes.
    bool echoes() {
        std::string tty = tmux({"display", "-p", "-t", "0", "#{pane_tty}"});
        std::string modes = " " + sim::run({"stty", "-F", tty, "-a"}).second;
        for (char& c : modes)
            if (c == '\n' || c == ';') c = ' ';
        return modes.find(" echo ") != std::string::npos;
    }

    // Types the answer with the terminal's output held (XOFF) and waits
    // until the program blocks writing its next question: the echo must be
    // off then already, as the question is a password's.  Then lets the
    // output go on.
    void type_held_then_expect_no_echo(const std::string& answer) {
        std::string tty = tmux({"display", "-p", "-t", "0", "#{pane_tty}"});
        std::string pid = child_of(tmux({"display", "-p", "-t", "0", "#{pane_pid}"}));
        ASSERT_FALSE(pid.empty());
        ASSERT_EQ(sim::run({"stty", "-F", tty, "ixon", "-ixany"}).first, 0) << tty;
        tmux({"send-keys", "-t", "0", "C-s"});
        type(answer);
        // Blocked in write(2) on standard output.
        std::string call = "/proc/" + pid + "/syscall";
        ASSERT_TRUE(sim::wait_for([&] { return sim::read_file(call).rfind("1 0x1 ", 0) == 0; }, 30))
            << sim::read_file(call);
        std::string modes = " " + sim::run({"stty", "-F", tty, "-a"}).second;
        for (char& c : modes)
            if (c == '\n' || c == ';') c = ' ';
        EXPECT_NE(modes.find(" -echo "), std::string::npos) << "echo on at the question\n" << modes;
        tmux({"send-keys", "-t", "0", "C-q"});
    }

  private:
    std::string sock_;

    static int& count() {
        static int n = 0;
        return n;
    }
    std::string tmux(std::vector<std::string> args) {
        args.insert(args.begin(), {"tmux", "-L", sock_});
        std::string out = sim::run(args).second;
        return out.erase(out.find_last_not_of('\n') + 1);
    }
    // The id of a child of the process parent (the program under the
    // pane's shell); "" when it has none.
    // The state letter of a process (R, S, T ...); "" when it is gone.
    static std::string state_of(const std::string& pid) {
        std::string stat = sim::read_file("/proc/" + pid + "/stat");
        size_t end = stat.rfind(')');
        return end == std::string::npos || end + 2 >= stat.size() ? "" : stat.substr(end + 2, 1);
    }
    static std::string child_of(const std::string& parent) {
        std::string found;
        if (DIR* d = opendir("/proc")) {
            while (dirent* e = readdir(d)) {
                std::string stat = sim::read_file(std::string("/proc/") + e->d_name + "/stat");
                size_t end = stat.rfind(')');
                if (end == std::string::npos) continue;
                std::istringstream rest(stat.substr(end + 1));
                std::string state, ppid;
                if (rest >> state >> ppid && ppid == parent) {
                    found = e->d_name;
                    break;
                }
            }
            closedir(d);
        }
        return found;
    }
};

} // namespace saptest
