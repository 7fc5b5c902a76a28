// The phone-book picker both text clients share: a list of the phone
// books from the client's own server, Return copies the chosen record.
#pragma once

#include "browser.h"

#include "proto/omega.h"

namespace asc_tebupick {

// The list a client offers: Cr_A_Tebu_Br of textclient, textadmin's own.
using TebuBrowserFn = asc_browser::Browser* (*)(int row, int column, int height, int width,
                                                int relative, int noframe, const char* title,
                                                const char* header, int placeholder);
// 1 when a phone book was chosen (its record in out), 0 when the user
// went back (out's name emptied).
int phonedir_selection(o_tebu* out, TebuBrowserFn create);

} // namespace asc_tebupick
