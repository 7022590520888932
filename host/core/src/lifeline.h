// Tickets: how SDK wrappers, and what a plug-in's lookups remember (cvar_lookups.h), find the host
// objects they name, a registered cvar or a plug-in's scope. This is the one way anything outside
// the registry and the loader reaches them. Copying a ticket is copying two integers, and looking
// one up is an index, a load and a comparison; no reference count moves (a cvar is read some
// forty times a frame).
// - An object's ticket is issued when it comes (a cvar when it is registered, a scope when its
//   plug-in is loaded) and retired when it goes (unregistered, unloaded); from then on the ticket
//   finds nothing, for as long as the process lives, and no other object ever has it.
// - The tables are never destroyed: a wrapper held by a plug-in's static object at exit still
//   finds nothing instead of touching a destroyed table.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "pluginsdk/ticket.h"

namespace trendora::host {

using Ticket = pluginsdk::Ticket;

class Lifelines {
public:
    constexpr Lifelines() = default;

    // A ticket no other object has had, nor will have.
    Ticket Issue(void* object);
    void Retire(Ticket ticket);

    // The object of a ticket that is not retired; null otherwise (and for the empty ticket).
    void* Find(Ticket ticket) const {
        if (ticket.index >= entries_.size()) return nullptr;
        const Entry& entry = entries_[ticket.index];
        return entry.serial == ticket.serial ? entry.object : nullptr;
    }
    // Whether Find finds an object, without reading it.
    bool Holds(Ticket ticket) const {
        return ticket.index < entries_.size() && entries_[ticket.index].serial == ticket.serial;
    }

private:
    // The serial of a free entry: no ticket has it, the empty ticket (serial 0) included.
    static constexpr std::uint64_t kFree = ~std::uint64_t{0};
    struct Entry {
        void* object = nullptr;
        std::uint64_t serial = kFree;  // serials start at 1
    };
    std::vector<Entry> entries_;
    std::vector<std::uint32_t> free_;
    std::uint64_t nextSerial_ = 1;
};

// One table per kind of object, so that a ticket of one kind never finds an object of the other.
enum class LifelineKind { Cvar, Scope };

// A table that is constant-initialized and never destroyed.
union LifelineTable {
    constexpr LifelineTable() : table() {}
    ~LifelineTable() {}
    Lifelines table;
};

[[gnu::visibility("hidden")]] extern LifelineTable gCvarLifelines;
[[gnu::visibility("hidden")]] extern LifelineTable gScopeLifelines;

inline Lifelines& TableOf(LifelineKind kind) {
    return kind == LifelineKind::Cvar ? gCvarLifelines.table : gScopeLifelines.table;
}

// The ticket of an object, held for as long as the holder lives: issued when it is made, retired
// when it goes. Moving it hands the ticket on.
template <LifelineKind Kind>
class Lifeline {
public:
    explicit Lifeline(void* object) : ticket_(TableOf(Kind).Issue(object)) {}
    ~Lifeline() { TableOf(Kind).Retire(ticket_); }
    Lifeline(Lifeline&& other) noexcept : ticket_(std::exchange(other.ticket_, Ticket{})) {}
    Lifeline(const Lifeline&) = delete;
    Lifeline& operator=(const Lifeline&) = delete;
    Lifeline& operator=(Lifeline&&) = delete;

    Ticket Get() const { return ticket_; }

private:
    Ticket ticket_;
};

}  // namespace trendora::host
