#include "datlib/dat_file.h"
#include "datlib/dat_kett.h"
#include "datlib/dat_sys.h"
#include "dattree.h"

#include <set>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

const char kett_des[] = R"(
BEGINFILE NAME KLIST VERSION 1 PATH 1 LEN 40 TYPE KETT
BEGINFIELD
  FIELD PREFIX TYPE STRING 17 PREVAL ''
  FIELD TEXT TYPE STRING 20 PREVAL ''
ENDFIELD
ENDFILE
END.
)";

class Chains : public DatTree {
  protected:
    void SetUp() override {
        DatTree::SetUp();
        start(kett_des);
        ASSERT_EQ(Open("KLIST", &f, 0), 0);
    }
    void put(ChainHandle* h, long i, const char* text, bool insert = false) {
        k_LeerSatz(f);
        s_str(f, "TEXT", 1, text);
        if (insert)
            k_InsBefore(h, i);
        else
            k_Write(h, i);
    }
    std::vector<std::string> texts(ChainHandle* h) {
        std::vector<std::string> out;
        for (long i = 1; i <= k_NoRecs(h); ++i) {
            k_Read(h, i);
            char t[64];
            l_str(f, "TEXT", 1, t);
            out.push_back(t);
        }
        return out;
    }
    // Read from the last element back: each step follows a back link.
    std::vector<std::string> texts_backward(ChainHandle* h) {
        std::vector<std::string> out;
        for (long i = k_NoRecs(h); i >= 1; --i) {
            k_Read(h, i);
            char t[64];
            l_str(f, "TEXT", 1, t);
            out.insert(out.begin(), t);
        }
        return out;
    }
    std::string current_text() {
        char t[64];
        l_str(f, "TEXT", 1, t);
        return t;
    }
    FileDes* f = nullptr;
};

using V = std::vector<std::string>;

TEST_F(Chains, WriteInsertDeleteInOrder) {
    ChainHandle* h = nullptr;
    k_OpenHeader(f, &h, -1);
    put(h, 1, "one"); // index 1 on an empty chain: a chain of one
    EXPECT_EQ(texts(h), V({"one"}));
    put(h, 2, "two");
    put(h, 3, "three");
    put(h, 0, "zero"); // 0 inserts before the first
    EXPECT_EQ(texts(h), V({"zero", "one", "two", "three"}));
    put(h, 3, "mid", true);
    EXPECT_EQ(texts(h), V({"zero", "one", "mid", "two", "three"}));
    put(h, 2, "ONE"); // an existing element's data is replaced
    EXPECT_EQ(texts(h), V({"zero", "ONE", "mid", "two", "three"}));
    k_Delete(h, 1);
    k_Delete(h, 4);
    EXPECT_EQ(texts(h), V({"ONE", "mid", "two"}));
    EXPECT_EQ(k_Check(h, 4), 0);
    EXPECT_EQ(k_Check(h, 3), 1);

    // The chain survives closing and reopening by its header number.
    long head = k_CloseHeader(&h);
    ShutFile(f);
    ASSERT_EQ(Open("KLIST", &f, 0), 0);
    k_OpenHeader(f, &h, head);
    EXPECT_EQ(texts(h), V({"ONE", "mid", "two"}));
    k_CloseHeader(&h);
}

// The current element after an insertion and a deletion in the middle is
// where the next read starts walking from, and the back links carry the
// walks that go towards the front.
TEST_F(Chains, MiddleInsertAndDeleteKeepCurrentAndBackLinks) {
    ChainHandle* h = nullptr;
    k_OpenHeader(f, &h, -1);
    for (const char* t : {"a", "b", "c", "d", "e", "f"})
        put(h, k_NoRecs(h) + 1, t);
    put(h, 3, "X", true);
    EXPECT_EQ(h->cur_index, 3);
    EXPECT_EQ(h->cur_rec, kett_own(f->buffer));
    k_Read(h, 4); // one step on from the new element
    EXPECT_EQ(current_text(), "c");
    k_Read(h, 2); // two steps back from there
    EXPECT_EQ(current_text(), "b");
    EXPECT_EQ(texts_backward(h), V({"a", "b", "X", "c", "d", "e", "f"}));

    k_Read(h, 1);
    k_Delete(h, 3);
    EXPECT_EQ(h->cur_index, 3);
    k_Read(h, 3);
    EXPECT_EQ(current_text(), "c");
    k_Read(h, 2);
    EXPECT_EQ(current_text(), "b");
    EXPECT_EQ(texts_backward(h), V({"a", "b", "c", "d", "e", "f"}));
    k_Delete(h, 5);
    EXPECT_EQ(texts_backward(h), V({"a", "b", "c", "d", "f"}));
    EXPECT_EQ(texts(h), V({"a", "b", "c", "d", "f"}));
    k_CloseHeader(&h);
}

