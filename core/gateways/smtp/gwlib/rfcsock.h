// The line socket of the mail receiver: one accepted TCP connection read a
// line at a time and written with time-outs, every line optionally traced.
#pragma once

#include <cstddef>
#include <cstdint>

class CRFCSock {
  public:
    // The socket stays the caller's; read and write time-outs in seconds.
    CRFCSock(int sock, uint16_t readTimeout, uint16_t writeTimeout);
    ~CRFCSock();
    CRFCSock(const CRFCSock&) = delete;
    CRFCSock& operator=(const CRFCSock&) = delete;

    uint32_t Init();
    // One command line, CR bytes dropped, without its line end; *line stays
    // valid until the next read.  At a line longer than the line limit the
    // read stops: the code is GW_FAILED and Overflow() is set.
    uint32_t ReadLine(char** line);
    // Longest command line in bytes (0: unlimited).
    void SetLineLimit(size_t limit) { limit_ = limit; }
    bool Overflow() const { return overflow_; }
    // A piece of a data line as it came, NUL bytes included: at most max
    // bytes.  *ended is set when the piece ends the line; *crlf then says
    // whether the line ended with CR LF (the CR is not part of the piece) or
    // with a bare LF.
    uint32_t ReadPiece(char** data, size_t* length, size_t max, bool* ended, bool* crlf);

    uint32_t WriteLine(const char* text);
    uint32_t PrintF(const char* format, ...) __attribute__((format(printf, 2, 3)));
    uint32_t puts(const char* text);
    uint32_t write(const char* data, size_t length);
    void EnableLog(int on) { log_ = on; }

  private:
    uint32_t getc(char* c);
    uint32_t grow(size_t need);

    int sock_;
    uint16_t readTimeout_, writeTimeout_;
    int log_ = 0;
    char* line_ = nullptr;
    size_t capacity_ = 0;
    size_t length_ = 0;
    char* recv_ = nullptr;
    int pos_ = 0, fill_ = 0;
    size_t limit_ = 0;
    bool overflow_ = false;
    bool pendingCR_ = false; // a CR ended the last piece: is an LF next?
};
