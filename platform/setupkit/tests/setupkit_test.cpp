#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "setupkit/setupkit.h"

namespace {

std::string temp_dir() {
    char t[] = "/tmp/setupkit-XXXXXX";
    return mkdtemp(t);
}
std::string slurp(const std::string& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(SetupTexts, LinesKeysAndValues) {
    std::string d = temp_dir(), f = d + "/t.lng";
    std::ofstream(f) << "quoted: \"abc\"   \n"
                        "plain: abc   \n"
                        "break: one\\ntwo\n"
                        "; comment: no\n"
                        "   \n"
                        "spaced : yes\n"
                        "twice: first\n"
                        "twice: second\n"
                        "joined: a\\\nb\n"
                        "tab: x\\ty\n";
    ASSERT_EQ(setupkit::INSTReadAplDef(f.c_str()), 0);
    EXPECT_STREQ(setupkit::INSTGetAplStr("quoted"), "abc");
    EXPECT_STREQ(setupkit::INSTGetAplStr("plain"), "abc   ");
    EXPECT_STREQ(setupkit::INSTGetAplStr("break"), "one\r\ntwo");
    EXPECT_STREQ(setupkit::INSTGetAplStr("; comment"), "; comment");
    EXPECT_STREQ(setupkit::INSTGetAplStr("spaced "), "yes");
    EXPECT_STREQ(setupkit::INSTGetAplStr("twice"), "second");
    EXPECT_STREQ(setupkit::INSTGetAplStr("joined"), "ab");
    EXPECT_STREQ(setupkit::INSTGetAplStr("tab"), "x\ty");
    EXPECT_STREQ(setupkit::INSTGetAplStr("unknown"), "unknown");
    EXPECT_STREQ(setupkit::INSTGetAplStr("unknown", "fb"), "fb");
    EXPECT_EQ(setupkit::INSTReadAplDef((d + "/missing.lng").c_str()), -1);
    EXPECT_STREQ(setupkit::INSTGetAplStr("plain"), "plain");
}

TEST(SetupRoots, Refusals) {
    struct Case {
        std::string root;
        bool ok;
    } cases[] = {
        {"/srv/fax root 'a' $b&", true},
        {"/x/\"q\"\\|<>*()!", true},
        {"relative", false},
        {"/a;b", false},
        {"/a:b", false},
        {"/a%b", false},
        {"/a?b", false},
        {std::string("/a\tb"), false},
        {"/" + std::string(300, 'x'), false},
    };
    for (auto& c : cases)
        EXPECT_EQ(setupkit::RootProblem(c.root, 200).empty(), c.ok) << c.root;
    EXPECT_TRUE(setupkit::IsSystemDirectory("/"));
    EXPECT_TRUE(setupkit::IsSystemDirectory("/usr/"));
    EXPECT_TRUE(setupkit::IsSystemDirectory("/usr/lib"));
    EXPECT_TRUE(setupkit::IsSystemDirectory("/tmp/.."));
    EXPECT_FALSE(setupkit::IsSystemDirectory("/srv/fax"));
}

TEST(SetupRoots, EscapeAsSystemdDoes) {
    for (std::string p : {"/srv/fax root 'a' $b&", "/tmp/x.y/-z_:w", "/tmp/.hidden/ä", "/"}) {
        std::string out;
        ASSERT_EQ(setupkit::RunCapture({"/usr/bin/systemd-escape", "--path", p}, &out), 0);
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        EXPECT_EQ(setupkit::EscapePath(p), out) << p;
    }
}

TEST(SetupAnswers, UnknownMissingRepeated) {
    std::string d = temp_dir(), f = d + "/a";
    std::string err;
    std::map<std::string, std::string> v;
    struct Case {
        std::string text, error;
    } cases[] = {
        {"a = 1\nb = 2\n", ""},
        {"a = 1\nc = 3\nb=2\n", ":2: unknown key \"c\""},
        {"a = 1\n# x\na = 2\nb=1\n", ":3: key \"a\" given twice"},
        {"a = 1\n", "key \"b\" missing"},
        {"a\n", ":1: not a line"},
    };
    for (auto& c : cases) {
        std::ofstream(f) << c.text;
        bool ok = setupkit::ReadAnswers(f, {"a", "b"}, {"a", "b"}, &v, &err);
        EXPECT_EQ(ok, c.error.empty()) << c.text;
        if (!c.error.empty()) {
            EXPECT_NE(err.find(c.error), std::string::npos) << err;
        }
    }
    std::ofstream(f) << "secret\n";
    chmod(f.c_str(), 0644);
    std::string s;
    EXPECT_FALSE(setupkit::ReadSecretFile(f, &s, &err));
    chmod(f.c_str(), 0600);
    EXPECT_TRUE(setupkit::ReadSecretFile(f, &s, &err));
    EXPECT_EQ(s, "secret");
}

TEST(SetupCopy, WholeOrNothingAndUndo) {
    std::string m = temp_dir(), r = temp_dir();
    mkdir((m + "/bin").c_str(), 0755);
    std::ofstream(m + "/bin/a") << "new a";
    std::ofstream(m + "/bin/b") << "new b";
    std::string inf = m + "/setup.inf";
    std::ofstream(inf) << "[quorix]\ndir\tdata/x\nfile\tbin/a\tbin/a\t755\n"
                          "file\tbin/b\tbin/b\t644\nlink\tbin/c\ta\nfile\tkeep\tbin/a\t644\tkeep\n";
    std::vector<setupkit::CopyItem> items;
    std::string err;
    ASSERT_TRUE(setupkit::ReadInf(inf, "quorix", &items, &err)) << err;
    ASSERT_EQ(items.size(), 5u);
    mkdir((r + "/bin").c_str(), 0755);
    std::ofstream(r + "/bin/a") << "old a";
    std::ofstream(r + "/keep") << "data";
    // A source that cannot be read: nothing of the new files lands.
    unlink((m + "/bin/b").c_str());
    setupkit::Uninstall u;
    EXPECT_FALSE(setupkit::CopyFiles(items, m, r, &u, &err));
    EXPECT_NE(err.find("bin/b"), std::string::npos) << err;
    EXPECT_EQ(slurp(r + "/bin/a"), "old a");
    EXPECT_TRUE(u.files.empty());
    std::ofstream(m + "/bin/b") << "new b";
    ASSERT_TRUE(setupkit::CopyFiles(items, m, r, &u, &err)) << err;
    EXPECT_EQ(slurp(r + "/bin/a"), "new a");
    EXPECT_EQ(slurp(r + "/bin/c"), "new a");
    EXPECT_EQ(slurp(r + "/keep"), "data");
    ASSERT_TRUE(u.Save(r + "/u.dat"));
    setupkit::Uninstall back;
    ASSERT_TRUE(back.Load(r + "/u.dat"));
    EXPECT_EQ(back.files, u.files);
    EXPECT_EQ(back.dirs, (std::vector<std::string>{"data", "data/x"}));
    std::vector<std::string> left;
    setupkit::UndoCopy(back, r, &left);
    EXPECT_TRUE(left.empty());
    EXPECT_NE(access((r + "/data").c_str(), F_OK), 0);
    EXPECT_NE(access((r + "/bin/a").c_str(), F_OK), 0);
}

TEST(SetupTools, ArgumentsArriveAsTheyStand) {
    std::string d = temp_dir(), in = d + "/in put";
    std::ofstream(in) << "from stdin\n";
    std::string out;
    EXPECT_EQ(setupkit::RunCapture({"/bin/echo", "a b", "$HOME", "; rm -rf /"}, &out), 0);
    EXPECT_EQ(out, "a b $HOME ; rm -rf /\n");
    EXPECT_EQ(setupkit::RunTool({"/bin/sh", "-c", "read x; [ \"$x\" = 'from stdin' ]"}, in), 0);
    EXPECT_EQ(setupkit::RunTool({"/bin/sh", "-c", "exit 34"}), 34);
    EXPECT_EQ(setupkit::RunTool({"/nonexistent/tool"}), -1);
}

} // namespace
