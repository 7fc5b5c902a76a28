/*
 * Turns the linked record chains of the protocol into lists for the browser and formats their
 * items as text. One macro generates the same set of functions for every record kind: copy,
 * delete, build and two formatters. Building a list also loads the format text of its kind, so a
 * list has to be built before its items are formatted. Plain text rows have their own small set of
 * functions at the end, without a format.
 */
#include "items.h"

#include "util.h"

#include "datlib/cvt_str.h"
#include "datlib/rectext/rec_str.h"
#include "datlib/textdb.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace asc_items {

using namespace asc_list;

namespace {

// Set once by do_init and never reset, so the texts are looked up a single time per run.
bool initialised = false;

// The texts behind the shared text variables; they must outlive the
// formatters, so each lookup is kept for the whole run.
const char* keep(const char* text) {
    char* copy = strdup(text);
    // The pointer is used unchecked after this, here and in the other allocations, so OutMem must
    // not return.
    if (copy == nullptr) OutMem();
    return copy;
}

// Copies the bytes of the record only; anything a record points to would be shared with the
// original. The memory comes from malloc to match the free in the delete functions.
template <typename Rec> void* copy_rec(const Rec* rec) {
    auto* c = static_cast<Rec*>(malloc(sizeof(Rec)));
    if (c == nullptr) OutMem();
    memcpy(c, rec, sizeof(Rec));
    return c;
}

// Copies each record out of the chain, so the list does not refer to the nodes, and the chain
// itself is neither changed nor freed. A null first gives an empty list.
template <typename NodeT> List* build(NodeT* first, CopyFn copy, DeleteFn del) {
    List* l = ListCreate(copy, nullptr, del, nullptr);
    for (NodeT* n = first; n != nullptr; n = n->next)
        ListAppend(l, copy_rec(&n->rec));
    return l;
}

// The buffer must hold 256 bytes. Longer text is cut to 255 characters and a null text becomes an
// empty string.
char* into(char* buffer, const char* text) {
    snprintf(buffer, 256, "%s", text != nullptr ? text : "");
    return buffer;
}

} // namespace

// Cheap to call repeatedly, so every formatter here that needs the texts calls it first. The flag
// is set before the work starts, so a nested call would return at once.
void do_init() {
    if (initialised) return;
    initialised = true;
    // First every variable is pointed at its own key, so that none is left unset while the lookups
    // below run.
    for (int i = 0; i < cvt_text_count; ++i)
        *cvt_texts[i].text = cvt_texts[i].key;
    for (int i = 0; i < cvt_text_count; ++i) {
        // This buffer lasts for one turn of the loop only, hence the permanent copy through keep.
        char t[256];
        *cvt_texts[i].text = keep(get_apl_str(t, cvt_texts[i].key));
    }
}

// For the kind edoc this yields copy_edoc, del_edoc, BuildedocList, edocitem_str and str_edocitem.
// The template is one variable per kind, shared by all its lists: building another list reloads it
// for the existing ones too. The str_ form writes into a buffer of 256 bytes, while the item_str
// form passes on the formatter's own pointer.
#define ASC_ITEM_KIND(kind, node, rec_t, key, formatter)                                           \
    namespace {                                                                                    \
    std::string kind##_template;                                                                   \
    }                                                                                              \
    void* copy_##kind(List*, void* item, void*) {                                                  \
        return copy_rec(static_cast<const rec_t*>(item));                                          \
    }                                                                                              \
    void del_##kind(List*, void* item, void*) {                                                    \
        free(item);                                                                                \
    }                                                                                              \
    List* Build##kind##List(node* first) {                                                         \
        kind##_template = asc_util::apl(key);                                                      \
        return build(first, copy_##kind, del_##kind);                                              \
    }                                                                                              \
    const char* kind##item_str(void* item) {                                                       \
        do_init();                                                                                 \
        return formatter(static_cast<const rec_t*>(item), kind##_template.c_str());                \
    }                                                                                              \
    char* str_##kind##item(char* buffer, void* item, void*) {                                      \
        return into(buffer, kind##item_str(item));                                                 \
    }
