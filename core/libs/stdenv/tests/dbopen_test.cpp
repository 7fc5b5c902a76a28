/*
 * Builds small databases in a scratch directory, converts them from one table layout to another
 * and checks the records, versions and log lines that come out. Most tests store data under the
 * first layout, shut the table library, lay out the description files for the newer one, then
 * start the library again and call DoConvert. The library keeps its state in globals and the tests
 * use relative paths, so the fixture has to restore both the globals and the working directory.
 * The last test leaves conversion aside and opens a full set of tables, compacting them on
 * request.
 */
#include "stdenv/dbopen.h"

#include "datlib/dat_des.h"
#include "datlib/dat_env.h"
#include "datlib/dat_file.h"
#include "datlib/dat_kett.h"
#include "datlib/dat_path.h"
#include "datlib/dat_start.h"
#include "datlib/dat_ver.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Level 1 and level 2 of one table: NAME widened, BORN from DATE to
// LONGINT, CODE from STRING to INT, AGE removed, NEWF added.
const char level1[] = R"(
BEGINFILE NAME PEOPLE VERSION 1 PATH 1 LEN 48 TYPE ISAM
BEGINFIELD
  FIELD ID TYPE LONGINT PREVAL 0
  FIELD NAME TYPE STRING 10 PREVAL ''
  FIELD BORN TYPE DATE PREVAL 0
  FIELD CODE TYPE STRING 5 PREVAL ''
  FIELD AGE TYPE INT PREVAL 0
  FIELD SCORE TYPE REAL TIMES 2 PREVAL 0 , 0
ENDFIELD
BEGINKEY KEY 1 SEGMENT 1 IS ID ENDKEY
ENDFILE
BEGINFILE NAME SLOTS VERSION 1 PATH 1 LEN 8 TYPE RANDOM
BEGINFIELD FIELD SNR TYPE LONGINT PREVAL 0 FIELD N TYPE LONGINT PREVAL 0 ENDFIELD
ENDFILE
BEGINFILE NAME KLIST VERSION 1 PATH 1 LEN 30 TYPE KETT
BEGINFIELD FIELD PREFIX TYPE STRING 17 PREVAL '' FIELD TEXT TYPE STRING 10 PREVAL '' ENDFIELD
ENDFILE
END.
)";
// The presets 77, 'dflt', 9, 5 and 3 differ from the stored values, so a check can tell a field
// that was filled in from one that was carried over.
const char level2[] = R"(
BEGINFILE NAME PEOPLE VERSION 2 PATH 1 LEN 64 TYPE ISAM
BEGINFIELD
  FIELD ID TYPE LONGINT PREVAL 0
  FIELD NAME TYPE STRING 20 PREVAL ''
  FIELD BORN TYPE LONGINT PREVAL 0
  FIELD CODE TYPE INT PREVAL 77
  FIELD NEWF TYPE STRING 8 PREVAL 'dflt'
  FIELD SCORE TYPE REAL TIMES 3 PREVAL 0 , 0 , 9
ENDFIELD
BEGINKEY KEY 1 SEGMENT 1 IS ID ENDKEY
ENDFILE
BEGINFILE NAME SLOTS VERSION 2 PATH 1 LEN 12 TYPE RANDOM
BEGINFIELD
  FIELD SNR TYPE LONGINT PREVAL 0 FIELD N TYPE LONGINT PREVAL 0 FIELD M TYPE INT PREVAL 5
ENDFIELD
ENDFILE
BEGINFILE NAME KLIST VERSION 2 PATH 1 LEN 32 TYPE KETT
BEGINFIELD
  FIELD CHAIN TYPE STRING 17 PREVAL '' FIELD TEXT TYPE STRING 10 PREVAL ''
  FIELD EXTRA TYPE INT PREVAL 3
ENDFIELD
ENDFILE
END.
)";

