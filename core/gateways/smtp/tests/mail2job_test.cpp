// Mail to send jobs against real peers: swaks mails into the mail
// receiver, the gateway fetches them over POP3 and submits jobs on a real
// alpha through the real converters (conv_auto, psconvert, gs); aiosmtpd
// is the mail host that receives the reports, read with Python's email.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "bitmap/bitmap.h"
#include "send_env.h"
#include "smtp_env.h"
#include "stdenv/docstore.h"
#include "stdenv/pagelist.h"

namespace {

std::string sh(const std::string& cmd) {
    return sim::run({"/bin/sh", "-c", cmd}).second;
}

class Mail2Job : public smtptest::Host {
  protected:
    sim::Proc daemon, mailhost, gateway;
    int smtp = 0, pop3 = 0, mx = 0;
    std::string gw, maildir, files;
    std::vector<std::pair<std::string, std::string>> settings;
    static constexpr const char* kPw = "box-Pw9";

    void SetUp() override {
        if (access("/usr/lib/python3/dist-packages/aiosmtpd", F_OK) != 0 || access("/usr/bin/swaks", X_OK) != 0)
            GTEST_SKIP() << "python3-aiosmtpd or swaks not installed";
        Host::SetUp();
        if (HasFatalFailure()) return;
        int base = sim::free_port_base(3);
        smtp = base;
        pop3 = base + 1;
        mx = base + 2;
        gw = a.inst.root + "/gateway/smtp";
        maildir = a.inst.root + "/maildir";
        files = a.inst.root + "/files";
        sim::run({"/bin/mkdir", "-p", gw, files});
        auto [rc, out] = sim::run({std::string(QX_SOURCE_DIR) + "/core/interfaces/filter/install-postscript.sh",
                                   QX_BINARY_DIR, a.inst.root});
        ASSERT_EQ(rc, 0) << out;
        settings.insert(settings.begin(), {{"SG_MADEFU", "postmaster@example.test"},
                                           {"SG_TCPTMO", "20"},
                                           {"SG_GWDL", "3"}});
        for (auto& [k, v] : smtptest::gateway_settings(smtp, pop3, mx))
            put(k, v, "nobody");
        for (auto& [k, v] : settings)
            put(k, v, "nobody");
        before_servers();
        if (HasFatalFailure()) return;
        daemon = sim::start({QX_DAEMON}, {"SG_USER=nobody"}, gw, "daemon");
        ASSERT_TRUE(sim::wait_for_tcp(pop3, 20)) << daemon.err();
        mailhost = smtptest::start_aiosmtpd(mx, maildir, a.inst.root);
        ASSERT_TRUE(sim::wait_for_tcp(mx, 20)) << mailhost.err();
    }
    // What the mail receiver needs before it starts.
    virtual void before_servers() {}
    void TearDown() override {
        gateway.stop();
        mailhost.stop();
        daemon.stop();
        if (!IsSkipped()) Host::TearDown();
    }
    std::vector<std::string> gateway_env; // more for the gateway's environment
    void start_gateway() {
        std::vector<std::string> env = a.inst.env;
        env.insert(env.end(), gateway_env.begin(), gateway_env.end());
        env.push_back("SG_USER=nobody");
        sim::run({"/bin/mkdir", "-p", a.inst.root + "/gwtmp"});
        env.push_back("TMPDIR=" + a.inst.root + "/gwtmp");
        gateway = sim::start({QX_GATEWAY}, env, gw, "gateway");
    }
    void stop_gateway() {
        kill(gateway.pid, SIGTERM);
        EXPECT_EQ(gateway.wait_exit(30), 0) << gateway.err();
    }
    actltest::Result swaks(const std::vector<std::string>& args, const std::string& from = "anna@example.test") {
        std::vector<std::string> argv = {"--server", "127.0.0.1:" + std::to_string(smtp), "--from", from,
                                         "--timeout", "20"};
        argv.insert(argv.end(), args.begin(), args.end());
        actltest::Result r = a.run(argv, "", {}, "/usr/bin/swaks");
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        return r;
    }
    // A whole mail as it stands, through swaks.
    void send_raw(const std::string& rcpt, const std::string& mail, const std::string& from = "anna@example.test") {
        std::string path = files + "/raw.eml";
        std::ofstream(path, std::ios::binary) << mail;
        swaks({"--to", rcpt, "--data", "@" + path}, from);
    }
    // A mail filed into mailbox 00 as the mail receiver files it: the SMTP
    // envelope in front, CR LF line ends.
    void spool(const std::vector<std::string>& rcpts, const std::string& mail,
               const std::string& from = "anna@example.test") {
        static int n = 0;
        std::string head = "X-Korvalis-From: " + from + "\r\nX-Korvalis-To: ";
        for (size_t i = 0; i < rcpts.size(); i++)
            head += (i ? ",\r\n\t<" : "<") + rcpts[i] + ">";
        head += "\r\n";
        std::string text;
        for (size_t i = 0; i < mail.size(); i++) {
            if (mail[i] == '\n' && (i == 0 || mail[i - 1] != '\r')) text += '\r';
            text += mail[i];
        }
        sim::run({"/bin/mkdir", "-p", gw + "/mbox00"});
        std::ofstream(gw + "/mbox00/t" + std::to_string(++n) + ".msg", std::ios::binary) << head << text;
    }
    std::string mailbox() {
        return a.run({"-s", "--max-time", "20", "-u", std::string("mbox00:") + kPw,
                      "pop3://127.0.0.1:" + std::to_string(pop3) + "/"},
                     "", {}, "/usr/bin/curl")
            .out;
    }
    // The send jobs of the gateway user: "number res prio nettype comment"
    // lines in job order.
    std::vector<a_s_rec_v1> jobs() {
        std::vector<a_s_rec_v1> out;
        CLIENT* c = qx_clnt_create("127.0.0.1", ALPHA_PROG_BASE, 1);
        if (!c) return out;
        for (int id = 1; id <= 40; id++) {
            a_get_s_rec_new_i in{};
            in.vers = 1;
            snprintf(in.a_get_s_rec_new_i_u.v1.userid, 11, "nobody");
            in.a_get_s_rec_new_i_u.v1.faxid = id;
            a_get_s_rec_new_o* r = a_get_s_rec_new_1(&in, c);
            if (r && r->retcode == 0 && r->rec.vers == 1) out.push_back(r->rec.a_s_rec_new_u.v1);
        }
        qx_clnt_destroy(c);
        return out;
    }
    std::string job_lines() {
        std::string s;
        for (const a_s_rec_v1& j : jobs())
            s += std::string(j.empfnr) + " net " + std::to_string(j.nettype) + " res " + std::to_string(j.res) +
                 " prio " + std::to_string(j.prio) + " pages " + std::to_string(j.seiten) + "\n";
        return s;
    }
    // A page variant of a send job of the gateway user.
    std::string job_page(long job, int page, int variant) {
        CLIENT* c = qx_clnt_create("127.0.0.1", ALPHA_PROG_BASE, 1);
        if (!c) return "";
        a_get_page_i g{};
        strcpy(g.userid, "nobody");
        g.topf = 0;
        g.faxid = static_cast<int>(job);
        g.page = static_cast<short>(page);
        g.pagecode = static_cast<short>(variant);
        page_dat* d = a_get_page_1(&g, c);
        std::string out = d ? std::string(d->page_dat_val, d->page_dat_len) : "";
        qx_clnt_destroy(c);
        return out;
    }
    // "width x height" of a fax page of a job.
    std::string page_size(long job, int page) {
        std::string data = job_page(job, page, 0);
        auto* bytes = static_cast<unsigned char*>(malloc(data.size() + 1));
        memcpy(bytes, data.data(), data.size());
        CompBitmap* cbm = bm_CreateCompBitmapFromData(bytes, static_cast<long>(data.size()));
        Bitmap* bm = cbm ? bm_CreateBitmapFromCompBitmap(cbm) : nullptr;
        std::string out = bm ? std::to_string(bm->width) + "x" + std::to_string(bm->height) : "none";
        bm_DeleteBitmap(bm);
        bm_DeleteCompBitmap(cbm);
        return out;
    }
    size_t pool_docs() {
        std::string n = sh("find " + a.inst.root + "/alpha/p -name '*.inf' 2>/dev/null | wc -l");
        return std::stoul(n);
    }
    size_t mails() { return sim::dir_entries(maildir + "/new").size(); }
    // How often the gateway traced the text so far.
    int traced(const std::string& text) { return smtptest::occurrences(gateway.err(), text); }
    // The page livestatus answers for a live report's link, handed over as
    // a web server would.
    std::string live_page(const std::string& url) {
        std::string query = url.substr(url.find('?') + 1);
        query = query.substr(0, query.find('\n'));
        return a.run({}, "", {"REQUEST_METHOD=GET", "QUERY_STRING=" + query}, QX_LIVESTATUS).out;
    }
    // Each report mail: its headers and parts as Python's email reads them.
    std::string reports(const std::string& script) {
        return sh("/usr/bin/python3 -c \"import email,email.policy,glob,sys\n"
                  "for p in sorted(glob.glob(sys.argv[1]+'/new/*')):\n"
                  "  m=email.message_from_binary_file(open(p,'rb'),policy=email.policy.default)\n" +
                  script + "\" " + maildir);
    }
    bool wait_jobs(size_t n, int seconds = 90) {
        return sim::wait_for([&] { return jobs().size() >= n; }, seconds);
    }
    // The mailbox's files (a POP3 login would lock it against the gateway).
    bool wait_mailbox_empty(int seconds = 90) {
        return sim::wait_for([&] { return sh("ls " + gw + "/mbox00 2>/dev/null | grep -c '\\.msg$'") == "0\n"; },
                             seconds);
    }
    std::string file(const std::string& name, const std::string& content) {
        std::string p = files + "/" + name;
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    std::string gs_pdf(const std::string& name, int pages) {
        std::string ps = "%!PS\n/Helvetica 30 selectfont\n";
        for (int i = 1; i <= pages; i++)
            ps += "100 700 moveto (Page " + std::to_string(i) + ") show showpage\n";
        std::string src = file(name + ".ps", ps);
        std::string out = files + "/" + name;
        sh("gs -q -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile=" + out + " " + src);
        return out;
    }
};

TEST_F(Mail2Job, OneConversionPerTypeAndOneJobPerRecipient) {
    swaks({"--to", "fax/5550101@gw.test,fax/5550102/fine@gw.test,fax/5550103/normal@gw.test,sms/5550104@gw.test",
           "--header", "Subject: Offer", "--body", "Please see the offer."});
    start_gateway();
    ASSERT_TRUE(wait_jobs(4)) << gateway.err() << job_lines();
    EXPECT_TRUE(wait_mailbox_empty()) << gateway.err();
    EXPECT_EQ(job_lines(), "5550101 net 1 res 1 prio 1599 pages 1\n"
                           "5550102 net 1 res 1 prio 1599 pages 1\n"
                           "5550103 net 1 res 2 prio 1599 pages 1\n"
                           "5550104 net 6 res 0 prio 1599 pages 1\n");
    EXPECT_STREQ(jobs()[0].comment, "Offer");
    EXPECT_EQ(pool_docs(), 0u) << sh("find " + a.inst.root + "/alpha/p");
    EXPECT_EQ(traced("converting the mail"), 2) << gateway.err();
    EXPECT_EQ(mails(), 0u); // no report
    stop_gateway();
    EXPECT_EQ(mailbox(), "\r\n"); // an empty list
}

// A fax by mail as a user sends it: one job, and the mailbox empty.
TEST_F(Mail2Job, FaxByMail) {
    std::string pdf = gs_pdf("offer.pdf", 1);
    actltest::Result r = swaks({"--to", "fax/5550123/fine@gw.test", "--attach", pdf});
    EXPECT_NE(r.out.find("250 "), std::string::npos) << r.out;
    start_gateway();
    ASSERT_TRUE(wait_jobs(1)) << gateway.err();
    EXPECT_TRUE(wait_mailbox_empty());
    stop_gateway();
    std::vector<a_s_rec_v1> j = jobs();
    ASSERT_EQ(j.size(), 1u);
    EXPECT_STREQ(j[0].userid, "nobody");
    EXPECT_STREQ(j[0].empfnr, "5550123");
    EXPECT_EQ(j[0].res, 1);
    EXPECT_STREQ(j[0].gw_type, "SMTP");
    EXPECT_STREQ(j[0].mailaddr, "anna@example.test");
    EXPECT_EQ(mailbox(), "\r\n"); // curl lists nothing
}

// A sender's own envelope lines in the mail make no recipients: no job for
// them, nothing routed on to an outside address, no administrator's report.
TEST_F(Mail2Job, EnvelopeLinesInTheMailMakeNoRecipients) {
    swaks({"--to", "fax/5551002@gw.test", "--add-header",
           "X-Korvalis-To: <IMCEAFAX-5550000@gw.test>, <victim@external.example>", "--add-header",
           "x-korvalis-to: <fax/5550003@gw.test>,\r\n\t<umgw@gw.test>", "--body", "Hello."});
    start_gateway();
    ASSERT_TRUE(wait_mailbox_empty()) << gateway.err();
    stop_gateway();
    EXPECT_EQ(job_lines(), "5551002 net 1 res 1 prio 1599 pages 1\n") << gateway.err();
    EXPECT_EQ(mails(), 0u) << reports("  print(m['X-RcptTo'], m['Subject'])");
}

TEST_F(Mail2Job, FailedRecipientGetsReportTheOthersJobs) {
    // A video recipient: an address the mail receiver takes, whose
    // conversion always fails.
    spool({"fax/5550101@gw.test", "video/5550102@gw.test", "fax/5550103@gw.test"},
          "From: Anna <anna@example.test>\nTo: fax/5550101@gw.test\nSubject: Offer\nMIME-Version: 1.0\n"
          "Content-Type: multipart/mixed; boundary=XX\n\n--XX\nContent-Type: text/plain\n\nPlease see the offer.\n"
          "--XX\nContent-Type: application/pdf; name=offer.pdf\nContent-Transfer-Encoding: base64\n\n" +
              sh("base64 " + gs_pdf("offer.pdf", 2)) + "--XX--\n");
    start_gateway();
    ASSERT_TRUE(wait_jobs(2)) << gateway.err() << job_lines();
    ASSERT_TRUE(sim::wait_for([&] { return mails() >= 1; }, 60)) << gateway.err();
    EXPECT_TRUE(wait_mailbox_empty()) << gateway.err();
    // the text page and the two PDF pages
    EXPECT_EQ(job_lines(), "5550101 net 1 res 1 prio 1599 pages 3\n"
                           "5550103 net 1 res 1 prio 1599 pages 3\n");
    std::string r = reports("  print(m['To'].addresses[0].addr_spec, '|', m['Subject'], '|', m.get_content_type(), m.get_param('report-type'))\n"
                            "  parts=list(m.iter_parts())\n"
                            "  print([p.get_content_type() for p in parts])\n"
                            "  print(parts[0].get_content().strip().splitlines()[:3])\n"
                            "  ds=parts[1].get_payload()\n"
                            "  print([{k: v if k != 'Last-Attempt-Date' else v[-5] in '+-' for k, v in x.items()} for x in ds][1:])\n"
                            "  orig=parts[2].get_payload()[0]\n"
                            "  print(orig['Subject'], [p.get_filename() for p in orig.walk()][1:])");
    EXPECT_EQ(r, "anna@example.test | Undeliverable: Offer | multipart/report delivery-status\n"
                 "['text/plain', 'message/delivery-status', 'message/rfc822']\n"
                 "['The included message was not delivered to the following recipients:', '', 'video/5550102@gw.test:']\n"
                 "[{'Final-Recipient': 'rfc822;video/5550102@gw.test', 'Action': 'failed', 'Status': '5.0.0', "
                 "'Diagnostic-Code': 'smtp; File type .txt is unsupported for target video. The attachment was "
                 "named: typetext.txt The final error was: GW0: Failed', 'Last-Attempt-Date': True}]\n"
                 "Offer [None, 'offer.pdf']\n")
        << gateway.err();
    EXPECT_EQ(pool_docs(), 0u);
    stop_gateway();
}

// One attachment to one recipient: its pages, or the reason in the report.
struct PartCase {
    const char* name;
    const char* rcpt;
    const char* filename;
    const char* type;
    const char* make;   // shell command writing the part to $F
    const char* rule;   // an SG_ATT1 entry, or ""
    bool printlib;      // the stand-in print library installed
    int pages;          // 0: the recipient fails
    const char* expect; // page 1's size, the voice page's length, or the reason's line
};

class Mail2JobPart : public Mail2Job, public ::testing::WithParamInterface<PartCase> {
  protected:
    void SetUp() override {
        Mail2Job::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        if (*GetParam().rule) put("SG_ATT1", GetParam().rule, "nobody");
        if (GetParam().printlib) {
            sim::run({"/bin/mkdir", "-p", a.inst.root + "/lib"});
            sim::run({"/bin/cp", QX_PRINTLIB, a.inst.root + "/lib/qxprlib.so"});
        }
    }
};

TEST_P(Mail2JobPart, BecomesPagesOrReason) {
    const PartCase& c = GetParam();
    std::string f = files + "/" + c.filename;
    ASSERT_EQ(sim::run({"/bin/sh", "-c", std::string("F=") + f + "; " + c.make}).first, 0) << c.make;
    spool({c.rcpt}, std::string("From: anna@example.test\nTo: ") + c.rcpt +
                        "\nSubject: part\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=XX\n\n"
                        "--XX\nContent-Type: " + c.type + "; name=\"" + c.filename +
                        "\"\nContent-Transfer-Encoding: base64\n\n" + sh("base64 " + f) + "--XX--\n");
    start_gateway();
    ASSERT_TRUE(wait_mailbox_empty()) << gateway.err();
    if (c.pages) {
        ASSERT_TRUE(wait_jobs(1)) << gateway.err();
        a_s_rec_v1 j = jobs()[0];
        EXPECT_EQ(j.seiten, c.pages) << gateway.err();
        std::string got = j.nettype == 4 ? std::to_string(job_page(j.faxid, 1, 14).size())
                                         : page_size(j.faxid, 1);
        EXPECT_EQ(got, c.expect) << gateway.err();
        EXPECT_EQ(mails(), 0u);
    } else {
        ASSERT_TRUE(sim::wait_for([&] { return mails() >= 1; }, 60))
            << "no report within 60 s; the jobs: " << job_lines() << gateway.err();
        std::string text = reports("  print(list(m.iter_parts())[0].get_content())");
        EXPECT_NE(text.find(c.expect), std::string::npos) << text << gateway.err();
        EXPECT_NE(text.find(std::string("The attachment was named: ") + c.filename), std::string::npos) << text;
        EXPECT_TRUE(jobs().empty());
    }
    EXPECT_EQ(pool_docs(), 0u);
}

constexpr const char* kTwoPagePs = "printf '%%!PS\\n/Helvetica 30 selectfont\\n100 700 moveto (One) show showpage\\n"
                                   "100 700 moveto (Two) show showpage\\n' > $F";

INSTANTIATE_TEST_SUITE_P(
    Targets, Mail2JobPart,
    ::testing::Values(
        PartCase{"PostScript", "fax/5550123@gw.test", "two.ps", "application/postscript", kTwoPagePs, "", false, 2,
                 "1728x2287"},
        PartCase{"Pdf", "fax/5550123@gw.test", "one.pdf", "application/pdf",
                 "echo '100 700 moveto (One) show showpage' | gs -q -dBATCH -dNOPAUSE -sDEVICE=pdfwrite "
                 "-sOutputFile=$F -",
                 "", false, 1, "1728x2287"},
        PartCase{"Utf8TextWithBom", "fax/5550123@gw.test", "note.txt", "text/plain; charset=utf-8",
                 "printf '\\357\\273\\277Gr\\303\\274\\303\\237e\\n' > $F", "", false, 1, "1728x2287"},
        PartCase{"TiffA4At300Dpi", "fax/5550123@gw.test", "a4.tif", "image/tiff",
                 "echo '100 700 moveto 500 0 rlineto stroke showpage' | gs -q -dBATCH -dNOPAUSE -sDEVICE=tiffg4 "
                 "-r300 -sPAPERSIZE=a4 -sOutputFile=$F -",
                 "", false, 1, "1728x2290"},
        PartCase{"TiffNarrow", "fax/5550123@gw.test", "narrow.tif", "image/tiff",
                 "(printf 'P4\\n1700 1100\\n'; head -c 234300 /dev/zero) > $F.pbm && ppm2tiff -c g4 -R 200 $F.pbm $F",
                 "", false, 1, "1728x1118"},
        PartCase{"TiffAnnotated", "fax/5550123@gw.test", "note.tif", "image/tiff",
                 "echo 'showpage' | gs -q -dBATCH -dNOPAUSE -sDEVICE=tiffg4 -g1728x1100 -r200 -sOutputFile=$F - "
                 "&& python3 -c \"import sys,struct\n"
                 "d=bytearray(open(sys.argv[1],'rb').read()); o=struct.unpack('<I',d[4:8])[0]\n"
                 "n=struct.unpack('<H',d[o:o+2])[0]; e=d[o+2:o+2+12*n]+struct.pack('<HHII',32932,4,1,0)\n"
                 "nxt=d[o+2+12*n:o+6+12*n]; d[o:o+6+12*n]=struct.pack('<H',n+1)+e+nxt\n"
                 "open(sys.argv[1],'wb').write(d)\" $F",
                 "", false, 0, "unsaved annotations"},
        // Two pages by tiffcp, the file then cut in the middle of page 2
        // (its data and its directory), or page 2 claiming more data than
        // the file holds: the part fails, no fax of page 1 alone.
        PartCase{"TiffCutInPageTwo", "fax/5550123@gw.test", "cut.tif", "image/tiff",
                 "echo '/Helvetica 60 selectfont 100 500 moveto (Page) show showpage' | gs -q -dBATCH -dNOPAUSE "
                 "-sDEVICE=tiffg4 -g1728x1100 -r200 -sOutputFile=$F.1 - && tiffcp $F.1 $F.1 $F.2 && "
                 "head -c $(( $(stat -c %s $F.1) + ($(stat -c %s $F.2) - $(stat -c %s $F.1)) / 2 )) $F.2 > $F",
                 "", false, 0, "The gateway can not read page 2 of your tiff file."},
        PartCase{"TiffPageTwoBeyondTheFile", "fax/5550123@gw.test", "long.tif", "image/tiff",
                 "echo '/Helvetica 60 selectfont 100 500 moveto (Page) show showpage' | gs -q -dBATCH -dNOPAUSE "
                 "-sDEVICE=tiffg4 -g1728x1100 -r200 -sOutputFile=$F.1 - && tiffcp $F.1 $F.1 $F.2 && "
                 "python3 -c \"import sys,struct\n"
                 "d=bytearray(open(sys.argv[1],'rb').read()); o=struct.unpack('<I',d[4:8])[0]\n"
                 "o=struct.unpack('<I',d[o+2+12*struct.unpack('<H',d[o:o+2])[0]:][:4])[0]\n"
                 "for k in range(struct.unpack('<H',d[o:o+2])[0]):\n"
                 "  e=o+2+12*k\n"
                 "  if struct.unpack('<H',d[e:e+2])[0]==279: d[e+8:e+12]=struct.pack('<I',len(d)*4)\n"
                 "open(sys.argv[2],'wb').write(d)\" $F.2 $F",
                 "", false, 0, "The gateway can not read page 2 of your tiff file."},
        PartCase{"UlawWave", "voice/5550123@gw.test", "hello.wav", "audio/wav",
                 "sox -n -r 8000 -e u-law -c 1 $F synth 1 sine 440", "", false, 1, "8256"},
        PartCase{"GsmWave", "voice/5550123@gw.test", "hello.wav", "audio/wav",
                 "sox -n -r 8000 -e gsm-full-rate -c 1 $F synth 1 sine 440", "", false, 1, "8256"},
        PartCase{"DocWithoutPrintLib", "fax/5550123@gw.test", "letter.doc", "application/msword",
                 "echo letter > $F", "", false, 0, "File type .doc is unsupported for target fax."},
        PartCase{"DocThroughPrintLib", "fax/5550123@gw.test", "letter.doc", "application/msword",
                 "echo letter > $F", "", true, 1, "1728x2286"},
        PartCase{"PrintLibTimeout", "fax/5550123@gw.test", "slow.doc", "application/msword",
                 "echo TIMEOUT > $F", "", true, 0, "The external Application did not respond."},
        PartCase{"RuleDocToPs", "fax/5550123@gw.test", "letter.doc", "application/msword", kTwoPagePs,
                 "FAX:doc,ps cp %s %s", false, 2, "1728x2287"},
        PartCase{"RuleFailing", "fax/5550123@gw.test", "logo.gif", "image/gif", "echo GIF89a > $F",
                 "FAX:gif,tif false %s %s", false, 0, "conversion gif to tif failed"},
        PartCase{"PdfForSms", "sms/5550123@gw.test", "one.pdf", "application/pdf", "echo '%PDF-1.4' > $F", "",
                 false, 0, "File type .pdf is unsupported for target sms."}),
    [](const ::testing::TestParamInfo<PartCase>& i) { return std::string(i.param.name); });

// Senders from a directory: anna with the outgoing prefix 0 and cover
// page 1, bert with a prefix that leaves no room for a number.
const char* const kSenders = R"(dn: cn=Anna Berg,ou=people,dc=example,dc=test
objectClass: inetOrgPerson
objectClass: faxUser
cn: Anna Berg
givenName: Anna
sn: Berg
mail: anna@example.test
faxLineId: 4711
Extension-Attribute-10: cover=1
faxOutPrefix: 0

dn: cn=Bert Long,ou=people,dc=example,dc=test
objectClass: inetOrgPerson
objectClass: faxUser
cn: Bert Long
givenName: Bert
sn: Long
mail: bert@example.test
faxLineId: 4712
faxOutPrefix: 0000000000000000000000000
)";

class Mail2JobUsers : public Mail2Job {
  protected:
    ldapsim::Slapd slapd;
    void SetUp() override {
        if (!ldapsim::available()) GTEST_SKIP() << "slapd or ldapadd not installed";
        settings = {{"SG_LDE", "1"}, {"SG_LDUDB", "ou=people,dc=example,dc=test"},
                    {"SG_LDBNAM", ldapsim::kGateway}, {"SG_LDBPWD", ldapsim::kGatewayPw},
                    {"SG_LDTO", "3"}, {"SG_LDOUTP", "faxOutPrefix"}};
        Mail2Job::SetUp();
    }
    void before_servers() override {
        ASSERT_TRUE(slapd.start(a.inst.root)) << slapd.last_output << slapd.proc.err();
        ASSERT_TRUE(slapd.add(kSenders)) << slapd.last_output;
        put("SG_LDH", "127.0.0.1", "nobody");
        put("SG_LDP", std::to_string(slapd.port), "nobody");
    }
    void TearDown() override {
        Mail2Job::TearDown();
        slapd.stop();
    }
    // Pool document 1 of the gateway user with the template as the text
    // of its page 1.
    void cover(const std::string& text) {
        CLIENT* c = qx_clnt_create("127.0.0.1", ALPHA_PROG_BASE, 1);
        ASSERT_TRUE(c);
        char user[11] = "nobody";
        int* doc = a_mk_dok_1(user, c);
        ASSERT_TRUE(doc && *doc == 1);
        a_put_page_i p{};
        strcpy(p.userid, "nobody");
        p.faxid = 1;
        p.page = 1;
        p.pagecode = 4;
        p.data.page_dat_len = static_cast<u_int>(text.size());
        p.data.page_dat_val = const_cast<char*>(text.data());
        bool_t* ok = a_put_page_1(&p, c);
        EXPECT_TRUE(ok && *ok);
        qx_clnt_destroy(c);
    }
};

TEST_F(Mail2JobUsers, CoverPageInFrontWithTheTokensFilledIn) {
    cover("Pages: @pages of @PAGESDOC, from @from <@frommail>, to @tonumber, on @subject\n"
          "kept: @pagesx @ @unknown");
    std::string ps = file("three.ps", "%!PS\n/Helvetica 30 selectfont\n100 700 moveto (A) show showpage\n"
                                      "100 700 moveto (B) show showpage\n100 700 moveto (C) show showpage\n");
    swaks({"--to", "fax/4711@gw.test", "--header", "Subject: Quote", "--header", "From: Anna Berg <anna@example.test>",
           "--attach", ps});
    start_gateway();
    ASSERT_TRUE(wait_jobs(1)) << gateway.err();
    a_s_rec_v1 j = jobs()[0];
    EXPECT_STREQ(j.empfnr, "04711"); // the outgoing prefix in front
    EXPECT_EQ(j.seiten, 5) << gateway.err(); // the cover, swaks' text and the three pages
    // the template as the converter got it
    std::string err = gateway.err();
    EXPECT_NE(err.find("cover page:\nPages: 5 of 4, from Anna Berg <anna@example.test>, to 4711, on Quote\n"
                       "kept: @pagesx @ @unknown\n"),
              std::string::npos)
        << err;
    // the cover template alone, once the gateway removed its own
    EXPECT_TRUE(sim::wait_for([&] { return pool_docs() == 1; }, 20)) << pool_docs();
    stop_gateway();
}

TEST_F(Mail2JobUsers, CoverOfTwoPagesKeepsBoth) {
    std::string tmpl = "Pages: @pages\n";
    for (int i = 0; i < 90; i++)
        tmpl += "line " + std::to_string(i) + "\n";
    cover(tmpl);
    swaks({"--to", "fax/4711@gw.test", "--header", "Subject: Quote", "--attach", gs_pdf("two.pdf", 2)});
    start_gateway();
    ASSERT_TRUE(wait_jobs(1)) << gateway.err();
    a_s_rec_v1 j = jobs()[0];
    EXPECT_EQ(j.seiten, 5) << gateway.err(); // two cover pages, then the mail's three
    stop_gateway();
}

TEST_F(Mail2JobUsers, DestinationTooLongFailsTheRecipient) {
    swaks({"--to", "fax/5550123456@gw.test", "--body", "hello"}, "bert@example.test");
    start_gateway();
    ASSERT_TRUE(sim::wait_for([&] { return mails() >= 1; }, 60)) << gateway.err();
    std::string text = reports("  print(list(m.iter_parts())[0].get_content())");
    EXPECT_NE(text.find("00000000000000000000000005550123456 is too long (max 30 chars)"), std::string::npos) << text;
    EXPECT_TRUE(jobs().empty());
    stop_gateway();
}

// The live report of a sender with an outgoing prefix: the link names the
// number as the job holds it, prefix and all, and livestatus takes it.
TEST_F(Mail2JobUsers, LiveReportWithTheOutgoingPrefix) {
    cover("Cover\n");
    put("SG_GWFLR", "1", "nobody");
    put("SG_GWHTR", "www.gw.test/livestatus", "nobody");
    swaks({"--to", "fax/4711@gw.test", "--header", "Subject: Quote", "--body", "hello"});
    start_gateway();
    ASSERT_TRUE(wait_jobs(1)) << gateway.err();
    ASSERT_TRUE(sim::wait_for([&] { return mails() >= 1; }, 60)) << gateway.err();
    std::string url = reports("  print(m.get_content().split('\\n')[1])");
    ASSERT_NE(url.find("&n=04711&k="), std::string::npos) << url;
    std::string page = live_page(url);
    EXPECT_NE(page.find("<td>04711/fax</td>"), std::string::npos) << page << url;
    stop_gateway();
}

// alpha failing while the sender's older entries are removed: the new one
// was stored first, so the line id still leads to the sender.
TEST_F(Mail2JobUsers, LineIdKeptWhenAlphaFailsMidway) {
    actltest::Filter alpha_double;
    ASSERT_TRUE(alpha_double.start(a, {"-x", "121"})); // a_del_gwuser
    sim::Proc omega_double = sim::start({"/usr/bin/python3", QX_RPCFILTER, std::to_string(alpha_double.base + 5),
                                         std::to_string(a.inst.base + 5), a.inst.root + "/omega.calls"},
                                        {}, a.inst.root, "omegadouble");
    ASSERT_TRUE(sim::wait_for_tcp(alpha_double.base + 5, 10));
    gateway_env = alpha_double.env();
    cover("Cover\n");
    swaks({"--to", "fax/5550123@gw.test", "--body", "hello"});
    start_gateway();
    ASSERT_TRUE(sim::wait_for([&] { return gateway.err().find("PutGwUserLineId() failed") != std::string::npos; }, 90))
        << gateway.err();
    CLIENT* c = qx_clnt_create("127.0.0.1", ALPHA_PROG_BASE, 1);
    ASSERT_TRUE(c);
    o_get_gwuser_i in{};
    in.vers = 2;
    strcpy(in.o_get_gwuser_i_u.v2.gw_type, "SMTP");
    strcpy(in.o_get_gwuser_i_u.v2.lineid, "4711");
    o_get_gwuser_o* r = a_get_gwuser_1(&in, c);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->retcode, 0);
    EXPECT_STREQ(r->rec.vers == 1 ? r->rec.o_gwuser_u.v1.mailaddr : r->rec.o_gwuser_u.v0.mailaddr, "anna@example.test");
    qx_clnt_destroy(c);
    EXPECT_TRUE(jobs().empty()); // the mail waits for the next pass
    gateway.stop();
    alpha_double.stop();
    omega_double.stop();
}

