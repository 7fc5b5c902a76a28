// The converting streams of the send path.
#include "sendstreams.h"

#include <cstring>
#include <ctime>

#include "base/lib_comp.h"
#include "qxtrace.h"

// ---- LZWRdStream ---------------------------------------------------------------

LZWRdStream::LZWRdStream(QXPageStream* source, uint32_t out_size, uint32_t in_size,
                         uint32_t timeout_ms, int mode)
    : CVTRdStream(source, out_size, in_size, timeout_ms), m_mode(mode) {}

LZWRdStream::~LZWRdStream() {
    EndConverter();
}

uint32_t LZWRdStream::LastPage(int* last, tagQXPAGEHEAD* head) {
    uint32_t rc = CVTRdStream::LastPage(last, head);
    if (rc != 0) QXTRACE(QXTL_ERROR, m_nr, "LastPage() failed: %s\n", ErrObj(rc).GetStr());
    return rc;
}

long LZWRdStream::GetRaw(void* self, unsigned char* buffer, size_t n) {
    auto* s = static_cast<LZWRdStream*>(self);
    if (n == 0) return 0;
    if (s->m_headerLeft > 0) {
        size_t k = s->m_headerLeft < n ? s->m_headerLeft : n;
        std::memcpy(buffer, s->m_header + (3 - s->m_headerLeft), k);
        s->m_headerLeft -= (uint32_t)k;
        return (long)k;
    }
    if (s->m_pageResult != 0) return 0;
    uint32_t want = n > 0x10000 ? 0x10000 : (uint32_t)n;
    uint32_t got = 0;
    uint32_t rc = s->getraw_block(buffer, want, &got);
    if (rc == 0) return (long)got;
    if (rc == QXERR_PS_EOP) return 0;
    if (rc == QXERR_PS_CORRUPTED || rc == QXERR_PS_BADG3) {
        // A page judged by the decoder ends here: what came is compressed
        // whole and the judgement follows it.
        s->m_pageResult = rc;
        return (long)got;
    }
    s->m_getResult = rc;
    return -1;
}

bool LZWRdStream::PutCvt(void* self, const unsigned char* data, size_t n) {
    auto* s = static_cast<LZWRdStream*>(self);
    if (n == 0) return true; // the converting stream hands the last buffer over itself
    uint32_t rc = s->putcvt_block(data, (uint32_t)n);
    if (rc == 0) return true;
    QXTRACE(QXTL_ERROR, s->m_nr, "putcvt_byte() failed: %s\n", ErrObj(rc).GetStr());
    s->m_putResult = rc;
    return false;
}

// The three header bytes of a stored page: magic and code width.  An empty
// page answers the end of the page; a header cut short is no .Z data.
uint32_t LZWRdStream::CheckHeader() {
    uint32_t got = 0;
    uint32_t rc = getraw_block(m_header, 3, &got);
    if (rc != 0 && !(rc == QXERR_PS_EOP && got == 0)) return rc;
    if (got == 0) return QXERR_PS_EOP;
    if (got < 2 || m_header[0] != 0x1f || m_header[1] != 0x9d) {
        QXTRACE(QXTL_ERROR, m_nr, "not in compressed format\n");
        return QXERR_FAILED;
    }
    if (got < 3) {
        QXTRACE(QXTL_ERROR, m_nr, "not in compressed format\n");
        return QXERR_FAILED;
    }
    int bits = m_header[2] & 0x1f;
    if (bits > 16) {
        QXTRACE(QXTL_ERROR, m_nr, "compressed with %d bits, can only handle %d bits\n", bits, 16);
        return QXERR_FAILED;
    }
    m_headerLeft = 3;
    return 0;
}

uint32_t LZWRdStream::Convert() {
    _TT scope("compress_main", m_nr, nullptr, QXTL_OBJ);
    m_getResult = m_putResult = m_pageResult = 0;
    m_headerLeft = 0;
    uint32_t rc = 0;
    bool expand = m_mode != 0;
    if (expand) rc = CheckHeader();
    if (rc == 0) {
        if (lzw_code(expand, GetRaw, PutCvt, this) == 0)
            rc = QXERR_PS_EOP;
        else if (m_getResult != 0)
            rc = m_getResult;
        else if (m_putResult != 0)
            rc = m_putResult;
        else
            rc = QXERR_FAILED; // codes the table does not hold, a stream cut short
        if (rc == QXERR_PS_EOP && m_pageResult != 0) {
            // A page the decoder judged: handed over whole, then the judgement.
            rc = putcvt_flush();
            if (rc == 0) rc = m_pageResult;
        }
    }
    getraw_flush();
    return rc;
}

