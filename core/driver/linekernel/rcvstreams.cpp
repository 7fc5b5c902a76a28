// The converting stream of the receive path: fax code to page bitmaps.
#include "rcvstreams.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "base/lib_comp.h"
#include "os/beside.h"
#include "os/os.h"
#include "qxtrace.h"

MH2BMRdStream::MH2BMRdStream(QXPageStream* source, uint32_t out_size, uint32_t in_size,
                             uint32_t timeout_ms, uint32_t format_flags)
    : CVTRdStream(source, out_size, in_size, timeout_ms), m_format(format_flags) {}

MH2BMRdStream::~MH2BMRdStream() {
    EndConverter();
}

uint32_t MH2BMRdStream::Create() {
    uint32_t rc = CVTRdStream::Create();
    if (rc != 0) QXTRACE(QXTL_ERROR, m_nr, "Create() failed: %s\n", ErrObj(rc).GetStr());
    return rc;
}

uint32_t MH2BMRdStream::LastPage(int* last, tagQXPAGEHEAD* head) {
    // The header of the next page is the converter's input: the thread of
    // the page before (done, or left unread) ends before it is replaced.
    JoinConverter();
    uint32_t rc = CVTRdStream::LastPage(last, &m_head);
    if (rc != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "LastPage() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    if (head != nullptr) *head = m_head;
    return 0;
}

template <class S> bool RefillFromSource(S* s, const unsigned char** data, size_t* length) {
    uint32_t got = 0;
    uint32_t rc = s->getraw_block(s->m_block, sizeof s->m_block, &got);
    if (rc != 0 || got == 0) {
        s->m_rawResult = rc;
        return false;
    }
    *data = s->m_block;
    *length = got;
    return true;
}

bool MH2BMRdStream::Refill(void* self, const unsigned char** data, size_t* length) {
    return RefillFromSource(static_cast<MH2BMRdStream*>(self), data, length);
}

uint32_t MH2BMRdStream::PutRow(void* self, const unsigned char* row) {
    auto* s = static_cast<MH2BMRdStream*>(self);
    if (std::fwrite(row, 1, MH_ROW_BYTES, s->m_spool) == MH_ROW_BYTES) return 0;
    uint32_t rc = QXSysError(errno);
    QXTRACE(QXTL_ERROR, s->m_nr, "fwrite() failed: %s\n", ErrObj(rc).GetStr());
    return rc;
}

// The spooled rows behind the page's size, then the page's judgement.
uint32_t MH2BMRdStream::PutPage(const char* name, const MhPageCount& count) {
    uint32_t verdict = mh_PageVerdict(count);
    if (verdict == MH_PAGE_CORRUPT) return verdict;
    uint32_t rc = 0;
    for (uint32_t v : {uint32_t(MH_WIDTH), uint32_t(count.lines)})
        for (int shift = 24; shift >= 0 && rc == 0; shift -= 8)
            rc = putcvt_byte(static_cast<uint8_t>(v >> shift));
    if (rc != 0) return rc;
    m_spool = std::fopen(name, "rb");
    if (m_spool == nullptr) {
        rc = QXSysError(errno);
        QXTRACE(QXTL_ERROR, m_nr, "fopen() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    for (;;) {
        size_t got = std::fread(m_block, 1, sizeof m_block, m_spool);
        if (got > 0 && (rc = putcvt_block(m_block, static_cast<uint32_t>(got))) != 0) return rc;
        if (got < sizeof m_block) break;
    }
    if (std::ferror(m_spool)) {
        rc = QXSysError(errno);
        QXTRACE(QXTL_ERROR, m_nr, "fread() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    // A damaged page reaches the reader whole before its judgement does.
    if (verdict != MH_END_OF_PAGE && (rc = putcvt_flush()) != 0) return rc;
    return verdict;
}

uint32_t MH2BMRdStream::Convert() {
    uint32_t rc = 0;
    char name[260] = {};
    MhPageCount count;
    m_rawResult = 0;
    // The height is known only at the page's end, and it goes before the
    // rows: they wait in a file of the line's working directory.
    if (OSGetTempFile(name, "RCV", ".") == 0 || (m_spool = std::fopen(name, "wb")) == nullptr) {
        rc = QXSysError(errno);
        QXTRACE(QXTL_ERROR, m_nr, "fopen() failed: %s\n", ErrObj(rc).GetStr());
    } else {
        std::setvbuf(m_spool, nullptr, _IOFBF, 1 << 16);
        MhDecoder d;
        mh_DecoderInit(&d, m_format, nullptr, 0, Refill, this);
        rc = mh_DecodePage(&d, m_head.dwFine != 0, PutRow, this, &count);
        if (std::fclose(m_spool) != 0 && rc == 0) {
            rc = QXSysError(errno);
            QXTRACE(QXTL_ERROR, m_nr, "fwrite() failed: %s\n", ErrObj(rc).GetStr());
        }
        m_spool = nullptr;
        // A source that failed is no page end.
        if (rc == 0 && m_rawResult != 0 && m_rawResult != QXERR_PS_EOP) rc = m_rawResult;
        if (rc == 0) rc = PutPage(name, count);
    }
    getraw_flush();
    if (m_spool != nullptr) std::fclose(m_spool);
    m_spool = nullptr;
    if (name[0] != '\0') OSUnlink(name);
    QXTRACE(QXTL_INFO, m_nr, "received %d lines, %d bad.\n", int(count.lines), int(count.bad));
    if (count.cut) QXTRACE(QXTL_WARN, m_nr, "page cut at %d lines.\n", int(count.lines));
    return rc;
}

// ---- MH2LZWRdStream -------------------------------------------------------------

namespace {

// Code read ahead beyond this is not kept: the rest of such a page goes to
// the decoder straight from the source, and it is compressed after it.
constexpr size_t kMaxCodeAhead = size_t{16} << 20;
// A page's code from this size on is decoded in pieces at once.
constexpr size_t kSplitBytes = size_t{32} << 10;
// Rows the decoder hands to the compression at a time, and the rows the
// compression, when it has caught up, waits for before it goes on: waking
// it costs more than compressing a few rows.
constexpr uint32_t kRowsPublished = 16;
constexpr uint32_t kRowsAwaited = 64;
// How long a thread of the chain waits for another awake before it sleeps.
constexpr std::chrono::microseconds kAwake{3000};

// The page bitmap's header: width and height, big-endian.
void PageHeader(uint32_t height, unsigned char out[8]) {
    const uint32_t v[2] = {uint32_t(MH_WIDTH), height};
    for (int i = 0; i < 8; i++)
        out[i] = static_cast<unsigned char>(v[i / 4] >> (24 - 8 * (i % 4)));
}

} // namespace

long MH2LZWRdStream::Input::Take(unsigned char* buffer, size_t n) {
    if (fail) return -1;
    size_t k = n < total - pos ? n : static_cast<size_t>(total - pos);
    size_t i = 0;
    while (i < k && pos < head)
        buffer[i++] = header[pos++];
    if (i < k) {
        std::memcpy(buffer + i, rows + (pos - head), k - i);
        pos += k - i;
    }
    return static_cast<long>(k);
}

MH2LZWRdStream::MH2LZWRdStream(QXPageStream* source, uint32_t out_size, uint32_t in_size,
                               uint32_t timeout_ms, uint32_t format_flags, bool barcodes)
    : CVTRdStream(source, out_size, in_size, timeout_ms), m_format(format_flags),
      m_barcodes(barcodes) {}

MH2LZWRdStream::~MH2LZWRdStream() {
    EndConverter();
    std::free(m_rows);
}

uint32_t MH2LZWRdStream::Create() {
    uint32_t rc = CVTRdStream::Create();
    // Room for the longest page; only what a page fills is ever touched.
    if (rc == 0 && (m_rows = static_cast<unsigned char*>(
                        std::malloc(size_t{MH_MAX_PAGE_LINES} * MH_ROW_BYTES))) == nullptr)
        rc = QXSysError(ENOMEM);
    if (rc != 0) QXTRACE(QXTL_ERROR, m_nr, "Create() failed: %s\n", ErrObj(rc).GetStr());
    return rc;
}

// The page's code from the source into m_code.  whole: all of it, any
// failure of the source is the answer (the bar code search's reading);
// else up to kMaxCodeAhead, and a failure is kept as the decoder would
// meet it (the bytes of the failing read are not the page's).
uint32_t MH2LZWRdStream::ReadCode(bool whole) {
    m_code.clear();
    m_code.reserve(size_t{1} << 20); // a dense fine page's code
    m_codeWhole = true;
    m_codeEnd = 0;
    for (;;) {
        // Straight into the code, in the blocks the decoder would ask for.
        size_t at = m_code.size();
        m_code.resize(at + sizeof m_block);
        uint32_t got = 0;
        uint32_t rc = getraw_block(m_code.data() + at, sizeof m_block, &got);
        if (rc != 0 || got == 0) {
            m_code.resize(at);
            if (whole && rc != QXERR_PS_EOP) {
                QXTRACE(QXTL_ERROR, m_nr, "Read() failed: %s\n", ErrObj(rc).GetStr());
                return rc;
            }
            m_codeEnd = rc;
            return 0;
        }
        m_code.resize(at + got);
        if (!whole && m_code.size() >= kMaxCodeAhead) {
            m_codeWhole = false;
            return 0;
        }
    }
}

uint32_t MH2LZWRdStream::LastPage(int* last, tagQXPAGEHEAD* head) {
    JoinConverter();
    uint32_t rc = m_source->LastPage(last, &m_head);
    if (rc == 0 && !*last) {
        std::memcpy(m_codes, m_head.szBarcode, sizeof m_codes);
        if (m_barcodes) {
            // The codes found are the page's only ones.
            std::memset(m_codes, 0, sizeof m_codes);
            std::memset(m_head.szBarcode, 0, sizeof m_head.szBarcode);
            rc = ReadCode(true);
            if (rc != 0) getraw_flush();
        }
        if (rc == 0) rc = ConvertPage();
    }
    if (rc != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "LastPage() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    if (head != nullptr) *head = m_head;
    return 0;
}

void MH2LZWRdStream::PageBarcodes(char codes[5][28]) {
    JoinConverter();
    std::memcpy(codes, m_codes, sizeof m_codes);
}

bool MH2LZWRdStream::Refill(void* self, const unsigned char** data, size_t* length) {
    auto* s = static_cast<MH2LZWRdStream*>(self);
    if (!s->m_codeGiven) {
        s->m_codeGiven = true;
        if (!s->m_code.empty()) {
            *data = s->m_code.data();
            *length = s->m_code.size();
            return true;
        }
    }
    if (s->m_codeWhole) {
        s->m_rawResult = s->m_codeEnd;
        return false;
    }
    return RefillFromSource(s, data, length);
}

uint32_t MH2LZWRdStream::PutRow(void* self, const unsigned char* row) {
    auto* s = static_cast<MH2LZWRdStream*>(self);
    std::memcpy(s->m_rows + size_t{s->m_lines} * MH_ROW_BYTES, row, MH_ROW_BYTES);
    if (++s->m_lines % kRowsPublished == 0) s->Publish(s->m_lines, false);
    return 0;
}

// The rows decoded so far are the compression's to take; done: there are
// no more (and unless it compresses the decoder's height, it stops).
void MH2LZWRdStream::Publish(uint32_t rows, bool done) {
    std::lock_guard<std::mutex> hold(m_aheadLock);
    m_ahead[0].published = std::max(m_ahead[0].published, rows);
    if (done) {
        // Every row is where it stays.
        m_ahead[1].published = std::max(m_ahead[1].published, rows);
        m_decoded = true;
        if (m_aheadCounted && m_aheadHeight != rows) m_aheadStop = true;
    }
    WakeAhead();
}

// Under m_aheadLock: the compression goes on once the rows it waits for are
// there, or there will be no more.
void MH2LZWRdStream::WakeAhead() {
    m_publishes.fetch_add(1, std::memory_order_release);
    for (const AheadPart& p : m_ahead)
        if (p.wants != 0 && (p.published >= p.wants || m_decoded)) {
            m_aheadMore.notify_all();
            break;
        }
}

long MH2LZWRdStream::AheadRead(void* self, unsigned char* buffer, size_t n) {
    auto* part = static_cast<AheadPart*>(self);
    MH2LZWRdStream* s = part->s;
    Input& in = part->in;
    if (s->m_aheadStop) return -1;
    if (in.pos == in.total) return 0;
    if (in.pos >= part->avail) {
        std::unique_lock<std::mutex> lock(s->m_aheadLock);
        for (bool spun = false;;) {
            const uint32_t rows = std::min(part->published, s->m_aheadHeight);
            uint64_t avail =
                in.head + (rows > part->from ? uint64_t{rows - part->from} * MH_ROW_BYTES : 0);
            if (s->m_aheadStop) return -1;
            if (avail > in.pos) {
                part->avail = avail;
                break;
            }
            if (s->m_decoded) return -1; // fewer rows than the height ahead
            if (!spun) {
                // The decoder is most likely a few rows away.
                spun = true;
                const unsigned seen = s->m_publishes.load(std::memory_order_relaxed);
                lock.unlock();
                OSSpinUntil(
                    [s, seen] {
                        return s->m_publishes.load(std::memory_order_acquire) != seen ||
                               s->m_aheadStop;
                    },
                    kAwake);
                lock.lock();
                continue;
            }
            uint32_t taken = part->from + static_cast<uint32_t>((in.pos - in.head) / MH_ROW_BYTES);
            part->wants = std::min(taken + kRowsAwaited, s->m_aheadHeight);
            s->m_aheadMore.wait(lock);
            part->wants = 0;
        }
    }
    uint64_t left = part->avail - in.pos;
    // Rows that are to change are not taken once the compression stopped.
    std::lock_guard<std::mutex> taking(part->taking);
    if (s->m_aheadStop) return -1;
    return in.Take(buffer, n < left ? n : static_cast<size_t>(left));
}

// The compression's output will not be used, and it takes no more rows.
void MH2LZWRdStream::StopAhead() {
    {
        std::lock_guard<std::mutex> hold(m_aheadLock);
        m_aheadStop = true;
        m_aheadMore.notify_all();
    }
    for (AheadPart& part : m_ahead)
        std::lock_guard<std::mutex> taking(part.taking);
}

bool MH2LZWRdStream::AheadWrite(void* self, const unsigned char* data, size_t n) {
    auto* part = static_cast<AheadPart*>(self);
    part->out.insert(part->out.end(), data, data + n);
    return true;
}

// The compression ahead: the height from the code, then the rows as the
// decoder hands them over, into memory.  With the page decoded in pieces
// the rows before the last were counted already, and its second half is
// compressed beside the first.
void MH2LZWRdStream::Ahead() {
    const int fine = m_head.dwFine != 0;
    const unsigned pieces = m_firstRows < MH_MAX_PAGE_LINES ? m_planned.load() : 0;
    unsigned height =
        pieces > 1 ? std::min<unsigned>(m_pieces[pieces - 1].first +
                                            mh_RowsAhead(m_code.data(), m_code.size(), m_format,
                                                         fine, ~uint64_t{0},
                                                         m_pieces[pieces - 1].start),
                                        MH_MAX_PAGE_LINES)
                   : mh_RowsAhead(m_code.data(), m_code.size(), m_format, fine);
    {
        std::lock_guard<std::mutex> hold(m_aheadLock);
        m_aheadCounted = true;
        // A page the decoder will judge empty is not compressed.
        if (height < 10 || (m_decoded && m_ahead[0].published != height)) m_aheadStop = true;
        m_aheadHeight = height;
    }
    if (m_aheadStop) return;
    uint32_t half = height;
    if (pieces > kPieces / 2 && m_pieces[kPieces / 2].first + kRowsAwaited <= height)
        half = m_pieces[kPieces / 2].first;
    m_aheadParts = half < height ? 2 : 1;
    if (m_aheadParts == 2) {
        std::lock_guard<std::mutex> hold(m_aheadLock);
        m_ahead[1].published = half;
        m_ahead[1].landed = kPieces / 2;
        Land(1);
    }
    for (unsigned i = 0; i < m_aheadParts; i++) {
        AheadPart& part = m_ahead[i];
        part.s = this;
        part.from = i == 0 ? 0 : half;
        Input& in = part.in;
        in = Input{};
        if (i == 0) PageHeader(height, in.header);
        in.head = i == 0 ? 8 : 0; // the second half has no header
        in.rows = m_rows + size_t{part.from} * MH_ROW_BYTES;
        in.total = in.head + uint64_t{(i == 0 ? half : height) - part.from} * MH_ROW_BYTES;
        part.avail = in.head;
        // Room for the compressed rows at once (noise comes out an eighth
        // longer): growing it costs copies beside the compression.
        part.out.reserve(static_cast<size_t>(in.total + in.total / 4));
    }
    auto code = [this](unsigned i) {
        AheadPart& part = m_ahead[i];
        part.ok = lzw_code_part(i == 0, i + 1 == m_aheadParts, AheadRead, AheadWrite, &part) == 0 &&
                  part.in.pos == part.in.total;
    };
    OSBesideThread second;
    if (m_aheadParts == 2) second = OSBesideThread([&code] { code(1); });
    code(0);
}

// The page bitmap of `height` kept rows compressed to the reader, as the
// compressing stream does behind the decoder: `judgement` is the decoder's
// answer for the page (an empty page: no rows; a failure: an input that
// fails at once).
uint32_t MH2LZWRdStream::Compress(uint32_t height, uint32_t judgement) {
    Input in;
    bool failed = judgement != 0 && judgement != MH_END_OF_PAGE && judgement != MH_PAGE_CORRUPT &&
                  judgement != MH_PAGE_BAD_DATA;
    PageHeader(height, in.header);
    in.rows = m_rows;
    in.total = judgement == MH_PAGE_CORRUPT ? 0 : 8 + uint64_t{height} * MH_ROW_BYTES;
    in.fail = failed;
    struct Out {
        MH2LZWRdStream* s;
        Input* in;
        uint32_t rc = 0;
    } out{this, &in};
    auto read = [](void* ctx, unsigned char* buffer, size_t n) -> long {
        return static_cast<Out*>(ctx)->in->Take(buffer, n);
    };
    auto write = [](void* ctx, const unsigned char* data, size_t n) -> bool {
        auto* o = static_cast<Out*>(ctx);
        if (n == 0) return true; // the last block is handed over by the stream itself
        o->rc = o->s->putcvt_block(data, static_cast<uint32_t>(n));
        return o->rc == 0;
    };
    if (lzw_code(false, read, write, &out) != 0) {
        if (failed) return judgement;
        return out.rc != 0 ? out.rc : QXERR_FAILED;
    }
    return 0;
}

// Waits for the threads beside to end.
void MH2LZWRdStream::JoinPieces() {
    for (OSBesideThread& t : m_beside)
        if (t.joinable()) t.join();
}

// Ends the decoding of the pieces beside; their rows are not used.
void MH2LZWRdStream::EndPieces() {
    if (m_piecesStop.load(std::memory_order_relaxed)) return;
    {
        std::lock_guard<std::mutex> hold(m_planLock);
        m_piecesStop = true;
    }
    m_planSet.notify_all();
    JoinPieces();
    // The rows from here on go where the pieces' went, which the second
    // half's compression may have taken.
    StopAhead();
}

// Decodes rows as mh_DecodePage does, into count; with stop_bit, up to the
// row that ends there.  Answers whether it stopped there.  No row goes
// where the other pieces' rows are while they are decoded.
bool MH2LZWRdStream::DecodeTo(MhDecoder* d, uint64_t stop_bit, MhPageCount* count) {
    unsigned char row[MH_ROW_BYTES];
    while (count->lines < MH_MAX_PAGE_LINES) {
        if (stop_bit != 0) {
            uint64_t taken = mh_BitsTaken(d, m_code.data());
            if (taken == stop_bit) return true;
            if (taken > stop_bit) {
                stop_bit = 0;
                EndPieces();
            }
        }
        std::memset(row, 0, sizeof row);
        int v = mh_decode_row(d, row);
        if (v == -4) break;
        if (v == -1) {
            if (count->bad < MH_MAX_PAGE_LINES) count->bad++;
            continue;
        }
        int copies = m_head.dwFine != 0 ? 1 : 2;
        for (; copies > 0 && count->lines < MH_MAX_PAGE_LINES; copies--) {
            if (m_lines >= m_firstRows) EndPieces();
            PutRow(this, row);
            count->lines++;
        }
        if (copies > 0) count->cut = true;
    }
    EndPieces();
    if (count->lines >= MH_MAX_PAGE_LINES && !count->cut) count->cut = mh_MoreRows(d);
    return false;
}

// The page's code read whole: where its second piece begins (the first is
// a piece's length: the compression, which takes the rows in their order,
// goes on with the first piece's rows while the others are decoded) and the
// rows found ahead of it.  False: the page is not cut.
bool MH2LZWRdStream::PlanSecond() {
    const uint64_t bits = uint64_t{m_code.size()} * 8;
    uint64_t start = mh_LineStartAfter(m_code.data(), m_code.size(), m_format, bits / kPieces);
    unsigned first =
        start != 0
            ? mh_RowsAhead(m_code.data(), m_code.size(), m_format, m_head.dwFine != 0, start)
            : MH_MAX_PAGE_LINES;
    if (first >= MH_MAX_PAGE_LINES) return false;
    for (Piece& p : m_pieces) {
        p.lines.store(0, std::memory_order_relaxed);
        p.bad = 0;
        p.cut = false;
        p.end = End::kRunning;
    }
    m_pieces[0].start = 0;
    m_pieces[0].first = 0;
    m_pieces[0].found = first;
    m_pieces[1].start = start;
    m_pieces[1].first = first;
    m_firstRows = first;
    m_nextPiece = 0;
    m_piecesStop = false;
    m_planEnded = false;
    m_planned.store(2, std::memory_order_release);
    return true;
}

// The other pieces' line starts and rows ahead, one after the other, for
// the threads that wait for them; a piece that would begin at the page's
// last row or after it is not made.
void MH2LZWRdStream::PlanPieces() {
    const uint64_t bits = uint64_t{m_code.size()} * 8;
    const int fine = m_head.dwFine != 0;
    unsigned n = 2;
    for (unsigned k = 2; k < kPieces; k++) {
        Piece& before = m_pieces[n - 1];
        uint64_t start = mh_LineStartAfter(m_code.data(), m_code.size(), m_format,
                                           std::max(bits / kPieces * k, before.start + 1));
        if (start == 0) break;
        unsigned found =
            mh_RowsAhead(m_code.data(), m_code.size(), m_format, fine, start, before.start);
        if (uint64_t{before.first} + found >= MH_MAX_PAGE_LINES) break;
        before.found = found;
        m_pieces[n].start = start;
        m_pieces[n].first = before.first + found;
        m_planned.store(++n, std::memory_order_release);
    }
    {
        std::lock_guard<std::mutex> hold(m_planLock);
        m_planEnded = true;
    }
    m_planSet.notify_all();
}

// The threads beside that decode pieces, started before the code is read;
// they wait for PlanSecond.
void MH2LZWRdStream::StartPieces() {
    for (OSBesideThread& t : m_beside)
        t = OSBesideThread([this] {
            if (AwaitPlan() == Plan::kSplit) DecodePieces();
        });
}

// Once piece i's start and its end (the next one's start, or that it is
// the last) are known; false: there is no piece i, or the pieces ended.
bool MH2LZWRdStream::AwaitPiece(unsigned i, bool* last) {
    auto known = [this, i] {
        return m_planned.load(std::memory_order_acquire) > i + 1 || m_planEnded.load() ||
               m_piecesStop.load();
    };
    if (!OSSpinUntil(known, kAwake)) {
        std::unique_lock<std::mutex> lock(m_planLock);
        m_planSet.wait(lock, known);
    }
    if (m_piecesStop) return false;
    unsigned planned = m_planned.load(std::memory_order_acquire);
    *last = planned == i + 1;
    return planned > i;
}

// Takes the pieces while there are any, those of the two halves in turn
// (each half's compression takes its rows in their order): 8, 1, 9, 2, ...
// with 16 pieces; the first is the decoding thread's own.
void MH2LZWRdStream::DecodePieces() {
    constexpr unsigned half = kPieces / 2;
    for (;;) {
        unsigned t = m_nextPiece.fetch_add(1);
        if (t >= kPieces - 1) return;
        unsigned i = t % 2 == 0 ? half + t / 2 : 1 + t / 2;
        bool last = false;
        if (!AwaitPiece(i, &last)) {
            if (m_piecesStop) return;
            continue; // no such piece; one of the first half's may be
        }
        DecodePiece(i, last);
    }
}

// The rows of piece i put so far may be taken by the compression whose
// rows have come to it.
void MH2LZWRdStream::PieceRows(unsigned i) {
    std::lock_guard<std::mutex> hold(m_aheadLock);
    for (AheadPart& part : m_ahead)
        if (part.landed == i) {
            const Piece& p = m_pieces[i];
            part.published =
                std::max(part.published, p.first + p.lines.load(std::memory_order_acquire));
            WakeAhead();
        }
}

// Under m_aheadLock: the compression `part` past the pieces that ended
// where the next begins with the rows found ahead in them; it may take
// those rows, and the next piece's as they come.
void MH2LZWRdStream::Land(unsigned part) {
    AheadPart& a = m_ahead[part];
    const unsigned planned = m_planned.load(std::memory_order_acquire);
    if (a.landed >= planned) return;
    while (a.landed + 1 < planned) {
        const Piece& p = m_pieces[a.landed];
        if (p.end != End::kThere || p.lines.load(std::memory_order_acquire) != p.found) break;
        a.landed++;
    }
    const Piece& p = m_pieces[a.landed];
    a.published = std::max(a.published, p.first + p.lines.load(std::memory_order_acquire));
    WakeAhead();
}

// Piece i from its line start to the next piece's, as DecodeTo decodes,
// its rows where those found ahead of it end.  It is lost when it goes on
// beyond the next piece's start or puts more rows than were found in it.
void MH2LZWRdStream::DecodePiece(unsigned i, bool last) {
    Piece& p = m_pieces[i];
    const uint64_t stop_bit = last ? 0 : m_pieces[i + 1].start;
    const uint32_t room = last ? MH_MAX_PAGE_LINES - p.first : p.found;
    MhDecoder d;
    mh_DecoderInitAt(&d, m_format, m_code.data(), m_code.size(), p.start);
    unsigned char row[MH_ROW_BYTES];
    uint32_t n = 0;
    End end = End::kLost;
    for (;;) {
        if (m_piecesStop.load(std::memory_order_relaxed)) break;
        if (stop_bit != 0) {
            uint64_t taken = mh_BitsTaken(&d, m_code.data());
            if (taken == stop_bit) {
                end = End::kThere;
                break;
            }
            if (taken > stop_bit) break;
        }
        std::memset(row, 0, sizeof row);
        int v = mh_decode_row(&d, row);
        if (v == -4) {
            if (last) end = End::kLast;
            break;
        }
        if (v == -1) {
            if (p.bad < MH_MAX_PAGE_LINES) p.bad++;
            continue;
        }
        int copies = m_head.dwFine != 0 ? 1 : 2;
        for (; copies > 0 && n < room; copies--) {
            std::memcpy(m_rows + (size_t{p.first} + n) * MH_ROW_BYTES, row, MH_ROW_BYTES);
            p.lines.store(++n, std::memory_order_release);
            if (n % kRowsPublished == 0) PieceRows(i);
        }
        if (copies > 0) {
            // Room for no more: the page's last row, or more rows than found.
            if (last) {
                end = End::kFull;
                p.cut = true;
            }
            break;
        }
        if (last && n == room) {
            // The page's last row: the code may go on.
            end = End::kFull;
            p.cut = mh_MoreRows(&d);
            break;
        }
    }
    std::lock_guard<std::mutex> hold(m_aheadLock);
    p.end = end;
    for (unsigned part = 0; part < 2; part++)
        if (m_ahead[part].landed == i) Land(part);
}

// The decoding's thread, started before the code is read, waits for what
// the converter makes of it.  A few moments it stays awake: the code of a
// page in memory is read soon, and a thread put to sleep may take long to
// be woken.
void MH2LZWRdStream::SetPlan(Plan plan) {
    {
        std::lock_guard<std::mutex> hold(m_planLock);
        m_plan.store(plan, std::memory_order_release);
    }
    m_planSet.notify_all();
}

MH2LZWRdStream::Plan MH2LZWRdStream::AwaitPlan() {
    if (OSSpinUntil([this] { return m_plan.load(std::memory_order_acquire) != Plan::kPending; },
                    kAwake))
        return m_plan.load(std::memory_order_acquire);
    std::unique_lock<std::mutex> lock(m_planLock);
    m_planSet.wait(lock, [this] { return m_plan.load() != Plan::kPending; });
    return m_plan.load();
}

// The page's code read whole, decoded from its start here and, when
// PlanSecond cut it, in pieces here and in the threads beside.  Where a
// piece's rows are too few, those after it move up to them; where a piece
// did not end where the next begins, or came to the page's last row in a
// place the rows before it did not lead to, the decoding goes on here from
// its start.  The rows are those of mh_DecodePage.
uint32_t MH2LZWRdStream::DecodeSplit(MhPageCount* count) {
    MhDecoder d;
    mh_DecoderInit(&d, m_format, m_code.data(), m_code.size(), Refill, this);
    m_codeGiven = true;
    if (m_firstRows >= MH_MAX_PAGE_LINES) {
        DecodeTo(&d, 0, count);
        return 0;
    }
    bool there = DecodeTo(&d, m_pieces[1].start, count);
    if (!there || m_piecesStop) {
        if (there) DecodeTo(&d, 0, count);
        return 0;
    }
    m_pieces[0].lines.store(m_lines, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> hold(m_aheadLock);
        m_pieces[0].end = End::kThere;
        Land(0);
    }
    DecodePieces();
    JoinPieces();
    m_piecesStop = true; // all ended: nothing to stop from here on
    // The pieces in their order, while each ended where the next begins.
    const unsigned planned = m_planned.load();
    uint32_t at = m_lines;
    bool used = false, ended = false;
    unsigned i = 1;
    for (; i < planned; i++) {
        const Piece& p = m_pieces[i];
        const uint32_t n = p.lines.load(std::memory_order_relaxed);
        if (p.end == End::kLost || p.end == End::kRunning || (p.end == End::kFull && at != p.first))
            break;
        if (at != p.first) {
            // Rows the second half's compression may have taken move.
            if (!m_aheadStop) StopAhead();
            std::memmove(m_rows + size_t{at} * MH_ROW_BYTES, m_rows + size_t{p.first} * MH_ROW_BYTES,
                         size_t{n} * MH_ROW_BYTES);
        }
        at += n;
        count->lines += n;
        count->bad = std::min(count->bad + p.bad, MH_MAX_PAGE_LINES);
        used = true;
        if (p.end != End::kThere) {
            // The decoder here would have come to the end of the data too,
            // unless the page's last row came first.
            if (p.end == End::kLast) m_rawResult = m_codeEnd;
            count->cut = p.cut;
            ended = true;
            break;
        }
    }
    m_lines = at;
    if (used) m_split++;
    if (!ended && i < planned) {
        // Decoded on from the start of the piece that is not used, into rows
        // the compression may have taken.
        if (!m_aheadStop) StopAhead();
        MhDecoder rest;
        mh_DecoderInitAt(&rest, m_format, m_code.data(), m_code.size(), m_pieces[i].start);
        DecodeTo(&rest, 0, count);
        if (count->lines < MH_MAX_PAGE_LINES) m_rawResult = m_codeEnd;
    }
    return 0;
}

// Decodes the page (in pieces when PlanSecond cut it), then lets
// the compression ahead know what came of it.  Answers the page's
// judgement, or why the decoding failed.
uint32_t MH2LZWRdStream::Decode(MhPageCount* count) {
    uint32_t rc;
    if (m_codeWhole && m_code.size() >= kSplitBytes) {
        rc = DecodeSplit(count);
    } else {
        MhDecoder d;
        mh_DecoderInit(&d, m_format, nullptr, 0, Refill, this);
        rc = mh_DecodePage(&d, m_head.dwFine != 0, PutRow, this, count);
    }
    // A source that failed is no page end.
    if (rc == 0 && m_rawResult != 0 && m_rawResult != QXERR_PS_EOP) rc = m_rawResult;
    uint32_t verdict = rc != 0 ? rc : mh_PageVerdict(*count);
    if (verdict != MH_END_OF_PAGE && verdict != MH_PAGE_BAD_DATA) m_aheadStop = true;
    Publish(m_lines, true);
    return verdict;
}

// The decoding runs in threads of its own, and this thread, which runs
// already, counts the rows and compresses them as they come: the
// compression takes longest, and a thread just started may take a while
// to be run.  So the decoding's thread is started first, and it starts the
// threads beside that decode pieces and the bar code search's.
uint32_t MH2LZWRdStream::Convert() {
    MhPageCount count;
    uint32_t verdict = 0;
    m_plan = Plan::kPending;
    OSBesideThread decoder([this, &count, &verdict] {
        // With bar codes the code was read whole before: the search, which
        // takes longer than a piece's decoding, is started first.
        if (m_barcodes)
            m_search = OSBesideThread(
                [this] { bc_RecognizeCode(m_code.data(), m_code.size(), m_format, m_codes); });
        StartPieces();
        if (AwaitPlan() != Plan::kNone) verdict = Decode(&count);
        // Unless the page was cut, the threads beside have ended on the
        // plan: they are gone before the next page's plan is made.
        JoinPieces();
    });
    if (!m_barcodes) ReadCode(false);
    m_rawResult = 0;
    m_codeGiven = false;
    m_lines = 0;
    m_decoded = m_aheadCounted = false;
    m_piecesStop = true; // none run until PlanSecond cuts the page
    m_aheadParts = 1;
    for (AheadPart& part : m_ahead) {
        part.published = 0;
        part.landed = &part == m_ahead ? 0 : kPieces;
        part.wants = 0;
        part.ok = false;
        part.out.clear();
    }
    m_aheadStop = !m_codeWhole;
    m_aheadHeight = 0;
    m_firstRows = MH_MAX_PAGE_LINES;
    if (m_aheadStop) {
        // Code beyond what is kept: decoded here, straight from the source
        // (with bar codes the code is always read whole).
        SetPlan(Plan::kNone);
        decoder.join();
        verdict = Decode(&count);
    } else {
        // The pieces stay as PlanSecond and PlanPieces left them while the
        // threads run; the next page sets them again.
        const bool cut = m_code.size() >= kSplitBytes && PlanSecond();
        SetPlan(cut ? Plan::kSplit : Plan::kWhole);
        if (cut) PlanPieces();
        Ahead();
        decoder.join();
    }
    if (m_search.joinable()) m_search.join();
    getraw_flush();
    QXTRACE(QXTL_INFO, m_nr, "received %d lines, %d bad.\n", int(count.lines), int(count.bad));
    if (count.cut) QXTRACE(QXTL_WARN, m_nr, "page cut at %d lines.\n", int(count.lines));

    uint32_t rc;
    if (!m_aheadStop && m_ahead[0].ok && (m_aheadParts == 1 || m_ahead[1].ok) &&
        m_aheadHeight == count.lines) {
        rc = 0;
        for (unsigned i = 0; rc == 0 && i < m_aheadParts; i++)
            rc = putcvt_block(m_ahead[i].out.data(), static_cast<uint32_t>(m_ahead[i].out.size()));
    } else {
        if (verdict == MH_END_OF_PAGE || verdict == MH_PAGE_BAD_DATA) m_recompressed++;
        rc = Compress(count.lines, verdict);
    }
    if (rc != 0) return rc;
    if (verdict == MH_PAGE_CORRUPT || verdict == MH_PAGE_BAD_DATA) {
        // A judged page reaches the reader whole before its judgement does.
        rc = putcvt_flush();
        return rc != 0 ? rc : verdict;
    }
    return verdict == MH_END_OF_PAGE ? 0 : verdict;
}

// ---- BCRdStream ----------------------------------------------------------------

BCRdStream::BCRdStream(QXPageStream* source, uint32_t format_flags)
    : m_source(source), m_format(format_flags) {
    if (m_source != nullptr) m_nr = m_source->GetNr();
    if (OSGetTempFile(m_name, "BCR", nullptr) == 0) m_name[0] = '\0';
}

BCRdStream::~BCRdStream() {
    delete m_source;
    if (m_file != nullptr) std::fclose(m_file);
    if (m_name[0] != '\0') OSUnlink(m_name);
}

// The source's page into the page file.
uint32_t BCRdStream::SpoolPage() {
    uint32_t rc = 0;
    if (m_file != nullptr) std::fclose(m_file);
    m_file = m_name[0] != '\0' ? std::fopen(m_name, "wb") : nullptr;
    if (m_file == nullptr) {
        rc = QXSysError(m_name[0] != '\0' ? errno : ENOENT);
        QXTRACE(QXTL_ERROR, m_nr, "fopen() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    unsigned char block[1024];
    do {
        uint32_t got = 0;
        rc = m_source->Read(block, sizeof block, &got);
        if (rc != 0 && rc != QXERR_PS_EOP) {
            QXTRACE(QXTL_ERROR, m_nr, "Read() failed: %s\n", ErrObj(rc).GetStr());
            return rc;
        }
        if (got > 0 && std::fwrite(block, 1, got, m_file) != got) {
            uint32_t e = QXSysError(errno);
            QXTRACE(QXTL_ERROR, m_nr, "fwrite() failed\n");
            return e;
        }
    } while (rc == 0);
    if (std::fclose(m_file) != 0) {
        m_file = nullptr;
        rc = QXSysError(errno);
        QXTRACE(QXTL_ERROR, m_nr, "fwrite() failed\n");
        return rc;
    }
    m_file = std::fopen(m_name, "rb");
    if (m_file == nullptr) {
        rc = QXSysError(errno);
        QXTRACE(QXTL_ERROR, m_nr, "fopen() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    return 0;
}

uint32_t BCRdStream::LastPage(int* last, tagQXPAGEHEAD* head) {
    uint32_t rc = m_source->LastPage(last, head);
    if (rc != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "LastPage() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    if (*last) return 0;
    if ((rc = SpoolPage()) != 0) return rc;
    char codes[5][28];
    bc_RecognizePage(m_file, m_format, codes);
    if (head != nullptr) std::memcpy(head->szBarcode, codes, sizeof codes);
    std::rewind(m_file);
    return 0;
}

uint32_t BCRdStream::Read(void* buffer, uint32_t length, uint32_t* count) {
    if (count != nullptr) *count = 0;
    size_t got = m_file != nullptr ? std::fread(buffer, 1, length, m_file) : 0;
    if (got == 0) {
        if (m_file != nullptr) std::fclose(m_file);
        m_file = nullptr;
        return QXERR_PS_EOP;
    }
    if (count != nullptr) *count = static_cast<uint32_t>(got);
    return 0;
}

uint32_t BCRdStream::NextPage(tagQXPAGEHEAD*) {
    return QXERR_PS_READONLY;
}
uint32_t BCRdStream::Write(const void*, uint32_t, uint32_t* count) {
    if (count != nullptr) *count = 0;
    return QXERR_PS_READONLY;
}
uint32_t BCRdStream::FlushPage() {
    return QXERR_PS_READONLY;
}
uint32_t BCRdStream::Seek(int32_t, int, uint32_t*) {
    return QXERR_NOTIMPL;
}
uint32_t BCRdStream::Reset() {
    return QXERR_PS_READONLY;
}
uint16_t BCRdStream::GetPageCount() {
    return m_source->GetPageCount();
}
uint16_t BCRdStream::GetNr() {
    return m_source->GetNr();
}
void BCRdStream::SetNr(uint16_t nr) {
    m_nr = nr;
    m_source->SetNr(nr);
}