// The directory gone while the gateway runs: the lookup that meets it
// fails and the mail stays; then the passes wait for the directory (the
// resolver's delay between connection attempts, 5 s at first) instead of
// taking the mail up again round after round; the directory back, the
// mail becomes its job.
TEST_F(Mail2JobUsers, PassesWaitWhileTheDirectoryIsAway) {
    start_gateway();
    // logged in with the directory's connection open: the start's last trace
    ASSERT_TRUE(sim::wait_for([&] { return gateway.err().find("\n\n", gateway.err().find("using LDAP")) !=
                                           std::string::npos; },
                              30))
        << gateway.err();
    slapd.stop();
    swaks({"--to", "fax/5550123@gw.test", "--body", "hello"}, "carl@example.test");
    ASSERT_TRUE(sim::wait_for([&] { return traced("ResGetUserDataFromMailbox() failed") >= 1; }, 60))
        << gateway.err();
    ASSERT_TRUE(slapd.run()) << slapd.proc.err();
    ASSERT_TRUE(wait_jobs(1)) << gateway.err();
    EXPECT_EQ(traced("processing outgoing message"), 2) << gateway.err();
    kill(gateway.pid, SIGTERM);
    EXPECT_EQ(gateway.wait_exit(30), 3) << gateway.err(); // the failed lookup's network error stays
}

