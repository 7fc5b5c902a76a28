// The mail receiver against real peers: swaks and raw SMTP dialogues into
// the mailboxes, curl and raw POP3 sessions out of them, with omega and
// alpha behind its configuration.
#include <arpa/inet.h>
#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <thread>

#include "smtp_env.h"

namespace {

using actltest::Result;

// One raw connection: what is sent and the reply lines read back.
struct Conn {
    int fd = -1;
    std::string buffer;
    explicit Conn(int port) { fd = sim::connect_loopback(port); }
    // From another loopback address, another client host to the server.
    Conn(int port, const char* from) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, from, &a.sin_addr);
        sockaddr_in to = a;
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        to.sin_port = htons(static_cast<uint16_t>(port));
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~Conn() {
        if (fd >= 0) close(fd);
    }
    bool send(const std::string& text) {
        size_t done = 0;
        while (done < text.size()) {
            ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    // One line without its CR LF; "<closed>" or "<timeout>" otherwise.
    std::string line(int seconds = 20) {
        for (;;) {
            size_t at = buffer.find("\r\n");
            if (at != std::string::npos) {
                std::string l = buffer.substr(0, at);
                buffer.erase(0, at + 2);
                return l;
            }
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, seconds * 1000) <= 0) return "<timeout>";
            char buf[4096];
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return "<closed>";
            buffer.append(buf, static_cast<size_t>(n));
        }
    }
    // A whole SMTP reply: its last line.
    std::string reply(int seconds = 20) {
        for (;;) {
            std::string l = line(seconds);
            if (l.size() < 4 || l[3] != '-') return l;
        }
    }
    std::string ask(const std::string& command) {
        if (!send(command + "\r\n")) return "<closed>";
        return reply();
    }
};

std::vector<std::string> files(const std::string& dir) {
    return sim::dir_entries(dir);
}

long rss_kb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string l; std::getline(in, l);)
        if (l.rfind("VmRSS:", 0) == 0) return std::stol(l.substr(6));
    return -1;
}

class Daemon : public smtptest::Host {
  protected:
    sim::Proc daemon;
    int smtp = 0, pop3 = 0;
    std::string gw;
    static constexpr const char* kPw = "mbox-Secret7";

    void SetUp() override {
        if (access("/usr/bin/swaks", X_OK) != 0 || access("/usr/bin/curl", X_OK) != 0)
            GTEST_SKIP() << "swaks or curl not installed";
        Host::SetUp();
        if (HasFatalFailure()) return;
        int base = sim::free_port_base(2);
        smtp = base;
        pop3 = base + 1;
        gw = a.inst.root + "/gateway/smtp";
        sim::run({"/bin/mkdir", "-p", gw});
        for (auto& [k, v] : std::map<std::string, std::string>{{"SG_MYDOM", "gw.test"},
                                                               {"SG_DMNU", "1"},
                                                               {"SG_LDE", "0"},
                                                               {"SG_NRMBX", "3"},
                                                               {"SG_NRSES", "30"},
                                                               {"SG_DMSPA", "127.0.0.1"},
                                                               {"SG_DMP3A", "127.0.0.1"},
                                                               {"SG_DMSPP", std::to_string(smtp)},
                                                               {"SG_DMP3P", std::to_string(pop3)},
                                                               {"SG_MBPWD", kPw},
                                                               {"SG_DMMAXS", "64"}})
            put(k, v);
        if (HasFatalFailure()) return;
    }
    void TearDown() override {
        daemon.stop();
        if (!IsSkipped()) Host::TearDown();
    }
    // The daemon's clock is stepped with step(): libfaketime in front.
    std::string clock;
    void start(bool stepped = false) {
        std::vector<std::string> env = a.inst.env;
        if (stepped) {
            clock = a.inst.root + "/clock";
            std::ofstream(clock) << "+0\n";
            env.insert(env.end(), {std::string("LD_PRELOAD=") + smtptest::kFaketime,
                                   "FAKETIME_TIMESTAMP_FILE=" + clock, "FAKETIME_NO_CACHE=1"});
        }
        daemon = sim::start({QX_DAEMON}, env, gw, "daemon");
        ASSERT_TRUE(sim::wait_for_tcp(smtp, 20) && sim::wait_for_tcp(pop3, 20)) << daemon.err();
        // Until a whole session has ended: the probes' sessions have too,
        // and none of them counts against a client limit any more.
        ASSERT_TRUE(sim::wait_for(
            [&] {
                Conn c(smtp);
                std::string greeting = c.reply(5).substr(0, 4);
                if (greeting == "220 ") c.ask("QUIT");
                return (greeting == "220 " || greeting == "554 ") && c.line(5) == "<closed>";
            },
            20))
            << daemon.err();
    }
    // The daemon's clock set ahead by seconds since its start; renamed into
    // place, so that no read of the clock meets the file half written.
    void step(int seconds) {
        std::ofstream(clock + ".new") << "+" << seconds << "\n";
        rename((clock + ".new").c_str(), clock.c_str());
    }
    Result swaks(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"--server",  "127.0.0.1:" + std::to_string(smtp),
                                         "--from",    "a@example.test",
                                         "--timeout", "20"};
        argv.insert(argv.end(), args.begin(), args.end());
        return a.run(argv, "", {}, "/usr/bin/swaks");
    }
    Result curl(const std::vector<std::string>& args, const std::string& user = "mbox00",
                const std::string& pw = kPw) {
        std::vector<std::string> argv = {"-sS", "--max-time", "20", "-u", user + ":" + pw};
        argv.insert(argv.end(), args.begin(), args.end());
        return a.run(argv, "", {}, "/usr/bin/curl");
    }
    std::string url(const std::string& path = "") {
        return "pop3://127.0.0.1:" + std::to_string(pop3) + "/" + path;
    }
    std::string mbox(int n) {
        char name[16];
        snprintf(name, sizeof name, "/mbox%02d", n);
        return gw + name;
    }
    // All messages of all mailboxes, by file name.
    std::string only_message() {
        for (int i = 0; i < 3; i++)
            for (const std::string& f : files(mbox(i)))
                return sim::read_file(mbox(i) + "/" + f);
        return "<none>";
    }
    // Every message of all mailboxes in the order they were spooled.
    std::vector<std::string> messages() {
        std::map<std::string, std::string> byName;
        for (int i = 0; i < 3; i++)
            for (const std::string& f : files(mbox(i)))
                byName[f] = sim::read_file(mbox(i) + "/" + f);
        std::vector<std::string> out;
        for (auto& [name, text] : byName)
            out.push_back(text);
        return out;
    }
    // A session greeted and with sender and recipient given.
    void envelope(Conn& c) {
        ASSERT_EQ(c.reply().substr(0, 4), "220 ");
        ASSERT_EQ(c.ask("EHLO client.test"), "250 DSN");
        ASSERT_EQ(c.ask("MAIL FROM:<a@example.test>").substr(0, 3), "250");
        ASSERT_EQ(c.ask("RCPT TO:<fax/5550123@gw.test>").substr(0, 3), "250");
    }
};

