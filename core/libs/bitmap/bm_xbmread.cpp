// Reading X11 bitmap files: the current form (8-bit values in a char
// array) and the older one (16-bit values in a short array).
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/bm_export.h"

namespace {

constexpr int LINE_CHARS = 254;

short hex_table[256];
bool hex_ready = false;

void initHexTable() {
    if (hex_ready) return;
    for (short& v : hex_table)
        v = 0;
    for (int c = '0'; c <= '9'; ++c)
        hex_table[c] = static_cast<short>(c - '0');
    for (int c = 0; c < 6; ++c) {
        hex_table['A' + c] = static_cast<short>(10 + c);
        hex_table['a' + c] = static_cast<short>(10 + c);
    }
    for (int c : {' ', ',', '}', '\n', '\t'})
        hex_table[c] = -1;
    hex_ready = true;
}

// The next hexadecimal number of the data ("0x1f" is 31: the x is passed
// over), or -1 at the end of the file.
int NextInt(FILE* f) {
    int value = 0;
    bool digits = false;
    for (;;) {
        int c = fgetc(f);
        if (c == EOF) return -1;
        if (isxdigit(c)) {
            value = value * 16 + hex_table[c];
            digits = true;
        } else if (hex_table[c] < 0 && digits) {
            return value;
        }
    }
}

// The part of a name after its last "_".
std::string suffix(const char* name) {
    const char* u = strrchr(name, '_');
    return u ? u + 1 : name;
}

Bitmap* invalid(FILE* f, Bitmap* bm) {
    bm_DeleteBitmap(bm);
    fclose(f);
    bm_errno = EINVAL;
    return nullptr;
}

// Reads the values of the array into the rows; false when the file ends first.
bool read_data(FILE* f, Bitmap* bm, bool wide) {
    int stride = (bm->width + 7) / 8;
    int per_row = stride + (wide && bm->width % 16 >= 1 && bm->width % 16 <= 8 ? 1 : 0);
    long size = static_cast<long>(per_row) * bm->height;
    std::vector<unsigned char> bytes;
    bytes.reserve(static_cast<size_t>(size));
    if (!wide) {
        for (long i = 0; i < size; ++i) {
            int v = NextInt(f);
            if (v < 0) return false;
            bytes.push_back(static_cast<unsigned char>(v));
        }
    } else {
        for (long i = 0; i < size; i += 2) {
            int v = NextInt(f);
            if (v < 0) return false;
            bytes.push_back(static_cast<unsigned char>(v & 0xff));
            if (per_row == stride || (i + 2) % per_row != 0)
                bytes.push_back(static_cast<unsigned char>((v >> 8) & 0xff));
        }
    }
    for (int y = 0; y < bm->height; ++y)
        memcpy(bm_row(bm, y), bytes.data() + static_cast<size_t>(y) * stride, stride);
    return true;
}

} // namespace

Bitmap* bm_CreateBitmapFromXbmFile(const char* path) {
    initHexTable();
    FILE* f = path ? fopen(path, "r") : nullptr;
    if (!f) {
        bm_errno = path ? errno : EINVAL;
        return nullptr;
    }
    int width = 0, height = 0, x_hot = -1, y_hot = -1;
    Bitmap* bm = nullptr;
    char line[LINE_CHARS + 2];
    while (fgets(line, sizeof line, f)) {
        size_t n = strlen(line);
        if (n >= LINE_CHARS) return invalid(f, bm);
        char name[LINE_CHARS + 1];
        int value = 0;
        if (sscanf(line, "#define %254s %d", name, &value) == 2) {
            std::string s = suffix(name), full = name;
            auto ends = [&](const char* e) {
                return full.size() >= strlen(e) && full.compare(full.size() - strlen(e), strlen(e), e) == 0;
            };
            if (s == "width") width = value;
            else if (s == "height") height = value;
            else if (s == "hot" && ends("x_hot")) x_hot = value;
            else if (s == "hot" && ends("y_hot")) y_hot = value;
            continue;
        }
        bool wide = sscanf(line, "static short %254s = {", name) == 1;
        bool narrow = !wide && (sscanf(line, "static unsigned char %254s = {", name) == 1 ||
                                sscanf(line, "static char %254s = {", name) == 1);
        if (!wide && !narrow) continue;
        if (suffix(name) != "bits[]") continue;
        if (width <= 0 || height <= 0 || bm) return invalid(f, bm);
        bm = bm_CreateBitmap(width, height);
        if (!bm) {
            int err = bm_errno;
            fclose(f);
            bm_errno = err;
            return nullptr;
        }
        if (!read_data(f, bm, wide)) return invalid(f, bm);
    }
    (void)x_hot;
    (void)y_hot;
    if (!bm) return invalid(f, bm);
    fclose(f);
    bm_errno = 0;
    return bm;
}
