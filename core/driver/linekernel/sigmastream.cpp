// The sigma page stream.  Fax pages are fetched block by block as the line
// sends them; telex, voice, video and SMS texts are small and copied to
// temporary page files first, so a driver may read them at its own pace.
#include "sigmastream.h"

#include <cstdio>
#include <cstring>

#include "lkrpc.h"
#include "qxtrace.h"

namespace {

constexpr int kMaxPages = 1000;
constexpr uint16_t kCodeTelex = 6;
constexpr uint16_t kCodeSms = 16;
constexpr uint32_t kHeadSize = sizeof(tagQXPAGEHEAD);

bool HasCode(int flags, uint16_t code) {
    return code < 32 && (flags & (1 << code)) != 0;
}

} // namespace

SIGMARdStream::SIGMARdStream(const char* host, int32_t faxid, int16_t pot, uint16_t code)
    : m_faxid(faxid), m_pot(pot), m_code(code), m_fileMode(code > 1 || (code & 0x8000) != 0) {
    std::snprintf(m_host, sizeof m_host, "%s", host != nullptr ? host : "");
    m_nr = 0xffff;
}

SIGMARdStream::~SIGMARdStream() {
    delete m_tmp;
    ClosePage();
    if (m_client != nullptr) destroy_client(m_client);
}

uint32_t SIGMARdStream::RpcFailure(const char* name) {
    char text[512];
    QXTRACE(QXTL_ERROR, m_nr, "%s\n", rpc_error_text(text, m_client, name));
    return QXERR_RPC;
}

uint32_t SIGMARdStream::Create() {
    uint32_t rc = 0;
    _TT scope("Create", m_nr, &rc, QXTL_OBJ);
    rc = m_fileMode ? CreateFile() : CreateSigma();
    return rc;
}

uint32_t SIGMARdStream::CreateSigma() {
    uint32_t rc = 0;
    _TT scope("CreateSigma", m_nr, &rc, QXTL_OBJ);
    char error[512] = {};
    m_client = create_sigma_client(m_host, error);
    if (m_client == nullptr) {
        QXTRACE(QXTL_ERROR, m_nr, "%s", error);
        return rc = QXERR_RPC;
    }
    s_get_inf_i in{m_pot, m_faxid};
    s_get_inf_o out{};
    if (s_get_inf_r1(m_client, &in, &out) != 0) return rc = RpcFailure("s_get_inf_r1");
    if (out.status != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "s_get_inf_r1() returned EC_%hd\n", out.status);
        return rc = QXERR_FAILED;
    }
    m_count = out.count < 0 ? 0 : out.count > kMaxPages ? kMaxPages : out.count;
    std::memcpy(m_flags, out.flags, sizeof m_flags);
    return rc;
}

uint32_t SIGMARdStream::ClosePage() {
    if (!m_open) return 0;
    m_open = 0;
    short status = 0;
    if (s_close_page_r1(m_client, &m_handle, &status) != 0) return RpcFailure("s_close_page_r1");
    return 0;
}

uint32_t SIGMARdStream::LastPageSigma(int* last, tagQXPAGEHEAD* head) {
    uint32_t rc = 0;
    _TT scope("LastPageSigma", m_nr, &rc, QXTL_OBJ);
    if (m_index >= m_count) {
        ClosePage();
        *last = 1;
        return rc;
    }
    rc = ClosePage();
    if (rc != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "ClosePage() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    uint16_t code = m_code;
    // A page missing in the wanted resolution goes out in the other one.
    if (!HasCode(m_flags[m_index], code)) code = code == 0 ? 1 : 0;
    *last = 0;
    m_index++;
    s_open_page_i in{m_faxid, m_pot, (short)m_index, (short)code};
    s_open_page_o out{};
    if (s_open_page_r1(m_client, &in, &out) != 0) return rc = RpcFailure("s_open_page_r1");
    if (out.status != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "s_open_page_r1() returned EC_%hd\n", out.status);
        return rc = QXERR_FAILED;
    }
    m_handle = out.handle;
    m_open = 1;
    if (head != nullptr) {
        std::memset(head, 0, sizeof *head);
        head->dwKind = QXPAGE_FAX;
        head->dwFine = m_code == 0 ? 1 : 0;
    }
    return rc;
}

uint32_t SIGMARdStream::ReadSigma(void* buffer, uint32_t length, uint32_t* count) {
    if (count != nullptr) *count = 0;
    if (!m_open) return QXERR_PS_EOP;
    s_get_block_i in{m_handle, (int)length};
    s_get_block_o out{};
    if (s_get_block_r1(m_client, &in, &out) != 0) return RpcFailure("s_get_block_r1");
    uint32_t rc = 0;
    if (out.status != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "s_get_block_r1() returned EC_%hd\n", out.status);
        rc = QXERR_FAILED;
    } else if (out.data.data_len == 0) {
        rc = QXERR_PS_EOP;
    } else {
        // sigma never sends more than asked; a peer that does is cut.
        uint32_t n = out.data.data_len < length ? out.data.data_len : length;
        std::memcpy(buffer, out.data.data_val, n);
        if (count != nullptr) *count = n;
    }
    free_result((xdrproc_t)xdr_s_get_block_o, &out);
    return rc;
}

