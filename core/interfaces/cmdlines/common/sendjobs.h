// The list of send jobs a line program would fetch, as the tools print it:
// the count and the result code, then each job, its fields apart by the
// delimiter.
#pragma once

#include "proto/alpha.h"

// A job of a form the tool does not know gets "<tool>: unknown
// data.selection <form>" when tool is given, else nothing.
void print_sendjob_ll(const a_get_sendjob_ll_o* r, const char* d, const char* tool = nullptr);