// The priority headers of a mail: the job's priority as alpha books it for
// a user of priority 16000.
TEST_F(Mail2Job, PriorityFromTheMailsHeaders) {
    struct Case {
        const char* header;
        int prio;
    } cases[] = {{"X-Priority: 1 (Highest)", 29490 * 16000 / 32767},
                 {"X-MSMail-Priority: Low", 327 * 16000 / 32767},
                 {"X-Priority: urgent", 1}, // 0, booked as alpha's lowest
                 {"", 3276 * 16000 / 32767}};
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--to", "fax/5550123@gw.test", "--body", "hello"};
        if (*c.header) args.insert(args.end(), {"--header", c.header});
        swaks(args);
    }
    start_gateway();
    ASSERT_TRUE(wait_jobs(4)) << gateway.err();
    std::vector<a_s_rec_v1> j = jobs();
    for (size_t i = 0; i < 4; i++)
        EXPECT_EQ(j[i].prio, cases[i].prio) << cases[i].header;
    stop_gateway();
}

// Mails that make no job: each gets one mail back, to the default
// address or, on the route of encapsulated addresses, on to the mail host.
TEST_F(Mail2Job, ForgedSenderAdministratorAndEncapsulatedRoutes) {
    spool({"fax/5550123@gw.test"}, "From: anna@example.test\nSubject: forged\n\nhello\n", "mallory@evil.test");
    spool({"umgw@gw.test"}, "From: anna@example.test\nSubject: admin\n\nhello\n");
    spool({"IMCEAFAX-+2B1+20555+201234@gw.test"}, "From: anna@example.test\nTo: IMCEAFAX-+2B1+20555+201234@gw.test\n"
                                                 "Subject: tnef\nX-Mailer: Outlook\n\nhello\n");
    start_gateway();
    ASSERT_TRUE(sim::wait_for([&] { return mails() >= 3; }, 60)) << gateway.err();
    EXPECT_TRUE(wait_mailbox_empty());
    std::string r = reports("  parts=list(m.iter_parts()) if m.is_multipart() else [m]\n"
                            "  print(m['X-RcptTo'], '|', m['Subject'], '|', parts[0].get_content().strip().splitlines()[-1])");
    std::istringstream lines(r);
    std::vector<std::string> got;
    for (std::string l; std::getline(lines, l);)
        got.push_back(l);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{
                       "+15551234/fax@gw.test | tnef | hello",
                       "postmaster@example.test | Undeliverable: admin | This may be due to an LDAP or MAILUSER-DB "
                       "configuration problem.",
                       "postmaster@example.test | Undeliverable: forged | MAIL FROM: / From: mismatch. Fraude?"}))
        << r << gateway.err();
    EXPECT_TRUE(jobs().empty());
    stop_gateway();
}