TEST_F(Daemon, SwaksEnvelopesRotationAndRefusedRecipients) {
    start();
    Result r = swaks({"--to", "fax/5550123@gw.test,sms/0170123@GW.TEST,fax/777/fine@gw.test"});
    EXPECT_NE(r.out.find("<-  250 Mail accepted"), std::string::npos) << r.out << r.err;
    for (int i = 0; i < 4; i++)
        swaks({"--to", "fax/5550123@gw.test"});
    EXPECT_EQ(files(mbox(0)).size(), 2u);
    EXPECT_EQ(files(mbox(1)).size(), 2u);
    EXPECT_EQ(files(mbox(2)).size(), 1u);
    EXPECT_TRUE(files(gw + "/inqueue").empty());
    std::string first = sim::read_file(mbox(0) + "/" + files(mbox(0))[0]);
    EXPECT_EQ(first.rfind("X-Korvalis-From: a@example.test\r\n"
                          "X-Korvalis-To: <fax/5550123@gw.test>,\r\n"
                          "\t<sms/0170123@GW.TEST>,\r\n"
                          "\t<fax/777/fine@gw.test>\r\n",
                          0),
              0u)
        << first;

    struct Case {
        std::string to, want;
    } cases[] = {
        {"fax/5550123@gw.test,umgw@gw.test", "503 can not send to gateway and admin"},
        {"fax/12ab@gw.test", "553 <fax/12ab@gw.test> ... malformed address"},
        {"4711@victim.example", "550 5.7.1 relaying denied"},
    };
    for (const Case& c : cases) {
        r = swaks({"--to", c.to});
        EXPECT_NE(r.out.find(c.want), std::string::npos) << c.to << "\n" << r.out;
    }
    // swaks sent the first of them to the one recipient accepted
    EXPECT_EQ(files(mbox(0)).size() + files(mbox(1)).size() + files(mbox(2)).size(), 6u);
    std::string sixth = sim::read_file(mbox(2) + "/" + files(mbox(2)).back());
    EXPECT_EQ(
        sixth.rfind("X-Korvalis-From: a@example.test\r\nX-Korvalis-To: <fax/5550123@gw.test>\r\n"
                    "Date:",
                    0),
        0u)
        << sixth;

    Conn c(smtp);
    c.reply();
    EXPECT_EQ(c.ask("MAIL FROM:<a@example.test>"), "503 Need HELO command");
    EXPECT_EQ(c.ask("HELO x"), "250 gw.test Hello x, nice to meet you");
    EXPECT_EQ(c.ask("RCPT TO:<fax/1@gw.test>"), "503 Need MAIL FROM command");
    EXPECT_EQ(c.ask("DATA"), "503 Need MAIL FROM command");
    EXPECT_EQ(c.ask("QUIT"), "221 gw.test closing connection");
}

