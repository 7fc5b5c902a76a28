#include "reclists.h"

#include "access.h"
#include "items.h"
#include "textbr.h"
#include "util.h"

#include "base/rpcsettings.h"
#include "clients/rpchandles.h"
#include "datlib/dat_env.h"
#include "datlib/textdb.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tc_reclist {

using namespace asc_browser;
using namespace asc_items;
using asc_util::alpha_clnt;
using asc_util::RpcError;
using tc_access::LoginID;
using tc_access::SessionUserName;

namespace {

// The caller's text, or the default key's text when it is empty.
std::string or_default(const char* text, const char* key) {
    if (text != nullptr && text[0] != '\0') return text;
    return asc_util::apl(key);
}

template <typename T> T* must(T* result, const char* procedure) {
    if (result == nullptr) RpcError(alpha_clnt, procedure);
    return result;
}

// One kind of document list: its procedure, result, list builder and
// item text.
struct DocKind {
    const char* procedure;
    List* (*fetch)(long start, long count, int selection);
    TextFn text;
};

template <typename In, typename Out, typename NodeT>
List* fetch_docs(Out* (*stub)(In*, CLIENT*), xdrproc_t free_fn, List* (*build)(NodeT*),
                 const char* procedure, long start, long count, int selection) {
    In q{};
    q.loginid = static_cast<int>(LoginID);
    q.selection = static_cast<short>(selection);
    q.pos = static_cast<int>(start);
    q.anz = static_cast<int>(count);
    Out* r = must(stub(&q, alpha_clnt), procedure);
    List* l = build(r->list);
    XDR_FrEE(free_fn, nullptr, r);
    return l;
}

List* fetch_e(long s, long c, int sel) {
    return fetch_docs(a_get_eb_1, reinterpret_cast<xdrproc_t>(xdr_a_get_e_o), BuildedocList,
                      "a_get_eb_1", s, c, sel);
}
List* fetch_p(long s, long c, int sel) {
    return fetch_docs(a_get_pb_1, reinterpret_cast<xdrproc_t>(xdr_a_get_p_o), BuildpdocList,
                      "a_get_pb_1", s, c, sel);
}
List* fetch_s(long s, long c, int sel) {
    return fetch_docs(a_get_sb_1, reinterpret_cast<xdrproc_t>(xdr_a_get_s_o), BuildsdocList,
                      "a_get_sb_1", s, c, sel);
}

const DocKind kinds[3] = {
    {"a_get_sb_1", fetch_s, str_sdocitem},
    {"a_get_eb_1", fetch_e, str_edocitem},
    {"a_get_pb_1", fetch_p, str_pdocitem},
};

Browser* create_docs(int kind, long start, long block, int selection, int row, int column,
                     int height, int width, int relative, int noframe, const std::string& title,
                     const std::string& header) {
    List* l = kinds[kind].fetch(start, -block, selection);
    Browser* b =
        BrowserCreate(l, 0, row, column, height, width, relative, noframe, title.c_str(),
                      header.c_str(), BrowserDefVerify, nullptr, kinds[kind].text, nullptr);
    ListDelete(l);
    return b;
}

// Every document record begins with its number.
long faxid_of(void* item) {
    return item != nullptr && item != asc_list::NO_ITEM ? *static_cast<int*>(item) : 0;
}

int change_docs(int kind, Browser* b, long count, int selection) {
    List* own = BrowserGetList(b);
    asc_list::Node* remembered = own->current;
    long start = 1;
    if (own->first != nullptr)
        start = count > 0 ? faxid_of(own->last->item) + 1 : faxid_of(own->first->item) - 1;
    List* got = kinds[kind].fetch(start, count, selection);
    int added = 0;
    if (count < 0) {
        for (asc_list::Node* n = got->last; n != nullptr; n = n->prev, added = 1)
            ListPrepend(own, got->copy(got, n->item, nullptr));
    } else {
        for (asc_list::Node* n = got->first; n != nullptr; n = n->next, added = 1)
            ListAppend(own, got->copy(got, n->item, nullptr));
    }
    own->current = remembered != nullptr ? remembered : own->first;
    ListDelete(got);
    return added;
}

} // namespace

