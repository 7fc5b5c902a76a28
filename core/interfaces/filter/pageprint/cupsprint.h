// Printer type 11: the pages go to a CUPS destination as one PDF job.
#pragma once

#include "bitmap/bitmap.h"

// Opens the destination (the -n option); false with a message on the
// standard error stream when it is unknown.
bool cups_set_printer(const char* name);
// Cuts the page into pieces that fit the destination's printable area and
// adds each piece as one page of the run's job.  False when memory fails.
bool cups_print_page(const Bitmap* page);
// Sends the job with every page added so far; 0, or 1 when there is no
// printer, no page could be sent or CUPS refused the job.
int cups_end_job();