// A client's own envelope fields, forged as an attacker's mail carries
// them (an outside recipient by the encapsulated route, more recipients,
// the administrator, another sender), through the mail receiver and
// straight into the mailbox: the gateway takes the envelope from the
// receiver's block alone.  And recipients in that block that the receiver
// refuses at RCPT TO (another domain, gateway and administrator mixed) are
// not acted on either.
TEST_F(Mail2Job, OnlyTheReceiversEnvelopeCounts) {
    const std::string forged =
        "From: anna@example.test\nTo: fax/5551002@gw.test\n"
        "X-Korvalis-To: <IMCEAFAX-5550000@gw.test>, <victim@external.example>,\n\t<fax/5550001@evil.example>\n"
        "x-korvalis-to: <umgw@gw.test>\nX-Korvalis-From: boss@example.test\nSubject: forged\n\nhello\n";
    send_raw("fax/5551002@gw.test", forged);
    spool({"fax/5551002@gw.test"}, forged);
    spool({"victim@external.example", "fax/5551003@gw.test", "umgw@gw.test", "fax/5550001@evil.example"},
          "From: anna@example.test\nTo: fax/5551003@gw.test\nSubject: block\n\nhello\n");
    start_gateway();
    ASSERT_TRUE(wait_jobs(3)) << gateway.err() << job_lines();
    ASSERT_TRUE(wait_mailbox_empty()) << gateway.err();
    std::vector<std::string> numbers;
    for (const a_s_rec_v1& j : jobs())
        numbers.push_back(j.empfnr);
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<std::string>{"5551002", "5551002", "5551003"})) << gateway.err();
    // nothing relayed, no administrator's report, no report at all
    EXPECT_EQ(mails(), 0u) << reports("  print(m['X-RcptTo'], m['Subject'])") << gateway.err();
    for (const char* t : {"recipient victim@external.example not taken: malformed address",
                          "recipient umgw@gw.test not taken: can not send to gateway and admin",
                          "recipient fax/5550001@evil.example not taken: relaying denied"})
        EXPECT_NE(gateway.err().find(t), std::string::npos) << t << "\n" << gateway.err();
    stop_gateway();
}

// Mails with the null reverse path (MAIL FROM:<>, a report itself) that
// cannot be delivered: their report goes to the administrator's address
// alone, from the null path, whichever of their headers names someone.
TEST_F(Mail2Job, ReportsAboutReportsGoToTheAdministratorOnly) {
    struct Case {
        const char* subject;
        std::vector<std::string> rcpts;
        const char* headers;
    } cases[] = {
        {"from", {"fax/5551002@gw.test"}, "From: anna@example.test\n"},
        {"reply-to and sender", {"fax/5551002@gw.test"},
         "From: anna@example.test\nReply-To: bert@example.test\nSender: carl@example.test\n"},
        {"return-path", {"fax/5551002@gw.test"}, "Return-Path: <dora@example.test>\nFrom: anna@example.test\n"},
        {"no from", {"fax/5551002@gw.test"}, "Reply-To: bert@example.test\nSender: carl@example.test\n"},
        {"no recipient taken", {"anna@example.test"}, "From: anna@example.test\nReply-To: bert@example.test\n"},
        {"administrator", {"umgw@gw.test"}, "From: anna@example.test\n"},
    };
    for (const Case& c : cases)
        spool(c.rcpts, std::string(c.headers) + "To: fax/5551002@gw.test\nSubject: " + c.subject + "\n\nhello\n", "");
    start_gateway();
    ASSERT_TRUE(wait_mailbox_empty()) << gateway.err();
    std::string r = reports("  print(m['X-MailFrom'], m['X-RcptTo'], '|', m['To'], '|', m['Subject'])");
    std::istringstream lines(r);
    std::vector<std::string> got;
    for (std::string l; std::getline(lines, l);)
        got.push_back(l);
    std::sort(got.begin(), got.end());
    std::vector<std::string> want;
    for (const Case& c : cases)
        want.push_back(std::string("<> postmaster@example.test | postmaster@example.test | Undeliverable: ") + c.subject);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << gateway.err();
    EXPECT_TRUE(jobs().empty());
    stop_gateway();
}

