// Page bitmap as Encapsulated PostScript: the page as an image mask at 200
// dots per inch, with a 4:1 preview either in comment lines or, in the
// DOS-binary form, as a TIFF after the PostScript.
#include "bitmap/bm_export.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "bitmap/bitmap.h"
#include "bitmap/bm_tiff.h"

namespace {

// Run coder state: pending counts of 0x00 and of 0xFF bytes.  Process-wide,
// as the writer handles one file at a time.
int black_run = 0;
int white_run = 0;
constexpr int kMaxRun = 254;
constexpr long kPsStart = 30;

void ClearByte() {
    black_run = white_run = 0;
}

void FlushByte(FILE* f) {
    if (black_run) fprintf(f, "00%02X", black_run);
    if (white_run) fprintf(f, "FF%02X", white_run);
    black_run = white_run = 0;
}

void AddByte(FILE* f, unsigned char b) {
    if (b == 0x00) {
        if (white_run || black_run == kMaxRun) FlushByte(f);
        black_run++;
    } else if (b == 0xFF) {
        if (black_run || white_run == kMaxRun) FlushByte(f);
        white_run++;
    } else {
        FlushByte(f);
        fprintf(f, "%02X", b);
    }
}

int stride_of(const Bitmap* bm) {
    return (bm->width + 7) / 8;
}

// Four bytes, least significant first, at offset pos.
void intellong(FILE* f, long pos, unsigned long value) {
    fseek(f, pos, SEEK_SET);
    for (int i = 0; i < 4; i++)
        fputc(static_cast<int>(value >> (8 * i) & 0xFF), f);
}

// The preview as a TIFF file's bytes, written through the file name; null
// when there is none.
unsigned char* tiff_preview(const Bitmap* preview, const char* name, long* length) {
    *length = 0;
    if (bm_WriteBitmapToTiffFile(preview, name, BM_TIFF_RLE) != 0) return nullptr;
    FILE* f = fopen(name, "rb");
    if (!f) return nullptr;
    unsigned char* data = nullptr;
    if (fseek(f, 0, SEEK_END) == 0) {
        long n = ftell(f);
        data = n > 0 ? static_cast<unsigned char*>(malloc(n)) : nullptr;
        if (data && (fseek(f, 0, SEEK_SET) != 0 || fread(data, 1, n, f) != size_t(n))) {
            free(data);
            data = nullptr;
        }
        if (data) *length = n;
    }
    fclose(f);
    return data;
}

void write_header(FILE* f) {
    // The offsets and lengths are filled in once the PostScript is written.
    unsigned char header[kPsStart] = {0xC5, 0xD0, 0xD3, 0xC6};
    header[28] = header[29] = 0xFF;
    fwrite(header, 1, sizeof header, f);
}

void write_comments(FILE* f, const Bitmap* bm, const char* name) {
    const unsigned w8 = stride_of(bm) * 8, h = bm->height;
    time_t now = time(nullptr);
    char when[64];
    ctime_r(&now, when);
    fprintf(f, "%%!PS-Adobe-2.0 EPSF-2.0\n");
    fprintf(f, "%%%%BoundingBox: 0 0 %u %u\n", w8 * 72 / 200, h * 72 / 200);
    fprintf(f, "%%%%Title: %s\n", name);
    fprintf(f, "%%%%Creator: Quorix\n");
    fprintf(f, "%%%%CreationDate: %s", when);
    fprintf(f, "%%%%EndComments\n");
}

// 0, or -1 when a write failed.
int write_preview_comments(FILE* f, const Bitmap* pv) {
    const int stride = stride_of(pv);
    const unsigned char invert = getenv("QUORIX_EPSINVERT") ? 0xFF : 0x00;
    fprintf(f, "%%%%BeginPreview: %u %u 1 %u \n", stride * 8, pv->height, pv->height);
    int rc = 0;
    for (int y = 0; y < pv->height && rc == 0; y++) {
        const unsigned char* row = bm_row(pv, y);
        fputs("% ", f);
        for (int i = 0; i < stride; i++)
            if (fprintf(f, "%02X", bm_InvByte[row[i]] ^ invert) < 0) {
                rc = -1;
                break;
            }
        fputc('\n', f);
    }
    fprintf(f, "%%%%EndPreview\n");
    return rc;
}

void write_procedures(FILE* f, const Bitmap* bm, bool runlength) {
    const unsigned w8 = stride_of(bm) * 8, h = bm->height;
    fprintf(f, "10 dict begin\n");
    fprintf(f, "%f %f scale\n", w8 * 72.0 / 200, h * 72.0 / 200);
    const char* source = "currentfile XStr readhexstring pop";
    if (runlength) {
        fprintf(f, "/B    1 string def\n");
        fprintf(f, "/BL 255 string def 0 1 254 {BL exch   0 put } for\n");
        fprintf(f, "/WH 255 string def 0 1 254 {WH exch 255 put } for\n");
        fprintf(f, "/WB { BL 0 currentfile B readhexstring pop 0 get getinterval } bind def\n");
        fprintf(f, "/WW { WH 0 currentfile B readhexstring pop 0 get getinterval } bind def\n");
        fprintf(f, "/UN { currentfile B readhexstring pop <ff> eq { WW } { B <00> eq { WB } { B} "
                   "ifelse } ifelse } bind def\n");
        source = "UN";
    } else {
        fprintf(f, "/XStr %u string def\n", w8 / 8);
    }
    fprintf(f,
            "/Bitmap { %u %u false %u %u %u %d %u %u 6 array astore { %s } imagemask showpage } "
            "def \n",
            w8, h, w8, 0u, 0u, -static_cast<int>(h), 0u, h, source);
    fprintf(f, "Bitmap \n");
}

// The page's rows, inverted so that the mask paints the black pixels.
int write_image(FILE* f, const Bitmap* bm, bool runlength) {
    const int stride = stride_of(bm);
    if (runlength) {
        ClearByte();
        for (int y = 0; y < bm->height; y++) {
            const unsigned char* row = bm_row(bm, y);
            for (int i = 0; i < stride; i++)
                AddByte(f, 0xFF & ~bm_InvByte[row[i]]);
        }
        FlushByte(f);
        fputc('\n', f);
        return ferror(f) ? -1 : 0;
    }
    for (int y = 0; y < bm->height; y++) {
        const unsigned char* row = bm_row(bm, y);
        for (int i = 0; i < stride; i++)
            if (fprintf(f, "%02X", 0xFF & ~bm_InvByte[row[i]]) < 0) return -1;
        if (fputc('\n', f) == EOF) return -1;
    }
    return 0;
}

void note_error(int rc) {
    if (rc && !bm_errno) bm_errno = errno ? errno : EIO;
}

} // namespace

