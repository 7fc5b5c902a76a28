/*
 * Converts 8 kHz mono sound by streaming it in small buffers from one open file to another. The
 * WAVE writers first put out a header with zero sizes, count what they copy, and let finish()
 * write the true header over the first one, so their output must be seekable. raw2gsm chains three
 * of the converters through temporary files, while gsm2wav16 and wav2raw take foreign WAVE files
 * and check their chunks with walk_to_data first. The frame functions at the end move GSM
 * parameters between two bit orders, driven by one table of widths. No state outlives a call
 * except the positions of the streams.
 */
#include "audio.h"

#include <gsm/gsm.h>
#include <samplerate.h>
#include <sndfile.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "g711.h"

namespace {

// The RIFF length also counts header bytes, at most 52 of them (write60), so data up to this limit
// never wraps the 32-bit field.
constexpr uint32_t kMaxData = 0xFFFFFFFFu - 60; // what a RIFF length can hold

// WAVE fields are little-endian; storing byte by byte keeps the result independent of the host's
// byte order.
void put16(uint8_t* p, unsigned v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}
// The top byte is made unsigned before its shift, since 0x80 or more moved up by 24 bits does not
// fit a signed int.
uint32_t get32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
unsigned get16(const uint8_t* p) {
    return p[0] | p[1] << 8;
}

// The 58-byte header of the u-law and 16-bit PCM files: format, fact with
// the sample count, data.
void fill58(uint8_t* h, unsigned tag, unsigned bits, uint32_t samples, uint32_t data) {
    unsigned align = bits / 8;
    memset(h, 0, kWaveHeader);
    memcpy(h, "RIFF", 4);
    // The RIFF length counts all that follows its own 8 bytes: 58 - 8 = 50 bytes of header, then
    // the data.
    put32(h + 4, data + 50);
    memcpy(h + 8, "WAVEfmt ", 8);
    // 16 fixed bytes and the 2-byte count of extra format bytes, which is 0 at offset 36.
    put32(h + 16, 18);
    put16(h + 20, tag);
    put16(h + 22, 1);
    put32(h + 24, 8000);
    // Bytes per second: 8000 for u-law (align 1), 16000 for 16-bit PCM (align 2).
    put32(h + 28, 8000 * align);
    put16(h + 32, align);
    put16(h + 34, bits);
    put16(h + 36, 0);
    memcpy(h + 38, "fact", 4);
    put32(h + 42, 4);
    put32(h + 46, samples);
    memcpy(h + 50, "data", 4);
    put32(h + 54, data);
}

bool write58(FILE* out, unsigned tag, unsigned bits, uint32_t samples, uint32_t data) {
    uint8_t h[kWaveHeader];
    fill58(h, tag, bits, samples, data);
    return fwrite(h, 1, sizeof h, out) == sizeof h;
}

bool write60(FILE* out, uint32_t samples, uint32_t data) {
    uint8_t h[60] = {};
    memcpy(h, "RIFF", 4);
    put32(h + 4, data + 52);
    memcpy(h + 8, "WAVEfmt ", 8);
    // Two bytes longer than in fill58: the extra field holds the samples per block, 320, and
    // offset 36 announces its size. The whole header grows to 60 bytes and the RIFF length to data
    // + 52.
    put32(h + 16, 20);
    put16(h + 20, 49);
    put16(h + 22, 1);
    put32(h + 24, 8000);
    // 8000 / 320 = 25 blocks a second, each of 65 bytes, make 1625.
    put32(h + 28, 1625);
    put16(h + 32, 65);
    put16(h + 34, 0);
    put16(h + 36, 2);
    put16(h + 38, 320);
    memcpy(h + 40, "fact", 4);
    put32(h + 44, 4);
    put32(h + 48, samples);
    memcpy(h + 52, "data", 4);
    put32(h + 56, data);
    return fwrite(h, 1, sizeof h, out) == sizeof h;
}

// The header once more with the sizes, at the start of the output.
template <class F> int finish(FILE* out, F header) {
    // The header must write exactly as many bytes as the one it replaces, or it would run into the
    // samples. The stream is left at its end, and the flushes bring out write errors that
    // buffering had held back.
    if (fflush(out) != 0 || fseek(out, 0, SEEK_SET) != 0 || !header() || fseek(out, 0, SEEK_END) != 0 ||
        fflush(out) != 0 || ferror(out)) {
        perror("ferror()");
        return 1;
    }
    return 0;
}

// Reads instead of seeking: a seek beyond the end succeeds, whereas a read shows that the input is
// too short.
bool skip(FILE* in, size_t n) {
    uint8_t buf[256];
    while (n) {
        size_t part = n < sizeof buf ? n : sizeof buf;
        if (fread(buf, 1, part, in) != part) return false;
        n -= part;
    }
    return true;
}

struct Format {
    unsigned tag = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
};

// The RIFF structure up to the start of the sample data: the format chunk
// read, every other chunk before "data" passed over by its length.
int walk_to_data(FILE* in, Format* fmt) {
    uint8_t b[16];
    if (fread(b, 1, 12, in) != 12) {
        fprintf(stderr, "no_RIFF\n");
        return 3;
    }
    if (memcmp(b, "RIFF", 4) != 0) {
        fprintf(stderr, "no RIFF\n");
        return 2;
    }
    if (memcmp(b + 8, "WAVE", 4) != 0) {
        fprintf(stderr, "no WAVE\n");
        return 2;
    }
    bool haveFmt = false;
    for (;;) {
        if (fread(b, 1, 8, in) != 8) {
            fprintf(stderr, "no data\n");
            return 3;
        }
        // Taken before b is used again for the body of the format chunk.
        uint32_t len = get32(b + 4);
        if (memcmp(b, "data", 4) == 0) {
            // The format has to precede the data, as the caller interprets the samples by it.
            if (!haveFmt) {
                fprintf(stderr, "no fmt\n");
                return 2;
            }
            return 0;
        }
        if (memcmp(b, "fmt ", 4) == 0) {
            if (len < 16) {
                fprintf(stderr, "chunksize=%ld\n", static_cast<long>(len));
                return 2;
            }
            if (fread(b, 1, 16, in) != 16) {
                fprintf(stderr, "no_bits/samples\n");
                return 3;
            }
            fmt->tag = get16(b);
            fmt->channels = get16(b + 2);
            fmt->rate = get32(b + 4);
            fmt->bits = get16(b + 14);
            haveFmt = true;
            // Only what is left of the chunk is passed over: an MS-GSM format chunk of 20 bytes
            // leaves 4.
            len -= 16;
        }
        // Chunks are padded to an even length.
        uint64_t rest = static_cast<uint64_t>(len) + (len & 1);
        // The sum is 64 bits wide because a length of 0xFFFFFFFF plus its pad byte would wrap to
        // 0. Seeking past the end is no error here; a truncated file shows up as a failed read of
        // the next chunk head, answered with 3.
        if (fseeko(in, static_cast<off_t>(rest), SEEK_CUR) != 0) {
            fprintf(stderr, "no data\n");
            return 3;
        }
    }
}

// libsndfile on the caller's stream.
sf_count_t vlen(void* f) {
    FILE* s = static_cast<FILE*>(f);
    // The position is restored, since libsndfile reads on from where it was.
    off_t at = ftello(s);
    fseeko(s, 0, SEEK_END);
    off_t end = ftello(s);
    fseeko(s, at, SEEK_SET);
    return end;
}
sf_count_t vseek(sf_count_t offset, int whence, void* f) {
    FILE* s = static_cast<FILE*>(f);
    if (fseeko(s, offset, whence) != 0) return -1;
    return ftello(s);
}
sf_count_t vread(void* ptr, sf_count_t count, void* f) {
    return static_cast<sf_count_t>(fread(ptr, 1, static_cast<size_t>(count), static_cast<FILE*>(f)));
}
// Fills the slot in the callback table; wav2raw opens for reading only.
sf_count_t vwrite(const void*, sf_count_t, void*) {
    return 0;
}
sf_count_t vtell(void* f) {
    return ftello(static_cast<FILE*>(f));
}

// Scales, limits and rounds to nearest, halves away from zero: 0.5 becomes 16384, 1.0 would be
// 32768 and is held at 32767. Without the limits a loud sample would not fit the cast.
int16_t to16(float v) {
    float s = v * 32768.0f;
    if (s > 32767.0f) return 32767;
    if (s < -32768.0f) return -32768;
    return static_cast<int16_t>(s < 0 ? s - 0.5f : s + 0.5f);
}

// Owns the codec, so that each early return releases it. gsm_create answers null when memory runs
// out; users test g before coding.
struct Gsm {
    gsm g = gsm_create();
    ~Gsm() {
        if (g) gsm_destroy(g);
    }
};

} // namespace

