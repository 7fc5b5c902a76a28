#include "intake.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/timetext.h"
#include "convert2.h"
#include "empfang.h"
#include "gwtools.h"
#include "proto/alpha_clnt.h"
#include "proto/logclient.h"
#include "qxxconn.h"
#include "qxxsend.h"
#include "sapstruct.h"
#include "sendparm.h"

namespace inbound {

namespace {

using namespace sap;

struct Intake {
    FILE* header = nullptr;
    std::string sta_time, sta_date, creat_time, creat_date, send_time, send_date;
    std::string doc_type, adr_type;
    bool binary = false;
    int voice = 0;
    long body_start = 0, body_num = 0, doc_size = 0;
};

std::string trimmed(std::string v) {
    v.erase(v.find_last_not_of(' ') + 1);
    return v;
}

int refuse(char* exception, const char* name) {
    snprintf(exception, 256, "%s", name);
    return 2;
}

// The header lines of one record: the named fields as they stand, in the
// order given (all of them without names).
void header_fields(FILE* f, const char* line, StructureId s,
                   const std::vector<const char*>& names = {}) {
    if (!f) return;
    const Structure& st = kStructures[s];
    std::vector<const char*> order = names;
    if (order.empty())
        for (unsigned i = 0; i < st.count; ++i)
            order.push_back(st.fields[i].name);
    for (const char* name : order) {
        std::string v = field(line, s, name);
        fprintf(f, "%s %.*s\n", name, static_cast<int>(strnlen(v.c_str(), v.size())), v.c_str());
    }
}

const std::vector<const char*> kReceiverLines = {
    "COPY_LIST", "ADR_TYP",  "EXPRESS",    "COPY",      "BLIND_COPY", "NO_FORWARD", "NO_PRINT",
    "TO_ANSWER", "TO_DO_EXPL", "TO_DO_GRP", "COM_TYPE", "LFDNR",      "FAX",        "COUNTRY",
    "SPOOL_ID",  "NOTIF_DEL", "NOTIF_READ", "NOTIF_NDEL", "SAP_BODY", "REC_DATE",   "RETRN_CODE",
    "PROCTIME",  "PROCDATE", "TNEF",       "MIME",      "UUENCODE",   "CODE",       "MSGV1",
    "MSGV2",     "MSGV3",    "MSGV4"};

long number_of(const std::string& v) {
    return strtol(v.c_str(), nullptr, 10);
}

bool digits_not_zero(const std::string& v) {
    std::string t = trimmed(v);
    return !t.empty() && strtol(t.c_str(), nullptr, 10) != 0;
}

void WriteDocumentData(const char* dd, Intake& in) {
    GwLog(3, "sx_object_receive: importing_document_data\n");
    std::string prio = field(dd, DOCCHG, "PRIORITY");
    SendParmIn.sende_prio = static_cast<short>(prio == "1" ? 29000 : prio == "9" ? 320 : 3200);
    GwLogf(4, "sx_object_receive: PRIORITY %s, SendPriority = %d\n", prio.c_str(),
           SendParmIn.sende_prio);
    in.sta_time = field(dd, DOCCHG, "STA_TIME");
    in.sta_date = field(dd, DOCCHG, "STA_DATE");
}

void WriteReceiveInfo(const char* ri, Intake& in) {
    GwLog(3, "sx_object_receive: importing_receive_info\n");
    gw_copy(SendParmIn.comm_id, trimmed(field(ri, RECINF, "COMM_ID")).c_str(), 50);
    gw_copy(SendParmIn.sender, trimmed(field(ri, RECINF, "SENDER")).c_str(), 1215);
    in.adr_type = field(ri, RECINF, "ADR_TYPE");
    GwLogf(4, "sx_object_receive: REPLY_TO %s\n", trimmed(field(ri, RECINF, "REPLY_TO")).c_str());
    in.send_date = field(ri, RECINF, "SEND_DATE");
    in.send_time = field(ri, RECINF, "SEND_TIME");
    in.creat_date = field(ri, RECINF, "CREAT_DATE");
    in.creat_time = field(ri, RECINF, "CREAT_TIME");
    gw_copy(SendParmIn.sender_name, field(ri, RECINF, "SND_VINAME").c_str(), 30);
}

// A date and time of SAP in seconds; false when they do not convert.
bool sap_time(const std::string& date, const std::string& time_of_day, long* out) {
    // A calendar date and a time of day, or nothing: 20091340 is no date.
    if (date.size() != 8 || time_of_day.size() != 6) return false;
    for (char c : date + time_of_day)
        if (!isdigit(static_cast<unsigned char>(c))) return false;
    tm t{};
    t.tm_year = static_cast<int>(number_of(date.substr(0, 4))) - 1900;
    t.tm_mon = static_cast<int>(number_of(date.substr(4, 2))) - 1;
    t.tm_mday = static_cast<int>(number_of(date.substr(6, 2)));
    t.tm_hour = static_cast<int>(number_of(time_of_day.substr(0, 2)));
    t.tm_min = static_cast<int>(number_of(time_of_day.substr(2, 2)));
    t.tm_sec = static_cast<int>(number_of(time_of_day.substr(4, 2)));
    tm check = t;
    if (timegm(&check) == -1 || check.tm_mon != t.tm_mon || check.tm_mday != t.tm_mday ||
        check.tm_hour != t.tm_hour || check.tm_min != t.tm_min || check.tm_sec != t.tm_sec)
        return false;
    char text[20];
    subst_sap_date(date.c_str(), time_of_day.c_str(), text);
    return str2zeit(text, out) == 1;
}

int WriteSendParm(const char* sd, Intake& in, char* exception) {
    GwLog(3, "sx_object_receive: importing_system_data\n");
    std::string version = field(sd, SYSDAT, "VERSION");
    GwLogf(4, "sx_object_receive: VERSION %s\n", version.c_str());
    gw_copy(SendParmIn.version, version.c_str(), 4);
    if (version != "0101") {
        bool digits = version.size() == 4;
        for (char c : version)
            digits = digits && isdigit(static_cast<unsigned char>(c));
        if (!digits || number_of(version.substr(0, 2)) != 1) {
            write_log(4, 64, "sx_object_receive: incompatible_version");
            GwLog(1, "sx_object_receive: incompatible_version\n");
            rfc_error_logged("System Data VERSION");
            return refuse(exception, "ERR_INCOMPATIBLE_VERSION");
        }
        if (number_of(version.substr(2, 2)) != 1)
            GwLog(2, "sx_object_receive: different_compatible_version\n");
    }
    long now = static_cast<long>(time(nullptr)), t = 0;
    if (digits_not_zero(in.send_date) && digits_not_zero(in.send_time)) {
        if (!sap_time(in.send_date, in.send_time, &t)) {
            write_log(3, 8, "sx_object_receive: send_time_error");
            GwLog(1, "sx_object_receive: send_time_error\n");
            return refuse(exception, "ERR_REC_NOT_SPECIFIED");
        }
    } else {
        t = now;
        GwLog(4, "sx_object_receive: default_send_time\n");
    }
    SendParmIn.send_time = static_cast<int32_t>(t);
    SendParmIn.night = 0;
    if (digits_not_zero(in.creat_date) && digits_not_zero(in.creat_time)) {
        if (sap_time(in.creat_date, in.creat_time, &t))
            SendParmIn.creation_time = static_cast<int32_t>(t);
        else
            GwLog(1, "sx_object_receive: creation_time_error\n");
    } else {
        SendParmIn.creation_time = static_cast<int32_t>(now);
    }
    if (digits_not_zero(in.sta_date) && digits_not_zero(in.sta_time)) {
        if (sap_time(in.sta_date, in.sta_time, &t))
            SendParmIn.send_time = static_cast<int32_t>(t);
        else
            GwLog(1, "sx_object_receive: delay_time_error\n");
    }
    return 0;
}

int WriteReceivers(ITAB_H table, Intake& in, char* exception) {
    in.voice = 0;
    unsigned lines = ItFill(table);
    GwLogf(4, "sx_object_receive: thReceivers_no_lines %u \n", lines);
    if (in.header) fprintf(in.header, "\nRECEIVERS %u lines\n", lines);
    // More receivers than the list holds: refused before anything is made.
    unsigned receivers = 0;
    for (unsigned l = 1; l <= lines; ++l) {
        const char* line = static_cast<const char*>(ItGetLine(table, l));
        if (!line) {
            rfc_error_logged("ItGetLine RECEIVERS");
            return refuse(exception, "ERR_REC_NOT_SPECIFIED");
        }
        receivers += trimmed(field(line, EXTREC, "COPY_LIST")).empty();
    }
    if (receivers > kMaxRecips) {
        GwLogf(1, "sx_object_receive: %u receivers, at most %d\n", receivers, kMaxRecips);
        return refuse(exception, "ERR_REC_NOT_SPECIFIED");
    }
    int n = 1;
    for (unsigned l = 1; l <= lines; ++l) {
        char* line = static_cast<char*>(ItGetLine(table, l));
        header_fields(in.header, line, EXTREC, kReceiverLines);
        if (!trimmed(field(line, EXTREC, "COPY_LIST")).empty()) {
            GwLog(2, "sx_object_receive: copy_list_marked\n");
            continue;
        }
        std::string r = trimmed(field(line, EXTREC, "RECEIVER"));
        std::string number;
        size_t colon = r.rfind(':');
        if (colon != std::string::npos) {
            number = r.substr(colon + 1, 30);
            if (r.size() >= 3 && toupper(static_cast<unsigned char>(r[0])) == 'V' &&
                toupper(static_cast<unsigned char>(r[1])) == 'O' &&
                toupper(static_cast<unsigned char>(r[2])) == 'C')
                in.voice = 1;
        } else {
            number = r.substr(0, 30);
        }
        gw_copy(recv_list.number[n], number.c_str(), 30);
        gw_copy(recv_list.address[n], r.c_str(), 1215);
        GwLogf(3, "sx_object_receive: RECEIVER %s\n", number.c_str());
        fill(line, EXTREC, "CODE", "711");
        fill(line, EXTREC, "MSGV1", "Quorix Server");
        ++n;
    }
    SendParmIn.maxrecips = n - 1;
    return 0;
}

// The part file's type: PS, PCL, TIF, TXT or BIN, never SAP's text itself.
const char* part_type(const std::string& doc_type, bool binary) {
    if (doc_type.compare(0, 2, "PS") == 0) return "PS";
    if (doc_type.compare(0, 2, "PC") == 0) return "PCL";
    if (doc_type.compare(0, 3, "TIF") == 0) return "TIF";
    return binary ? "BIN" : "TXT";
}

// The binary part: lines BODY_START.. of CONTENTS_BIN cut at DOC_SIZE.
int WriteContentsBin(ITAB_H table, const std::string& path, Intake& in, char* exception) {
    long lines = static_cast<long>(ItFill(table));
    if (in.body_start < 1 || in.body_num < 0 || in.body_start + in.body_num - 1 > lines ||
        in.doc_size < 0 || in.doc_size > in.body_num * 255) {
        GwLog(1, "sx_object_receive: contents_bin_outside_the_table\n");
        return refuse(exception, "ERR_INTERNAL");
    }
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    if (fd < 0) return refuse(exception, "ERR_INTERNAL");
    bool ok = true;
    for (long j = in.body_start, o = 0; ok && j < in.body_start + in.body_num && o < in.doc_size;
         ++j, o += 255) {
        const char* line = static_cast<const char*>(ItGetLine(table, static_cast<unsigned>(j)));
        if (!line) {
            close(fd);
            rfc_error_logged("ItGetLine CONTENTS_BIN");
            return refuse(exception, "ERR_INTERNAL");
        }
        size_t n = static_cast<size_t>(std::min<long>(255, in.doc_size - o));
        ok = write(fd, line, n) == static_cast<ssize_t>(n);
    }
    ok = close(fd) == 0 && ok;
    if (!ok) {
        // A part half written is never converted.
        write_log(4, 64, "sx_object_receive: wr_binfile_aborted");
        GwLog(1, "sx_object_receive: wr_binfile_aborted \n");
        return refuse(exception, "ERR_INTERNAL");
    }
    return 0;
}

int WriteContentsTxt(ITAB_H table, const std::string& path, Intake& in, char* exception) {
    long lines = static_cast<long>(ItFill(table));
    if (in.body_start < 1 || in.body_num < 0 || in.body_start + in.body_num - 1 > lines)
        return refuse(exception, "ERR_INTERNAL");
    FILE* f = fopen(path.c_str(), "w");
    if (!f) {
        write_log(3, 1, "sx_object_receive: open_txt_content_file not_ok");
        GwLogf(1, "sx_object_receive: open_txt_content_file %s not ok\n", path.c_str());
        return refuse(exception, "ERR_INTERNAL");
    }
    for (long j = in.body_start; j < in.body_start + in.body_num; ++j) {
        const char* line = static_cast<const char*>(ItGetLine(table, static_cast<unsigned>(j)));
        fprintf(f, "%.*s\n", static_cast<int>(strnlen(line, 255)), line);
    }
    return fclose(f) == 0 ? 0 : refuse(exception, "ERR_INTERNAL");
}

// Documents taken before: COMM_ID and SENDER with their jobs, one a line,
// written before SAP gets its answer.
std::string taken_path() {
    return gw_workdir() + "/received.ids";
}

std::string taken_key() {
    std::string key = std::string(SendParmIn.comm_id) + "\t" + SendParmIn.sender;
    for (char& c : key)
        if (c == '\n') c = ' ';
    return key;
}

bool taken_before() {
    FILE* f = fopen(taken_path().c_str(), "r");
    if (!f) return false;
    std::string key = taken_key() + "\t";
    char line[4096];
    bool found = false;
    while (!found && fgets(line, sizeof line, f))
        found = strncmp(line, key.c_str(), key.size()) == 0;
    fclose(f);
    return found;
}

bool record_taken(const std::vector<long>& jobs) {
    std::string line = taken_key() + "\t";
    for (size_t i = 0; i < jobs.size(); ++i)
        line += (i ? "," : "") + std::to_string(jobs[i]);
    line += "\n";
    int fd = open(taken_path().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0600);
    bool ok = fd >= 0 && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
              fsync(fd) == 0;
    if (fd >= 0) ok = close(fd) == 0 && ok;
    return ok;
}

// An office document through the printing component into a pool
// document of its own, appended to the collecting one; the failure's log
// text, or null.
const char* office_part(const std::string& file, long* document, short* pages, short limit) {
    GwLog(1, "sx_object_receive: UseConvert2\n");
    CLIENT* c = gw_a_clnt();
    long office = 0;
    int ec = c ? a_mk_dok_lib(c, gw_user, &office) : -1;
    GwLogf(4, "sx_object_receive: a_mk_dok EC_%d\n", ec);
    if (ec != 0 || office == 0) {
        GwLogf(1, "sx_object_receive: a_mk_dok returns EC_%d\n", ec);
        return "office_document_not_made";
    }
    long rc = ConvertDoc2(file.c_str(), c, office, gw_msg, sizeof gw_msg);
    GwLog(1, gw_msg);
    if (rc != 0) {
        GwLog(1, "sx_object_receive: cvt_win32 aborted\n");
        gw_delpdok(office);
        return "office_document_not_converted";
    }
    if (!append_dok(office, document, pages, limit)) {
        GwLog(1, "sx_object_receive: append_docs_aborted\n");
        gw_delpdok(office);
        return "append_docs_aborted";
    }
    GwLog(2, "sx_object_receive: exit_append_docs\n");
    return nullptr;
}

} // namespace

int sx_object_receive(RFC_HANDLE, char* dd, char* ri, char* sd, SapTables& t, char* exception) {
    exception[0] = '\0';
    Intake in;
    long document = 0;
    short pages = 0;
    int sms = 0;
    std::string dir = gw_workdir();
    std::string header = dir + "/objmsg.hd";
    std::string filterlog = dir + "/faxprlog";
    in.header = fopen(header.c_str(), "w");
    if (!in.header) {
        write_log(3, 1, "sx_object_receive: open_header_file not_ok");
        GwLogf(1, "sx_object_receive: open_header_file %s not ok\n", header.c_str());
    } else {
        GwLogf(4, "sx_object_receive: open_header_file %s ok\n", header.c_str());
    }
    auto end = [&](int rc) {
        if (in.header) fclose(in.header);
        // A refused document leaves nothing in the pool for SAP's resend.
        if (rc == 2 && document != 0) gw_delpdok(document);
        return rc;
    };
    WriteDocumentData(dd, in);
    WriteReceiveInfo(ri, in);
    if (WriteSendParm(sd, in, exception) == 2) return end(2);
    struct {
        ITAB_H table;
        StructureId s;
    } heads[] = {{t.object_header, LISTTXT}, {t.object_para, PARA}, {t.object_parb, PARB}};
    for (auto& h : heads)
        for (unsigned l = 1; l <= ItFill(h.table); ++l)
            header_fields(in.header, static_cast<const char*>(ItGetLine(h.table, l)), h.s);
    if (WriteReceivers(t.receivers, in, exception) == 2) return end(2);
    // A document taken before whose answer SAP did not get: the same
    // answer again, no second set of jobs.
    if (taken_before()) {
        GwLogf(1, "sx_object_receive: document %s of %s taken before\n", SendParmIn.comm_id,
               SendParmIn.sender);
        return end(0);
    }
    unsigned parts = ItFill(t.packing_list);
    GwLogf(4, "sx_object_receive: thPackingList_no_lines %u \n", parts);
    if (in.header) fprintf(in.header, "PACKING_LIST %u lines\n", parts);
    for (unsigned i = 1; i <= parts; ++i) {
        const char* pl = static_cast<const char*>(ItGetLine(t.packing_list, i));
        if (!pl) {
            rfc_error_logged("ItGetLine PACKING_LIST");
            return end(refuse(exception, "ERR_PAC_NOT_SPECIFIED"));
        }
        if (in.header) {
            header_fields(in.header, pl, PCKLST, {"TRANSF_BIN", "HEAD_START", "HEAD_NUM"});
            fprintf(in.header, "bpstart %lu\n", strtoul(field(pl, PCKLST, "BODY_START").c_str(), nullptr, 10));
            header_fields(in.header, pl, PCKLST, {"BODY_START"});
            fprintf(in.header, "bpnum %lu\n", strtoul(field(pl, PCKLST, "BODY_NUM").c_str(), nullptr, 10));
            header_fields(in.header, pl, PCKLST, {"BODY_NUM", "DOC_TYPE", "OBJ_NAME", "OBJ_DESCR", "OBJ_LANGU"});
            fprintf(in.header, "DOC_SIZE %lu\n", strtoul(field(pl, PCKLST, "DOC_SIZE").c_str(), nullptr, 10));
            header_fields(in.header, pl, PCKLST, {"MESS_TYPE", "ISO_LANGU"});
            fflush(in.header);
        }
        in.binary = !trimmed(field(pl, PCKLST, "TRANSF_BIN")).empty();
        in.body_start = number_of(field(pl, PCKLST, "BODY_START"));
        in.body_num = number_of(field(pl, PCKLST, "BODY_NUM"));
        in.doc_type = field(pl, PCKLST, "DOC_TYPE");
        gw_copy(SendParmIn.descr, trimmed(field(pl, PCKLST, "OBJ_DESCR")).c_str(), 50);
        std::string size = trimmed(field(pl, PCKLST, "DOC_SIZE"));
        char* endp = nullptr;
        in.doc_size = strtol(size.c_str(), &endp, 10);
        if (size.empty() || *endp || in.doc_size < 0 || size.size() > 11) {
            GwLogf(1, "sx_object_receive: DOC_SIZE %s not a size\n", size.c_str());
            return end(refuse(exception, "ERR_INTERNAL"));
        }
        char name[64];
        snprintf(name, sizeof name, "/bpmsg%u.", i);
        std::string file = dir + name + part_type(in.doc_type, in.binary);
        unlink(file.c_str()); // never a part of an earlier object
        std::string type = part_type(in.doc_type, in.binary);
        const char* failed = nullptr;
        short limit = gw_env.max_pages;
        if (in.binary) {
            if (WriteContentsBin(t.contents_bin, file, in, exception) == 2) return end(2);
            if (type == "PS") {
                if (!send_psfile(file.c_str(), filterlog.c_str(), &document, &pages, limit))
                    failed = "send_psfile_aborted";
            } else if (type == "PCL") {
                if (!send_pclfile(file.c_str(), filterlog.c_str(), &document, &pages, limit))
                    failed = "send_pclfile_aborted";
            } else if (type == "TIF") {
                if (!gw_impdoc(&document, &pages, file.c_str())) failed = "gw_impdoc_aborted";
            } else if (bUseConvert2) {
                failed = office_part(file, &document, &pages, limit);
            } else {
                write_log(4, 64, "sx_object_receive: unknown file format");
                GwLog(1, "sx_object_receive: unknown file format\n");
                return end(refuse(exception, "ERR_INTERNAL"));
            }
        } else {
            if (WriteContentsTxt(t.contents_txt, file, in, exception) == 2) return end(2);
            if (in.adr_type.compare(0, 3, "PAG") == 0) {
                sms = 1;
                if (in.voice) {
                    long block = in.doc_size;
                    if (!gw_send_vocsms(&document, &pages, file.c_str(), &block))
                        failed = "gw_send_vocsms_aborted";
                } else if (!gw_sendsms(&document, &pages, file.c_str())) {
                    failed = "gw_sendsms_aborted";
                }
                if (!failed && pages == 0) pages = 1;
            } else if (!send_asciifile(file.c_str(), filterlog.c_str(), &document, &pages,
                                       limit)) {
                failed = "conv_text_ascii_aborted";
            } else {
                GwLog(3, "sx_object_receive: conv_text_ascii_ok\n");
            }
        }
        if (failed) {
            writef_log(4, 64, "sx_object_receive: %s", failed);
            GwLogf(1, "sx_object_receive: %s\n", failed);
            return end(refuse(exception, "ERR_INTERNAL"));
        }
    }
    if (in.header) fclose(in.header);
    in.header = nullptr;
    GwLogf(1, "sx_object_receive: document with %hd pages\n", pages);
    std::vector<long> jobs;
    bool newer = gw_env.compat_level > 10;
    if (!(newer ? gw_send_new_p(&document, &pages, sms, in.voice, &jobs)
                : gw_send_p(&document, &pages, &jobs))) {
        const char* what = newer ? "gw_send_new_aborted" : "gw_send_aborted";
        writef_log(4, 64, "sx_object_receive: %s", what);
        GwLogf(1, "sx_object_receive: %s\n", what);
        return refuse(exception, "ERR_INTERNAL");
    }
    GwLog(3, newer ? "sx_object_receive: gw_send_new_ok\n" : "sx_object_receive: gw_send_ok\n");
    if (!record_taken(jobs)) GwLog(1, "sx_object_receive: received_ids_not_written\n");
    if (gw_verbose) printf("    Returning...\n\n");
    write_log(1, 1, "sx_object_receive: exit_sx_object_receive_ok");
    return 0;
}

} // namespace inbound
