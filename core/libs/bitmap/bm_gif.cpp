// Page bitmap as a two-colour GIF through gd: black at index 0, white at 1.
//
// gd is loaded when the first GIF is written: it pulls in some forty image
// and font libraries, which would otherwise be loaded at the start of every
// program that handles pages, most of which never write a GIF.
#include "bitmap/bm_export.h"

#include <cerrno>
#include <cstdio>

#include <dlfcn.h>
#include <gd.h>

#include "bitmap/bitmap.h"

namespace {

struct Gd {
    gdImagePtr (*create)(int, int) = nullptr;
    int (*color_allocate)(gdImagePtr, int, int, int) = nullptr;
    void (*gif)(gdImagePtr, FILE*) = nullptr;
    void (*destroy)(gdImagePtr) = nullptr;
};

// gd's calls; null (told on the standard error stream) when it cannot be loaded.
const Gd* gd() {
    static Gd calls;
    static bool tried = false;
    if (!tried) {
        tried = true;
        void* lib = dlopen("libgd.so.3", RTLD_NOW | RTLD_LOCAL);
        Gd g;
        if (lib) {
            g.create = reinterpret_cast<decltype(g.create)>(dlsym(lib, "gdImageCreate"));
            g.color_allocate =
                reinterpret_cast<decltype(g.color_allocate)>(dlsym(lib, "gdImageColorAllocate"));
            g.gif = reinterpret_cast<decltype(g.gif)>(dlsym(lib, "gdImageGif"));
            g.destroy = reinterpret_cast<decltype(g.destroy)>(dlsym(lib, "gdImageDestroy"));
        }
        if (g.create && g.color_allocate && g.gif && g.destroy)
            calls = g;
        else
            fprintf(stderr, "libgd.so.3: %s\n", lib ? "calls missing" : dlerror());
    }
    return calls.create ? &calls : nullptr;
}

void FixBits(const Gd& g, gdImagePtr im, const Bitmap* bm) {
    const int black = g.color_allocate(im, 0, 0, 0);
    const int white = g.color_allocate(im, 255, 255, 255);
    for (int y = 0; y < bm->height; y++) {
        const unsigned char* row = bm_row(bm, y);
        for (int x = 0; x < bm->width; x++)
            im->pixels[y][x] =
                static_cast<unsigned char>(row[x >> 3] >> (x & 7) & 1 ? black : white);
    }
}

} // namespace

int bm_WriteBitmapToGifFile(const Bitmap* bm, const char* name) {
    bm_errno = 0;
    if (!bm || !name || bm->width < 1 || bm->height < 1) {
        bm_errno = EINVAL;
        return -1;
    }
    const Gd* g = gd();
    if (!g) {
        bm_errno = ENOSYS;
        return -1;
    }
    FILE* f = fopen(name, "wb");
    if (!f) {
        bm_errno = errno;
        perror("fopen ");
        return -1;
    }
    gdImagePtr im = g->create(bm->width, bm->height);
    if (!im) {
        bm_errno = errno ? errno : ENOMEM;
        perror("gdImageCreate ");
        fclose(f);
        return -1;
    }
    FixBits(*g, im, bm);
    g->gif(im, f);
    fflush(f);
    if (ferror(f)) {
        bm_errno = errno ? errno : EIO;
        perror("gdImageGif ");
    }
    g->destroy(im);
    if (fclose(f) != 0 && !bm_errno) bm_errno = errno ? errno : EIO;
    return bm_errno ? -1 : 0;
}
