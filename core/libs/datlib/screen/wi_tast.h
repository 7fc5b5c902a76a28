// The input record of every dialogue, the function-key bar drawn from it,
// the key translation of the bar's compact layout and the key reader of all
// dialogues with its redraw, screen-dump and debug keys.
#pragma once

#include "datlib/dat_str.h"

#include <cstdint>

// Key positions: 1 is Return, 2 to 9 are F1 to F8 (position = key code - 12).
constexpr int TAST_POSITIONS = 9;

struct InputRecord {
    int32_t window;
    int32_t row;
    int32_t column;
    int32_t length; // 0: no text, the input only waits for a key
    char value[251];
    char modes[10];                 // mode character of positions 1..9
    TastStr labels[TAST_POSITIONS]; // StrToTast / TastToStr
    char left_delimiter;
    char right_delimiter;
    int32_t result_length;
    double minimum[TAST_POSITIONS];
    double maximum[TAST_POSITIONS];
    int32_t integer_digits[TAST_POSITIONS];
    int32_t decimal_digits[TAST_POSITIONS];
    int32_t sets[TAST_POSITIONS]; // bit n: the integer n is allowed
    double number;
    int32_t ended; // position of the ending key, or the AcceptKey code
    char help_id[8];
    int32_t unchanged;
    int32_t page; // key-bar page of the compact layout; 0 = map not built
    int32_t page_map[15];
    int32_t map_count;
};

// A record with no keys, no delimiters and an empty value.
void InitInputRecord(InputRecord* record);
// Mode and label of one position (1..9).
void SetTaste(InputRecord* record, int position, char mode, const char* label);

extern int Tasten_W;

void Create_Tasten_W(int* id);
void MkTastWind(int window, InputRecord* record);
void MkTastWind2(int window, InputRecord* record);
int TransLateFKEY(int* key_code, InputRecord* record);
void Clear_Tasten_Text();
void tastenstri(char* text, int slot);
void mengenstri(char* text, int position, InputRecord* record);
int get_next_tastenwin(InputRecord* record);
void Get_A_Key(char* character, int* key_code);

// Debug aids.
extern long GlobalTimerStart, GlobalTimerSum, LocalTimerStart, LocalTimerSum;
void wi_debug_timers_start();
void DisplayDebugInfo(int* header_id, InputRecord* record);
void SetTastenUsedInfo(InputRecord* record);
void DisplayFunctionKeySum();
// The end of an interaction in debug mode: key statistics, the header
// removed, the local timer restarted.
void wi_debug_end(int* header_id, InputRecord* record);

// The described record file TASTENDB (key field HELPID, array field TASTEN
// of nine counters) as the record-file layer offers it; without it the key
// statistics do nothing, as with a file that cannot be opened.
struct TastenDbAccess {
    // Opens the file; false when it cannot be opened.
    bool (*open)();
    void (*close)();
    // Reads the record of a help id into tasten[9]; false when absent.
    bool (*read)(const char* help_id, int32_t* tasten);
    bool (*write)(const char* help_id, const int32_t* tasten);
    // Walks all records: calls visit for each.
    void (*each)(void (*visit)(const int32_t* tasten, void* context), void* context);
};
extern TastenDbAccess tasten_db;
