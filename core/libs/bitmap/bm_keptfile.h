// A TIFF file kept open from one call of the page writer or reader to the
// next, so that a document's pages cost the same whatever their number.
// Threads share it safely: a file taken out belongs to its taker alone.
#pragma once

#include <mutex>
#include <string>

#include <sys/stat.h>
#include <tiffio.h>

namespace bm {

class KeptTiff {
  public:
    // The kept file when it is `name` and nobody has changed it since it was
    // kept (it leaves the keeping); else null, and a kept file is closed.
    TIFF* take(const char* name);
    // Keeps tif, open on `name`; closes it when it cannot be looked at.
    void keep(TIFF* tif, const char* name);
    void close();

  private:
    void close_locked();

    std::mutex mutex_;
    TIFF* tif_ = nullptr;
    std::string name_;
    struct stat st_ {};
};

} // namespace bm
