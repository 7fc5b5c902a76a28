// TIFF to PDF.  Every page directory of the TIFF becomes a PDF page of the
// size its resolution gives, holding one image.  Group 4 pages in one strip
// (the system's own pages) pass into the PDF byte for byte; other bilevel
// pages are coded anew as Group 4 through libtiff; grey, RGB, CMYK, CIE Lab
// and palette pages go in uncompressed, in the colour space their tags give
// (an embedded ICC profile, a white point or primaries, Lab), and whatever
// else libtiff can read is taken as RGB.  Transfer functions go along as an
// ExtGState.
#include "bitmap/bm_pdf.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include <tiffio.h>

namespace {

const char* const kModule = "tiff2pdf";
// Largest image held in memory, in samples (4 per pixel counted for every
// image): 1 GiB.
constexpr uint64_t kMaxImageSamples = uint64_t(1) << 30;

enum class Mode {
    G4Pass,      // single-strip Group 4: raw strip bytes
    G4Recode,    // other bilevel: decoded, coded anew as Group 4
    Raw,         // grey, RGB, CMYK, palette: decoded samples as they are
    Rgba,        // anything else libtiff reads: RGB blended onto white
    RgbaBilevel, // tiled bilevel: read as RGBA, thresholded, Group 4
};

struct Page {
    tdir_t dir = 0;
    uint32_t key = 0;
    // Image description of the page.
    Mode mode = Mode::Raw;
    uint32_t width = 0, length = 0;
    uint16_t bps = 1, spp = 1, photometric = PHOTOMETRIC_MINISWHITE;
    uint16_t planar = PLANARCONFIG_CONTIG, fillorder = FILLORDER_MSB2LSB;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    bool has_extra = false;
    uint16_t extra_kind = EXTRASAMPLE_UNSPECIFIED;
    int pdf_components = 1, pdf_bits = 1;
    const char* colorspace = "/DeviceGray \r";
    bool decode_inverted = false;       // min-is-white grey: Decode [1 0 ...]
    std::vector<unsigned char> palette; // Indexed: RGB triples
    bool lab = false;                   // CIE Lab, a and b stored signed
    std::vector<unsigned char> icc;     // embedded ICC profile
    // Calibrated grey or RGB: the white point (x, y) and, for RGB, the
    // primaries (red, green, blue x and y).
    bool calibrated = false;
    float white[2] = {0.3457f, 0.3585f}; // D50
    float primaries[6] = {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f};
    std::vector<std::vector<uint16_t>> transfer; // 1 or 3 tables
    float xres = 0, yres = 0;
    // Object numbers.
    // Tiled pages keep their tiles: one image per tile, placed in turn.
    bool tiled = false;
    uint32_t tile_width = 0, tile_length = 0, tiles = 1;
    // Object numbers; tile k's image is obj_image + 2k.
    uint32_t obj_page = 0, obj_transfer = 0, obj_palette = 0, obj_icc = 0, obj_image = 0;
};

struct T2P {
    bool error = false;
    unsigned pdf_major = 1, pdf_minor = 1;
    float defaultxres = 300, defaultyres = 300;
    float pagewidth = 612, pagelength = 792; // only with a page-size option, never set here
    uint32_t objects = 3;                    // catalog, info, pages
    std::vector<long> offsets;               // byte offset of each object, from object 1
    long written = 0;
    FILE* out = nullptr;
    const char* outname = "";
    std::vector<Page> pages;
    std::string date, creator, author, title, subject;
    bool has_creator = false, has_author = false, has_title = false, has_subject = false;
};

// ------------------------------------------------------------ output

void t2p_write(T2P& t, const void* data, size_t n) {
    if (n == 0) return;
    if (fwrite(data, 1, n, t.out) != n) {
        if (!t.error) TIFFError(kModule, "Error writing to output PDF %s", t.outname);
        t.error = true;
    }
    t.written += static_cast<long>(n);
}

void t2p_puts(T2P& t, const char* text) {
    t2p_write(t, text, strlen(text));
}

__attribute__((format(printf, 2, 3))) void t2p_printf(T2P& t, const char* format, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (n > 0) t2p_write(t, buf, std::min<size_t>(n, sizeof buf - 1));
}

void t2p_write_pdf_string(T2P& t, const std::string& s) {
    std::string out = "(";
    char esc[8];
    for (unsigned char c : s) {
        if (c < 32 || c >= 127) {
            snprintf(esc, sizeof esc, "\\%.3o", c);
            out += esc;
        } else {
            if (c == '(' || c == ')' || c == '\\') out += '\\';
            out += static_cast<char>(c);
        }
    }
    out += ')';
    t2p_puts(t, out.c_str());
}

void t2p_obj_start(T2P& t, uint32_t number) {
    if (t.offsets.size() < number) t.offsets.resize(number, 0);
    t.offsets[number - 1] = t.written;
    t2p_printf(t, "%lu 0 obj\r", static_cast<unsigned long>(number));
}

void t2p_obj_end(T2P& t) {
    t2p_puts(t, "endobj\r");
}

// A stream object body: dictionary head, data, and the length object after.
void t2p_write_stream(T2P& t, uint32_t number, const std::string& dict_tail,
                      const unsigned char* data, size_t n) {
    t2p_obj_start(t, number);
    t2p_printf(t, "<< \r/Length %lu 0 R \r", static_cast<unsigned long>(number + 1));
    t2p_puts(t, dict_tail.c_str());
    t2p_puts(t, " >>\rstream\r\n");
    t2p_write(t, data, n);
    t2p_puts(t, "\rendstream\r");
    t2p_obj_end(t);
    t2p_obj_start(t, number + 1);
    t2p_printf(t, "%lu\r", static_cast<unsigned long>(n));
    t2p_obj_end(t);
}

// ------------------------------------------------------------ pages

bool is_page_without_number(TIFF* tif) {
    uint32_t newtype = 0;
    uint16_t oldtype = 0;
    bool has_new = TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &newtype);
    bool has_old = TIFFGetField(tif, TIFFTAG_OSUBFILETYPE, &oldtype);
    if (has_new) return (newtype & FILETYPE_PAGE) || newtype == 0;
    if (has_old) return oldtype == OFILETYPE_IMAGE || oldtype == OFILETYPE_PAGE;
    return true;
}

