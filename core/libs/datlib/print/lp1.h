// The list printer: reports printed from compiled layouts.  A list is an
// entry of the list table, its blocks are pieces of layout code in the
// layout file; the program stores values under field names and asks for
// blocks by name.  Output goes through printer 2 and, when the user chose
// the screen, into the print preview.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int LP1_FIELDS = 120;
constexpr int LP1_NOSLOT = 255;

struct Lp1Feld {
    char name[12];
    int set;
    int kind;  // 1 number, 2 text
    int slot;  // carry-over slot 0 to 9, or 255
    int index; // -1 for a plain field
    double value;
    char text[251];
};
extern Lp1Feld Lp1Felder[LP1_FIELDS];
extern int Lp1FCount;
extern double Lp1Ueber[10];

extern char Lp1List[9];
extern char Lp1Block[9];
extern int Lp1Zeilen, Lp1ErsteZ, Lp1ErsteS, Lp1LetzteZ, Lp1FussZ, Lp1Cpi, Lp1Page;
extern int Lp1SpalteR, Lp1Chars, GoBackChars, Lp1NewLine, Lp1HadPrint;
extern char Lp1KopfB[9], Lp1FussB[9];
extern int Lp1Kopf, Lp1Fuss, Lp1PrStat, Lp1LinesL, Lp1Fett, Lp1LastCpi, Lp1PosCpi, Lp1AltPosCpi;
extern int PushedCpiMode, PushedBoldMode, Lp1HadList, CheckAbr, Abbruch_w;

void Lp1Init();
void Lp1Start(const char* list, int check);
void Lp1StartVideo(const char* list, int check);
void Lp1Start2(const char* list, int check, int first, int last, int length);
void Lp1Start2Video(const char* list, int check, int first, int last, int length);
void Lp1Start1(const char* list, int check, int first, int last, int length);
void Lp1Ende();
void Lp1PrintBlock(const char* block);
void Lp1XBlock(const char* block, int mode);
void Lp1StoreStr(const char* name, const char* text);
void Lp1StoreStrIdx(const char* name, const char* text, int index);
void Lp1StoreReal(const char* name, double value);
void Lp1StoreRealIdx(const char* name, double value, int index);
int Lp1UnsetField(const char* name);
int Lp1UnsetFieldIdx(const char* name, int index);
void Lp1AssignUebertrag(const char* name, int slot);
void Lp1AssignUebertragIdx(const char* name, int slot, int index);
void Lp1AssignKopf(const char* block);
void Lp1ClearKopf();
void Lp1AssignFuss(const char* block);
void Lp1ClearFuss();
int Lp1BlockRepeat(const char* block);
int Lp1GetPageNr();
void Lp1SetPageNr(int n);
int Lp1LinesLeft();
int Lp1CheckAbr();
void Lp1Fehler(const char* text, const char* help_id);
