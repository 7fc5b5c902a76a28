// SFF documents, as CAPI boards send and receive faxes: MH2SFFRdStream puts
// the document header, page headers and end mark around SFF page data for
// sending; SFF2MHRdStream turns a received SFF document into the line coding
// of the host (every line followed by 0x00 0x80), page by page.
#pragma once

#include <cstdint>

#include "qxstream.h"

// Limits of an SFF line record.
constexpr uint16_t SFF_MAX_LINE = 2160;

// The document header: "Sfff", version 1, the page count and the offset of
// the first page header (20); 20 bytes, numbers least significant byte first.
constexpr int SFF_DOC_HEADER = 20, SFF_PAGE_HEADER = 18;
inline void sff_doc_header(uint8_t* p, uint16_t pages) {
    for (int i = 0; i < SFF_DOC_HEADER; ++i)
        p[i] = 0;
    p[0] = 'S', p[1] = 'f', p[2] = 'f', p[3] = 'f';
    p[4] = 1;
    p[8] = static_cast<uint8_t>(pages), p[9] = static_cast<uint8_t>(pages >> 8);
    p[10] = SFF_DOC_HEADER;
}
// A page header (18 bytes): fine or normal rows of 1728 pixels, Modified
// Huffman; the offsets of the previous and next page are 1 at the first and
// the last page.
inline void sff_page_header(uint8_t* p, bool fine, bool first, bool last) {
    for (int i = 0; i < SFF_PAGE_HEADER; ++i)
        p[i] = 0;
    p[0] = 254;
    p[1] = 16;
    p[2] = fine ? 1 : 0;
    p[6] = 1728 & 0xFF, p[7] = 1728 >> 8;
    p[10] = first ? 1 : 0;
    p[14] = last ? 1 : 0;
}

class MH2SFFRdStream : public QXPageStream {
  public:
    explicit MH2SFFRdStream(QXPageStream* source); // the source is not owned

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
    QXPageStream* m_source;
    uint8_t m_head[20 + 18];
    uint32_t m_headFill = 0;
    uint32_t m_headPos = 0;
    uint16_t m_page = 0;
    int m_end = 0;
};

class SFF2MHRdStream : public CVTRdStream {
  public:
    // Owns the source.
    SFF2MHRdStream(QXPageStream* source, uint32_t out_size, uint32_t in_size, uint32_t timeout_ms);
    ~SFF2MHRdStream() override;

    uint32_t LastPage(int* last, tagQXPAGEHEAD* head) override;
    uint32_t Convert() override;

  private:
    uint32_t getbyte(uint8_t* b);
    uint32_t getword(uint16_t* w);
    uint32_t getdword(uint32_t* d);
    uint32_t getblock(uint8_t* buffer, uint32_t n);
    uint32_t skip(uint32_t n);
    uint32_t ReadDocHeader(int* valid);
    uint32_t ReadPageHeader(tagQXPAGEHEAD* head, int* end);

    int m_start = 1; // the document header is still to be read
    int m_done = 0;  // no further page
};
