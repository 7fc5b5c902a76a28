// The environment file reader ("etc/config"): parse, look up, write back.
#include <cstdint>
#include <cstdio>

#include "input_file.h"
#include "stdenv/envfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = input_file(data, size, ".cfg");
    if (path.empty()) return 0;
    char** list = ReadEnvFile(path.c_str());
    if (list) {
        (void)__GetEnvFileValue(list, "FAXROOT");
        list = __SetEnvFileValue(list, "QX_FUZZ", "1");
        WriteEnvFile(path.c_str(), list);
        FreeEnvFile(list);
    }
    std::remove(path.c_str());
    return 0;
}
