// The serial port of the fuzz targets of the line drivers: the device's
// side of the dialogue is the input, in chunks, each a 16-bit big-endian
// length and that many bytes.  The first chunk is what the device says
// before the first command; each command written releases the next one,
// as a device answers a command.  A read with nothing released times out
// at once.  The trace goes through a session that formats every line and
// keeps none; received pages go to a stream that keeps nothing.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "qxstream.h"
#include "sim/drvhost/drvsim.h"
#include "sim/drvhost/port_stub.h"

class ReplyPort : public PortStub {
  public:
    // ends_command tells the writes that end a command.
    using EndsCommand = std::function<bool(const uint8_t* data, uint32_t length)>;
    ReplyPort(const uint8_t* data, size_t size, EndsCommand ends_command)
        : m_data(data), m_size(size), m_ends(std::move(ends_command)) {
        Release();
    }
    // The next chunk arrives behind what is still unread.
    void Release() {
        if (m_pos + 2 > m_size) {
            m_pos = m_size;
            return;
        }
        size_t n = static_cast<size_t>(m_data[m_pos]) << 8 | m_data[m_pos + 1];
        m_pos += 2;
        if (n > m_size - m_pos) n = m_size - m_pos;
        m_pending.append(reinterpret_cast<const char*>(m_data + m_pos), n);
        m_pos += n;
    }
    bool Exhausted() const { return m_pos >= m_size && m_read >= m_pending.size(); }

    uint32_t Read(void* buffer, uint32_t length, uint32_t* count) override {
        size_t left = m_pending.size() - m_read;
        size_t n = left < length ? left : length;
        std::memcpy(buffer, m_pending.data() + m_read, n);
        m_read += n;
        *count = static_cast<uint32_t>(n);
        return 0;
    }
    uint32_t Write(const void* buffer, uint32_t length, uint32_t* count) override {
        if (m_ends(static_cast<const uint8_t*>(buffer), length)) {
            Release();
        }
        *count = length;
        return 0;
    }
    // Purging the input drops what has arrived and is unread.
    uint32_t Purge(int input, int) override {
        if (input) m_read = m_pending.size();
        return 0;
    }

  private:
    const uint8_t* m_data;
    size_t m_size, m_pos = 0;
    std::string m_pending; // what has arrived
    size_t m_read = 0;     // of it, what was read
    EndsCommand m_ends;
};

// Every trace line is formatted, as the line program formats it, and
// dropped.
class QuietSession : public drvsim::StdioSession {
  public:
    QuietSession() : drvsim::StdioSession(nullptr, 4) {}
    void Log(int, const char* format, ...) override {
        va_list a;
        va_start(a, format);
        Drop(format, a);
        va_end(a);
    }
    int Trace(const char*, int, int level, uint16_t, const char* format, ...) override {
        va_list a;
        va_start(a, format);
        Drop(format, a);
        va_end(a);
        return level;
    }
    int TraceCont(const char*, int, int level, uint16_t, const char* format, ...) override {
        va_list a;
        va_start(a, format);
        Drop(format, a);
        va_end(a);
        return level;
    }

  private:
    // QX_FUZZ_TRACE=1 shows the lines, to see what a seed reaches.
    static void Drop(const char* format, va_list a) {
        static const bool show = std::getenv("QX_FUZZ_TRACE") != nullptr;
        char line[2048];
        std::vsnprintf(line, sizeof line, format, a);
        if (show) std::fputs(line, stderr);
    }
};

// Received pages go nowhere.
class SinkStream : public QXPageStream {
  public:
    uint32_t LastPage(int* last, tagQXPAGEHEAD*) override {
        *last = 1;
        return 0;
    }
    uint32_t Read(void*, uint32_t, uint32_t* count) override {
        *count = 0;
        return QXERR_PS_EOP;
    }
    uint32_t NextPage(tagQXPAGEHEAD*) override { return 0; }
    uint32_t Write(const void*, uint32_t length, uint32_t* count) override {
        *count = length;
        return 0;
    }
    uint32_t FlushPage() override { return 0; }
    uint32_t Seek(int32_t, int, uint32_t* position) override {
        *position = 0;
        return 0;
    }
    uint32_t Reset() override { return 0; }
    uint16_t GetPageCount() override { return 1; }
};
