// pi, the print server: print jobs arrive in e/ below its working
// directory (FAXROOT/pi) and are printed on omega's printers through ffcat,
// pageprint or page2laser into the printer's filter.
#pragma once

#include <rpc/rpc.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pi {

// What runs for one copy: the page printer with the pages as arguments,
// and the printer's stored filter, which alone goes to the shell:
// "$@" | filter, or "$@" >file when the filter begins with ">" or "|".
struct PrintCommand {
    std::vector<std::string> argv;
    std::string script; // empty: argv runs directly
};

// The command of a printer type; false with *error for a type pi cannot
// print through a command (1: fax printing, above 11: "illegal printer type!").
bool build_command(int type, int paper, const std::string& filter,
                   const std::vector<std::string>& pages, uint32_t first_flags,
                   PrintCommand* command, std::string* error);

// The program file of a page printer: FAXROOT/bin first, then PATH.
std::string find_program(const std::string& name);

// Runs the command once in the working directory with exactly `env` as
// its environment; answers its exit status (-1 when it could not run).
int run_command(const PrintCommand& command, const std::vector<std::string>& env);

// The process environment without any PI_ variable, plus the given ones.
std::vector<std::string>
job_environment(const std::vector<std::pair<std::string, std::string>>& pi);

// The job's outcome.
enum class JobResult { Printed, Kept, Removed, Parked };
// Processes job `id` in e/ with the omega handle (null: none); *line gets
// the log line "print job <id> : ...".
JobResult process_job(const std::string& id, CLIENT* omega, std::string* line);

int pi_main(int argc, char** argv);

} // namespace pi