void t2p_read_tiff_init(T2P& t, TIFF* tif) {
    tdir_t count = TIFFNumberOfDirectories(tif);
    for (tdir_t d = 0; d < count; d++) {
        if (!TIFFSetDirectory(tif, d)) {
            TIFFError(kModule, "Can't set directory %u of input file %s", unsigned(d),
                      TIFFFileName(tif));
            t.error = true;
            return;
        }
        uint16_t first = 0, second = 0;
        Page p;
        p.dir = d;
        if (TIFFGetField(tif, TIFFTAG_PAGENUMBER, &first, &second)) {
            p.key = (second != 0 && second < first) ? second : first;
        } else if (is_page_without_number(tif)) {
            p.key = static_cast<uint32_t>(t.pages.size());
        } else {
            continue;
        }
        t.pages.push_back(std::move(p));
    }
    if (t.pages.empty()) {
        TIFFError(kModule, "No support for %s with no pages", TIFFFileName(tif));
        t.error = true;
        return;
    }
    std::stable_sort(t.pages.begin(), t.pages.end(),
                     [](const Page& a, const Page& b) { return a.key < b.key; });
}

// "D:YYYYMMDDHHMMSS" from a TIFF DateTime text, or empty when it has no such form.
std::string pdf_date_from_tiff(const char* text) {
    if (!text || strlen(text) < 19) return "";
    const int pos[] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18};
    std::string date = "D:";
    for (int i : pos) {
        if (text[i] < '0' || text[i] > '9') return "";
        date += text[i];
    }
    return date;
}

std::string pdf_date_now() {
    time_t now = time(nullptr);
    struct tm lt;
    localtime_r(&now, &lt);
    char buf[80];
    snprintf(buf, sizeof buf, "D:%.4d%.2d%.2d%.2d%.2d%.2d", lt.tm_year + 1900, lt.tm_mon + 1,
             lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec);
    return buf;
}

bool take_text(TIFF* tif, ttag_t tag, std::string& into, bool& has) {
    char* text = nullptr;
    if (has || !TIFFGetField(tif, tag, &text) || !text) return false;
    into = text;
    has = true;
    return true;
}

void read_texts(T2P& t, TIFF* tif) {
    take_text(tif, TIFFTAG_SOFTWARE, t.creator, t.has_creator);
    if (!take_text(tif, TIFFTAG_ARTIST, t.author, t.has_author))
        take_text(tif, TIFFTAG_COPYRIGHT, t.author, t.has_author);
    take_text(tif, TIFFTAG_DOCUMENTNAME, t.title, t.has_title);
    take_text(tif, TIFFTAG_IMAGEDESCRIPTION, t.subject, t.has_subject);
    char* stamp = nullptr;
    if (t.date.empty() && TIFFGetField(tif, TIFFTAG_DATETIME, &stamp))
        t.date = pdf_date_from_tiff(stamp);
}

// The texts and the date of the last page in page order: a document whose
// texts are in its first page only (as the TIFF writer makes them) carries
// them into its PDF when it has one page.
void t2p_read_tiff_info(T2P& t, TIFF* tif) {
    if (TIFFSetDirectory(tif, t.pages.back().dir)) read_texts(t, tif);
    if (t.date.empty()) t.date = pdf_date_now();
}

// ------------------------------------------------------------ page analysis

bool no_support(T2P& t, TIFF* tif, const char* what, unsigned value) {
    TIFFError(kModule, "No support for %s with %s %u", TIFFFileName(tif), what, value);
    t.error = true;
    return false;
}

bool read_palette(Page& p, TIFF* tif) {
    uint16_t *r, *g, *b;
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b)) return false;
    size_t n = size_t(1) << p.bps;
    p.palette.resize(3 * n);
    for (size_t i = 0; i < n; i++) {
        p.palette[3 * i] = static_cast<unsigned char>(r[i] >> 8);
        p.palette[3 * i + 1] = static_cast<unsigned char>(g[i] >> 8);
        p.palette[3 * i + 2] = static_cast<unsigned char>(b[i] >> 8);
    }
    return true;
}

void choose_mode(Page& p, TIFF* tif) {
    const bool tiled = TIFFIsTiled(tif);
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    const bool bilevel =
        p.bps == 1 && p.spp == 1 &&
        (p.photometric == PHOTOMETRIC_MINISWHITE || p.photometric == PHOTOMETRIC_MINISBLACK);
    // Tiles are drawn upright, side by side: a turned tiled page is read
    // whole through the RGBA reader instead.
    const bool keep_tiles = tiled && p.orientation == ORIENTATION_TOPLEFT;
    if (bilevel) {
        if (tiled && !keep_tiles)
            p.mode = Mode::RgbaBilevel;
        else if (compression == COMPRESSION_CCITTFAX4 && (tiled || TIFFNumberOfStrips(tif) == 1))
            p.mode = Mode::G4Pass;
        else
            p.mode = Mode::G4Recode;
        p.tiled = keep_tiles;
        return;
    }
    p.mode = Mode::Rgba;
    if (p.has_extra || (tiled && (!keep_tiles || p.planar != PLANARCONFIG_CONTIG))) return;
    const bool contig = p.planar == PLANARCONFIG_CONTIG;
    uint16_t sampleformat = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sampleformat);
    if (sampleformat != SAMPLEFORMAT_UINT) return;
    switch (p.photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
        if (p.spp == 1 && (p.bps == 2 || p.bps == 4 || p.bps == 8)) {
            p.mode = Mode::Raw;
            p.decode_inverted = p.photometric == PHOTOMETRIC_MINISWHITE;
        }
        break;
    case PHOTOMETRIC_RGB:
        if (p.spp == 3 && p.bps == 8) {
            p.mode = Mode::Raw;
            p.colorspace = "/DeviceRGB \r";
            p.pdf_components = 3;
        }
        break;
    case PHOTOMETRIC_SEPARATED: {
        uint16_t inkset = INKSET_CMYK;
        TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
        if (p.spp == 4 && p.bps == 8 && contig && inkset == INKSET_CMYK) {
            p.mode = Mode::Raw;
            p.colorspace = "/DeviceCMYK \r";
            p.pdf_components = 4;
        }
        break;
    }
    case PHOTOMETRIC_PALETTE:
        if (p.spp == 1 && p.bps <= 8 && read_palette(p, tif)) p.mode = Mode::Raw;
        break;
    case PHOTOMETRIC_CIELAB:
        if (p.spp == 3 && p.bps == 8 && contig) {
            p.mode = Mode::Raw;
            p.lab = true;
            p.pdf_components = 3;
        }
        break;
    default:
        break;
    }
}

