/* The list routine of theta's flag lists, coded in a loop (see xdr_list.h). */
#include "proto/theta.h"
#include "proto/xdr_list.h"

QX_XDR_LIST_LINK_FIRST(t_flag_ll)
