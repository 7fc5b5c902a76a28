// Mail out to exim4 on its own configuration and port, with an ACL that
// refuses anna with 550; what it delivered is read from its maildir with
// Python's email package.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "gwlib/gwconfig.h"
#include "exim_host.h"
#include "gmime_text.h"
#include "gwlib/gwerror.h"
#include "sim/simproc.h"
#include "smtpsend.h"

namespace {

// Sends mail with SmtpSend and SmtpMail to a real exim4 on a local port and compares what lands in
// its maildir. SetUp starts exim and points the global conf at it; mail builds a message, and
// arrived waits for the deliveries and prints them through Python. The one test builds on its own
// order: the maildir fills up as it goes, and exim is stopped only for the last step.
class SmtpOut : public ::testing::Test {
  protected:
    std::string dir;
    sim::Proc exim;
    int port = 0;
    void SetUp() override {
        if (std::string why = gwtest::exim_missing(); !why.empty()) GTEST_SKIP() << why;
        g_mime_init();
        dir = sim::make_temp_dir();
        ASSERT_FALSE(dir.empty());
        port = sim::free_port_base(1);
        exim = gwtest::start_exim(dir, port);
        // Until the port answers, SmtpSend would return GW_NETERROR.
        ASSERT_TRUE(sim::wait_for_tcp(port, 20)) << exim.err();
        // conf is global. Zeroed, it leaves SG_DMLIO off and gives SmtpSend only the values set
        // below.
        memset(&conf, 0, sizeof conf);
        strcpy(conf.SG_MAHOST, "127.0.0.1");
        conf.SG_GWSPP = port;
        conf.SG_TCPTMO = 30;
        strcpy(conf.SG_MYDOM, "gw.test");
        strcpy(conf.SG_MADEFU, "postmaster@example.test");
    }
    void TearDown() override {
        // exim has its spool and maildir below dir, so it stops before the tree goes. The test may
        // have stopped it already.
        exim.stop();
        sim::remove_tree(dir);
    }
    GMimeMessage* mail(const std::string& to) {
        std::string text = "From: \"Fax\" <5550123/fax@gw.test>\r\nTo: " + to +
                           "\r\nSubject: fax from 5550123\r\nDate: Thu, 15 Oct 2009 14:03:07 +0200\r\n"
                           "X-Ums-Msg-Type: fax\r\n\r\n.leading dot\r\nbody\r\n";
        return gwtest::parse_message(text);
    }
    // What arrived: per mail its Return-Path, Envelope-to, Subject and the
    // text of its parts.
    std::string arrived(size_t want) {
        // exim accepts a mail before it delivers it, so a return of 0 does not mean the file is
        // there yet. If the wait runs out, the output shows what did arrive.
        sim::wait_for([&] {
            auto [rc, out] = sim::run({"/bin/sh", "-c", "ls " + dir + "/maildir/new 2>/dev/null | wc -l"});
            return std::stoul(out) >= want;
        }, 20);
        auto [rc, out] = sim::run(
            {"/usr/bin/python3", "-c",
             "import email, glob, sys\n"
             "for p in sorted(glob.glob(sys.argv[1] + '/new/*')):\n"
             "    m = email.message_from_binary_file(open(p, 'rb'))\n"
             "    print(m['Return-path'], '|', m['Envelope-to'], '|', m['Subject'], '|', m.get_content_type())\n"
             "    for part in m.walk():\n"
             "        if part.get_content_type() == 'text/plain': print(repr(part.get_payload()))\n"
             "        if part.get_content_type() == 'message/rfc822':\n"
             "            inner = part.get_payload(0)\n"
             "            print('attached:', inner['To'], '|', repr(inner.get_payload()))\n",
             dir + "/maildir"});
        return out;
    }
};

TEST_F(SmtpOut, DeliveredOnceAndRefusedMailGoesToTheDefaultAddress) {
    // The addresses differ only in case, so the mail goes out to the first spelling alone.
    GMimeMessage* m = mail("bert@example.test, BERT@example.test");
    std::string reason;
    EXPECT_EQ(SmtpSend(m, &reason), 0u) << reason;
    g_object_unref(m);
    std::string got = arrived(1);
    EXPECT_NE(got.find("<umgw@gw.test> | bert@example.test | fax from 5550123 | text/plain\n"
                       "'.leading dot\\nbody\\n'"),
              std::string::npos)
        << got;

    // refused: the report to the default address, from the null path
    m = mail("anna@example.test");
    // SmtpSend only returns the refusal and sends no report, so the second mail awaited below is
    // the one from SmtpMail.
    EXPECT_EQ(SmtpSend(m, &reason), GW_SENDFAILED);
    EXPECT_NE(reason.find("smtp delivery impossible: 550 mailbox anna unavailable"),
              std::string::npos)
        << reason;
    // 0 although anna was refused: the report's own delivery decides the result. The report holds
    // m as an attachment with its own reference, so m can be sent again below.
    EXPECT_EQ(SmtpMail(m), 0u);
    got = arrived(2);
    EXPECT_NE(got.find("<> | postmaster@example.test | Undeliverable Mail to anna@example.test | "
                       "multipart/report\n'This message to anna@example.test failed.\\n"
                       "The reported reason is :\\n\\nsmtp delivery impossible: 550 mailbox anna "
                       "unavailable\\n'\nattached: anna@example.test | '.leading dot\\nbody\\n'"),
              std::string::npos)
        << got;

    // refused twice: nothing counts as sent
    strcpy(conf.SG_MADEFU, "anna@example.test");
    // Now the report is refused as well, and SmtpMail turns that second GW_SENDFAILED into
    // GW_FATAL.
    EXPECT_EQ(SmtpMail(m), GW_FATAL);
    g_object_unref(m);

    // the mail host away
    exim.stop();
    m = mail("bert@example.test");
    // The refusal before has closed the kept session, so this send has to connect anew and finds
    // nobody listening.
    EXPECT_EQ(SmtpSend(m, &reason), GW_NETERROR);
    g_object_unref(m);
}

} // namespace
