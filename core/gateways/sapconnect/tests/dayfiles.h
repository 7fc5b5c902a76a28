// The gateway's dated files (<base>.<YYYYMMDD>: its logs, the starter's
// log, the accounting) read in the order of their dates.  A directory lists
// its entries in an order of its own, and a run that passes midnight goes
// on in the next day's file, so that only the date tells which came first.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <tuple>
#include <vector>

#include "sim/simproc.h"

namespace saptest {

// "base" and "YYYYMMDD" of a name <base>.<YYYYMMDD>; false for any other.
inline bool split_day_file(const std::string& name, std::string* base, std::string* date) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.size() - dot - 1 != 8) return false;
    std::string d = name.substr(dot + 1);
    if (!std::all_of(d.begin(), d.end(),
                     [](char c) { return isdigit(static_cast<unsigned char>(c)); }))
        return false;
    int month = std::stoi(d.substr(4, 2)), day = std::stoi(d.substr(6, 2));
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    *base = name.substr(0, dot);
    *date = d;
    return true;
}

// The day files of dir with that base (every base when it is empty), by
// base and then by date.
inline std::vector<std::string> day_files(const std::string& dir, const std::string& base = "") {
    std::vector<std::tuple<std::string, long, std::string>> found;
    for (const std::string& name : sim::dir_entries(dir)) {
        std::string b, d;
        if (split_day_file(name, &b, &d) && (base.empty() || b == base))
            found.emplace_back(b, std::stol(d), name);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (const auto& f : found)
        names.push_back(std::get<2>(f));
    return names;
}

// Their contents one after the other, in that order.
inline std::string read_days(const std::string& dir, const std::string& base) {
    std::string text;
    for (const std::string& name : day_files(dir, base))
        text += sim::read_file(dir + "/" + name);
    return text;
}

} // namespace saptest
