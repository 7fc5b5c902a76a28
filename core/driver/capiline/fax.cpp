// Fax over the controller's T.30 protocols: SFF out of the Modified
// Huffman pages when sending, SFF into the host's stream when receiving,
// and the outcome from the B3 clearing.
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "cachannel.h"
#include "qxtrace.h"
#include "sff.h"

// Sends and receives fax documents as SFF over a B3 connection and turns the way it was cleared
// into a result. BPROTOFAX lays out the B protocol structure in m_BProto. SendFax and ReceiveFax
// bring the B channel up with ConnectB, move the data in DATA_B3 messages and leave other CAPI
// messages to HandleMessage. GetFaxResult then reads m_ReasonB and the stored fax NCPI for the
// outcome and the page count. Sender and receiver both clear info->wPages first, because
// GetFaxResult takes a success with no pages for an error.
const uint8_t* CAChannel::BPROTOFAX(int fine) {
    uint8_t* p = m_BProto + 1;
    wr16(p, 4);
    wr16(p + 2, 4);
    wr16(p + 4, g_bCanExtend ? 5 : 4);
    p += 6;
    // sp_b9600 wins over sp_speed. With neither set, the B1 configuration is a lone zero length
    // byte, an empty structure that leaves the rate to the controller's default.
    uint16_t rate = sp_b9600 ? 9600 : sp_speed;
    if (rate != 0) {
        *p++ = 9;
        wr16(p, rate);
        std::memset(p + 2, 0, 7);
        p += 9;
    } else {
        *p++ = 0;
    }
    *p++ = 0; // B2 configuration
    // The length byte is reserved here and filled in once the size of the station ID is known.
    // Neither length counts its own byte: with the two-blank ID the B3 part holds 4 + 1 + 2 + 1 =
    // 8 bytes, and with no rate set the whole structure holds 6 + 1 + 1 + 1 + 8 = 17.
    uint8_t* b3 = p++;
    uint16_t format = std::strncmp(g_szManufacturer, "ITK", 3) == 0 ? 0x0080 : 0;
    if (g_bCanExtend)
        wr16(p, 0x0002 | (sp_ecm ? 0 : 0x8000) | (fine ? 0x0001 : 0));
    else
        wr16(p, fine ? 1 : 0);
    wr16(p + 2, format);
    p += 4;
    const char* id = m_LocalID.szStationID;
    if (*id == 0) {
        QXTRACE(QXTL_WARN, m_nr, "WARNING : no TSI set\n");
        id = "  ";
    }
    size_t n = std::strlen(id);
    // A T.30 station identification has room for 20 characters, so a longer ID is cut, not
    // refused.
    if (n > 20) n = 20;
    *p++ = static_cast<uint8_t>(n);
    std::memcpy(p, id, n);
    p += n;
    *p++ = 0; // head line: part of the page data
    *b3 = static_cast<uint8_t>(p - b3 - 1);
    m_BProto[0] = static_cast<uint8_t>(p - m_BProto - 1);
    return m_BProto;
}

