// textadmin's conversions and decisions that need no server: the bar code
// forms, the log filters and progress, the process states.
#include "faxlmask.h"
#include "logmon.h"
#include "parammask.h"
#include "phonedir.h"
#include "procmon.h"
#include "usermask.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A character is stored as its code less 32 in two decimal digits, so codes 32 to 127 become 00 to
// 95.
TEST(Barcode, EncodesTwoDigitsPerCharacterAndDropsOthers) {
    struct Row {
        const char* text;
        const char* stored;
    };
    // A and B have codes 65 and 66, hence 33 and 34. Byte e9 and the tab lie outside the range and
    // leave no digits. The literal is split before B because the hex escape would otherwise take
    // the B as a further digit.
    for (const Row& r : {Row{"AB", "3334"}, Row{" ", "00"}, Row{"\x7f", "95"},
                         Row{"A\xe9"
                             "B",
                             "3334"},
                         Row{"a\tb", "6566"}, Row{"", ""}}) {
        char stored[21];
        adm_user::realstring2barcode(r.text, stored, sizeof stored);
        EXPECT_STREQ(stored, r.stored) << r.text;
    }
    // Ten characters fill the stored field; more are cut, never overrun.
    char stored[21];
    // J, the tenth letter, has code 74 and gives the last pair, 42.
    adm_user::realstring2barcode("ABCDEFGHIJKL", stored, sizeof stored);
    EXPECT_STREQ(stored, "33343536373839404142");
}

// The reverse: a pair plus 32 is the character's code. A last digit without a partner, as in
// "333", yields nothing.
TEST(Barcode, DecodesPairsAndSkipsStrayCharacters) {
    struct Row {
        const char* stored;
        const char* text;
    };
    for (const Row& r : {Row{"3334", "AB"}, Row{"33x34", "AB"}, Row{"333", "A"}, Row{"x", ""},
                         Row{"00", " "}, Row{"95", "\x7f"}}) {
        char text[11];
        adm_user::barcode2realstring(r.stored, text, sizeof text);
        EXPECT_STREQ(text, r.text) << r.stored;
    }
}

TEST(LogMonitor, FiltersAdmitBySeverityClassAndOrigin) {
    l_log_rec r{};
    r.severity = 3;
    r.message_class = 2;
    r.ogigin_class = 5;
    // The filters are globals, so the test sets them before calling passes and opens them again at
    // its end; later tests would otherwise inherit them. The bound is inclusive: severity 3 passes
    // at 3.
    adm_logmon::lowest_severity = 3;
    adm_logmon::mc_mask = 0xffffffffu;
    adm_logmon::oct_mask = 0xffffffffu;
    EXPECT_TRUE(adm_logmon::passes(r));
    r.message_class = 0; // never listed
    EXPECT_FALSE(adm_logmon::passes(r));
    r.message_class = 2;
    r.severity = 2;
    EXPECT_FALSE(adm_logmon::passes(r));
    r.severity = 5;
    // The mask has bits for origins 0 to 31 only, so 32 is refused even with every bit set.
    r.ogigin_class = 32;
    EXPECT_FALSE(adm_logmon::passes(r));
    r.ogigin_class = 5;
    adm_logmon::oct_mask = ~(1u << 5);
    EXPECT_FALSE(adm_logmon::passes(r));
    adm_logmon::oct_mask = 0xffffffffu;
    adm_logmon::mc_mask = 1u;
    EXPECT_FALSE(adm_logmon::passes(r));
    adm_logmon::lowest_severity = 0;
    adm_logmon::mc_mask = 0xffffffffu;
}

// A total of zero counts as finished instead of being divided by.
TEST(LogMonitor, ProgressHasNoZeroDivisor) {
    EXPECT_EQ(adm_logmon::percent(0, 0), 100);
    EXPECT_EQ(adm_logmon::percent(5, 10), 50);
    EXPECT_EQ(adm_logmon::percent(0, 10), 0);
}

TEST(LogMonitor, ClassWordsInBitOrder) {
    // 0x0b is 1 + 2 + 8: three bits, three words, each followed by a blank, the last one too.
    EXPECT_STREQ(adm_logmon::str_mclass(0x0b), "unix rpc server ");
    EXPECT_STREQ(adm_logmon::str_mclass(0), "");
    // Numbers without a name must give an empty text; a null pointer would fail EXPECT_STREQ.
    EXPECT_STREQ(adm_logmon::str_oclass(19), "");
    EXPECT_STREQ(adm_logmon::str_severity(6), "");
}

