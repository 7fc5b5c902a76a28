// Document tasks of the alpha client library that combine several alpha
// procedures: taking a document from a group in-tray, importing TIFF files
// as pages, appending one document's pages to another, ORing a background
// page into a page bitmap, journal lines, and logging in and out.  Each
// takes the client handle first (null: the shared one) and answers a code:
// 0 done, 2 no handle, 13 TIFF file missing or not writable, 15 login not
// known, 16 call failed, 24 bad argument, 25 nothing found, 32 an image could
// not be read, converted or compressed, else the code of the call used.
#pragma once

#include <rpc/rpc.h>

struct Bitmap;

// Document kinds: 0 send job, 1 received document, 2 pool document.
int a_get_gr_doc_lib(CLIENT* clnt, const char* user, const char* host, const char* password,
                     const char* target);
// A name with "#" reads the numbered files (its first "#" is overwritten with
// "1"); otherwise each image of the one file.  The four buffers (81 bytes,
// may be null) receive the first image's texts.
int a_imp_dok_lib(CLIENT* clnt, const char* user, long faxid, short* pages, char* file, int insert,
                  char* docname, char* artist, char* hostcomputer, char* description);
int a_append_dok_lib(CLIENT* clnt, const char* user, long target, short* pages, int topf,
                     long source);
int a_merge_paper_lib(CLIENT* clnt, const char* user, Bitmap* bm, long background);
int a_write_logbuch_lib(CLIENT* clnt, const char* user, int topf, long faxid, const char* text);
int a_logtime_update_lib(CLIENT* clnt, long loginid);
int a_cond_mult_login_lib(CLIENT* clnt, const char* user, const char* password, int flag1,
                          int flag2, long* loginid);
int a_mult_login_lib(CLIENT* clnt, const char* user, const char* password, int flag1, int flag2,
                     long* loginid);
int a_login_lib(CLIENT* clnt, const char* user, const char* password, long* loginid);
int a_logout_lib(CLIENT* clnt, const char* user, long loginid);