bool UlawWaveHeader(uint8_t* h, uint64_t samples) {
    // The header is filled in either case; a count that is too large yields sizes of 0 along with
    // false.
    bool fits = samples <= kMaxData;
    uint32_t n = fits ? static_cast<uint32_t>(samples) : 0;
    fill58(h, 7, 8, n, n);
    return fits;
}

int raw2wav(FILE* in, FILE* out) {
    uint8_t head[kVoiceHeader];
    // The page header is only consumed, its content is not looked at. A page of exactly 256 bytes
    // gives a valid WAVE without samples; a shorter one fails before anything is written.
    if (fread(head, 1, sizeof head, in) != sizeof head) return 1;
    if (!write58(out, 7, 8, 0, 0)) return 1;
    uint64_t n = 0;
    uint8_t buf[8192];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, in)) > 0) {
        if (fwrite(buf, 1, got, out) != got) return 1;
        n += got;
    }
    // fread answers 0 both at the end and on an error, so ferror decides. By now the samples are
    // written: on failure the output holds a header with zero sizes.
    if (ferror(in) || n > kMaxData) return 1;
    uint32_t len = static_cast<uint32_t>(n);
    return finish(out, [&] { return write58(out, 7, 8, len, len); });
}

int ulaw2wav16(FILE* in, FILE* out) {
    // The header raw2wav wrote, no more: every sample is carried over.
    if (!skip(in, kWaveHeader)) return 1;
    if (!write58(out, 1, 16, 0, 0)) return 1;
    uint64_t n = 0;
    uint8_t buf[4096], pcm[8192];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, in)) > 0) {
        for (size_t i = 0; i < got; i++)
            put16(pcm + 2 * i, static_cast<uint16_t>(ulaw_to_s16[buf[i]]));
        // Each u-law byte becomes two PCM bytes, hence pcm is twice the size of buf and the limit
        // below is tested on 2 * n.
        if (fwrite(pcm, 2, got, out) != got) return 1;
        n += got;
    }
    if (ferror(in) || 2 * n > kMaxData) return 1;
    uint32_t samples = static_cast<uint32_t>(n);
    return finish(out, [&] { return write58(out, 1, 16, samples, 2 * samples); });
}

