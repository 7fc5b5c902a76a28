#include "proto/alpha_doklib.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/qxutil.h"
#include "base/rpcsettings.h"
#include "bitmap/bitmap.h"
#include "bitmap/bm_tiff.h"
#include "proto/alpha_clnt.h"

namespace {

template <size_t N> void put(char (&field)[N], const char* text) {
    my_strncpy(field, text ? text : "", N - 1);
}

void trace(const char* fn, int rc) {
    if (getdebuglevel() > 4) fprintf(stderr, "%s: ret = %d\n", fn, rc);
}

bool writable_file(const char* name) {
    return access(name, F_OK) == 0 && access(name, W_OK) == 0;
}

void copy_tag(char* dst, const char* src) {
    if (dst && *src) my_strncpy(dst, src, 80);
}

// The page as alpha stores it: 1728 pixels wide, anything else scaled into
// a blank page and centred at the top.
Bitmap* as_page(Bitmap* bm) {
    if (bm->width == 1728) return bm;
    Bitmap* scaled = bm_CreateScaledBitmap(bm, 1728, 2286, 1);
    bm_DeleteBitmap(bm);
    if (!scaled) return nullptr;
    Bitmap* page = bm_CreateDefaultPaperBitmap();
    if (page) bm_MergeBitmap(page, (1728 - scaled->width) / 2, 0, scaled);
    bm_DeleteBitmap(scaled);
    return page;
}

struct LastLogin {
    long id = 0;
    long when = 0;
} last_login;

} // namespace

int a_get_gr_doc_lib(CLIENT* clnt, const char* user, const char* host, const char* password,
                     const char* target) {
    if (!clnt) {
        if (int rc = a_open_client_lib(&clnt, host)) return rc;
    }
    int first = 0;
    bool forwarded = false;
    long loginid = 0;
    bool logged_in = false;
    for (;;) {
        int waiting = 0;
        int rc = a_bif_lib(clnt, user, 1, &waiting);
        if (rc || !waiting) {
            if (rc && rc != 25) first = rc;
            break;
        }
        if (!logged_in) {
            if ((rc = a_cond_mult_login_lib(clnt, user, password, 0, 0, &loginid))) {
                first = rc;
                break;
            }
            logged_in = true;
        }
        a_get_e_o list{};
        if ((rc = a_get_eb_lib(clnt, loginid, 1, 1, 1, &list))) {
            first = rc;
            break;
        }
        long faxid = list.list ? list.list->rec.faxid : 0;
        a_get_eb_free(&list);
        int old = 0;
        if ((rc = a_exc_bif_lib(clnt, user, 1, faxid, 0, &old))) {
            first = rc;
            break;
        }
        if (!old) continue; // another taker was faster
        o_user ou{};
        if ((rc = a_get_o_user_lib(nullptr, host, target, &ou))) {
            a_put_bif_lib(clnt, user, 1, faxid, 1);
            first = rc;
            break;
        }
        if ((rc = a_forward_lib(clnt, user, 1, faxid, alphahost(), target, "", 1))) {
            a_put_bif_lib(clnt, user, 1, faxid, 1);
            first = rc;
            break;
        }
        forwarded = true;
        a_del_dok_lib(clnt, user, 1, faxid, 1);
        break;
    }
    int rc = 0;
    if (logged_in) rc = a_logout_lib(clnt, user, loginid);
    int closed = a_close_client_lib(clnt);
    if (!rc) rc = closed;
    trace("a_get_gr_doc_lib", forwarded ? 0 : first ? first : rc ? rc : 25);
    if (forwarded) return 0;
    if (first) return first;
    return rc ? rc : 25;
}

int a_imp_dok_lib(CLIENT* clnt, const char* user, long faxid, short* pages, char* file, int insert,
                  char* docname, char* artist, char* hostcomputer, char* description) {
    if (int rc = a_clnt(&clnt)) return rc;
    if (*pages < 0 || *pages > 999) return 24;
    char* hash = strchr(file, '#');
    bool numbered = hash != nullptr;
    std::string before, after;
    if (numbered) {
        before.assign(file, hash);
        after = hash + 1;
        *hash = '1';
    }
    char name[261];
    my_strncpy(name, file, 260);
    if (!writable_file(name)) return 13;
    for (int i = 1; *pages <= 1000 && i <= 1000; ++i) {
        std::string path = name;
        int pagenr = i;
        if (numbered) {
            path = before + std::to_string(i) + after;
            if (!writable_file(path.c_str())) break;
            pagenr = 1;
        }
        char t[4][81] = {};
        Bitmap* bm =
            bm_CreateBitmapFromTiffFileM(path.c_str(), &pagenr, t[0], t[1], t[2], t[3], 81);
        if (!bm) {
            if (!numbered && i > 1 && bm_errno == BM_TIFF_ERR_NOPAGE) break;
            return 32;
        }
        bm = as_page(bm);
        if (!bm) return 32;
        if (i == 1) {
            copy_tag(docname, t[0]);
            copy_tag(artist, t[1]);
            copy_tag(hostcomputer, t[2]);
            copy_tag(description, t[3]);
        }
        CompBitmap* cbm = bm_CreateCompBitmapFromBitmap(bm);
        bm_DeleteBitmap(bm);
        if (!cbm) return 32;
        int rc = insert ? a_ins_page_lib(clnt, user, faxid, 1) : 0;
        if (!rc) {
            ++*pages;
            rc = a_put_page_data_lib(clnt, user, faxid, *pages, 0,
                                     reinterpret_cast<const char*>(cbm->data), cbm->length, 0);
        }
        bm_DeleteCompBitmap(cbm);
        if (rc) return rc;
    }
    return 0;
}

