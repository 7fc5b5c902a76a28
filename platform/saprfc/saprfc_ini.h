// The library's own reading of saprfc.ini: the connection keys of one
// destination section.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace saprfc {

struct IniSection {
    std::vector<std::pair<std::string, std::string>> keys; // upper-case keys, file order
    std::string get(const std::string& key) const;
    void set(const std::string& key, const std::string& value);
    std::string host() const; // GWHOST, else ASHOST
    int port() const;         // GWSERV: a number, or sapgwNN = 3300 + NN; -1 when unusable
};

// Lines of a file as the readers of saprfc.ini see them: each cut at 1 023
// bytes and at its first NUL byte, without its line end.
std::vector<std::string> ini_lines(const std::string& path, bool* opened);

// The first section whose DEST equals dest and whose TYPE is R (registered)
// or not R (registered false).  Entries past the 210th of a section are
// ignored; so are lines without "=".
bool find_section(const std::string& path, const std::string& dest, bool registered,
                  IniSection& out);

} // namespace saprfc
