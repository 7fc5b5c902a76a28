/*
 * Finds the connection keys of one destination in an ini file. The file is first turned into
 * cut-down lines; one pass over them gathers each DEST section into a scratch section, which is
 * copied to the caller only when it matches. An absent key and an empty one both read as an empty
 * string, and host, port and the match rely on that. Nothing is cached, so each search reads the
 * file again.
 */
#include "saprfc_ini.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace saprfc {

namespace {

constexpr size_t kLineMax = 1023;
constexpr size_t kEntriesMax = 210;

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

std::string upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

std::string IniSection::get(const std::string& key) const {
    for (const auto& [k, v] : keys)
        if (k == key) return v;
    return "";
}

void IniSection::set(const std::string& key, const std::string& value) {
    for (auto& [k, v] : keys)
        if (k == key) {
            v = value;
            return;
        }
    keys.emplace_back(key, value);
}

std::string IniSection::host() const {
    std::string h = get("GWHOST");
    return h.empty() ? get("ASHOST") : h;
}

int IniSection::port() const {
    std::string s = get("GWSERV");
    std::string digits = s;
    int base = 0;
    if (s.size() > 4 && strncasecmp(s.c_str(), "sapgw", 5) == 0) {
        digits = s.substr(5);
        base = 3300;
    }
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    long n = strtol(digits.c_str(), nullptr, 10);
    // Two digits at most after the prefix: sapgw01 gives 3301, while sapgw100 is refused instead
    // of becoming 3400.
    if (base && n > 99) return -1;
    n += base;
    return n > 0 && n < 65536 ? static_cast<int>(n) : -1;
}

std::vector<std::string> ini_lines(const std::string& path, bool* opened) {
    std::vector<std::string> out;
    std::ifstream in(path, std::ios::binary);
    if (opened) *opened = static_cast<bool>(in);
    if (!in) return out;
    std::string line;
    while (std::getline(in, line)) {
        size_t nul = line.find('\0');
        if (nul != std::string::npos) line.resize(nul);
        if (line.size() > kLineMax) line.resize(kLineMax);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

bool find_section(const std::string& path, const std::string& dest, bool registered,
                  IniSection& out) {
    bool opened = false;
    std::vector<std::string> lines = ini_lines(path, &opened);
    IniSection cur;
    bool in_section = false;
    // A section is complete only when the next DEST or the end of the file is reached, so this
    // runs at both places.
    auto done = [&]() {
        if (!in_section) return false;
        bool reg = upper(cur.get("TYPE")) == "R";
        return upper(cur.get("DEST")) == upper(dest) && reg == registered;
    };
    for (const std::string& raw : lines) {
        size_t eq = raw.find('=');
        if (eq == std::string::npos) continue;
        std::string key = upper(trim(raw.substr(0, eq)));
        std::string value = trim(raw.substr(eq + 1));
        if (key.empty()) continue;
        if (key == "DEST") {
            if (done()) break;
            cur = IniSection{};
            in_section = true;
        }
        if (!in_section || cur.keys.size() >= kEntriesMax) continue;
        // The first non-empty value of a key wins. The DEST line passes through here too and
        // counts towards the limit; a repeated key adds no entry.
        if (cur.get(key).empty()) cur.set(key, value);
    }
    if (!done()) return false;
    out = cur;
    return true;
}

} // namespace saprfc
