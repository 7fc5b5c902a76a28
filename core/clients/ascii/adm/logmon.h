// The log monitor: lambda's central log of a host, reduced by origin
// class, message class and lowest severity, with the details of a record
// and a reload of what was written since; and the monitor menu.
#pragma once

#include "browser.h"
#include "list.h"

#include "datlib/screen/wi_menu.h"
#include "proto/lambda.h"

#include <functional>

namespace adm_logmon {

extern unsigned int oct_mask;
extern unsigned int mc_mask;
extern int lowest_severity;
extern long last_count;

void monitor_menue(MenuRecord** parent);
void MonitorMask();
void BrowseLambda(const char* host, int days);

bool passes(const l_log_rec& r);
// The first record of the period (1..count), count + 1 when every record
// is older; -1 when a read got no reply.
long CreateBrowser_search_start(long count, int days, CLIENT* client);
// Reads records from..to into list (those that pass the filters); progress
// gets each record number before it is read.  False when a read got no
// reply (the list keeps what came before).
bool load_range(CLIENT* client, long from, long to, asc_list::List* list,
                const std::function<void(long)>& progress);
// The percentage of the progress line: 100 when nothing is left to divide.
long percent(long done, long total);
asc_list::List* log_list();
char* str_l_log_rec(char* buffer, void* item, void* user);
const char* str_oclass(int n);
const char* str_mclass(int bits);
const char* str_severity(int n);

} // namespace adm_logmon
