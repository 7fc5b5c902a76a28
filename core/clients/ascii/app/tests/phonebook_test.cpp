// The rules behind the phone-book dialogs: the rights cache of the current
// directory, what a phone-book write stores, the block size, the order of
// entry names and which recipients a send accepts.
#include "access.h"
#include "phonebrowser.h"
#include "phonedir.h"
#include "transmit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> asked;

// Logs each question as "directory:right" and refuses only CHANGE_PERM, so that both a granted and
// a refused answer pass through the cache.
bool counting_query(const char* directory, int right) {
    asked.push_back(std::string(directory) + ":" + std::to_string(right));
    return right != tc_phonedir::CHANGE_PERM;
}

} // namespace

TEST(Phonedir, OneQueryPerRightUntilTheDirectoryChanges) {
    using namespace tc_phonedir;
    // An empty name selects the directory "common".
    set_phonedir("");
    EXPECT_STREQ(get_phonedir(), "common");
    set_perm_query(counting_query);
    set_phonedir("pb1");
    // Drops whatever the switch itself may have asked, so only the queries made below are
    // compared.
    asked.clear();
    EXPECT_TRUE(get_phonedir_perm(ADD_ENTRY));
    EXPECT_TRUE(get_phonedir_perm(ADD_ENTRY));
    EXPECT_FALSE(get_phonedir_perm(CHANGE_PERM));
    // A refusal is remembered like a grant; otherwise "pb1:5" would be logged twice.
    EXPECT_FALSE(get_phonedir_perm(CHANGE_PERM));
    set_phonedir("pb1"); // the same name keeps the answers
    EXPECT_TRUE(get_phonedir_perm(ADD_ENTRY));
    EXPECT_EQ(asked, (std::vector<std::string>{"pb1:2", "pb1:5"}));
    set_phonedir("pb2");
    get_phonedir_perm(ADD_ENTRY);
    // The cache holds one directory only. Going to pb2 discards the answers for pb1, so coming
    // back asks "pb1:2" again.
    set_phonedir("pb1");
    get_phonedir_perm(ADD_ENTRY);
    EXPECT_EQ(asked, (std::vector<std::string>{"pb1:2", "pb1:5", "pb2:2", "pb1:2"}));
    EXPECT_FALSE(get_phonedir_perm(6)); // no such right: nothing asked
    EXPECT_EQ(asked.size(), 4u);
    // Takes the test's query out again, so later code does not go on logging into asked.
    set_perm_query(nullptr);
}

TEST(Phonedir, NewBooksAndWhatAWriteStores) {
    using namespace tc_phonedir;
    // init_tebu takes the owner from the session's user name, so it is set first.
    snprintf(tc_access::SessionUserName, sizeof tc_access::SessionUserName, "demo");
    o_tebu b{};
    init_tebu(&b);
    EXPECT_STREQ(b.owneru, "demo");
    EXPECT_EQ(b.perms[0], 63);
    EXPECT_EQ(b.perms[1], 31);
    EXPECT_EQ(b.perms[2], 3);
    snprintf(b.par[0], sizeof b.par[0], "host");
    snprintf(b.sdcmd, sizeof b.sdcmd, "look");
    o_tebu internal = b;
    // With tbtyp 0 the rights stay as they are, and the parameter and command are emptied.
    make_consistent(&internal);
    EXPECT_EQ(internal.perms[0], 63);
    EXPECT_STREQ(internal.par[0], "");
    EXPECT_STREQ(internal.sdcmd, "");
    o_tebu external = b;
    external.tbtyp = 1;
    // With tbtyp 1 it is the other way round: the parameter stays, and all three rights drop to 1
    // from 63, 31 and 3.
    make_consistent(&external);
    EXPECT_EQ(external.perms[0], 1);
    EXPECT_EQ(external.perms[1], 1);
    EXPECT_EQ(external.perms[2], 1);
    EXPECT_STREQ(external.par[0], "host");
}

TEST(PhoneBrowser, BlockSizeAbove30OrElse30) {
    struct Case {
        const char* value;
        long size;
    };
    // A value counts only if it is a number above 30; a trailing blank is tolerated. Text,
    // negative numbers and a number too large for a long fall back to 30.
    const Case cases[] = {{"", 30},   {"0", 30},    {"-100", 30}, {"abc", 30}, {"30", 30},
                          {"31", 31}, {"100", 100}, {"100 ", 100}, {"12x", 30}, {"99999999999999999999", 30}};
    for (const Case& c : cases)
        EXPECT_EQ(tc_phonebr::block_size_of(c.value), c.size) << '"' << c.value << '"';
}

TEST(PhoneBrowser, NamesCompareAsUnsignedBytesPrefixFirst) {
    using tc_phonebr::compare_names;
    EXPECT_LT(compare_names("", "a"), 0);
    EXPECT_LT(compare_names("ab", "abc"), 0);
    // As a signed char 0x80 would be negative and sort before "z"; as an unsigned byte it is 128
    // against 122 and sorts after it.
    EXPECT_LT(compare_names("zz", "\x80"), 0);
    EXPECT_LT(compare_names("zzzzzzzzzz", "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"), 0);
}

TEST(Transmit, RecipientsNumbersAndNames) {
    struct Case {
        const char* text;
        bool number, legal;
    };
    // The first non-blank character decides between number and name, so "+49301234" is no number
    // yet still legal. A number may hold blanks and - ( ) / * # but not ; $ or a backquote. A name
    // may not contain an inner blank, a colon or a slash. An empty or blank text is legal.
    const Case cases[] = {
        {"0301234", true, true},      {" 0301234", true, true},  {"030 123-4 (5)/6*#", true, true},
        {"+49301234", false, true},   {"1;touch x", true, false}, {"1$(id)", true, false},
        {"12`id`", true, false},      {"anna", false, true},     {"an na", false, false},
        {"pb1:anna", false, false},   {"a/b", false, false},     {"", false, true},
        {"   ", false, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(tc_transmit::begin_with_a_number(c.text), c.number) << '"' << c.text << '"';
        EXPECT_EQ(tc_transmit::legal_recipient(c.text), c.legal) << '"' << c.text << '"';
    }
}

TEST(Transmit, DefaultPriorityChoosesTheInitialClass) {
    // The classes change at 25, 50 and 75, and 100 alone gives 5. Values outside 1 to 100 give 2.
    const int cases[][2] = {{100, 5}, {1, 1},  {24, 1}, {25, 2}, {49, 2}, {50, 3},
                            {74, 3},  {75, 4}, {99, 4}, {0, 2},  {-3, 2}, {150, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(tc_transmit::priority_choice(c[0]), c[1]) << c[0];
}
