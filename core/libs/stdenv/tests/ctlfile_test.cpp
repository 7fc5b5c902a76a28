// Control files: names of a set, writer then reader per kind, the commit.
#include "stdenv/ctlfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// The rewind lets a reader start at the first byte. The file has no name and vanishes with fclose,
// so each caller closes what it gets.
std::FILE* text_file(const std::string& text) {
    std::FILE* f = std::tmpfile();
    std::fputs(text.c_str(), f);
    std::rewind(f);
    return f;
}

// A file belongs to a set when its name starts with the id and a dot. So "1ax.inf" fails although
// it begins with "1a", and the bare id is no member either.
TEST(CtlNames, SetMembershipAndTransferNames) {
    EXPECT_TRUE(ctl_file_of_set("1a.inf", "1a"));
    EXPECT_TRUE(ctl_file_of_set("1a.1a.bak", "1a"));
    EXPECT_FALSE(ctl_file_of_set("1ax.inf", "1a"));
    EXPECT_FALSE(ctl_file_of_set("1a", "1a"));
    EXPECT_FALSE(ctl_file_of_set("b1a.inf", "1a"));
    // The new id replaces the old one and what follows the first dot is cut to five characters
    // here: "1a.bak" becomes "1a.ba", and "abcdefg" becomes "abcde".
    EXPECT_EQ(ctl_transfer_name("7f", "1a.1a.bak"), "7f.1a.ba");
    EXPECT_EQ(ctl_transfer_name("7f", "1a.abcdefg"), "7f.abcde");
    EXPECT_EQ(ctl_transfer_name("7f", "1a.kom"), "7f.kom");
    EXPECT_EQ(ctl_kom_id("1a.kom"), "1a");
    // A name that yields no id gives the empty string, whether the id is missing or the ending is
    // not exactly ".kom".
    EXPECT_EQ(ctl_kom_id(".kom"), "");
    EXPECT_EQ(ctl_kom_id("1a.kom.x"), "");
    EXPECT_EQ(ctl_kom_id("1a.kox"), "");
}

// The accepted ids are lower-case hexadecimal without a leading zero. Eight digits pass and nine
// do not.
TEST(CtlNames, IdsAndMovableNames) {
    struct {
        const char* id;
        bool ok;
    } ids[] = {{"1", true},     {"ffffffff", true}, {"0", false},   {"01", false},
               {"1A", false},   {"", false},        {"1.2", false}, {"123456789", false},
               {"../x", false}, {"g", false}};
    for (auto& c : ids)
        EXPECT_EQ(ctl_valid_id(c.id), c.ok) << c.id;
    struct {
        const char* name;
        bool ok;
    } names[] = {{"1b.kom", true},
                 {"1b.inf", true},
                 {"1b.1a.ba", true},
                 {"../../etc/config", false},
                 {"1b./x", false},
                 {"1b..x", false},
                 {"1b.", false},
                 {"1b.a.", false},
                 {"1c.inf", false},
                 {"1b.a b", false},
                 {"1b.123456789012", false}};
    // A movable name needs its own set's id in front. Path separators, empty parts between dots,
    // blanks and overlong names are refused, so a received name cannot lead out of the directory.
    for (auto& c : names)
        EXPECT_EQ(ctl_valid_set_name(c.name, "1b"), c.ok) << c.name;
    EXPECT_FALSE(ctl_plain_name("a/b"));
    EXPECT_FALSE(ctl_plain_name(".."));
    EXPECT_FALSE(ctl_plain_name("a\\b"));
    EXPECT_TRUE(ctl_plain_name("logbuch"));
    EXPECT_FALSE(ctl_valid_subdir("../etc"));
    EXPECT_FALSE(ctl_valid_subdir("a/b"));
    EXPECT_TRUE(ctl_valid_subdir("L1"));
}