Browser* Cr_A_EDoc_Br(long start, long block, int selection, int row, int column, int height,
                      int width, int relative, int noframe, const char* title, const char* header) {
    return create_docs(1, start, block, selection, row, column, height, width, relative, noframe,
                       or_default(title, "edocitem_sel.DialogTitle"),
                       or_default(header, "edocitem.txt"));
}

Browser* Cr_A_PDoc_Br(long start, long block, int selection, int row, int column, int height,
                      int width, int relative, int noframe, const char* title, const char* header) {
    return create_docs(2, start, block, selection, row, column, height, width, relative, noframe,
                       or_default(title, "pdocitem_sel.dialogTitle"),
                       or_default(header, "pdocitem.txt"));
}

Browser* Cr_A_SDoc_Br(long start, long block, int selection, int row, int column, int height,
                      int width, int relative, int noframe, const char* title, const char* header) {
    return create_docs(0, start, block, selection, row, column, height, width, relative, noframe,
                       or_default(title, "sdocitem_sel.dialogTitle"),
                       or_default(header, "sdocitem.txt"));
}

int Change_A_EDoc_Br(Browser* b, long count, int selection) {
    return change_docs(1, b, count, selection);
}

int Change_A_PDoc_Br(Browser* b, long count, int selection) {
    return change_docs(2, b, count, selection);
}

int Change_A_SDoc_Br(Browser* b, long count, int selection) {
    return change_docs(0, b, count, selection);
}

int Update_A_XDoc_Br(Browser* b, int kind, int selection, long block) {
    List* l = kinds[kind].fetch(2147483647L, -std::labs(block), selection);
    BrowserExchangeList(b, l);
    ListDelete(l);
    return 1;
}

namespace {

a_get_logl_o* fetch_log(long faxid, int kind, long position) {
    a_get_logl_i q{};
    snprintf(q.userid, sizeof q.userid, "%s", SessionUserName);
    q.topf = static_cast<short>(kind);
    q.faxid = static_cast<int>(faxid);
    q.pos = static_cast<int>(position);
    q.lng = 18;
    snprintf(q.lang, sizeof q.lang, "%.30s", LanguageIdentifier);
    return must(a_get_logl_1(&q, alpha_clnt), "a_get_logl_1");
}

} // namespace

Browser* Cr_A_Log_Br(long faxid, int kind, int row, int column, int height, int width, int relative,
                     int noframe, const char* title, const char* header, long* position) {
    std::string t = or_default(title, "logitem_sel.dialogTitle");
    std::string h = or_default(header, "logitem.txt");
    a_get_logl_o* r = fetch_log(faxid, kind, *position);
    Browser* b = tc_textbr::LogBrowserCreate(r->lines, row, column, height, width, relative,
                                             noframe, t.c_str(), h.c_str());
    *position = r->pos;
    XDR_FrEE(reinterpret_cast<xdrproc_t>(xdr_a_get_logl_o), nullptr, r);
    return b;
}

void Up_A_Log_Br(long faxid, int kind, long* position, Browser* b) {
    for (;;) {
        a_get_logl_o* r = fetch_log(faxid, kind, *position);
        bool advanced = r->pos > *position;
        tc_textbr::LogBrowserAppend(r->lines, b);
        if (advanced) *position = r->pos;
        XDR_FrEE(reinterpret_cast<xdrproc_t>(xdr_a_get_logl_o), nullptr, r);
        if (!advanced) break;
    }
}

