// Small help files and an address file built with the record-file
// library, for the demonstration program and the tests.
#pragma once

#include <cstdint>
#include <string>

// Compiled list-layout code as the list printer reads it from DRUCK.BIN:
// opcodes and their operands, built one call at a time.
struct LayoutCode {
    std::string bytes;
    LayoutCode& b(int v) {
        bytes += static_cast<char>(v);
        return *this;
    }
    // A field or list name: 8 characters, blank padded.
    LayoutCode& name(const std::string& n) {
        std::string s = n;
        s.resize(8, ' ');
        bytes += s;
        return *this;
    }
    // A text with its length byte (terminator included) and terminator.
    LayoutCode& slice(const std::string& s) {
        b(static_cast<int>(s.size()) + 1);
        bytes += s;
        return b(0);
    }
    LayoutCode& i32(int32_t v) {
        for (int i = 0; i < 4; ++i)
            b((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
        return *this;
    }
    LayoutCode& pos(int lm, int lv, int cm, int cv) { return b(2).b(lm).b(lv).b(cm).b(cv); }
    LayoutCode& text(const std::string& s) { return b(3).slice(s); }
    LayoutCode& end() { return b(21); }
    size_t here() const { return bytes.size(); }
};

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
