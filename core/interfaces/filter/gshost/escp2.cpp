/*
 * Turns a rendered RGB page into an ESC/P2 byte stream, either in black only or in up to four ink
 * planes. escp2_print_page picks the path; both send setup, walk the rows, map pixels to ink
 * indices, pack the dots into bit planes, send the planes that hold dots run-length coded, and
 * close with page_end. Blank rows cost no raster data: they are counted and become one vertical
 * move before the next row with ink. The format from set_bpp decides both how
 * gdev_stylus_map_rgb_color packs an index and how the plane path unpacks it, so the two must
 * change together.
 */
#include "escp2.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int ESC = 27;

// Low byte first, as the ESC/P2 parameters want it: 8424 (0x20E8) goes out as E8 20. Bits above
// the sixteenth are dropped.
void put2(FILE* out, int v) {
    fputc(v & 0xFF, out);
    fputc((v >> 8) & 0xFF, out);
}

void setup(FILE* out, int height, bool colour) {
    fprintf(out, "%c@", ESC);
    // In the commands with a parenthesis the two bytes after the letter count the parameter bytes
    // that follow, low byte first, so a changed parameter list needs a changed count. %c is used
    // because many of these bytes are zero and would end a format string.
    fprintf(out, "%c(G%c%c%c", ESC, 1, 0, 1);
    fprintf(out, "%c(U%c%c%c", ESC, 1, 0, 5);
    fprintf(out, "%c(C%c%c", ESC, 2, 0);
    put2(out, height);
    fprintf(out, "%c(c%c%c%c%c", ESC, 4, 0, 0, 0);
    put2(out, height);
    fprintf(out, "%cU%c", ESC, 1);
    if (colour) fprintf(out, "%c(i%c%c%c", ESC, 1, 0, 1);
}

void move_down(FILE* out, int lines) {
    fprintf(out, "%c(v%c%c", ESC, 2, 0);
    put2(out, lines);
    // The vertical move leaves the column alone, so the head is also sent back to the left edge.
    fprintf(out, "%c$%c%c", ESC, 0, 0);
}

// A line is printed when any byte but the last is set, or the last byte's
// lowest bit.
bool line_empty(const unsigned char* line, int n) {
    for (int i = 0; i + 1 < n; ++i)
        if (line[i]) return false;
    return n == 0 || !(line[n - 1] & 1);
}

void raster_line(FILE* out, int width, const unsigned char* line, int n) {
    fprintf(out, "%c.%c%c%c%c", ESC, 1, 5, 5, 1);
    put2(out, width);
    // The coder checks no bounds; this size stays above its worst case of one count byte per 121
    // literal bytes.
    std::vector<unsigned char> coded(n + n / 121 + 16);
    int len = stylus_runlength(line, n, coded.data());
    fwrite(coded.data(), 1, len, out);
}

void page_end(FILE* out) {
    // The reset also drops what setup chose, which is why both page routines call setup again for
    // each page.
    fprintf(out, "%c@", ESC);
    fputc(12, out);
    fflush(out);
}

unsigned v16(unsigned char c) {
    // Spreads 0..255 over the full 0..65535. 255 gives 65535 but 254 gives 65278, just under the
    // 65280 the mappers take as white, so only a pure white pixel counts as blank.
    return c * 257u;
}

// ---- stylus -------------------------------------------------------------------------

void stylus_print_page(FILE* out, const unsigned char* rgb, int width, int height, int raster) {
    setup(out, height, false);
    const int n = (width + 7) / 8;
    std::vector<unsigned char> line(n);
    int count = 0;
    for (int y = 0; y < height; ++y) {
        const unsigned char* p = rgb + static_cast<size_t>(y) * raster;
        std::fill(line.begin(), line.end(), 0);
        for (int x = 0; x < width; ++x, p += 3)
            if (stylus_map_rgb_color(v16(p[0]), v16(p[1]), v16(p[2])) != 0)
                line[x >> 3] |= static_cast<unsigned char>(0x80 >> (x & 7));
        // Counts this row too: after a printed row, three blank rows and then one with dots make a
        // single move of 4. Blank rows at the foot are never moved over, as the form feed ends the
        // page.
        ++count;
        if (line_empty(line.data(), n)) continue;
        move_down(out, count);
        fprintf(out, "%cr%c", ESC, 0);
        raster_line(out, width, line.data(), n);
        count = 0;
    }
    page_end(out);
}

// ---- stylusc ----------------------------------------------------------------------------

