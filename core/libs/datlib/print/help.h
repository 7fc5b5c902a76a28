// The help viewer: a help id looked up in the application's help files,
// its topic shown page by page in a window, cross references ("@name@" in
// the text) followed and gone back through a history, and an index search
// over all topics.  HELPN maps help ids to topic names, HELPR topic names
// (folded by funny_cnv) to their title and the offset of their text, and
// the text file holds the topics, each ended by a NUL byte.
#pragma once

#include "datlib/dat_des.h"

#include <cstdio>
#include <string>
#include <vector>

constexpr int HELP_PAGE_LINES = 14;
constexpr int HELP_LINE_MAX = 251;
constexpr int HELP_HISTORY = 10;

extern char HelpNFileName[256];
extern char HelpRFileName[256];
extern char HelpTxTFileName[256];
extern FileDes* HelpN_Id;
extern FileDes* HelpR_Id;
extern FILE* HelpT_Id;

struct HelpQuer {
    std::string name;
    int line;   // 1 to 14
    int column; // of its first character
};

struct HelpPage {
    std::vector<std::string> lines;
    std::vector<HelpQuer> quer;
};

struct HelpView {
    int window = 0;
    std::string title;
    long offset = 0;
    std::vector<HelpPage> pages;
    int page = 0;      // current page, from 0
    int selected = -1; // reference of the page, -1 none
    int saved_page = 0;
    int saved_quer = 0;
};

struct HelpHistory {
    char name[32]; // folded topic name, up to 31 characters
    int page;
    int quer;
};
extern std::vector<HelpHistory> history;

void do_help(const char* help_id);
// *edit set: the help editor runs instead of the viewer.
void CHECKHelp(const char* description_path, const char* help_id, int* edit);
int OpenHelpFiles(FileDes** helpn, FileDes** helpr, FILE** text);
void CloseHelpFiles(FileDes** helpn, FileDes** helpr, FILE** text);
void help_fun(const char* topic);
void setze_auf(const char* topic, int* not_found, HelpView* view);
// Reads the topic at the view's offset into its pages.
void lese_seite(HelpView* view, FILE* text);
void release_page(HelpView* view);
void get_mypos(HelpView* view);
void seek_top(HelpView* view, int page);
void seek_tor(HelpView* view, int quer);
void next_line(HelpView* view, int direction);
void display_page(HelpView* view);
void display_txt(HelpView* view);
void display_quer(HelpView* view);
void mark_quer(HelpView* view);
void display_ueber(HelpView* view);
void help_index(HelpView* view);
void do_helpindex(const char* word, int* done, HelpView* view);
