#include "procmon.h"

#include "admutil.h"
#include "util.h"

#include "base/qxutil.h"
#include "clients/rpchandles.h"
#include "datlib/screen/wi_kopf.h"
#include "datlib/screen/wi_term.h"
#include "datlib/screen/wi_win.h"

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace adm_procmon {

using adm::apl;
using adm::put;

std::string state_text(const l_procentry& e) {
    if (e.pid == 0) return "start";
    if (e.pid == -1) return "failed";
    switch (e.status) {
    case -1:
        return "active";
    case -2:
        return "init";
    case 0:
        return "stopped";
    default:
        return std::string("exit ") + long2dezu(static_cast<unsigned int>(e.status));
    }
}

int ReadProcessStatus(CLIENT* client, l_ptable** table) {
    *table = l_ps_1(nullptr, client);
    return *table != nullptr ? 1 : 0;
}

void PrintProcessTable(int w, const l_ptable* table) {
    if (table->l_ptable_len == 0) Center_PrintStr(w, 5, apl("process.no_processes.labelString").c_str());
    for (u_int n = 0; n < table->l_ptable_len && n < 15; ++n) {
        const l_procentry& e = table->l_ptable_val[n];
        int row = static_cast<int>(n) + 1;
        char text[32];
        std::string slot = long2dezu(static_cast<unsigned int>(e.slot));
        if (slot.size() > 3) slot = slot.substr(slot.size() - 3);
        snprintf(text, sizeof text, "%3s", slot.c_str());
        PrintStr(w, row, 2, text);
        if (e.pid != 0 && e.pid != -1) {
            snprintf(text, sizeof text, "%8s", long2dezu(static_cast<unsigned int>(e.pid)));
            PrintStr(w, row, 7, text);
        }
        PrintStr(w, row, 17, state_text(e).c_str());
        char dir[65], cmd[65];
        snprintf(dir, sizeof dir, "%.64s", e.dir);
        snprintf(cmd, sizeof cmd, "%.64s", e.cmd);
        // The window's edge cuts both.
        PrintStr(w, row, 32, std::string(dir).substr(0, 46).c_str());
        PrintStr(w, row, 57, std::string(cmd).substr(0, 21).c_str());
    }
    Refresh_W();
}

void BrowseLambda(const char* host, int period) {
    int head = 0;
    KopfZeile(&head, apl("processes.dialogTitle").c_str(), 2);
    int w;
    Create_W(&w, 3, 1, 17, 80, 0);
    Active_W(w);
    Clear_W(w);
    Refresh_W();
    CLIENT* client = nullptr;
    bool done = false;
    while (!done) {
        if (client == nullptr) {
            std::string error;
            client = adm::lambda_client(host, &error);
            if (client == nullptr) {
                Clear_W(w);
                Center_PrintStr(w, 5, apl("process.no_connection.labelString").c_str());
                Center_PrintStr(w, 8, error.c_str());
                Refresh_W();
            }
        }
        if (client != nullptr) {
            l_ptable* table = nullptr;
            if (ReadProcessStatus(client, &table)) {
                Clear_W(w);
                PrintProcessTable(w, table);
                xdr_free(reinterpret_cast<xdrproc_t>(xdr_l_ptable), reinterpret_cast<char*>(table));
            } else {
                DestroyClient(client);
                client = nullptr;
                Clear_W(w);
                Center_PrintStr(w, 5, apl("process.no_connection.labelString").c_str());
                Refresh_W();
            }
        }
        for (int s = 0; s < period && !done; ++s) {
            sleep(1);
            char ch;
            int k;
            while ((k = Get_Key_Nowait(&ch)) != KeyNone)
                if (k == KeyReturn || k == KeyF1) done = true;
        }
    }
    if (client != nullptr) DestroyClient(client);
    Destroy_W(w);
    Destroy_Kopfzeile(head);
}

void ProcessMask() {
    adm::MaskWindow mw("processes.dialogTitle", false);
    int w = mw.window;
    char host[36];
    put(host, localhostname());
    int period = 3, field = 1;
    while (field != 0) {
        adm::draw_host_period(w, "processes", host, period);
        if (field == 1) {
            adm::Field f(w, 1, 34, 35, host, "111000000", "ADMPO01");
            f.length_bounds(2, 35);
            int k = f.run();
            put(host, f.text());
            field = k == adm::K_NEXT ? 2 : 0;
        } else if (field == 2) {
            char value[8];
            snprintf(value, sizeof value, "%d", period);
            adm::Field f(w, 2, 34, 2, value, "111000000", "ADMPO02");
            f.number_bounds(1, 99, "12");
            int k = f.run();
            if (k == adm::K_NEXT || k == adm::K_BACK) {
                period = static_cast<int>(std::floor(f.r.number + 0.5));
                field = k == adm::K_NEXT ? 3 : 1;
            } else {
                field = 0;
            }
        } else {
            BrowseLambda(host, period);
            field = 0;
        }
    }
}

} // namespace adm_procmon
