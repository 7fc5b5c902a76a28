// pageconv: converts pages between the system's compressed page form (.Z)
// and the export types, for administrators and for checking pages with
// outside tools.
//
//   pageconv [-t type] [-c compression] [-p page] [-r] [-b] input... output
//
// Inputs are compressed pages or TIFF files (every page, or page -p).  The
// output type comes from -t or the output's suffix: z (.Z), tiff (.tif,
// .tiff), pdf, eps, xbm, gif.  TIFF and PDF take any number of pages, the
// others exactly one.
#include "base/lib_comp.h"
#include "bitmap/bitmap.h"
#include "bitmap/bm_export.h"
#include "bitmap/bm_pdf.h"
#include "bitmap/bm_tiff.h"

#include "base/compat.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <algorithm>
#include <vector>

#include <sys/mman.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

namespace {

const char* prog = "pageconv";

struct BitmapFree {
    void operator()(Bitmap* bm) const { bm_DeleteBitmap(bm); }
};
using BitmapPtr = std::unique_ptr<Bitmap, BitmapFree>;

enum class Type { none, z, tiff, pdf, eps, xbm, gif };

struct Options {
    Type type = Type::none;
    int tiff_flags = BM_TIFF_G4;
    int page = 0; // 0: every page of a TIFF input
    int eps_flags = 0;
    std::vector<std::string> inputs;
    std::string output;
};

void usage() {
    fprintf(stderr,
            "usage: %s [-t type] [-c compression] [-p page] [-r] [-b] input... output\n"
            "  inputs: compressed pages (.Z) or TIFF files\n"
            "  -t  z, tiff, pdf, eps, xbm or gif (default: from the output's suffix)\n"
            "  -c  TIFF and PDF compression: none, rle, packbits, g3, g4 (default), lzw, jpeg\n"
            "  -p  only this page of TIFF inputs (from 1)\n"
            "  -r  EPS image data run-length coded\n"
            "  -b  EPS with binary header and TIFF preview\n",
            prog);
}

Type type_of_name(const std::string& name) {
    static const struct {
        const char* word;
        Type type;
    } types[] = {{"z", Type::z},     {"tiff", Type::tiff}, {"tif", Type::tiff}, {"pdf", Type::pdf},
                 {"eps", Type::eps}, {"xbm", Type::xbm},   {"gif", Type::gif}};
    for (const auto& t : types)
        if (strcasecmp(name.c_str(), t.word) == 0) return t.type;
    return Type::none;
}

Type type_of_suffix(const std::string& path) {
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return Type::none;
    return type_of_name(path.substr(dot + 1));
}

bool compression_flags(const char* word, int* flags) {
    static const struct {
        const char* word;
        int flags;
    } kinds[] = {{"none", 0},           {"rle", BM_TIFF_RLE}, {"packbits", BM_TIFF_PACKBITS},
                 {"g3", BM_TIFF_G3},    {"g4", BM_TIFF_G4},   {"lzw", BM_TIFF_LZW},
                 {"jpeg", BM_TIFF_JPEG}};
    for (const auto& k : kinds)
        if (strcasecmp(word, k.word) == 0) {
            *flags = k.flags;
            return true;
        }
    return false;
}

// 0 to go on, else the exit status.
int parse_options(int argc, char** argv, Options& o) {
    int c;
    while ((c = qx::getopt(argc, argv, "t:c:p:rbh")) != -1) {
        switch (c) {
        case 't':
            o.type = type_of_name(qx::optarg);
            if (o.type == Type::none) {
                fprintf(stderr, "%s: unknown output type \"%s\"\n", prog, qx::optarg);
                return 2;
            }
            break;
        case 'c':
            if (!compression_flags(qx::optarg, &o.tiff_flags)) {
                fprintf(stderr, "%s: unknown compression \"%s\"\n", prog, qx::optarg);
                return 2;
            }
            break;
        case 'p': {
            char* end = nullptr;
            long p = strtol(qx::optarg, &end, 10);
            if (!*qx::optarg || *end || p < 1 || p > 65535) {
                fprintf(stderr, "%s: bad page number \"%s\"\n", prog, qx::optarg);
                return 2;
            }
            o.page = static_cast<int>(p);
            break;
        }
        case 'r':
            o.eps_flags |= BM_EPS_RUNLENGTH;
            break;
        case 'b':
            o.eps_flags |= BM_EPS_DOSBINARY;
            break;
        default:
            usage();
            return 2;
        }
    }
    if (argc - qx::optind < 2) {
        usage();
        return 2;
    }
    for (int i = qx::optind; i < argc - 1; i++)
        o.inputs.emplace_back(argv[i]);
    o.output = argv[argc - 1];
    if (o.type == Type::none) o.type = type_of_suffix(o.output);
    if (o.type == Type::none) {
        fprintf(stderr, "%s: %s: give the output type with -t\n", prog, o.output.c_str());
        return 2;
    }
    return 0;
}

// ---- input ---------------------------------------------------------------------

enum class Kind { z, tiff, bad };

// The kind of an input file from its first bytes; bad with the reason told.
Kind input_kind(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        fprintf(stderr, "%s: %s: %s\n", prog, path.c_str(), strerror(errno));
        return Kind::bad;
    }
    unsigned char b[4] = {};
    size_t n = fread(b, 1, sizeof b, f);
    bool failed = ferror(f);
    int err = errno;
    fclose(f);
    if (failed) {
        fprintf(stderr, "%s: %s: %s\n", prog, path.c_str(), strerror(err));
        return Kind::bad;
    }
    if (n >= 2 && b[0] == 0x1F && b[1] == 0x9D) return Kind::z;
    if (n >= 4 &&
        ((b[0] == 'I' && b[1] == 'I' && b[2] == 42) || (b[0] == 'M' && b[1] == 'M' && b[3] == 42)))
        return Kind::tiff;
    fprintf(stderr, "%s: %s: neither a compressed page nor a TIFF file\n", prog, path.c_str());
    return Kind::bad;
}

