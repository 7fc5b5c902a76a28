// The header line: a two-line window across the top of the screen with the
// program's title, an optional centre text and a right-hand text.
#pragma once

extern char kopf_center_str[21];
extern char KopfStr[252];

void KopfZeile(int* id, const char* title, int mode);
void Destroy_Kopfzeile(int id);
void set_kopfcenter(const char* text);
void write_to_kopf(int id, const char* text);
