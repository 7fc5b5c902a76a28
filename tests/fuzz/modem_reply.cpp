// Fuzz target of a fax and GSM modem's replies: any bytes from the serial
// port, read by the channel's command engine through the dialogues the
// channel holds with its modem: detection, initialisation, the fax set-up,
// the SMS poll, answering rings and receiving the pages of the call, and a
// dial.
//
// The input is the modem's side of the dialogue in chunks (serial_port.h);
// a command line (CR LF), an SMS (Ctrl-Z) or the DC2 that asks for a page's
// data written releases the next one.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "mdchannel.h"
#include "qxtrace.h"
#include "serial_port.h"
#include "smstab.h"

namespace {

// The SMS poll appends to "receive/smslog.txt" of the working directory:
// the target works in a folder of its own, removed at the end.
std::string g_home;

void LeaveHome() {
    std::remove((g_home + "/receive/smslog.txt").c_str());
    rmdir((g_home + "/receive").c_str());
    rmdir(g_home.c_str());
}

bool MakeHome() {
    char dir[] = "/tmp/qxfuzz.modem.XXXXXX";
    if (mkdtemp(dir) == nullptr) return false;
    g_home = dir;
    if (mkdir((g_home + "/receive").c_str(), 0700) != 0 || chdir(dir) != 0) return false;
    std::atexit(LeaveHome);
    return true;
}

} // namespace

struct MDReplyFuzz {
    static void Run(const uint8_t* data, size_t size) {
        MDChannel ch;
        auto* port = new ReplyPort(data, size, [](const uint8_t* p, uint32_t n) {
            return n > 0 && (p[n - 1] == '\n' || p[n - 1] == 0x1A || p[n - 1] == 0x12);
        });
        ch.m_pDevice = port; // the channel deletes it
        ch.AutoDetectModem();
        ch.InitializeModem();
        ch.InitializeFax(1, 0);
        if (g_bSmsEnabled) ch.PollSMS(1);
        // Rings come unasked.
        for (int k = 0; k < 4 && !port->Exhausted(); ++k) {
            port->Release();
            if (ch.WaitForCall(10)) {
                tagQXFAXINFO info{};
                SinkStream pages;
                ch.ReceiveFax(&info, &pages, 0);
                ch.Hangup();
            }
        }
        if (!port->Exhausted()) ch.Dial("030 1234567", QXCR_FAX, 1);
        ch.Hangup();
        while (!port->Exhausted()) {
            port->Release();
            ch.GetReply(10);
        }
    }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QuietSession session;
    static bool once = [] {
        g_pSession = &session;
        SmsInitTables();
        return MakeHome();
    }();
    if (!once || size > 65536) return 0;
    // One run's log at a time.
    if (std::FILE* log = std::fopen("receive/smslog.txt", "w")) std::fclose(log);
    // The settings the line's configuration may give; no PIN, whose
    // acceptance waits ten seconds for the SIM.
    g_bFaxEnabled = 1;
    g_bSmsEnabled = 1;
    g_md.pin = nullptr;
    g_md.ri = 2;
    g_md.r = 65535;
    g_md.dc = 0;
    MDReplyFuzz::Run(data, size);
    return 0;
}