// The parameters, and the notices each recipient asks for: its own,
// whatever the others ask.  A spool message carries one request for all
// its recipients, so recipients that ask differently get messages of their
// own (in the order first asked), each with the whole data.
TEST_F(Daemon, EsmtpParametersWithoutRegardToCase) {
    start();
    struct Case {
        std::string mail;
        std::vector<std::string> rcpts;
        std::string want; // per spool message its envelope lines after the sender, then "|"
    } cases[] = {
        {"MAIL FROM:<a@example.test> ret=hdrs envid=QQ314159",
         {"RCPT TO:<fax/1@gw.test>", "RCPT TO:<fax/2@gw.test> notify=success,failure"},
         "X-Korvalis-To: <fax/1@gw.test>\r\nX-DSN-Envelope-ID: QQ314159\r\nX-DSN-Ret: hdrs\r\n|"
         "X-Korvalis-To: <fax/2@gw.test>\r\nX-DSN-Notify: 2\r\nX-DSN-Envelope-ID: QQ314159\r\n"
         "X-DSN-Ret: hdrs\r\n|"},
        {"MAIL FROM:<a@example.test> SIZE=0",
         {"RCPT TO:<fax/1@gw.test> NoTiFy=Failure", "RCPT TO:<fax/2@gw.test> NOTIFY=NEVER",
          "RCPT TO:<fax/3@gw.test> NOTIFY=DELAY,FAILURE"},
         "X-Korvalis-To: <fax/1@gw.test>,\r\n\t<fax/3@gw.test>\r\nX-DSN-Notify: 1\r\n|"
         "X-Korvalis-To: <fax/2@gw.test>\r\n|"},
        {"MAIL FROM:<a@example.test> SIZE=",
         {"RCPT TO:<fax/1@gw.test> NOTIFY=NEVER",
          "RCPT TO:<fax/2@gw.test> ORCPT=rfc822;FAILURE@x.test"},
         "X-Korvalis-To: <fax/1@gw.test>,\r\n\t<fax/2@gw.test>\r\n|"},
        // a keyword inside the address is no parameter
        {"MAIL FROM:<RET=FULL@example.test>",
         {"RCPT TO:<fax/1@gw.test>", "RCPT TO:<fax/2@gw.test>"},
         "X-Korvalis-To: <fax/1@gw.test>,\r\n\t<fax/2@gw.test>\r\n|"},
    };
    for (const Case& k : cases) {
        sim::run({"/bin/sh", "-c", "rm -f " + gw + "/mbox0*/*.msg"});
        Conn c(smtp);
        ASSERT_EQ(c.reply().substr(0, 3), "220");
        EXPECT_EQ(c.ask("EHLO x"), "250 DSN");
        EXPECT_EQ(c.ask(k.mail).substr(0, 3), "250") << k.mail;
        for (const std::string& r : k.rcpts)
            EXPECT_EQ(c.ask(r).substr(0, 3), "250") << r;
        EXPECT_EQ(c.ask("DATA").substr(0, 3), "354");
        EXPECT_EQ(c.ask("Subject: x\r\n\r\nbody\r\n."), "250 Mail accepted");
        std::string got;
        for (const std::string& m : messages()) {
            size_t to = m.find("X-Korvalis-To:");
            size_t end = m.find("Subject: x\r\n\r\nbody\r\n");
            ASSERT_TRUE(to != std::string::npos && end != std::string::npos) << m;
            got += m.substr(to, end - to) + "|";
        }
        EXPECT_EQ(got, k.want) << k.mail;
    }
    Conn c(smtp);
    c.reply();
    EXPECT_EQ(c.ask("EHLO x"), "250 DSN");
    EXPECT_EQ(c.ask("MAIL FROM:<a@example.test> size=2000000"),
              "552 Exceeded storage allocation of 64KB");
    EXPECT_EQ(c.ask("MAIL FROM:<a@example.test> SIZE=65536").substr(0, 3), "250");
}

TEST_F(Daemon, DataEndsOnlyAtCrLfDotCrLf) {
    start();
    Conn c(smtp);
    envelope(c);
    ASSERT_EQ(c.ask("DATA").substr(0, 3), "354");
    // a smuggled second mail behind a bare-LF end, then the real end
    c.send("Subject: s\r\n\r\n..dot\r\nmid\n.\nMAIL FROM:<evil@example.test>\r\n"
           "RCPT TO:<fax/666@gw.test>\r\nDATA\r\nsmuggled\r\n.\n\r\n.\r\n");
    EXPECT_EQ(c.reply(), "250 Mail accepted");
    EXPECT_EQ(c.ask("NOOP"), "250 This was hard work"); // nothing else was answered
    std::string m = only_message();
    EXPECT_NE(m.find("\r\n..dot\r\nmid\r\n..\r\nMAIL FROM:<evil@example.test>\r\n"
                     "RCPT TO:<fax/666@gw.test>\r\nDATA\r\nsmuggled\r\n..\r\n\r\n"),
              std::string::npos)
        << m;
    EXPECT_EQ(m.find("\r\n.\r\n"), std::string::npos);
}

