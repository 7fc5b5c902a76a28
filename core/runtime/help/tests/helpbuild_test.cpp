// helpbuild as a process on small help sources; the records it wrote are
// read back through the data library with the viewer's descriptions.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "datlib/dat_file.h"
#include "datlib/dat_start.h"
#include "help_des.h"
#include "sim/simproc.h"

namespace {

// Result of one compile() call. out is the standard output followed by the error stream, so a
// message is found on either; records stays empty unless status is 0.
struct Compiled {
    int status;
    std::string out, text;
    std::vector<std::string> records; // "N key|rel", "R key|rel|offset", blanks cut
};

// A string of blanks only gives npos, and npos + 1 wraps to 0, so the result is empty. Other white
// space, such as a CR, is kept.
std::string cut(const char* s) {
    std::string t = s;
    return t.substr(0, t.find_last_not_of(' ') + 1);
}

class Helpbuild : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override { dir = sim::make_temp_dir(); }
    void TearDown() override { sim::remove_tree(dir); }

    // The reading runs in a forked child, so DatDataDir, the real names and the open record files
    // are set up in that process and not in the test's. The lines come back through a listing
    // file, the HELPN records ahead of the HELPR ones; tests rely on this when they look at
    // records.front() and records.back().
    std::vector<std::string> read_records(const std::string& app) {
        std::string listing = dir + "/records.txt";
        pid_t pid = fork();
        if (pid == 0) {
            std::ofstream(dir + "/FILE.DES") << help_des_text << "END.\n";
            snprintf(DatDataDir, sizeof DatDataDir, "/");
            StartProg2((dir + "/").c_str(), "HELPTEST", 0, 0, 0, 0);
            // Opening truncates the listing, so a second compile() in the same test doesn't see
            // the records of the first. If an Open below fails, the list comes back empty.
            std::ofstream out(listing);
            SetRealName("HELPN   ", (dir + "/out/helpn_" + app).c_str());
            SetRealName("HELPR   ", (dir + "/out/helpr_" + app).c_str());
            FileDes *n, *r;
            if (Open("HELPN   ", &n, 0) != DAT_OK || Open("HELPR   ", &r, 0) != DAT_OK) _exit(3);
            char a[256], b[256];
            for (DatResult x = ReadFirst(n, 1); x == DAT_OK; x = ReadNext(n, 1)) {
                l_str(n, "KEY", 1, a);
                l_str(n, "REL", 1, b);
                out << "N " << cut(a) << "|" << cut(b) << "\n";
            }
            for (DatResult x = ReadFirst(r, 1); x == DAT_OK; x = ReadNext(r, 1)) {
                l_str(r, "KEY", 1, a);
                l_str(r, "REL", 1, b);
                out << "R " << cut(a) << "|" << cut(b) << "|" << l_long(r, "OFF", 1) << "\n";
            }
            // Closed by hand: the lines must have left the stream's buffer before EndProg, as a
            // process exit doesn't run the destructors of locals.
            out.close();
            EndProg();
        }
        int status = 0;
        // The listing is complete only once the child has ended, so wait before reading it.
        waitpid(pid, &status, 0);
        std::vector<std::string> lines;
        std::istringstream in(sim::read_file(listing));
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }

