// groupclean: deletes every line group of omega whose type this release no
// longer runs.  Exit status 0, or the code of the failed omega call.
#include <cstdio>
#include <cstring>

#include "clients/omega_client.h"

namespace {

// Compared on their first 10 characters, the width of a type id.  The
// driver types of this system's line programs (gd-capi, gd-modem, gd-sms,
// gd-telex) stay with the older names.
const char* const kept[] = {
    "capi",      "faxmodem",   "fm-auto",      "fm-datatr", "fm-elsa",     "fm-lanier",
    "fm-multi",  "fm-multi56", "fm-usrobot",   "gd-brookt", "gd-capiline", "gd-modemline",
    "gd-sbxdrv", "gd-smsline", "gd-telexline", "hasler",    "telex",       "gd-capi",
    "gd-modem",  "gd-sms",     "gd-telex",
};

bool is_kept(const char* type) {
    for (const char* k : kept)
        if (std::strncmp(type, k, 10) == 0) return true;
    return false;
}

} // namespace

int main() {
    o_get_faxg_ll_o list{};
    int rc = o_get_faxg_ll_lib(nullptr, &list);
    if (rc != OCL_OK) return rc;
    for (o_faxg_ll* g = list.list; g != nullptr && rc == OCL_OK; g = g->next) {
        if (is_kept(g->rec.typeid_)) continue;
        rc = o_del_faxg_lib(nullptr, g->rec.typeid_);
        if (rc == OCL_OK)
            std::printf("%s deleted\n", g->rec.typeid_);
        else
            std::fprintf(stderr, "o_del_faxg_lib %s not deleted : errcode = %d\n", g->rec.typeid_,
                         rc);
    }
    o_get_faxg_ll_free(&list);
    return rc;
}
