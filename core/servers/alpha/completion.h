// The end of a document's way through the server: the finishing actions of
// a send job with a final result, the receive actions of a document filed
// into an in-tray, the automatic copies, the mail notices through the
// mail-sending program, and the message-waiting commands for the "devad"
// line.
#pragma once

#include <cstddef>
#include <cstdio>

#include "proto/alpha.h"

// ---- finishing and receive actions ----------------------------------------

// The owner's actions after a send job reached its final result: message
// waiting, print-out, mail notice (the extra text, when not empty, goes
// into the notice), and for a job routed in from another server the route
// reply to its origin.
void sf_aktion(const a_s_rec_new* rec, const a_user_rec* user, const char* extra);
// The owner's actions for a received document: message waiting, mail
// notice and print-out.  Only the version 1 record is served.
void e_aktion(const a_e_rec_new* rec, const a_user_rec* user, const char* extra);
// The automatic copy of a finished send job (SEND_CP) and of a received
// document (REC_CP) to the configured address; 1 when a copy was queued.
int send_cp(const a_s_rec_new* rec);
int rec_cp(const a_e_rec_new* rec, const a_user_rec* user);

// ---- mail notices -----------------------------------------------------------

// Starts FAXROOT/etc/mailsend with "-s", the subject and the recipient as
// separate arguments and a pipe to its input.  A recipient that starts with
// "-" is refused; control characters of the subject become blanks.
// command (size bytes) gets the command as logged.  True when the pipe is
// open.
bool open_mail_pipe(FILE** pipe, char* command, size_t size, const char* recipient,
                    const char* subject);
// Closes the pipe and waits for the program: true for exit status 0.
bool close_mail_pipe(FILE** pipe);
// The meta string in the language of the notices (MAIL_LANG, else
// LANGUAGE_IDENTIFIER, else "english_us"); answers out.
char* translate_mail(char* out, size_t size, const char* meta);

// ---- message-waiting commands ---------------------------------------------------

// "%s %s %c": code 11 on, 13 off (12 and 14 with first 0), the extension
// and the letter; queued when a devad line is defined.  1 when queued.
int devad_command(int first, const char* extension, bool on, char letter);
int send_devad(const char* command);
bool search_devad();
void add_devad_command(const char* command);
void del_devad_command();
// The queue (for the hand-out and the tests).
long devad_queue_count();
const char* devad_queue_head();
// Empties the queue and forgets the devad line (server start).
void init_devad();
