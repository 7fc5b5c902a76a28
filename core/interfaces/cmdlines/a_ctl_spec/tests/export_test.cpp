// a_exp_dok against a real alpha, its files read back by tools from Debian.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "actl_spec_env.h"

namespace {

using actltest::Result;

// Documents with known content are exported by a_exp_dok and the resulting files are examined, by
// outside tools for the image types and byte for byte for text. SetUp leaves a two-page image
// document whose number is held in images and, as text, in id; texts adds documents of text pages
// where a test needs them. exp runs the command and tool runs a shell line in the work directory,
// so both see the same relative names. In an output name # stands for the document number, and
// without -m the page number follows.
class ExpDok : public spectest::Spec {
  protected:
    long images = 0; // two image pages
    std::string id;
    void SetUp() override {
        // Comes first because the lines below already use the work directory and the connection.
        // If an assertion in here fails, googletest does not run the test body, so the tests can
        // rely on images being set.
        spectest::Spec::SetUp();
        std::string pbm = "P1\n64 8\n";
        // Diagonal stripes: a dot is black where x + y is a multiple of 7, so each row differs
        // from the next.
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 64; ++x)
                pbm += (x + y) % 7 == 0 ? "1 " : "0 ";
            pbm += "\n";
        }
        alphatest::write_file(a.work + "/p.pbm", pbm);
        ASSERT_EQ(sim::run({"/bin/sh", "-c",
                            "cd " + a.work + " && pnmtotiff -g4 p.pbm > page1 2>/dev/null && "
                            "cp page1 page2 && mkdir out && chmod 777 out"})
                      .first,
                  0);
        // The base name page picks up page1 and its copy page2, which makes the two pages.
        Result r = actl_spec("a_imp_dok", {"page"});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(sscanf(r.out.c_str(), "POOLID %ld", &images), 1) << r.out;
        id = std::to_string(images);
    }
    Result exp(std::vector<std::string> args) const { return actl_spec("a_exp_dok", args); }
    // Returns the output with the error messages mixed in and drops the exit status. A missing
    // file thus shows up as the tool's complaint in the failure text.
    std::string tool(const std::string& line) const {
        return sim::run({"/bin/sh", "-c", "cd " + a.work + " && " + line + " 2>&1"}).second;
    }
    // A pool document of text pages.
    long texts(const std::vector<std::pair<int, std::string>>& pages) const {
        // The pair holds the part number and the text; pages count from 1 in the order given. 0 is
        // returned when a call fails, so callers must check for it before they use the number.
        long doc = 0;
        if (a_mk_dok_lib(clnt, "root", &doc) != 0) return 0;
        int k = 1;
        for (const auto& [part, text] : pages)
            if (a_put_page_data_lib(clnt, "root", doc, k++, part, text.data(), text.size(), 0) != 0)
                return 0;
        return doc;
    }
};

