// sertool: one serial device from the command line.
//   sertool DEV [--speed I] [--read N --total T [--interval T]] [--write TEXT]
// Time-outs in tenths of a second; the read reports its bytes and how long
// it took.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "os/os.h"
#include "qxtrace.h"
#include "rs232.h"
#include "sim/drvhost/drvsim.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(
            stderr,
            "usage: sertool DEV [--speed I] [--read N --total T [--interval T]] [--write TEXT]\n");
        return 35;
    }
    drvsim::StdioSession session(stderr, 1);
    g_pSession = &session;
    RS232Win dev(argv[1]);
    tagRS232MODE mode;
    dev.GetMode(&mode);
    long read_n = -1;
    std::string text;
    bool write = false;
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        unsigned long v = std::strtoul(argv[i + 1], nullptr, 0);
        if (a == "--read")
            read_n = static_cast<long>(v);
        else if (a == "--total")
            mode.wReadTotal = static_cast<uint16_t>(v);
        else if (a == "--interval")
            mode.wReadInterval = static_cast<uint16_t>(v);
        else if (a == "--speed")
            mode.wSpeed = static_cast<uint16_t>(v);
        else if (a == "--write") {
            text = argv[i + 1];
            write = true;
        } else {
            std::fprintf(stderr, "sertool: unknown option %s\n", a.c_str());
            return 35;
        }
    }
    dev.SetMode(&mode);
    uint32_t rc = dev.Open(0);
    if (rc != 0) {
        std::printf("open 0x%08x %s\n", rc, ErrObj(rc).GetStr());
        return 1;
    }
    if (write) {
        uint32_t n = 0;
        rc = dev.Write(text.data(), static_cast<uint32_t>(text.size()), &n);
        std::printf("write 0x%08x %u\n", rc, n);
    }
    if (rc == 0 && read_n >= 0) {
        std::vector<char> buf(static_cast<size_t>(read_n) + 1);
        uint32_t n = 0;
        uint32_t t0 = OSGetMSTimer();
        rc = dev.Read(buf.data(), static_cast<uint32_t>(read_n), &n);
        std::printf("read 0x%08x %u bytes %u ms: %.*s\n", rc, n, OSGetMSTimer() - t0,
                    static_cast<int>(n), buf.data());
    }
    dev.Close();
    g_pSession = nullptr;
    return rc == 0 ? 0 : 1;
}
