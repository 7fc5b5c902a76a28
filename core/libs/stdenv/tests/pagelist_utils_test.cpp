// The page list, key-range bounds, network type names, event datagrams and
// the balanced tree.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dir_listing.h"
#include "os/os.h"
#include "stdenv/avltree.h"
#include "stdenv/keyrange.h"
#include "stdenv/nettype.h"
#include "stdenv/pagelist.h"
#include "stdenv/statefile.h"
#include "stdenv/udpevent.h"

namespace {

std::string temp_dir() {
    char tmpl[] = "/tmp/qxinf.XXXXXX";
    return mkdtemp(tmpl) != nullptr ? tmpl : "";
}

std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_bytes(const std::string& path, size_t n) {
    std::ofstream(path, std::ios::binary) << std::string(n, '\x01');
}

} // namespace

TEST(PageList, WordsAreBigEndianAndReadBack) {
    std::string dir = temp_dir();
    std::string path = dir + "/1f.inf";
    const uint32_t words[] = {0x80000001u, 0x00000002u, 0x12345678u};
    int ok = 0;
    write_inf(path.c_str(), words, 3, &ok);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(read_bytes(path), std::string("\x80\0\0\x01\0\0\0\x02\x12\x34\x56\x78", 12));
    uint32_t back[INF_MAX_PAGES];
    int count = -1;
    read_inf(path.c_str(), back, &count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(back[0], 0x80000001u) << "the highest bit survives";
    EXPECT_EQ(back[2], 0x12345678u);

    // Lengths: not a multiple of four reads as no pages; more than 1000
    // pages yields the first 1000.
    struct Case {
        size_t bytes;
        int pages;
    };
    for (Case c : {Case{6, 0}, Case{8, 2}, Case{0, 0}, Case{4004, 1000}, Case{4000, 1000},
                   Case{4002, 0}, Case{20000, 1000}, Case{20001, 0}}) {
        write_bytes(path, c.bytes);
        read_inf(path.c_str(), back, &count);
        EXPECT_EQ(count, c.pages) << c.bytes;
    }
    read_inf((dir + "/missing.inf").c_str(), back, &count);
    EXPECT_EQ(count, 0);

    // The count is a 16-bit number.
    write_inf(path.c_str(), words, 0x10002, &ok);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(read_bytes(path).size(), 8u);
    write_inf(path.c_str(), words, -1, &ok);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(read_bytes(path).size(), 8u);
    OSRemoveTree(dir.c_str());
}

// Both writers, the synced one and the one whose caller syncs later, leave
// the old list whole on every failure and no temporary file behind.
TEST(PageList, FailedWriteLeavesTheOldList) {
    using Writer = void (*)(const char*, const uint32_t*, int, int*);
    for (Writer write : {Writer{write_inf}, Writer{write_inf_unsynced}}) {
        SCOPED_TRACE(write == write_inf ? "write_inf" : "write_inf_unsynced");
        std::string dir = temp_dir();
        std::string path = dir + "/2a.inf";
        const uint32_t old_words[] = {1, 2};
        int ok = 0;
        write(path.c_str(), old_words, 2, &ok);
        ASSERT_EQ(ok, 1);
        std::string before = read_bytes(path);
        EXPECT_EQ(before, std::string("\0\0\0\x01\0\0\0\x02", 8));
        EXPECT_EQ(sync_state_file(path.c_str()), 1);
        EXPECT_EQ(sync_state_file((dir + "/missing.inf").c_str()), 0);

        // A directory that does not exist.
        const uint32_t new_words[] = {7, 8, 9};
        write((dir + "/no/such/dir.inf").c_str(), new_words, 3, &ok);
        EXPECT_EQ(ok, 0);

        // A list that cannot be replaced (a directory in its place) reports
        // failure and the old list stays whole.
        std::string blocked = dir + "/3b.inf";
        ASSERT_EQ(mkdir(blocked.c_str(), 0755), 0);
        write(blocked.c_str(), new_words, 3, &ok);
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(read_bytes(path), before);

        // Out of space half-way: a file size limit of 6 bytes lets the first
        // word and a half be written, then the write fails.
        pid_t pid = fork();
        if (pid == 0) {
            signal(SIGXFSZ, SIG_IGN);
            rlimit lim{6, 6};
            setrlimit(RLIMIT_FSIZE, &lim);
            int child_ok = -1;
            write(path.c_str(), new_words, 3, &child_ok);
            _exit(child_ok == 0 ? 0 : 1);
        }
        int status = -1;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a short write is a failure";
        EXPECT_EQ(read_bytes(path), before);
        EXPECT_EQ(listing(dir), "2a.inf\n3b.inf\n") << "no temporary left";
        OSRemoveTree(dir.c_str());
    }
}

TEST(KeyRange, IncDecMaxAndShrink) {
    char buf[16];
    std::strcpy(buf, "ab");
    EXPECT_STREQ(incstr(buf, 4), "ab !");
    std::strcpy(buf, "ab\xff\xff");
    EXPECT_STREQ(incstr(buf, 4), "ac");
    std::strcpy(buf, "ab c");
    EXPECT_STREQ(incstr(buf, 4), "ab d");
    std::strcpy(buf, "abc ");
    EXPECT_STREQ(incstr(buf, 4), "abc!");
    std::strcpy(buf, "abcdef");
    EXPECT_STREQ(incstr(buf, 4), "abce") << "cut to the length first";
    maxstr(buf, 4);
    EXPECT_EQ(std::string(buf), std::string(4, '\xff'));
    EXPECT_EQ(incstr(buf, 4), nullptr);

    std::strcpy(buf, "ab");
    EXPECT_EQ(std::string(decstr(buf, 4)), "aa\xff\xff");
    std::strcpy(buf, "ab  ");
    EXPECT_EQ(std::string(decstr(buf, 4)), "aa\xff\xff") << "trailing blanks dropped";
    std::strcpy(buf, "abc!");
    EXPECT_STREQ(decstr(buf, 4), "abc");
    std::strcpy(buf, "ab !");
    EXPECT_STREQ(decstr(buf, 4), "ab") << "blanks before the dropped character go too";
    std::strcpy(buf, "a!");
    EXPECT_EQ(std::string(decstr(buf, 4)), "a \xff\xff");
    std::strcpy(buf, "   ");
    EXPECT_EQ(decstr(buf, 4), nullptr);
    std::strcpy(buf, "");
    EXPECT_EQ(decstr(buf, 4), nullptr);

    std::string key = "abc" + std::string(40, '\xff');
    EXPECT_EQ(std::string(shrinkstr(key.c_str(), 30)), "abc" + std::string(27, '\xff'));
    EXPECT_EQ(std::string(shrinkstr(key.c_str(), 2)), "abc\xff");
    std::string padded = "abc" + std::string(40, ' ') + "!";
    EXPECT_EQ(std::string(shrinkstr(padded.c_str(), 2)), "abc !");
    EXPECT_EQ(std::string(shrinkstr(padded.c_str(), 30)), "abc" + std::string(26, ' ') + "!");
    std::string plain(40, 'x');
    EXPECT_EQ(shrinkstr(plain.c_str(), 30), plain.c_str());
    EXPECT_EQ(shrinkstr("ab\xff\xff", 30), std::string("ab\xff\xff")) << "short keys stay";
}

TEST(NetTypes, Names) {
    EXPECT_EQ(utNtGetNtFromDesc("TELEX"), 2);
    EXPECT_EQ(utNtGetNtFromDesc("QXUSER"), 3);
    EXPECT_EQ(utNtGetNtFromDesc("PAGER"), 6);
    EXPECT_EQ(utNtGetNtFromDesc("SMS"), 0);
    EXPECT_EQ(utNtGetNtFromDesc("fax"), 0);
    EXPECT_STREQ(utNtDesc(4), "ntVoice");
    EXPECT_STREQ(utNtDesc(-1), "ntRunTimeErrorMinLimit");
    EXPECT_STREQ(utNtDesc(7), "ntRunTimeErrorMaxLimit");
    EXPECT_STREQ(utNtGetNtStr(0), "UNDEF");
    EXPECT_STREQ(utNtGetNtStr(3), "FAXUSER");
    EXPECT_STREQ(utNtGetNtStr(7), "UNDEF");
}

TEST(UdpEvent, OneDatagramPerEvent) {
    ASSERT_EQ(MakeSocket(), 1);
    uint32_t addr = EventAddress;
    uint16_t port = EventPort;
    ASSERT_NE(port, 0);
    EXPECT_EQ(MakeSocket(), 1);
    EXPECT_EQ(EventPort, port) << "made once";

    a_event none{};
    EXPECT_EQ(QuorixGetEvent(nullptr, &none), 0) << "nothing waiting";

    a_event ev{};
    ev.kind = 1;
    ev.a_event_u.topf_change.topf = 2;
    ev.a_event_u.topf_change.faxid = 0x1234;
    ev.a_event_u.topf_change.change = 5;
    ASSERT_EQ(QuorixSendEvent(addr, port, &ev), 1);
    a_event logout{};
    logout.kind = 4;
    logout.a_event_u.logout_msg.minutes = 10;
    ASSERT_EQ(SendUDPEvent(addr, port, &logout), 1);

    a_event got{};
    bool received = false;
    for (int i = 0; i < 200 && !received; ++i) {
        received = QuorixGetEvent(nullptr, &got) == 1;
        if (!received) usleep(5000);
    }
    ASSERT_TRUE(received);
    EXPECT_EQ(got.kind, 1);
    EXPECT_EQ(got.a_event_u.topf_change.faxid, 0x1234);
    EXPECT_EQ(got.a_event_u.topf_change.change, 5);
    received = false;
    for (int i = 0; i < 200 && !received; ++i) {
        received = GetUDPEvent(nullptr, &got) == 1;
        if (!received) usleep(5000);
    }
    ASSERT_TRUE(received);
    EXPECT_EQ(got.kind, 4);
    EXPECT_EQ(got.a_event_u.logout_msg.minutes, 10);

    // A datagram that is not an event: refused, and nothing else happens.
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(addr);
    to.sin_port = htons(port);
    const char junk[] = "\0\0\0\x63garbage";
    sendto(s, junk, sizeof(junk) - 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    close(s);
    usleep(50000);
    testing::internal::CaptureStdout();
    EXPECT_EQ(QuorixGetEvent(nullptr, &got), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "decode failed!\n");
}

namespace {

int compare_ints(const void* key, const void* item, void* context) {
    int a = *static_cast<const int*>(key);
    int b = *static_cast<const int*>(item);
    int sign = context != nullptr ? *static_cast<int*>(context) : 1;
    return sign * (a < b ? -1 : (a > b ? 1 : 0));
}

void collect(void* item, void* argument) {
    static_cast<std::vector<int>*>(argument)->push_back(*static_cast<int*>(item));
}

// Height of a subtree, checking the balance marks on the way.
int checked_height(const AvlNode* n, bool* ok) {
    if (n == nullptr) return 0;
    int l = checked_height(n->left, ok);
    int r = checked_height(n->right, ok);
    if (r - l != n->balance || n->balance < -1 || n->balance > 1) *ok = false;
    return 1 + (l > r ? l : r);
}

} // namespace

TEST(AvlTree, InsertFindWalkAndBalance) {
    for (int descending : {0, 1}) {
        int minus = -1;
        AvlTree* tree = AvlTreeCreate(compare_ints, descending ? &minus : nullptr);
        std::vector<int> values(1000);
        // Sorted input, the worst case for an unbalanced tree, then shuffled.
        for (int i = 0; i < 500; ++i)
            values[i] = i;
        for (int i = 500; i < 1000; ++i)
            values[i] = 500 + (i * 7919) % 500;
        for (int& v : values)
            EXPECT_EQ(AvlTreeInsert(tree, &v), &v);
        int again = 250;
        EXPECT_EQ(AvlTreeInsert(tree, &again), &values[250]) << "equal item: the stored one";
        bool ok = true;
        int height = checked_height(tree->root, &ok);
        EXPECT_TRUE(ok);
        EXPECT_LE(height, 14); // 1.44 log2(1000)
        int key = 777;
        ASSERT_NE(AvlTreeFind(tree, &key), nullptr);
        EXPECT_EQ(*static_cast<int*>(AvlTreeFind(tree, &key)), 777);
        key = 1000;
        EXPECT_EQ(AvlTreeFind(tree, &key), nullptr);
        std::vector<int> walked;
        AvlTreeWalkInOrder(tree, collect, &walked);
        ASSERT_EQ(walked.size(), 1000u);
        for (int i = 0; i < 1000; ++i)
            EXPECT_EQ(walked[i], descending ? 999 - i : i);
    }
}
