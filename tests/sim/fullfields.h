// Calls every procedure of a server once with every fixed text field full:
// the arguments are XDR units of 'A' (a character field filled to its last
// unit, with no terminator), after a first unit that picks the version of
// versioned records.  The server must answer each call, and stay up.
#pragma once

#include <rpc/rpc.h>

#include <algorithm>
#include <string>
#include <vector>

namespace sim {

struct RawArgs {
    std::vector<char> bytes;
};

inline bool_t xdr_raw_args(XDR* xdrs, void* p) {
    auto* a = static_cast<RawArgs*>(p);
    return XDR_PUTBYTES(xdrs, a->bytes.data(), static_cast<u_int>(a->bytes.size()));
}

inline bool_t xdr_ignore(XDR*, void*) {
    return TRUE;
}

// The units: `first`, then `count` units of 'A', then zeros that end any
// list still open.
inline RawArgs full_fields(int first, int count) {
    RawArgs a;
    auto put = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            a.bytes.push_back(static_cast<char>((v >> s) & 0xff));
    };
    put(static_cast<uint32_t>(first));
    for (int i = 0; i < count; ++i)
        put('A');
    for (int i = 0; i < 64; ++i)
        put(0);
    return a;
}

// Calls each procedure number of `numbers` with full fields (both record
// versions); answers the numbers after which the server no longer answered
// its null procedure.
inline std::vector<unsigned long> call_with_full_fields(CLIENT* c,
                                                        const std::vector<unsigned long>& numbers) {
    std::vector<unsigned long> broken;
    for (unsigned long proc : numbers) {
        for (int first : {0, 1, static_cast<int>('A')}) {
            RawArgs args = full_fields(first, 400);
            timeval wait{10, 0};
            clnt_call(c, proc, reinterpret_cast<xdrproc_t>(xdr_raw_args),
                      reinterpret_cast<caddr_t>(&args), reinterpret_cast<xdrproc_t>(xdr_ignore),
                      nullptr, wait);
            clnt_stat alive = clnt_call(c, NULLPROC, reinterpret_cast<xdrproc_t>(xdr_ignore),
                                        nullptr, reinterpret_cast<xdrproc_t>(xdr_ignore), nullptr,
                                        wait);
            if (alive != RPC_SUCCESS) {
                broken.push_back(proc);
                return broken;
            }
        }
    }
    return broken;
}

// The numbers from..to, less those in `skip`.
inline std::vector<unsigned long> procedure_numbers(unsigned long from, unsigned long to,
                                                    std::vector<unsigned long> skip) {
    std::vector<unsigned long> out;
    for (unsigned long n = from; n <= to; ++n)
        if (std::find(skip.begin(), skip.end(), n) == skip.end()) out.push_back(n);
    return out;
}

} // namespace sim
