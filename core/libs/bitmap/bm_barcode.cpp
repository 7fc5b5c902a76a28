#include "bitmap/bm_barcode.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bitmap/bm_font.h"

namespace {

// 1 = wide bar, 0 = narrow, in drawing order.
const char* const digit_bars[10] = {"00110", "10001", "01001", "11000", "00101",
                                    "10100", "01100", "00011", "10010", "01010"};
const char* const start_bars = "110";
const char* const stop_bars = "101";
constexpr int BAR_ROWS = 50;

// The font of the barcode's text lines: size 0, bold, upright.
constexpr int FONT_SIZE = 0, FONT_WEIGHT = 1, FONT_SLANT = 0;

int text_width(const char* t) {
    return t ? bm_PrintStringLength(FONT_SIZE, FONT_WEIGHT, FONT_SLANT, t) : 0;
}
int text_height(const char* t) {
    return t ? bm_PrintStringHeight(FONT_SIZE, FONT_WEIGHT, FONT_SLANT, t) : 0;
}

} // namespace

int bm_BarcodeCheckDigit(const int* digits, int count) {
    int sum = 0;
    for (int i = count - 1, w = 3; i >= 0; --i, w = 4 - w)
        sum += digits[i] * w;
    return (10 - sum % 10) % 10;
}

Bitmap* bm_CreateBarcodeBitmap(const int* digits, int count, const char* text, const char* header,
                               int show_check) {
    if (!digits || count < 0 || !text) {
        bm_errno = 22;
        return nullptr;
    }
    for (int i = 0; i < count; ++i)
        if (digits[i] < 0 || digits[i] > 9) {
            bm_errno = 22;
            return nullptr;
        }
    int check = bm_BarcodeCheckDigit(digits, count);
    std::string bars = start_bars;
    for (int i = 0; i < count; ++i)
        bars += digit_bars[digits[i]];
    bars += digit_bars[check];
    bars += stop_bars;
    std::vector<unsigned char> row;
    for (char b : bars) {
        if (b == '1') row.push_back(0xFF);
        row.push_back(0x0F);
    }
    int bars_width = static_cast<int>(row.size()) * 8;

    std::string line = text;
    if (show_check) line += "-" + std::to_string(check);
    int tw = text_width(line.c_str()), th = text_height(line.c_str());
    int hw = text_width(header), hh = text_height(header);
    int width = std::max(bars_width, std::max(tw, hw));
    Bitmap* bm = bm_CreateBitmap(width, th + hh + BAR_ROWS);
    if (!bm) return nullptr;
    if (header)
        bm_PrintToBitmap(bm, std::max(0, (width - hw) / 2), 0, FONT_SIZE, FONT_WEIGHT, FONT_SLANT,
                         header);
    bm_PrintToBitmap(bm, std::max(0, (width - tw) / 2), hh + BAR_ROWS, FONT_SIZE, FONT_WEIGHT,
                     FONT_SLANT, line.c_str());
    for (int y = hh; y < hh + BAR_ROWS; ++y)
        memcpy(bm_row(bm, y), row.data(), row.size());
    bm_errno = 0;
    return bm;
}

Bitmap* bm_CreateBarcodeBitmapFromLong(long number, const char* header) {
    if (number < 0) {
        bm_errno = 22;
        return nullptr;
    }
    char text[32];
    snprintf(text, sizeof text, "%ld", number);
    std::vector<int> digits;
    for (const char* p = text; *p; ++p)
        digits.push_back(*p - '0');
    return bm_CreateBarcodeBitmap(digits.data(), static_cast<int>(digits.size()), text, header, 1);
}

Bitmap* bm_CreateBarcodeBitmapFromString(const char* s, const char* header) {
    if (!s) {
        bm_errno = 22;
        return nullptr;
    }
    std::vector<int> digits;
    std::string text;
    size_t n = strlen(s);
    for (size_t i = 0; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9') {
            bm_errno = 22;
            return nullptr;
        }
        digits.push_back(s[i] - '0');
    }
    for (size_t i = 0; i + 1 < n; i += 2)
        text += static_cast<char>(32 + 10 * (s[i] - '0') + (s[i + 1] - '0'));
    return bm_CreateBarcodeBitmap(digits.data(), static_cast<int>(digits.size()), text.c_str(),
                                  header, 0);
}

Bitmap* bm_CreateSubBitmap(const Bitmap* src, int x, int y, int width, int height) {
    if (!src || width < 1 || height < 1) {
        bm_errno = 22;
        return nullptr;
    }
    Bitmap* bm = bm_CreateBitmap(width, height);
    if (!bm) return nullptr;
    // The part of the rectangle that lies on the source.
    int x0 = std::max(0, -x), y0 = std::max(0, -y);
    int x1 = std::min(width, src->width - x), y1 = std::min(height, src->height - y);
    for (int yy = y0; yy < y1; ++yy) {
        const unsigned char* from = bm_row(src, y + yy);
        unsigned char* to = bm_row(bm, yy);
        for (int xx = x0; xx < x1; ++xx)
            if (bm_GetTrustedPixelinLine(from, x + xx)) bm_SetTrustedPixelinLine(to, xx);
    }
    bm_errno = 0;
    return bm;
}
