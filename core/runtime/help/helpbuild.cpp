// helpbuild: compiles the help source of one application into the help
// files the data library's help viewer reads: helpn_<app> (help keys to
// topics), helpr_<app> (topics to the offset of their text) and helpt_<app>
// (the texts, broken into screen lines and pages, each ended by a NUL).
//   helpbuild [-nobreak] <app> <input file> <output path> [ASCII]
// The output path is a pattern whose "%N" stands for each file's name.
// Without a fourth argument, or with "ASCII", the text terminal layout is
// used (keys of 7, lines of 66, pages of 14); any other gives the window
// layout (keys of 60, lines of 50, pages of 13).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "datlib/dat_env.h"
#include "datlib/dat_file.h"
#include "datlib/dat_start.h"
#include "datlib/dat_ver.h"
#include "datlib/print/such.h"
#include "datlib/textdb.h"
#include "help_des.h"

namespace {

const char helpn_id[] = "HELPN   ";
const char helpr_id[] = "HELPR   ";
constexpr size_t source_line_max = 249;
constexpr size_t relation_max = 30;

const char* const messages[] = {
    "",
    "initializer (#) not found",
    "name for relation too long",
    "textline too long",
    "initializer (#) on wrong position",
    "text not found",
    "key symbol (#...) too long",
    "no name for relation assigned",
    "relation misspelled (@...@)",
    "relation (@...@) not found",
    "key symbol  (#...) multiply defined",
    "relation (#... ,) multiply defined",
    "no initializer (#) found yet",
    "relation (@...@) not terminated by @ !",
};

struct Layout {
    size_t key_max, line_max, lines_per_page;
    bool window;
};

struct Compiler {
    Layout layout{};
    FILE* in = nullptr;
    FILE* text = nullptr;
    FileDes* helpn = nullptr;
    FileDes* helpr = nullptr;
    int zeile = 0;
    bool errors = false;
    bool in_topic = false;
    std::string key, relation, last_relation;
    bool last_entered = false;
    long last_fileoffset = 0;
    size_t position_within_line = 0, number_of_lines_per_page = 0;
    bool reference_open = false;

    void error(int n) {
        errors = true;
        char text[128];
        std::snprintf(text, sizeof text, " line: %d  %s", zeile, messages[n]);
        Dumb_Fehler(text);
    }

    // A source line: up to its LF (not kept), the end of the file or 249
    // bytes; false at the end of the file.
    bool read_a_line(std::string& line) {
        line.clear();
        int c = std::getc(in);
        if (c == EOF) return false;
        for (; c != EOF && c != '\n'; c = std::getc(in)) {
            line += static_cast<char>(c);
            if (line.size() == source_line_max) break;
        }
        ++zeile;
        return true;
    }

    void put(char c) { std::fputc(c, text); }

    void MakeNewLine() {
        if (reference_open) error(13);
        put('\n');
        ++number_of_lines_per_page;
        position_within_line = 0;
        reference_open = false;
    }

    static std::string key_form(const std::string& name) {
        char folded[LIBSTR_SIZE];
        funny_cnv(name.c_str(), folded);
        return folded;
    }

    void UpdateKeyFile() {
        if (!key.empty() && !relation.empty()) {
            // A key or a topic taken twice would hide the first one's topic.
            PreVals(helpn);
            s_str(helpn, "KEY", 1, key.c_str());
            if (ExistKey(helpn, 1) == DAT_OK) {
                error(10);
            } else {
                s_str(helpn, "REL", 1, key_form(relation).c_str());
                if (WriteKey(helpn) != DAT_OK) error(10);
            }
        }
        if (!last_entered || relation != last_relation) {
            PreVals(helpr);
            s_str(helpr, "KEY", 1, key_form(relation).c_str());
            if (ExistKey(helpr, 1) == DAT_OK) {
                error(11);
            } else {
                s_str(helpr, "REL", 1, relation.c_str());
                s_long(helpr, "OFF", 1, last_fileoffset);
                if (WriteKey(helpr) != DAT_OK) error(11);
            }
            last_relation = relation;
            last_entered = true;
        }
        long size = std::ftell(text);
        if (size > last_fileoffset) {
            put('\0');
            last_fileoffset = std::ftell(text);
        }
        position_within_line = 0;
        number_of_lines_per_page = 0;
    }

    static std::string trim(const std::string& s) {
        size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
        return a == std::string::npos ? "" : s.substr(a, b - a + 1);
    }

    void AnalyzeLine(const std::string& line) {
        size_t comma = line.find(',', 1);
        if (comma == std::string::npos) {
            error(9);
            key.clear();
            relation.clear();
            in_topic = true;
            return;
        }
        key = trim(line.substr(1, comma - 1));
        relation = trim(line.substr(comma + 1));
        if (key.size() > layout.key_max || relation.size() > relation_max) {
            error(2);
            key.clear();
            relation.clear();
            in_topic = false;
            return;
        }
        in_topic = true;
    }

    // Characters from at up to the next blank or the line's end.
    static size_t word_length(const std::string& line, size_t at) {
        size_t end = line.find(' ', at);
        return (end == std::string::npos ? line.size() : end) - at;
    }

