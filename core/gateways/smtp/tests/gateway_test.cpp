// The gateway program against a real alpha and omega, the mail receiver
// and aiosmtpd as the mail host: a received fax in the gateway user's
// in-tray arrives as a mail with its pages as TIFF and its log, and leaves
// alpha.  What arrived is read with Python's email package, munpack and
// tiffinfo.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "../gateway/tests/exim_host.h"
#include "bitmap/bitmap.h"
#include "smtp_env.h"
#include "stdenv/pagelist.h"
#include "stdenv/docstore.h"

namespace {

// A stored fax page: a line of 300 pixels per page number.
std::string page_data(int p) {
    Bitmap* bm = bm_CreateDefaultPaperBitmap();
    for (int x = 0; x < 300 * p; ++x)
        bm_SetPixel(bm, 100 + x, 100);
    CompBitmap* cbm = bm_CreateCompBitmapFromBitmap(bm);
    std::string data(reinterpret_cast<const char*>(cbm->data), cbm->length);
    bm_DeleteCompBitmap(cbm);
    bm_DeleteBitmap(bm);
    return data;
}

// Received fax 7 of the user with two bitmap pages, complete and new, from
// 5550123 on line 4711; the sender's name may be anything a station sends.
// Another number, one page, and a log on request.
std::function<bool()> received_fax(const char* user, const char* abscomm, uint32_t page1 = 1,
                                   int faxid = 7, int pages = 2, std::string log = "") {
    return [=] {
        a_e_rec_new rec{};
        rec.vers = 1;
        a_e_rec_v1& e = rec.a_e_rec_new_u.v1;
        e.faxid = faxid;
        snprintf(e.userid, sizeof e.userid, "%s", user);
        e.status = (1 << 6) | (1 << 30);
        e.seiten = static_cast<short>(pages);
        e.empfzeit = 1255608187;
        snprintf(e.absender, sizeof e.absender, "5550123");
        snprintf(e.abscomm, sizeof e.abscomm, "%s", abscomm);
        snprintf(e.lineid, sizeof e.lineid, "4711");
        if (db_put_a_e_rec(&rec) != 0) return false;
        uint32_t words[2] = {page1, 1};
        char path[256];
        int ok = 0;
        write_inf(make_topf_inf_name(1, faxid, user, path), words, pages, &ok);
        for (int p = page1 ? 1 : 2; p <= pages; p++)
            alphatest::write_file(make_topf_page_name(1, faxid, user, p, 0, path), page_data(p));
        if (!log.empty()) alphatest::write_file(make_topf_log_name(1, faxid, user, path), log);
        return ok != 0;
    };
}

// Received document 7 of the user with the network flag, the page flag
// words and the stored variants (page, variant, bytes).
struct Stored {
    int page, variant;
    std::string data;
};
std::function<bool()> received_doc(const char* user, int netflag, std::vector<uint32_t> words,
                                   std::vector<Stored> stored) {
    return [=] {
        a_e_rec_new rec{};
        rec.vers = 1;
        a_e_rec_v1& e = rec.a_e_rec_new_u.v1;
        e.faxid = 7;
        snprintf(e.userid, sizeof e.userid, "%s", user);
        e.status = (1 << 6) | (1 << 30) | netflag;
        e.seiten = static_cast<short>(words.size());
        e.empfzeit = 1255608187;
        snprintf(e.absender, sizeof e.absender, "+1 555 123");
        snprintf(e.lineid, sizeof e.lineid, "4711");
        if (db_put_a_e_rec(&rec) != 0) return false;
        char path[256];
        int ok = 0;
        write_inf(make_topf_inf_name(1, 7, user, path), words.data(), static_cast<int>(words.size()), &ok);
        for (const Stored& st : stored)
            alphatest::write_file(make_topf_page_name(1, 7, user, st.page, st.variant, path), st.data);
        return ok != 0;
    };
}

// A voice page: its 256-byte header, then a second of u-law samples.
std::string voice_page() {
    return std::string(256, '\0') + std::string(8000, '\x7f');
}

class Gateway : public smtptest::Host {
  protected:
    sim::Proc daemon, mailhost, gateway;
    int smtp = 0, pop3 = 0, mx = 0;
    std::string gw, maildir;
    std::string abscomm = "Anna's Fax";
    uint32_t page1 = 1;
    std::vector<std::pair<std::string, std::string>> settings;
    std::function<bool()> doc;
    // The mail host: aiosmtpd, exim (refusing anna), or the program given.
    std::string host = "aiosmtpd";
    std::vector<std::string> host_argv;
    std::vector<std::string> gateway_env;

