// The headline of sent pages: the block the send job fills, the expansion
// of its template and the headline bitmap the coding stream puts before
// (or over) each page's first lines.
#pragma once

#include "bitmap/bitmap.h"

#include <cstdint>
#include <ctime>
#include <string>

// The headline block, 188 bytes without gaps; strings NUL-terminated within
// their width.
struct HeadlineBlock {
    char headline[84];  // the template
    int32_t faxid;      // $N$
    char host[36];      // $H$
    char userid[11];    // $U$
    char stationid[21]; // $T$
    char lineid[11];    // $L$
    char empfnr[21];    // $R$
};
static_assert(sizeof(HeadlineBlock) == 188);

// Headline options of the coding stream.
enum : unsigned {
    MH_HEAD_OFF = 0x01,     // no headline
    MH_HEAD_OVERLAY = 0x04, // drawn over the page's first lines
    MH_HEAD_OFF2 = 0x10,    // no headline
};

// Receives one trace line (with its line feed) of the given level.
using MhTrace = void (*)(void* ctx, int level, const char* text);

constexpr int MH_HEADLINE_CHARS = 77; // 28 + 77 x 22 pixels fit a line
constexpr int MH_HEADLINE_X = 28;

// Appends the text that stands for one plain character of a template.
using MhLiteral = void (*)(void* ctx, unsigned char c, std::string& out);

// Expands the template of the block at the local time `now`: $$, $D$ (the
// format "%H:%M %d.%m.%y"), $D<format>$, $H$, $L$, $N$, $R$, $T$, $U$ and
// page_text for $p$, pages_text for $P$.  A dollar sign that opens no
// complete placeholder stays a plain dollar sign.  A date text is cut to
// 1024 characters.  Plain characters are copied, or given to `literal`
// (with ctx) when there is one.
std::string mh_ExpandTemplate(const HeadlineBlock& block, const std::string& page_text,
                              const std::string& pages_text, time_t now, MhTrace trace = nullptr,
                              void* ctx = nullptr, MhLiteral literal = nullptr);

// The headline text of page `page` of `pages`: the expansion with the page
// numbers three wide, traced, and cut to 77 characters.
std::string mh_HeadlineText(const HeadlineBlock& block, unsigned page, unsigned pages, time_t now,
                            MhTrace trace = nullptr, void* ctx = nullptr);

// Builds the headline bitmap of a page: frees *bm, then with options
// MH_HEAD_OFF or MH_HEAD_OFF2 leaves *bm null and *height 0; otherwise *bm is
// a white 1728 x (h + 4) bitmap with the text drawn at (28, 0) in font 0,
// regular, upright, and *height = h, the text's height (0 for an empty
// text).  The coding stream sends rows 1 to h.  Answers 0, or 0x40000000 +
// the system error when the bitmap cannot be made (*bm null, *height 0).
uint32_t mh_BuildHeadline(const HeadlineBlock& block, unsigned options, unsigned page,
                          unsigned pages, time_t now, Bitmap** bm, int* height,
                          MhTrace trace = nullptr, void* ctx = nullptr);
