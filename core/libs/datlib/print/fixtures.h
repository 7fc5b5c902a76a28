// Small help files and an address file built with the record-file
// library, for the demonstration program and the tests.
#pragma once

#include <string>

// FILE.DES with HELPN, HELPR (their data files named at run time) and the
// address file ADDR.
void write_demo_des(const char* file_name);
// helpn_asc, helpr_asc and helpt_asc in the directory; the library must be
// started on the description above.
void write_demo_help(const char* directory);
// The address file ADDR (key 1 NAME, key 2 NR: 1 to 10 in the order
// MAIER, MAI, MAIBAUM, MAYER, MUELLER, ABEL, ZANDER, MAIWALD, MAISCH, MAIK).
void write_demo_addresses();
// The list ADDR in LISTEN and BLOECKE and its code in DRUCK.BIN: header
// KOPF, footer FUSS (one line) and the block ROW of the fields NAME, CITY
// and NR; 20 lines a page, first column 3.
void write_demo_list();
// The help text of the demonstration topics, in file order.
std::string demo_help_text();
