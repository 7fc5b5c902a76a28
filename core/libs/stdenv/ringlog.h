// The call log of the small servers (theta, sigma): the log file while
// logging is on, and a ring of the last 21 lines of at most 100 characters
// that the servers' log procedures answer from, counted since the start.
#pragma once

#include <cstdio>

constexpr int RINGLOG_SLOTS = 21;
constexpr int RINGLOG_WIDTH = 100;

struct RingLog {
    int kind = -1;
    int on = 1;
    FILE* file = nullptr;
    long counter = 0;
    char ring[RINGLOG_SLOTS][RINGLOG_WIDTH + 1] = {};
};

// Start: remembers the wanted switch, links and opens the log files with
// logging forced on, then writes "LOGGING ON" or "LOGGING OFF" and "..."
// and takes the wanted state.
void ringlog_open(RingLog* log, int kind);
// "<time text> <text>" to the file while on, and into the ring always.
void ringlog_write(RingLog* log, const char* text);
void ringlog_writef(RingLog* log, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Switches file logging (kept across restarts) with its log lines.
void ringlog_switch(RingLog* log, int on);
// The end: logging forced on ("LOGGING ON"), "server halted", file closed.
void ringlog_close(RingLog* log);
// The lines a reader asking from `wanted` gets: [*first, counter); false
// when wanted is not below the counter.
bool ringlog_range(const RingLog* log, long wanted, long* first);
const char* ringlog_line(const RingLog* log, long n);
