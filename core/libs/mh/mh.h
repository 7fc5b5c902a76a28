// Modified Huffman: the one-dimensional fax code of the lines.  The code
// tables, the line coder that the send side and the fax-file writer call per
// line, and the row decoder with its page judgement for the receive side.
//
// Rows are page bitmap rows (bitmap/bitmap.h): 216 bytes for the 1728 pixels
// of a fax line, pixel x in bit x % 8 of byte x / 8 (least significant bit
// leftmost), a set bit black.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int MH_WIDTH = 1728;    // pixels of every line
constexpr int MH_ROW_BYTES = 216; // bytes of a row

// Stream format flags: how a line driver wants the code laid out.
enum : uint32_t {
    MH_FMT_ALIGNED_EOL = 0x01, // pages after the first begin with a byte-aligned EOL
    MH_FMT_MSB_FIRST = 0x02,   // coded bytes carry the first bit in their top bit
    MH_FMT_MSB_IN = 0x04,      // received bytes carry the first bit in their top bit
    MH_FMT_RECORDS = 0x20,     // lines as length-prefixed records, no EOL
};

// Page stream answers of the line programs that a page judgement gives.
enum : uint32_t {
    MH_END_OF_PAGE = 0x10001000,   // "End of page on PageStream."
    MH_PAGE_CORRUPT = 0x10001006,  // "PageStream is corrupted."
    MH_PAGE_BAD_DATA = 0x10001007, // "PageStream is corrupted (corrupted g3 data)."
};

// ---- code tables -------------------------------------------------------------

struct MhCode {
    uint16_t bits; // the code, right-aligned, first bit most significant
    uint8_t length;
};

extern const MhCode mh_white_term[64]; // runs 0..63
extern const MhCode mh_black_term[64];
extern const MhCode mh_white_makeup[27]; // runs 64..1728, index run / 64 - 1
extern const MhCode mh_black_makeup[27];
extern const MhCode mh_ext_makeup[13]; // runs 1792..2560 of both colours, index (run - 1792) / 64
extern const MhCode mh_eol;            // 000000000001

// ---- coder ---------------------------------------------------------------------

// Room for the code of the longest line (single pixels alternating), its EOL
// and its record prefix.
constexpr int MH_MAX_LINE_CODE = 1024;

// Codes one row: its runs, the padding to a byte and, unless flags hold
// MH_FMT_RECORDS, an EOL whose final bit ends the last byte (00 01).  Bytes are
// bit-reversed unless flags hold MH_FMT_MSB_FIRST.  Answers the byte count.
int mh_CodeLine(const unsigned char* row, uint32_t flags, unsigned char* out);

// The prefix of a line record of `length` code bytes: one byte below 217, else
// 0 and the length low byte first.  Answers the prefix length (1 or 3).
int mh_RecordPrefix(int length, unsigned char* out);

// The EOL that opens a page after the first under MH_FMT_ALIGNED_EOL, and the
// page end of fax files (four 0 bits, six EOLs, four 0 bits), in the bit order
// of the flags.  Answer their byte counts (2 and 10).
int mh_AlignedEol(uint32_t flags, unsigned char* out);
int mh_Rtc(uint32_t flags, unsigned char* out);

// Codes the fine rows of one page at fine or normal resolution.  In normal
// resolution every two rows are ORed into one coded line; an odd last row is
// not sent.  Output per line: the record prefix when flags hold
// MH_FMT_RECORDS, then the line's code; without MH_FMT_RECORDS an EOL whose
// final bit ends a byte (00 01), then the line's code padded to a byte.
// Every line thus follows an EOL, the first line too, as fax receivers
// expect; the end of the last line is marked by what follows the page (the
// next page's first EOL or the page end the line sends).
class MhPageCoder {
  public:
    MhPageCoder(int fine, uint32_t flags) : fine_(fine), flags_(flags) {}
    // Takes the next fine row; answers the bytes put to out (at most
    // MH_MAX_LINE_CODE), 0 while a normal-resolution row waits for its pair.
    int PutRow(const unsigned char* row, unsigned char* out);
    // Lines coded so far.
    long lines() const { return lines_; }

  private:
    int fine_;
    uint32_t flags_;
    bool pending_ = false;
    long lines_ = 0;
    unsigned char merged_[MH_ROW_BYTES];
};

// ---- decoder ---------------------------------------------------------------------

// Supplies the next block of source bytes: sets *data and *length (> 0) and
// answers true, or answers false at the end of the page's data.
using MhRefill = bool (*)(void* ctx, const unsigned char** data, size_t* length);

