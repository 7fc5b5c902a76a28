// The linekernel program: its trace and RPC runtime, the console events
// and one Session after another.
#pragma once

#include <cstdint>

// Runs the line in the working directory; answers the 32-bit result of the
// last Session::Create that failed, 0 when none failed.
uint32_t RunLinekernel();
