// Document file copies against a real alpha: out to files and back into a
// new pool document, byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "alpha_env.h"
#include "docfiles.h"
#include "proto/alpha_clnt.h"
#include "server.h"

namespace {

class DocFiles : public ::testing::Test {
  protected:
    alphatest::Installation inst;
    sim::Proc alpha;
    CLIENT* clnt = nullptr;
    std::string work;

    void SetUp() override {
        ASSERT_TRUE(inst.start_all(true));
        ASSERT_EQ(alphatest::with_tables(inst.root + "/alpha",
                                         [] {
                                             a_user_rec r{};
                                             strcpy(r.userid, "hans");
                                             return db_put_a_user_rec(&r) == 0;
                                         }),
                  0);
        ASSERT_TRUE(inst.put_o_user("alphahost", "hans", 32767));
        ASSERT_TRUE(inst.start_alpha(alpha, &clnt)) << alpha.err();
        work = inst.root + "/work";
        mkdir(work.c_str(), 0755);
    }
    void TearDown() override {
        alphatest::Installation::end_alpha(alpha, clnt);
        inst.teardown();
    }
    bool exists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }
    std::string sh(const std::string& cmd) { return sim::run({"/bin/sh", "-c", cmd}).second; }
};

TEST_F(DocFiles, ExportThenImportGivesIdenticalParts) {
    long doc = 0;
    ASSERT_EQ(a_mk_dok_lib(clnt, "hans", &doc), 0);
    std::string img1(3000, '\0'), img2(2500, '\0'), text = "Dear Sir,\nthe page text.\n";
    for (size_t i = 0; i < img1.size(); ++i)
        img1[i] = static_cast<char>(i * 7);
    for (size_t i = 0; i < img2.size(); ++i)
        img2[i] = static_cast<char>(i * 13);
    ASSERT_EQ(a_put_page_data_lib(clnt, "hans", doc, 1, 0, img1.data(), img1.size(), 0), 0);
    ASSERT_EQ(a_put_page_data_lib(clnt, "hans", doc, 1, 4, text.data(), text.size(), 0), 0);
    ASSERT_EQ(a_put_page_data_lib(clnt, "hans", doc, 2, 0, img2.data(), img2.size(), 0), 0);
    ASSERT_EQ(a_put_log_lib(clnt, "hans", 2, doc, "first line"), 0);

    std::string x = work + "/x";
    int files = 0;
    ASSERT_EQ(export_all(clnt, "hans", doc, 2, x.c_str(), &files), 0);
    for (const char* f : {".1a", ".1e", ".2a", ".log", ".inf"})
        EXPECT_TRUE(exists(x + f)) << f;
    EXPECT_EQ(files, 5);
    EXPECT_EQ(sim::read_file(x + ".1e"), text);
    EXPECT_NE(sim::read_file(x + ".log").find("first line"), std::string::npos);
    // Page 1 has bits 0 and 4, page 2 bit 0, big-endian.
    EXPECT_EQ(sh("od -An -tx1 " + x + ".inf | tr -d ' \\n'"), "0000001100000001");

    // Neither the page list nor another base's file is imported.
    sh("cp " + x + ".1a " + work + "/xy.1a");
    long copy = 0;
    int imported = 0;
    ASSERT_EQ(import_all(clnt, "hans", x.c_str(), 0, &copy, &imported), 0);
    EXPECT_NE(copy, 0);
    EXPECT_NE(copy, doc);
    EXPECT_EQ(imported, 4);

    std::string y = work + "/y";
    ASSERT_EQ(export_all(clnt, "hans", copy, 2, y.c_str(), &files), 0);
    for (const char* f : {".1a", ".1e", ".2a", ".inf"})
        EXPECT_EQ(sim::run({"cmp", x + f, y + f}).first, 0) << f;
    EXPECT_FALSE(exists(y + ".3a"));

    std::string t = work + "/text";
    EXPECT_EQ(export_text(clnt, "hans", doc, 2, 1, 2, t.c_str()), 1);
    EXPECT_EQ(sim::read_file(t), text);
    // A part that is not stored: 25 and no file.
    EXPECT_EQ(export_binary(clnt, "hans", doc, 2, 2, 4, (work + "/none").c_str()), 25);
    EXPECT_FALSE(exists(work + "/none"));
    EXPECT_EQ(import_all(clnt, "hans", (work + "/nodir/x").c_str(), 0, &copy, &imported), 12);
    EXPECT_EQ(import_all(clnt, "", x.c_str(), 0, &copy, &imported), 30);
}

TEST(DocFilesText, TextBitsFound) {
    const uint32_t none[] = {0x3, 0x1}, telex[] = {0x1, 0x40}, ascii[] = {0x11};
    EXPECT_EQ(check_for_text_export(none, 2), 0);
    EXPECT_EQ(check_for_text_export(telex, 2), 1);
    EXPECT_EQ(check_for_text_export(ascii, 1), 1);
    EXPECT_EQ(check_for_text_export(telex, 1), 0);
}

} // namespace
