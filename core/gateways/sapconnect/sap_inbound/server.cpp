#include "server.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "client.h"
#include "convert2.h"
#include "gwtools.h"
#include "intake.h"
#include "proto/logclient.h"
#include "rfccall.h"
#include "sapstruct.h"

namespace {

using namespace sap;

char logname[16] = "logsvr";
long log_day = 0;

void day_check() {
    long today = 0;
    check_nextday(&today);
    GwLogf(4, "main: check_nextday %ld \n", today);
    GwLogf(4, "main: open_log lday %ld \n", log_day);
    GwLogf(4, "main: open_log_name %s \n", logname);
    if (today != log_day) {
        close_log();
        open_log(logname, 1, &log_day);
    }
}

void end_notice() {
    printf("  SAPconnect/Quorix Server Program \n  End Of Program \n\n");
}

void unexpected_end() {
    printf("\n  SAPconnect/Quorix Gateway Program: \n  unexpected end of program \n"
           "  see logfile for more information \n\n");
}

// The call's records and tables out of the layer; the handler's own.
struct Call {
    char dd[180], ri[3205], sd[10];
    RFC_TABLE tables[8];
    SapTables t{};
    RFC_TYPEHANDLE types[9]{};

    int get(RFC_HANDLE h) {
        if (!install_structures(types)) rfc_error_text("RfcInstallStructure");
        RFC_PARAMETER importing[] = {
            {"DOCUMENT_DATA", 13, types[DOCCHG], sizeof dd, dd},
            {"RECEIVE_INFO", 12, types[RECINF], sizeof ri, ri},
            {"SYSTEM_DATA", 11, types[SYSDAT], sizeof sd, sd},
            {nullptr, 0, 0, 0, nullptr}};
        static const char* const names[7] = {"CONTENTS_BIN", "CONTENTS_TXT", "OBJECT_HEADER",
                                             "OBJECT_PARA",  "OBJECT_PARB",  "PACKING_LIST",
                                             "RECEIVERS"};
        static const StructureId ids[7] = {LISTBIN, LISTTXT, LISTTXT, PARA, PARB, PCKLST, EXTREC};
        memset(tables, 0, sizeof tables);
        for (int i = 0; i < 7; ++i)
            tables[i] = {names[i], static_cast<unsigned>(strlen(names[i])), types[ids[i]],
                         kStructures[ids[i]].length, 0, 0};
        GwLog(4, "srv_sx_object_receive: ImportStructures_defined\n");
        int rc = RfcGetData(h, importing, tables);
        GwLog(4, "srv_sx_object_receive: RfcGetData_called\n");
        ITAB_H* out[7] = {&t.contents_bin, &t.contents_txt, &t.object_header, &t.object_para,
                          &t.object_parb,  &t.packing_list, &t.receivers};
        for (int i = 0; i < 7; ++i)
            *out[i] = tables[i].ithandle;
        return rc;
    }
    int answer(RFC_HANDLE h) {
        RFC_PARAMETER none[] = {{nullptr, 0, 0, 0, nullptr}};
        return RfcSendData(h, none, tables);
    }
    ~Call() {
        for (int i = 0; i < 7; ++i)
            if (tables[i].ithandle) ItDelete(tables[i].ithandle);
    }
};

RFC_RC srv_sx_object_receive(RFC_HANDLE h) {
    day_check();
    GwLog(4, "main: srv_sx_object_receive_called\n");
    Call call;
    int rc = call.get(h);
    if (rc != RFC_OK) return static_cast<RFC_RC>(rc);
    GwLog(4, "srv_sx_object_receive: sx_object_receive_called\n");
    char exception[256] = "";
    if (inbound::sx_object_receive(h, call.dd, call.ri, call.sd, call.t, exception) == 2) {
        RfcRaise(h, exception);
        RfcListen(h);
        GwLogf(1, "srv_sx_object_receive: exception_raised %s\n", exception);
        return RFC_OK; // the call is answered; the connection goes on
    }
    rc = call.answer(h);
    GwLog(4, "srv_sx_object_receive: RfcSendData_called\n");
    write_log(1, 64, "srv_sx_object_receive: exit_srv_sx_object_receive_ok\n");
    GwLog(4, "srv_sx_object_receive: exit_srv_sx_object_receive_ok\n");
    return static_cast<RFC_RC>(rc);
}

// A status report from SAP changes nothing here: answered as it came.
RFC_RC srv_sx_object_status_receive(RFC_HANDLE h) {
    Call call;
    int rc = call.get(h);
    if (rc != RFC_OK) return static_cast<RFC_RC>(rc);
    if (gw_verbose) printf("      importing\n    Returning...\n\n");
    return static_cast<RFC_RC>(call.answer(h));
}

} // namespace

