#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/qxutil.h"
#include "datlib/cvt_str.h"
#include "datlib/dat_env.h"
#include "datlib/systexte.h"
#include "datlib/textdb.h"
#include "proto/alpha_clnt.h"
#include "proto/alpha_doklib.h"
#include "proto/initapp.h"
#include "proto/logclient.h"
#include "rpccheck.h"
#include "actl_spec.h"
#include "stdenv/envfile.h"

namespace actlspec {

CLIENT* start(int set, int level) {
    InitApp(set, IA_EXIT | IA_REPORT, level);
    return iaAlphaClnt();
}

std::string ec_text(int code) {
    static bool loaded = false;
    if (!loaded) {
        // Without a text database the key stands for itself.
        if (InitApplicationDefaultDataBase() != -1) read_apl_def("errorcodes");
        loaded = true;
    }
    char key[16], text[1024];
    snprintf(key, sizeof key, "EC_%d", code);
    get_apl_str(text, key);
    return text;
}

long login(CLIENT* clnt, const char* user, const char* password) {
    char u[11];
    my_strncpy(u, user, 10);
    long id = 0;
    int code = a_cond_mult_login_lib(clnt, u, password, 0, 0, &id);
    if (code != 0) {
        fprintf(stderr, "%s\n", ec_text(code).c_str());
        exit(98);
    }
    return id;
}

void user_logout(CLIENT* clnt, const char* user, long loginid) {
    a_logout_i in{};
    my_strncpy(in.userid, user, 10);
    in.loginid = static_cast<int>(loginid);
    a_ok(a_logout_1(&in, clnt));
}

void logout(CLIENT* clnt, long loginid) {
    user_logout(clnt, iaUserName(), loginid);
}

void del_dok(CLIENT* clnt, int basket, long faxid, const char* user, bool journal) {
    a_del_dok_i in{};
    my_strncpy(in.userid, user, 10);
    in.topf = static_cast<short>(basket);
    in.faxid = static_cast<int>(faxid);
    in.delentry = journal;
    if (!*a_ok(a_del_dok_1(&in, clnt))) {
        fputs("error in a_del_dok\n", stderr);
        exit(97);
    }
}

void set_bif(CLIENT* clnt, int basket, long faxid, const char* user, bool value) {
    a_put_bif_i in{};
    my_strncpy(in.userid, user, 10);
    in.topf = static_cast<short>(basket);
    in.faxid = static_cast<int>(faxid);
    in.bif = value;
    a_ok(a_put_bif_1(&in, clnt));
}

bool bif(CLIENT* clnt, const char* user, int basket) {
    a_bif_i in{};
    my_strncpy(in.userid, user, 10);
    in.topf = static_cast<short>(basket);
    return *a_ok(a_bif_1(&in, clnt));
}

void report_kept(const char* program, const char* what, long faxid) {
    fprintf(stderr, "%s: %s failed for %ld, the document stays waiting\n", program, what, faxid);
    writef_log(3, 0, "%s: %s failed for %ld, the document stays waiting", program, what, faxid);
}

bool get_log(CLIENT* clnt, int basket, long faxid, const char* path) {
    a_get_log_i in{};
    my_strncpy(in.userid, iaUserName(), 10);
    in.topf = static_cast<short>(basket);
    in.faxid = static_cast<int>(faxid);
    page_dat* r = a_ok(a_get_log_1(&in, clnt));
    FILE* f = fopen(path, "w");
    bool ok = f != nullptr;
    if (f) {
        if (r->page_dat_len && fwrite(r->page_dat_val, 1, r->page_dat_len, f) != r->page_dat_len)
            ok = false;
        if (fclose(f) != 0) ok = false;
    }
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_page_dat), reinterpret_cast<char*>(r));
    return ok;
}

void put_comment(CLIENT* clnt, int basket, long faxid, const char* user, const char* comment) {
    a_put_comment_i in{};
    my_strncpy(in.userid, user, 10);
    in.topf = static_cast<short>(basket);
    in.faxid = static_cast<int>(faxid);
    my_strncpy(in.comment, comment, 30);
    if (!*a_ok(a_put_comment_1(&in, clnt))) {
        fputs("a_put_comment returned an error!\n", stderr);
        exit(97);
    }
}

void take_password(char* arg, char* out, size_t max) {
    my_strncpy(out, arg, max);
    for (char* p = arg; *p; ++p)
        *p = '_';
}

void load_formatter_texts() {
    InitEnvironmentFlags();
    init_sys_texte();
    init_cvt_str();
    // Without a text database the keys stand for themselves.
    if (InitApplicationDefaultDataBase() == -1) return;
    read_apl_def("quorixasc");
    for (int i = 0; i < cvt_text_count; ++i) {
        char text[1024];
        get_apl_str(text, cvt_texts[i].key);
        *cvt_texts[i].text = newstr(text);
    }
}

int run_with_args(const std::string& command, const std::vector<std::string>& values) {
    std::string text = command + " \"$@\"";
    std::vector<const char*> argv = {"sh", "-c", text.c_str(), "sh"};
    for (const std::string& v : values)
        argv.push_back(v.c_str());
    argv.push_back(nullptr);
    fflush(stdout);
    return StdSysV("/bin/sh", argv.data());
}

} // namespace actlspec
