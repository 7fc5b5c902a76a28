// A stand-in for omega's printer table: serves o_get_printer_1 (16) on
// omega's fixed port in a thread of the test; an unknown printer gets the
// empty record, as omega answers it.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "proto/omega.h"

struct OmegaDouble {
    std::mutex lock;
    std::map<std::string, o_printer> printers;
    void put(const std::string& id, int type, const std::string& filter, int paper);
    // Registers the program; the test starts the serving thread.
    bool start(int port);
};
