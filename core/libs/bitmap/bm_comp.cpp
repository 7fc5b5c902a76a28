// The compressed page bitmap: the bitmap block with its header words in
// network order, in the .Z stream format.  This is the form every page is
// stored and moved in, so the payload layout must not change.
#include "bitmap/bitmap.h"

#include "base/lib_comp.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// The .Z coder keeps process-wide state and refuses a second entry; the
// threads of one program take turns here instead of failing.
std::mutex coder_lock;

constexpr size_t header_bytes = 8;
constexpr size_t spare_bytes = 4;

size_t payload_size(const Bitmap* bm) {
    return header_bytes + static_cast<size_t>(bm_stride(bm)) * static_cast<size_t>(bm->height) +
           spare_bytes;
}

} // namespace

CompBitmap* bm_CreateCompBitmapFromBitmap(const Bitmap* bm) {
    if (!bm) {
        bm_errno = EINVAL;
        return nullptr;
    }
    errno = 0;
    auto* cbm = static_cast<CompBitmap*>(calloc(1, sizeof(CompBitmap)));
    if (!cbm) {
        bm_errno = errno ? errno : ENOMEM;
        return nullptr;
    }
    // The header goes out in network order.  The words are converted in a
    // copy of the block rather than in place, so that the caller's bitmap
    // stays readable by other threads while it is being compressed.
    const size_t size = payload_size(bm);
    auto* block = static_cast<unsigned char*>(malloc(size));
    if (!block) {
        bm_errno = errno ? errno : ENOMEM;
        free(cbm);
        return nullptr;
    }
    memcpy(block, bm, size);
    bm_put_be32(block, bm->width);
    bm_put_be32(block + 4, bm->height);
    unsigned char* out = nullptr;
    long out_length = 0;
    int rc;
    {
        std::lock_guard<std::mutex> lock(coder_lock);
        rc = compress_mem_2_mem(block, static_cast<long>(size), &out, &out_length);
    }
    free(block);
    if (rc != 0 || out_length > INT32_MAX) {
        free(out);
        free(cbm);
        // Only a coder that is busy elsewhere in the process refuses.
        bm_errno = EBUSY;
        return nullptr;
    }
    cbm->data = out;
    cbm->length = static_cast<int32_t>(out_length);
    bm_errno = 0;
    return cbm;
}

Bitmap* bm_CreateBitmapFromCompBitmap(const CompBitmap* cbm) {
    if (!cbm || (!cbm->data && cbm->length != 0) || cbm->length < 0) {
        bm_errno = EINVAL;
        return nullptr;
    }
    // The decoder sizes the block from the stream's own header, refusing
    // sizes beyond any page; the block is header, rows and 8 spare bytes.
    unsigned char* block = nullptr;
    long block_length = 0;
    int rc;
    errno = 0;
    {
        std::lock_guard<std::mutex> lock(coder_lock);
        rc = uncompress_mem_2_mem_new(cbm->data, cbm->length, &block, &block_length);
    }
    if (rc != 0 || !block) {
        free(block);
        bm_errno = errno ? errno : EINVAL;
        return nullptr;
    }
    auto* bm = reinterpret_cast<Bitmap*>(block);
    bm->width = bm_get_be32(block);
    bm->height = bm_get_be32(block + 4);
    bm_errno = 0;
    return bm;
}

CompBitmap* bm_CreateCompBitmapFromData(unsigned char* data, long length) {
    if (length < 0 || length > INT32_MAX || (!data && length != 0)) {
        bm_errno = EINVAL;
        return nullptr;
    }
    errno = 0;
    auto* cbm = static_cast<CompBitmap*>(calloc(1, sizeof(CompBitmap)));
    if (!cbm) {
        bm_errno = errno ? errno : ENOMEM;
        return nullptr;
    }
    cbm->data = data;
    cbm->length = static_cast<int32_t>(length);
    bm_errno = 0;
    return cbm;
}

void bm_DeleteCompBitmap(CompBitmap* cbm) {
    if (cbm) {
        free(cbm->data);
        free(cbm);
    }
    bm_errno = 0;
}
