// SFF documents around the host's fax pages, for sending, and SFF received
// from the board turned into the host's line coding.
#include <cstring>

#include "qxtrace.h"
#include "sff.h"

namespace {

const uint8_t kEol[2] = {0x00, 0x80};
const uint8_t kWhite[5] = {0xB2, 0x59, 0x01, 0x00, 0x80};
// The end of a page: six EOLs (T.4's RTC).  The bytes 0x80 after a single
// EOL would read as an extended make-up code of 1792 white pixels, a white
// row at the foot of every received page.
const uint8_t kEndOfPage[12] = {0x00, 0x80, 0x00, 0x80, 0x00, 0x80,
                                0x00, 0x80, 0x00, 0x80, 0x00, 0x80};

} // namespace

// ---------------------------------------------------------------- writing

MH2SFFRdStream::MH2SFFRdStream(QXPageStream* source) : m_source(source) {
    std::memset(m_head, 0, sizeof(m_head));
    sff_doc_header(m_head, 0);
    m_headFill = SFF_DOC_HEADER;
    if (m_source) m_nr = m_source->GetNr();
}

uint32_t MH2SFFRdStream::LastPage(int* last, tagQXPAGEHEAD* head) {
    uint32_t rc = m_source->LastPage(last, head);
    if (rc != 0) {
        QXTRACE(QXTL_ERROR, GetNr(), "LastPage() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    if (*last) {
        if (m_end) return 0;
        // The document end goes out as one more page.
        *last = 0;
        m_end = 1;
        m_headFill = m_headPos = 0;
        m_head[m_headFill++] = 254;
        m_head[m_headFill++] = 0;
        return 0;
    }
    ++m_page;
    if (m_page > 1) m_headFill = m_headPos = 0;
    sff_page_header(m_head + m_headFill, head->dwFine != 0, m_page == 1,
                    m_page == m_source->GetPageCount());
    m_headFill += SFF_PAGE_HEADER;
    return 0;
}

uint32_t MH2SFFRdStream::Read(void* buffer, uint32_t length, uint32_t* count) {
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t copied = m_headFill - m_headPos;
    if (copied > length) copied = length;
    std::memcpy(out, m_head + m_headPos, copied);
    m_headPos += copied;
    uint32_t got = 0;
    uint32_t rc = 0;
    if (copied < length) {
        if (!m_end)
            rc = m_source->Read(out + copied, length - copied, &got);
        else if (copied == 0)
            rc = QXERR_PS_EOP;
    }
    // Header bytes handed out now; the source's end of page shows next time.
    if (rc == QXERR_PS_EOP && copied > 0) rc = 0;
    if (count) *count = copied + got;
    return rc;
}

uint32_t MH2SFFRdStream::NextPage(tagQXPAGEHEAD*) {
    return QXERR_PS_READONLY;
}
uint32_t MH2SFFRdStream::Write(const void*, uint32_t, uint32_t* count) {
    if (count) *count = 0;
    return QXERR_PS_READONLY;
}
uint32_t MH2SFFRdStream::FlushPage() {
    return QXERR_PS_READONLY;
}
uint32_t MH2SFFRdStream::Reset() {
    return m_source->Reset();
}
uint32_t MH2SFFRdStream::Seek(int32_t offset, int origin, uint32_t* position) {
    return m_source->Seek(offset, origin, position);
}
uint16_t MH2SFFRdStream::GetPageCount() {
    return 1;
}
uint16_t MH2SFFRdStream::GetNr() {
    return m_source->GetNr();
}
void MH2SFFRdStream::SetNr(uint16_t nr) {
    m_source->SetNr(nr);
}

// ---------------------------------------------------------------- reading

SFF2MHRdStream::SFF2MHRdStream(QXPageStream* source, uint32_t out_size, uint32_t in_size,
                               uint32_t timeout_ms)
    : CVTRdStream(source, out_size, in_size, timeout_ms) {}

SFF2MHRdStream::~SFF2MHRdStream() {
    EndConverter();
}

uint32_t SFF2MHRdStream::getbyte(uint8_t* b) {
    return getraw_byte(b);
}

uint32_t SFF2MHRdStream::getword(uint16_t* w) {
    uint8_t p[2];
    uint32_t rc = getblock(p, 2);
    if (rc == 0) *w = static_cast<uint16_t>(p[0] | p[1] << 8);
    return rc;
}

uint32_t SFF2MHRdStream::getdword(uint32_t* d) {
    uint8_t p[4];
    uint32_t rc = getblock(p, 4);
    if (rc == 0) *d = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    return rc;
}

uint32_t SFF2MHRdStream::getblock(uint8_t* buffer, uint32_t n) {
    while (n > 0) {
        uint32_t got = 0;
        uint32_t rc = getraw_block(buffer, n, &got);
        if (rc != 0) return rc;
        buffer += got;
        n -= got;
    }
    return 0;
}

uint32_t SFF2MHRdStream::skip(uint32_t n) {
    uint8_t scratch[1024];
    while (n > 0) {
        uint32_t piece = n < sizeof(scratch) ? n : sizeof(scratch);
        uint32_t rc = getblock(scratch, piece);
        if (rc != 0) return rc;
        n -= piece;
    }
    return 0;
}

// valid = 0: no "Sfff" document; the stream then has no pages.
uint32_t SFF2MHRdStream::ReadDocHeader(int* valid) {
    *valid = 0;
    uint8_t id[4];
    uint32_t rc = getblock(id, 4);
    if (rc == 0 && std::memcmp(id, "Sfff", 4) != 0) {
        QXTRACE(QXTL_CALL, GetNr(), "corrupted SFF header! (%s)\n", "no Sfff");
        return 0;
    }
    uint8_t version = 0, reserved = 0;
    uint16_t user = 0, pages = 0, first = 0;
    uint32_t lastpage = 0, end = 0;
    if (rc == 0) rc = getbyte(&version);
    if (rc == 0) rc = getbyte(&reserved);
    if (rc == 0) rc = getword(&user);
    if (rc == 0) rc = getword(&pages);
    if (rc == 0) rc = getword(&first);
    if (rc == 0) rc = getdword(&lastpage);
    if (rc == 0) rc = getdword(&end);
    if (rc == 0 && first > 20) rc = skip(first - 20u);
    if (rc == QXERR_PS_EOP) {
        // A document cut inside its header has no pages.
        QXTRACE(QXTL_CALL, GetNr(), "corrupted SFF header! (%s)\n", ErrObj(rc).GetStr());
        return 0;
    }
    if (rc != 0) {
        QXTRACE(QXTL_WARN, GetNr(), "corrupted SFF header! (%s)\n", ErrObj(rc).GetStr());
        QXTRACE(QXTL_WARN, GetNr(), "GetSFFHeader() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    *valid = 1;
    return 0;
}

// end = 1: the data ended inside the header, or the header is the document
// end (length 0).
uint32_t SFF2MHRdStream::ReadPageHeader(tagQXPAGEHEAD* head, int* end) {
    *end = 0;
    std::memset(head, 0, sizeof(*head));
    head->dwKind = QXPAGE_FAX;
    uint8_t b = 0;
    uint32_t rc = 0;
    if (m_start) {
        rc = getbyte(&b);
        if (rc == 0 && b != 254) {
            QXTRACE(QXTL_ERROR, GetNr(), "corrupted page header\n");
            return QXERR_FAILED;
        }
    }
    uint8_t len = 0, vres = 0, hres = 0, coding = 0, reserved = 0;
    uint16_t width = 0, height = 0;
    uint32_t prev = 0, next = 0;
    if (rc == 0) rc = getbyte(&len);
    if (rc == 0 && len == 0) {
        *end = 1;
        return 0;
    }
    if (rc == 0) rc = getbyte(&vres);
    if (rc == 0) rc = getbyte(&hres);
    if (rc == 0) rc = getbyte(&coding);
    if (rc == 0) rc = getbyte(&reserved);
    if (rc == 0) rc = getword(&width);
    if (rc == 0) rc = getword(&height);
    if (rc == 0) rc = getdword(&prev);
    if (rc == 0) rc = getdword(&next);
    // A longer header carries fields of its own beyond the sixteen bytes.
    if (rc == 0 && len > 16) rc = skip(len - 16u);
    if (rc == QXERR_PS_EOP) {
        *end = 1;
        return 0;
    }
    if (rc != 0) {
        QXTRACE(QXTL_ERROR, GetNr(), "GetPageHeader() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    head->dwFine = vres != 0;
    return 0;
}

uint32_t SFF2MHRdStream::LastPage(int* last, tagQXPAGEHEAD* head) {
    *last = 1;
    if (m_start) {
        int src_last = 0;
        uint32_t rc = m_source->LastPage(&src_last, head);
        if (rc != 0) {
            QXTRACE(QXTL_ERROR, GetNr(), "LastPage() failed: %s\n", ErrObj(rc).GetStr());
            return rc;
        }
        if (src_last) return 0;
        int valid = 0;
        rc = ReadDocHeader(&valid);
        if (rc != 0 || !valid) {
            m_start = 0;
            m_done = 1;
            return rc;
        }
    }
    if (m_done) return 0;
    JoinConverter();
    int end = 0;
    uint32_t rc = ReadPageHeader(head, &end);
    if (rc != 0) return rc;
    if (end) {
        m_done = 1;
        return 0;
    }
    rc = ConvertPage();
    if (rc != 0) {
        QXTRACE(QXTL_ERROR, GetNr(), "ConvertPage() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    *last = 0;
    m_start = 0;
    return 0;
}

uint32_t SFF2MHRdStream::Convert() {
    uint8_t line[65535];
    for (;;) {
        uint8_t token = 0;
        uint32_t rc = getbyte(&token);
        if (rc != 0) return rc;
        if (token >= 1 && token <= 216) {
            if ((rc = getblock(line, token)) != 0) return rc;
            if ((rc = putcvt_block(line, token)) != 0) return rc;
            if ((rc = putcvt_block(kEol, 2)) != 0) return rc;
        } else if (token == 0) {
            uint16_t len = 0;
            if ((rc = getword(&len)) != 0) return rc;
            if (len == 216)
                QXTRACE(QXTL_WARN, GetNr(), "*\n");
            else if (len < 217 || len > SFF_MAX_LINE)
                QXTRACE(QXTL_WARN, GetNr(), "corrupted sff (len = %d)!\n", len);
            if (len > SFF_MAX_LINE) {
                // Taken as an empty line; its bytes are skipped, not read as tokens.
                QXTRACE(QXTL_WARN, GetNr(), "truncated.\n");
                if ((rc = skip(len)) != 0) return rc;
                len = 0;
            } else if ((rc = getblock(line, len)) != 0) {
                return rc;
            }
            if ((rc = putcvt_block(line, len)) != 0) return rc;
            if ((rc = putcvt_block(kEol, 2)) != 0) return rc;
        } else if (token <= 253) {
            for (int n = token - 216; n > 0; --n)
                if ((rc = putcvt_block(kWhite, sizeof(kWhite))) != 0) return rc;
        } else if (token == 254) {
            return putcvt_block(kEndOfPage, sizeof(kEndOfPage));
        } else {
            uint8_t n = 0;
            if ((rc = getbyte(&n)) != 0) return rc;
            if ((rc = skip(n)) != 0) return rc;
        }
    }
}
