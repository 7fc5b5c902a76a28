// The group mask: a group of omega with its comment and its members, moved
// between the member list and the list of all users.
#pragma once

#include "browser.h"

#include "proto/omega.h"

#include <string>
#include <vector>

namespace adm_group {

// The members as omega had them when the member list was opened.
struct Loaded {
    std::vector<std::pair<std::string, std::string>> members; // (alphaid, userid)
};

void GroupMask();
// Puts the group; with the member list, adds and removes the members that
// differ from what was loaded.  1 when every call was taken.
int GroupMask_save_it(o_group* group, asc_browser::Browser* members, const Loaded& loaded);
int GroupMask_delete_it(const char* groupid);

} // namespace adm_group
