// A serial device of the tests with nothing behind it: opening, closing and
// waiting succeed, the mode is kept as set.  A test's port derives from it
// and says what is read and what a write does.
#pragma once

#include <cstdint>

#include "rs232.h"

class PortStub : public RS232Device {
  public:
    uint32_t Open(int) override { return 0; }
    uint32_t Close() override { return 0; }
    uint32_t Purge(int, int) override { return 0; }
    uint32_t WaitEvent() override { return 0; }
    uint32_t SetMode(const tagRS232MODE* mode) override {
        m_mode = *mode;
        return 0;
    }
    uint32_t GetMode(tagRS232MODE* mode) override {
        *mode = m_mode;
        return 0;
    }
};
