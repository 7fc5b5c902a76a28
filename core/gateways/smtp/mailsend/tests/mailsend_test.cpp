// mailsend against aiosmtpd's Mailbox handler on port 25 of a network
// namespace of the test's own, and its refusals without any server.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "sim/netns.h"
#include "sim/simproc.h"

namespace {

using sim::dir_entries;

class Mailsend : public ::testing::Test {
  protected:
    std::string dir, prog, tmp;
    void SetUp() override {
        dir = sim::make_temp_dir();
        ASSERT_FALSE(dir.empty());
        prog = dir + "/etc/mailsend";
        tmp = dir + "/tmp";
        sim::run({"/bin/mkdir", "-p", dir + "/etc", tmp});
        ASSERT_EQ(sim::run({"/bin/cp", QX_MAILSEND_BIN, prog}).first, 0);
    }
    void TearDown() override { sim::remove_tree(dir); }
    void ini(const std::string& text) { std::ofstream(dir + "/etc/mailsend.ini") << text; }
    // One run of mailsend with the text on its standard input; the
    // diagnostic stream goes to dir/debug.
    int send(const std::vector<std::string>& args, const std::string& text) {
        std::vector<std::string> argv = {prog};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env = {"QX_DEBUG=" + dir + "/debug", "TMPDIR=" + tmp};
        return sim::run_in(dir, argv, text, {&env}).status;
    }
    std::string debug() { return sim::read_file(dir + "/debug"); }
};

TEST_F(Mailsend, RefusesBadCallsAndLogsThatNoTransportIsSet) {
    ini("[smtp]\nhost=\n");
    EXPECT_EQ(send({"-s", "Test", "a@x.test", "b@x.test"}, ""), 1);
    EXPECT_NE(debug().find("usage: mailsend [-s <Subject> ] reciepient ...\n"), std::string::npos);
    EXPECT_EQ(send({"-s", "Hi\r\nBcc: victim@x.test", "a@x.test"}, "x\n"), 1);
    EXPECT_EQ(send({"-s", "Hi", "a@x.test\nRCPT TO:<victim@x.test>"}, "x\n"), 1);
    EXPECT_TRUE(dir_entries(tmp).empty());
    // the first stage answers at once; the second finds no transport
    EXPECT_EQ(send({"-s", "Hi", "a@x.test"}, "x\n"), 0);
    EXPECT_TRUE(sim::wait_for([&] { return debug().find("MAPI not available") != std::string::npos; }, 20))
        << debug();
    EXPECT_TRUE(sim::wait_for([&] { return dir_entries(tmp).empty(); }, 20));
    // nothing is written anywhere without QX_DEBUG
    std::vector<std::string> env = {"TMPDIR=" + tmp};
    sim::Ran r = sim::run_in(dir, {prog, "-s", "x", "a", "b"}, "", {&env});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out + r.err, "");
}

TEST_F(Mailsend, DeliversToAnSmtpServerOnPort25) {
    if (geteuid() != 0) GTEST_SKIP() << "a network namespace needs root";
    if (access("/usr/lib/python3/dist-packages/aiosmtpd", F_OK) != 0)
        GTEST_SKIP() << "python3-aiosmtpd not installed";
    sim::NetNs ns(sim::free_port_base(), 0);
    if (!ns.ok) GTEST_SKIP() << "no network namespace could be made";
    ini("[smtp]\nhost=127.0.0.1\nuser=ZAR Azazar\n");
    struct Case {
        std::vector<std::string> args;
        std::string text;
    } cases[] = {
        {{"-s", "Job 4711 done", "anna@example.test"}, "first line\n.\n..two\nlast without end"},
        {{"bert@example.test"}, "no subject\n"},
    };
    // the Mailbox handler makes its maildir itself, only when it is missing
    std::string script = "cd " + dir + "; /usr/bin/python3 -m aiosmtpd -n -l 127.0.0.1:25 "
                         "-c aiosmtpd.handlers.Mailbox " + dir + "/maildir & srv=$!; "
                         "for i in $(seq 100); do (exec 3<>/dev/tcp/127.0.0.1/25) 2>/dev/null && break; "
                         "sleep 0.1; done; ";
    for (const Case& c : cases) {
        script += "printf '%s' '" + c.text + "' | QX_DEBUG=" + dir + "/debug TMPDIR=" + tmp + " " +
                  prog;
        for (const std::string& a : c.args)
            script += " '" + a + "'";
        script += " || echo stage1-failed; ";
    }
    script += "for i in $(seq 200); do [ $(ls " + dir + "/maildir/new | wc -l) -ge 2 ] && break; "
              "sleep 0.1; done; kill $srv; wait $srv";
    ns.in([&] { return sim::run({"/bin/bash", "-c", script}).second; });
    std::vector<std::string> got = dir_entries(dir + "/maildir/new");
    ASSERT_EQ(got.size(), 2u) << debug();
    std::string all;
    for (const std::string& name : got)
        all += sim::read_file(dir + "/maildir/new/" + name) + "\n=====\n";
    // Python's email package reads what arrived
    std::string py = R"(
import email, sys, glob
for p in sorted(glob.glob(sys.argv[1] + '/*')):
    m = email.message_from_binary_file(open(p, 'rb'))
    print(m['X-RcptTo'], '|', m['X-MailFrom'], '|', m['From'], '|', m['Subject'], '|',
          m['Date'] is not None, '|', repr(m.get_payload()))
)";
    auto [rc, text] = sim::run({"/usr/bin/python3", "-c", py, dir + "/maildir/new"});
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    std::string from = "mailsend@" + std::string(host);
    EXPECT_NE(text.find("anna@example.test | " + from + " | \"ZAR Azazar\" <" + from +
                        "> | Job 4711 done | True | 'first line\\n.\\n..two\\nlast without end\\n'"),
              std::string::npos)
        << text << all;
    EXPECT_NE(text.find("bert@example.test | " + from + " | \"ZAR Azazar\" <" + from +
                        "> | None | True | 'no subject\\n'"),
              std::string::npos)
        << text;
    EXPECT_NE(debug().find("MAIL FROM:<" + from + ">\r\n"), std::string::npos) << debug();
    EXPECT_TRUE(dir_entries(tmp).empty());
}

} // namespace