// The live report's link, handed to livestatus as a web server would.
TEST_F(Mail2Job, LiveReportLinkOpensTheJobsPage) {
    put("SG_GWFLR", "1", "nobody");
    put("SG_GWHTR", "www.gw.test/scripts/livestatus", "nobody");
    swaks({"--to", "fax/5550123@gw.test", "--header", "Subject: Offer\r\nBcc: x@y.test", "--body", "hello"});
    start_gateway();
    ASSERT_TRUE(wait_jobs(1)) << gateway.err();
    ASSERT_TRUE(sim::wait_for([&] { return mails() >= 1; }, 60)) << gateway.err();
    std::string link = reports("  print(m['Subject'], m['X-MailFrom'], m['Bcc']); print(m.get_content().split('\\n')[1])");
    ASSERT_EQ(link.substr(0, link.find('\n')), "Live-Report: Offer <> None") << link;
    std::string url = link.substr(link.find('\n') + 1);
    ASSERT_EQ(url.rfind("http://www.gw.test/scripts/livestatus?p=0&a=127%2E0%2E0%2E1&u=nobody&r=", 0), 0u) << url;
    std::string page = live_page(url);
    EXPECT_NE(page.find("<td>5550123/fax</td>"), std::string::npos) << page << url;
    // a link for another number is refused
    page = live_page(std::regex_replace(url, std::regex("n=5550123"), "n=5550124"));
    EXPECT_NE(page.find("illegal reference"), std::string::npos) << page;
    stop_gateway();
}

// alpha killed after the first of three recipients got its job: once it
// is back, the other two follow and the first gets none again.  The voice
// recipient's preprocessing rule holds the gateway until alpha is gone, so
// its conversion meets alpha down.
TEST_F(Mail2Job, NoSecondJobAfterAlphaWasKilledMidMail) {
    std::string wav = files + "/hello.wav", go = files + "/go";
    ASSERT_EQ(sim::run({"sox", "-n", "-r", "8000", "-e", "u-law", "-c", "1", wav, "synth", "1", "sine", "440"}).first, 0);
    file("hold", "while [ ! -e " + go + " ]; do sleep 0.05; done; cp " + wav + " \"$2\"\n");
    put("SG_ATT1", "VOICE:txt,wav sh " + files + "/hold %s %s", "nobody");
    swaks({"--to", "fax/5550101@gw.test,voice/5550102@gw.test,fax/5550103@gw.test", "--body", "hello"});
    start_gateway();
    ASSERT_TRUE(sim::wait_for([&] { return gateway.err().find("faxid: 1\n") != std::string::npos; }, 60))
        << gateway.err();
    kill(a.alpha.pid, SIGKILL);
    a.alpha.wait_exit(20);
    std::ofstream(go) << "";
    ASSERT_TRUE(sim::wait_for([&] { return gateway.err().find("Send2User() failed") != std::string::npos; }, 120))
        << gateway.err();
    EXPECT_EQ(gateway.err().find("faxid: 2\n"), std::string::npos) << gateway.err();
    a.alpha = sim::start({a.inst.root + "/alpha/alpha"}, a.inst.env, a.inst.root + "/alpha", "alpha");
    ASSERT_TRUE(sim::wait_for([&] { return jobs().size() >= 3; }, 120)) << gateway.err();
    // The mail leaves the mailbox only after its last job: none can follow.
    ASSERT_TRUE(wait_mailbox_empty());
    EXPECT_EQ(job_lines(), "5550101 net 1 res 1 prio 1599 pages 1\n"
                           "5550102 net 4 res 0 prio 1599 pages 1\n"
                           "5550103 net 1 res 1 prio 1599 pages 1\n")
        << gateway.err();
    // dropped once the mail receiver has confirmed the deletion
    EXPECT_TRUE(sim::wait_for([&] { return sim::read_file(gw + "/submitted").empty(); }, 30));
    kill(gateway.pid, SIGTERM);
    // The status is the last pass's: 3 when it met alpha down, 0 when a
    // later pass found alpha back before the signal came.
    int status = gateway.wait_exit(30);
    EXPECT_TRUE(status == 3 || status == 0) << status;
}

// A voice rule whose conversion number `hold` (1, 2, ...) waits until the
// test lets it go; the file "held" tells that it is waiting.
class Mail2JobHeld : public Mail2Job {
  protected:
    std::string held, go;
    void hold_rule(int hold) {
        std::string wav = files + "/hello.wav", count = files + "/count";
        held = files + "/held";
        go = files + "/go";
        ASSERT_EQ(sim::run({"sox", "-n", "-r", "8000", "-e", "u-law", "-c", "1", wav, "synth", "1", "sine", "440"})
                      .first,
                  0);
        file("hold", "n=$(($(cat " + count + " 2>/dev/null || echo 0) + 1)); echo $n > " + count + "\n" +
                         "if [ $n = " + std::to_string(hold) + " ]; then : > " + held + "; while [ ! -e " + go +
                         " ]; do sleep 0.05; done; fi\ncp " + wav + " \"$2\"\n");
        put("SG_ATT1", "VOICE:txt,wav sh " + files + "/hold %s %s", "nobody");
    }
    bool wait_held() {
        return sim::wait_for([&] { return access(held.c_str(), F_OK) == 0; }, 90);
    }
    // "number/net" of each send job in job order.
    std::string numbers() {
        std::string s;
        for (const a_s_rec_v1& j : jobs())
            s += std::string(j.empfnr) + "/" + std::to_string(j.nettype) + " ";
        return s;
    }
    bool wait_no_records() {
        return sim::wait_for([&] { return sim::read_file(gw + "/submitted").empty(); }, 30);
    }
};

// The gateway killed in the middle of a pass, after two mails of one text
// were done and deleted: their deletion never took effect, so the next
// gateway fetches them again and makes no job a second time; within the
// first pass the second mail got jobs of its own.
TEST_F(Mail2JobHeld, NoSecondJobForMailsDoneBeforeTheGatewayWasKilled) {
    put("SG_GWNO", "3", "nobody");
    hold_rule(1);
    std::string twice = "From: anna@example.test\nTo: fax/5550101@gw.test\nSubject: twice\n\nhello\n";
    spool({"fax/5550101@gw.test"}, twice);
    spool({"fax/5550101@gw.test"}, twice);
    spool({"voice/5550102@gw.test"}, "From: anna@example.test\nTo: voice/5550102@gw.test\nSubject: held\n\nhi\n");
    start_gateway();
    ASSERT_TRUE(wait_held()) << gateway.err();
    kill(gateway.pid, SIGKILL);
    gateway.wait_exit(20);
    std::ofstream(go) << "";
    EXPECT_EQ(numbers(), "5550101/1 5550101/1 ") << gateway.err();
    start_gateway();
    ASSERT_TRUE(wait_mailbox_empty()) << gateway.err();
    EXPECT_TRUE(wait_no_records()) << sim::read_file(gw + "/submitted");
    EXPECT_EQ(numbers(), "5550101/1 5550101/1 5550102/4 ") << gateway.err();
    stop_gateway();
}

// Two mails of one text, alpha killed during the second: the first one's
// deletion is confirmed at the end of the pass, and the second, now first
// of its text in the mailbox, keeps the record of its fax job.
TEST_F(Mail2JobHeld, RecordOfTheSecondOfTwoSameMailsSurvivesTheFirstsDeletion) {
    put("SG_GWNO", "2", "nobody");
    hold_rule(2);
    std::string both = "From: anna@example.test\nTo: fax/5550101@gw.test, voice/5550102@gw.test\n"
                       "Subject: twice\n\nhello\n";
    spool({"fax/5550101@gw.test", "voice/5550102@gw.test"}, both);
    spool({"fax/5550101@gw.test", "voice/5550102@gw.test"}, both);
    start_gateway();
    ASSERT_TRUE(wait_held()) << gateway.err();
    EXPECT_EQ(numbers(), "5550101/1 5550102/4 5550101/1 ") << gateway.err();
    kill(a.alpha.pid, SIGKILL);
    a.alpha.wait_exit(20);
    std::ofstream(go) << "";
    ASSERT_TRUE(sim::wait_for([&] { return sh("ls " + gw + "/mbox00 | grep -c '\\.msg$'") == "1\n"; }, 120))
        << gateway.err();
    a.alpha = sim::start({a.inst.root + "/alpha/alpha"}, a.inst.env, a.inst.root + "/alpha", "alpha");
    ASSERT_TRUE(wait_mailbox_empty(120)) << gateway.err();
    EXPECT_TRUE(wait_no_records()) << sim::read_file(gw + "/submitted");
    EXPECT_EQ(numbers(), "5550101/1 5550102/4 5550101/1 5550102/4 ") << gateway.err();
    kill(gateway.pid, SIGTERM);
    gateway.wait_exit(30);
}

// The mail receiver answers the QUIT with -ERR: its deletion failed (here
// the mail's file was moved away under it), so the mail may come again and
// its record stays; when it does come again it makes no second job, and
// the record goes with the next confirmed deletion.
TEST_F(Mail2JobHeld, RecordStaysWhenTheQuitIsRefused) {
    hold_rule(1);
    spool({"voice/5550102@gw.test"}, "From: anna@example.test\nTo: voice/5550102@gw.test\nSubject: held\n\nhi\n");
    std::string msg = sh("ls " + gw + "/mbox00 | grep '\\.msg$'");
    ASSERT_FALSE(msg.empty());
    msg = gw + "/mbox00/" + msg.substr(0, msg.size() - 1);
    start_gateway();
    ASSERT_TRUE(wait_held()) << gateway.err();
    ASSERT_EQ(rename(msg.c_str(), (files + "/away").c_str()), 0);
    std::ofstream(go) << "";
    // The pass is over once the gateway says so, or once the mail is done
    // and its record gone.
    ASSERT_TRUE(sim::wait_for(
        [&] {
            std::string err = gateway.err();
            return err.find("did not confirm the deletion of 1 mails") != std::string::npos ||
                   (err.find("processing done.") != std::string::npos &&
                    sim::read_file(gw + "/submitted").empty());
        },
        60))
        << gateway.err();
    EXPECT_FALSE(sim::read_file(gw + "/submitted").empty()) << "the record went with a refused QUIT\n" << gateway.err();
    ASSERT_EQ(rename((files + "/away").c_str(), msg.c_str()), 0);
    ASSERT_TRUE(wait_mailbox_empty()) << gateway.err();
    EXPECT_TRUE(wait_no_records()) << sim::read_file(gw + "/submitted");
    EXPECT_EQ(numbers(), "5550102/4 ") << gateway.err();
    stop_gateway();
}