uint32_t CAChannel::SendFax(tagQXFAXINFO* info, QXPageStream* stream, int, int fine) {
    uint32_t rc = 0;
    _TT scope("SendFax", m_nr, &rc);
    info->wPages = 0;
    // A call that is already gone still goes through GetFaxResult, so the stored clearing reason
    // decides what the caller sees.
    if (m_CapiState != CONNECTED) return rc = GetFaxResult(QXERR_CH_DISCONNECTED, info);
    std::unique_ptr<MH2SFFRdStream> sff(new (std::nothrow) MH2SFFRdStream(stream));
    if (!sff) {
        rc = QXSysError(ENOMEM);
        QXTRACE(QXTL_ERROR, m_nr, "new MH2SFFRdStream() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    sff->SetNr(m_nr);
    // Zero would leave the fill loop below without a pass and make the modulo divide by zero, so
    // at least one block is in flight.
    const unsigned ahead = g_wBlocksAhead ? g_wBlocksAhead : 1;
    const unsigned size = g_wBlockSize;
    // Every block stays untouched until its confirmation: one buffer per
    // block in flight, confirmed in the order sent.
    std::vector<uint8_t> ring(size_t(ahead) * size);
    unsigned first = 0, unconf = 0;
    unsigned long total = 0;
    tagQXPAGEHEAD head{};
    int last = 0;
    // Asked before connecting, so that a broken stream fails before any B3 connection is made. A
    // stream without pages sets last and skips the send loop.
    if ((rc = sff->LastPage(&last, &head)) != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "LastPage() failed: %s\n", ErrObj(rc).GetStr());
        return rc = GetFaxResult(rc, info);
    }
    if ((rc = ConnectB(1, fine)) != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "ConnectB() failed: %s\n", ErrObj(rc).GetStr());
        return rc = GetFaxResult(rc, info);
    }
    while (!last && rc == 0) {
        bool page_end = false;
        while (!page_end && rc == 0) {
            while (unconf < ahead) {
                // The free slot follows the oldest unconfirmed one. With ahead = 7, first = 5 and
                // unconf = 3, slots 5, 6 and 0 are in flight and slot 1 is filled.
                uint8_t* buf = &ring[size_t((first + unconf) % ahead) * size];
                uint32_t got = 0;
                uint32_t r = sff->Read(buf, size, &got);
                if (r != 0 && r != QXERR_PS_EOP) {
                    QXTRACE(QXTL_ERROR, m_nr, "Read() failed: %s\n", ErrObj(r).GetStr());
                    return rc = GetFaxResult(r, info);
                }
                // Handled before the end-of-page test, since a read may deliver the last bytes of
                // a page together with QXERR_PS_EOP.
                if (got > 0) {
                    capi2_datab3_req(m_dwNCCI, buf, static_cast<uint16_t>(got),
                                     static_cast<uint16_t>(unconf), 0);
                    ++unconf;
                    total += got;
                    QXTRACE(QXTL_CALL, m_nr, "send %lu bytes (%lu)\n",
                            static_cast<unsigned long>(got), total);
                }
                if (r == QXERR_PS_EOP) {
                    page_end = true;
                    if ((rc = sff->LastPage(&last, &head)) != 0) {
                        QXTRACE(QXTL_ERROR, m_nr, "LastPage() failed: %s\n", ErrObj(rc).GetStr());
                        return rc = GetFaxResult(rc, info);
                    }
                    break;
                }
            }
            // Drains to half the window, then reads on: with ahead = 7 it waits until 3 blocks are
            // open and refills 4. With g_bSyncBlocks, or after the last page, it waits for all of
            // them, so that no block is open when the disconnect phase starts.
            while (unconf > ahead / 2 || (unconf > 0 && (g_bSyncBlocks || (page_end && last)))) {
                if ((rc = GetCapiMessage(180000)) != 0) {
                    QXTRACE(QXTL_ERROR, m_nr, "GetCapiMessage() failed: %s\n",
                            ErrObj(rc).GetStr());
                    break;
                }
                if (MsgCmd(m_pMsg) == CapiCmd(CAPI_DATA_B3, CAPI_CONF)) {
                    QXTRACE(QXTL_CALL, m_nr, "block confirmed.\n");
                    first = (first + 1) % ahead;
                    --unconf;
                } else if ((rc = HandleMessage()) != 0) {
                    QXTRACE(QXTL_ERROR, m_nr, "HandleMessage() failed: %s\n", ErrObj(rc).GetStr());
                    break;
                }
            }
        }
    }
    if (rc != 0) return rc = GetFaxResult(rc, info);
    QXTRACE(QXTL_CALL, m_nr, "all send %lu bytes\n", total);
    // With sp_sfb3d this side clears B3 itself and waits for both the confirmation and the
    // indication, in either order. Otherwise it waits for the connection to be cleared from
    // elsewhere.
    if (sp_sfb3d) {
        capi2_disconnectb3_req(m_dwNCCI, nullptr);
        bool conf = false, ind = false;
        while (!(conf && ind)) {
            uint32_t w = GetCapiMessage(180000);
            if (w != 0) {
                QXTRACE(QXTL_ERROR, m_nr, "GetCapiMessage() failed: %s\n", ErrObj(w).GetStr());
                rc = w;
                break;
            }
            uint16_t cmd = MsgCmd(m_pMsg);
            if (cmd == CapiCmd(CAPI_DISCONNECT_B3, CAPI_CONF)) {
                conf = true;
                // A nonzero info word in the confirmation means the request was refused, so no
                // indication is waited for.
                if (MsgLen(m_pMsg) >= 14 && rd16(m_pMsg + 12) != 0) ind = true;
            }
            if (cmd == CapiCmd(CAPI_DISCONNECT_B3, CAPI_IND)) ind = true;
            uint32_t h = HandleMessage();
            // For these two indications the return value of HandleMessage is the outcome of the
            // call, not a failure, so it is kept for GetFaxResult and the loop may go on.
            if (cmd == CapiCmd(CAPI_DISCONNECT_B3, CAPI_IND) ||
                cmd == CapiCmd(CAPI_DISCONNECT, CAPI_IND))
                rc = h;
            else if (h != 0) {
                QXTRACE(QXTL_ERROR, m_nr, "HandleMessage() failed: %s\n", ErrObj(h).GetStr());
                rc = h;
                break;
            }
            // Once the whole call is down, no further B3 message is worth waiting for.
            if (m_CapiState == DISCONNECTED) break;
        }
    } else {
        for (;;) {
            uint32_t w = GetCapiMessage(180000);
            if (w != 0) {
                QXTRACE(QXTL_ERROR, m_nr, "GetCapiMessage() failed: %s\n", ErrObj(w).GetStr());
                rc = w;
                break;
            }
            // Only the disconnection or a failed GetCapiMessage ends this wait; any other result
            // is overwritten by the next message.
            if ((rc = HandleMessage()) == QXERR_CH_DISCONNECTED) break;
        }
    }
    return rc = GetFaxResult(rc, info);
}