Browser* Cr_A_Ascii_Br(long faxid, int kind, int variant, int page, int row, int column, int height,
                       int width, int relative, int noframe, const char* title,
                       const char* header) {
    std::string t = or_default(title, "asciiitem_sel.dialogTitle");
    std::string h = or_default(header, "asciiitem.txt");
    a_get_page_i q{};
    snprintf(q.userid, sizeof q.userid, "%s", SessionUserName);
    q.topf = static_cast<short>(kind);
    q.faxid = static_cast<int>(faxid);
    q.page = static_cast<short>(page);
    q.pagecode = static_cast<short>(variant);
    page_dat* r = must(a_get_page_1(&q, alpha_clnt), "a_get_page_1");
    Browser* b = tc_textbr::TextBrowserCreate(r->page_dat_val, r->page_dat_len, row, column, height,
                                              width, relative, noframe, t.c_str(), h.c_str());
    XDR_FrEE(reinterpret_cast<xdrproc_t>(xdr_page_dat), nullptr, r);
    return b;
}

Browser* Cr_A_Board_Br(int type, int row, int column, int height, int width, int relative,
                       int noframe, const char* title, const char* header) {
    std::string t = or_default(title, "boarditem_sel.dialogTitle");
    std::string h = or_default(header, "boarditem.txt");
    a_get_boardl_i q{};
    q.color = static_cast<short>(type);
    q.oldchange = 0;
    snprintf(q.lang, sizeof q.lang, "%.30s", LanguageIdentifier);
    a_get_boardl_o* r = must(a_get_boardl_1(&q, alpha_clnt), "a_get_boardl_1");
    Browser* b = tc_textbr::BoardBrowserCreate(r->list, row, column, height, width, relative,
                                               noframe, t.c_str(), h.c_str());
    XDR_FrEE(reinterpret_cast<xdrproc_t>(xdr_a_get_boardl_o), nullptr, r);
    return b;
}

namespace {

struct Geometry {
    int row, column, height, width, relative, noframe, placeholder;
};

// The browser over a converted list; the list itself is deleted.
Browser* picker(List* l, const Geometry& g, const std::string& title, const std::string& header,
                TextFn text) {
    Browser* b =
        BrowserCreate(l, g.placeholder, g.row, g.column, g.height, g.width, g.relative, g.noframe,
                      title.c_str(), header.c_str(), BrowserDefVerify, nullptr, text, nullptr);
    ListDelete(l);
    return b;
}

// One call, its list converted and the stub's result freed.
template <typename In, typename Out, typename NodeT>
List* fetch(Out* (*stub)(In*, CLIENT*), In* request, xdrproc_t routine, List* (*build)(NodeT*),
            const char* procedure) {
    Out* r = must(stub(request, alpha_clnt), procedure);
    List* l = build(r->list);
    XDR_FrEE(routine, nullptr, r);
    return l;
}

template <size_t N> void text_into(char (&field)[N], const char* text) {
    snprintf(field, N, "%s", text != nullptr ? text : "");
}

#define QX_XDR(type) reinterpret_cast<xdrproc_t>(xdr_##type)

List* fetch_tebul(const char* directory, const char* start, long count, List* (*build)(o_tebul_ll*),
                  long* received) {
    o_get_tebul_ll_i q{};
    text_into(q.userh, alphahost());
    text_into(q.useru, SessionUserName);
    text_into(q.tbuchid, directory);
    q.selection = 6; // fax and telex entries
    text_into(q.startpos, start);
    q.count = static_cast<int>(count);
    o_get_tebul_ll_o* r = must(a_get_tebul_ll_1(&q, alpha_clnt), "a_get_tebul_ll_1");
    List* l = build(r->list);
    if (received != nullptr) *received = ListCount(l);
    XDR_FrEE(QX_XDR(o_get_tebul_ll_o), nullptr, r);
    return l;
}

const char* entry_id(void* item) {
    return static_cast<const o_tebul*>(item)->telid;
}

} // namespace

