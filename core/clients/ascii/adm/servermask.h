// The server masks: omega's alpha, theta and pi entries, one per host.
#pragma once

#include "proto/omega.h"

namespace adm_server {

void AlphaMask();
void ThetaMask();
void PiMask();
int AlphaMask_save_it(o_alpha* record);
int AlphaMask_delete_it(o_alpha* record);
int ThetaMask_proc_save_it(o_theta* record);
int ThetaMask_proc_delete_it(o_theta* record);
int PiMask_save_it(o_pi* record);
int PiMask_delete_it(o_pi* record);

} // namespace adm_server
