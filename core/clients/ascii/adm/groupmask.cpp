/*
 * Runs the group mask as a small state machine over one shared State: 1 asks for the group id, 2
 * for the comment, 3 shows the member and user lists, 0 leaves. GroupMask loops on the state, and
 * a handler either sets the next one or leaves it, which shows the same step again. Adding and
 * removing members changes just the list on the screen; omega hears of it when a save compares
 * that list with the snapshot taken at opening.
 */
#include "groupmask.h"

#include "admutil.h"
#include "oaccess.h"
#include "util.h"

#include "datlib/screen/wi_box.h"
#include "datlib/screen/wi_win.h"

#include <cstdlib>
#include <cstring>
#include <set>

namespace adm_group {

using adm::apl;
using adm::put;
using namespace adm_access;
using namespace asc_browser;

namespace {

using Key = std::pair<std::string, std::string>;

// The lists and loaded belong together: either both browsers exist and loaded holds the members
// found at opening, or both pointers are null and loaded is empty.
struct State {
    o_group group{};
    int state = 1;
    int window = 0;
    Browser* members = nullptr;
    Browser* users = nullptr;
    Loaded loaded;
};

// Setting the pointers to null makes a second call harmless, which GroupMask needs because clear
// may have run before its final call. Emptying loaded keeps one group's members out of the next
// group's comparison.
void drop_lists(State& s) {
    if (s.members != nullptr) BrowserDelete(s.members);
    if (s.users != nullptr) BrowserDelete(s.users);
    s.members = s.users = nullptr;
    s.loaded.members.clear();
}

// Keeps groupid, so going back from the comment offers the same id again; save and the delete
// branch empty it themselves.
void clear(State& s) {
    drop_lists(s);
    s.group.comment[0] = '\0';
}

void mk_mask(State& s) {
    Clear_W(s.window);
    asc_util::print_apl_col(s.window, 1, 1, 30, "group.name.labelString");
    asc_util::print_apl_col(s.window, 2, 1, 30, "group.comment.labelString");
    PrintStr(s.window, 1, 34, s.group.groupid);
    PrintStr(s.window, 2, 34, s.group.comment);
    Trick_Refresh(s.window);
}

// Returns the keys as a set, so the order on the screen does not matter and a doubled entry counts
// once. The placeholder entry is skipped because it must not be read as an o_group_member.
std::set<Key> listed(Browser* b) {
    std::set<Key> keys;
    asc_list::Node* pos = nullptr;
    for (void* item = ListFirstByPosPointer(BrowserGetList(b), &pos); item != nullptr;
         item = ListNextByPosPointer(BrowserGetList(b), &pos)) {
        if (BrowserIsNoItem(b, item)) continue;
        auto* m = static_cast<o_group_member*>(item);
        keys.insert({m->alphaid, m->userid});
    }
    return keys;
}

bool member_call(bool_t* (*stub)(o_groupl*, CLIENT*), const char* procedure, const char* groupid,
                 const Key& k) {
    o_groupl q{};
    put(q.groupid, groupid);
    put(q.alphaid, k.first.c_str());
    put(q.userid, k.second.c_str());
    return adm::stored(stub(&q, adm::omega_clnt), procedure);
}

// When the save fails, state and lists stay untouched, so the loop in GroupMask returns to the
// step the user came from with the edits still there.
void save(State& s) {
    if (GroupMask_save_it(&s.group, s.members, s.loaded)) {
        s.group.groupid[0] = '\0';
        clear(s);
        s.state = 1;
        mk_mask(s);
    }
}

void open_lists(State& s) {
    // The lists are built once per group. BR_F1 goes back to the comment without dropping them, so
    // the next visit continues with the edited list.
    if (s.members == nullptr) {
        s.members = Cr_O_GroupMember_Br(s.group.groupid, 4, 1, 9, 37, 1, 0, "", "", 0);
        BrowserSetUnique(s.members, 1);
        BrowserSetLabel(s.members, 1, apl("fkey.delete.labelString").c_str(), '1');
        BrowserSetLabel(s.members, 3, apl("fkey.cancel.labelString").c_str(), '1');
        BrowserSetLabel(s.members, 4, apl("fkey.save.labelString").c_str(), '1');
        BrowserSetLabel(s.members, 6, apl("group.switch_to_user.labelString").c_str(), '0');
        // The snapshot has to be taken before the first key is handled; later it would contain the
        // user's own edits and save would miss them.
        for (const Key& k : listed(s.members))
            s.loaded.members.push_back(k);
        s.users = Cr_O_User1_Br(4, 40, 9, 37, 1, 0, "", "", 0);
        BrowserSetLabel(s.users, 1, apl("fkey.add.labelString").c_str(), '1');
        BrowserSetLabel(s.users, 3, apl("fkey.cancel.labelString").c_str(), '1');
        BrowserSetLabel(s.users, 4, apl("fkey.save.labelString").c_str(), '1');
        BrowserSetLabel(s.users, 6, apl("group.switch_to_group.labelString").c_str(), '0');
    }
    BrowserDisplay(s.members);
    BrowserDisplay(s.users);
    bool in_users = true;
    for (;;) {
        Browser* active = in_users ? s.users : s.members;
        int k = BrowserSelect(active);
        if (k == BR_LEFT || k == BR_RIGHT) {
            in_users = !in_users;
        } else if (k == BR_ENTER) {
            void* item = BrowserGetSelected(active);
            if (item == nullptr || BrowserIsNoItem(active, item)) continue;
            if (!in_users) {
                BrowserDeleteItem(s.members, item);
                continue;
            }
            auto* u = static_cast<o_user*>(item);
            // The member list gets a zeroed record of its own, since the o_user item stays in the
            // user list and has a different type.
            auto* m = static_cast<o_group_member*>(calloc(1, sizeof(o_group_member)));
            if (m == nullptr) asc_list::OutMem();
            put(m->alphaid, u->alphaid);
            put(m->userid, u->userid);
            put(m->name, u->name);
            BrowserAppendItem(s.members, m);
            BrowserGotoLast(s.members);
            BrowserDisplay(s.members);
            // Steps on to the next user, so repeated enter adds one user after the other.
            BrowserGotoNext(s.users);
            BrowserDisplay(s.users);
        } else if (k == BR_F1) {
            s.state = 2;
            return;
        } else if (k == BR_F2) {
            clear(s);
            s.state = 0;
            return;
        } else if (k == BR_F3) {
            save(s);
            return;
        }
    }
}

void comment_field(State& s) {
    mk_mask(s);
    adm::Field f(s.window, 2, 34, 30, s.group.comment, "111110000", "ADMGR02");
    int k = f.run();
    switch (k) {
    case adm::K_NEXT:
        put(s.group.comment, f.text());
        s.state = 3;
        break;
    case adm::K_BACK:
        clear(s);
        s.state = 1;
        break;
    case adm::K_CANCEL:
        clear(s);
        s.state = 0;
        break;
    case adm::K_SAVE:
        put(s.group.comment, f.text());
        save(s);
        break;
    case adm::K_DELETE: {
        char text[300];
        snprintf(text, sizeof text, "%s %s", apl("group.del_group.labelString").c_str(),
                 s.group.groupid);
        // The call to omega is made only after the user agrees. A refusal or a failed call leaves
        // state 2, and the comment field comes up again.
        if (MaKeSure(text, apl("common.really_delete.quest").c_str()) &&
            GroupMask_delete_it(s.group.groupid)) {
            s.group.groupid[0] = '\0';
            clear(s);
            s.state = 1;
        }
        break;
    }
    default:
        break;
    }
}

void id_field(State& s) {
    mk_mask(s);
    adm::Field f(s.window, 1, 34, 10, s.group.groupid, "111001000", "ADMGR01");
    f.length_bounds(2, 10);
    int k = f.run();
    char text[251];
    put(text, f.text());
    asc_util::Str2LegalId(text);
    if (k == adm::K_NEXT) {
        // Message 0 keeps an unknown id silent, because that is how a new group is entered. The
        // read overwrites the whole record and leaves groupid empty for an unknown group, so the
        // id must be put back afterwards.
        Get_O_o_group(&s.group, text, 0);
        put(s.group.groupid, text);
        s.state = 2;
    } else if (k == adm::K_BACK || k == adm::K_CANCEL) {
        s.state = 0;
    } else if (k == adm::K_SELECT) {
        if (adm::pick(Cr_O_Group_Br(1, 33, 10, 43, 1, 0, "", "", 0), &s.group)) s.state = 2;
    }
}

} // namespace

// Order is group first, then additions, then removals, stopping at the first refused call with the
// earlier ones already made. With A and B loaded and B and C now listed, C is put, A is deleted
// and B causes no call.
int GroupMask_save_it(o_group* group, Browser* members, const Loaded& loaded) {
    if (!adm::stored(o_put_group_1(group, adm::omega_clnt), "o_put_group_1")) return 0;
    // Without the member list the stored members stay as they are.
    if (members == nullptr) return 1;
    std::set<Key> now = listed(members);
    std::set<Key> before(loaded.members.begin(), loaded.members.end());
    for (const Key& k : now)
        if (!before.count(k) && !member_call(o_put_groupl_1, "o_put_groupl_1", group->groupid, k))
            return 0;
    for (const Key& k : before)
        if (!now.count(k) && !member_call(o_del_groupl_1, "o_del_groupl_1", group->groupid, k))
            return 0;
    return 1;
}

int GroupMask_delete_it(const char* groupid) {
    char q[11];
    put(q, groupid);
    return adm::stored(o_del_group_1(q, adm::omega_clnt), "o_del_group_1") ? 1 : 0;
}

void GroupMask() {
    adm::MaskWindow mw("group.dialogTitle");
    State s;
    s.window = mw.window;
    while (s.state != 0) {
        if (s.state == 1)
            id_field(s);
        else if (s.state == 2)
            comment_field(s);
        else
            open_lists(s);
    }
    drop_lists(s);
}

} // namespace adm_group
