#include "bitmap/bm_keptfile.h"

namespace bm {

namespace {

// The same file, unchanged: a rewrite, an append or a rename over it shows
// in one of these.
bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

} // namespace

TIFF* KeptTiff::take(const char* name) {
    std::lock_guard<std::mutex> hold(mutex_);
    struct stat st;
    if (tif_ && name_ == name && stat(name, &st) == 0 && same_file(st, st_)) {
        TIFF* tif = tif_;
        tif_ = nullptr;
        name_.clear();
        return tif;
    }
    close_locked();
    return nullptr;
}

void KeptTiff::keep(TIFF* tif, const char* name) {
    std::lock_guard<std::mutex> hold(mutex_);
    close_locked();
    if (fstat(TIFFFileno(tif), &st_) != 0) {
        TIFFClose(tif);
        return;
    }
    tif_ = tif;
    name_ = name;
}

void KeptTiff::close() {
    std::lock_guard<std::mutex> hold(mutex_);
    close_locked();
}

void KeptTiff::close_locked() {
    if (tif_) TIFFClose(tif_);
    tif_ = nullptr;
    name_.clear();
}

} // namespace bm