Browser* Cr_A_User1_Br(int row, int column, int height, int width, int relative, int noframe,
                       const char* title, const char* header, int placeholder) {
    o_get_user_llb_i q{};
    q.count = 2147483647;
    List* l = fetch(a_get_system_userlistb_1, &q, QX_XDR(a_get_system_userlistb_o), Builduser1List,
                    "a_get_system_userlistb_1");
    return picker(l, {row, column, height, width, relative, noframe, placeholder},
                  or_default(title, "user1item_sel.dialogTitle"),
                  or_default(header, "user1item.txt"), str_user1item);
}

Browser* Cr_A_Groups_Br(int row, int column, int height, int width, int relative, int noframe,
                        const char* title, const char* header, int placeholder) {
    a_get_groups_o* r = must(a_get_groups_1(nullptr, alpha_clnt), "a_get_groups_1");
    List* l = BuildgroupList(r->list);
    XDR_FrEE(QX_XDR(a_get_groups_o), nullptr, r);
    return picker(l, {row, column, height, width, relative, noframe, placeholder},
                  or_default(title, "groupitem_sel.dialogTitle"),
                  or_default(header, "groupitem.txt"), str_groupitem);
}

Browser* Cr_A_Printer_Br(int row, int column, int height, int width, int relative, int noframe,
                         const char* title, const char* header, int placeholder) {
    o_get_printer_llb_i q{};
    q.count = 2147483647;
    List* l = fetch(a_get_printer_llb_1, &q, QX_XDR(a_get_printer_llb_o), BuildprinterList,
                    "a_get_printer_llb_1");
    return picker(l, {row, column, height, width, relative, noframe, placeholder},
                  or_default(title, "printeritem_sel.dialogTitle"),
                  or_default(header, "printeritem.txt"), str_printeritem);
}

Browser* Cr_A_Tebu_Br(int row, int column, int height, int width, int relative, int noframe,
                      const char* title, const char* header, int placeholder) {
    o_get_tebu_llb_i q{};
    text_into(q.userh, alphahost());
    text_into(q.useru, SessionUserName);
    q.count = 2147483647;
    List* l =
        fetch(a_get_tebu_llb_1, &q, QX_XDR(o_get_tebu_llb_o), BuildtebuList, "a_get_tebu_llb_1");
    return picker(l, {row, column, height, width, relative, noframe, placeholder},
                  or_default(title, "tebuitem_sel.dialogTitle"), or_default(header, "tebuitem.txt"),
                  str_tebuitem);
}

Browser* Cr_A_TGroup_Br(int row, int column, int height, int width, int relative, int noframe,
                        const char* title, const char* header, int placeholder) {
    o_get_tgroup_llb_i q{};
    text_into(q.userh, alphahost());
    text_into(q.useru, SessionUserName);
    q.count = 2147483647;
    List* l = fetch(a_get_tgroup_llb_1, &q, QX_XDR(o_get_tgroup_llb_o), BuildtgroupList,
                    "a_get_tgroup_llb_1");
    return picker(l, {row, column, height, width, relative, noframe, placeholder},
                  or_default(title, "tgroupitem_sel.dialogTitle"),
                  or_default(header, "tgroupitem.txt"), str_tgroupitem);
}

Browser* Cr_A_TGroupl_Br(const char* group_id, int row, int column, int height, int width,
                         int relative, int noframe, const char* title, const char* header,
                         int placeholder) {
    o_get_tgroupl_llb_i q{};
    text_into(q.userh, alphahost());
    text_into(q.useru, SessionUserName);
    text_into(q.groupid, group_id);
    q.flag = 0;
    q.count = 2147483647;
    List* l = fetch(a_get_tgroupl_llb_1, &q, QX_XDR(o_get_tgroupl_llb_o), BuildtgrouplList,
                    "a_get_tgroupl_llb_1");
    return picker(l, {row, column, height, width, relative, noframe, placeholder},
                  or_default(title, "tgrouplitem_sel.dialogTitle"),
                  or_default(header, "tgrouplitem.txt"), str_tgrouplitem);
}

