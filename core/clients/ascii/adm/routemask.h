// The route mask of textadmin: where omega delivers a document received on
// a line from a sender (a user or a group), and the polling server.
#pragma once

#include "proto/omega.h"

namespace adm_route {

void RouteMask();
// 1 when omega stored the route.
int RouteMask_save_it(o_route_new* record);
// 1 when the route is gone.
int RouteMask_delete_it(o_route_new* record);

} // namespace adm_route
