// The client side of SX_OBJECT_RECEIVE and SX_OBJECT_STATUS_RECEIVE.
#pragma once

#include <cstdio>

#include "saprfc.h"

// The seven tables in the order they are passed.
struct SapTables {
    ITAB_H contents_bin, contents_txt, object_header, object_para, object_parb, packing_list,
        receivers;
};

extern FILE* gw_protocol; // option -o: the calls of the document pass
extern bool gw_verbose;   // option -v

// Options -i FILE (the answers read, into *answers) and -o FILE (the
// protocol written, into gw_protocol) of both gateway programs; false, with
// the message printed, when the file does not open.
bool open_io_option(int option, const char* path, FILE** answers);

int sx_object_receive(RFC_HANDLE h, char* document_data, char* receive_info, char* system_data,
                      SapTables& t, char* exception);
int sx_object_status_receive(RFC_HANDLE h, char* document_data, char* receive_info,
                             char* system_data, SapTables& t, char* exception);
void rfc_error(char* operation);
void rfc_error_text(const char* operation);
// The report of a call of `function` that did not end in RFC_OK: its
// exception, or the kind of failure, logged and the connections closed.
void rfc_report_result(const char* function, int result, const char* exception);
// The report of rfc_error without closing the connections: for a call that
// is still to be answered.
void rfc_error_logged(const char* operation);
// The seven tables made, with the line lengths of their structures; false
// (nothing left made) when one could not be.
bool create_tables(SapTables& t);
void delete_tables(SapTables& t);
