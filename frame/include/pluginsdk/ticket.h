// How a wrapper names a host object that may go before the wrapper does (a cvar, a plug-in's
// scope): the host looks the ticket up on every use and finds nothing once the object is gone, for
// as long as the process lives. The empty ticket names nothing.
#pragma once

#include <cstdint>

namespace trendora::host {

struct Ticket {
    std::uint64_t serial = 0;
    std::uint32_t index = 0;
};

}  // namespace trendora::host