// The pid is judged first: 0 and -1 give their own texts with the same status -1 that means active
// for pid 12. A status without a word is printed as unsigned 32 bits, so -3 becomes 4294967296 - 3
// = 4294967293.
TEST(ProcessMonitor, StateTexts) {
    struct Row {
        int pid, status;
        const char* text;
    };
    for (const Row& r :
         {Row{0, -1, "start"}, Row{-1, -1, "failed"}, Row{12, -1, "active"}, Row{12, -2, "init"},
          Row{12, 0, "stopped"}, Row{12, -3, "exit 4294967293"}, Row{12, 3, "exit 3"}}) {
        l_procentry e{};
        e.pid = r.pid;
        e.status = r.status;
        EXPECT_EQ(adm_procmon::state_text(e), r.text) << r.pid << " " << r.status;
    }
}

// The user takes 1 to 10 characters, which fill user[11] with the closing zero; eleven are
// refused, not cut. An empty user or host is refused too.
TEST(ParamUser, UserAndServerAroundTheFirstAt) {
    struct Row {
        const char* text;
        bool valid;
        const char* user;
        const char* host;
    };
    for (const Row& r :
         {Row{"u1@localhost", true, "u1", "localhost"},
          Row{"1234567890@h", true, "1234567890", "h"}, Row{"a@b@c", true, "a", "b@c"},
          Row{"12345678901@h", false, "", ""}, Row{"x@", false, "", ""}, Row{"@h", false, "", ""},
          Row{"nohost", false, "", ""}, Row{"", false, "", ""}}) {
        char user[11] = "", host[36] = "";
        EXPECT_EQ(adm_param::split_u_h(r.text, user, host), r.valid) << r.text;
        // After a refusal the contents of the two buffers are left open.
        if (r.valid) {
            EXPECT_STREQ(user, r.user) << r.text;
            EXPECT_STREQ(host, r.host) << r.text;
        }
    }
}

// Without an equals sign the whole value is the left side and the right one is empty; the left may
// be empty as well.
TEST(NumSubst, ValuesSplitAtTheFirstEquals) {
    struct Row {
        const char* value;
        const char* left;
        const char* right;
    };
    for (const Row& r : {Row{"0049=0", "0049", "0"}, Row{"=0", "", "0"}, Row{"0041", "0041", ""},
                         Row{"1=2=3", "1", "2=3"}}) {
        adm_param::SubstRow row = adm_param::split_subst(r.value);
        EXPECT_EQ(row.left, r.left) << r.value;
        EXPECT_EQ(row.right, r.right) << r.value;
    }
}

TEST(NumSubst, TheRunEndsRightAfterTheLastRow) {
    using adm_param::SubstRow;
    // Prints a step as name=value, or as the name and a dash when its value is empty, which marks
    // a removal. The value holds an equals sign itself, hence SPECDIAL1=0049=0.
    auto steps = [](std::vector<SubstRow> rows, int loaded) {
        std::string out;
        for (const auto& s : adm_param::subst_steps(rows, loaded))
            out += s.name + (s.value.empty() ? "-" : "=" + s.value) + " ";
        return out;
    };
    std::vector<SubstRow> two = {{"0049", "0"}, {"0041", "0041"}};
    // Shrunk from three rows: the third removed.
    EXPECT_EQ(steps(two, 3), "SPECDIAL1=0049=0 SPECDIAL2=0041=0041 SPECDIAL3- ");
    // Grown from two to three: row 4 removed so that nothing follows.
    std::vector<SubstRow> three = two;
    three.push_back({"1", "2"});
    EXPECT_EQ(steps(three, 2), "SPECDIAL1=0049=0 SPECDIAL2=0041=0041 SPECDIAL3=1=2 SPECDIAL4- ");
    // Emptied: every row found at loading removed.
    EXPECT_EQ(steps({}, 2), "SPECDIAL1- SPECDIAL2- ");
    // A full table has no row after it.
    std::vector<SubstRow> full(99, SubstRow{"1", "2"});
    auto all = adm_param::subst_steps(full, 99);
    // Stops the test on a wrong size, because back() on an empty vector is undefined.
    ASSERT_EQ(all.size(), 99u);
    EXPECT_EQ(all.back().name, "SPECDIAL99");
}