int wav16togsm(FILE* in, FILE* out) {
    if (!write60(out, 0, 0)) return 1;
    if (!skip(in, kWaveHeader)) return 1;
    // One codec serves the whole stream, because GSM coding carries its predictor state from frame
    // to frame.
    Gsm codec;
    if (!codec.g) return 1;
    uint64_t blocks = 0;
    uint8_t raw[640];
    for (;;) {
        // 640 bytes are 320 samples, the two frames of 160 that one block holds. 1000 samples thus
        // give three full blocks and one with 40 samples and 280 of silence.
        size_t got = fread(raw, 1, sizeof raw, in);
        // Nothing, or half a sample, makes no block; input that ends on a block boundary gets no
        // extra silent one.
        if (got < 2) break;
        // A last group of fewer samples is filled with silence.
        gsm_signal s[320] = {};
        for (size_t i = 0; i + 1 < got; i += 2)
            s[i / 2] = static_cast<gsm_signal>(get16(raw + i));
        uint8_t f1[33], f2[33], block[65];
        gsm_encode(codec.g, s, f1);
        gsm_encode(codec.g, s + 160, f2);
        GsmFramesToMsGsmBlock(f1, f2, block);
        if (fwrite(block, 1, sizeof block, out) != sizeof block) return 1;
        blocks++;
        if (got < sizeof raw) break;
    }
    if (ferror(in) || blocks * 65 > kMaxData) return 1;
    uint32_t b = static_cast<uint32_t>(blocks);
    return finish(out, [&] { return write60(out, b * 320, b * 65); });
}

int raw2gsm(FILE* in, FILE* out) {
    FILE* t1 = tmpfile();
    if (!t1) {
        perror("raw2gsm: fopen() tempfile failed");
        return 1;
    }
    FILE* t2 = tmpfile();
    if (!t2) {
        perror("raw2gsm: fopen() tempfile2 failed");
        fclose(t1);
        return 1;
    }
    int rc = raw2wav(in, t1);
    // raw2wav leaves the stream at its end. Going back is also what C requires between writing and
    // reading the same stream.
    rewind(t1);
    if (!rc) rc = ulaw2wav16(t1, t2);
    rewind(t2);
    if (!rc) rc = wav16togsm(t2, out);
    // Closing also removes a file made by tmpfile.
    fclose(t1);
    fclose(t2);
    return rc;
}

