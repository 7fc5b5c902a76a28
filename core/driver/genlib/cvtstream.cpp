// The converting read stream: a converter thread per page fills one of two
// output blocks while the reader drains the other; the two hand the blocks
// over under a lock and wake each other by a condition.
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "qxstream.h"
#include "qxtrace.h"

CVTRdStream::CVTRdStream(QXPageStream* source, uint32_t out_size, uint32_t in_size,
                         uint32_t timeout_ms)
    : m_source(source), m_outSize(out_size ? out_size : 1), m_inSize(in_size ? in_size : 1),
      m_timeout(timeout_ms) {
    if (m_source) m_nr = m_source->GetNr();
}

CVTRdStream::~CVTRdStream() {
    EndConverter();
    std::free(m_outBlocks);
    std::free(m_in);
    delete m_source;
}

uint32_t CVTRdStream::Create() {
    m_outBlocks = static_cast<uint8_t*>(std::malloc(2 * size_t{m_outSize}));
    if (m_outBlocks == nullptr) return QXSysError(ENOMEM);
    m_blocks[0].data = m_outBlocks;
    m_blocks[1].data = m_outBlocks + m_outSize;
    m_out = m_blocks[0].data;
    m_in = static_cast<uint8_t*>(std::malloc(m_inSize));
    if (m_in == nullptr) return QXSysError(ENOMEM);
    if (m_source) m_source->SetNr(m_nr);
    return 0;
}

template <class Done>
bool CVTRdStream::WaitFor(std::unique_lock<std::mutex>& lock, Done done) {
    if (m_timeout == OS_INFINITE) {
        m_changed.wait(lock, done);
        return true;
    }
    return m_changed.wait_for(lock, std::chrono::milliseconds(m_timeout), done);
}

uint32_t CVTRdStream::LastPage(int* last, tagQXPAGEHEAD* head) {
    uint32_t rc = m_source->LastPage(last, head);
    if (rc != 0 || *last) return rc;
    return ConvertPage();
}

void CVTRdStream::EndConverter() {
    // The counters stay: the converter may still be writing them until it
    // sees the abort flag.
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_abort = 1;
    }
    m_changed.notify_all();
    if (m_thread == nullptr) return;
    // The thread may still sit in the source's Read; freeing the buffers
    // or the source under it would crash, so after the time-out it is
    // waited for without limit.
    if (!OSThreadWaitTerminate(m_thread, m_timeout)) {
        QXTRACE(QXTL_WARN, m_nr, "converter thread still running, waiting\n");
        OSThreadWaitTerminate(m_thread, OS_INFINITE);
    }
    OSThreadDestroy(m_thread);
    m_thread = nullptr;
}

void CVTRdStream::JoinConverter() {
    if (m_thread == nullptr) return;
    if (!OSThreadWaitTerminate(m_thread, 0)) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_abort = 1;
        }
        m_changed.notify_all();
        OSThreadWaitTerminate(m_thread, OS_INFINITE);
    }
    OSThreadDestroy(m_thread);
    m_thread = nullptr;
    // The flag stopped that thread only; the reader goes on with the same
    // source (the next page header), which it must not see as aborted.
    m_abort = 0;
}

uint32_t CVTRdStream::ConvertPage() {
    if (m_outBlocks == nullptr) return QXERR_FAILED;
    // The previous page's thread is joined before its counters are touched.
    if (m_thread != nullptr) {
        OSThreadWaitTerminate(m_thread, OS_INFINITE);
        OSThreadDestroy(m_thread);
        m_thread = nullptr;
    }
    for (Block& b : m_blocks)
        b.fill = 0, b.full = b.last = false;
    m_put = m_get = 0;
    m_out = m_blocks[0].data;
    m_outFill = m_getPos = 0;
    m_result = 0;
    m_abort = 0;
    m_thread = OSThreadCreate(RunThread, 0, this, 1);
    if (m_thread == nullptr) return QXSysError(OSErrorGet());
    return 0;
}

void CVTRdStream::RunThread(void* self) {
    static_cast<CVTRdStream*>(self)->Run();
}

void CVTRdStream::Run() {
    uint32_t rc = Convert();
    if (rc == 0 || rc == QXERR_PS_EOP) {
        uint32_t f = putcvt_flush();
        rc = (f != 0) ? f : QXERR_PS_EOP;
    }
    Finish(rc);
}

// The page's result goes to the reader behind the last bytes: with the
// bytes still in the converter's block.  After a hand-over that failed the
// reader still holds the block the converter waited for: the result comes
// with it, and the block handed over after it is given up, so that the
// reader sees what it saw with a single block (that block, then the time-out).
void CVTRdStream::Finish(uint32_t rc) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_result = rc;
        Block& b = m_blocks[m_put];
        if (!b.full) {
            b.fill = m_outFill;
            b.full = b.last = true;
        } else {
            b.last = true;
            m_blocks[m_put ^ 1].full = false;
        }
    }
    m_changed.notify_all();
}

uint32_t CVTRdStream::Convert() {
    uint8_t block[512];
    uint32_t rc;
    for (;;) {
        uint32_t n = 0;
        if ((rc = getraw_block(block, sizeof(block), &n)) != 0) break;
        if ((rc = putcvt_block(block, n)) != 0) break;
    }
    // Each source page is one page here: the next starts with an empty input side.
    getraw_flush();
    return rc;
}

