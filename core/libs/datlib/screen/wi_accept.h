// The field editor: one text field edited on the screen and ended with one
// of the keys that its input record offers, the value checked as that key's
// mode demands.
#pragma once

#include "datlib/screen/wi_tast.h"

// One-shot flag and saved cursor position of the last field.
extern int AcceptPos[2];
extern int pos_a;
// One-shot flag for a secret input: the field starts empty and shows "*".
extern int HiddenAccept;
// Set while the help viewer serves a request.
extern int InHelp__;

void Accept(InputRecord* record);
void MAccept(InputRecord* record);
void AcceptKey(InputRecord* record);
void EingabeFeld(int row, int column, int set, int* value);
void AccIntRange(const char* prompt, int minimum, int maximum, int row, int column, int* value);

void help(const char* help_id);
void create_info_w(int* id, const char* text);
void posi(InputRecord* record, int position);
void trickprint(int window, int row, int column, const char* text);
void trickchar(int window, int row, int column, char character);

// The checks of one ending position on the record's value (without
// trailing blanks); true when the value may end the input.  The number is
// stored in the record.  hint receives the refusal text.
bool accept_check(InputRecord* record, int position, char* hint);

// The help viewer as the help library offers it: its check whether help
// can be shown for an id, and the viewer itself.  Without it there is no
// help to show.
struct HelpViewer {
    int (*check)(const char* description_dir, const char* help_id);
    void (*show)(const char* help_id);
};
extern HelpViewer help_viewer;
extern char help_description_dir[256];
