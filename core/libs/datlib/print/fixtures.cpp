#include "datlib/print/fixtures.h"

#include "datlib/dat_file.h"
#include "datlib/print/such.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

namespace {

const char des_text[] = R"(
BEGINFILE NAME HELPN VERSION 1 PATH 5 LEN 60 TYPE ISAM
  BEGINFIELD
    FIELD KEY TYPE STRING 8 PREVAL ''
    FIELD REL TYPE STRING 40 PREVAL ''
  ENDFIELD
  BEGINKEY
    KEY 1 SEGMENT 1 IS KEY
  ENDKEY
ENDFILE
BEGINFILE NAME HELPR VERSION 1 PATH 5 LEN 80 TYPE ISAM
  BEGINFIELD
    FIELD KEY TYPE STRING 31 PREVAL ''
    FIELD REL TYPE STRING 30 PREVAL ''
    FIELD OFF TYPE LONGINT PREVAL 0
  ENDFIELD
  BEGINKEY
    KEY 1 SEGMENT 1 IS KEY
  ENDKEY
ENDFILE
BEGINFILE NAME ADDR VERSION 1 PATH 5 LEN 40 TYPE ISAM
  BEGINFIELD
    FIELD NAME TYPE STRING 10 PREVAL ''
    FIELD CITY TYPE STRING 12 PREVAL ''
    FIELD NR TYPE LONGINT PREVAL 0
  ENDFIELD
  BEGINKEY
    KEY 1 SEGMENT 1 IS NAME
    KEY 2 SEGMENT 1 IS NR
  ENDKEY
ENDFILE
END.
)";

std::vector<std::pair<std::string, std::string>> topics() {
    std::string fourteen;
    for (int i = 1; i <= 14; ++i)
        fourteen += "Line " + std::to_string(i) + " of a full page\n";
    return {
        {"Main Topic", "Welcome to the help of the demonstration.\n"
                       "see @Address book@ for details\n"
                       "and @Missing Topic@ for nothing\n"},
        {"Address book", "The address book holds the names.\nGo on to @Printing@.\n"},
        {"Printing", "Printing goes through the spool.\n"},
        {"Search window", "The search window lists records.\n"},
        {"Zebra", "Last topic of the index.\n"},
        {"Full page", fourteen},
    };
}

} // namespace

void write_demo_des(const char* file_name) {
    std::ofstream(file_name, std::ios::binary) << des_text;
}

std::string demo_help_text() {
    std::string text;
    for (const auto& t : topics())
        text += t.second + '\0';
    return text;
}

void write_demo_help(const char* directory) {
    std::string dir = std::string(directory) + "/";
    std::ofstream(dir + "helpt_asc", std::ios::binary) << demo_help_text();
    SetRealName("HELPN   ", (dir + "helpn_asc").c_str());
    SetRealName("HELPR   ", (dir + "helpr_asc").c_str());
    FileDes* n;
    FileDes* r;
    Open("HELPN   ", &n, 0);
    Open("HELPR   ", &r, 0);
    PreVals(n);
    s_str(n, "KEY", 1, "MAIN");
    s_str(n, "REL", 1, "Main Topic");
    WriteKey(n);
    long offset = 0;
    for (const auto& t : topics()) {
        char folded[256];
        funny_cnv(t.first.c_str(), folded);
        PreVals(r);
        s_str(r, "KEY", 1, folded);
        s_str(r, "REL", 1, t.first.c_str());
        s_long(r, "OFF", 1, offset);
        WriteKey(r);
        offset += static_cast<long>(t.second.size()) + 1;
    }
    ShutFile(n);
    ShutFile(r);
    UnsetRealName("HELPN   ");
    UnsetRealName("HELPR   ");
}

void write_demo_addresses() {
    FileDes* f;
    Open("ADDR    ", &f, 0);
    const char* rows[][2] = {{"MAIER", "Hamburg"},  {"MAI", "Kiel"},      {"MAIBAUM", "Bonn"},
                             {"MAYER", "Ulm"},      {"MUELLER", "Essen"}, {"ABEL", "Aachen"},
                             {"ZANDER", "Zwickau"}, {"MAIWALD", "Trier"}, {"MAISCH", "Worms"},
                             {"MAIK", "Jena"}};
    long nr = 0;
    for (const auto& row : rows) {
        PreVals(f);
        s_str(f, "NAME", 1, row[0]);
        s_str(f, "CITY", 1, row[1]);
        s_long(f, "NR", 1, ++nr);
        WriteKey(f);
    }
    ShutFile(f);
}
