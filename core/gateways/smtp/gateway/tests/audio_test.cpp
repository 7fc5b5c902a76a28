// The sound formats against sox and soxi (which read and write WAVE files
// on their own) and libgsm's own WAV49 packing.
#include <gsm/gsm.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "audio.h"
#include "g711.h"
#include "sim/simproc.h"

namespace {

// Runs the sound converters on files in a temporary directory and checks the results by header
// offsets, byte for byte, and by what sox and soxi report. The fixture makes the directory, and
// convert passes one file through one converter, so a test chains its steps by file name: page
// becomes v.wav, and v.wav becomes l.wav. Tests on this fixture are skipped where sox is missing.
// The GSM block packing needs no files and is tested outside the fixture, against libgsm alone.
class Audio : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        if (access("/usr/bin/sox", X_OK) != 0) GTEST_SKIP() << "sox not installed";
        dir = sim::make_temp_dir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { sim::remove_tree(dir); }
    std::string path(const std::string& name) { return dir + "/" + name; }
    void write(const std::string& name, const std::string& data) {
        // The stream is a temporary, closed at the end of the statement, so the data is on disk
        // before a converter opens the file.
        std::ofstream(path(name), std::ios::binary) << data;
    }
    std::string read(const std::string& name) { return sim::read_file(path(name)); }
    // One conversion from file to file.
    int convert(int (*f)(FILE*, FILE*), const std::string& from, const std::string& to) {
        FILE* in = fopen(path(from).c_str(), "rb");
        // Mode w+b empties an existing file, so a name such as "out" can be used again without
        // leftovers of a longer result.
        FILE* out = fopen(path(to).c_str(), "w+b");
        // -1 stands for a file that did not open, apart from the codes 0 to 3 that the tests
        // expect of the converters.
        int rc = in && out ? f(in, out) : -1;
        if (in) fclose(in);
        if (out) fclose(out);
        return rc;
    }
    std::string soxi(const std::string& opt, const std::string& name) {
        auto [rc, out] = sim::run({"/usr/bin/soxi", opt, path(name)});
        return out.substr(0, out.find('\n'));
    }
    // A voice page of a 440 Hz tone.
    std::string page(int samples) {
        std::string p(kVoiceHeader, '\0');
        p[3] = 2;
        for (int i = 0; i < samples; i++)
            p += static_cast<char>(
                linear2ulaw1(static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * i / 8000.0))));
        return p;
    }
    static uint32_t at32(const std::string& s, size_t o) {
        // Little endian: 8000 is stored as 40 1F 00 00 and read as 0x40 | 0x1F << 8. The casts to
        // uint8_t keep a byte above 0x7F from spreading its sign over the higher bits.
        return static_cast<uint8_t>(s[o]) | static_cast<uint8_t>(s[o + 1]) << 8 |
               static_cast<uint8_t>(s[o + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(s[o + 3])) << 24;
    }
};

