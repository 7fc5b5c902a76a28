#include "pageprint/pcl.h"

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/timetext.h"

namespace {

int digits(long v) {
    int n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

int put(unsigned char* out, const char* fmt, long v) {
    return snprintf(reinterpret_cast<char*>(out), 32, fmt, v);
}

// Bytes of a row up to its last non-zero byte.
int used_length(const unsigned char* row, int n) {
    while (n > 0 && row[n - 1] == 0)
        --n;
    return n;
}

void reverse_row(const unsigned char* src, int n, unsigned char* dst) {
    for (int i = 0; i < n; ++i)
        dst[i] = bm_InvByte[src[i]];
}

} // namespace

bool hpjet_get_pagedimensions(int type, int paper, int* width, int* height) {
    static const int laser[3][2] = {{2340, 3360}, {2340, 4050}, {2340, 3150}};
    static const int desk[3][2] = {{2400, 3300}, {2400, 3990}, {2400, 3090}};
    if (paper < 0 || paper > 2) return false;
    const int(*t)[2] = type >= 2 && type <= 5 ? laser : type == 6 || type == 7 ? desk : nullptr;
    if (!t) return false;
    *width = t[paper][0];
    *height = t[paper][1];
    return true;
}

bool ps_get_pagedimensions(int paper, int* width, int* height) {
    static const int ps[3][2] = {{1540, 2220}, {1580, 2680}, {1580, 2080}};
    if (paper < 0 || paper > 2) return false;
    *width = ps[paper][0];
    *height = ps[paper][1];
    return true;
}

int pcl_mode2compress(const unsigned char* row, int n, unsigned char* out) {
    int o = 0, i = 0;
    while (i < n) {
        if (i + 1 < n && row[i] == row[i + 1]) {
            int k = 2;
            while (i + k < n && k < 127 && row[i + k] == row[i])
                ++k;
            out[o++] = static_cast<unsigned char>(1 - k);
            out[o++] = row[i];
            i += k;
            continue;
        }
        int j = i + 1;
        while (j < n && j - i < 127 && !(j + 1 < n && row[j] == row[j + 1]))
            ++j;
        out[o++] = static_cast<unsigned char>(j - i - 1);
        memcpy(out + o, row + i, j - i);
        o += j - i;
        i = j;
    }
    return o;
}

int pcl_mode3compress(const unsigned char* row, unsigned char* seed, int n, unsigned char* out) {
    int o = 0, pos = 0, i = 0;
    for (;;) {
        while (i < n && row[i] == seed[i])
            ++i;
        if (i >= n) break;
        int k = 0;
        while (i + k < n && k < 8 && row[i + k] != seed[i + k])
            ++k;
        int offset = i - pos;
        out[o++] = static_cast<unsigned char>((k - 1) << 5 | (offset > 30 ? 31 : offset));
        if (offset > 30) {
            int rest = offset - 31;
            while (rest >= 255) {
                out[o++] = 255;
                rest -= 255;
            }
            out[o++] = static_cast<unsigned char>(rest);
        }
        memcpy(out + o, row + i, k);
        memcpy(seed + i, row + i, k);
        o += k;
        i += k;
        pos = i;
    }
    return o;
}

int pcl_mode1compress(const unsigned char* row, int n, unsigned char* out) {
    int j = 0;
    while (j < n && row[j] == 0)
        ++j;
    int o = snprintf(reinterpret_cast<char*>(out), 32, "\033*rB\033*p%dX", 8 * j);
    int seg = j; // start of the current segment
    int i = j;
    auto segment = [&](int end) {
        o += snprintf(reinterpret_cast<char*>(out + o), 32, "\033*r1A\033*b%dW", end - seg);
        memcpy(out + o, row + seg, end - seg);
        o += end - seg;
        o += snprintf(reinterpret_cast<char*>(out + o), 8, "\033*rB");
    };
    while (i < n) {
        if (row[i] != 0) {
            ++i;
            continue;
        }
        int k = 0;
        while (i + k < n && row[i + k] == 0)
            ++k;
        if (i + k >= n) break; // a row's used length ends on a black byte
        long x = 8L * (i + k);
        if (k > 20 + digits(x) + digits(i - seg)) {
            segment(i);
            o += put(out + o, "\033*p-1y%ldX", x);
            seg = i + k;
        }
        i += k;
    }
    segment(n);
    return o;
}

void hpjet_init(FILE*) {}

void hpjet_formfeed(FILE* out) {
    fputc(12, out);
}

void hpjet_end(FILE* out) {
    fputs("\033&l0H", out);
    fputs("\033E", out);
    fflush(out);
}

void hpjet_print_page(FILE* out, int type, int paper, const Bitmap* bm) {
    static const int paper_code[3] = {26, 3, 2};
    static const char* const setup[8] = {nullptr,
                                         nullptr,
                                         "\033*p0x75Y\033*b0M",
                                         "\033*p0x75Y\033*b0M\033&f0Y",
                                         "\033*r0F\033*p0x75Y\033*b2M",
                                         "\033*r0F\033*p0x75Y",
                                         "\033&k1W\033*p0x0Y\033*b2M",
                                         "\033&k1W\033*p0x0Y"};
    fputs("\033*rB", out);
    fprintf(out, "\033*t%dR", 300);
    if (type >= 4) fprintf(out, "\033&l%dA", paper_code[paper]);
    fputs("\033&l0o0e0L", out);
    fputs(setup[type], out);
    fputs("\033*r1A", out);

    const int stride = bm_stride(bm);
    std::vector<unsigned char> row(stride), seed(stride, 0), c2(2 * stride + 64),
        c3(2 * stride + stride / 255 + 64);
    const bool delta = type == 5 || type == 7;
    int method = 0; // as the printer starts: unencoded
    long blank = 0;
    for (int y = 0; y < bm->height; ++y) {
        reverse_row(bm_row(bm, y), stride, row.data());
        int n = used_length(row.data(), stride);
        if (n == 0) {
            ++blank;
            continue;
        }
        if (blank > 0) {
            if (delta) fputs("\033*bY", out);
            for (; blank > 0; --blank)
                fputs("\033*bW", out);
            std::fill(seed.begin(), seed.end(), 0);
        }
        const unsigned char* code = row.data();
        int len = n;
        switch (type) {
        case 3: {
            len = pcl_mode1compress(row.data(), n, c2.data());
            int repeats = 0;
            while (y + 1 + repeats < bm->height &&
                   memcmp(bm_row(bm, y + 1 + repeats), bm_row(bm, y), stride) == 0)
                ++repeats;
            if (repeats > 0) {
                // The row becomes macro 0, run once for itself and once for
                // every equal row below it.
                fputs("\033&f0X", out);
                fwrite(c2.data(), 1, len, out);
                fputs("\033&f1x2", out);
                for (int r = 0; r < repeats; ++r)
                    fputs("x2", out);
                fputs("X", out);
                y += repeats;
            } else {
                fwrite(c2.data(), 1, len, out);
            }
            fflush(out);
            continue;
        }
        case 4:
        case 6:
            len = pcl_mode2compress(row.data(), n, c2.data());
            code = c2.data();
            break;
        case 5:
        case 7: {
            int l3 = pcl_mode3compress(row.data(), seed.data(), stride, c3.data());
            int l2 = pcl_mode2compress(row.data(), n, c2.data());
            int cost3 = l3 + (method != 3 ? 5 : 0), cost2 = l2 + (method != 2 ? 5 : 0);
            int want = cost3 < cost2 ? 3 : 2;
            if (want != method) {
                fprintf(out, "\033*b%dM", want);
                method = want;
            }
            code = want == 3 ? c3.data() : c2.data();
            len = want == 3 ? l3 : l2;
            break;
        }
        default:
            break;
        }
        fprintf(out, "\033*b%dW", len);
        fwrite(code, 1, len, out);
        fflush(out);
    }
    fputs("\033*rB", out);
}

void ps_print_page(FILE* out, int type, int H, int c, int p, const Bitmap* bm) {
    const unsigned w = (static_cast<unsigned>(bm->width) + 7) / 8 * 8;
    const unsigned h = static_cast<unsigned>(bm->height);
    const int stride = bm_stride(bm);
    fputs("%!PS-Adobe-2.0\n", out);
    fprintf(out, "%%%%Creator: Quorix\n");
    time_t now = time(nullptr);
    char when[64];
    ctime_r(&now, when);
    fprintf(out, "%%%%CreationDate: %s", when);
    fprintf(out, "%%%%EndComments\n");
    fputs("save\n", out);
    fputs("10 dict begin\n", out);
    std::string margin = float_string_f(216.0 / 10);
    fprintf(out, "%s %s translate\n", margin.c_str(), margin.c_str());
    double vertical;
    if (p < H) {
        fprintf(stderr, "orig = %d print = %d\n", H, p);
        std::string zero = float_string_f(0);
        fprintf(out, "%s %s translate\n", zero.c_str(), float_string_f((H - p) * 72.0 / 200));
        vertical = p * 72.0 / 200;
    } else {
        vertical = H * 72.0 / 200;
    }
    std::string hs = float_string_f(c * 72.0 / 200);
    fprintf(out, "%s %s scale\n", hs.c_str(), float_string_f(vertical));
    const char* data_proc = "{ currentfile XStr readhexstring pop }";
    if (type == 8) {
        fprintf(out, "/XStr %u string def\n", w / 8);
    } else {
        fputs("/B    1 string def\n", out);
        fputs("/BL 255 string def 0 1 254 {BL exch   0 put } for\n", out);
        fputs("/WH 255 string def 0 1 254 {WH exch 255 put } for\n", out);
        fputs("/WB { BL 0 currentfile B readhexstring pop 0 get getinterval } bind def\n", out);
        fputs("/WW { WH 0 currentfile B readhexstring pop 0 get getinterval } bind def\n", out);
        fputs("/UN { currentfile B readhexstring pop <ff> eq { WW } { B <00> eq { WB } { B} "
              "ifelse } ifelse } bind def\n",
              out);
        data_proc = "{ UN }";
    }
    fprintf(out,
            "/Bitmap { %u %u false %u %u %u %d %u %u 6 array astore %s imagemask showpage } def \n",
            w, h, w, 0u, 0u, -static_cast<int>(h), 0u, h, data_proc);
    fputs("Bitmap \n", out);
    // Rows go out most significant bit first and inverted: imagemask with
    // false paints the zero bits.  Rows are padded to whole bytes.
    const int wbytes = static_cast<int>(w / 8);
    std::vector<unsigned char> row(wbytes);
    std::string line;
    line.reserve(2 * wbytes + 1);
    int run_byte = -1, run = 0;
    auto flush_run = [&]() {
        if (run > 0) {
            char b[16];
            snprintf(b, sizeof b, "%02X%02X", run_byte & 0xFF, run & 0xFF);
            line += b;
        }
        run = 0;
        run_byte = -1;
    };
    for (unsigned y = 0; y < h; ++y) {
        const unsigned char* src = bm_row(bm, static_cast<int>(y));
        for (int i = 0; i < wbytes; ++i)
            row[i] = static_cast<unsigned char>(~(i < stride ? bm_InvByte[src[i]] : 0));
        if (stride > 0 && bm->width % 8) // pixels beyond the width stay white
            row[stride - 1] |= static_cast<unsigned char>(0xFF >> (bm->width % 8));
        char hex[3];
        if (type == 8) {
            line.clear();
            for (int i = 0; i < wbytes; ++i) {
                snprintf(hex, sizeof hex, "%02X", row[i]);
                line += hex;
            }
            line += '\n';
            fwrite(line.data(), 1, line.size(), out);
            continue;
        }
        for (int i = 0; i < wbytes; ++i) {
            unsigned char b = row[i];
            if (b == 0x00 || b == 0xFF) {
                if (run_byte != b || run == 254) flush_run();
                run_byte = b;
                ++run;
            } else {
                flush_run();
                snprintf(hex, sizeof hex, "%02X", b);
                line += hex;
            }
        }
        if (line.size() > 65536) {
            fwrite(line.data(), 1, line.size(), out);
            line.clear();
        }
    }
    if (type == 9) {
        flush_run();
        line += '\n';
        fwrite(line.data(), 1, line.size(), out);
    }
    fputs("end\n", out);
    fputs("restore\n", out);
    fputc(4, out);
    fflush(out);
}
