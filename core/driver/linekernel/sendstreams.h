// The converting streams of the send path: stored pages (.Z page bitmaps)
// are expanded by LZWRdStream and coded for the line by BM2MHRdStream.
#pragma once

#include <cstdint>
#include <string>

#include "bitmap/bitmap.h"
#include "mh/mh.h"
#include "mh/mh_headline.h"
#include "qxstream.h"

// The blocks the send chain's converters hand over in: a page bitmap goes
// from LZWRdStream to BM2MHRdStream in a few of them, and the line program
// reads the coded page in pieces of its own size.
constexpr uint32_t kSendChainBlock = 1 << 16;

// Compresses (mode 0) or expands (any other mode) each page in the .Z
// format; every page of the output is a complete unit.
class LZWRdStream : public CVTRdStream {
  public:
    LZWRdStream(QXPageStream* source, uint32_t out_size, uint32_t in_size, uint32_t timeout_ms,
                int mode);
    ~LZWRdStream() override;

    uint32_t LastPage(int* last, tagQXPAGEHEAD* head) override;
    uint32_t Convert() override;

  private:
    static long GetRaw(void* self, unsigned char* buffer, size_t n);
    static bool PutCvt(void* self, const unsigned char* data, size_t n);
    uint32_t CheckHeader();

    int m_mode;
    uint8_t m_header[3] = {};
    uint32_t m_headerLeft = 0; // header bytes still to hand to the coder
    uint32_t m_getResult = 0;  // why the coder's input failed
    uint32_t m_putResult = 0;  // why its output failed
    uint32_t m_pageResult = 0; // the judgement of a received page, passed on
};

// Codes page bitmaps (fine rows of 1728 pixels) as Modified Huffman lines
// under the page's headline.
class BM2MHRdStream : public CVTRdStream {
  public:
    BM2MHRdStream(QXPageStream* source, uint32_t out_size, uint32_t in_size, uint32_t timeout_ms,
                  int fine, uint32_t format_flags, uint32_t headline_options);
    ~BM2MHRdStream() override;

    uint32_t Create() override;
    uint32_t LastPage(int* last, tagQXPAGEHEAD* head) override;
    uint32_t Convert() override;
    void SetHeadline(const HeadlineBlock* block);

  private:
    uint32_t BuildHeadline();
    uint32_t GetScanline(uint8_t* line);

    int m_fine;
    uint32_t m_format;
    uint32_t m_headOptions;
    HeadlineBlock m_block{};
    Bitmap* m_headline = nullptr;
    int m_headHeight = 0;
    unsigned m_page = 0;
    int m_started = 0;
    int m_scanline = 0;
    uint8_t m_white[MH_ROW_BYTES] = {};
};

// A telex text with its headline in front: the headline bytes are the first
// a driver reads, then the source's text.
class TLXRdStream : public QXPageStream {
  public:
    explicit TLXRdStream(QXPageStream* source);
    ~TLXRdStream() override;

    uint32_t LastPage(int* last, tagQXPAGEHEAD* head) override;
    uint32_t Read(void* buffer, uint32_t length, uint32_t* count) override;
    uint32_t NextPage(tagQXPAGEHEAD* head) override;
    uint32_t Write(const void* buffer, uint32_t length, uint32_t* count) override;
    uint32_t FlushPage() override;
    uint32_t Seek(int32_t offset, int origin, uint32_t* position) override;
    uint32_t Reset() override;
    uint16_t GetPageCount() override;
    virtual uint32_t BuildHeadline(const HeadlineBlock* block);

    // The headline text as built.
    const char* Headline() const { return m_text; }

  private:
    static void Trace(void* self, int level, const char* text);
    static void Literal(void* self, unsigned char c, std::string& out);

    QXPageStream* m_source;
    char m_text[256] = {};
    uint32_t m_length = 0;
    uint32_t m_pos = 0;
};
