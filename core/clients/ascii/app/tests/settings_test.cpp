// The values behind the own-settings dialogs: priority classes and the
// notification bits of the actions list.
#include "actions.h"
#include "doclists.h"
#include "prefs.h"

#include <gtest/gtest.h>

TEST(Priority, StoredValuesOpenOnTheirClassAndItemsWriteItsValue) {
    struct Case {
        int prio, item;
    };
    // Values outside 1 to 99, other than 100 itself, fall to item 2: 0, -5 and 150 open on the
    // same item as 1 to 24. The pairs 24/25, 49/50, 74/75 and 99/100 pin both sides of each class
    // border.
    const Case cases[] = {{0, 2},   {150, 2}, {-5, 2},  {1, 2},   {24, 2}, {25, 3},
                          {49, 3},  {50, 4},  {74, 4},  {75, 5},  {99, 5}, {100, 6}};
    for (const Case& c : cases)
        EXPECT_EQ(tc_prefs::priority_item(c.prio), c.item) << c.prio;
    // Index 0 only fills the gap, since items count from 1. Item 1 writes -1, and the others write
    // the lowest value of their class, so a stored 24 opens on item 2, which writes 1.
    const int values[] = {-1, -1, 1, 25, 50, 75, 100};
    for (int item = 1; item <= 6; ++item)
        EXPECT_EQ(tc_prefs::priority_value(item), values[item]) << item;
}

TEST(Actions, ItemBitsHighBitsKeptAndPrintNeedsAPrinter) {
    // mail, print, lamp, voice: on arrival, after transmission, on error.
    const long expected[25] = {0, 0, 0, 0, 0x20, 0x8,  0x10, 0, 0, 0, 0x4,   0x1,  0x2,
                               0, 0, 0, 0x100, 0x40, 0x80, 0, 0, 0, 0x800, 0x200, 0x400};
    for (int item = 1; item <= 24; ++item)
        EXPECT_EQ(tc_actions::action_bit(item), expected[item]) << item;
    int32_t all[41] = {};
    for (int i = 0; i < 24; ++i)
        all[i] = 1;
    bool refused = true;
    // The twelve item bits add up to 0xFFF and 0x7000 is carried over, giving 0x7FFF. refused
    // starts as true, so the next check shows that the call itself writes false.
    EXPECT_EQ(tc_actions::actions_from_marks(0x7000, all, true, &refused), 0x7FFF);
    EXPECT_FALSE(refused);
    // Without a printer the print bits stay clear, set ones are cleared.
    EXPECT_EQ(tc_actions::actions_from_marks(0x10007, all, false, &refused), 0x10FF8);
    EXPECT_TRUE(refused);
    int32_t none[41] = {};
    EXPECT_EQ(tc_actions::actions_from_marks(0x12FFF, none, false, &refused), 0x12000);
    EXPECT_FALSE(refused);
}

TEST(DocLists, JournalBlockSizeIsAtLeastThirty) {
    struct Case {
        const char* value;
        int size;
    };
    // The last value does not fit an int and must end at its maximum instead of wrapping.
    const Case cases[] = {{"", 30},   {"0", 30},     {"-5", 30},          {"abc", 30},
                          {"30", 30}, {"31", 31},    {"12x", 30},         {"500", 500},
                          {"99999999999", 2147483647}};
    for (const Case& c : cases)
        EXPECT_EQ(tc_doclists::blocksize_of(c.value), c.size) << c.value;
}
