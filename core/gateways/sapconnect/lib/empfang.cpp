#include "empfang.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "base/timetext.h"
#include "gwtools.h"
#include "proto/alpha.h"
#include "proto/logclient.h"
#include "qxxconn.h"
#include "rfccall.h"
#include "sapstruct.h"

namespace {

constexpr long kBlock = 16000;
constexpr long kVoiceHeader = 256;

struct KindInfo {
    const char* ext;
    const char* doc_type;
    const char* descr;
};
const KindInfo kKinds[] = {{"tif", "TIF", "Fax Message"},
                           {"wav", "WAV", "Voice Message"},
                           {"avi", "AVI", "Video Message"},
                           {"txt", "RAW", "SMS Message"}};

// No delivery file can be made for the document in hand: it stays on
// alpha but leaves the gateway user's bookings, so that the next pass does
// not fetch it again.
void give_up(const char* why) {
    writef_log(3, 64, "get_recv_record: %s, document %ld unbooked", why, gw_recv.faxid);
    GwLogf(1, "get_recv_record: %s, document %ld unbooked\n", why, gw_recv.faxid);
    gw_unbook(gw_recv.faxid, 1);
}

void put_le(FILE* f, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        fputc(static_cast<int>((v >> (8 * i)) & 0xff), f);
}

} // namespace

const char* kind_extension(int kind) {
    return kKinds[kind & 3].ext;
}

std::string delivery_base() {
    return gw_workdir() + "/fdok";
}

int Empfang(const char* base, int* exported, int* kind) {
    long id = qx_login();
    int booked = gw_booked("Empfang", 1);
    if (booked != 1) return booked;
    return get_recv_record(id, base, exported, kind) == 1 ? 1 : 0;
}

