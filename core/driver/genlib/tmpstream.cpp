// The temporary page-file stream.  One page file at a time is open; pages
// are spooled to disk as they arrive, so a long document costs one file
// and its buffer.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "os/os.h"
#include "qxstream.h"
#include "qxtrace.h"

namespace {
constexpr long kHeadSize = sizeof(tagQXPAGEHEAD);
}

TMPStream::TMPStream(const char* directory, int keep) : m_keep(keep) {
    if (OSGetTempFile(m_base, "GDR", directory) == 0) m_base[0] = '\0';
}

TMPStream::TMPStream(uint16_t pages, const char* base)
    : m_reading(1), m_pages(pages), m_keep(1), m_attached(1) {
    std::snprintf(m_base, sizeof(m_base), "%s", base != nullptr ? base : "");
}

TMPStream::~TMPStream() {
    Close();
    if (m_attached || m_base[0] == '\0') return;
    if (!OSUnlink(m_base)) {
        uint32_t rc = QXSysError(OSErrorGet());
        QXTRACE(QXTL_WARN, m_nr, "OSUnlink(%s): %s\n", m_base, ErrObj(rc).GetStr());
    }
    if (m_keep) return;
    for (uint16_t i = 0; i < m_pages; ++i) {
        char name[280];
        PageName(i, name);
        if (!OSUnlink(name)) {
            uint32_t rc = QXSysError(OSErrorGet());
            QXTRACE(QXTL_WARN, m_nr, "OSUnlink(%s) failed: %s\n", name, ErrObj(rc).GetStr());
        }
    }
}

void TMPStream::PageName(uint16_t index, char* name) const {
    std::snprintf(name, 280, "%s.%03hu", m_base, index);
}

void TMPStream::Close() {
    if (m_file != nullptr) std::fclose(m_file);
    m_file = nullptr;
}

uint32_t TMPStream::NextPage(tagQXPAGEHEAD* head) {
    uint32_t rc = 0;
    _TT scope("NextPage", m_nr, &rc, QXTL_OBJ);
    if (m_reading) return rc = QXERR_PS_RESETED;
    if ((rc = FlushPage()) != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "FlushPage() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    char name[280];
    PageName(m_index, name);
    m_file = std::fopen(name, "wb");
    if (m_file == nullptr) {
        rc = QXSysError(errno);
        QXTRACE(QXTL_ERROR, m_nr, "fopen() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    // Counted once the file exists, so that every counted page has a file.
    ++m_pages;
    ++m_index;
    tagQXPAGEHEAD zero{};
    if ((rc = Write(head != nullptr ? head : &zero, kHeadSize, nullptr)) != 0)
        QXTRACE(QXTL_ERROR, m_nr, "Write() failed: %s\n", ErrObj(rc).GetStr());
    return rc;
}

uint32_t TMPStream::Write(const void* buffer, uint32_t length, uint32_t* count) {
    if (count != nullptr) *count = 0;
    if (m_reading) return QXERR_PS_RESETED;
    // Bytes before the first NextPage have no page to go to.
    if (m_file == nullptr) return QXERR_FAILED;
    size_t n = length > 0 ? std::fwrite(buffer, 1, length, m_file) : 0;
    if (count != nullptr) *count = static_cast<uint32_t>(n);
    return n == length ? 0 : QXSysError(errno ? errno : EIO);
}

uint32_t TMPStream::FlushPage() {
    uint32_t rc = 0;
    _TT scope("FlushPage", m_nr, &rc, QXTL_OBJ);
    if (m_reading) return rc = QXERR_PS_RESETED;
    if (m_file == nullptr) return rc;
    if (std::fflush(m_file) != 0) {
        rc = QXSysError(errno);
        QXTRACE(QXTL_ERROR, m_nr, "fflush() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    int closed = std::fclose(m_file);
    m_file = nullptr;
    if (closed != 0) rc = QXSysError(errno);
    return rc;
}

uint32_t TMPStream::Reset() {
    uint32_t rc = 0;
    _TT scope("Reset", m_nr, &rc, QXTL_OBJ);
    if (!m_reading) {
        if ((rc = FlushPage()) != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "FlushPage() failed: %s\n", ErrObj(rc).GetStr());
            return rc;
        }
        m_reading = 1;
    }
    m_index = 0;
    return rc;
}

uint32_t TMPStream::LastPage(int* last, tagQXPAGEHEAD* head) {
    uint32_t rc = 0;
    _TT scope("LastPage", m_nr, &rc, QXTL_OBJ);
    if (!m_reading) return rc = QXERR_PS_NOTRESETED;
    Close();
    if (m_index >= m_pages) {
        *last = 1;
        return rc;
    }
    char name[280];
    PageName(m_index, name);
    m_file = std::fopen(name, "rb");
    if (m_file == nullptr) {
        rc = QXSysError(errno);
        QXTRACE(QXTL_ERROR, m_nr, "fopen() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    uint32_t got = 0;
    rc = Read(head, kHeadSize, &got);
    // A file shorter than its header is no page.
    if (rc == QXERR_PS_EOP || (rc == 0 && got != kHeadSize)) rc = QXERR_PS_CORRUPTED;
    if (rc != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "Read() failed: %s\n", ErrObj(rc).GetStr());
        Close();
        return rc;
    }
    ++m_index;
    *last = 0;
    return rc;
}

uint32_t TMPStream::Read(void* buffer, uint32_t length, uint32_t* count) {
    if (count != nullptr) *count = 0;
    if (!m_reading) return QXERR_PS_NOTRESETED;
    if (m_file == nullptr || std::feof(m_file)) return QXERR_PS_EOP;
    size_t n = length > 0 ? std::fread(buffer, 1, length, m_file) : 0;
    if (n == 0 && std::ferror(m_file)) return QXSysError(errno ? errno : EIO);
    if (count != nullptr) {
        *count = static_cast<uint32_t>(n);
        if (n == 0) return QXERR_PS_EOP;
    }
    return 0;
}

uint32_t TMPStream::Seek(int32_t offset, int origin, uint32_t* position) {
    uint32_t rc = 0;
    _TT scope("Seek", m_nr, &rc, QXTL_OBJ);
    if (m_file == nullptr) return rc = QXERR_FAILED;
    int whence = origin == QXSEEK_SET ? SEEK_SET : origin == QXSEEK_CUR ? SEEK_CUR : SEEK_END;
    long to = origin == QXSEEK_SET ? long(offset) + kHeadSize : long(offset);
    if (std::fseek(m_file, to, whence) != 0) return rc = QXSysError(errno);
    long at = std::ftell(m_file);
    if (at < 0) return rc = QXSysError(errno);
    if (position != nullptr) *position = static_cast<uint32_t>(at - kHeadSize);
    return rc;
}
