// Error texts, error objects and trace scopes of the line side.  A driver
// keeps the host's session in g_pSession; every trace is skipped while it
// is not set.
#pragma once

#include <cstdint>

#include "qxdriver.h"

extern QXSession* g_pSession;

// Trace levels.
enum { QXTL_ERROR = 0, QXTL_WARN = 1, QXTL_INFO = 2, QXTL_CALL = 3, QXTL_OBJ = 4 };

#define QXTRACE(level, channel, ...)                                                               \
    ((g_pSession != nullptr)                                                                       \
         ? (void)g_pSession->Trace(__FILE__, __LINE__, level, channel, __VA_ARGS__)                \
         : (void)0)
#define QXTRACECONT(level, channel, ...)                                                           \
    ((g_pSession != nullptr)                                                                       \
         ? (void)g_pSession->TraceCont(__FILE__, __LINE__, level, channel, __VA_ARGS__)            \
         : (void)0)

// The text of a code as both sides show it: "OK.", the class prefix
// ("QX%lx: ", "DR%lx: ", "HW%lx: ", "SY%lx: ") and the text, or
// "Unknown Error %lx. " outside the classes.  Hardware texts come from the
// hook (the loaded driver's GetErrorName), "(Driver not loaded)" without
// one.  Cut to the length, always terminated; returns buffer.
char* ErrorText(uint32_t code, char* buffer, uint32_t length);
void SetErrorNameHook(PFN_GetErrorName hook);
// The table text of a generic or driver code, or null.
const char* ErrorTableText(uint32_t code);

// The text of one code for a trace line: through the session when set,
// else "Error %lx".
class ErrObj {
  public:
    explicit ErrObj(uint32_t code);
    const char* GetStr() const { return m_text; }
    operator const char*() const { return m_text; }

  private:
    char m_text[2048];
};

// Trace scope with a result: "-->name()" on entry, "<--name()=ok" or
// "<--name()=<text of *result>" on exit.
class _TT {
  public:
    _TT(const char* name, uint16_t channel, const uint32_t* result, int level = QXTL_CALL);
    ~_TT();
    _TT(const _TT&) = delete;
    _TT& operator=(const _TT&) = delete;

  private:
    const char* m_name;
    uint16_t m_channel;
    const uint32_t* m_result;
    int m_level;
};

// Trace scope without a result: "-->name()" and "<--name()".
class _TV {
  public:
    _TV(const char* name, uint16_t channel, int level = QXTL_CALL);
    ~_TV();
    _TV(const _TV&) = delete;
    _TV& operator=(const _TV&) = delete;

  private:
    const char* m_name;
    uint16_t m_channel;
    int m_level;
};

// The time base of driver waits and elapsed-time limits: QX_DRV_TIMESCALE=n
// (unset: 1) divides them, so that long waits test in seconds.
uint32_t QXDrvTimeScale();
// A wait of ms milliseconds on the scaled clock (OS_INFINITE stays).
uint32_t QXDrvWaitMS(uint32_t ms);
// Milliseconds elapsed on the scaled clock since a value of OSGetMSTimer.
uint32_t QXDrvElapsedMS(uint32_t since);
void QXDrvSleepMS(uint32_t ms);
