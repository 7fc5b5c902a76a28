// Fuzz target of a telex adapter's frames: any bytes from the serial port,
// read by the telex channel through the adapter's start-up, its messages
// while the line waits (STX ... ETX, a call's SOH), the answer to a dial
// with the remote answerback, a received telex and the watch for the end
// of a call.
//
// The input is the adapter's side in chunks (serial_port.h); a command
// (ESC and its letter), a dial (ending in ETB) or the end of a call (ETX)
// written releases the next one.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "qxtrace.h"
#include "serial_port.h"
#include "tlchannel.h"

struct TLFrameFuzz {
    static void Run(const uint8_t* data, size_t size) {
        auto* ch = new TLChannel;
        auto* port = new ReplyPort(data, size, [esc = false](const uint8_t* p, uint32_t n) mutable {
            bool ends = esc || (n > 0 && (p[n - 1] == 0x17 || p[n - 1] == 0x03));
            esc = n == 1 && p[0] == 0x1B;
            return ends;
        });
        ch->m_dev = port; // the channel deletes it
        tagQXTELID own{};
        std::strcpy(own.szStationID, "12345 qxtlx d");
        ch->SetLocalID(&own);
        ch->InitializeTL();
        for (int k = 0; k < 4 && !port->Exhausted(); ++k) {
            port->Release();
            ch->CheckLine();
        }
        if (ch->Dial("0049 12345", QXCR_TELEX, 0) == 0) {
            SinkStream sink;
            ch->ReceiveTelex(&sink);
            ch->WaitHasler(10);
            ch->Hangup();
        }
        while (!port->Exhausted()) {
            port->Release();
            ch->CheckLine();
        }
        delete ch;
    }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QuietSession session;
    static bool once = (g_pSession = &session, true);
    (void)once;
    if (size > 65536) return 0;
    sp_t = 1; // the adapter dialogue is traced
    TLFrameFuzz::Run(data, size);
    return 0;
}