// Each test gets a directory of its own as the working directory, with an empty db below it for
// the tables.
class Database : public ::testing::Test {
  protected:
    void SetUp() override {
        char templ[] = "/tmp/qxdb.XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
        old_ = std::filesystem::current_path();
        // Names such as "FILE.DES" and "./db/" are relative, so this must come before anything is
        // written.
        std::filesystem::current_path(dir_);
        std::filesystem::create_directory("db");
        unsetenv("IS_MULTIUSER");
        setenv("QUORIXRPCPORT", "1", 1); // no lambda there: log lines go to stderr
    }
    void TearDown() override {
        // A test may end with the library still open. It is shut, and its globals are cleared, so
        // that the next test in this process starts from nothing.
        if (FileSystemInitialized) ExitFileSys();
        FileSystemInitialized = 0;
        DatDataDir[0] = '\0';
        // The process leaves the directory before it is deleted.
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }
    static void write(const std::string& name, const std::string& text) {
        // The stream is a temporary, closed at the end of the statement, so the content is in the
        // file when the call returns.
        std::ofstream(name, std::ios::binary) << text;
    }
    static std::string read(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Puts the table description and the data directory in place before the library starts.
    // Calling it again with another text is how a test moves to a newer level.
    static void start_on_db(const char* des) {
        write("FILE.DES", des);
        snprintf(DatDataDir, sizeof DatDataDir, "%s", "./db/");
        StartProg2("./", "Quorix  ", 0, 0, 0, 0);
    }
    // Two records written under level 1, path at data version 1.
    static void make_level1_data() {
        start_on_db(level1);
        FileDes* f = nullptr;
        ASSERT_EQ(Open("PEOPLE", &f, 0), 0);
        for (long id : {1L, 2L}) {
            // Sets each field to its preset first, so nothing of the previous record stays in the
            // shared buffer.
            PreVals(f);
            s_long(f, "ID", 1, id);
            s_str(f, "NAME", 1, id == 1 ? "Anna" : "Bernhard");
            s_date(f, "BORN", 1, 70399); // 07.03.99
            s_str(f, "CODE", 1, "X1");
            s_int(f, "AGE", 1, 30);
            s_real(f, "SCORE", 1, 1.5);
            s_real(f, "SCORE", 2, 2.5);
            ASSERT_EQ(WriteKey(f), 0);
        }
        ShutFile(f);
        ASSERT_EQ(Open("KLIST", &f, 0), 0);
        ChainHandle* h = nullptr;
        // With -1 a new chain is begun. Its number is known only when the header is closed, and
        // the 2 expected there is the chain the conversion test opens again.
        k_OpenHeader(f, &h, -1);
        for (const char* t : {"k1", "k2", "k3"}) {
            k_LeerSatz(f);
            s_str(f, "TEXT", 1, t);
            // Writing behind the present last record appends, so k1, k2 and k3 land at positions
            // 1, 2 and 3.
            k_Write(h, k_NoRecs(h) + 1);
        }
        ASSERT_EQ(k_CloseHeader(&h), 2);
        ShutFile(f);
        ASSERT_EQ(Open("SLOTS", &f, 0), 0);
        // Record 2 is left out on purpose, so the table has a gap that the conversion must keep.
        for (long n : {1L, 3L}) {
            GetPos(f, n, 0);
            s_long(f, "N", 1, 100 + n);
            PutPos(f, n, 0);
        }
        ShutFile(f);
        // Marks the stored data as version 1, while the PATHVER.DES written below asks for 2; that
        // difference is what DoConvert works on.
        SetPathVer(1, 1);
        ExitFileSys();
        write("FILE1.DES", level1);
        write("FILE2.DES", level2);
        write("PATHVER.DES", "PATH 1 2\nEND.\n");
        write("FILEVER.DES", "PEOPLE 1 1 1\nPEOPLE 2 2 1\nSLOTS 2 2 1\nKLIST 2 2 1\nEND.\n");
    }
    std::string dir_;
    std::filesystem::path old_;
};

TEST_F(Database, ConversionBetweenTwoLevels) {
    make_level1_data();
    start_on_db(level2);
    DoConvert(nullptr);
    EXPECT_EQ(GetPathVer(1), 2);
    EXPECT_EQ(DAT_GetVersion("PEOPLE"), 2);
    // No working file of the conversion may stay behind once it is done.
    EXPECT_FALSE(std::filesystem::exists("db/CONVERT.dat") ||
                 std::filesystem::exists("db/CONVERT.sw"));

    FileDes* f = nullptr;
    ASSERT_EQ(Open("PEOPLE", &f, 0), 0);
    std::vector<long> ids;
    // Reading goes by key 1, so the ids arrive in ascending order; a result other than 0 ends the
    // loop.
    for (int r = ReadFirst(f, 1); r == 0; r = ReadNext(f, 1)) {
        ids.push_back(l_long(f, "ID", 1));
        FieldDes* name = LookUpField(f->fields, "NAME");
        // Reads the buffer directly to see the padding: "Anna" must be followed by 16 blanks to
        // fill the widened 20 bytes.
        std::string raw(f->buffer + name->offset, 20);
        EXPECT_EQ(raw, ids.back() == 1 ? "Anna                " : "Bernhard            ");
        // The date went in as 70399, day 07, month 03, year 99, and comes out year first.
        EXPECT_EQ(l_long(f, "BORN", 1), 990307); // DATE kept as the long it is
        EXPECT_EQ(l_int(f, "CODE", 1), 77);      // STRING to INT: the preset
        char newf[16];
        l_str(f, "NEWF", 1, newf);
        EXPECT_STREQ(newf, "dflt");
        EXPECT_DOUBLE_EQ(l_real(f, "SCORE", 1), 1.5);
        EXPECT_DOUBLE_EQ(l_real(f, "SCORE", 2), 2.5);
        // The old layout held two values, so the third comes from the preset list 0, 0, 9.
        EXPECT_DOUBLE_EQ(l_real(f, "SCORE", 3), 9.0);
    }
    EXPECT_EQ(ids, (std::vector<long>{1, 2}));
    ShutFile(f);

    // A random-access table keeps its records at their numbers, gaps too.
    ASSERT_EQ(Open("SLOTS", &f, 0), 0);
    EXPECT_EQ(NoRecs(f), 3);
    // Record 2 was never written, and the lookup says so with 3 instead of 0.
    EXPECT_EQ(GetPos(f, 2, 0), 3);
    ASSERT_EQ(GetPos(f, 3, 0), 0);
    // Record 3 was stored with 100 + 3; finding it here shows that it was not moved up into the
    // gap.
    EXPECT_EQ(l_long(f, "N", 1), 103);
    EXPECT_EQ(l_int(f, "M", 1), 5);
    EXPECT_EQ(DAT_GetVersion("SLOTS"), 2);
    ShutFile(f);

    // A chained file keeps its chains: the prefixes move unchanged.
    ASSERT_EQ(Open("KLIST", &f, 0), 0);
    ChainHandle* h = nullptr;
    k_OpenHeader(f, &h, 2);
    ASSERT_EQ(k_NoRecs(h), 3);
    for (long i = 1; i <= 3; ++i) {
        k_Read(h, i);
        char t[16];
        l_str(f, "TEXT", 1, t);
        EXPECT_EQ(std::string(t), "k" + std::to_string(i));
        EXPECT_EQ(l_int(f, "EXTRA", 1), 3);
    }
    k_CloseHeader(&h);
    ShutFile(f);

    // A second run finds nothing to do.
    DoConvert(nullptr);
    EXPECT_EQ(GetPathVer(1), 2);
}

// A conversion killed at any moment is finished by the next start: the
// old file stays whole until its converted copy is complete, and a switch
// cut short is completed from its note.
TEST_F(Database, KilledConversionIsFinishedByTheNextStart) {
    // The delays spread the kill over different moments, from hardly started to possibly finished.
    // The checks below must hold wherever it falls.
    for (int delay_ms : {2, 9, 23, 41, 67, 110}) {
        std::string run = "run" + std::to_string(delay_ms);
        std::filesystem::create_directories(run + "/db");
        // Every delay works in a fresh directory, so no run sees the remains of the one before.
        std::filesystem::current_path(run);
        start_on_db(level1);
        FileDes* f = nullptr;
        ASSERT_EQ(Open("PEOPLE", &f, 0), 0);
        for (long id = 1; id <= 1500; ++id) {
            PreVals(f);
            s_long(f, "ID", 1, id);
            s_str(f, "NAME", 1, "Name");
            s_int(f, "AGE", 1, static_cast<int>(id % 100));
            ASSERT_EQ(WriteKey(f), 0);
        }
        ShutFile(f);
        SetPathVer(1, 1);
        // The library is shut before the fork, so the child opens the tables itself and shares no
        // open file with the parent.
        ExitFileSys();
        write("FILE1.DES", level1);
        write("FILE2.DES", level2);
        write("PATHVER.DES", "PATH 1 2\nEND.\n");
        write("FILEVER.DES", "PEOPLE 1 1 1\nPEOPLE 2 2 1\nSLOTS 2 2 1\nEND.\n");

        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            start_on_db(level2);
            DoConvert(nullptr);
            // _exit skips the exit handlers and buffered output inherited from the test program,
            // which belong to the parent.
            _exit(0);
        }
        usleep(static_cast<useconds_t>(delay_ms) * 1000);
        kill(child, SIGKILL);
        int status;
        // Waits until the child is really gone; otherwise two processes could work on the same
        // tables.
        waitpid(child, &status, 0);

        start_on_db(level2);
        DoConvert(nullptr);
        EXPECT_EQ(GetPathVer(1), 2);
        EXPECT_EQ(DAT_GetVersion("PEOPLE"), 2);
        ASSERT_EQ(Open("PEOPLE", &f, 0), 0);
        long count = 0;
        for (int r = ReadFirst(f, 1); r == 0; r = ReadNext(f, 1)) {
            ++count;
            char newf[16];
            l_str(f, "NEWF", 1, newf);
            EXPECT_STREQ(newf, "dflt") << "killed after " << delay_ms << " ms";
            // One bad record is enough: leaving the loop avoids up to 1500 equal messages, and the
            // count below then normally fails too.
            if (strcmp(newf, "dflt") != 0) break;
        }
        // Exactly as many as were written, so a resumed conversion neither loses records nor
        // copies them twice.
        EXPECT_EQ(count, 1500) << "killed after " << delay_ms << " ms";
        ShutFile(f);
        ExitFileSys();
        // The next run directory is created relative to the parent, so without this the runs would
        // nest.
        std::filesystem::current_path("..");
    }
}

