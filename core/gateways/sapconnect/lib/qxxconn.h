// Alpha document operations of the SAP gateway, always as the gateway
// user: login, received entries, deletion, bookings, telex detection and
// the export of received documents into files.
#pragma once

#include "proto/alpha.h"

long qx_login();
int gw_getrec(int area, long number, char* out1, char* user, char* comment, char* out4);
void gw_putnobif(long number, int area);
void gw_exc_status(long number, int area);
// Takes a document off the gateway user's bookings, by compatibility level.
void gw_unbook(long number, int area);
void del_recv_doc();
short telexnotfax(const a_e_rec* entry);
// Multi-page mode: 0 success, -1 failure.  Single-page: pages written, 0
// on failure; -1 without alpha.
int gw_expdoc(int area, long number, int format, const char* path, int multipage);
// SendParmIn stored as page 1, variant 10 of the document; 1 when alpha took it.
int gw_putpage(long* number);
// Page 1, variant 10 of send job number into SendParmOut: 1 when it holds
// the 5,004 bytes of a SendParm record.
int gw_getpage(long number);
// Deletes pool document number with its entry.
void gw_delpdok(long number);
// Alpha's text of a send error status, up to 80 characters; "" without
// alpha.  The answer is overwritten by the next call.
const char* gw_translerrstat(int errstat);
// Deletes a reported send job; one alpha keeps is taken off the bookings.
void del_stat_doc(long* number);
// The pages of a TIFF file (up to its page 999, while *pages is within the
// page limit) as fax pages of pool document *document, made when 0; pages
// of another width are scaled onto the default paper, centred.  1 done.
int gw_impdoc(long* document, short* pages, const char* path);
// The pages of pool document pool appended to *document (pool becomes it
// when 0) while *pages is within limit; pool is deleted after.  1 done.
int append_dok(long pool, long* document, short* pages, short limit);
// Whether an entry of the area (0 send, 1 receive) is booked for the
// gateway user: 1 yes, 0 none (or no alpha), -1 alpha reported an error.
int gw_booked(const char* who, int area);
// White space (0x00-0x20, 0x7f, 0xef) in place to single blanks; the
// state carries a run over to the next block.  The new length.
int compact_whites(char* buffer, int length, int* state);
// A text file as the SMS text (variant 16, blanks compacted, none at the
// ends) or the voice SMS text (variant 4, blocks of *block bytes) of page 1
// of *document, made when 0.  1 done.
int gw_sendsms(long* document, short* pages, const char* path);
int gw_send_vocsms(long* document, short* pages, const char* path, long* block);
