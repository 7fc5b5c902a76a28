// Voice and video send jobs: the recording stored in alpha's send area goes
// out on the line, and what the far side recorded is compared with it.
// Voice over ISDN (capiline against the CAPI simulator, which records the
// B channel), video over the loopback line (which keeps what it is sent).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "driver_line.h"

using namespace lktest;

namespace {

// The stored form of a recording: its page header (kind voice, little
// endian, 256 bytes), then the samples.
std::string Recording(const std::string& samples) {
    std::string head(256, '\0');
    head[0] = 2;
    return head + samples;
}

class Recorded : public DriverLine {
  protected:
    // Half a second of two tones, mu-law at 8000 samples a second.
    std::string Tones() {
        std::string path = root + "/tones.ul";
        std::string cmd = "sox -n -r 8000 -c 1 -t ul " + path +
                          " synth 0.5 sine 440 sine 1200 remix 1-2 2>/dev/null";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::string s = sim::read_file(path);
        EXPECT_EQ(s.size(), 4000u);
        return s;
    }
    // 16-bit samples of G.711 data, as sox decodes it.
    std::vector<int16_t> Decode(const std::string& data, const char* law) {
        std::string in = root + "/decode.in";
        EXPECT_TRUE(Write(in, data));
        std::string pcm = Shell(std::string("sox -t raw -e ") + law +
                                " -b 8 -r 8000 -c 1 " + in + " -t raw -e signed -b 16 -");
        std::vector<int16_t> out(pcm.size() / 2);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<int16_t>(static_cast<uint8_t>(pcm[2 * i]) |
                                          (static_cast<uint8_t>(pcm[2 * i + 1]) << 8));
        return out;
    }
    void SendVoice(const std::string& addinfo, const std::string& samples) {
        StoreDocument(0x51, std::string("\0\0\x40\0", 4), {{"1o", Recording(samples)}});
        StartSigma();
        UseDriver(QX_CAPILINE, "capiline");
        // A board whose maker capiline knows to switch B protocols: voice.
        ASSERT_TRUE(StartSimulator({QX_CAPISIM, "--listen", CapiAddress(), "--manufacturer",
                                    "AVM GmbH", "--capture", root + "/isdn", "--log",
                                    root + "/capisim.log"}))
            << simulator.err();
        StartServers({"omega=127.0.0.1", "job=81,A0891234,4,0,3,0"});
        o_faxl_new rec = DriverLineRecord(CapiAddress(), 0x0983);
        std::snprintf(rec.o_faxl_new_u.v1.addinfo, sizeof rec.o_faxl_new_u.v1.addinfo, "%s",
                      addinfo.c_str());
        WriteLine(rec);
        StartLine();
        ASSERT_TRUE(WaitUp()) << Gd();
        ASSERT_TRUE(WaitReport("s_stat_new|81|5|")) << Alpha() << Gd();
        std::string a = Alpha();
        EXPECT_TRUE(contains(a, "$cdr_start_send:")) << a;
        EXPECT_TRUE(contains(a, "$cdr_faxnumber:: [0891234]")) << a; // dialled in brackets
        EXPECT_TRUE(contains(sim::read_file(root + "/capisim.log"), "called=0891234"));
    }
    std::string Line1() { return sim::read_file(root + "/isdn/1.line"); }
    // Long texts of samples would drown the report of a failure.
    static std::string Sizes(const std::string& a, const std::string& b) {
        return std::to_string(a.size()) + " bytes against " + std::to_string(b.size());
    }
};

} // namespace

// Samples that the line does not convert reach the far side unchanged.
TEST_F(Recorded, VoiceJobIsHeardAsStored) {
    std::string tones = Tones();
    SendVoice("ulaw=1", tones);
    std::string line = Line1();
    EXPECT_TRUE(line == tones) << Sizes(line, tones);
}

// On an A-law line the far side hears the same sound, within the step of
// the two codings.
TEST_F(Recorded, VoiceJobOnAnALawLine) {
    std::string tones = Tones();
    SendVoice("", tones);
    std::string line = Line1();
    ASSERT_EQ(line.size(), tones.size());
    EXPECT_NE(line, tones);
    std::vector<int16_t> heard = Decode(line, "a-law"), stored = Decode(tones, "mu-law");
    ASSERT_EQ(heard.size(), stored.size());
    size_t off = 0;
    for (size_t i = 0; i < heard.size(); ++i)
        if (std::abs(heard[i] - stored[i]) > std::abs(stored[i]) / 8 + 64) ++off;
    EXPECT_EQ(off, 0u);
}

// A video recording is handed to the line whole, as stored after its header.
TEST_F(Recorded, VideoJobReachesTheLineWhole) {
    std::string film;
    for (int i = 0; i < 20000; ++i)
        film.push_back(static_cast<char>((i * 7919) >> 3));
    StoreDocument(0x53, std::string("\0\0\x80\0", 4), {{"1p", Recording(film)}});
    StartSigma();
    StartServers({"omega=127.0.0.1", "job=83,A0891234,5,0,3,0"});
    o_faxl_new rec = default_line();
    rec.o_faxl_new_u.v1.hwallow = 0x1183;
    WriteLine(rec);
    WriteDriver("services=fax,video\n");
    StartLine();
    ASSERT_TRUE(WaitUp()) << Gd();
    ASSERT_TRUE(WaitReport("s_stat_new|83|5|")) << Alpha() << Gd();
    EXPECT_TRUE(contains(LoopLog(), "Dial 0891234 kind=4")) << LoopLog();
    EXPECT_TRUE(contains(LoopLog(), "SendVideo pages=1 -> 0x00000000")) << LoopLog();
    std::string got = sim::read_file(dir + "/out/1.1.mh");
    EXPECT_TRUE(got == film) << Sizes(got, film);
}