    void UpdateTextFile(const std::string& line) {
        reference_open = false;
        for (size_t i = 0; i < line.size(); ++i) {
            char c = line[i];
            if (position_within_line >= layout.line_max && c != ' ') MakeNewLine();
            if (c == ' ') {
                if (position_within_line + 1 < layout.line_max) {
                    put(' ');
                    ++position_within_line;
                }
            } else if (c == '@') {
                if (!reference_open) {
                    size_t end = line.find('@', i + 1);
                    size_t n = (end == std::string::npos ? line.size() : end) - (i + 1);
                    if (n + position_within_line >= layout.line_max) MakeNewLine();
                }
                reference_open = !reference_open;
                put('@');
            } else if (c == '~') {
                if (layout.window) {
                    MakeNewLine();
                } else {
                    do
                        MakeNewLine();
                    while (number_of_lines_per_page < layout.lines_per_page);
                }
                number_of_lines_per_page = 0;
            } else {
                size_t n = word_length(line, i + 1);
                if (n + position_within_line >= layout.line_max && n != layout.line_max)
                    MakeNewLine();
                put(c);
                ++position_within_line;
            }
        }
        MakeNewLine();
    }

    void process_all() {
        std::string line;
        while (read_a_line(line)) {
            if (!line.empty() && line[0] == '%') continue;
            if (!line.empty() && line[0] == '#') {
                if (in_topic) UpdateKeyFile();
                AnalyzeLine(line);
            } else if (in_topic) {
                UpdateTextFile(line);
            } else {
                error(12);
            }
        }
    }
};

std::string first_word(const char* arg) {
    std::string s = arg;
    return s.substr(0, s.find(' '));
}

void remove_record_file(const std::string& name) {
    for (const char* ext : {".dat", ".dat-wal", ".dat-shm", ".idx", ".ver"})
        std::remove((name + ext).c_str());
}

[[noreturn]] void fail(const char* message) {
    Dumb_Fehler(message);
    std::exit(1);
}

} // namespace

int main(int argc, char** argv) {
    int a = 1;
    if (a < argc && argv[a][0] == '-') ++a; // -nobreak changes nothing
    if (a >= argc) fail("no application short name specified");
    std::string app = first_word(argv[a]);
    if (a + 1 >= argc) fail("unable to access input file! Aborting ...");
    std::string input = first_word(argv[a + 1]);
    if (a + 2 >= argc) fail("no path (locale/.../%N) for output files specified!");
    std::string pattern = first_word(argv[a + 2]);
    bool window = a + 3 < argc && first_word(argv[a + 3]) != "ASCII";

    // The data library reads its descriptions from a directory of its own,
    // made in the temporary directory (TMPDIR, else /tmp).
    const char* tmp = std::getenv("TMPDIR");
    if (tmp == nullptr || *tmp == '\0') tmp = "/tmp";
    std::string des_buf = std::string(tmp) + "/helpbuild-XXXXXX";
    char* des_dir = des_buf.data();
    if (mkdtemp(des_dir) == nullptr) fail("unable to create a work directory");
    std::string des = std::string(des_dir) + "/FILE.DES";
    std::ofstream(des) << help_des_text << "END.\n";
    char cwd[LIBSTR_SIZE];
    if (pattern[0] != '/' && getcwd(cwd, sizeof cwd) != nullptr)
        pattern = std::string(cwd) + "/" + pattern;
    std::snprintf(DatDataDir, sizeof DatDataDir, "/");
    StartProg2((std::string(des_dir) + "/").c_str(), "HELPCOMP", 0, 0, 0, 0);
    std::remove(des.c_str());
    rmdir(des_dir);
    PadBlank(1);

    char name_t[LIBSTR_SIZE], name_n[LIBSTR_SIZE], name_r[LIBSTR_SIZE];
    FillPathWithFile(name_t, pattern.c_str(), ("helpt_" + app).c_str());
    FillPathWithFile(name_n, pattern.c_str(), ("helpn_" + app).c_str());
    FillPathWithFile(name_r, pattern.c_str(), ("helpr_" + app).c_str());
    SetRealName(helpn_id, name_n);
    SetRealName(helpr_id, name_r);
    auto remove_outputs = [&] {
        std::remove(name_t);
        remove_record_file(name_n);
        remove_record_file(name_r);
    };
    remove_outputs();

    Compiler c;
    c.layout = window ? Layout{60, 50, 13, true} : Layout{7, 66, 14, false};
    const char* failed = nullptr;
    if ((c.in = std::fopen(input.c_str(), "rb")) == nullptr)
        failed = "unable to access input file! Aborting ...";
    else if ((c.text = std::fopen(name_t, "wb")) == nullptr)
        failed = "Unable to open output file! Aborting ...";
    else if (Open(helpn_id, &c.helpn, 0) != DAT_OK)
        failed = "unable to open output file helpn_! Aborting ...";
    else if (Open(helpr_id, &c.helpr, 0) != DAT_OK)
        failed = "Unable to open output file helpr! Aborting ...";
    if (failed == nullptr) {
        c.process_all();
        c.put('\0');
    }
    if (c.in != nullptr) std::fclose(c.in);
    if (c.text != nullptr && std::fclose(c.text) != 0) c.errors = true;
    if (c.helpn != nullptr) ShutFile(c.helpn);
    if (c.helpr != nullptr) ShutFile(c.helpr);
    if (failed != nullptr || c.errors) {
        if (failed != nullptr) Dumb_Fehler(failed);
        remove_outputs();
        std::exit(1);
    }
    EndProg();
}
