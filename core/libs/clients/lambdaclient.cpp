#include "clients/lambdaclient.h"

#include "base/rpcsettings.h"
#include "proto/lambda.h"

namespace {

CLIENT* the_default = nullptr;

} // namespace

int l_open_client_lib(CLIENT** out, const char* host) {
    CLIENT* c = qx_clnt_create(host != nullptr && host[0] != '\0' ? host : localhost(),
                               LAMBDA_PROG_BASE, LAMBDA_VERSION);
    if (c == nullptr) return 40;
    if (out != nullptr)
        *out = c;
    else
        the_default = c;
    return 0;
}

int l_close_client_lib(CLIENT* handle) {
    if (handle != nullptr) {
        if (handle == the_default) the_default = nullptr;
        qx_clnt_destroy(handle);
        return 0;
    }
    if (the_default == nullptr) return 41;
    qx_clnt_destroy(the_default);
    the_default = nullptr;
    return 0;
}

int l_set_stat_lib(CLIENT* handle, int slot, int pid, int status) {
    CLIENT* c = handle;
    if (c == nullptr) {
        if (the_default == nullptr) {
            int rc = l_open_client_lib(nullptr, nullptr);
            if (rc != 0) return rc;
        }
        c = the_default;
    }
    l_pstat st{slot, pid, status};
    if (l_set_stat_1(&st, c) != nullptr) return 0;
    if (c == the_default) {
        // A broken handle is not kept: the next report makes a new one.
        qx_clnt_destroy(c);
        the_default = nullptr;
    }
    return 19;
}
