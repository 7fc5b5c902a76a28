// Who may read the installation's own files.  Pages, page lists, journals,
// spools, tables and logs are read by the installation's account only, and
// by the members of the administrators' group (QX_ADMIN_GROUP in
// etc/config) where setup gave the tree's directories that group; every
// other account reaches them through the servers.  The programs that write
// them run with the mask below, which every program they start inherits.
#pragma once

#include <sys/types.h>

// 027 when QX_ADMIN_GROUP names a group of this host, else 077.
mode_t store_umask();
// Puts store_umask() in force for the process.
void set_store_umask();
// The mask in force, left unchanged.
mode_t current_umask();
