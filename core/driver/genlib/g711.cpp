// G.711 A-law and mu-law with 16-bit linear samples.
#include "g711.h"

#include <array>

namespace {

const int16_t seg_end[8] = {0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF, 0x3FFF, 0x7FFF};

// The code conversions of G.711 for the magnitude part (7 bits) of a code,
// both counted from 1: mu-law to A-law and A-law to mu-law.
constexpr uint8_t u2a[128] = {
    1,   1,   2,   2,   3,   3,   4,   4,   5,   5,   6,   6,   7,   7,   8,   8,   9,   10,  11,
    12,  13,  14,  15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  27,  29,  31,  33,  34,
    35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  46,  48,  49,  50,  51,  52,  53,  54,  55,
    56,  57,  58,  59,  60,  61,  62,  64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,
    76,  77,  78,  79,  80,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,
    96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114,
    115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128};
constexpr uint8_t a2u[128] = {
    1,   3,   5,   7,   9,   11,  13,  15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,
    27,  28,  29,  30,  31,  32,  32,  33,  33,  34,  34,  35,  35,  36,  37,  38,  39,  40,  41,
    42,  43,  44,  45,  46,  47,  48,  48,  49,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,
    59,  60,  61,  62,  63,  64,  64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,
    77,  78,  79,  79,  80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,
    95,  96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113,
    114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127};

template <typename T, typename F> constexpr std::array<T, 256> Table(F f) {
    std::array<T, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = f(uint8_t(i));
    return t;
}

constexpr uint8_t UlawToAlaw(uint8_t u) {
    return (u & 0x80) ? uint8_t(0xD5 ^ (u2a[0xFF ^ u] - 1)) : uint8_t(0x55 ^ (u2a[0x7F ^ u] - 1));
}
constexpr uint8_t AlawToUlaw(uint8_t a) {
    return (a & 0x80) ? uint8_t(0xFF ^ a2u[a ^ 0xD5]) : uint8_t(0x7F ^ a2u[a ^ 0x55]);
}
constexpr int16_t UlawToLinear(uint8_t code) {
    const int u = ~code & 0xFF;
    const int t = (((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4);
    return int16_t((u & 0x80) ? 0x84 - t : t - 0x84);
}
constexpr uint8_t Reversed(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1 << i)) r = uint8_t(r | (0x80 >> i));
    return r;
}

} // namespace

extern const std::array<uint8_t, 256> ulaw_to_alaw = Table<uint8_t>(UlawToAlaw);
extern const std::array<uint8_t, 256> alaw_to_ulaw = Table<uint8_t>(AlawToUlaw);
extern const std::array<int16_t, 256> ulaw_to_s16 = Table<int16_t>(UlawToLinear);
extern const std::array<uint8_t, 256> invbyte = Table<uint8_t>(Reversed);

int search(int value, const int16_t* table, int count) {
    for (int i = 0; i < count; ++i)
        if (value <= table[i]) return i;
    return count;
}

uint8_t linear2alaw1(int16_t sample) {
    int pcm = sample;
    int mask = 0xD5;
    if (pcm < 0) {
        mask = 0x55;
        // -1 to -8 lie in the first interval below zero: code 0x55 (-8), not
        // a magnitude that would wrap below 0.
        pcm = -pcm - 8;
        if (pcm < 0) pcm = 0;
    }
    const int seg = search(pcm, seg_end, 8);
    if (seg >= 8) return uint8_t(0x7F ^ mask);
    int aval = seg << 4;
    aval |= (seg < 2 ? pcm >> 4 : pcm >> (seg + 3)) & 0x0F;
    return uint8_t(aval ^ mask);
}

int16_t alaw2linear1(uint8_t code) {
    const int a = code ^ 0x55;
    int t = (a & 0x0F) << 4;
    const int seg = (a & 0x70) >> 4;
    if (seg == 0)
        t += 8;
    else if (seg == 1)
        t += 0x108;
    else
        t = (t + 0x108) << (seg - 1);
    return int16_t((a & 0x80) ? t : -t);
}

uint8_t linear2ulaw1(int16_t sample) {
    int pcm = sample; // wider than 16 bits: the loudest samples reach segment 8
    int mask = 0xFF;
    if (pcm < 0) {
        pcm = 0x84 - pcm;
        mask = 0x7F;
    } else {
        pcm += 0x84;
    }
    const int seg = search(pcm, seg_end, 8);
    if (seg >= 8) return uint8_t(0x7F ^ mask);
    return uint8_t(((seg << 4) | ((pcm >> (seg + 3)) & 0x0F)) ^ mask);
}

int16_t ulaw2linear1(uint8_t code) {
    return ulaw_to_s16[code];
}
uint8_t ulaw2alaw1(uint8_t code) {
    return ulaw_to_alaw[code];
}
uint8_t alaw2ulaw1(uint8_t code) {
    return alaw_to_ulaw[code];
}

void ulaw2alaw(uint8_t* buffer, size_t length) {
    for (size_t i = 0; i < length; ++i)
        buffer[i] = ulaw_to_alaw[buffer[i]];
}
void alaw2ulaw(uint8_t* buffer, size_t length) {
    for (size_t i = 0; i < length; ++i)
        buffer[i] = alaw_to_ulaw[buffer[i]];
}
void invbytes(uint8_t* buffer, size_t length) {
    for (size_t i = 0; i < length; ++i)
        buffer[i] = invbyte[buffer[i]];
}

uint32_t ulawsilence(const uint8_t* buffer, size_t length) {
    size_t run = 0;
    for (size_t i = 0; i < length; ++i) {
        const int v = ulaw_to_s16[buffer[i]];
        run = (v >= -512 && v <= 512) ? run + 1 : 0;
    }
    return run > length / 32 ? uint32_t(run / 8) : 0;
}
