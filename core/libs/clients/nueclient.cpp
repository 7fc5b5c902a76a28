#include "clients/nueclient.h"

#include "base/rpcsettings.h"

namespace {

CLIENT* shared_handle = nullptr;

// The handle a call goes through: the given one, else the shared one.
CLIENT* handle_for_call(CLIENT* handle) {
    if (handle != nullptr) return handle;
    CLIENT* slot = nullptr;
    return n_clnt(&slot) == 0 ? slot : nullptr;
}

// After a failed call the shared handle is not used again.
void drop_after_failure(CLIENT* clnt) {
    if (clnt != nullptr && clnt == shared_handle) {
        shared_handle = nullptr;
        qx_clnt_destroy(clnt);
    }
}

} // namespace

int n_open_client_lib(CLIENT** slot, const char* host) {
    if (host == nullptr || *host == '\0') host = localhost();
    CLIENT* clnt = qx_clnt_create(host, NUE_PROG_BASE, NUE_VERSION);
    if (clnt == nullptr) return 41;
    if (slot != nullptr)
        *slot = clnt;
    else
        shared_handle = clnt;
    return 0;
}

int n_close_client_lib(CLIENT* handle) {
    if (handle == nullptr) {
        if (shared_handle == nullptr) return 41;
        handle = shared_handle;
    }
    if (handle == shared_handle) shared_handle = nullptr;
    qx_clnt_destroy(handle);
    return 0;
}

int n_clnt(CLIENT** slot) {
    if (*slot != nullptr) return 0;
    if (shared_handle == nullptr) {
        int rc = n_open_client_lib(nullptr, nullptr);
        if (rc != 0) return rc;
    }
    *slot = shared_handle;
    return 0;
}

void n_clear(CLIENT* handle) {
    if (handle != nullptr && handle == shared_handle) shared_handle = nullptr;
}

int n_get_nr_lib(CLIENT* handle, long* number) {
    CLIENT* clnt = handle_for_call(handle);
    if (clnt == nullptr) return 20;
    int* result = n_get_nr_1(nullptr, clnt);
    if (result == nullptr) {
        drop_after_failure(clnt);
        return 20;
    }
    *number = *result;
    return 0;
}

int n_exit_lib(CLIENT* handle) {
    CLIENT* clnt = handle_for_call(handle);
    if (clnt == nullptr) return 20;
    if (n_exit_1(nullptr, clnt) == nullptr) {
        drop_after_failure(clnt);
        return 20;
    }
    return 0;
}
