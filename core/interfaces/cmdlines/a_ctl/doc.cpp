// Document and page commands: create, copy, delete, forward and print
// documents; read and write pages, logs and the signature; flags.
#include <cstdlib>
#include <string>

#include "a_ctl.h"

using namespace actl;

namespace {

const char* const TOPF_LINE = "  pot : 0 = send, 1 = received, 2 = pool\n";
const char* const FAXID_LINE = "  FaxId : 0 = UserName\n";

// Usage when the count is not one of the accepted ones, or (where the
// command tests it) the first argument is "-?".
void want(int argc, char** argv, int low, int high, bool help, const char* const* lines) {
    if (argc < low || argc > high || (help && argc > 1 && is_help(argv[1]))) usage(argv[0], lines);
}

[[noreturn]] void refused(const char* message, int status, FILE* stream = stderr) {
    fputs(message, stream);
    fflush(stream);
    exit(status);
}

bool yes_j(const char* text) {
    return text && (text[0] == 'J' || text[0] == 'j');
}

// A file read whole before the call: its length is announced on the
// standard output; an unreadable file ends the command.
std::string read_input(const char* path, const char* message, int status) {
    long length = 0;
    char* data = nullptr;
    int ok = 0;
    rd_file(path, &length, &data, &ok);
    if (!ok) {
        printf(message, path);
        fflush(stdout);
        exit(status);
    }
    std::string content(data, static_cast<size_t>(length));
    free(data);
    printf("eingelesen :  %d bytes\n", static_cast<int>(length));
    fflush(stdout);
    return content;
}

page_dat as_page(std::string& data) {
    page_dat p{};
    p.page_dat_len = static_cast<u_int>(data.size());
    p.page_dat_val = data.data();
    return p;
}

// The three status lines of a block read, then the block's bytes.
void block_out(bool_t ok, int lng, const page_dat& data, bool with_ok) {
    if (with_ok) fprintf(stderr, "ok : %lu\n", static_cast<unsigned long>(ok ? 1 : 0));
    fprintf(stderr, "lng : %lu\n", static_cast<unsigned long>(static_cast<unsigned>(lng)));
    fprintf(stderr, "page_dat_len : %lu\n", static_cast<unsigned long>(data.page_dat_len));
    size_t n = static_cast<unsigned>(lng) < data.page_dat_len ? static_cast<unsigned>(lng)
                                                              : data.page_dat_len;
    put_bytes(data.page_dat_val, n);
}

} // namespace

void a_mk_dok_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s\n", "  creates an empty pool document\n",
                                    "output to stdout\n", nullptr};
    if (argc == 2 && is_help(argv[1])) usage(argv[0], u);
    CLIENT* clnt = user_set(6);
    str10 name{};
    put(name, user());
    int* r = a_ok(clnt, a_mk_dok_1(name, clnt));
    printf("%ld\n", static_cast<long>(*r));
}

void a_cp_dok_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <sourcetopf> <sourcefaxId> <destfaxId>\n", TOPF_LINE,
                                    FAXID_LINE, nullptr};
    want(argc, argv, 4, 4, false, u);
    CLIENT* clnt = user_set(6);
    a_cp_dok_i rq{};
    put(rq.userid, user());
    rq.topf = static_cast<short>(hu(argv[1]));
    rq.faxid = static_cast<int>(lu(argv[2]));
    rq.destfaxid = static_cast<int>(lu(argv[3]));
    if (!*a_ok(clnt, a_cp_dok_1(&rq, clnt))) refused("error in a_cp_dok\n", 5, stdout);
}

void a_del_dok_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <topf> <faxId> <delentry>\n", TOPF_LINE, FAXID_LINE,
                                    "  delentry : j = delete the entry too\n", nullptr};
    want(argc, argv, 4, 4, true, u);
    CLIENT* clnt = user_set(6);
    a_del_dok_i rq{};
    put(rq.userid, user());
    rq.topf = static_cast<short>(hu(argv[1]));
    // "<topf> j x" names the scratch document; the flag stands second.
    if (strcmp(argv[2], "j") == 0 || strcmp(argv[2], "n") == 0) {
        rq.delentry = char2jn(argv[2][0]);
    } else {
        rq.faxid = static_cast<int>(lu(argv[2]));
        rq.delentry = char2jn(argv[3][0]);
    }
    if (!*a_ok(clnt, a_del_dok_1(&rq, clnt))) refused("error in a_del_dok\n", 4, stdout);
}