    // Writes the source, runs the build in the test's directory and, on success, reads the records
    // back. The program puts helpn_asc, helpr_asc and helpt_asc in place of %N. The arguments in
    // extra follow the output pattern. Binary mode keeps the CR and LF bytes of the source as the
    // test gave them.
    Compiled compile(const std::string& source, const std::vector<std::string>& extra = {}) {
        sim::run({"mkdir", "-p", dir + "/out"});
        std::ofstream(dir + "/src.hlp", std::ios::binary) << source;
        std::vector<std::string> argv = {QX_HELPBUILD, "asc", dir + "/src.hlp", dir + "/out/%N"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        sim::Ran r = sim::run_in(dir, argv, "", {}, 30);
        Compiled c{r.status, r.out + r.err, sim::read_file(dir + "/out/helpt_asc"), {}};
        if (r.status == 0) c.records = read_records("asc");
        return c;
    }
    // grep -q ends with status 0 when some name in out contains "help", so the negated status is
    // true while an output file is there.
    bool outputs_left() {
        return !sim::run({"sh", "-c", "ls " + dir + "/out | grep -q help"}).first;
    }
};

// The last header of a source only ends it: END, Z or E gets no record, but adds one more NUL to
// the text. The relation links the records: HELPN leads from a key to the folded title, HELPR from
// there to the title as written and the offset of its text.
TEST_F(Helpbuild, TopicsKeysAndTexts) {
    Compiled c = compile("#HLP1, Main topic\nText\n#END, End\n");
    ASSERT_EQ(c.status, 0) << c.out;
    EXPECT_EQ(c.text, std::string("Text\n\0\0", 7));
    EXPECT_EQ(c.records,
              (std::vector<std::string>{"N HLP1|MAINTOPIC", "R MAINTOPIC|Main topic|0"}));

    // Two keys of one text, a comment, a second topic after the first.
    c = compile("% comment\n#A1, First one\n#A2 , First one\nOne\n%x\n#B,Second\nTwo\n#Z, Z\n");
    ASSERT_EQ(c.status, 0) << c.out;
    EXPECT_EQ(c.text, std::string("One\n\0Two\n\0\0", 11));
    // "One\n" and its NUL take 5 bytes, so the second text starts at offset 5. A1 and A2 stand in
    // a row with the same title and share one HELPR record.
    EXPECT_EQ(c.records, (std::vector<std::string>{"N A1|FIRSTONE", "N A2|FIRSTONE", "N B|SECOND",
                                                   "R FIRSTONE|First one|0", "R SECOND|Second|5"}));
}

// Lines break before the word that would reach the width: 66 in the text
// terminal layout, 50 in the window layout; "~" ends the page.
TEST_F(Helpbuild, LayoutOfLinesAndPages) {
    std::string words;
    for (int i = 0; i < 20; ++i)
        words += "word" + std::to_string(i % 10) + " ";
    // Each word takes 6 columns with its blank. Eleven words fill 66, and the line keeps 65
    // characters.
    Compiled c = compile("#K, T\n" + words + "\n#E, E\n");
    ASSERT_EQ(c.status, 0) << c.out;
    std::string first = c.text.substr(0, c.text.find('\n'));
    // The blank at column 66 is dropped.
    EXPECT_EQ(first, "word0 word1 word2 word3 word4 word5 word6 word7 word8 word9 word0");
    EXPECT_LE(first.size(), 66u);
    // Eight words with their blanks make 48 columns, and the ninth would pass 50. The blank after
    // the eighth lies within the width and stays. The 9-character key is also accepted in this
    // layout, while the other one refuses 8 characters.
    c = compile("#WINDOWKEY, T\n" + words + "\n#E, E\n", {"X11"});
    ASSERT_EQ(c.status, 0) << c.out;
    first = c.text.substr(0, c.text.find('\n'));
    EXPECT_EQ(first, "word0 word1 word2 word3 word4 word5 word6 word7 ");
    EXPECT_EQ(c.records.front(), "N WINDOWKEY|T");

    c = compile("#K, T\none\n~\ntwo\n#E, E\n");
    ASSERT_EQ(c.status, 0) << c.out;
    // In the terminal layout the page is filled with empty lines: 1 + 13 + 1 line feeds stand
    // between the texts, so "two" starts on the 16th line.
    EXPECT_EQ(c.text, "one\n" + std::string(13, '\n') + "\ntwo\n" + std::string("\0\0", 2));
    // With X11 the "~" only breaks the line, even between two words, and no empty lines follow.
    c = compile("#K, T\none~two\n#E, E\n", {"X11"});
    EXPECT_EQ(c.text, std::string("one\ntwo\n\0\0", 10));
    // A CR before the LF stays in the text; a line of 249 bytes goes on.
    c = compile("#K, T\r\nab\r\n" + std::string(260, 'x') + "\n#E, E\n");
    ASSERT_EQ(c.status, 0) << c.out;
    EXPECT_EQ(c.records.back(), "R T|T\r|0") << "the relation keeps its CR";
    EXPECT_EQ(c.text.substr(0, 4), "ab\r\n");
}

TEST_F(Helpbuild, SourceErrorsLeaveNoFiles) {
    // Bad sources with the message each must give. The two "multiply defined" cases name the last
    // line, 5 and 7, not the lines of the repeated headers, 3 and 5. The title T is refused here
    // because another topic stands between its two uses; headers in a row may share one.
    const struct {
        std::string source;
        std::vector<std::string> extra;
        std::string message;
    } cases[] = {
        {"#ABCDEFGH, x\ntext\n", {}, " line: 1  name for relation too long"},
        {"#K, " + std::string(31, 'r') + "\n", {}, " line: 1  name for relation too long"},
        {"#" + std::string(61, 'k') + ", x\n", {"X11"}, " line: 1  name for relation too long"},
        {"text first\n#K, T\n", {}, " line: 1  no initializer (#) found yet"},
        {"#K, T\nsee @Other\n#E, E\n", {}, " line: 2  relation (@...@) not terminated by @ !"},
        {"#K no comma\nx\n", {}, " line: 1  relation (@...@) not found"},
        {"#K, T\none\n#K, U\ntwo\n#E, E\n", {}, " line: 5  key symbol  (#...) multiply defined"},
        {"#K, T\none\n#L, U\ntwo\n#M, T\nthree\n#E, E\n",
         {},
         " line: 7  relation (#... ,) multiply defined"},
    };
    for (const auto& c : cases) {
        Compiled r = compile(c.source, c.extra);
        EXPECT_EQ(r.status, 1) << c.source;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.source << r.out;
        EXPECT_FALSE(outputs_left()) << c.source;
    }
    // Too few arguments and a source that can't be read give the same message, which must be all
    // there is on the standard output.
    sim::Ran r = sim::run_in(dir, {QX_HELPBUILD, "asc"}, "", {}, 30);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "unable to access input file! Aborting ...\n");
    r = sim::run_in(dir, {QX_HELPBUILD, "-nobreak", "asc", dir + "/none", dir + "/%N"}, "", {}, 30);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "unable to access input file! Aborting ...\n");
}