// Both passes write the same record, once without and once with the optional last line, and expect
// each field back unchanged except the sender, whose line feeds turn into blanks.
TEST(CtlReceiveLines, WriterThenReaderWithAndWithoutBarcode) {
    for (bool barcode : {false, true}) {
        CtlWriter w;
        ctl_write_head(&w, {"hostb", "alpha", ""});
        w.line("empfang");
        CtlReceive rec;
        rec.userid = "meier";
        rec.status = 0x100;
        rec.errstat = 7;
        rec.pages = 3;
        rec.comment = "<<< anna@hosta";
        rec.sender = "+49 30\nhostc\nalpha"; // a line feed in the station id
        rec.duration = 61;
        rec.route = "L1";
        // This is above 2147483647, so a time squeezed through a signed 32-bit number would not
        // survive the round trip.
        rec.time = 4000000000ul;
        rec.has_barcode = barcode;
        rec.barcode = "BC42";
        ctl_write_receive(&w, rec);
        std::string text = w.text;
        // Three head lines, the kind and nine fields make 13, and the barcode is the fourteenth. A
        // line feed let through from the sender would raise the count.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), barcode ? 14 : 13);

        std::FILE* f = text_file(text);
        CtlReader r(f);
        CtlHead head;
        ASSERT_TRUE(ctl_read_head(&r, &head));
        EXPECT_EQ(head.host, "hostb");
        EXPECT_EQ(head.kind, "alpha");
        EXPECT_EQ(head.subdir, "");
        std::string kind;
        // The reader only moves forward, so the kind line has to be taken between the head and the
        // fields.
        ASSERT_TRUE(r.line(&kind, 10));
        EXPECT_TRUE(ctl_alpha_kind(kind));
        CtlReceive back;
        ASSERT_TRUE(ctl_read_receive(&r, &back));
        std::fclose(f);
        EXPECT_EQ(back.userid, "meier");
        EXPECT_EQ(back.status, 0x100u);
        EXPECT_EQ(back.errstat, 7);
        EXPECT_EQ(back.pages, 3);
        EXPECT_EQ(back.comment, "<<< anna@hosta");
        EXPECT_EQ(back.sender, "+49 30 hostc alpha");
        EXPECT_EQ(back.duration, 61);
        EXPECT_EQ(back.route, "L1"); // not "alpha" from the station id
        EXPECT_EQ(back.time, 4000000000ul);
        // The file carries no flag for the barcode; the reader tells it by whether a line follows
        // the time.
        EXPECT_EQ(back.has_barcode, barcode);
        if (barcode) {
            EXPECT_EQ(back.barcode, "BC42");
        }
    }
}

TEST(CtlReceiveLines, WidthsBlanksAndBadNumbers) {
    // Long lines are cut at the field's width and the rest skipped; blanks
    // after a field and before a number are no part of it.
    std::string long_user(40, 'u');
    // Nine lines in the writer's order: user, status, error, pages, comment, sender, duration,
    // route, time. The 40-character user must come back as 10 characters without its remaining 30
    // spilling into the status, and no tenth line means no barcode.
    std::string text = long_user + "\n   80  \n 5\n2\ncomment   \nsender\n9\n0301234\n100\n";
    std::FILE* f = text_file(text);
    CtlReader r(f);
    CtlReceive rec;
    ASSERT_TRUE(ctl_read_receive(&r, &rec));
    std::fclose(f);
    EXPECT_EQ(rec.userid, std::string(10, 'u'));
    EXPECT_EQ(rec.status, 0x80u);
    EXPECT_EQ(rec.comment, "comment");
    EXPECT_EQ(rec.route, "0301234");
    EXPECT_FALSE(rec.has_barcode);

    // The first three texts each spoil one number and are otherwise complete; the last stops after
    // the sender, with duration, route and time missing.
    const char* bad[] = {
        "u\nzz\n5\n2\nc\ns\n9\nr\n100\n",  // status not hexadecimal
        "u\n80\n5x\n2\nc\ns\n9\nr\n100\n", // errstat
        "u\n80\n5\n2\nc\ns\n9\nr\n-1\n",   // time below 0
        "u\n80\n5\n2\nc\ns\n",             // too few lines
    };
    for (const char* t : bad) {
        std::FILE* g = text_file(t);
        CtlReader rr(g);
        CtlReceive x;
        EXPECT_FALSE(ctl_read_receive(&rr, &x)) << t;
        // The failure also stays recorded in the reader, so it can be asked after the call.
        EXPECT_TRUE(rr.failed);
        std::fclose(g);
    }
}

