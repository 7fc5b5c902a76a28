// theta, the line coordinator of a host: the reported state of every line,
// a small store of named flags, its call log, and the broker that passes a
// line's request for send jobs on to the document servers omega lists.
#pragma once

#include <rpc/rpc.h>

#include <cstddef>
#include <string>
#include <vector>

#include "proto/theta.h"
#include "stdenv/ringlog.h"

namespace theta {

// The flag store's bounds: groups (QX_THETA_FLAG_GROUPS) and flags in a
// group (QX_THETA_GROUP_FLAGS); a new group or flag beyond is refused.
constexpr size_t FLAG_GROUPS_DEFAULT = 100;
constexpr size_t GROUP_FLAGS_DEFAULT = 1000;

extern RingLog log;
extern int stop_theta;
extern int shutdown_pending;

void initT();
void endT();
// Takes in the lines lambda runs for this host that theta has no report of.
void learn_running_lines();
int theta_main(int argc, char** argv);
void theta_program_1(struct svc_req* request, SVCXPRT* transp);

// ---------------------------------------------------------------- broker

// One document server of the broker's list.
struct AlphaEntry {
    std::string host;
    CLIENT* handle = nullptr;
    long wait_until[6] = {0, 0, 0, 0, 0, 0}; // network types 1 to 6
    int failures = 0;
    bool seen = false;
    bool new_types = false;
};

// The seconds to wait after the failure counter was raised to c.
long backoff(int c);
// The list, newest insertion first, and the index of the last served entry
// (-1 for none).
const std::vector<AlphaEntry>& broker_list();
int broker_last_served();
// Forgets the list and the omega connection (t_exit, t_shutdown, tests).
void broker_close_omega();
void broker_reset();
// Procedure 15: the answer to a line's request.
a_get_sendjob_ll_o* broker_request(const a_get_sendjob_ll_i* request);

} // namespace theta