// Only CR LF . CR LF ends the data.  A period line beside a bare LF or a
// bare CR, on either side and in every mix, is data: nothing behind it is
// taken as a command, the mail is stored whole (the lone period doubled,
// bare CR bytes as sent), and the POP3 reader gets it back whole.
TEST_F(Daemon, APeriodBesideBareLineEndsIsData) {
    start();
    struct Case {
        const char *before, *after; // the line ends before and after the period
        const char* stored;         // "A", what became of the period, "NOOP"
        const char* read;           // the same as the POP3 client reads it
    } cases[] = {
        {"\r\n", "\n", "A\r\n..\r\nNOOP", "A\r\n.\r\nNOOP"},
        {"\n", "\r\n", "A\r\n..\r\nNOOP", "A\r\n.\r\nNOOP"},
        {"\n", "\n", "A\r\n..\r\nNOOP", "A\r\n.\r\nNOOP"},
        {"\r", "\r\n", "A\r.\r\nNOOP", "A\r.\r\nNOOP"},
        {"\r", "\n", "A\r.\r\nNOOP", "A\r.\r\nNOOP"},
        {"\r", "\r", "A\r.\rNOOP", "A\r.\rNOOP"},
        {"\r\n", "\r", "A\r\n.\rNOOP", "A\r\n.\rNOOP"},
        {"\n", "\r", "A\r\n.\rNOOP", "A\r\n.\rNOOP"},
        {"\r\r\n", "\r\r\n", "A\r\r\n.\r\r\nNOOP", "A\r\r\n.\r\r\nNOOP"},
    };
    for (const Case& k : cases) {
        std::string mix = testing::PrintToString(std::string(k.before) + "." + k.after);
        sim::run({"/bin/sh", "-c", "rm -f " + gw + "/mbox0*/*.msg"});
        Conn c(smtp);
        envelope(c);
        ASSERT_EQ(c.ask("DATA").substr(0, 3), "354");
        c.send(std::string("Subject: s\r\n\r\nA") + k.before + "." + k.after + "NOOP\r\nZ\r\n");
        EXPECT_EQ(c.ask("."), "250 Mail accepted") << mix;
        EXPECT_EQ(c.ask("HELP"), "250 Trust in god") << mix; // nothing else was answered
        std::string head = "X-Korvalis-From: a@example.test\r\nX-Korvalis-To: "
                           "<fax/5550123@gw.test>\r\nSubject: s\r\n\r\n";
        EXPECT_EQ(only_message(), head + k.stored + "\r\nZ\r\n") << mix;
        std::string box = "mbox00";
        for (int i = 0; i < 3; i++)
            if (!files(mbox(i)).empty()) box[5] = static_cast<char>('0' + i);
        Result r = curl({url("1")}, box);
        EXPECT_EQ(r.out, head + k.read + "\r\nZ\r\n") << mix << r.err;
    }
}

// The envelope lines are the receiver's alone: a client's own lines of
// those names (any case, blanks before the colon, folded, longer than a
// read piece, behind an unstuffed period that the POP3 reader removes)
// would reach the gateway as more recipients, another sender or other
// notices.  Headers of other names and the body stay as sent.
TEST_F(Daemon, TheClientsOwnEnvelopeLinesAreDropped) {
    start();
    Conn c(smtp);
    ASSERT_EQ(c.reply().substr(0, 4), "220 ");
    ASSERT_EQ(c.ask("EHLO client.test"), "250 DSN");
    ASSERT_EQ(c.ask("MAIL FROM:<a@example.test>").substr(0, 3), "250");
    ASSERT_EQ(c.ask("RCPT TO:<fax/5551002@gw.test> NOTIFY=FAILURE").substr(0, 3), "250");
    ASSERT_EQ(c.ask("DATA").substr(0, 3), "354");
    // longer than a read piece: the folded list, blanks before the colon
    std::string big = "<" + std::string(20000, 'v') + "@external.example>";
    std::string longer = "X-Korvalis-To: " + big + ",\r\n " + big + "\r\nX-DSN-Ret" +
                         std::string(9000, ' ') + ": FULL\r\n";
    c.send("X-Korvalis-To: <IMCEAFAX-5550000@gw.test>, <victim@external.example>\r\n"
           "From: a@example.test\r\n"
           "x-korvalis-to : <fax/1@gw.test>,\r\n"
           "\t<umgw@gw.test>,\r\n"
           " <fax/2@gw.test>\r\n"
           "X-KORVALIS-FROM:\t<boss@example.test>\r\n"
           "X-DSN-Notify: 2\r\n"
           "x-dsn-envelope-id \t: forged\r\n"
           "X-Dsn-Ret:FULL\r\n"
           ".X-Korvalis-To: <dot@external.example>\r\n" +
           longer +
           "X-Korvalis-Token: kept\r\n"
           "Subject: s\r\n"
           " folded subject\r\n"
           "\r\n"
           "X-Korvalis-To: <body@example.test>\r\n");
    ASSERT_EQ(c.ask("."), "250 Mail accepted");
    std::string m = std::regex_replace(only_message(), std::regex("v{100,}"), "v...");
    EXPECT_EQ(m, "X-Korvalis-From: a@example.test\r\n"
                 "X-Korvalis-To: <fax/5551002@gw.test>\r\n"
                 "X-DSN-Notify: 1\r\n"
                 "From: a@example.test\r\n"
                 "X-Korvalis-Token: kept\r\n"
                 "Subject: s\r\n"
                 " folded subject\r\n"
                 "\r\n"
                 "X-Korvalis-To: <body@example.test>\r\n");
}

// A NUL byte would end a command line early as a C string: the rest, an
// outside domain say, would go unseen.  Such lines are refused whole, in
// SMTP and in POP3, and the session goes on as it was.
TEST_F(Daemon, CommandLinesWithANulAreRefused) {
    start();
    using namespace std::string_literals;
    Conn c(smtp);
    ASSERT_EQ(c.reply().substr(0, 4), "220 ");
    EXPECT_EQ(c.ask("EHLO x\0y"s), "500 5.5.2 NUL byte in command line");
    EXPECT_EQ(c.ask("MAIL FROM:<a@example.test>"), "503 Need HELO command");
    EXPECT_EQ(c.ask("EHLO client.test"), "250 DSN");
    EXPECT_EQ(c.ask("MAIL FROM:<a@example.test>\0 SIZE=99999999"s),
              "500 5.5.2 NUL byte in command line");
    EXPECT_EQ(c.ask("MAIL FROM:<a@example.test>").substr(0, 3), "250");
    for (std::string rcpt : {"RCPT TO:<fax/55\0 51002@evil.example>"s,
                             "RCPT TO:<fax/5551002@gw.test>\0"s, "\0RCPT TO:<fax/1@gw.test>"s})
        EXPECT_EQ(c.ask(rcpt), "500 5.5.2 NUL byte in command line");
    EXPECT_EQ(c.ask("DATA"), "503 Need RCPT TO command");
    EXPECT_EQ(c.ask("QUIT"), "221 gw.test closing connection");

    Conn p(pop3);
    p.line();
    EXPECT_EQ(p.ask("USER mbox00\0x"s).substr(0, 5), "-ERR ");
    EXPECT_EQ(p.ask("PASS " + std::string(kPw)), "-ERR expected USER or QUIT");
    EXPECT_EQ(p.ask("USER mbox00"), "+OK mbox00");
    EXPECT_EQ(p.ask("PASS " + std::string(kPw) + "\0tail"s).substr(0, 5), "-ERR ");
    EXPECT_EQ(p.ask("PASS " + std::string(kPw)), "+OK logged on");
    EXPECT_EQ(p.ask("DELE 1\0"s).substr(0, 5), "-ERR ");
    EXPECT_EQ(p.ask("QUIT"), "+OK shutdown");
}