// Ink values of one pixel, each 0..255, for the working planes.
struct Inks {
    int c, m, y, k;
};

void dj550c_print_page(FILE* out, const Escp2Device& dev, const unsigned char* rgb, int width,
                       int height, int raster) {
    const Escp2Format f = set_bpp(dev.bits_per_pixel);
    // Three colour components get a fourth plane for black; the one-component formats use plane 0
    // as black.
    const int planes = f.components == 3 ? 4 : f.components;
    const bool three_bit = f.depth == 8 && f.components == 3; // worked as 3 bits
    const bool dither = !three_bit && f.depth > 4;
    // Margins of a Letter page (the page height is 11 inches).
    const int printable = height - static_cast<int>((0.5 + 0.167) * 720);
    const int n = (width + 7) / 8;
    setup(out, height, true);
    // planes[0..3]: yellow, magenta, cyan, black; printed last to first
    std::vector<std::vector<unsigned char>> plane(planes, std::vector<unsigned char>(n));
    // Colour numbers for the ESC r command, in plane order.
    static const int ink_of[4] = {4, 1, 2, 0};
    // Error rows of the dithering: per plane, this row and the next.
    std::vector<std::vector<int>> err_cur(planes, std::vector<int>(width + 2)),
        err_next(planes, std::vector<int>(width + 2));
    // The fixed seed makes the same page give the same bytes on every run. The noise reaches about
    // a quarter of a full dot either way, and survives only when the page's first row has ink,
    // since a gap clears the errors.
    std::mt19937 rng(1);
    if (dither)
        for (auto& e : err_cur)
            for (auto& v : e)
                v = static_cast<int>(rng() % 8388607) - 4194303;
    std::vector<uint32_t> index(width);
    int empty = 0;
    bool forward = true;
    for (int y = 0; y < printable && y < height; ++y) {
        const unsigned char* p = rgb + static_cast<size_t>(y) * raster;
        bool any = false;
        for (int x = 0; x < width; ++x, p += 3) {
            index[x] = gdev_stylus_map_rgb_color(dev, v16(p[0]), v16(p[1]), v16(p[2]));
            any = any || index[x] != 0;
        }
        if (!any) {
            ++empty;
            continue;
        }
        if (empty > 0) {
            move_down(out, empty);
            empty = 0;
            // Error left from above the gap must not put stray dots into the rows below it.
            for (auto& e : err_cur)
                std::fill(e.begin(), e.end(), 0);
        }
        for (auto& pl : plane)
            std::fill(pl.begin(), pl.end(), 0);
        // Unpacks an index into 0..255 inks; the bit positions mirror those in
        // gdev_stylus_map_rgb_color for the same depth.
        auto ink = [&](uint32_t v) {
            Inks i{0, 0, 0, 0};
            switch (f.depth) {
            case 1:
                i.k = v ? 255 : 0;
                break;
            case 8:
                if (f.components == 1)
                    i.k = static_cast<int>(v);
                else
                    i = {v & 1 ? 255 : 0, v & 2 ? 255 : 0, v & 4 ? 255 : 0, 0};
                break;
            case 16: { // 16 to 24 bits, then black out of the three
                int c = (v >> 11 & 31) * 255 / 31, m = (v >> 5 & 63) * 255 / 63,
                    yy = (v & 31) * 255 / 31;
                // The share common to all three inks is printed as black instead: c 80, m 60, y 40
                // become 40, 20, 0 with k 40.
                int k = std::min({c, m, yy});
                i = {c - k, m - k, yy - k, k};
                break;
            }
            case 24: {
                int c = v >> 16 & 255, m = v >> 8 & 255, yy = v & 255;
                int k = std::min({c, m, yy});
                i = {c - k, m - k, yy - k, k};
                break;
            }
            default:
                i = {static_cast<int>(v >> 16 & 255), static_cast<int>(v >> 8 & 255),
                     static_cast<int>(v & 255), static_cast<int>(v >> 24 & 255)};
                break;
            }
            return i;
        };
        if (!dither) {
            for (int x = 0; x < width; ++x) {
                Inks i = ink(index[x]);
                const unsigned char bit = static_cast<unsigned char>(0x80 >> (x & 7));
                if (planes == 1) {
                    if (i.k) plane[0][x >> 3] |= bit;
                    continue;
                }
                if (i.y) plane[0][x >> 3] |= bit;
                if (i.m) plane[1][x >> 3] |= bit;
                if (i.c) plane[2][x >> 3] |= bit;
            }
            if (planes == 4)
                for (int i = 0; i < n; ++i) {
                    // Where all three colours have a dot, one black dot replaces them, eight
                    // pixels at a time.
                    unsigned char k = plane[0][i] & plane[1][i] & plane[2][i];
                    plane[3][i] = k;
                    for (int c = 0; c < 3; ++c)
                        plane[c][i] &= static_cast<unsigned char>(~k);
                }
        } else {
            for (auto& e : err_next)
                std::fill(e.begin(), e.end(), 0);
            const int dir = forward ? 1 : -1;
            for (int s = 0; s < width; ++s) {
                const int x = forward ? s : width - 1 - s;
                Inks i = ink(index[x]);
                const int value[4] = {i.y, i.m, i.c, i.k};
                for (int pl = 0; pl < planes; ++pl) {
                    // Inks are scaled by 65536 so the error keeps its fraction. The error rows
                    // have a spare cell at each end, hence x + 1, and the spread below needs no
                    // edge test.
                    int v = (planes == 1 ? value[3] : value[pl]) * 65536 + err_cur[pl][x + 1];
                    v = std::clamp(v, 0, 16777215);
                    // Half of full ink decides. A value of 128 gives exactly 8388608 and no dot;
                    // 7/16 of it, 3670016, moves on, so an equal neighbour reaches 12058624 and
                    // prints, leaving -4718591.
                    if (v > 8388608) {
                        plane[pl][x >> 3] |= static_cast<unsigned char>(0x80 >> (x & 7));
                        v -= 16777215;
                    }
                    // The largest share goes to the pixel visited next in this same row; dir
                    // mirrors the spread when the row runs right to left.
                    err_cur[pl][x + 1 + dir] += v * 7 / 16;
                    err_next[pl][x + 1 + dir] += v * 3 / 16;
                    err_next[pl][x + 1] += v * 5 / 16;
                    err_next[pl][x + 1 - dir] += v / 16;
                }
            }
            // The errors gathered for the next row become current; the old row lands in err_next
            // and is cleared before its next use.
            std::swap(err_cur, err_next);
            if (planes == 4)
                for (int i = 0; i < n; ++i)
                    for (int c = 0; c < 3; ++c)
                        plane[c][i] &= static_cast<unsigned char>(~plane[3][i]);
        }
        for (int pl = planes - 1; pl >= 0; --pl) {
            if (line_empty(plane[pl].data(), n)) continue;
            // Each plane starts again from the left edge of the same row. A single plane is black,
            // so it must not take the yellow number that ink_of holds for plane 0.
            fprintf(out, "%c$%c%c%cr%c", ESC, 0, 0, ESC, planes == 1 ? 0 : ink_of[pl]);
            raster_line(out, width, plane[pl].data(), n);
        }
        // The direction changes only after rows with ink, because blank rows leave the loop
        // earlier.
        forward = !forward;
        move_down(out, 1);
    }
    page_end(out);
}

} // namespace

