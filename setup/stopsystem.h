// The stop of the system an installation runs, through its lambda.
#pragma once

#include <rpc/rpc.h>

namespace setup {

// Stops the servers and lines of lambda at the handle, then lambda itself,
// within limit seconds; false when anything still runs then (a lambda that
// has not ended says so on the console).
bool terminate_system(CLIENT* l, int limit);

} // namespace setup
