// Polling send jobs: a number with "R" fetches the remote station's document
// on the call the line makes.  Over a fax modem (Class 2 and 2.0, the modem
// simulator's remote station offering a document for polling) and over ISDN
// (the CAPI simulator's polled station); the fetched page arrives in gamma's
// spool as a committed set for the job's user and equals the page the
// station handed out.
#include <gtest/gtest.h>

#include "driver_line.h"

using namespace lktest;

namespace {

class Poll : public DriverLine {
  protected:
    std::string page_pbm, page_z;
    std::string shown = "0891234"; // the dial string in the call log

    // One page, as the remote station holds it, and as it is stored once
    // received (made by the page tools from the same picture).
    void MakePage() {
        page_pbm = root + "/polled.pbm";
        page_z = root + "/polled.Z";
        std::string cmd = "pbmtext -builtin fixed 'polled from 0891234' | pnmpad -width=1728 "
                          "-height=2286 > " + page_pbm + " && pnmtotiff -g4 " + page_pbm + " > " +
                          root + "/polled.tif 2>/dev/null && " + QX_PAGECONV + " -t z " + root +
                          "/polled.tif " + page_z;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    // The page in line order, the first code bit in each byte's low bit.
    std::string ModemPage() {
        std::string g3 = root + "/polled.g3";
        std::string cmd = "pbmtog3 -reversebits " + page_pbm + " > " + g3 + " 2>/dev/null";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return g3;
    }
    // The page as an SFF document, the form of a CAPI fax connection.
    std::string SffDocument() {
        std::string rec = root + "/polled.rec", sff = root + "/polled.sff";
        std::string cmd = std::string("python3 ") + QX_DRVTOOLS + "/g3records.py " + page_pbm +
                          " " + rec + " && " + QX_SFFTOOL + " wrap " + rec + " > " + sff;
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return sff;
    }

    // The line starts, takes the polling job 77 from alpha and reports it.
    void RunJob(const std::string& device) {
        StartServers({"omega=127.0.0.1", "job=77,A0891234R,1,0,3,0"});
        WriteLine(DriverLineRecord(device));
        StartLine();
        ASSERT_TRUE(WaitUp()) << Gd();
        ASSERT_TRUE(sim::wait_for([&] { return FinalStatus() >= 0; }, 90)) << Alpha() << Gd();
    }
    // The status of the job's last report after "in execution"; -1 before.
    int FinalStatus() {
        std::string a = Alpha();
        size_t p = a.find("s_stat_new|77|2|");
        if (p == std::string::npos) return -1;
        p = a.find("s_stat_new|77|", p + 1);
        return p == std::string::npos ? -1 : std::atoi(a.c_str() + p + 14);
    }

    // The document arrived: one committed set for ops on this alpha, its
    // page equal to the station's page.
    void ExpectFetched() {
        std::string a = Alpha();
        size_t at = 0;
        for (const std::string& l : {std::string("s_stat_new|77|2|"), std::string("$cdr_start_polling:"),
                                     "$cdr_faxnumber:: " + shown, std::string("s_stat_new|77|5|")}) {
            size_t p = a.find(l, at);
            EXPECT_NE(p, std::string::npos) << l << "\n" << a;
            if (p != std::string::npos) at = p;
        }
        EXPECT_FALSE(contains(a, "$cdr_start_send:")) << a;
        // The set is committed by the post-processor after the report.
        ASSERT_TRUE(sim::wait_for([&] { return Sets().size() == 1; }, 30)) << Gd();
        auto [id, kom] = *Sets().begin();
        ASSERT_GE(kom.size(), 8u);
        EXPECT_EQ(kom[0], "127.0.0.1");
        EXPECT_EQ(kom[3], "empfang");
        EXPECT_EQ(kom[4], "ops");
        EXPECT_EQ(kom[6], "5");
        EXPECT_EQ(kom[7], "1");
        // The page's bitmap: its size (8 bytes), then the rows as pageconv
        // stored the picture (pageconv adds four spare bytes behind them).
        std::string want = Shell("gzip -dc < " + page_z).substr(0, 8 + 216 * 2286);
        std::string got = Shell("gzip -dc < " + root + "/gamma/s/" + id + ".1a");
        ASSERT_EQ(got.size(), want.size());
        EXPECT_EQ(got.substr(0, 6), want.substr(0, 6));
        EXPECT_EQ(static_cast<uint8_t>(got[6]) << 8 | static_cast<uint8_t>(got[7]), 2286);
        EXPECT_TRUE(got.compare(8, want.size() - 8, want, 8) == 0) << "the rows differ";
        std::string log = sim::read_file(root + "/gamma/s/" + id + ".log");
        EXPECT_TRUE(contains(log, "$cdr_start_polling: Fax")) << log;
        EXPECT_TRUE(contains(log, "1 $cdr_pages_received:")) << log;
    }
    // Nothing to fetch: a failed try, nothing in gamma's spool.
    void ExpectNothingFetched() {
        std::string a = Alpha();
        EXPECT_TRUE(contains(a, "$cdr_start_polling:")) << a;
        int status = FinalStatus();
        EXPECT_TRUE(status != 5 && status != 2 && status != 0) << a;
        lk.stop();
        EXPECT_TRUE(Sets().empty());
        EXPECT_EQ(SpoolFiles(), 0u);
    }

    void PollModem(const std::string& cls, bool offered) {
        MakePage();
        UseDriver(QX_MODEMLINE, "modemline");
        std::vector<std::string> argv = {QX_MODEMSIM, "--modem", dir + "/m0,class=" + cls,
                                         "--tsi", "POLLED STATION", "--log", root + "/modemsim.log"};
        if (offered) argv.insert(argv.end(), {"--polled", ModemPage()});
        ASSERT_TRUE(StartSimulator(argv)) << simulator.err();
        RunJob("m0");
        std::string log = sim::read_file(root + "/modemsim.log");
        EXPECT_TRUE(contains(log, cls == "2" ? "AT+FSPL=1" : "AT+FSP=1")) << log;
        EXPECT_TRUE(contains(log, "<dial 0891234>")) << log;
    }
    void PollCapi(bool offered) {
        MakePage();
        UseDriver(QX_CAPILINE, "capiline");
        shown = "[0891234]"; // the driver dials the digits in brackets
        std::vector<std::string> argv = {QX_CAPISIM, "--listen", CapiAddress(), "--log",
                                         root + "/capisim.log"};
        if (offered) argv.insert(argv.end(), {"--polled", SffDocument()});
        ASSERT_TRUE(StartSimulator(argv)) << simulator.err();
        RunJob(CapiAddress());
        std::string log = sim::read_file(root + "/capisim.log");
        EXPECT_TRUE(contains(log, "called=0891234")) << log;
        EXPECT_TRUE(contains(log, "call 1 polls")) << log;
        // The call is this line's own: there is no incoming call to accept.
        EXPECT_FALSE(contains(log, "<- CONNECT_RESP")) << log;
    }
};

} // namespace

TEST_F(Poll, Class2ModemFetchesTheStationsDocument) {
    PollModem("2", true);
    ExpectFetched();
}

TEST_F(Poll, Class20ModemFetchesTheStationsDocument) {
    PollModem("2.0", true);
    ExpectFetched();
}

TEST_F(Poll, ModemStationWithNothingToPoll) {
    PollModem("2", false);
    ExpectNothingFetched();
}

TEST_F(Poll, CapiFetchesTheStationsDocument) {
    PollCapi(true);
    ExpectFetched();
}

TEST_F(Poll, CapiStationWithNothingToPoll) {
    PollCapi(false);
    ExpectNothingFetched();
}