// What the tags say of the samples' colours: an ICC profile, a white point
// and primaries, a Lab white point, transfer functions.  Samples that the
// RGBA reader made are in its own RGB and take none of it but the transfer.
void read_colour_tags(T2P& t, TIFF* tif, Page& p) {
    uint16_t* tables[3] = {nullptr, nullptr, nullptr};
    if (TIFFGetField(tif, TIFFTAG_TRANSFERFUNCTION, &tables[0], &tables[1], &tables[2]) &&
        tables[0]) {
        const size_t n = size_t(1) << std::min<uint16_t>(p.bps, 16);
        int count = (p.spp - (p.has_extra ? 1 : 0)) > 1 && tables[1] && tables[2] ? 3 : 1;
        for (int i = 0; i < count; i++)
            p.transfer.emplace_back(tables[i], tables[i] + n);
        t.pdf_minor = std::max(t.pdf_minor, 2u);
    }
    if (p.mode != Mode::Raw || !p.palette.empty()) return;
    uint32_t icc_size = 0;
    void* icc = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &icc_size, &icc) && icc && icc_size > 0) {
        const auto* b = static_cast<const unsigned char*>(icc);
        p.icc.assign(b, b + icc_size);
        t.pdf_minor = std::max(t.pdf_minor, 3u);
        return;
    }
    float* white = nullptr;
    float* primaries = nullptr;
    const bool has_white = TIFFGetField(tif, TIFFTAG_WHITEPOINT, &white) && white;
    const bool has_primaries = p.pdf_components == 3 &&
                               TIFFGetField(tif, TIFFTAG_PRIMARYCHROMATICITIES, &primaries) &&
                               primaries;
    if (has_white && white[1] > 0) {
        p.white[0] = white[0];
        p.white[1] = white[1];
    }
    if (has_primaries)
        for (int i = 0; i < 6; i++)
            p.primaries[i] = primaries[i];
    p.calibrated =
        !p.lab && (p.pdf_components == 1 || p.pdf_components == 3) && (has_white || has_primaries);
}

bool t2p_read_tiff_data(T2P& t, TIFF* tif, Page& p) {
    if (!TIFFSetDirectory(tif, p.dir)) {
        TIFFError(kModule, "Can't set directory %u of input file %s", unsigned(p.dir),
                  TIFFFileName(tif));
        t.error = true;
        return false;
    }
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.length);
    if (p.width == 0) return no_support(t, tif, "zero width", 0);
    if (p.length == 0) return no_support(t, tif, "zero length", 0);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &p.bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &p.spp);
    if (p.bps == 0) p.bps = 1;
    if (p.spp == 0) p.spp = 1;
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p.photometric))
        p.photometric = p.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &p.planar);
    if (p.planar == 0) p.planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &p.fillorder);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &p.orientation);
    if (p.orientation < 1 || p.orientation > 8) p.orientation = ORIENTATION_TOPLEFT;
    uint16_t extras = 0;
    uint16_t* kinds = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extras, &kinds) && extras > 0) {
        p.has_extra = true;
        p.extra_kind = kinds[0];
    }
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFIsCODECConfigured(compression))
        return no_support(t, tif, "compression type", compression);

    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (!TIFFGetField(tif, TIFFTAG_XRESOLUTION, &p.xres) || p.xres <= 0)
        p.xres = t.defaultxres;
    else if (unit == RESUNIT_CENTIMETER)
        p.xres *= 2.54f;
    if (!TIFFGetField(tif, TIFFTAG_YRESOLUTION, &p.yres) || p.yres <= 0)
        p.yres = t.defaultyres;
    else if (unit == RESUNIT_CENTIMETER)
        p.yres *= 2.54f;

    // Sizes come from the file: an image this converter would have to hold
    // beyond the bound is refused before anything is allocated.
    const uint64_t samples = uint64_t(p.width) * p.length * std::max<uint16_t>(p.spp, 4);
    if (samples > kMaxImageSamples) {
        TIFFError(kModule, "No support for %s with image of %u x %u pixels", TIFFFileName(tif),
                  unsigned(p.width), unsigned(p.length));
        t.error = true;
        return false;
    }

    choose_mode(p, tif);
    if (p.mode == Mode::Raw && TIFFIsTiled(tif)) p.tiled = true;
    if (p.tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &p.tile_width);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &p.tile_length);
        if (p.tile_width == 0 || p.tile_length == 0) return no_support(t, tif, "tile width", 0);
        p.tiles = TIFFNumberOfTiles(tif);
    }
    if (p.mode == Mode::Rgba) {
        char why[1024] = "";
        if (!TIFFRGBAImageOK(tif, why))
            return no_support(t, tif, "photometric interpretation", p.photometric);
        p.colorspace = "/DeviceRGB \r";
        p.pdf_components = 3;
        p.pdf_bits = 8;
    } else if (p.mode == Mode::Raw) {
        p.pdf_bits = p.bps;
    }
    if (p.mode == Mode::Raw && p.photometric == PHOTOMETRIC_PALETTE) p.pdf_components = 1;
    read_colour_tags(t, tif, p);
    return true;
}

