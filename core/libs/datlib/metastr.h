// Meta strings: texts in which "$", a key and ":" stand for the key's text
// in a language, and "$$" for one "$".  Job logs and status texts are
// written this way and translated when they are shown.  The key "time "
// followed by a number of seconds stands for that time as a date text.
#pragma once

#include <cstddef>
#include <string>

// The translation of one key: for "time <seconds>" the standard date text
// without its line end; otherwise the key's text in the program's own
// text database (language null or empty) or in the "textdb" of the given
// language, or the key itself when there is none.
std::string get_meta_str(const std::string& key, const char* language);

// Translates source into target, which holds size bytes (the text is cut
// to fit).  An empty or null language means the current one.  Both return
// target.
char* utMetastrLangTranslate(char* target, const char* source, const char* language, size_t size);
char* utMetastrTranslate(char* target, const char* source, size_t size);
