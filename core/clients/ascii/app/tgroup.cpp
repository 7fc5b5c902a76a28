/*
 * Edits a group of phone book members in three steps: its name, its comment, and two lists side by
 * side with the members on the left and a phone book on the right. One Dialog object holds the
 * group, both lists and the current step; a loop redraws the window and runs that step until the
 * step becomes 0. Changes to the member list stay on the screen until a save, which stores the
 * group record first and then only the differences to the members the server holds. An accepted
 * save or a deletion leads back to the name step with a fresh group.
 */
#include "tgroup.h"

#include "access.h"
#include "phonebrowser.h"
#include "phonecommon.h"
#include "phonedir.h"
#include "reclists.h"
#include "util.h"

#include "base/rpcsettings.h"
#include "clients/rpchandles.h"
#include "datlib/screen/wi_box.h"
#include "datlib/screen/wi_kopf.h"
#include "datlib/screen/wi_term.h"
#include "datlib/screen/wi_win.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace tc_tgroup {

using namespace asc_browser;
using namespace tc_access;
using asc_util::apl;
using tc_phone::put;

namespace {

// Phone book and entry together identify a member; the group id is left out, as both sides belong
// to the same group when this is asked.
bool same_member(const o_tgroupl& a, const o_tgroupl& b) {
    return strcmp(a.tbuchid, b.tbuchid) == 0 && strcmp(a.telid, b.telid) == 0;
}

// What a list selection tells gamble_users: Stay means choose the list by focus and go on, and the
// other three leave the lists.
enum Leave { Stay, Back, Cancel, Save };

// step is 1 for the name, 2 for the comment, 3 for the lists and 0 for the end. left and right are
// created together and cleared together, so testing left is enough to know whether the lists are
// open.
struct Dialog {
    int win = 0;
    o_tgroup g{};
    int step = 1;
    bool cancel = false;
    Browser* left = nullptr;
    Browser* right = nullptr;
    char book[11] = "";
    char expr[11] = "";
    // first_loaded and last_loaded say that the phone book has no further rows to fetch before or
    // after those in the right list. searching carries the state of a search from one key to the
    // next.
    bool focus_right = true, first_loaded = true, last_loaded = false, searching = false;

    // Drops both lists and puts the defaults into the group, with this host and the session user
    // as owner. groupid is kept, so callers that want an empty name clear it themselves, and those
    // that load a group must copy it in after this call.
    void clear() {
        if (left != nullptr) BrowserDelete(left);
        if (right != nullptr) BrowserDelete(right);
        left = right = nullptr;
        g.comment[0] = '\0';
        g.ownerg[0] = '\0';
        put(g.ownerh, alphahost());
        put(g.owneru, SessionUserName);
        g.perms[0] = 63;
        g.perms[1] = 31;
        g.perms[2] = 3;
    }

    void draw() {
        Active_W(win);
        Clear_W(win);
        asc_util::print_apl_col(win, 1, 1, 30, "tgroup.name.labelString");
        asc_util::print_apl_col(win, 2, 1, 30, "tgroup.comment.labelString");
        tc_phone::print(win, 1, 34, g.groupid);
        tc_phone::print(win, 2, 34, g.comment);
        Trick_Refresh(win);
        // Both lists raised over the dialog, the one with the focus last.
        Browser* order[2] = {focus_right ? left : right, focus_right ? right : left};
        for (Browser* b : order)
            if (b != nullptr) {
                BrowserRedraw(b);
                BrowserDisplay(b);
            }
    }