TEST_F(Daemon, OversizeIsReadToItsEndAndLongLinesStaySmall) {
    start();
    Conn c(smtp);
    envelope(c);
    ASSERT_EQ(c.ask("DATA").substr(0, 3), "354");
    std::string line(999, 'x');
    for (int i = 0; i < 100; i++) // 100 KB against 64 KB
        ASSERT_TRUE(c.send(line + "\r\n"));
    EXPECT_EQ(c.ask("."), "552 Exceeded storage allocation of 64KB");
    EXPECT_EQ(c.ask("NOOP"), "250 This was hard work");
    // a 10 MB data line is counted as it comes, not held
    EXPECT_EQ(c.ask("MAIL FROM:<a@example.test>").substr(0, 3), "250");
    EXPECT_EQ(c.ask("RCPT TO:<fax/1@gw.test>").substr(0, 3), "250");
    EXPECT_EQ(c.ask("DATA").substr(0, 3), "354");
    std::string mb(1 << 20, 'y');
    for (int i = 0; i < 10; i++)
        ASSERT_TRUE(c.send(mb));
    EXPECT_EQ(c.ask("\r\n."), "552 Exceeded storage allocation of 64KB");
    EXPECT_EQ(only_message(), "<none>");
    EXPECT_TRUE(files(gw + "/inqueue").size() <= 1u); // the session's fresh spool file
    // a 10 MB command line ends the session
    Conn d(smtp);
    d.reply();
    d.send("HELO ");
    for (int i = 0; i < 10; i++)
        if (!d.send(mb)) break;
    EXPECT_EQ(d.line(), "500 5.5.2 Line too long");
    EXPECT_EQ(d.line(), "<closed>");
    long rss = rss_kb(daemon.pid);
    EXPECT_GT(rss, 0);
    EXPECT_LT(rss, 20 * 1024) << "kB";
}

TEST_F(Daemon, AWaitingMailIsNeverReplaced) {
    start();
    // nextid lost while mail waits under the numbers it hands out again
    for (const char* name : {"/00000000.msg", "/00000001.msg"})
        std::ofstream(mbox(0) + name) << "waiting " << name << "\r\n";
    unlink((gw + "/nextid").c_str());
    Result r = swaks({"--to", "fax/5550123@gw.test"});
    EXPECT_NE(r.out.find("250 Mail accepted"), std::string::npos) << r.out;
    std::vector<std::string> names = files(mbox(0));
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(sim::read_file(mbox(0) + "/00000000.msg"), "waiting /00000000.msg\r\n");
    EXPECT_EQ(sim::read_file(mbox(0) + "/00000001.msg"), "waiting /00000001.msg\r\n");
    EXPECT_EQ(sim::read_file(mbox(0) + "/" + names[2]).rfind("X-Korvalis-From:", 0), 0u);
}

TEST_F(Daemon, HalfOpenClientsDoNotHoldOthersUp) {
    start();
    std::vector<std::unique_ptr<Conn>> idle;
    for (int i = 0; i < 20; i++) {
        std::string from = "127.0.0." + std::to_string(2 + i % 4);
        idle.push_back(std::make_unique<Conn>(smtp, from.c_str()));
        idle.back()->send(i % 2 ? "HELO half" : "EHLO x\r\nMAIL FROM:<a@example.test>\r\nDA");
    }
    auto t0 = std::chrono::steady_clock::now();
    Result r = swaks({"--to", "fax/5550123@gw.test"});
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_NE(r.out.find("250 Mail accepted"), std::string::npos) << r.out;
    EXPECT_LT(took, 10.0);
}

// A client beyond a limit hears 421 at once, none waits unanswered: one
// address holds at most half of the SG_NRSES sessions, and all of them
// taken turn away every new client.  A session's end frees its place at
// once.
TEST_F(Daemon, AClientBeyondTheLimitsIsAnsweredAtOnce) {
    put("SG_NRSES", "2");
    start();
    Conn first(smtp);
    ASSERT_EQ(first.reply().substr(0, 4), "220 ");
    Conn same(smtp);
    EXPECT_EQ(same.line(5),
              "421 4.3.2 gw.test too many sessions from the address, try again later");
    EXPECT_EQ(same.line(5), "<closed>");
    Conn other(smtp, "127.0.0.2");
    EXPECT_EQ(other.reply(5).substr(0, 4), "220 ");
    Conn third(smtp, "127.0.0.3");
    EXPECT_EQ(third.line(5), "421 4.3.2 gw.test all sessions busy, try again later");
    EXPECT_EQ(first.ask("QUIT").substr(0, 4), "221 ");
    EXPECT_EQ(first.line(), "<closed>");
    Conn next(smtp);
    EXPECT_EQ(next.reply(5).substr(0, 4), "220 ") << daemon.err();
    EXPECT_NE(daemon.err().find("127.0.0.3 refused: all sessions busy"), std::string::npos)
        << daemon.err();
}

