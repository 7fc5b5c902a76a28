/*
 * Makes the client calls that hand a document or a status report to SAP, and reports how they
 * ended. The caller makes the tables with create_tables, passes them with the three records
 * through one of the sx_object functions, and frees them with delete_tables. Both functions run
 * through the same call routine, which sends with RfcCall and fetches the answer with RfcReceive.
 * A failure reported through rfc_error also closes the connections, while rfc_error_logged leaves
 * them open.
 */
#include "rfccall.h"

#include <cstring>
#include <string>

#include "gwtools.h"
#include "proto/logclient.h"
#include "sapstruct.h"

// Null until option -o has opened it; call tests for that before each write.
FILE* gw_protocol = nullptr;
bool gw_verbose = false;

bool open_io_option(int option, const char* path, FILE** answers) {
    if (option == 'i') {
        *answers = fopen(path, "r");
        if (!*answers) printf("error opening input file\n");
        return *answers != nullptr;
    }
    // Any option other than 'i' ends up here; *answers is then left untouched.
    gw_protocol = fopen(path, "w");
    if (!gw_protocol) printf("error opening log file\n");
    return gw_protocol != nullptr;
}

void rfc_error_logged(const char* operation) {
    writef_log(4, 64, "rfc_error: RFC error operation/code %s ", operation);
    GwLogf(1, "rfc_error: RFC error operation/code %s\n", operation);
    RFC_ERROR_INFO_EX e{};
    RfcLastErrorEx(&e);
    GwLogf(1, "rfc_error: key %s\n", e.key);
    GwLogf(1, "rfc_error: message %s\n", e.message);
}

void rfc_error(char* operation) {
    // Logged before RfcClose, because the error details come from the RFC library's last error and
    // a further RFC call may replace them.
    rfc_error_logged(operation);
    RfcClose(0);
}

void rfc_error_text(const char* operation) {
    // rfc_error takes a writable char*, hence the copy; text beyond 199 characters is cut off.
    char buf[200];
    snprintf(buf, sizeof buf, "%s", operation);
    rfc_error(buf);
}

void rfc_report_result(const char* function, int result, const char* exception) {
    // Every result but RFC_OK ends in rfc_error_text and so closes the connections; the caller
    // can't go on using its handle. The exception name is used for RFC_EXCEPTION only.
    switch (result) {
    case RFC_OK:
        break;
    case RFC_FAILURE:
        rfc_error_text("failure");
        break;
    case RFC_EXCEPTION:
        writef_log(4, 64, "%s: %s raised", function, exception);
        GwLogf(1, "%s: %s raised\n", function, exception);
        GwLogf(3, "%s: terminated the called function\n", function);
        rfc_error_text("exception raised");
        break;
    case RFC_SYS_EXCEPTION:
        rfc_error_text("system exception raised");
        break;
    default:
        rfc_error_text("other failure");
        break;
    }
}

bool create_tables(SapTables& t) {
    using namespace sap;
    // Old handles are overwritten without being freed, so t must be empty or already passed
    // through delete_tables.
    t = SapTables{};
    t.contents_bin = ItCreate("CONTENTS_BIN", kStructures[LISTBIN].length, 0, 0);
    t.contents_txt = ItCreate("CONTENTS_TXT", kStructures[LISTTXT].length, 0, 0);
    t.object_header = ItCreate("OBJECT_HEADER", kStructures[LISTTXT].length, 0, 0);
    t.object_para = ItCreate("OBJECT_PARA", kStructures[PARA].length, 0, 0);
    t.object_parb = ItCreate("OBJECT_PARB", kStructures[PARB].length, 0, 0);
    t.packing_list = ItCreate("PACKING_LIST", kStructures[PCKLST].length, 0, 0);
    t.receivers = ItCreate("RECEIVERS", kStructures[EXTREC].length, 0, 0);
    if (t.contents_bin && t.contents_txt && t.object_header && t.object_para && t.object_parb &&
        t.packing_list && t.receivers)
        return true;
    // Works on a half-made set, since delete_tables passes over null handles.
    delete_tables(t);
    return false;
}