void a_forward_p(int argc, char** argv) {
    static const char* const u[] = {
        "usage: %s <sourcetopf> <faxId> <desthost> <destuser> <groupId> <desttopf>\n", TOPF_LINE,
        FAXID_LINE, nullptr};
    want(argc, argv, 7, 7, false, u);
    CLIENT* clnt = user_set(6);
    a_forward_i rq{};
    put(rq.userid, user());
    rq.topf = static_cast<short>(hu(argv[1]));
    rq.faxid = static_cast<int>(lu(argv[2]));
    put(rq.desthost, argv[3]);
    put(rq.destuser, argv[4]);
    put(rq.groupid, argv[5]);
    rq.desttopf = static_cast<short>(hu(argv[6]));
    if (!*a_ok(clnt, a_forward_1(&rq, clnt))) refused("a_forward returned not ok!\n", 4);
}

void a_print_dok_p(int argc, char** argv) {
    static const char* const u[] = {
        "usage: %s <sourcetopf> <faxid> <firstpage> <lastpage> <printid> <copies>\n",
        "  sourcetopf : 0 = s, 1 = e, 2 = p\n", FAXID_LINE, nullptr};
    want(argc, argv, 7, 7, false, u);
    CLIENT* clnt = user_set(6);
    a_print_dok_i rq{};
    put(rq.userid, user());
    rq.topf = static_cast<short>(hu(argv[1]));
    rq.faxid = static_cast<int>(lu(argv[2]));
    rq.firstpage = static_cast<short>(hu(argv[3]));
    rq.lastpage = static_cast<short>(hu(argv[4]));
    word(rq.printid, argv[5]);
    rq.copies = static_cast<short>(hu(argv[6]));
    if (!*a_ok(clnt, a_print_dok_1(&rq, clnt))) refused("error in a_print_dok_1\n", 5, stdout);
}

void a_get_inf_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <pot> <FaxId> [-u]\n",
                                    TOPF_LINE,
                                    FAXID_LINE,
                                    "  -u : one line per page, 4 text or 6 telex\n",
                                    "output to stdout\n",
                                    nullptr};
    want(argc, argv, 3, 4, false, u);
    bool lines = argc == 4 && strcmp(argv[3], "-u") == 0;
    CLIENT* clnt = user_set(6);
    a_get_inf_i rq{};
    put(rq.userid, user());
    rq.topf = static_cast<short>(hu(argv[1]));
    rq.faxid = static_cast<int>(lu(argv[2]));
    a_get_inf_o* r = a_ok(clnt, a_get_inf_1(&rq, clnt));
    int count = r->count < 0 ? 0 : r->count > 1000 ? 1000 : r->count;
    for (int i = 0; i < count; i++) {
        unsigned w = static_cast<unsigned>(r->pageflags[i]);
        if (!lines) {
            unsigned char b[4] = {
                static_cast<unsigned char>(w >> 24), static_cast<unsigned char>(w >> 16),
                static_cast<unsigned char>(w >> 8), static_cast<unsigned char>(w)};
            fwrite(b, 1, 4, stdout);
        } else if (w & 0x40) {
            printf("6\n");
        } else if (w & 0x10) {
            printf("4\n");
        } else {
            fflush(stdout);
            exit(3);
        }
    }
    fflush(stdout);
}

void a_get_page_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <pot> <FaxId> <PageNr> <PageCode>\n", TOPF_LINE,
                                    FAXID_LINE, "output to stdout\n", nullptr};
    want(argc, argv, 5, 5, true, u);
    CLIENT* clnt = user_set(6);
    a_get_page_i rq{};
    put(rq.userid, user());
    rq.topf = static_cast<short>(hu(argv[1]));
    rq.faxid = static_cast<int>(lu(argv[2]));
    rq.page = static_cast<short>(hu(argv[3]));
    rq.pagecode = static_cast<short>(hu(argv[4]));
    page_dat* r = a_ok(clnt, a_get_page_1(&rq, clnt));
    if (r->page_dat_len == 0) refused("a_get_page: empty page\n", 2);
    put_bytes(r->page_dat_val, r->page_dat_len);
}

