// Sound between alpha's voice pages (a 256-byte header, then 8 kHz G.711
// u-law samples) and the WAVE files of mail: u-law WAVE, 16-bit PCM WAVE
// and MS-GSM WAVE (GSM 06.10 in Microsoft's 65-byte blocks).  Every entry
// works on open files positioned at their start and answers 0; 1 for an
// input/output failure (or a file the decoder cannot read); 2 when the
// input is not a WAVE file of the expected structure; 3 when it ends inside
// a header field.  Diagnostics go to the standard error stream.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int kVoiceHeader = 256;
constexpr int kWaveHeader = 58; // of the u-law and 16-bit PCM files

// The header raw2wav writes before that many u-law samples; false (and
// counts of 0) when they are more than a WAVE file holds.
bool UlawWaveHeader(uint8_t* h, uint64_t samples);

int raw2wav(FILE* in, FILE* out);    // voice page to u-law WAVE
int raw2gsm(FILE* in, FILE* out);    // voice page to MS-GSM WAVE
int ulaw2wav16(FILE* in, FILE* out); // u-law WAVE (as raw2wav writes it) to 16-bit PCM
int wav16togsm(FILE* in, FILE* out); // 16-bit PCM WAVE (as ulaw2wav16 writes it) to MS-GSM
int wav2raw(FILE* in, FILE* out);    // any WAVE libsndfile reads to a voice page
int gsm2wav16(FILE* in, FILE* out);  // MS-GSM WAVE to 16-bit PCM WAVE

// The 76 parameters of one GSM 06.10 frame: LARc 1 to 8, then for each of
// the four subframes Nc, bc, Mc, xmaxc and the thirteen xMc.
struct GsmParams {
    int16_t p[76];
};
// A standard 33-byte frame (signature 0xD) and its parameters.
void UnpackGsmFrame(const uint8_t frame[33], GsmParams* params);
void PackGsmFrame(const GsmParams& params, uint8_t frame[33]);
// Two standard frames and one 65-byte MS-GSM block.
void GsmFramesToMsGsmBlock(const uint8_t first[33], const uint8_t second[33], uint8_t block[65]);
void MsGsmBlockToGsmFrames(const uint8_t block[65], uint8_t first[33], uint8_t second[33]);
