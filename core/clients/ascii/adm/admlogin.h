// The administrator's login that omega checks, and the change of the
// administrator password.
#pragma once

namespace adm_login {

// 1 when omega accepted the typed password, 0 when refused or given up.
int AdmLogin();
// The administrator password dialog; true when omega took a new password.
bool password();

} // namespace adm_login
