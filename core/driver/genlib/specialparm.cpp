// The special-parameter parser.  Secret rows never reach the trace: the
// echoed string carries "****" in place of their values, and so does the
// list of results.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qxtrace.h"
#include "specialparm.h"

namespace {

const tagSPECIALPARMDESC* find_row(const tagSPECIALPARMDESC* table, const std::string& name) {
    for (const tagSPECIALPARMDESC* r = table; r && r->name; ++r)
        if (name == r->name) return r;
    return nullptr;
}

int digit_value(char c, int hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One scan of the string.  With apply clear it only records where the
// values of secret rows lie, so that the string can be traced masked.
struct Scanner {
    const char* s;
    const tagSPECIALPARMDESC* table;
    bool apply;
    std::vector<std::pair<size_t, size_t>> secret; // [begin, end) of secret values
    std::vector<char*> allocated;                  // texts stored by this parse

    void warn(const char* format, const char* name, int c = 0) {
        if (apply) QXTRACE(QXTL_WARN, QXTRACE_GENERAL, format, name, c);
    }

    uint32_t text_value(size_t& i, const tagSPECIALPARMDESC* row, const std::string& name) {
        if (s[i] != '"') {
            if (apply)
                QXTRACE(QXTL_WARN, QXTRACE_GENERAL, "SPECIALPAR: near '%s': \" expected\n",
                        name.c_str());
            if (s[i]) ++i;
            return 0;
        }
        size_t begin = i++;
        std::string value;
        for (;;) {
            char c = s[i];
            if (c == '\0' || (c == '\\' && s[i + 1] == '\0')) {
                if (row->secret) secret.emplace_back(begin, std::strlen(s));
                warn("SPECIALPAR: near '%s': unterminated string\n", name.c_str());
                i = std::strlen(s);
                return 0;
            }
            if (c == '"') break;
            if (c == '\\') c = s[++i];
            value += c;
            ++i;
        }
        ++i; // the closing quote
        if (row->secret) secret.emplace_back(begin, i);
        if (!apply) return 0;
        char* copy = static_cast<char*>(std::malloc(value.size() + 1));
        if (copy == nullptr) {
            int e = errno ? errno : ENOMEM;
            QXTRACE(QXTL_ERROR, QXTRACE_GENERAL, "malloc() failed: %s\n",
                    ErrObj(QXSysError(e)).GetStr());
            return QXSysError(e);
        }
        std::memcpy(copy, value.c_str(), value.size() + 1);
        char** target = static_cast<char**>(row->target);
        // A text given twice keeps the later value; the earlier copy of this
        // parse is released (a default may be static and stays alone).
        for (auto it = allocated.begin(); it != allocated.end(); ++it)
            if (*it == *target) {
                std::free(*it);
                allocated.erase(it);
                break;
            }
        *target = copy;
        allocated.push_back(copy);
        return 0;
    }

    void number_value(size_t& i, const tagSPECIALPARMDESC* row, const std::string& name) {
        size_t begin = i;
        unsigned base = 10;
        char c = s[i];
        if (c == 'b' || c == 'd' || c == 'h' || c == 'o') {
            base = c == 'b' ? 2 : c == 'd' ? 10 : c == 'h' ? 16 : 8;
            ++i;
        } else if (!std::isdigit(static_cast<unsigned char>(c))) {
            if (apply)
                QXTRACE(QXTL_WARN, QXTRACE_GENERAL, "SPECIALPAR: near '%s': unexpected mode '%c'\n",
                        name.c_str(), c);
            if (c) ++i;
        }
        uint32_t v = 0;
        for (int d; (d = digit_value(s[i], base == 16)) >= 0; ++i)
            v = v * base + static_cast<uint32_t>(d);
        if (row->secret) secret.emplace_back(begin, i);
        if (!apply) return;
        switch (row->type) {
        case SP_BOOL:
            *static_cast<int32_t*>(row->target) = v != 0;
            break;
        case SP_BYTE:
            *static_cast<uint8_t*>(row->target) = static_cast<uint8_t>(v);
            break;
        case SP_WORD:
            *static_cast<uint16_t*>(row->target) = static_cast<uint16_t>(v);
            break;
        default:
            *static_cast<uint32_t*>(row->target) = v;
            break;
        }
    }

    uint32_t run() {
        size_t i = 0;
        while (s[i]) {
            if (s[i] == ' ' || s[i] == '\t') {
                ++i;
                continue;
            }
            if (!std::isalpha(static_cast<unsigned char>(s[i]))) {
                if (apply)
                    QXTRACE(QXTL_WARN, QXTRACE_GENERAL, "SPECIALPAR: unexpected char: '%c'\n",
                            s[i]);
                ++i;
                continue;
            }
            std::string name;
            while (std::isalnum(static_cast<unsigned char>(s[i])))
                name += s[i++];
            if (s[i] != '=') {
                warn("SPECIALPAR: near '%s': = sign expected\n", name.c_str());
                if (!s[i]) break;
                ++i;
                continue;
            }
            ++i;
            const tagSPECIALPARMDESC* row = find_row(table, name);
            if (row == nullptr) {
                warn("SPECIALPAR: '%s' is unknown\n", name.c_str());
                continue; // the value's characters are scanned as further input
            }
            if (row->type == SP_TEXT) {
                uint32_t rc = text_value(i, row, name);
                if (rc != 0) return rc;
            } else {
                number_value(i, row, name);
            }
        }
        return 0;
    }
};

void dump(const tagSPECIALPARMDESC* table) {
    QXTRACECONT(QXTL_INFO, QXTRACE_GENERAL, "Special Parameters:\n");
    QXTRACECONT(QXTL_INFO, QXTRACE_GENERAL, "===================\n");
    for (const tagSPECIALPARMDESC* r = table; r && r->name; ++r) {
        QXTRACECONT(QXTL_INFO, QXTRACE_GENERAL, "%s = ", r->name);
        if (r->type == SP_TEXT && *static_cast<char**>(r->target) == nullptr) {
            QXTRACECONT(QXTL_INFO, QXTRACE_GENERAL, "(null)\n");
            continue;
        }
        if (r->secret) {
            QXTRACECONT(QXTL_INFO, QXTRACE_GENERAL, "****\n");
            continue;
        }
        switch (r->type) {
        case SP_BOOL:
            QXTRACECONT(QXTL_INFO, QXTRACE_GENERAL, "%s\n",
                        *static_cast<int32_t*>(r->target) ? "TRUE" : "FALSE");
            break;
        case SP_BYTE:
            QXTRACECONT(QXTL_INFO, QXTRACE_GENERAL, "0x%02x\n", *static_cast<uint8_t*>(r->target));
            break;
        case SP_WORD:
            QXTRACECONT(QXTL_INFO, QXTRACE_GENERAL, "0x%04x\n", *static_cast<uint16_t*>(r->target));
            break;
        case SP_DWORD:
            QXTRACECONT(QXTL_INFO, QXTRACE_GENERAL, "0x%08lx\n",
                        static_cast<unsigned long>(*static_cast<uint32_t*>(r->target)));
            break;
        default:
            QXTRACECONT(QXTL_INFO, QXTRACE_GENERAL, "%s\n", *static_cast<char**>(r->target));
            break;
        }
    }
    QXTRACECONT(QXTL_INFO, QXTRACE_GENERAL, "\n");
}

} // namespace

uint32_t ParseSpecialParameters(const char* string, const tagSPECIALPARMDESC* table) {
    if (string == nullptr) string = "";
    Scanner probe{string, table, false, {}, {}};
    probe.run();
    std::string shown;
    size_t at = 0;
    for (const auto& [b, e] : probe.secret) {
        shown.append(string + at, b - at);
        shown += "****";
        at = e;
    }
    shown += string + at;
    QXTRACECONT(QXTL_INFO, QXTRACE_GENERAL, "addinfo = %s\n", shown.c_str());

    Scanner scan{string, table, true, {}, {}};
    uint32_t rc = scan.run();
    if (rc != 0) return rc;
    dump(table);
    return 0;
}