TEST(Phonedir, BlockSizeAndDirectoryNames) {
    // 30 is the lower bound: 10 and 0 are raised to it, 50 is kept. The size is shared state and
    // stays at 50 after the loop.
    for (auto [asked, got] : {std::pair<long, long>{10, 30}, {0, 30}, {30, 30}, {50, 50}}) {
        adm_phonedir::SetPhonedirBlockSize(asked);
        EXPECT_EQ(adm_phonedir::PhonedirBlockSize(), got) << asked;
    }
    // A leading blank is passed over; after it only the first character counts.
    for (auto [name, digit] : {std::pair<const char*, bool>{" 9x", true},
                               {"9", true},
                               {"common", false},
                               {"a9", false},
                               {"", false}})
        EXPECT_EQ(adm_phonedir::switch_phonedir_begin_with_a_number(name), digit) << name;
    // Keys compare as unsigned bytes: a key of bytes 255 follows every entry.
    EXPECT_TRUE(adm_phonedir::key_before("E0999", "\xff\xff"));
    EXPECT_TRUE(adm_phonedir::key_before("", "E0000"));
    // 0xe4 is 228 and z is 122. Compared as signed characters it would be -28 and wrongly come
    // first.
    EXPECT_FALSE(adm_phonedir::key_before("\xe4", "z"));
}

// A line that passes every check, and its type.
o_faxl_v0 good_line() {
    o_faxl_v0 l{};
    strcpy(l.lineid, "L1");
    strcpy(l.thetaid, "localhost");
    strcpy(l.alphaid, "localhost");
    l.postconf = 1 << 3;
    l.hwallow = 0x1ff;
    return l;
}

// Fits good_line: it offers the hardware bits 0 to 8 the line allows and the dialling bit 3 it
// sets.
o_faxg modem_type() {
    o_faxg t{};
    strcpy(t.typeid_, "gd-modem");
    t.linesmax = 1;
    t.hwfeat = 0x1ff;
    t.postfeat = 1 << 3;
    return t;
}

