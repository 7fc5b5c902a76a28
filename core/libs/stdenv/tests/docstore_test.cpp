// The store names as a reader outside alpha's directory builds them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "stdenv/docstore.h"

TEST(DocStore, PageFileName) {
    char buf[32];
    EXPECT_STREQ(MakePageFn(buf, 6699, 3, 0), "1a2b.3a");
    EXPECT_STREQ(MakePageFn(buf, 255, 12, 13), "ff.12n");
}

// A server in another directory reads the bucket counts of alpha's store;
// a change of directory forgets the counts of the old one.
TEST(DocStore, BucketsOfAnotherDirectory) {
    char tmpl[] = "/tmp/docstoreXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    FILE* f = std::fopen((dir + "/DIRBUCKET.cfg").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("16\n0\n300\n1\n", f);
    std::fclose(f);
    char buf[128];
    docstore_set_dir(tmpl);
    EXPECT_STREQ(make_topf_page_name(0, 0x1a, "", 3, 1, buf), "s/a/1a.3b");
    EXPECT_STREQ(make_topf_inf_name(1, 0x1a, "", buf), "e/1a.inf");
    EXPECT_STREQ(make_topf_inf_name(2, 301, "", buf), "p/001/12d.inf");
    docstore_set_dir((dir + "/none").c_str());
    EXPECT_STREQ(make_topf_inf_name(0, 0x1a, "", buf), "s/EC_12.inf");
    docstore_set_dir("");
    std::system(("rm -rf " + dir).c_str());
}
