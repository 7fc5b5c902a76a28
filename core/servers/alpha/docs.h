// Documents and their files: the routines that copy, clear and delete
// pages and documents, block reads and writes, job logs, and the document
// view the procedures on documents share.
#pragma once

#include <rpc/rpc.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "proto/alpha.h"
#include "stdenv/pagelist.h"

// Highest page number and highest content type.
constexpr int MAX_PAGE = 1000;
constexpr int MAX_PAGECODE = 16;
// The size that asks a block reader for the whole file.
constexpr long WHOLE_FILE = 2147483647L;

// An id that may become part of a path: at most 10 characters within its
// field of width bytes, no "/", "\\", "..", no control characters.
bool id_ok(const char* id, size_t width = 11);

// The request's user id is fit for a path, and the caller may act for
// that user (logins.h, caller_acts_for).
bool acting(struct svc_req* request, const char* user, const char* procedure);

// The area letter: 0 "S", 1 "E", 2 "P", 3 "s", 4 "e"; 0 for any other.
char topf_char(int topf);
// Appends the text and a newline to the document's job log; a failure puts
// the line into the procedure log after "error appending to %s:".
void Topf_Log(const char* text, int topf, const char* user, long faxid);

// Reads a document's page list: its path into path (256 bytes), its words
// into words (INF_MAX_PAGES); answers their number.
int read_doc_list(int topf, long faxid, const char* user, char* path, uint32_t* words);

// Deletes the file of every content type set in *word; *word becomes 0.
// False when a file is there and could not be deleted.
bool clear_page(int topf, long faxid, const char* user, int page, uint32_t* word);
// Replaces the destination page by copies of the source's files; *dword
// holds the types that were copied.
void cp_page(int stopf, long sfaxid, int spage, uint32_t sword, const char* user, int dtopf,
             long dfaxid, int dpage, uint32_t* dword);
// Copies a whole document's pages, list and log; *count in (the source's
// page count; taken from the list for a scratch source) and out.
bool cp_dok(int stopf, long sfaxid, const char* user, int* count, int dtopf, long dfaxid);
// When the page list marks route information (content type 12 on page 1),
// clears the mark, rewrites the list and deletes the route-information
// file of page 1.
void ClearRouteInfo(int topf, long faxid, const char* user);
// Removes a document's pages, page list and log; rows stay.
bool del_dok(int topf, long faxid, const char* user);
// Reads a block of a file: size WHOLE_FILE the whole file, 0 only the
// length, otherwise up to size bytes from offset.  *data is malloc'ed.
bool get_block(const char* path, long offset, long size, char** data, long* length, char* msg,
               size_t msgsize);
// The whole file into out (left empty on failure).
bool read_whole(const char* path, page_dat* out, char* msg, size_t msgsize);
// One block into a result of ok flag, length and data (data only for a
// size other than 0).
template <class Out>
bool read_block_into(const char* path, long offset, long size, Out* out, char* msg,
                     size_t msgsize) {
    char* data = nullptr;
    long length = 0;
    out->ok = get_block(path, offset, size, &data, &length, msg, msgsize);
    out->lng = static_cast<int>(length);
    if (out->ok && size != 0) {
        out->data.page_dat_val = data;
        out->data.page_dat_len = static_cast<u_int>(length);
    } else {
        free(data);
    }
    return out->ok;
}
// Writes length bytes at offset: 0 starts the file anew; other offsets
// write into the existing file, at most at its end.
bool put_block(const char* path, long offset, long length, const char* data, char* msg,
               size_t msgsize);
// Page files written in blocks, and their page lists, are not synced with
// every block: a block notes its file; a file is written back once a block
// goes to another file (its page is complete), and the noted files are
// synced before a document is submitted, when the server is idle, when many
// are noted and at the end.  A crash of the server alone loses nothing: the
// written blocks are in the system's cache, and a list is replaced by
// rename, old or new whole.
void note_unsynced(const char* path, bool list = false);
// Syncs every noted file but `except`; false when a sync failed.
bool sync_page_files(const char* except = nullptr);
// Writes a whole file: under a temporary name in the same directory,
// synced and renamed over the old one, so a failure leaves the old file.
bool put_file_whole(const char* path, const char* data, size_t length);

// A document as the procedures see it: its row (none for the scratch
// document, fax id 0) and its page list.
struct Doc {
    int topf = 2;
    long faxid = 0;
    char user[11] = ""; // the acting user (names the scratch document)
    char owner[11] = "";
    bool is_public = false;
    a_s_rec_new s{};
    a_e_rec_new e{};
    a_p_rec p{};
    uint32_t words[INF_MAX_PAGES] = {};
    int count = 0;
    char inf[256] = "";

    bool scratch() const { return faxid == 0; }
    int seiten() const;
    void set_seiten(int n);
    int status() const;
    void set_status(int st);
};

enum class Access { read, write };

// Reads the row (fax id 0: the scratch document, which needs a user row)
// and checks the acting user: owner or FAXADM, and for reading also anybody
// for a public pool document.  0, 29 not found (notfound appended), 30 not
// allowed, 24 illegal store.  `repeated`: the caller opens the same pool
// document call after call (a page written in blocks); its row is read once
// and taken again while nothing, in this process or another, has changed the
// POOL table since.
int open_doc(Doc* d, int topf, long faxid, const char* user, Access access, const char* notfound,
             char* text, size_t size, bool repeated = false);
// Reads the page list; false when its length differs from the row's page
// count (the row's count 0 with no list is an empty document).
bool load_list(Doc* d);
// open_doc and load_list; a list that does not agree appends
// "error reading %s, " (the list's path).
bool open_listed(Doc* d, int topf, long faxid, const char* user, Access access,
                 const char* notfound, char* text, size_t size);
bool save_list(Doc* d);
// The list replaced without waiting for the disk, noted for the next sync
// of the page files (the list of a page written in blocks).
bool save_list_unsynced(Doc* d);
// Writes the row of a document (nothing for the scratch document): 0 or 10.
int write_row(Doc* d);
// Events of a change for the owner, or all logins for a public document.
void doc_events(const Doc* d, int operation);
