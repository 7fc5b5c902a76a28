// Copies of a stored document between alpha and files, without conversion:
// every stored part of every page as "<prefix>.<page><letter>", the journal
// as "<prefix>.log" and the page list as "<prefix>.inf"; and back into a new
// pool document.  Baskets: 0 send, 1 receive, 2 pool.
#pragma once

#include <rpc/rpc.h>

#include <cstdint>

// 0; 25 no pages; 16 call failed; else the first hard export_binary code.
int export_all(CLIENT* clnt, const char* user, long faxid, int topf, const char* prefix,
               int* files);
// 0; 9 file not creatable; 16 call failed; 25 part not found; 10 write
// error; 11 flush error.  The file is removed on any failure.
int export_binary(CLIENT* clnt, const char* user, long faxid, int topf, int page, int part,
                  const char* path);
// 1 written, 0 failed (the file removed).
int export_logbuch(CLIENT* clnt, const char* user, long faxid, int topf, const char* pattern,
                   const char* path);
// The same into an open stream; 1 written, 0 failed.
int write_logbuch(CLIENT* clnt, const char* user, long faxid, int topf, const char* pattern,
                  FILE* f);
// The text parts of pages first to last one after the other; 1 written, 0
// failed (the file removed).
int export_text(CLIENT* clnt, const char* user, long faxid, int topf, int first, int last,
                const char* path);
// 1 when a page has a text part (bit 4 or 6).
int check_for_text_export(const uint32_t* words, int count);
// Every file "<base>.<page><letter>" and "<base>.log" into a new pool
// document.  0; 30 no user; 12 directory unreadable; 16 no document made.
int import_all(CLIENT* clnt, const char* user, const char* base, int verbose, long* faxid,
               int* files);
// 0; 12 file unreadable; 16 call failed or refused.
int import_binary(CLIENT* clnt, const char* user, long faxid, int page, int part,
                  const char* path);
int import_logbuch(CLIENT* clnt, const char* user, long faxid, const char* path);