bool read_whole(const std::string& path, std::vector<unsigned char>& out) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    unsigned char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

BitmapPtr read_z(const std::string& path) {
    std::vector<unsigned char> bytes;
    if (!read_whole(path, bytes)) {
        fprintf(stderr, "%s: %s: %s\n", prog, path.c_str(), strerror(errno));
        return nullptr;
    }
    auto* data = static_cast<unsigned char*>(malloc(bytes.size() ? bytes.size() : 1));
    if (!data) {
        fprintf(stderr, "%s: %s: %s\n", prog, path.c_str(), strerror(ENOMEM));
        return nullptr;
    }
    memcpy(data, bytes.data(), bytes.size());
    CompBitmap* cbm = bm_CreateCompBitmapFromData(data, static_cast<long>(bytes.size()));
    if (!cbm) {
        free(data);
        fprintf(stderr, "%s: %s: %s\n", prog, path.c_str(), strerror(bm_errno));
        return nullptr;
    }
    BitmapPtr bm(bm_CreateBitmapFromCompBitmap(cbm));
    int err = bm_errno;
    bm_DeleteCompBitmap(cbm);
    if (!bm) {
        if (err == EFBIG)
            fprintf(stderr, "%s: %s: page too large (more than %d pixels or rows a side)\n", prog,
                    path.c_str(), lib_comp_max_side);
        else
            fprintf(stderr, "%s: %s: not a page in the compressed format\n", prog, path.c_str());
    }
    return bm;
}

const char* tiff_error(int err) {
    switch (err) {
    case BM_TIFF_ERR_BITS:
        return "bits per sample not supported";
    case BM_TIFF_ERR_READ:
        return "colour map missing or unreadable rows";
    case BM_TIFF_ERR_LAYOUT:
        return "image layout not supported";
    case BM_TIFF_ERR_NOMEM:
        return "no memory for the page";
    case BM_TIFF_ERR_NOPAGE:
        return "no such page";
    default:
        return err ? strerror(err) : "cannot be read";
    }
}

// The pages of the inputs, listed first and read one at a time: a document
// of any length needs the memory of one page.
struct PageRef {
    const std::string* path;
    Kind kind;
    int page; // TIFF page from 1; 0 for a compressed page
};