TEST(CtlOtherKinds, ScanPrintDriverAndRecordRoundTrip) {
    CtlWriter w;
    CtlScan scan;
    scan.userid = "pool";
    scan.status = 0x200;
    scan.pages = 4;
    // A tab comes back as a blank, as a line feed inside a field does.
    scan.comment = "tab\there";
    scan.time = 77;
    ctl_write_scan(&w, scan);
    std::FILE* f = text_file(w.text);
    CtlReader r(f);
    CtlScan s2;
    ASSERT_TRUE(ctl_read_scan(&r, &s2));
    std::fclose(f);
    EXPECT_EQ(s2.status, 0x200u);
    EXPECT_EQ(s2.pages, 4);
    EXPECT_EQ(s2.comment, "tab here");
    EXPECT_EQ(s2.time, 77u);

    CtlWriter p;
    ctl_write_head(&p, {"pihost", "pi", "LP1"});
    CtlPrint job;
    job.first = 3;
    job.last = 5;
    job.copies = 2;
    // The leading blanks belong to the value. The reader skips blanks before a number but must
    // keep them in a text field like this one.
    job.filter = "  >LPT1";
    job.alpha_host = "hosta";
    job.topf = 1;
    ctl_write_print(&p, job);
    ctl_write_record(&p, {"42", "meier\n"});
    // The three numbers are padded on the left, and the filter follows on its own line with its
    // two blanks intact.
    EXPECT_NE(p.text.find("\n           3\n           5\n           2\n  >LPT1\n"),
              std::string::npos);
    f = text_file(p.text);
    CtlReader pr(f);
    CtlHead head;
    CtlPrint back;
    ASSERT_TRUE(ctl_read_head(&pr, &head));
    ASSERT_TRUE(ctl_read_print(&pr, &back));
    // The record fields have no count in front; the reader returns those it finds up to the end of
    // the file. The line feed after "meier" does not come back as part of the value.
    auto fields = ctl_read_record(&pr);
    std::fclose(f);
    EXPECT_EQ(head.subdir, "LP1");
    EXPECT_EQ(back.first, 3);
    EXPECT_EQ(back.last, 5);
    EXPECT_EQ(back.copies, 2);
    EXPECT_EQ(back.filter, "  >LPT1");
    EXPECT_EQ(back.topf, 1);
    EXPECT_EQ(fields, (std::vector<std::string>{"42", "meier"}));

    CtlWriter d;
    ctl_write_head(&d, {"here", "driver", "L1"});
    ctl_write_driver(&d, 2, "here");
    // Nothing reads this kind back here, so the text is compared whole: three head lines, then
    // eight more, one of them a single blank.
    EXPECT_EQ(d.text, "here\ndriver\nL1\nP\n2\n0\nhere\n \n0\n8\n0\n");
}

TEST(CtlCommit, ControlFileAppearsOnlyWhole) {
    char tmpl[] = "/tmp/ctlcommitXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    ASSERT_TRUE(ctl_commit(dir, "1a", "1a.tmp", "h\nalpha\n\n"));
    std::ifstream in(dir + "/1a.kom");
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "h\nalpha\n\n");
    // The temporary file must be gone after the commit, leaving only the control file under its
    // final name.
    EXPECT_NE(access((dir + "/1a.tmp").c_str(), F_OK), 0);
    // A temporary name that cannot be written leaves no control file.
    EXPECT_FALSE(ctl_commit(dir + "/missing", "1b", "1b.tmp", "x\n"));
    EXPECT_NE(access((dir + "/missing/1b.kom").c_str(), F_OK), 0);
    // rmdir removes only an empty directory, so the control file goes first.
    unlink((dir + "/1a.kom").c_str());
    rmdir(dir.c_str());
}

} // namespace
