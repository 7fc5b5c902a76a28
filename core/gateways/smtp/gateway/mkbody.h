// MIME bodies of stored documents: fax pages as TIFF, GIF or PDF files,
// voice pages as WAVE files, telex and SMS pages as text, and the
// document's log as "umslog.txt".
#pragma once

#include <gmime/gmime.h>

#include <cstdint>
#include <string>

// The body of document faxid of kind (0 send, 1 received, 2 pool) of the
// gateway user for the network type: a multipart/mixed with the text (or
// the configured text file) first.  skipFirst leaves out page 1.  On
// failure no body.  incomplete, when given, tells whether a page was left
// out or went in only in part (a page that would not export, a voice page
// that would not convert).
uint32_t MakeBody(long faxid, int kind, int net, bool skipFirst, const char* text,
                  GMimeObject** body, bool* incomplete = nullptr);

// The variant of a page appended to path, or to out; a missing variant
// adds nothing.
uint32_t Page2Bytes(long faxid, int kind, int page, int variant, std::string* out);
uint32_t Page2File(long faxid, int kind, int page, int variant, const std::string& path);

// The text of the file with CR LF line ends.
std::string CrlfText(const std::string& text);
