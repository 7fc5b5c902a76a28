// Pieces of the driver test host shared by drvhost, the loopback driver,
// the SDK tools and the tests: an in-memory page stream, page files, and a
// session that writes its trace to a stream or a string.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "qxchannel.h"

namespace drvsim {

struct Page {
    tagQXPAGEHEAD head{};
    std::vector<uint8_t> bytes;
};

// Written page by page (NextPage, Write, FlushPage), then Reset and read.
// A stream built from pages starts in reading mode.  read_chunk limits the
// bytes one Read hands out (0: no limit).
class MemPageStream : public QXPageStream {
  public:
    MemPageStream() = default;
    explicit MemPageStream(std::vector<Page> pages, uint32_t read_chunk = 0);

    uint32_t LastPage(int* last, tagQXPAGEHEAD* head) override;
    uint32_t Read(void* buffer, uint32_t length, uint32_t* count) override;
    uint32_t NextPage(tagQXPAGEHEAD* head) override;
    uint32_t Write(const void* buffer, uint32_t length, uint32_t* count) override;
    uint32_t FlushPage() override;
    uint32_t Seek(int32_t offset, int origin, uint32_t* position) override;
    uint32_t Reset() override;
    uint16_t GetPageCount() override { return static_cast<uint16_t>(m_pages.size()); }

    const std::vector<Page>& Pages() const { return m_pages; }

  private:
    std::vector<Page> m_pages;
    bool m_reading = false;
    size_t m_next = 0;   // next page LastPage hands out
    long m_current = -1; // page being read
    size_t m_pos = 0;
    uint32_t m_chunk = 0;
};

bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes);
bool WriteFile(const std::string& path, const void* data, size_t size);
// A page of the given kind from a file's bytes.
bool PageFromFile(const std::string& path, int32_t kind, int fine, Page* page);
// Reads every page of a stream: the pages, or the first error.
uint32_t ReadAllPages(QXPageStream* stream, std::vector<Page>* pages);

// A session for tools and tests: trace lines with the host's prefix,
// "[%s]%1d [%s,%d] " or "[%s]%1d ", each line written whole and flushed.
class StdioSession : public QXSession {
  public:
    explicit StdioSession(FILE* out = stderr, int level = 4) : m_out(out), m_level(level) {}

    void Log(int severity, const char* format, ...) override;
    uint32_t GetRcvObj(QXJob** job) override;
    uint32_t GetSndObj(QXJob** job) override;
    uint32_t Panic(uint32_t code, int restart) override;
    int CanFax() override { return Can(QXSERVICE_FAX, "FAX"); }
    int CanTelex() override { return Can(QXSERVICE_TELEX, "TELEX"); }
    int CanVoice() override { return Can(QXSERVICE_VOICE, "VOICE"); }
    int CanVideo() override { return Can(QXSERVICE_VIDEO, "VIDEO"); }
    int CanSMS() override { return Can(QXSERVICE_SMS, "SMS"); }
    int Trace(const char* file, int line, int level, uint16_t channel, const char* format,
              ...) override;
    int TraceCont(const char* file, int line, int level, uint16_t channel, const char* format,
                  ...) override;
    char* GetErrorText(uint32_t code, char* buffer, uint32_t length) override;
    void TraceLock(int level, uint16_t channel) override;
    void TraceUnlock(int level, uint16_t channel) override;

    // Everything traced so far.
    std::string Text();
    // Services the line wants, and what the driver reported.
    uint32_t wanted = QXSERVICE_FAX;
    uint32_t offered = 0;

  private:
    int Can(uint32_t bit, const char* name);
    void Put(const std::string& s);
    std::string Format(const char* format, va_list args);

    FILE* m_out;
    int m_level;
    std::recursive_mutex m_mutex;
    std::string m_text;
    std::string m_line; // the line being written under TraceLock
    int m_locked = 0;
};

} // namespace drvsim
