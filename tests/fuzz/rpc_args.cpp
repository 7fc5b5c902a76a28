// The argument decoding of every procedure of every server, through the
// procedure tables generated from the protocol descriptions: the first byte
// picks the server, the next two the procedure, the rest are its XDR
// arguments.  Each decode is freed as the servers free it, also when it
// fails half-way (a list cut short, a string without its bytes).
#include <rpc/rpc.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/xdrtext.h"
#include "proto/alpha.h"
#include "proto/gamma.h"
#include "proto/lambda.h"
#include "proto/nue.h"
#include "proto/omega.h"
#include "proto/script.h"
#include "proto/sigma.h"
#include "proto/theta.h"
#include "stdenv/srvframe.h"
#include "stdenv/srvreg.h"

namespace {

const SrvProcEntry alpha_table[] = {
#include "fuzz_alpha_proctab.inc"
};
const SrvProcEntry omega_table[] = {
#include "fuzz_omega_proctab.inc"
};
const SrvProcEntry lambda_table[] = {
#include "fuzz_lambda_proctab.inc"
};
const SrvProcEntry nue_table[] = {
#include "fuzz_nue_proctab.inc"
};
const SrvProcEntry theta_table[] = {
#include "fuzz_theta_proctab.inc"
};
const SrvProcEntry sigma_table[] = {
#include "fuzz_sigma_proctab.inc"
};
const SrvProcEntry gamma_table[] = {
#include "fuzz_gamma_proctab.inc"
};
// The call-script program the line program serves its script runner.
const SrvProcEntry script_table[] = {
#include "fuzz_script_proctab.inc"
};

struct Table {
    const SrvProcEntry* entries;
    size_t count;
};
const Table tables[] = {
    {alpha_table, sizeof(alpha_table) / sizeof(alpha_table[0])},
    {omega_table, sizeof(omega_table) / sizeof(omega_table[0])},
    {lambda_table, sizeof(lambda_table) / sizeof(lambda_table[0])},
    {nue_table, sizeof(nue_table) / sizeof(nue_table[0])},
    {theta_table, sizeof(theta_table) / sizeof(theta_table[0])},
    {sigma_table, sizeof(sigma_table) / sizeof(sigma_table[0])},
    {gamma_table, sizeof(gamma_table) / sizeof(gamma_table[0])},
    {script_table, sizeof(script_table) / sizeof(script_table[0])},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // As a server decodes: no field beyond the request cap.
    qx_xdr_max_bytes = static_cast<u_int>(srv_limits().max_record);
    if (size < 3) return 0;
    const Table& t = tables[data[0] % (sizeof(tables) / sizeof(tables[0]))];
    const SrvProcEntry& e = t.entries[((size_t)data[1] << 8 | data[2]) % t.count];
    std::vector<std::max_align_t> buffer(e.arg_size / sizeof(std::max_align_t) + 1);
    std::memset(buffer.data(), 0, buffer.size() * sizeof(std::max_align_t));
    XDR xdrs;
    std::vector<uint8_t> args(data + 3, data + size);
    xdrmem_create(&xdrs, reinterpret_cast<char*>(args.data()), static_cast<u_int>(args.size()),
                  XDR_DECODE);
    (void)e.xdr_arg(&xdrs, buffer.data());
    xdr_free(e.xdr_arg, reinterpret_cast<char*>(buffer.data()));
    xdr_destroy(&xdrs);
    return 0;
}
