// The daemon and foreground shell of lambda and the procwatch program.
#pragma once

#include <string>
#include <utility>
#include <vector>

// lambda's command line: -debug (foreground), none (daemon), -? (banner).
int lambda_service_main(int argc, char** argv);

// What procwatch runs for a process: the program and the variables it sets
// before the start, by the kind of process (gamma, line, mail instance, SAP
// destination, any other).  Reads "faxl.sys" (line) and the SAP id files
// from the working directory.
struct WatchPlan {
    std::string program; // empty: nothing can be started
    std::vector<std::pair<std::string, std::string>> env;
    std::string line_id;   // a line: its log link names follow the id
    bool bad_faxl = false; // "faxl.sys" exists but its record is unreadable
};
WatchPlan procwatch_plan(const char* root, int slot, const char* dir, const char* cmd);

// procwatch <slot> <dir> <cmd>.
int procwatch_main(int argc, char** argv);
