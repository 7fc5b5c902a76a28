// The process monitor: lambda's process table of a host, refreshed every
// few seconds until a key ends the view.
#pragma once

#include "proto/lambda.h"

#include <rpc/rpc.h>

#include <string>

namespace adm_procmon {

void ProcessMask();
void BrowseLambda(const char* host, int period);
// 1 with the table (release it with xdr_l_ptable), 0 without reply.
int ReadProcessStatus(CLIENT* client, l_ptable** table);
void PrintProcessTable(int window, const l_ptable* table);
// The state column of one entry.
std::string state_text(const l_procentry& e);

} // namespace adm_procmon
