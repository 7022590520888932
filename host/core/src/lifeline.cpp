/*
 * Issues and retires tickets: Issue reuses a slot from free_ or appends one, and stamps it with a
 * fresh serial, so an older ticket to a reused slot no longer matches.
 */
#include "lifeline.h"

#include <limits>
#include <new>

namespace trendora::host {

Ticket Lifelines::Issue(void* object) {
    if (entries_.empty()) entries_.emplace_back();  // index 0 stays free: the empty ticket finds nothing
    std::uint32_t index = 0;
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
    } else {
        if (entries_.size() > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
        index = static_cast<std::uint32_t>(entries_.size());
        entries_.emplace_back();
    }
    const Ticket ticket{nextSerial_++, index};
    entries_[index] = {object, ticket.serial};
    return ticket;
}

void Lifelines::Retire(Ticket ticket) {
    // An empty, unknown or already retired ticket is ignored, so no slot enters free_ twice.
    if (ticket.serial == 0 || ticket.index >= entries_.size() || entries_[ticket.index].serial != ticket.serial) return;
    entries_[ticket.index] = {};
    free_.push_back(ticket.index);
}

constinit LifelineTable gCvarLifelines;
constinit LifelineTable gScopeLifelines;

}  // namespace trendora::host
