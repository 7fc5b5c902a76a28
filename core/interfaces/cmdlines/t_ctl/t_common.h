// What theta's two command-line tools share: the usage texts, the handle
// to theta and the flag line.
#pragma once

#include <rpc/rpc.h>

#include "proto/theta.h"

namespace tctl {

// Prints the lines (the first with the program name for its "%s") on the
// standard error stream and exits 35.
[[noreturn]] void usage(const char* program, const char* const* lines);
bool is_help(int argc, char** argv);
// A handle to theta on its host, or null after the creation error.
CLIENT* theta();
// Copies at most width characters and the terminator.
void cut(char* target, const char* source, size_t width);

} // namespace tctl
