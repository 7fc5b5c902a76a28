// Printer type 11: pageprint's job on a CUPS queue of its own cupsd (a
// private configuration, a loopback port and socket, a PDF printer whose
// output goes into a file), read back with pdfinfo.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "printtest.h"

using namespace printtest;

namespace {

class Cupsd {
  public:
    explicit Cupsd(const Dir& d) : dir_(d.path) {
        chmod(dir_.c_str(), 0755); // the filters run as lp
        for (const char* sub : {"spool", "cache", "state", "log", "ppd"})
            mkdir((d / sub).c_str(), 0755);
        mkdir((d / "tmp").c_str(), 01777);
        mkdir((d / "out").c_str(), 0777);
        chmod((d / "tmp").c_str(), 01777);
        chmod((d / "out").c_str(), 0777);
        int port = sim::free_port_base(1);
        write(d / "cupsd.conf", "LogLevel warn\nListen 127.0.0.1:" + std::to_string(port) +
                                    "\nListen " + d / "cups.sock" +
                                    "\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                                    "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n");
        write(d / "cups-files.conf",
              "ServerRoot " + dir_ + "\nRequestRoot " + d / "spool" + "\nCacheDir " + d / "cache" +
                  "\nStateDir " + d / "state" + "\nTempDir " + d / "tmp" + "\nAccessLog " +
                  d / "log/access_log" + "\nErrorLog " + d / "log/error_log" + "\nPageLog " +
                  d / "log/page_log" +
                  "\nDataDir /usr/share/cups\nServerBin /usr/lib/cups\nFileDevice Yes\n");
        proc_ = sim::start(
            {"/usr/sbin/cupsd", "-f", "-c", d / "cupsd.conf", "-s", d / "cups-files.conf"}, {},
            dir_, "cupsd");
        ok_ = sim::wait_for_tcp(port, 20);
        setenv("CUPS_SERVER", (d / "cups.sock").c_str(), 1);
    }
    ~Cupsd() { proc_.stop(); }
    bool ok() const { return ok_; }

    // Jobs that have not ended.
    std::string pending() {
        run(dir_, "lpstat -o > lpstat.txt 2>&1");
        return slurp(dir_ + "/lpstat.txt");
    }

  private:
    static void write(const std::string& path, const std::string& text) {
        FILE* f = fopen(path.c_str(), "w");
        fputs(text.c_str(), f);
        fclose(f);
    }
    std::string dir_;
    sim::Proc proc_;
    bool ok_ = false;
};

// The PDF printer of cups-filters: its jobs stay PDF up to the file.
const char* const pdf_model = "lsb/usr/cupsfilters/Generic-PDF_Printer-PDF.ppd";

std::string pdf_pages(const Dir& d, Cupsd& cups) {
    const std::string pdf = d / "out/job.pdf";
    for (int i = 0; i < 300; ++i) {
        if (access(pdf.c_str(), F_OK) == 0 && cups.pending().empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (run(d.path, "pdfinfo out/job.pdf 2>/dev/null | sed -n 's/^Pages: *//p' > pages.txt") != 0)
        return "";
    std::string s = slurp(d / "pages.txt");
    unlink(pdf.c_str());
    return s;
}

} // namespace

TEST(PagePrint_cups, OneJobOfPdfPagesOnTheQueue) {
    Dir d;
    Cupsd cups(d);
    ASSERT_TRUE(cups.ok()) << slurp(d / "cupsd.err");
    ASSERT_EQ(run(d.path, "lpadmin -p qxpdf -E -v file://" + d / "out/job.pdf" + " -m " +
                              pdf_model + " -o media-default=iso_a4_210x297mm 2>/dev/null"),
              0);
    Bitmap* page = drawn_page(1728, 2286);
    write_page(page, d / "e/1f.1");
    write_page(page, d / "e/1f.2");
    bm_DeleteBitmap(page);
    // Two fax pages fit on A4: one job, one PDF of two pages.
    ASSERT_EQ(run(d.path, "CBM_NO_HEADER=1 " + std::string(PAGEPRINT) +
                              " -t 11 -p 0 -n qxpdf e/1f.1 e/1f.2 > stdout 2> err"),
              0)
        << slurp(d / "err");
    EXPECT_EQ(pdf_pages(d, cups), "2\n") << slurp(d / "err");
    // On Letter (ten inches printable) a fax page is cut: 2000 rows and the rest.
    ASSERT_EQ(run(d.path, "lpadmin -p qxpdf -o media-default=na_letter_8.5x11in 2>/dev/null"), 0);
    ASSERT_EQ(run(d.path, "CBM_NO_HEADER=1 " + std::string(PAGEPRINT) +
                              " -t 11 -p 0 -n qxpdf e/1f.1 > stdout 2> err"),
              0);
    EXPECT_EQ(pdf_pages(d, cups), "2\n") << slurp(d / "err");
    // An unknown queue is a failure, before any page.
    EXPECT_EQ(run(d.path, std::string(PAGEPRINT) + " -t 11 -p 0 -n nosuch e/1f.1 > stdout 2> err"),
              1);
    EXPECT_NE(slurp(d / "err").find("nosuch"), std::string::npos);
}
