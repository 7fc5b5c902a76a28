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
#include <vector>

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

bool read_z(const std::string& path, const std::vector<unsigned char>& bytes,
            std::vector<BitmapPtr>& pages) {
    auto* data = static_cast<unsigned char*>(malloc(bytes.size()));
    if (!data) {
        fprintf(stderr, "%s: %s: %s\n", prog, path.c_str(), strerror(ENOMEM));
        return false;
    }
    memcpy(data, bytes.data(), bytes.size());
    CompBitmap* cbm = bm_CreateCompBitmapFromData(data, static_cast<long>(bytes.size()));
    if (!cbm) {
        free(data);
        fprintf(stderr, "%s: %s: %s\n", prog, path.c_str(), strerror(bm_errno));
        return false;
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
        return false;
    }
    pages.push_back(std::move(bm));
    return true;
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

// Page p (from 1) of a TIFF file; null at the end of the file or on error.
BitmapPtr read_tiff_page(const std::string& path, int p) {
    int pagenr = p;
    char text[256];
    bm_errno = 0;
    return BitmapPtr(
        bm_CreateBitmapFromTiffFileM(path.c_str(), &pagenr, text, text, text, text, sizeof text));
}

bool read_tiff(const std::string& path, int only, std::vector<BitmapPtr>& pages) {
    for (int p = only ? only : 1;; p++) {
        BitmapPtr bm = read_tiff_page(path, p);
        if (!bm) {
            if (bm_errno == BM_TIFF_ERR_NOPAGE && p > 1 && !only) return true;
            fprintf(stderr, "%s: %s: page %d: %s\n", prog, path.c_str(), p, tiff_error(bm_errno));
            return false;
        }
        pages.push_back(std::move(bm));
        if (only) return true;
    }
}

bool read_input(const std::string& path, int page, std::vector<BitmapPtr>& pages) {
    std::vector<unsigned char> bytes;
    if (!read_whole(path, bytes)) {
        fprintf(stderr, "%s: %s: %s\n", prog, path.c_str(), strerror(errno));
        return false;
    }
    if (bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x9D)
        return read_z(path, bytes, pages);
    if (bytes.size() >= 4 && ((bytes[0] == 'I' && bytes[1] == 'I' && bytes[2] == 42) ||
                              (bytes[0] == 'M' && bytes[1] == 'M' && bytes[3] == 42)))
        return read_tiff(path, page, pages);
    fprintf(stderr, "%s: %s: neither a compressed page nor a TIFF file\n", prog, path.c_str());
    return false;
}

// ---- output ---------------------------------------------------------------------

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

bool write_tiff(const std::vector<BitmapPtr>& pages, const std::string& out, int flags) {
    const int total = static_cast<int>(pages.size());
    for (int i = 0; i < total; i++) {
        int pagenr = total > 1 ? i + 1 : 0;
        if (bm_WriteBitmapToTiffFileM(pages[i].get(), out.c_str(), flags, &pagenr, total, "", "",
                                      "", "", 0, 0) != 0) {
            fprintf(stderr, "%s: %s: page %d: %s\n", prog, out.c_str(), i + 1,
                    bm_errno ? strerror(bm_errno) : "cannot be written");
            return false;
        }
    }
    return true;
}

// PDF pages come from a TIFF file; Group 4 strips pass into the PDF as they are.
bool write_pdf(const std::vector<BitmapPtr>& pages, const std::string& out, int flags) {
    std::string tmp = out + ".XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) {
        fprintf(stderr, "%s: %s: %s\n", prog, tmp.c_str(), strerror(errno));
        return false;
    }
    close(fd);
    bool ok = write_tiff(pages, tmp, flags);
    if (ok && writeTiffToPDFFile(tmp.c_str(), out.c_str()) != 0) {
        fprintf(stderr, "%s: %s: cannot be converted to PDF\n", prog, out.c_str());
        ok = false;
    }
    unlink(tmp.c_str());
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
    std::vector<BitmapPtr> pages;
    for (const std::string& in : o.inputs)
        if (!read_input(in, o.page, pages)) return 1;
    bool ok;
    if (o.type == Type::tiff)
        ok = write_tiff(pages, o.output, o.tiff_flags);
    else if (o.type == Type::pdf)
        ok = write_pdf(pages, o.output, o.tiff_flags);
    else if (pages.size() != 1) {
        fprintf(stderr, "%s: %s: this type holds one page, not %zu\n", prog, o.output.c_str(),
                pages.size());
        return 1;
    } else
        ok = write_single(pages[0].get(), o);
    return ok ? 0 : 1;
}