void a_get_pageb_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <pot> <FaxId> <PageNr> <PageCode> <pos> <lng>\n",
                                    TOPF_LINE, FAXID_LINE, "output to stdout\n", nullptr};
    want(argc, argv, 7, 7, false, u);
    CLIENT* clnt = user_set(6);
    a_get_pageb_i rq{};
    put(rq.userid, user());
    rq.topf = static_cast<short>(hu(argv[1]));
    rq.faxid = static_cast<int>(lu(argv[2]));
    rq.page = static_cast<short>(hu(argv[3]));
    rq.pagecode = static_cast<short>(hu(argv[4]));
    rq.pos = static_cast<int>(lu(argv[5]));
    rq.lng = static_cast<int>(lu(argv[6]));
    a_get_pageb_o* r = a_ok(clnt, a_get_pageb_1(&rq, clnt));
    block_out(r->ok, r->lng, r->data, true);
}

void a_put_page_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <FaxId> <PageNr> <PageCode> <SourceFn>\n",
                                    FAXID_LINE, nullptr};
    want(argc, argv, 5, 5, true, u);
    CLIENT* clnt = user_set(6);
    a_put_page_i rq{};
    put(rq.userid, user());
    rq.faxid = static_cast<int>(lu(argv[1]));
    rq.page = static_cast<short>(hu(argv[2]));
    rq.pagecode = static_cast<short>(hu(argv[3]));
    char path[81];
    put(path, argv[4]);
    std::string data = read_input(path, " Error reading %s\n", 5);
    rq.data = as_page(data);
    if (!*a_ok(clnt, a_put_page_1(&rq, clnt))) refused("a_put_page returned not ok !\n", 4);
}

void a_put_pageb_p(int argc, char** argv) {
    static const char* const u[] = {
        "usage: %s <FaxId> <PageNr> <PageCode> <pos> <lng> <SourceFn>\n", FAXID_LINE,
        "  lng : 0 = the whole file\n", nullptr};
    want(argc, argv, 7, 7, true, u);
    CLIENT* clnt = user_set(6);
    a_put_pageb_i rq{};
    put(rq.userid, user());
    rq.faxid = static_cast<int>(lu(argv[1]));
    rq.page = static_cast<short>(hu(argv[2]));
    rq.pagecode = static_cast<short>(hu(argv[3]));
    rq.pos = static_cast<int>(lu(argv[4]));
    unsigned long lng = lu(argv[5]);
    char path[81];
    put(path, argv[6]);
    std::string data = read_input(path, " error reading %s\n", 5);
    if (lng == 0 || lng > data.size()) lng = data.size();
    // The block is the file's first lng bytes.
    data.resize(lng);
    rq.lng = static_cast<int>(lng);
    rq.data = as_page(data);
    if (!*a_ok(clnt, a_put_pageb_1(&rq, clnt))) refused("a_put_pageb returned not ok !\n", 4);
}

void a_ins_page_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <FaxId> <PageNr>\n", nullptr};
    want(argc, argv, 3, 3, false, u);
    CLIENT* clnt = user_set(6);
    a_ins_page_i rq{};
    put(rq.userid, user());
    rq.faxid = static_cast<int>(lu(argv[1]));
    rq.page = static_cast<short>(hu(argv[2]));
    if (!*a_ok(clnt, a_ins_page_1(&rq, clnt))) refused("a_ins_page : error inserting the page\n", 3);
}

void a_del_page_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <faxid> <pagenr>\n", nullptr};
    want(argc, argv, 3, 3, false, u);
    CLIENT* clnt = user_set(6);
    a_del_page_i rq{};
    put(rq.userid, user());
    rq.faxid = static_cast<int>(lu(argv[1]));
    rq.page = static_cast<short>(hu(argv[2]));
    if (!*a_ok(clnt, a_del_page_1(&rq, clnt))) refused("a_del_page returned error!\n", 5);
}

void a_cp_page_p(int argc, char** argv) {
    static const char* const u[] = {
        "usage: %s <sourcetopf> <sourcefaxId> <sourcepage> <destfaxId> <destpage>\n", TOPF_LINE,
        FAXID_LINE, nullptr};
    want(argc, argv, 6, 6, false, u);
    CLIENT* clnt = user_set(6);
    a_cp_page_i rq{};
    put(rq.userid, user());
    rq.topf = static_cast<short>(hu(argv[1]));
    rq.faxid = static_cast<int>(lu(argv[2]));
    rq.page = static_cast<short>(hu(argv[3]));
    rq.destfaxid = static_cast<int>(lu(argv[4]));
    rq.destpage = static_cast<short>(hu(argv[5]));
    if (!*a_ok(clnt, a_cp_page_1(&rq, clnt))) refused("error in a_cp_page\n", 5, stdout);
}

