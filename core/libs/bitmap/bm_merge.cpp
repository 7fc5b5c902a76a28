// Merge lists: ordered overlays and white-outs for a page, their compact
// byte form (records back to back, integers big-endian and unaligned), and
// their application to a page bitmap.
#include "bitmap/bitmap.h"

#include "base/qxassert.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr long overlay_head = 13; // kind, x, y, length
constexpr long rect_size = 17;    // kind, x, y, width, height

// Reads the next 32-bit field when all four of its bytes lie inside.
bool get_be32(const unsigned char* data, long length, long& offset, int32_t& out) {
    if (length - offset < 4) return false;
    out = bm_get_be32(data + offset);
    offset += 4;
    return true;
}

void FreeMergeItem(MergeItem& item) {
    if (item.kind == BM_MERGE_OVERLAY) bm_DeleteCompBitmap(item.overlay);
    item.overlay = nullptr;
}

void append_item(MergeList* ml, const MergeItem& item) {
    auto* items = static_cast<MergeItem*>(realloc(ml->items, (ml->count + 1) * sizeof(MergeItem)));
    if (!items)
        _mlpp_assert("ml->items = realloc(ml->items, (ml->count+1)*sizeof(MergeItem))",
                     "bm_merge.c", __LINE__);
    ml->items = items;
    ml->items[ml->count++] = item;
    bm_errno = 0;
}

// Parses one overlay record after its kind byte; false ends the parsing.
bool parse_overlay(MergeList* ml, const unsigned char* data, long length, long& offset) {
    const long start = offset - 1;
    int32_t x, y, l;
    if (!get_be32(data, length, offset, x) || !get_be32(data, length, offset, y) ||
        !get_be32(data, length, offset, l) || l < 0 || length - start - overlay_head < l) {
        bm_errno = EINVAL;
        return false;
    }
    auto* bytes = static_cast<unsigned char*>(malloc(l ? l : 1));
    if (!bytes) {
        bm_errno = errno ? errno : ENOMEM;
        return false;
    }
    memcpy(bytes, data + offset, l);
    offset += l;
    CompBitmap* cbm = bm_CreateCompBitmapFromData(bytes, l);
    if (!cbm) {
        free(bytes);
        return false;
    }
    bm_MergeListAppendCompBitmap(ml, x, y, cbm);
    return true;
}

bool parse_rect(MergeList* ml, const unsigned char* data, long length, long& offset) {
    int32_t x, y, w, h;
    if (!get_be32(data, length, offset, x) || !get_be32(data, length, offset, y) ||
        !get_be32(data, length, offset, w) || !get_be32(data, length, offset, h)) {
        bm_errno = EINVAL;
        return false;
    }
    bm_MergeListAppendClearRect(ml, x, y, w, h);
    return true;
}

long record_size(const MergeItem& item) {
    return item.kind == BM_MERGE_OVERLAY ? overlay_head + item.overlay->length : rect_size;
}

unsigned char* write_record(unsigned char* p, const MergeItem& item) {
    *p++ = item.kind;
    bm_put_be32(p, item.x);
    bm_put_be32(p + 4, item.y);
    p += 8;
    if (item.kind == BM_MERGE_OVERLAY) {
        bm_put_be32(p, item.overlay->length);
        if (item.overlay->length) memcpy(p + 4, item.overlay->data, item.overlay->length);
        return p + 4 + item.overlay->length;
    }
    bm_put_be32(p, item.width);
    bm_put_be32(p + 4, item.height);
    return p + 8;
}

} // namespace

MergeList* bm_MergeListCreateFromData(const unsigned char* data, long length) {
    errno = 0;
    auto* ml = static_cast<MergeList*>(calloc(1, sizeof(MergeList)));
    if (!ml) {
        bm_errno = errno ? errno : ENOMEM;
        return nullptr;
    }
    bm_errno = 0;
    if (length < 0 || (!data && length > 0)) {
        bm_errno = EINVAL;
        return ml;
    }
    long offset = 0;
    while (offset < length) {
        const unsigned char kind = data[offset++];
        bool ok;
        if (kind == BM_MERGE_OVERLAY)
            ok = parse_overlay(ml, data, length, offset);
        else if (kind == BM_MERGE_CLEARRECT)
            ok = parse_rect(ml, data, length, offset);
        else {
            bm_errno = EINVAL;
            ok = false;
        }
        if (!ok) return ml;
    }
    bm_errno = 0;
    return ml;
}