std::string one_part(const std::string& headers, const std::string& body, const std::string& subject = "bad");

// A PostScript loop of 100,000 pages is stopped at the limit's next page.
TEST_F(Mail2Job, PageLimitStopsTheRunningConversion) {
    put("SG_GWMAXP", "5", "nobody");
    spool({"fax/5550123@gw.test"},
          one_part("Content-Type: application/postscript; name=loop.ps",
                   "%!PS\n/Helvetica 20 selectfont\n1 1 100000 { 100 700 moveto 20 string cvs show showpage } for\n"));
    start_gateway();
    ASSERT_TRUE(sim::wait_for([&] { return mails() >= 1; }, 60)) << gateway.err();
    std::string text = reports("  print(list(m.iter_parts())[0].get_content())");
    EXPECT_NE(text.find("Too many pages.\n"), std::string::npos) << text;
    EXPECT_NE(gateway.err().find("conversion stopped at 6 pages"), std::string::npos) << gateway.err();
    EXPECT_TRUE(jobs().empty());
    EXPECT_TRUE(sim::wait_for([&] { return pool_docs() == 0; }, 10))
        << sh("find " + a.inst.root + "/alpha/p; grep -a 'a_del_dok\\|a_mk_dok' " + a.inst.root + "/alpha/logbuch | tail -6");
    // nothing of the stopped conversion runs on
    std::string left = "for p in /proc/[0-9]*; do case $(readlink $p/cwd) in " + a.inst.root +
                       "/etc/postscript) echo $p $(tr '\\0' ' ' < $p/cmdline);; esac; done 2>/dev/null";
    EXPECT_TRUE(sim::wait_for([&] { return sh(left).empty(); }, 10)) << sh(left);
    stop_gateway();
}

// A converter that never ends is stopped at the time limit, with all it
// started, and the sender hears of it.
TEST_F(Mail2Job, HangingConverterStoppedAtTheTimeLimit) {
    std::string conv = a.inst.root + "/bin/conv_auto";
    // Its processes by their ids: copies of this test run side by side.
    std::string pids = a.inst.root + "/conv.pids";
    std::ofstream(conv, std::ios::trunc) << "#!/bin/sh\nsleep 6061 &\necho $! $$ >" << pids
                                         << "\nexec sleep 6062\n";
    chmod(conv.c_str(), 0755);
    gateway_env = {"QX_GW_CONVERT_SECONDS=2"};
    spool({"fax/5550123@gw.test"}, one_part("Content-Type: application/postscript; name=a.ps", "%!PS\nshowpage\n"));
    start_gateway();
    ASSERT_TRUE(sim::wait_for([&] { return mails() >= 1; }, 60)) << gateway.err();
    std::string text = reports("  print(list(m.iter_parts())[0].get_content())");
    EXPECT_NE(text.find("divir failed."), std::string::npos) << text;
    EXPECT_NE(gateway.err().find("conversion stopped after 2 seconds"), std::string::npos) << gateway.err();
    EXPECT_TRUE(jobs().empty());
    // A process killed is gone once it is no more than its exit status.
    std::string alive = "for p in $(cat " + pids + "); do s=$(cut -d' ' -f3 /proc/$p/stat 2>/dev/null);"
                        " [ -n \"$s\" ] && [ \"$s\" != Z ] && echo $p; done; true";
    EXPECT_NE(sim::read_file(pids), "");
    EXPECT_TRUE(sim::wait_for([&] { return sh(alive).empty(); }, 10)) << sh(alive);
    stop_gateway();
}

// Names from every place a mail program puts them, the subject decoded
// into the job's comment, cut to 30 characters of the system's code.
TEST_F(Mail2Job, PartNamesAndSubjectDecoded) {
    std::string mail =
        "From: anna@example.test\nTo: fax/5550123@gw.test\n"
        "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_M=C3=BCnchen_und_noch_viel_mehr?=\n"
        "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=XX\n\n"
        "--XX\nContent-Type: application/octet-stream\nContent-Disposition: attachment; filename=\"letter.doc\"\n\nx\n"
        "--XX\nContent-Type: application/octet-stream\n"
        "Content-Disposition: attachment; filename*=UTF-8''Pr%C3%BCfung%20Bericht.doc\n\nx\n"
        "--XX\nContent-Type: application/msword; name=\"=?ISO-8859-1?Q?Pr=FCfung_2?= Bericht.doc\"\n\nx\n"
        "--XX--\n";
    spool({"fax/5550123@gw.test", "fax/5550124@gw.test"}, mail);
    put("SG_ATT1", "FAX:doc,txt cat %s >/dev/null; echo page > %s", "nobody");
    start_gateway();
    ASSERT_TRUE(wait_jobs(2)) << gateway.err();
    a_s_rec_v1 j = jobs()[0];
    EXPECT_EQ(std::string(j.comment), "Gr\xfc\xdf" "e aus M\xfcnchen und noch vie") << gateway.err();
    std::string err = gateway.err();
    for (const char* name : {"BodyName: ret=letter.doc", "BodyName: ret=Pr_fung_Bericht.doc",
                             "BodyName: ret=Pr_fung_2_Bericht.doc"})
        EXPECT_NE(err.find(name), std::string::npos) << name << err;
    EXPECT_EQ(j.seiten, 3);
    stop_gateway();
}

// The report carries the answered mail whole, to its last byte.
TEST_F(Mail2Job, ReportCarriesTheWholeMail) {
    spool({"fax/5550123@gw.test"}, one_part("Content-Type: application/msword; name=a.doc", "x\nthe very end."));
    start_gateway();
    ASSERT_TRUE(sim::wait_for([&] { return mails() >= 1; }, 60)) << gateway.err();
    std::string tail = reports("  o=list(m.iter_parts())[2].get_payload()[0]\n"
                               "  print(repr(o.as_bytes()[-23:]))");
    EXPECT_EQ(tail, "b'x\\nthe very end.\\n--XX--\\n'\n");
    stop_gateway();
}

// A mail of one part with its header lines and body.
std::string one_part(const std::string& headers, const std::string& body, const std::string& subject) {
    return "From: anna@example.test\nTo: fax/5550123@gw.test\nSubject: " + subject +
           "\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=XX\n\n--XX\n" + headers + "\n\n" + body +
           "\n--XX--\n";
}

std::string nested(int levels) {
    std::string m = "Content-Type: text/plain\n\ndeep\n";
    for (int i = 0; i < levels; i++)
        m = "Content-Type: message/rfc822\n\nFrom: a@b\nSubject: level\n" + m;
    return "From: anna@example.test\nTo: fax/5550123@gw.test\nSubject: bad\nMIME-Version: 1.0\n" + m;
}

std::string many_leaves(int count) {
    std::string m = "From: anna@example.test\nTo: fax/5550123@gw.test\nSubject: bad\nMIME-Version: 1.0\n"
                    "Content-Type: multipart/mixed; boundary=XX\n\n";
    // parts the gateway passes over, then one with a page
    for (int i = 1; i < count; i++)
        m += "--XX\nContent-Type: application/octet-stream; name=x.att\n\nx\n";
    return m + "--XX\nContent-Type: text/plain\n\nthe page\n--XX--\n";
}

struct BadCase {
    const char* name;
    std::function<std::string(const std::string& files)> mail;
    std::string want; // a line of the report's text
};

class Mail2JobBad : public Mail2Job, public ::testing::WithParamInterface<BadCase> {};

TEST_P(Mail2JobBad, ReasonNoJobNothingLeft) {
    spool({"fax/5550123@gw.test"}, GetParam().mail(files));
    start_gateway();
    ASSERT_TRUE(sim::wait_for([&] { return mails() >= 1; }, 90)) << gateway.err();
    EXPECT_TRUE(wait_mailbox_empty());
    std::string text = reports("  print(list(m.iter_parts())[0].get_content())");
    EXPECT_NE(text.find(GetParam().want), std::string::npos) << text << gateway.err();
    std::string raw = sh("cat " + maildir + "/new/*");
    EXPECT_EQ(raw.find("\nBcc:"), std::string::npos) << raw.substr(0, 1500);
    EXPECT_TRUE(jobs().empty());
    EXPECT_EQ(pool_docs(), 0u);
    // the converters' folder stays while the gateway runs, emptied
    EXPECT_EQ(sh("find " + a.inst.root + "/gwtmp -type f"), "") << "temporary files left";
    stop_gateway();
}

std::string b64(const std::string& data) {
    std::string path = sim::make_temp_dir() + "/d";
    std::ofstream(path, std::ios::binary) << data;
    return sh("base64 " + path);
}

