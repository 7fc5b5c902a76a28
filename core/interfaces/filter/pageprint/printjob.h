// What the print filters share: stored page files read whole, the print
// job (.mok) of a page list, the page number of a page file name, and the
// date and time texts of the headers and banners.
#pragma once

#include <ctime>
#include <string>

#include "bitmap/bitmap.h"
#include "proto/alpha.h"

// Sides beyond this are refused before anything is allocated.
constexpr int PAGEFILE_MAX_SIDE = 32767;

// Reads a stored page file (the .Z compressed page bitmap) and expands it.
// Null on failure, bm_errno then errno's number for a file that cannot be
// read, 22 for data that is not a page (not .Z, a side of 0 or above
// PAGEFILE_MAX_SIDE, fewer rows than its header claims); 0 on success.
Bitmap* bm_CreateBitmapFromCompBitmapFile(const char* path);

// The print job of a page list.
struct MokJob {
    char text[81] = {}; // line 8: the job text of headers and banners
    int kind = -1;      // 0 send job, 1 received document, 2 pool document
    a_s_rec s{};
    a_e_rec_v1 e{};
    a_p_rec p{};
};

// The print job file of a page file: its name with "mok" after the point.
std::string mok_name_of(const std::string& pagefile);
// The decimal page number after the point of a page file name (0 without).
int page_number_of(const std::string& pagefile);

enum MokResult { MOK_OK, MOK_MISSING, MOK_BAD };
// Reads the print job of the page file `pagefile`.  A job of an unknown
// record kind is MOK_BAD with that kind in job->kind; other bad jobs leave
// the kind -1.
MokResult read_mok_file(const std::string& pagefile, MokJob* job);

// Date and time of t in the local time zone, by the system texts'
// formats, at most 80 characters each.
std::string mok_date(time_t t);
std::string mok_time(time_t t);