void t2p_number_objects(T2P& t) {
    for (Page& p : t.pages) {
        p.obj_page = ++t.objects;
        t.objects += 2; // content stream and its length
        if (!p.transfer.empty()) {
            p.obj_transfer = t.objects + 1; // the ExtGState, then a stream per function
            t.objects += 1 + 2 * static_cast<uint32_t>(p.transfer.size());
        }
        if (!p.palette.empty()) {
            p.obj_palette = t.objects + 1;
            t.objects += 2;
        }
        if (!p.icc.empty()) {
            p.obj_icc = t.objects + 1;
            t.objects += 2;
        }
        p.obj_image = t.objects + 1;
        t.objects += 2 * p.tiles;
    }
}

// ------------------------------------------------------------ image data

struct MemFile {
    std::vector<unsigned char> data;
    size_t pos = 0;
};

tmsize_t mem_read(thandle_t h, void* buf, tmsize_t n) {
    auto* m = static_cast<MemFile*>(h);
    size_t avail = m->pos < m->data.size() ? m->data.size() - m->pos : 0;
    size_t k = std::min<size_t>(avail, static_cast<size_t>(n));
    memcpy(buf, m->data.data() + m->pos, k);
    m->pos += k;
    return static_cast<tmsize_t>(k);
}
tmsize_t mem_write(thandle_t h, void* buf, tmsize_t n) {
    auto* m = static_cast<MemFile*>(h);
    if (m->pos + n > m->data.size()) m->data.resize(m->pos + n);
    memcpy(m->data.data() + m->pos, buf, n);
    m->pos += n;
    return n;
}
toff_t mem_seek(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<MemFile*>(h);
    size_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->data.size() : 0;
    m->pos = base + off;
    return m->pos;
}
int mem_close(thandle_t) {
    return 0;
}
toff_t mem_size(thandle_t h) {
    return static_cast<MemFile*>(h)->data.size();
}
int mem_map(thandle_t, void**, toff_t*) {
    return 0;
}
void mem_unmap(thandle_t, void*, toff_t) {}

TIFF* mem_open(MemFile& m, const char* mode) {
    m.pos = 0;
    return TIFFClientOpen("memory", mode, &m, mem_read, mem_write, mem_seek, mem_close, mem_size,
                          mem_map, mem_unmap);
}

