// Facts that only a document's journal on alpha records: the job a send
// job was copied from, the charge tics of its transmissions and the
// receivers a received document was routed to; and their letters in the
// line formats of the document search.
#pragma once

#include <rpc/rpc.h>

#include <functional>
#include <string>

struct ScanLog {
    char user[11] = ""; // copy-source user ("" when the journal names none)
    long tics = 0;
    long source = 0;        // copy-source document number
    char receivers[101] = "";
};

// Reads the journal of the document (basket 0, 1, 2) in blocks of ten
// lines; receivers are joined by the separator.  A failed call ends the
// process ("error in RPC call", 16).
void scan_log(CLIENT* clnt, int basket, long faxid, ScanLog* out, const char* separator);

// Copies the format into out (at most 100 characters), replacing the
// journal letters (outgoing old form t, U, F; new form F; incoming U) by
// their values.  The journal is read only while *once is false, which is
// then set.  Other sequences are kept for the record formatter.
void scan_and_replace(CLIENT* clnt, const char* format, long faxid, int basket, bool old_form,
                      char* out, bool* once, ScanLog* values);

// The text as one shell word in single quotes.
std::string shell_word(const std::string& text);

// The format with every sequence replaced by its value as one shell word:
// journal letters from values (read once, as scan_and_replace), the other
// letters by record, which formats one sequence ("%-10u") by the record
// formatter.  Free text stays as it is.
std::string quote_format(CLIENT* clnt, const char* format, long faxid, int basket, bool old_form,
                         bool* once, ScanLog* values,
                         const std::function<std::string(const std::string&)>& record);