TEST_F(Audio, VoicePageToULawAndGsmWaveAsSoxReadsThem) {
    write("page", page(8000));
    ASSERT_EQ(convert(raw2wav, "page", "v.wav"), 0);
    std::string w = read("v.wav");
    ASSERT_EQ(w.size(), 8058u);
    // The RIFF size leaves out its own 8 byte chunk head: 8058 - 8. Offset 46 holds the sample
    // count of the fact chunk, offset 54 the length of the data, which starts at 58.
    EXPECT_EQ(at32(w, 4), 8050u);
    EXPECT_EQ(at32(w, 46), 8000u);
    EXPECT_EQ(at32(w, 54), 8000u);
    EXPECT_EQ(w.substr(58), page(8000).substr(kVoiceHeader));
    EXPECT_EQ(soxi("-e", "v.wav"), "u-law");
    EXPECT_EQ(soxi("-b", "v.wav"), "8");
    EXPECT_EQ(soxi("-r", "v.wav"), "8000");
    EXPECT_EQ(soxi("-s", "v.wav"), "8000");

    // every sample reaches the linear file, and the GSM file: 8,008 samples
    // need a 26th block of 320
    ASSERT_EQ(convert(ulaw2wav16, "v.wav", "l.wav"), 0);
    std::string l = read("l.wav");
    // The same 58 byte header, then two bytes for each of the 8000 samples.
    ASSERT_EQ(l.size(), 58u + 16000);
    EXPECT_EQ(soxi("-s", "l.wav"), "8000");
    EXPECT_EQ(static_cast<int16_t>(static_cast<uint8_t>(l[58]) | static_cast<uint8_t>(l[59]) << 8),
              ulaw_to_s16[static_cast<uint8_t>(page(1)[kVoiceHeader])]);
    write("page8008", page(8008));
    ASSERT_EQ(convert(raw2gsm, "page8008", "g26.wav"), 0);
    EXPECT_EQ(read("g26.wav").size(), 60u + 26 * 65);
    ASSERT_EQ(convert(raw2gsm, "page", "g.wav"), 0);
    std::string g = read("g.wav");
    // 8000 samples fill exactly 25 blocks of 320, at 65 bytes each. The header is 60 bytes here,
    // so the sample count stands at 48 and not at 46.
    EXPECT_EQ(g.size(), 60u + 25 * 65);
    EXPECT_EQ(at32(g, 48), 8000u);
    EXPECT_EQ(soxi("-e", "g.wav"), "GSM");
    EXPECT_EQ(soxi("-s", "g.wav"), "8000");
    // sox decodes the tone back: the same loudness
    auto [rc, out] = sim::run({"/usr/bin/sox", path("g.wav"), "-n", "stat"});
    size_t at = out.find("RMS     amplitude:");
    ASSERT_NE(at, std::string::npos) << out;
    // 18 is the length of the label searched for above; stod skips the blanks before the number.
    double rms = std::stod(out.substr(at + 18));
    // The RMS of a sine is its peak over the square root of 2: 8000 gives about 5657, or 0.173 of
    // full scale. The margin is for the lossy GSM coding.
    EXPECT_NEAR(rms, 8000 / std::sqrt(2.0) / 32768, 0.03) << out;

    // and our decoder reads it as sox wrote its own
    ASSERT_EQ(sim::run({"/usr/bin/sox", path("v.wav"), "-e", "gsm-full-rate", path("sox.wav")}).first, 0);
    ASSERT_EQ(convert(gsm2wav16, "sox.wav", "pcm.wav"), 0);
    EXPECT_EQ(soxi("-e", "pcm.wav"), "Signed Integer PCM");
    EXPECT_EQ(soxi("-s", "pcm.wav"), "8000");

    write("short", std::string(200, '\0'));
    EXPECT_EQ(convert(raw2wav, "short", "s.wav"), 1);
    EXPECT_EQ(read("s.wav"), "");
}

