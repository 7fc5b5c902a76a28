#include "textdb_maker.h"

#include <cstdio>

#include "datlib/dat_des.h"
#include "datlib/dat_path.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
// The gdbm header declares the ndbm calls without C linkage.
extern "C" {
#include <ndbm.h>
}
#include <sstream>

bool make_textdb(const std::string& base, const TextEntries& entries) {
    std::filesystem::path p(base);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    DBM* db = dbm_open(const_cast<char*>(base.c_str()), O_RDWR | O_CREAT | O_TRUNC, 0666);
    if (db == nullptr) return false;
    bool ok = true;
    for (const auto& [key, text] : entries) {
        datum k{const_cast<char*>(key.c_str()), static_cast<int>(key.size() + 1)};
        datum v{const_cast<char*>(text.c_str()), static_cast<int>(text.size() + 1)};
        ok = ok && dbm_store(db, k, v, DBM_REPLACE) == 0;
    }
    dbm_close(db);
    return ok;
}

TextEntries parse_text_source(const std::string& source) {
    TextEntries entries;
    std::istringstream in(source);
    std::string line;
    while (std::getline(in, line)) {
        size_t tab = line.find('\t');
        if (line.empty() || tab == std::string::npos) continue;
        entries.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    return entries;
}

std::string make_temp_dir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "datlib-XXXXXX").string();
    char* made = mkdtemp(tmpl.data());
    return made ? std::string(made) : std::string();
}

void rm_tree(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

void load_descriptions(const std::string& dir, const char* descriptions) {
    write_file(dir + "/FILE.DES", descriptions);
    snprintf(filedespath, sizeof filedespath, "%s/", dir.c_str());
    InitFileSys("");
    ClearPaths();
}