bool list_pages(const Options& o, std::vector<PageRef>& refs) {
    for (const std::string& in : o.inputs) {
        Kind kind = input_kind(in);
        if (kind == Kind::bad) return false;
        if (kind == Kind::z) {
            refs.push_back({&in, kind, 0});
            continue;
        }
        int count = o.page ? o.page : bm_TiffPageCount(in.c_str());
        if (count < 0) {
            fprintf(stderr, "%s: %s: page 1: %s\n", prog, in.c_str(), tiff_error(bm_errno));
            return false;
        }
        for (int p = o.page ? o.page : 1; p <= count; p++)
            refs.push_back({&in, kind, p});
    }
    return true;
}

// A page read: a bitmap, or with g4_ok perhaps the Group 4 strip of a TIFF
// page that can pass into the output as it stands.
bool read_page(const PageRef& ref, bool g4_ok, TiffPage& page, BitmapPtr& bm,
               bool rows_ok = false) {
    if (ref.kind == Kind::z) {
        bm = read_z(*ref.path);
        page = TiffPage{};
        return bm != nullptr;
    }
    if (bm_ReadTiffPageForCopy(ref.path->c_str(), ref.page, g4_ok, page, rows_ok) != 0) {
        fprintf(stderr, "%s: %s: page %d: %s\n", prog, ref.path->c_str(), ref.page,
                tiff_error(bm_errno));
        return false;
    }
    bm.reset(page.bm);
    page.bm = nullptr;
    return true;
}

// ---- output ---------------------------------------------------------------------

// A new file beside `out`, with the permissions a newly created file gets;
// empty with the reason told when it cannot be made.
std::string temp_beside(const std::string& out) {
    std::string tmp = out + ".XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) {
        fprintf(stderr, "%s: %s: %s\n", prog, tmp.c_str(), strerror(errno));
        return "";
    }
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    return tmp;
}

// The compressed page goes to a temporary file that is renamed into place,
// so that a page in the store is never seen half written.
bool write_z(const Bitmap* bm, const std::string& out) {
    CompBitmap* cbm = bm_CreateCompBitmapFromBitmap(bm);
    if (!cbm) {
        fprintf(stderr, "%s: cannot compress the page: %s\n", prog, strerror(bm_errno));
        return false;
    }
    std::string tmp = out + ".XXXXXX";
    int fd = mkstemp(tmp.data());
    bool ok = fd >= 0;
    if (ok) {
        ssize_t done = 0;
        while (ok && done < cbm->length) {
            ssize_t n = write(fd, cbm->data + done, cbm->length - done);
            ok = n > 0;
            done += n > 0 ? n : 0;
        }
        ok = fsync(fd) == 0 && ok;
        ok = close(fd) == 0 && ok;
        ok = ok && rename(tmp.c_str(), out.c_str()) == 0;
        if (!ok) unlink(tmp.c_str());
    }
    if (!ok) fprintf(stderr, "%s: %s: %s\n", prog, out.c_str(), strerror(errno));
    bm_DeleteCompBitmap(cbm);
    return ok;
}

// Whether the compression flags choose Group 4 (the highest flag wins).
bool group4_output(int flags) {
    return (flags & ~(BM_TIFF_RLE | BM_TIFF_G3 | BM_TIFF_PACKBITS)) == BM_TIFF_G4;
}

// Every page into the TIFF file `out`, page by page.  Group 4 pages pass
// as they are when the output is Group 4 too.
bool write_tiff_pages(const std::vector<PageRef>& refs, const std::string& out, int flags) {
    const int total = static_cast<int>(refs.size());
    const bool g4_ok = group4_output(flags);
    TiffPage page; // its buffers serve every page
    for (int i = 0; i < total; i++) {
        BitmapPtr bm;
        if (!read_page(refs[i], g4_ok, page, bm, true)) return false;
        page.bm = bm.get();
        int pagenr = total > 1 ? i + 1 : 0;
        if (bm_WriteTiffPageToFileM(page, out.c_str(), flags, &pagenr, total) != 0) {
            fprintf(stderr, "%s: %s: page %d: %s\n", prog, out.c_str(), i + 1,
                    bm_errno ? strerror(bm_errno) : "cannot be written");
            return false;
        }
    }
    return true;
}

