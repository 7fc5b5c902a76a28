#include "stdenv/mvk_crypt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// ---- DES as crypt(3) uses it ---------------------------------------------
// Tables number bits from 1, most significant first.

const unsigned char IP[64] = {58, 50, 42, 34, 26, 18, 10, 2,  60, 52, 44, 36, 28, 20, 12, 4,
                              62, 54, 46, 38, 30, 22, 14, 6,  64, 56, 48, 40, 32, 24, 16, 8,
                              57, 49, 41, 33, 25, 17, 9,  1,  59, 51, 43, 35, 27, 19, 11, 3,
                              61, 53, 45, 37, 29, 21, 13, 5,  63, 55, 47, 39, 31, 23, 15, 7};
const unsigned char FP[64] = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
                              38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
                              36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
                              34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};
const unsigned char E0[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                              12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                              22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
const unsigned char P[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                             2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
const unsigned char PC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                               10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                               63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                               14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
const unsigned char PC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                               26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                               51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
const unsigned char shifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
const unsigned char S[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0,  5,  10, 3,  13, 4,  7,  15, 2,
     8,  14, 12, 0,  1,  10, 6,  9,  11, 5, 0,  14, 7,  11, 10, 4,  13, 1,  5,  8,  12, 6,
     9,  3,  2,  15, 13, 8,  10, 1,  3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,  13, 7,  0,  9,  3,  4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6,  4,  9,  8,  15, 3,  0,  11, 1,  2,  12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3,  0,  6,  9,  10, 1,  2, 8,  5,  11, 12, 4,  15, 13, 8,  11, 5,  6,  15,
     0,  3,  4,  7,  2,  12, 1,  10, 14, 9, 10, 6,  9,  0,  12, 11, 7,  13, 15, 1,  3,  14,
     5,  2,  8,  4,  3,  15, 0,  6,  10, 1, 13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6, 8,  5,  3,  15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5,  0,  15, 10, 3,  9, 8,  6,  4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0,  14, 11, 8,  12, 7, 1,  14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6,  8,  0, 13, 3,  4,  14, 7,  5,  11, 10, 15, 4,  2,  7,  12,
     9,  5,  6,  1,  13, 14, 0,  11, 3, 8,  9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10,
     1,  13, 11, 6,  4,  3,  2,  12, 9, 5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0, 8,  13, 3,  12, 9,  7,  5,  10, 6,  1,  13, 0,  11, 7,  4,  9,
     1,  10, 14, 3,  5,  12, 2, 15, 8,  6,  1,  4,  11, 13, 12, 3,  7,  14, 10, 15, 6,  8,
     0,  5,  9,  2,  6,  11, 13, 8, 1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,  1,  15, 13, 8,  10, 3,
     7,  4,  12, 5,  6,  11, 0,  14, 9,  2,  7,  11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13,
     15, 3,  5,  8,  2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11}};

const char crypt_alphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

int salt_value(unsigned char c) {
    if (c >= 'a') return (c - 'a' + 38) & 63;
    if (c >= 'A') return (c - 'A' + 12) & 63;
    return (c - '.') & 63;
}

void key_schedule(const unsigned char key[64], unsigned char ks[16][48]) {
    unsigned char cd[56];
    for (int i = 0; i < 56; i++) cd[i] = key[PC1[i] - 1];
    for (int r = 0; r < 16; r++) {
        for (int s = 0; s < shifts[r]; s++) {
            unsigned char c0 = cd[0], d0 = cd[28];
            memmove(cd, cd + 1, 27);
            cd[27] = c0;
            memmove(cd + 28, cd + 29, 27);
            cd[55] = d0;
        }
        for (int i = 0; i < 48; i++) ks[r][i] = cd[PC2[i] - 1];
    }
}

void des_encrypt(unsigned char block[64], const unsigned char ks[16][48], const unsigned char E[48]) {
    unsigned char lr[64];
    for (int i = 0; i < 64; i++) lr[i] = block[IP[i] - 1];
    unsigned char* L = lr;
    unsigned char* R = lr + 32;
    for (int r = 0; r < 16; r++) {
        unsigned char x[48], f[32], fp[32];
        for (int i = 0; i < 48; i++) x[i] = R[E[i] - 1] ^ ks[r][i];
        for (int b = 0; b < 8; b++) {
            const unsigned char* v = x + 6 * b;
            int row = (v[0] << 1) | v[5];
            int col = (v[1] << 3) | (v[2] << 2) | (v[3] << 1) | v[4];
            int s = S[b][row * 16 + col];
            for (int k = 0; k < 4; k++) f[4 * b + k] = (s >> (3 - k)) & 1;
        }
        for (int i = 0; i < 32; i++) fp[i] = f[P[i] - 1] ^ L[i];
        memcpy(L, R, 32);
        memcpy(R, fp, 32);
    }
    // The halves go out swapped after the last round.
    unsigned char rl[64];
    memcpy(rl, R, 32);
    memcpy(rl + 32, L, 32);
    for (int i = 0; i < 64; i++) block[i] = rl[FP[i] - 1];
}

// ---- the system's mixing ---------------------------------------------------
// Fixed for all installations; changing any of them invalidates every
// stored hash.
constexpr unsigned mix_a = 7, mix_b = 13, mix_c = 5, mix_m = 127, salt_k = 2027;
const char salt_alphabet[] = "43Xg5YGoVJuOwBLdb8/sDNQi9ZfUFWC1mv7pT0KqAkElzya.trM6HxhScn2jPRIe";

// Line `line` (0 or 1) of the words file, or the default.
std::string word_setting(int line, const char* fallback) {
    const char* root = getenv("FAXROOT");
    if (!root) return fallback;
    std::string path = std::string(root) + "/etc/pwwords";
    FILE* f = fopen(path.c_str(), "r");
    if (!f) return fallback;
    char buf[128];
    std::string word;
    for (int i = 0; i <= line; i++) {
        if (!fgets(buf, sizeof buf, f)) {
            buf[0] = '\0';
            break;
        }
    }
    fclose(f);
    word = buf;
    while (!word.empty() && (word.back() == '\n' || word.back() == '\r')) word.pop_back();
    return word.size() < 8 ? std::string(fallback) : word;
}

} // namespace

