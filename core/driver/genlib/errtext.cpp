// The texts of the line side's result codes, composed the same way for
// linekernel's trace and the drivers' error objects.
#include <cstdio>
#include <cstring>

#include "os/os.h"
#include "qxtrace.h"

namespace {

struct CodeText {
    uint32_t code;
    const char* text;
};

constexpr CodeText kTexts[] = {
    {0x10000001, "Failed."},
    {0x10000002, "Not implemented."},
    {0x10000003, "DLL version mismatch."},
    {0x10000004, "Timeout."},
    {0x10000005, "RPC Error."},
    {0x10000006, "Not found."},
    {0x10001000, "End of page on PageStream."},
    {0x10001001, "PageStream is reseted."},
    {0x10001002, "PageStream is not reseted."},
    {0x10001003, "PageStream is read-only."},
    {0x10001004, "PageStream is write-only."},
    {0x10001005, "PageStream I/O aborted."},
    {0x10001006, "PageStream is corrupted."},
    {0x10001007, "PageStream is corrupted (corrupted g3 data)."},
    {0x20000001, "The channel is busy."},
    {0x20000002, "The (remote) line is not connected."},
    {0x20000003, "The (remote) line was disconnected."},
    {0x20000004, "Driver PANIC!"},
    {0x20000005, "Hardware / Line Problem"},
    {0x20000006, "Re-Initialize drivers"},
    {0x20001000, "The remote end is busy."},
    {0x20001001, "No line available for dialing."},
    {0x20001002, "The remote end is not a fax machine."},
    {0x20001003, "The remote end can not speak."},
    {0x20001004, "The number to dial is unassigned."},
    {0x20001005, "The remote end did not go online."},
    {0x20001006, "The remote end rejected the call."},
    {0x20002000, "Timeout during T30."},
    {0x20002001, "Error during T30."},
    {0x20002002, "Timeout during send/receive."},
    {0x20002003, "Error during send/receive."},
    {0x20002004, "Bad quality."},
    {0x20002005, "Can not receive - Remote end is polling."},
    {0x20003000, "wrong checksum."},
    {0x20003001, "message too long."},
    {0x20003002, "transmission error."},
};
static_assert(sizeof(kTexts) / sizeof(kTexts[0]) == 36);

PFN_GetErrorName g_hook = nullptr;

} // namespace

const char* ErrorTableText(uint32_t code) {
    for (const auto& t : kTexts)
        if (t.code == code) return t.text;
    return nullptr;
}

void SetErrorNameHook(PFN_GetErrorName hook) {
    g_hook = hook;
}

char* ErrorText(uint32_t code, char* buffer, uint32_t length) {
    if (buffer == nullptr || length == 0) return buffer;
    char text[4096];
    unsigned long low = code & 0x0FFFFFFF;
    int n = 0;
    switch (code >> 28) {
    case 1:
    case 2: {
        const char* t = ErrorTableText(code);
        std::snprintf(text, sizeof(text), "%s%lx: %s", (code >> 28) == 1 ? "QX" : "DR", low,
                      t ? t : "Unknown Error.");
        break;
    }
    case 3:
        n = std::snprintf(text, sizeof(text), "HW%lx: ", low);
        if (g_hook != nullptr)
            g_hook(code, text + n, static_cast<uint32_t>(sizeof(text) - n));
        else
            std::snprintf(text + n, sizeof(text) - n, "(Driver not loaded)");
        text[sizeof(text) - 1] = '\0';
        break;
    case 4:
        n = std::snprintf(text, sizeof(text), "SY%lx: ", low);
        OSErrorGetName(static_cast<int>(low), text + n, sizeof(text) - n);
        break;
    default:
        if (code == 0)
            std::snprintf(text, sizeof(text), "OK.");
        else
            std::snprintf(text, sizeof(text), "Unknown Error %lx. ",
                          static_cast<unsigned long>(code));
    }
    std::snprintf(buffer, length, "%s", text);
    return buffer;
}