int bm_MergeListCreateDataFromList(const MergeList* ml, unsigned char** data, long* length) {
    if (data) *data = nullptr;
    if (length) *length = 0;
    if (!ml || ml->count == 0) {
        bm_errno = 0;
        return -1;
    }
    if (!data || !length) {
        bm_errno = EINVAL;
        return -1;
    }
    long total = 0;
    for (int i = 0; i < ml->count; i++)
        total += record_size(ml->items[i]);
    errno = 0;
    auto* out = static_cast<unsigned char*>(calloc(1, total));
    if (!out) {
        bm_errno = errno ? errno : ENOMEM;
        return -1;
    }
    unsigned char* p = out;
    for (int i = 0; i < ml->count; i++)
        p = write_record(p, ml->items[i]);
    *data = out;
    *length = total;
    bm_errno = 0;
    return 0;
}

int bm_MergeListAppendCompBitmap(MergeList* ml, int x, int y, CompBitmap* cbm) {
    if (!ml || !cbm) {
        bm_errno = EINVAL;
        return -1;
    }
    MergeItem item{};
    item.kind = BM_MERGE_OVERLAY;
    item.x = x;
    item.y = y;
    item.overlay = cbm;
    append_item(ml, item);
    return 0;
}

int bm_MergeListAppendBitmap(MergeList* ml, int x, int y, Bitmap* bm) {
    if (!ml || !bm) {
        bm_errno = EINVAL;
        return -1;
    }
    CompBitmap* cbm = bm_CreateCompBitmapFromBitmap(bm);
    int err = bm_errno;
    bm_DeleteBitmap(bm);
    if (!cbm) {
        bm_errno = err;
        return -1;
    }
    return bm_MergeListAppendCompBitmap(ml, x, y, cbm);
}

int bm_MergeListAppendClearRect(MergeList* ml, int x, int y, int width, int height) {
    if (!ml) {
        bm_errno = EINVAL;
        return -1;
    }
    MergeItem item{};
    item.kind = BM_MERGE_CLEARRECT;
    item.x = x;
    item.y = y;
    item.width = width;
    item.height = height;
    append_item(ml, item);
    return 0;
}

int bm_MergeListDeleteLast(MergeList* ml) {
    if (!ml || ml->count == 0) {
        bm_errno = EINVAL;
        return -1;
    }
    FreeMergeItem(ml->items[--ml->count]);
    if (ml->count == 0) {
        free(ml->items);
        ml->items = nullptr;
    } else {
        // Shrinking cannot fail in practice; if it does the old array stays.
        auto* items = static_cast<MergeItem*>(realloc(ml->items, ml->count * sizeof(MergeItem)));
        if (items) ml->items = items;
    }
    bm_errno = 0;
    return 0;
}

int bm_MergeListGetCount(const MergeList* ml) {
    return ml ? ml->count : 0;
}

int bm_MergeListToBitmap(const MergeList* ml, Bitmap* bm) {
    if (!ml) return 0;
    if (!bm) {
        bm_errno = EINVAL;
        return -1;
    }
    for (int i = 0; i < ml->count; i++) {
        const MergeItem& item = ml->items[i];
        if (item.kind == BM_MERGE_CLEARRECT) {
            bm_DelRect(bm, item.x, item.y, item.width, item.height);
            continue;
        }
        Bitmap* overlay = bm_CreateBitmapFromCompBitmap(item.overlay);
        if (!overlay) return -1;
        bm_MergeBitmap(bm, item.x, item.y, overlay);
        bm_DeleteBitmap(overlay);
    }
    bm_errno = 0;
    return 0;
}

void bm_MergeListDelete(MergeList* ml) {
    if (ml) {
        for (int i = 0; i < ml->count; i++)
            FreeMergeItem(ml->items[i]);
        free(ml->items);
        free(ml);
    }
    bm_errno = 0;
}
