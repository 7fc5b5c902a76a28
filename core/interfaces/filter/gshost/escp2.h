// The ESC/P2 ink-jet printers of the revision 261 interpreter: stylus, one
// raster line per scan line in black, and stylusc, the page dithered into
// up to four ink planes.  The interpreter renders the page as 24-bit RGB;
// these routines turn it into the printer's data.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct Escp2Device {
    int kind = 0;            // 1 stylus, 2 stylusc
    int black_correct = 0;   // 0..9
    int shingling = 0;       // 0..2, kept and reported
    int depletion = 1;       // 1..3, kept and reported
    int bits_per_pixel = 32; // 1..32
};

// A -d option of the devices' properties: true when `arg` is one; *range_error
// when its value lies outside the property's range.
bool escp2_option(const std::string& arg, Escp2Device* dev, bool* range_error);

// One page: rows of width pixels, 3 bytes each (R, G, B), raster bytes apart.
void escp2_print_page(FILE* out, const Escp2Device& dev, const unsigned char* rgb, int width,
                      int height, int raster);

// ESC/P2 run-length coding of n bytes; answers the coded length (at most
// n + n / 121 + 2).
int stylus_runlength(const unsigned char* in, int n, unsigned char* out);

// Colour indices of the devices (r, g, b 16-bit values).
uint32_t stylus_map_rgb_color(unsigned r, unsigned g, unsigned b);
uint32_t gdev_stylus_map_rgb_color(const Escp2Device& dev, unsigned r, unsigned g, unsigned b);

// The pixel format that BitsPerPixel gives.
struct Escp2Format {
    int bits, components, depth;
};
Escp2Format set_bpp(int bits_per_pixel);