TEST(LineCheck, EachResultWithItsMessageAndField) {
    struct Row {
        const char* what;
        // A plain function pointer is enough, since the lambdas capture nothing and change their
        // case through the references.
        void (*spoil)(o_faxl_v0&, o_faxg&, bool& theta, bool& alpha);
        int result;
        int field;
    };
    const Row rows[] = {
        {"valid", [](o_faxl_v0&, o_faxg&, bool&, bool&) {}, 0, 1},
        {"transmit without fine", [](o_faxl_v0& l, o_faxg&, bool&, bool&) { l.hwallow &= ~2; }, 1,
         10},
        {"tone and pulse", [](o_faxl_v0& l, o_faxg&, bool&, bool&) { l.postconf |= 1 << 4; }, 2, 9},
        {"neither though offered", [](o_faxl_v0& l, o_faxg&, bool&, bool&) { l.postconf = 0; }, 2,
         9},
        {"both though not offered",
         [](o_faxl_v0& l, o_faxg& t, bool&, bool&) {
             // Setting both dialling bits is an error even when the type offers neither.
             t.postfeat = 0;
             l.postconf = (1 << 3) | (1 << 4);
         },
         2, 9},
        {"dial-out and ground",
         [](o_faxl_v0& l, o_faxg&, bool&, bool&) {
             // 3 sets bits 0 and 1. The prefix is filled because dial-out without one is result 5,
             // which ranks above this one.
             l.postconf |= 3;
             strcpy(l.external_prefix, "0");
         },
         3, 9},
        {"a prefix without dial-out",
         [](o_faxl_v0& l, o_faxg&, bool&, bool&) { strcpy(l.external_prefix, "0"); }, 4, 11},
        {"dial-out without prefix", [](o_faxl_v0& l, o_faxg&, bool&, bool&) { l.postconf |= 1; }, 5,
         11},
        {"no theta", [](o_faxl_v0& l, o_faxg&, bool&, bool&) { l.thetaid[0] = '\0'; }, 8, 6},
        {"unknown theta", [](o_faxl_v0&, o_faxg&, bool& theta, bool&) { theta = false; }, 9, 6},
        {"no alpha", [](o_faxl_v0& l, o_faxg&, bool&, bool&) { l.alphaid[0] = '\0'; }, 10, 7},
        {"unknown alpha", [](o_faxl_v0&, o_faxg&, bool&, bool& alpha) { alpha = false; }, 11, 7},
        // By rank: the alpha first, then the theta, the prefix, the PBX,
        // the dialling and the hardware.
        {"theta over dialling",
         [](o_faxl_v0& l, o_faxg&, bool& theta, bool&) {
             // Alone this gives 2, as in the row with neither bit; the unknown theta must win.
             l.postconf = 0;
             theta = false;
         },
         9, 6},
        {"alpha over everything",
         [](o_faxl_v0& l, o_faxg&, bool&, bool& alpha) {
             l.hwallow = 0x100;
             l.thetaid[0] = '\0';
             alpha = false;
         },
         11, 7},
        {"prefix over PBX",
         [](o_faxl_v0& l, o_faxg&, bool&, bool&) {
             // 6 sets bits 1 and 2, a PBX conflict, while bit 0 stays clear, so the prefix stands
             // without dial-out and 4 wins over 3.
             l.postconf |= 6;
             strcpy(l.external_prefix, "0");
         },
         4, 11},
    };
    for (const Row& r : rows) {
        o_faxl_v0 l = good_line();
        o_faxg t = modem_type();
        bool theta = true, alpha = true;
        r.spoil(l, t, theta, alpha);
        int got = adm_faxl::faxl_check(&l, t, true, theta, alpha);
        EXPECT_EQ(got, r.result) << r.what;
        // The valid row's field is a filler and is not compared.
        if (got != 0) {
            EXPECT_EQ(adm_faxl::faxl_check_field(got), r.field) << r.what;
            EXPECT_NE(std::string(adm_faxl::faxl_check_message(got)), "") << r.what;
        }
    }
    // A fax modem's receiving is not offered: the bit is set for it.
    o_faxl_v0 l = good_line();
    // Cleared first, so that finding it set afterwards proves faxl_check wrote to the caller's
    // line. The false below says that receiving is not offered.
    l.hwallow &= ~(1 << 7);
    EXPECT_EQ(adm_faxl::faxl_check(&l, modem_type(), false, true, true), 0);
    EXPECT_TRUE(l.hwallow & (1 << 7));
    EXPECT_FALSE(adm_faxl::receive_offered_by("faxmodem"));
    EXPECT_FALSE(adm_faxl::receive_offered_by("fm-x"));
    EXPECT_TRUE(adm_faxl::receive_offered_by("gd-modem"));
}

TEST(LineCheck, SummariesJoinPairsAndEndInDots) {
    // When both bits of a pair are set, one joint name replaces the single ones.
    std::string s = adm_faxl::postconf_summary((1 << 7) | (1 << 8));
    EXPECT_NE(s.find("pf_test12_s"), std::string::npos) << s;
    EXPECT_EQ(s.find("pf_test1_s"), std::string::npos) << s;
    s = adm_faxl::postconf_summary((1 << 9) | (1 << 10));
    EXPECT_NE(s.find("pf_hardcopy_sndrcv_s"), std::string::npos) << s;
    EXPECT_EQ(adm_faxl::postconf_summary(1 << 9).find("sndrcv"), std::string::npos);
    // Fourteen bits give more text than fits: 44 characters are kept and two dots added, 46 in
    // all.
    s = adm_faxl::hwallow_summary(0x3fff);
    EXPECT_EQ(s.size(), 46u) << s;
    EXPECT_EQ(s.substr(44), "..");
    EXPECT_EQ(adm_faxl::hwallow_summary(0), "");
    // The default resolution: normal before fine before halftone.
    EXPECT_NE(adm_faxl::defres2str(3).find("normal_res"), std::string::npos);
    // The argument is a set of bits: 3 holds bits 0 and 1 and the lower one wins, 32 is bit 5
    // alone, and 0 still gets a text.
    EXPECT_NE(adm_faxl::defres2str(32).find("halftone_res"), std::string::npos);
    EXPECT_NE(adm_faxl::defres2str(0).find("no_item"), std::string::npos);
}

} // namespace
