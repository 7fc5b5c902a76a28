#include "multiple.h"

#include "access.h"
#include "doclists.h"
#include "pickers.h"
#include "util.h"

#include "datlib/textdb.h"
#include "datlib/screen/wi_box.h"
#include "datlib/screen/wi_menu.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace tc_multiple {

using asc_util::apl;
using namespace asc_browser;
using namespace tc_access;

namespace {

// Every marked document, in list order.
template <typename Fn> int each_marked(Browser* b, Fn fn) {
    int refused = 0;
    for (void* p = BrowserFirstSelected(b); p != nullptr; p = BrowserNextSelected(b))
        if (p != asc_list::NO_ITEM && !fn(p)) ++refused;
    return refused;
}

long faxid(void* p) {
    return *static_cast<int*>(p);
}

short pages(void* p, int kind) {
    switch (kind) {
    case 0:
        return static_cast<a_s_rec*>(p)->seiten;
    case 1:
        return static_cast<a_e_rec*>(p)->seiten;
    default:
        return static_cast<a_p_rec*>(p)->seiten;
    }
}

bool cancel(long id) {
    a_cancel_s_i q{};
    q.faxid = static_cast<int>(id);
    return Put_A_a_cancel_s_i(&q);
}

} // namespace

std::string refused_text(const std::string& text, int refused) {
    std::string out = text;
    size_t at = out.find("%d");
    if (at != std::string::npos) out.replace(at, 2, std::to_string(refused));
    return out;
}

int unset_bif_multiple(Browser* b, int kind) {
    return each_marked(b, [kind](void* p) {
        a_put_bif_i q{};
        q.topf = static_cast<short>(kind);
        q.faxid = static_cast<int>(faxid(p));
        q.bif = 0;
        return Put_A_a_put_bif_i(&q);
    });
}

int delete_multiple(Browser* b, int kind) {
    return each_marked(b, [kind](void* p) {
        // A send job is cancelled first; whether it still ran does not count.
        if (kind == 0) cancel(faxid(p));
        a_del_dok_i q{};
        q.topf = static_cast<short>(kind);
        q.faxid = static_cast<int>(faxid(p));
        q.delentry = 1;
        return Del_A_a_del_dok_i(&q);
    });
}

int sel_printer(a_print_dok_i* request) {
    Browser* b = tc_pickers::common_create_printer_browser(
        apl("printeritem_sel.dialogTitle").c_str(), apl("printeritem.txt").c_str(), 0);
    o_printer chosen{};
    int r = tc_pickers::common_sel_printer_browser(b, &chosen,
                                                   apl("printeritem_sel.dialogTitle").c_str());
    tc_pickers::common_delete_printer_browser(b);
    if (r) snprintf(request->printid, sizeof request->printid, "%s", chosen.printid);
    return r && request->printid[0] != '\0';
}

int print_multiple(Browser* b, int kind) {
    a_print_dok_i q{};
    if (!sel_printer(&q)) return 0;
    return each_marked(b, [kind, &q](void* p) {
        q.topf = static_cast<short>(kind);
        q.faxid = static_cast<int>(faxid(p));
        q.firstpage = 1;
        q.lastpage = pages(p, kind);
        q.copies = 1;
        return Put_A_a_print_dok_i(&q);
    });
}

int cancel_multiple(Browser* b) {
    return each_marked(b, [](void* p) { return cancel(faxid(p)); });
}

int restart_multiple(Browser* b) {
    return each_marked(b, [](void* p) {
        cancel(faxid(p));
        a_restart_s_i q{};
        q.faxid = static_cast<int>(faxid(p));
        return Put_A_a_restart_s_i(&q);
    });
}

int select_multiple(Browser* b, int kind) {
    if (BrowserFirstSelected(b) == nullptr) {
        Honor(apl("multiple.nothing_selected.labelString").c_str());
        return 0;
    }
    struct Item {
        const char* label;
        const char* text;
        const char* quest;
    };
    const Item items[] = {
        {"multiple.unset_bif.labelString", "multiple.unset_bif_txt.labelString",
         "multiple.unset_bif_quest.labelString"},
        {"multiple.delete.labelString", "multiple.delete_txt.labelString",
         "multiple.delete_quest.labelString"},
        {"multiple.print.labelString", "multiple.print_txt.labelString",
         "multiple.print_quest.labelString"},
        {"multiple.cancel.labelString", "multiple.cancel_txt.labelString",
         "multiple.cancel_quest.labelString"},
        {"multiple.restart.labelString", "multiple.restart_txt.labelString",
         "multiple.restart_quest.labelString"},
    };
    int count = kind == 0 ? 5 : 3;
    snprintf(Men[0], sizeof Men[0], " ");
    for (int i = 0; i < count; ++i)
        snprintf(Men[i + 1], sizeof Men[i + 1], "%s", apl(items[i].label).c_str());
    Men[count + 1][0] = '\0';
    MenuRecord* menu = nullptr;
    MCreateMenu(&menu, -1, -1, count + 1, 0, apl("multiple.function.dialogTitle").c_str(), "0110",
                Men, "MUL0001");
    MenuDontMark(&menu, 1);
    int ran = 0;
    for (;;) {
        int choice = Menu(&menu);
        if (choice < 2) break;
        const Item& it = items[choice - 2];
        if (!MaKeSure(apl(it.text).c_str(), apl(it.quest).c_str())) continue;
        int refused = 0;
        switch (choice) {
        case 2:
            refused = unset_bif_multiple(b, kind);
            break;
        case 3:
            refused = delete_multiple(b, kind);
            break;
        case 4:
            refused = print_multiple(b, kind);
            break;
        case 5:
            refused = cancel_multiple(b);
            break;
        default:
            refused = restart_multiple(b);
            break;
        }
        if (refused > 0)
            Honor(refused_text(apl("err.multiple.refused.labelString"), refused).c_str());
        ran = 1;
        break;
    }
    KillMenu(&menu);
    return ran;
}

} // namespace tc_multiple