// Bilevel rows (most significant bit first) coded as one Group 4 strip by
// libtiff's own coder.
bool encode_g4(const std::vector<unsigned char>& rows, uint32_t width, uint32_t length,
               uint16_t photometric, std::vector<unsigned char>& out) {
    MemFile m;
    TIFF* w = mem_open(m, "w");
    if (!w) return false;
    TIFFSetField(w, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(w, TIFFTAG_IMAGELENGTH, length);
    TIFFSetField(w, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(w, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(w, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(w, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(w, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(w, TIFFTAG_ROWSPERSTRIP, length);
    const size_t stride = (width + 7) / 8;
    bool ok = TIFFWriteEncodedStrip(w, 0, const_cast<unsigned char*>(rows.data()),
                                    static_cast<tmsize_t>(stride * length)) >= 0;
    ok = TIFFWriteDirectory(w) && ok;
    TIFFClose(w);
    if (!ok) return false;
    TIFF* r = mem_open(m, "r");
    if (!r) return false;
    uint64_t n = TIFFGetStrileByteCount(r, 0);
    out.resize(n);
    ok = n > 0 && TIFFReadRawStrip(r, 0, out.data(), static_cast<tmsize_t>(n)) == tmsize_t(n);
    TIFFClose(r);
    return ok;
}

// All strips decoded into rows of libtiff's scanline layout; separate
// planes joined into interleaved samples.
bool read_strips(T2P& t, TIFF* tif, const Page& p, std::vector<unsigned char>& out) {
    const tmsize_t strip = TIFFStripSize(tif);
    const uint32_t planes = p.planar == PLANARCONFIG_SEPARATE ? p.spp : 1;
    const uint32_t per_plane = TIFFNumberOfStrips(tif) / planes;
    const size_t plane_line = static_cast<size_t>(TIFFScanlineSize(tif));
    std::vector<unsigned char> plane(plane_line * p.length + strip);
    const size_t line = planes > 1 ? plane_line * planes : plane_line;
    out.assign(line * p.length, 0);
    for (uint32_t s = 0; s < planes; s++) {
        size_t at = 0;
        for (uint32_t k = 0; k < per_plane && at < plane_line * p.length; k++) {
            tmsize_t n = TIFFReadEncodedStrip(tif, s * per_plane + k, plane.data() + at, strip);
            if (n < 0) {
                TIFFError(kModule, "Error on decoding strip %u of %s", unsigned(s * per_plane + k),
                          TIFFFileName(tif));
                t.error = true;
                return false;
            }
            at += static_cast<size_t>(n);
        }
        if (planes == 1) {
            memcpy(out.data(), plane.data(), out.size());
        } else {
            // 8-bit samples: sample s of every pixel.
            for (size_t i = 0; i < plane_line * p.length; i++)
                out[i * planes + s] = plane[i];
        }
    }
    return true;
}

// The page through libtiff's RGBA reader: 8-bit RGB, alpha blended onto white.
bool read_rgba(T2P& t, TIFF* tif, const Page& p, std::vector<unsigned char>& out) {
    const size_t n = static_cast<size_t>(p.width) * p.length;
    std::vector<uint32_t> raster(n);
    // Asked for in the file's own orientation the reader turns nothing: the
    // rows come in stored order, and the image matrix turns the page.
    if (!TIFFReadRGBAImageOriented(tif, p.width, p.length, raster.data(), p.orientation, 0)) {
        TIFFError(kModule, "Error on decoding strip %u of %s", 0u, TIFFFileName(tif));
        t.error = true;
        return false;
    }
    const bool associated = p.has_extra && p.extra_kind == EXTRASAMPLE_ASSOCALPHA;
    out.resize(3 * n);
    for (size_t i = 0; i < n; i++) {
        uint32_t px = raster[i];
        unsigned a = TIFFGetA(px);
        unsigned rgb[3] = {TIFFGetR(px), TIFFGetG(px), TIFFGetB(px)};
        for (int c = 0; c < 3; c++) {
            // The reader hands over premultiplied colours: adding the
            // missing cover puts them onto white.
            unsigned v = associated ? rgb[c] : rgb[c] + (255 - a);
            out[3 * i + c] = static_cast<unsigned char>(v > 255 ? 255 : v);
        }
    }
    return true;
}

// Thresholded RGB into min-is-white bilevel rows.
std::vector<unsigned char> rgb_to_bilevel(const std::vector<unsigned char>& rgb, uint32_t width,
                                          uint32_t length) {
    const size_t stride = (width + 7) / 8;
    std::vector<unsigned char> rows(stride * length, 0);
    for (uint32_t y = 0; y < length; y++)
        for (uint32_t x = 0; x < width; x++) {
            const unsigned char* px = &rgb[3 * (size_t(y) * width + x)];
            if ((px[0] * 299 + px[1] * 587 + px[2] * 114) / 1000 < 128)
                rows[y * stride + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
        }
    return rows;
}

// TIFF stores a* and b* of CIE Lab signed; PDF takes samples unsigned over
// the colour space's range.
void unsign_lab(const Page& p, std::vector<unsigned char>& data) {
    if (!p.lab) return;
    for (size_t i = 0; i + 2 < data.size(); i += 3) {
        data[i + 1] ^= 0x80;
        data[i + 2] ^= 0x80;
    }
}

// Tile k as the PDF takes it: Group 4 bytes, or its decoded samples.
bool t2p_read_tile(T2P& t, TIFF* tif, const Page& p, uint32_t k, std::vector<unsigned char>& data) {
    if (p.mode == Mode::G4Pass) {
        uint64_t n = TIFFGetStrileByteCount(tif, k);
        if (n > kMaxImageSamples) n = 0;
        data.resize(n);
        if (n == 0 || TIFFReadRawTile(tif, k, data.data(), tmsize_t(n)) != tmsize_t(n)) {
            TIFFError(kModule, "Error on decoding tile %u of %s", unsigned(k), TIFFFileName(tif));
            t.error = true;
            return false;
        }
        if (p.fillorder == FILLORDER_LSB2MSB) TIFFReverseBits(data.data(), tmsize_t(n));
        return true;
    }
    std::vector<unsigned char> samples(TIFFTileSize(tif));
    if (TIFFReadEncodedTile(tif, k, samples.data(), tmsize_t(samples.size())) < 0) {
        TIFFError(kModule, "Error on decoding tile %u of %s", unsigned(k), TIFFFileName(tif));
        t.error = true;
        return false;
    }
    if (p.mode == Mode::Raw) {
        data.swap(samples);
        unsign_lab(p, data);
        return true;
    }
    if (encode_g4(samples, p.tile_width, p.tile_length, p.photometric, data)) return true;
    TIFFError(kModule, "Error writing encoded tile to output PDF %s", t.outname);
    t.error = true;
    return false;
}

bool t2p_read_image(T2P& t, TIFF* tif, Page& p, std::vector<unsigned char>& data) {
    switch (p.mode) {
    case Mode::G4Pass: {
        uint64_t n = TIFFGetStrileByteCount(tif, 0);
        if (n > kMaxImageSamples) n = 0; // a count no page of this size can have
        data.resize(n);
        if (n == 0 || TIFFReadRawStrip(tif, 0, data.data(), tmsize_t(n)) != tmsize_t(n)) {
            TIFFError(kModule, "Error on decoding strip %u of %s", 0u, TIFFFileName(tif));
            t.error = true;
            return false;
        }
        if (p.fillorder == FILLORDER_LSB2MSB) TIFFReverseBits(data.data(), tmsize_t(n));
        return true;
    }
    case Mode::G4Recode: {
        std::vector<unsigned char> rows;
        if (!read_strips(t, tif, p, rows)) return false;
        if (encode_g4(rows, p.width, p.length, p.photometric, data)) return true;
        break;
    }
    case Mode::RgbaBilevel: {
        std::vector<unsigned char> rgb;
        if (!read_rgba(t, tif, p, rgb)) return false;
        p.photometric = PHOTOMETRIC_MINISWHITE;
        if (encode_g4(rgb_to_bilevel(rgb, p.width, p.length), p.width, p.length, p.photometric,
                      data))
            return true;
        break;
    }
    case Mode::Raw:
        if (!read_strips(t, tif, p, data)) return false;
        unsign_lab(p, data);
        return true;
    case Mode::Rgba:
        return read_rgba(t, tif, p, data);
    }
    TIFFError(kModule, "Error writing encoded strip to output PDF %s", t.outname);
    t.error = true;
    return false;
}

// ------------------------------------------------------------ objects

bool swapped(const Page& p) {
    return p.orientation >= 5;
}

void page_size(const Page& p, float& w, float& h) {
    float iw = static_cast<float>(p.width) * 72.0f / p.xres;
    float ih = static_cast<float>(p.length) * 72.0f / p.yres;
    w = swapped(p) ? ih : iw;
    h = swapped(p) ? iw : ih;
}

// The image matrix that puts the first row and column where the
// orientation tag wants them.
void image_matrix(const Page& p, float w, float h, float m[6]) {
    static const int forms[9][6] = {
        {1, 0, 0, 1, 0, 0},   {1, 0, 0, 1, 0, 0},  {-1, 0, 0, 1, 1, 0},
        {-1, 0, 0, -1, 1, 1}, {1, 0, 0, -1, 0, 1}, {0, -1, -1, 0, 1, 1},
        {0, -1, 1, 0, 0, 1},  {0, 1, 1, 0, 0, 0},  {0, 1, -1, 0, 1, 0},
    };
    const int* f = forms[p.orientation];
    // a and c scale with the page width, b and d with its height.
    m[0] = f[0] * w;
    m[1] = f[1] * h;
    m[2] = f[2] * w;
    m[3] = f[3] * h;
    m[4] = f[4] * w;
    m[5] = f[5] * h;
}

void t2p_write_pdf_header(T2P& t) {
    t2p_printf(t, "%%PDF-%u.%u ", t.pdf_major, t.pdf_minor);
    static const unsigned char binary[8] = {'\r', '%', 226, 227, 207, 211, '\r', '\n'};
    t2p_write(t, binary, sizeof binary);
}

void t2p_write_pdf_catalog(T2P& t) {
    t2p_obj_start(t, 1);
    t2p_printf(t, "<< \r/Type /Catalog \r/Pages %lu 0 R \r", 3ul);
    t2p_puts(t, ">>\r");
    t2p_obj_end(t);
}

void t2p_write_pdf_info(T2P& t) {
    t2p_obj_start(t, 2);
    t2p_puts(t, "<< \r/CreationDate ");
    t2p_write_pdf_string(t, t.date);
    t2p_puts(t, "\r/ModDate ");
    t2p_write_pdf_string(t, t.date);
    t2p_puts(t, "\r/Producer ");
    char producer[64];
    snprintf(producer, sizeof producer, "libtiff / tiff2pdf - %d / %s", 20060323, "d");
    t2p_write_pdf_string(t, producer);
    t2p_puts(t, "\r");
    const struct {
        const char* key;
        bool has;
        const std::string& text;
    } entries[] = {{"/Creator ", t.has_creator, t.creator},
                   {"/Author ", t.has_author, t.author},
                   {"/Title ", t.has_title, t.title},
                   {"/Subject ", t.has_subject, t.subject}};
    for (const auto& e : entries) {
        if (!e.has) continue;
        t2p_puts(t, e.key);
        t2p_write_pdf_string(t, e.text);
        t2p_puts(t, "\r");
    }
    t2p_puts(t, ">> \r");
    t2p_obj_end(t);
}

void t2p_write_pdf_pages(T2P& t) {
    t2p_obj_start(t, 3);
    t2p_puts(t, "<< \r/Type /Pages \r/Kids [ ");
    for (size_t i = 0; i < t.pages.size(); i++) {
        t2p_printf(t, "%lu 0 R ", static_cast<unsigned long>(t.pages[i].obj_page));
        if ((i + 1) % 8 == 0) t2p_puts(t, "\r");
    }
    t2p_printf(t, "] \r/Count %lu \r>> \r", static_cast<unsigned long>(t.pages.size()));
    t2p_obj_end(t);
}

// "1" for page 1, "1_3" for its third tile.
std::string image_name(const Page& p, size_t index, uint32_t tile) {
    std::string name = std::to_string(index + 1);
    if (p.tiled) name += "_" + std::to_string(tile + 1);
    return name;
}

const char* procset(const Page& p) {
    if (!p.palette.empty()) return "/ImageI ";
    return p.pdf_components > 1 ? "/ImageC " : "/ImageB ";
}

void t2p_write_pdf_page(T2P& t, const Page& p, size_t index) {
    float w, h;
    page_size(p, w, h);
    t2p_obj_start(t, p.obj_page);
    t2p_printf(t, "<<\r/Type /Page \r/Parent %lu 0 R \r", 3ul);
    t2p_printf(t, "/MediaBox [%.4f %.4f %.4f %.4f] \r", 0.0, 0.0, double(w), double(h));
    t2p_printf(t, "/Contents %lu 0 R \r", static_cast<unsigned long>(p.obj_page + 1));
    t2p_puts(t, "/Resources << \r/XObject <<\r");
    for (uint32_t k = 0; k < p.tiles; k++) {
        t2p_printf(t, "/Im%s %lu 0 R ", image_name(p, index, k).c_str(),
                   static_cast<unsigned long>(p.obj_image + 2 * k));
    }
    t2p_puts(t, ">>\r");
    if (!p.transfer.empty())
        t2p_printf(t, "/ExtGState <<\r/GS1 %lu 0 R \r>>\r",
                   static_cast<unsigned long>(p.obj_transfer));
    t2p_printf(t, "/ProcSet [ %s]\r>>\r>>\r", procset(p));
    t2p_obj_end(t);

    std::string content;
    char line[256];
    // The transfer functions are set before the image is drawn.
    const char* gs = p.transfer.empty() ? "" : "/GS1 gs";
    if (!p.tiled) {
        float m[6];
        image_matrix(p, w, h, m);
        snprintf(line, sizeof line, "q %s %.4f %.4f %.4f %.4f %.4f %.4f cm /Im%s Do Q\r", gs,
                 double(m[0]), double(m[1]), double(m[2]), double(m[3]), double(m[4]), double(m[5]),
                 image_name(p, index, 0).c_str());
        content = line;
    } else {
        // Tiles row by row from the top; edge tiles reach past the media
        // box, which clips them.
        const float tw = float(p.tile_width) * 72.0f / p.xres;
        const float tl = float(p.tile_length) * 72.0f / p.yres;
        const uint32_t across = (p.width + p.tile_width - 1) / p.tile_width;
        for (uint32_t k = 0; k < p.tiles; k++) {
            const uint32_t col = k % across, row = k / across;
            snprintf(line, sizeof line, "q %s %.4f %.4f %.4f %.4f %.4f %.4f cm /Im%s Do Q\r", gs,
                     double(tw), 0.0, 0.0, double(tl), double(col * tw), double(h - (row + 1) * tl),
                     image_name(p, index, k).c_str());
            content += line;
        }
    }
    t2p_write_stream(t, p.obj_page + 1, "", reinterpret_cast<const unsigned char*>(content.data()),
                     content.size());
}

// X, Y, Z of a chromaticity (x, y) scaled to Y = 1.
void xyz_of(float x, float y, double v[3]) {
    v[0] = x / y;
    v[1] = 1.0;
    v[2] = (1.0 - x - y) / y;
}

std::string white_point(const Page& p) {
    double w[3];
    xyz_of(p.white[0], p.white[1], w);
    char buf[96];
    snprintf(buf, sizeof buf, "/WhitePoint [%.4f %.4f %.4f] \r", w[0], w[1], w[2]);
    return buf;
}

// The matrix from the primaries to XYZ under the white point: the
// primaries' XYZ columns, each scaled so that full red, green and blue
// together give the white.
std::string calrgb_matrix(const Page& p) {
    double m[3][3]; // m[c] = XYZ of primary c
    for (int c = 0; c < 3; c++)
        xyz_of(p.primaries[2 * c], p.primaries[2 * c + 1], m[c]);
    double w[3];
    xyz_of(p.white[0], p.white[1], w);
    // Solve sum_c s_c * m[c] = w by Cramer's rule.
    auto det = [](const double a[3], const double b[3], const double c[3]) {
        return a[0] * (b[1] * c[2] - b[2] * c[1]) - b[0] * (a[1] * c[2] - a[2] * c[1]) +
               c[0] * (a[1] * b[2] - a[2] * b[1]);
    };
    const double d = det(m[0], m[1], m[2]);
    double s[3] = {1, 1, 1};
    if (d != 0) {
        s[0] = det(w, m[1], m[2]) / d;
        s[1] = det(m[0], w, m[2]) / d;
        s[2] = det(m[0], m[1], w) / d;
    }
    std::string out = "/Matrix [";
    char buf[32];
    for (int c = 0; c < 3; c++)
        for (int k = 0; k < 3; k++) {
            snprintf(buf, sizeof buf, "%.4f%s", s[c] * m[c][k], c == 2 && k == 2 ? "" : " ");
            out += buf;
        }
    return out + "] \r";
}

std::string colour_space(const Page& p) {
    char buf[64];
    if (!p.icc.empty()) {
        snprintf(buf, sizeof buf, "[/ICCBased %lu 0 R] \r", static_cast<unsigned long>(p.obj_icc));
        return buf;
    }
    if (p.lab) return "[/Lab << \r" + white_point(p) + "/Range [-128 127 -128 127] \r>>] \r";
    if (p.calibrated && p.pdf_components == 1) return "[/CalGray << \r" + white_point(p) + ">>] \r";
    if (p.calibrated) return "[/CalRGB << \r" + white_point(p) + calrgb_matrix(p) + ">>] \r";
    return p.colorspace;
}

std::string image_dict(const Page& p, size_t index, uint32_t tile) {
    char buf[512];
    std::string d = "/Type /XObject \r/Subtype /Image \r";
    const uint32_t width = p.tiled ? p.tile_width : p.width;
    const uint32_t length = p.tiled ? p.tile_length : p.length;
    snprintf(buf, sizeof buf, "/Name /Im%s\r/Width %lu\r/Height %lu\r/BitsPerComponent %u\r",
             image_name(p, index, tile).c_str(), static_cast<unsigned long>(width),
             static_cast<unsigned long>(length), unsigned(p.pdf_bits));
    d += buf;
    d += "/ColorSpace ";
    if (!p.palette.empty()) {
        snprintf(buf, sizeof buf, "[ /Indexed /DeviceRGB %u %lu 0 R ] \r",
                 unsigned(p.palette.size() / 3 - 1), static_cast<unsigned long>(p.obj_palette));
        d += buf;
    } else {
        d += colour_space(p);
    }
    const bool g4 =
        p.mode == Mode::G4Pass || p.mode == Mode::G4Recode || p.mode == Mode::RgbaBilevel;
    if (g4) {
        snprintf(buf, sizeof buf,
                 "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns %lu /Rows %lu",
                 static_cast<unsigned long>(width), static_cast<unsigned long>(length));
        d += buf;
        if (p.photometric == PHOTOMETRIC_MINISBLACK) d += " /BlackIs1 true ";
        d += ">>\r";
    } else if (p.decode_inverted) {
        d += "/Decode [ 1 0 ] \r";
    }
    return d;
}

// The ExtGState of the transfer functions and a sampled function per table.
void t2p_write_pdf_transfer(T2P& t, const Page& p) {
    const uint32_t first = p.obj_transfer + 1;
    t2p_obj_start(t, p.obj_transfer);
    t2p_puts(t, "<< \r/Type /ExtGState \r");
    if (p.transfer.size() == 1) {
        t2p_printf(t, "/TR %lu 0 R \r", static_cast<unsigned long>(first));
    } else {
        t2p_puts(t, "/TR [ ");
        for (size_t i = 0; i < p.transfer.size(); i++)
            t2p_printf(t, "%lu 0 R ", static_cast<unsigned long>(first + 2 * i));
        t2p_puts(t, "/Identity ] \r");
    }
    t2p_puts(t, ">> \r");
    t2p_obj_end(t);
    for (size_t i = 0; i < p.transfer.size(); i++) {
        const std::vector<uint16_t>& table = p.transfer[i];
        std::vector<unsigned char> bytes;
        for (uint16_t v : table) {
            bytes.push_back(static_cast<unsigned char>(v >> 8));
            bytes.push_back(static_cast<unsigned char>(v));
        }
        char dict[160];
        snprintf(dict, sizeof dict,
                 "/FunctionType 0 \r/Domain [0.0 1.0] \r/Range [0.0 1.0] \r/Size [%lu] \r"
                 "/BitsPerSample 16 \r",
                 static_cast<unsigned long>(table.size()));
        t2p_write_stream(t, static_cast<uint32_t>(first + 2 * i), dict, bytes.data(), bytes.size());
    }
}

void t2p_write_pdf_image(T2P& t, TIFF* tif, Page& p, size_t index) {
    if (!p.transfer.empty()) t2p_write_pdf_transfer(t, p);
    if (!p.palette.empty())
        t2p_write_stream(t, p.obj_palette, "", p.palette.data(), p.palette.size());
    if (!p.icc.empty()) {
        char dict[64];
        snprintf(dict, sizeof dict, "/N %d \r/Alternate %s", p.pdf_components,
                 p.pdf_components == 1   ? "/DeviceGray \r"
                 : p.pdf_components == 3 ? "/DeviceRGB \r"
                                         : "/DeviceCMYK \r");
        t2p_write_stream(t, p.obj_icc, dict, p.icc.data(), p.icc.size());
    }
    std::vector<unsigned char> data;
    for (uint32_t k = 0; k < p.tiles && !t.error; k++) {
        if (!(p.tiled ? t2p_read_tile(t, tif, p, k, data) : t2p_read_image(t, tif, p, data)))
            return;
        t2p_write_stream(t, p.obj_image + 2 * k, image_dict(p, index, k), data.data(), data.size());
    }
}

void t2p_write_pdf_trailer(T2P& t) {
    const long xref = t.written;
    t2p_printf(t, "xref\r0 %lu \r0000000000 65535 f\r\n",
               static_cast<unsigned long>(t.objects + 1));
    for (uint32_t i = 0; i < t.objects; i++)
        t2p_printf(t, "%.10lu 00000 n\r\n", static_cast<unsigned long>(t.offsets[i]));
    char id[33];
    for (int i = 0; i < 16; i++)
        snprintf(id + 2 * i, 3, "%.2X", rand() & 0xFF);
    t2p_printf(t, "trailer\r<<\r/Size %lu\r/Root %lu 0 R \r/Info %lu 0 R \r/ID[<%s><%s>]\r>>\r",
               static_cast<unsigned long>(t.objects + 1), 1ul, 2ul, id, id);
    t2p_printf(t, "startxref\r%lu\r%%%%EOF\r", static_cast<unsigned long>(xref));
}

void t2p_write_pdf_start(T2P& t) {
    t2p_number_objects(t);
    t.offsets.assign(t.objects, 0);
    t2p_write_pdf_header(t);
    t2p_write_pdf_catalog(t);
    t2p_write_pdf_info(t);
    t2p_write_pdf_pages(t);
}

void t2p_write_pdf(T2P& t, TIFF* tif) {
    t2p_read_tiff_init(t, tif);
    if (t.error) return;
    for (Page& p : t.pages)
        if (!t2p_read_tiff_data(t, tif, p)) return;
    t2p_read_tiff_info(t, tif);
    t2p_write_pdf_start(t);
    for (size_t i = 0; i < t.pages.size() && !t.error; i++) {
        Page& p = t.pages[i];
        if (!TIFFSetDirectory(tif, p.dir)) {
            TIFFError(kModule, "Can't set directory %u of input file %s", unsigned(p.dir),
                      TIFFFileName(tif));
            t.error = true;
            return;
        }
        t2p_write_pdf_page(t, p, i);
        t2p_write_pdf_image(t, tif, p, i);
    }
    if (!t.error) t2p_write_pdf_trailer(t);
}

// Group 4 pages as a single-strip upright min-is-white TIFF page would
// describe them.
void t2p_write_pdf_g4(T2P& t, const std::vector<PdfG4Page>& pages, const char* software,
                      const std::function<bool(size_t, std::vector<unsigned char>&)>& fetch) {
    for (size_t i = 0; i < pages.size(); i++) {
        Page p;
        p.dir = static_cast<tdir_t>(i);
        p.key = static_cast<uint32_t>(i);
        p.mode = Mode::G4Pass;
        p.width = static_cast<uint32_t>(pages[i].width);
        p.length = static_cast<uint32_t>(pages[i].height);
        p.xres = pages[i].xres;
        p.yres = pages[i].yres;
        t.pages.push_back(p);
    }
    if (t.pages.empty()) {
        TIFFError(kModule, "No support for %s with no pages", t.outname);
        t.error = true;
        return;
    }
    if (software && software[0]) {
        t.creator = software;
        t.has_creator = true;
    }
    t.date = pdf_date_now();
    t2p_write_pdf_start(t);
    std::vector<unsigned char> data;
    for (size_t i = 0; i < t.pages.size() && !t.error; i++) {
        const Page& p = t.pages[i];
        t2p_write_pdf_page(t, p, i);
        if (!fetch(i, data)) {
            TIFFError(kModule, "Error on decoding strip %u of page %u", 0u, unsigned(i + 1));
            t.error = true;
            return;
        }
        t2p_write_stream(t, p.obj_image, image_dict(p, i, 0), data.data(), data.size());
    }
    if (!t.error) t2p_write_pdf_trailer(t);
}

// Runs one conversion into outfile; 0 or 1.
int convert_to(const char* outfile, const char* source, const std::function<void(T2P&)>& body) {
    T2P* t = new (std::nothrow) T2P;
    if (!t) {
        TIFFError(kModule, "Can't initialize context");
        return 1;
    }
    t->out = fopen(outfile, "wb");
    if (!t->out) {
        TIFFError(kModule, "Can't open output file %s for writing", outfile);
        delete t;
        return 1;
    }
    t->outname = outfile;
    try {
        body(*t);
    } catch (const std::bad_alloc&) {
        TIFFError(kModule, "Can't allocate memory for converting %s", source);
        t->error = true;
    }
    if (fflush(t->out) != 0) t->error = true;
    if (fclose(t->out) != 0) t->error = true;
    bool failed = t->error;
    delete t;
    if (failed) {
        TIFFError(kModule, "An error occurred in converting TIFF %s to PDF %s", source, outfile);
        return 1;
    }
    return 0;
}

} // namespace

int writeG4PagesToPDF(const std::vector<PdfG4Page>& pages, const char* software,
                      const std::function<bool(size_t, std::vector<unsigned char>&)>& fetch,
                      const char* outfile) {
    if (!outfile || !outfile[0] || !fetch) {
        TIFFError(kModule, "infile/outfile missing");
        return 1;
    }
    return convert_to(outfile, "pages",
                      [&](T2P& t) { t2p_write_pdf_g4(t, pages, software, fetch); });
}

int writeTiffToPDF(TIFF* tif, const char* outfile) {
    if (!tif || !outfile || !outfile[0]) {
        TIFFError(kModule, "infile/outfile missing");
        return 1;
    }
    return convert_to(outfile, TIFFFileName(tif), [&](T2P& t) { t2p_write_pdf(t, tif); });
}

int writeTiffToPDFFile(const char* infile, const char* outfile) {
    if (!infile || !outfile || !infile[0] || !outfile[0]) {
        TIFFError(kModule, "infile/outfile missing");
        return 1;
    }
    TIFF* tif = TIFFOpen(infile, "r");
    if (!tif) {
        TIFFError(kModule, "Can't open input file %s for reading", infile);
        return 1;
    }
    int rc = writeTiffToPDF(tif, outfile);
    TIFFClose(tif);
    return rc;
}
