// a_ctl_spec's commands as installed, against a real alpha.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "spec_env.h"

namespace {

using ActlSpec = spectest::Spec;

// The import and export commands are run as separate processes and judged by exit status, by their
// messages and by what alpha holds afterwards, which the tests read through the library calls on
// clnt. File names are relative to the work directory, where the tests also prepare their input
// with netpbm and the TIFF tools. Later steps in a test often build on documents and files made by
// earlier ones, so their order matters.
TEST_F(ActlSpec, DocfilesCopyOutAndBack) {
    long doc = 0;
    ASSERT_EQ(a_mk_dok_lib(clnt, "root", &doc), 0);
    std::string img(5000, 'p'), text = "text part\n";
    ASSERT_EQ(a_put_page_data_lib(clnt, "root", doc, 1, 0, img.data(), img.size(), 0), 0);
    // The page has two parts, 0 and 4. They come out as the files ending in .1a and .1e, the
    // letter counting from a for part 0.
    ASSERT_EQ(a_put_page_data_lib(clnt, "root", doc, 1, 4, text.data(), text.size(), 0), 0);
    actltest::Result r = a.run({"-v", "-p", "2", "-f", "out/x", std::to_string(doc)}, "", {},
                               a.cmdline("a_exp_docfiles"));
    EXPECT_NE(r.status, 0) << "no directory out yet";
    mkdir((a.work + "/out").c_str(), 0777);
    r = a.run({"-v", "-p", "2", "-f", "out/x", std::to_string(doc)}, "", {},
              a.cmdline("a_exp_docfiles"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "faxid = " + std::to_string(doc) + ", 4 files exported\n");
    // Without -v a successful import prints nothing, which the empty output below confirms.
    r = a.run({"out/x"}, "", {}, a.cmdline("a_imp_docfiles"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // The quiet import above took number doc + 1, so this one becomes doc + 2. That holds as long
    // as nothing else creates documents in between.
    r = a.run({"-v", "out/x"}, "", {}, a.cmdline("a_imp_docfiles"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("3 files imported\n"), std::string::npos) << r.out;
    // The third document is the second copy; its parts are the original's.
    long copy = doc + 2;
    r = a.run({"-p", "2", "-f", "out/y", std::to_string(copy)}, "", {},
              a.cmdline("a_exp_docfiles"));
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* f : {".1a", ".1e"})
        EXPECT_EQ(sim::run({"cmp", a.work + "/out/x" + f, a.work + "/out/y" + f}).first, 0) << f;
    // A base name without files is reported even without -v, so this line appears where a
    // successful quiet import is silent.
    EXPECT_EQ(a.run({"out/none"}, "", {}, a.cmdline("a_imp_docfiles")).out, "0 files imported\n");
}

TEST_F(ActlSpec, UsageOnBadArguments) {
    // In order: no arguments, no -f, no -p, no document number, number 0, two numbers, and an
    // unknown option in front of an otherwise valid call.
    const std::vector<std::vector<std::string>> exp_bad = {
        {}, {"-p", "2", "7"}, {"-f", "x", "7"}, {"-p", "2", "-f", "x"}, {"-p", "2", "-f", "x", "0"},
        {"-p", "2", "-f", "x", "7", "8"}, {"-z", "-p", "2", "-f", "x", "7"}};
    for (const auto& args : exp_bad) {
        actltest::Result r = a.run(args, "", {}, a.cmdline("a_exp_docfiles"));
        EXPECT_EQ(r.status, 35);
        EXPECT_NE(r.err.find("-p <pool> -f <filename> <faxid>"), std::string::npos) << r.err;
    }
    actltest::Result r = a.run({}, "", {}, a.cmdline("a_imp_docfiles"));
    EXPECT_EQ(r.status, 35);
    EXPECT_NE(r.err.find("[-v] <filebase> [<filebase> ..]"), std::string::npos) << r.err;
}

TEST_F(ActlSpec, ImpPageStoresXbmAndTiffPages) {
    // The same image in netpbm's two XBM forms gives the same stored page.
    std::string pbm = "P1\n40 4\n";
    // The black dots sit at x = 0, 9, 18 and 27, that is bit 0 of byte 0, bit 1 of byte 1, bit 2
    // of byte 2 and bit 3 of byte 3. Swapped bits or bytes therefore change the image. A row of 40
    // pixels fills 5 bytes, an odd number, so the older form with its 16-bit words has to pad each
    // row.
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 40; ++x)
            pbm += x == y * 9 ? "1 " : "0 ";
        pbm += "\n";
    }
    alphatest::write_file(a.work + "/img.pbm", pbm);
    ASSERT_EQ(sim::run({"/bin/sh", "-c",
                        "cd " + a.work + " && pbmtoxbm img.pbm > new.xbm && pbmtoxbm -x10 img.pbm > old.xbm"})
                  .first,
              0);
    long doc = 0;
    ASSERT_EQ(a_mk_dok_lib(clnt, "root", &doc), 0);
    std::string id = std::to_string(doc);
    actltest::Result r = a.run({id, "1", "new.xbm", "-b"}, "", {}, a.cmdline("a_imp_page"));
    ASSERT_EQ(r.status, 0) << r.err;
    r = a.run({id, "2", "old.xbm", "-b"}, "", {}, a.cmdline("a_imp_page"));
    ASSERT_EQ(r.status, 0) << r.err;
    r = a.run({id, "3", "new.xbm", "-b", "-sn"}, "", {}, a.cmdline("a_imp_page"));
    ASSERT_EQ(r.status, 0) << r.err;
    // Reads a page of the pool document straight from alpha, with every field not set here left 0.
    // The data is binary and is copied by length; a missing reply becomes an empty string.
    auto part = [&](int page) {
        a_get_page_i g{};
        strcpy(g.userid, "root");
        g.topf = 2;
        g.faxid = static_cast<int>(doc);
        g.page = static_cast<short>(page);
        page_dat* d = a_get_page_1(&g, clnt);
        return d ? std::string(d->page_dat_val, d->page_dat_len) : std::string();
    };
    // Needed before the comparison: two failed fetches would both be empty and compare equal.
    EXPECT_FALSE(part(1).empty());
    EXPECT_EQ(part(1), part(2));
    EXPECT_NE(part(1), part(3)) << "-sn stores the image as read";
    alphatest::write_file(a.work + "/broken.tif", "II*\0garbage");
    // Two unusable inputs, a TIFF without valid content and a PBM passed with -b like the XBM
    // files above. Both must end with status 3 and not with the usage status.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{id, "4", "broken.tif"}, {id, "4", "img.pbm", "-b"}}) {
        r = a.run(args, "", {}, a.cmdline("a_imp_page"));
        EXPECT_EQ(r.status, 3);
        EXPECT_NE(r.err.find("error importing"), std::string::npos) << r.err;
    }
    r = a.run({id, "4"}, "", {}, a.cmdline("a_imp_page"));
    EXPECT_EQ(r.status, 35);
    EXPECT_NE(r.err.find("<FaxId> <Page> <SourceFn> <Options>"), std::string::npos);
}

TEST_F(ActlSpec, ImpDokTakesTiffPagesAndTheirDescription) {
    // Two one-page files joined by tiffcp, the description set by tiffset.
    std::string pbm = "P1\n16 2\n1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1\n0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
    alphatest::write_file(a.work + "/p.pbm", pbm);
    ASSERT_EQ(sim::run({"/bin/sh", "-c",
                        "cd " + a.work + " && pnmtotiff -g4 p.pbm > one.tif 2>/dev/null && "
                        "tiffcp one.tif one.tif two.tif && tiffset -s 270 'from the scanner' two.tif && "
                        "tiffset -d 1 -s 270 'from the scanner' two.tif && chmod 666 two.tif && "
                        "cp one.tif page1 && cp one.tif page2 && cp one.tif page3"})
                  .first,
              0);
    // With -m the argument is one file holding all pages. The number of the new document is read
    // from the POOLID line, as the later calls need it.
    actltest::Result r = a.run({"-m", "two.tif"}, "", {}, a.cmdline("a_imp_dok"));
    ASSERT_EQ(r.status, 0) << r.err;
    long doc = 0;
    ASSERT_EQ(sscanf(r.out.c_str(), "POOLID %ld", &doc), 1) << r.out;
    a_p_rec rec{};
    ASSERT_EQ(a_get_p_rec_lib(clnt, "root", doc, &rec), 0);
    EXPECT_EQ(rec.seiten, 2);
    // Tag 270 is the TIFF image description. It was set in both directories of the file, and it
    // arrives as the comment of the document.
    EXPECT_STREQ(rec.comment, "from the scanner");
    // Without -m the argument is a base name: page finds page1, page2 and page3, hence three
    // pages. Their description was written by pnmtotiff.
    r = a.run({"-i", "numbered", "page"}, "", {}, a.cmdline("a_imp_dok"));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(sscanf(r.out.c_str(), "POOLID %ld", &doc), 1) << r.out;
    ASSERT_EQ(a_get_p_rec_lib(clnt, "root", doc, &rec), 0);
    EXPECT_EQ(rec.seiten, 3);
    EXPECT_STREQ(rec.comment, "converted PNM file") << "the description wins over -i";
    // The owner from the file only for the administrator.
    ASSERT_EQ(sim::run({"tiffset", "-s", "315", "daemon", a.work + "/two.tif"}).first, 0);
    // Tag 315 now names an owner, and -u asks for it to be used. The command runs under the
    // account nobody, and the refusal must come with status 7.
    r = a.run({"-u", "-m", "two.tif"}, "", {"SETUSER=nobody"}, a.cmdline("a_imp_dok"),
              "", {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    EXPECT_EQ(r.status, 7) << r.err << r.out;
    EXPECT_NE(r.err.find("<> FAXADM"), std::string::npos) << r.err;
    // Status 2 means a file that cannot be reached, 3 a file that is not a TIFF, 35 wrong usage.
    // "none" without -m is reported as none1, because the page number is added to the base name.
    struct Bad {
        std::vector<std::string> args;
        int status;
        const char* message;
    } bad[] = {{{"-m", "none.tif"}, 2, "cannot access: none.tif"},
               {{"none"}, 2, "cannot access: none1"},
               {{"-m", "p.pbm"}, 3, "error importing p.pbm"},
               {{}, 35, "(only for tiff document)"},
               {{"-z", "x"}, 35, "-u            userid from tiff-file"}};
    for (const Bad& b : bad) {
        r = a.run(b.args, "", {}, a.cmdline("a_imp_dok"));
        EXPECT_EQ(r.status, b.status) << b.message << r.err;
        EXPECT_NE(r.err.find(b.message), std::string::npos) << r.err;
    }
}

} // namespace