// Two kinds may share a record type and still look different: tele and tgrouptele both hold
// o_tele, but each has its own key and template. A new kind needs its node type, its record type
// and a formatter taking record and format.
ASC_ITEM_KIND(edoc, a_e_rec_ll, a_e_rec, "edocitem_fmt", a_e_rec_str)
ASC_ITEM_KIND(pdoc, a_p_rec_ll, a_p_rec, "pdocitem_fmt", a_p_rec_str)
ASC_ITEM_KIND(sdoc, a_s_rec_ll, a_s_rec, "sdocitem_fmt", a_s_rec_str)
ASC_ITEM_KIND(tele, o_tele_ll, o_tele, "teleitem_fmt", o_tele_str)
ASC_ITEM_KIND(tebul, o_tebul_ll, o_tebul, "tebulitem_fmt", o_tebul_str)
ASC_ITEM_KIND(tebu, o_tebu_ll, o_tebu, "tebuitem_fmt", o_tebu_str)
ASC_ITEM_KIND(user1, o_user_ll, o_user, "user1item_fmt", o_user_rec_str)
ASC_ITEM_KIND(group, o_group_ll, o_group, "groupitem_fmt", o_group_str)
ASC_ITEM_KIND(printer, o_printer_ll, o_printer, "printeritem_fmt", o_printer_str)
ASC_ITEM_KIND(faxl, o_faxl_ll, o_faxl, "faxlitem_fmt", o_faxl_str)
ASC_ITEM_KIND(faxlnew, o_faxl_new_ll, o_faxl_new, "faxlnewitem_fmt", o_faxl_new_str)
ASC_ITEM_KIND(alpha, o_alpha_ll, o_alpha, "alphaitem_fmt", o_alpha_str)
ASC_ITEM_KIND(pi, o_pi_ll, o_pi, "piitem_fmt", o_pi_str)
ASC_ITEM_KIND(theta, o_theta_ll, o_theta, "thetaitem_fmt", o_theta_str)
ASC_ITEM_KIND(route, o_route_ll, o_route, "routeitem_fmt", o_route_str)
ASC_ITEM_KIND(routenew, o_route_new_ll, o_route_new, "routenewitem_fmt", o_route_new_str)
ASC_ITEM_KIND(faxg, o_faxg_ll, o_faxg, "faxgitem_fmt", o_faxg_str)
ASC_ITEM_KIND(groupmember, o_group_member_ll, o_group_member, "groupmemberitem_fmt",
              o_group_member_str)
ASC_ITEM_KIND(tgrouptele, o_tele_ll, o_tele, "tgroupteleitem_fmt", o_tele_str)
ASC_ITEM_KIND(tgrouptebul, o_tebul_ll, o_tebul, "tgrouptebulitem_fmt", o_tebul_str)
ASC_ITEM_KIND(tgroup, o_tgroup_ll, o_tgroup, "tgroupitem_fmt", o_tgroup_str)
ASC_ITEM_KIND(tgroupl, o_tgroupl_ll, o_tgroupl, "tgrouplitem_fmt", o_tgroupl_str)
#undef ASC_ITEM_KIND

const char* lambdaitem_str(void* item) {
    // Log records have no template of their own; the formatter gets a null format, but the shared
    // texts are still prepared first.
    do_init();
    return l_log_rec_str(static_cast<const l_log_rec*>(item), nullptr);
}

// Row items are zero-terminated strings, so strdup replaces the record copy; del_row frees what it
// or RowListAppend allocated.
void* copy_row(List*, void* item, void*) {
    char* c = strdup(static_cast<const char*>(item));
    if (c == nullptr) OutMem();
    return c;
}

void del_row(List*, void* item, void*) {
    free(item);
}

char* str_rowitem(char* buffer, void* item, void*) {
    return into(buffer, static_cast<const char*>(item));
}

List* RowListCreate() {
    return ListCreate(copy_row, nullptr, del_row, nullptr);
}

// The text need not be terminated, but length bytes must be readable. Rows are limited to 255
// characters, which fits the buffer of str_rowitem: a length of 300 becomes 255, takes 256 bytes,
// and the closing zero goes to row[255]. A length of 0 gives an empty row.
void RowListAppend(List* list, const char* text, size_t length) {
    if (length > 255) length = 255;
    char* row = static_cast<char*>(malloc(length + 1));
    if (row == nullptr) OutMem();
    memcpy(row, text, length);
    row[length] = '\0';
    ListAppend(list, row);
}

} // namespace asc_items