int get_recv_record(long loginid, const char* base, int* exported, int* kind) {
    *exported = 0;
    CLIENT* c = gw_a_clnt();
    a_get_eb_i rq{};
    rq.loginid = static_cast<int>(loginid);
    rq.selection = static_cast<short>(gw_env.compat_level < 10 ? 1 : 4);
    rq.pos = 1;
    rq.anz = 1;
    a_get_e_o* r = c ? gw_a_ok(a_get_eb_1(&rq, c)) : nullptr;
    if (!r || r->count < 1 || !r->list) {
        write_log(4, 2, "get_recv_record: a_bif ok, a_get_e not ok");
        write_log(1, 64, "get_recv_record: processing_sequence_aborted");
        GwLog(1, "get_recv_record: a_bif ok, a_get_e not ok\n");
        if (r)
            clnt_freeres(c, reinterpret_cast<xdrproc_t>(xdr_a_get_e_o), reinterpret_cast<char*>(r));
        return 0;
    }
    write_log(1, 2, "get_recv_record: a_get_e ok");
    GwLog(2, "get_recv_record: a_get_e ok\n");
    a_e_rec e = r->list->rec;
    clnt_freeres(c, reinterpret_cast<xdrproc_t>(xdr_a_get_e_o), reinterpret_cast<char*>(r));
    gw_recv = RecvRecord{};
    gw_recv.faxid = e.faxid;
    gw_recv.status = e.status;
    gw_recv.errstat = e.errstat;
    gw_recv.pages = e.seiten;
    gw_copy(gw_recv.comment, e.comment, 30);
    gw_copy(gw_recv.sender, e.absender, 20);
    gw_recv.recv_time = e.empfzeit;
    gw_recv.duration = e.dauer;
    gw_copy(gw_recv.lineid, e.lineid, 10);
    gw_copy(gw_recv.sender_comment, e.abscomm, 30);

    std::string b = base;
    if (e.status & 0x100) {
        GwLog(4, "get_recv_record: processing_voice_message\n");
        *kind = 1;
        int v = gw_voice2wav(base);
        if (v != 1) {
            writef_log(1, 64, "get_recv_record: voice2wav_return_value %d", v);
            GwLogf(1, "get_recv_record: voice2wav_return_value %d\n", v);
            give_up(v == -2 ? "voice data shorter than their header" : "voice export failed");
            return 0;
        }
    } else if (e.status & 0x200) {
        GwLog(4, "get_recv_record: processing_video_message\n");
        *kind = 2;
        give_up("video messages are not exported");
        return 0;
    } else if (e.status & 0x400) {
        GwLog(4, "get_recv_record: processing_sms_message\n");
        *kind = 3;
        if (gw_sms2txt(base, 1) != 1) {
            writef_log(1, 64, "get_recv_record: gw_sms2txt_return_value %d", 0);
            GwLogf(1, "get_recv_record: gw_sms2txt_return_value %d\n", 0);
            give_up("SMS export failed");
            return 0;
        }
    } else {
        GwLog(4, "get_recv_record: processing_fax_telex_message\n");
        write_log(1, 64, "get_recv_record: begin_telexnotfax");
        GwLog(3, "get_recv_record: begin_telexnotfax\n");
        *kind = 0;
        unlink((b + ".tif").c_str());
        short t = telexnotfax(&e);
        if (t == -1) {
            write_log(2, 64, "get_recv_record: empty_documents");
            GwLog(3, "get_recv_record: empty_documents\n");
            writef_log(1, 64, "get_recv_record: receive_return_value %d", -1);
            give_up("empty document");
            return 0;
        }
        if (t == 1) {
            write_log(1, 64, "get_recv_record: receive_telex");
            GwLog(3, "get_recv_record: receive_telex\n");
            if (gw_expdoc(1, e.faxid, 9, base, 1) != 0) {
                give_up("telex export failed");
                return 0;
            }
            GwLog(2, "get_recv_record: export_ascii_doc_multi_page_ok\n");
        } else {
            write_log(1, 64, "get_recv_record: receive_fax");
            GwLog(3, "get_recv_record: receive_fax\n");
            static const char* const names[] = {"tiff_multi_ucprd", "tiff_multi_rle",
                                                "tiff_multi_pack", "tiff_multi_g3",
                                                "tiff_multi_g4"};
            long f = gw_env.tif_format;
            int format = f >= 11 && f <= 15 ? static_cast<int>(f - 10) : 2;
            if (format == 2 && f != 12) {
                write_log(2, 64, "get_recv_record: export_doc_format_unknown");
                GwLog(1, "get_recv_record: export_doc_format_unknown\n");
                write_log(2, 64, "get_recv_record: export_doc_format_set_to: tiff_multi_rle");
            }
            writef_log(1, 64, "get_recv_record: export_doc_format: %s", names[format - 1]);
            GwLogf(1, "get_recv_record: export_doc_format: %s\n", names[format - 1]);
            if (gw_expdoc(1, e.faxid, format, base, 1) != 0) {
                write_log(3, 64, "get_recv_record: export_doc_not_ok");
                GwLog(1, "get_recv_record: export_doc_not_ok\n");
                give_up("fax export failed");
                return 0;
            }
            GwLog(2, "get_recv_record: export_doc_multi_page_ok\n");
        }
    }
    struct stat st {};
    if (stat((b + "." + kind_extension(*kind)).c_str(), &st) != 0) {
        give_up("no delivery file");
        return 0;
    }
    *exported = 1;
    return 1;
}

int gw_sms2txt(const char* base, int kind) {
    CLIENT* c = gw_a_clnt();
    if (!c) {
        write_log(3, 2, "gw_sms2txt: a_fun_check not ok");
        GwLog(1, "gw_sms2txt: a_fun_check not ok\n");
        return 0;
    }
    a_get_inf_i rq{};
    gw_copy(rq.userid, gw_user, 10);
    rq.topf = static_cast<short>(kind);
    rq.faxid = static_cast<int>(gw_recv.faxid);
    a_get_inf_o* inf = gw_a_ok(a_get_inf_1(&rq, c));
    if (!inf) {
        write_log(3, 2, "sms2txt: a_get_inf not ok");
        GwLog(1, "sms2txt: a_get_inf not ok\n");
        return 0;
    }
    int n = inf->count;
    GwLogf(2, "sms2txt: a_get_inf pages found -> %d\n", n);
    std::string path = std::string(base) + ".txt";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        GwLog(1, "gw_sms2txt: open_file_for_write_failed\n");
        return 0;
    }
    GwLogf(4, "gw_sms2txt: opened_file_for_writing ->%s\n", path.c_str());
    for (int p = 1; p <= n; ++p) {
        a_get_page_i prq{};
        gw_copy(prq.userid, gw_user, 10);
        prq.topf = static_cast<short>(kind);
        prq.faxid = static_cast<int>(gw_recv.faxid);
        prq.page = static_cast<short>(p);
        prq.pagecode = 16;
        c = gw_a_clnt();
        page_dat* d = c ? gw_a_ok(a_get_page_1(&prq, c)) : nullptr;
        if (!d) {
            write_log(3, 2, "gw_sms2txt: a_get_page not_ok");
            GwLog(1, "gw_sms2txt: a_get_page not_ok\n");
            close(fd);
            return 0;
        }
        bool ok = d->page_dat_len == 0 || write(fd, d->page_dat_val, d->page_dat_len) ==
                                              static_cast<ssize_t>(d->page_dat_len);
        clnt_freeres(c, reinterpret_cast<xdrproc_t>(xdr_page_dat), reinterpret_cast<char*>(d));
        if (!ok) {
            GwLog(1, "gw_sms2txt: write_to_file_failed\n");
            close(fd);
            return 0;
        }
        GwLog(2, "gw_sms2txt: a_get_page ok\n");
        GwLogf(4, "gw_sms2txt: date_written_to_file -> %s\n", path.c_str());
    }
    close(fd);
    return 1;
}

