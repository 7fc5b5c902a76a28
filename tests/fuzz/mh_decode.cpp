// Fuzz target of the row decoder: any bytes from a line, whole or in small
// blocks, in either bit order, decode without a fault, and pages read from
// the input's rows come back from the decoder as they were coded.
#include "mh/mh.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Rows {
    std::vector<unsigned char> bytes;
};

uint32_t keep(void* ctx, const unsigned char* row) {
    auto* r = static_cast<Rows*>(ctx);
    r->bytes.insert(r->bytes.end(), row, row + MH_ROW_BYTES);
    return 0;
}

struct Blocks {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    size_t step = 1;
};

bool next_block(void* ctx, const unsigned char** data, size_t* length) {
    auto* b = static_cast<Blocks*>(ctx);
    if (b->pos >= b->size) return false;
    *data = b->data + b->pos;
    *length = std::min(b->step, b->size - b->pos);
    b->pos += *length;
    b->step = b->step * 3 % 17 + 1;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t control = data[0];
    const uint32_t flags = control & 1 ? uint32_t{MH_FMT_MSB_IN} : 0;
    const int fine = control & 2;
    const bool msb = control & 4;
    data++, size--;

    // Outside bytes, in one block and in small ones: the same rows.
    Rows whole, pieces;
    MhPageCount c1, c2;
    MhDecoder d;
    mh_DecoderInit(&d, flags, data, size);
    mh_DecodePage(&d, fine, keep, &whole, &c1);
    Blocks blocks{data, size};
    mh_DecoderInit(&d, flags, nullptr, 0, next_block, &blocks);
    mh_DecodePage(&d, fine, keep, &pieces, &c2);
    if (c1.lines > MH_MAX_PAGE_LINES || whole.bytes != pieces.bytes ||
        whole.bytes.size() != size_t{c1.lines} * MH_ROW_BYTES)
        abort();

    // The input's rows coded and decoded again.
    size_t rows = size / MH_ROW_BYTES;
    std::vector<unsigned char> code;
    MhPageCoder coder(1, msb ? uint32_t{MH_FMT_MSB_FIRST} : 0);
    unsigned char line[MH_MAX_LINE_CODE];
    for (size_t y = 0; y < rows; y++) {
        int n = coder.PutRow(data + y * MH_ROW_BYTES, line);
        code.insert(code.end(), line, line + n);
    }
    Rows back;
    mh_DecoderInit(&d, msb ? uint32_t{MH_FMT_MSB_IN} : 0, code.data(), code.size());
    mh_DecodePage(&d, 1, keep, &back, &c1);
    if (back.bytes.size() != rows * MH_ROW_BYTES ||
        (rows && memcmp(back.bytes.data(), data, back.bytes.size())))
        abort();
    return 0;
}
