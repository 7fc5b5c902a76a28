// The parameter menu of textadmin: the system-wide settings kept in
// omega's configuration table, the number substitution table kept there
// as a numbered run of entries, and one alpha server's own settings.
#pragma once

#include "datlib/screen/wi_menu.h"

#include <string>
#include <vector>

namespace adm_param {

void param_menue(MenuRecord** parent);
void GeneralMask();
void NumSubstMask();
void AlphaParMask();

// "user@host" with a user of 1 to 10 characters and a host after the
// at sign; user and host receive the parts (11 and 36 bytes).
bool split_u_h(const char* text, char* user, char* host);

// One row of the substitution table: what a number begins with and what
// replaces it.
struct SubstRow {
    std::string left, right;
};
// A stored value split at its first "=" (none: all left side).
SubstRow split_subst(const char* value);
// The name of row n's entry.
std::string subst_name(int n);

// The writes and removals that store the table: rows 1..count written,
// then the removals that end the run right after the last row.
struct SubstStep {
    std::string name;
    std::string value; // empty: remove
};
std::vector<SubstStep> subst_steps(const std::vector<SubstRow>& rows, int loaded_count);

} // namespace adm_param
