// spdump: parses a special-parameter string against a table given on the
// command line and prints the parser's trace.
//   spdump 'TABLE' 'STRING'
// TABLE: blank-separated rows name:type[=default][!], types b (boolean),
// c (byte), w (16-bit), l (32-bit), s (text); "!" marks a secret row.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qxtrace.h"
#include "sim/drvhost/drvsim.h"
#include "specialparm.h"

namespace {
struct Row {
    std::string name;
    int32_t type = 0;
    uint32_t value = 0; // numeric targets, each of its own width at the front
    char* text = nullptr;
    std::string text_default;
};
} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: spdump 'TABLE' 'STRING'\n");
        return 35;
    }
    std::vector<std::unique_ptr<Row>> rows;
    std::vector<tagSPECIALPARMDESC> table;
    std::istringstream in(argv[1]);
    std::string spec;
    while (in >> spec) {
        auto r = std::make_unique<Row>();
        bool secret = !spec.empty() && spec.back() == '!';
        if (secret) spec.pop_back();
        size_t colon = spec.find(':');
        if (colon == std::string::npos || colon + 1 >= spec.size()) {
            std::fprintf(stderr, "spdump: bad row '%s'\n", spec.c_str());
            return 1;
        }
        r->name = spec.substr(0, colon);
        char t = spec[colon + 1];
        const char* types = "bcwls";
        const char* at = std::strchr(types, t);
        if (at == nullptr || t == 0) {
            std::fprintf(stderr, "spdump: bad type '%c' of '%s'\n", t, r->name.c_str());
            return 1;
        }
        r->type = static_cast<int32_t>(at - types);
        size_t eq = spec.find('=', colon);
        std::string def = eq == std::string::npos ? "" : spec.substr(eq + 1);
        if (r->type == SP_TEXT) {
            r->text_default = def;
            if (eq != std::string::npos) r->text = r->text_default.data();
        } else {
            uint32_t v = static_cast<uint32_t>(std::strtoul(def.c_str(), nullptr, 0));
            if (r->type == SP_BYTE) {
                uint8_t b = static_cast<uint8_t>(v);
                std::memcpy(&r->value, &b, 1);
            } else if (r->type == SP_WORD) {
                uint16_t w = static_cast<uint16_t>(v);
                std::memcpy(&r->value, &w, 2);
            } else
                r->value = r->type == SP_BOOL ? (v != 0) : v;
        }
        void* target =
            r->type == SP_TEXT ? static_cast<void*>(&r->text) : static_cast<void*>(&r->value);
        table.push_back({nullptr, r->type, target, secret});
        rows.push_back(std::move(r));
    }
    for (size_t i = 0; i < rows.size(); ++i)
        table[i].name = rows[i]->name.c_str();
    table.push_back({nullptr, 0, nullptr, 0});
    drvsim::StdioSession session(stdout, 4);
    g_pSession = &session;
    uint32_t rc = ParseSpecialParameters(argv[2], table.data());
    g_pSession = nullptr;
    return rc == 0 ? 0 : 1;
}