int a_append_dok_lib(CLIENT* clnt, const char* user, long target, short* pages, int topf,
                     long source) {
    if (int rc = a_clnt(&clnt)) return rc;
    long count = 0;
    int rc = 0;
    if (topf == 0) {
        a_s_rec r{};
        rc = a_get_s_rec_lib(clnt, user, source, &r);
        count = r.faxid ? r.seiten : 0;
    } else if (topf == 1) {
        a_e_rec r{};
        rc = a_get_e_rec_lib(clnt, user, source, &r);
        count = r.faxid ? r.seiten : 0;
    } else if (topf == 2) {
        a_p_rec r{};
        rc = a_get_p_rec_lib(clnt, user, source, &r);
        count = r.faxid ? r.seiten : 0;
    }
    if (rc) return rc;
    for (long i = 1; i <= count; ++i) {
        ++*pages;
        if ((rc = a_cp_page_lib(clnt, user, topf, source, static_cast<int>(i), target, *pages)))
            return rc;
    }
    return 0;
}

int a_merge_paper_lib(CLIENT* clnt, const char* user, Bitmap* bm, long background) {
    if (int rc = a_clnt(&clnt)) return rc;
    if (background == 0) return 24;
    a_get_pageb_o page{};
    if (int rc = a_get_pageb_lib(clnt, user, 2, background, 1, 0, 0, 2147483647L, &page))
        return rc;
    CompBitmap* cbm = bm_CreateCompBitmapFromData(
        reinterpret_cast<unsigned char*>(page.data.page_dat_val), page.data.page_dat_len);
    if (!cbm) {
        a_get_pageb_free(&page);
        return 32;
    }
    page.data.page_dat_val = nullptr;
    page.data.page_dat_len = 0;
    Bitmap* back = bm_CreateBitmapFromCompBitmap(cbm);
    bm_DeleteCompBitmap(cbm);
    if (!back) return 32;
    bm_MergeBitmap(bm, 0, 0, back);
    bm_DeleteBitmap(back);
    return 0;
}

int a_write_logbuch_lib(CLIENT* clnt, const char* user, int topf, long faxid, const char* text) {
    if (int rc = a_clnt(&clnt)) return rc;
    char line[512];
    snprintf(line, sizeof line, "$time %ld: %s", jetzt(), text ? text : "");
    return a_put_log_lib(clnt, user, topf, faxid, line);
}

int a_logtime_update_lib(CLIENT* clnt, long loginid) {
    if (!clnt) return 2;
    // alpha's login ids are random 32-bit words: half of them read negative.
    if (loginid == 0) return 24;
    long now = jetzt();
    if (loginid == last_login.id && now - last_login.when <= 600) return 0;
    last_login = {loginid, now};
    int id = static_cast<int>(loginid);
    bool_t* r = a_check_login_1(&id, clnt);
    if (!r) {
        a_clear(clnt);
        return 16;
    }
    return *r ? 0 : 15;
}

int a_cond_mult_login_lib(CLIENT* clnt, const char* user, const char* password, int flag1,
                          int flag2, long* loginid) {
    long low = 0, high = 0;
    if (int rc = a_get_compat_lib(clnt, &low, &high)) return rc;
    if (high >= 9) return a_mult_login_lib(clnt, user, password, flag1, flag2, loginid);
    return a_login_lib(clnt, user, password, loginid);
}

int a_mult_login_lib(CLIENT* clnt, const char* user, const char* password, int flag1, int flag2,
                     long* loginid) {
    if (int rc = a_clnt(&clnt)) return rc;
    a_mult_login_i in{};
    put(in.userid, user);
    put(in.password, password);
    in.reuse = flag1 != 0;
    in.reuse_only = flag2 != 0;
    a_mult_login_o* r = a_mult_login_1(&in, clnt);
    memset(in.password, 0, sizeof in.password);
    if (!r) {
        a_clear(clnt);
        return 16;
    }
    if (r->retcode) return r->retcode;
    *loginid = r->loginid;
    return 0;
}

int a_login_lib(CLIENT* clnt, const char* user, const char* password, long* loginid) {
    if (!user || !*user) return 24;
    if (int rc = a_clnt(&clnt)) return rc;
    a_login_i in{};
    put(in.userid, user);
    put(in.password, password);
    a_login_o* r = a_login_1(&in, clnt);
    memset(in.password, 0, sizeof in.password);
    if (!r) {
        a_clear(clnt);
        return 16;
    }
    if (r->retcode) return r->retcode;
    *loginid = r->loginid;
    return 0;
}

int a_logout_lib(CLIENT* clnt, const char* user, long loginid) {
    if (!user || !*user) return 24; // any id: negative ones are alpha's too
    if (int rc = a_clnt(&clnt)) return rc;
    a_logout_i in{};
    put(in.userid, user);
    in.loginid = static_cast<int>(loginid);
    if (!a_logout_1(&in, clnt)) {
        a_clear(clnt);
        return 16;
    }
    return 0;
}