void record_step(const char* file, int from, int to);
// DoConvert takes a plain function, which can carry no state of its own, so the steps are gathered
// in a global that tests clear before each run.
std::vector<std::string> steps;
void record_step(const char* file, int from, int to) {
    steps.push_back(std::string(file) + " " + std::to_string(from) + "->" + std::to_string(to));
}

TEST_F(Database, StepsOfAnUnchangedLayoutRunOnce) {
    make_level1_data();
    std::string same = level1;
    // Replaces only the first match, the one of PEOPLE. Its fields stay as they were and the other
    // tables remain at version 1.
    same.replace(same.find("VERSION 1"), 9, "VERSION 3");
    write("FILE3.DES", same);
    write("FILE2.DES", level1);
    write("PATHVER.DES", "PATH 1 3\nEND.\n");
    write("FILEVER.DES", "PEOPLE 1 1 0\nPEOPLE 2 2 0\nPEOPLE 3 3 0\nEND.\n");
    start_on_db(same.c_str());
    steps.clear();
    DoConvert(record_step);
    // Going from 1 to 3 calls the function once per version, in ascending order, not once for the
    // whole distance.
    EXPECT_EQ(steps, (std::vector<std::string>{"PEOPLE 1->2", "PEOPLE 2->3"}));
    EXPECT_EQ(GetPathVer(1), 3);
    EXPECT_EQ(read("db/PEOPLE.ver"), "3\n");
    // The steps are not run again when the path is converted once more.
    ExitFileSys();
    // Only the path version rises, to 4. PEOPLE already stands at 3, as its .ver file records, so
    // no step is due.
    write("PATHVER.DES", "PATH 1 4\nEND.\n");
    start_on_db(same.c_str());
    steps.clear();
    DoConvert(record_step);
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(GetPathVer(1), 4);
}

