// Test program: submits a pool document of PAGES pages (or the pages of
// the TIFF file of "tif:PATH") to the receivers given (an empty argument
// is a receiver without number) as sap_inbound does, then prints every job
// that exists for it and what it carries:
//   sendprobe USER PASSWORD PAGES|tif:PATH LIMIT SMS VOICE RECEIVER...
// Output: ["imported N pages"], "result R", then per job "job N index I
// empfnr E nettype T sollrepc S gw_type G ahead A errstat E", for an
// imported document also "page1 width W black X-Y" of the first job.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "bitmap/bitmap.h"
#include "gwtools.h"
#include "proto/alpha.h"
#include "proto/initapp.h"
#include "qxxconn.h"
#include "qxxsend.h"

int main(int argc, char** argv) {
    if (argc < 7) return 2;
    InitApp(IAR_ALPHACLNT | IAR_USERNAME, IA_EXIT | IA_REPORT, 10);
    gw_set_a_clnt(iaAlphaClnt());
    get_gw_env();
    gw_copy(gw_user, argv[1], 10);
    gw_copy(gw_password, argv[2], 20);
    bool tiff = strncmp(argv[3], "tif:", 4) == 0;
    int pages = tiff ? 0 : atoi(argv[3]);
    gw_env.max_pages = static_cast<short>(atoi(argv[4]));
    CLIENT* c = gw_a_clnt();
    long doc = 0;
    if (tiff) {
        short n = 0;
        if (!gw_impdoc(&doc, &n, argv[3] + 4)) {
            printf("import failed\n");
            return 0;
        }
        pages = n;
        printf("imported %d pages\n", n);
    } else {
        int* made = a_mk_dok_1(gw_user, c);
        if (!made || !*made) return 3;
        doc = *made;
    }
    for (int p = 1; p <= pages && !tiff; ++p) {
        a_put_page_i rq{};
        gw_copy(rq.userid, gw_user, 10);
        rq.faxid = static_cast<int>(doc);
        rq.page = static_cast<short>(p);
        // An SMS is its text (variant 16), a voice SMS its ASCII text (4).
        rq.pagecode = static_cast<short>(atoi(argv[5]) ? (atoi(argv[6]) ? 4 : 16) : 0);
        char data[] = "page";
        rq.data.page_dat_len = 4;
        rq.data.page_dat_val = data;
        bool_t* ok = a_put_page_1(&rq, c);
        if (!ok || !*ok) return 4;
    }
    sendparm_reset(&SendParmIn, "PRDSRV");
    SendParmIn.sende_prio = 5;
    SendParmIn.send_time = static_cast<int32_t>(time(nullptr));
    SendParmIn.creation_time = SendParmIn.send_time;
    strcpy(SendParmIn.version, "0101");
    strcpy(SendParmIn.comm_id, "77");
    strcpy(SendParmIn.descr, "%d subject");
    strcpy(SendParmIn.sender, "SAPU");
    SendParmIn.maxrecips = argc - 7;
    for (int i = 7; i < argc; ++i) {
        gw_copy(recv_list.number[i - 6], argv[i], 30);
        snprintf(recv_list.address[i - 6], 1216, "FAX:%s", argv[i]);
    }
    short count = static_cast<short>(pages);
    std::vector<long> jobs;
    int r = gw_send_new_p(&doc, &count, atoi(argv[5]), atoi(argv[6]), &jobs);
    printf("result %d\n", r);
    for (long j : jobs) {
        a_get_s_rec_new_i rq{};
        rq.vers = 1;
        gw_copy(rq.a_get_s_rec_new_i_u.v1.userid, gw_user, 10);
        rq.a_get_s_rec_new_i_u.v1.faxid = static_cast<int>(j);
        a_get_s_rec_new_o* s = a_get_s_rec_new_1(&rq, c);
        if (!s || s->retcode != 0) {
            printf("job %ld gone\n", j);
            continue;
        }
        const a_s_rec_v1& v = s->rec.a_s_rec_new_u.v1;
        int stored = gw_getpage(j);
        printf("job %ld index %d empfnr %s nettype %d sollrepc %d gw_type %s ahead %d errstat %d\n",
               j, stored ? SendParmOut.receiver_index : -1, v.empfnr, v.nettype, v.sollrepc,
               v.gw_type, v.sollzeit - static_cast<int>(time(nullptr)) > 1800, v.errstat);
    }
    if (tiff && !jobs.empty()) {
        a_get_page_i rq{};
        gw_copy(rq.userid, gw_user, 10);
        rq.topf = 0;
        rq.faxid = static_cast<int>(jobs[0]);
        rq.page = 1;
        rq.pagecode = 0;
        page_dat* d = a_get_page_1(&rq, c);
        Bitmap* bm = nullptr;
        if (d && d->page_dat_len > 0) {
            auto* bytes = static_cast<unsigned char*>(malloc(d->page_dat_len));
            memcpy(bytes, d->page_dat_val, d->page_dat_len);
            CompBitmap* cb = bm_CreateCompBitmapFromData(bytes, d->page_dat_len);
            bm = bm_CreateBitmapFromCompBitmap(cb);
            bm_DeleteCompBitmap(cb);
        }
        if (bm) {
            int first = -1, last = -1;
            for (int x = 0; x < bm->width; ++x)
                if (bm_GetPixel(bm, x, 0)) {
                    if (first < 0) first = x;
                    last = x;
                }
            printf("page1 width %d black %d-%d\n", bm->width, first, last);
            bm_DeleteBitmap(bm);
        } else {
            printf("page1 unreadable\n");
        }
    }
    // Whether the collecting document is still in the pool.
    a_get_inf_i inf{};
    gw_copy(inf.userid, gw_user, 10);
    inf.topf = 2;
    inf.faxid = static_cast<int>(doc);
    a_get_inf_o* i = a_get_inf_1(&inf, c);
    printf("pool %s\n", i && i->count > 0 ? "kept" : "gone");
    return 0;
}
