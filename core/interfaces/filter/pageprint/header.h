// The header strip that pageprint puts on top of every printed page: the
// built-in form with the icon of the record kind and ten texts of the
// print job.
#pragma once

#include <array>
#include <string>

#include "bitmap/bitmap.h"
#include "pageprint/printjob.h"

constexpr int HEADER_HEIGHT = 76;
constexpr int HEADER_WIDTH = 1728;
constexpr int ICON_SIDE_X = 50, ICON_SIDE_Y = 49;

// The built-in images (made once, kept for the run).
const Bitmap* header_form();
const Bitmap* header_icon(int kind); // 0 send job, 1 received, 2 pool; null otherwise

using HeaderTexts = std::array<std::string, 10>;

// The ten texts of page `page` of the print job.
HeaderTexts header_texts(const MokJob& job, int page);

// Draws the icon of `kind` and the texts into a strip at the top of bm.
void draw_header(Bitmap* bm, int kind, const HeaderTexts& texts);

// A new bitmap: the header strip, then the page (which is freed).  Null
// when memory is short (the page stays).
Bitmap* AddHeaderToBitmap(Bitmap* page, const MokJob& job, int pagenr);
