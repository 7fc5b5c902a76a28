// The GSM and ISO 8859-1 tables.
#include <gtest/gtest.h>

#include "smstab.h"

TEST(SmsTables, Vectors) {
    SmsInitTables();
    const struct {
        uint8_t iso, gsm, back;
    } cases[] = {
        {'@', 0x00, '@'},   {'$', 0x02, '$'},  {' ', 0x20, ' '},   {'{', '(', '('},
        {'}', ')', ')'},    {'[', '(', '('},   {']', ')', ')'},    {0xE4, 0x7B, 0xE4},
        {0xDF, 0x1E, 0xDF}, {'A', 'A', 'A'},   {'\n', '\n', '\n'}, {'\r', '\r', '\r'},
        {0xA7, 0x5F, 0xA7}, {0xAE, 0x20, ' '},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(iso2gsm[c.iso], c.gsm) << int(c.iso);
        EXPECT_EQ(gsm2iso[iso2gsm[c.iso]], c.back) << int(c.iso);
    }
    for (int g = 0x12; g <= 0x1A; ++g)
        EXPECT_EQ(gsm2iso[g], 0x20) << g;
}

TEST(SmsTables, NothingIsSentAsTheEscapeCode) {
    SmsInitTables();
    // 0xB9 would go out as 0x1B, the escape that spoils the next character.
    EXPECT_EQ(iso2gsm[0xB9], 0x20);
    for (int i = 0; i < 256; ++i)
        EXPECT_NE(iso2gsm[i], 0x1B) << i;
    EXPECT_EQ(gsm2iso[0x1B], 0xB9);
}
