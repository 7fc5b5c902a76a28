// The points where start-up, shut-down and the storage meet the send
// queue (job lists per recipient and their times).  Each keeps the order
// of the calls; until the queue is in, they hold no state and change
// nothing.
#include "server.h"

void InitDispatch() {}

void init_job_list() {}
void drop_job_list() {}
void init_nexttime() {}
void init_pagetime() {}