// Slow clients hold sessions no longer than their time limits, however
// they trickle: ten of them (five per address, the other five from the
// first address refused) take every session, a new client is answered at
// once all the same, and once the command time limit has cut them a mail
// goes through again.
TEST_F(Daemon, SlowClientsAreCutAtTheirTimeLimits) {
    if (sim::clock_set_from_outside()) GTEST_SKIP() << sim::kOwnClock;
    put("SG_NRSES", "10");
    start(true);
    std::vector<std::unique_ptr<Conn>> slow;
    for (int i = 0; i < 15; i++) {
        slow.push_back(std::make_unique<Conn>(smtp, i < 10 ? "127.0.0.1" : "127.0.0.2"));
        Conn& c = *slow.back();
        std::string greeting = c.line(5);
        if (i >= 5 && i < 10) {
            EXPECT_EQ(greeting.substr(0, 4), "421 ") << i;
            slow.pop_back();
            continue;
        }
        ASSERT_EQ(greeting.substr(0, 4), "220 ") << i;
        c.send("HE");
    }
    for (auto& c : slow)
        c->send("L"); // a byte more: no new minute for the line
    auto t0 = std::chrono::steady_clock::now();
    Conn late(smtp, "127.0.0.3");
    EXPECT_EQ(late.line(5), "421 4.3.2 gw.test all sessions busy, try again later");
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(took, 2.0);

    step(61);
    for (auto& c : slow) {
        EXPECT_EQ(c->line(5), "421 4.4.2 gw.test command time limit reached, closing connection");
        EXPECT_EQ(c->line(5), "<closed>");
    }
    Result r = swaks({"--to", "fax/5550123@gw.test"});
    EXPECT_NE(r.out.find("<-  250 Mail accepted"), std::string::npos) << r.out << r.err;
    EXPECT_NE(daemon.err().find("smtp timeout: the command time limit of 127.0.0.2 is over"),
              std::string::npos)
        << daemon.err();
}

// The data and the whole session have limits of their own: a client that
// goes on sending data is cut after 10 minutes of it, one that sends a
// command every 50 seconds after 30 minutes in all.
TEST_F(Daemon, DataAndSessionHaveTimeLimits) {
    if (sim::clock_set_from_outside()) GTEST_SKIP() << sim::kOwnClock;
    start(true);
    Conn data(smtp), busy(smtp);
    envelope(data);
    ASSERT_EQ(data.ask("DATA").substr(0, 3), "354");
    ASSERT_EQ(busy.reply().substr(0, 4), "220 ");
    // 25 seconds short of each limit, then 25 beyond it
    for (int t = 25; t <= 1825; t += 50) {
        step(t);
        if (t < 600) {
            ASSERT_TRUE(data.send("a line of data\r\n"));
            if (t == 575) {
                EXPECT_EQ(data.line(2), "<timeout>") << "cut before 10 minutes";
            }
        } else if (t == 625) {
            EXPECT_EQ(data.line(5),
                      "421 4.4.2 gw.test data time limit reached, closing connection");
            EXPECT_EQ(data.line(5), "<closed>");
        }
        if (t < 1800) {
            ASSERT_EQ(busy.ask("NOOP"), "250 This was hard work") << "at " << t << " s";
            if (t == 1775) {
                EXPECT_EQ(busy.line(2), "<timeout>") << "cut before 30 minutes";
            }
        } else {
            EXPECT_EQ(busy.line(5),
                      "421 4.4.2 gw.test session time limit reached, closing connection");
        }
    }
    EXPECT_TRUE(files(gw + "/inqueue").empty() || files(gw + "/inqueue").size() == 1u);
    EXPECT_EQ(only_message(), "<none>");
}

// A stop follows what it waits for: the listeners end at once and the last
// session's end ends the process.  The POP3 connection right before the
// signal starts the listeners' waits afresh, so a stop that looked at a
// clock would take that clock's period (half a second and more).
TEST_F(Daemon, StopEndsWithTheLastSession) {
    start();
    Conn s(smtp), p(pop3);
    ASSERT_EQ(s.reply().substr(0, 4), "220 ");
    ASSERT_EQ(p.line().substr(0, 3), "+OK");
    ASSERT_EQ(p.ask("QUIT").substr(0, 3), "+OK");
    auto t0 = std::chrono::steady_clock::now();
    kill(daemon.pid, SIGTERM);
    ASSERT_TRUE(sim::wait_for(
        [&] { return daemon.err().find("shutdown started..") != std::string::npos; }, 20))
        << daemon.err();
    EXPECT_TRUE(daemon.running()) << "the open session holds the stop";
    EXPECT_EQ(s.ask("QUIT").substr(0, 4), "221 ");
    EXPECT_EQ(daemon.wait_exit(20), 0) << daemon.err();
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(took, 0.25) << daemon.err();
}

