// What both text clients share around the screen: the alpha handle, the
// end after a failed call, the message when alpha cannot be reached, the
// start-up splash, the field descriptor's start state, labels with the logo
// string and two string helpers.
#pragma once

#include "datlib/screen/wi_menu.h"
#include "datlib/screen/wi_tast.h"

#include <rpc/rpc.h>

#include <cstddef>
#include <string>

namespace asc_util {

// The process's alpha handle.
extern CLIENT* alpha_clnt;

// The banner of the splash: seven rows of "*" and blanks and where they
// start, chosen by logo id.
struct Logo {
    const char* id;
    const char* rows[7];
    int column;
};
const Logo& logo_for(const char* logo_id);

// Creates the alpha handle for alphahost(); error (256 bytes) gets the
// creation error, "" on success.
CLIENT* create_alpha_client(char* error);
// The text shown when alpha is not there at start: the label and the host
// part of the error in parentheses, cut to fit.
// label_key names the server that is missing.
void ErrorMessageText(char* target, int size, const char* error,
                      const char* label_key = "application.alpha_not_available.labelString");
void ErrorMessage(const char* error,
                  const char* label_key = "application.alpha_not_available.labelString");
// The program's log prefix ("quorixasc" unless the program sets its own).
extern const char* log_prefix;
// Logs and shows the failed call, then ends the program with status 0.
[[noreturn]] void RpcError(CLIENT* clnt, const char* procedure);
// What RpcError does before it shows the message (set by the client that
// must close its login first, may be null).
extern void (*rpc_error_hook)();
void copyright(const char* logo_id, const char* logo_string);
void show_logoline(int window, int row, int start_column, const char* banner_row);
void init_acc(InputRecord* record);
// One text field of a dialog (keys Enter and F1): Enter stores the text,
// trailing blanks dropped, into value (size bytes); hidden input starts
// empty and shows "*" for each character.  Answers the ending position
// (1 Enter, 2 F1).
int text_field(int window, int row, int column, int width, char* value, size_t size,
               const char* help_id, bool hidden);
// A field that only waits for a key (no typing, no delimiters) with the
// enable string `modes`; enter_label, when given, labels Enter.  Answers
// the ending position.
int key_field(int window, int row, int column, const char* modes, const char* enter_label,
              const char* help_id);
// The width of the window a menu or toggle list of these items takes (as
// the screen library lays it out: columns of rows items; a toggle list's
// items are two wider for their marks), and the column at which a window
// of that width still fits on the 80 columns.
int menu_window_width(const ItemText* items, int rows, const char* title, bool toggle);
int fit_column(int column, int width);
// Where a dialog opened from a menu item sits: the item's row, two columns
// left of the menu's right edge.
void menu_item_position(MenuRecord** menu, int item, int* row, int* column);
// The text of a key in the text database.
std::string apl(const char* key);
char* GetAplStrWithLogo(char* target, const char* key, const char* logo_string);
void print_apl_col(int window, int row, int column, int width, const char* key);
char* User_String(char* target, const char* user, const char* host);
void Str2LegalId(char* text);

} // namespace asc_util