    void SetUp() override {
        if (host == "exim") {
            if (std::string why = gwtest::exim_missing(); !why.empty()) GTEST_SKIP() << why;
        } else if (access("/usr/lib/python3/dist-packages/aiosmtpd", F_OK) != 0) {
            GTEST_SKIP() << "python3-aiosmtpd not installed";
        }
        a.tables = doc ? doc : received_fax("nobody", abscomm.c_str(), page1);
        Host::SetUp();
        if (HasFatalFailure()) return;
        int base = sim::free_port_base(3);
        smtp = base;
        pop3 = base + 1;
        mx = base + 2;
        gw = a.inst.root + "/gateway/smtp";
        maildir = a.inst.root + "/maildir";
        sim::run({"/bin/mkdir", "-p", gw});
        settings.insert(settings.begin(), {{"SG_MADEFU", "postmaster@example.test"},
                                           {"SG_TCPTMO", "20"},
                                           {"SG_GWDL", "2"}});
        for (auto& [k, v] : smtptest::gateway_settings(smtp, pop3, mx))
            put(k, v, "nobody");
        for (auto& [k, v] : settings)
            put(k, v, "nobody");
        put_gwu("anna@example.test", "4711");
        if (HasFatalFailure()) return;
        daemon = sim::start({QX_DAEMON}, {"SG_USER=nobody"}, gw, "daemon");
        ASSERT_TRUE(sim::wait_for_tcp(pop3, 20)) << daemon.err();
        if (host == "exim") {
            mailhost = gwtest::start_exim(a.inst.root + "/mx", mx);
            maildir = a.inst.root + "/mx/maildir";
        } else if (host == "aiosmtpd") {
            mailhost = smtptest::start_aiosmtpd(mx, maildir, a.inst.root);
        } else {
            std::vector<std::string> argv = host_argv;
            argv.push_back(std::to_string(mx));
            mailhost = sim::start(argv, {}, a.inst.root, "mailhost");
        }
        ASSERT_TRUE(sim::wait_for_tcp(mx, 20)) << mailhost.err();
    }
    void TearDown() override {
        gateway.stop();
        mailhost.stop();
        daemon.stop();
        if (!IsSkipped()) Host::TearDown();
    }
    void start_gateway() {
        std::vector<std::string> env = a.inst.env;
        env.push_back("SG_USER=nobody");
        env.insert(env.end(), gateway_env.begin(), gateway_env.end());
        gateway = sim::start({QX_GATEWAY}, env, gw, "gateway");
    }
    // How often the gateway traced the text so far.
    int traced(const std::string& text) {
        std::string err = gateway.err();
        int n = 0;
        for (size_t at = err.find(text); at != std::string::npos; at = err.find(text, at + 1))
            n++;
        return n;
    }
    // Content type and file name of each part of the first mail, and the
    // page count of each attached TIFF or PDF.
    std::string parts() {
        return sh("/usr/bin/python3 -c \"import email,glob,sys,subprocess,tempfile\n"
                  "p=glob.glob(sys.argv[1]+'/new/*')[0]\n"
                  "m=email.message_from_binary_file(open(p,'rb'))\n"
                  "for x in m.walk():\n"
                  "  if x.is_multipart(): print(x.get_content_type()); continue\n"
                  "  n=x.get_filename(); d=x.get_payload(decode=True); extra=''\n"
                  "  if n and n.endswith('.pdf'):\n"
                  "    f=tempfile.NamedTemporaryFile(suffix='.pdf'); f.write(d); f.flush()\n"
                  "    extra=[l for l in subprocess.run(['pdfinfo',f.name],capture_output=True,text=True).stdout.split('\\n') if l.startswith('Pages')][0].split()[1]\n"
                  "  if n and n.endswith('.gif'): extra=d[:6].decode()\n"
                  "  if x.get_content_type()=='text/plain' and not n: extra=d.decode().strip()[:40]\n"
                  "  print(x.get_content_type(), n, extra)\" " + maildir);
    }
    size_t mails() { return sim::dir_entries(maildir + "/new").size(); }
    std::string sh(const std::string& cmd) { return sim::run({"/bin/sh", "-c", cmd}).second; }
    // Files of document 7 in the store of received documents.
    bool doc_left() {
        return sh("find " + a.inst.root + "/alpha/e -name '7.*'") != "";
    }
};

TEST_F(Gateway, ReceivedFaxArrivesAsTiffAndLeavesAlpha) {
    ASSERT_TRUE(doc_left());
    start_gateway();
    ASSERT_TRUE(sim::wait_for([&] { return mails() >= 1; }, 60)) << gateway.err();
    std::string headers = sh(
        "/usr/bin/python3 -c \"import email,glob,sys\n"
        "p=glob.glob(sys.argv[1]+'/new/*')[0]\n"
        "m=email.message_from_binary_file(open(p,'rb'))\n"
        "for k in ('X-Ums-Msg-Type','From','To','Sender','Subject'): print(k+':', m[k])\n"
        "print([(x.get_content_type(), x.get_filename()) for x in m.walk()])\" " +
        maildir);
    EXPECT_NE(headers.find("X-Ums-Msg-Type: fax"), std::string::npos) << headers;
    EXPECT_NE(headers.find("From: Anna's Fax <5550123/fax@gw.test>"), std::string::npos) << headers;
    EXPECT_NE(headers.find("To: anna@example.test"), std::string::npos) << headers;
    EXPECT_NE(headers.find("('application/tiff', 'fax.tif')"), std::string::npos) << headers;
    EXPECT_NE(headers.find("('text/plain', 'umslog.txt')"), std::string::npos) << headers;
    std::string out = sh("mkdir " + a.inst.root + "/m && munpack -q -C " + a.inst.root + "/m " +
                         maildir + "/new/* >/dev/null 2>&1; tiffinfo " + a.inst.root +
                         "/m/fax.tif 2>/dev/null | grep -c 'Image Width: 1728'");
    EXPECT_EQ(out, "2\n");
    // the document is gone from the in-tray
    EXPECT_TRUE(sim::wait_for([&] { return !doc_left(); }, 20));
    kill(gateway.pid, SIGTERM);
    EXPECT_EQ(gateway.wait_exit(30), 0) << gateway.err();
    EXPECT_NE(gateway.err().find("a_logout.."), std::string::npos) << gateway.err();
    EXPECT_EQ(mails(), 1u);
}

// Two received faxes of one pass, of two pages and of one, each with its
// own log: every mail holds its own document's pages and log, nothing of
// the other.
class GatewayTwoFaxes : public Gateway {
  protected:
    void SetUp() override {
        doc = [] {
            return received_fax("nobody", "", 1, 7, 2, "received 7\nfrom 5550123\n")() &&
                   received_fax("nobody", "", 1, 8, 1, "received 8\nfrom 5550123\n")();
        };
        Gateway::SetUp();
    }
};

TEST_F(GatewayTwoFaxes, EachMailHoldsItsOwnPagesAndLog) {
    start_gateway();
    ASSERT_TRUE(sim::wait_for([&] { return mails() >= 2; }, 60)) << gateway.err();
    // per mail: the pages of its fax.tif and its log, one line, sorted
    std::string got = sh(
        "/usr/bin/python3 -c \"import email,glob,sys,subprocess,tempfile\n"
        "out=[]\n"
        "for p in glob.glob(sys.argv[1]+'/new/*'):\n"
        "  m=email.message_from_binary_file(open(p,'rb')); r=[]\n"
        "  for x in m.walk():\n"
        "    if x.get_filename()=='fax.tif':\n"
        "      f=tempfile.NamedTemporaryFile(suffix='.tif'); f.write(x.get_payload(decode=True)); f.flush()\n"
        "      r.append(str(subprocess.run(['tiffinfo',f.name],capture_output=True,text=True).stdout.count('Image Width: 1728')))\n"
        "    if x.get_filename()=='umslog.txt': r.append(repr(x.get_payload(decode=True).decode()))\n"
        "  out.append(' '.join(r))\n"
        "print('\\n'.join(sorted(out)))\" " +
        maildir);
    EXPECT_EQ(got, "1 'received 8\\nfrom 5550123\\n'\n"
                   "2 'received 7\\nfrom 5550123\\n'\n")
        << gateway.err();
    kill(gateway.pid, SIGTERM);
    EXPECT_EQ(gateway.wait_exit(30), 0) << gateway.err();
}

// The attachment forms of fax pages; page 1 without bitmap in the second
// row; an unknown form answers with an error report and keeps the document.
struct ExportCase {
    const char* form;
    uint32_t page1;
    const char* want;
    bool kept;
};

class GatewayExport : public Gateway, public ::testing::WithParamInterface<ExportCase> {
  protected:
    void SetUp() override {
        settings = {{"SG_GWEXPF", GetParam().form}};
        page1 = GetParam().page1;
        Gateway::SetUp();
    }
};

TEST_P(GatewayExport, FaxPagesAsConfigured) {
    start_gateway();
    ASSERT_TRUE(sim::wait_for([&] { return mails() >= 1; }, 60)) << gateway.err();
    EXPECT_EQ(parts(), GetParam().want) << gateway.err();
    if (GetParam().kept) {
        EXPECT_NE(gateway.err().find("Incorrect Incoming Message"), std::string::npos);
        EXPECT_TRUE(doc_left());
    } else {
        EXPECT_TRUE(sim::wait_for([&] { return !doc_left(); }, 20));
    }
    if (GetParam().page1 == 0) {
        EXPECT_NE(gateway.err().find("page 1 has no bitmap!"), std::string::npos);
    }
    kill(gateway.pid, SIGTERM);
    EXPECT_EQ(gateway.wait_exit(30), 0) << gateway.err();
    EXPECT_EQ(mails(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, GatewayExport,
    ::testing::Values(
        ExportCase{"1", 1, "multipart/mixed\napplication/tiff fax00.tif \napplication/tiff fax01.tif \n"
                           "text/plain umslog.txt \n", false},
        ExportCase{"2", 0, "multipart/mixed\napplication/gif fax01.gif GIF87a\ntext/plain umslog.txt \n", false},
        ExportCase{"3", 1, "multipart/mixed\napplication/pdf fax.pdf 2\ntext/plain umslog.txt \n", false},
        ExportCase{"7", 1, "multipart/report\ntext/plain None Incorrect message received.\nKORVALIS mes\n",
                   true}));

// Voice with its text as u-law or MS-GSM WAVE; SMS pages in one text part.
struct OtherCase {
    int netflag;
    const char* wavgsm;
    const char* want;
    const char* soxi;
};

class GatewayOther : public Gateway, public ::testing::WithParamInterface<OtherCase> {
  protected:
    void SetUp() override {
        settings = {{"SG_WAVGSM", GetParam().wavgsm}};
        if (GetParam().netflag == 0x100)
            doc = received_doc("nobody", 0x100, {(1u << 4) | (1u << 14)},
                               {{1, 4, "Call me back.\n"}, {1, 14, voice_page()}});
        else
            doc = received_doc("nobody", 0x400, {1u << 16, 1u << 16},
                               {{1, 16, "first page "}, {2, 16, "second page"}});
        Gateway::SetUp();
    }
};

TEST_P(GatewayOther, VoiceAndSms) {
    start_gateway();
    ASSERT_TRUE(sim::wait_for([&] { return mails() >= 1; }, 60)) << gateway.err();
    EXPECT_EQ(parts(), GetParam().want) << gateway.err();
    std::string from = sh("grep -m1 '^From:' " + maildir + "/new/*");
    EXPECT_NE(from.find(GetParam().netflag == 0x100 ? "From: +1555123/voice@gw.test" : "From: +1555123/sms@gw.test"),
              std::string::npos) << from;
    if (*GetParam().soxi) {
        std::string info = sh("cd " + a.inst.root + " && mkdir v && munpack -q -C v " + maildir +
                              "/new/* >/dev/null 2>&1; soxi v/voice.wav 2>&1");
        EXPECT_NE(info.find(GetParam().soxi), std::string::npos) << info;
        EXPECT_NE(info.find("Sample Rate    : 8000"), std::string::npos) << info;
        EXPECT_NE(info.find("Duration       : 00:00:01.00"), std::string::npos) << info;
    }
    EXPECT_TRUE(sim::wait_for([&] { return !doc_left(); }, 20));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, GatewayOther,
    ::testing::Values(
        OtherCase{0x100, "0", "multipart/mixed\ntext/txt text00.TXT \naudio/wav voice.wav \ntext/plain umslog.txt \n",
                  "8-bit u-law"},
        OtherCase{0x100, "1", "multipart/mixed\ntext/txt text00.TXT \naudio/wav voice.wav \ntext/plain umslog.txt \n",
                  "GSM"},
        OtherCase{0x400, "0", "multipart/mixed\ntext/plain None first page second page\ntext/plain umslog.txt \n",
                  ""}));

// A station's name with a line break and a header behind it, and one in
// ISO 8859-1: no header is added, the name is encoded.
class GatewayOutsideText : public Gateway {
  protected:
    void SetUp() override {
        abscomm = "x\r\nBcc: y@z \xfc";
        Gateway::SetUp();
    }
};

TEST_F(GatewayOutsideText, NoHeaderFromTheSendersName) {
    start_gateway();
    ASSERT_TRUE(sim::wait_for([&] { return mails() >= 1; }, 60)) << gateway.err();
    std::string raw = sh("cat " + maildir + "/new/*");
    EXPECT_EQ(raw.find("\nBcc:"), std::string::npos) << raw.substr(0, 800);
    std::string from = sh("/usr/bin/python3 -c \"import email,email.policy,glob,sys\n"
                          "p=glob.glob(sys.argv[1]+'/new/*')[0]\n"
                          "m=email.message_from_binary_file(open(p,'rb'),policy=email.policy.default)\n"
                          "a=m['From'].addresses\n"
                          "print(len(a), a[0].display_name, a[0].addr_spec, m['Bcc'])\" " + maildir);
    EXPECT_EQ(from, "1 x Bcc: y@z \u00fc 5550123/fax@gw.test None\n") << raw.substr(0, 800);
}

// SG_SAP 1: the addresses of the SAP gateway, no log.
class GatewaySap : public Gateway {
  protected:
    void SetUp() override {
        settings = {{"SG_SAP", "1"}, {"SG_GWNRP", "9"}};
        Gateway::SetUp();
    }
};

TEST_F(GatewaySap, AddressesOfTheSapGatewayAndNoLog) {
    start_gateway();
    ASSERT_TRUE(sim::wait_for([&] { return mails() >= 1; }, 60)) << gateway.err();
    EXPECT_EQ(parts(), "multipart/mixed\napplication/tiff fax.tif \n");
    std::string got = sh("grep -m2 -E '^(From|To):' " + maildir + "/new/*");
    EXPECT_NE(got.find("From: Anna's Fax <fax=5550123@gw.test>"), std::string::npos) << got;
    EXPECT_NE(got.find("To: fax=94711@example.test"), std::string::npos) << got;
    EXPECT_TRUE(sim::wait_for([&] { return !doc_left(); }, 20));
}

// Start-up failures end the process with 1 and the class of the code.
class GatewayStart : public Gateway {};

TEST_F(GatewayStart, MissingSettingsEndWithTheirClass) {
    struct Case {
        const char *key, *value, *trace, *env;
        int status;
        const char* code;
    } cases[] = {
        {"SG_MADEFU", "postmaster", "default mail address missing or invalid!", "", 3, "20000000"},
        {"SG_MAHOST", "", "mail host missing!", "", 3, "20000000"},
        {"", "", "quorix server nohost.invalid is unknown.", "ALPHAHOST=nohost.invalid", 3, "20000000"},
        {"SG_GWEDLL", "/nonexistent/ext.so", "can not load /nonexistent/ext.so", "", 2, "1"},
    };
    for (const Case& c : cases) {
        put("SG_MADEFU", "postmaster@example.test", "nobody");
        put("SG_MAHOST", "127.0.0.1", "nobody");
        if (*c.key) put(c.key, c.value, "nobody");
        gateway_env = {c.env};
        start_gateway();
        EXPECT_EQ(gateway.wait_exit(60), c.status) << c.key << gateway.err();
        EXPECT_NE(gateway.err().find(c.trace), std::string::npos) << gateway.err();
        EXPECT_NE(gateway.err().find(std::string("exit code ") + c.code), std::string::npos) << gateway.err();
    }
    EXPECT_EQ(mails(), 0u);
}

// exim refuses anna with 550: the report with the refused mail goes to
// the default address and the document leaves alpha; when the default
// address is refused too, nothing counts as sent and the document stays.
struct RefusedCase {
    const char* madefu;
    bool reported;
};

class GatewayRefused : public Gateway, public ::testing::WithParamInterface<RefusedCase> {
  protected:
    void SetUp() override {
        host = "exim";
        settings = {{"SG_MADEFU", GetParam().madefu}};
        gateway_env = {"QX_GW_TIMESCALE=60"}; // the pause before the next try: 1 s
        Gateway::SetUp();
    }
};

TEST_P(GatewayRefused, TheRefusedMailIsNotLost) {
    start_gateway();
    if (!GetParam().reported) {
        // tried again after its pause, and never given up
        ASSERT_TRUE(sim::wait_for([&] { return traced("SmtpMail() failed") >= 2; }, 60)) << gateway.err();
        EXPECT_EQ(mails(), 0u);
        EXPECT_TRUE(doc_left());
        kill(gateway.pid, SIGTERM);
        EXPECT_EQ(gateway.wait_exit(30), 3) << gateway.err();
        EXPECT_NE(gateway.err().find("exit code 20000007"), std::string::npos) << gateway.err();
        return;
    }
    ASSERT_TRUE(sim::wait_for([&] { return mails() >= 1; }, 60)) << gateway.err();
    std::string got = sh("/usr/bin/python3 -c \"import email,glob,sys\n"
                         "p=glob.glob(sys.argv[1]+'/new/*')[0]\n"
                         "m=email.message_from_binary_file(open(p,'rb'))\n"
                         "print(m['Return-path'], '|', m['Envelope-to'], '|', m['Subject'], '|', m.get_content_type())\n"
                         "for x in m.walk():\n"
                         "  if x.get_content_type()=='message/rfc822':\n"
                         "    inner=x.get_payload(0)\n"
                         "    print('attached:', inner['To'], [y.get_filename() for y in inner.walk() if y.get_filename()])\n"
                         "  elif x.get_content_type()=='text/plain': print(x.get_payload(decode=True).decode())\" " +
                         maildir);
    EXPECT_NE(got.find("<> | postmaster@example.test | Undeliverable Mail to anna@example.test | "
                       "multipart/report\nThis message to anna@example.test failed."),
              std::string::npos)
        << got;
    EXPECT_NE(got.find("smtp delivery impossible: 550 mailbox anna unavailable"), std::string::npos) << got;
    EXPECT_NE(got.find("attached: anna@example.test ['fax.tif', 'umslog.txt']"), std::string::npos) << got;
    EXPECT_TRUE(sim::wait_for([&] { return !doc_left(); }, 20));
    kill(gateway.pid, SIGTERM);
    EXPECT_EQ(gateway.wait_exit(30), 0) << gateway.err();
    EXPECT_EQ(mails(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Exim, GatewayRefused,
                         ::testing::Values(RefusedCase{"postmaster@example.test", true},
                                           RefusedCase{"anna@example.test", false}));

// Bad documents: what the mail could not carry stays on alpha, out of the
// selection; the trace says why.
struct BadDocCase {
    const char* name;
    std::function<bool()> doc;
    const char* want;  // the parts of the mail
    const char* trace;
};

class GatewayBadDoc : public Gateway, public ::testing::WithParamInterface<BadDocCase> {
  protected:
    void SetUp() override {
        doc = GetParam().doc;
        Gateway::SetUp();
    }
};

TEST_P(GatewayBadDoc, TheDocumentStays) {
    start_gateway();
    ASSERT_TRUE(sim::wait_for([&] { return mails() >= 1; }, 60)) << gateway.err();
    EXPECT_EQ(parts(), GetParam().want) << gateway.err();
    EXPECT_NE(gateway.err().find(GetParam().trace), std::string::npos) << gateway.err();
    // kept, and not taken up again
    ASSERT_TRUE(sim::wait_for([&] { return traced("processing done.") >= 1; }, 20));
    EXPECT_FALSE(sim::wait_for([&] { return traced("processing incoming message") >= 2; }, 3));
    EXPECT_TRUE(doc_left());
    EXPECT_EQ(mails(), 1u);
    kill(gateway.pid, SIGTERM);
    EXPECT_EQ(gateway.wait_exit(30), 0) << gateway.err();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, GatewayBadDoc,
    ::testing::Values(
        BadDocCase{"ShortVoicePage", received_doc("nobody", 0x100, {1u << 14}, {{1, 14, std::string(100, '\0')}}),
                   "multipart/mixed\naudio/wav voice.wav \ntext/plain umslog.txt \n", "raw2wav() failed"},
        BadDocCase{"EmptyFaxPage", received_doc("nobody", 0, {1, 1}, {{1, 0, page_data(1)}, {2, 0, ""}}),
                   "multipart/mixed\napplication/tiff fax.tif \ntext/plain umslog.txt \n", "page 2 corrupted."},
        BadDocCase{"NoFaxPageExports", received_doc("nobody", 0, {1, 1}, {{1, 0, ""}, {2, 0, ""}}),
                   "multipart/report\ntext/plain None Incorrect message received.\nKORVALIS mes\n",
                   "no page of document 7 could be exported"}),
    [](const ::testing::TestParamInfo<BadDocCase>& i) { return std::string(i.param.name); });

// A mail host that takes the mail after DATA and never answers: SG_TCPTMO
// ends the attempt, the document stays and is tried again after its pause
// (60 s, a second at the time scale here).
class GatewayStall : public Gateway {
  protected:
    void SetUp() override {
        host = "stall";
        host_argv = {"/usr/bin/python3", "-c",
                     "import socket,sys\n"
                     "l=socket.socket(); l.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
                     "l.bind(('127.0.0.1',int(sys.argv[1]))); l.listen(8); held=[]\n"
                     "def serve(c):\n"
                     "  f=c.makefile('rb'); c.sendall(b'220 mx\\r\\n')\n"
                     "  while True:\n"
                     "    line=f.readline()\n"
                     "    if not line: return\n"
                     "    w=line.split(b' ')[0].strip().upper()\n"
                     "    if w==b'DATA':\n"
                     "      c.sendall(b'354 go on\\r\\n')\n"
                     "      while f.readline() not in (b'.\\r\\n', b''): pass\n"
                     "      print('stalled', flush=True); return\n"
                     "    c.sendall(b'250 ok\\r\\n')\n"
                     // A peer that goes at once (the port probe) must not end
                     // the host.
                     "while True:\n"
                     "  c,_=l.accept(); held.append(c)\n"
                     "  try: serve(c)\n"
                     "  except OSError: pass\n"};
        settings = {{"SG_TCPTMO", "2"}};
        gateway_env = {"QX_GW_TIMESCALE=60"};
        Gateway::SetUp();
    }
};

TEST_F(GatewayStall, AStalledMailHostEndsTheAttempt) {
    start_gateway();
    ASSERT_TRUE(sim::wait_for([&] { return mailhost.out().find("stalled\nstalled\n") != std::string::npos; }, 60))
        << gateway.err() << mailhost.err();
    EXPECT_GE(traced("smtp_mail() failed"), 1) << gateway.err();
    EXPECT_TRUE(doc_left());
    kill(gateway.pid, SIGTERM);
    EXPECT_EQ(gateway.wait_exit(30), 3) << gateway.err();
}

// A mail host that refuses every recipient with 5xx until the test lets
// it take them.
class GatewayRefusingHost : public Gateway {
  protected:
    std::string open = sim::make_temp_dir() + "/open";
    void SetUp() override {
        host = "refusing";
        host_argv = smtptest::refusing_host(open);
        Gateway::SetUp();
    }
    // The SMTP transactions the mail host saw begin.
    int transactions() {
        std::string out = mailhost.out();
        int n = 0;
        for (size_t at = out.find("MAIL\n"); at != std::string::npos; at = out.find("MAIL\n", at + 1))
            n++;
        return n;
    }
};

// A mail whose report the mail host refuses, and the resend to the
// administrator too: after five tries (two transactions each) it leaves
// the mailbox and is kept whole in held/, instead of being handled again in
// every pass for ever.  The mail behind it in the same pass is a mail of its
// own: it becomes its job and leaves, while each pass answers the failure
// of the first.
class GatewayPoisonMail : public GatewayRefusingHost {
  protected:
    void SetUp() override {
        doc = [] { return true; }; // no received document
        settings = {{"SG_GWNO", "2"}};
        GatewayRefusingHost::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        // the converters of the mail's text
        auto [rc, out] = sim::run({std::string(QX_SOURCE_DIR) + "/core/interfaces/filter/install-postscript.sh",
                                   QX_BINARY_DIR, a.inst.root});
        ASSERT_EQ(rc, 0) << out;
    }
};

TEST_F(GatewayPoisonMail, MovedAsideAfterFiveTries) {
    // no From: the report goes to the administrator's address
    const std::string mail = "X-Korvalis-From: anna@example.test\r\nX-Korvalis-To: <fax/5551002@gw.test>\r\n"
                             "To: fax/5551002@gw.test\r\nSubject: no sender\r\n\r\nhello\r\n";
    sim::run({"/bin/mkdir", "-p", gw + "/mbox00"});
    std::ofstream(gw + "/mbox00/t1.msg", std::ios::binary) << mail;
    std::ofstream(gw + "/mbox00/t2.msg", std::ios::binary)
        << "X-Korvalis-From: anna@example.test\r\nX-Korvalis-To: <fax/5551003@gw.test>\r\n"
           "From: anna@example.test\r\nTo: fax/5551003@gw.test\r\nSubject: fine\r\n\r\nhello\r\n";
    start_gateway();
    ASSERT_TRUE(sim::wait_for([&] { return sim::dir_entries(gw + "/mbox00").empty(); }, 90))
        << "the mail is still in the mailbox after 90 s and " << transactions() << " transactions\n"
        << gateway.err().substr(0, 3000);
    EXPECT_EQ(transactions(), 10) << gateway.err();
    EXPECT_EQ(traced("ProcessOutgoing returned GW7: Fatal error"), 4) << gateway.err();
    EXPECT_EQ(traced("faxid: 1\n"), 1) << gateway.err();
    std::vector<std::string> held = sim::dir_entries(gw + "/held");
    ASSERT_EQ(held.size(), 1u) << gateway.err();
    EXPECT_EQ(sim::read_file(gw + "/held/" + held[0]), mail);
    EXPECT_EQ(traced("failed 5 times (GW7: Fatal error): taken out of the mailbox, kept as " + gw + "/held/" +
                     held[0]),
              1)
        << gateway.err();
    // its records went with it
    EXPECT_TRUE(sim::wait_for([&] { return sim::read_file(gw + "/submitted").empty(); }, 20))
        << sim::read_file(gw + "/submitted");
    kill(gateway.pid, SIGTERM);
    EXPECT_EQ(gateway.wait_exit(30), 3) << gateway.err(); // the tries' code stays the last failure
}

// A received document whose mail the mail host refuses (and the resend to
// the administrator): it stays on alpha and each try waits twice as long
// as the one before (60 s, 120 s, 240 s ... at most an hour; the time
// scale shortens them sixty times here), rather than a hot loop of
// transactions; once the mail host takes mail, the document goes.
class GatewayRefusedDocument : public GatewayRefusingHost {
  protected:
    void SetUp() override {
        gateway_env = {"QX_GW_TIMESCALE=60"};
        GatewayRefusingHost::SetUp();
    }
};

TEST_F(GatewayRefusedDocument, TriedAgainAfterGrowingPausesUntilTaken) {
    start_gateway();
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(sim::wait_for([&] { return traced("document 7 not mailed") >= 3; }, 60))
        << "three refused tries not traced within 60 s; " << transactions() << " transactions\n"
        << gateway.err().substr(0, 3000);
    double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // two transactions a try: the mail and its resend to the administrator
    EXPECT_EQ(transactions(), 6) << gateway.err();
    for (const char* t : {"try 1; the next in 1.0 s", "try 2; the next in 2.0 s", "try 3; the next in 4.0 s"})
        EXPECT_EQ(traced(t), 1) << t << "\n" << gateway.err();
    EXPECT_GE(spent, 3.0); // the first two pauses
    EXPECT_TRUE(doc_left());
    std::ofstream(open) << "";
    ASSERT_TRUE(sim::wait_for([&] { return !doc_left(); }, 60)) << gateway.err();
    EXPECT_EQ(mailhost.out().find("DELIVERED\n"), mailhost.out().rfind("DELIVERED\n")) << mailhost.out();
    EXPECT_LE(transactions(), 8) << mailhost.out();
    kill(gateway.pid, SIGTERM);
    EXPECT_EQ(gateway.wait_exit(30), 3) << gateway.err(); // the refusals' code stays the last failure
}

// alpha that does not answer one call for a page: the document stays for
// the next round, which mails it whole.
class GatewaySilentAlpha : public Gateway {
  protected:
    actltest::Filter alpha_double, omega_double;
    void SetUp() override {
        Gateway::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_TRUE(alpha_double.start(a, {"-s", "59"}));
        omega_double.proc = sim::start({"/usr/bin/python3", QX_RPCFILTER, std::to_string(alpha_double.base + 5),
                                        std::to_string(a.inst.base + 5), a.inst.root + "/omega.calls"},
                                       {}, a.inst.root, "omegadouble");
        ASSERT_TRUE(sim::wait_for_tcp(alpha_double.base + 5, 10));
        gateway_env = alpha_double.env();
    }
    void TearDown() override {
        gateway.stop();
        alpha_double.stop();
        omega_double.proc.stop();
        Gateway::TearDown();
    }
};

TEST_F(GatewaySilentAlpha, TheDocumentWaitsForTheNextRound) {
    start_gateway();
    ASSERT_TRUE(sim::wait_for([&] { return mails() >= 1; }, 120)) << gateway.err();
    EXPECT_NE(gateway.err().find("MakeBody(1,7) failed"), std::string::npos) << gateway.err();
    EXPECT_EQ(gateway.err().find("Incorrect Incoming Message"), std::string::npos) << gateway.err();
    EXPECT_EQ(parts(), "multipart/mixed\napplication/tiff fax.tif \ntext/plain umslog.txt \n");
    EXPECT_TRUE(sim::wait_for([&] { return !doc_left(); }, 20));
    EXPECT_EQ(mails(), 1u);
}

// alpha gone before the start: one attempt, and the start ends with the
// code of the configuration read.
class GatewayAlphaGone : public Gateway {
  protected:
    void stop_alpha() {
        CLIENT* c = qx_clnt_create("127.0.0.1", ALPHA_PROG_BASE, 1);
        ASSERT_NE(c, nullptr);
        a_exit_1(nullptr, c);
        qx_clnt_destroy(c);
        ASSERT_TRUE(a.alpha.wait_exit(20) >= 0);
    }
};

TEST_F(GatewayAlphaGone, AlphaDownAtStart) {
    stop_alpha();
    start_gateway();
    EXPECT_EQ(gateway.wait_exit(60), 3) << gateway.err();
    EXPECT_EQ(traced("alpha at 127.0.0.1 unavailable"), 1) << gateway.err();
    EXPECT_NE(gateway.err().find("can not get configuration data"), std::string::npos) << gateway.err();
    EXPECT_NE(gateway.err().find("exit code 20000003"), std::string::npos) << gateway.err();
}

// A second SIGTERM while the shutdown waits for a silent alpha ends the
// process at once.
TEST_F(GatewayAlphaGone, SecondSigtermIsAHardExit) {
    start_gateway();
    ASSERT_TRUE(sim::wait_for([&] { return !doc_left(); }, 60)) << gateway.err();
    kill(a.alpha.pid, SIGSTOP);
    kill(gateway.pid, SIGTERM);
    bool waiting = sim::wait_for([&] { return gateway.err().find("a_logout..") != std::string::npos; }, 90);
    kill(gateway.pid, SIGTERM);
    int status = gateway.wait_exit(20);
    kill(a.alpha.pid, SIGCONT);
    ASSERT_TRUE(waiting) << gateway.err();
    EXPECT_EQ(status, 1) << gateway.err();
    EXPECT_NE(gateway.err().find("Hard exit!"), std::string::npos) << gateway.err();
}

// The mail side of an installation that install-root.sh lays out, started
// as the installation starts it: lambda finds the native instance in
// omega's "SMTPnative" entry and starts the receiver and the gateway from
// gateway/smtp on the host that the gateway user's SG_DMH and SG_GWH name.
// Everything runs from the installation; only the mail host (aiosmtpd) and
// the mail client (swaks) are outside.
class GatewayInstalled : public ::testing::Test {
  protected:
    std::string root, maildir;
    int base = 0, smtp = 0, pop3 = 0, mx = 0;
    std::vector<std::string> env;
    sim::Proc lambda, mailhost;
    static constexpr const char* kUser = "smtpgw";

    void SetUp() override {
        if (access("/usr/lib/python3/dist-packages/aiosmtpd", F_OK) != 0 || access("/usr/bin/swaks", X_OK) != 0)
            GTEST_SKIP() << "python3-aiosmtpd or swaks not installed";
        signal(SIGPIPE, SIG_IGN);
        root = sim::make_temp_dir();
        auto [rc, out] = sim::run({QX_SOURCE_DIR "/tests/system/install-root.sh", QX_BINARY_DIR, root});
        ASSERT_EQ(rc, 0) << out;
        // The servers take the first ports of the block, the mail side the last.
        base = sim::free_port_base(16);
        ASSERT_GT(base, 0);
        smtp = base + 13;
        pop3 = base + 14;
        mx = base + 15;
        maildir = root + "/maildir";
        env = {"FAXROOT=" + root, "QUORIXRPCPORT=" + std::to_string(base),
               "QUORIXRPCOFFSET=" + std::to_string(sim::private_offset()), "LOCALHOSTNAME=localhost",
               "PATH=" + root + "/cmdline:" + root + "/bin:/usr/bin:/bin"};
        for (const std::string& e : env)
            putenv(strdup(e.c_str()));
        for (const char* h : {"ALPHAHOST", "OMEGAHOST", "LAMBDAHOST", "RPCTRANSPORT", "LAMBDANOSTART", "SG_USER"})
            unsetenv(h);
        mailhost = smtptest::start_aiosmtpd(mx, maildir, root);
        ASSERT_TRUE(sim::wait_for_tcp(mx, 20)) << mailhost.err();
    }
    void TearDown() override {
        stop_lambda();
        mailhost.stop();
    }
    bool start_lambda(bool nostart) {
        std::vector<std::string> e = env;
        if (nostart) e.push_back("LAMBDANOSTART=1");
        lambda = sim::start({root + "/lambda/lambda", "-debug"}, e, root, "lambda");
        return sim::wait_for_tcp(base + 3, 20);
    }
    int stop_lambda() {
        if (lambda.pid <= 0) return -1;
        kill(lambda.pid, SIGTERM);
        int rc = lambda.wait_exit(120);
        lambda.stop();
        return rc;
    }
    // A tool of the installation (cmdline/) as user, input on its standard
    // input.
    sim::Ran tool(const std::vector<std::string>& argv, const std::string& input = "",
                  const std::string& user = "") {
        std::vector<std::string> e = env;
        if (!user.empty()) e.push_back("SETUSER=" + user);
        std::vector<std::string> args = argv;
        args[0] = root + "/cmdline/" + args[0];
        return sim::run_in(sim::make_temp_dir(), args, input, {&e}, 60);
    }
    // The send jobs of the gateway user: "number pages" lines.
    std::string jobs() {
        std::string s;
        CLIENT* c = qx_clnt_create("localhost", ALPHA_PROG_BASE, 1);
        if (!c) return s;
        for (int id = 1; id <= 10; id++) {
            a_get_s_rec_new_i in{};
            in.vers = 1;
            snprintf(in.a_get_s_rec_new_i_u.v1.userid, 11, "%s", kUser);
            in.a_get_s_rec_new_i_u.v1.faxid = id;
            a_get_s_rec_new_o* r = a_get_s_rec_new_1(&in, c);
            if (r && r->retcode == 0 && r->rec.vers == 1)
                s += std::string(r->rec.a_s_rec_new_u.v1.empfnr) + " " +
                     std::to_string(r->rec.a_s_rec_new_u.v1.seiten) + "\n";
        }
        qx_clnt_destroy(c);
        return s;
    }
    // The text parts of the mails the mail host got.
    std::string reports() {
        return sim::run({"/usr/bin/python3", "-c",
                         "import email,glob,sys\n"
                         "for p in sorted(glob.glob(sys.argv[1]+'/new/*')):\n"
                         "  m=email.message_from_binary_file(open(p,'rb'))\n"
                         "  print(m['To'], m['Subject'])\n"
                         "  for x in m.walk():\n"
                         "    if x.get_content_type()=='text/plain': print(x.get_payload(decode=True).decode())\n",
                         maildir})
            .second;
    }
    std::string nohup(const char* dir) { return sim::read_file(root + "/gateway/smtp/" + dir + "/nohup.out"); }
};

TEST_F(GatewayInstalled, LambdaStartsTheMailSideAndAMailBecomesAJob) {
    // omega's entries and the gateway user, through a run of lambda that
    // starts only the servers asked for.
    ASSERT_TRUE(start_lambda(true)) << lambda.err();
    struct Step {
        std::vector<std::string> argv;
        std::string input, user;
    } steps[] = {
        {{"l_ctl", "startserver", "nue"}, "", ""},
        {{"l_ctl", "startserver", "omega"}, "", ""},
        {{"o_ctl", "put_alpha"}, "localhost\nrpc\nthis host\n", ""},
        {{"l_ctl", "startserver", "alpha"}, "", ""},
        {{"o_ctl", "put_config", "SMTPnative", std::string(kUser) + "@localhost"}, "", ""},
        {{"o_ctl", "put_user"}, std::string("localhost\n") + kUser + "\nMail gateway\n\n\nn\n\n50\n", ""},
        {{"o_ctl", "cha_admpw", "", "adm-Pw1"}, "", ""},
        {{"a_ctl", "put_user"}, std::string(kUser) + "\n\n\n1\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n50\n0\n0\n0\n0\n\n\n\n", ""},
        {{"a_ctl", "cha_pw", kUser, "adm-Pw1", "gw-Pw1"}, "", "FAXADM"},
    };
    for (const Step& st : steps) {
        sim::Ran r = tool(st.argv, st.input, st.user);
        ASSERT_EQ(r.status, 0) << st.argv[0] << " " << st.argv[1] << ": " << r.out << r.err;
    }
    std::vector<std::pair<std::string, std::string>> settings = smtptest::gateway_settings(smtp, pop3, mx);
    settings.insert(settings.end(), {{"SG_GWPWD", "gw-Pw1"},
                                     {"SG_MADEFU", "postmaster@example.test"},
                                     {"SG_DMH", "localhost"},
                                     {"SG_GWH", "localhost"},
                                     {"SG_GWDL", "2"}});
    for (auto& [k, v] : settings) {
        sim::Ran r = tool({"a_ctl", "put_usrconf", k, v}, "", kUser);
        ASSERT_EQ(r.status, 0) << k << ": " << r.out << r.err;
    }
    ASSERT_EQ(stop_lambda(), 0) << lambda.err();

    // The installation's start, as the system starts every time.
    ASSERT_TRUE(start_lambda(false)) << lambda.err();
    ASSERT_TRUE(sim::wait_for_tcp(smtp, 60)) << "the receiver's start: " << nohup("dm") << lambda.out();
    auto swaks = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"/usr/bin/swaks", "--server", "127.0.0.1:" + std::to_string(smtp),
                                         "--from", "anna@example.test", "--timeout", "20"};
        argv.insert(argv.end(), args.begin(), args.end());
        auto [rc, out] = sim::run(argv);
        EXPECT_EQ(rc, 0) << out;
    };
    swaks({"--to", "fax/5550123@gw.test", "--body", "Hello fax"});
    ASSERT_TRUE(sim::wait_for([&] { return jobs() != ""; }, 120))
        << "no job of the gateway user within 120 s; the gateway: " << nohup("gw") << "\nlambda: " << lambda.out();
    EXPECT_EQ(jobs(), "5550123 1\n") << nohup("gw");
    // A PDF attachment, as the gateway page shows it: its pages behind the
    // page of the mail's text, with the installation's printing component
    // loaded (it takes the text, not the PDF).
    std::string pdf = root + "/offer.pdf";
    std::ofstream(root + "/offer.ps") << "%!PS\n/Helvetica 30 selectfont\n"
                                         "100 700 moveto (One) show showpage\n100 700 moveto (Two) show showpage\n"
                                         "100 700 moveto (Three) show showpage\n";
    ASSERT_EQ(sim::run({"gs", "-q", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf,
                        root + "/offer.ps"}).first, 0);
    ASSERT_EQ(sim::run({"/bin/sh", "-c", "pdfinfo " + pdf + " | sed -n 's/^Pages: *//p'"}).second, "3\n");
    swaks({"--to", "fax/5550124/fine@gw.test", "--body", "See the offer.", "--attach", pdf});
    ASSERT_TRUE(sim::wait_for([&] { return jobs().find("5550124") != std::string::npos ||
                                           sim::dir_entries(maildir + "/new").size() > 0; }, 120))
        << "neither a job nor a report within 120 s; the gateway: " << nohup("gw");
    EXPECT_EQ(jobs(), "5550123 1\n5550124 4\n") << reports();
    EXPECT_EQ(sim::dir_entries(maildir + "/new").size(), 0u) << nohup("gw");
    EXPECT_EQ(stop_lambda(), 0) << lambda.err();
    EXPECT_NE(nohup("gw").find("a_logout.."), std::string::npos) << nohup("gw");
}

} // namespace
