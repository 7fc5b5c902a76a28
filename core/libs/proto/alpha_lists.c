/* The list routines of alpha's records, coded in a loop (see xdr_list.h). */
#include "proto/alpha.h"
#include "proto/xdr_list.h"

QX_XDR_LIST_DATA_FIRST(a_e_rec_ll)
QX_XDR_LIST_DATA_FIRST(a_p_rec_ll)
QX_XDR_LIST_DATA_FIRST(a_s_rec_ll)
QX_XDR_LIST_LINK_FIRST(a_e_rec_new_ll)
QX_XDR_LIST_LINK_FIRST(a_s_rec_new_ll)
QX_XDR_LIST_LINK_FIRST(a_usrconf_new_ll)
QX_XDR_LIST_LINK_FIRST(a_usrconf_ll)
QX_XDR_LIST_LINK_FIRST(a_sendjob_ll)
QX_XDR_LIST_LINK_FIRST(a_g_dok_ll)
QX_XDR_LIST_LINK_FIRST(a_board_entry)
