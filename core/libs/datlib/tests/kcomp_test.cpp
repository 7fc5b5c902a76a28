#include "datlib/dat_file.h"
#include "datlib/dat_kcomp.h"
#include "datlib/dat_kett.h"
#include "dattree.h"

#include <string>
#include <vector>

namespace {

// OWNER refers to chains of LISTS; an element of LISTS refers to a chain of
// SUBS.  The work files lie on path 0 until the compaction moves them.
const char des[] = R"(
BEGINFILE NAME OWNER VERSION 1 PATH 1 LEN 24 TYPE ISAM
BEGINFIELD
  FIELD ID TYPE STRING 8 PREVAL ''
  FIELD LIST TYPE KETTHEAD LISTS PREVAL -1
ENDFIELD
BEGINKEY KEY 1 SEGMENT 1 IS ID ENDKEY
ENDFILE
BEGINFILE NAME REFS VERSION 1 PATH 1 LEN 8 TYPE RANDOM
BEGINFIELD
  FIELD SNR TYPE LONGINT PREVAL 0
  FIELD LIST TYPE KETTHEAD LISTS PREVAL -1
ENDFIELD
ENDFILE
BEGINFILE NAME LISTS VERSION 1 PATH 1 LEN 40 TYPE KETT
BEGINFIELD
  FIELD PREFIX TYPE STRING 17 PREVAL ''
  FIELD TEXT TYPE STRING 10 PREVAL ''
  FIELD SUB TYPE KETTHEAD SUBS PREVAL -1
ENDFIELD
ENDFILE
BEGINFILE NAME SUBS VERSION 1 PATH 1 LEN 30 TYPE KETT
BEGINFIELD
  FIELD PREFIX TYPE STRING 17 PREVAL ''
  FIELD TEXT TYPE STRING 10 PREVAL ''
ENDFIELD
ENDFILE
BEGINFILE NAME PATCH1 VERSION 1 PATH 0 LEN 24 TYPE ISAM
BEGINFIELD
  FIELD KFILE TYPE STRING 8 PREVAL ''
  FIELD OLD TYPE LONGINT PREVAL 0
  FIELD NEW TYPE LONGINT PREVAL 0
  FIELD VISIT TYPE INT PREVAL 1
ENDFIELD
BEGINKEY
  KEY 1 SEGMENT 1 IS KFILE KEY 1 SEGMENT 2 IS OLD
  KEY 2 SEGMENT 1 IS VISIT KEY 2 SEGMENT 2 IS KFILE KEY 2 SEGMENT 3 IS OLD
ENDKEY
ENDFILE
BEGINFILE NAME PATCH2 VERSION 1 PATH 0 LEN 180 TYPE ISAM
BEGINFIELD
  FIELD UNIQ TYPE LONGINT PREVAL 0
  FIELD KFILE TYPE STRING 8 PREVAL ''
  FIELD RFILE TYPE STRING 8 PREVAL ''
  FIELD RFIELD TYPE STRING 8 PREVAL ''
  FIELD RIDX TYPE INT PREVAL 0
  FIELD RKEY TYPE STRING 128 PREVAL ''
  FIELD RPOS TYPE LONGINT PREVAL 0
  FIELD RHDR TYPE LONGINT PREVAL 0
ENDFIELD
BEGINKEY KEY 1 SEGMENT 1 IS UNIQ ENDKEY
ENDFILE
END.
)";

class ChainCompaction : public DatTree {
  protected:
    void SetUp() override {
        DatTree::SetUp();
        start(des);
        ASSERT_EQ(Open("OWNER", &owner, 0), 0);
        ASSERT_EQ(Open("LISTS", &lists, 0), 0);
        ASSERT_EQ(Open("SUBS", &subs, 0), 0);
        ASSERT_EQ(Open("REFS", &refs, 0), 0);
    }
    void set_ref(long n, long list) {
        GetPos(refs, n, 0);
        s_long(refs, "LIST", 1, list);
        PutPos(refs, n, 0);
    }
    long ref_of(long n) {
        EXPECT_EQ(GetPos(refs, n, 0), 0);
        return l_long(refs, "LIST", 1);
    }
    long chain(FileDes* f, std::vector<std::string> texts, long sub = -1) {
        ChainHandle* h = nullptr;
        k_OpenHeader(f, &h, -1);
        for (const std::string& t : texts) {
            k_LeerSatz(f);
            s_str(f, "TEXT", 1, t.c_str());
            if (f == lists) s_long(f, "SUB", 1, sub);
            k_Write(h, k_NoRecs(h) + 1);
            sub = -1;
        }
        return k_CloseHeader(&h);
    }
    void set_owner(const char* id, long list) {
        PreVals(owner);
        s_str(owner, "ID", 1, id);
        s_long(owner, "LIST", 1, list);
        ASSERT_EQ(WriteKey(owner), 0);
    }
    long list_of(const char* id) {
        PreVals(owner);
        s_str(owner, "ID", 1, id);
        EXPECT_EQ(ReadKey(owner, 1, 0), 0);
        return l_long(owner, "LIST", 1);
    }
    std::vector<std::string> texts(FileDes* f, long head) {
        ChainHandle* h = nullptr;
        k_OpenHeader(f, &h, head);
        std::vector<std::string> out;
        for (long i = 1; i <= k_NoRecs(h); ++i) {
            k_Read(h, i);
            char t[32];
            l_str(f, "TEXT", 1, t);
            out.push_back(t);
        }
        k_CloseHeader(&h);
        return out;
    }
    void reopen() {
        ShutFile(owner);
        ShutFile(lists);
        ShutFile(subs);
        ShutFile(refs);
        ASSERT_EQ(Open("REFS", &refs, 0), 0);
        ASSERT_EQ(Open("OWNER", &owner, 0), 0);
        ASSERT_EQ(Open("LISTS", &lists, 0), 0);
        ASSERT_EQ(Open("SUBS", &subs, 0), 0);
    }
    FileDes *owner = nullptr, *lists = nullptr, *subs = nullptr, *refs = nullptr;
};

