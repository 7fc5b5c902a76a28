// The streams of the receive path: MH2BMRdStream decodes the received fax
// pages into page bitmaps (fine rows of 1728 pixels), BCRdStream looks for
// bar codes on the received pages before they are decoded.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

#include "mh/mh.h"
#include "os/beside.h"
#include "qxstream.h"

// The decoder's next block of a converting stream's source, into its
// m_block; at the source's end false, and why in its m_rawResult.
template <class S> bool RefillFromSource(S* s, const unsigned char** data, size_t* length);

// Decodes each page of one-dimensional fax code into a page bitmap: width
// and height as big-endian 32-bit numbers, then the rows (216 bytes each).
// Normal-resolution pages are doubled to fine.  A page under 10 lines is
// answered 0x10001006 with no bytes, one with more than 5 undecodable lines
// is put out whole and then answered 0x10001007.
class MH2BMRdStream : public CVTRdStream {
  public:
    MH2BMRdStream(QXPageStream* source, uint32_t out_size, uint32_t in_size, uint32_t timeout_ms,
                  uint32_t format_flags);
    ~MH2BMRdStream() override;

    uint32_t Create() override;
    uint32_t LastPage(int* last, tagQXPAGEHEAD* head) override;
    uint32_t Convert() override;

  private:
    template <class S> friend bool RefillFromSource(S*, const unsigned char**, size_t*);
    static bool Refill(void* self, const unsigned char** data, size_t* length);
    static uint32_t PutRow(void* self, const unsigned char* row);
    uint32_t PutPage(const char* name, const MhPageCount& count);

    uint32_t m_format;
    tagQXPAGEHEAD m_head{};
    FILE* m_spool = nullptr;
    uint32_t m_rawResult = 0; // why the source ended
    unsigned char m_block[4096];
};

// The receive chain in one stream: decodes each page of fax code as
// MH2BMRdStream does and puts it out stored, compressed in the format of
// LZWRdStream, with the same page bitmaps and answers as the two streams
// one above the other.  The page's code is read whole first; the
// compression starts at once, on the height that mh_RowsAhead finds in the
// code, and takes the rows as they are decoded.  Its output is handed on
// only when the decoder ends with that height; else the kept rows are
// compressed again (as LZWRdStream does it).  A long page's code is cut
// into pieces at line starts: the first is decoded from the page's start,
// the others by threads beside, each from its line start; a piece's rows
// are used only where the piece before it ended right where it begins.
// Such a page is compressed in two halves at once, the second one a part of
// the stream of its own that a clear code begins.  With bar codes the page
// is read in LastPage (its failure is that call's, as with BCRdStream
// before the decoder), searched beside the decoding, and the codes come
// from PageBarcodes once the page is read.
class MH2LZWRdStream : public CVTRdStream {
  public:
    MH2LZWRdStream(QXPageStream* source, uint32_t out_size, uint32_t in_size, uint32_t timeout_ms,
                   uint32_t format_flags, bool barcodes);
    ~MH2LZWRdStream() override;

    uint32_t Create() override;
    uint32_t LastPage(int* last, tagQXPAGEHEAD* head) override;
    uint32_t Convert() override;

    // The page's bar code strings, as BCRdStream puts them into its header
    // (without bar codes: the source's), once the page has been read; a
    // page not read to its end is ended first.
    void PageBarcodes(char codes[5][28]);
    // Pages whose compression had to start again (the height ahead was not
    // the decoder's).
    unsigned Recompressed() const { return m_recompressed; }
    // Pages whose code was decoded in pieces at once.
    unsigned Split() const { return m_split; }

  private:
    template <class S> friend bool RefillFromSource(S*, const unsigned char**, size_t*);
    static bool Refill(void* self, const unsigned char** data, size_t* length);
    static uint32_t PutRow(void* self, const unsigned char* row);
    uint32_t ReadCode(bool whole);
    uint32_t Compress(uint32_t height, uint32_t judgement);
    void Publish(uint32_t rows, bool done);
    void WakeAhead();
    void Ahead();
    bool DecodeTo(MhDecoder* d, uint64_t stop_bit, MhPageCount* count);
    enum class Plan { kPending, kNone, kWhole, kSplit };
    bool PlanSecond();
    void PlanPieces();
    void StartPieces();
    void SetPlan(Plan plan);
    Plan AwaitPlan();
    bool AwaitPiece(unsigned i, bool* last);
    void DecodePieces();
    void DecodePiece(unsigned i, bool last);
    void PieceRows(unsigned i);
    void Land(unsigned part);
    void StopAhead();
    uint32_t DecodeSplit(MhPageCount* count);
    uint32_t Decode(MhPageCount* count);
    void JoinPieces();
    void EndPieces();
    static long AheadRead(void* self, unsigned char* buffer, size_t n);
    static bool AheadWrite(void* self, const unsigned char* data, size_t n);

    // A page bitmap in memory as the compressor's input: its header (but in
    // a later part of the page), then rows; `fail`: the input fails at once.
    struct Input {
        unsigned char header[8] = {};
        unsigned head = 8; // bytes of the header
        const unsigned char* rows = nullptr;
        uint64_t total = 0; // bytes of header and rows
        uint64_t pos = 0;
        bool fail = false;
        long Take(unsigned char* buffer, size_t n);
    };