INSTANTIATE_TEST_SUITE_P(
    BadInput, Mail2JobBad,
    ::testing::Values(
        BadCase{"NoBoundary",
                [](const std::string&) {
                    return std::string("From: anna@example.test\nSubject: bad\nMIME-Version: 1.0\n"
                                       "Content-Type: multipart/mixed\n\n--XX\nContent-Type: application/pdf\n\nx\n");
                },
                "No or malformed document body."},
        BadCase{"UnterminatedPart",
                [](const std::string&) {
                    return std::string("From: anna@example.test\nSubject: bad\nMIME-Version: 1.0\n"
                                       "Content-Type: multipart/mixed; boundary=XX\n\n--XX\n"
                                       "Content-Type: application/pdf; name=cut.pdf\nContent-Transfer-Encoding: base64\n\n"
                                       "JVBERi0xLjQK\n");
                },
                "The attachment was named: cut.pdf"},
        BadCase{"BrokenBase64",
                [](const std::string&) {
                    return one_part("Content-Type: application/pdf; name=a.pdf\nContent-Transfer-Encoding: base64",
                                    "JVBER!!i0x@@LjQK");
                },
                "The attachment could not be decoded."},
        BadCase{"NameClimbingUp",
                [](const std::string&) {
                    return one_part("Content-Type: application/octet-stream; name=\"../../etc/passwd\"", "x");
                },
                "The attachment was named: .._.._etc_passwd"},
        BadCase{"NameWithShellWords",
                [](const std::string&) {
                    return one_part("Content-Type: application/msword; name=\"a;rm -rf ~.doc\"", "x");
                },
                "The attachment was named: a_rm__rf__.doc"},
        BadCase{"NameOf300Characters",
                [](const std::string&) {
                    return one_part("Content-Type: application/msword; name=\"" + std::string(300, 'x') + ".doc\"", "x");
                },
                "The attachment was named: " + std::string(196, 'x') + ".doc\n"},
        BadCase{"CrLfInSubjectAndName",
                [](const std::string&) {
                    return one_part("Content-Type: application/msword; name=\"=?UTF-8?Q?a=0D=0ABcc:_x@y.test.doc?=\"", "x",
                                    "=?UTF-8?Q?hi=0D=0ABcc:_evil@x.test?=");
                },
                "The attachment was named: a__Bcc__x_y.test.doc"},
        BadCase{"TiffClaimingHugePages",
                [](const std::string&) {
                    // a little-endian TIFF of one 100,000 x 100,000 page, no data
                    std::string t("II*\0\x08\0\0\0", 8);
                    auto u16 = [&](int v) { t += static_cast<char>(v & 255); t += static_cast<char>(v >> 8); };
                    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; i++) t += static_cast<char>((v >> (8 * i)) & 255); };
                    u16(4);
                    for (auto [tag, val] : {std::pair{256, 100000u}, {257, 100000u}, {273, 200u}, {279, 10u}}) {
                        u16(tag);
                        u16(4);
                        u32(1);
                        u32(val);
                    }
                    u32(0);
                    return one_part("Content-Type: image/tiff; name=huge.tif\nContent-Transfer-Encoding: base64", b64(t));
                },
                "pages too large"},
        BadCase{"TiffOf1200Pages",
                [](const std::string& dir) {
                    sh("cd " + dir + " && (printf 'P4\\n1728 50\\n'; head -c 10800 /dev/zero) > p.pbm && "
                       "ppm2tiff -c g4 p.pbm p.tif && tiffcp $(for i in $(seq 1200); do echo p.tif; done) many.tif");
                    return one_part("Content-Type: image/tiff; name=many.tif\nContent-Transfer-Encoding: base64",
                                    sh("base64 " + dir + "/many.tif"));
                },
                "Too many pages."},
        BadCase{"NestedTooDeep", [](const std::string&) { return nested(25); }, "No or malformed document body."},
        BadCase{"TooManyParts", [](const std::string&) { return many_leaves(600); }, "No or malformed document body."}),
    [](const ::testing::TestParamInfo<BadCase>& i) { return std::string(i.param.name); });

// Finished fax jobs 1 .. count of the gateway user to 5550123, one page
// each, with the source mail's header stored beside the document.
std::function<bool()> finished_jobs(int count, int errstat, std::string header, int nachtkz = 0, int res = 1,
                                    std::function<void(a_s_rec_v1&)> adjust = {}) {
    return [=] {
        for (int id = 1; id <= count; id++) {
            a_s_rec_v1 s{};
            s.faxid = id;
            strcpy(s.userid, "nobody");
            s.status = (1 << 6) | (1 << 30);
            s.seiten = 1;
            s.crezeit = 1255608187;
            s.istzeit = 1255608287;
            s.errstat = static_cast<short>(errstat);
            s.nachtkz = nachtkz;
            s.res = res;
            strcpy(s.empfnr, "5550123");
            s.nettype = 1;
            strcpy(s.gw_type, "SMTP");
            strcpy(s.mailaddr, "anna@example.test");
            s.ready = TRUE; // finished: alpha dispatches it no more
            s.timeout = 2000000000;
            if (errstat != 5) strcpy(s.error_string, "no carrier");
            if (adjust) adjust(s);
            if (db_put_a_s_rec_v1(&s) != 0) return false;
            uint32_t words[1] = {1u | (1u << 10)};
            char path[256];
            int ok = 0;
            write_inf(make_topf_inf_name(0, id, "nobody", path), words, 1, &ok);
            if (!ok) return false;
            Bitmap* bm = bm_CreateDefaultPaperBitmap();
            for (int x = 0; x < 300; ++x)
                bm_SetPixel(bm, 100 + x, 100);
            CompBitmap* cbm = bm_CreateCompBitmapFromBitmap(bm);
            alphatest::write_file(make_topf_page_name(0, id, "nobody", 1, 0, path),
                                  std::string(reinterpret_cast<const char*>(cbm->data), cbm->length));
            bm_DeleteCompBitmap(cbm);
            bm_DeleteBitmap(bm);
            alphatest::write_file(make_topf_page_name(0, id, "nobody", 1, 10, path), header);
        }
        return true;
    };
}

// The report of a finished job by the settings and the mail's requests.
struct ReportCase {
    const char* name;
    int errstat;
    const char* extra; // more header lines of the source mail
    std::vector<std::pair<std::string, std::string>> settings;
    const char* want; // the report as the script prints it, "" for none
    const char* sender = "anna@example.test"; // the source mail's envelope sender
};

class Mail2JobReport : public Mail2Job, public ::testing::WithParamInterface<ReportCase> {
  protected:
    void SetUp() override {
        a.tables = finished_jobs(1, GetParam().errstat,
                                 std::string("X-Korvalis-From: ") + GetParam().sender +
                                     "\r\nX-Korvalis-To: <fax/5550123/fine@gw.test>\r\n" +
                                     GetParam().extra +
                                     "From: Office <office@example.test>\r\nTo: fax/5550123/fine@gw.test\r\n"
                                     "Subject: Offer\r\nMessage-ID: <m1@example.test>\r\n",
                                 1, 1);
        settings = GetParam().settings;
        Mail2Job::SetUp();
    }
    bool job_left() { return !jobs().empty(); }
};

TEST_P(Mail2JobReport, SentAsAskedAndJobDeleted) {
    ASSERT_TRUE(job_left());
    start_gateway();
    if (GetParam().errstat == 1) {
        // alpha keeps a job on a busy line: reported once all the same
        ASSERT_TRUE(sim::wait_for([&] { return mails() >= 1; }, 60)) << gateway.err();
        ASSERT_TRUE(sim::wait_for([&] { return gateway.err().find("kept as reported") != std::string::npos; }, 30));
        size_t at = gateway.err().size();
        ASSERT_TRUE(sim::wait_for([&] { return gateway.err().find("processing report", at) != std::string::npos; }, 30));
        EXPECT_EQ(mails(), 1u);
        EXPECT_TRUE(job_left());
    } else {
        ASSERT_TRUE(sim::wait_for([&] { return !job_left(); }, 60)) << gateway.err();
    }
    if (!*GetParam().want) {
        // A report is sent before its job goes: none has come.
        EXPECT_EQ(mails(), 0u) << gateway.err();
        stop_gateway();
        return;
    }
    ASSERT_TRUE(sim::wait_for([&] { return mails() >= 1; }, 60)) << gateway.err();
    std::string r = reports(
        "  print(m['X-MailFrom'], m['X-RcptTo'], '|', m['Subject'], '|', m.get_content_type(), m.get_param('report-type'))\n"
        "  for p in m.iter_parts():\n"
        "    t=p.get_content_type()\n"
        "    if t=='text/plain' and not p.get_filename(): print(' text:', p.get_content().split(' on ')[0])\n"
        "    elif t=='message/delivery-status':\n"
        "      for g in p.get_payload()[1:]: print(' ', g['Action'], g['Status'], g['Diagnostic-Code'], g['Final-Recipient'])\n"
        "    elif t=='message/rfc822':\n"
        "      o=p.get_payload()[0]\n"
        "      print(' ', t, o['To'], [(x.get_content_type(), x.get_filename()) for x in o.walk() if x.get_filename()])\n"
        "    else: print(' ', t, p.get_filename())");
    EXPECT_EQ(r, GetParam().want) << gateway.err();
    stop_gateway();
}

INSTANTIATE_TEST_SUITE_P(
    Completed, Mail2JobReport,
    ::testing::Values(
        ReportCase{"BusyLineFailureReport", 1, "", {{"SG_GWFDR", "1"}},
                   "<> anna@example.test | Undeliverable: Offer | multipart/report delivery-status\n"
                   " text: The included message was not delivered to 5550123/fax/night/fine@gw.test\n"
                   "  failed 5.0.0 smtp; busy line no carrier rfc822;5550123/fax/night/fine@gw.test\n"
                   "  message/rfc822 5550123/fax/night/fine@gw.test [('application/tiff', 'fax.tif'), "
                   "('text/plain', 'umslog.txt')]\n"},
        ReportCase{"FailureNotWanted", 3, "", {{"SG_GWFDR", "0"}}, ""},
        ReportCase{"DeliveredNotifyFailureOnly", 5, "X-DSN-Notify: 1\r\n", {{"SG_GWFDR", "1"}}, ""},
        ReportCase{"DeliveredNotifySuccess", 5, "X-DSN-Notify: 2\r\nX-DSN-Envelope-ID: abc\r\n", {{"SG_GWFDR", "1"}},
                   "<> anna@example.test | Delivered: Offer | multipart/report delivery-status\n"
                   " text: The included message was delivered to 5550123/fax/night/fine@gw.test\n"
                   "  delivered 2.0.0 smtp; done rfc822;5550123/fax/night/fine@gw.test\n"
                   "  message/rfc822 5550123/fax/night/fine@gw.test [('application/tiff', 'fax.tif'), "
                   "('text/plain', 'umslog.txt')]\n"},
        ReportCase{"DeliveredAsMessage", 5, "X-DSN-Notify: 2\r\n", {{"SG_DRASMSG", "1"}},
                   "<> anna@example.test | Delivered: Offer | multipart/mixed None\n"
                   " text: The included message was delivered to 5550123/fax/night/fine@gw.test\n"
                   "  application/tiff fax.tif\n"
                   "  text/plain umslog.txt\n"},
        ReportCase{"ReturnReceiptAlways", 5, "Return-Receipt: office@example.test\r\n", {{"SG_GWFDR", "0"}},
                   "<> anna@example.test | Delivered: Offer | multipart/report delivery-status\n"
                   " text: The included message was delivered to 5550123/fax/night/fine@gw.test\n"
                   "  delivered 2.0.0 smtp; done rfc822;5550123/fax/night/fine@gw.test\n"
                   "  message/rfc822 5550123/fax/night/fine@gw.test [('application/tiff', 'fax.tif'), "
                   "('text/plain', 'umslog.txt')]\n"},
        ReportCase{"NoneToTheNullSender", 3, "X-DSN-Notify: 1\r\n", {{"SG_GWFDR", "2"}}, "", ""},
        ReportCase{"HeadersOnly", 3, "X-DSN-Notify: 1\r\nX-DSN-Ret: HDRS\r\n", {},
                   "<> anna@example.test | Undeliverable: Offer | multipart/report delivery-status\n"
                   " text: The included message was not delivered to 5550123/fax/night/fine@gw.test\n"
                   "  failed 5.0.0 smtp; too many retries no carrier rfc822;5550123/fax/night/fine@gw.test\n"
                   "  text/rfc822-headers None\n"}),
    [](const ::testing::TestParamInfo<ReportCase>& i) { return std::string(i.param.name); });

