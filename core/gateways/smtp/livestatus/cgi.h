// The CGI routines of livestatus: the request's name=value entries and the
// frame of the HTML page.
#pragma once

#include <string>
#include <vector>

struct CgiEntry {
    std::string name, value;
};

// Fills the list from the request (GET query, form-encoded POST body or
// the interactive mode); the number of entries.  A request that cannot be
// read ends the program with status 1 and a message on the error stream.
int ParseCgiInput(std::vector<CgiEntry>* list);
// The entries of one name=value&... text, in order.
void SplitCgiText(const std::string& text, std::vector<CgiEntry>* list);
// The value of the first entry of that name, or null.
const std::string* GetCgiValue(const std::vector<CgiEntry>& list, const char* name);

// The text with & < > and " as character entities.
std::string Html(const std::string& text);

void WriteContentType();
void BeginPage(const char* title);
void EndPage();
// The error box and the page's end; message is shown as text.
void ReportError(const std::string& message);
