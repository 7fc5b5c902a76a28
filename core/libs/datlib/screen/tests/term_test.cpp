/*
 * Checks the terminal layer beneath the windows: key decoding, character maps, error text and
 * attribute values. The key tests write raw bytes into a pipe, and Get_Key, Get_Key_Nowait or
 * EX__Inkey turn them into key codes, with characters passing through input_map. The maps are
 * global and the table file test overwrites them, so the key fixture reloads the built-in ones
 * before each test. The remaining tests call their functions directly and need no pipe.
 */
#include "screen_fixture.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>

namespace {

class KeyTest : public ::testing::Test {
  protected:
    int p[2];
    void SetUp() override {
        ASSERT_EQ(pipe(p), 0);
        term_set_input_fd(p[0]);
        term_input_lost = keys_ran_out;
        term_utf8 = 0;
        for (int i = 0; i < 256; ++i) {
            input_map[i] = input_map_ibmpc[i];
            output_map[i] = output_map_ibmpc[i];
        }
    }
    void TearDown() override {
        close(p[0]);
        // A test that ends the input early closes p[1] itself and sets it to -1, which prevents a
        // second close here.
        if (p[1] >= 0) close(p[1]);
    }
    void feed(const std::string& s) {
        ASSERT_EQ(write(p[1], s.data(), s.size()), static_cast<ssize_t>(s.size()));
    }
    int key(char* c) { return Get_Key(c); }
};

struct KeyCase {
    const char* bytes;
    // The return value of Get_Key; character is what it stores through its pointer. The two are
    // independent: "\033[21~" returns KeyNone but still stores 68.
    int code;
    int character; // -1: not checked
};

TEST_F(KeyTest, ByteSequencesGiveTheLibraryKeyCodes) {
    // Some Ctrl-F cases are split into two literals because a hex escape takes every hex digit
    // that follows: "\x06b" would be the single byte 0x6b, the letter k. With term_utf8 at 0, a
    // byte from the upper half goes straight through input_map, so 0x81 (129) becomes 252, written
    // as 252 - 256 for a signed char.
    const KeyCase cases[] = {
        {"a", KeyChar, 'a'},
        {"\r", KeyReturn, 0},
        {"\n", KeyReturn, 0},
        {"\t", KeyTab, 0},
        {"\x7f", KeyBackspace, 0},
        {"\b", KeyBackspace, 0},
        {"\x01", KeyHelp, 0},
        {"\x04", KeyCtrlD, 0},
        {"\x0c", KeyCtrlL, 0},
        {"\x12", KeyRedraw, 0},
        {"\x19", KeyCtrlY, 0},
        {"\x03", KeyNone, 0},
        {"\033OP", KeyF1, 59},
        {"\033OQ", KeyF2, 60},
        {"\033OR", KeyF3, 61},
        {"\033OS", KeyF4, 62},
        {"\033[11~", KeyF1, 59},
        {"\033[14~", KeyF4, 62},
        {"\033[15~", KeyF5, 63},
        {"\033[17~", KeyF6, 64},
        {"\033[18~", KeyF7, 65},
        {"\033[19~", KeyF8, 66},
        {"\033[20~", KeyF9, 67},
        {"\033[21~", KeyNone, 68},
        {"\033[23~", KeyNone, 133},
        {"\033[24~", KeyNone, 134},
        {"\033[[A", KeyF1, 59},
        {"\033[[E", KeyF5, 63},
        {"\033[A", KeyUp, 72},
        {"\033OA", KeyUp, 72},
        {"\033[B", KeyDown, 80},
        {"\033[C", KeyRight, 77},
        {"\033[D", KeyLeft, 75},
        {"\033[H", KeyHome, 71},
        {"\033[1~", KeyHome, 71},
        {"\033OH", KeyHome, 71},
        {"\033[F", KeyEnd, 79},
        {"\033[4~", KeyEnd, 79},
        {"\033[2~", KeyInsert, 82},
        {"\033[3~", KeyDelete, 83},
        {"\033[5~", KeyPageUp, 73},
        {"\033[6~", KeyPageDown, 81},
        {"\033[1;5A", KeyNone, 0},
        {"\033[3;2~", KeyNone, 0},
        {"\033x", KeyNone, 0},
        {"\033[?1u", KeyNone, 0},
        {"\x06"
         "0",
         KeyReturn, 0},
        {"\x06"
         "5",
         KeyF5, 0},
        {"\x06"
         "9",
         KeyF9, 0},
        {"\x06h", KeyLeft, 0},
        {"\x06j", KeyDown, 0},
        {"\x06k", KeyUp, 0},
        {"\x06l", KeyRight, 0},
        {"\x06"
         "b",
         KeyPageUp, 0},
        {"\x06"
         "f",
         KeyPageDown, 0},
        {"\x06x", KeyDelete, 0},
        {"\x06i", KeyInsert, 0},
        {"\x06?", KeyHelp, 0},
        {"\x06z", KeyNone, 0},
        {"\x81", KeyChar, 252 - 256},
        {"\x9e", KeyChar, 164 - 256},
        {"\x7e", KeyChar, '~'},
        {"\xe0", KeyNone, 0},
        {"\x1d", KeyNone, 0},
    };
    for (const auto& c : cases) {
        feed(c.bytes);
        // Starting from 'X' proves that an expected 0 was really stored by Get_Key.
        char ch = 'X';
        EXPECT_EQ(key(&ch), c.code) << "bytes " << testing::PrintToString(std::string(c.bytes));
        if (c.character != -1) EXPECT_EQ(ch, static_cast<char>(c.character)) << c.bytes;
        // Unknown sequences must be consumed whole too. If "\033[1;5A" were dropped half way, its
        // tail would arrive as typed characters and spoil the next case.
        EXPECT_FALSE(IsReallyAKeyPressed()) << "left over after " << c.bytes;
    }
}

TEST_F(KeyTest, LoneEscapeIsNoKeyAndTheNextKeyIsRead) {
    feed("\033");
    char ch = 'X';
    // The write end is still open, so no end of input helps here: Get_Key has to decide by itself
    // that nothing follows the Escape.
    EXPECT_EQ(key(&ch), KeyNone);
    EXPECT_EQ(ch, 0);
    feed("q");
    EXPECT_EQ(key(&ch), KeyChar);
    EXPECT_EQ(ch, 'q');
    // Escape, then a full sequence: the first Escape stands alone.
    feed("\033\033[A");
    EXPECT_EQ(key(&ch), KeyNone);
    EXPECT_EQ(key(&ch), KeyUp);
}

TEST_F(KeyTest, CtrlFAtEndOfInputIsNoKey) {
    feed("\x06");
    close(p[1]);
    p[1] = -1;
    char ch;
    // The missing second byte gives KeyNone; a call to keys_ran_out would throw and fail the test.
    EXPECT_EQ(key(&ch), KeyNone);
}

TEST_F(KeyTest, NowaitReturnsAtOnceWithoutTouchingTheCharacter) {
    char ch = 'X';
    struct timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    EXPECT_EQ(Get_Key_Nowait(&ch), KeyNone);
    clock_gettime(CLOCK_MONOTONIC, &b);
    // Unlike Get_Key, which stores 0 along with KeyNone for a lone Escape, the call without input
    // leaves the variable alone.
    EXPECT_EQ(ch, 'X');
    // Elapsed milliseconds. The nanosecond part may be negative when a second boundary is crossed:
    // 1000 - 990 still gives 10.
    EXPECT_LT((b.tv_sec - a.tv_sec) * 1000 + (b.tv_nsec - a.tv_nsec) / 1000000, 20);
    feed("z");
    EXPECT_EQ(Get_Key_Nowait(&ch), KeyChar);
    EXPECT_EQ(ch, 'z');
}

// A decoded character is accepted if the terminal code page has a code for it, and the result is
// one Latin-1 byte. The casts are needed because 252 and 182 are negative in a signed char.
TEST_F(KeyTest, Utf8InputGoesThroughTheCodePage) {
    term_utf8 = 1;
    char ch;
    feed("\xc3\xbc"); // u with diaeresis
    EXPECT_EQ(key(&ch), KeyChar);
    EXPECT_EQ(static_cast<unsigned char>(ch), 252);
    feed("\xc2\xb6"); // the paragraph sign is terminal code 21
    EXPECT_EQ(key(&ch), KeyChar);
    EXPECT_EQ(static_cast<unsigned char>(ch), 182);
    feed("\xe2\x82\xac"); // the euro sign has no code
    EXPECT_EQ(key(&ch), KeyNone);
    feed("\xce\xb1"); // alpha would be the prefix 224
    EXPECT_EQ(key(&ch), KeyNone);
    EXPECT_FALSE(IsReallyAKeyPressed());
}

TEST_F(KeyTest, InkeyGivesTheRawCodes) {
    feed("\033OPa");
    int code;
    // One function key takes two calls, first 0 and then 59, the same number Get_Key stores for
    // F1. A plain character takes one.
    EXPECT_EQ(EX__Inkey(&code), 0);
    EXPECT_EQ(EX__Inkey(&code), 59);
    EXPECT_EQ(EX__Inkey(&code), 'a');
    EXPECT_EQ(code, 'a');
}

// input_map_ibmpc leads from terminal code to Latin-1, output_map_ibmpc back, and 0 means no
// counterpart. They are not exact inverses: 249 and 250 both give 183.
TEST(CharMaps, BuiltInMapsFollowTheGlyphsWithTheLibraryEntries) {
    EXPECT_EQ(input_map_ibmpc[129], 252);
    EXPECT_EQ(output_map_ibmpc[252], 129);
    EXPECT_EQ(input_map_ibmpc[21], 182);
    EXPECT_EQ(input_map_ibmpc[145], 215);
    EXPECT_EQ(input_map_ibmpc[158], 164);
    EXPECT_EQ(input_map_ibmpc[237], 248);
    EXPECT_EQ(input_map_ibmpc[249], 183);
    EXPECT_EQ(input_map_ibmpc[250], 183);
    EXPECT_EQ(input_map_ibmpc[176], 0); // a shade has no Latin-1 glyph
    EXPECT_EQ(input_map_ibmpc[27], 0);
    EXPECT_EQ(input_map_ibmpc[127], 0);
    EXPECT_EQ(input_map_ibmpc[13], 13);
    EXPECT_EQ(output_map_ibmpc[164], 158);
    EXPECT_EQ(output_map_ibmpc[167], 0);
    EXPECT_EQ(output_map_ibmpc[182], 21);
    EXPECT_EQ(output_map_ibmpc[215], 145);
    EXPECT_EQ(output_map_ibmpc[230], 0);
    EXPECT_EQ(output_map_ibmpc[248], 237);
    EXPECT_EQ(output_map_ibmpc[223], 225);
    EXPECT_EQ(output_map_ibmpc['A'], 'A');
}

TEST(CharMaps, CharTableFileSetsTheChosenMap) {
    auto path = std::filesystem::temp_directory_path() / ("char_table_" + std::to_string(getpid()));
    {
        // The inner block closes the stream, so the table is on disk before map_from_file reads
        // it. Binary mode keeps the "\r\n" as written.
        std::ofstream f(path, std::ios::binary);
        f << "# 66 B is a comment\n"
             "65 A\r\n"
             "200 adiaeresis trailing words\n"
             "90 notdef\n"
             "bad line\n"
             "77 nosuchname\n"
             "88 X"; // no final line feed: not used
    }
    // The first argument picks the map: 0 fills input_map by terminal code, 1 fills output_map by
    // Latin-1 code. The line "200 adiaeresis" therefore gives input_map[200] = 228 and
    // output_map[228] = 200.
    map_from_file(0, path.c_str());
    EXPECT_EQ(input_map[65], 65);
    EXPECT_EQ(input_map[66], 0);
    EXPECT_EQ(input_map[200], 228);
    EXPECT_EQ(input_map[90], 0);
    EXPECT_EQ(input_map[77], 0);
    EXPECT_EQ(input_map[88], 0);
    EXPECT_EQ(input_map['a'], 0); // not named: no longer accepted
    map_from_file(1, path.c_str());
    EXPECT_EQ(output_map[65], 65);
    EXPECT_EQ(output_map[228], 200);
    // "90 notdef" must not end up as an entry for character 0.
    EXPECT_EQ(output_map[0], 0);
    EXPECT_EQ(output_map[66], 0);
    // A file that cannot be opened changes nothing.
    map_from_file(1, "/nonexistent/char_table");
    EXPECT_EQ(output_map[228], 200);
    std::filesystem::remove(path);
}

TEST(ErrorText, ErrorStringStopsAtColumn63) {
    testing::internal::CaptureStderr();
    // The first argument counts towards the limit: starting at 5, 63 - 5 = 58 of the 60 requested
    // characters are left. In the next call the length 3 is the tighter bound.
    Error_String(5, 3, std::string(70, 'x').c_str(), 60);
    Error_String(1, 1, "short", 3);
    Error_Integer(0, 0, 42);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, std::string(58, 'x') + "\nsho\n        42\n");
}

TEST(Attributes, TableEntriesFromTheBitsOfTheIndex) {
    int t[16];
    InitAttribute(t);
    // Each index bit adds its own value: 1 adds 2, 2 adds 64, 4 adds 32 and 8 adds 16. Index 11 is
    // 8 + 2 + 1, hence 16 + 64 + 2 = 82.
    const int want[16] = {0, 2, 64, 66, 32, 34, 96, 98, 16, 18, 80, 82, 48, 50, 112, 114};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(t[i], want[i]) << i;
    EXPECT_EQ(atr_index("0000"), 0);
    // The string reads from the low bit upwards, the reverse of binary notation: its second
    // character counts 2, its third 4.
    EXPECT_EQ(atr_index("0100"), 2);
    EXPECT_EQ(atr_index("0010"), 4);
    EXPECT_EQ(atr_index("0110"), 6);
}

} // namespace
