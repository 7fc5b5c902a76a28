// The readers that take a file name get the input as a file of their own.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

inline std::string input_file(const uint8_t* data, size_t size, const char* suffix) {
    static std::string path;
    if (path.empty()) path = "/tmp/qxfuzz." + std::to_string(getpid()) + suffix;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return "";
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path;
}
