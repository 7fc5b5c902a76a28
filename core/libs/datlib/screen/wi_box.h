// The ready-made dialogues: a warning box, the error line at the foot of the
// screen, the yes/no question, the waits for Return and the screen-image
// boxes of the screen-dump keys.
#pragma once

void Honor(const char* text);
void Fehler(const char* text, const char* help_id);
int MaKeSure(const char* line1, const char* line2);
int MakeNearlySure(const char* line1, const char* line2);
int M_MakeSure(const char* line1, const char* line2, int preselection);
void WaitCr();
void WaitCrF1();
void SaveScreen2File();
void LoadFile2Screen();