    uint32_t m_format;
    bool m_barcodes;
    tagQXPAGEHEAD m_head{};
    char m_codes[5][28] = {};
    std::vector<unsigned char> m_code; // the page's code read ahead
    bool m_codeWhole = false;          // all of it (else the rest follows from the source)
    bool m_codeGiven = false;          // handed to the decoder
    uint32_t m_codeEnd = 0;            // why the source ended after the code read ahead
    uint32_t m_rawResult = 0;          // why the source ended, once the decoder got there
    unsigned char* m_rows = nullptr;   // the decoded rows, room for 65535
    uint32_t m_lines = 0;              // rows decoded so far (the decoder's)
    unsigned m_recompressed = 0;
    unsigned m_split = 0; // pages decoded in pieces at once

    // A long page's code in pieces, each a stretch of lines: the first
    // decoded in the decoding's thread, then the others by it and the
    // threads beside, taken in their order.
    static constexpr unsigned kPieces = 16, kBeside = 2;
    enum class End { kRunning, kThere, kLast, kFull, kLost };
    struct Piece {
        uint64_t start = 0;             // the code bit it begins at
        uint32_t first = 0;             // rows found ahead of it: where its rows go
        uint32_t found = 0;             // rows found ahead in it (but the last)
        std::atomic<uint32_t> lines{0}; // rows it has put
        uint32_t bad = 0;
        bool cut = false; // at the page's last row, with rows beyond it
        // kThere: it ended where the next begins; kLast: the last, at the
        // end of the code; kFull: at the page's last row; kLost: its rows go
        // on in another place or were not wanted.
        End end = End::kRunning;
    };
    Piece m_pieces[kPieces];
    std::atomic<unsigned> m_planned{0};   // pieces whose start and rows ahead are known
    std::atomic<bool> m_planEnded{false}; // and there will be no more
    std::atomic<unsigned> m_nextPiece{0}; // how many pieces were taken
    OSBesideThread m_beside[kBeside];
    std::atomic<bool> m_piecesStop{false}; // their rows will not be used
    uint32_t m_firstRows = MH_MAX_PAGE_LINES; // rows found ahead of the second piece
    unsigned char m_block[4096];

    // What the decoding's thread is to do with the page: nothing (the code
    // goes on beyond what is kept), decode it whole, or in pieces.
    std::atomic<Plan> m_plan{Plan::kPending};
    std::mutex m_planLock;
    std::condition_variable m_planSet;
    OSBesideThread m_search; // the bar code search, beside the decoding

    // The compression ahead, beside the decoder.
    std::mutex m_aheadLock;
    std::condition_variable m_aheadMore;
    std::atomic<unsigned> m_publishes{0}; // counts the changes of the rows published and m_decoded
    bool m_decoded = false;   // the decoder is done: no more rows
    bool m_aheadCounted = false; // its height is known
    uint32_t m_aheadHeight = 0;
    std::atomic<bool> m_aheadStop{false}; // its output will not be used
    // Its parts: a page cut into pieces is compressed in two halves at once,
    // the second in a thread beside from the middle piece's rows on, as a
    // part of the stream that begins with a fresh table.  The first takes
    // the rows of the pieces that ended in their places, the second those of
    // the pieces from the middle one on that ended where the next begins:
    // where a piece before it ends elsewhere, what it compressed is not used.
    struct AheadPart {
        MH2LZWRdStream* s = nullptr;
        Input in;
        uint32_t from = 0;  // its first row
        uint64_t avail = 0; // bytes of in it may take
        // Under m_aheadLock: the rows it may take, the first piece of them
        // not yet ended where the next begins, and the rows it waits for (0:
        // it does not wait).
        uint32_t published = 0;
        unsigned landed = kPieces;
        uint32_t wants = 0;
        std::mutex taking; // held while it takes rows
        std::vector<unsigned char> out;
        bool ok = false;
    };
    AheadPart m_ahead[2];
    unsigned m_aheadParts = 1;
};

// Passes every page on unchanged; before a page is handed out its code is
// searched for Industrial 2 of 5 bar codes, whose digits (up to five codes)
// go into the page header's bar code strings.
class BCRdStream : public QXPageStream {
  public:
    BCRdStream(QXPageStream* source, uint32_t format_flags);
    ~BCRdStream() override;

    uint32_t LastPage(int* last, tagQXPAGEHEAD* head) override;
    uint32_t Read(void* buffer, uint32_t length, uint32_t* count) override;
    uint32_t NextPage(tagQXPAGEHEAD* head) override;
    uint32_t Write(const void* buffer, uint32_t length, uint32_t* count) override;
    uint32_t FlushPage() override;
    uint32_t Seek(int32_t offset, int origin, uint32_t* position) override;
    uint32_t Reset() override;
    uint16_t GetPageCount() override;
    uint16_t GetNr() override;
    void SetNr(uint16_t nr) override;

  private:
    uint32_t SpoolPage();

    QXPageStream* m_source;
    uint32_t m_format;
    char m_name[260] = {};
    FILE* m_file = nullptr;
};

// The bar codes of one page of fax code read from `file` (from its current
// position): the count of distinct codes found, negative when they were
// found on the page turned upside down.  Up to five codes are copied into
// `codes`, in the order of the page from its top.
int bc_RecognizePage(FILE* file, uint32_t format_flags, char codes[5][28]);
// The same on a page's code in memory.
int bc_RecognizeCode(const unsigned char* data, size_t length, uint32_t format_flags,
                     char codes[5][28]);