Browser* Cr_A_Faxl_Br(long selector, int row, int column, int height, int width, int relative,
                      int noframe, const char* title, const char* header, int placeholder) {
    int q = static_cast<int>(selector);
    List* l = fetch(a_get_faxl_ll_1, &q, QX_XDR(a_get_faxl_ll_o), BuildfaxlList, "a_get_faxl_ll_1");
    return picker(l, {row, column, height, width, relative, noframe, placeholder},
                  or_default(title, "faxlitem_sel.dialogTitle"), or_default(header, "faxlitem.txt"),
                  str_faxlitem);
}

Browser* Cr_A_Scanl_Br(long selector, int row, int column, int height, int width, int relative,
                       int noframe, const char* title, const char* header, int placeholder) {
    int q = static_cast<int>(selector);
    List* l = fetch(a_get_frei_ll_1, &q, QX_XDR(a_get_frei_ll_o), BuildfaxlList, "a_get_frei_ll_1");
    return picker(l, {row, column, height, width, relative, noframe, placeholder},
                  or_default(title, "scanlitem_sel.dialogTitle"),
                  or_default(header, "scanlitem.txt"), str_faxlitem);
}

Browser* Cr_A_Tebul_Br(const char* directory, const char* start, long count, int row, int column,
                       int height, int width, int relative, int noframe, const char* title,
                       const char* header, int placeholder) {
    List* l = fetch_tebul(directory, start, count, BuildtebulList, nullptr);
    return picker(l, {row, column, height, width, relative, noframe, placeholder},
                  or_default(title, "tebulitem_sel.dialogTitle"),
                  or_default(header, "tebulitem.txt"), str_tebulitem);
}

Browser* Cr_A_TgroupTebul_Br(const char* directory, const char* start, long count, int row,
                             int column, int height, int width, int relative, int noframe,
                             const char* title, const char* header, int placeholder) {
    std::string t = title != nullptr ? title : "";
    if (t.empty()) {
        char text[256];
        char both[600];
        snprintf(both, sizeof both, "%s (%s)", get_apl_str(text, "tgrouptebulitem_sel.dialogTitle"),
                 directory);
        t = both;
    }
    List* l = fetch_tebul(directory, start, count, BuildtgrouptebulList, nullptr);
    return picker(l, {row, column, height, width, relative, noframe, placeholder}, t,
                  or_default(header, "tgrouptebulitem.txt"), str_tgrouptebulitem);
}

int Change_A_Tebul_Br(Browser* b, const char* directory, const char* start, long count,
                      int extend) {
    List* own = BrowserGetList(b);
    if (!extend) {
        long received = 0;
        List* l = fetch_tebul(directory, start, count, BuildtebulList, &received);
        BrowserExchangeList(b, l);
        ListDelete(l);
        return received >= count ? 1 : 0;
    }
    asc_list::Node* remembered = own->current;
    const char* boundary = "";
    if (own->first != nullptr) {
        asc_list::Node* n = count > 0 ? own->last : own->first;
        if (n->item != asc_list::NO_ITEM) boundary = entry_id(n->item);
    }
    std::string from = boundary;
    List* got = fetch_tebul(directory, from.c_str(), count, BuildtebulList, nullptr);
    int added = 0;
    // The block holds the boundary entry itself: it is skipped.
    if (count < 0) {
        asc_list::Node* n = got->last != nullptr ? got->last->prev : nullptr;
        for (; n != nullptr; n = n->prev, added = 1)
            ListPrepend(own, got->copy(got, n->item, nullptr));
    } else {
        asc_list::Node* n = got->first != nullptr ? got->first->next : nullptr;
        for (; n != nullptr; n = n->next, added = 1)
            ListAppend(own, got->copy(got, n->item, nullptr));
    }
    own->current = remembered != nullptr ? remembered : own->first;
    ListDelete(got);
    return added;
}

} // namespace tc_reclist