    // Put the group, then take away the members no longer listed and add
    // the new ones; the first refusal is shown and the dialog stays.
    bool save_it() {
        // The group record goes out before its members. If a later call is refused, what was
        // stored before it remains; the next save reads the stored members again and so sends only
        // the member changes still open.
        o_put_tgroup_i q{};
        put(q.userh, alphahost());
        q.rec = g;
        if (!Put_A_o_tgroup(&q)) {
            tc_phone::message("err.a_put_tgroup.labelString");
            return false;
        }
        // Without lists the members were never shown, so there is nothing to compare and the
        // stored ones stay as they are.
        if (left == nullptr) return true;
        std::vector<o_tgroupl> stored = Get_A_o_tgroupl_ll(g.groupid);
        std::vector<o_tgroupl> shown;
        List* l = BrowserGetList(left);
        for (asc_list::Node* n = l->first; n != nullptr; n = n->next)
            if (n->item != asc_list::NO_ITEM) {
                o_tgroupl m = *static_cast<o_tgroupl*>(n->item);
                put(m.groupid, g.groupid);
                shown.push_back(m);
            }
        // With A and B stored and B and C shown, this loop deletes A, the next one adds C, and B
        // is not sent at all.
        for (const o_tgroupl& s : stored) {
            bool kept = false;
            for (const o_tgroupl& m : shown)
                kept = kept || same_member(s, m);
            if (kept) continue;
            o_del_tgroupl_i d{};
            put(d.userh, alphahost());
            put(d.groupid, g.groupid);
            put(d.tbuchid, s.tbuchid);
            put(d.telid, s.telid);
            if (!Del_A_o_tgroupl(&d)) {
                tc_phone::message("err.a_del_tgroupl.labelString");
                return false;
            }
        }
        for (const o_tgroupl& m : shown) {
            bool known = false;
            for (const o_tgroupl& s : stored)
                known = known || same_member(s, m);
            if (known) continue;
            o_put_tgroupl_i p{};
            put(p.userh, alphahost());
            p.rec = m;
            if (!Put_A_o_tgroupl(&p)) {
                tc_phone::message("err.a_put_tgroupl.labelString");
                return false;
            }
        }
        return true;
    }

    bool delete_it() {
        o_del_tgroup_i q{};
        put(q.userh, alphahost());
        put(q.groupid, g.groupid);
        if (Del_A_o_tgroup(&q)) return true;
        tc_phone::message("err.a_del_tgroup.labelString");
        return false;
    }

    // After a save from the comment or the lists: a fresh group.
    void saved() {
        g.groupid[0] = '\0';
        clear();
        step = 1;
    }

    // Here key 1 accepts the name, 6 offers the list of groups, 2 ends the dialog and 3 ends it as
    // cancelled. A known group goes straight to its lists, a new one to the comment first.
    void name_step() {
        tc_phone::Field f{win, 1, 34, 10, "111001000", "TGROUP1", 2, 10};
        char text[251];
        put(text, g.groupid);
        int k = tc_phone::edit(f, text, sizeof text);
        if (k == 1) {
            asc_util::Str2LegalId(text);
            // An id left with fewer than two characters is not looked up; step stays 1, so the
            // name is asked again.
            if (strlen(text) < 2) return;
            o_get_tgroup_i q{};
            put(q.userh, alphahost());
            put(q.groupid, text);
            o_tgroup got{};
            Get_A_o_tgroup(&got, &q);
            clear();
            // got starts zeroed, so an id in it means that the group was found.
            if (got.groupid[0] != '\0') {
                g = got;
                step = 3;
            } else {
                put(g.groupid, text);
                step = 2;
            }
        } else if (k == 6) {
            Browser* b = tc_reclist::Cr_A_TGroup_Br(1, 33, 12, 43, 1, 0, nullptr, nullptr, 0);
            for (;;) {
                int key = BrowserSelect(b);
                if (key == BR_F1) break;
                if (key != BR_ENTER) continue;
                void* item = BrowserGetSelected(b);
                if (item == nullptr || BrowserIsNoItem(b, item)) continue;
                // clear comes before the copy, since it would overwrite the comment, owner and
                // permissions just taken over. The copy in turn must be made before the browser
                // that holds the item is deleted.
                clear();
                g = *static_cast<o_tgroup*>(item);
                step = 3;
                break;
            }
            BrowserDelete(b);
        } else if (k == 2) {
            step = 0;
        } else if (k == 3) {
            cancel = true;
            step = 0;
        }
    }

    void comment_step() {
        tc_phone::Field f{win, 2, 34, 30, "111110000", "TGROUP2"};
        char text[251];
        put(text, g.comment);
        int k = tc_phone::edit(f, text, sizeof text);
        if (k == 1) {
            put(g.comment, text);
            step = 3;
        } else if (k == 2) {
            // Going back drops the lists and the comment but keeps groupid, so the name field
            // shows it again.
            clear();
            step = 1;
        } else if (k == 3) {
            cancel = true;
            step = 0;
        } else if (k == 4) {
            // The typed comment is taken over before saving. If the save is refused, step stays 2
            // and the text is still there.
            put(g.comment, text);
            if (save_it()) saved();
        } else if (k == 5) {
            // The server is asked to delete only after the user agrees; when either says no, the
            // dialog remains on the comment.
            if (tc_phone::ask(apl("tgroup.delete_txt.labelString"), "tgroup.delete_quest.labelString") &&
                delete_it()) {
                g.groupid[0] = '\0';
                clear();
                step = 1;
            }
        }
    }