Escp2Format set_bpp(int b) {
    // Rounds down to a supported size: 2 becomes 1, 5 becomes 3, 12 becomes 8 and 31 becomes 24.
    // The 3-bit form then reports depth 8, so only its component count tells it from 8-bit grey.
    int bits = b > 7 ? b / 8 * 8 : b >= 3 ? 3 : 1;
    int components = bits == 1 || bits == 8 ? 1 : 3;
    int depth = bits == 3 ? 8 : bits;
    return {bits, components, depth};
}

bool escp2_option(const std::string& arg, Escp2Device* dev, bool* range_error) {
    struct Prop {
        const char* name;
        int* field;
        int lo, hi;
    } props[] = {
        {"BlackCorrect", &dev->black_correct, 0, 9},
        {"Shingling", &dev->shingling, 0, 2},
        {"Depletion", &dev->depletion, 1, 3},
        {"BitsPerPixel", &dev->bits_per_pixel, 1, 32},
    };
    for (const Prop& p : props) {
        std::string prefix = std::string("-d") + p.name + "=";
        if (arg.rfind(prefix, 0) != 0) continue;
        const char* v = arg.c_str() + prefix.size();
        char* end = nullptr;
        long n = strtol(v, &end, 10);
        // Also refuses an empty value and trailing characters such as "2x". The field then keeps
        // its old value and the function still answers true, so a caller has to look at both
        // results. The flag is never cleared here.
        if (end == v || *end || n < p.lo || n > p.hi) {
            *range_error = true;
        } else {
            *p.field = static_cast<int>(n);
        }
        return true;
    }
    return false;
}