TEST_F(Chains, DeleteSecondOfThreeAndReuse) {
    ChainHandle* h = nullptr;
    k_OpenHeader(f, &h, -1);
    for (const char* t : {"a", "b", "c"})
        put(h, k_NoRecs(h) + 1, t);
    k_Read(h, 2);
    long freed = kett_own(f->buffer);
    k_Delete(h, 2);
    k_Read(h, 2);
    char t[64];
    l_str(f, "TEXT", 1, t);
    EXPECT_STREQ(t, "c");
    // The freed record is the next one handed out, also to another chain.
    ChainHandle* other = nullptr;
    k_OpenHeader(f, &other, -1);
    EXPECT_EQ(k_Header(other), freed);
    long slots = NoRecs(f);
    put(other, 1, "x");
    put(h, 3, "d");
    EXPECT_EQ(NoRecs(f), slots + 2);
    EXPECT_EQ(texts(h), V({"a", "c", "d"}));
    k_CloseHeader(&other);
    k_CloseHeader(&h);
}

TEST_F(Chains, EmptyCopyAndFreeWholeChains) {
    ChainHandle *h = nullptr, *copy = nullptr;
    k_OpenHeader(f, &h, -1);
    for (const char* t : {"a", "b", "c"})
        put(h, k_NoRecs(h) + 1, t);
    k_OpenHeader(f, &copy, -1);
    put(copy, 1, "old");
    k_LeerSatz(f);
    s_str(f, "TEXT", 1, "kept");
    k_Copy(h, copy);
    char t[64];
    l_str(f, "TEXT", 1, t);
    EXPECT_STREQ(t, "kept"); // the record buffer is left as it was
    EXPECT_EQ(texts(copy), V({"a", "b", "c"}));

    long slots = NoRecs(f);
    long header = k_Header(h);
    EXPECT_EQ(k_DelKettClose(&h), -1);
    // Three elements and the header joined the free list: four new records
    // need no new slot, and the header is handed out first.
    ChainHandle* again = nullptr;
    k_OpenHeader(f, &again, -1);
    EXPECT_EQ(k_Header(again), header);
    for (const char* t2 : {"p", "q", "r"})
        put(again, k_NoRecs(again) + 1, t2);
    EXPECT_EQ(NoRecs(f), slots);
    k_DelAll(again);
    EXPECT_EQ(k_NoRecs(again), 0);
    k_CloseHeader(&again);
    k_CloseHeader(&copy);
}

// Two programs making chains in one file at once never get one record.
TEST_F(Chains, ConcurrentAllocationsHandOutDistinctRecords) {
    ShutFile(f);
    ExitFileSys();
    setenv("IS_MULTIUSER", "TRUE", 1);
    pid_t kids[2];
    for (int k = 0; k < 2; ++k) {
        kids[k] = fork();
        ASSERT_GE(kids[k], 0);
        if (kids[k] != 0) continue;
        StartProg2("./", "TEST    ", 0, 0, 0, 0);
        if (Open("KLIST", &f, 0) != 0) _exit(3);
        FILE* out = fopen(k == 0 ? "heads0" : "heads1", "w");
        for (int i = 0; i < 150; ++i) {
            ChainHandle* h = nullptr;
            k_OpenHeader(f, &h, -1);
            put(h, 1, "e");
            k_Read(h, 1);
            fprintf(out, "%ld %ld\n", k_CloseHeader(&h), kett_own(f->buffer));
        }
        fclose(out);
        _exit(0);
    }
    for (pid_t kid : kids) {
        int status = 0;
        waitpid(kid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    unsetenv("IS_MULTIUSER");
    std::set<long> records;
    for (const char* name : {"heads0", "heads1"}) {
        FILE* in = fopen(name, "r");
        ASSERT_NE(in, nullptr);
        long a, b;
        while (fscanf(in, "%ld %ld", &a, &b) == 2) {
            records.insert(a);
            records.insert(b);
        }
        fclose(in);
    }
    EXPECT_EQ(records.size(), 600u);
}

TEST_F(Chains, MisuseIsFatal) {
    ChainHandle* h = nullptr;
    k_OpenHeader(f, &h, -1);
    put(h, 1, "a");
    long head = k_Header(h);
    k_Read(h, 1);
    long element = kett_own(f->buffer);
    EXPECT_DEATH(k_Read(h, 2), "invalid position in chain");
    EXPECT_DEATH(k_Write(h, 3), "invalid position in chain");
    ChainHandle* bad = nullptr;
    EXPECT_DEATH(k_OpenHeader(f, &bad, element), "none or invalid header");
    EXPECT_DEATH(k_OpenHeader(f, &bad, 1), "none or invalid header");
    // A chain whose link leads to a record that is not an element.
    k_OpenHeader(f, &bad, head);
    put(bad, 2, "b");
    k_Read(bad, 1);
    BStoreLong(head, f->buffer, 4, 1);
    PutPos(f, element, 0);
    ChainHandle* broken = nullptr;
    k_OpenHeader(f, &broken, head);
    EXPECT_EQ(k_Check(broken, 2), 0);
    EXPECT_DEATH(k_Read(broken, 2), "internal chain garbage");
    k_CloseHeader(&broken);
    k_CloseHeader(&bad);
    k_CloseHeader(&h);
}

} // namespace
