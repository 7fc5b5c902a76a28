// The members of the alpha client library that the command tools and the
// text-mode clients share: block sizes of the listings, the clearing of a
// phone book and the submission of a send job, which hands text documents
// for other networks to the text conversion launcher conv_text.
#pragma once

#include <rpc/rpc.h>

#include "proto/alpha.h"

// Entries per block of the journal and phone-book listings, from alpha's
// JOURNALBLK and PHONEBOOKB (50 when missing).  0 read; 2 call failed;
// 25 value empty; 24 value 0 or negative.  Fetched once per process.
int a_get_journalblk(CLIENT* clnt, long* size);
int a_get_phoneblk(CLIENT* clnt, long* size);

// Cuts *count (negative for backward listings) so that an answer of that
// many records, each as the encoder codes it, fits one transport block
// (UDPBLKSIZE or TCPBLKSIZE; 1488 or 8192).  0, or 2 / 25 when the block
// size could not be read and the default holds.
int a_req_blk_anz(CLIENT* clnt, xdrproc_t encoder, size_t record_size, long* count);
template <class R> int a_req_blk_anz(CLIENT* clnt, bool_t (*encoder)(XDR*, R*), long* count) {
    return a_req_blk_anz(clnt, reinterpret_cast<xdrproc_t>(encoder), sizeof(R), count);
}

// Deletes every entry of the phone book.  0 cleared; 16 a call failed;
// 34 alpha kept every entry one pass asked it to delete; the opening code
// when no client could be made.
int a_clear_tebu_lib(CLIENT* clnt, const char* userid, const char* host, const char* tbuchid);

// Submits the send job: faxes through a_sende_1, texts (telex 2, voice 4,
// SMS 6) through conv_text.  0 submitted; 1 submitted, but some pages had
// no text; 2 no text page; 3 failure (also an unknown network type).
int AplInt_Put_A_a_sende_i(a_sende_i* rq, CLIENT* clnt);
