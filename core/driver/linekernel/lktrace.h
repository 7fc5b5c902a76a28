// linekernel's trace: one plain-text file per channel plus the general and
// the hardware file, all in "trace" below the line's directory, with time
// stamps, a day banner, the channel tag, the level and the source position.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "os/os.h"
#include "qxdriver.h"

// The one process-wide trace level: a line of level L is written only when
// L is not above it.  1 until the Session sets it.
void SetTraceLevel(int level);
int GetTraceLevel();

// A trace line: time stamp, "[tag]level [file,line] " (without a file
// "[tag]level "), then the message.  A message that does not end its line
// is kept and completed by the tracef calls that follow in the same thread,
// so that every line reaches its file in one write and lines of several
// threads never mix.  Answers the count written, or the level when the
// line's level is not enabled.
int trace(const char* file, int line, int level, uint16_t channel, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
int vtrace(const char* file, int line, int level, uint16_t channel, const char* format,
           va_list args);
// Only the formatted message (file and line are not used).
int tracef(const char* file, int line, int level, uint16_t channel, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
int vtracef(int level, uint16_t channel, const char* format, va_list args);

// -1 at program start: rotates "trace" to "trace.old", creates "trace" and
// "receive", links trace/nohup.out to nohup.out, opens the general and the
// hardware file.  A channel count n: opens trace/trace.00 ... n-1.
uint32_t InitTR(int channels);
// Program start: the compression lock, normal priority, InitTR(-1).
uint32_t InitGenlib();
// Closes the channel files (the general and hardware files stay).
void ExitTR();
// The process-wide lock held around each page compression.
OSMUTEX CompressionMutex();

// The clock of the time stamps; tests inject their own.
using TraceClock = void (*)(OSLOCALTIME*);
void SetTraceClock(TraceClock clock);

// Trace scope of linekernel's own operations: "-->name()" on entry,
// "<--name()=ok" or "<--name()=<text>" with the result on exit; without a
// result place "<--name()".
class LKScope {
  public:
    LKScope(const char* name, uint16_t channel, const uint32_t* result, int level = 3,
            const char* file = nullptr, int line = 0);
    ~LKScope();
    LKScope(const LKScope&) = delete;
    LKScope& operator=(const LKScope&) = delete;

  private:
    const char* m_name;
    uint16_t m_channel;
    const uint32_t* m_result;
    int m_level;
};

// The text of a code for a trace line (ErrorText into an own buffer).
class LKErr {
  public:
    explicit LKErr(uint32_t code);
    const char* str() const { return m_text; }

  private:
    char m_text[2048];
};

#define LKTRACE(level, channel, ...) trace(__FILE__, __LINE__, level, channel, __VA_ARGS__)
#define LKSCOPE(name, channel, result)                                                             \
    LKScope lk_scope_(name, channel, result, 3, __FILE__, __LINE__)
