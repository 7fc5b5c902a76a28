// Fuzz target of the SMS data link: any bytes from a centre read as a DLL1
// frame, and the payload of a frame taken read as an SMS-DELIVER.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cachannel.h"
#include "smstab.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool tables = (SmsInitTables(), true);
    (void)tables;
    if (size > 4096) return 0;
    tagDLL1FRAME f{};
    if (SmsParseFrame(data, static_cast<unsigned>(size), &f) == 0 && f.type != 0x12) {
        tagCASMS e{};
        if (SmsParseDeliver(f.payload, f.length, &e, 0) == 0)
            if (std::strlen(e.szOrigin) > 20 || std::strlen(e.szText) > 160) __builtin_trap();
    }
    // The whole input as a payload of its own, as far as it fits a frame.
    tagCASMS e{};
    SmsParseDeliver(data, static_cast<unsigned>(size < 255 ? size : 255), &e, 0);
    return 0;
}
