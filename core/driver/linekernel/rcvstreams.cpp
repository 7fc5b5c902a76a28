// The converting stream of the receive path: fax code to page bitmaps.
#include "rcvstreams.h"

#include <cerrno>
#include <cstring>

#include "os/os.h"
#include "qxtrace.h"

MH2BMRdStream::MH2BMRdStream(QXPageStream* source, uint32_t out_size, uint32_t in_size,
                             uint32_t timeout_ms, uint32_t format_flags)
    : CVTRdStream(source, out_size, in_size, timeout_ms), m_format(format_flags) {}

MH2BMRdStream::~MH2BMRdStream() {
    EndConverter();
}

uint32_t MH2BMRdStream::Create() {
    uint32_t rc = CVTRdStream::Create();
    if (rc != 0) QXTRACE(QXTL_ERROR, m_nr, "Create() failed: %s\n", ErrObj(rc).GetStr());
    return rc;
}

uint32_t MH2BMRdStream::LastPage(int* last, tagQXPAGEHEAD* head) {
    // The header of the next page is the converter's input: the thread of
    // the page before (done, or left unread) ends before it is replaced.
    JoinConverter();
    uint32_t rc = CVTRdStream::LastPage(last, &m_head);
    if (rc != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "LastPage() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    if (head != nullptr) *head = m_head;
    return 0;
}

bool MH2BMRdStream::Refill(void* self, const unsigned char** data, size_t* length) {
    auto* s = static_cast<MH2BMRdStream*>(self);
    uint32_t got = 0;
    uint32_t rc = s->getraw_block(s->m_block, sizeof s->m_block, &got);
    if (rc != 0 || got == 0) {
        s->m_rawResult = rc;
        return false;
    }
    *data = s->m_block;
    *length = got;
    return true;
}

uint32_t MH2BMRdStream::PutRow(void* self, const unsigned char* row) {
    auto* s = static_cast<MH2BMRdStream*>(self);
    if (std::fwrite(row, 1, MH_ROW_BYTES, s->m_spool) == MH_ROW_BYTES) return 0;
    uint32_t rc = QXSysError(errno);
    QXTRACE(QXTL_ERROR, s->m_nr, "fwrite() failed: %s\n", ErrObj(rc).GetStr());
    return rc;
}

// The spooled rows behind the page's size, then the page's judgement.
uint32_t MH2BMRdStream::PutPage(const char* name, const MhPageCount& count) {
    uint32_t verdict = mh_PageVerdict(count);
    if (verdict == MH_PAGE_CORRUPT) return verdict;
    uint32_t rc = 0;
    for (uint32_t v : {uint32_t(MH_WIDTH), uint32_t(count.lines)})
        for (int shift = 24; shift >= 0 && rc == 0; shift -= 8)
            rc = putcvt_byte(static_cast<uint8_t>(v >> shift));
    if (rc != 0) return rc;
    m_spool = std::fopen(name, "rb");
    if (m_spool == nullptr) {
        rc = QXSysError(errno);
        QXTRACE(QXTL_ERROR, m_nr, "fopen() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    for (;;) {
        size_t got = std::fread(m_block, 1, sizeof m_block, m_spool);
        if (got > 0 && (rc = putcvt_block(m_block, static_cast<uint32_t>(got))) != 0) return rc;
        if (got < sizeof m_block) break;
    }
    if (std::ferror(m_spool)) {
        rc = QXSysError(errno);
        QXTRACE(QXTL_ERROR, m_nr, "fread() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    // A damaged page reaches the reader whole before its judgement does.
    if (verdict != MH_END_OF_PAGE && (rc = putcvt_flush()) != 0) return rc;
    return verdict;
}

uint32_t MH2BMRdStream::Convert() {
    uint32_t rc = 0;
    char name[260] = {};
    MhPageCount count;
    m_rawResult = 0;
    // The height is known only at the page's end, and it goes before the
    // rows: they wait in a file of the line's working directory.
    if (OSGetTempFile(name, "RCV", ".") == 0 || (m_spool = std::fopen(name, "wb")) == nullptr) {
        rc = QXSysError(errno);
        QXTRACE(QXTL_ERROR, m_nr, "fopen() failed: %s\n", ErrObj(rc).GetStr());
    } else {
        std::setvbuf(m_spool, nullptr, _IOFBF, 1 << 16);
        MhDecoder d;
        mh_DecoderInit(&d, m_format, nullptr, 0, Refill, this);
        rc = mh_DecodePage(&d, m_head.dwFine != 0, PutRow, this, &count);
        if (std::fclose(m_spool) != 0 && rc == 0) {
            rc = QXSysError(errno);
            QXTRACE(QXTL_ERROR, m_nr, "fwrite() failed: %s\n", ErrObj(rc).GetStr());
        }
        m_spool = nullptr;
        // A source that failed is no page end.
        if (rc == 0 && m_rawResult != 0 && m_rawResult != QXERR_PS_EOP) rc = m_rawResult;
        if (rc == 0) rc = PutPage(name, count);
    }
    getraw_flush();
    if (m_spool != nullptr) std::fclose(m_spool);
    m_spool = nullptr;
    if (name[0] != '\0') OSUnlink(name);
    QXTRACE(QXTL_INFO, m_nr, "received %d lines, %d bad.\n", int(count.lines), int(count.bad));
    return rc;
}

// ---- BCRdStream ----------------------------------------------------------------

BCRdStream::BCRdStream(QXPageStream* source, uint32_t format_flags)
    : m_source(source), m_format(format_flags) {
    if (m_source != nullptr) m_nr = m_source->GetNr();
    if (OSGetTempFile(m_name, "BCR", nullptr) == 0) m_name[0] = '\0';
}

BCRdStream::~BCRdStream() {
    delete m_source;
    if (m_file != nullptr) std::fclose(m_file);
    if (m_name[0] != '\0') OSUnlink(m_name);
}

// The source's page into the page file.
uint32_t BCRdStream::SpoolPage() {
    uint32_t rc = 0;
    if (m_file != nullptr) std::fclose(m_file);
    m_file = m_name[0] != '\0' ? std::fopen(m_name, "wb") : nullptr;
    if (m_file == nullptr) {
        rc = QXSysError(m_name[0] != '\0' ? errno : ENOENT);
        QXTRACE(QXTL_ERROR, m_nr, "fopen() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    unsigned char block[1024];
    do {
        uint32_t got = 0;
        rc = m_source->Read(block, sizeof block, &got);
        if (rc != 0 && rc != QXERR_PS_EOP) {
            QXTRACE(QXTL_ERROR, m_nr, "Read() failed: %s\n", ErrObj(rc).GetStr());
            return rc;
        }
        if (got > 0 && std::fwrite(block, 1, got, m_file) != got) {
            uint32_t e = QXSysError(errno);
            QXTRACE(QXTL_ERROR, m_nr, "fwrite() failed\n");
            return e;
        }
    } while (rc == 0);
    if (std::fclose(m_file) != 0) {
        m_file = nullptr;
        rc = QXSysError(errno);
        QXTRACE(QXTL_ERROR, m_nr, "fwrite() failed\n");
        return rc;
    }
    m_file = std::fopen(m_name, "rb");
    if (m_file == nullptr) {
        rc = QXSysError(errno);
        QXTRACE(QXTL_ERROR, m_nr, "fopen() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    return 0;
}

uint32_t BCRdStream::LastPage(int* last, tagQXPAGEHEAD* head) {
    uint32_t rc = m_source->LastPage(last, head);
    if (rc != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "LastPage() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    if (*last) return 0;
    if ((rc = SpoolPage()) != 0) return rc;
    char codes[5][28];
    bc_RecognizePage(m_file, m_format, codes);
    if (head != nullptr) std::memcpy(head->szBarcode, codes, sizeof codes);
    std::rewind(m_file);
    return 0;
}

uint32_t BCRdStream::Read(void* buffer, uint32_t length, uint32_t* count) {
    if (count != nullptr) *count = 0;
    size_t got = m_file != nullptr ? std::fread(buffer, 1, length, m_file) : 0;
    if (got == 0) {
        if (m_file != nullptr) std::fclose(m_file);
        m_file = nullptr;
        return QXERR_PS_EOP;
    }
    if (count != nullptr) *count = static_cast<uint32_t>(got);
    return 0;
}

uint32_t BCRdStream::NextPage(tagQXPAGEHEAD*) {
    return QXERR_PS_READONLY;
}
uint32_t BCRdStream::Write(const void*, uint32_t, uint32_t* count) {
    if (count != nullptr) *count = 0;
    return QXERR_PS_READONLY;
}
uint32_t BCRdStream::FlushPage() {
    return QXERR_PS_READONLY;
}
uint32_t BCRdStream::Seek(int32_t, int, uint32_t*) {
    return QXERR_NOTIMPL;
}
uint32_t BCRdStream::Reset() {
    return QXERR_PS_READONLY;
}
uint16_t BCRdStream::GetPageCount() {
    return m_source->GetPageCount();
}
uint16_t BCRdStream::GetNr() {
    return m_source->GetNr();
}
void BCRdStream::SetNr(uint16_t nr) {
    m_nr = nr;
    m_source->SetNr(nr);
}
