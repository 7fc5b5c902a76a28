#include "frame.h"

namespace {

struct Served {
    unsigned long number;
    AlphaServe serve;
};

// The procedures this server provides, by number.  Every other number of
// the protocol decodes its arguments and answers "procedure unavailable".
const Served served[] = {
    {0, nullptr},
};

} // namespace

AlphaServe alpha_serve_of(unsigned long number) {
    for (const auto& s : served)
        if (s.number == number && s.serve != nullptr) return s.serve;
    return nullptr;
}
