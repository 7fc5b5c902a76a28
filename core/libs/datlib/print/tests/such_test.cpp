// The search window's matching and paging on fixture files, keys fed
// through a pipe; funny_cnv.
#include "datlib/dat_file.h"
#include "datlib/dat_start.h"
#include "datlib/print/fixtures.h"
#include "datlib/print/such.h"

#include "../../screen/tests/screen_fixture.h"

#include <filesystem>
#include <vector>

namespace {

// Fixture with the demo address and help files in a directory of its own. The file system is
// started before the screen and ended after it, so TearDown runs in the reverse order of SetUp.
class SuchTest : public ScreenTest {
  protected:
    std::filesystem::path old;
    std::string dir;
    void SetUp() override {
        char templ[] = "/tmp/qxsuch.XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        old = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        unsetenv("IS_MULTIUSER");
        // Written before StartProg2, which is given this directory.
        write_demo_des("FILE.DES");
        StartProg2("./", "TEST    ", 0, 0, 0, 0);
        write_demo_help(".");
        write_demo_addresses();
        ScreenTest::SetUp();
    }
    void TearDown() override {
        ScreenTest::TearDown();
        if (FileSystemInitialized) ExitFileSys();
        // The flag is shared by the whole process; cleared, it lets the next test start afresh.
        FileSystemInitialized = 0;
        std::filesystem::current_path(old);
        std::filesystem::remove_all(dir);
    }
};

// File and field names are filled with blanks to eight characters, hence the size 9 with the final
// zero. The empty braces leave title, segment and unused columns zero.
SuchDes address_des() {
    SuchDes des{};
    snprintf(des.file, sizeof des.file, "ADDR    ");
    snprintf(des.key, sizeof des.key, "NAME    ");
    snprintf(des.heading, sizeof des.heading, "Name");
    des.count = 1;
    snprintf(des.column[0].name, 9, "NAME    ");
    des.column[0].x = 1;
    return des;
}

TEST_F(SuchTest, PickLeavesTheKeyCancelRestoresTheBuffer) {
    FileDes* f;
    ASSERT_EQ(Open("ADDR    ", &f, 0), 0);
    feed("2\r");
    // The result 1 means picked. The search leaves the key of the second match in the file's
    // buffer, and ReadKey then fetches that record.
    ASSERT_EQ(suchwort(4, 10, 5, 1, 0, "MAI", address_des(), 0), 1);
    ASSERT_EQ(ReadKey(f, 1, 0), 0);
    char text[256];
    l_str(f, "CITY", 1, text);
    EXPECT_STREQ(text, "Bonn");
    PreVals(f);
    s_str(f, "NAME", 1, "KEPT");
    feed(keys::F1);
    EXPECT_EQ(suchwort(4, 10, 5, 1, 0, "M*", address_des(), 0), 0);
    l_str(f, "NAME", 1, text);
    EXPECT_STREQ(text, "KEPT");
    EXPECT_EQ(f->open, 1); // open before the search: still open
    ShutFile(f);
}

TEST_F(SuchTest, SegmentKeptEqualAndProcedureColumns) {
    // Static, because the procedure column takes a plain function, and a lambda that captures a
    // local cannot become one.
    static std::vector<int> drawn;
    drawn.clear();
    SuchDes des = address_des();
    des.count = 2;
    snprintf(des.column[1].name, 9, "__PROC__");
    des.column[1].proc = [](long argument) { drawn.push_back(SuchCount() * 100 + int(argument)); };
    des.column[1].argument = 7;
    snprintf(des.segment, sizeof des.segment, "NAME    ");
    FileDes* f;
    ASSERT_EQ(Open("ADDR    ", &f, 0), 0);
    PreVals(f);
    s_str(f, "NAME", 1, "MAIK");
    feed("1\r");
    // From MAIK on, and the kept field (the name itself) must stay "MAIK":
    // MAISCH after it ends the list.
    ASSERT_EQ(suchwortSegEq(4, 10, 5, 1, 0, "MAIK*", des, 0), 1);
    // 107 is a count of 1 and the argument 7; a single element means that one row was drawn, once.
    EXPECT_EQ(drawn, std::vector<int>{107});
    ShutFile(f);
}

TEST_F(SuchTest, UnknownFieldsAreFatal) {
    SuchDes des = address_des();
    snprintf(des.column[0].name, 9, "NOPE    ");
    EXPECT_DEATH(suchwort(4, 10, 5, 1, 0, "", des, 0), "");
    des = address_des();
    snprintf(des.key, sizeof des.key, "CITY    "); // in no key
    EXPECT_DEATH(suchwort(4, 10, 5, 1, 0, "", des, 0), "");
}

TEST(FunnyCnv, FoldsToKeyForm) {
    // Letters become capitals, blanks and punctuation go, digits stay. Accented letters are folded
    // in Latin-1: 0xE0 becomes 0xC0, while 0xC4 is a capital already.
    struct {
        const char* in;
        const char* out;
    } cases[] = {{"Adress-Buch 2", "ADRESSBUCH2"},
                 {"Address book", "ADDRESSBOOK"},
                 {"a.b,c;d!", "ABCD"},
                 {"\xc4rger \xe0", "\xc4RGER\xc0"},
                 {"", ""}};
    for (const auto& c : cases) {
        char out[256];
        funny_cnv(c.in, out);
        EXPECT_STREQ(out, c.out) << c.in;
    }
}

} // namespace
