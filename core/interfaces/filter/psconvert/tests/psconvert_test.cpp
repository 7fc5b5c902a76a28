// psconvert against recording stand-ins of its receivers: the option
// rules, recognition, the command each receiver gets (directory,
// arguments, environment), the three settings forms, the data copy with
// its mapping, and the exit codes.  A socket that only listens plays alpha
// where no call is made; the runs with the real servers are in
// psconvert_alpha_test.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <map>

#include "psc_env.h"
#include "textdb_maker.h"

namespace {

using psctest::write_file;

// Records where and how it was started, what it read and the files it
// was named, then makes the status file (or fails when asked).
const char* kStandIn = R"SH(#!/bin/sh
d=$PSC_REC
mkdir -p "$d"
pwd > "$d/cwd"
: > "$d/args"
for a in "$@"; do printf '%s\n' "$a" >> "$d/args"; done
env | grep -E '^(GS_LIB|SETUSER|ALPHAHOST|LOGFILENAME|FAXSTATUSFILE|INPUT_MAPPING)=' | sort > "$d/env"
printf '%s' "$QX_PHONE" > "$d/qx_phone"
stat -c %a "$(dirname "$FAXSTATUSFILE")" > "$d/privmode"
if [ -n "$PSC_EARLY" ]; then exit 0; fi
cat > "$d/stdin"
for a in "$@"; do [ -f "$a" ] && cp "$a" "$d/file.$(basename "$a")"; done
if [ -n "$PSC_FAIL" ]; then
  printf 'GS>\nError: /invalidfileaccess in --deletefile--\033[2J\nOperand stack:\n'; exit 1
fi
: > "$FAXSTATUSFILE"
)SH";

// Runs the launchers with a recording shell script in place of each receiver and compares the
// recording with what was expected. SetUp builds a private root and an environment; conv() clears
// the last recording and starts a launcher, and the script writes its directory, arguments,
// environment and input below rec, where got() reads them. A test that expects a receiver to start
// calls listen_as_alpha() first. The recording is needed because the private directory with the
// status and data files is gone once the run ends. PSC_FAIL and PSC_EARLY make the script fail or
// leave early.
class PsConvert : public ::testing::Test {
  protected:
    std::string root, work, rec, tmp;
    int port = -1, listener = -1;
    std::vector<std::string> env;

    void SetUp() override {
        root = sim::make_temp_dir();
        ASSERT_FALSE(root.empty());
        psctest::install_programs(root);
        std::string ps = root + "/etc/postscript";
        // The pcl directory stays empty on purpose: without pcl5 in it PCL input is refused, and
        // the test that wants an interpreter puts one there itself.
        for (const char* d : {"artifex5", "ghostscript", "pcl"})
            psctest::mkdirs(ps + "/" + d);
        // PostScript and PDF go to artifex5/gs, text to ghostscript/gs, and voice to pagebuild, so
        // the recorded working directory tells which receiver was chosen.
        for (const char* p : {"artifex5/gs", "ghostscript/gs", "pagebuild"})
            write_file(ps + "/" + p, kStandIn, 0755);
        work = root + "/work";
        rec = root + "/rec";
        tmp = root + "/tmp";
        psctest::mkdirs(work);
        psctest::mkdirs(tmp);
        port = sim::free_port_base();
        ASSERT_GT(port, 0);
        // TMP is a directory of its own, apart from work, so that the private directory and the
        // debug copies can be looked for there by name.
        env = {"FAXROOT=" + root,
               "QUORIXRPCPORT=" + std::to_string(port),
               "QUORIXRPCOFFSET=" + std::to_string(sim::private_offset()),
               "ALPHAHOST=127.0.0.1",
               "LAMBDAHOST=127.0.0.1",
               "TMP=" + tmp,
               "PSC_REC=" + rec,
               "SETUSER=hans"};
    }
    void TearDown() override {
        if (listener >= 0) close(listener);
        sim::remove_tree(root);
    }
    // alpha's port accepts connections; no call is ever answered.
    void listen_as_alpha() {
        // Nobody calls accept: the kernel completes connections up to the backlog by itself, which
        // is enough for a client that only tests whether the port answers. A client waiting for a
        // reply would get none.
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        int on = 1;
        // Lets the bind succeed even when an earlier connection on this port is still in its
        // closing wait.
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(listen(listener, 16), 0);
    }
    psctest::Result conv(const char* launcher, const std::vector<std::string>& args,
                         const std::string& input, std::vector<std::string> more = {}) {
        std::vector<std::string> argv = {root + "/bin/" + launcher};
        argv.insert(argv.end(), args.begin(), args.end());
        // Extra entries go last. They are put into the environment in order, so one with a name
        // already present replaces the earlier value.
        std::vector<std::string> e = env;
        e.insert(e.end(), more.begin(), more.end());
        // Without this, started() and got() could answer from the run before when the receiver was
        // never started.
        sim::remove_tree(rec);
        return psctest::run(argv, input, e, work);
    }
    std::string got(const std::string& name) { return sim::read_file(rec + "/" + name); }
    // The working directory is the first thing the script records, so the file exists even when
    // the script is told to leave early.
    bool started() { return access((rec + "/cwd").c_str(), F_OK) == 0; }
};

