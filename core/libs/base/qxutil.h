// Small utilities every program links: bounded strings and number texts,
// whole-file and block file access, pipes to commands, the checks the servers
// apply to user ids, owners and station ids, page file names, the server status
// file and a few process-wide settings.
//
// Yes/no functions answer 1 or 0; the file functions report through an `ok`
// out-parameter (1 success, 0 failure).  Texts marked "static" live in a buffer
// that the next call overwrites.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/qxassert.h"
#include "base/timetext.h"

// ---------------------------------------------------------------- strings

// Copies at most n characters and always terminates (dst needs n + 1 bytes).
char* my_strncpy(char* dst, const char* src, size_t n);
// The variable's value cut to n characters (dst needs n + 1 bytes), or "".
char* my_getenv(const char* name, size_t n, char* dst);
// printf into buf; returns buf.
char* my_sprintf(char* buf, const char* format, ...) __attribute__((format(printf, 2, 3)));
const char* bool_string(int flag); // "true" / "false"
const char* ok_string(int flag);   // "ok" / "not ok"
char upperchar(char c);
char* upperline(char* text);
int char2jn(char c); // upper case of c is J or Y
char j_n(int flag);  // 'J' or 'N'
// Strips one pair of matching outer quotes (after leading white space); else
// the text unchanged.  Into dst, or with no dst into a static buffer of at most
// 1000 characters.  Null text gives null.
char* unquote(const char* text, char* dst);
int str2long(const char* text, long* out); // "%ld"; 0 and *out = 0 on failure
int hex2long(const char* text, long* out); // "%lx"
const char* long2dez(long n);              // static "%ld"
const char* long2dezu(unsigned long n);    // static "%lu"
const char* long2hex(long n);              // static "%8lx" of the 32-bit value
char* long2fn(long n, char* buf);          // "%x" of the 32-bit value; returns buf
// Removes trailing white space; returns the last character kept (text - 1
// when nothing is kept).
char* trailspacestrip(char* text);
long Maximum(long a, long b);
long Minimum(long a, long b);
unsigned long bit_i(int n);                         // word with bit n (0-31) set
void bit_set(unsigned long* word, int n, int flag); // set or clear bit n
int bit_test(unsigned long word, int n);            // 0 or 1
// 4 or 2 bytes, least significant first; 1 when written.
int WriteLong(FILE* f, long value);
int WriteShort(FILE* f, int value);

// ---------------------------------------------------------------- files

// Open a text file (path at most 255 characters) for reading, or for writing
// (truncating); a stream already in *stream is reopened on the path.  The
// result equals *ok.
int OpenRead(FILE** stream, const char* path, int* ok);
int OpenWrite(FILE** stream, const char* path, int* ok);
void CloseText(FILE** stream);
int fileopenc(FILE* stream);
int SeekText(FILE* f, long offset); // 1 on success
long TellText(FILE* f);

// Reads the whole file into a new buffer (malloc, NUL appended; the caller
// frees it); on failure *data is null and *length 0.
void rd_file(const char* path, long* length, char** data, int* ok);
// size 0: *count = size of the file; else reads up to size bytes from offset.
void rd_block(const char* path, long offset, long size, char* buffer, long* count, int* ok);
// Creates or truncates (owner read/write) and writes all bytes.
void wr_file(const char* path, long length, const char* data, int* ok);
// offset 0: as wr_file; else writes into the existing file at the offset.
void wr_block(const char* path, long offset, long length, const char* data, int* ok);
void ap_file(const char* path, long length, const char* data, int* ok);
void cp_file(const char* from, const char* to, int* ok);
int Copy_File(const char* from, const char* to); // 0, or -1 (errno kept)
int Move_File(const char* from, const char* to); // rename; 0 on success
void mv_file(const char* from, const char* to, int* ok);
int ln_file(const char* from, const char* to, int* ok); // hard link; 1 on success
void rm_file(const char* path, int* ok);                // a missing file is ok
int Kill_File(const char* path);                        // unlink's result
int Exist_File(const char* path);                       // exists and is writable
// Deletes every file matching the wildcard pattern (glob(3), no shell);
// directories are left alone.  0 when every match was deleted (also when
// nothing matched), -1 otherwise.
int Kill_Multiple(const char* pattern);
// Deletes `to`, then renames `from` to `to`; 1 on success, else 0 with a
// message on stderr.
int KeepBackupFile(const char* from, const char* to);
// Makes FAXROOT/logging/name a hard link to file; 0.
int LinkToLogging(const char* file, const char* name);
// The last line of a text file that holds more than blanks, looked for in
// its last 4 KB, control bytes as blanks, cut to n characters (dst needs
// n + 1 bytes); "" when there is none or no file.  Returns dst.  What a
// program that ended said last in its nohup.out.
char* last_text_line(const char* path, char* dst, size_t n);