// The work directory goes into TMPDIR: one that cannot take it stops the
// build with a word, one that can serves as /tmp would.
TEST_F(Helpbuild, WorkDirectoryInTmpdir) {
    sim::run({"mkdir", "-p", dir + "/out", dir + "/tmp"});
    std::ofstream(dir + "/src.hlp") << "#K, T\ntext\n#E, E\n";
    std::vector<std::string> argv = {QX_HELPBUILD, "asc", dir + "/src.hlp", dir + "/out/%N"};
    // "none" was never created, so the first run must fail; "tmp" exists, so the second must
    // succeed.
    for (auto [tmpdir, status] : {std::pair{dir + "/none", 1}, std::pair{dir + "/tmp", 0}}) {
        std::vector<std::string> env = {"TMPDIR=" + tmpdir};
        sim::Ran r = sim::run_in(dir, argv, "", {&env}, 30);
        EXPECT_EQ(r.status, status) << tmpdir << r.out << r.err;
        if (status == 1)
            EXPECT_NE((r.out + r.err).find("unable to create a work directory"), std::string::npos)
                << r.out << r.err;
    }
    // rmdir removes only an empty directory, so its success shows that the build took its work
    // directory away again.
    EXPECT_TRUE(sim::run({"rmdir", dir + "/tmp"}).first == 0) << "the work directory was left";
}

} // namespace
