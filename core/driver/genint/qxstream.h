// Page streams: every document that crosses the driver interface is read or
// written page by page through a QXPageStream.  CVTRdStream is the base of
// the converting read streams: a converter thread per page fills an output
// buffer that the reader drains, so conversion and transmission overlap.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "os/os.h"
#include "qxdriver.h"

// Page kinds of tagQXPAGEHEAD.dwKind.
enum : int32_t {
    QXPAGE_FAX = 0,
    QXPAGE_TELEX = 1,
    QXPAGE_VOICE = 2,
    QXPAGE_SMS = 4,
};

// The attributes of one page; cleared to zero by whoever fills it.
// 256 bytes, little-endian where stored.
struct tagQXPAGEHEAD {
    int32_t dwKind; // QXPAGE_*
    int32_t dwReserved1;
    int32_t dwFine; // fax: 1 fine (196 lines per inch), 0 normal (98)
    char szBarcode[5][28];
    uint8_t bReserved[104];
};
static_assert(sizeof(tagQXPAGEHEAD) == 256);
static_assert(offsetof(tagQXPAGEHEAD, dwFine) == 8);
static_assert(offsetof(tagQXPAGEHEAD, szBarcode) == 12);
static_assert(offsetof(tagQXPAGEHEAD, bReserved) == 152);

// Seek origins.
enum { QXSEEK_SET = 0, QXSEEK_CUR = 1, QXSEEK_END = 2 };

class QXPageStream {
  public:
    QXPageStream() = default;
    QXPageStream(const QXPageStream&) = delete;
    QXPageStream& operator=(const QXPageStream&) = delete;
    virtual ~QXPageStream();
    // last = 1: no further page; otherwise head describes the next page.
    virtual uint32_t LastPage(int* last, tagQXPAGEHEAD* head) = 0;
    // QXERR_PS_EOP with zero bytes at the end of the page.
    virtual uint32_t Read(void* buffer, uint32_t length, uint32_t* count) = 0;
    virtual uint32_t NextPage(tagQXPAGEHEAD* head) = 0;
    virtual uint32_t Write(const void* buffer, uint32_t length, uint32_t* count) = 0;
    virtual uint32_t FlushPage() = 0;
    virtual uint32_t Seek(int32_t offset, int origin, uint32_t* position) = 0;
    virtual uint32_t Reset() = 0;
    virtual uint16_t GetPageCount() = 0;
    virtual uint16_t GetNr();
    virtual void SetNr(uint16_t nr);

  protected:
    uint16_t m_nr = 0xFFFF; // channel whose trace the stream writes to
};

// Converting read stream.  Owns its source.  Construct, Create, then per
// page LastPage and Read until QXERR_PS_EOP.
class CVTRdStream : public QXPageStream {
  public:
    CVTRdStream(QXPageStream* source, uint32_t out_size, uint32_t in_size, uint32_t timeout_ms);
    ~CVTRdStream() override;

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

    virtual uint32_t Create();
    virtual uint32_t ConvertPage();
    // One page, run in the converter thread; the base copies it unchanged.
    virtual uint32_t Convert();

  protected:
    uint32_t getraw_byte(uint8_t* byte);
    uint32_t getraw_block(uint8_t* buffer, uint32_t n, uint32_t* count);
    void getraw_flush();
    uint32_t putcvt_byte(uint8_t byte);
    uint32_t putcvt_block(const uint8_t* data, uint32_t n);
    uint32_t putcvt_needbytes(uint32_t n);
    uint32_t putcvt_flush();
    // Ends the converter thread of the previous page before the reader's
    // side reads the source itself (a page left unread is given up).
    void JoinConverter();
    // Stops the converter for good.  A stream with its own Convert calls it
    // first in its destructor: the thread calls Convert through the object,
    // which must still be whole while it runs.
    void EndConverter();

    QXPageStream* m_source;

  private:
    static void RunThread(void* self);
    void Run();
    uint32_t HandOver(); // the block to the reader, on into the other one
    void Finish(uint32_t rc);
    // Waits on the lock held until done() holds; false after the time-out.
    template <class Done> bool WaitFor(std::unique_lock<std::mutex>& lock, Done done);

