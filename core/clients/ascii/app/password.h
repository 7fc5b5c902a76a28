// The password dialog of the general-data menu: the old password once,
// the new one twice, then alpha changes it.
#pragma once

#include "datlib/screen/wi_menu.h"

namespace tc_password {

// Step of the dialog: 1 old password, 2 new password, 3 new password
// again, 98 leave, 99 change.
extern int pass_pos;
void password_proc(MenuRecord** menu, int item);

} // namespace tc_password