uint32_t CVTRdStream::Read(void* buffer, uint32_t length, uint32_t* count) {
    if (count) *count = 0;
    if (m_outBlocks == nullptr || m_thread == nullptr) return QXERR_PS_EOP;
    std::unique_lock<std::mutex> lock(m_lock);
    if (!WaitFor(lock, [this] { return m_abort || m_blocks[m_get].full; })) return QXERR_TIMEOUT;
    if (m_abort) return QXERR_PS_ABORTED;
    Block& b = m_blocks[m_get];
    uint32_t avail = b.fill - m_getPos;
    uint32_t n = length < avail ? length : avail;
    if (n > 0) std::memcpy(buffer, b.data + m_getPos, n);
    m_getPos += n;
    if (count) *count = n;
    if (m_getPos < b.fill) return 0;
    // Drained: back to the converter.
    uint32_t rc = b.last ? m_result : 0;
    b.full = false;
    m_getPos = 0;
    if (!b.last) m_get ^= 1;
    lock.unlock();
    m_changed.notify_all();
    return rc;
}

uint32_t CVTRdStream::NextPage(tagQXPAGEHEAD*) {
    return QXERR_PS_READONLY;
}
uint32_t CVTRdStream::Write(const void*, uint32_t, uint32_t* count) {
    if (count) *count = 0;
    return QXERR_PS_READONLY;
}
uint32_t CVTRdStream::FlushPage() {
    return QXERR_PS_READONLY;
}
uint32_t CVTRdStream::Seek(int32_t, int, uint32_t*) {
    return QXERR_NOTIMPL;
}
uint32_t CVTRdStream::Reset() {
    return QXERR_NOTIMPL;
}
uint16_t CVTRdStream::GetPageCount() {
    return m_source->GetPageCount();
}
uint16_t CVTRdStream::GetNr() {
    return m_source->GetNr();
}
void CVTRdStream::SetNr(uint16_t nr) {
    m_nr = nr;
    m_source->SetNr(nr);
}

uint32_t CVTRdStream::getraw_byte(uint8_t* byte) {
    if (m_inPos >= m_inFill) {
        m_inPos = m_inFill = 0;
        while (m_inFill == 0) {
            if (m_abort) return QXERR_PS_ABORTED;
            if (m_inEnded) return QXERR_PS_EOP;
            uint32_t n = 0;
            uint32_t rc = m_source->Read(m_in, m_inSize, &n);
            if (rc == QXERR_PS_EOP) m_inEnded = 1;
            if (rc != 0) return rc;
            m_inFill = n > m_inSize ? m_inSize : n;
        }
    }
    *byte = m_in[m_inPos++];
    return 0;
}

uint32_t CVTRdStream::getraw_block(uint8_t* buffer, uint32_t n, uint32_t* count) {
    uint32_t i = 0;
    while (i < n) {
        // Whole runs straight from the input buffer.
        if (m_inPos < m_inFill) {
            uint32_t take = m_inFill - m_inPos;
            if (take > n - i) take = n - i;
            std::memcpy(buffer + i, m_in + m_inPos, take);
            m_inPos += take;
            i += take;
            continue;
        }
        uint32_t rc = getraw_byte(buffer + i);
        if (rc != 0) {
            if (count) *count = i;
            return (i > 0 && rc == QXERR_PS_EOP) ? 0 : rc;
        }
        ++i;
    }
    if (count) *count = n;
    return 0;
}

void CVTRdStream::getraw_flush() {
    m_inPos = m_inFill = 0;
    m_inEnded = 0;
}

uint32_t CVTRdStream::HandOver() {
    std::unique_lock<std::mutex> lock(m_lock);
    Block& b = m_blocks[m_put];
    b.fill = m_outFill;
    b.full = true;
    b.last = false;
    m_put ^= 1;
    m_out = m_blocks[m_put].data;
    m_outFill = 0;
    m_changed.notify_all();
    if (m_abort) return QXERR_PS_ABORTED;
    // The other block is the converter's once the reader has drained it.
    Block& next = m_blocks[m_put];
    if (!WaitFor(lock, [this, &next] { return m_abort || !next.full; })) return QXERR_TIMEOUT;
    if (m_abort) return QXERR_PS_ABORTED;
    return 0;
}

uint32_t CVTRdStream::putcvt_byte(uint8_t byte) {
    if (m_abort) return QXERR_PS_ABORTED;
    m_out[m_outFill++] = byte;
    if (m_outFill >= m_outSize) return HandOver();
    return 0;
}

uint32_t CVTRdStream::putcvt_block(const uint8_t* data, uint32_t n) {
    while (n > 0) {
        if (m_abort) return QXERR_PS_ABORTED;
        uint32_t room = m_outSize - m_outFill;
        uint32_t take = n < room ? n : room;
        std::memcpy(m_out + m_outFill, data, take);
        m_outFill += take;
        data += take;
        n -= take;
        if (m_outFill >= m_outSize) {
            uint32_t rc = HandOver();
            if (rc != 0) return rc;
        }
    }
    return 0;
}

uint32_t CVTRdStream::putcvt_needbytes(uint32_t n) {
    if (m_outSize - m_outFill >= n) return 0;
    return HandOver();
}

uint32_t CVTRdStream::putcvt_flush() {
    if (m_outFill == 0) return 0;
    return HandOver();
}
