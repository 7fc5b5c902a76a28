// A send job end to end: alpha's double hands the job out through the real
// theta, the pages come from the real sigma, the loopback driver takes the
// coded pages, and the job's log lines and reports reach the double.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "../line_fixture.h"

using namespace lktest;

namespace {

// Where `number` stands in `text` with no digit right before or after it.
size_t whole_number_at(const std::string& text, const std::string& number) {
    // A hit with a digit on either side is skipped and the search resumes one character further.
    // For 4711 in "14711 4711" the hit at 1 has a digit before it, so the result is 6.
    for (size_t at = text.find(number); at != std::string::npos; at = text.find(number, at + 1)) {
        bool before = at > 0 && std::isdigit(static_cast<unsigned char>(text[at - 1]));
        size_t end = at + number.size();
        bool after = end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]));
        if (!before && !after) return at;
    }
    return std::string::npos;
}

class SendLine : public Line {
  protected:
    sim::Proc sigma;

    void TearDown() override {
        sigma.stop();
        Line::TearDown();
    }

    // A stored fax of two pages (document 0x4d, both fine) in alpha's send
    // area, served by sigma.
    void StoreFaxAndStartSigma() {
        // The order counts, as alpha/s needs alpha. mkdir fails on a directory that exists, so
        // this helper can run once per root.
        for (const char* d : {"alpha", "alpha/s", "sigma"})
            ASSERT_EQ(mkdir((root + "/" + d).c_str(), 0755), 0);
        std::string s = root + "/alpha/s/";
        ASSERT_TRUE(WriteText(root + "/alpha/DIRBUCKET.cfg", "0\n0\n0\n1\n"));
        // The length is given because the literal holds NUL bytes and would otherwise end at the
        // first. Each page has a four-byte word, high byte first, with the bit of its code type
        // set: type 6 gives 0x40, type 16 gives 0x00010000. The page file's letter follows the
        // type too, counted from a: g for 6, q for 16.
        ASSERT_TRUE(WriteText(s + "4d.inf", std::string("\0\0\0\1\0\0\0\1", 8)));
        for (int page : {1, 2}) {
            // p1.pbm and p2.pbm stay in root, since the "sent" case compares the pages the driver
            // got with them.
            std::string pbm = root + "/p" + std::to_string(page) + ".pbm";
            std::string cmd = "pbmtext -builtin fixed 'page " + std::to_string(page) +
                              " to 0891234' | pnmpad -width=1728 -height=2286 > " + pbm +
                              " && pnmtotiff -g4 " + pbm + " > " + pbm + ".tif 2>/dev/null && " +
                              QX_PAGECONV + " -t z " + pbm + ".tif " + s + "4d." +
                              std::to_string(page) + "a";
            ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        }
        // A telex text (0x4f, code type 6) and an SMS text (0x50, code type 16).
        ASSERT_TRUE(WriteText(s + "4f.inf", std::string("\0\0\0\x40", 4)));
        ASSERT_TRUE(WriteText(s + "4f.1g", "TELEX TEXT"));
        ASSERT_TRUE(WriteText(s + "50.inf", std::string("\0\1\0\0", 4)));
        ASSERT_TRUE(WriteText(s + "50.1q", "SMS TEXT"));
        // Voice documents whose page 1 is a call script (code type 4): one
        // naming a file outside the script directory, one a plain name.
        ASSERT_TRUE(WriteText(s + "51.inf", std::string("\0\0\0\x10", 4)));
        ASSERT_TRUE(WriteText(s + "51.1e", "@../evil.vdl\nplay x\n"));
        ASSERT_TRUE(WriteText(s + "52.inf", std::string("\0\0\0\x10", 4)));
        ASSERT_TRUE(WriteText(s + "52.1e", "@welcome.vdl\nplay x\n"));
        fs::create_symlink(QX_SIGMA, root + "/sigma/sigma");
        sigma = sim::start({root + "/sigma/sigma"}, env, root + "/sigma", "sigma");
        // A job started before sigma has registered could find no server for its pages, so the
        // helper waits up to 10 seconds for the record.
        ASSERT_TRUE(sim::wait_for([&] { return contains(Records(), "regserver|sigma"); }, 10))
            << sigma.err();
    }
    static bool WriteText(const std::string& path, const std::string& text) {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) return false;
        std::fwrite(text.data(), 1, text.size(), f);
        return std::fclose(f) == 0;
    }
    std::string Alpha() { return sim::read_file(root + "/alpha.rec"); }
};

} // namespace

size_t CountOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1))
        ++n;
    return n;
}

