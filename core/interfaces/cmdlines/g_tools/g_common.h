// The handle to gamma that its three tools share.
#pragma once

#include <rpc/rpc.h>

#include "proto/gamma.h"

// A handle to gamma on its host; without one the creation error for the
// host and exit 17.
CLIENT* gamma_client();