TEST_F(ExpDok, EveryTypeReadsBack) {
    char hex[16];
    // Eight digits with leading zeros, the form -h puts in the file name: document 300 gives
    // 0000012c.
    snprintf(hex, sizeof hex, "%08lx", static_cast<unsigned long>(images));
    // Each case names the extra options, the file that must appear, the tool that reads it and a
    // text its output must contain. For document 12 page 1 is out/n121, while with -m and for type
    // 11 the file is out/n12 without a page number. The case without -t pins the default type,
    // PackBits.
    struct Case {
        std::vector<std::string> args;
        std::string file, check, expect;
    } cases[] = {
        {{"-t", "1"}, "out/n" + id + "1", "tiffinfo", "Compression Scheme: None"},
        {{"-t", "2"}, "out/n" + id + "1", "tiffinfo", "CCITT RLE"},
        {{}, "out/n" + id + "2", "tiffinfo", "PackBits"},
        {{"-t", "4"}, "out/n" + id + "1", "tiffinfo", "CCITT Group 3"},
        {{"-t", "5", "-m"}, "out/n" + id, "tiffinfo", "CCITT Group 4"},
        {{"-t", "6"}, "out/n" + id + "1", "od -An -tx1 -N4", " c5 d0 d3 c6"},
        {{"-t", "7"}, "out/n" + id + "1", "head -c 30", " EPSF-"},
        {{"-t", "8"}, "out/n" + id + "2", "head -c 30", " EPSF-"},
        {{"-t", "10"}, "out/n" + id + "1", "identify", "GIF"},
        {{"-t", "0"}, "out/n" + id + "1", "head -c 60", "#define"},
        {{"-t", "11"}, "out/n" + id, "pdfinfo", "Pages:           2"},
        // The TIFF options: the number in hexadecimal, bits from the least
        // significant, pages cut at a height.
        {{"-t", "4", "-h"}, std::string("out/n") + hex + "1", "tiffinfo", "CCITT Group 3"},
        {{"-t", "1", "-b"}, "out/n" + id + "1", "tiffinfo", "FillOrder: lsb-to-msb"},
        {{"-t", "1"}, "out/n" + id + "1", "tiffinfo", "FillOrder: msb-to-lsb"},
        {{"-t", "5", "-H", "3"}, "out/n" + id + "1", "tiffinfo", "Image Length: 3\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // The common options follow those of the case, and the document number has to be the last
        // argument.
        for (const char* s : {"-p", "2", "-f", "out/n#"})
            args.push_back(s);
        args.push_back(id);
        Result r = exp(args);
        ASSERT_EQ(r.status, 0) << c.file << r.err;
        EXPECT_NE(tool(c.check + " " + c.file).find(c.expect), std::string::npos)
            << c.check << " " << c.file << ": " << tool(c.check + " " + c.file);
        // A finished export must not leave a temporary file beside the result.
        EXPECT_FALSE(exists(c.file + ".tmp"));
        // Several cases write the same name. Without this a case that wrote nothing could pass on
        // the file of an earlier one.
        tool("rm -f out/*");
    }
    // Both pages in one TIFF; cut at 3 rows each page of 8 rows gives three
    // (a single-page file keeps the first piece only).
    exp({"-p", "2", "-t", "5", "-m", "-f", "out/m#", id});
    std::string whole = tool("tiffinfo out/m" + id);
    // One directory per page. The count of full-height pages is the baseline for the cut version
    // that follows.
    EXPECT_EQ(alphatest::count_of(whole, "TIFF Directory"), 2u);
    ASSERT_EQ(alphatest::count_of(whole, "Image Length: 8\n"), 2u) << whole;
    exp({"-p", "2", "-t", "5", "-m", "-H", "3", "-f", "out/c#", id});
    // Each page of 8 rows is cut after rows 3 and 6, which makes 3 pieces, and 2 pages give 6. The
    // last piece has only 2 rows of image left but must still report a length of 3.
    EXPECT_EQ(alphatest::count_of(tool("tiffinfo out/c" + id), "Image Length: 3\n"), 6u)
        << tool("tiffinfo out/c" + id);
    // Asking for several pages in one file of a type that cannot hold them is a usage error, not
    // an export of the first page.
    Result r = exp({"-p", "2", "-t", "6", "-m", id});
    EXPECT_EQ(r.status, 35);
    EXPECT_NE(r.err.find("no multipage option for filetype 6\n"), std::string::npos) << r.err;
    r = exp({"-p", "2", "-t", "3"});
    EXPECT_EQ(r.status, 35);
    EXPECT_NE(r.err.find("11 = pdf (tiff G4 compressed, multipart)"), std::string::npos) << r.err;
}

TEST_F(ExpDok, TextPagesReadyJournalAndCommand) {
    // Part 4 is plain text and part 6 telex, so the mixed order shows how pages of both kinds are
    // joined.
    long text = texts({{4, "one"}, {6, "ZCZC"}, {4, "three"}});
    ASSERT_NE(text, 0);
    std::string t = std::to_string(text);
    Result r = exp({"-p", "2", "-t", "9", "-m", "-o", "-l", "-f", "out/t#.", t});
    ASSERT_EQ(r.status, 0) << r.err;
    // The form feed stands between pages 2 and 3 but not between 1 and 2, since page 2 is the
    // telex.
    EXPECT_EQ(file("out/t" + t + "."), "oneZCZC\n\f\nthree") << "no separator before telex";
    // The .ok file holds the number of pages, here 3. The output name already ends in a dot, so
    // the suffix follows it directly.
    EXPECT_EQ(file("out/t" + t + ".ok"), "3\n");
    EXPECT_TRUE(exists("out/t" + t + ".log"));
    // Image pages have no text.
    r = exp({"-p", "2", "-t", "9", "-f", "out/i#", id});
    EXPECT_EQ(r.status, 35);
    EXPECT_NE(r.err.find("no ASCII text available\n"), std::string::npos);
    // The command gets pages, base name and number as its own arguments,
    // whatever the names hold.
    r = exp({"-p", "2", "-t", "9", "-f", "out/$(touch x)#", "-c",
             "printf '%s|' >> c.out", t});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(file("c.out"), "3|out/$(touch x)" + t + "|" + t + "|");
    EXPECT_FALSE(exists("x"));
    // A failing command fails the export: -d deletes nothing.
    r = exp({"-p", "2", "-t", "9", "-f", "out/f#", "-c", "false", "-d", t});
    EXPECT_EQ(r.status, 35);
    a_p_rec rec{};
    // The record can still be read under its number, so the failed command kept the document.
    EXPECT_EQ(a_get_p_rec_lib(clnt, "root", text, &rec), 0);
    EXPECT_EQ(rec.faxid, text);
    // A planted link is not followed.
    ASSERT_EQ(symlink((a.work + "/victim").c_str(), (a.work + "/out/l" + t + "1").c_str()), 0);
    // The link out/l<number>1 has the very name the export wants for page 1. The target is filled
    // before the export, so writing through the link would replace "keep".
    alphatest::write_file(a.work + "/victim", "keep");
    r = exp({"-p", "2", "-t", "9", "-f", "out/l#", t});
    EXPECT_EQ(r.status, 35);
    EXPECT_EQ(file("victim"), "keep");
}

TEST_F(ExpDok, RangesTakeOnlyDocumentsWithPagesAndDeleteAfter) {
    // The three documents are created in this order so that the empty one lies between the other
    // two in number and falls inside the range.
    long first = texts({{4, "first"}}), empty = 0;
    ASSERT_EQ(a_mk_dok_lib(clnt, "root", &empty), 0);
    long last = texts({{4, "last"}});
    ASSERT_TRUE(first && last);
    std::string f = std::to_string(first), l = std::to_string(last);
    Result r = exp({"-p", "2", "-t", "9", "-v", "-d", "-f", "out/r#.", f, "-", l});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Faxid: " + f + " - " + l + "\n"), std::string::npos) << r.out;
    // The document without pages is skipped: it is not named as exported and not counted, which
    // leaves 2 of 3.
    EXPECT_EQ(r.out.find("Faxid: " + std::to_string(empty) + " \n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Export 2 documents\n"), std::string::npos) << r.out;
    EXPECT_EQ(file("out/r" + f + ".1"), "first");
    EXPECT_EQ(file("out/r" + l + ".1"), "last");
    a_p_rec rec{};
    for (long doc : {first, last}) {
        // Cleared for each document, so that a 0 below cannot be a leftover and a number from the
        // previous round cannot remain. The return code is not needed: a deleted document shows as
        // faxid 0.
        rec = a_p_rec{};
        a_get_p_rec_lib(clnt, "root", doc, &rec);
        EXPECT_EQ(rec.faxid, 0) << doc << " deleted after its export";
    }
    // Backwards is no range: the image document exports, then "-" names
    // document 0, which ends the run.
    r = exp({"-p", "2", "-v", "-f", "out/b#.", id, "-", "0"});
    EXPECT_EQ(r.status, 35);
    // The run ends with status 35, yet the export finished before the error stays on disk.
    EXPECT_TRUE(exists("out/b" + id + ".1"));
    EXPECT_NE(r.out.find("Error by export Faxid: 0 \n"), std::string::npos) << r.out;
    // A range without pages.
    r = exp({"-p", "2", "-v", std::to_string(empty), "-", std::to_string(empty + 1)});
    EXPECT_EQ(r.status, 35);
    EXPECT_NE(r.out.find("no documents found\n"), std::string::npos) << r.out;
}

// A stored page of 30,000 bytes is fetched as its size, then 14 blocks of
// 2048 bytes and one of 1328.
TEST_F(ExpDok, PagesComeInBlocksOf2048) {
    long doc = 0;
    ASSERT_EQ(a_mk_dok_lib(clnt, "root", &doc), 0);
    // The size is deliberately no multiple of 2048, so the last block is a short one: 14 * 2048 =
    // 28672 and 30000 - 28672 = 1328.
    std::string data(30000, '\x55');
    ASSERT_EQ(a_put_page_data_lib(clnt, "root", doc, 1, 0, data.data(), data.size(), 0), 0);
    actltest::Filter f;
    // The filter has to be running before the export starts, because the command gets its settings
    // from f.env().
    ASSERT_TRUE(f.start(a, {}));
    actl_spec("a_exp_dok", {"-p", "2", "-t", "3", "-f", "out/blk#.", std::to_string(doc)}, "", f.env());
    // 1 call for the size and 15 for data make 16. The count depends on the block size: with 4096
    // bytes it would be 1 + 8 = 9.
    EXPECT_EQ(alphatest::count_of(f.calls(), "\n59\n"), 16u) << f.calls();
    f.stop();
}

} // namespace