// The TIFF file is made beside the output and renamed into place when every
// page is in: a bad input leaves no half file.
bool write_tiff(const std::vector<PageRef>& refs, const std::string& out, int flags) {
    std::string tmp = temp_beside(out);
    if (tmp.empty()) return false;
    bool ok = write_tiff_pages(refs, tmp, flags);
    if (ok && rename(tmp.c_str(), out.c_str()) != 0) {
        fprintf(stderr, "%s: %s: %s\n", prog, out.c_str(), strerror(errno));
        ok = false;
    }
    if (!ok) unlink(tmp.c_str());
    return ok;
}

// A TIFF file in memory: the PDF's pages are gathered in one and converted
// from there, without a file to write and read back.
struct MemTiff {
    unsigned char* data = nullptr;
    size_t len = 0, cap = 0, pos = 0;

    // The room is mapped with its pages made at once (a page fault per page
    // would cost more than the copying); expected: what the pages will need.
    explicit MemTiff(size_t expected) { reserve(expected); }
    MemTiff(const MemTiff&) = delete;
    MemTiff& operator=(const MemTiff&) = delete;
    ~MemTiff() {
        if (data) munmap(data, cap);
    }
    bool reserve(size_t want) {
        want = (want + 65535) / 65536 * 65536;
        void* p =
            data ? mremap(data, cap, want, MREMAP_MAYMOVE)
                 : mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return false;
        madvise(p, want, MADV_HUGEPAGE);
        data = static_cast<unsigned char*>(p);
        cap = want;
        return true;
    }

    static tmsize_t read(thandle_t h, void* buf, tmsize_t n) {
        auto* m = static_cast<MemTiff*>(h);
        size_t k = m->pos < m->len ? std::min(m->len - m->pos, size_t(n)) : 0;
        memcpy(buf, m->data + m->pos, k);
        m->pos += k;
        return static_cast<tmsize_t>(k);
    }
    // Grows by doubling: pages of a long document must not cost a copy each.
    static tmsize_t write(thandle_t h, void* buf, tmsize_t n) {
        auto* m = static_cast<MemTiff*>(h);
        size_t end = m->pos + size_t(n);
        if (end > m->cap && !m->reserve(std::max(end, 2 * m->cap))) return -1;
        // (Mapped room is zero already where a seek went past the end.)
        memcpy(m->data + m->pos, buf, n);
        m->pos = end;
        m->len = std::max(m->len, end);
        return n;
    }
    static toff_t seek(thandle_t h, toff_t off, int whence) {
        auto* m = static_cast<MemTiff*>(h);
        toff_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->len : 0;
        m->pos = static_cast<size_t>(base + off);
        return m->pos;
    }
    static int close(thandle_t) { return 0; }
    static toff_t size(thandle_t h) { return static_cast<MemTiff*>(h)->len; }
    static int map(thandle_t h, void** base, toff_t* n) {
        auto* m = static_cast<MemTiff*>(h);
        *base = m->data;
        *n = m->len;
        return m->data != nullptr;
    }
    static void unmap(thandle_t, void*, toff_t) {}

    TIFF* open(const char* mode) {
        pos = 0;
        return TIFFClientOpen("pages", mode, this, read, write, seek, close, size, map, unmap);
    }
};

// Room for the pages: their inputs' size, and a little for each page's
// directory.
size_t expected_size(const std::vector<PageRef>& refs) {
    size_t total = 65536 + 4096 * refs.size();
    const std::string* last = nullptr;
    struct stat st;
    for (const PageRef& r : refs) {
        if (r.path != last && stat(r.path->c_str(), &st) == 0) total += size_t(st.st_size);
        last = r.path;
    }
    return total;
}

// The PDF pages of a document whose every page is a TIFF page that passes as
// its Group 4 strip: straight from the inputs into the PDF, as they would
// stand in the TIFF file the other pages go through.  false when some page
// does not pass (or cannot be read: the other way tells why).
bool pages_pass(const std::vector<PageRef>& refs, std::vector<PdfG4Page>& pages) {
    for (const PageRef& r : refs) {
        PdfG4Page p;
        if (r.kind != Kind::tiff ||
            !bm_TiffPagePasses(r.path->c_str(), r.page, &p.width, &p.height))
            return false;
        p.xres = BM_TIFF_XRES;
        p.yres = BM_TIFF_YRES;
        pages.push_back(p);
    }
    return true;
}

