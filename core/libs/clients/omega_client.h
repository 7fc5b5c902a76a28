// The omega client library: one wrapper per omega procedure that programs
// outside the administration tools need.  Each wrapper answers one code and
// copies or hands over the answer.  Every wrapper takes a handle first; with
// none it uses the library's shared handle, created on first use and
// recreated after a call that got no answer.
#pragma once

#include <rpc/rpc.h>

#include "proto/omega.h"

// Codes of the wrappers.
enum : int {
    OCL_OK = 0,
    OCL_NOHANDLE = 1,  // the shared handle cannot be created
    OCL_NOANSWER = 22, // the call got no answer (or a configuration entry was refused)
    OCL_VERSION = 24,  // a record of another version was given to a put
    OCL_NOTFOUND = 25, // not found or empty
    OCL_RECVERS = 32,  // an answer in an unexpected record version
    OCL_REFUSED = 34,  // the server refused a put or delete of a group or line
};

// Creates a client to host (omega's host when none or empty) and stores it
// in *place, or as the shared handle when place is null.  1 when no client
// could be created, else 0.
int o_open_client_lib(CLIENT** place, const char* host);
// Destroys the handle; with none, the shared handle (1 when there is none).
int o_close_client_lib(CLIENT* clnt);

int o_get_config_lib(CLIENT* clnt, const char* key, char* value); // value: 81 bytes
int o_put_config_lib(CLIENT* clnt, const char* key, const char* value);
int o_del_config_lib(CLIENT* clnt, const char* key);
int o_get_compat_lib(CLIENT* clnt, long* low, long* high);

int o_get_faxg_lib(CLIENT* clnt, const char* typid, o_faxg* rec);
int o_put_faxg_lib(CLIENT* clnt, const o_faxg* rec);
int o_del_faxg_lib(CLIENT* clnt, const char* typid);
int o_get_faxg_ll_lib(CLIENT* clnt, o_get_faxg_ll_o* list);

int o_get_faxl_lib(CLIENT* clnt, const char* lineid, o_faxl* rec);
int o_put_faxl_lib(CLIENT* clnt, const o_faxl* rec);
int o_del_faxl_lib(CLIENT* clnt, const char* lineid);
int o_get_faxl_ll_lib(CLIENT* clnt, long request, o_get_faxl_ll_o* list);

int o_get_faxl_new_lib(CLIENT* clnt, const char* lineid, o_faxl_new* rec);
int o_put_faxl_new_lib(CLIENT* clnt, const o_faxl_new* rec);
int o_del_faxl_new_lib(CLIENT* clnt, const char* lineid);
int o_get_faxl_new_ll_lib(CLIENT* clnt, long hwfeat, o_get_faxl_new_ll_o* list);

int o_get_ron_lib(CLIENT* clnt, const char* routeid, o_route_new* rec);
int o_put_ron_lib(CLIENT* clnt, const char* routeid, const char* comment, const char* lineid,
                  const char* absender, const char* alphaid, const char* userid,
                  const char* groupid, const char* pollalphaid, long pollfaxid);
int o_del_ron_lib(CLIENT* clnt, const char* routeid);
// alphaid: 36 bytes, userid and groupid: 11 bytes.
int o_apply_route_new_lib(CLIENT* clnt, const char* lineid, const char* tsi, char* alphaid,
                          char* userid, char* groupid);

// Free the lists the list wrappers handed over.
void o_get_faxg_ll_free(o_get_faxg_ll_o* list);
void o_get_faxl_ll_free(o_get_faxl_ll_o* list);
void o_get_faxl_new_ll_free(o_get_faxl_new_ll_o* list);

// Where mail instance `instance` runs ("SMTPnative" for a negative number,
// "SMTP<n>" otherwise): 1 with host (36 bytes) and user (11 bytes) when the
// instance is configured, else 0 with both emptied.
int smtp_o_config(CLIENT* clnt, int instance, char* host, char* user);
