// The item kinds of the lists: one per protocol record that the clients
// list.  Each kind builds a List from the linked result of an RPC call
// (private copies of the records), copies and frees items, and gives an
// item's one-line text through the record formatter with the kind's
// template from the text database.  Templates and the shared texts are
// process-wide; an item text is valid until the next one is formatted.
#pragma once

#include "list.h"

#include "proto/alpha.h"
#include "proto/lambda.h"
#include "proto/omega.h"

namespace asc_items {

using asc_list::List;

// The shared texts of the formatters, once per process: each first set to
// its own key, then to the key's text.
void do_init();

#define ASC_ITEM_KIND(kind, node)                                                                  \
    List* Build##kind##List(node* first);                                                          \
    void* copy_##kind(List* list, void* item, void* user);                                         \
    void del_##kind(List* list, void* item, void* user);                                           \
    const char* kind##item_str(void* item);                                                        \
    char* str_##kind##item(char* buffer, void* item, void* user);
ASC_ITEM_KIND(edoc, a_e_rec_ll)
ASC_ITEM_KIND(pdoc, a_p_rec_ll)
ASC_ITEM_KIND(sdoc, a_s_rec_ll)
ASC_ITEM_KIND(tele, o_tele_ll)
ASC_ITEM_KIND(tebul, o_tebul_ll)
ASC_ITEM_KIND(tebu, o_tebu_ll)
ASC_ITEM_KIND(user1, o_user_ll)
ASC_ITEM_KIND(group, o_group_ll)
ASC_ITEM_KIND(printer, o_printer_ll)
ASC_ITEM_KIND(faxl, o_faxl_ll)
ASC_ITEM_KIND(faxlnew, o_faxl_new_ll)
ASC_ITEM_KIND(alpha, o_alpha_ll)
ASC_ITEM_KIND(pi, o_pi_ll)
ASC_ITEM_KIND(theta, o_theta_ll)
ASC_ITEM_KIND(route, o_route_ll)
ASC_ITEM_KIND(routenew, o_route_new_ll)
ASC_ITEM_KIND(faxg, o_faxg_ll)
ASC_ITEM_KIND(groupmember, o_group_member_ll)
ASC_ITEM_KIND(tgrouptele, o_tele_ll)
ASC_ITEM_KIND(tgrouptebul, o_tebul_ll)
ASC_ITEM_KIND(tgroup, o_tgroup_ll)
ASC_ITEM_KIND(tgroupl, o_tgroupl_ll)
#undef ASC_ITEM_KIND

// One central-log record with the formatter's default template.
const char* lambdaitem_str(void* item);

// Text rows (journal, text page, board): private string copies.
void* copy_row(List* list, void* item, void* user);
void del_row(List* list, void* item, void* user);
char* str_rowitem(char* buffer, void* item, void* user);
List* RowListCreate();
void RowListAppend(List* list, const char* text, size_t length);

} // namespace asc_items
