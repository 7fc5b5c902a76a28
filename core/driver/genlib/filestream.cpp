// The plain one-page file stream and the file order of page headers.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "os/os.h"
#include "qxstream.h"
#include "qxtrace.h"

namespace {

constexpr long kHeadSize = sizeof(tagQXPAGEHEAD);

// Fax, voice and page type 3 carry a number at offset 8; the other types
// keep bytes there.
bool HasTypeValue(int32_t kind) {
    return kind == 0 || kind == 2 || kind == 3;
}

void ConvertHead(tagQXPAGEHEAD* head, tagQXPAGEHEAD* dest, bool from_file) {
    tagQXPAGEHEAD* out = dest != nullptr ? dest : head;
    if (out != head) std::memcpy(out, head, sizeof *out);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    int32_t kind = head->dwKind;
    if (from_file) kind = (int32_t)__builtin_bswap32((uint32_t)kind);
    out->dwKind = (int32_t)__builtin_bswap32((uint32_t)out->dwKind);
    if (HasTypeValue(kind)) out->dwFine = (int32_t)__builtin_bswap32((uint32_t)out->dwFine);
#else
    (void)from_file;
    (void)HasTypeValue;
#endif
}

uint32_t SysError() {
    return QXSysError(OSErrorGet());
}

} // namespace

void PageHeadToHost(tagQXPAGEHEAD* head, tagQXPAGEHEAD* dest) {
    ConvertHead(head, dest, true);
}

void PageHeadToFile(tagQXPAGEHEAD* head, tagQXPAGEHEAD* dest) {
    ConvertHead(head, dest, false);
}

SimpleFileStream::SimpleFileStream(const char* path, int writing, int remove, int no_header,
                                   const tagQXPAGEHEAD* head)
    : m_writing(writing), m_remove(remove), m_noHeader(no_header) {
    std::snprintf(m_path, sizeof(m_path), "%s", path != nullptr ? path : "");
    if (head != nullptr) m_head = *head;
}

SimpleFileStream::~SimpleFileStream() {
    if (m_file != nullptr) std::fclose(m_file);
    if (m_remove && m_path[0] != '\0' && !OSUnlink(m_path))
        QXTRACE(QXTL_WARN, m_nr, "OSUnlink(%s) failed: %s\n", m_path,
                ErrObj(SysError()).GetStr());
}

uint32_t SimpleFileStream::LastPage(int* last, tagQXPAGEHEAD* head) {
    if (m_writing) return QXERR_PS_NOTRESETED;
    if (m_started) {
        *last = 1;
        return 0;
    }
    *last = 0;
    m_started = 1;
    m_file = std::fopen(m_path, "rb");
    if (m_file == nullptr) return SysError();
    if (m_noHeader) {
        if (head != nullptr) *head = m_head;
        return 0;
    }
    tagQXPAGEHEAD stored;
    if (std::fread(&stored, 1, kHeadSize, m_file) != (size_t)kHeadSize) return QXERR_PS_CORRUPTED;
    PageHeadToHost(&stored, head);
    return 0;
}

uint32_t SimpleFileStream::Read(void* buffer, uint32_t length, uint32_t* count) {
    *count = 0;
    if (m_writing) return QXERR_PS_NOTRESETED;
    if (m_file == nullptr) return QXERR_PS_EOP;
    size_t got = std::fread(buffer, 1, length, m_file);
    if (got == 0) return std::ferror(m_file) ? SysError() : QXERR_PS_EOP;
    *count = (uint32_t)got;
    return 0;
}

uint32_t SimpleFileStream::NextPage(tagQXPAGEHEAD* head) {
    if (!m_writing) return QXERR_PS_RESETED;
    if (m_started) return QXERR_NOTIMPL;
    m_started = 1;
    m_file = std::fopen(m_path, "wb");
    if (m_file == nullptr) return SysError();
    if (m_noHeader) {
        if (head != nullptr) m_head = *head;
        return 0;
    }
    tagQXPAGEHEAD stored{};
    if (head != nullptr) PageHeadToFile(head, &stored);
    if (std::fwrite(&stored, 1, kHeadSize, m_file) != (size_t)kHeadSize) return SysError();
    return 0;
}

uint32_t SimpleFileStream::Write(const void* buffer, uint32_t length, uint32_t* count) {
    *count = 0;
    if (!m_writing) return QXERR_PS_RESETED;
    if (m_file == nullptr) return QXERR_FAILED; // no page begun
    size_t put = std::fwrite(buffer, 1, length, m_file);
    *count = (uint32_t)put;
    return put == length ? 0 : SysError();
}

uint32_t SimpleFileStream::FlushPage() {
    if (!m_writing) return QXERR_PS_RESETED;
    if (m_file == nullptr) return 0;
    if (std::fflush(m_file) != 0) return SysError();
    int rc = std::fclose(m_file);
    m_file = nullptr;
    return rc == 0 ? 0 : SysError();
}

uint32_t SimpleFileStream::Seek(int32_t offset, int origin, uint32_t* position) {
    if (m_file == nullptr) return QXERR_FAILED;
    long skip = m_noHeader ? 0 : kHeadSize;
    int whence = origin == QXSEEK_CUR ? SEEK_CUR : origin == QXSEEK_END ? SEEK_END : SEEK_SET;
    long to = origin == QXSEEK_SET ? (long)offset + skip : (long)offset;
    if (std::fseek(m_file, to, whence) != 0) return SysError();
    long at = std::ftell(m_file);
    if (at < 0) return SysError();
    if (position != nullptr) *position = (uint32_t)(at - skip);
    return 0;
}

uint32_t SimpleFileStream::Reset() {
    if (m_writing) {
        uint32_t rc = FlushPage();
        if (rc == 0) {
            // A stream that wrote its file reads it back from its start.
            m_writing = 0;
            m_started = 0;
        }
        return rc;
    }
    if (m_file != nullptr) std::fclose(m_file);
    m_file = nullptr;
    m_started = 0;
    return 0;
}