// Settings lines a PostScript run gets when no option is given. Each asks systemdict for the
// operator first, so an interpreter that lacks it skips the line. The delay is set twice, and both
// lines give false, since "true not" is false.
const std::string kPrologueDefaults =
    "systemdict /setjobsend known { false setjobsend } if\n"
    "systemdict /setfaxcutpage known { false setfaxcutpage } if\n"
    "systemdict /setfaxtemporary known { false setfaxtemporary } if\n"
    "systemdict /setfaxerrorabort known { false setfaxerrorabort } if\n"
    "systemdict /setfaxpageretry known { false setfaxpageretry } if\n"
    "systemdict /setfaxdelay known { true not setfaxdelay } if\n"
    "systemdict /setfaxdelay known { false setfaxdelay } if\n";

TEST_F(PsConvert, ArgumentErrorsEndBeforeAnythingStarts) {
    listen_as_alpha();
    // The text is looked for anywhere in the error output. The range cases sit just outside the
    // limits, such as -paper 10 and -1 for 0..9. A repeated switch, a value left over and an
    // option without its value each count as one invalid argument, and input that begins with byte
    // 4 counts as empty.
    struct Case {
        const char* launcher;
        std::vector<std::string> args;
        std::string input;
        int rc;
        const char* text;
    } cases[] = {
        {"conv_ps", {"-pdf"}, "%!PS\n", 1, "filter mismatch pdf / postscript"},
        {"conv_auto", {"-sms", "-voice"}, "x", 1, "filter mismatch sms / voice"},
        {"conv_auto", {"-pdf", "-ascii"}, "x", 1, "filter mismatch pdf / ascii"},
        {"conv_auto", {"-now", "-delayed"}, "x", 1, "-now cannot be used together"},
        {"conv_auto", {"-later", "-now"}, "x", 1, "-now cannot be used together"},
        {"conv_auto", {"-encoding", "a", "-charset", "b"}, "x", 1, "-charset cannot be used"},
        {"conv_auto", {"-phonelist", "f", "-pcl"}, "x", 1, "-phonelist cannot be used for PCL"},
        {"conv_auto", {"-paper", "10"}, "x", 1, "-paper <10> -> <0..9>"},
        {"conv_auto", {"-paper", "-1"}, "x", 1, "-paper <-1> -> <0..9>"},
        {"conv_auto", {"-priority", "0"}, "x", 1, "-priority <0> -> <1..100>"},
        {"conv_auto", {"-retries", "100"}, "x", 1, "-retries <100> -> <1..99>"},
        {"conv_auto", {"stray"}, "x", 1, "invalid arguments: 1"},
        {"conv_auto", {"-send", "-send"}, "x", 1, "invalid arguments: 1"},
        {"conv_auto", {"-title", "a", "b"}, "x", 1, "invalid arguments: 1"},
        {"conv_auto", {"-user"}, "x", 1, "invalid arguments: 1"},
        {"conv_auto", {}, "", 2, "no input"},
        {"conv_auto", {}, "\004abc", 2, "no input"},
        {"conv_auto", {"-infile", "/"}, "", 1, "/: Is a directory"},
        {"conv_auto", {"-infile", "missing"}, "", 1, "work/missing: No such file or directory"},
    };
    for (const Case& c : cases) {
        auto r = conv(c.launcher, c.args, c.input);
        std::string what = std::string(c.launcher) + " " + (c.args.empty() ? "" : c.args[0]);
        EXPECT_EQ(r.rc, c.rc) << what << "\n" << r.err;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << what << "\n" << r.err;
        // Whatever the error, no receiver may have run, so nothing can have been handed on.
        EXPECT_FALSE(started()) << what;
    }
    // Accepted: -gammanr reads as unsigned, so only 0 is out of range;
    // conv_text's -ascii does not conflict with -telex.
    auto r = conv("conv_auto", {"-gammanr", "-5"}, "x");
    EXPECT_EQ(r.rc, 0) << r.err;
    // The range check lets -5 through as a large unsigned number, yet the header line still shows
    // it with its sign.
    EXPECT_NE(got("stdin").find("#INCOMING -5#\n"), std::string::npos) << got("stdin");
    r = conv("conv_text", {"-telex"}, "x");
    EXPECT_EQ(r.rc, 0) << r.err;
    // A find from the end limited to position 0 tests whether the text begins with these lines.
    EXPECT_EQ(got("stdin").rfind("#START_CONTROL#\n#TELEX#\n", 0), 0u) << got("stdin");
    // Both spellings of one setting are given. The first pair keeps the earlier value, 3, and the
    // second the later one, t, so the position on the command line alone does not decide.
    r = conv("conv_auto", {"-retries", "3", "-retry", "4", "-info", "i", "-title", "t"}, "x");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(got("stdin").find("#RETRIES 3#\n#RETRIES 3#\n"), std::string::npos);
    EXPECT_NE(got("stdin").find("#TITLE t#\n"), std::string::npos);
    r = conv("conv_auto", {"-retry", "4", "-time", "12:00"}, "x");
    // An explicit send time is followed by a NOW line when no delay was asked for; the order of
    // the two lines is part of what is checked.
    EXPECT_NE(got("stdin").find("#SENDTIME 12:00#\n#SENDTIME NOW#\n"), std::string::npos);
    EXPECT_NE(got("stdin").find("#RETRIES 4#\n"), std::string::npos);
}