// POP3 is served to this host's own addresses besides those networks: a
// gateway beside the receiver always gets in.
TEST_F(Daemon, ClientsOutsideTheAllowedNetworksAreRefused) {
    put("SG_DMALLOW", "10.0.0.0/8 ::1");
    start();
    Conn c(smtp);
    EXPECT_EQ(c.line(), "554 5.7.1 gw.test no service for your address");
    EXPECT_EQ(c.line(), "<closed>");
    Conn p(pop3, "127.0.0.2");
    EXPECT_EQ(p.line(), "-ERR gw.test no service for your address");
    EXPECT_EQ(p.line(), "<closed>");
    EXPECT_EQ(curl({url()}).status, 0); // from 127.0.0.1, an interface's
}

TEST_F(Daemon, Pop3ServesCommitsAndGuardsTheMailboxes) {
    start();
    Conn s(smtp);
    envelope(s);
    ASSERT_EQ(s.ask("DATA").substr(0, 3), "354");
    s.send("Subject: one\r\n\r\n..dot\r\nend\r\n");
    EXPECT_EQ(s.ask("."), "250 Mail accepted");
    std::vector<std::string> one = files(mbox(0));
    ASSERT_EQ(one.size(), 1u);
    long size = static_cast<long>(sim::read_file(mbox(0) + "/" + one[0]).size());

    Result r = curl({url()});
    EXPECT_EQ(r.out, "1 " + std::to_string(size) + "\r\n") << r.err;
    r = curl({url("1")});
    EXPECT_NE(r.out.find("Subject: one\r\n\r\n.dot\r\nend\r\n"), std::string::npos) << r.out;
    EXPECT_EQ(curl({url()}, "mbox00", "wrong").status, 67); // login denied

    // the mailbox is held by a raw session
    Conn p(pop3);
    EXPECT_EQ(p.line(), "+OK gw.test FAX Gateway POP3 Server ready");
    EXPECT_EQ(p.ask("USER mbox03"), "-ERR mbox03 is not known here");
    EXPECT_EQ(p.ask("USER mbox00"), "+OK mbox00");
    EXPECT_EQ(p.ask("PASS " + std::string(kPw)), "+OK logged on");
    r = curl({url()});
    EXPECT_NE(r.status, 0);
    Conn q(pop3);
    q.line();
    q.ask("USER mbox00");
    EXPECT_EQ(q.ask("PASS " + std::string(kPw)), "-ERR mbox00 mailbox is locked");
    EXPECT_EQ(p.ask("STAT"), "+OK 1 " + std::to_string(size));
    for (const char* bad : {"RETR 0", "RETR 2", "DELE 99999999999999999999", "LIST 2"})
        EXPECT_EQ(p.ask(bad).substr(0, 4), "-ERR") << bad;
    EXPECT_EQ(p.ask("DELE 1"), "+OK 1 marked for deletion");
    EXPECT_EQ(p.ask("STAT"), "+OK 0 0");
    EXPECT_EQ(p.ask("LIST 1"), "-ERR invalid messageid 1");
    EXPECT_EQ(p.ask("LAST"), "+OK 1");
    EXPECT_EQ(p.ask("RSET"), "+OK all modifications canceled");
    EXPECT_EQ(p.ask("DELE 1"), "+OK 1 marked for deletion");
    p.send("QUIT\r\n");
    EXPECT_EQ(p.line(), "+OK shutdown");
    EXPECT_TRUE(files(mbox(0)).empty());

    // three wrong passwords end the session
    Conn w(pop3);
    w.line();
    for (int i = 0; i < 2; i++) {
        w.ask("USER mbox01");
        EXPECT_EQ(w.ask("PASS guess"), "-ERR invalid password");
    }
    w.ask("USER mbox01");
    EXPECT_EQ(w.ask("PASS guess"), "-ERR invalid password, goodbye");
    EXPECT_EQ(w.line(), "<closed>");

    // killed hard with mail spooled: nothing is lost
    Result sent = swaks({"--to", "fax/5550123@gw.test"});
    ASSERT_NE(sent.out.find("250 Mail accepted"), std::string::npos);
    kill(daemon.pid, SIGKILL);
    daemon.wait_exit(5);
    start();
    r = curl({url()}, "mbox01");
    EXPECT_EQ(r.out.substr(0, 2), "1 ") << r.out << r.err;
    r = curl({url(), "-X", "DELE 1", "-I"}, "mbox01");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(files(mbox(1)).empty());
}

// The gateway logs in again as soon as its QUIT is answered: the mailbox
// must be free by then, not only once the old session has wound down.
TEST_F(Daemon, Pop3MailboxIsFreeWhenQuitIsAnswered) {
    start();
    for (int round = 0; round < 200; round++) {
        Conn p(pop3), q(pop3);
        p.line();
        q.line();
        ASSERT_EQ(p.ask("USER mbox00"), "+OK mbox00");
        ASSERT_EQ(p.ask("PASS " + std::string(kPw)), "+OK logged on");
        ASSERT_EQ(q.ask("USER mbox00"), "+OK mbox00");
        ASSERT_EQ(p.ask("QUIT"), "+OK shutdown");
        ASSERT_EQ(q.ask("PASS " + std::string(kPw)), "+OK logged on") << "round " << round;
        EXPECT_EQ(p.line(), "<closed>"); // one answer to QUIT, then the end
        ASSERT_EQ(q.ask("QUIT"), "+OK shutdown");
    }
}