int gsm2wav16(FILE* in, FILE* out) {
    Format fmt;
    int rc = walk_to_data(in, &fmt);
    // Both kinds of failure become 1 here; only the message tells a truncated file from one of
    // another format.
    if (rc == 3) {
        fprintf(stderr, "gsm2wav16: header too short\n");
        return 1;
    }
    if (rc || fmt.tag != 49) {
        fprintf(stderr, "gsm2wav16: no MS-GSM6.10\n");
        return 1;
    }
    if (!write58(out, 1, 16, 0, 0)) return 1;
    Gsm codec;
    if (!codec.g) return 1;
    uint64_t n = 0;
    uint8_t block[65];
    // A last block shorter than 65 bytes is not decoded.
    while (fread(block, 1, sizeof block, in) == sizeof block) {
        uint8_t f[2][33];
        // The halves must be decoded in this order with the same codec, as the second builds on
        // the state the first leaves.
        MsGsmBlockToGsmFrames(block, f[0], f[1]);
        for (auto& frame : f) {
            gsm_signal s[160];
            uint8_t pcm[320];
            gsm_decode(codec.g, frame, s);
            for (int i = 0; i < 160; i++)
                put16(pcm + 2 * i, static_cast<uint16_t>(s[i]));
            if (fwrite(pcm, 1, sizeof pcm, out) != sizeof pcm) return 1;
            n += 160;
        }
    }
    if (ferror(in) || 2 * n > kMaxData) return 1;
    uint32_t samples = static_cast<uint32_t>(n);
    return finish(out, [&] { return write58(out, 1, 16, samples, 2 * samples); });
}

int wav2raw(FILE* in, FILE* out) {
    off_t start = ftello(in);
    Format fmt;
    // Run only for its answer: it tells a wrong structure (2) from a truncated file (3), which
    // libsndfile would not. The stream then goes back to where it was, as libsndfile reads the
    // header itself.
    if (int rc = walk_to_data(in, &fmt)) return rc;
    if (fseeko(in, start, SEEK_SET) != 0) return 1;
    uint8_t head[kVoiceHeader] = {};
    head[3] = 2;
    if (fwrite(head, 1, sizeof head, out) != sizeof head) {
        perror("fwrite()");
        return 1;
    }
    SF_VIRTUAL_IO io = {vlen, vseek, vread, vwrite, vtell};
    SF_INFO info{};
    SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, in);
    if (!sf) {
        fprintf(stderr, "wav2raw: %s\n", sf_strerror(nullptr));
        return 1;
    }
    int channels = info.channels;
    if (channels < 1 || info.samplerate < 1) {
        sf_close(sf);
        return 1;
    }
    constexpr int kFrames = 2024;
    // Holds interleaved samples, one per channel for each frame; the loop below averages them into
    // mono.
    std::vector<float> frames(static_cast<size_t>(kFrames) * channels);
    std::vector<float> mono(kFrames), resampled(16384);
    std::vector<uint8_t> ulaw(16384);
    SRC_STATE* src = nullptr;
    double ratio = 8000.0 / info.samplerate;
    if (info.samplerate != 8000) {
        int err = 0;
        src = src_new(SRC_SINC_MEDIUM_QUALITY, 1, &err);
        if (!src) {
            fprintf(stderr, "wav2raw: %s\n", src_strerror(err));
            sf_close(sf);
            return 1;
        }
    }
    int rc = 0;
    bool end = false;
    while (!end && !rc) {
        sf_count_t got = sf_readf_float(sf, frames.data(), kFrames);
        // A short read marks the end. If the length is a multiple of kFrames, one more read
        // delivers 0 frames and sets it.
        end = got < kFrames;
        for (sf_count_t i = 0; i < got; i++) {
            float sum = 0;
            for (int c = 0; c < channels; c++)
                sum += frames[static_cast<size_t>(i * channels + c)];
            mono[static_cast<size_t>(i)] = sum / static_cast<float>(channels);
        }
        const float* samples = mono.data();
        long count = static_cast<long>(got);
        // The resampler may hold input back: drain it at the end.
        SRC_DATA d{};
        d.data_in = mono.data();
        d.input_frames = count;
        d.src_ratio = ratio;
        d.end_of_input = end;
        do {
            // Without a resampler the body runs once on the mono samples. With one it repeats
            // until the input is used up and, at the end, until no more output comes; from 44100
            // Hz a full buffer shrinks to about 367 samples.
            if (src) {
                d.data_out = resampled.data();
                d.output_frames = static_cast<long>(resampled.size());
                if (int e = src_process(src, &d)) {
                    fprintf(stderr, "wav2raw: %s\n", src_strerror(e));
                    rc = 1;
                    break;
                }
                samples = resampled.data();
                count = d.output_frames_gen;
                // The resampler may take only part of its input, so the next round starts behind
                // that part.
                d.data_in += d.input_frames_used;
                d.input_frames -= d.input_frames_used;
            }
            for (long i = 0; i < count; i++)
                ulaw[static_cast<size_t>(i)] = linear2ulaw1(to16(samples[i]));
            if (fwrite(ulaw.data(), 1, static_cast<size_t>(count), out) !=
                static_cast<size_t>(count)) {
                perror("ferror()");
                rc = 1;
            }
        } while (src && !rc && (d.input_frames > 0 || (end && count > 0)));
    }
    if (src) src_delete(src);
    sf_close(sf);
    if (!rc && (fflush(out) != 0 || ferror(out))) {
        perror("ferror()");
        rc = 1;
    }
    return rc;
}

