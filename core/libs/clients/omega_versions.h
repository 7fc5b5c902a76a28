// Version changes of omega's versioned records.  Version 0 is the older
// layout, version 1 the current one: going up copies every field, widens
// what grew and leaves new fields empty; going down copies every field and
// cuts the widened texts to their old width.
#pragma once

#include "proto/omega.h"

void o_faxl_v0_to_v1(const o_faxl_v0* from, o_faxl_v1* to);
void o_faxl_v1_to_v0(const o_faxl_v1* from, o_faxl_v0* to);
void o_route_v0_to_v1(const o_route_v0* from, o_route_v1* to);
void o_route_v1_to_v0(const o_route_v1* from, o_route_v0* to);
void o_gwuser_v0_to_v1(const o_gwuser_v0* from, o_gwuser_v1* to);
void o_gwuser_v1_to_v0(const o_gwuser_v1* from, o_gwuser_v0* to);

// The record in version 1 (a version-0 record converted); false for any
// other version.
bool o_faxl_new_as_v1(const o_faxl_new* rec, o_faxl_v1* out);
// Puts a version-1 line into rec in the version asked for (0 or 1).
void o_faxl_new_from_v1(const o_faxl_v1* line, int version, o_faxl_new* rec);
bool o_route_new_as_v1(const o_route_new* rec, o_route_v1* out);
void o_route_new_from_v1(const o_route_v1* route, int version, o_route_new* rec);
bool o_gwuser_as_v1(const o_gwuser* rec, o_gwuser_v1* out);
void o_gwuser_from_v1(const o_gwuser_v1* user, int version, o_gwuser* rec);
