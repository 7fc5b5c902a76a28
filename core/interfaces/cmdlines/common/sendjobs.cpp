#include "sendjobs.h"

#include <cstdio>

#include "proto/alpha_text.h"

void print_sendjob_ll(const a_get_sendjob_ll_o* r, const char* d, const char* tool) {
    std::printf("entries: %ld\nerror code: %d\n", static_cast<long>(r->count), r->retcode);
    for (const a_sendjob_ll* e = r->list; e; e = e->next) {
        const a_sendjob& job = e->job;
        if (job.vers == 0) {
            const a_sendjob_v0& j = job.a_sendjob_u.v0;
            std::printf("%-35s%s\n", j.alphaid, d);
            fprint_a_s_rec(stdout, &j.s, d);
            std::printf("%-30s%s%-80s%s%-20s%s%-30s\n", j.tsi, d, j.headline, d, j.cpi, d,
                        j.pincode);
        } else if (job.vers == 1) {
            std::printf("%-80s\n", job.a_sendjob_u.v1.command);
        } else if (tool != nullptr) {
            std::printf("%s: unknown data.selection %d", tool, job.vers);
        }
    }
}