TEST_F(PsConvert, PclIsRefusedWithoutAnInterpreterBeforeAlpha) {
    // Nothing listens on alpha's port: the refusal comes first.
    for (auto& args : {std::vector<std::string>{}, std::vector<std::string>{"-pcl"}}) {
        // Both ways to PCL are tried: recognised from the leading escape sequence, and demanded
        // with -pcl.
        auto r = conv("conv_auto", args, "\033E text");
        EXPECT_EQ(r.rc, 1);
        EXPECT_NE(r.err.find("PCL input cannot be converted: no PCL interpreter installed "
                             "(etc/postscript/pcl/pcl5)"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("Connection refused\n$"), std::string::npos);
        // An RPC error naming the host would mean that alpha was contacted before the refusal.
        EXPECT_EQ(r.err.find("127.0.0.1: RPC"), std::string::npos) << r.err;
    }
}

// The texts come from the text database of the language under the
// application name conv_auto; the built-in English text stands in for a
// key the database lacks.
TEST_F(PsConvert, MessagesFromTheTextDatabase) {
    // Only two keys are stored. The filter text has two "%s", filled first with the filter asked
    // for and then with the one the launcher stands for: sms, then postscript.
    ASSERT_TRUE(make_textdb(root + "/etc/postscript/locale/english/us/8859/textdb",
                            {{"conv_auto.no input", "nichts zu wandeln"},
                             {"conv_auto.filter_mismatch", "Filter %s passt nicht zu %s"}}));
    auto r = conv("conv_auto", {}, "");
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("nichts zu wandeln\n"), std::string::npos) << r.err;
    r = conv("conv_ps", {"-sms"}, "x");
    EXPECT_NE(r.err.find("Filter sms passt nicht zu postscript\n"), std::string::npos) << r.err;
    // This key is not in the database, so the English text must appear although a database was
    // found.
    r = conv("conv_auto", {"-now", "-later"}, "x");
    EXPECT_NE(r.err.find("-now cannot be used together"), std::string::npos) << r.err;
}