using V = std::vector<std::string>;

TEST_F(ChainCompaction, SharedChainCopiedOnceBadReferencesCleared) {
    long orphan = chain(lists, {"o1", "o2", "o3", "o4"});
    long inner = chain(subs, {"s1", "s2"});
    chain(subs, {"unused"});
    long shared = chain(lists, {"a", "b", "c"}, inner);
    ChainHandle* h = nullptr;
    k_OpenHeader(lists, &h, shared);
    k_Read(h, 2);
    long element = kett_own(lists->buffer);
    k_CloseHeader(&h);
    set_owner("X", shared);
    set_owner("Y", shared);
    set_owner("Z", element); // an element, not a header
    set_owner("W", -1);
    (void)orphan;
    // A random-access table refers to the shared chain too, and to the
    // header of a chain that was freed since.
    long gone = chain(lists, {"g"});
    ChainHandle* g = nullptr;
    k_OpenHeader(lists, &g, gone);
    k_DelKettClose(&g);
    set_ref(2, shared);
    set_ref(3, gone);
    ShutFile(refs);
    // A copy left by an interrupted run must not be appended to.
    write("_ISTS", std::string(400, 'x'));
    ShutFile(owner);
    ShutFile(lists);
    ShutFile(subs);

    EXPECT_EQ(CompactKettFilesOnPath(1), 2);
    reopen();
    long x = list_of("X");
    EXPECT_EQ(list_of("Y"), x);
    EXPECT_EQ(ref_of(2), x);
    EXPECT_EQ(ref_of(3), -1);
    EXPECT_EQ(list_of("Z"), -1);
    EXPECT_EQ(list_of("W"), -1);
    EXPECT_EQ(texts(lists, x), V({"a", "b", "c"}));
    // File header, one chain header and three elements; the orphan is gone.
    EXPECT_EQ(NoRecs(lists), 5);
    // The chain reached only through an element survives; the other not.
    k_OpenHeader(lists, &h, x);
    k_Read(h, 1);
    long sub = l_long(lists, "SUB", 1);
    k_CloseHeader(&h);
    EXPECT_EQ(texts(subs, sub), V({"s1", "s2"}));
    EXPECT_EQ(NoRecs(subs), 4);
    EXPECT_FALSE(exists("_ISTS") || exists("_UBS") || exists("PATCH1.dat") || exists("PATCH2.dat"));
}

int stop_at = 0;
int steps_seen = 0;
void stop_here(const char*) {
    if (++steps_seen == stop_at) _exit(9);
}

// A compaction killed after each of its steps (the journal, each rename,
// each rewritten reference): the next start finishes it, every reference
// points at its own chain and no reference is rewritten twice.
TEST_F(ChainCompaction, KilledBetweenItsStepsIsFinishedAtTheNextStart) {
    const std::vector<V> lists_of = {{"a1", "a2"}, {"b1"}, {"c1", "c2", "c3"}};
    std::vector<long> heads;
    long dropped = chain(lists, {"gone1", "gone2"});
    (void)dropped;
    for (const V& t : lists_of)
        heads.push_back(chain(lists, t));
    set_owner("A", heads[0]);
    set_owner("B", heads[1]);
    set_owner("C", heads[2]);
    set_ref(1, heads[2]);
    ShutFile(owner);
    ShutFile(lists);
    ShutFile(subs);
    ShutFile(refs);
    std::string clean = dir_ + ".clean";
    ASSERT_EQ(system(("mkdir " + clean + " && cp -a " + dir_ + "/. " + clean + "/").c_str()), 0);
    bool completed = false;
    for (stop_at = 1; !completed && stop_at < 20; ++stop_at) {
        ASSERT_EQ(system(("cd " + dir_ + " && find . -maxdepth 1 -type f -delete && cp -a " + clean +
                          "/. .")
                             .c_str()),
                  0);
        pid_t pid = fork();
        if (pid == 0) {
            steps_seen = 0;
            kett_compaction_step = stop_here;
            CompactKettFilesOnPath(1);
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        completed = WEXITSTATUS(status) == 0;
        // The next start.
        EXPECT_EQ(RecoverKettCompaction(1), completed ? 0 : 1) << "stopped at " << stop_at;
        reopen();
        EXPECT_EQ(texts(lists, list_of("A")), lists_of[0]) << "stopped at " << stop_at;
        EXPECT_EQ(texts(lists, list_of("B")), lists_of[1]) << "stopped at " << stop_at;
        EXPECT_EQ(texts(lists, list_of("C")), lists_of[2]) << "stopped at " << stop_at;
        EXPECT_EQ(ref_of(1), list_of("C")) << "stopped at " << stop_at;
        EXPECT_EQ(NoRecs(lists), 1 + 3 + 6) << "stopped at " << stop_at;
        EXPECT_FALSE(exists("KCOMP.JNL") || exists("PATCH1.dat") || exists("_ISTS"));
        ShutFile(owner);
        ShutFile(lists);
        ShutFile(subs);
        ShutFile(refs);
    }
    EXPECT_TRUE(completed);
    EXPECT_GT(stop_at, 5) << "the steps were not all reached";
    reopen();
    std::filesystem::remove_all(clean);
}

TEST_F(ChainCompaction, PathWithoutChainedFilesIsLeftAlone) {
    set_owner("X", -1);
    EXPECT_EQ(CompactKettFilesOnPath(0), 0);
    EXPECT_EQ(list_of("X"), -1);
}

} // namespace