const char* qx_crypt(const char* key, const char* salt) {
    static char result[14];
    if (!key || !salt || !salt[0]) return nullptr;
    unsigned char keybits[64] = {};
    for (int i = 0; i < 8 && key[i]; i++) {
        unsigned char c = (unsigned char)key[i];
        for (int b = 0; b < 7; b++) keybits[8 * i + b] = (c >> (6 - b)) & 1;
    }
    unsigned char ks[16][48];
    key_schedule(keybits, ks);

    char s0 = salt[0], s1 = salt[1] ? salt[1] : salt[0];
    unsigned char E[48];
    memcpy(E, E0, sizeof E);
    int sv[2] = {salt_value((unsigned char)s0), salt_value((unsigned char)s1)};
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 6; j++)
            if ((sv[i] >> j) & 1) {
                unsigned char t = E[6 * i + j];
                E[6 * i + j] = E[6 * i + j + 24];
                E[6 * i + j + 24] = t;
            }

    unsigned char block[64] = {};
    for (int n = 0; n < 25; n++) des_encrypt(block, ks, E);

    result[0] = s0;
    result[1] = s1;
    for (int g = 0; g < 11; g++) {
        int v = 0;
        for (int b = 0; b < 6; b++) {
            int bit = 6 * g + b;
            v = (v << 1) | (bit < 64 ? block[bit] : 0);
        }
        result[2 + g] = crypt_alphabet[v];
    }
    result[13] = '\0';
    return result;
}

const char* mvk_seed_word() {
    static thread_local std::string w;
    w = word_setting(0, "quorixfax");
    return w.c_str();
}

const char* mvk_key_word() {
    static thread_local std::string w;
    w = word_setting(1, "omegaroot");
    return w.c_str();
}

void mvk_accumulate(const char* text, size_t length, char acc[9]) {
    std::string seed_word = mvk_seed_word();
    const char* seed = seed_word.c_str();
    for (int i = 0; i < 8; i++) acc[i] = (char)((seed[i] & 0x7f) ? (seed[i] & 0x7f) : 1);
    acc[8] = '\0';
    for (size_t k = 0; k < length; k++) {
        unsigned p = (unsigned)(k % 8);
        unsigned c = (unsigned char)text[k];
        unsigned v = (unsigned char)acc[p];
        acc[p] = (char)((v * mix_a + c * mix_b + p * mix_c + mix_c) % mix_m + 1);
    }
}

void mvk_cryptpw(const char* first, const char* second, const char* third, char* result) {
    std::string all =
        std::string(first ? first : "") + (second ? second : "") + (third ? third : "");
    char acc[9];
    mvk_accumulate(all.data(), all.size(), acc);
    unsigned s = (unsigned)((all.size() * salt_k) % 4096);
    char salt[3] = {salt_alphabet[s / 64], salt_alphabet[s % 64], '\0'};
    const char* h = qx_crypt(acc, salt);
    memcpy(result, h + 2, 11);
    result[11] = '\0';
}
