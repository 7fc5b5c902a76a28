// Fuzz target of the transfer control files: any bytes as a ".kom" file,
// read the ways its readers read it.  gamma's server takes the three head
// lines and the destination kind, gamma's sender the host line, pi the
// head and its print lines, and alpha the kind of line 4 and after it the
// receive or scan lines, or the tray and a send, received or pool record
// in its text form.  Every record read is printed again, as alpha's
// writers print it, which reads each of its fields to its end.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "proto/alpha_text.h"
#include "stdenv/ctlfile.h"

namespace {

std::FILE* open_bytes(std::string* bytes) {
    // fmemopen refuses a buffer of size 0.
    return fmemopen(bytes->data(), bytes->empty() ? 1 : bytes->size(), "r");
}

void read_send(std::FILE* f, std::FILE* out) {
    a_s_rec_new rec;
    std::memset(&rec, 0, sizeof rec);
    int rc = frd_a_s_rec_new(f, A_TEXT_SECONDS, &rec);
    if (rc == 0 && rec.vers == 1) fprint_a_s_rec_new(out, A_TEXT_SECONDS, &rec, "\n");
}

// As alpha's intake reads the set after the head.
void as_alpha(std::string* bytes, std::FILE* out) {
    std::FILE* f = open_bytes(bytes);
    if (f == nullptr) return;
    CtlReader r(f);
    std::string skip, kind;
    if (r.line(&skip) && r.line(&skip) && r.line(&skip) && r.line(&kind, 10)) {
        if (kind == "empfang" || kind == "poll") {
            CtlReceive rec;
            if (ctl_read_receive(&r, &rec)) {
                CtlWriter w;
                ctl_write_receive(&w, rec);
            }
        } else if (kind == "scan") {
            CtlScan rec;
            if (ctl_read_scan(&r, &rec)) {
                CtlWriter w;
                ctl_write_scan(&w, rec);
            }
        } else if (kind == "weiter") {
            short area = 0;
            if (r.number16(&area)) {
                if (area == 0) {
                    read_send(f, out);
                } else if (area == 1) {
                    a_e_rec_new rec{};
                    if (frd_a_e_rec(f, &rec)) fprint_a_e_rec(out, &rec, "\n");
                } else if (area == 2) {
                    a_p_rec rec{};
                    if (frd_a_p_rec(f, &rec)) fprint_a_p_rec(out, &rec, "\n");
                }
            }
        } else if (kind == "reply_pass" || kind == "reply_dest" || kind == "routing") {
            read_send(f, out);
        }
        // What alpha logs of a file it could not read.
        std::string next;
        r.line(&next, 80);
    }
    std::fclose(f);
}

// As gamma's server and pi read the head, and pi its print lines.
void as_gamma_and_pi(std::string* bytes, size_t host_width) {
    std::FILE* f = open_bytes(bytes);
    if (f == nullptr) return;
    CtlReader r(f);
    CtlHead head;
    if (ctl_read_head(&r, &head, host_width)) {
        ctl_valid_subdir(head.subdir);
        ctl_valid_set_name(head.host.c_str(), head.subdir.c_str());
        ctl_transfer_name("7f", head.host.c_str());
        ctl_kom_id(head.host.c_str());
        if (head.kind == "pi") {
            CtlPrint job;
            if (ctl_read_print(&r, &job)) {
                ctl_read_record(&r);
                CtlWriter w;
                ctl_write_head(&w, head);
                ctl_write_print(&w, job);
            }
        }
    }
    std::fclose(f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::FILE* out = std::fopen("/dev/null", "w");
    if (out == nullptr || size > 65536) return 0;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    as_alpha(&bytes, out);
    as_gamma_and_pi(&bytes, 80);
    as_gamma_and_pi(&bytes, 10);
    // gamma's sender: the host line alone.
    if (std::FILE* f = open_bytes(&bytes)) {
        CtlReader r(f);
        std::string host;
        r.line(&host, 79);
        std::fclose(f);
    }
    CtlWriter w;
    w.line(bytes, 30);
    return 0;
}