// The parameters' widths, in the order of GsmParams.
static const uint8_t kWidth[76] = {6, 6, 5, 5, 4, 4, 3, 3,
                                   7, 2, 2, 6, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
                                   7, 2, 2, 6, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
                                   7, 2, 2, 6, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
                                   7, 2, 2, 6, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};

// The widths add up to 260 bits, with the signature 264, or 33 bytes. Bytes 0xD5 0xC0 give the
// first parameter 0101 and 11, that is 23. The signature itself is not checked.
void UnpackGsmFrame(const uint8_t frame[33], GsmParams* params) {
    // After the 4-bit signature, each parameter from its high bit.
    unsigned bit = 4;
    for (int i = 0; i < 76; i++) {
        int v = 0;
        for (int w = 0; w < kWidth[i]; w++, bit++)
            v = v << 1 | ((frame[bit / 8] >> (7 - bit % 8)) & 1);
        params->p[i] = static_cast<int16_t>(v);
    }
}

void PackGsmFrame(const GsmParams& params, uint8_t frame[33]) {
    // Bits are only ever set below, so the frame has to start at zero.
    memset(frame, 0, 33);
    frame[0] = 0xD0;
    unsigned bit = 4;
    for (int i = 0; i < 76; i++)
        for (int w = kWidth[i] - 1; w >= 0; w--, bit++)
            if ((params.p[i] >> w) & 1) frame[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
}

void GsmFramesToMsGsmBlock(const uint8_t first[33], const uint8_t second[33], uint8_t block[65]) {
    // One stream of 520 bits counted from each byte's low bit, each
    // parameter from its low bit.
    memset(block, 0, 65);
    // Runs on across both frames: the second starts at bit 260, in the upper half of byte 32. A
    // first parameter of 23 (010111) fills the low six bits of byte 0 as 0x17.
    unsigned bit = 0;
    for (const uint8_t* frame : {first, second}) {
        GsmParams p;
        UnpackGsmFrame(frame, &p);
        for (int i = 0; i < 76; i++)
            for (int w = 0; w < kWidth[i]; w++, bit++)
                if ((p.p[i] >> w) & 1) block[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
    }
}

void MsGsmBlockToGsmFrames(const uint8_t block[65], uint8_t first[33], uint8_t second[33]) {
    // Mirrors GsmFramesToMsGsmBlock and must keep its order of bits and frames. The parameters go
    // through unchanged, so the repacking loses nothing.
    unsigned bit = 0;
    for (uint8_t* frame : {first, second}) {
        GsmParams p;
        for (int i = 0; i < 76; i++) {
            int v = 0;
            for (int w = 0; w < kWidth[i]; w++, bit++)
                v |= ((block[bit / 8] >> (bit % 8)) & 1) << w;
            p.p[i] = static_cast<int16_t>(v);
        }
        PackGsmFrame(p, frame);
    }
}