int bm_WriteBitmapToEpsFile(const Bitmap* bm, const char* name, int flags) {
    bm_errno = 0;
    if (!bm || !name) {
        bm_errno = EINVAL;
        return -1;
    }
    const bool dosbinary = flags & BM_EPS_DOSBINARY;
    const bool runlength = flags & BM_EPS_RUNLENGTH;
    FILE* f = fopen(name, "wb");
    if (!f) {
        bm_errno = errno;
        return -1;
    }
    Bitmap* preview = bm_ReduceBitmap4(bm);
    if (!preview) {
        if (!bm_errno) bm_errno = ENOMEM;
        fclose(f);
        return -1;
    }
    unsigned char* tiff = nullptr;
    long tiff_length = 0;
    if (dosbinary) {
        fclose(f);
        tiff = tiff_preview(preview, name, &tiff_length);
        bm_errno = 0; // a missing preview leaves its header fields 0
        f = fopen(name, "wb");
        if (!f) {
            int err = errno ? errno : EIO;
            free(tiff);
            bm_DeleteBitmap(preview);
            bm_errno = err;
            return -1;
        }
        write_header(f);
    }
    write_comments(f, bm, name);
    if (!dosbinary) note_error(write_preview_comments(f, preview));
    fprintf(f, "%%%%EndProlog\n");
    write_procedures(f, bm, runlength);
    note_error(write_image(f, bm, runlength));
    fprintf(f, "end\n");
    fprintf(f, "%%%%Trailer\n");
    fflush(f);
    if (dosbinary) {
        long end = ftell(f);
        if (tiff) {
            fwrite(tiff, 1, tiff_length, f);
            intellong(f, 20, static_cast<unsigned long>(end));
            intellong(f, 24, static_cast<unsigned long>(tiff_length));
        }
        intellong(f, 4, kPsStart);
        intellong(f, 8, static_cast<unsigned long>(end - kPsStart));
    }
    note_error(ferror(f) ? -1 : 0);
    free(tiff);
    int saved = bm_errno;
    bm_DeleteBitmap(preview);
    if (fclose(f) != 0 && !saved) saved = errno ? errno : EIO;
    bm_errno = saved;
    return bm_errno ? -1 : 0;
}
