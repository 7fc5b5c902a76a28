#include "stdenv/keyrange.h"

#include <cstring>
#include <string>

namespace {

constexpr char FF = static_cast<char>(0xFF);

unsigned char uc(char c) {
    return static_cast<unsigned char>(c);
}

size_t cut_to(char* buffer, size_t length) {
    size_t n = std::strlen(buffer);
    if (n > length) {
        buffer[length] = '\0';
        n = length;
    }
    return n;
}

} // namespace

char* maxstr(char* buffer, size_t length) {
    std::memset(buffer, 0xFF, length);
    buffer[length] = '\0';
    return buffer;
}

char* incstr(char* buffer, size_t length) {
    if (length == 0) return nullptr;
    size_t n = cut_to(buffer, length);
    if (n < length) {
        // The padded key with its last blank raised.
        std::memset(buffer + n, ' ', length - 1 - n);
        buffer[length - 1] = '!';
        buffer[length] = '\0';
        return buffer;
    }
    while (n > 0 && buffer[n - 1] == FF)
        --n;
    buffer[n] = '\0';
    if (n == 0) return nullptr;
    buffer[n - 1] = static_cast<char>(uc(buffer[n - 1]) + 1);
    return buffer;
}

char* decstr(char* buffer, size_t length) {
    size_t n = cut_to(buffer, length);
    while (n > 0 && buffer[n - 1] == ' ')
        --n;
    buffer[n] = '\0';
    if (n == 0) return nullptr;
    if (uc(buffer[n - 1]) > uc('!')) {
        buffer[n - 1] = static_cast<char>(uc(buffer[n - 1]) - 1);
        std::memset(buffer + n, 0xFF, length - n);
        buffer[length] = '\0';
    } else if (n == length) {
        --n;
        while (n > 0 && buffer[n - 1] == ' ')
            --n;
        buffer[n] = '\0';
    } else {
        buffer[n - 1] = ' ';
        std::memset(buffer + n, 0xFF, length - n);
        buffer[length] = '\0';
    }
    return buffer;
}

const char* shrinkstr(const char* key, size_t limit) {
    static std::string buffer;
    size_t n = std::strlen(key);
    if (n <= limit || n < 2) return key;
    if (key[n - 1] == FF && key[n - 2] == FF) {
        size_t run = n;
        while (run > 0 && key[run - 1] == FF)
            --run;
        size_t keep = run + 1 < limit ? limit : run + 1;
        buffer.assign(key, keep);
        return buffer.c_str();
    }
    if (n >= 3 && key[n - 1] == '!' && key[n - 2] == ' ' && key[n - 3] == ' ') {
        size_t blanks = n - 1;
        while (blanks > 0 && key[blanks - 1] == ' ')
            --blanks;
        size_t keep_blanks = blanks + 2 < limit ? limit - 1 - blanks : 1;
        buffer.assign(key, blanks);
        buffer.append(keep_blanks, ' ');
        buffer += '!';
        return buffer.c_str();
    }
    return key;
}
