// The gateway's delivery of received documents: 200 two-page faxes and 100
// voice messages of 30 s in the gateway user's in-tray, delivered to
// aiosmtpd's Mailbox handler; beside it the same pages through the page
// export alone and the same mails sent again by libcurl and by swaks.
// Documents per second and CPU per document.  A program, not a test: it starts omega,
// alpha, the mail receiver, aiosmtpd and the gateway in a fresh root.
//   deliver_bench [faxes] [voices]
#include <curl/curl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "actl_env.h"
#include "benchclock.h"
#include "bitmap/bitmap.h"
#include "pageexport/a_export.h"
#include "proto/alpha_clnt.h"
#include "stdenv/docstore.h"
#include "stdenv/pagelist.h"

namespace {

using namespace bench;

std::string page_bitmap(int mark) {
    Bitmap* bm = bm_CreateDefaultPaperBitmap();
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 1200; x += 3)
            bm_SetPixel(bm, 100 + x, 200 + y * 50 + mark % 7);
    CompBitmap* cbm = bm_CreateCompBitmapFromBitmap(bm);
    std::string data(reinterpret_cast<const char*>(cbm->data), cbm->length);
    bm_DeleteCompBitmap(cbm);
    bm_DeleteBitmap(bm);
    return data;
}

size_t read_mail(char* buf, size_t size, size_t n, void* p) {
    auto* at = static_cast<std::pair<const std::string*, size_t>*>(p);
    size_t len = std::min(size * n, at->first->size() - at->second);
    memcpy(buf, at->first->data() + at->second, len);
    at->second += len;
    return len;
}

// Sends each mail to the mail host on port in one session.
void smtp_alone(const std::vector<std::string>& mails, int port) {
    CURL* c = curl_easy_init();
    std::string url = "smtp://127.0.0.1:" + std::to_string(port) + "/gw.test";
    curl_slist* rcpt = curl_slist_append(nullptr, "<anna@example.test>");
    for (const std::string& m : mails) {
        std::pair<const std::string*, size_t> at{&m, 0};
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_MAIL_FROM, "<umgw@gw.test>");
        curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(c, CURLOPT_READFUNCTION, read_mail);
        curl_easy_setopt(c, CURLOPT_READDATA, &at);
        if (curl_easy_perform(c) != CURLE_OK) fprintf(stderr, "libcurl: a mail failed\n");
    }
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(c);
}

size_t count(const std::string& dir) {
    return sim::dir_entries(dir).size();
}

} // namespace

