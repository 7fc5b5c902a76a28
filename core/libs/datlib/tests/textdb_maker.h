// Test support: text databases written through the same dbm calls the
// library reads them with, and temporary folders.
#pragma once

#include <string>
#include <utility>
#include <vector>

using TextEntries = std::vector<std::pair<std::string, std::string>>;

// Writes base.pag / base.dir with every key and value stored with its
// terminating NUL byte.  Folders on the way are created.
bool make_textdb(const std::string& base, const TextEntries& entries);

// The readable source of a text database: one "key<TAB>text" per line.
TextEntries parse_text_source(const std::string& source);

// A fresh folder under the system's temporary directory, removed with rm_tree.
std::string make_temp_dir();
void rm_tree(const std::string& path);
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);

// Writes the descriptions as dir/FILE.DES, reads them into the library's
// file tree and clears the data paths; a test then sets the paths it uses.
void load_descriptions(const std::string& dir, const char* descriptions);