    // Label 1 is for Enter, and the labels after it are one ahead of the function keys: 3 is F2, 4
    // is F3 and 7 is F6, as shared_key handles them.
    void label_lists() {
        BrowserSetLabel(left, 1, apl("fkey.delete.labelString").c_str(), '1');
        BrowserSetLabel(left, 3, apl("fkey.cancel.labelString").c_str(), '1');
        BrowserSetLabel(left, 4, apl("fkey.save.labelString").c_str(), '1');
        BrowserSetLabel(left, 6, "", '0');
        BrowserSetLabel(left, 7, apl("tgroup.switch_phonedir.labelString").c_str(), '1');
        BrowserSetLabel(left, 9, apl("tgroup.switch_to_tebul.labelString").c_str(), '9');
        BrowserSetUnique(left, 1);
        label_right();
    }

    // Kept apart from label_lists because switch_phonedir replaces the right list alone and has to
    // label the new one.
    void label_right() {
        BrowserSetLabel(right, 1, apl("fkey.add.labelString").c_str(), '1');
        BrowserSetLabel(right, 3, apl("fkey.cancel.labelString").c_str(), '1');
        BrowserSetLabel(right, 4, apl("fkey.save.labelString").c_str(), '1');
        BrowserSetLabel(right, 6, "", '0');
        BrowserSetLabel(right, 7, apl("tgroup.switch_phonedir.labelString").c_str(), '1');
        BrowserSetLabel(right, 9, apl("tgroup.switch_to_tgroupl.labelString").c_str(), '9');
    }

    // Overwrites right without deleting it, so an old list must be gone before the call. Labels
    // and the loaded flags are left to the caller.
    void create_right() {
        Active_W(win);
        right = tc_reclist::Cr_A_TgroupTebul_Br(book, expr, tc_phonebr::PhonedirBlockSize(), 4, 35,
                                                9, 42, 1, 0, nullptr, nullptr, 0);
    }

    // The keys both lists share; Stay when the key was not one of them.
    Leave shared_key(int k) {
        switch (k) {
        case BR_F1:
            return Back;
        case BR_F2:
            return Cancel;
        case BR_F3:
            return Save;
        case BR_F6:
            // F6 also yields Stay, the same as an unknown key. Callers therefore test for BR_F6
            // themselves to tell the two apart.
            switch_phonedir();
            return Stay;
        default:
            return Stay;
        }
    }

