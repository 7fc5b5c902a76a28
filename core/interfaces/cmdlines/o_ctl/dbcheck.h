// The consistency checks of omega's tables: each reads one table, checks
// the references of every entry and, with "-c", deletes or corrects what
// it found.  o_ctl and o_ctl_spec run the same checks with their own texts.
#pragma once

namespace octl {

struct DbcheckTexts {
    const char* database; // "database", "data base": the usage's "-c" line
    // lines
    const char* theta_unknown;
    const char* alpha_unknown;
    const char* faxg_unknown;
    const char* faxl_deleted;
    const char* faxl_not_deleted;
    const char* reservation_missing; // %s,%s: reserveh, reserveu
    const char* reservation_not_deleted;
    // group members
    const char* group_unknown;
    const char* user_unknown;
    const char* groupl_deleted;
    const char* groupl_not_deleted;
    // printers
    const char* pi_unknown;
    const char* device_unknown;
    const char* pi_not_theta;
    const char* device_cannot_print;
    // routes
    const char* line_unknown;
    const char* route_user_unknown; // %s,%s: alphaid, userid
    const char* route_group_unknown; // %s: groupid
    const char* no_recipient;
    const char* route_not_deleted;
    const char* route_not_corrected;
    // users
    const char* user_deleted;
    const char* alias_not_deleted;
};

extern const DbcheckTexts octl_texts;
extern const DbcheckTexts spec_texts;

// The checks; the handler's arguments (none or "-c").  Exit 3 when any
// entry had a finding, else they return.
void dbcheck_al(int argc, char** argv, const DbcheckTexts& t);
void dbcheck_pi(int argc, char** argv, const DbcheckTexts& t);
void dbcheck_faxl(int argc, char** argv, const DbcheckTexts& t);
void dbcheck_grl(int argc, char** argv, const DbcheckTexts& t);
void dbcheck_pr(int argc, char** argv, const DbcheckTexts& t);
void dbcheck_ro(int argc, char** argv, const DbcheckTexts& t);
void dbcheck_user(int argc, char** argv, const DbcheckTexts& t);

} // namespace octl