int main(int argc, char** argv) {
    int faxes = argc > 1 ? atoi(argv[1]) : 200;
    int voices = argc > 2 ? atoi(argv[2]) : 100;
    signal(SIGPIPE, SIG_IGN);
    std::string pages[2] = {page_bitmap(1), page_bitmap(2)};
    std::string voice = std::string(256, '\0') + std::string(8000 * 30, '\x55');
    actltest::Alpha a;
    a.tables = [&] {
        for (int id = 1; id <= faxes + voices; id++) {
            bool fax = id <= faxes;
            a_e_rec_new rec{};
            rec.vers = 1;
            a_e_rec_v1& e = rec.a_e_rec_new_u.v1;
            e.faxid = id;
            strcpy(e.userid, "nobody");
            e.status = (1 << 6) | (1 << 30) | (fax ? 0 : 0x100);
            e.seiten = fax ? 2 : 1;
            e.empfzeit = 1255608187;
            strcpy(e.absender, "5550123");
            strcpy(e.lineid, "4711");
            if (db_put_a_e_rec(&rec) != 0) return false;
            char path[256];
            int ok = 0;
            uint32_t words[2] = {fax ? 1u : 1u << 14, 1u};
            write_inf(make_topf_inf_name(1, id, "nobody", path), words, fax ? 2 : 1, &ok);
            if (!ok) return false;
            if (fax) {
                for (int p = 1; p <= 2; p++)
                    alphatest::write_file(make_topf_page_name(1, id, "nobody", p, 0, path), pages[p - 1]);
            } else {
                alphatest::write_file(make_topf_page_name(1, id, "nobody", 1, 14, path), voice);
            }
        }
        return true;
    };
    if (!a.start()) {
        fprintf(stderr, "alpha did not start: %s\n", a.alpha.err().c_str());
        return 1;
    }
    int base = sim::free_port_base(3);
    std::string gw = a.inst.root + "/gateway/smtp";
    std::string maildir = a.inst.root + "/aiosmtpd";
    sim::run({"/bin/mkdir", "-p", gw});
    for (auto& [k, v] : std::vector<std::pair<std::string, std::string>>{
             {"SG_GWPWD", "pw"}, {"SG_LDE", "0"}, {"SG_DMNU", "1"}, {"SG_MYDOM", "gw.test"},
             {"SG_DMSPA", "127.0.0.1"}, {"SG_DMP3A", "127.0.0.1"},
             {"SG_DMSPP", std::to_string(base)}, {"SG_DMP3P", std::to_string(base + 1)},
             {"SG_DMH", "127.0.0.1"}, {"SG_MAHOST", "127.0.0.1"},
             {"SG_GWSPP", std::to_string(base + 2)}, {"SG_MADEFU", "anna@example.test"},
             {"SG_GWNI", "50"}, {"SG_GWDL", "0"}, {"SG_MBPWD", "box-Pw9"}}) {
        if (a.run({"put_usrconf", k, v}, "", {"SETUSER=nobody"}).status != 0) {
            fprintf(stderr, "put_usrconf %s failed\n", k.c_str());
            return 1;
        }
    }
    sim::Proc daemon = sim::start({QX_DAEMON}, {"SG_USER=nobody"}, gw, "daemon");
    sim::Proc mx = sim::start({"/usr/bin/python3", "-m", "aiosmtpd", "-n", "-l",
                               "127.0.0.1:" + std::to_string(base + 2), "-c",
                               "aiosmtpd.handlers.Mailbox", maildir},
                              {}, a.inst.root, "aiosmtpd");
    if (!sim::wait_for_tcp(base + 1, 20) || !sim::wait_for_tcp(base + 2, 20)) {
        fprintf(stderr, "daemon or aiosmtpd did not start\n");
        return 1;
    }
    // The page export alone, the same fax pages kept as a pool document:
    // CPU ms per document, before the gateway runs and after, so that a
    // change in the machine's load shows.
    CLIENT* c = qx_clnt_create("127.0.0.1", ALPHA_PROG_BASE, 1);
    long doc = 0;
    if (!c || a_mk_dok_lib(c, "nobody", &doc) != 0) {
        fprintf(stderr, "no pool document\n");
        return 1;
    }
    for (int p = 1; p <= 2; p++)
        a_put_page_data_lib(c, "nobody", doc, p, 0, pages[p - 1].data(),
                            static_cast<int>(pages[p - 1].size()), 0);
    std::string out = a.inst.root + "/export.tif";
    auto export_one = [&] {
        unlink(out.c_str());
        int counter = 0;
        for (int p = 1; p <= 2; p++) {
            a_get_pageb_i rq{};
            strcpy(rq.userid, "nobody");
            rq.topf = 2;
            rq.faxid = static_cast<int>(doc);
            rq.page = static_cast<short>(p);
            counter++;
            AplInt_Put_A_a_export_M(&rq, c, out.c_str(), EXP_TIFF_G4, &counter, 2, "", "", "", "", 0,
                                    0);
        }
    };
    auto export_alone = [&](const char* when) {
        double c0 = cpu(RUSAGE_SELF);
        Clock::time_point t = Clock::now();
        for (int i = 0; i < faxes; i++)
            export_one();
        double secs = since(t), ms = 1000 * (cpu(RUSAGE_SELF) - c0) / (faxes ? faxes : 1);
        printf("page export alone (%s): %d faxes in %.2f s: %.1f documents/s, CPU %.2f ms per "
               "document\n",
               when, faxes, secs, faxes / secs, ms);
        return ms;
    };
    double export_ms = export_alone("before");

    size_t total = static_cast<size_t>(faxes + voices);
    std::vector<std::string> env = a.inst.env;
    env.push_back("SG_USER=nobody");
    Clock::time_point t0 = Clock::now();
    sim::Proc gateway = sim::start({QX_GATEWAY}, env, gw, "gateway");
    double gwcpu = 0, faxcpu = -1;
    // The faxes come first (the lower numbers): the CPU when the last of
    // them arrived is theirs.
    // Meanwhile the same export alone, so that both see the same load of
    // the machine: the fair comparison.
    size_t n = 0;
    int during = 0;
    double during_cpu = 0;
    while ((n = count(maildir + "/new")) < total && since(t0) < 600) {
        gwcpu = proc_cpu(gateway.pid);
        if (faxcpu < 0 && n >= static_cast<size_t>(faxes)) faxcpu = gwcpu;
        // one export per look, not to keep alpha from the gateway
        double c1 = cpu(RUSAGE_SELF);
        if (faxcpu < 0 && faxes > 0) {
            export_one();
            during++;
            during_cpu += cpu(RUSAGE_SELF) - c1;
        }
        usleep(20000);
    }
    double secs = since(t0);
    size_t got = count(maildir + "/new");
    gwcpu = proc_cpu(gateway.pid);
    kill(gateway.pid, SIGTERM);
    gateway.wait_exit(30);
    printf("gateway: %zu of %zu documents in %.2f s: %.1f documents/s, CPU %.2f ms per document\n",
           got, total, secs, got / secs, 1000 * gwcpu / (got ? got : 1));
    if (faxcpu < 0) faxcpu = gwcpu;
    printf("gateway: CPU %.2f ms per fax document, %.2f ms per voice document\n",
           1000 * faxcpu / (faxes ? faxes : 1), 1000 * (gwcpu - faxcpu) / (voices ? voices : 1));

    export_ms = (export_ms + export_alone("after")) / 2;
    double during_ms = 1000 * during_cpu / (during ? during : 1);
    printf("page export alone (while the gateway mails the faxes): %d faxes, CPU %.2f ms per "
           "document\n",
           during, during_ms);
    if (during) export_ms = during_ms;
    qx_clnt_destroy(c);

    // The same mails again through libcurl, the gateway's SMTP client, in
    // one session: the SMTP share of the gateway's CPU.
    std::vector<std::string> mails = sim::dir_entries(maildir + "/new");
    std::vector<std::string> wire;
    for (const std::string& m : mails) {
        std::string text = sim::read_file(maildir + "/new/" + m), crlf;
        for (char ch : text) {
            if (ch == '\n') crlf += '\r';
            crlf += ch;
        }
        wire.push_back(crlf);
    }
    double c0 = cpu(RUSAGE_SELF);
    t0 = Clock::now();
    smtp_alone(wire, base + 2);
    secs = since(t0);
    double smtp_ms = 1000 * (cpu(RUSAGE_SELF) - c0) / (wire.empty() ? 1 : wire.size());
    printf("libcurl alone: %zu mails in %.2f s: %.1f mails/s, CPU %.2f ms per mail\n", wire.size(),
           secs, wire.size() / secs, smtp_ms);
    double own = 1000 * gwcpu - faxes * export_ms - static_cast<double>(got) * smtp_ms;
    printf("gateway beyond the export alone: %.0f %% (fax documents: %.2f vs %.2f ms); its own "
           "share beyond export and SMTP: %.0f %% of its CPU\n",
           100 * (1000 * faxcpu / (faxes ? faxes : 1) - export_ms) / export_ms,
           1000 * faxcpu / (faxes ? faxes : 1), export_ms, 100 * own / (1000 * gwcpu));

    // The same mails again by swaks.
    c0 = cpu(RUSAGE_CHILDREN);
    t0 = Clock::now();
    for (const std::string& m : mails)
        sim::run({"/usr/bin/swaks", "--silent", "2", "--server", "127.0.0.1:" + std::to_string(base + 2),
                  "--from", "umgw@gw.test", "--to", "anna@example.test", "--data",
                  maildir + "/new/" + m});
    secs = since(t0);
    printf("swaks: %zu mails in %.2f s: %.1f mails/s, CPU %.2f ms per mail\n", mails.size(), secs,
           mails.size() / secs, 1000 * (cpu(RUSAGE_CHILDREN) - c0) / (mails.empty() ? 1 : mails.size()));
    mx.stop();
    daemon.stop();
    a.stop();
    return got == total ? 0 : 1;
}