void a_put_comm_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <pot> <FaxId>  <comment>\n", TOPF_LINE,
                                    FAXID_LINE, nullptr};
    want(argc, argv, 4, 4, false, u);
    CLIENT* clnt = user_set(6);
    a_put_comment_i rq{};
    put(rq.userid, user());
    rq.topf = static_cast<short>(hu(argv[1]));
    rq.faxid = static_cast<int>(lu(argv[2]));
    put(rq.comment, argv[3]);
    if (!*a_ok(clnt, a_put_comment_1(&rq, clnt))) refused("a_put_comment returned error!\n", 3);
}

void a_put_public_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <faxid> <public> (y/n)\n", nullptr};
    want(argc, argv, 3, 3, false, u);
    CLIENT* clnt = user_set(6);
    a_put_public_i rq{};
    put(rq.userid, user());
    rq.faxid = static_cast<int>(lu(argv[1]));
    rq.public_ = char2jn(argv[2][0]);
    if (!*a_ok(clnt, a_put_public_1(&rq, clnt))) refused("a_put_public returned error!\n", 4);
}

void a_put_log_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <pot> <FaxId>  <Text>\n", TOPF_LINE, FAXID_LINE,
                                    nullptr};
    want(argc, argv, 4, 4, false, u);
    CLIENT* clnt = user_set(6);
    a_put_log_i rq{};
    put(rq.userid, user());
    rq.topf = static_cast<short>(hu(argv[1]));
    rq.faxid = static_cast<int>(lu(argv[2]));
    char text[101];
    put(text, argv[3]);
    rq.text.text_len = static_cast<u_int>(strlen(text) + 1);
    rq.text.text_val = text;
    if (!*a_ok(clnt, a_put_log_1(&rq, clnt))) refused("a_put_log returned : not ok !\n", 5);
}

void a_get_log_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <pot> <FaxId>\n", TOPF_LINE, FAXID_LINE,
                                    "output to stdout\n", nullptr};
    want(argc, argv, 3, 3, true, u);
    CLIENT* clnt = user_set(6);
    a_get_log_i rq{};
    put(rq.userid, user());
    rq.topf = static_cast<short>(hu(argv[1]));
    rq.faxid = static_cast<int>(lu(argv[2]));
    page_dat* r = a_ok(clnt, a_get_log_1(&rq, clnt));
    put_bytes(r->page_dat_val, r->page_dat_len);
}

void a_get_logb_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <pot> <FaxId> <pos> <lng>\n", TOPF_LINE, FAXID_LINE,
                                    "output to stdout\n", nullptr};
    want(argc, argv, 5, 5, true, u);
    CLIENT* clnt = user_set(6);
    a_get_logb_i rq{};
    put(rq.userid, user());
    rq.topf = static_cast<short>(hu(argv[1]));
    rq.faxid = static_cast<int>(lu(argv[2]));
    rq.pos = static_cast<int>(lu(argv[3]));
    rq.lng = static_cast<int>(lu(argv[4]));
    a_get_logb_o* r = a_ok(clnt, a_get_logb_1(&rq, clnt));
    // The status lines of the log block go with the data on the output.
    printf("ok : %lu\n", static_cast<unsigned long>(r->ok ? 1 : 0));
    printf("lng : %lu\n", static_cast<unsigned long>(static_cast<unsigned>(r->lng)));
    printf("page_dat_len : %lu\n", static_cast<unsigned long>(r->data.page_dat_len));
    size_t n = static_cast<unsigned>(r->lng) < r->data.page_dat_len ? static_cast<unsigned>(r->lng)
                                                                    : r->data.page_dat_len;
    fflush(stdout);
    put_bytes(r->data.page_dat_val, n);
}