int stylus_runlength(const unsigned char* in, int n, unsigned char* out) {
    int o = 0, pending_start = 0, i = 0;
    auto flush_literal = [&](int end) {
        while (pending_start < end) {
            int k = std::min(end - pending_start, 128);
            out[o++] = static_cast<unsigned char>(k - 1);
            memcpy(out + o, in + pending_start, k);
            o += k;
            pending_start += k;
        }
    };
    while (i < n) {
        int r = 1;
        // Runs stop at 127 bytes, so 130 equal bytes become a run of 127 and three literal bytes.
        while (i + r < n && r < 127 && in[i + r] == in[i])
            ++r;
        if (r >= 5) {
            flush_literal(i);
            // A run is sent as 257 minus its length, then the byte: 5 gives 252 and 127 gives 130.
            // Literal blocks send their length minus one, which stays below 128, so a reader can
            // tell the two apart.
            out[o++] = static_cast<unsigned char>(257 - r);
            out[o++] = in[i];
            i += r;
            pending_start = i;
            continue;
        }
        // a short run joins the literal block, which goes out at 121 bytes
        if (i + r - pending_start > 121) {
            // The 121 bytes may end inside the current short run; its remaining bytes, at most
            // four, stay pending for the next block.
            out[o++] = 120;
            memcpy(out + o, in + pending_start, 121);
            o += 121;
            pending_start += 121;
        }
        i += r;
    }
    flush_literal(n);
    return o;
}

uint32_t stylus_map_rgb_color(unsigned r, unsigned g, unsigned b) {
    if (r >= 65280 && g >= 65280 && b >= 65280) return 0;
    unsigned c = 65535 - r, m = 65535 - g, y = 65535 - b;
    unsigned k = std::min({c, m, y});
    // Packs yellow, magenta, cyan and black from the low byte up, with black already taken out of
    // the colours: pure red gives 0x0000FFFF and black 0xFF000000.
    return (y - k) / 256 + ((m - k) / 256) * 256 + ((c - k) / 256) * 65536 + (k / 256) * 16777216u;
}

uint32_t gdev_stylus_map_rgb_color(const Escp2Device& dev, unsigned r, unsigned g, unsigned b) {
    if (r >= 65280 && g >= 65280 && b >= 65280) return 0;
    double C = (65535 - r) * 0.35, M = (65535 - g) * 0.35, Y = (65535 - b) * 0.35;
    const int n = dev.black_correct;
    double X = std::max({C, M, Y}), Z = std::min({C, M, Y});
    // Lowers cyan alone, by the grey share of the colour, and less as n grows. For black, n = 1
    // halves it and n = 9 leaves nine tenths; a colour with one ink at zero is unchanged.
    if (n > 0 && X > 0) C = (C / 16) * (X + n * X - Z) / (X * (n + 1) / 16);
    const Escp2Format f = set_bpp(dev.bits_per_pixel);
    auto u = [](double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, 65535.0)); };
    const uint32_t c = u(C), m = u(M), y = u(Y);
    // The one-bit forms take their dots from the full ink: limited to 35%
    // no value would ever reach the half.
    const uint32_t c0 = 65535 - r, m0 = 65535 - g, y0 = 65535 - b;
    switch (f.depth) {
    case 1:
        return c0 >= 32768 || m0 >= 32768 || y0 >= 32768 ? 1 : 0;
    case 8:
        // The weights add up to 1024, so full black without correction gives 89 of 255, the 35%
        // limit.
        if (f.components < 3) return (306 * c + 601 * m + 117 * y) / 262144;
        return (c0 >> 15) | (m0 >> 15) << 1 | (y0 >> 15) << 2;
    case 16:
        return (c >> 11) << 11 | (m >> 10) << 5 | (y >> 11);
    case 24:
        return (c >> 8) << 16 | (m >> 8) << 8 | (y >> 8);
    default: {
        uint32_t k = std::min({c, m, y});
        return (y - k) / 256 + ((m - k) / 256) * 256 + ((c - k) / 256) * 65536 +
               (k / 256) * 16777216u;
    }
    }
}

void escp2_print_page(FILE* out, const Escp2Device& dev, const unsigned char* rgb, int width,
                      int height, int raster) {
    if (!out) return;
    // Any kind other than 1 takes the plane path.
    if (dev.kind == 1)
        stylus_print_page(out, rgb, width, height, raster);
    else
        dj550c_print_page(out, dev, rgb, width, height, raster);
}