int gw_voice2wav(const char* base) {
    long total = 0;
    for (long block = 0;; ++block) {
        CLIENT* c = gw_a_clnt();
        a_get_pageb_i rq{};
        gw_copy(rq.userid, gw_user, 10);
        rq.topf = 1;
        rq.faxid = static_cast<int>(gw_recv.faxid);
        rq.page = 1;
        rq.pagecode = 14;
        rq.pos = static_cast<int>(block * kBlock);
        rq.lng = static_cast<int>(kBlock);
        a_get_pageb_o* r = c ? gw_a_ok(a_get_pageb_1(&rq, c)) : nullptr;
        if (!r || (!r->ok && block == 0)) {
            write_log(3, 2, "voice2wav: a_get_pageb not_ok");
            GwLog(1, "voice2wav: a_get_pageb not ok\n");
            if (r)
                clnt_freeres(c, reinterpret_cast<xdrproc_t>(xdr_a_get_pageb_o),
                             reinterpret_cast<char*>(r));
            return 0;
        }
        long got = r->ok ? static_cast<long>(r->data.page_dat_len) : 0;
        if (got == 0) {
            clnt_freeres(c, reinterpret_cast<xdrproc_t>(xdr_a_get_pageb_o),
                         reinterpret_cast<char*>(r));
            // After full blocks an empty one only says the data ended there.
            if (block > 0) break;
            write_log(3, 2, "voice2wav: a_get_pageb empty_page");
            GwLog(1, "voice2wav: a_get_pageb empty_page\n");
            return 0;
        }
        GwLog(2, "voice2wav: a_get_pageb ok\n");
        GwLogf(4, "voice2wav: block_count %ld ok\n", block);
        int ok = 0;
        wr_binfile(base, r->data.page_dat_val, total, got, &ok);
        if (!ok) {
            writef_log(3, 64, "voice2wav: append_to_source_file %s not successful", base);
            GwLogf(1, "voice2wav: append_to_source_file %s not successful\n", base);
        }
        total += got;
        clnt_freeres(c, reinterpret_cast<xdrproc_t>(xdr_a_get_pageb_o), reinterpret_cast<char*>(r));
        if (got != kBlock) break;
    }
    FILE* raw = fopen(base, "rb");
    if (!raw) {
        GwLog(1, "voice2wav: open_raw_data_file_for_read_failed\n");
        return 0;
    }
    std::string wav = std::string(base) + ".wav";
    int wfd = open(wav.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    FILE* out = wfd >= 0 ? fdopen(wfd, "wb") : nullptr;
    if (!out) {
        if (wfd >= 0) close(wfd);
        fclose(raw);
        GwLog(1, "voice2wav: open_wav_data_file_for_write_failed\n");
        return 0;
    }
    char header[kVoiceHeader];
    if (fread(header, 1, sizeof header, raw) != sizeof header) {
        fclose(raw);
        fclose(out);
        unlink(wav.c_str());
        unlink(base);
        return -2;
    }
    printf("size of Header -> %d\n", static_cast<int>(kVoiceHeader));
    fwrite("RIFF", 1, 4, out);
    put_le(out, 0, 4);
    fwrite("WAVEfmt ", 1, 8, out);
    put_le(out, 16, 4);
    put_le(out, 7, 2);
    put_le(out, 1, 2);
    put_le(out, 8000, 4);
    put_le(out, 8000, 4);
    put_le(out, 1, 2);
    put_le(out, 8, 2);
    fwrite("data", 1, 4, out);
    put_le(out, 0, 4);
    uint32_t data = 0;
    char buf[8192];
    for (size_t n; (n = fread(buf, 1, sizeof buf, raw)) > 0;) {
        fwrite(buf, 1, n, out);
        data += static_cast<uint32_t>(n);
    }
    fseek(out, 4, SEEK_SET);
    put_le(out, data + 36, 4);
    fseek(out, 40, SEEK_SET);
    put_le(out, data, 4);
    bool ok = !ferror(out);
    ok = fclose(out) == 0 && ok;
    fclose(raw);
    if (!ok) return 0;
    if (unlink(base) == 0)
        GwLog(4, "voice2wav: delete_wav_data_file_ok\n");
    else
        GwLog(1, "voice2wav: delete_wav_data_file_failed\n");
    return 1;
}

int rd_binfile(const char* path, char* buffer, long offset, long* count, long size, int* ok) {
    *ok = 0;
    *count = 0;
    int fd = open(path, O_RDONLY);
    if (fd < 0) {
        write_log(4, 64, "rd_binfile: open_bin_file not ok");
        GwLog(1, "rd_binfile: open_bin_file_not_ok\n");
        return 1;
    }
    if (lseek(fd, offset, SEEK_SET) < 0) {
        write_log(4, 64, "rd_binfile: lseek not ok");
        GwLog(4, "rd_binfile: lseek_not_ok \n");
        close(fd);
        return 1;
    }
    long got = 0;
    while (got < size) {
        ssize_t n = read(fd, buffer + got, static_cast<size_t>(size - got));
        if (n < 0) {
            close(fd);
            return 1;
        }
        if (n == 0) break;
        got += n;
    }
    *count = got;
    *ok = 1;
    close(fd);
    return 1;
}

int wr_binfile(const char* path, const char* data, long offset, long length, int* ok) {
    *ok = 0;
    int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | (offset == 0 ? O_TRUNC : 0), 0600);
    if (fd < 0) {
        write_log(4, 64, "wr_binfile: open_bin_file not ok");
        GwLog(1, "wr_binfile: open_bin_file_not_ok\n");
        return 1;
    }
    if (offset > 0 && lseek(fd, offset, SEEK_SET) < 0) {
        write_log(4, 64, "wr_binfile: lseek not ok");
        GwLog(1, "wr_binfile: lseek_not_ok \n");
        close(fd);
        return 1;
    }
    *ok = write(fd, data, static_cast<size_t>(length)) == length;
    close(fd);
    return 1;
}