TEST_F(Database, NewerStoredDataEndsTheProgram) {
    make_level1_data();
    // The stored path version 5 is above the 2 that PATHVER.DES asks for.
    write("db/PATHCONV.ver", "5\n");
    start_on_db(level2);
    // The call runs in a child process, so its exit does not end the test program. The message is
    // matched against the child's standard error.
    EXPECT_EXIT(DoConvert(nullptr), ::testing::ExitedWithCode(0),
                "path version newer than expected");
}

// alpha's six tables, one line each.
std::string alpha_tables() {
    std::string des;
    for (const char* t : {"USER", "RECEIVE", "POOL", "SEND", "CONFIG", "USRCONF"}) {
        des += std::string("BEGINFILE NAME ") + t + " VERSION 1 PATH 1 LEN 24 TYPE ISAM\n" +
               "BEGINFIELD FIELD ID TYPE LONGINT PREVAL 0 FIELD T TYPE STRING 10 PREVAL '' "
               "ENDFIELD BEGINKEY KEY 1 SEGMENT 1 IS ID ENDKEY ENDFILE\n";
    }
    return des + "END.\n";
}

TEST_F(Database, OpenDatCompactsOnRequestAndOpensAllTables) {
    write("FILE.DES", alpha_tables());
    // The file's presence is the request; it needs no content.
    write("compact_db.ctl", "");
    std::vector<std::string> lines;
    // A lambda used as a plain function pointer cannot capture, but it can reach a static, which
    // is pointed at this run's list.
    static std::vector<std::string>* sink;
    sink = &lines;
    db_writelog = [](const char* text) { sink->push_back(text); };
    ASSERT_TRUE(OpenDat());
    // Unhooked before the list goes out of scope, so no later log line is written through a dead
    // pointer.
    db_writelog = nullptr;
    // The request is used up, so the next start does not compact again.
    EXPECT_FALSE(std::filesystem::exists("compact_db.ctl"));
    EXPECT_NE(UserFd, nullptr);
    EXPECT_NE(UserconfigFd, nullptr);
    EXPECT_TRUE(std::filesystem::exists("db/USER.dat"));
    std::vector<std::string> want;
    // CONFIG is missing here: five of the six tables are compacted, with two log lines each, in
    // this order.
    for (const char* t : {"USER", "RECEIVE", "POOL", "SEND", "USRCONF"}) {
        want.push_back(std::string("compacting ") + t + " data base ...");
        want.push_back("... compacting done");
    }
    EXPECT_EQ(lines, want);
    CloseDat();
    // Closing also resets the global handle, so a closed table can be told from an open one.
    EXPECT_EQ(UserFd, nullptr);
}

} // namespace