// ---- BM2MHRdStream -------------------------------------------------------------

namespace {

void HeadlineTrace(void* ctx, int level, const char* text) {
    QXTRACE(level, *static_cast<uint16_t*>(ctx), "%s", text);
}

uint32_t BigEndian32(const uint8_t* p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

} // namespace

BM2MHRdStream::BM2MHRdStream(QXPageStream* source, uint32_t out_size, uint32_t in_size,
                             uint32_t timeout_ms, int fine, uint32_t format_flags,
                             uint32_t headline_options)
    : CVTRdStream(source, out_size, in_size, timeout_ms), m_fine(fine), m_format(format_flags),
      m_headOptions(headline_options) {}

BM2MHRdStream::~BM2MHRdStream() {
    // The converter thread may still read the headline: end it first.
    EndConverter();
    bm_DeleteBitmap(m_headline);
}

uint32_t BM2MHRdStream::Create() {
    uint32_t rc = CVTRdStream::Create();
    if (rc != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "Create() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    std::memset(m_white, 0, sizeof m_white);
    return 0;
}

void BM2MHRdStream::SetHeadline(const HeadlineBlock* block) {
    if (block != nullptr) std::memcpy(&m_block, block, sizeof m_block);
}

uint32_t BM2MHRdStream::BuildHeadline() {
    uint16_t nr = m_nr;
    return mh_BuildHeadline(m_block, m_headOptions, m_page, GetPageCount(), std::time(nullptr),
                            &m_headline, &m_headHeight, HeadlineTrace, &nr);
}

uint32_t BM2MHRdStream::LastPage(int* last, tagQXPAGEHEAD* head) {
    // The previous page's converter must be done with the headline bitmap.
    JoinConverter();
    // Every line follows a byte-aligned EOL, a page's first line too, so a
    // later page already begins with the EOL that flag 0x01 asks for.
    m_scanline = 0;
    m_page++;
    uint32_t rc = BuildHeadline();
    if (rc != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "BuildHeadline() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    rc = CVTRdStream::LastPage(last, head);
    if (rc != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "LastPage() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    if (!*last) {
        m_started = 1;
        if (head != nullptr) head->dwFine = m_fine;
    }
    return 0;
}

uint32_t BM2MHRdStream::GetScanline(uint8_t* line) {
    int n = ++m_scanline;
    bool overlay = (m_headOptions & MH_HEAD_OVERLAY) != 0;
    if (n <= m_headHeight && !overlay) {
        std::memcpy(line, bm_row(m_headline, n), MH_ROW_BYTES);
        return 0;
    }
    uint32_t got = 0;
    uint32_t rc = getraw_block(line, MH_ROW_BYTES, &got);
    if (rc == 0 && got < MH_ROW_BYTES) rc = QXERR_PS_EOP; // a last row cut short is not sent
    if (rc != 0) return rc;
    if (n <= m_headHeight) {
        const uint8_t* h = bm_row(m_headline, n);
        for (int i = 0; i < MH_ROW_BYTES; i++)
            line[i] |= h[i];
    }
    return 0;
}

uint32_t BM2MHRdStream::Convert() {
    uint8_t size[8];
    uint32_t got = 0;
    uint32_t rc = getraw_block(size, sizeof size, &got);
    if (rc == 0 && got < sizeof size) rc = QXERR_PS_EOP;
    if (rc == 0) {
        // Only fax-wide bitmaps can be coded; anything else would go out as
        // noise.  The width is stored most significant byte first; pages of
        // the machine's own order are taken too.
        uint32_t width = BigEndian32(size);
        if (width != (uint32_t)MH_WIDTH && size[0] == 0xc0 && size[1] == 0x06 && size[2] == 0 &&
            size[3] == 0)
            width = MH_WIDTH;
        if (width != (uint32_t)MH_WIDTH) {
            QXTRACE(QXTL_ERROR, m_nr, "page bitmap %u pixels wide, not %d\n", width, MH_WIDTH);
            rc = QXERR_FAILED;
        }
    } else if (rc == QXERR_PS_EOP) {
        QXTRACE(QXTL_ERROR, m_nr, "page bitmap without its size\n");
        rc = QXERR_FAILED;
    }
    if (rc != 0) {
        getraw_flush();
        return rc;
    }

    MhPageCoder coder(m_fine, m_format);
    uint8_t line[MH_ROW_BYTES];
    uint8_t code[MH_MAX_LINE_CODE + 4];
    for (;;) {
        rc = GetScanline(line);
        if (rc != 0) break;
        int n = coder.PutRow(line, code);
        if (n == 0) continue; // a normal-resolution row waits for its pair
        rc = putcvt_needbytes((uint32_t)n);
        if (rc != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "putcvt_byte() failed: %s\n", ErrObj(rc).GetStr());
            break;
        }
        rc = putcvt_block(code, (uint32_t)n);
        if (rc != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "putcvt_block() failed: %s\n", ErrObj(rc).GetStr());
            break;
        }
    }
    getraw_flush();
    return rc;
}

// ---- TLXRdStream ---------------------------------------------------------------

namespace {

// What a telex line can carry of the headline: the text between its two
// pairs of line ends.
constexpr size_t kTelexHeadline = 73;

} // namespace

TLXRdStream::TLXRdStream(QXPageStream* source) : m_source(source) {}

TLXRdStream::~TLXRdStream() {
    delete m_source;
}

void TLXRdStream::Trace(void* self, int level, const char* text) {
    QXTRACE(level, static_cast<TLXRdStream*>(self)->m_nr, "%s", text);
}

// Telex has no letters beyond ASCII: German umlauts are spelt out, anything
// else becomes a question mark.
void TLXRdStream::Literal(void* self, unsigned char c, std::string& out) {
    if (c < 128) {
        out += (char)c;
        return;
    }
    switch (c) {
    case 0xc4:
    case 0xe4: out += "ae"; return;
    case 0xd6:
    case 0xf6: out += "oe"; return;
    case 0xdc:
    case 0xfc: out += "ue"; return;
    case 0xdf: out += "ss"; return;
    default:
        QXTRACE(QXTL_CALL, static_cast<TLXRdStream*>(self)->m_nr,
                "Unknown char in headline = %d\n", (int)(signed char)c);
        out += '?';
    }
}

uint32_t TLXRdStream::BuildHeadline(const HeadlineBlock* block) {
    _TV scope("BuildHeadline", m_nr, QXTL_OBJ);
    HeadlineBlock b{};
    if (block != nullptr) b = *block;
    b.headline[sizeof b.headline - 1] = '\0';
    QXTRACE(QXTL_CALL, m_nr, "SetHeadline:'%s'\n", b.headline);
    std::string text = "\r\n\r\n" + mh_ExpandTemplate(b, " 1", " 1", std::time(nullptr), Trace,
                                                      this, Literal);
    if (text.size() > kTelexHeadline) {
        text.resize(kTelexHeadline);
        QXTRACE(QXTL_WARN, m_nr, "Headline truncated\n");
    }
    text += "\r\n\r\n";
    // At most 73 + 4 characters: always inside the text buffer.
    std::memcpy(m_text, text.c_str(), text.size() + 1);
    m_length = (uint32_t)text.size();
    m_pos = 0;
    return 0;
}

uint32_t TLXRdStream::Read(void* buffer, uint32_t length, uint32_t* count) {
    uint32_t head = 0;
    if (m_pos < m_length) {
        head = m_length - m_pos < length ? m_length - m_pos : length;
        std::memcpy(buffer, m_text + m_pos, head);
        m_pos += head;
    }
    *count = head;
    if (head == length) return 0;
    uint32_t got = 0;
    uint32_t rc = m_source->Read(static_cast<uint8_t*>(buffer) + head, length - head, &got);
    *count = head + got;
    return rc;
}

uint32_t TLXRdStream::LastPage(int* last, tagQXPAGEHEAD* head) {
    _TV scope("LastPage", m_nr, QXTL_OBJ);
    return m_source->LastPage(last, head);
}

uint32_t TLXRdStream::NextPage(tagQXPAGEHEAD* head) {
    _TV scope("NextPage", m_nr, QXTL_OBJ);
    return m_source->NextPage(head);
}

uint32_t TLXRdStream::Write(const void* buffer, uint32_t length, uint32_t* count) {
    _TV scope("Write", m_nr, QXTL_OBJ);
    return m_source->Write(buffer, length, count);
}

uint32_t TLXRdStream::FlushPage() {
    _TV scope("RFLushPage", m_nr, QXTL_OBJ);
    return m_source->FlushPage();
}

uint32_t TLXRdStream::Seek(int32_t offset, int origin, uint32_t* position) {
    _TV scope("Seek", m_nr, QXTL_OBJ);
    return m_source->Seek(offset, origin, position);
}

uint32_t TLXRdStream::Reset() {
    _TV scope("Reset", m_nr, QXTL_OBJ);
    return m_source->Reset();
}

uint16_t TLXRdStream::GetPageCount() {
    return m_source->GetPageCount();
}
