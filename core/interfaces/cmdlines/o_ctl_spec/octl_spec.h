// o_ctl_spec: mirroring of omega's tables between two hosts, the
// consistency checks with their own texts, routes for gateway users and
// line groups from a file.
#pragma once

void o_mir_alpha_p(int argc, char** argv);
void o_mir_faxg_p(int argc, char** argv);
void o_mir_faxl_p(int argc, char** argv);
void o_mir_group_p(int argc, char** argv);
void o_mir_pi_p(int argc, char** argv);
void o_mir_printer_p(int argc, char** argv);
void o_mir_route_p(int argc, char** argv);
void o_mir_tele_p(int argc, char** argv);
void o_mir_theta_p(int argc, char** argv);
void o_mir_user_p(int argc, char** argv);
void o_gwu_to_route_p(int argc, char** argv);
void o_put_faxg_fl_p(int argc, char** argv);
