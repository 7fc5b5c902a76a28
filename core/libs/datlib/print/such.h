// The search window: the records of a described file listed in the order
// of one of its keys from a search word or a number, a page at a time, with
// up to six columns; the user picks an entry by its number, and the picked
// record's primary key is left in the file's record buffer.
#pragma once

#include "datlib/dat_des.h"
#include "datlib/dat_env.h"

constexpr int SUCH_COLUMNS = 6;
constexpr int SUCH_PROC_TYPE = 7; // a column drawn by a procedure

struct SuchSpalte {
    char name[NAMEDID_LEN + 1];  // field, or "__PROC__"
    char mask[LIBSTR_SIZE];      // number mask; its length is the width
    int x;                       // shown at window column x + 4
    int type;                    // filled in by the search
    int length;                  // characters of a string field, 0 = all
    int index;                   // element, from 1
    void (*proc)(long argument); // "__PROC__" columns
    long argument;               // 0: called without an argument (as 0)
};

struct SuchDes {
    char file[NAMEDID_LEN + 1];
    char key[NAMEDID_LEN + 1];
    char segment[NAMEDID_LEN + 1];
    char title[LIBSTR_SIZE];
    char heading[LIBSTR_SIZE];
    int count;
    SuchSpalte column[SUCH_COLUMNS];
};

// Window, file and entry number for the procedure columns.
int SuchWindow();
FileDes* SuchFileId();
int SuchCount();
void SuchDefGlobals(int window, FileDes* file, int count);

int suchwort(int row, int column, int entries, int rows, int relative, const char* word,
             SuchDes des, int key);
int suchwortSegEq(int row, int column, int entries, int rows, int relative, const char* word,
                  SuchDes des, int key);
int suchwortnk(int row, int column, int entries, int rows, int relative, const char* word,
               SuchDes des, int key);
// Modes: 0 every record, 1 equal to the lower bound, 2 at least the lower
// bound, 3 between both bounds.
int NumSuch(int row, int column, int entries, int rows, int relative, int mode, double lower,
            double upper, SuchDes des, int key);
int NumSuchSegEq(int row, int column, int entries, int rows, int relative, int mode, double lower,
                 double upper, SuchDes des, int key);

// Upper case, keeping only letters, digits and the codes 192 to 224.
void funny_cnv(const char* source, char* target);
