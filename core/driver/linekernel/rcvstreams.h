// The streams of the receive path: MH2BMRdStream decodes the received fax
// pages into page bitmaps (fine rows of 1728 pixels), BCRdStream looks for
// bar codes on the received pages before they are decoded.
#pragma once

#include <cstdint>
#include <cstdio>

#include "mh/mh.h"
#include "qxstream.h"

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
    static bool Refill(void* self, const unsigned char** data, size_t* length);
    static uint32_t PutRow(void* self, const unsigned char* row);
    uint32_t PutPage(const char* name, const MhPageCount& count);

    uint32_t m_format;
    tagQXPAGEHEAD m_head{};
    FILE* m_spool = nullptr;
    uint32_t m_rawResult = 0; // why the source ended
    unsigned char m_block[4096];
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
