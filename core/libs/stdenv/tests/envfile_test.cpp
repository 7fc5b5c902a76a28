// The environment file: reading, "?" standing for FAXROOT, the list form,
// where a program finds its file, PATH, and the launchers' process start.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "os/os.h"
#include "stdenv/envfile.h"

namespace {

std::string temp_dir() {
    char tmpl[] = "/tmp/qxenv.XXXXXX";
    return mkdtemp(tmpl) != nullptr ? tmpl : "";
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> entries(char** list) {
    std::vector<std::string> out;
    for (size_t i = 0; list != nullptr && list[i] != nullptr; ++i)
        out.emplace_back(list[i]);
    return out;
}

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "(unset)";
}

} // namespace

TEST(EnvFile, LinesCommentsAndRootExpansion) {
    std::string dir = temp_dir();
    std::string path = dir + "/config";
    // FAXROOT comes after the line that uses it; the last line has no line
    // break; blanks around "=" belong to name and value.
    write_text(path, "QX_LOG=?/log\n"
                     "# QX_COMMENT=?/nothing\n"
                     "\n"
                     "NO_EQUALS_HERE\n"
                     "QX_TWICE=first\r\n"
                     "QX_SPACED = a b \n"
                     "FAXROOT=/inst\n"
                     "QX_TWICE=second\n"
                     "QX_PATHS=?/bin;?/etc\n"
                     "QX_LAST=no break");
    char** list = ReadEnvFile(path.c_str());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(entries(list),
              (std::vector<std::string>{"QX_LOG=?/log", "", "NO_EQUALS_HERE", "QX_TWICE=first",
                                        "QX_SPACED = a b ", "FAXROOT=/inst", "QX_TWICE=second",
                                        "QX_PATHS=?/bin;?/etc", "QX_LAST=no break"}));
    EXPECT_STREQ(__GetEnvFileValue(list, "FAXROOT"), "/inst");
    EXPECT_EQ(__GetEnvFileValue(list, "FAX"), nullptr);
    FreeEnvFile(list);

    setenv("FAXROOT", "/elsewhere", 1);
    unsetenv("QX_COMMENT");
    ASSERT_EQ(MergeEnvFile(path.c_str()), 1);
    EXPECT_EQ(env("FAXROOT"), "/inst");
    EXPECT_EQ(env("QX_LOG"), "/inst/log");
    EXPECT_EQ(env("QX_PATHS"), "/inst/bin;/inst/etc");
    EXPECT_EQ(env("QX_TWICE"), "second");
    EXPECT_EQ(env("QX_SPACED "), " a b ");
    EXPECT_EQ(env("QX_LAST"), "no break");
    EXPECT_EQ(env("QX_COMMENT"), "(unset)");
    EXPECT_EQ(env("NO_EQUALS_HERE"), "(unset)");

    EXPECT_EQ(ReadEnvFile((dir + "/missing").c_str()), nullptr);
    EXPECT_EQ(MergeEnvFile((dir + "/missing").c_str()), 0);
    OSRemoveTree(dir.c_str());
}