void delete_tables(SapTables& t) {
    // The two arrays run in parallel: a table added or moved in one needs the same change in the
    // other, or the error text names the wrong table.
    ITAB_H* all[] = {&t.contents_bin, &t.object_header, &t.object_para, &t.object_parb,
                     &t.packing_list, &t.receivers,     &t.contents_txt};
    const char* names[] = {"CONTENTS_BIN", "OBJECT_HEADER", "OBJECT_PARA", "OBJECT_PARB",
                           "PACKING_LIST", "RECEIVERS",     "CONTENTS_TXT"};
    for (int i = 0; i < 7; ++i) {
        // A failed ItDelete is reported and the loop goes on with the remaining tables. Each
        // handle is set to null, so a second call does nothing.
        if (*all[i] && ItDelete(*all[i]) != 0)
            rfc_error_text((std::string("ItDelete ") + names[i]).c_str());
        *all[i] = nullptr;
    }
}

namespace {

int call(const char* function, bool document, RFC_HANDLE h, char* dd, char* ri, char* sd,
         SapTables& t, char* exception) {
    using namespace sap;
    // Kept for the whole process; installed becomes true only on success, so a failed installation
    // is tried again by the next call.
    static RFC_TYPEHANDLE types[9];
    static bool installed = false;
    if (!installed) {
        installed = install_structures(types);
        if (!installed) rfc_error_text("RfcInstallStructure");
    }
    // The number after each name is its length, 13 for DOCUMENT_DATA, and has to follow a change
    // of name. dd, ri and sd must hold 180, 3,205 and 10 bytes. The entry with the null name ends
    // the list.
    RFC_PARAMETER exporting[] = {
        {"DOCUMENT_DATA", 13, types[DOCCHG], kStructures[DOCCHG].length, dd},
        {"RECEIVE_INFO", 12, types[RECINF], kStructures[RECINF].length, ri},
        {"SYSTEM_DATA", 11, types[SYSDAT], kStructures[SYSDAT].length, sd},
        {nullptr, 0, 0, 0, nullptr}};
    RFC_TABLE tables[] = {{"CONTENTS_BIN", 12, types[LISTBIN], 0, t.contents_bin, 0},
                          {"CONTENTS_TXT", 12, types[LISTTXT], 0, t.contents_txt, 0},
                          {"OBJECT_HEADER", 13, types[LISTTXT], 0, t.object_header, 0},
                          {"OBJECT_PARA", 11, types[PARA], 0, t.object_para, 0},
                          {"OBJECT_PARB", 11, types[PARB], 0, t.object_parb, 0},
                          {"PACKING_LIST", 12, types[PCKLST], 0, t.packing_list, 0},
                          {"RECEIVERS", 9, types[EXTREC], 0, t.receivers, 0},
                          {nullptr, 0, 0, 0, nullptr, 0}};
    int rc = RfcCall(h, function, exporting, tables);
    if (document) {
        GwLog(3, "sx_object_receive: Rfccall called \n");
        if (gw_protocol) fprintf(gw_protocol, "%lu %s %s\n", h, "RfcCall called", "");
    } else {
        GwLog(4, "sx_object_status_receive: RfcCall called\n");
    }
    // When the request did not go out there is no answer to fetch, so RfcReceive is left out.
    if (rc != RFC_OK) return rc;
    RFC_PARAMETER importing[] = {{nullptr, 0, 0, 0, nullptr}};
    char* ex = nullptr;
    rc = RfcReceive(h, importing, tables, &ex);
    if (document) {
        GwLog(3, "sx_object_receive: RfcReceive called \n");
        if (gw_protocol) fprintf(gw_protocol, "%lu %s %s\n", h, "RfcReceive called", "");
    } else {
        GwLog(4, "sx_object_status_receive: RfcReceive called\n");
    }
    if ((rc == RFC_EXCEPTION || rc == RFC_SYS_EXCEPTION) && ex) {
        // The buffer needs 129 bytes, 128 characters and the terminator. It is written only when
        // an exception name arrived, so the caller should set it to "" beforehand.
        snprintf(exception, 129, "%s", ex);
        if (document)
            GwLog(3, rc == RFC_EXCEPTION
                         ? "sx_object_receive: RfcReceive RFC_EXCEPTION raised\n"
                         : "sx_object_receive: RfcReceive RFC_SYS_EXCEPTION raised\n");
    }
    return rc;
}

} // namespace

int sx_object_receive(RFC_HANDLE h, char* dd, char* ri, char* sd, SapTables& t, char* exception) {
    return call("SX_OBJECT_RECEIVE", true, h, dd, ri, sd, t, exception);
}

int sx_object_status_receive(RFC_HANDLE h, char* dd, char* ri, char* sd, SapTables& t,
                             char* exception) {
    return call("SX_OBJECT_STATUS_RECEIVE", false, h, dd, ri, sd, t, exception);
}