bool write_pdf_passing(const std::vector<PageRef>& refs, const std::vector<PdfG4Page>& pages,
                       const std::string& out) {
    TiffPage page;
    auto fetch = [&](size_t i, std::vector<unsigned char>& data) {
        BitmapPtr bm;
        if (!read_page(refs[i], true, page, bm)) return false;
        if (bm) { // the file has changed since it was looked at
            fprintf(stderr, "%s: %s: page %d: changed while being read\n", prog,
                    refs[i].path->c_str(), refs[i].page);
            return false;
        }
        data.swap(page.g4);
        return true;
    };
    if (writeG4PagesToPDF(pages, BM_TIFF_SOFTWARE, fetch, out.c_str()) != 0) {
        fprintf(stderr, "%s: %s: cannot be converted to PDF\n", prog, out.c_str());
        return false;
    }
    return true;
}

// PDF pages come from a TIFF file; Group 4 strips pass into the PDF as they are.
bool write_pdf(const std::vector<PageRef>& refs, const std::string& out, int flags) {
    const bool g4_ok = group4_output(flags);
    std::vector<PdfG4Page> passing;
    if (g4_ok && pages_pass(refs, passing)) return write_pdf_passing(refs, passing, out);
    MemTiff mem(expected_size(refs));
    TIFF* tif = mem.open("w");
    if (!tif) {
        fprintf(stderr, "%s: %s: %s\n", prog, out.c_str(), strerror(ENOMEM));
        return false;
    }
    const int total = static_cast<int>(refs.size());
    bool ok = true;
    TiffPage page; // its strip buffer serves every page
    for (int i = 0; ok && i < total; i++) {
        BitmapPtr bm;
        ok = read_page(refs[i], g4_ok, page, bm, true);
        page.bm = bm.get();
        if (ok && bm_WriteTiffPage(tif, page, flags, total > 1 ? i + 1 : 1, total) != 0) {
            fprintf(stderr, "%s: %s: page %d: %s\n", prog, out.c_str(), i + 1,
                    bm_errno ? strerror(bm_errno) : "cannot be written");
            ok = false;
        }
    }
    TIFFClose(tif);
    if (!ok) return false;
    tif = mem.open("r");
    if (!tif || writeTiffToPDF(tif, out.c_str()) != 0) {
        fprintf(stderr, "%s: %s: cannot be converted to PDF\n", prog, out.c_str());
        ok = false;
    }
    if (tif) TIFFClose(tif);
    return ok;
}

bool write_single(const Bitmap* bm, const Options& o) {
    int rc = 0;
    switch (o.type) {
    case Type::z:
        return write_z(bm, o.output);
    case Type::eps:
        rc = bm_WriteBitmapToEpsFile(bm, o.output.c_str(), o.eps_flags);
        break;
    case Type::xbm:
        rc = bm_WriteBitmapToXbmFile(bm, o.output.c_str());
        break;
    case Type::gif:
        rc = bm_WriteBitmapToGifFile(bm, o.output.c_str());
        break;
    default:
        return false;
    }
    if (rc != 0)
        fprintf(stderr, "%s: %s: %s\n", prog, o.output.c_str(),
                bm_errno ? strerror(bm_errno) : "cannot be written");
    return rc == 0;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (int rc = parse_options(argc, argv, o)) return rc;
    std::vector<PageRef> refs;
    if (!list_pages(o, refs)) return 1;
    if (o.type == Type::tiff) return write_tiff(refs, o.output, o.tiff_flags) ? 0 : 1;
    if (o.type == Type::pdf) return write_pdf(refs, o.output, o.tiff_flags) ? 0 : 1;
    if (refs.size() != 1) {
        fprintf(stderr, "%s: %s: this type holds one page, not %zu\n", prog, o.output.c_str(),
                refs.size());
        return 1;
    }
    TiffPage page;
    BitmapPtr bm;
    if (!read_page(refs[0], false, page, bm)) return 1;
    return write_single(bm.get(), o) ? 0 : 1;
}
