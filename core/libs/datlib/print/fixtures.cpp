/*
 * Builds a small set of data from tables in the code: a file description, help topics with their
 * index, an address file and one compiled list layout. The description has to be written and the
 * library started on it before the functions that call Open can run. Text and index are made
 * separately from the same topic table, and the layout blocks share one growing code string, so in
 * both cases the stored offsets depend on the order in which the parts are appended.
 */
#include "datlib/print/fixtures.h"

#include "datlib/dat_file.h"
#include "datlib/print/such.h"
#include "help_des.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The help files as the viewer reads them, then the demonstration's own.
const std::string des_text = std::string(help_des_text) + R"(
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
BEGINFILE NAME LISTEN VERSION 1 PATH 5 LEN 120 TYPE ISAM
  BEGINFIELD
    FIELD LISTE TYPE STRING 8 PREVAL ''
    FIELD NAME TYPE STRING 30 PREVAL ''
    FIELD PL TYPE INT PREVAL 0
    FIELD ES TYPE INT PREVAL 1
    FIELD EZ TYPE INT PREVAL 1
    FIELD LZ TYPE INT PREVAL 0
    FIELD CPI TYPE INT PREVAL 10
    FIELD ABRTXT TYPE STRING 40 PREVAL ''
  ENDFIELD
  BEGINKEY
    KEY 1 SEGMENT 1 IS LISTE
  ENDKEY
ENDFILE
BEGINFILE NAME BLOECKE VERSION 1 PATH 5 LEN 60 TYPE ISAM
  BEGINFIELD
    FIELD LISTE TYPE STRING 8 PREVAL ''
    FIELD BLOCK TYPE STRING 8 PREVAL ''
    FIELD OFF TYPE LONGINT PREVAL 0
    FIELD SAME TYPE STRING 1 PREVAL 'N'
    FIELD BLEN TYPE INT PREVAL 0
    FIELD ZEIL TYPE INT PREVAL 0
    FIELD REP TYPE INT PREVAL 0
  ENDFIELD
  BEGINKEY
    KEY 1 SEGMENT 1 IS LISTE KEY 1 SEGMENT 2 IS BLOCK
  ENDKEY
ENDFILE
END.
)";

// Compiled layout code.
using Code = LayoutCode;

// The order here is the order in the text file and so fixes the offsets. "Missing Topic" is
// referred to but has no entry, which gives the viewer a reference that cannot be followed.
std::vector<std::pair<std::string, std::string>> topics() {
    std::string fourteen;
    // Fourteen line ends fill one viewer page exactly; the NUL after them then closes a second
    // page with a single empty line.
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
    // The NUL is part of the text, so the result must be handled by its size and not as a C
    // string.
    for (const auto& t : topics())
        text += t.second + '\0';
    return text;
}

void write_demo_help(const char* directory) {
    std::string dir = std::string(directory) + "/";
    std::ofstream(dir + "helpt_asc", std::ios::binary) << demo_help_text();
    // The names carry no extension and must be set before Open, which is given just the file id.
    // They are taken back once both files are shut.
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
        // The 1 counts the NUL that demo_help_text puts after each topic. "Main Topic" has 105
        // bytes, so "Address book" starts at offset 106.
        offset += static_cast<long>(t.second.size()) + 1;
    }
    ShutFile(n);
    ShutFile(r);
    UnsetRealName("HELPN   ");
    UnsetRealName("HELPR   ");
}

void write_demo_list() {
    FileDes* l;
    FileDes* b;
    Open("LISTEN  ", &l, 0);
    Open("BLOECKE ", &b, 0);
    PreVals(l);
    s_str(l, "LISTE", 1, "ADDR");
    s_str(l, "NAME", 1, "Address list");
    s_int(l, "PL", 1, 20);
    s_int(l, "ES", 1, 3);
    s_int(l, "EZ", 1, 1);
    s_int(l, "LZ", 1, 20);
    s_int(l, "CPI", 1, 10);
    s_str(l, "ABRTXT", 1, "*** Printing cancelled ***");
    WriteKey(l);
    std::string code;
    // Appends one block: the record takes the present length of the code as its offset, so it must
    // be written before the code grows. KOPF starts at 0 and has 42 bytes plus the closing 21,
    // which puts ROW at 43. SAME, BLEN and REP are not set here and stay as PreVals leaves them.
    auto block = [&](const char* name, const Code& c, int zeil) {
        PreVals(b);
        s_str(b, "LISTE", 1, "ADDR");
        s_str(b, "BLOCK", 1, name);
        s_long(b, "OFF", 1, static_cast<long>(code.size()));
        s_int(b, "ZEIL", 1, zeil);
        WriteKey(b);
        code += c.bytes + static_cast<char>(21);
    };
    // Header: a bold title and the page number; a row: name, city, number
    // (mask "#0", right-aligned in 4 places); a footer of one line.
    block("KOPF",
          Code()
              .pos(1, 1, 1, 1)
              .b(6)
              .text("ADDRESS LIST")
              .b(7)
              .pos(2, 0, 1, 40)
              .text("Page ")
              .b(10)
              .b(2)
              .slice("#0")
              .b(0),
          0);
    block("ROW",
          Code()
              .pos(3, 1, 1, 1)
              .b(5)
              .name("NAME")
              .b(2)
              .b(1)
              .pos(2, 0, 1, 15)
              .b(5)
              .name("CITY")
              .b(2)
              .b(1)
              .pos(2, 0, 1, 30)
              .b(5)
              .name("NR")
              .b(1)
              .b(2)
              .slice("#0")
              .b(6)
              .b(4),
          0);
    block("FUSS", Code().pos(1, 1, 1, 1).text("-- end of page --"), 1);
    ShutFile(l);
    ShutFile(b);
    // Written in binary mode because the OFF values count bytes of exactly this string.
    std::ofstream(std::string(filedespath) + "DRUCK.BIN", std::ios::binary) << code;
}

void write_demo_addresses() {
    FileDes* f;
    Open("ADDR    ", &f, 0);
    const char* rows[][2] = {{"MAIER", "Hamburg"},  {"MAI", "Kiel"},      {"MAIBAUM", "Bonn"},
                             {"MAYER", "Ulm"},      {"MUELLER", "Essen"}, {"ABEL", "Aachen"},
                             {"ZANDER", "Zwickau"}, {"MAIWALD", "Trier"}, {"MAISCH", "Worms"},
                             {"MAIK", "Jena"}};
    long nr = 0;
    // NR follows the order of the table while key 1 sorts by name: ABEL comes first by name but
    // has number 6. Six names begin with MAI, so a search for that beginning has several hits.
    for (const auto& row : rows) {
        PreVals(f);
        s_str(f, "NAME", 1, row[0]);
        s_str(f, "CITY", 1, row[1]);
        s_long(f, "NR", 1, ++nr);
        WriteKey(f);
    }
    ShutFile(f);
}