TEST(EnvFile, OverlongLinesAreLeftOutNotCut) {
    std::string dir = temp_dir();
    std::string path = dir + "/config";
    std::string longest = "QX_A=" + std::string(ENV_LINE_MAX - 5, 'a');
    std::string too_long = "QX_B=" + std::string(ENV_LINE_MAX - 4, 'b');
    write_text(path, longest + "\n" + too_long + "\nQX_C=c\n");
    testing::internal::CaptureStderr();
    char** list = ReadEnvFile(path.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(entries(list), (std::vector<std::string>{longest, "QX_C=c"}));
    EXPECT_NE(err.find("line 2 longer than 1023 characters"), std::string::npos) << err;
    FreeEnvFile(list);

    std::string many;
    for (size_t i = 0; i < ENV_LINES_MAX + 3; ++i)
        many += "# comment\nQX_" + std::to_string(i) + "=x\n";
    write_text(path, many);
    testing::internal::CaptureStderr();
    list = ReadEnvFile(path.c_str());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(entries(list).size(), ENV_LINES_MAX);
    FreeEnvFile(list);
    OSRemoveTree(dir.c_str());
}

TEST(EnvFile, ListEditingAndWriting) {
    char** list = __SetEnvFileValue(nullptr, "FAXROOT", "/inst");
    list = __SetEnvFileValue(list, "A", "1");
    list = __SetEnvFileValue(list, "B", "2");
    list = __SetEnvFileValue(list, "A", "3");  // in place
    list = __SetEnvFileValue(list, "AB", "4"); // a new name, not A's
    EXPECT_EQ(entries(list), (std::vector<std::string>{"FAXROOT=/inst", "A=3", "B=2", "AB=4"}));
    EXPECT_STREQ(__GetEnvFileValue(list, "A"), "3");

    std::string dir = temp_dir();
    std::string path = dir + "/config";
    ASSERT_EQ(WriteEnvFile(path.c_str(), list), 1);
    EXPECT_EQ(read_text(path), "FAXROOT=/inst\nA=3\nB=2\nAB=4\n");
    char** back = ReadEnvFile(path.c_str());
    EXPECT_EQ(entries(back), entries(list));
    FreeEnvFile(back);
    EXPECT_EQ(WriteEnvFile((dir + "/missing/config").c_str(), list), 0);
    FreeEnvFile(list);
    OSRemoveTree(dir.c_str());
}

TEST(EnvFile, StrAddRootAndSmallHelpers) {
    setenv("FAXROOT", "/inst", 1);
    EXPECT_STREQ(StrAddRoot("?/db/?x"), "/inst/db//instx");
    EXPECT_STREQ(StrAddRoot("no root"), "no root");
    std::string long_text(300, '?');
    EXPECT_EQ(std::string(StrAddRoot(long_text.c_str())).size(), ROOT_PATH_MAX);

    char path[] = "C:\\inst\\lambda\\x";
    EXPECT_STREQ(cleanpath(path), "C:/inst/lambda/x");
    EXPECT_STREQ(ShellQuote("a b"), "'a b'");
    // Nothing in the text is run or expanded by the shell.
    for (const char* text : {"$(touch pwned)", "`id`", "$HOME", "it's", "'", "\"x\" \\ ;|&"}) {
        std::string cmd = std::string("printf %s ") + ShellQuote(text);
        FILE* sh = popen(cmd.c_str(), "r");
        ASSERT_NE(sh, nullptr);
        char got[64] = {};
        size_t n = fread(got, 1, sizeof got - 1, sh);
        pclose(sh);
        EXPECT_EQ(std::string(got, n), text) << cmd;
    }
    EXPECT_EQ(SetEnv("QX_SET", "v"), 1);
    EXPECT_EQ(env("QX_SET"), "v");
    bool found = false;
    for (char** e = GetStdEnv(); *e != nullptr; ++e)
        found = found || std::string(*e) == "QX_SET=v";
    EXPECT_TRUE(found);
}

TEST(EnvFile, ProgramDirectoryAndSearchOnPath) {
    std::string dir = temp_dir();
    for (const char* sub : {"/bin", "/lambda", "/tools"})
        mkdir((dir + sub).c_str(), 0755);
    write_text(dir + "/bin/prog", "");
    write_text(dir + "/tools/tool", "");
    setenv("QX_DIRS", ("/nonexistent;" + dir + "/bin:" + dir + "/tools").c_str(), 1);
    char result[260];
    searchonpath("tool", "QX_DIRS", result);
    EXPECT_EQ(std::string(result), dir + "/tools/tool");
    searchonpath((dir + "/bin/prog").c_str(), "QX_DIRS", result);
    EXPECT_EQ(std::string(result), dir + "/bin/prog");
    searchonpath("missing", "QX_DIRS", result);
    EXPECT_STREQ(result, "");

    struct Case {
        const char* program;
        const char* dir;
    };
    for (Case c :
         {Case{"C:\\inst\\lambda\\lambda.exe", "C:/inst/bin"},
          Case{"/inst/lambda/lambda", "/inst/bin"}, Case{"/inst/cmdline/a_exit", "/inst/bin"},
          Case{"/inst/etc/tool", "/inst/bin"}, Case{"/inst/alpha/alpha", "/inst/alpha"},
          Case{"/inst/lambdax/l", "/inst/lambdax"}}) {
        char got[512];
        StdEnvProgramDir(c.program, got, sizeof(got));
        EXPECT_STREQ(got, c.dir) << c.program;
    }
    // A name without a directory came from PATH, even when the current
    // directory holds a file of that name.
    setenv("PATH", (dir + "/tools").c_str(), 1);
    ASSERT_EQ(chdir((dir + "/bin").c_str()), 0);
    write_text(dir + "/bin/tool", "");
    char got[512];
    StdEnvProgramDir("tool", got, sizeof(got));
    EXPECT_EQ(std::string(got), dir + "/tools");
    // A relative name is taken from the working directory: "./lambda" in
    // the lambda directory is the installation's lambda.
    write_text(dir + "/lambda/lambda", "");
    ASSERT_EQ(chdir((dir + "/lambda").c_str()), 0);
    for (const char* relative : {"./lambda", "../lambda/lambda", "./../lambda/./lambda"}) {
        StdEnvProgramDir(relative, got, sizeof(got));
        EXPECT_EQ(std::string(got), dir + "/bin") << relative;
    }
    ASSERT_EQ(chdir("/"), 0);
    OSRemoveTree(dir.c_str());
}

TEST(EnvFile, SetStdEnvReadsTheInstallationsFileAndSetsPath) {
    std::string dir = temp_dir();
    mkdir((dir + "/lambda").c_str(), 0755);
    mkdir((dir + "/etc").c_str(), 0755);
    write_text(dir + "/lambda/lambda", "");
    write_text(dir + "/etc/config", "QX_WHERE=?/spool\nFAXROOT=" + dir + "\n");
    setenv("PATH", "A:B", 1);
    std::string program = dir + "\\lambda\\lambda";
    std::vector<char> arg0(program.begin(), program.end());
    arg0.push_back('\0');
    char* argv[] = {arg0.data(), nullptr};
    SetStdEnv(1, argv);
    EXPECT_EQ(env("FAXROOT"), dir);
    EXPECT_EQ(env("QX_WHERE"), dir + "/spool");
    EXPECT_EQ(env("PATH"), dir + "/bin:A:B");
    EXPECT_EQ(std::string(argv[0]), dir + "/lambda/lambda");

    char* missing[] = {const_cast<char*>("/nonexistent/bin/prog"), nullptr};
    EXPECT_EXIT(SetStdEnv(1, missing), testing::ExitedWithCode(1), "^config not found!!\n$");
    OSRemoveTree(dir.c_str());
}

TEST(EnvFile, LaunchersRunWithAnArgumentVector) {
    const char* exit7[] = {"sh", "-c", "exit 7", nullptr};
    EXPECT_EQ(StdSysV("/bin/sh", exit7), 7);
    const char* none[] = {"none", nullptr};
    EXPECT_EQ(StdSysV("/nonexistent", none), -1);
    // An argument with quotes and blanks arrives as one.
    const char* check[] = {"sh", "-c", "[ \"$1\" = 'a \"b\" c' ]", "sh", "a \"b\" c", nullptr};
    EXPECT_EQ(StdSysV("/bin/sh", check), 0);
    EXPECT_EXIT(StdExecV("/bin/sh", exit7), testing::ExitedWithCode(7), "");
    StdExecV("/nonexistent", none); // returns
    EXPECT_EQ(StdSpawnV("/bin/true", none), 1);
    EXPECT_EQ(StdSpawnV("/nonexistent", none), 0);
}
