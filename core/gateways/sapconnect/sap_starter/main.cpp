// sap_starter: runs the SAP gateway program of one destination id
// (SAP_CON_DEST) for this host: sap_inbound for a server section of
// saprfc.ini, sap_outbound for a client section, one after the other,
// waiting for each.  Exit 1 when it started one, else 0.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/qxutil.h"
#include "gwtools.h"
#include "inilines.h"
#include "proto/logclient.h"
#include "stdenv/envfile.h"

namespace {

// Decides from saprfc.ini which gateway programs to start. main first prepares logging and gw_env,
// and a failure there ends through failed() with status 0. read_sections then turns the file's
// lines into one Section per DEST line, in file order. Each section whose FAXGWHOST equals this
// host's name is compared with SAP_CON_DEST, and run() is called for every match, so two matching
// sections start two programs in turn. get_gw_env must come before the checks and the path
// building, since both read gw_env.
struct Section {
    std::vector<std::pair<std::string, std::string>> keys; // first occurrence wins
    // A missing key and a key with an empty value both give an empty string; only found tells them
    // apart.
    std::string get(const std::string& key, bool* found = nullptr) const {
        for (const auto& [k, v] : keys)
            if (k == key) {
                if (found) *found = true;
                return v;
            }
        if (found) *found = false;
        return "";
    }
    void add(const std::string& key, const std::string& value) {
        bool has = false;
        get(key, &has);
        if (!has) keys.emplace_back(key, value);
    }
};

// The file's sections: the first section's DEST in upper case, every
// later one's as written; keys in upper case, values as written.
std::vector<Section> read_sections(const std::vector<std::string>& lines) {
    std::vector<Section> out;
    bool open = false;
    for (const std::string& line : lines) {
        std::string key, value;
        if (line.empty()) continue;
        if (!saptools::split(line, &key, &value)) {
            if (!open) GwLog(3, "read_rfcini: no_keyword_entry_found\n");
            continue;
        }
        key = saptools::upper(key);
        if (key == "DEST") {
            if (out.empty())
                value = saptools::upper(value);
            else
                GwLog(4, "read_rfcini: next_destination_entry_found\n");
            // A repeated name still opens a new section, so PRD with client 100 and PRD with
            // client 200 stay separate.
            out.emplace_back();
            out.back().add("DEST", value);
            open = true;
            GwLogf(4, "read_rfcini: destination_found %s\n", value.c_str());
            continue;
        }
        // Keys ahead of the first DEST belong to no section; out is still empty then, and
        // out.back() would be undefined.
        if (!open) continue;
        // The value goes to the log, so the two password keys are masked. The comparison relies on
        // key being in upper case already.
        GwLogf(4, "read_rfcini: searchentryvalue: %s \n",
               key == "FAXPASSWORD" || key == "GWPASSWORD" ? "****" : value.c_str());
        out.back().add(key, value);
    }
    return out;
}

void run(const char* program, const char* option, const std::string& arg) {
    std::string path = std::string(gw_env.faxroot) + "/gateway/sapconnect/" + program;
    // argv borrows the buffers of path and arg, which live until StdSysV returns. The call's
    // result is not kept, so main counts starts, not successes.
    const char* argv[] = {path.c_str(), option, arg.c_str(), nullptr};
    StdSysV(path.c_str(), argv);
}

int failed() {
    write_log(3, 1, "sapc_init: initialize_not_ok");
    fprintf_zeit("sapcinit: initialize_not_ok\n");
    return 0;
}

} // namespace

int main() {
    init_log("SAP-Gateway", 17);
    get_gw_env();
    // Without a fax root the program paths become relative to the working directory, as in
    // ./gateway/sapconnect/sap_inbound.
    if (!gw_env.faxroot[0]) snprintf(gw_env.faxroot, sizeof gw_env.faxroot, ".");
    if (!gw_env.gwroot[0]) {
        write_log(4, 1, "sapc_init: no_gwroot_set");
        write_log(4, 1, "sapc_init: unable_to_proceed");
        return failed();
    }
    if (!a_fun_check()) {
        fprintf_zeit("open_log: a_fun_check not ok\n");
        write_log(4, 2, "open_log: a_fun_check not_ok\n");
        return failed();
    }
    long mday = 0;
    char name[] = "loggw";
    if (!open_log(name, 2, &mday)) {
        write_log(4, 1, "sapc_init: open_log_failed");
        write_log(4, 1, "sapc_init: open_log_return_value 0");
        return failed();
    }
    const char* here = localhostname();
    GwLogf(4, "main: hostname_found %s\n", here);
    bool opened = false;
    std::vector<std::string> lines = saptools::lines(gw_env.ini_path, &opened);
    if (!opened) {
        GwLogf(1, "main: open_inifile_failed %s\n", gw_env.ini_path);
        return 0;
    }
    const char* env_id = getenv("SAP_CON_DEST");
    std::string want = env_id ? env_id : "";
    std::vector<Section> sections = read_sections(lines);
    int started = 0;
    for (size_t i = 0; i < sections.size(); ++i) {
        const Section& s = sections[i];
        GwLogf(4, "main: read_rfcini_return_value %d\n", i + 1 < sections.size() ? 1 : 0);
        std::string type = s.get("TYPE"), host = s.get("FAXGWHOST");
        GwLogf(4, "main: type_of_destination_found %s\n", type.c_str());
        GwLogf(4, "main: sapconnect_faxhost_found %s\n", host.c_str());
        if (host != here) continue;
        std::string dest = s.get("DEST");
        if (saptools::upper(type) == "R") {
            if (dest.empty()) {
                GwLog(4, "main: server_destination_not_found \n");
            } else if (env_id && dest == want) {
                GwLogf(4, "main: server_destination_starting %s\n", dest.c_str());
                run("sap_inbound", "-D", want);
                ++started;
            } else {
                GwLogf(4, "main: server_destinations_not_matching %s -> %s\n", dest.c_str(),
                       want.c_str());
            }
            // A server section ends here whether started or not; every other TYPE, a missing one
            // included, is handled as a client below.
            continue;
        }
        bool has_client = false;
        std::string client = s.get("GWCLIENT", &has_client);
        if (dest.empty()) GwLog(1, "main: client_destination_not_found \n");
        if (!has_client) GwLog(1, "main: gwclient_not_found \n");
        // The id is at most eleven characters of DEST followed by the client: PRD and 200 give
        // PRD200. Without GWCLIENT it is DEST alone, which can still match, so the missing key is
        // only logged.
        std::string id = dest.substr(0, 11) + client;
        if (!dest.empty() && env_id && id == want) {
            GwLogf(4, "main: client_destination_starting %s\n", id.c_str());
            run("sap_outbound", "-d", dest);
            ++started;
        } else {
            GwLogf(1, "main: client_destinations_not_matching %s -> %s\n", dest.c_str(),
                   want.c_str());
        }
    }
    if (started > 0) {
        GwLog(4, "main: start_destination_successful \n");
        return 1;
    }
    GwLog(1, "main: destination_not_started\n");
    return 0;
}
