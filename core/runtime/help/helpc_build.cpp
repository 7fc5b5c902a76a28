// helpc_build: compiles a help source into the help viewer's three files:
// NAME_n and NAME_r (record files of the descriptions HELPN and HELPR) and
// NAME_t (the topic texts, each ended by a NUL byte).
//   helpc_build <source> <description dir> <output dir> <suffix>
// The source holds topics: a line "= Title" starts one, a line "ids:"
// followed by help ids (at most 7 characters each) names the ids that
// open it, every other line is its text ("@Title@" refers to a topic);
// ";" at the start of a line makes a comment.
#include "datlib/dat_des.h"
#include "datlib/dat_file.h"
#include "datlib/dat_start.h"
#include "datlib/print/such.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Topic {
    std::string title;
    std::vector<std::string> ids;
    std::string text;
};

bool parse(const char* path, std::vector<Topic>& topics) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == ';') continue;
        if (line.rfind("= ", 0) == 0) {
            topics.push_back(Topic{line.substr(2), {}, ""});
            continue;
        }
        if (topics.empty()) {
            if (line.empty()) continue;
            fprintf(stderr, "%s, line %d: text before the first topic\n", path, number);
            return false;
        }
        if (line.rfind("ids:", 0) == 0) {
            std::istringstream words(line.substr(4));
            for (std::string id; words >> id;) {
                if (id.size() > 7) {
                    fprintf(stderr, "%s, line %d: help id %s too long\n", path, number, id.c_str());
                    return false;
                }
                topics.back().ids.push_back(id);
            }
            continue;
        }
        topics.back().text += line + "\n";
    }
    // Blank lines at the end of a topic belong to nothing.
    for (Topic& t : topics)
        while (t.text.size() >= 2 && t.text.compare(t.text.size() - 2, 2, "\n\n") == 0)
            t.text.pop_back();
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: %s <source> <description dir> <output dir> <suffix>\n", argv[0]);
        return 1;
    }
    std::vector<Topic> topics;
    if (!parse(argv[1], topics)) {
        perror(argv[1]);
        return 1;
    }
    std::string des = std::string(argv[2]) + "/";
    std::string out = std::string(argv[3]) + "/";
    std::string suffix = argv[4];
    StartProg2(des.c_str(), "HELPBLD ", 0, 0, 0, 0);
    std::string n_name = out + "helpn_" + suffix, r_name = out + "helpr_" + suffix;
    for (const std::string& f : {n_name, r_name})
        for (const char* ext : {".dat", ".idx"})
            unlink((f + ext).c_str());
    std::ofstream text(out + "helpt_" + suffix, std::ios::binary | std::ios::trunc);
    SetRealName("HELPN   ", n_name.c_str());
    SetRealName("HELPR   ", r_name.c_str());
    FileDes* n;
    FileDes* r;
    if (Open("HELPN   ", &n, 0) != DAT_OK || Open("HELPR   ", &r, 0) != DAT_OK) {
        fprintf(stderr, "%s: cannot create the help record files\n", argv[0]);
        return 1;
    }
    long offset = 0;
    for (const Topic& t : topics) {
        char folded[256];
        funny_cnv(t.title.c_str(), folded);
        PreVals(r);
        s_str(r, "KEY", 1, folded);
        s_str(r, "REL", 1, t.title.c_str());
        s_long(r, "OFF", 1, offset);
        WriteKey(r);
        for (const std::string& id : t.ids) {
            PreVals(n);
            s_str(n, "KEY", 1, id.c_str());
            s_str(n, "REL", 1, t.title.c_str());
            WriteKey(n);
        }
        text << t.text << '\0';
        offset += static_cast<long>(t.text.size()) + 1;
    }
    ShutFile(n);
    ShutFile(r);
    text.close();
    printf("%s: %zu topics\n", argv[1], topics.size());
    return text ? 0 : 1;
}