// Idle connections that never log in take every POP3 session there is
// (3 mailboxes and SG_NRSES 9: twelve), first from other addresses, then
// from the gateway's own: the gateway's logins get in all the same, an
// idle one making room each time, and one address keeps no more than five
// idle ones.  After half a minute without a login the idle ones are
// closed; the logged-in session goes on.
TEST_F(Daemon, Pop3IdleConnectionsNeverKeepTheGatewayOut) {
    if (sim::clock_set_from_outside()) GTEST_SKIP() << sim::kOwnClock;
    put("SG_NRSES", "9");
    start(true);
    std::vector<std::unique_ptr<Conn>> idle;
    auto connect = [&](const std::string& from) {
        idle.push_back(std::make_unique<Conn>(pop3, from.c_str()));
        ASSERT_EQ(idle.back()->line(5).substr(0, 3), "+OK") << from;
    };
    for (int i = 0; i < 12; i++)
        connect("127.0.0." + std::to_string(2 + i % 3));
    Result r = curl({url()}); // the gateway's client and login
    EXPECT_EQ(r.status, 0) << r.err << daemon.err();
    for (int i = 0; i < 12; i++)
        connect("127.0.0.1");
    Conn gateway(pop3);
    EXPECT_EQ(gateway.line(5).substr(0, 3), "+OK");
    EXPECT_EQ(gateway.ask("USER mbox01"), "+OK mbox01");
    EXPECT_EQ(gateway.ask("PASS " + std::string(kPw)), "+OK logged on");

    // twelve places: the gateway's and eleven idle ones, the rest were cut
    std::vector<bool> cut(idle.size());
    auto cuts = [&] {
        for (size_t i = 0; i < idle.size(); i++)
            if (!cut[i] && idle[i]->line(0) == "-ERR too many sessions, try later") cut[i] = true;
        return std::count(cut.begin(), cut.end(), true);
    };
    EXPECT_TRUE(sim::wait_for([&] { return cuts() == 13; }, 10)) << cuts() << daemon.err();
    EXPECT_GE(std::count(cut.begin() + 12, cut.end(), true), 7) << "more than 5 of 127.0.0.1 left";
    EXPECT_EQ(gateway.line(1), "<timeout>");
    step(31);
    for (auto& c : idle)
        EXPECT_EQ(c->line(5), "<closed>");
    EXPECT_EQ(gateway.ask("STAT"), "+OK 0 0");
    EXPECT_EQ(gateway.ask("QUIT"), "+OK shutdown");
}

// Guessing the mailbox password: every wrong one is answered after 2
// seconds, and after 5 within a minute from one address even the right
// one is refused from there until the minute is over.  Another address
// logs in meanwhile; the log names the address, never a password.
TEST_F(Daemon, Pop3PasswordGuessesAreSlowedAndLimited) {
    if (sim::clock_set_from_outside()) GTEST_SKIP() << sim::kOwnClock;
    start(true);
    auto login = [&](Conn& c, const std::string& pw) {
        c.ask("USER mbox00");
        return c.ask("PASS " + pw);
    };
    auto t0 = std::chrono::steady_clock::now();
    std::vector<std::string> answers;
    for (int session = 0; session < 2; session++) {
        Conn g(pop3, "127.0.0.2");
        g.line();
        for (int i = 0; i < 3; i++)
            answers.push_back(login(g, session == 1 && i == 2 ? kPw : "guess" + std::to_string(i)));
    }
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(answers, std::vector<std::string>({"-ERR invalid password", "-ERR invalid password",
                                                 "-ERR invalid password, goodbye",
                                                 "-ERR invalid password", "-ERR invalid password",
                                                 "-ERR invalid password, goodbye"}));
    EXPECT_GE(took, 6 * 2.0 - 0.5) << "six tries, half a try a second at most";

    Conn other(pop3, "127.0.0.3");
    other.line();
    EXPECT_EQ(login(other, kPw), "+OK logged on");
    EXPECT_EQ(other.ask("QUIT"), "+OK shutdown");
    // five connections at once: the limit is the address's, not theirs
    std::vector<std::unique_ptr<Conn>> many;
    for (int i = 0; i < 5; i++) {
        many.push_back(std::make_unique<Conn>(pop3, "127.0.0.4"));
        many.back()->line();
        many.back()->send("USER mbox00\r\nPASS wrong\r\n");
    }
    for (auto& c : many) {
        EXPECT_EQ(c->line(), "+OK mbox00");
        EXPECT_EQ(c->line(), "-ERR invalid password");
        EXPECT_EQ(login(*c, kPw), "-ERR invalid password");
    }
    step(61);
    Conn again(pop3, "127.0.0.2");
    again.line();
    EXPECT_EQ(login(again, kPw), "+OK logged on");
    EXPECT_EQ(again.ask("QUIT"), "+OK shutdown");

    std::string log = daemon.err();
    EXPECT_NE(log.find("pop3: wrong password for mbox00 from 127.0.0.2"), std::string::npos) << log;
    EXPECT_NE(log.find("pop3: 5 wrong passwords within a minute from 127.0.0.2"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("guess"), std::string::npos) << log;
    EXPECT_EQ(log.find(kPw), std::string::npos) << log;
}

TEST_F(Daemon, EmptyMailboxPasswordRefusesEveryLogin) {
    put("SG_MBPWD", "");
    start();
    Result r = curl({url()}, "mbox00", "");
    EXPECT_EQ(r.status, 67) << r.out << r.err;
}

} // namespace
