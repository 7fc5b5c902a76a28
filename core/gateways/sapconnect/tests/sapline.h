// A line of the SAP gateway's tests and benchmark: it takes the fax jobs
// due for line L1 from alpha and reports each one, as a line driver does.
#pragma once

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "proto/alpha.h"
#include "send_env.h"

namespace saptest {

// Takes the jobs due (1009) and reports each with errstat, a driver error
// text and a charge (1010) until none is due.  One line per job:
// "faxid|prio|sollzeit|tsi|headline|cpi|pincode", and a line for each
// report alpha refused.
inline std::string line_sends(CLIENT* c, short errstat, const std::string& error, int charge,
                              const std::string& unit) {
    std::string got;
    for (bool more = true; more;) {
        more = false;
        a_get_sendjob_ll_i ask = sendtest::fax_request("L1", 50);
        a_get_sendjob_ll_o* o = a_get_sendjob_ll_1(&ask, c);
        std::vector<int> jobs;
        for (a_sendjob_ll* l = o && o->retcode == 0 ? o->list : nullptr; l; l = l->next) {
            if (l->job.vers != 0) continue;
            const a_sendjob_v0& j = l->job.a_sendjob_u.v0;
            jobs.push_back(j.s.faxid);
            got += std::to_string(j.s.faxid) + "|" + std::to_string(j.s.prio) + "|" +
                   std::to_string(j.s.sollzeit) + "|" + j.tsi + "|" + j.headline + "|" + j.cpi +
                   "|" + j.pincode + "\n";
        }
        for (int faxid : jobs) {
            more = true;
            a_put_s_stat_new_i in{};
            in.vers = 1;
            a_put_s_stat_i_v1& r = in.a_put_s_stat_new_i_u.v1;
            r.faxid = faxid;
            r.errstat = errstat;
            r.seitenok = errstat == 5;
            r.istrepc = 1;
            r.dauer = 40;
            r.istzeit = static_cast<int>(time(nullptr));
            strncpy(r.error_string, error.c_str(), sizeof r.error_string - 1);
            strncpy(r.charge_unit, unit.c_str(), sizeof r.charge_unit - 1);
            r.charge_value = charge;
            short* ok = a_put_s_stat_new_1(&in, c);
            if (!ok || *ok != 0) got += "report of " + std::to_string(faxid) + " refused\n";
        }
    }
    return got;
}

} // namespace saptest
