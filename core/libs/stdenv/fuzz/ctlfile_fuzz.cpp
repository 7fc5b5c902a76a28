// The control-file reader over arbitrary bytes: every kind's lines, the
// record lines, and the name checks on the first line.
#include <cstdint>
#include <cstdio>
#include <string>

#include "stdenv/ctlfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::FILE* f = fmemopen(bytes.data(), bytes.size() == 0 ? 1 : bytes.size(), "r");
    if (f == nullptr) return 0;
    CtlReader r(f);
    CtlHead head;
    if (ctl_read_head(&r, &head)) {
        ctl_valid_subdir(head.subdir);
        ctl_valid_set_name(head.host.c_str(), head.subdir.c_str());
        ctl_transfer_name("7f", head.host.c_str());
        ctl_kom_id(head.host.c_str());
        if (head.kind == "pi") {
            CtlPrint job;
            if (ctl_read_print(&r, &job)) ctl_read_record(&r);
        } else {
            std::string kind;
            r.line(&kind, 10);
            CtlReceive rec;
            CtlScan scan;
            if (kind == "scan")
                ctl_read_scan(&r, &scan);
            else if (!ctl_read_receive(&r, &rec))
                ctl_read_record(&r);
        }
    }
    std::fclose(f);
    CtlWriter w;
    w.line(bytes, 30);
    return 0;
}
