// textadmin's access to omega: one getter per record kind, the writers of
// configuration entries and of the administrator password, the pickers
// that load a whole table into a list browser, phone-book entries in
// blocks, the one alpha connection and omega's host check.  A call without
// reply ends the program.
#pragma once

#include "browser.h"

#include "proto/omega.h"

namespace adm_access {

using asc_browser::Browser;

extern char LastAlpha[36];

o_user* Get_O_o_user(o_user* target, const char* userid, const char* alphaid, int message);
o_alpha* Get_O_o_alpha(o_alpha* target, const char* alphaid, int message);
o_theta* Get_O_o_theta(o_theta* target, const char* thetaid, int message);
o_pi* Get_O_o_pi(o_pi* target, const char* piid, int message);
o_group* Get_O_o_group(o_group* target, const char* groupid, int message);
o_printer* Get_O_o_printer(o_printer* target, const char* printid, int message);
o_faxg* Get_O_o_faxg(o_faxg* target, const char* typeid_, int message);
o_faxl_new* Get_O_o_faxl_new(o_faxl_new* target, const char* lineid, int message);
o_route_new* Get_O_o_route_new(o_route_new* target, const char* routeid, int message);
int Del_O_o_faxl_new(const char* lineid, int message);
// The stored line or route in version 1, which carries more than the
// masks' version 0 (a line's CSI prefix and its receive prefix, a route's
// line id, beyond ten characters each).  false when omega does not have
// it, or knows only version 0 (it answers a version-1 request with RPC
// status 11).
bool Get_O_o_faxl_v1(o_faxl_v1* target, const char* lineid);
bool Get_O_o_route_v1(o_route_v1* target, const char* routeid);
char* Get_O_o_config(char* target, const char* name);
bool Put_O_o_config(o_config* record);
bool Del_O_o_config(const char* name);
o_tebu* Get_O_o_tebu(o_tebu* target, const char* tbuchid);
// The old password is AdmPassword; answers omega's result (0 changed).
int Get_O_o_cha_admpw(o_cha_admpw_i* record);
int MkAlphA(const char* alphaid);
// Whether omega resolves the name; with message set a refusal is shown.
bool CHeck_Host(const char* host, int message);

#define ADM_PICKER(name)                                                                           \
    Browser* name(int row, int column, int height, int width, int relative, int noframe,          \
                  const char* title, const char* header, int placeholder);
ADM_PICKER(Cr_O_User1_Br)
ADM_PICKER(Cr_O_Alpha_Br)
ADM_PICKER(Cr_O_Theta_Br)
ADM_PICKER(Cr_O_Pi_Br)
ADM_PICKER(Cr_O_Group_Br)
ADM_PICKER(Cr_O_Printer_Br)
ADM_PICKER(Cr_O_route_new_Br)
ADM_PICKER(Cr_O_faxg_Br)
ADM_PICKER(Cr_O_Tebu_Br)
#undef ADM_PICKER
Browser* Cr_O_GroupMember_Br(const char* groupid, int row, int column, int height, int width,
                             int relative, int noframe, const char* title, const char* header,
                             int placeholder);
Browser* Cr_O_faxl_new_Br(int hwmask, int row, int column, int height, int width, int relative,
                          int noframe, const char* title, const char* header, int placeholder);
Browser* Cr_O_Tebul_Br(const char* tbuchid, const char* start, long count, int row, int column,
                       int height, int width, int relative, int noframe, const char* title,
                       const char* header, int placeholder);
// page set: one more block after the last (count > 0) or before the first
// item; answers 1 when items were added.  Else the list is reloaded from
// start; answers 1 for a full block.
int Change_O_Tebul_Br(Browser* b, const char* tbuchid, const char* start, long count, int page);

} // namespace adm_access