// One sigma serves all cases, while the other servers and the line are started afresh for each. A
// case waits for two status reports, then checks alpha's record, the traces, the exit code and,
// where given, the captured pages.
TEST_F(SendLine, JobsGoOutLoggedAndReported) {
    struct Case {
        const char* name;
        std::vector<std::string> alpha; // the double's settings
        int postconf;                   // 0x0001: prefix templates
        // X stands for the PIN and Z for the number: X0Z with PIN 4711 and 0301234 dials
        // 471100301234, logged as ****00301234. Without a Z the number goes after the template.
        const char* external;           // template of outside numbers
        std::string driver;             // loopline.cfg
        std::vector<std::string> lines; // in alpha's record, in this order
        std::string capture = "";       // the page loopline got, when given
        std::string trace = "";         // a line of the traces, when given
    };
    // The number after job= is the stored document's id in decimal: 77 is 0x4d, 79 is 0x4f, 82 is
    // 0x52. In the first case 12 charge units times the factor 1200 give 14400, logged as 1.4400
    // EUR.
    Case cases[] = {
        {"sent",
         {"job=77,A0891234,1,0,3,0"},
         0x0080,
         "",
         "conntime=7\ncharge=1,0,12\n",
         {"s_stat_new|77|2|", "$cdr_start_send:", "$cdr_faxnumber:: 0891234", "$cdr_tics: : 12",
          "$cdr_cash: : 1.4400 EUR", "2 $cdr_pages_sent:, $cdr_duration: 7",
          "s_stat_new|77|5|2|7|0|", "|EUR|14400|"}},
        {"busy, PIN masked",
         {"job=77,A0301234,1,0,3,0,,4711"},
         0x0081,
         "X0Z",
         "dial=0x20001000\n",
         {"s_stat_new|77|2|", "$cdr_faxnumber:: ****00301234", "$cdr_result_busy: $cdr_try: (1)",
          "s_stat_new|77|1|"}},
        {"template without Z, brackets",
         {"job=77,A0301234,1,0,3,0"},
         0x0081,
         "0",
         "options=1\n",
         {"$cdr_faxnumber:: 0[0301234]", "s_stat_new|77|5|2|"}},
        {"older alpha",
         {"job=77,A0891234,1,0,3,0", "compat=1,10"},
         0x0080,
         "",
         "",
         {"s_stat|77|2|", "2 $cdr_pages_sent:", "s_stat|77|5|2|"}},
        {"no tries wanted",
         {"job=77,A0891234,1,0,0,0"},
         0x0080,
         "",
         "",
         {"s_stat_new|77|2|", "s_stat_new|77|5|2|"}},
        {"polling",
         {"job=77,A0891234R,1,0,3,0"},
         0x0080,
         "",
         "",
         {"$cdr_start_polling:", "$cdr_faxnumber:: 0891234", "s_stat_new|77|5|0|"},
         "",
         "ReceiveFax poll=1"},
        {"restart",
         {"job=77,A0891234,1,0,3,0,@@restart"},
         0x0080,
         "",
         "",
         {"s_stat_new|77|5|2|"}},
        {"telex",
         {"job=79,A0891234,2,0,3,0"},
         0x0080,
         "",
         "services=fax,telex\n",
         {"s_stat_new|79|2|", "1 $cdr_pages_sent:", "s_stat_new|79|5|1|"},
         "\r\n\r\n  Loop line\r\n\r\nTELEX TEXT"},
        {"sms",
         {"job=80,A0891234,6,0,3,0"},
         0x0080,
         "",
         "services=fax,sms\n",
         {"s_stat_new|80|2|", "1 $cdr_pages_sent:", "s_stat_new|80|5|1|"},
         "SMS TEXT"},
        {"voice script outside its directory",
         {"job=81,A0891234,4,0,3,0"},
         0x0080,
         "",
         "services=fax,voice\n",
         {"s_stat_new|81|2|", "s_stat_new|81|10|"},
         "",
         "bad script name '@../evil.vdl"},
        {"voice script",
         {"job=82,A0891234,4,0,3,0"},
         0x0080,
         "",
         "services=fax,voice\n",
         {"s_stat_new|82|2|", "s_stat_new|82|10|"},
         "",
         "trying to run script 'welcome.vdl'"},
    };
    StoreFaxAndStartSigma();
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Leftovers of the last case could satisfy this one's checks: an old alpha.rec already
        // holds two status reports, and an old out directory holds captured pages. The servers are
        // stopped first so that they can't write to the record after its removal.
        if (!first) {
            alpha.stop();
            theta.stop();
            nue.stop();
            fs::remove(root + "/theta/theta");
            fs::remove(root + "/nue/nue");
            fs::remove_all(dir + "/out");
            fs::remove(root + "/alpha.rec");
        }
        first = false;
        std::vector<std::string> settings = {"omega=127.0.0.1"};
        settings.insert(settings.end(), c.alpha.begin(), c.alpha.end());
        StartServers(settings);
        o_faxl_new rec = default_line();
        // A reference, so the settings below land in rec. Both the line record and loopline.cfg
        // are written before StartLine.
        auto& v = rec.o_faxl_new_u.v1;
        v.hwallow = 0x0183;
        v.postconf = c.postconf;
        v.chargefactor = 1200;
        std::snprintf(v.chargeunit, sizeof v.chargeunit, "EUR");
        std::snprintf(v.external_prefix, sizeof v.external_prefix, "%s", c.external);
        WriteLine(rec);
        WriteDriver(c.driver);
        StartLine();
        ASSERT_TRUE(WaitUp()) << Gd();
        // Two reports make a finished job: status 2 at the start, then the final one. Searching
        // for s_stat also finds s_stat_new, so the same wait covers the older alpha.
        ASSERT_TRUE(sim::wait_for([&] { return CountOf(Alpha(), "s_stat") >= 2; }, 40))
            << Alpha() << Gd();
        std::string a = Alpha();
        // Each search starts at the previous hit, which enforces the order. A missing text leaves
        // the position alone, so the later ones are still looked up and reported.
        size_t at = 0;
        for (const auto& l : c.lines) {
            size_t p = a.find(l, at);
            EXPECT_NE(p, std::string::npos) << l << "\n" << a;
            if (p != std::string::npos) at = p;
        }
        // The PIN as a number of its own: times and ids in the log may hold
        // its digits inside longer numbers.
        size_t pin = whole_number_at(a, "4711");
        // The message is built only when the check fails, so pin is a real position there; the
        // excerpt starts up to 60 characters before it.
        EXPECT_EQ(pin, std::string::npos)
            << "the PIN reached the log: " << a.substr(pin < 60 ? 0 : pin - 60, 120);
        std::string traces;
        for (const auto& t : fs::directory_iterator(dir + "/trace"))
            traces += sim::read_file(t.path().string());
        EXPECT_EQ(whole_number_at(traces, "4711"), std::string::npos) << "the PIN reached the trace";
        // The loopback driver's log joins after the PIN check because the driver is handed the
        // real PIN in its dial string. It only widens the search for expected lines.
        traces += LoopLog();
        if (!c.trace.empty()) EXPECT_TRUE(contains(traces, c.trace)) << traces;
        // Both voice cases end in status 10, so the status can't tell them apart. The absent start
        // line shows that the bad name was refused before dialling.
        if (std::string(c.name) == "voice script outside its directory")
            EXPECT_FALSE(contains(a, "$cdr_start_send:")) << "the refused job was dialled";
        if (std::string(c.name) == "busy, PIN masked")
            EXPECT_TRUE(contains(traces, "Dial(****00301234)")) << traces;
        // A second startup line shows that the line kernel came up again after the job. The wait
        // has to come before the SIGTERM below, which ends it.
        if (std::string(c.name) == "restart")
            EXPECT_TRUE(sim::wait_for(
                [&] { return CountOf(Gd(), "startup: t_put_trstat 80000000") >= 2; }, 20))
                << Gd();
        kill(lk.pid, SIGTERM);
        EXPECT_EQ(RunToEnd(15), 0);
        if (!c.capture.empty()) EXPECT_EQ(sim::read_file(dir + "/out/1.1.mh"), c.capture);
        if (std::string(c.name) == "sent") {
            // The pages the line got decode to the page under its headline.
            for (int page : {1, 2}) {
                std::string mh = dir + "/out/1." + std::to_string(page) + ".mh";
                // The 2286 stored rows plus 33 headline rows make 2319. Cutting the top 33 leaves
                // the stored page, and both sides go through pnmtopnm -plain so that cmp sees the
                // same form. The pipe's status is that of cmp, its last command.
                std::string cmd = "cd " + root + " && fax2tiff -o o.tif " + mh +
                                  " 2>/dev/null && tiffinfo o.tif | grep -q 'Image Length: 2319'"
                                  " && tiffcp -c none o.tif r.tif && tifftopnm r.tif 2>/dev/null"
                                  " | pamcut -top 33 | pnmtopnm -plain > got.pbm"
                                  " && pnmtopnm -plain p" +
                                  std::to_string(page) + ".pbm | cmp -s - got.pbm";
                EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd << "\n" << LoopLog();
            }
        }
    }
}