char* subst_qxx_date(const char* text, char* date, char* time_out) {
    // "DD.MM.YY HH:MM:SS", day, month and hour blank-padded.
    auto two = [&](int at, char* out) {
        out[0] = text[at] == ' ' ? '0' : text[at];
        out[1] = text[at + 1];
    };
    char yy[2];
    two(6, yy);
    int year = (yy[0] - '0') * 10 + (yy[1] - '0');
    date[0] = year > 60 ? '1' : '2';
    date[1] = year > 60 ? '9' : '0';
    date[2] = yy[0];
    date[3] = yy[1];
    two(3, date + 4);
    two(0, date + 6);
    date[8] = '\0';
    two(9, time_out);
    two(12, time_out + 2);
    two(15, time_out + 4);
    time_out[6] = '\0';
    return date;
}

char* subst_sap_date(const char* date, const char* time_in, char* text) {
    snprintf(text, 18, "%.2s.%.2s.%.2s %.2s:%.2s:%.2s", date + 6, date + 4, date + 2, time_in,
             time_in + 2, time_in + 4);
    return text;
}

int cll_sx_object_receive(RFC_HANDLE h, int* more) {
    using namespace sap;
    std::string base = delivery_base();
    int exported = 0, kind = 0;
    int found = Empfang(base.c_str(), &exported, &kind);
    *more = found == 1;
    if (found != 1) {
        GwLog(4, "cll_sx_object_receive: no_more_inbound_document_found \n");
        GwLog(4, "cll_sx_object_receive: end_of_empfang \n");
        return 0;
    }
    char dd[kStructures[DOCCHG].length], ri[kStructures[RECINF].length],
        sd[kStructures[SYSDAT].length];
    clear(dd, DOCCHG);
    clear(ri, RECINF);
    clear(sd, SYSDAT);
    SapTables t{};
    if (!create_tables(t)) {
        rfc_error_text("ItCreate");
        return 2;
    }
    const KindInfo& k = kKinds[kind & 3];
    std::string file = base + "." + k.ext;
    char zt[ZEIT_LEN + 4], rdate[9], rtime[7], edate[9], etime[7];
    subst_qxx_date(ZeitString(gw_recv.recv_time, zt), rdate, rtime);
    GwLogf(4, "cll_sx_object_receive: recvtime %s \n", rtime);
    GwLogf(4, "cll_sx_object_receive: recvdate %s \n", rdate);
    subst_qxx_date(ZeitString(static_cast<long>(time(nullptr)) + 1209600, zt), edate, etime);
    GwLog(4, "cll_sx_object_receive: exporting ... \n");
    GwLog(4, "cll_sx_object_receive: Document data\n");
    if (gw_verbose) printf("      exporting\n");
    fill(dd, DOCCHG, "OBJ_NAME", k.descr);
    fill(dd, DOCCHG, "OBJ_DESCR", k.descr);
    fill(dd, DOCCHG, "OBJ_LANGU", "E");
    fill(dd, DOCCHG, "OBJ_EXPDAT", edate);
    fill(dd, DOCCHG, "SENSITIVTY", "O");
    fill(dd, DOCCHG, "OBJ_PRIO", "1");
    fill(dd, DOCCHG, "EXPIRY_DAT", "00000000");
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) {
        write_log(4, 64, "cll_sx_object_receive: error_in_docsize");
        GwLog(1, "cll_sx_object_receive: error_in_docsize\n");
        gw_unbook(gw_recv.faxid, 1);
        delete_tables(t);
        return 0;
    }
    long size = static_cast<long>(st.st_size);
    std::string sz = std::to_string(size);
    fill(dd, DOCCHG, "DOC_SIZE", sz);
    fill(dd, DOCCHG, "STA_TIME", "000000");
    fill(dd, DOCCHG, "STA_DATE", rdate);
    fill(dd, DOCCHG, "END_TIME", "000000");
    fill(dd, DOCCHG, "END_DATE", "00000000");
    GwLogf(4, "cll_sx_object_receive: OBJ_DESCR %.*s\n", 50, gw_recv.comment);
    GwLogf(4, "cll_sx_object_receive: OBJ_EXPDAT %s\n", edate);
    GwLogf(4, "cll_sx_object_receive: DocSize %lu\n", static_cast<unsigned long>(size));
    GwLogf(4, "cll_sx_object_receive: STA_DATE %s\n", rdate);
    GwLog(4, "cll_sx_object_receive: RECEIVE_INFO\n");
    std::string id = std::to_string(gw_recv.faxid);
    fill(ri, RECINF, "COMM_ID", id);
    fill(ri, RECINF, "SENDER", gw_recv.sender);
    fill(ri, RECINF, "ADR_TYPE", "FAX");
    fill(ri, RECINF, "SEND_DATE", rdate);
    fill(ri, RECINF, "CREAT_DATE", rdate);
    fill(ri, RECINF, "SEND_TIME", rtime);
    fill(ri, RECINF, "CREAT_TIME", rtime);
    fill(ri, RECINF, "SND_VINAME", gw_recv.sender_comment);
    GwLogf(4, "cll_sx_object_receive: COMM_ID %lu\n", static_cast<unsigned long>(gw_recv.faxid));
    GwLogf(4, "cll_sx_object_receive: SENDER %s\n", gw_recv.sender);
    GwLogf(4, "cll_sx_object_receive: SEND_DATE %s\n", rdate);
    GwLogf(4, "cll_sx_object_receive: SEND_TIME %s\n", rtime);
    GwLogf(4, "cll_sx_object_receive: SND_VINAME %s\n", gw_recv.sender_comment);
    GwLog(4, "cll_sx_object_receive: SYSTEM_DATA\n");
    fill(sd, SYSDAT, "VERSION", "0101");
    GwLog(4, "cll_sx_object_receive: tables \n");

    long pos = 0, lines = 0;
    int ok = 1;
    const char* failed = nullptr;
    while (pos < size && ok) {
        char* line = static_cast<char*>(ItAppLine(t.contents_bin));
        if (!line) {
            failed = "CONTENTS_BIN";
            break;
        }
        memset(line, 0, kStructures[LISTBIN].length);
        long got = 0;
        rd_binfile(file.c_str(), line, pos, &got, kStructures[LISTBIN].length, &ok);
        if (ok && got == 0) break; // the file shrank under us
        pos += got;
        ++lines;
    }
    if (!ok) {
        write_log(4, 64, "cll_sx_object_receive: rd_binfile_aborted");
        GwLog(1, "cll_sx_object_receive: rd_binfile_aborted\n");
        delete_tables(t);
        return 0;
    }
    GwLog(3, "cll_sx_object_receive: rd_binfile called\n");
    const char* exception_of = "ERR_INTERNAL";
    for (ITAB_H table : {t.object_header, t.object_para, t.object_parb})
        if (!failed && !ItAppLine(table)) failed = "OBJECT_HEADER";
    char* pl = failed ? nullptr : static_cast<char*>(ItAppLine(t.packing_list));
    if (!failed && !pl) {
        failed = "PACKING_LIST";
        exception_of = "ERR_PAC_NOT_SPECIFIED";
    }
    char* rc = failed ? nullptr : static_cast<char*>(ItAppLine(t.receivers));
    if (!failed && !rc) failed = "RECEIVERS";
    if (failed) {
        char what[64];
        snprintf(what, sizeof what, "ItAppLine %s", failed);
        rfc_error_text(what);
        GwLogf(1, "cll_sx_object_receive: %s raised\n", exception_of);
        delete_tables(t);
        return 2;
    }
    clear(pl, PCKLST);
    fill(pl, PCKLST, "TRANSF_BIN", "X");
    fill(pl, PCKLST, "HEAD_START", "0");
    fill(pl, PCKLST, "HEAD_NUM", "0");
    fill(pl, PCKLST, "BODY_START", "1");
    fill(pl, PCKLST, "BODY_NUM", std::to_string(lines));
    fill(pl, PCKLST, "DOC_TYPE", k.doc_type);
    fill(pl, PCKLST, "OBJ_NAME", k.descr);
    fill(pl, PCKLST, "OBJ_DESCR", k.descr);
    fill(pl, PCKLST, "OBJ_LANGU", "E");
    fill(pl, PCKLST, "DOC_SIZE", sz);
    GwLogf(4, "cll_sx_object_receive: OBJ_DESCR %s\n", gw_recv.comment);
    clear(rc, EXTREC);
    fill(rc, EXTREC, "RECEIVER", gw_recv.lineid);
    fill(rc, EXTREC, "ADR_TYP", "FAX");
    fill(rc, EXTREC, "TO_DO_GRP", "0");
    fill(rc, EXTREC, "LFDNR", id.substr(0, 3));
    fill(rc, EXTREC, "REC_DATE", rdate);
    fill(rc, EXTREC, "VISNAME", gw_recv.sender_comment);
    fill(rc, EXTREC, "PROCTIME", rtime);
    fill(rc, EXTREC, "PROCDATE", rdate);
    GwLogf(3, "cll_sx_object_receive: recv_errstat %d\n", gw_recv.errstat);
    GwLogf(3, "cll_sx_object_receive: RECIPIENT %s\n", gw_recv.lineid);
    char msg[64];
    if (gw_recv.errstat == 5) {
        fill(rc, EXTREC, "CODE", "701");
        snprintf(msg, sizeof msg, "Document %lu received",
                 static_cast<unsigned long>(gw_recv.faxid));
    } else {
        fill(rc, EXTREC, "CODE", "801");
        snprintf(msg, sizeof msg, "Document %lu not received correctly",
                 static_cast<unsigned long>(gw_recv.faxid));
    }
    fill(rc, EXTREC, "MSGV4", msg);

    if (unlink(file.c_str()) == 0) {
        GwLog(4, "cll_sx_object_receive: exported_multipage_faxdoc_delete ok\n");
    } else {
        write_log(2, 64, "cll_sx_object_receive: exported_multipage_faxdoc_delete not ok");
        GwLog(3, "cll_sx_object_receive: exported_multipage_faxdoc_delete not ok\n");
    }
    if (gw_verbose) printf("    Calling...\n");
    char exception[130] = "";
    int result = sx_object_receive(h, dd, ri, sd, t, exception);
    GwLog(3, "cll_sx_object_receive: sx_object_receive called \n");
    if (result == RFC_OK) {
        GwLog(2, "cll_sx_object_receive: sx_object_receive successful \n");
        if (exported) del_recv_doc();
        GwLog(4, "cll_sx_object_receive: inbound_document_found \n");
        GwLogf(4, "cll_sx_object_receive: return value %d \n", result);
    } else {
        rfc_report_result("cll_sx_object_receive", result, exception);
    }
    GwLog(4, "cll_sx_object_receive: end_of_empfang \n");
    delete_tables(t);
    return result;
}
