// G.711 samples: A-law, mu-law and 16-bit linear PCM, one sample or a buffer
// in place, and the trailing silence of a mu-law buffer.  The voice calls of
// the ISDN driver and the mail gateway's audio conversion share these.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Indexed by the whole 8-bit code.
extern const std::array<uint8_t, 256> ulaw_to_alaw;
extern const std::array<uint8_t, 256> alaw_to_ulaw;
extern const std::array<int16_t, 256> ulaw_to_s16;
// Each byte with its bit order reversed (bit 0 becomes bit 7).
extern const std::array<uint8_t, 256> invbyte;

uint8_t linear2alaw1(int16_t sample);
int16_t alaw2linear1(uint8_t code);
uint8_t linear2ulaw1(int16_t sample);
int16_t ulaw2linear1(uint8_t code);
uint8_t ulaw2alaw1(uint8_t code);
uint8_t alaw2ulaw1(uint8_t code);
void ulaw2alaw(uint8_t* buffer, size_t length);
void alaw2ulaw(uint8_t* buffer, size_t length);
void invbytes(uint8_t* buffer, size_t length);
// Milliseconds of silence (samples of at most 512 in magnitude) at the end
// of a mu-law buffer, or 0 when that run is not longer than length / 32.
uint32_t ulawsilence(const uint8_t* buffer, size_t length);
// Index of the first table entry not below value, or count.
int search(int value, const int16_t* table, int count);
