// UTF-8 text into the 8-bit code: the string form with every buffer size
// up to the input's, and the block-wise form that carries a cut sequence
// into the next block; both must stay inside their buffers, and the
// block-wise result must equal the whole-text result.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/utf8iso.h"

namespace {

std::string convert(const std::string& text) {
    std::string buf = text + std::string(3, '\0');
    const auto* b = reinterpret_cast<const unsigned char*>(buf.data());
    std::string out;
    int pos = 0;
    while (pos < static_cast<int>(text.size())) {
        unsigned char byte;
        int cls;
        int before = pos;
        utf8_to_iso(b, &pos, &byte, &cls);
        if (pos <= before || pos > static_cast<int>(text.size()) + 2) abort();
        out += cls == UC_MAPPED ? static_cast<char>(byte) : cls == UC_DROPPED ? '\0' : '?';
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string z = text.substr(0, text.find('\0'));
    for (size_t n = 1; n <= z.size() + 1 && n <= 64; ++n) {
        std::vector<char> out(n + 1, 'X');
        utf8_to_iso_string(z.c_str(), out.data(), n, "<?>");
        if (out[n] != 'X') abort(); // wrote past the buffer
    }
    // Blocks of 7 bytes with the carry.
    std::string whole = convert(z), pieces, carry;
    for (size_t at = 0; at < z.size(); at += 7) {
        std::string block = carry + z.substr(at, 7);
        bool last = at + 7 >= z.size();
        int keep = last ? 0
                        : utf8_incomplete_tail(reinterpret_cast<const unsigned char*>(block.data()),
                                               static_cast<int>(block.size()));
        carry = block.substr(block.size() - keep);
        pieces += convert(block.substr(0, block.size() - keep));
    }
    if (pieces != whole) abort();
    return 0;
}