    void switch_phonedir() {
        std::string title = apl("switch_phonedir.dialogTitle");
        int head = 0;
        KopfZeile(&head, title.c_str(), 2);
        int w = 0;
        Create_W(&w, 5, 20, 9, 40, 0);
        Title_W(w, title.c_str(), "0110");
        Active_W(w);
        char name[11], search[11] = "";
        // The dialog works on copies, so book and expr change only when both fields are accepted.
        // The search field starts empty even if an expression is in use.
        put(name, book);
        int at = 1;
        // at is 1 in the name field and 2 in the search field; 98 leaves without a change and 99
        // accepts. From the search field any key other than 1 goes back to the name.
        while (at == 1 || at == 2) {
            Clear_W(w);
            tc_phone::print(w, 3, 2, apl("switch_phonedir.phonedir.labelString").c_str());
            tc_phone::print(w, 5, 2, apl("switch_phonedir.search_expr.labelString").c_str());
            tc_phone::print(w, 3, 20, name);
            tc_phone::print(w, 5, 20, search);
            Trick_Refresh(w);
            if (at == 1) {
                tc_phone::Field f{w, 3, 20, 10, "110001000", "TGROUP3"};
                char text[251];
                put(text, name);
                int k = tc_phone::edit(f, text, sizeof text);
                if (k == 1) {
                    asc_util::Str2LegalId(text);
                    // An empty name means the default phone book, and an unchanged one is accepted
                    // without asking the server again.
                    if (text[0] == '\0') {
                        put(name, tc_phonedir::get_default_phonedir());
                        at = 2;
                    } else if (strcmp(text, name) == 0) {
                        at = 2;
                    } else if (tc_phone::digit_first(text)) {
                        tc_phone::message("err.phonedir_name_no_number.labelString");
                    } else {
                        o_tebu t{};
                        Get_A_o_tebu(&t, text);
                        if (t.tbuchid[0] == '\0') {
                            // The old phone book stays until one is found.
                            tc_phone::message("switch_phonedir.not_avail.labelString");
                        } else {
                            put(name, t.tbuchid);
                            at = 2;
                        }
                    }
                } else if (k == 6) {
                    o_tebu t{};
                    if (tc_phonedir::phonedir_selection(&t)) {
                        put(name, t.tbuchid);
                        at = 2;
                    }
                    Active_W(w);
                } else if (k == 2) {
                    at = 98;
                }
            } else {
                tc_phone::Field f{w, 5, 20, 10, "110000000", "TGROUP3"};
                int k = tc_phone::edit(f, search, sizeof search);
                at = k == 1 ? 99 : 1;
            }
        }
        Destroy_W(w);
        Destroy_Kopfzeile(head);
        if (at == 99) {
            put(book, name);
            put(expr, search);
            tc_phonedir::set_phonedir(book);
            // The old list is deleted before create_right sets the pointer anew. The member list
            // on the left is not touched, so a group can collect members from several phone books.
            BrowserDelete(right);
            create_right();
            label_right();
            // With a search expression the list may begin in the middle of the book, so earlier
            // rows can still be fetched; without one it begins at the first entry.
            first_loaded = expr[0] == '\0';
            last_loaded = false;
            searching = false;
        }
        draw();
    }

    // Left and right both hand the focus to the other list, as there are only two. Enter takes the
    // member off the list only; the server learns of it in save_it.
    Leave select_left() {
        for (;;) {
            int k = BrowserSelect(left);
            if (k == BR_LEFT || k == BR_RIGHT) {
                focus_right = true;
                return Stay;
            }
            if (k == BR_ENTER) {
                void* item = BrowserGetSelected(left);
                if (item != nullptr && !BrowserIsNoItem(left, item)) BrowserDeleteItem(left, item);
                continue;
            }
            Leave l = shared_key(k);
            if (l != Stay || k == BR_F6) return l;
        }
    }

    // Looks only at the rows loaded so far, so callers try to fetch more before they take its
    // answer as the end of the book. An empty list counts as being at its end.
    bool at_end(bool up) {
        asc_list::Node* n = BrowserGetList(right)->current;
        return n == nullptr || (up ? n->prev : n->next) == nullptr;
    }

    Leave select_right() {
        for (;;) {
            int k = BrowserDynSelect(right);
            switch (k) {
            case BR_LEFT:
            case BR_RIGHT:
                focus_right = false;
                return Stay;
            case BR_ENTER: {
                void* item = BrowserGetSelected(right);
                if (item == nullptr || BrowserIsNoItem(right, item)) break;
                const o_tebul* e = static_cast<o_tebul*>(item);
                o_tgroupl m{};
                // The member refers to the entry by phone book and id. The list's own copy
                // function makes the item from the local m, which is gone after this case.
                put(m.groupid, g.groupid);
                put(m.tbuchid, book);
                put(m.telid, e->telid);
                List* l = BrowserGetList(left);
                BrowserAppendItem(left, l->copy(l, &m, l->copy_data));
                BrowserGotoLast(left);
                // On the last loaded row the next block is fetched before the cursor moves on, so
                // pressing Enter repeatedly can go through the book without stopping at a block
                // border.
                if (at_end(false) && !last_loaded)
                    last_loaded = tc_phonebr::ReloadPhoneBrowserNext(right, book) != 0;
                BrowserGotoNext(right);
                BrowserRedraw(right);
                break;
            }
            case BR_UP:
            case BR_PGUP:
                // A nonzero answer means that nothing more lies in that direction and ends further
                // requests. Fetching comes before at_end, so the beep is heard only if no earlier
                // row was added.
                if (!first_loaded) first_loaded = tc_phonebr::ReloadPhoneBrowserPrev(right, book) != 0;
                if (k == BR_UP) {
                    if (at_end(true))
                        DAT_Beep();
                    else
                        BrowserGotoPrev(right);
                } else {
                    BrowserGotoPrevPage(right);
                }
                BrowserRedraw(right);
                break;
            case BR_DOWN:
            case BR_PGDN:
                if (!last_loaded) last_loaded = tc_phonebr::ReloadPhoneBrowserNext(right, book) != 0;
                if (k == BR_DOWN) {
                    if (at_end(false))
                        DAT_Beep();
                    else
                        BrowserGotoNext(right);
                } else {
                    BrowserGotoNextPage(right);
                }
                BrowserRedraw(right);
                break;
            case BR_HOME:
                // Home needs the front of the book, so it is fetched unless already there. From
                // then on no request for earlier rows is needed; End does the same for the other
                // side.
                if (!first_loaded) tc_phonebr::ReloadPhoneBrowserHome(right, book);
                first_loaded = true;
                BrowserGotoFirst(right);
                break;
            case BR_END:
                if (!last_loaded) tc_phonebr::ReloadPhoneBrowserEnd(right, book);
                last_loaded = true;
                BrowserGotoLast(right);
                break;
            case BR_F4:
            case BR_F7:
                searching = tc_phonebr::SearchKey(right, book, k, searching);
                draw();
                break;
            default: {
                Leave l = shared_key(k);
                // After F6 the right list is a new one, so the selection is left and gamble_users
                // starts it again. Unknown keys come back as Stay too and end in the beep.
                if (l != Stay || k == BR_F6) return l;
                DAT_Beep();
            }
            }
        }
    }