int server_main(char** argv, const char* destination, bool verbose) {
    gw_verbose = verbose;
    long limit = 0;
    int init = GwInit(logname, destination, 1, &log_day, &limit);
    switch (init) {
    case 1:
        GwLog(3, "main: initialize_successful\n");
        break;
    case -3:
    case -6: {
        const char* what = init == -3 ? "open_log_not_ok" : "read_rfcini_not_ok";
        writef_log(3, 1, "GwInit: %s, ERRNO %d", what, errno);
        GwLogf(1, "GwInit: %s, ERRNO %d \n", what, errno);
        GwLog(1, "main: unexpected end of program \n");
        end_notice();
        return 2;
    }
    case -4:
        write_log(4, 1, "GwInit: a_fun_check not_ok");
        fprintf_zeit("GwInit: a_fun_check not ok\n");
        fprintf_zeit("main: unexpected end of program \n");
        end_notice();
        close_log();
        return 3;
    case -5:
        write_log(4, 1, "GwInit: check_sap_user not_ok");
        GwLog(1, "GwInit: check_sap_user not ok\n");
        GwLog(1, "main: unexpected end of program \n");
        end_notice();
        close_log();
        return 4;
    case -2:
        write_log(4, 64, "main: GwInit_aborted\n");
        fprintf(stderr, "main: GwInit_aborted\n");
        end_notice();
        return 1;
    default:
        write_log(3, 1, "GwInit: unknown_error");
        GwLog(1, "GwInit: unknown_error\n");
        GwLog(1, "main: unexpected end of program \n");
        end_notice();
        close_log();
        return 1;
    }
    GwLog(4, "main: program_started\n");
    RFC_ENV env{rfc_error, nullptr};
    RfcEnvironment(&env);
    int n = 1;
    double spent = 0;
    int last = 0;
    bool ever = false;
    do {
        day_check();
        GwLog(3, "main: RfcAccept calling ... \n");
        RFC_HANDLE h = RfcAccept(argv);
        if (!h) {
            rfc_error_text("RfcAccept");
            write_log(4, 64, "main: RfcAccept_aborted\n");
            GwLog(1, "main: RfcAccept aborted \n");
        } else {
            ever = true;
            n = 1;
            spent = 0;
            last = RfcInstallFunction("SX_OBJECT_RECEIVE", srv_sx_object_receive,
                                      "SAPconnect: RFC to receive objects");
            GwLog(4, "main: RfcInstallFunction_receive_called\n");
            if (last == RFC_OK) InitConvert2();
            int st = RfcInstallFunction("SX_OBJECT_STATUS_RECEIVE", srv_sx_object_status_receive,
                                        "SAPconnect: RFC to receive status information");
            GwLog(4, "main: RfcInstallFunction_stat_receive_called\n");
            if (last != RFC_OK || st != RFC_OK) {
                RfcAbort(h, "RfcInstallFunction");
                rfc_error_text("RfcInstallFunction");
                write_log(4, 64, "main: RfcInstallFunction_aborted\n");
                GwLog(1, "main: RfcInstallFunction_aborted \n");
                h = 0;
            }
            last = st;
            if (verbose)
                printf("    SAPconnect server sap_inbound\n\n  External RFC Quorix server "
                       "program\n\n      1 sx_object_receive\n      2 "
                       "sx_object_status_receive\n\n");
            while (h && last == RFC_OK) {
                GwLog(4, "main: RfcDispatch_called \n");
                last = RfcDispatch(h);
            }
            if (h) {
                rfc_error_text(last == 1   ? "failure"
                               : last == 2 ? "exception raised"
                               : last == 3 ? "system exception raised"
                                           : "other failure");
                RfcClose(h);
                end_notice();
                GwLog(4, "main: RfcClose_called \n");
            }
        }
        if (!h && !ever) {
            GwLog(1, "main: unexpected end of program \n");
            unexpected_end();
        }
        if (limit != 0) backoff_pause(limit, &n, &spent);
    } while (limit != 0 && spent <= limit);
    if (limit != 0) {
        GwLog(1, "main: reconnect_failed \n");
        end_notice();
        GwLog(1, "main: end of program \n");
    }
    close_log();
    exit_log();
    // A server that never registered did not do its job.
    if (!ever) return 1;
    return last;
}