uint32_t CAChannel::ReceiveFax(tagQXFAXINFO* info, QXPageStream* stream, int polling) {
    uint32_t rc = 0;
    _TT scope("ReceiveFax", m_nr, &rc);
    info->wPages = 0;
    unsigned long total = 0;
    if (m_CapiState != CONNECTED) return rc = GetFaxResult(QXERR_CH_DISCONNECTED, info);
    tagQXPAGEHEAD head{};
    // Called once per call: all received blocks go into this one stream page, and the number of
    // fax pages comes from the NCPI later.
    if ((rc = stream->NextPage(&head)) != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "NextPage() failed: %s\n", ErrObj(rc).GetStr());
        return rc = GetFaxResult(rc, info);
    }
    if ((rc = ConnectB(1, 1)) != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "ConnectB() failed: %s\n", ErrObj(rc).GetStr());
        return rc = GetFaxResult(rc, info);
    }
    // The poll request is looked at only after ConnectB has returned. The caller gets its own code
    // here, without GetFaxResult and with wPages still 0.
    if (m_bPollRequest && !polling) return rc = QXERR_TR_POLLING;
    for (;;) {
        if ((rc = GetCapiMessage(180000)) != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "GetCapiMessage() failed: %s\n", ErrObj(rc).GetStr());
            break;
        }
        const uint8_t* m = m_pMsg;
        if (MsgCmd(m) == CapiCmd(CAPI_DATA_B3, CAPI_IND)) {
            uint16_t len = rd16(m + 16);
            uint32_t put = 0;
            // The data is written before the response goes out, because the response gives the
            // block back to the controller for reuse.
            uint32_t w = len ? stream->Write(DataB3Ptr(m), len, &put) : 0;
            if (w != 0) {
                QXTRACE(QXTL_ERROR, m_nr, "Write() failed: %s\n", ErrObj(w).GetStr());
                // A block that could not be written is answered as well, or the controller would
                // keep it occupied.
                capi2_datab3_resp(MsgNr(m), m_dwNCCI, rd16(m + 18));
                rc = w;
                break;
            }
            if (total == 0)
                QXTRACE(QXTL_OBJ, m_nr, "received %lu bytes\n", static_cast<unsigned long>(len));
            else
                QXTRACE(QXTL_OBJ, m_nr, "received %lu bytes (%lu)\n",
                        static_cast<unsigned long>(len), total + len);
            total += len;
            capi2_datab3_resp(MsgNr(m), m_dwNCCI, rd16(m + 18));
            continue;
        }
        rc = HandleMessage();
        if (rc == QXERR_CH_DISCONNECTED) break;
        if (rc != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "HandleMessage() failed: %s\n", ErrObj(rc).GetStr());
            break;
        }
    }
    QXTRACE(QXTL_CALL, m_nr, "total received %lu bytes\n", total);
    return rc = GetFaxResult(rc, info);
}

uint32_t CAChannel::GetFaxResult(uint32_t result, tagQXFAXINFO* info) {
    uint32_t rc = result;
    _TT scope("GetFaxResult", m_nr, &rc);
    // Only a disconnection is translated; other errors pass through unchanged and leave wPages as
    // the caller set it. Reason 0 is a normal end.
    if (rc == QXERR_CH_DISCONNECTED) {
        if (m_ReasonB == 0) {
            rc = 0;
        } else {
            QXTRACE(QXTL_INFO, m_nr, "m_ReasonB = %s\n",
                    ErrObj(QXERR_CLASS_HW | m_ReasonB).GetStr());
            switch (m_ReasonB) {
            case 0x3304:
                rc = QXERR_CH_NOTCONNECTED;
                break;
            case 0x3311:
                rc = QXERR_RE_NOFAX;
                break;
            case 0x3312:
            case 0x3313:
                rc = QXERR_T30_ERROR;
                break;
            default:
                // An unlisted reason is kept in the low bits under the hardware class: 0x3301
                // becomes QXERR_CLASS_HW | 0x3301.
                rc = QXERR_CLASS_HW | m_ReasonB;
            }
        }
        // Byte 0 is the structure's length, so the words start at odd offsets: rate at 1,
        // resolution or options at 3, pages at 7.
        const uint8_t* n = g_bCanExtend ? m_NcpiFaxExt : m_NcpiFax;
        info->wPages = rd16(n + 7);
        char text[2048];
        ErrorText(rc, text, sizeof(text));
        QXTRACE(QXTL_INFO, m_nr, "pages      = %d\n", int(info->wPages));
        if (g_bCanExtend) {
            QXTRACE(QXTL_INFO, m_nr, "options    = 0x%x\n", rd16(n + 3));
        } else {
            QXTRACE(QXTL_INFO, m_nr, "resolution = %s\n",
                    rd16(n + 3) ? "high(200DPI)" : "low(100DPI)");
        }
        QXTRACE(QXTL_INFO, m_nr, "rate       = %d\n", int(rd16(n + 1)));
        QXTRACE(QXTL_INFO, m_nr, "result     = %s\n", text);
    }
    // A clean clearing without a single page counted is reported as a transmission error.
    if (rc == 0 && info->wPages == 0) {
        QXTRACE(QXTL_INFO, m_nr, "0 pages transmitted, res = 0 !!\n");
        rc = QXERR_TR_ERROR;
    }
    return rc;
}