void a_get_logl_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <pot> <FaxId> [ <pos> [ <lng> [ <lang> ] ] ]\n",
                                    TOPF_LINE, FAXID_LINE, "output to stdout\n", nullptr};
    want(argc, argv, 3, 6, false, u);
    CLIENT* clnt = user_set(6);
    a_get_logl_i rq{};
    put(rq.userid, user());
    rq.topf = static_cast<short>(hu(argv[1]));
    rq.faxid = static_cast<int>(lu(argv[2]));
    rq.pos = argc > 3 ? static_cast<int>(lu(argv[3])) : 0;
    bool counted = argc > 4;
    unsigned long lng = counted ? lu(argv[4]) : 0;
    rq.lng = static_cast<int>(lng == 0 ? 10 : lng);
    if (argc > 5)
        put(rq.lang, argv[5]);
    else
        my_getenv("LANGUAGE_IDENTIFIER", 30, rq.lang);
    for (;;) {
        a_get_logl_o* r = a_ok(clnt, a_get_logl_1(&rq, clnt));
        if (!r->ok) refused("error in a_get_logl\n", 3);
        bool any = false;
        for (text_ll* l = r->lines; l; l = l->next) {
            printf("%.*s\n", static_cast<int>(strnlen(l->text, sizeof l->text)), l->text);
            any = true;
        }
        rq.pos = r->pos;
        if (counted) {
            printf("Endposition : %ld\n", static_cast<long>(r->pos));
            break;
        }
        if (!any) break;
    }
}

void a_bif_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <pot>\n", TOPF_LINE, "output to stdout\n", nullptr};
    want(argc, argv, 2, 2, true, u);
    CLIENT* clnt = user_set(6);
    a_bif_i rq{};
    put(rq.userid, user());
    rq.topf = static_cast<short>(hu(argv[1]));
    printf("%c\n", j_n(*a_ok(clnt, a_bif_1(&rq, clnt))));
}

void a_bif_new_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <vers> <BifType> <pot>\n",
                                    "  BifType : 0 = new, 1 = completed\n", TOPF_LINE,
                                    "output to stdout\n", nullptr};
    want(argc, argv, 4, 4, true, u);
    int vers = 0;
    sscanf(argv[1], "%d", &vers);
    unsigned short biftyp = hu(argv[2]), topf = hu(argv[3]);
    if (biftyp > 1 || topf > 2) {
        fprintf(stderr, "a_bif_new: Error %lu\n", 24UL);
        exit(24);
    }
    CLIENT* clnt = user_set(10);
    a_bif_new_i rq{};
    rq.vers = vers;
    put(rq.a_bif_new_i_u.v0.userid, user());
    rq.a_bif_new_i_u.v0.biftyp = static_cast<short>(biftyp);
    rq.a_bif_new_i_u.v0.topf = static_cast<short>(topf);
    a_bif_new_o* r = a_ok(clnt, a_bif_new_1(&rq, clnt));
    if (r->vers != 0) {
        fprintf(stderr, "a_bif_new: answer of unknown version %d\n", r->vers);
        exit(4);
    }
    int s = r->a_bif_new_o_u.v0.retcode;
    if (s != 0) {
        fprintf(stderr, "a_bif_new: Error %lu\n",
                static_cast<unsigned long>(static_cast<unsigned>(s)));
        exit(s);
    }
    printf("%c\n", j_n(r->a_bif_new_o_u.v0.bif));
}

void a_exc_bif_p(int argc, char** argv) {
    static const char* const u[] = {
        "usage: %s <pot> <FaxId> <bif>\n", TOPF_LINE,           FAXID_LINE,
        "  bif : j = set, n = reset\n",     "stdout: oldflag\n", nullptr};
    want(argc, argv, 4, 4, false, u);
    a_exc_bif_i rq{};
    rq.topf = static_cast<short>(hu(argv[1]));
    if (!legal_topf(rq.topf)) exit(35);
    CLIENT* clnt = user_set(6);
    put(rq.userid, user());
    rq.faxid = static_cast<int>(lu(argv[2]));
    rq.bif = yes_j(argv[3]);
    a_exc_bif_o* r = a_ok(clnt, a_exc_bif_1(&rq, clnt));
    if (!r->ok) refused("a_exc_bif returned error!\n", 3);
    printf("%c\n", j_n(r->oldbif));
}

void a_put_bif_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <pot> <FaxId> <bif>\n", TOPF_LINE, FAXID_LINE,
                                    "  bif : j = Setzen, n = Rucksetzen\n", nullptr};
    want(argc, argv, 4, 4, false, u);
    CLIENT* clnt = user_set(6);
    a_put_bif_i rq{};
    put(rq.userid, user());
    rq.topf = static_cast<short>(hu(argv[1]));
    rq.faxid = static_cast<int>(lu(argv[2]));
    rq.bif = yes_j(argv[3]);
    if (!*a_ok(clnt, a_put_bif_1(&rq, clnt))) refused("a_put_bif returned error !\n", 3);
}