struct MhDecoder {
    const unsigned char* next = nullptr; // unread source bytes
    const unsigned char* end = nullptr;
    MhRefill refill = nullptr;
    void* refill_ctx = nullptr;
    bool reverse = false;            // source bytes carry the first bit in their low bit
    uint64_t acc = 0;                // source bits taken, in code order from the top bit
    int nacc = 0;                    // how many of them are still to be decoded
    const uint32_t* table = nullptr; // the code tables, made at the first init
    const uint32_t* pairs = nullptr; // and the table of code pairs
};

// A decoder at the start of a page, reading `length` bytes at data and then
// whatever refill gives (refill may be null).  flags: stream format flags,
// of which MH_FMT_MSB_IN is used.
void mh_DecoderInit(MhDecoder* d, uint32_t flags, const unsigned char* data, size_t length,
                    MhRefill refill = nullptr, void* ctx = nullptr);

// A decoder that starts `first_bit` bits into data (no refill): where a
// line of a page's code begins, to decode the rest of the page beside the
// decoder of its start.
void mh_DecoderInitAt(MhDecoder* d, uint32_t flags, const unsigned char* data, size_t length,
                      uint64_t first_bit);

// The code bits a decoder has taken, when all of its code is the one block
// that begins at base.
inline uint64_t mh_BitsTaken(const MhDecoder* d, const unsigned char* base) {
    return static_cast<uint64_t>(d->next - base) * 8 - static_cast<uint64_t>(d->nacc);
}

// The first bit at or after from_bit that most likely begins a line: right
// behind an EOL that follows a line and is not followed by another EOL.
// 0 when there is none within a few thousand bits.
uint64_t mh_LineStartAfter(const unsigned char* data, size_t length, uint32_t flags,
                           uint64_t from_bit);

// Decodes one line into row (216 bytes, which the caller clears): 0 for a
// complete line, -3 for a line cut short by an EOL (the rest stays white),
// -1 for an undecodable code (the row is not to be used), -4 when the page's
// data ended before a line began or was complete.  An EOL before a line's
// first code makes no line: the EOLs that open a page, follow a line or end
// the page are passed over.  After a complete or undecodable line the source
// is skipped to the end of the next EOL.
int mh_decode_row(MhDecoder* d, unsigned char* row);

// Counts of one decoded page; both stop at 65535.
struct MhPageCount {
    unsigned lines = 0; // rows put out
    unsigned bad = 0;   // rows dropped as undecodable
    bool cut = false;   // the code held rows beyond the 65535 put out
};
constexpr unsigned MH_MAX_PAGE_LINES = 65535;

// After the page's last row that fits: whether its code holds a further
// complete row (the white rows of the EOLs that end a page are none).
// Reads the code on to its end or to that row.
bool mh_MoreRows(MhDecoder* d);

// Takes each decoded row (216 bytes, page bitmap order); answers 0 to go on,
// anything else stops the page with that answer.
using MhRowSink = uint32_t (*)(void* ctx, const unsigned char* row);

// Decodes a page: every complete or cut-short row is put out once on a fine
// page and twice on a normal one, undecodable rows are counted and dropped.
// The page ends with its data or at 65535 rows put out (a page with more
// is marked cut).  Answers 0 or the sink's answer.
uint32_t mh_DecodePage(MhDecoder* d, int fine, MhRowSink sink, void* ctx, MhPageCount* count);

// The rows mh_DecodePage will most likely put out for a page's code, found
// without decoding it: each line is a stretch of code between two EOLs (or
// before the first, or after the last) that holds a 1 bit other than an
// EOL's last one.  Lines with undecodable codes and a last line cut short by
// the end of the data count too, so the decoder may give fewer rows;
// doubled on a normal page, at most 65535.  With end_bit, of the code before
// that bit only; with start_bit, of the code from that bit on, which must
// follow an EOL's last bit (mh_LineStartAfter): the rows before a line start
// and the rows from it then add up to the page's.
unsigned mh_RowsAhead(const unsigned char* data, size_t length, uint32_t flags, int fine,
                      uint64_t end_bit = ~uint64_t{0}, uint64_t start_bit = 0);
// The same without the vector instructions that mh_RowsAhead uses where the
// processor has them.
unsigned mh_RowsAheadPlain(const unsigned char* data, size_t length, uint32_t flags, int fine,
                           uint64_t end_bit = ~uint64_t{0}, uint64_t start_bit = 0);

// The judgement of a decoded page: MH_PAGE_CORRUPT under 10 lines (nothing is
// to be put out), MH_PAGE_BAD_DATA with more than 5 bad rows or when it was
// cut at 65535 rows (put out, then answered), else MH_END_OF_PAGE.
uint32_t mh_PageVerdict(const MhPageCount& count);
