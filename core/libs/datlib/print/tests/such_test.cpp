// The search window's matching and paging on fixture files, keys fed
// through a pipe; funny_cnv.
#include "datlib/dat_file.h"
#include "datlib/dat_start.h"
#include "datlib/print/fixtures.h"
#include "datlib/print/such.h"

#include "../../screen/tests/screen_fixture.h"

#include <filesystem>

namespace {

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
        write_demo_des("FILE.DES");
        StartProg2("./", "TEST    ", 0, 0, 0, 0);
        write_demo_help(".");
        write_demo_addresses();
        ScreenTest::SetUp();
    }
    void TearDown() override {
        ScreenTest::TearDown();
        if (FileSystemInitialized) ExitFileSys();
        FileSystemInitialized = 0;
        std::filesystem::current_path(old);
        std::filesystem::remove_all(dir);
    }
};

TEST(FunnyCnv, FoldsToKeyForm) {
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