void a_exc_status_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <pot> <FaxId> <Status> <Flag>\n",
                                    TOPF_LINE,
                                    FAXID_LINE,
                                    "  Status : 0 = read, 1 = printed, 2 = sent, 3 = deleted,\n",
                                    "           4 = bif at completion, 5 = no routing,\n",
                                    "           6 = completed, 7 = telex\n",
                                    "  Flag : j = set, n = reset\n",
                                    "stdout: oldflag\n",
                                    nullptr};
    want(argc, argv, 5, 5, false, u);
    a_exc_status_i rq{};
    rq.topf = static_cast<short>(hu(argv[1]));
    if (!legal_topf(rq.topf)) exit(35);
    CLIENT* clnt = user_set(10);
    put(rq.userid, user());
    rq.faxid = static_cast<int>(lu(argv[2]));
    rq.statusbit = static_cast<short>(hu(argv[3]));
    rq.flag = yes_j(argv[4]);
    a_exc_status_o* r = a_ok(clnt, a_exc_status_1(&rq, clnt));
    if (r->retcode != 0) {
        fprintf(stderr, "a_exc_status returned error %d!\n", r->retcode);
        exit(3);
    }
    printf("%c\n", j_n(r->oldflag));
}

void a_get_sig_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s\n", "output to stdout\n", nullptr};
    want(argc, argv, 1, 1, false, u);
    CLIENT* clnt = user_set(6);
    str10 name{};
    put(name, user());
    page_dat* r = a_ok(clnt, a_get_sig_1(name, clnt));
    put_bytes(r->page_dat_val, r->page_dat_len);
}

void a_get_sigb_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <pos> <lng>\n", "output to stdout\n", nullptr};
    want(argc, argv, 3, 3, true, u);
    CLIENT* clnt = user_set(6);
    a_get_sigb_i rq{};
    put(rq.userid, user());
    rq.pos = static_cast<int>(lu(argv[1]));
    rq.lng = static_cast<int>(lu(argv[2]));
    a_get_sigb_o* r = a_ok(clnt, a_get_sigb_1(&rq, clnt));
    if (!r->ok) refused("a_get_sigb returned not ok !", 4);
    block_out(r->ok, r->lng, r->data, false);
}

void a_put_sig_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <fn>\n", "  file name of the signature (cbm)\n",
                                    nullptr};
    want(argc, argv, 2, 2, true, u);
    CLIENT* clnt = user_set(6);
    char path[81];
    word(path, argv[1]);
    std::string data = read_input(path, " error reading %s\n", 3);
    a_put_sig_i rq{};
    put(rq.userid, user());
    rq.data = as_page(data);
    if (!*a_ok(clnt, a_put_sig_1(&rq, clnt))) refused("a_put_sig returned not ok !", 4);
}

void a_put_sigb_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <pos> <lng> <fn>\n",
                                    "  file name of the signature (cbm)\n", nullptr};
    want(argc, argv, 4, 4, true, u);
    CLIENT* clnt = user_set(6);
    a_put_sigb_i rq{};
    put(rq.userid, user());
    rq.pos = static_cast<int>(lu(argv[1]));
    unsigned long lng = lu(argv[2]);
    char path[81];
    word(path, argv[3]);
    std::string data = read_input(path, " error reading %s\n", 3);
    if (lng == 0 || lng > data.size()) lng = data.size();
    data.resize(lng);
    rq.lng = static_cast<int>(lng);
    rq.data = as_page(data);
    if (!*a_ok(clnt, a_put_sigb_1(&rq, clnt))) refused("a_put_sigb returned not ok !", 4);
}

void a_put_scan_p(int argc, char** argv) {
    static const char* const u[] = {"usage: %s <lineid> <userid> <res> [ <comment> ]\n", nullptr};
    want(argc, argv, 4, 6, true, u);
    CLIENT* clnt = user_set(6);
    a_put_scan_i rq{};
    word(rq.lineid, argv[1]);
    word(rq.userid, argv[2]);
    rq.res = static_cast<int>(lu(argv[3]));
    if (argc > 4) word(rq.comment, argv[4]);
    if (!*a_ok(clnt, a_put_scan_1(&rq, clnt))) refused("a_put_scan cannot reserve\n", 4);
}
