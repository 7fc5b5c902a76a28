// The gateway's delivery of received documents: 200 two-page faxes and 100
// voice messages of 30 s in the gateway user's in-tray, delivered to
// aiosmtpd's Mailbox handler; beside it the same pages through the page
// export alone and the same mails sent again by libcurl and by swaks.
// Documents per second and CPU per document.  A program, not a test: it starts omega,
// alpha, the mail receiver, aiosmtpd and the gateway in a fresh root.
//   deliver_bench [faxes] [voices] [gateway program] [0: without swaks]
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
#include "mailhost.h"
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

// The replies of the mail host as the gateway keeps them: the last one
// of class 4 or 5, for the reason of a refusal.
int replies(CURL*, curl_infotype type, char* data, size_t size, void* p) {
    if (type != CURLINFO_HEADER_IN || size == 0) return 0;
    if (data[0] == '4' || data[0] == '5') static_cast<std::string*>(p)->assign(data, size);
    return 0;
}

// Sends each mail to the mail host on port in one session, set up as the
// gateway sets up its client.
void smtp_alone(const std::vector<std::string>& mails, int port) {
    CURL* c = curl_easy_init();
    std::string url = "smtp://127.0.0.1:" + std::to_string(port) + "/gw.test", last;
    curl_slist* rcpt = curl_slist_append(nullptr, "<anna@example.test>");
    for (const std::string& m : mails) {
        std::pair<const std::string*, size_t> at{&m, 0};
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_MAIL_FROM, "<umgw@gw.test>");
        curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(m.size()));
        curl_easy_setopt(c, CURLOPT_READFUNCTION, read_mail);
        curl_easy_setopt(c, CURLOPT_READDATA, &at);
        curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, replies);
        curl_easy_setopt(c, CURLOPT_DEBUGDATA, &last);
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
    // Another build of the gateway, to compare.
    std::string gwprog = argc > 3 && *argv[3] ? argv[3] : QX_GATEWAY;
    bool swaks = argc <= 4 || atoi(argv[4]) != 0;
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
    MailHost host;
    if (!host.start(a, {{"SG_MADEFU", "anna@example.test"}, {"SG_GWNI", "50"}, {"SG_GWDL", "0"}}))
        return 1;
    int base = host.base;
    std::string gw = host.gw, maildir = host.maildir;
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
    double before_ms = export_alone("before");

    size_t total = static_cast<size_t>(faxes + voices);
    std::vector<std::string> env = a.inst.env;
    env.push_back("SG_USER=nobody");
    Clock::time_point t0 = Clock::now();
    sim::Proc gateway = sim::start({gwprog}, env, gw, "gateway");
    // Mails arrived and the gateway's CPU, read together: the CPU between
    // two readings is that of the mails in between.  The first reading
    // with a mail marks the end of the start-up (login, settings, checks),
    // which is no document's; the faxes come first (the lower numbers).
    struct Mark {
        size_t n = 0;
        double cpu = 0;
        bool set = false;
    } first, lastfax, end;
    // Meanwhile the same export alone, so that both see the same load of
    // the machine: the fair comparison.  One export per look, not to keep
    // alpha from the gateway.
    size_t n = 0;
    int during = 0;
    double during_cpu = 0;
    for (;;) {
        n = count(maildir + "/new");
        double g = proc_cpu(gateway.pid);
        if (n >= 1 && !first.set) first = {n, g, true};
        if (n >= static_cast<size_t>(faxes) && !lastfax.set) lastfax = {n, g, true};
        if (n >= total || since(t0) >= 600) {
            end = {n, g, true};
            break;
        }
        double c1 = cpu(RUSAGE_SELF);
        if (!lastfax.set) {
            export_one();
            during++;
            during_cpu += cpu(RUSAGE_SELF) - c1;
        }
        usleep(20000);
    }
    double secs = since(t0);
    size_t got = end.n;
    kill(gateway.pid, SIGTERM);
    gateway.wait_exit(30);
    if (!first.set) first = end;
    if (!lastfax.set) lastfax = end;
    auto per = [](double cpu, double docs) { return docs > 0 ? 1000 * cpu / docs : 0; };
    printf("gateway: %zu of %zu documents in %.2f s: %.1f documents/s, CPU %.2f ms per document "
           "(start-up %.0f ms CPU before the first mail, not counted)\n",
           got, total, secs, got / secs, per(end.cpu - first.cpu, double(end.n - first.n)),
           1000 * first.cpu);
    double fax_ms = per(lastfax.cpu - first.cpu, double(lastfax.n - first.n));
    double voice_ms = per(end.cpu - lastfax.cpu, double(end.n - lastfax.n));
    printf("gateway: CPU %.2f ms per fax document, %.2f ms per voice document\n", fax_ms, voice_ms);

    double export_ms = (before_ms + export_alone("after")) / 2;
    double during_ms = per(during_cpu, during);
    printf("page export alone (while the gateway mails the faxes): %d faxes, CPU %.2f ms per "
           "document\n",
           during, during_ms);
    if (during) export_ms = during_ms;
    qx_clnt_destroy(c);

    // The same mails again through libcurl, the gateway's SMTP client, in
    // one session: the SMTP share of the gateway's CPU, for faxes and
    // voice messages apart (their sizes differ).
    std::vector<std::string> mails = sim::dir_entries(maildir + "/new");
    std::vector<std::string> faxwire, voicewire;
    for (const std::string& m : mails) {
        std::string text = sim::read_file(maildir + "/new/" + m), crlf;
        for (char ch : text) {
            if (ch == '\n') crlf += '\r';
            crlf += ch;
        }
        (text.find("X-Ums-Msg-Type: voice") != std::string::npos ? voicewire : faxwire)
            .push_back(crlf);
    }
    auto smtp_ms = [&](const std::vector<std::string>& wire, const char* what) {
        double c0 = cpu(RUSAGE_SELF);
        Clock::time_point t = Clock::now();
        smtp_alone(wire, base + 2);
        double s = since(t), ms = per(cpu(RUSAGE_SELF) - c0, double(wire.size()));
        printf("libcurl alone (%s): %zu mails in %.2f s: %.1f mails/s, CPU %.2f ms per mail\n", what,
               wire.size(), s, wire.size() / s, ms);
        return ms;
    };
    double smtp_fax = smtp_ms(faxwire, "fax"), smtp_voice = smtp_ms(voicewire, "voice");
    // Over the documents after the start-up: the faxes from the first mail
    // on, then the voice messages.
    double nfax = double(lastfax.n - first.n), nvoice = double(end.n - lastfax.n);
    double gwms = 1000 * (end.cpu - first.cpu);
    double own = gwms - nfax * (export_ms + smtp_fax) - nvoice * smtp_voice;
    printf("gateway beyond the export alone: %.0f %% (fax documents: %.2f vs %.2f ms); its own "
           "share beyond export and SMTP: %.0f %% of its CPU (faxes %.2f ms, voice %.2f ms per "
           "document)\n",
           100 * (fax_ms - export_ms) / export_ms, fax_ms, export_ms, 100 * own / gwms,
           fax_ms - export_ms - smtp_fax, voice_ms - smtp_voice);

    // The same mails again by swaks.
    double c0 = cpu(RUSAGE_CHILDREN);
    t0 = Clock::now();
    if (!swaks) mails.clear();
    for (const std::string& m : mails)
        sim::run({"/usr/bin/swaks", "--silent", "2", "--server", "127.0.0.1:" + std::to_string(base + 2),
                  "--from", "umgw@gw.test", "--to", "anna@example.test", "--data",
                  maildir + "/new/" + m});
    secs = since(t0);
    printf("swaks: %zu mails in %.2f s: %.1f mails/s, CPU %.2f ms per mail\n", mails.size(), secs,
           mails.size() / secs, 1000 * (cpu(RUSAGE_CHILDREN) - c0) / (mails.empty() ? 1 : mails.size()));
    host.mx.stop();
    host.daemon.stop();
    a.stop();
    return got == total ? 0 : 1;
}