// Pipe to a program started with an argument vector, without a shell: argv[0]
// is the program (searched in PATH), the vector ends with a null.  With
// write set the stream feeds the program's input, else it reads its output.
// For everything built from job data, requests, files or mail.
int open_pipe_argv(FILE** stream, const char* const argv[], int write, int* ok);
// Pipe to a command line run by the shell.  Only for an administrator's own
// configured command (a print filter, a log hook); never paste outside data
// into the command text.
int open_pipe(FILE** stream, const char* command, int write, int* ok);
// Closes a pipe of either form and waits for its program; *ok is 1 when there
// was no pipe or the exit status is 0.  The variable is cleared.  Returns the
// wait status (0 for no pipe, -1 when waiting failed).
int close_pipe(FILE** stream, int* ok);

// ---------------------------------------------------------------- checks

int legal_id_char(char c);
int legal_id_str(const char* text);
// The user is the owner or FAXADM (ids compared on 10 characters).
int LegalUser(const char* owner, const char* user);
// The same; when false appends "illegal user %s (owner %s), " to message.
int LegalUserMsg(const char* owner, const char* user, char* message);
// 1 when the station id is valid, else 0 with the reason appended to message.
int check_tsi_valid(const char* tsi, char* message);
// Similarity of two station ids, 0 to 1000.
int check_tsi_match(const char* tsi, const char* other);

// ---------------------------------------------------------------- names, times, settings

long jetzt();
long GetTimeOffset(); // always 0
long odf_tz_offset(); // always 0
// Local date (month 1-12, year from 1900) to seconds; weekday is ignored.
long Time2Long(int day, int month, int year, int hour, int minute, int second, int weekday);
// Weekday 8:00-17:59 local gives 18:00:00 of that day; else t unchanged.
long to_nacht(long t);
const char* localhostname(); // static; LOCALHOSTNAME or the node name
const char* nl_str();
const char* GetDevelopLogoId(); // static; FAXROOT/config/develop.logo line 1
const char* GetSysErrMsg();     // static "errno: %d, msg text: '%s'"
void ResetSysErr();
void Qx_WaitSecs(int n);

extern int32_t debuglevel;
void setdebuglevel(int32_t n);
int32_t getdebuglevel();
int set_dtablesize(int n, int* out); // *out = 0, returns 34

// ---------------------------------------------------------------- server status file

// State words of "server.sta", by index.
enum : int {
    SS_STOPPED = 0,
    SS_RUNNING = 1,
    SS_SHUTDOWN = 2,
    SS_RESYNC = 3,
    SS_CONVERTING = 4,
};
extern const char* const ss_state_words[5];

// Reads "server.sta" of the working directory: 0 ok, 12 missing, 13 a line
// missing or unreadable, 14 an unknown state word (pid and time are set).
int read_ss_file(unsigned* pid, long* time, int* state);
// Writes "server.sta" (through a temporary file renamed over it): 0 ok,
// 9 cannot create or replace, 10 write failed (or no such state), 11 close
// failed.
int write_ss_file(int state);
