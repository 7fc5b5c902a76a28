// The user mask: omega's user record and, for a user of an alpha server of
// net type "rpc", the user's record, password and five configuration
// entries on that alpha server.
#pragma once

#include "proto/alpha.h"
#include "proto/omega.h"

namespace adm_user {

extern o_user orec;
extern a_user_rec arec;
extern char ucr[5][81];
extern int pos_;
extern int lan_user;
extern int change_password;
extern char new_password[21];

void UserMask();
int UserMask_save_it();
int UserMask_delete_it(int window);
int UserMask_rd_user(const char* userid, const char* alphaid);
// The stored form: two decimal digits (code - 32) per character.
void barcode2realstring(const char* stored, char* text, size_t size);
void realstring2barcode(const char* text, char* stored, size_t size);
// The user password dialog: sets new_password and change_password.
void password();

} // namespace adm_user