    void gamble_users() {
        // Coming back from the comment step finds the lists still open, and unsaved additions and
        // removals with them. They are created only after a group was chosen or clear has dropped
        // the old ones.
        if (left == nullptr) {
            Active_W(win);
            left = tc_reclist::Cr_A_TGroupl_Br(g.groupid, 4, 1, 9, 32, 1, 0, nullptr, nullptr, 0);
            create_right();
            label_lists();
            focus_right = true;
            first_loaded = expr[0] == '\0';
            last_loaded = false;
        }
        draw();
        for (;;) {
            Leave l = focus_right ? select_right() : select_left();
            if (l == Stay) continue;
            if (l == Back) {
                // The lists are not deleted here, so a save from the comment step stores the
                // members as well.
                step = 2;
            } else if (l == Cancel) {
                cancel = true;
                step = 0;
            } else if (save_it()) {
                // After a refused save step is still 3, so run draws the dialog again and returns
                // to the same lists.
                saved();
            }
            return;
        }
    }

    void run() {
        while (step > 0) {
            draw();
            if (step == 1)
                name_step();
            else if (step == 2)
                comment_step();
            else
                gamble_users();
            // A group reset on the way back holds nothing to save.
            if (cancel && g.groupid[0] != '\0' && (left != nullptr || g.comment[0] != '\0') &&
                tc_phone::ask(apl("application.cancel.labelString"),
                              "application.save_quest.labelString")) {
                // A refused save takes the cancel back and returns to the lists if they are open,
                // otherwise to the comment, so the entries are not lost. After a good save step
                // remains 0 and the loop ends.
                if (!save_it()) {
                    cancel = false;
                    step = left != nullptr ? 3 : 2;
                }
            }
        }
        if (cancel) clear();
        // The lists must be deleted before tgroup_proc destroys the window they were created in.
        if (left != nullptr || right != nullptr) clear();
    }
};

} // namespace

// The group passed in fills the name field at the start and is overwritten with the dialog's group
// at the end, after a cancel too. Phone book and block size are set before run, because
// create_right uses both.
void tgroup_proc(o_tgroup* group) {
    std::string title = apl("tgroup.dialogTitle");
    int head = 0;
    KopfZeile(&head, title.c_str(), 2);
    Dialog d;
    Create_W(&d.win, 3, 1, 17, 80, 0);
    Active_W(d.win);
    d.g = *group;
    put(d.book, tc_phonedir::get_phonedir());
    tc_phonebr::GetPhonedirBlockSize();
    d.run();
    *group = d.g;
    Destroy_W(d.win);
    Destroy_Kopfzeile(head);
}

// Starts with an empty group and drops the result, as the menu needs only what was stored on the
// server.
void tgroup_action(MenuRecord**, int) {
    o_tgroup group{};
    tgroup_proc(&group);
}

} // namespace tc_tgroup
