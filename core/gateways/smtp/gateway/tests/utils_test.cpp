// The gateway's dates and its TIFF check, without servers.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "sim/simproc.h"
#include "utils.h"

namespace {

// Goes through timegm, so the result does not depend on the TZ that the test keeps changing.
// struct tm counts years from 1900 and months from 0: October 2009 is stored as 109 and 9.
time_t utc(int y, int mo, int d, int h, int mi) {
    struct tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    return timegm(&t);
}

TEST(Rfc822Date, ZonesEastAndWestAndAcrossTheYear) {
    // POSIX TZ strings carry the opposite sign of the mail offset: EST5 lies five hours west and
    // gives -0500. M10.5.0 is the last Sunday of October, the 25th in 2009, so the 15th still has
    // summer time.
    struct Case {
        const char* tz;
        time_t t;
        std::string want;
    } cases[] = {
        {"UTC0", utc(2009, 10, 15, 12, 3) + 7, "Thu, 15 Oct 2009 12:03:07 +0000"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2009, 10, 15, 12, 3) + 7,
         "Thu, 15 Oct 2009 14:03:07 +0200"},
        // 00:30 on New Year's Day an hour ahead: universal time is still
        // the old year
        {"CET-1", utc(2025, 12, 31, 23, 30), "Thu, 1 Jan 2026 00:30:00 +0100"},
        {"EST5", utc(2026, 1, 1, 2, 0), "Wed, 31 Dec 2025 21:00:00 -0500"},
        // less than an hour west of Greenwich
        {"XXX+0:30", utc(2026, 6, 1, 12, 0), "Mon, 1 Jun 2026 11:30:00 -0030"},
        {"IST-5:30", utc(2026, 6, 1, 12, 0), "Mon, 1 Jun 2026 17:30:00 +0530"},
    };
    const char* old = getenv("TZ");
    // Copied before the loop, since setenv may overwrite the string that getenv pointed to.
    std::string keep = old ? old : "";
    for (const Case& c : cases) {
        setenv("TZ", c.tz, 1);
        // localtime_r need not look at TZ itself; tzset makes the new zone take effect.
        tzset();
        EXPECT_EQ(Rfc822Date(c.t), c.want) << c.tz;
    }
    // An empty TZ is not the same as an unset one, so the variable is removed again if it was not
    // there.
    if (old)
        setenv("TZ", keep.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// The annotation tag of imaging programs, known while a test file is written
// only: the reader meets it as an unknown field.
const TIFFFieldInfo kAnnotation[] = {
    {32932, -1, -1, TIFF_BYTE, FIELD_CUSTOM, 1, 1, const_cast<char*>("Annotation")}};
TIFFExtendProc previous = nullptr;
// libtiff calls this while it sets up a handle. The -1 counts and the pass-count flag in
// kAnnotation make TIFFSetField expect a count and then a pointer.
void with_annotation(TIFF* t) {
    TIFFMergeFieldInfo(t, kAnnotation, 1);
    if (previous) previous(t);
}

// A TIFF file of blank 1-bit pages of the given sizes.
bool make_tiff(const std::string& path, const std::vector<std::pair<int, int>>& pages,
               bool annotate = false) {
    if (annotate) previous = TIFFSetTagExtender(with_annotation);
    TIFF* t = TIFFOpen(path.c_str(), "w");
    // The handle has learned the tag during the open, so the extender can go at once; TiffLibOk
    // must later open the file without it.
    if (annotate) TIFFSetTagExtender(previous);
    if (!t) return false;
    for (auto [w, h] : pages) {
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
        if (pages.size() > 1) TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        if (annotate) {
            static const unsigned char note[4] = {1, 2, 3, 4};
            TIFFSetField(t, 32932, 4, note);
        }
        // Rows are padded to whole bytes: 1728 pixels take 216. Zero bits are white under
        // MINISWHITE.
        std::vector<unsigned char> row((w + 7) / 8, 0);
        for (int y = 0; y < h; y++)
            TIFFWriteScanline(t, row.data(), y, 0);
        TIFFWriteDirectory(t);
    }
    TIFFClose(t);
    return true;
}

TEST(TiffLibOk, VerdictByPageSize) {
    std::string dir = sim::make_temp_dir();
    ASSERT_FALSE(dir.empty());
    struct Case {
        std::vector<std::pair<int, int>> pages;
        int want;
    } cases[] = {
        {{{1728, 2200}, {1728, 1100}}, 1},
        {{{2048, 2900}}, 3}, // lower 2714, upper 3256
        {{{2048, 2000}}, 2},
        {{{2048, 3256}}, 2},
        {{{1728, 2200}, {2048, 2900}}, 3},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string path = dir + "/t" + std::to_string(n++) + ".tif";
        ASSERT_TRUE(make_tiff(path, c.pages));
        // No verdict is -1, so a check that never wrote one would show up.
        int verdict = -1;
        EXPECT_EQ(TiffLibOk(path.c_str(), &verdict), 0u) << path;
        EXPECT_EQ(verdict, c.want) << path;
    }
    int verdict = -1;
    EXPECT_NE(TiffLibOk((dir + "/missing.tif").c_str(), &verdict), 0u);
    std::string path = dir + "/annotated.tif";
    // At width 1728 this page would get verdict 1, so the 0 can come from the annotation alone.
    ASSERT_TRUE(make_tiff(path, {{1728, 2200}}, true));
    EXPECT_EQ(TiffLibOk(path.c_str(), &verdict), 0u);
    EXPECT_EQ(verdict, 0);
    sim::remove_tree(dir);
}

} // namespace