// Each recipient of one mail gets the notices its own NOTIFY asks for,
// against the site's default SG_GWFDR (0 none, 1 failures, 2 all), for
// both outcomes, the whole way: the mail receiver stores the request per
// recipient, the gateway makes the jobs, a line reports them delivered or
// failed, and the gateway's reports reach the mail host.  The receiver
// knows FAILURE and SUCCESS (SUCCESS asks for both notices); DELAY and
// NEVER ask for nothing beyond the site's default.
struct NotifyRow {
    const char* notify; // the RCPT TO parameter, "" for none
    // reports per site default 0, 1, 2: D delivered, F failed, - none
    const char* reports[3];
};
const NotifyRow kNotifyRows[] = {
    {"", {"--", "-F", "DF"}},
    {"NOTIFY=NEVER", {"--", "-F", "DF"}},
    {"NOTIFY=DELAY", {"--", "-F", "DF"}},
    {"NOTIFY=FAILURE", {"-F", "-F", "DF"}},
    {"NOTIFY=FAILURE,DELAY", {"-F", "-F", "DF"}},
    {"NOTIFY=SUCCESS", {"DF", "DF", "DF"}},
    {"NOTIFY=DELAY,SUCCESS", {"DF", "DF", "DF"}},
    {"NOTIFY=SUCCESS,FAILURE", {"DF", "DF", "DF"}},
    {"NOTIFY=success,failure,delay", {"DF", "DF", "DF"}},
};

class Mail2JobNotify : public Mail2Job, public ::testing::WithParamInterface<int> {
  protected:
    void SetUp() override {
        settings = {{"SG_GWFDR", std::to_string(GetParam())}};
        Mail2Job::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        // the fax line L1 of this host, whose reports alpha books
        CLIENT* o = qx_clnt_create("127.0.0.1", OMEGA_PROG_BASE, 1);
        ASSERT_NE(o, nullptr);
        o_faxl_new l{};
        l.vers = 1;
        strcpy(l.o_faxl_new_u.v1.lineid, "L1");
        strcpy(l.o_faxl_new_u.v1.thetaid, "localhost");
        strcpy(l.o_faxl_new_u.v1.typid, "capi");
        short* r = o_put_faxl_new_1(&l, o);
        qx_clnt_destroy(o);
        ASSERT_TRUE(r && *r == 0);
    }
    // As a line does: takes the fax jobs due and reports each, delivered
    // when its number ends in 0, else failed for good; the count reported.
    // A report alpha refuses (it may not know the line yet) is made again.
    std::vector<std::pair<int, std::string>> due; // job, number
    size_t line_reports() {
        CLIENT* c = qx_clnt_create("127.0.0.1", ALPHA_PROG_BASE, 1);
        if (!c) return 0;
        size_t done = 0;
        a_get_sendjob_ll_i ask = sendtest::fax_request("L1", 50);
        a_get_sendjob_ll_o* o = a_get_sendjob_ll_1(&ask, c);
        for (a_sendjob_ll* l = o && o->retcode == 0 ? o->list : nullptr; l; l = l->next)
            if (l->job.vers == 0) due.emplace_back(l->job.a_sendjob_u.v0.s.faxid, l->job.a_sendjob_u.v0.s.empfnr);
        std::vector<std::pair<int, std::string>> refused;
        for (const auto& [faxid, number] : due) {
            bool delivered = number.back() == '0';
            a_put_s_stat_new_i in{};
            in.vers = 1;
            a_put_s_stat_i_v1& r = in.a_put_s_stat_new_i_u.v1;
            r.faxid = faxid;
            r.errstat = delivered ? 5 : 3;
            r.status = delivered ? 1 << 4 : 0;
            r.seitenok = delivered ? 1 : 0;
            r.istrepc = 1;
            r.dauer = 40;
            r.istzeit = static_cast<int>(time(nullptr));
            if (!delivered) strcpy(r.error_string, "no carrier");
            short* ok = a_put_s_stat_new_1(&in, c);
            if (ok && *ok == 0)
                done++;
            else
                refused.emplace_back(faxid, number);
        }
        due = refused;
        qx_clnt_destroy(c);
        return done;
    }
};

TEST_P(Mail2JobNotify, EachRecipientGetsTheNoticesItAskedFor) {
    const int fdr = GetParam();
    // recipient 5551<row><0 delivered, 1 failed>
    std::string script = "import smtplib\ns=smtplib.SMTP('127.0.0.1', " + std::to_string(smtp) +
                         ")\ns.ehlo('client.test')\ns.mail('anna@example.test')\n";
    std::string want;
    for (size_t row = 0; row < std::size(kNotifyRows); row++)
        for (int outcome = 0; outcome < 2; outcome++) {
            std::string number = "5551" + std::to_string(row) + std::to_string(outcome);
            std::string options = *kNotifyRows[row].notify ? std::string("'") + kNotifyRows[row].notify + "'" : "";
            script += "print(s.rcpt('fax/" + number + "@gw.test', [" + options + "])[0])\n";
            if (kNotifyRows[row].reports[fdr][outcome] != '-')
                want += number + (outcome ? " Undeliverable\n" : " Delivered\n");
        }
    script += "print(s.data(b'From: anna@example.test\\r\\nSubject: Notices\\r\\n\\r\\nHello.\\r\\n')[0])\n"
              "s.quit()\n";
    std::string sent = sim::run({"/usr/bin/python3", "-c", script}).second;
    size_t count = 2 * std::size(kNotifyRows);
    std::string accepted;
    for (size_t i = 0; i <= count; i++)
        accepted += "250\n";
    ASSERT_EQ(sent, accepted); // each recipient, then the data
    start_gateway();
    ASSERT_TRUE(wait_jobs(count)) << gateway.err() << job_lines();
    size_t reported = 0;
    ASSERT_TRUE(sim::wait_for([&] { return (reported += line_reports()) >= count; }, 60))
        << reported;
    ASSERT_TRUE(sim::wait_for([&] { return jobs().empty(); }, 120)) << gateway.err();
    stop_gateway();
    std::string got = reports("  import re\n"
                              "  t=[p for p in m.walk() if p.get_content_type()=='text/plain'][0].get_content()\n"
                              "  print(re.search(r'delivered to (\\d+)/', t).group(1), m['Subject'].split(':')[0])");
    std::vector<std::string> lines;
    std::istringstream in(got);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l + "\n");
    std::sort(lines.begin(), lines.end());
    std::string sorted;
    for (const std::string& l : lines)
        sorted += l;
    EXPECT_EQ(sorted, want) << "SG_GWFDR " << fdr;
}

INSTANTIATE_TEST_SUITE_P(SiteDefault, Mail2JobNotify, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return "Gwfdr" + std::to_string(i.param);
                         });

// Three reports a pass with SG_GWNR 3: five finished jobs take two passes.
class Mail2JobReports : public Mail2Job {
  protected:
    void SetUp() override {
        a.tables = finished_jobs(5, 5, "X-Korvalis-From: anna@example.test\r\nReturn-Receipt: anna@example.test\r\n"
                                       "From: anna@example.test\r\nSubject: Offer\r\n");
        settings = {{"SG_GWNR", "3"}};
        Mail2Job::SetUp();
    }
};

TEST_F(Mail2JobReports, AtMostGwnrAPass) {
    start_gateway();
    ASSERT_TRUE(sim::wait_for([&] { return mails() >= 5; }, 60)) << gateway.err();
    EXPECT_TRUE(sim::wait_for([&] { return jobs().empty(); }, 30));
    std::string err = gateway.err();
    size_t three = err.find("3 finished jobs"), two = err.find("2 finished jobs");
    EXPECT_TRUE(three != std::string::npos && two != std::string::npos && three < two) << err;
    EXPECT_EQ(reports("  print(m.get_content_type(), m['Subject'])"), "multipart/report Delivered: Offer\nmultipart/report Delivered: Offer\nmultipart/report Delivered: Offer\n"
              "multipart/report Delivered: Offer\nmultipart/report Delivered: Offer\n");
    stop_gateway();
}

// A finished job whose report cannot be made (a video job: no body for
// it) stays for a later pass; the jobs behind it are reported meanwhile.
class Mail2JobReportKept : public Mail2Job {
  protected:
    void SetUp() override {
        a.tables = finished_jobs(2, 5, "X-Korvalis-From: anna@example.test\r\nReturn-Receipt: anna@example.test\r\n"
                                       "From: anna@example.test\r\nSubject: Offer\r\n",
                                 0, 1, [](a_s_rec_v1& s) {
                                     if (s.faxid == 1) s.status |= 0x200;
                                 });
        Mail2Job::SetUp();
    }
};

TEST_F(Mail2JobReportKept, TheOthersAreReported) {
    start_gateway();
    ASSERT_TRUE(sim::wait_for([&] { return jobs().size() == 1; }, 60)) << gateway.err();
    EXPECT_EQ(jobs()[0].faxid, 1);
    ASSERT_TRUE(sim::wait_for([&] { return mails() >= 1; }, 20)) << gateway.err();
    EXPECT_NE(gateway.err().find("job 1 kept"), std::string::npos) << gateway.err();
    kill(gateway.pid, SIGTERM);
    EXPECT_GE(gateway.wait_exit(30), 0) << gateway.err(); // the kept job's code, if the last pass met it
}

} // namespace
