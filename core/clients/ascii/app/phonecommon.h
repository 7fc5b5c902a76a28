// What the phone-book dialogs share: texts, the test for a name that
// begins with a digit, one text field with its keys and a choice list.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace tc_phone {

// A text into a fixed field, cut to its width.
template <size_t N> void put(char (&field)[N], const char* text) {
    snprintf(field, N, "%.*s", static_cast<int>(N - 1), text);
}
// Whether the first non-blank character is a decimal digit.
bool digit_first(const char* text);
// Leading blanks removed in place.
void drop_leading_blanks(char* text);

struct Field {
    int window, row, column, width;
    const char* modes; // enable characters of Return, F1 .. F8
    const char* help;
    int min_length = 0, max_length = 0; // a Return length range when max_length > 0
    const char* labels[9] = {};        // labels beyond those of init_acc, by position
};
// Edits the value; on Return (and on the keys other than F1 and F2) the
// typed text, trailing blanks dropped, goes into value.  Answers the
// ending position: 1 Return, 2 F1, 3 F2, 4 F3, 5 F4, 6 F5, 7 F6 ...
int edit(const Field& f, char* value, size_t size);
// A choice list at (row, column) of the active window; the preselected
// item counts from 1.  Answers the chosen item, ended the key position
// (1 Return, 2 F1, 3 F2).
int choose(const std::vector<std::string>& keys, int rows, int preselect, int row, int column,
           const char* help, int* ended, const char* modes = "111000000");
// A yes/no question of two text keys (the first line may carry a prefix
// and a suffix).
bool ask(const std::string& line1, const char* key2);
void message(const char* key);
// Text on a window, cut where the window ends (centred: cut to its width).
void print(int window, int row, int column, const std::string& text);
void print_centred(int window, int row, const std::string& text);

} // namespace tc_phone