TEST_F(PsConvert, PostScriptReceiverPrologueAndDebugCopies) {
    listen_as_alpha();
    // The input has no final line end, and the expected text below gets one added. The second run
    // ends with a line end of its own and gets no other.
    const std::string input = "%!PS\n/x 1 def showpage";
    auto r = conv("conv_ps", {"-debug"}, input);
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(got("cwd"), root + "/etc/postscript/artifex5\n");
    // The lone "-" makes the interpreter read standard input, and quit.ps after it ends the
    // interpreter once the input is used up.
    EXPECT_EQ(got("args"), "-sDEVICE=quorixhigh\n-sOutputFile=NUL\n-\nquit.ps\n");
    std::string want = "systemdict /setfaxdebug known { true setfaxdebug } if\n" +
                       kPrologueDefaults + input + "\n";
    EXPECT_EQ(got("stdin"), want);
    // With -debug the copy must match what went down the pipe, settings and data alike.
    EXPECT_EQ(sim::read_file(tmp + "/gsdebug.inp"), want);
    // The number 5 is FT_POSTSCRIPT, and the intro shown next is the first four bytes of the
    // input, from which the kind is told.
    EXPECT_NE(r.err.find("filter_type=5"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("postscript_intro=%!PS"), std::string::npos) << r.err;
    std::string e = got("env");
    EXPECT_NE(e.find("GS_LIB=./fonts:.\n"), std::string::npos) << e;
    EXPECT_NE(e.find("SETUSER=hans\n"), std::string::npos) << e;
    EXPECT_NE(e.find("ALPHAHOST=127.0.0.1\n"), std::string::npos) << e;
    // Without -logfile the variable is set but empty, so a value from the caller's environment
    // cannot slip through.
    EXPECT_NE(e.find("LOGFILENAME=\n"), std::string::npos) << e;
    // The status file sits in a private directory, gone after the run.
    EXPECT_EQ(got("privmode"), "700\n");
    size_t at = e.find("FAXSTATUSFILE=");
    ASSERT_NE(at, std::string::npos);
    // The 14 is the length of "FAXSTATUSFILE="; the rest up to the line end is the path. Its
    // directory part is then checked to be gone.
    std::string status = e.substr(at + 14, e.find('\n', at) - at - 14);
    EXPECT_EQ(status.rfind(tmp + "/psconvert.", 0), 0u) << status;
    EXPECT_NE(access(status.substr(0, status.rfind('/')).c_str(), F_OK), 0);

    // Without options: the seven prologue lines alone.
    r = conv("conv_auto", {}, "%!PS-Adobe\n");
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(got("stdin"), kPrologueDefaults + "%!PS-Adobe\n");
}

TEST_F(PsConvert, SettingsFormsEscapeCutAndBlankLineEnds) {
    listen_as_alpha();
    // The title is a(b\c after C++ has read the literal. In the prologue form the bracket and the
    // backslash each get a backslash, and the line end in the phone number becomes a blank, so
    // neither value can end its string or its line.
    auto r = conv("conv_ps",
                  {"-title", "a(b\\c", "-phone", "08\n15", "-user", "hans", "-alphahost",
                   "127.0.0.1", "-logfile", "conv.log", "-paper", "3", "-fine", "-priority", "7"},
                  "%!PS\n");
    ASSERT_EQ(r.rc, 0) << r.err;
    std::string s = got("stdin");
    for (const char* line : {"systemdict /setfaxinfo  known { (a\\(b\\\\c) setfaxinfo } if\n",
                             "systemdict /setfaxphone  known { (08 15) setfaxphone } if\n",
                             "systemdict /setfaxuser  known { (hans) setfaxuser } if\n",
                             "systemdict /setpapertray known { 3 setpapertray } if\n",
                             "systemdict /setfaxresfine known { true setfaxresfine } if\n",
                             "systemdict /setfaxpriority known { 7 setfaxpriority } if\n"})
        EXPECT_NE(s.find(line), std::string::npos) << line << "\n" << s;
    // The relative log name is made absolute, since the receiver runs in another directory. The
    // same path must reach it both as a setting and in the environment.
    EXPECT_NE(s.find("(" + work + "/conv.log) setfaxlogfile"), std::string::npos) << s;
    EXPECT_NE(got("env").find("LOGFILENAME=" + work + "/conv.log\n"), std::string::npos);

    // Control header: "#" taken out, line ends blanked, long values cut.
    std::string longtitle(3000, 'T');
    // The group value tries to begin a header line of its own. Carriage return and line feed each
    // become a blank, so "INCOMING 5" stays inside the RECEIVERGROUP line.
    r = conv("conv_text", {"-user", "ha#ns", "-phonegroup", "g\r\nINCOMING 5", "-title", longtitle},
             "text");
    ASSERT_EQ(r.rc, 0) << r.err;
    s = got("stdin");
    EXPECT_EQ(got("cwd"), root + "/etc/postscript/ghostscript\n");
    // The interpreter runs asctofax.ps, which is named relative to the ghostscript directory; the
    // text itself still comes on standard input.
    EXPECT_EQ(got("args"), "-sDEVICE=quorixhigh\n-sOutputFile=NUL\n--\n../asctofax.ps\n");
    EXPECT_NE(got("env").find("GS_LIB=../fonts:./fonts:.\n"), std::string::npos);
    EXPECT_NE(s.find("#USER hans#\n"), std::string::npos) << s;
    EXPECT_NE(s.find("#RECEIVERGROUP g  INCOMING 5#\n"), std::string::npos) << s;
    size_t t = s.find("#TITLE ");
    ASSERT_NE(t, std::string::npos);
    // The limit of 1023 bytes covers the whole line: 7 for "#TITLE ", 1014 letters of the 3000,
    // and 2 for the closing "#" and the line end. The cut falls in the value, so the line stays
    // properly closed.
    EXPECT_EQ(s.find('\n', t) - t + 1, 1023u);
    // The last 18 bytes are the 13 of the end marker and "text" with its line end. Nothing stands
    // between marker and data, because any byte there would count as text.
    EXPECT_EQ(s.substr(s.size() - 18), "#END_CONTROL#text\n");
}

TEST_F(PsConvert, PdfArgumentFileHasNoNumbers) {
    listen_as_alpha();
    const std::string pdf = "%PDF-1.4 not really";
    auto r = conv("conv_auto",
                  {"-paper", "3", "-paperid", "9", "-gammanr", "4", "-priority", "5", "-retries",
                   "2", "-title", "T", "-cutpage", "-debug"},
                  pdf);
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(got("cwd"), root + "/etc/postscript/artifex5\n");
    std::string args = got("args");
    // Only the start is compared, as later arguments hold paths in a private directory whose name
    // changes from run to run.
    EXPECT_EQ(args.rfind("-sDEVICE=quorixhigh\n-sOutputFile=NUL\n-dNOPAUSE\n", 0), 0u) << args;
    // Switches and the title are here, but none of the five numeric options given above: paper,
    // paperid, gammanr, priority and retries.
    std::string want = "systemdict /setfaxdebug known { true setfaxdebug } if\n"
                       "systemdict /setjobsend known { false setjobsend } if\n"
                       "systemdict /setfaxcutpage known { true setfaxcutpage } if\n"
                       "systemdict /setfaxtemporary known { false setfaxtemporary } if\n"
                       "systemdict /setfaxerrorabort known { false setfaxerrorabort } if\n"
                       "systemdict /setfaxpageretry known { false setfaxpageretry } if\n"
                       "systemdict /setfaxdelay known { true not setfaxdelay } if\n"
                       "systemdict /setfaxdelay known { false setfaxdelay } if\n"
                       "systemdict /setfaxinfo  known { (T) setfaxinfo } if\n";
    // The script copied each file named in its arguments, so the contents can still be compared
    // after the private directory is removed.
    EXPECT_EQ(got("file.divir.args"), want);
    // PDF data also get a line end when the input lacks one.
    EXPECT_EQ(got("file.divir.data"), pdf + "\n");
    // The debug mode keeps the argument file.
    EXPECT_EQ(sim::read_file(tmp + "/pdf.inp"), want);
}

TEST_F(PsConvert, FileNamesNeverReachAShell) {
    listen_as_alpha();
    // The name holds a blank, a semicolon and a command substitution. It must arrive as one
    // argument, which the line ends on both sides of it confirm below.
    const std::string name = "a b;$(touch x).pdf";
    write_file(work + "/" + name, "%PDF-1.4\n");
    auto r = conv("conv_auto", {"-infile", name}, "");
    ASSERT_EQ(r.rc, 0) << r.err;
    std::string args = got("args");
    EXPECT_NE(args.find("\n" + work + "/" + name + "\n"), std::string::npos) << args;
    // Had a shell run the substitution, touch would have left a file x in its working directory;
    // these are the directories where that could have happened.
    for (const std::string& d : {work, root + "/etc/postscript", root + "/etc/postscript/artifex5"})
        EXPECT_NE(access((d + "/x").c_str(), F_OK), 0) << d;
}

TEST_F(PsConvert, Utf8TextMappedWithCarryAcrossBlocks) {
    listen_as_alpha();
    // The byte order mark goes, U+0027 stays, U+2019 becomes 0x27, and a
    // sequence that straddles the first 1024-byte block arrives whole.
    std::string text =
        "\xEF\xBB\xBF" + std::string(1024, 'a') + "\xC3\xA4 don't \xE2\x80\x99" + "\xC2\xA4\xC3(";
    auto r = conv("conv_text", {}, text);
    ASSERT_EQ(r.rc, 0) << r.err;
    std::string s = got("stdin");
    size_t at = s.find("#END_CONTROL#");
    ASSERT_NE(at, std::string::npos);
    // The 13 skips the marker. After the letters, C3 A4 gives E4 and U+2019 an apostrophe. U+00A4
    // has no code and gives "?", as byte A4 stands for the euro sign here. The last C3 has no
    // valid second byte and gives ".", while the "(" after it is kept.
    EXPECT_EQ(s.substr(at + 13), std::string(1024, 'a') + "\xE4 don't '?.(\n");
    // UTF-8 text is already mapped when it reaches the receiver, so no input map is named.
    EXPECT_EQ(got("env").find("INPUT_MAPPING="), std::string::npos);

    // 8-bit text goes through the input map of the language: zero bytes
    // dropped, codes without a character become ".".
    std::string maps = root + "/etc/postscript/locale/english/us/8859";
    psctest::mkdirs(maps);
    // The real table is copied in because the mapping is found by language below the root; without
    // it the fallback would be tested instead.
    write_file(
        maps + "/char_table",
        sim::read_file(std::string(QX_SOURCE_DIR) +
                       "/core/interfaces/filter/postscript/locale/english/us/8859/char_table"));
    // The length is given because the text has a zero byte inside. Ten counts the nine characters
    // and the zero that ends the literal; both zeros are dropped, and byte 1 becomes ".".
    r = conv("conv_text", {}, std::string("caf\xE9\0 \x01\x27s", 10));
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(got("stdin").find("#END_CONTROL#caf\xE9 .'s\n"), std::string::npos) << got("stdin");
    EXPECT_EQ(r.err.find("Unable to locate"), std::string::npos) << r.err;
    EXPECT_NE(got("env").find("INPUT_MAPPING=english_us.8859\n"), std::string::npos);
    // -encoding passes bytes unmapped and names the encoding.
    r = conv("conv_text", {"-encoding", "latin#9"}, "caf\xE9");
    ASSERT_EQ(r.rc, 0) << r.err;
    // The "#" is taken out of the encoding name so that it cannot close the header field early,
    // and byte E9 arrives as it was.
    EXPECT_NE(got("stdin").find("#ENCODING latin9#\n#END_CONTROL#caf\xE9\n"), std::string::npos);
    // -charset naming UTF-8 decodes without a byte order mark.
    r = conv("conv_text", {"-charset", "german.utf-8"}, "\xE2\x82\xAC");
    ASSERT_EQ(r.rc, 0) << r.err;
    // The euro sign, three bytes in UTF-8, becomes the single byte A4.
    EXPECT_NE(got("stdin").find("#END_CONTROL#\xA4\n"), std::string::npos);
}

TEST_F(PsConvert, VoiceStreamAndMissingStatusFile) {
    listen_as_alpha();
    // Here -ascii goes along with -voice, whereas together with -pdf it is a mismatch.
    auto r = conv("conv_auto", {"-voice", "-phone", "0815", "-ascii"}, "say this");
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(got("cwd"), root + "/etc/postscript\n");
    // pagebuild gets its settings and data on standard input and has no arguments at all.
    EXPECT_EQ(got("args"), "");
    std::string s = got("stdin");
    // Each ASCII_DATA line gives the number of bytes that follow, so the data need no end mark.
    // "say this" comes as two pieces of 4, then the added line end as a piece of 1, which is why
    // that piece is followed by an empty line.
    std::string tail = "VOICE=1\nASCII_DATA=4\nsay ASCII_DATA=4\nthisASCII_DATA=1\n\n"
                       "END_PAGE=1\nEND_DOC=1\nTERMINATE=1\n";
    EXPECT_EQ(s.substr(s.size() - tail.size()), tail) << s;
    EXPECT_NE(s.find("DELAYED=0\nPHONE=0815\n"), std::string::npos) << s;

    // pagebuild failing leaves no status file: exit 3.
    r = conv("conv_auto", {"-voice"}, "x", {"PSC_FAIL=1"});
    EXPECT_EQ(r.rc, 3);
    EXPECT_NE(r.err.find("document not created, open "), std::string::npos) << r.err;
    // The interpreter's error reaches the caller: on the error stream and
    // in the conversion log, its control characters as blanks.
    r = conv("conv_ps", {"-logfile", "conv.log"}, "%!PS\nshowpage\n", {"PSC_FAIL=1"});
    EXPECT_EQ(r.rc, 3);
    const std::string said = "Error: /invalidfileaccess in --deletefile-- [2J";
    EXPECT_NE(r.err.find(said + "\n"), std::string::npos) << r.err;
    // Only the line with the error is passed on: neither the prompt before it nor the operand
    // stack heading after it is in the log. The escape byte has become a blank, so it cannot steer
    // a terminal.
    EXPECT_EQ(sim::read_file(work + "/conv.log"), "ERROR " + said + "\n");
    // A receiver that reads nothing: no SIGPIPE, the run ends with 3.
    r = conv("conv_ps", {}, "%!PS\n" + std::string(1 << 20, ' '), {"PSC_EARLY=1"});
    EXPECT_EQ(r.rc, 3) << r.err;
}

TEST_F(PsConvert, BinaryEpsSection) {
    listen_as_alpha();
    // Four bytes, lowest first, as the binary EPS header stores its numbers: 40 becomes 28 00 00
    // 00 in hex.
    auto le = [](uint32_t v) {
        std::string s(4, '\0');
        for (int i = 0; i < 4; ++i)
            s[i] = static_cast<char>(v >> (8 * i));
        return s;
    };
    // The section starts at byte 40: 4 bytes of magic, two numbers of 4 and 28 bytes of filler.
    // Neither the filler nor the preview behind the section may reach the interpreter, so the
    // start and the length must both be obeyed.
    std::string ps = "%!PS-Adobe-3.0 EPSF\nshowpage\n";
    std::string eps =
        "\xC5\xD0\xD3\xC6" + le(40) + le(ps.size()) + std::string(28, 'z') + ps + "TIFF preview";
    auto r = conv("conv_auto", {}, eps);
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(got("stdin"), kPrologueDefaults + ps);
    struct Bad {
        std::string data;
    } bad[] = {
        {"\xC5\xD0\xD3\xC6" + le(8) + le(4) + "abcd"},     // start inside the header
        {"\xC5\xD0\xD3\xC6" + le(12) + le(100) + "short"}, // data ends early
        {"\xC5\xD0\xD3\xC6" + le(5000) + le(1) + "skip"},  // ends while skipping
        {std::string("\xC5\xD0\xD3\xC6\x10", 5)},          // header cut
    };
    // Each broken header or short section ends with code 2, the same as missing input.
    for (const Bad& b : bad) {
        r = conv("conv_ps", {}, b.data);
        EXPECT_EQ(r.rc, 2) << r.err;
    }
}

TEST_F(PsConvert, PclStandInSeesItsInterface) {
    listen_as_alpha();
    std::string pcl = root + "/etc/postscript/pcl";
    // With this file in place PCL is accepted; the other runs have only the empty directory.
    write_file(pcl + "/pcl5", kStandIn, 0755);
    auto r = conv("conv_auto", {"-pcl", "-phone", "0815", "-charset", "german.pc8"}, "\033E page");
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(got("cwd"), pcl + "\n");
    std::string args = got("args");
    EXPECT_EQ(args.rfind("-sDEVICE=quorixpcl\n-sOutputFile=NUL\n-dNOPAUSE\ninipcl10U\n", 0), 0u)
        << args;
    // With -pcl the settings travel in the environment, and the value carries a line end of its
    // own.
    EXPECT_EQ(got("qx_phone"), "0815\n");
    // The character set picks the file and its contents: pc8 gives symbol set 10U, roman8 gives
    // 8U. The second sequence makes a line feed also return the carriage. The file is made in the
    // interpreter's directory and named as an argument, so it can be read after the run.
    EXPECT_EQ(sim::read_file(pcl + "/inipcl10U"), "\033(10U\033&k2G");
    EXPECT_EQ(got("file.divir.data"), "\033E page\n");
    // Recognised PCL: the settings have no target.
    r = conv("conv_auto", {"-phone", "0815", "-charset", "x.roman8"}, "\033E");
    ASSERT_EQ(r.rc, 0) << r.err;
    // Without -pcl the phone number is not passed on, though the conversion itself succeeds.
    EXPECT_EQ(got("qx_phone"), "");
    EXPECT_EQ(sim::read_file(pcl + "/inipcl8U"), "\033(8U\033&k2G");
}

TEST_F(PsConvert, PickerLinesGiveOneSendEntryEach) {
    listen_as_alpha();
    // quorixtele is found on the search path, which starts with bin; its
    // lines are cut at 255 bytes.
    write_file(root + "/bin/quorixtele",
               "#!/bin/sh\nprintf 'INFO: %s!\\nTIME: 0\\nDELAY: 1\\nPRIORITY: 9\\n"
               "RESOLUTION: 2\\nREPEAT: 4\\nPHONE: 111\\nRESOLUTION: 1\\nPHONE: %s\\n' "
               "\"$QUORIX_INFO\" \"$(printf '%0300d' 2)\"\n",
               0755);
    // UTC is set so that TIME 0 prints as the first second of 1970 wherever the test runs. The
    // title given here reaches the picker in QUORIX_INFO and comes back with "!" added.
    auto r = conv("conv_text", {"-gettele", "-title", "Mine", "-phone", "999"}, "x", {"TZ=UTC"});
    ASSERT_EQ(r.rc, 0) << r.err;
    // Each PHONE line closes an entry with the values in force at that point. The second entry
    // keeps priority, time, title and repeats, and only its resolution has changed, from 2
    // (NORMAL) to 1 (FINE). The long number keeps 248 digits, as "PHONE: " takes 7 of the 255
    // bytes.
    std::string entries = "#PRIORITY 9#\n#RESOLUTION NORMAL#\n#SENDTIME 01.01.70 00:00:00#\n"
                          "#SENDTIME NOW#\n#TITLE Mine!#\n#PHONE 111#\n#RETRIES 4#\n#RETRIES 4#\n"
                          "#PRIORITY 9#\n#RESOLUTION FINE#\n#SENDTIME 01.01.70 00:00:00#\n"
                          "#SENDTIME NOW#\n#TITLE Mine!#\n#PHONE " +
                          std::string(248, '0') + "#\n#RETRIES 4#\n#RETRIES 4#\n#END_CONTROL#x\n";
    std::string s = got("stdin");
    // Checked first, because the subtraction below is unsigned and would wrap if the output were
    // shorter than expected.
    ASSERT_GE(s.size(), entries.size());
    EXPECT_EQ(s.substr(s.size() - entries.size()), entries) << s;
    EXPECT_EQ(s.find("999"), std::string::npos); // the picker chose the destinations

    // Without a picker no send entries at all.
    unlink((root + "/bin/quorixtele").c_str());
    // The number given with -phone is not used as a fallback when the picker cannot be run; the
    // conversion still succeeds, with no destination.
    r = conv("conv_text", {"-gettele", "-phone", "999"}, "x");
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(got("stdin").find("#PHONE"), std::string::npos) << got("stdin");
}

TEST_F(PsConvert, OtherUserOnlyForAccountsThatMayActForOthers) {
    listen_as_alpha();
    // The super-user may; nobody may not.  Root, bin and the installation
    // must be reachable for nobody.
    chmod(root.c_str(), 0755);
    chmod(tmp.c_str(), 01777);
    chmod(work.c_str(), 01777);
    // This part relies on the test itself running as the super-user, which the later change of
    // account needs too. The -user value replaces the SETUSER=hans of the environment.
    auto r = conv("conv_auto", {"-user", "anna"}, "x");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(got("env").find("SETUSER=anna\n"), std::string::npos);
    // setpriv changes the account and drops the extra groups before it starts the launcher. Its
    // full path is given because the runner does not search for programs.
    std::vector<std::string> argv = {
        "/usr/bin/setpriv",      "--reuid=65534", "--regid=65534", "--clear-groups",
        root + "/bin/conv_auto", "-user",         "anna"};
    std::vector<std::string> e = env;
    // The refusal must stand even with this variable set in the caller's environment.
    e.push_back("BackupLogoId=faxadm");
    auto n = psctest::run(argv, "x", e, work);
    EXPECT_EQ(n.rc, 1) << n.err;
    EXPECT_NE(n.err.find("-user anna: this account may not send for other users"),
              std::string::npos)
        << n.err;

    // nobody's own job, with an include file it may read but not write.
    std::string rec2 = tmp + "/rec";
    psctest::mkdirs(rec2);
    chmod(rec2.c_str(), 01777);
    write_file(work + "/head.txt", "include line\n", 0444);
    // Replaces the entry added last. The base environment has a PSC_REC too, but the later one
    // wins.
    e.back() = "PSC_REC=" + rec2;
    n = psctest::run(
        {argv[0], argv[1], argv[2], argv[3], root + "/bin/conv_text", "-include", "head.txt"},
        "body", e, work);
    EXPECT_EQ(n.rc, 0) << n.err;
    std::string s = sim::read_file(rec2 + "/stdin");
    // The include file comes after the header and before the data, so it is treated as text of the
    // document.
    EXPECT_NE(s.find("#END_CONTROL#include line\nbody\n"), std::string::npos) << s;
    // The name comes from the account that runs the launcher, although the environment says
    // SETUSER=hans.
    EXPECT_NE(sim::read_file(rec2 + "/env").find("SETUSER=nobody\n"), std::string::npos);
}

} // namespace