TEST_F(Audio, AnyWaveBecomesAVoicePage) {
    // u-law at 8 kHz comes back byte for byte (0x7F, minus zero, is 0xFF)
    std::string p(kVoiceHeader, '\0');
    p[3] = 2;
    // A fixed seed gives the same 5000 bytes in every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int i = 0; i < 5000; i++) {
        uint8_t b = static_cast<uint8_t>(rng());
        // Both 0x7F and 0xFF decode to zero, so a way through linear samples cannot tell them
        // apart.
        p += static_cast<char>(b == 0x7F ? 0xFF : b);
    }
    write("page", p);
    ASSERT_EQ(convert(raw2wav, "page", "u.wav"), 0);
    ASSERT_EQ(convert(wav2raw, "u.wav", "back"), 0);
    EXPECT_EQ(read("back"), p);

    // sox-made: PCM 16 kHz stereo, a-law and MS ADPCM
    write("tone", page(16000).substr(kVoiceHeader));
    std::string tone = path("tone");
    struct Case {
        std::vector<std::string> sox;
        std::string name;
    } cases[] = {
        {{"-r", "16000", "-c", "2", "-e", "signed", "-b", "16"}, "pcm16k.wav"},
        {{"-e", "a-law"}, "alaw.wav"},
        {{"-e", "ms-adpcm"}, "adpcm.wav"},
    };
    for (const Case& c : cases) {
        // sox applies format options to the file named after them, so the raw input's options come
        // before tone and the case's own before the output name.
        std::vector<std::string> argv = {"/usr/bin/sox", "-t", "raw", "-r", "8000", "-e", "u-law",
                                         "-c", "1", tone};
        argv.insert(argv.end(), c.sox.begin(), c.sox.end());
        argv.push_back(path(c.name));
        ASSERT_EQ(sim::run(argv).first, 0) << c.name;
        ASSERT_EQ(convert(wav2raw, c.name, "out"), 0) << c.name;
        std::string o = read("out");
        // The length is given because the literal begins with NUL bytes; without it the string
        // would be empty.
        EXPECT_EQ(o.substr(0, 4), std::string("\0\0\0\2", 4)) << c.name;
        // 16000 samples at 8 kHz are two seconds, whatever rate and channel count the file had in
        // between. The margin of 200 allows for samples that resampling or block coding adds or
        // drops.
        EXPECT_NEAR(static_cast<double>(o.size() - kVoiceHeader), 16000, 200) << c.name;
        // the tone is still there: compare sample 4000 onwards loudly
        double sum = 0;
        // One second from the middle, 440 whole periods of the tone, keeps the edges of the
        // conversion out of the sum.
        for (size_t i = kVoiceHeader + 4000; i < kVoiceHeader + 12000; i++) {
            double v = ulaw2linear1(static_cast<uint8_t>(o[i]));
            sum += v * v;
        }
        EXPECT_NEAR(std::sqrt(sum / 8000), 8000 / std::sqrt(2.0), 800) << c.name;
    }
    // an encoder's LIST chunk and an odd-sized one before the data, a data
    // chunk claiming 4 GB, and broken files
    std::string u = read("u.wav");
    std::string list = std::string("LIST\x1A\0\0\0INFOISFT\x0E\0\0\0Lavf60.3.100\0\0", 34);
    // Offset 38 is the end of the fmt chunk (12 + 8 + 18). The junk chunk claims 3 bytes but takes
    // 4, as RIFF pads to even lengths; a reader that skips only 3 misses the next chunk. The RIFF
    // size stays as it was, so the last 46 bytes (34 + 12) lie beyond it and must still be read.
    std::string extra =
        u.substr(0, 38) + list + std::string("junk\3\0\0\0abc\0", 12) + u.substr(38);
    std::string huge = u;
    // The data length becomes 0xFFFFFFF0 with only 5000 bytes behind it; the page must end where
    // the file ends.
    huge.replace(54, 4, std::string("\xF0\xFF\xFF\xFF", 4));
    write("extra.wav", extra);
    write("huge.wav", huge);
    EXPECT_EQ(convert(wav2raw, "extra.wav", "out"), 0);
    EXPECT_EQ(read("out"), p);
    EXPECT_EQ(convert(wav2raw, "huge.wav", "out"), 0);
    EXPECT_EQ(read("out"), p);
    // 3 is wanted where the file ends too early: after 4 bytes, or at byte 30 inside the fmt
    // chunk. 2 is wanted for a wrong magic, a fmt chunk of only 12 bytes, and data with no fmt
    // before it.
    struct Bad {
        std::string data;
        int want;
    } bad[] = {
        {"RIFF", 3},
        {std::string("RIFX\0\0\0\0WAVE", 12), 2},
        {std::string("RIFF\0\0\0\0WAVEfmt \x0C\0\0\0", 20) + std::string(12, '\0'), 2},
        {u.substr(0, 30), 3},
        {std::string("RIFF\0\0\0\0WAVEdata\0\0\0\0", 20), 2},
    };
    for (const Bad& b : bad) {
        write("bad.wav", b.data);
        // The sizes 4, 12, 32, 30 and 20 all differ, so the size printed names the failing case.
        EXPECT_EQ(convert(wav2raw, "bad.wav", "out"), b.want) << b.data.size();
    }
}

TEST(GsmBlocks, PackingIsLibgsmsWav49) {
    // An encoder carries state from frame to frame, so each format has its own, and both are fed
    // the same samples in the same order.
    gsm plain = gsm_create(), wav49 = gsm_create();
    int one = 1;
    gsm_option(wav49, GSM_OPT_WAV49, &one);
    std::mt19937 rng(3);
    for (int round = 0; round < 50; round++) {
        gsm_signal s[320];
        // The cast to int comes before the subtraction, which would wrap in unsigned arithmetic.
        // The peak stays near 7000, well inside 16 bits.
        for (int i = 0; i < 320; i++)
            s[i] = static_cast<gsm_signal>(6000 * std::sin(i * 0.05 * (round + 1)) +
                                           static_cast<int>(rng() % 2000) - 1000);
        uint8_t f1[33], f2[33], ours[65], theirs[65];
        gsm_encode(plain, s, f1);
        gsm_encode(plain, s + 160, f2);
        gsm_encode(wav49, s, theirs);
        // A frame has 260 bits, 32 and a half bytes. In WAV49 mode the first call writes 32 bytes
        // and keeps the half byte over for the second, which writes 33.
        gsm_encode(wav49, s + 160, theirs + 32);
        GsmFramesToMsGsmBlock(f1, f2, ours);
        ASSERT_EQ(memcmp(ours, theirs, 65), 0) << "round " << round;
        uint8_t b1[33], b2[33];
        MsGsmBlockToGsmFrames(ours, b1, b2);
        EXPECT_EQ(memcmp(b1, f1, 33), 0);
        EXPECT_EQ(memcmp(b2, f2, 33), 0);
        // The 65 byte block holds just the 2 * 260 bits, so unpacking has to put back the 0xD mark
        // in the top half of a frame's first byte.
        EXPECT_EQ(b1[0] >> 4, 0xD);
    }
    gsm_destroy(plain);
    gsm_destroy(wav49);
}

} // namespace
