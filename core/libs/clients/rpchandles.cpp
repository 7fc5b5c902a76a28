#include "clients/rpchandles.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/qxutil.h"
#include "base/rpcsettings.h"

namespace {

CLIENT* the_alpha = nullptr;
CLIENT* the_omega = nullptr;

char* copy35(char* text, const char* value) {
    std::snprintf(text, 36, "%s", value != nullptr ? value : "");
    return text;
}

} // namespace

CLIENT* CreateClient(const char* host, long base, unsigned long version, char* error) {
    CLIENT* c = qx_clnt_create(host, base, version);
    if (c == nullptr)
        std::snprintf(error, 256, "%s", clnt_spcreateerror(host));
    else
        error[0] = '\0';
    return c;
}

CLIENT* create_alpha_client(const char* host, char* error) {
    the_alpha = CreateClient(host, ALPHA_PROG_BASE, 1, error);
    return the_alpha;
}

CLIENT* create_omega_client(char* error) {
    the_omega = CreateClient(omegahost(), OMEGA_PROG_BASE, 1, error);
    return the_omega;
}

CLIENT* alpha_client() {
    return the_alpha;
}

CLIENT* omega_client() {
    return the_omega;
}

char* ClientRpcError(char* text, CLIENT* handle, const char* prefix) {
    if (handle == nullptr)
        std::snprintf(text, 256, "%s", prefix);
    else
        std::snprintf(text, 256, "%s", clnt_sperror(handle, prefix));
    return text;
}

void DestroyClient(CLIENT* handle) {
    if (handle == nullptr) return;
    if (handle == the_alpha) the_alpha = nullptr;
    if (handle == the_omega) the_omega = nullptr;
    qx_clnt_destroy(handle);
}

char* user_name(char* text) {
    const char* name = std::getenv("USER");
    if (name == nullptr || *name == '\0') {
        const passwd* pw = getpwuid(getuid());
        name = pw != nullptr ? pw->pw_name : "";
    }
    return copy35(text, name);
}

char* alpha_host(char* text) {
    return copy35(text, alphahost());
}

char* omega_host(char* text) {
    return copy35(text, omegahost());
}

char* alpha_host_net(char* text) {
    const char* host = alphahost();
    if (std::strcmp(host, "localhost") == 0) host = localhostname();
    return copy35(text, host);
}

void XDR_FrEE(xdrproc_t routine, void*, void* data) {
    xdr_free(routine, static_cast<char*>(data));
}