uint32_t SIGMARdStream::CreateFile() {
    uint32_t rc = 0;
    _TT scope("CreateFile", m_nr, &rc, QXTL_OBJ);
    char error[512] = {};
    m_client = create_sigma_client(m_host, error);
    if (m_client == nullptr) {
        QXTRACE(QXTL_ERROR, m_nr, "%s\n", error);
        return rc = QXERR_RPC;
    }
    m_tmp = new TMPStream(".", 0);
    if (m_tmp->GetBaseName()[0] == '\0') {
        rc = QXSysError(OSErrorGet());
        QXTRACE(QXTL_ERROR, m_nr, "new TMPStream() failed: %s\n", ErrObj(rc).GetStr());
    } else {
        s_get_inf_i in{m_pot, m_faxid};
        s_get_inf_o out{};
        if (s_get_inf_r1(m_client, &in, &out) != 0)
            rc = RpcFailure("s_get_inf_r1");
        else if (out.status != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "s_get_inf_r1() returned EC_%hd\n", out.status);
            rc = QXERR_FAILED;
        } else
            rc = CopyPages(out);
    }
    ClosePage();
    destroy_client(m_client);
    m_client = nullptr;
    return rc;
}

uint32_t SIGMARdStream::CopyPages(const s_get_inf_o& inf) {
    int pages = inf.count < 0 ? 0 : inf.count > kMaxPages ? kMaxPages : inf.count;
    uint16_t code = m_code & 0x7fff;
    for (int i = 0; i < pages; ++i) {
        if (!HasCode(inf.flags[i], code)) continue;
        s_open_page_i in{m_faxid, m_pot, (short)(i + 1), (short)code};
        s_open_page_o out{};
        if (s_open_page_r1(m_client, &in, &out) != 0) return RpcFailure("s_open_page_r1");
        if (out.status != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "s_open_page_r1() returned EC_%hd\n", out.status);
            return QXERR_FAILED;
        }
        m_handle = out.handle;
        m_open = 1;
        tagQXPAGEHEAD head{};
        if (code == kCodeTelex || code == kCodeSms) {
            head.dwKind = code == kCodeTelex ? QXPAGE_TELEX : QXPAGE_SMS;
        } else {
            // The page begins with its stored page header.
            s_get_block_i bin{m_handle, (int)kHeadSize};
            s_get_block_o bout{};
            if (s_get_block_r1(m_client, &bin, &bout) != 0) return RpcFailure("s_get_block_r1");
            bool whole = bout.status == 0 && bout.data.data_len == kHeadSize;
            if (whole) {
                std::memcpy(&head, bout.data.data_val, kHeadSize);
                PageHeadToHost(&head, nullptr);
            }
            free_result((xdrproc_t)xdr_s_get_block_o, &bout);
            if (!whole) {
                QXTRACE(QXTL_WARN, m_nr, "stream corrupted.\n");
                ClosePage();
                continue;
            }
        }
        uint32_t rc = m_tmp->NextPage(&head);
        if (rc != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "NextPage() failed: %s\n", ErrObj(rc).GetStr());
            return rc;
        }
        for (;;) {
            s_get_block_i bin{m_handle, 1024};
            s_get_block_o bout{};
            if (s_get_block_r1(m_client, &bin, &bout) != 0) return RpcFailure("s_get_block_r1");
            uint32_t n = bout.status == 0 ? bout.data.data_len : 0;
            short status = bout.status;
            uint32_t put = 0;
            rc = n > 0 ? m_tmp->Write(bout.data.data_val, n, &put) : 0;
            free_result((xdrproc_t)xdr_s_get_block_o, &bout);
            if (status != 0) {
                QXTRACE(QXTL_ERROR, m_nr, "s_get_block_r1() returned EC_%hd\n", status);
                return QXERR_FAILED;
            }
            if (rc != 0) {
                QXTRACE(QXTL_ERROR, m_nr, "Write() failed: %s\n", ErrObj(rc).GetStr());
                return rc;
            }
            if (n == 0) break;
        }
        rc = ClosePage();
        if (rc != 0) QXTRACE(QXTL_WARN, m_nr, "ClosePage() failed: %s\n", ErrObj(rc).GetStr());
    }
    uint32_t rc = m_tmp->Reset();
    if (rc != 0) QXTRACE(QXTL_ERROR, m_nr, "Reset() failed: %s\n", ErrObj(rc).GetStr());
    return rc;
}

uint32_t SIGMARdStream::LastPage(int* last, tagQXPAGEHEAD* head) {
    if (!m_fileMode) return LastPageSigma(last, head);
    uint32_t rc = 0;
    _TT scope("LastPageFile", m_nr, &rc, QXTL_OBJ);
    rc = m_tmp != nullptr ? m_tmp->LastPage(last, head) : QXERR_FAILED;
    return rc;
}

uint32_t SIGMARdStream::Read(void* buffer, uint32_t length, uint32_t* count) {
    if (!m_fileMode) return ReadSigma(buffer, length, count);
    uint32_t rc = 0;
    _TT scope("ReadFile", m_nr, &rc, QXTL_OBJ);
    uint32_t dummy = 0;
    rc = m_tmp != nullptr ? m_tmp->Read(buffer, length, count != nullptr ? count : &dummy)
                          : QXERR_FAILED;
    return rc;
}

uint32_t SIGMARdStream::NextPage(tagQXPAGEHEAD*) {
    return QXERR_PS_READONLY;
}

uint32_t SIGMARdStream::Write(const void*, uint32_t, uint32_t* count) {
    if (count != nullptr) *count = 0;
    return QXERR_PS_READONLY;
}

uint32_t SIGMARdStream::FlushPage() {
    return QXERR_PS_READONLY;
}

uint32_t SIGMARdStream::Seek(int32_t offset, int origin, uint32_t* position) {
    if (!m_fileMode || m_tmp == nullptr) return QXERR_NOTIMPL;
    return m_tmp->Seek(offset, origin, position);
}

uint32_t SIGMARdStream::Reset() {
    if (!m_fileMode || m_tmp == nullptr) return QXERR_NOTIMPL;
    return m_tmp->Reset();
}

uint16_t SIGMARdStream::GetPageCount() {
    return m_fileMode ? 0 : (uint16_t)m_count;
}