    // Two output blocks: the converter fills one while the reader drains
    // the other.  A full block belongs to the reader until it is drained.
    struct Block {
        uint8_t* data = nullptr;
        uint32_t fill = 0;
        bool full = false;
        bool last = false; // the page's result comes when it is drained
    };
    uint32_t m_outSize;
    uint8_t* m_outBlocks = nullptr;
    Block m_blocks[2];
    int m_put = 0;          // the converter's block
    uint8_t* m_out = nullptr; // its bytes
    uint32_t m_outFill = 0;
    int m_get = 0;          // the reader's block
    uint32_t m_getPos = 0;
    std::mutex m_lock;
    std::condition_variable m_changed;
    uint32_t m_inSize;
    uint32_t m_inPos = 0;
    uint32_t m_inFill = 0;
    uint8_t* m_in = nullptr;
    int m_inEnded = 0;
    std::atomic<int> m_abort{0};
    uint32_t m_result = 0;
    OSTHREAD m_thread = nullptr;
    uint32_t m_timeout;
};

// The temporary page-file stream: a received document in one file per page
// ("<base>.000", "<base>.001" ...: the 256-byte header, then the page
// bytes) until the post-processor takes it.  Written page by page, switched
// to reading with Reset; never back to writing.
class TMPStream : public QXPageStream {
  public:
    // A new stream for writing: a unique empty base file with the prefix
    // "GDR" in `directory` (null: the system's temporary directory).  The
    // page files survive the stream when `keep` is set.  GetBaseName is
    // empty when the base file could not be made.
    TMPStream(const char* directory, int keep);
    // Attaches to the page files 0 to pages-1 of `base`: reading, deletes
    // nothing.
    TMPStream(uint16_t pages, const char* base);
    ~TMPStream() override;

    uint32_t LastPage(int* last, tagQXPAGEHEAD* head) override;
    uint32_t Read(void* buffer, uint32_t length, uint32_t* count) override;
    uint32_t NextPage(tagQXPAGEHEAD* head) override;
    uint32_t Write(const void* buffer, uint32_t length, uint32_t* count) override;
    uint32_t FlushPage() override;
    uint32_t Seek(int32_t offset, int origin, uint32_t* position) override;
    uint32_t Reset() override;
    uint16_t GetPageCount() override { return m_pages; }
    const char* GetBaseName() const { return m_base; }

  private:
    void PageName(uint16_t index, char* name) const;
    void Close();

    char m_base[260] = {};
    FILE* m_file = nullptr;
    int m_reading = 0;
    uint16_t m_pages = 0;
    uint16_t m_index = 0;
    int m_keep = 0;
    int m_attached = 0;
};

// The file order of a page header (little-endian: the page type and, for
// fax, voice and page type 3, the value at offset 8).  Convert in place when
// `dest` is null.
void PageHeadToHost(tagQXPAGEHEAD* head, tagQXPAGEHEAD* dest);
void PageHeadToFile(tagQXPAGEHEAD* head, tagQXPAGEHEAD* dest);

// One page over one plain file: a voice prompt, a stored page.  The page
// header is the file's first 256 bytes (file order), or with `no_header`
// kept in the stream and the whole file is page bytes.
class SimpleFileStream : public QXPageStream {
  public:
    SimpleFileStream(const char* path, int writing, int remove, int no_header,
                     const tagQXPAGEHEAD* head);
    ~SimpleFileStream() override;

    uint32_t LastPage(int* last, tagQXPAGEHEAD* head) override;
    uint32_t Read(void* buffer, uint32_t length, uint32_t* count) override;
    uint32_t NextPage(tagQXPAGEHEAD* head) override;
    uint32_t Write(const void* buffer, uint32_t length, uint32_t* count) override;
    uint32_t FlushPage() override;
    uint32_t Seek(int32_t offset, int origin, uint32_t* position) override;
    uint32_t Reset() override;
    uint16_t GetPageCount() override { return 1; }

  private:
    char m_path[261] = {};
    int m_writing;
    int m_remove;
    int m_noHeader;
    tagQXPAGEHEAD m_head{};
    int m_started = 0;
    FILE* m_file = nullptr;
};
