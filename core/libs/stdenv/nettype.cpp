#include "stdenv/nettype.h"

#include <cstring>

namespace {

struct NetType {
    const char* desc;
    const char* symbol;
    const char* short_name;
};

const NetType net_types[] = {
    {"NULL", "ntNull", "UNDEF"},       {"FAX", "ntFax", "FAX"},       {"TELEX", "ntTelex", "TELEX"},
    {"QXUSER", "ntQxuser", "FAXUSER"}, {"VOICE", "ntVoice", "VOICE"}, {"VIDEO", "ntVideo", "VIDEO"},
    {"PAGER", "ntPager", "PAGER"},
};
constexpr int net_type_count = sizeof(net_types) / sizeof(net_types[0]);

} // namespace

int utNtGetNtFromDesc(const char* name) {
    if (name == nullptr) return 0;
    for (int i = 0; i < net_type_count; ++i)
        if (std::strcmp(net_types[i].desc, name) == 0) return i;
    return 0;
}

const char* utNtDesc(int number) {
    if (number < 0) return "ntRunTimeErrorMinLimit";
    if (number >= net_type_count) return "ntRunTimeErrorMaxLimit";
    return net_types[number].symbol;
}

const char* utNtGetNtStr(int number) {
    if (number < 1 || number >= net_type_count) return "UNDEF";
    return net_types[number].short_name;
}
